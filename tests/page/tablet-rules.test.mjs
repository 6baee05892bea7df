// The tablet module's rules under node: the staff-password rule, the start-page pill, device
// rows, the distribution check, shot labels, the complete-card rules of quick-pistol and field
// imports, the deviation and correction texts of the receipts, and the rows of the Live board's
// series detail (tablet progress, Megalink receipts and results, shot positions).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { loadRules } from './page-scripts.mjs';

const rules = loadRules('tablet-registration.js');
const refused = 'Minst åtte bokstaver, derav én stor, og minst ett tall. Maks 72 byte.';

describe('tablet rules', () => {
  test('the staff password rule', () => {
    const cases = [
      ['abcdefg12', refused], // seven letters and two digits
      ['Abcdefgh1', ''], // eight letters, one capital, a digit
      ['Abcdefghi', refused], // no digit
      ['abcdefgh1', refused], // no capital
      ['Ærlighøst1', ''], // letters of any script count
      [`Abcdefgh1${'ø'.repeat(32)}`, refused], // 73 bytes in UTF-8
      [`Abcdefgh1${'ø'.repeat(31)}x`, ''], // 72 bytes
      ['Abcdefgh1\u0000', refused],
    ];
    for (const [password, expected] of cases) assert.equal(rules.passwordIssue(password), expected, password);
  });

  test('the presence pill', () => {
    const cases = [
      [{ online: 3, registered: 2 }, { count: '–', online: false }],
      [{ online: 2, registered: 3 }, { count: '2 av 3', online: true }],
      [{ online: 0, registered: 0 }, { count: '0 av 0', online: true }],
      [{ online: -1, registered: 2 }, { count: '–', online: false }],
      [{ online: 1.5, registered: 3 }, { count: '–', online: false }],
      [{ online: '2', registered: '3' }, { count: '–', online: false }],
      [{}, { count: '–', online: false }],
    ];
    for (const [answer, expected] of cases) assert.deepEqual(rules.presenceText(answer), expected, JSON.stringify(answer));
  });

  test('device rows: labels, assigned events and the current event first', () => {
    const events = [
      { id: '77', externalName: 'Høstfelt', active: true, tabletRegistration: { active: true, accountId: '5', assignments: [{ deviceId: 'd2', from: 1, to: 10 }] } },
      { id: '78', externalName: 'Annen klubb', active: true, tabletRegistration: { active: true, accountId: '9', assignments: [{ deviceId: 'd2', from: 1, to: 10 }] } },
      { id: '79', externalName: 'Ferdig', active: true, completed: true, tabletRegistration: { active: true, accountId: '5', assignments: [{ deviceId: 'd2', from: 1, to: 10 }] } },
    ];
    const rows = rules.deviceRows([
      { id: 'd1', name: 'Brett 1', approved: true, currentEvent: { key: '123', name: 'Vårstevne' }, assignedEvents: [{ key: '123', name: 'Vårstevne' }, { key: 'lokal-x', name: 'Klubbkveld' }] },
      { id: 'd2', name: 'Brett 2', approved: true },
      { id: 'd3', name: 'Brett 3', approved: true, assignedEvents: [] },
      { id: 'd4', name: '<b>Nytt</b>', approved: false },
    ], events, '5');
    assert.deepEqual(rows.map((row) => [row.name, row.status, row.eventText, row.events.map((entry) => entry.key)]), [
      ['Brett 1', 'Registrert', 'Vårstevne #123', ['123', 'lokal-x']],
      ['Brett 2', 'Registrert', 'Tildelt · Høstfelt #77', ['77']],
      ['Brett 3', 'Registrert', 'Ingen tilkobling til stevne', []],
      ['<b>Nytt</b>', 'Venter på godkjenning', '–', []],
    ]);
    assert.equal(rules.eventLabel({ key: 'lokal-x', name: 'Klubbkveld' }), 'Klubbkveld');
  });

  test('the distribution check', () => {
    const row = (deviceId, from, to) => ({ deviceId, from, to });
    const cases = [
      // [rows, max, mode, expected]
      [[row('a', 1, 5), row('b', 6, 10)], 10, 'field', ''],
      [[row('b', 6, 10), row('a', 1, 5)], 10, 'field', ''],
      [[row('a', 1, 5), row('b', 7, 10)], 10, 'field', 'Hold 6 mangler tildeling.'],
      [[row('a', 1, 5), row('b', 5, 10)], 10, 'field', 'Intervallene overlapper.'],
      [[row('a', 1, 5)], 10, 'field', 'Hold 6 til 10 mangler tildeling.'],
      [[row('a', 1, 5), row('a', 6, 10)], 10, 'field', 'Hvert nettbrett kan bare tildeles én gang.'],
      [[row('', 1, 10)], 10, 'field', 'Velg et registrert nettbrett på hver rad.'],
      [[row('a', 1, 11)], 10, 'field', 'Bruk holdnumre fra 1 til 10.'],
      [[row('a', 0, 10)], 10, 'field', 'Bruk holdnumre fra 1 til 10.'],
      [[row('a', 1.5, 10)], 10, 'field', 'Bruk holdnumre fra 1 til 10.'],
      [[row('a', 1, 8)], 8, 'hurtig', ''],
      [[row('a', 1, 101)], 8, 'hurtig', 'Bruk gyldige skivenumre fra 1 til 100.'],
      [[row('a', 2, 8)], 8, 'hurtig', 'Skive 1 mangler tildeling.'],
      [[row('a', 1, 4)], 8, 'hurtig', 'Skive 5 til 8 mangler tildeling.'],
      [[], 10, 'field', 'Hold 1 til 10 mangler tildeling.'],
    ];
    for (const [rows, max, mode, expected] of cases) assert.equal(rules.validate(rows, max, mode), expected, JSON.stringify(rows));
    assert.equal(rules.validate([row('gone', 1, 10)], 10, 'field', ['a']), 'Velg et registrert nettbrett på hver rad.');
    assert.equal(rules.assignmentSpan({ courseTemplate: 'hurtig', startGroups: [{ capacity: 6 }, { capacity: 8 }] }), 8);
    assert.equal(rules.assignmentSpan({ courseTemplate: 'field' }), 10);
    assert.equal(rules.assignmentSpan({ courseTemplate: 'classifying-field', courseSnapshot: { holdCount: 6 } }), 6);
    assert.deepEqual(['field', 'classifying-field', 'hurtig', 'norgesfelt', ''].map(rules.tabletMode), ['field', 'field', 'hurtig', '', '']);
  });

  test('shot labels and the labels of a finalized result', () => {
    assert.deepEqual([0, 5, 9, 10, 'X'].map(rules.shotLabel), ['Bom', '5', '9', 'X', '0']);
    assert.deepEqual([rules.validShots([10, 'X', 0]), rules.validShots([]), rules.validShots([11]), rules.validShots(['10'])],
      [[10, 'X', 0], null, null, null]);
    const record = { status: '', tabletSeries: [{ series: 0, shots: [0, 9, 10, 'X', 'X'] }, { series: 2, shots: [] }] };
    const labels = rules.resultShotLabels(record);
    assert.equal(labels.length, 12);
    assert.deepEqual(labels.slice(0, 3), ['Bom · 9 · X · 0 · 0', '', '']);
    assert.equal(rules.resultShotLabels(record, true)[0], 'Bom · 9 · 10 · X · X');
    assert.equal(rules.resultShotLabels({ ...record, status: 'DNS' }), null);
    assert.equal(rules.resultShotLabels({ status: '' }), null);
  });
});

