// The series detail (`hurtig`) of the Live board as the page builds it from the real event types
// and result sources: a Megalink air-pistol event (series counts by variant, an exercise without
// a variant left out, a competitor in progress from the receipt of the group that read it, an
// approved result with its positions, `program` and `resultSource`), and a quick-pistol event
// on tablets (progress rows, twelve series, neither `program` nor `resultSource`).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useStevnePage } from './persistence-support.mjs';

const publication = { accountId: '7', snapshot: '', results: true };
const shot = (x, y, timeSeconds) => ({ nr: 1, idx: 1, value: 9, inner: false, x, y, timeSeconds });
const tens = (points) => ({ series: 0, points, inner: 0, shots: Array(10).fill(points / 10), complete: true,
  positions: Array(10).fill(shot(1.25, -0.5, 3.5)) });
const events = [
  { id: '601', internalName: 'LP', externalName: 'Luftcup', date: '01.06.2026', time: '10:00', active: true, courseTemplate: 'luftpistol',
    resultSource: 'megalink', megalinkEventId: 'LUFT-1', startGroupsEnabled: true, livePublication: publication,
    startGroups: [{ number: 1, start: '2026-06-01T10:00', capacity: 8, exercise: '', twoPulses: false },
      { number: 2, start: '2026-06-01T11:00', capacity: 6, exercise: '', twoPulses: false }],
    // Kari moved from group 2 after it read her first series.
    megalinkReceipts: { 2: { 'reg-a': { status: '', note: '', series: [{ ...tens(90), series: 0 }, null, null, null], received: 1,
      points: 90, inner: 0, shotCount: 10 } } } },
  { id: '602', internalName: 'HP', externalName: 'Hurtigcup', date: '02.06.2026', time: '10:00', active: true, courseTemplate: 'hurtig',
    resultSource: 'tablet', startGroupsEnabled: true, livePublication: publication,
    startGroups: [{ number: 1, start: '2026-06-02T10:00', capacity: 4, exercise: '', twoPulses: false }],
    tabletSeriesProgress: [{ registrationId: 'reg-h', athlete: 'Per', scores: [48], shotValues: [['X', 10, 10, 9, 9]], received: 1,
      total: 48, inner: 1 }] },
];
const registrations = [
  { registrationId: 'reg-a', eventId: '601', name: 'Kari', club: 'Moss PK', exercise: 'Luftpistol 40', startGroup: 1, startPlace: 3 },
  { registrationId: 'reg-b', eventId: '601', name: 'Ola', club: 'Moss PK', exercise: 'Fin', startGroup: 1, startPlace: 4 },
  { registrationId: 'reg-h', eventId: '602', name: 'Per', club: 'Moss PK', exercise: 'Fin', startGroup: 1, startPlace: 1 },
];
const results = [
  { resultId: 'megalink-reg-c', eventId: '601', registrationId: 'reg-c', name: 'Anne', club: 'Moss PK', exercise: 'Luftpistol 60',
    startGroup: 1, startPlace: 5, resultSource: 'megalink', scoring: 'points', status: '',
    values: { points: ['95', '96', '', '', '', ''] }, points: 191, zones: 0, tabletInnerTens: 0,
    tabletSeries: [{ ...tens(95), series: 0, shots: [10, 10, 10, 10, 10, 9, 9, 9, 9, 9] },
      { ...tens(96), series: 1, shots: [10, 10, 10, 10, 10, 10, 9, 9, 9, 9] }] },
];

describe('the Live series detail', () => {
  let page;
  useStevnePage(({ opened }) => { page = opened.page; }, {
    storage: {
      'quorvalinde-events-v1': JSON.stringify(events),
      'quorvalinde-finalized-results-v1': JSON.stringify(results),
      'quorvalinde-registrations-v1': JSON.stringify(registrations),
    },
  });
  const detail = (id) => page.evaluate((wanted) => stevneLiveScoreboard.snapshot(eventDatabase.find((event) => event.id === wanted)).hurtig, id);

  test('a Megalink air-pistol event: variants, the receipt of a moved competitor, an approved result', async () => {
    const made = await detail('601');
    assert.deepEqual(Object.keys(made), ['rows', 'skiver', 'groups', 'program', 'resultSource']);
    assert.deepEqual([made.skiver, made.groups, made.program, made.resultSource], [8, 1, 'luftpistol', 'megalink']);
    assert.deepEqual(made.rows.map((row) => [row.id, row.name, row.exercise, row.series, row.sum, row.inner]), [
      ['r-reg-a', 'Kari', 'Luftpistol 40', [90, null, null, null], 90, 0],
      ['r-reg-c', 'Anne', 'Luftpistol 60', [95, 96, null, null, null, null], 191, 0],
    ], 'Ola shoots an exercise without a variant');
    const [kari, anne] = made.rows;
    assert.deepEqual([kari.group, kari.lane, anne.group, anne.lane], [1, 3, 1, 5]);
    assert.equal(kari.shotOrder, 'recorded');
    assert.deepEqual(kari.shots[0], Array(10).fill(9));
    assert.deepEqual(kari.shotDetails, [Array(10).fill([1.25, -0.5, 3.5]), null, null, null]);
    assert.deepEqual(anne.shots.slice(0, 3), [[10, 10, 10, 10, 10, 9, 9, 9, 9, 9], [10, 10, 10, 10, 10, 10, 9, 9, 9, 9], null]);
    assert.equal(anne.shotOrder, 'recorded');
    assert.deepEqual(anne.hiddenShotMarkers, Array(6).fill(null));
  });

  test('a quick-pistol event on tablets: twelve series from the progress, no programme', async () => {
    const made = await detail('602');
    assert.deepEqual(Object.keys(made), ['rows', 'skiver', 'groups']);
    assert.deepEqual(made.rows, [{
      id: 'r-reg-h', name: 'Per', club: 'Moss PK', exercise: 'Fin', group: 1, lane: 1, classCode: '',
      series: [48, ...Array(11).fill(null)], sum: 48, inner: 1, status: '', shots: [['X', 10, 10, 9, 9], ...Array(11).fill(null)],
    }]);
    assert.deepEqual([made.skiver, made.groups], [4, 1]);
  });
});
