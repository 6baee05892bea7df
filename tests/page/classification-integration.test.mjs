// Classes on the page, against the test host in Chromium: the class captured on a record, the
// class shown for a result (the one seen at registration stays), which results are classifying,
// the requirement with the event's field maximum, the class-split tables and the "Klassekrav"
// column that result entry and the result list call in for, the full-course confirmation of the
// event form, the class lookup of the athlete details, and the class dialog with its rollback
// when the save fails. Result entry, the result list and the athlete register are not
// on the page yet: the test gives the page their collections and a stand-in table builder.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { launchBrowser, sqlite, startHost } from './harness.mjs';
import { openStevne, settle } from './persistence-support.mjs';

const finDiscipline = '8058ce1c-fd4c-41d1-ad35-72db3f9b6c2e';
const finInrx = 'b60ff1ed-35de-4c9c-8c37-69661c6e8c09';
const fieldLabel = 'Vårfelt 2026 · Stevnenummer 16145';
const tenOf = (value) => Array(10).fill(value);
const fieldSnapshot = {
  holdCount: 10,
  standard: { hits: tenOf(9), targets: tenOf(9), zones: tenOf(9) },
  special: { hits: tenOf(8), targets: tenOf(8), zones: tenOf(8) },
  magnum: { hits: tenOf(6), targets: tenOf(6), zones: tenOf(6) },
};
const events = [
  { id: '16145', externalName: 'Vårfelt 2026', courseTemplate: 'classifying-field', date: '13.06.2026', fullCourseVerified: true,
    courseSnapshot: fieldSnapshot, active: true },
  { id: '16001', externalName: 'Vårfelt 2025', courseTemplate: 'classifying-field', date: '14.06.2025', active: false },
  { id: 'NF', externalName: 'Norgesfelt', courseTemplate: 'norgesfelt', date: '02.05.2026', nsfApplicableForClassification: true, active: false },
  { id: 'SIL', externalName: 'Silhuett', courseTemplate: 'silhuett', date: '09.05.2026', nsfApplicableForClassification: true, active: false },
  { id: 'HUR', externalName: 'Hurtig', courseTemplate: 'hurtig', date: '16.05.2026', active: false },
  { id: 'FLT', externalName: 'Feltcup', courseTemplate: 'field', date: '23.05.2026', active: false },
  { id: 'DONE', externalName: 'Sluttført felt', courseTemplate: 'classifying-field', date: '20.06.2026', completed: true, active: false },
];
const athletes = [
  { id: 'N100', firstName: 'Kari', lastName: 'Nordmann', club: 'Moss PK',
    disciplineClassifications: [{ disciplineId: finDiscipline, periodYear: 2026, classification: 'B' }] },
  { id: '', nsfId: 'N200', firstName: 'Ola', lastName: 'Hansen', club: 'Rygge PK',
    inrxClassifications: [{ inrxExerciseId: finInrx, classification: 'a' }] },
  { id: 'DUP', firstName: 'Per', lastName: 'En', club: 'Moss PK' },
  { id: 'DUP', firstName: 'Per', lastName: 'To', club: 'Moss PK' },
];
const registrations = [
  { registrationId: 'R1', eventId: '16145', id: 'N100', name: 'Kari Nordmann', club: 'Moss PK', exercise: 'Fin', skillClass: null,
    skillClassSource: 'unknown', skillClassYear: null, skillClassProgramKey: '10101', skillClassDisciplineId: finDiscipline },
];
const result = (resultId, name, points, extra = {}) => ({
  resultId, eventId: '16145', id: '', name, club: 'Moss PK', exercise: 'Fin', status: '', points, zones: 0, ...extra,
});
const results = [
  result('r-1', 'Kari Nordmann', 156, { id: 'N100' }),
  result('r-2', 'Ada Berg', 160, { skillClass: 'A', skillClassSource: 'manual', skillClassYear: 2026 }),
  result('r-3', 'Jonas Dahl', 137, { skillClass: 'U16', skillClassSource: 'manual' }),
  result('r-4', 'Frida Foss', 135, { skillClass: 'Jr', skillClassSource: 'manual' }),
  result('r-5', 'Lars Granli', 140, { skillClass: 'D', skillClassSource: 'manual' }),
  result('r-6', 'Marie Hagen', 150, { skillClass: 'U14', skillClassSource: 'manual' }),
  result('r-7', 'Erik Holm', 0, { status: 'DNS' }),
  result('r-8', 'Astrid Iversen', 149, { skillClass: 'C', skillClassSource: 'manual' }),
  result('r-9', 'Knut Moen', 145, { eventId: 'DONE', skillClass: 'B', skillClassSource: 'manual' }),
  result('r-10', 'Tore Sæther', 148, { skillClass: 'V55', skillClassSource: 'manual' }),
];

