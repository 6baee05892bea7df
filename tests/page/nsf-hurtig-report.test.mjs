// The NSF quick-pistol report under node, with the real result-list and classification rules:
// the athlete a result belongs to, the class by the event's year, the discipline and class
// identifiers, the identifier and number forms, which rows become records, the incomplete
// count, and the order of sections and rows.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageScripts } from './page-scripts.mjs';

const plain = (value) => JSON.parse(JSON.stringify(value));
const personA = '5f1d7c0a-1111-4a2b-9c3d-0123456789ab';
const personB = 'A0B1C2D3-E4F5-4A6B-8C7D-9E0F1A2B3C4D';
const clubId = '0d9e8f7a-2222-4b3c-8d4e-abcdefabcdef';
const grov = { id: '2fce2bdb-831c-4ac4-b092-0015cdf1b947', name: 'Hurtig Grov' };

const state = { events: [], athletes: [], results: [] };
// The closing panel's status line, the one element the export writes to before it needs the desktop program.
const statusLine = { textContent: '', hidden: true };
const documentStandIn = {
  readyState: 'complete', addEventListener() {}, getElementById: (id) => (id === 'eventClosureStatus' ? statusLine : null),
  body: { classList: { add() {}, remove() {} } },
};
const page = loadPageScripts(
  ['outputs/event-types.js', 'outputs/ppc-paper-card.js', 'page-src/core/course-config.js',
    'page-src/core/score-card-rules.js', 'page-src/core/result-list-rules.js', 'outputs/classification-rules.js',
    'outputs/nsf-hurtig-export.js'],
  ['stevneExportHurtigNsf'],
  { globals: {
    eventDatabase: state.events,
    athleteRecords: state.athletes,
    finalizedResults: state.results,
    // What the result list's view hands the rules.
    resultListSources: () => ({
      events: state.events, activeEvents: state.events, athletes: state.athletes, results: state.results,
      label: (event) => `${event.externalName || 'Uten navn'} · ${event.id}`, limitsFor: () => null,
      escape: (value) => String(value ?? ''),
    }),
    quorvalindeStateReady: Promise.resolve(),
    document: documentStandIn,
  } },
);
const { buildReport } = page.stevneExportHurtigNsf;

const event = (extra = {}) => ({ id: '2026123', externalName: 'Vårstevne', courseTemplate: 'hurtig', date: '14.06.2026', completed: true, ...extra });
const points = (...values) => ({ points: values.map(String) });
let nextResult = 0;
const result = (extra = {}) => ({
  resultId: `r-${(nextResult += 1)}`, eventId: '2026123', exercise: 'Grov', name: 'Kari Nordmann', club: 'Ås PK', id: '1001',
  firstName: 'Kari', lastName: 'Nordmann',
  status: '', dsqCause: '', points: 291, zones: 0, scoring: 'points', values: points(25, 24, 25, 24, 25, 24, 25, 24, 25, 24, 23, 23),
  skillClass: 'A', nsfPersonId: personA, organizationId: clubId, ...extra,
});
const athlete = (extra = {}) => ({ localKey: 'a-1', firstName: 'Kari', lastName: 'Nordmann', id: '1001', club: 'Ås PK', clubId: 'C-1', ...extra });

function report(results, { athletes = [], ofEvent = event() } = {}) {
  // The page's arrays are changed in place, as the page's own stores are.
  state.events.splice(0, Infinity, ofEvent);
  state.athletes.splice(0, Infinity, ...athletes);
  state.results.splice(0, Infinity, ...results);
  return plain(buildReport(ofEvent));
}

