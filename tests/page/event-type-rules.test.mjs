// The pure rules of event types and courses, run under node: the field maximum, the exercise
// lists per type, the Megalink id form, the hold-5 migration, the limits restored from stored
// tables and their summary, course completeness per type, the score-card limits per scoring
// kind and the mix-200 normalisation.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageScripts, memoryStorage } from './page-scripts.mjs';

const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
const rules = loadPageScripts(['outputs/event-types.js'], [
  'stevneEventTypes', 'stevneEventTypeId', 'stevneFieldMaxPoints', 'eventExercises', 'eventTypeCatalog',
  'eventCourseRules', 'fieldExercises',
]);
const courses = loadPageScripts(['outputs/event-types.js', 'page-src/core/course-config.js'], [
  'migrateCourseHoldFive', 'restoreLimits', 'courseSummary', 'standardCourseLimits', 'specialCourseLimits',
]);
const live = { standard: plain(courses.standardCourseLimits), special: plain(courses.specialCourseLimits) };
const repeat = (count, value) => Array(count).fill(value);

describe('event type table', () => {
  test('fifteen types in their order, the menu and the labels', () => {
    assert.deepEqual(plain(rules.stevneEventTypes.map((type) => type.id)), ['classifying-field', 'field', 'norgesfelt',
      'luftpistol', 'hurtig', 'fin-grov-vm', 'standardpistol', 'silhuett', 'fripistol', 'nais', 't-96', 'ppc',
      'mini-mag', 'mix-200', 'custom']);
    assert.deepEqual(plain(rules.eventTypeCatalog.menu.map((entry) => entry.label)), ['10m Luftpistol',
      '25m Fin/Grov (VM)', '25m Standardpistol', '25m Siluettpistol', '25m Hurtigpistol', '50m Fripistol',
      'Feltpistol', 'Norgesfelt', 'PPC1500', 'T96', 'NAIS', 'Magnumfelt', 'Mini-Mag', 'Mix200', 'Egendefinert']);
    assert.equal(rules.eventTypeCatalog.menu.find((entry) => entry.label === 'Magnumfelt').id, null);
    const labels = ['field', 'classifying-field', 'ppc', 'silhuett', 'mix-200'].map(rules.eventTypeCatalog.typeLabel);
    assert.deepEqual(labels, ['Felt', 'Felt', 'PPC1500', '25m Siluettpistol', 'MIX-200']);
    assert.deepEqual(plain(rules.stevneEventTypes.find((type) => type.id === 'silhuett').exercises), ['Silhuettpistol']);
  });

  test('stevneEventTypeId of old and new records', () => {
    const cases = [
      [{ courseTemplate: 'hurtig', eventKind: 'classifying-field' }, 'hurtig'],
      [{ eventKind: 'classifying-field' }, 'classifying-field'],
      [{ eventKind: 'non-classifying' }, 'norgesfelt'],
      [{}, 'norgesfelt'],
      [null, 'norgesfelt'],
    ];
    for (const [event, expected] of cases) assert.equal(rules.stevneEventTypeId(event), expected, JSON.stringify(event));
  });

  test('stevneFieldMaxPoints', () => {
    const cases = [
      ['two holds', [6, 6], [2, 8], 2, 20],
      ['longer lists than the hold count', [6, 6, 6], [2, 8, 1], 1, 8],
      ['zero hits let no figure count', [0, 4], [3, 3], 2, 7],
      ['too few holds in the lists', [6, 6], [2, 8], 3, null],
      ['a fractional hold count', [6, 6], [2, 8], 1.5, null],
      ['a hold count of zero', [6], [2], 0, null],
      ['a hold count given as text', [6], [2], '1', null],
      ['a fraction in the hits', [6, 2.5], [2, 2], 2, null],
      ['a negative figure count', [6, 6], [2, -1], 2, null],
      ['a value given as text', ['6'], [2], 1, null],
      ['a list that is not one', null, [2], 1, null],
      ['a sum past the safe integers', [Number.MAX_SAFE_INTEGER, 1], [0, 0], 2, null],
      ['a sum just at the largest safe integer', [Number.MAX_SAFE_INTEGER - 1, 1], [0, 0], 2, Number.MAX_SAFE_INTEGER],
    ];
    for (const [name, hits, targets, holds, expected] of cases) {
      assert.equal(rules.stevneFieldMaxPoints(hits, targets, holds), expected, name);
    }
  });

  test('eventExercises per type', () => {
    const norgesfelt = ['Fin', 'Grov', 'Militær', 'Revolver', 'Spesialpistol', 'Spesialrevolver', 'Rødpunkt Militær',
      'Rødpunkt Revolver'];
    const ppc = ['P1 · Revolver 1500', 'P2 · Pistol 1500', 'P3 · Open Match', 'P4 · Standard revolver 6″',
      'P5 · Standard pistol 5″', 'P6 · Standard revolver 4″', 'P7 · Standard revolver 2,75″', 'P8 · Standard revolver 2,75″ (5-skuddsvariant)',
      'P9 · Standard pistol FS', 'P10 · Revolver 1500 med optisk sikte', 'P11 · Standard pistol FS 3,65″',
      'P12 · Pistol 1500 med optisk sikte'];
    const cases = [
      ['no event', null, null],
      ['an old record without a type', { id: '1' }, norgesfelt],
      ['norgesfelt', { courseTemplate: 'norgesfelt' }, norgesfelt],
      ['field', { courseTemplate: 'field' }, plain(rules.fieldExercises)],
      ['luftpistol', { courseTemplate: 'luftpistol' }, ['Luftpistol 40', 'Luftpistol 60']],
      ['hurtig', { courseTemplate: 'hurtig' }, ['Fin', 'Grov', 'Militær', 'Revolver', 'Spesialpistol', 'Spesialrevolver']],
      ['t-96 from its groups', { courseTemplate: 't-96' }, ['Fin', 'Grov', 'Militær', 'Revolver', 'Spesialpistol',
        'Spesialrevolver', 'Magnum 1', 'Magnum 2']],
      ['mini-mag', { courseTemplate: 'mini-mag' }, ['Magnum 1', 'Magnum 2']],
      ['ppc in code order', { courseTemplate: 'ppc' }, ppc],
      ['ppc from its frozen programmes', {
        courseTemplate: 'ppc',
        courseSnapshot: { scoring: 'ppc', programs: [{ exercises: [{ code: 'P10', name: 'B' }, { code: 'P9', name: 'A' }] }] },
      }, ['P9 · A', 'P10 · B']],
      ['custom', { courseTemplate: 'custom' }, null],
      ['an unknown type', { courseTemplate: 'bowling' }, null],
    ];
    for (const [name, event, expected] of cases) assert.deepEqual(plain(rules.eventExercises(event)), expected, name);
  });

  test('the Megalink exercise id form', () => {
    const cases = [['A', true], ['7', true], ['Felt_2026-a', true], ['x'.repeat(32), true], ['x'.repeat(33), false],
      ['-abc', false], ['_abc', false], ['', false], ['a b', false], ['../x', false], ['æøå', false]];
    for (const [id, expected] of cases) assert.equal(rules.eventTypeCatalog.isMegalinkEventId(id), expected, id);
  });
});

