// The generated test clubs and athletes, built under node with the page's own classification
// rules: names, keys, ages, clubs and the class of every exercise for chosen athletes.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPublished, loadRules } from './page-scripts.mjs';

const { buildLocalTestData } = loadRules('local-test-data.js');
const { stevneClassificationRules: rules } = loadPublished(['outputs/classification-rules.js'], ['stevneClassificationRules']);

const { clubs, athletes } = buildLocalTestData((exercise) => rules.fieldClasses(exercise), 2026);
const athlete = (c, a) => athletes.find((entry) => entry.localKey === `test:ostfold-vestfold:${c}:${a}`);
const classesOf = (entry) => Object.fromEntries(entry.disciplineClassifications.map((item) => [item.exercise, item.classification]));

describe('local test data', () => {
  test('ten clubs in region order and one hundred athletes with distinct keys and ids', () => {
    assert.deepEqual(clubs.map((club) => club.name), [
      'Halden Testklubb · Østfold', 'Fredrikstad Testklubb · Østfold', 'Moss Testklubb · Østfold', 'Sarpsborg Testklubb · Østfold',
      'Mysen Testklubb · Østfold', 'Horten Testklubb · Vestfold', 'Tønsberg Testklubb · Vestfold', 'Sandefjord Testklubb · Vestfold',
      'Larvik Testklubb · Vestfold', 'Holmestrand Testklubb · Vestfold',
    ]);
    assert.deepEqual(clubs[5], { name: 'Horten Testklubb · Vestfold', place: 'Horten', circuitId: 'krets-vestfold', test: true });
    assert.equal(athletes.length, 100);
    assert.equal(new Set(athletes.map((entry) => entry.localKey)).size, 100);
    assert.equal(new Set(athletes.map((entry) => entry.id)).size, 100);
  });

  test('members of single athletes, in their order', () => {
    const last = athlete(10, 10);
    assert.deepEqual(Object.keys(last), ['localKey', 'localTest', 'manual', 'nsfId', 'id', 'firstName', 'lastName', 'birthDate',
      'ageClass', 'club', 'circuitId', 'place', 'disciplineClassifications']);
    const cases = [
      // [c, a, id, first, last, birth date, age class, club]
      [10, 10, 'TEST-10-10', 'Tore', 'Solberg', '15.05.1951', 'V73', 'Holmestrand Testklubb · Vestfold'],
      [1, 1, 'TEST-01-01', 'Ada', 'Berg', '15.05.2013', 'U14', 'Halden Testklubb · Østfold'],
      [1, 4, 'TEST-01-04', 'Lars', 'Granli', '15.05.1997', 'M', 'Halden Testklubb · Østfold'],
      [3, 9, 'TEST-03-09', 'Ragnhild', 'Berg', '15.05.1958', 'V65', 'Moss Testklubb · Østfold'],
      [7, 3, 'TEST-07-03', 'Frida', 'Solberg', '15.05.2007', 'Jr', 'Tønsberg Testklubb · Vestfold'],
    ];
    for (const [c, a, id, firstName, lastName, birthDate, ageClass, club] of cases) {
      const entry = athlete(c, a);
      assert.deepEqual({ id: entry.id, firstName: entry.firstName, lastName: entry.lastName, birthDate: entry.birthDate,
        ageClass: entry.ageClass, club: entry.club }, { id, firstName, lastName, birthDate, ageClass, club }, `${c}:${a}`);
      assert.equal(entry.localTest && entry.manual && entry.nsfId === '', true);
    }
  });

  test('the class of every exercise: rotated over the open classes, youth only where the exercise has the class', () => {
    assert.deepEqual(classesOf(athlete(1, 4)), {
      Fin: 'D', Grov: 'A', Militær: 'B', Revolver: 'C', 'Rødpunkt Militær': 'Åpen', 'Rødpunkt Revolver': 'Åpen',
      Spesialpistol: 'A', Spesialrevolver: 'A', 'Magnum 1': 'A', 'Magnum 2': 'A',
    });
    assert.deepEqual(classesOf(athlete(2, 1)), {
      Fin: 'U14', Revolver: 'U14', Spesialpistol: 'U14', Spesialrevolver: 'U14',
    }, 'no entry for Grov, Militær, the red-dot and Magnum exercises');
    assert.deepEqual(Object.keys(classesOf(athlete(5, 2))), ['Fin', 'Revolver', 'Spesialpistol', 'Spesialrevolver']);
    assert.equal(classesOf(athlete(5, 2)).Fin, 'U16');
    // c = 10, a = 10: Fin (9 + 9 + 0) mod 4 = 2, Grov (18 + 1) mod 4 = 3.
    assert.deepEqual([classesOf(athlete(10, 10)).Fin, classesOf(athlete(10, 10)).Grov], ['C', 'D']);
    for (const entry of athletes) {
      for (const item of entry.disciplineClassifications) assert.equal(item.periodYear, 2026);
    }
  });
});
