// The Live board of an event as the page builds it from the real result-list and class rules:
// a classifying event's main list split by class in nb-NO order with an exercise without results
// left out (kept, empty, in other events), places, statuses and the class requirement column;
// a field event's hold detail (deductions, limits), public athlete ids and the progress of
// competitors without a result from the tablets' entries; a Norgesfelt course profile; texts
// cleaned; held-back mobile results and unshared publications leaving the groups empty.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useStevnePage } from './persistence-support.mjs';

const publication = { accountId: '7', snapshot: '', results: true };
const events = [
  { id: '501', internalName: 'Klasse', externalName: 'Klassecup', date: '01.06.2026', time: '10:00', active: true,
    courseTemplate: 'classifying-field', livePublication: publication },
  { id: '502', internalName: 'Felt', externalName: 'Feltcup', date: '02.06.2026', time: '10:00', active: true,
    courseTemplate: 'field', livePublication: publication,
    courseSnapshot: { holdCount: 2, ...Object.fromEntries(['standard', 'special', 'magnum'].map((table) => [table,
      { hits: [6, 6], targets: [3, 3], zones: [6, 6] }])) },
    tabletFieldEntries: [
      { kind: 'hold', registrationId: 'reg-9', hold: 1, hits: 5, targets: 3, zones: 2, points: 8, deduction: 0 },
      { kind: 'hold', registrationId: 'reg-9', hold: 2, hits: 4, targets: 2, zones: 1, points: 6, deduction: 1 },
      { kind: 'status', athleteId: 'nsf:9', hold: 2, status: 'DNF' },
      { kind: 'hold', registrationId: 'r-1', hold: 2, hits: 6, targets: 3, zones: 3, points: 9, deduction: 0 },
    ] },
  { id: '503', internalName: 'NF', externalName: 'Norgesfelt', date: '03.06.2026', time: '10:00', active: true,
    livePublication: { ...publication, results: false } },
];
const fieldValues = (hits, targets, zones) => ({ hits, targets, zones });
const results = [
  { resultId: 'a1', eventId: '501', registrationId: 'x1', name: 'Berit B', club: 'Moss PK', exercise: 'Fin', skillClass: 'B',
    values: fieldValues(['5', '5'], ['3', '3'], ['2', '2']), points: 16, zones: 4, status: '' },
  { resultId: 'a2', eventId: '501', registrationId: 'x2', name: 'Anne A', club: 'Moss PK', exercise: 'Fin', skillClass: 'A',
    values: fieldValues(['6', '6'], ['3', '3'], ['3', '3']), points: 18, zones: 6, status: '' },
  { resultId: 'a3', eventId: '501', registrationId: 'x3', name: 'Ivar\nIngen', club: 'Moss PK', exercise: 'Fin',
    values: fieldValues(['1', '1'], ['1', '1'], ['0', '0']), points: 4, zones: 0, status: '' },
  { resultId: 'a4', eventId: '501', registrationId: 'x4', name: 'Arne A', club: 'Moss PK', exercise: 'Fin', skillClass: 'A',
    values: fieldValues(['6', '6'], ['3', '3'], ['3', '3']), points: 0, zones: 0, status: 'DSQ' },
  { resultId: 'f1', eventId: '502', registrationId: 'r-1', name: 'Kari', club: 'Moss PK', exercise: 'Grov',
    values: fieldValues(['6', '6'], ['3', '3'], ['3', '3']), fieldDeductions: [0, 2], points: 16, zones: 6, status: '' },
  { resultId: 'f2', eventId: '502', registrationId: 'not an id!', name: 'Ola', club: 'Moss PK', exercise: 'Grov',
    values: fieldValues(['4', '4'], ['2', '2'], ['1', '1']), points: 12, zones: 2, status: 'DNF' },
  { resultId: 'f3', eventId: '502', registrationId: 'r-3', name: 'Mobil', club: 'Moss PK', exercise: 'Grov',
    values: fieldValues(['6', '6'], ['3', '3'], ['3', '3']), points: 18, zones: 6, status: '', norgesfeltPublishPending: true },
];
const registrations = [
  { registrationId: 'reg-9', eventId: '502', name: 'Per', club: 'Moss PK', exercise: 'Fin', athleteKey: 'nsf:9' },
];

