// The class rules and the programme catalogue, run under node: the requirement a field result
// reaches against the best result, the fixed silhouette and free-pistol minimums, the classes
// per event type and exercise, the exercise keys, both ways of writing a class canonically,
// and which catalogue entry and class an athlete's class entries give.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPublished } from './page-scripts.mjs';


const { stevneClassificationRules: rules, stevneAthleteProgramClasses: catalogue } = loadPublished(
  ['outputs/classification-rules.js', 'outputs/athlete-program-classes.js'], ['stevneClassificationRules', 'stevneAthleteProgramClasses']);

const fieldEvent = (extra = {}) => ({
  id: '16145', courseTemplate: 'classifying-field', date: '13.06.2026', fullCourseVerified: true, ...extra,
});
const fieldResult = (points, extra = {}) => ({ eventId: '16145', exercise: 'Fin', status: '', points, ...extra });

describe('field requirement against the best result', () => {
  const bestOf160 = [160, 156, 155, 137, 136, 135].map((points) => fieldResult(points));

  test('requirements reached with maximum 180', () => {
    const cases = [
      // [name, event, result, results, maxPoints, expected]
      ['best 150 is below 85 % of the maximum', fieldEvent(), fieldResult(150), [fieldResult(150), fieldResult(140)], 180,
        { status: 'unknown', reason: 'minimum-not-met' }],
      ['best 152 is still below it', fieldEvent(), fieldResult(152), [fieldResult(152)], 180,
        { status: 'unknown', reason: 'minimum-not-met' }],
      ['best 153 reaches 85 % exactly', fieldEvent(), fieldResult(153), [fieldResult(153)], 180,
        { status: 'calculated', requirement: 'A', provisional: true, best: 153, percent: 100 }],
      ['156 of best 160 is A', fieldEvent(), fieldResult(156), bestOf160, 180,
        { status: 'calculated', requirement: 'A', provisional: true, best: 160, percent: 97.5 }],
      ['155 of best 160 falls just short of 97 %', fieldEvent(), fieldResult(155), bestOf160, 180,
        { status: 'calculated', requirement: 'B', provisional: true, best: 160, percent: 96.875 }],
      ['137 of best 160 is B', fieldEvent(), fieldResult(137), bestOf160, 180,
        { status: 'calculated', requirement: 'B', provisional: true, best: 160, percent: 85.625 }],
      ['136 of best 160 is 85 % exactly: B', fieldEvent(), fieldResult(136), bestOf160, 180,
        { status: 'calculated', requirement: 'B', provisional: true, best: 160, percent: 85 }],
      ['135 of best 160 is C', fieldEvent(), fieldResult(135), bestOf160, 180,
        { status: 'calculated', requirement: 'C', provisional: true, best: 160, percent: 84.375 }],
      ['a completed event is no longer provisional', fieldEvent({ completed: true }), fieldResult(156), bestOf160, 180,
        { status: 'calculated', requirement: 'A', provisional: false, best: 160, percent: 97.5 }],
      ['a closed event is no longer provisional', fieldEvent({ closed: true }), fieldResult(135), bestOf160, 180,
        { status: 'calculated', requirement: 'C', provisional: false, best: 160, percent: 84.375 }],
      ['97 % exactly is A', fieldEvent(), fieldResult(194), [fieldResult(200)], 200,
        { status: 'calculated', requirement: 'A', provisional: true, best: 200, percent: 97 }],
      ['just below 97 % is B', fieldEvent(), fieldResult(193), [fieldResult(200)], 200,
        { status: 'calculated', requirement: 'B', provisional: true, best: 200, percent: 96.5 }],
      ['just below 85 % is C', fieldEvent(), fieldResult(169), [fieldResult(200)], 200,
        { status: 'calculated', requirement: 'C', provisional: true, best: 200, percent: 84.5 }],
      ['the event dated 2025', fieldEvent({ date: '14.06.2025' }), fieldResult(156), bestOf160, 180,
        { status: 'unknown', reason: 'rules-year-unavailable' }],
      ['an event without a date', fieldEvent({ date: '' }), fieldResult(156), bestOf160, 180,
        { status: 'unknown', reason: 'rules-year-unavailable' }],
      ['a year inside a longer number does not count', fieldEvent({ date: '120260' }), fieldResult(156), bestOf160, 180,
        { status: 'unknown', reason: 'rules-year-unavailable' }],
      ['no full-course confirmation', fieldEvent({ fullCourseVerified: undefined }), fieldResult(156), bestOf160, 180,
        { status: 'unknown', reason: 'full-course-unverified' }],
      ['a confirmation stored as text', fieldEvent({ fullCourseVerified: 'true' }), fieldResult(156), bestOf160, 180,
        { status: 'unknown', reason: 'full-course-unverified' }],
      ['no maximum', fieldEvent(), fieldResult(156), bestOf160, null, { status: 'unknown', reason: 'maximum-unknown' }],
      ['a maximum of 0', fieldEvent(), fieldResult(156), bestOf160, 0, { status: 'unknown', reason: 'maximum-unknown' }],
      ['a result with a status', fieldEvent(), fieldResult(0, { status: 'DNF' }), bestOf160, 180, { status: 'not-applicable' }],
      ['an exercise outside the four', fieldEvent(), fieldResult(150, { exercise: 'Spesialpistol' }), bestOf160, 180,
        { status: 'not-applicable' }],
      ['a field event that is not classifying', fieldEvent({ courseTemplate: 'field' }), fieldResult(156), bestOf160, 180,
        { status: 'not-applicable' }],
      ['own points above the maximum', fieldEvent(), fieldResult(181), bestOf160, 180, { status: 'unknown', reason: 'result-unknown' }],
      ['nothing to compare with', fieldEvent(), fieldResult(156), [], 180, { status: 'unknown', reason: 'result-unknown' }],
    ];
    for (const [name, event, result, results, maxPoints, expected] of cases) {
      assert.deepEqual(rules.fieldRequirement(event, result, { results, maxPoints }), expected, name);
    }
  });

  test('only results of the same event and exercise key, without status and within the maximum, set the best', () => {
    const results = [
      fieldResult(150),
      fieldResult(170, { eventId: 'other' }),
      fieldResult(175, { status: 'DSQ' }),
      fieldResult(190),
      fieldResult(172, { exercise: 'Grov' }),
      fieldResult(160, { exercise: '  Felt  FIN ' }),
    ];
    const answer = rules.fieldRequirement(fieldEvent({ id: 16145 }), fieldResult(156), { results, maxPoints: 180 });
    assert.equal(answer.best, 160);
    assert.equal(answer.requirement, 'A');
  });
});