describe('course configuration rules', () => {
  test('migrateCourseHoldFive', () => {
    const table = (zones, hits = repeat(8, 6), targets = [2, 6, 5, 3, 2, 5, 3, 6]) => ({ hits, targets, zones });
    const cases = [
      ['old default zones get zone 5 back', { standard: table([6, 6, 6, 6, 5, 6, 6, 6]) },
        { standard: table(repeat(8, 6)), holdFiveZonesRevision: 1 }],
      ['the same values as text compare as numbers', { standard: table(['6', 6, 6, 6, '5', 6, 6, 6]) },
        { standard: table(['6', 6, 6, 6, 6, 6, 6, 6]), holdFiveZonesRevision: 1 }],
      ['other zones are left alone', { standard: table([6, 6, 6, 6, 4, 6, 6, 6]) },
        { standard: table([6, 6, 6, 6, 4, 6, 6, 6]), holdFiveZonesRevision: 1 }],
      ['edited targets are left alone', { standard: table([6, 6, 6, 6, 5, 6, 6, 6], undefined, repeat(8, 2)) },
        { standard: table([6, 6, 6, 6, 5, 6, 6, 6], undefined, repeat(8, 2)), holdFiveZonesRevision: 1 }],
      ['the special table with its own maximum',
        { special: { hits: repeat(8, 5), targets: [2, 5, 5, 3, 2, 5, 3, 5], zones: [5, 5, 5, 5, 4, 5, 5, 5] } },
        { special: { hits: repeat(8, 5), targets: [2, 5, 5, 3, 2, 5, 3, 5], zones: repeat(8, 5) }, holdFiveZonesRevision: 1 }],
      ['once migrated never touched again', { standard: table([6, 6, 6, 6, 5, 6, 6, 6]), holdFiveZonesRevision: 1 },
        { standard: table([6, 6, 6, 6, 5, 6, 6, 6]), holdFiveZonesRevision: 1 }],
      ['not an object', null, null],
      ['a list', [1], [1]],
    ];
    for (const [name, stored, expected] of cases) assert.deepEqual(plain(courses.migrateCourseHoldFive(stored)), expected, name);
  });

  test('restoreLimits clamps saved values and keeps the rest', () => {
    const target = { hits: repeat(8, 6), targets: repeat(8, 6), zones: repeat(8, 6) };
    courses.restoreLimits(target, { hits: [9, 'x', -2, '4', null, 3.5], targets: 'nei', zones: [1, 2, 3, 4, 5, 6, 1, 2, 9, 9] }, 6);
    assert.deepEqual(plain(target), {
      hits: [6, 0, 0, 4, 0, 3.5, 6, 6],
      targets: repeat(8, 6),
      zones: [1, 2, 3, 4, 5, 6, 1, 2],
    });
    courses.restoreLimits(target, null, 6);
    assert.deepEqual(target.zones.length, 8);
  });

  test('courseSummary of the default tables', () => {
    assert.equal(courses.courseSummary(live.standard), 'Maks poengsum: 80   Maks soner: 48');
    assert.equal(courses.courseSummary(live.special), 'Maks poengsum: 70   Maks soner: 40');
  });

  test('the stored configuration is migrated at start and its tables become the live limits', () => {
    const storage = memoryStorage({
      'quorvalinde-course-config-v1': JSON.stringify({
        standard: { hits: repeat(8, 6), targets: [2, 6, 5, 3, 2, 5, 3, 6], zones: [6, 6, 6, 6, 5, 6, 6, 6] },
        special: { hits: [9, 'x', 5, 5, 5, 5, 5, 5] },
        profiles: { custom: { holdCount: 3 } },
      }),
    });
    const started = loadPageScripts(['page-src/core/course-config.js'], ['standardCourseLimits', 'specialCourseLimits'],
      { storage });
    assert.deepEqual(plain(started.standardCourseLimits.zones), repeat(8, 6));
    assert.deepEqual(plain(started.specialCourseLimits.hits), [5, 0, 5, 5, 5, 5, 5, 5]);
    const stored = JSON.parse(storage.getItem('quorvalinde-course-config-v1'));
    assert.equal(stored.holdFiveZonesRevision, 1);
    assert.deepEqual(stored.profiles, { custom: { holdCount: 3 } });
  });
});