describe('class of a result', () => {
  const classified = (entries) => athlete({ disciplineClassifications: entries });
  const cases = [
    { name: 'stored class in canonical form', result: { skillClass: ' v55 ' }, className: 'V55', classId: 'e7c374dd-b08f-4f47-88b7-3fb0a0ac9aab' },
    { name: 'stored class outside the vocabulary as stored', result: { skillClass: 'X9' }, className: 'X9', classId: null },
    { name: 'open class in upper case', result: { skillClass: 'åpen' }, className: 'Åpen', classId: '32c29bc5-d0be-4639-a70f-1b17e886e3cd' },
    { name: 'junior', result: { skillClass: 'JR' }, className: 'Jr', classId: '1668b365-5198-44d4-960f-07ea26d70a2c' },
    { name: 'a class without an NSF id', result: { skillClass: 'SH1' }, className: 'SH1', classId: null },
    { name: 'a class emptied by hand stays empty', result: { skillClass: '', skillClassSource: 'manual' },
      athletes: [classified([{ exercise: 'Hurtig Grov', periodYear: 2026, classification: 'B' }])], className: '', classId: null },
    { name: "the athlete's classification of the event's year", result: { skillClass: '' },
      athletes: [classified([{ exercise: 'hurtig grov', periodYear: 2026, classification: 'b' },
        { exercise: 'Hurtig Grov', periodYear: 2025, classification: 'C' }])], className: 'B', classId: '6527835e-00ec-4c09-bd64-1674b90eeab7' },
    { name: 'the year of an ISO date', result: { skillClass: '' }, ofEvent: event({ date: '2025-06-14' }),
      athletes: [classified([{ exercise: 'Hurtig Grov', periodYear: 2025, classification: 'C' },
        { exercise: 'Hurtig Grov', periodYear: 2026, classification: 'B' }])], className: 'C', classId: '21ce170b-bdd2-4c77-8175-1ac76d467733' },
    { name: 'no classification for that year', result: { skillClass: '' }, ofEvent: event({ date: '14.06.2027' }),
      athletes: [classified([{ exercise: 'Hurtig Grov', periodYear: 2026, classification: 'B' }])], className: '', classId: null },
    { name: 'a date without a year standing alone', result: { skillClass: '' }, ofEvent: event({ date: 'uke 202612' }),
      athletes: [classified([{ exercise: 'Hurtig Grov', periodYear: 2026, classification: 'B' }])], className: '', classId: null },
    { name: 'two classes for the discipline', result: { skillClass: '' },
      athletes: [classified([{ exercise: 'Hurtig Grov', periodYear: 2026, classification: 'B' },
        { exercise: 'Hurtig Grov', periodYear: 2026, classification: 'C' }])], className: '', classId: null },
    { name: 'the same class twice counts once', result: { skillClass: '' },
      athletes: [classified([{ exercise: 'Hurtig Grov', periodYear: '2026', classification: 'B' },
        { exercise: 'Hurtig Grov', periodYear: 2026, classification: 'b' }])], className: 'B', classId: '6527835e-00ec-4c09-bd64-1674b90eeab7' },
    { name: "another discipline's classification does not count", result: { skillClass: '' },
      athletes: [classified([{ exercise: 'Hurtig Fin', periodYear: 2026, classification: 'A' }])], className: '', classId: null },
    { name: 'an exercise outside the table uses its own name', result: { skillClass: '', exercise: 'Luftpistol' },
      athletes: [classified([{ exercise: 'Luftpistol', periodYear: 2026, classification: 'D' }])], className: 'D', classId: 'e16ec0df-192b-4ef4-9646-630c00f24244' },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const built = report([result(c.result)], { athletes: c.athletes, ofEvent: c.ofEvent });
      assert.equal(built.sections[0].className, c.className);
      assert.equal(built.results[0].className, c.className);
      assert.equal(built.results[0].classId, c.classId);
    });
  }
});

test('every exercise gets its discipline id and name; another exercise its own name and no id', () => {
  const disciplines = [
    ['Fin', '012eb41d-598f-49c9-8c3f-f0dfc6cd616a', 'Hurtig Fin'],
    ['Grov', grov.id, grov.name],
    ['Militær', '6b049787-e6c3-407c-9c6a-3c60d9c7519b', 'Hurtig Militær'],
    ['Revolver', '1f70e925-336c-4212-81ee-b01c94fd21fa', 'Hurtig Revolver'],
    ['Spesialpistol', 'e0605831-1a7e-4578-b489-61416e401212', 'Hurtig Sp Pistol'],
    ['Spesialrevolver', 'cf62c1dc-c017-4205-b656-b7c74c190aad', 'Hurtig Sp Revolver'],
    ['Standardpistol', null, 'Standardpistol'],
  ];
  const built = report(disciplines.map(([exercise]) => result({ exercise: ` ${exercise} ` })));
  assert.deepEqual(built.results.map((record) => [record.disciplineName, record.disciplineId]),
    disciplines.map(([, id, name]) => [name, id]));
  assert.deepEqual(built.sections.map((section) => section.exercise), disciplines.map(([exercise]) => exercise));
});