describe('silhouette and free pistol against fixed minimums', () => {
  const pistolEvent = (courseTemplate, extra = {}) => ({ id: 'P1', courseTemplate, date: '09.05.2026', ...extra });
  const series = (count) => Array(count).fill('45');
  const pistolResult = (points, count, extra = {}) => ({ eventId: 'P1', status: '', points, values: { points: series(count) }, ...extra });

  test('requirements reached', () => {
    const cases = [
      ['silhuett 550 over 12 series', pistolEvent('silhuett'), pistolResult(550, 12), { status: 'calculated', requirement: 'A', provisional: true }],
      ['silhuett 520', pistolEvent('silhuett'), pistolResult(520, 12), { status: 'calculated', requirement: 'B', provisional: true }],
      ['silhuett 519', pistolEvent('silhuett'), pistolResult(519, 12), { status: 'not-met' }],
      ['silhuett 600 in a completed event', pistolEvent('silhuett', { completed: true }), pistolResult(600, 12),
        { status: 'calculated', requirement: 'A', provisional: false }],
      ['silhuett with 11 series', pistolEvent('silhuett'), pistolResult(550, 11), { status: 'unknown' }],
      ['silhuett above 600 points', pistolEvent('silhuett'), pistolResult(601, 12), { status: 'unknown' }],
      ['silhuett with a status', pistolEvent('silhuett'), pistolResult(0, 12, { status: 'DNS' }), { status: 'unknown' }],
      ['silhuett points as text', pistolEvent('silhuett'), pistolResult('550', 12), { status: 'unknown' }],
      ['fripistol 525 over 6 series', pistolEvent('fripistol'), pistolResult(525, 6), { status: 'calculated', requirement: 'A', provisional: true }],
      ['fripistol 495', pistolEvent('fripistol'), pistolResult(495, 6), { status: 'calculated', requirement: 'B', provisional: true }],
      ['fripistol 494', pistolEvent('fripistol'), pistolResult(494, 6), { status: 'not-met' }],
      ['fripistol with five series', pistolEvent('fripistol'), pistolResult(530, 5), { status: 'unknown' }],
      ['silhuett dated 2025', pistolEvent('silhuett', { date: '10.05.2025' }), pistolResult(550, 12), { status: 'not-applicable' }],
      ['hurtig has no such rules', pistolEvent('hurtig'), pistolResult(550, 12), { status: 'not-applicable' }],
    ];
    for (const [name, event, result, expected] of cases) assert.deepEqual(rules.pistolRequirement(event, result), expected, name);
  });

  test('the rules hold for 2026 alone', () => {
    assert.deepEqual(rules.pistolRules('silhuett', 2026), {
      classes: ['A', 'B', 'C', 'D', 'U16', 'U14'], series: 12, promotion: [{ class: 'A', points: 550 }, { class: 'B', points: 520 }],
    });
    assert.equal(rules.pistolRules('fripistol', 2027), null);
    assert.equal(rules.pistolRules('toString', 2026), null);
  });
});