describe('course snapshots', () => {
  const R = rules.eventCourseRules;
  const profileTable = (columns, count, value) => ({
    hits: [...repeat(count, value), ...repeat(columns - count, null)],
    targets: [...repeat(count, 1), ...repeat(columns - count, null)],
    zones: [...repeat(count, value), ...repeat(columns - count, null)],
  });

  test('completeness per type', () => {
    const hurtig = plain(R.fromTypeTable('hurtig'));
    const field = { holdCount: 10, standard: profileTable(10, 10, 6), special: profileTable(10, 10, 5), magnum: profileTable(10, 10, 5) };
    const air = plain(R.fromTypeTable('luftpistol'));
    const airWrongMax = plain(air);
    airWrongMax.seriesVariants[1].phases[0].maxPerSeries = 50;
    const cases = [
      ['hurtig from the table', 'hurtig', hurtig, true],
      ['hurtig with a series missing', 'hurtig', { ...hurtig, all: { points: repeat(11, 50) } }, false],
      ['every range type from the table', null, null, true],
      ['luftpistol with a wrong maximum', 'luftpistol', airWrongMax, false],
      ['luftpistol with one variant missing', 'luftpistol', { ...air, seriesVariants: air.seriesVariants.slice(0, 1) }, false],
      ['ppc without programmes', 'ppc', { scoring: 'ppc', programs: [] }, false],
      ['t-96 with ten holds', 't-96', { ...plain(R.fromTypeTable('t-96')), holdCount: 10 }, false],
      ['norgesfelt from the live limits', 'norgesfelt', { holdCount: 8, ...live }, true],
      ['norgesfelt with seven holds', 'norgesfelt', { holdCount: 7, ...live }, false],
      ['field with its three tables', 'field', field, true],
      ['classifying field likewise', 'classifying-field', field, true],
      ['field without the magnum table', 'field', { ...field, magnum: undefined }, false],
      ['field with nine holds', 'field', { ...field, holdCount: 9 }, false],
      ['custom over three of ten columns', 'custom', { holdCount: 3, standard: profileTable(10, 3, 6), special: profileTable(10, 3, 5) }, true],
      ['custom with an empty column inside its holds', 'custom', { holdCount: 4, standard: profileTable(10, 3, 6), special: profileTable(10, 4, 5) }, false],
      ['custom with eleven holds', 'custom', { holdCount: 11, standard: profileTable(11, 11, 6), special: profileTable(11, 11, 5) }, false],
      ['mini-mag with its special table', 'mini-mag', { holdCount: 5, special: profileTable(5, 5, 5) }, true],
      ['mix-200 with points', 'mix-200', { holdCount: 8, scoring: 'points', all: { points: repeat(8, 25) } }, true],
      ['mix-200 with a fractional point', 'mix-200', { holdCount: 8, all: { points: [...repeat(7, 25), 2.5] } }, false],
      ['no snapshot', 'norgesfelt', null, false],
    ];
    for (const [name, type, snapshot, expected] of cases) {
      if (type === null) {
        for (const range of rules.eventTypeCatalog.rangePrograms) assert.equal(R.isComplete(range, R.fromTypeTable(range)), true, range);
        continue;
      }
      assert.equal(R.isComplete(type, snapshot), expected, name);
    }
    assert.equal(hurtig.holdCount, 12);
    assert.deepEqual(hurtig.all.points, repeat(12, 50));
  });

  test('the mix-200 normalisation of a stored snapshot and of a profile', () => {
    const old = { holdCount: 8, all: { hits: [10, 12, 'x'], targets: [2, 3, 1] } };
    assert.deepEqual(plain(R.normaliseStored('mix-200', old).all), { points: [12, 15, null] });
    assert.deepEqual(plain(R.normaliseStored('mix-200', { all: { points: [1, 2] } }).all), { points: [1, 2] });
    assert.deepEqual(plain(R.normaliseStored('norgesfelt', old)), old);
    const fromProfile = plain(R.fromProfile('mix-200', { all: { hits: [10, 12], targets: [2, 3] } }));
    assert.deepEqual(fromProfile, { all: { points: [10, 12] }, holdCount: 8, scoring: 'points' });
    const profile = { holdCount: 3, special: { hits: [1] } };
    const snapshot = R.fromProfile('mini-mag', profile);
    snapshot.special.hits[0] = 9;
    assert.deepEqual(profile, { holdCount: 3, special: { hits: [1] } }, 'the snapshot is a copy');
    assert.equal(snapshot.holdCount, 5);
  });

  test('score-card limits per scoring kind', () => {
    const fieldSnapshot = { holdCount: 2, standard: { hits: [6, 6, 6], targets: [2, 3, 4], zones: [6, 6, 6] },
      special: { hits: [5, 5, 5], targets: [1, 1, 1], zones: [5, 5, 5] }, magnum: { hits: [4, 4, 4], targets: [2, 2, 2], zones: [4, 4, 4] } };
    const editedLive = plain(live);
    editedLive.special.hits = repeat(8, 3);
    const cases = [
      ['luftpistol 40 from the table', { courseTemplate: 'luftpistol' }, 'Luftpistol 40',
        { scoring: 'points', points: repeat(4, 100), phases: plain(R.fromTypeTable('luftpistol').seriesVariants[0].phases) }],
      ['luftpistol with an unknown exercise', { courseTemplate: 'luftpistol' }, 'Fin', { hits: [], targets: [], zones: [] }],
      ['hurtig without a snapshot', { courseTemplate: 'hurtig' }, 'Fin',
        { scoring: 'points', points: repeat(12, 50), phases: plain(R.fromTypeTable('hurtig').phases) }],
      ['nais from its snapshot', { courseTemplate: 'nais', courseSnapshot: { all: { points: [1, 2] }, phases: [] } }, 'Fin',
        { scoring: 'points', points: [1, 2], phases: [] }],
      ['t-96 magnum in the special group', { courseTemplate: 't-96' }, 'Magnum 1',
        { hits: repeat(16, 5), targets: repeat(16, 5), zones: repeat(16, 5), scoring: 't96' }],
      ['t-96 unknown exercise in the standard group', { courseTemplate: 't-96' }, 'Ukjent',
        { hits: repeat(16, 6), targets: repeat(16, 5), zones: repeat(16, 6), scoring: 't96' }],
      ['ppc P8', { courseTemplate: 'ppc' }, 'P8 · Standard revolver 2,75″ (5-skuddsvariant)',
        { scoring: 'ppc', parts: [['Del 1–2', 15], ['Del 3–4', 25]], shots: 40, points: [150, 250], zones: [15, 25] }],
      ['ppc exercise not in any programme', { courseTemplate: 'ppc' }, 'P13 · Nei', { hits: [], targets: [], zones: [] }],
      ['field without a snapshot', { courseTemplate: 'field' }, 'Fin', { hits: [], targets: [], zones: [] }],
      ['old classifying event without a type', { eventKind: 'classifying-field' }, 'Fin', { hits: [], targets: [], zones: [] }],
      ['old norgesfelt event follows the live limits', {}, 'Spesialrevolver', editedLive.special],
      ['old norgesfelt event, standard class', {}, 'Fin', editedLive.standard],
      ['mix-200 with an old snapshot', { courseTemplate: 'mix-200', courseSnapshot: { holdCount: 8, all: { hits: [10, 12], targets: [2, 3] } } },
        'Fin', { scoring: 'points', points: [12, 15] }],
      ['field magnum table cut to the holds', { courseTemplate: 'field', courseSnapshot: fieldSnapshot }, 'Magnum 2',
        { hits: [4, 4], targets: [2, 2], zones: [4, 4] }],
      ['field special class', { courseTemplate: 'field', courseSnapshot: fieldSnapshot }, 'Spesialpistol',
        { hits: [5, 5], targets: [1, 1], zones: [5, 5] }],
      ['magnum outside a field event takes the standard table', { courseTemplate: 'custom', courseSnapshot: fieldSnapshot }, 'Magnum 1',
        { hits: [6, 6], targets: [2, 3], zones: [6, 6] }],
      ['mini-mag takes the special table', { courseTemplate: 'mini-mag', courseSnapshot: fieldSnapshot }, 'Magnum 1',
        { hits: [5, 5], targets: [1, 1], zones: [5, 5] }],
      ['norgesfelt with a snapshot keeps it', { courseTemplate: 'norgesfelt', courseSnapshot: { holdCount: 2, standard: fieldSnapshot.standard } },
        'Fin', { hits: [6, 6], targets: [2, 3], zones: [6, 6] }],
    ];
    for (const [name, event, exercise, expected] of cases) {
      assert.deepEqual(plain(R.limitsFor(event, exercise, editedLive)), expected, name);
    }
  });
});