describe('the Live board', () => {
  let page;
  useStevnePage(({ opened }) => { page = opened.page; }, {
    storage: {
      'quorvalinde-events-v1': JSON.stringify(events),
      'quorvalinde-finalized-results-v1': JSON.stringify(results),
      'quorvalinde-registrations-v1': JSON.stringify(registrations),
    },
  });
  const board = (id) => page.evaluate((wanted) => stevneLiveScoreboard.snapshot(eventDatabase.find((event) => event.id === wanted)), id);

  test('a classifying event: class A before B, not given last, an exercise without results left out', async () => {
    const made = await board('501');
    assert.deepEqual(Object.keys(made), ['groups', 'participants', 'starts', 't96', 'pointsOnly', 'maxPoints', 'startLists',
      'activeRegistrations', 'field', 'activeTablets']);
    assert.equal(made.groups.length, 1);
    const entries = made.groups[0].exercises;
    assert.deepEqual(entries.map((entry) => entry.name), ['Fin · Klasse A', 'Fin · Klasse B', 'Fin · Klasse ikke angitt']);
    assert.deepEqual(entries.map((entry) => entry.classifying), [true, true, true]);
    const classA = entries[0];
    assert.deepEqual(classA.rows.map((row) => [row.place, row.name, row.status, row.inner, row.total]),
      [['1', 'Anne A', '', '6', '18'], ['', 'Arne A', 'DSQ', '—', 'DSQ']]);
    assert.equal(classA.holds, 2);
    assert.equal(classA.rows[0].classRequirement, '—', 'no requirement without a verified full course');
    assert.equal('detail' in classA.rows[1], false, 'no detail for DSQ');
    assert.equal(entries[2].rows[0].name, 'Ivar Ingen', 'a line break sent as a space');
    assert.deepEqual([made.participants, made.starts, made.t96, made.pointsOnly], [4, 4, false, false]);
  });

  test('a field event: hold detail, public ids, held-back results left out, progress from the tablets', async () => {
    const made = await board('502');
    const grov = made.groups[0].exercises.find((entry) => entry.name === 'Grov');
    const fin = made.groups[0].exercises.find((entry) => entry.name === 'Fin');
    assert.deepEqual(fin.rows, [], 'an exercise without results is kept, empty');
    assert.equal(fin.holds, 0);
    assert.deepEqual(grov.rows.map((row) => [row.place, row.name, row.status, row.publicAthleteId]),
      [['1', 'Kari', '', 'r-1'], ['', 'Ola', 'DNF', undefined]]);
    assert.equal(made.starts, 2, 'the held-back mobile result is not sent');
    const { unit, series } = grov.rows[0].detail;
    assert.equal(unit, 'Hold');
    assert.deepEqual(series[0], { hits: 6, targets: 3, zones: 3, points: 9, maxHits: 6 });
    assert.deepEqual(series[1], { hits: 6, targets: 3, receivedOrder: 4, zones: 3, points: 7, deduction: 2, maxHits: 6 });
    assert.equal(made.field.holdCount, 2);
    assert.deepEqual(made.field.maxHits, [{ group: 1, total: 12 }, { group: 2, total: 12 }, { group: 3, total: 12 }]);
    assert.deepEqual(made.maxPoints, [{ group: 1, total: 18 }, { group: 2, total: 18 }, { group: 3, total: 18 }]);
    assert.deepEqual(made.field.rows, [{
      id: 'reg-9', name: 'Per', club: 'Moss PK', skillClass: '', exercise: 'Fin', status: 'DNF',
      series: [
        { hits: 5, targets: 3, zones: 2, points: 8, deduction: 0, receivedOrder: 1 },
        null,  // from the status hold on, nothing counts
      ],
    }]);
    assert.equal(made.activeTablets, 0, 'no tablets on the page');
  });

  test('a publication without shared results sends no groups; a Norgesfelt course profile', async () => {
    const made = await board('503');
    assert.deepEqual(made.groups, []);
    assert.equal(made.starts, 0);
    assert.equal('field' in made, false);
    assert.equal(made.norgesfeltCourse.holdCount, 8);
    assert.deepEqual(made.norgesfeltCourse.standard[0], { hits: 6, targets: 2, zones: 6, points: 8 });
    assert.deepEqual(made.norgesfeltCourse.special[1], { hits: 5, targets: 5, zones: 5, points: 10 });
  });
});