// The collections and hooks of the features not on the page yet, set before its scripts run.
function standIns({ athletes, registrations }) {
  window.athleteRecords = athletes;
  window.registrationDatabase = registrations;
  window.standInCalls = { mirrored: 0, refreshed: 0 };
  window.quorvalindeRefreshResultBoard = () => { window.standInCalls.refreshed += 1; };
  if (typeof window.stevneFieldMaxPoints !== 'function') {
    window.stevneFieldMaxPoints = (hits, targets, count) => {
      if (!Array.isArray(hits) || !Array.isArray(targets) || hits.length < count || targets.length < count) return null;
      let sum = 0;
      for (let hold = 0; hold < count; hold += 1) sum += hits[hold] + Math.min(hits[hold], targets[hold]);
      return sum;
    };
  }
}

// A stand-in for the result list's table builder: a title and one body row per display row.
function useStandInTable() {
  window.resultTableHtml = (title, rows) => `<section class="exercise-section"><h3>${title}</h3><div class="results-wrap">`
    + '<table class="results-table"><thead><tr><th>Pl.</th><th class="name">Navn</th><th>Sum</th></tr></thead><tbody>'
    + rows.map((row, index) => `<tr><td>${index + 1}</td><td>${row[1]}</td><td>${row[5]}</td></tr>`).join('')
    + '</tbody></table></div></section>';
}

