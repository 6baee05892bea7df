// The course part of the event form in the page: the "Løype" choices per type and library,
// the NSF "Klasseførende" value and when it is forgotten, the refusal to change the type of an
// event that has registrations, and the course check before result entry.
import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useStevnePage } from './persistence-support.mjs';

const table = (value) => ({ hits: Array(10).fill(value), targets: Array(10).fill(2), zones: Array(10).fill(value) });
const courseConfig = {
  profiles: { custom: { holdCount: 3, standard: table(6), special: table(5) } },
  customTemplates: [{ id: 'c1', name: '7-felt', config: { holdCount: 7, standard: table(6), special: table(5) } },
    { id: 'c2', name: 'Sprint', config: { holdCount: 2, standard: table(6), special: table(5) } }],
  customProfileTemplateId: 'c2',
};
const events = [
  { id: '400', courseTemplate: 'hurtig', active: true },
  { id: '401', courseTemplate: 'field' },
  { id: '402', eventKind: 'classifying-field' },
  { id: '403' },
  { id: '404', courseTemplate: 'mini-mag' },
  { id: '405', courseTemplate: 'custom', courseCustomId: 'c1', courseSnapshot: { holdCount: 7, standard: table(6), special: table(5) } },
];

describe('course choice of the event form', () => {
  let opened;
  const alerts = [];
  useStevnePage((suite) => ({ opened } = suite), {
    storage: { 'quorvalinde-course-config-v1': JSON.stringify(courseConfig), 'quorvalinde-events-v1': JSON.stringify(events) },
  });
  before(async () => {
    opened.page.on('dialog', async (dialog) => { alerts.push(dialog.message()); await dialog.accept(); });
    await opened.page.evaluate(() => {
      const input = document.createElement('input');
      input.id = 'eventIdInput';
      document.getElementById('createEvent').append(input);
    });
  });

  const choices = () => opened.page.evaluate(() => {
    const select = document.getElementById('eventCourseSelect');
    return { options: [...select.options].map((option) => [option.value, option.textContent]), value: select.value,
      shown: !select.closest('.event-course-field').hidden };
  });

  test('the "Løype" choices per type', async () => {
    const { page } = opened;
    await page.evaluate(() => { stevneFillCourseChoice({}); stevneSelectEventTemplate('custom'); });
    assert.deepEqual(await choices(), { options: [['c1', '7-felt'], ['c2', 'Sprint']], value: 'c2', shown: true });
    await page.evaluate(() => { document.getElementById('eventFieldClassification').value = 'nei'; stevneSelectEventTemplate('field'); });
    // Without a named field course there is nothing to choose, so "Løype" stays hidden.
    assert.deepEqual(await choices(), { options: [['', 'Gjeldende feltkonfigurasjon']], value: '', shown: false });
    await page.evaluate(() => stevneSelectEventTemplate('norgesfelt'));
    assert.deepEqual(await choices(), { options: [], value: '', shown: false });
    // An event of the type that has no named course of its own gets the valueless first choice.
    await page.evaluate(() => stevneFillCourseChoice({ id: '9', courseTemplate: 'custom', courseSnapshot: { holdCount: 1 } }));
    assert.deepEqual((await choices()).options, [['', 'Lagret løype for dette stevnet'], ['c1', '7-felt'], ['c2', 'Sprint']]);
    await page.evaluate(() => stevneFillCourseChoice(eventDatabase.find((event) => event.id === '405')));
    assert.deepEqual(await choices(), { options: [['c1', '7-felt'], ['c2', 'Sprint']], value: 'c1', shown: true });
    assert.equal(await page.textContent('.event-type-status'), 'Stevnet har en egen lagret løype.');
    assert.equal(await page.evaluate(() => stevneGetCurrentEventKind()), 'non-classifying');
  });

  test('the NSF value decides "Klasseførende" until the number is changed', async () => {
    const { page } = opened;
    const seen = await page.evaluate(() => {
      stevneFillCourseChoice({});
      document.getElementById('eventIdInput').value = '16145';
      const classification = document.getElementById('eventFieldClassification');
      classification.value = 'nei';
      stevneSelectEventTemplate('field');
      window.dispatchEvent(new CustomEvent('quorvalinde-nsf-event-loaded', { detail: { number: '16145', applicableForClassification: true } }));
      const fromNsf = { kind: stevneGetCurrentEventKind(), value: classification.value, disabled: classification.disabled,
        status: document.querySelector('.event-type-status').textContent };
      const input = document.getElementById('eventIdInput');
      input.value = '16146';
      input.dispatchEvent(new Event('input', { bubbles: true }));
      const changed = { kind: stevneGetCurrentEventKind(), value: classification.value, disabled: classification.disabled };
      stevneSelectEventTemplate('norgesfelt');
      window.dispatchEvent(new CustomEvent('quorvalinde-nsf-event-loaded', { detail: { number: '16146', applicableForClassification: true } }));
      const status = document.querySelector('.event-type-status');
      return { fromNsf, changed, norgesfelt: [status.textContent, status.classList.contains('warning')],
        part: stevneReadEventCourse().nsfApplicableForClassification };
    });
    assert.deepEqual(seen, {
      fromNsf: { kind: 'classifying-field', value: 'ja', disabled: true, status: 'Klasseførende er hentet fra NSF.' },
      changed: { kind: 'non-classifying', value: '', disabled: false },
      norgesfelt: ['NSF oppgir klasseførende. Norgesfelt er ikke klasseførende. Kontroller stevnetypen.', true],
      part: true,
    });
  });

  test('the full-course confirmation stands in the type row for the classifying field type only', async () => {
    const seen = await opened.page.evaluate(() => {
      const box = document.getElementById('eventFullCourseVerified');
      const inRow = Boolean(box.closest('.event-type-row'));
      const classification = document.getElementById('eventFieldClassification');
      stevneFillCourseChoice({});
      classification.value = 'ja';
      stevneSelectEventTemplate('field');
      const shownForJa = !box.closest('label').hidden;
      box.checked = true;
      const ja = stevneReadEventCourse().fullCourseVerified;
      classification.value = 'nei';
      stevneSelectEventTemplate('field');
      return { inRow, shownForJa, ja, shownForNei: !box.closest('label').hidden, nei: stevneReadEventCourse().fullCourseVerified };
    });
    assert.deepEqual(seen, { inRow: true, shownForJa: true, ja: true, shownForNei: false, nei: false });
  });

  test('the type of an event with registrations cannot be changed; its own course can be saved again', async () => {
    const { page } = opened;
    const seen = await page.evaluate(() => {
      // A registration of the event.
      const registration = { registrationId: 'r1', eventId: '400' };
      registrationDatabase.push(registration);
      try {
        const line = document.getElementById('eventSaveError');
        stevneFillCourseChoice(eventDatabase.find((event) => event.id === '400'));
        document.getElementById('eventIdInput').value = '400';
        const same = stevneReadEventCourse();
        stevneSelectEventTemplate('nais');
        const changed = stevneReadEventCourse();
        return { same: same && same.courseTemplate, changed, line: line.textContent };
      } finally {
        registrationDatabase.splice(registrationDatabase.indexOf(registration), 1);
      }
    });
    assert.deepEqual(seen, { same: 'hurtig', changed: null,
      line: 'Stevnet har påmeldinger eller resultater. Tabellmalen kan ikke byttes mens disse finnes.' });
  });

  test('the course check before result entry', async () => {
    const { page } = opened;
    const cases = [
      ['400', true, null],
      ['401', false, 'Fyll inn feltløypa under Innstillinger → Stevnekonfigurasjon og lagre stevnet før resultatføring.'],
      ['402', false, 'Det er ingen løypebeskrivelse for denne stevnetypen ennå.'],
      ['403', true, null],
      ['404', false, 'Lagre stevnet med en ferdig løype før resultatføring.'],
      ['405', true, null],
    ];
    for (const [id, expected, message] of cases) {
      alerts.length = 0;
      assert.equal(await page.evaluate((eventId) => stevneEnsureEventCourse(eventId), id), expected, id);
      assert.deepEqual(alerts, message ? [message] : [], id);
    }
    const mirrored = await page.evaluate(() => JSON.parse(localStorage.getItem('quorvalinde-events-v1'))
      .find((event) => event.id === '400').courseSnapshot.holdCount);
    assert.equal(mirrored, 12, 'the range event got its course from the type table and was mirrored');
  });
});