describe('values of a record', () => {
  const cases = [
    { name: 'identifiers in UUID form, either case', result: { nsfPersonId: personB }, key: 'personId', value: personB },
    { name: 'a person id that is no UUID', result: { nsfPersonId: 'abc' }, key: 'personId', value: null },
    { name: 'a UUID with blanks around it', result: { nsfPersonId: ` ${personA}` }, key: 'personId', value: null },
    { name: "the athlete's person id when the result has none", result: { nsfPersonId: '' },
      athletes: [athlete({ nsfPersonId: personB })], key: 'personId', value: personB },
    { name: "the athlete's club id when the clubs match by id", result: { organizationId: '', clubId: 'C-1', club: 'Annet navn' },
      athletes: [athlete({ organizationId: clubId, athleteKey: 'a-1' })], athleteKey: 'a-1', key: 'organizationId', value: clubId },
    { name: "the athlete's club id when the club names match", result: { organizationId: '', club: 'ÅS pk ' },
      athletes: [athlete({ organizationId: clubId })], athleteKey: 'a-1', key: 'organizationId', value: clubId },
    { name: "no club id from an athlete of another club", result: { organizationId: '', club: 'Bodø PK' },
      athletes: [athlete({ organizationId: clubId })], athleteKey: 'a-1', key: 'organizationId', value: null },
    { name: 'a ranking score from text', result: { rankingScore: '97.25' }, key: 'rankingScore', value: 97.25 },
    { name: 'a ranking score with a decimal comma', result: { rankingScore: '97,25' }, key: 'rankingScore', value: null },
    { name: 'an empty ranking score', result: { rankingScore: ' ' }, key: 'rankingScore', value: null },
    { name: 'points as text', result: { points: '288' }, key: 'score', value: 288 },
    { name: 'points that are no number', result: { points: 'x' }, key: 'score', value: null },
    { name: 'names from the result', result: { firstName: ' Kari Anne ', lastName: 'Nordmann-Ås' }, key: 'firstName', value: 'Kari Anne' },
    { name: 'names from the athlete', result: { firstName: '', lastName: ' ' }, athletes: [athlete({ lastName: 'Nordmann' })], key: 'lastName', value: 'Nordmann' },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const built = report([result({ athleteKey: c.athleteKey, ...c.result })], { athletes: c.athletes });
      assert.equal(built.results[0][c.key], c.value);
    });
  }

  test('a record has the keys in the order NSF reads them', () => {
    const built = report([result({ rankingScore: 97 })], { athletes: [athlete()] });
    assert.deepEqual(built.results[0], {
      personId: personA, organizationId: clubId, disciplineId: grov.id, classId: '58d3b4b2-00fc-440f-afd2-5467a1bc0540',
      position: 1, rankingScore: 97, score: 291, firstName: 'Kari', lastName: 'Nordmann', organizationName: 'Ås PK',
      disciplineName: 'Hurtig Grov', className: 'A',
    });
    assert.deepEqual(Object.keys(built.results[0]), ['personId', 'organizationId', 'disciplineId', 'classId', 'position',
      'rankingScore', 'score', 'firstName', 'lastName', 'organizationName', 'disciplineName', 'className']);
  });
});

test('the athlete of a result: its key, else its name with club or shooter id, never a guess', () => {
  const twins = [
    athlete({ localKey: 'a-1', nsfPersonId: personA, club: 'Ås PK' }),
    athlete({ localKey: 'a-2', nsfPersonId: personB, club: 'Bodø PK', id: '2002' }),
  ];
  const cases = [
    { name: 'by athlete key', result: { athleteKey: 'a-2', id: '', club: 'Ås PK' }, personId: personB },
    { name: 'by name and club', result: { id: '', club: ' bodø pk' }, personId: personB },
    { name: 'by name and shooter id in another club', result: { id: '2002', club: 'Ny klubb' }, personId: personB },
    { name: 'two of that name and no club or id to tell', result: { id: '', club: 'Ny klubb' }, personId: null },
    { name: 'another name', result: { name: 'Kari Nordkvinne', id: '', club: 'Ås PK' }, personId: null },
  ];
  for (const c of cases) {
    const built = report([result({ nsfPersonId: '', ...c.result })], { athletes: twins });
    assert.equal(built.results[0].personId, c.personId, c.name);
  }
});

