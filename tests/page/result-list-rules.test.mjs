// The result list's rules, run under node with the real event types, course configuration
// and score-card rules: display rows, hold texts per course, ranking with every tie-break,
// the championship and club-championship groupings, slot order, counts, header texts, field
// maximum points and the table markup's columns.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageScripts } from './page-scripts.mjs';

const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
const same = (actual, expected, message) => assert.deepEqual(plain(actual), expected, message);
const repeat = (count, value) => Array(count).fill(value);

const norgesfeltSnapshot = {
  holdCount: 8,
  standard: { hits: repeat(8, 6), targets: [6, 6, 5, 3, 2, 5, 3, 6], zones: repeat(8, 6) },
  special: { hits: repeat(8, 5), targets: [2, 5, 5, 3, 2, 5, 3, 5], zones: repeat(8, 5) },
};
const fieldSnapshot = { holdCount: 10,
  standard: { hits: repeat(10, 6), targets: repeat(10, 6), zones: repeat(10, 6) },
  special: { hits: repeat(10, 5), targets: repeat(10, 3), zones: repeat(10, 5) },
  magnum: { hits: repeat(10, 4), targets: repeat(10, 4), zones: repeat(10, 4) } };
const events = [
  { id: '100', externalName: 'Norgesfelt', courseTemplate: 'norgesfelt', courseSnapshot: norgesfeltSnapshot },
  { id: '200', externalName: 'T-96', courseTemplate: 't-96' },
  { id: '300', externalName: 'Hurtig', courseTemplate: 'hurtig' },
  { id: '320', externalName: 'Mix', courseTemplate: 'mix-200', courseSnapshot: { holdCount: 8, all: { points: repeat(8, 25) } } },
  { id: '400', externalName: 'PPC', courseTemplate: 'ppc' },
  { id: '500', externalName: 'Felt', courseTemplate: 'field', courseSnapshot: fieldSnapshot },
];
const athletes = [
  { firstName: 'Kari', lastName: 'Nordmann', id: '', club: 'Oslo PK', clubId: 'C-9', circuitId: 'K-9' },
  { firstName: 'Kari', lastName: 'Nordmann', id: '11', club: 'Oslo PK', clubId: 'C-1', circuitId: 'K-1' },
];
const escapeForTest = (value) => String(value ?? '').replace(/[&<>"']/g, (character) => `&#${character.charCodeAt(0)};`);

// The stored results and the class labels the tables ask for, set by the tests that need them.
const storedResults = [];
const state = { classLabel: undefined };
const page = loadPageScripts(
  ['outputs/event-types.js', 'outputs/ppc-paper-card.js', 'page-src/core/course-config.js',
    'page-src/core/score-card-rules.js', 'page-src/core/result-list-rules.js'],
  ['resultListRules', 'resultDisplayRow', 'resultHoldValues', 'rankResultRows', 'resultTableHtml',
    'stevneChampionshipResultGroups', 'fieldMaxPoints', 'fieldMaxHits', 'organizerInitials', 'isPointsCourse',
    'isPointsEventSlot', 'eventCourseRules', 'standardCourseLimits', 'specialCourseLimits'],
);
// What the rules take of the page, handed in as the list's view hands in its own.
const sources = {
  events,
  activeEvents: events,
  athletes,
  results: storedResults,
  label: (event) => `${event.externalName || 'Uten navn'} · ${event.id}`,
  limitsFor: (record, exercise) => page.eventCourseRules.limitsFor(
    events.find((event) => event.id === String(record.eventId)), exercise,
    { standard: page.standardCourseLimits, special: page.specialCourseLimits }),
  escape: escapeForTest,
  shotLabels: (record) => record.shotLabels ?? null,
  classLabel: (record) => state.classLabel?.(record),
};
const rules = page.resultListRules;

// A display row of the given fields; the rest as an empty result's row.
const row = ({ name = '', points = 0, zones = 0, status = '', index = null, exercise = 'Fin', club = '',
  clubId = '', label = '', championship = null, innerTens = null, holds = [], dsqCause = '' }) => [
  exercise, name, club, holds, zones, points, label, '', clubId, '', status, dsqCause, index, championship, innerTens, null];
const namesOf = (rows) => rows.map((item) => item[1]);

describe('ranking of result rows', () => {
  const cases = [
    { title: 'more zones first on a field list', pointsOnly: false,
      rows: [{ name: 'A', points: 50, zones: 10 }, { name: 'B', points: 50, zones: 12 }, { name: 'C', points: 51 }],
      order: ['C', 'B', 'A'] },
    { title: 'equal points and zones: the name by the Norwegian collation', pointsOnly: false,
      rows: ['Åse', 'Øyvind', 'Zara', 'Æsa', 'anna'].map((name) => ({ name, points: 40, zones: 5 })),
      order: ['anna', 'Zara', 'Æsa', 'Øyvind', 'Åse'] },
    { title: 'a points slot ignores the zones', pointsOnly: true,
      rows: [{ name: 'Per', points: 50, zones: 12 }, { name: 'Ola', points: 50, zones: 1 }, { name: 'Nils', points: 49, zones: 40 }],
      order: ['Ola', 'Per', 'Nils'] },
    { title: 'statuses last, DNF before DNS before DSQ, each ranked within', pointsOnly: false,
      rows: [{ name: 'Dsq', status: 'DSQ', points: 0 }, { name: 'Dns', status: 'DNS', points: 0 },
        { name: 'Dnf low', status: 'DNF', points: 10 }, { name: 'Low', points: 1 }, { name: 'Dnf high', status: 'DNF', points: 30 }],
      order: ['Low', 'Dnf high', 'Dnf low', 'Dns', 'Dsq'] },
    { title: 'points given as texts compare as numbers', pointsOnly: true,
      rows: [{ name: 'A', points: '9' }, { name: 'B', points: '10' }], order: ['B', 'A'] },
  ];
  for (const { title, pointsOnly, rows, order } of cases) {
    test(title, () => same(namesOf(page.rankResultRows(rows.map(row), pointsOnly)), order));
  }

  test('a sorted copy: equal rows keep their order and the input stays as it was', () => {
    const rows = [row({ name: 'Lik', points: 5, index: 0 }), row({ name: 'Først', points: 9, index: 1 }),
      row({ name: 'Lik', points: 5, index: 2 })];
    const before = plain(rows);
    const ranked = page.rankResultRows(rows, false);
    same(ranked.map((item) => item[12]), [1, 0, 2]);
    same(rows, before);
    same(rules.placeTexts([...ranked, row({ name: 'X', status: 'DNS' })]), ['1', '2', '3', '—']);
  });
});

describe('hold texts per course', () => {
  const cases = [
    ['field holds as saved, a missing value as 0', { eventId: '100', values: { hits: ['6', '5'], targets: ['3'] } }, ['6/3', '5/0']],
    ['T-96 series as numbers', { eventId: '200', values: { hits: ['05', '6'], targets: ['4', ''], zones: ['3', '1'] } },
      ['5/4/3', '6/0/1']],
    ['mix-200 hits and targets as one number', { eventId: '320', values: { hits: ['6', '8'], targets: ['3', '0'] } }, ['9', '8']],
    ['points of a points card', { eventId: '300', values: { points: ['48', '50'] } }, ['48', '50']],
    ['saved points win on any course', { eventId: '100', values: { points: ['12'], hits: ['6'] } }, ['12']],
    ['a PPC card without hits reads its points', { eventId: '400', values: { zones: ['3', '4'] } }, ['0', '0']],
    ['no status: only the saved holds', { eventId: '100', values: { hits: ['6', '6', '6'], targets: ['1', '1', '1'] } },
      ['6/1', '6/1', '6/1']],
    ['DNS: every hold of the course, all 0', { eventId: '100', status: 'DNS', values: { hits: ['6'], targets: ['3'] } },
      repeat(8, '0/0')],
    ['DNS on rapid fire: twelve series', { eventId: '300', status: 'DNS', values: {} }, repeat(12, '0')],
    ['DNF pads to the course from its limits', { eventId: '500', status: 'DNF', values: { hits: ['4'], targets: ['2'] } },
      ['4/2', ...repeat(9, '0/0')]],
    ['DSQ on mix-200 pads to its eight holds', { eventId: '320', status: 'DSQ', values: { points: ['20'] } },
      ['20', ...repeat(7, '0')]],
    ['more saved values than the course keeps them all', { eventId: '300', status: 'DNF', values: { points: repeat(13, '1') } },
      repeat(13, '1')],
  ];
  for (const [title, result, expected] of cases) {
    test(title, () => same(page.resultHoldValues({ exercise: 'Fin', ...result }, sources), expected));
  }
});

describe('display row of a result', () => {
  test('slots, the matched athlete\'s ids and the label of a removed event', () => {
    const result = { exercise: 'Fin', name: 'Kari Nordmann', club: 'Oslo PK', id: '11', eventId: '100', points: 40, zones: 7,
      values: { hits: ['6'], targets: ['4'] }, status: '', championshipEntry: { km: { participates: true, className: 'S' } },
      tabletInnerTens: 3, shotLabels: ['10 9'] };
    same(page.resultDisplayRow(result, sources), ['Fin', 'Kari Nordmann', 'Oslo PK', ['6/4'], 7, 40, 'Norgesfelt · 100', '11', 'C-1', 'K-1',
      '', '', null, { km: { participates: true, className: 'S' } }, 3, ['10 9']]);
    const unmatched = page.resultDisplayRow({ ...result, id: '', clubId: 'C-own', eventId: '999', event: 'Borte', status: 'DSQ',
      dsqCause: '§ 6.2', championshipEntry: undefined, tabletInnerTens: undefined, shotLabels: undefined }, sources);
    same([unmatched[6], unmatched[8], unmatched[9], unmatched[10], unmatched[11], unmatched[13], unmatched[14], unmatched[15]],
      ['Borte · 999', 'C-own', 'K-9', 'DSQ', '§ 6.2', null, null, null]);
  });

  test('rows made in one drawing pass match the athletes and events as rows made alone do', () => {
    const results = [
      { exercise: 'Fin', name: 'Kari Nordmann', club: 'Oslo PK', id: '11', eventId: '100', values: {} },
      { exercise: 'Fin', name: 'Kari Nordmann', club: 'Oslo PK', id: '', eventId: '500', values: {} },
      { exercise: 'Fin', name: 'Kari Nordmann', club: 'Moss PK', id: '11', eventId: '999', event: 'Borte', values: {} },
    ];
    const alone = results.map((result) => page.resultDisplayRow(result, sources));
    same(page.resultListRules.duringOnePass(() => results.map((result) => page.resultDisplayRow(result, sources))), plain(alone));
    same(alone.map((row) => [row[6], row[8], row[9]]), [['Norgesfelt · 100', 'C-1', 'K-1'], ['Felt · 500', 'C-9', 'K-9'], ['Borte · 999', '', '']]);
  });
});

describe('championship and club groupings', () => {
  const entry = (km, dm) => ({ ...(km && { km }), ...(dm && { dm }) });
  const rows = [
    row({ name: 'A', exercise: 'Grov', championship: entry({ participates: true, className: 'Senior' }) }),
    row({ name: 'B', exercise: 'Fin', championship: entry({ participates: true, className: ' Junior ' }) }),
    row({ name: 'C', exercise: 'Fin', championship: entry({ participates: false, className: 'Junior' }) }),
    row({ name: 'D', exercise: 'Fin', championship: entry({ participates: true, className: '  ' }) }),
    row({ name: 'E', exercise: 'Fin', championship: entry(null, { participates: true, className: 'Åpen' }) }),
    row({ name: 'F', exercise: 'Fin', championship: entry({ participates: true, className: 'Junior' }) }),
    row({ name: 'G', exercise: 'Fin', championship: entry({ participates: true, className: 'Eldre' }) }),
    row({ name: 'H', exercise: 'Fin' }),
  ];
  const grouped = (kind) => page.stevneChampionshipResultGroups(rows, kind)
    .map((group) => [group.title, namesOf(group.rows)]);

  test('KM: only participants with a class, grouped by exercise and class in order', () => same(grouped('km'), [
    ['Fin · Eldre', ['G']], ['Fin · Junior', ['B', 'F']], ['Grov · Senior', ['A']]]));
  test('DM reads its own entry; no entries give no groups', () => {
    same(grouped('dm'), [['Fin · Åpen', ['E']]]);
    same(page.stevneChampionshipResultGroups([row({ name: 'H' })], 'km'), []);
  });

  test('home club rows: equal ids, or else names without case and spaces', () => {
    const clubRows = [row({ name: 'Id', club: 'Annet navn', clubId: 'C-1' }), row({ name: 'Other id', club: 'Oslo PK', clubId: 'C-2' }),
      row({ name: 'Name', club: '  oslo pk ' }), row({ name: 'Elsewhere', club: 'Bergen PK', clubId: 'C-3' }),
      row({ name: 'No club' })];
    same(namesOf(rules.homeClubRows(clubRows, { id: 'C-1', name: 'Oslo PK' })), ['Id', 'Other id', 'Name']);
    same(namesOf(rules.homeClubRows(clubRows, { id: '', name: 'OSLO PK' })), ['Other id', 'Name']);
    same(namesOf(rules.homeClubRows(clubRows, { id: 'C-9', name: '' })), []);
    same(rules.homeClubRows(clubRows, null), []);
  });
});

describe('slots, counts and header texts', () => {
  test('a field event with a snapshot brings the selected event first', () => {
    const [norgesfelt, t96, , , , field] = events;
    same(rules.resultSlots([t96, norgesfelt, field], '100', sources), ['Norgesfelt · 100', 'T-96 · 200', 'Felt · 500']);
    same(rules.resultSlots([t96, norgesfelt], '100', sources), ['T-96 · 200', 'Norgesfelt · 100']);
    same(rules.resultSlots([t96, { ...field, courseSnapshot: undefined }], '500', sources), ['T-96 · 200', 'Felt · 500']);
  });

  test('participants are distinct id and name over registrations and results of the events', () => {
    const registrations = [{ eventId: '100', id: '1', name: 'A' }, { eventId: '100', id: '', name: 'B' },
      { eventId: '900', id: '3', name: 'C' }, null, ['100']];
    const results = [{ eventId: '100', id: '1', name: 'A' }, { eventId: '200', id: '1', name: 'A' },
      { eventId: '100', id: '2', name: 'B' }, { eventId: '900', id: '4', name: 'D' }, 'A'];
    const counts = rules.participantCounts(registrations, results, ['100', '200']);
    same(counts, { participants: 3, started: 3 });
    same(rules.countTexts(counts), { participants: '3 deltakere', started: '3 startet' });
  });

  test('organizer initials', () => {
    for (const [name, initials] of [['Oslo pistol klubb skytterlag', 'OPK'], ['  ørland  skytterlag ', 'ØS'], ['', '—'], [null, '—']]) {
      assert.equal(page.organizerInitials(name), initials, String(name));
    }
  });

  test('repeated header of a slot with and without event details', () => {
    const rows = [row({ name: 'A' }), row({ name: 'A' }), row({ name: 'B' })];
    same(rules.slotHeader({ id: '100', externalName: 'Norgesfelt', organizer: 'Oslo pistol klubb', date: '12.06.2026', time: '10:00',
      place: 'Løvenskiold', responsible: 'Per' }, rows, sources), { initials: 'OPK', organizer: 'Oslo pistol klubb',
      contact: 'Kontaktopplysninger legges inn senere', label: 'Norgesfelt · 100', dateTime: '12.06.2026 · 10:00', place: 'Løvenskiold',
      leader: 'Stevneleder: Per', participants: '2 deltakere', started: '3 startet' });
    same(rules.slotHeader({ id: '7', time: '09:30' }, [], sources), { initials: '—', organizer: 'Arrangør ikke angitt',
      contact: 'Opprett eller velg et aktivt stevne', label: 'Uten navn · 7', dateTime: '09:30', place: 'Sted ikke angitt',
      leader: 'Stevneleder: Ikke angitt', participants: '0 deltakere', started: '0 startet' });
  });

  test('the rows and tables of a slot', () => {
    const rows = [row({ name: 'A', exercise: 'P1 · Revolver 1500', label: 'PPC · 400' }), row({ name: 'B', exercise: 'Fin', label: 'PPC · 400' }),
      row({ name: 'C', exercise: 'P1 · Revolver 1500', label: 'T-96 · 200' })];
    const ppc = rules.slotContent(events[4], rows, sources);
    same([ppc.exercises.length, ppc.exercises[0], namesOf(ppc.rows)], [12, 'P1 · Revolver 1500', ['A']]);
    const unknown = rules.slotContent({ id: '1', externalName: 'Ukjent', courseTemplate: 'no-such-type' },
      [row({ name: 'D', exercise: 'Grov', label: 'Ukjent · 1' }), row({ name: 'E', exercise: 'Egen', label: 'Ukjent · 1' })], sources);
    same([unknown.exercises, namesOf(unknown.rows)], [['Fin', 'Grov', 'Militær', 'Revolver', 'Spesialpistol', 'Spesialrevolver',
      'Rødpunkt Militær', 'Rødpunkt Revolver', 'Magnum 1', 'Magnum 2'], ['D', 'E']]);
  });
});

describe('two active events of one name', () => {
  // Two "Klubbtrening" events show the same label; each section is its own event's, and its rows
  // are the results stored for that event's id.
  const twins = [{ id: '701', externalName: 'Klubbtrening', courseTemplate: 'field' },
    { id: '702', externalName: 'Klubbtrening', courseTemplate: 'field' }];
  const label = 'Klubbtrening · 701';

  test('each slot is one event, and its rows are that event\'s results', () => {
    storedResults.splice(0, storedResults.length, { eventId: '701', name: 'Anne' }, { eventId: '702', name: 'Bjørn' },
      { eventId: '701', name: 'Cecilie' });
    try {
      same(rules.slotEvents(twins, '').map((event) => event.id), ['701', '702']);
      // Every row carries the same label, as two events of one name give; the stored result decides.
      const rows = storedResults.map((result, index) => row({ name: result.name, exercise: 'Grov', label, index }));
      const cases = [[twins[0], ['Anne', 'Cecilie']], [twins[1], ['Bjørn']], [{ id: '703', externalName: 'Klubbtrening' }, []]];
      for (const [event, expected] of cases) same(namesOf(rules.slotContent(event, rows, sources).rows), expected, `event ${event.id}`);
      // A row made from no stored result has only its label to go by.
      same(namesOf(rules.slotContent(twins[0], [row({ name: 'Uten resultat', exercise: 'Grov', label })], sources).rows), ['Uten resultat']);
    } finally {
      storedResults.length = 0;
    }
  });
});

describe('field maximum points', () => {
  test('per table of a field event with a snapshot; nothing otherwise', () => {
    same(page.fieldMaxPoints(events[5]), [{ group: 1, total: 120 }, { group: 2, total: 80 }, { group: 3, total: 80 }]);
    same(page.fieldMaxHits(events[5]), [{ group: 1, total: 60 }, { group: 2, total: 50 }, { group: 3, total: 40 }]);
    const broken = [
      events[0],
      { ...events[5], courseSnapshot: undefined },
      { ...events[5], courseSnapshot: { ...fieldSnapshot, magnum: undefined } },
      { ...events[5], courseSnapshot: { ...fieldSnapshot, holdCount: 11 } },
      { ...events[5], courseSnapshot: { ...fieldSnapshot, special: { hits: [...repeat(9, 5), 2.5], targets: repeat(10, 3) } } },
    ];
    for (const event of broken) {
      same([page.fieldMaxPoints(event), page.fieldMaxHits(event)], [null, null], JSON.stringify(event.courseSnapshot ?? null).slice(0, 60));
    }
  });
});

describe('result table markup', () => {
  const headerCells = (html) => [...html.match(/<thead>.*<\/thead>/)[0].matchAll(/<th[^>]*>(.*?)<\/th>/g)]
    .map((match) => match[1].replace(/<[^>]+>/g, ''));
  const bodyRows = (html) => [...html.match(/<tbody>(.*)<\/tbody>/)[0].matchAll(/<tr>(.*?)<\/tr>/g)]
    .map((match) => [...match[1].matchAll(/<td[^>]*>(.*?)<\/td>/g)].map((cell) => cell[1].replace(/<[^>]+>/g, '')));

  test('columns per course kind and the cells of statuses', () => {
    storedResults.splice(0, storedResults.length, { eventId: '300', tabletSeries: [{ series: 1, points: 47, correctionMarks: { shots: [], total: true } }] });
    state.classLabel = (record) => (record.eventId ? 'Klasse: A' : undefined);
    const hurtig = page.resultTableHtml('Fin', [
      row({ name: 'Dsq', status: 'DSQ', dsqCause: '§ 6.2', innerTens: 4, holds: ['0', '0'] }),
      row({ name: 'Vinner', points: 97, zones: 9, innerTens: 5, index: 0, holds: ['50', '47'] }),
    ], 'Hurtig · 300', true, sources);
    same(headerCells(hurtig), ['Pl.', 'Navn', 'Klubb', '', '1', '2', 'Innertreff', 'Sum']);
    assert.match(hurtig, /data-help-text="0 = innertreff">Innertreff/);
    assert.match(hurtig, /<th class="result-edit-cell" aria-label="Rediger resultat"><\/th>/);
    same(bodyRows(hurtig), [['1', 'VinnerKlasse: A', '', '⋮', '50', '47', '5', '97'],
      ['—', 'Dsq (§ 6.2)Klasse: Ikke oppgitt', '', '⋮', '0', '0', '—', 'DSQ']]);
    assert.match(hurtig, /<span class="corrected-total" title="Korrigert seriesum">47<\/span>/);
    assert.match(hurtig, /class="result-edit-trigger" data-result-index="0" aria-label="Valg for resultat"/);

    const mix = page.resultTableHtml('Mix-200', [row({ name: 'A', points: 9, zones: 3, holds: ['9'] })], 'Mix · 320', true, sources);
    same(headerCells(mix), ['Pl.', 'Navn', 'Klubb', '', '1', 'Sum']);
    const field = page.resultTableHtml('Fin', [row({ name: 'A', points: 9, zones: 3, holds: ['6/3'] }),
      row({ name: 'B', status: 'DNS', holds: ['0/0'] })], 'Norgesfelt · 100', true, sources);
    same(headerCells(field), ['Pl.', 'Navn', 'Klubb', '', '1', 'IX', 'Sum']);
    same(bodyRows(field).map((cells) => cells.slice(4)), [['6/3', '3', '9'], ['0/0', '0', 'DNS']]);
  });

  test('an empty table shows its text only when asked', () => {
    assert.equal(page.resultTableHtml('Fin', [], 'Hurtig · 300', false, sources), '');
    assert.match(page.resultTableHtml('<b>Fin</b>', [], 'Hurtig · 300', true, sources),
      /<h3>&#60;b&#62;Fin&#60;\/b&#62;<\/h3><p class="empty-results">Ingen ferdigregistrerte resultater\.<\/p>/);
  });

  test('texts from records pass through the page\'s escaping, attributes included', () => {
    const html = page.resultTableHtml('Fin', [{ ...row({ name: '<img src=x>', club: 'A&B', holds: ['1'], status: 'DSQ',
      dsqCause: '"x"' }), 15: ['"><script>'] }], 'Norgesfelt · 100', true, sources);
    assert.doesNotMatch(html, /<img|<script|"x"/);
    assert.match(html, /&#60;img src=x&#62;/);
    assert.match(html, /data-help-text="Serie 1 · &#34;&#62;&#60;script&#62;"/);
  });
});
