// The result source of the event form in the page: which source a stored event opens with,
// the refusals of a Megalink choice in their order, and the type menu's caption entry.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { sqlite, startHost } from './harness.mjs';
import { openStevne, useStevnePage } from './persistence-support.mjs';

describe('result source', () => {
  let browser;
  let opened;
  useStevnePage((suite) => ({ browser, opened } = suite), {
    storage: {
      'quorvalinde-events-v1': JSON.stringify([
        { id: '300', courseTemplate: 'hurtig', megalinkEventId: 'HURTIG-1', resultSource: 'megalink', active: true },
        { id: '301', courseTemplate: 'field', tabletRegistration: { assignments: [{ deviceId: 'a', from: 1, to: 4 }], active: false } },
        { id: '302', courseTemplate: 'hurtig', resultSource: 'paper' },
      ]),
    },
  });

  test('the source a stored event opens with', async () => {
    const seen = await opened.page.evaluate(() => ['300', '301', '302'].map((id) => {
      const event = eventDatabase.find((item) => item.id === id);
      stevneResultSource.fill(event);
      return [stevneResultSource.sourceFor(event), document.getElementById('eventResultSource').value];
    }));
    assert.deepEqual(seen, [['megalink', 'megalink'], ['tablet', 'tablet'], ['manual', 'manual']]);
  });

  test('a Megalink choice is checked in order', async () => {
    const cases = [
      { name: 'without start groups', id: 'A', startGroups: false, type: 'hurtig', message: 'Velg Ja under Startlag for å bruke Megalink.' },
      { name: 'a type without Megalink', id: 'A', startGroups: true, type: 't-96',
        message: 'Velg en stevnetype med Megalink-støtte og bruk startlag i skrivebordsappen.' },
      { name: 'an id beginning with a hyphen', id: '-abc', startGroups: true, type: 'hurtig',
        message: 'Oppgi samme øvelses-ID som i ML-Leder. Bruk opptil 32 bokstaver (A–Z), tall, bindestreker eller understreker.' },
      { name: 'an id of 33 characters', id: 'x'.repeat(33), startGroups: true, type: 'hurtig',
        message: 'Oppgi samme øvelses-ID som i ML-Leder. Bruk opptil 32 bokstaver (A–Z), tall, bindestreker eller understreker.' },
      { name: 'an id another event has in other case', id: 'hurtig-1', startGroups: true, type: 'hurtig',
        message: 'Øvelses-ID-en er allerede i bruk. Velg en unik ID for dette stevnet i ML-Leder.' },
      { name: 'a one-letter id', id: 'A', startGroups: true, type: 'hurtig', message: '' },
    ];
    for (const { name, id, startGroups, type, message } of cases) {
      const seen = await opened.page.evaluate(({ id, startGroups, type }) => {
        const line = document.getElementById('eventSaveError');
        line.textContent = '';
        const select = document.getElementById('eventResultSource');
        stevneResultSource.fill({});
        select.value = 'megalink';
        document.getElementById('megalinkEventId').value = id;
        return { part: stevneResultSource.read({ id: 'ny' }, { courseTemplate: type }, false, startGroups), line: line.textContent };
      }, { id, startGroups, type });
      assert.equal(seen.line, message, name);
      if (message) assert.equal(seen.part, null, name);
      else assert.deepEqual(seen.part, { resultSource: 'megalink', tabletRegistration: null, megalinkFileTest: false, megalinkEventId: id });
    }
  });

  test('Megalink is offered only with start groups and a type that supports it; Magnumfelt cannot be chosen', async () => {
    const seen = await opened.page.evaluate(() => {
      const option = () => document.querySelector('#eventResultSource option[value="megalink"]').disabled;
      stevneFillCourseChoice({});
      stevneSelectEventTemplate('hurtig');
      stevneFillEventStartGroups({ startGroupsEnabled: false });
      const without = option();
      stevneFillEventStartGroups({ startGroups: [{ id: 1 }] });
      const withGroups = option();
      stevneSelectEventTemplate('t-96');
      const t96 = option();
      const caption = [...document.querySelectorAll('#eventTypeChoice option')].find((item) => item.textContent === 'Magnumfelt');
      return { without, withGroups, t96, caption: [caption.disabled, caption.value],
        reminder: document.querySelector('.event-start-group-reminder').hidden };
    });
    assert.deepEqual(seen, { without: true, withGroups: false, t96: true, caption: [true, ''], reminder: false });
  });

  test('after loading, the form parts show the active event stored in the database', async () => {
    const own = await startHost();
    let page;
    try {
      await sqlite(own.dbPath, `INSERT INTO events (event_id, data_json) VALUES ('500', '${JSON.stringify({
        id: '500', courseTemplate: 'nais', active: true, startGroupsEnabled: true, resultSource: 'megalink', megalinkEventId: 'NAIS-7' })}')`);
      page = await openStevne(browser, own);
      const seen = await page.page.evaluate(() => ({
        type: document.getElementById('eventTypeChoice').value,
        startGroups: document.getElementById('eventStartGroupsYes').checked,
        source: document.getElementById('eventResultSource').value,
        id: document.getElementById('megalinkEventId').value,
      }));
      assert.deepEqual(seen, { type: 'nais', startGroups: true, source: 'megalink', id: 'NAIS-7' });
    } finally {
      await page?.close();
      await own.stop();
    }
  });
});