test('only reportable rows without a status become records; every row is in its section', () => {
  const built = report([
    result({ name: 'Ola Status', status: 'DSQ', dsqCause: ' 8.4.2 ', points: 0 }),
    result({ name: 'Per Brutt', status: 'DNF', points: 120 }),
    result({ name: 'Kari Ikke', reportable: false, points: 250 }),
    result({ name: 'Test Skytter', localTest: true, points: 240 }),
    result({ name: 'Manuell Skytter', athleteKey: 'm-1', points: 230 }),
    result({ name: 'Lokal Test', athleteKey: 't-1', points: 220 }),
    result({ name: 'Uten Id', athleteKey: 'u-1', id: '', points: 215 }),
    result({ name: 'Rapport Ert', points: 210 }),
  ], { athletes: [athlete({ localKey: 'm-1', manual: true }), athlete({ localKey: 't-1', localTest: true }),
    athlete({ localKey: 'u-1', id: ' ' })] });
  const rows = built.sections[0].rows;
  assert.deepEqual(rows.map((row) => [row.name, row.position, row.status]), [
    ['Kari Ikke', 1, ''], ['Test Skytter', 2, ''], ['Manuell Skytter', 3, ''], ['Lokal Test', 4, ''], ['Uten Id', 5, ''],
    ['Rapport Ert', 6, ''], ['Per Brutt', null, 'DNF'], ['Ola Status', null, 'DSQ'],
  ]);
  assert.deepEqual(built.results.map((record) => [record.position, record.score]), [[6, 210]]);
  const dsq = rows.find((row) => row.status === 'DSQ');
  assert.equal(dsq.reason, '8.4.2');
  assert.equal(rows.find((row) => row.status === 'DNF').reason, '');
  assert.equal(built.starts, 8);
});

test('records lacking an identifier, a score or a name are counted and still written', () => {
  const built = report([
    result({ name: 'Alle Felt', points: 290 }),
    result({ name: 'Uten Person', nsfPersonId: 'abc', points: 289 }),
    result({ name: 'Uten Klasse', skillClass: 'SH1', points: 288 }),
    result({ name: 'Uten Disiplin', exercise: 'Annet', points: 287 }),
    result({ name: 'Uten Navn', firstName: '', lastName: '', points: 286 }),
    result({ name: 'Uten Klubb', organizationId: null, points: 285 }),
    result({ name: 'Uten Sum', points: '' }),
    result({ name: 'Ikke Med', status: 'DNS', nsfPersonId: '', points: 0 }),
    result({ eventId: 'annet-stevne', nsfPersonId: '' }),
  ], { athletes: [] });
  assert.equal(built.results.length, 7);
  assert.equal(built.incomplete, 6);
  assert.equal(built.starts, 8);
  assert.deepEqual(report([result(), result({ nsfPersonId: '' })]).incomplete, 1);
  assert.deepEqual(report([]), { sections: [], results: [], incomplete: 0, starts: 0 });
});