describe('classes on the page', () => {
  let browser;
  let host;
  let opened;
  let failSaves = false;
  before(async () => {
    browser = await launchBrowser();
    host = await startHost();
    opened = await openStevne(browser, host, {
      storage: {
        'quorvalinde-events-v1': JSON.stringify(events), 'quorvalinde-active-event-v1': '16145',
        'quorvalinde-finalized-results-v1': JSON.stringify(results),
      },
      init: { content: `(${standIns})(${JSON.stringify({ athletes, registrations })});` },
      answer: (message) => (failSaves && message.cmd.startsWith('save_local_app_') ? { error: 'disken er full' } : null),
    });
    // Counts the mirror writes of the result store; installed once its script has declared it.
    await opened.page.evaluate(() => {
      window.persistFinalizedResults = () => { window.standInCalls.mirrored += 1; };
    });
  });
  after(async () => {
    await opened?.close();
    await browser?.close();
    await host?.stop();
  });

  test('the class captured on a record', async () => {
    const cases = [
      ['a Norgesfelt event gives Åpen', { eventId: 'NF', id: 'N100', exercise: 'Fin' },
        { skillClass: 'Åpen', skillClassSource: 'program', skillClassYear: 2026, skillClassProgramKey: 'norgesfelt', skillClassDisciplineId: null }],
      ['the NSF class of the athlete with that id', { eventId: '16145', id: 'N100', exercise: 'Fin' },
        { skillClass: 'B', skillClassSource: 'nsf', skillClassYear: 2026, skillClassProgramKey: '10101', skillClassDisciplineId: finDiscipline }],
      ['an athlete without id matched by the NSF id, exercise by alias', { eventId: '16145', id: 'N200', exercise: 'Finfelt' },
        { skillClass: 'A', skillClassSource: 'inrx', skillClassYear: null, skillClassProgramKey: '10101', skillClassDisciplineId: finDiscipline }],
      ['a record without id matched by name and club', { eventId: '16145', name: 'Ola Hansen', club: 'Rygge PK', exercise: 'Fin' },
        { skillClass: 'A', skillClassSource: 'inrx', skillClassYear: null, skillClassProgramKey: '10101', skillClassDisciplineId: finDiscipline }],
      ['two athletes with the id: unknown', { eventId: '16145', id: 'DUP', exercise: 'Fin' },
        { skillClass: null, skillClassSource: 'unknown', skillClassYear: null, skillClassProgramKey: '10101', skillClassDisciplineId: finDiscipline }],
      ['a class without programme key is kept', { eventId: '16145', id: 'N100', exercise: 'Fin', skillClass: 'C', skillClassSource: 'manual' },
        { skillClass: 'C', skillClassSource: 'manual' }],
      ['a class of another programme is captured anew', { eventId: '16145', id: 'N100', exercise: 'Fin', skillClass: 'D',
        skillClassSource: 'nsf', skillClassYear: 2026, skillClassProgramKey: '10102', skillClassDisciplineId: 'x' },
      { skillClass: 'B', skillClassSource: 'nsf', skillClassYear: 2026, skillClassProgramKey: '10101', skillClassDisciplineId: finDiscipline }],
      ['an exercise without programme loses a class that is not its own', { eventId: '16145', id: 'N100', exercise: 'Ukjent',
        skillClass: 'D', skillClassProgramKey: '10101' }, {}],
      ['a record of an unknown event is left as it is', { eventId: 'zzz', id: 'N100', exercise: 'Fin', skillClass: 'X' }, { skillClass: 'X' }],
    ];
    const seen = await opened.page.evaluate((records) => records.map((record) => stevneClassificationCapture(record)),
      cases.map(([, record]) => record));
    cases.forEach(([name, record, capture], index) => {
      const base = Object.fromEntries(Object.entries(record).filter(([key]) => !key.startsWith('skillClass')));
      assert.deepEqual(seen[index], { ...base, ...capture }, name);
    });
  });

  test('the class shown for a result and whether it is classifying', async () => {
    const seen = await opened.page.evaluate(() => ({
      labels: [
        { registrationId: 'R1', eventId: '16145', id: 'N100', exercise: 'Fin' },
        { eventId: '16145', id: 'N100', exercise: 'Fin' },
        { eventId: '16145', id: 'N100', exercise: 'Fin', skillClass: 'v55', skillClassProgramKey: '10101' },
        { registrationId: 'R1', eventId: '16145', id: 'N100', exercise: 'Fin', skillClass: 'c', skillClassProgramKey: '10101' },
        { eventId: 'NF', exercise: 'Fin' },
      ].map(stevneClassLabel),
      classifying: ['16145', 'SIL', 'NF', 'HUR', 'FLT', 'zzz'].map((eventId) => stevneIsClassifyingResult({ eventId })),
    }));
    assert.deepEqual(seen.labels, [
      'Klasse: Ikke oppgitt', // the registration captured no class; the register's B does not replace it
      'Klasse: B',
      'Klasse: V55',
      'Klasse: C',
      'Klasse: Åpen',
    ]);
    assert.deepEqual(seen.classifying, [true, true, false, false, false, false]);
  });

  test('the requirement takes the maximum of the standard field table', async () => {
    const seen = await opened.page.evaluate(() => {
      const event = eventDatabase.find((candidate) => candidate.id === '16145');
      const incomplete = { ...event, courseSnapshot: { ...event.courseSnapshot, magnum: { hits: [6], targets: [6] } } };
      return [
        stevneClassRequirement(event, finalizedResults[0]),
        stevneClassRequirement(incomplete, finalizedResults[0]),
        stevneClassRequirement({ ...event, date: '14.06.2025' }, finalizedResults[0]),
        stevneClassRequirement(eventDatabase.find((candidate) => candidate.id === 'SIL'),
          { eventId: 'SIL', points: 520, status: '', values: { points: Array(12).fill('43') } }),
      ];
    });
    assert.deepEqual(seen, [
      { status: 'calculated', requirement: 'A', provisional: true, best: 160, percent: 97.5 },
      { status: 'unknown', reason: 'maximum-unknown' },
      { status: 'unknown', reason: 'rules-year-unavailable' },
      { status: 'calculated', requirement: 'B', provisional: true },
    ]);
  });

  test('result entry carries the class: from the edited result, the card, then the registration; a draft keeps it', async () => {
    const seen = await opened.page.evaluate(([discipline]) => {
      const { captureResult, loadDraft } = stevneClassificationExtensions;
      const card = { registrationId: 'R1', eventId: '16145', id: 'N100', name: 'Kari Nordmann', exercise: 'Fin', points: 150 };
      const own = (skillClass) => ({ exercise: 'Fin', skillClass, skillClassSource: 'manual', skillClassProgramKey: '10101' });
      const foreign = { exercise: 'Grov', skillClass: 'D', skillClassProgramKey: '10102' };
      const pick = (record) => [record.skillClass, record.skillClassSource];
      const cardOnScreen = { name: 'Kari Nordmann', skillClass: 'A', skillClassSource: 'manual' };
      const loaded = loadDraft({ ...card, ...own('C'), skillClassYear: 2026, skillClassDisciplineId: discipline }, cardOnScreen);
      const untouched = { skillClass: 'A' };
      return {
        edited: pick(captureResult(card, { editedResult: own('A'), currentRecord: own('B') })),
        foreignEdited: pick(captureResult(card, { editedResult: foreign, currentRecord: own('B') })),
        registration: pick(captureResult(card, { editedResult: foreign, currentRecord: {} })),
        none: pick(captureResult({ ...card, registrationId: '' }, {})),
        draft: [loaded, cardOnScreen],
        noDraftClass: [loadDraft({ ...card }, untouched), untouched],
      };
    }, [finDiscipline]);
    assert.deepEqual(seen.edited, ['A', 'manual']);
    assert.deepEqual(seen.foreignEdited, ['B', 'manual']);
    assert.deepEqual(seen.registration, [null, 'unknown']);
    assert.deepEqual(seen.none, ['B', 'nsf']);
    assert.deepEqual(seen.draft, [true, { name: 'Kari Nordmann', skillClass: 'C', skillClassSource: 'manual', skillClassYear: 2026,
      skillClassProgramKey: '10101', skillClassDisciplineId: finDiscipline }]);
    assert.deepEqual(seen.noDraftClass, [false, { skillClass: 'A' }]);
  });

  test('class tables: A to D first, then by Norwegian collation; the column "Klassekrav" with provisional marks', async () => {
    const seen = await opened.page.evaluate(([standIn, slot]) => {
      (0, eval)(`(${standIn})`)();
      const event = eventDatabase.find((candidate) => candidate.id === '16145');
      const rows = finalizedResults.map((entry, index) => [entry.exercise, entry.name, entry.club, [], 0, entry.points,
        slot, '', '', '', entry.status, '', index, null, null, null]).filter((row) => row[6] === slot && row[12] !== 8);
      const holder = document.createElement('div');
      holder.innerHTML = stevneRenderClassifiedResults(event, 'Fin', rows, slot);
      const titles = [...holder.querySelectorAll('h3')].map((heading) => heading.textContent);
      const ranked = [...rows].sort((a, b) => (a[10] ? 1 : 0) - (b[10] ? 1 : 0) || b[5] - a[5]);
      holder.innerHTML = stevneClassificationExtensions.resultTable(window.resultTableHtml('Fin', ranked, slot), ranked, slot);
      const table = holder.querySelector('table');
      const cells = (selector) => [...holder.querySelectorAll(selector)].map((cell) => [cell.textContent, cell.dataset.helpText]);
      const plain = window.resultTableHtml('Fin', ranked, 'Feltcup · Stevnenummer FLT');
      return {
        titles,
        notClassifying: stevneRenderClassifiedResults(eventDatabase.find((candidate) => candidate.id === 'FLT'), 'Fin', rows, slot),
        empty: stevneRenderClassifiedResults(event, 'Grov', [], slot).includes('<h3>Grov</h3>'),
        tableClass: table.className,
        header: [...table.tHead.rows[0].cells].map((cell) => [cell.textContent, cell.className]),
        headerHelp: table.tHead.rows[0].lastElementChild.dataset.helpText,
        cells: cells('tbody td.class-requirement'),
        noteBeforeTable: holder.querySelector('.results-wrap').previousElementSibling.textContent,
        untouched: stevneClassificationExtensions.resultTable(plain, ranked, 'Feltcup · Stevnenummer FLT') === plain,
        noRows: stevneClassificationExtensions.resultTable(plain, [], slot) === plain,
      };
    }, [useStandInTable.toString(), fieldLabel]);
    assert.deepEqual(seen.titles, ['Fin · Klasse A', 'Fin · Klasse B', 'Fin · Klasse C', 'Fin · Klasse D', 'Fin · Klasse ikke angitt',
      'Fin · Klasse Jr', 'Fin · Klasse U14', 'Fin · Klasse U16', 'Fin · Klasse V55']);
    assert.equal(seen.notClassifying, null);
    assert.equal(seen.empty, true);
    assert.equal(seen.tableClass, 'results-table classified-results-table');
    assert.deepEqual(seen.header, [['Pl.', ''], ['Navn', 'name'], ['Sum', 'classification-total-header'], ['Klassekrav', 'class-requirement']]);
    assert.equal(seen.headerHelp, 'Oppnådd krav i dette stevnet, ikke endelig klasseføring');
    const provisional = 'Foreløpig krav i stevnet; kan endres når nye resultater kommer.';
    const none = 'Ikke nok opplysninger til å beregne klassekrav';
    // Ranked: 160, 156, 150, 149, 148, 140, 137, 135, then the DNS.
    assert.deepEqual(seen.cells, [['A*', provisional], ['A*', provisional], ['B*', provisional], ['B*', provisional], ['B*', provisional],
      ['B*', provisional], ['B*', provisional], ['C*', provisional], ['—', none]]);
    assert.equal(seen.noteBeforeTable, '* Foreløpig klassekrav. Det kan endres når flere resultater registreres.');
    assert.equal(seen.untouched, true);
    assert.equal(seen.noRows, true);
  });

  test('the full-course confirmation of the type row', async () => {
    const seen = await opened.page.evaluate(() => {
      let type = 'field';
      const row = document.createElement('div');
      document.body.append(row);
      const confirmation = stevneClassificationExtensions.fullCourseConfirmation(row, () => type);
      const label = row.querySelector('label.full-course-verified');
      const box = row.querySelector('input[type="checkbox"]');
      const state = () => [label.hidden, box.checked, confirmation.read()];
      const steps = { text: label.textContent.trim(), start: state() };
      type = 'classifying-field';
      window.dispatchEvent(new CustomEvent('quorvalinde-nsf-event-loaded', { detail: { number: '16145', applicableForClassification: true } }));
      steps.afterNsf = state();
      confirmation.fill({ fullCourseVerified: true });
      steps.filledTrue = state();
      confirmation.fill({ fullCourseVerified: 'true' });
      steps.filledText = state();
      box.checked = true;
      type = 'field';
      confirmation.refresh();
      steps.backToField = state();
      row.remove();
      return steps;
    });
    assert.deepEqual(seen, {
      text: 'Full feltløype er kontrollert og oppfyller kravene til klasseføring.',
      start: [true, false, false],
      afterNsf: [false, false, false],
      filledTrue: [false, true, true],
      filledText: [false, false, false],
      backToField: [true, true, false],
    });
  });

  test('the class lookup of the athlete details', async () => {
    const seen = await opened.page.evaluate(([discipline]) => {
      const draw = (athlete, choice) => {
        const container = document.createElement('div');
        document.body.append(container);
        stevneAthleteProgramClasses.renderLookup(container, athlete, 2026);
        const select = container.querySelector('select');
        if (choice !== undefined) {
          select.value = choice;
          select.dispatchEvent(new Event('change'));
        }
        const answer = {
          heading: container.querySelector('h4').textContent,
          label: [container.querySelector('label').firstChild.textContent, select.getAttribute('aria-label')],
          options: [...select.options].map((option) => [option.value, option.textContent]),
          status: container.querySelector('[role="status"]').textContent,
          markup: container.querySelector('b') !== null,
        };
        container.remove();
        return answer;
      };
      // The stand-in register of this suite (the page's own register is empty here).
      const kari = window.athleteRecords[0];
      const mixed = { disciplineClassifications: [{ disciplineId: discipline, periodYear: 2026, classification: 'B' },
        { disciplineId: discipline, periodYear: 2026, classification: 'C' }],
      inrxClassifications: [{ exerciseCode: 10401, classification: '<b>x</b>' }] };
      return {
        idle: draw(kari),
        found: draw(kari, '10101').status,
        inrx: draw(window.athleteRecords[1], '10101').status,
        conflict: draw(mixed, '10101').status,
        shownAsText: draw(mixed, '10401'),
        oneYearLater: draw({ disciplineClassifications: [{ disciplineId: discipline, periodYear: 2027, classification: 'A' }] }, '10101').status,
        nothing: draw({ inrxClassifications: [{ inrxExerciseId: 'ukjent', classification: 'A' }] }),
      };
    }, [finDiscipline]);
    assert.deepEqual(seen.idle, {
      heading: 'Finn klasse for program', label: ['Skyteøvelse', 'Skyteøvelse for klasseoppslag'],
      options: [['', 'Velg skyteøvelse …'], ['10101', 'Felt Fin']],
      status: 'Velg en øvelse for å hente utøverens klasse.', markup: false,
    });
    assert.equal(seen.found, 'Felt Fin: Klasse B · NSF · 2026');
    assert.equal(seen.inrx, 'Felt Fin: Klasse A · inrX · år ikke oppgitt');
    assert.equal(seen.conflict, 'Flere ulike klasser er oppgitt for denne øvelsen. Kontroller klassen.');
    assert.deepEqual(seen.shownAsText.options, [['', 'Velg skyteøvelse …'], ['10101', 'Felt Fin'], ['10401', 'Silhuett']]);
    assert.equal(seen.shownAsText.status, 'Silhuett: Klasse <B>X</B> · inrX · år ikke oppgitt');
    assert.equal(seen.shownAsText.markup, false);
    assert.equal(seen.oneYearLater, 'Ingen klasse funnet for denne øvelsen og året.');
    assert.deepEqual(seen.nothing.options, [['', 'Velg skyteøvelse …']]);
    assert.equal(seen.nothing.status, 'Ingen klasser er knyttet til en kjent skyteøvelse.');
  });

  test('the class dialog: choices, a read-only event, and a failed save rolled back', async () => {
    const { page } = opened;
    const dialogs = () => page.evaluate(() => document.querySelectorAll('dialog.result-class-dialog').length);
    await page.evaluate(() => stevneEditResultClass(finalizedResults[8]));
    assert.equal(await dialogs(), 0, 'a result of a completed event opens no dialog');

    await page.evaluate(() => stevneEditResultClass(finalizedResults[9]));
    const dialog = page.locator('dialog.result-class-dialog');
    await dialog.waitFor();
    const shown = await page.evaluate(() => {
      const element = document.querySelector('dialog.result-class-dialog');
      const select = element.querySelector('select');
      return {
        open: element.open,
        title: element.querySelector('h2').textContent,
        subject: element.querySelector('.result-class-subject').textContent,
        groups: [...select.querySelectorAll('optgroup')].map((group) => [group.label, [...group.children].map((option) => option.value)]),
        first: select.options[0].textContent,
        kept: [...select.options].filter((option) => option.disabled).map((option) => [option.textContent, option.selected]),
        buttons: [...element.querySelectorAll('button')].map((button) => button.textContent),
      };
    });
    assert.deepEqual(shown, {
      open: true,
      title: 'Endre klasse for resultatet',
      subject: 'Tore Sæther · Fin',
      groups: [['Klasser for øvelsen ifølge NSF 2026', ['A', 'B', 'C', 'D', 'U14', 'U16']]],
      first: 'Ikke angitt',
      kept: [['V55 · tidligere lagret', true]],
      buttons: ['Avbryt', 'Lagre klasse'],
    });
    await dialog.getByRole('button', { name: 'Avbryt' }).click();
    // The dialog goes once its close has run, which may be after the click has returned.
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await dialogs(), 0);

    // A class of another exercise than the field four: every other class is offered too.
    const others = await page.evaluate(() => {
      stevneEditResultClass({ eventId: 'HUR', name: 'Ada Berg', exercise: 'Fin', skillClass: 'c', skillClassSource: 'manual' });
      const select = document.querySelector('dialog.result-class-dialog select');
      const answer = { groups: [...select.querySelectorAll('optgroup')].map((group) => [group.label, group.children.length]), value: select.value };
      document.querySelector('dialog.result-class-dialog').close();
      return answer;
    });
    assert.deepEqual(others, { groups: [['Klasser for øvelsen ifølge NSF 2026', 7], ['Øvrige klasser – kontroller øvelsen', 17]], value: 'C' });

    const stored = (key) => sqlite(host.dbPath, `SELECT json_extract(data_json, '$.${key}') FROM results WHERE result_id = 'r-1'`);
    await page.evaluate(() => stevneEditResultClass(finalizedResults[0]));
    await dialog.waitFor();
    assert.equal(await dialog.locator('select').inputValue(), 'B');
    await page.evaluate(() => { window.standInCalls = { mirrored: 0, refreshed: 0 }; });
    failSaves = true;
    await dialog.locator('select').selectOption('A');
    await dialog.getByRole('button', { name: 'Lagre klasse' }).click();
    await page.getByRole('alert').filter({ hasText: 'Klassen ble ikke lagret. Prøv igjen.' }).waitFor();
    const afterFailure = await page.evaluate(() => ({
      keys: Object.keys(finalizedResults[0]).filter((key) => key.startsWith('skillClass')),
      calls: window.standInCalls,
      open: document.querySelector('dialog.result-class-dialog').open,
    }));
    assert.deepEqual(afterFailure, { keys: [], calls: { mirrored: 2, refreshed: 0 }, open: true });
    if (process.env.QUORVALINDE_SCREENSHOT_DIR) {
      await mkdir(process.env.QUORVALINDE_SCREENSHOT_DIR, { recursive: true });
      await page.screenshot({ path: path.join(process.env.QUORVALINDE_SCREENSHOT_DIR, 'class-dialog-save-failed.png') });
    }
    assert.equal(await stored('skillClass'), '');

    failSaves = false;
    await dialog.getByRole('button', { name: 'Lagre klasse' }).click();
    await dialog.waitFor({ state: 'detached' });
    await settle(page);
    assert.deepEqual(await page.evaluate(() => [finalizedResults[0].skillClass, finalizedResults[0].skillClassSource,
      finalizedResults[0].skillClassYear, window.standInCalls.refreshed]), ['A', 'manual', 2026, 1]);
    assert.deepEqual([await stored('skillClass'), await stored('skillClassSource'), await stored('skillClassYear')], ['A', 'manual', '2026']);
    assert.equal(await page.evaluate(() => stevneClassLabel(finalizedResults[0])), 'Klasse: A');
  });

  test('the class dialog in both themes', async () => {
    const folder = process.env.QUORVALINDE_SCREENSHOT_DIR;
    const { page } = opened;
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.click('nav button[data-view="display"]');
    for (const theme of ['light', 'dark']) {
      await page.evaluate((chosen) => {
        document.documentElement.setAttribute('data-theme', chosen);
        stevneEditResultClass(finalizedResults[1]);
      }, theme);
      const dialog = page.locator('dialog.result-class-dialog');
      await dialog.waitFor();
      const box = await dialog.boundingBox();
      const fits = await page.evaluate(() => [...document.querySelectorAll('dialog.result-class-dialog *')]
        .every((child) => child.scrollWidth <= child.clientWidth + 1 || getComputedStyle(child).overflowX !== 'visible'));
      assert.ok(box.width > 300 && box.width <= 480, `dialog width ${box.width}`);
      assert.ok(fits, 'no text runs out of its box');
      if (folder) {
        await mkdir(folder, { recursive: true });
        await page.screenshot({ path: path.join(folder, `class-dialog-${theme}.png`) });
      }
      await dialog.getByRole('button', { name: 'Avbryt' }).click();
      await dialog.waitFor({ state: 'detached' });
    }
    assert.deepEqual(opened.pageErrors.map(String), []);
  });
});