describe('the one entry point: which events classify and which rule a result meets', () => {
  test('classifying events', () => {
    const cases = [
      ['a classifying field event', { courseTemplate: 'classifying-field' }, true],
      ['a field event NSF lists as classifying', { courseTemplate: 'field', nsfApplicableForClassification: true }, true],
      ['a field event that does not classify', { courseTemplate: 'field', nsfApplicableForClassification: false }, false],
      ['Norgesfelt, even when listed', { courseTemplate: 'norgesfelt', nsfApplicableForClassification: true }, false],
      ['no course template: Norgesfelt', { nsfApplicableForClassification: true }, false],
      ['no event', null, false],
    ];
    for (const [name, event, expected] of cases) assert.equal(rules.isClassifyingEvent(event), expected, name);
  });

  test('the requirement goes to the field rule or the fixed minimums', () => {
    const field = fieldEvent();
    const results = [fieldResult(160), fieldResult(156)];
    const silhouette = { id: 'P1', courseTemplate: 'silhuett', date: '09.05.2026' };
    const silhouetteResult = { eventId: 'P1', status: '', points: 550, values: { points: Array(12).fill('45') } };
    const cases = [
      ['a classifying field event', field, fieldResult(156), { results, maxPoints: 180 },
        rules.fieldRequirement(field, fieldResult(156), { results, maxPoints: 180 })],
      ['a field event without its maximum', field, fieldResult(156), { results }, { status: 'unknown', reason: 'maximum-unknown' }],
      ['silhouette', silhouette, silhouetteResult, {}, rules.pistolRequirement(silhouette, silhouetteResult)],
      ['no event', null, silhouetteResult, {}, { status: 'not-applicable' }],
      ['no result', silhouette, undefined, {}, { status: 'not-applicable' }],
    ];
    for (const [name, event, result, options, expected] of cases) {
      assert.deepEqual(rules.requirement(event, result, options), expected, name);
    }
    assert.equal(rules.requirement(field, fieldResult(156), { results, maxPoints: 180 }).requirement, 'A');
  });
});