test('sections by exercise in the list order then by class; rows by points, then name, statuses last', () => {
  const built = report([
    result({ exercise: 'Magnum', skillClass: 'A', name: 'M' }),
    result({ exercise: 'Grov', skillClass: 'V65', name: 'G1' }),
    result({ exercise: 'Grov', skillClass: 'V55', name: 'G2' }),
    result({ exercise: 'Fin', skillClass: 'B', name: 'Åse Ø', points: 280 }),
    result({ exercise: 'Fin', skillClass: 'B', name: 'Anne A', points: 280 }),
    result({ exercise: 'Fin', skillClass: 'B', name: 'Berit B', points: 285 }),
    result({ exercise: 'Fin', skillClass: 'B', name: 'Null Start', status: 'DNS', points: 0 }),
    result({ exercise: 'Annen', skillClass: '', name: 'X' }),
    result({ exercise: 'Fin', skillClass: 'A', name: 'F' }),
  ]);
  assert.deepEqual(built.sections.map((section) => `${section.exercise}/${section.className}`),
    ['Fin/A', 'Fin/B', 'Grov/V55', 'Grov/V65', 'Magnum/A', 'Annen/']);
  const fin = built.sections[1].rows;
  assert.deepEqual(fin.map((row) => [row.position, row.name, row.score]),
    [[1, 'Berit B', 285], [2, 'Anne A', 280], [3, 'Åse Ø', 280], [null, 'Null Start', 0]]);
  assert.deepEqual(fin[0].series, ['25', '24', '25', '24', '25', '24', '25', '24', '25', '24', '23', '23']);
  assert.equal(fin[0].inner, null);
  assert.deepEqual(built.results.map((record) => record.position), [1, 1, 2, 3, 1, 1, 1, 1]);
});

test('inner tens are read from the tablet count only', () => {
  const built = report([result({ name: 'A', tabletInnerTens: 7, zones: 3 }), result({ name: 'B', tabletInnerTens: '4', zones: 2 })]);
  assert.deepEqual(built.sections[0].rows.map((row) => [row.name, row.inner]), [['A', 7], ['B', null]]);
});

test('without the desktop program the export only says that it needs it', async () => {
  report([result()]);
  assert.equal(await page.stevneExportHurtigNsf(event()), false);
  assert.deepEqual(statusLine, { textContent: 'JSON- og PDF-eksport krever skrivebordsappen.', hidden: false });
});

describe('the Norgesfelt workbook from the report entry', () => {
  const seen = { questions: [], alerts: [], built: [], sent: [] };
  const play = { yes: true, eligible: true, build: () => ({ eventDate: '14.06.2026', eventNumber: '2026123', rows: [] }), answer: null };
  const norgesfeltEvent = { id: '2026123', externalName: 'Norgesfelt', courseTemplate: 'norgesfelt', date: '14.06.2026', completed: true };
  const standIns = (desktop) => ({
    eventDatabase: [norgesfeltEvent],
    athleteRecords: [],
    finalizedResults: [{ eventId: '2026123', name: 'Kari' }],
    eventResultLabel: (event) => `${event.externalName} · Stevnenummer ${event.id}`,
    activeEvents: () => [],
    quorvalindeStateReady: Promise.resolve(),
    stevneNorgesfeltExport: {
      eligible: () => play.eligible,
      build: (event, results) => { seen.built.push([event.id, results.length]); return play.build(); },
    },
    confirm: (text) => { seen.questions.push(text); return play.yes; },
    alert: (text) => { seen.alerts.push(text); },
    document: documentStandIn,
    ...(desktop ? { quorvalindeDesktop: { invoke: (command, args) => { seen.sent.push([command, args]); return play.answer(); } } } : {}),
  });
  const scripts = ['outputs/event-types.js', 'outputs/nsf-hurtig-export.js'];
  const withDesktop = loadPageScripts(scripts, ['stevneReportEvent'], { globals: standIns(true) });
  const withoutDesktop = loadPageScripts(scripts, ['stevneReportEvent'], { globals: standIns(false) });
  const question = 'Eksporter resultater for Norgesfelt · Stevnenummer 2026123 til Excel for https://www.norgesfelt.no?';

  const cases = [
    { name: 'an event the workbook is not for', eligible: false, done: false, questions: [], alerts: [], sent: 0 },
    { name: 'the question answered no', yes: false, done: false, questions: [question], alerts: [], sent: 0 },
    { name: 'the page refuses the rows', build: () => { throw new Error('Kontroller poeng og innertreff for Kari.'); },
      done: false, questions: [question], alerts: ['Kunne ikke opprette Excel-filen: Kontroller poeng og innertreff for Kari.'], sent: 0 },
    { name: 'the save dialog cancelled', answer: () => Promise.resolve(null), done: false, questions: [question], alerts: [], sent: 1 },
    { name: 'the file written', answer: () => Promise.resolve('/home/kari/Norgesfelt 2026 2026123.xls'), done: true,
      questions: [question], alerts: ['Excel-filen er opprettet:\n/home/kari/Norgesfelt 2026 2026123.xls'], sent: 1 },
    { name: 'the native side refuses', answer: () => Promise.reject('Rad 2 mangler øvelse, navn eller klubb.'), done: false,
      questions: [question], alerts: ['Kunne ikke opprette Excel-filen: Rad 2 mangler øvelse, navn eller klubb.'], sent: 1 },
    { name: 'without the desktop program', desktop: false, done: false, questions: [question],
      alerts: ['Kunne ikke opprette Excel-filen: Excel-eksport krever desktop-utgaven av Quorvalinde.'], sent: 0 },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      Object.assign(play, { yes: true, eligible: true, build: () => ({ eventDate: '14.06.2026', eventNumber: '2026123', rows: [] }),
        answer: () => Promise.resolve(null) }, c);
      for (const list of Object.values(seen)) list.length = 0;
      const entry = (c.desktop === false ? withoutDesktop : withDesktop).stevneReportEvent;
      assert.equal(await entry('2026123', 'norgesfelt'), c.done);
      assert.deepEqual(seen.questions, c.questions);
      assert.deepEqual(seen.alerts, c.alerts);
      assert.equal(seen.sent.length, c.sent);
      if (c.sent) assert.deepEqual(plain(seen.sent[0]), ['export_norgesfelt_xlsx', { export: play.build() }]);
      if (c.sent) assert.deepEqual(seen.built, [['2026123', 1]]);
    });
  }
});