describe('complete cards', () => {
  const registration = (registrationId, extra = {}) => ({
    registrationId, eventId: '9', name: `Skytter ${registrationId}`, club: 'Oslo PK', exercise: 'Hurtig', startGroup: 1, startPlace: 3, ...extra,
  });
  const hurtigEvent = { id: '9', externalName: 'Hurtigcup', courseTemplate: 'hurtig' };
  const series = (registrationId, index, points, extra = {}) => ({ registrationId, series: index, points, inner: 1, shots: [10, 10, 9, 9, 'X'], ...extra });
  const first = (count) => Array.from({ length: count }, (_, index) => series('a', index, 48));

  test('quick-pistol: 11 series stay in progress, the 12th makes the result, a status alone finalizes', () => {
    const cases = [
      { name: '11 series', items: first(11), progress: 1, created: 0 },
      { name: '12 series', items: first(12), progress: 0, created: 1, points: 576, status: '' },
      { name: '13 items for 12 series: series 5 delivered twice, the later kept', items: [...first(12), series('a', 5, 40)],
        progress: 0, created: 1, points: 568 },
      { name: 'a status-only DNS', items: [{ registrationId: 'a', series: null, status: 'DNS' }], progress: 0, created: 1, points: 0, status: 'DNS' },
      { name: 'DSQ after three series', items: [...first(3), { registrationId: 'a', series: null, status: 'DSQ', note: 'Farlig håndtering' }],
        progress: 0, created: 1, points: 0, status: 'DSQ', cause: 'Farlig håndtering' },
      { name: 'an unknown registration', items: [series('zz', 0, 40)], progress: 0, created: 0 },
    ];
    for (const c of cases) {
      const plan = rules.planHurtigImport(hurtigEvent, c.items, [registration('a')], []);
      assert.equal(plan.progress.length, c.progress, c.name);
      assert.equal(plan.created.length, c.created, c.name);
      if (c.created) {
        const { result } = plan.created[0];
        assert.equal(result.points, c.points, c.name);
        if (c.status !== undefined) assert.equal(result.status, c.status, c.name);
        if (c.cause) assert.equal(result.dsqCause, c.cause, c.name);
        assert.equal(result.values.points.length, 12, c.name);
        assert.equal(result.scoring, 'points', c.name);
      }
    }
    const progress = rules.planHurtigImport(hurtigEvent, first(11), [registration('a')], []).progress[0];
    assert.deepEqual([progress.lane, progress.received, progress.total, progress.inner, progress.scores[11]], ['Lag 1 / 3', 11, 528, 11, null]);
    assert.deepEqual(progress.shotValues[0], [9, 9, 10, 10, 'X'], 'shots sorted by value, X after 10');
    // A result that exists already is not made again.
    assert.equal(rules.planHurtigImport(hurtigEvent, first(12), [registration('a')], [{ eventId: '9', registrationId: 'a' }]).created.length, 0);
  });

  test('a DNS result shows the no-series text in all 12 boxes', () => {
    const { result } = rules.planHurtigImport(hurtigEvent, [{ registrationId: 'a', series: null, status: 'DNS' }], [registration('a')], []).created[0];
    const receipt = rules.hurtigReceipt(result, null);
    assert.deepEqual(new Set(receipt.boxes.map((box) => box.unshot)), new Set(['0 poeng · ingen serie mottatt (DNS)']));
  });

  test('field: a DSQ on hold 4, a missing hold, and the closing rule', () => {
    const fieldEvent = { id: '9', courseTemplate: 'field', courseSnapshot: { holdCount: 6 } };
    const key = (record) => `k-${record.registrationId}`;
    const hold = (number, extra = {}) => ({ kind: 'hold', registrationId: 'a', hold: number, hits: 5, targets: 3, zones: 2, points: 8, ...extra });
    const dsq = { kind: 'status', athleteId: 'k-a', hold: 4, status: 'DSQ', note: 'Sikkerhet' };
    const cases = [
      { name: 'all six holds', entries: [1, 2, 3, 4, 5, 6].map((n) => hold(n)), closing: false, created: true, points: 48, hits: ['5', '5', '5', '5', '5', '5'] },
      { name: 'five of six holds', entries: [1, 2, 3, 4, 5].map((n) => hold(n)), closing: false, created: false },
      { name: 'DSQ on hold 4 after holds 1-3', entries: [hold(1), hold(2), hold(3), dsq], closing: false, created: true, points: 0,
        hits: ['5', '5', '5', '', '', ''], cause: 'Sikkerhet' },
      { name: 'DSQ on hold 4, hold 2 missing', entries: [hold(1), hold(3), dsq], closing: false, created: false },
      { name: 'DSQ on hold 4, hold 2 missing, closing', entries: [hold(1), hold(3), dsq], closing: true, created: true, points: 0,
        hits: ['5', '', '5', '', '', ''] },
      { name: 'a deduction', entries: [1, 2, 3, 4, 5, 6].map((n) => hold(n, n === 2 ? { deduction: 2, points: 6 } : {})), closing: false,
        created: true, points: 46, deductions: [0, 2, 0, 0, 0, 0] },
    ];
    for (const c of cases) {
      const { created } = rules.planFieldImport(fieldEvent, c.entries, [registration('a')], [], key, c.closing);
      assert.equal(created.length, c.created ? 1 : 0, c.name);
      if (!c.created) continue;
      const { result } = created[0];
      assert.equal(result.points, c.points, c.name);
      if (c.hits) assert.deepEqual(result.values.hits, c.hits, c.name);
      if (c.cause) assert.equal(result.dsqCause, c.cause, c.name);
      if (c.deductions) assert.deepEqual(result.fieldDeductions, c.deductions, c.name);
    }
    // Without a start place nothing is made.
    assert.equal(rules.planFieldImport(fieldEvent, [1, 2, 3, 4, 5, 6].map((n) => hold(n)), [registration('a', { startPlace: '' })], [], key).created.length, 0);
    const receipt = rules.fieldReceipt(registration('a'), null, [hold(1), hold(2), hold(3), dsq], 6, key);
    assert.deepEqual(receipt.boxes.map((box) => box.unshot || String(box.score)), ['8', '8', '8', '0 poeng · DSQ fra nettbrett · Sikkerhet',
      '0 poeng · låst etter DSQ på hold 4', '0 poeng · låst etter DSQ på hold 4']);
    assert.deepEqual(rules.fieldNotes([hold(1, { group: 1, lane: 3, name: 'Kari', note: 'Vind' }), { ...dsq, group: 1, lane: 3, name: 'Kari' },
      { kind: 'jury', hold: 5, group: 1, lane: 4, name: 'Ola', note: 'Protest' }, { kind: 'jury', hold: 5, group: 2, note: 'annet lag' }], 1)
      .map((note) => note.text), ['Hold 5 · Skive 4 · Ola · Protest / jury · Protest', 'Hold 4 · Skive 3 · Kari · DSQ · Sikkerhet',
      'Hold 1 · Skive 3 · Kari · Merknad · Vind']);
  });

  test('deviation and correction texts', () => {
    const cases = [
      [{ deduction: 2, note: '', points: 48 }, null, '50 → 48 poeng (−2)'],
      [{ deduction: 2, note: '', points: 48 }, 47, '50 → 48 poeng (−2) · Korrigert i Quorvalinde til 47 poeng'],
      [{ deduction: 2, note: '', points: 48 }, 48, '50 → 48 poeng (−2)'],
      [{ deduction: 0, note: 'Våpenfeil', points: 40 }, null, '40 poeng · Våpenfeil'],
    ];
    for (const [deviation, current, expected] of cases) assert.equal(rules.deviationText(deviation, current), expected);
    assert.equal(rules.deviationOf({ points: 48 }), null);
    assert.deepEqual(rules.deviationOf({ points: 48, deduction: 2 }), { deduction: 2, note: '', points: 48 });
  });
});