describe('classes per event type and exercise', () => {
  test('classesFor', () => {
    const youth = ['A', 'B', 'C', 'D', 'U14', 'U16'];
    const cases = [
      ['ppc', 'P10 · Revolver 1500 med optisk sikte', 2026, ['Åpen']],
      ['ppc', 'P13 · Ukjent', 2026, []],
      ['ppc', 'p1', 2026, ['Åpen']],
      ['ppc', 'P1·Revolver 1500', 2026, ['Åpen']],
      ['ppc', 'P1x', 2026, []],
      ['ppc', 'P10 · Revolver 1500 med optisk sikte', 2025, []],
      ['hurtig', 'Fin', 2025, []],
      ['hurtig', 'Fin', 2026, ['A', 'B', 'C', 'D', 'U16', 'U14', 'SH1']],
      ['hurtig', 'Militær', 2026, ['A', 'B', 'C', 'D']],
      ['hurtig', 'Magnum 1', 2026, []],
      ['norgesfelt', 'Fin', 2025, ['Åpen']],
      ['norgesfelt', '', null, ['Åpen']],
      ['classifying-field', '  Felt   FIN ', 2026, youth],
      ['classifying-field', 'Revolver', 2026, youth],
      ['classifying-field', '1m-r', 2026, ['Åpen']],
      ['classifying-field', 'Spesialrevolver', 2026, ['A', 'U14', 'U16']],
      ['classifying-field', 'Magnum 2', 2026, ['A']],
      ['classifying-field', 'Fin', 2027, []],
      ['field', 'Fin', 2026, []],
      ['t-96', 'Spesialpistol', 2026, ['A', 'U16', 'U14']],
      ['t-96', 'Magnum 1', 2026, ['A']],
      ['silhuett', 'Silhuettpistol', 2026, ['A', 'B', 'C', 'D', 'U16', 'U14']],
      ['fripistol', 'Fripistol', '2026', ['A', 'B', 'C', 'D', 'U16', 'U14', 'SH1']],
      ['luftpistol', 'Luftpistol 40', 2026, []],
    ];
    for (const [type, exercise, year, expected] of cases) {
      assert.deepEqual(rules.classesFor(type, exercise, year), expected, `${type} · ${exercise} · ${year}`);
    }
  });

  test('exerciseKey', () => {
    const cases = [
      ['  Felt   FIN ', 'fin'], ['1m-r', 'rødpunkt militær'], ['MILITAERFELT', 'militær'],
      ['Militærfelt - rødpunkt', 'rødpunkt militær'], ['revolverfelt-rp', 'rødpunkt revolver'], ['1SP', 'spesialpistol'],
      ['Felt Magnum 2', 'magnum 2'], ['Magnum1', ''], ['Fin grov', ''], ['', ''], [null, ''],
    ];
    for (const [name, key] of cases) assert.equal(rules.exerciseKey(name), key, String(name));
  });

  test('the vocabulary and the field classes of an exercise', () => {
    assert.equal(rules.classes.length, 24);
    assert.deepEqual(rules.classes.slice(0, 4), ['A', 'B', 'C', 'D']);
    assert.equal(rules.classes.at(-1), 'SH-Åpen');
    assert.deepEqual(rules.fieldClasses('Grovfelt'), ['A', 'B', 'C', 'D']);
    const copy = rules.fieldClasses('Fin');
    copy.push('X');
    assert.deepEqual(rules.fieldClasses('Fin'), ['A', 'B', 'C', 'D', 'U14', 'U16'], 'a caller cannot change the table');
  });
});

describe('canonical class texts', () => {
  test('the rules give the vocabulary spelling or nothing', () => {
    const cases = [
      [' åpen ', 'Åpen'], ['sh1-p1-jr', 'SH1-P1-Jr'], ['år', 'ÅR'], ['JR', 'Jr'], ['v55', 'V55'],
      ['Åpen–2', ''], ['X', ''], ['', ''], [null, ''],
    ];
    for (const [text, expected] of cases) assert.equal(rules.canonicalClass(text), expected, String(text));
  });

  test('the catalogue keeps fixed spellings and writes the rest in upper case', () => {
    const cases = [
      ['', ''], ['-', ''], [' – ', ''], ['åpen–2', 'Åpen-2'], ['ÅPEN—2', 'Åpen-2'], ['sh-åpen', 'SH-Åpen'], ['jr', 'Jr'],
      ['SR', 'Sr'], ['sh1-p3-jr', 'SH1-P3-Jr'], ['sh1-p2', 'SH1-P2'], ['v55', 'V55'], ['år', 'ÅR'],
      ['A\u030apen', 'Åpen'], ['xyz', 'XYZ'], [null, ''],
    ];
    for (const [text, expected] of cases) assert.equal(catalogue.canonicalClass(text), expected, String(text));
  });
});