test('the Norgesfelt workbook leaves out the results that are not reported', async () => {
  const sent = [];
  const norgesfeltEvent = { id: '2026123', externalName: 'Norgesfelt', courseTemplate: 'norgesfelt', date: '14.06.2026', completed: true };
  const row = (name, extra = {}) => ({ eventId: '2026123', exercise: 'Fin', name, club: 'Ås PK', id: '1001', points: 300, zones: 20, status: '', ...extra });
  const loaded = loadPageScripts(['outputs/event-types.js', 'outputs/norgesfelt-export.js', 'outputs/nsf-hurtig-export.js'],
    ['stevneReportEvent'], { globals: {
      eventDatabase: [norgesfeltEvent],
      athleteRecords: [
        athlete({ localKey: 'a-nsf', firstName: 'Nora', lastName: 'Reg', id: '1001' }),
        athlete({ localKey: 'a-manual', firstName: 'Lars', lastName: 'Lokal', id: '', manual: true }),
        athlete({ localKey: 'a-manual-id', firstName: 'Mona', lastName: 'Manuell', id: '4242', manual: true }),
        athlete({ localKey: 'a-noid', firstName: 'Ida', lastName: 'Utenid', id: '' }),
        athlete({ localKey: 'a-test', firstName: 'Tor', lastName: 'Test', id: '9001', localTest: true }),
      ],
      finalizedResults: [
        row('Nora Reg', { athleteKey: 'a-nsf' }),
        row('Lars Lokal', { athleteKey: 'a-manual', id: '' }),
        row('Mona Manuell', { athleteKey: 'a-manual-id', id: '4242' }),
        row('Ida Utenid', { athleteKey: 'a-noid', id: '' }),
        row('Tor Test', { athleteKey: 'a-test', id: '9001' }),
        row('Resultat Ikke', { reportable: false }),
        row('Lokal Prøve', { localTest: true }),
        row('Uten Register', { id: '5005' }),
      ],
      eventResultLabel: (event) => event.externalName,
      activeEvents: () => [],
      quorvalindeStateReady: Promise.resolve(),
      confirm: () => true,
      alert: () => {},
      document: documentStandIn,
      quorvalindeDesktop: { invoke: (command, args) => { sent.push([command, args]); return Promise.resolve('/tmp/n.xls'); } },
    } });
  assert.equal(await loaded.stevneReportEvent('2026123', 'norgesfelt'), true);
  assert.equal(sent.length, 1);
  assert.deepEqual(plain(sent[0][1].export.rows.map((entry) => entry.name)), ['Nora Reg', 'Uten Register']);
});