describe('the Live series detail', () => {
  const base = { id: 'r-a', name: 'Kari', club: 'Moss PK', exercise: 'Fin', group: 1, lane: 2, classCode: '' };
  const types = {
    hurtig: { id: 'hurtig', phases: [{ series: 4 }, { series: 4 }, { series: 4 }] },
    nais: { id: 'nais', phases: [{ series: 2 }, { series: 2 }, { series: 1 }, { series: 1 }] },
    luftpistol: { id: 'luftpistol', seriesVariants: [
      { exercise: 'Luftpistol 40', phases: [{ series: 4 }] }, { exercise: 'Luftpistol 60', phases: [{ series: 6 }] }] },
    field: { id: 'field' },
  };

  test('the series count of an exercise', () => {
    const cases = [
      [types.hurtig, null, 'Fin', 12],
      [types.nais, null, 'Grov', 6],
      [types.luftpistol, null, 'Luftpistol 60', 6],
      [types.luftpistol, { seriesVariants: [{ exercise: 'Luftpistol 60', phases: [{ series: 5 }] }] }, 'Luftpistol 60', 5],
      [types.luftpistol, null, 'Fin', null], // an exercise without a variant has no row
      [null, null, 'Fin', 12],
      [types.field, null, 'Fin', 12],
    ];
    for (const [type, snapshot, exercise, count] of cases) {
      assert.equal(rules.liveSeriesCount(type, snapshot, exercise), count, `${type?.id} ${exercise}`);
    }
  });

  const at = (x, y, timeSeconds, extra = {}) => ({ nr: 1, idx: 1, value: 9, inner: false, x, y, timeSeconds, ...extra });
  const cases = [
    {
      name: 'tablet progress: scores, sorted shots, progress total and inner',
      source: { count: 3, progress: { scores: [46, 44], shotValues: [[8, 9, 9, 10, 'X'], null], received: 2, total: 90, inner: 1 } },
      row: { series: [46, 44, null], sum: 90, inner: 1, status: '', shots: [[8, 9, 9, 10, 'X'], null, null] },
    },
    {
      name: 'nothing received yet',
      source: { count: 2, progress: { scores: [], shotValues: [], received: 0, total: 0, inner: 0 } },
      row: { series: [null, null], sum: null, inner: 0, status: '' },
    },
    {
      name: 'no progress and no receipt',
      source: { count: 2 },
      row: { series: [null, null], sum: null, inner: null, status: '' },
    },
    {
      name: 'a Megalink receipt: recorded order with an empty slot, positions, a hidden shot',
      source: { count: 2, receipt: { status: '', points: 47, inner: 1, series: [
        { series: 0, points: 47, inner: 1, shots: [10, 'X', 9, 8, null],
          positions: [at(1.5, -2, 2.4), at(0, 0.5, 3), at(null, null, 4.1, { showOnTarget: false }), at(-3, 4), null] },
        null] } },
      row: { series: [47, null], sum: 47, inner: 1, status: '', shots: [[10, 'X', 9, 8, null], null], shotOrder: 'recorded',
        shotDetails: [[[1.5, -2, 2.4], [0, 0.5, 3], [null, null, 4.1], [-3, 4, null], [null, null, null]], null],
        hiddenShotMarkers: [[2], null] },
    },
    {
      name: 'a receipt whose positions miss a shot, or say nothing, has no shot details',
      source: { count: 2, receipt: { status: '', points: 90, inner: 0, series: [
        { series: 0, points: 45, shots: [9, 9, 9, 9, 9], positions: [at(1, 1), at(1, 1), at(1, 1), at(1, 1)] },
        { series: 1, points: 45, shots: [9, 9, 9, 9, 9], positions: Array(5).fill(at(null, 2, undefined)) }] } },
      row: { series: [45, 45], sum: 90, inner: 0, status: '', shots: [[9, 9, 9, 9, 9], [9, 9, 9, 9, 9]], shotOrder: 'recorded' },
    },
    {
      name: 'a receipt with a status and no series',
      source: { count: 2, receipt: { status: 'DNF', points: 0, inner: 0, series: [null, null] } },
      row: { series: [null, null], sum: 0, inner: 0, status: 'DNF' },
    },
    {
      name: 'a tablet result: scores from its values, shots and correction marks from its series',
      source: { count: 3, result: { status: '', points: 91, tabletInnerTens: 2, values: { points: ['46', '45', ''] },
        tabletSeries: [{ series: 0, points: 46, shots: [10, 10, 9, 9, 8], correctionMarks: { shots: [4], total: false } },
          { series: 1, points: 45, shots: [9, 9, 9, 9, 9] }] } },
      row: { series: [46, 45, null], sum: 91, inner: 2, status: '', shots: [[10, 10, 9, 9, 8], [9, 9, 9, 9, 9], null],
        correctionMarks: [{ shots: [4], total: false }, null, null] },
    },
    {
      name: 'an approved Megalink result: a series changed after approval keeps no shots',
      source: { count: 2, result: { status: '', resultSource: 'megalink', points: 88, tabletInnerTens: 0, values: { points: ['44', '44'] },
        tabletSeries: [{ series: 0, points: 44, shots: [9, 9, 9, 9, 8], positions: Array(5).fill(at(1, 2, 1)) },
          { series: 1, points: 45, shots: [9, 9, 9, 9, 9] }] } },
      row: { series: [44, 44], sum: 88, inner: 0, status: '', shots: [[9, 9, 9, 9, 8], null], shotOrder: 'recorded',
        shotDetails: [Array(5).fill([1, 2, 1]), null], hiddenShotMarkers: [null, null] },
    },
    {
      name: 'a DSQ result shows no shots',
      source: { count: 2, result: { status: 'DSQ', points: 0, values: { points: ['40', ''] },
        tabletSeries: [{ series: 0, points: 40, shots: [8, 8, 8, 8, 8] }] } },
      row: { series: [40, null], sum: 0, inner: null, status: 'DSQ' },
    },
  ];
  for (const { name, source, row } of cases) {
    test(name, () => {
      const made = rules.liveDetailRow(base, source);
      assert.deepEqual(made, { ...base, ...row });
      assert.deepEqual(Object.keys(made), Object.keys({ ...base, ...row }), 'the keys in the board\'s order');
    });
  }
});