describe('programme catalogue', () => {
  const fin = catalogue.programs.find((program) => program.key === '10101');

  test('41 entries with distinct keys and ids', () => {
    const { programs } = catalogue;
    assert.equal(programs.length, 41);
    for (const member of ['key', 'disciplineId', 'inrxExerciseId']) {
      assert.equal(new Set(programs.map((program) => program[member])).size, 41, member);
    }
    assert.ok(programs.every((program) => program.key === String(program.code)));
  });

  test('programFor', () => {
    const cases = [
      ['classifying-field', 'Fin', '10101'], ['field', ' finfelt ', '10101'], ['t96', 'Grov', '10902'],
      ['hurtig', 'Hurtig Spesialpistol', '10705'], ['luftpistol', 'Luftpistol 60', '10302'],
      ['silhuett', '25m Siluettpistol', '10401'], ['fripistol', '50 m Fripistol', '10201'],
      ['field', 'Militærfelt – rødpunkt', '10109'], ['field', 'Magnum', null], ['norgesfelt', 'Fin', null], ['hurtig', '', null],
    ];
    for (const [type, exercise, key] of cases) {
      const program = catalogue.programFor(type, exercise);
      assert.equal(program ? program.key : null, key, `${type} · ${exercise}`);
    }
  });

  test('entryProgram: discipline id first, then the inrX id, the code and the name', () => {
    const cases = [
      ['discipline id in upper case', { disciplineId: ' 8058CE1C-FD4C-41D1-AD35-72DB3F9B6C2E ' }, '10101'],
      ['an unknown discipline id decides alone', { disciplineId: 'nope', inrxExerciseId: fin.inrxExerciseId }, null],
      ['inrX exercise id', { disciplineId: '', inrxExerciseId: 'c7c83804-b7f8-41e1-a050-e4321f8a3eba' }, '10102'],
      ['exercise code', { exerciseCode: 10401 }, '10401'],
      ['code 0 means none: the name decides', { exerciseCode: 0, exercise: 'Felt Fin' }, '10101'],
      ['a name that fits no entry', { exercise: 'Fin' }, null],
      ['the programme name Standard', { exercise: 'Standard' }, '10501'],
      ['not an entry', null, null],
    ];
    for (const [name, entry, key] of cases) {
      const program = catalogue.entryProgram(entry);
      assert.equal(program ? program.key : null, key, name);
    }
  });

  test('lookup of an athlete\'s class', () => {
    const dated = (classification, periodYear = 2026) => ({ disciplineId: fin.disciplineId, periodYear, classification });
    const imported = (classification, extra = {}) => ({ inrxExerciseId: fin.inrxExerciseId, classification, ...extra });
    const cases = [
      ['dated NSF class B wins over inrX A', { disciplineClassifications: [dated('B')], inrxClassifications: [imported('A')] }, 2026,
        { status: 'found', classification: 'B', source: 'nsf', periodYear: 2026 }],
      ['two dated classes B and C conflict', { disciplineClassifications: [dated('B'), dated('C')] }, 2026,
        { status: 'conflict', classification: null, source: 'nsf', periodYear: 2026 }],
      ['dated classes win also when they disagree with inrX', { disciplineClassifications: [dated('B'), dated('c')],
        inrxClassifications: [imported('A')] }, 2026, { status: 'conflict', classification: null, source: 'nsf', periodYear: 2026 }],
      ['the same class written twice is one class', { disciplineClassifications: [dated('b'), dated(' B ')] }, 2026,
        { status: 'found', classification: 'B', source: 'nsf', periodYear: 2026 }],
      ['a dated class of another year gives way to inrX', { disciplineClassifications: [dated('B', 2025)],
        inrxClassifications: [imported('A')] }, 2026, { status: 'found', classification: 'A', source: 'inrx', periodYear: null }],
      ['inrX classes of another year do not count', { inrxClassifications: [imported('A', { periodYear: 2025 })] }, 2026,
        { status: 'missing', classification: null, source: null, periodYear: null }],
      ['an inrX class of the year keeps its year', { inrxClassifications: [imported('A', { periodYear: 2026 })] }, 2026,
        { status: 'found', classification: 'A', source: 'inrx', periodYear: 2026 }],
      ['a year before 1900 counts as none', { disciplineClassifications: [dated('B', 1899)], inrxClassifications: [imported('A')] }, 1899,
        { status: 'found', classification: 'A', source: 'inrx', periodYear: null }],
      ['only "-" as class', { inrxClassifications: [imported('-')] }, 2026,
        { status: 'missing', classification: null, source: 'inrx', periodYear: null }],
      ['entries of other programmes', { disciplineClassifications: [{ ...dated('A'), disciplineId: 'x' }] }, 2026,
        { status: 'missing', classification: null, source: null, periodYear: null }],
      ['no athlete', null, 2026, { status: 'missing', classification: null, source: null, periodYear: null }],
    ];
    for (const [name, athlete, year, expected] of cases) {
      const { program, ...answer } = catalogue.lookup(athlete, 'classifying-field', 'Fin', year);
      assert.deepEqual(answer, expected, name);
      assert.equal(program, fin, name);
    }
    assert.deepEqual(catalogue.lookup({}, 'field', 'Magnum', 2026),
      { status: 'missing', classification: null, source: null, periodYear: null, program: null });
  });
});
