// The score card's scoring rules, run under node with the real event types and course
// configuration: the limits and layout a card gets from its event's course snapshot, reading
// one typed value, the totals and messages of field, T-96, points-only, PPC part and PPC
// tally cards, the Norgesfelt deductions, the values a status leaves, the captured card and
// the draft key.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageScripts } from './page-scripts.mjs';

const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
// Answers of the page's scripts come from another realm: compared as plain JSON values.
const same = (actual, expected, message) => assert.deepEqual(plain(actual), expected, message);
const repeat = (count, value) => Array(count).fill(value);
const files = ['outputs/event-types.js', 'outputs/ppc-paper-card.js', 'page-src/core/course-config.js',
  'page-src/core/score-card-rules.js'];
const exported = ['fieldHoldPoints', 'limitToExercise', 'currentResultKey', 'scoreCardRules', 'stevnePpcPaperCard',
  'eventCourseRules', 'standardCourseLimits', 'specialCourseLimits'];

// The course service answers as the page's does: the rules of the event types over the
// events below and the live Norgesfelt limits.
const norgesfeltSnapshot = {
  holdCount: 8,
  standard: { hits: repeat(8, 6), targets: [6, 6, 5, 3, 2, 5, 3, 6], zones: repeat(8, 6) },
  special: { hits: repeat(8, 5), targets: [2, 5, 5, 3, 2, 5, 3, 5], zones: repeat(8, 5) },
};
const events = new Map([
  ['100', { id: '100', courseTemplate: 'norgesfelt', courseSnapshot: norgesfeltSnapshot }],
  ['200', { id: '200', courseTemplate: 't-96' }],
  ['300', { id: '300', courseTemplate: 'hurtig' }],
  ['310', { id: '310', courseTemplate: 'fin-grov-vm' }],
  ['320', { id: '320', courseTemplate: 'mix-200', courseSnapshot: { holdCount: 8, all: { points: repeat(8, 25) } } }],
  ['400', { id: '400', courseTemplate: 'ppc' }],
  ['500', { id: '500', courseTemplate: 'field', courseSnapshot: { holdCount: 10,
    standard: { hits: repeat(10, 6), targets: repeat(10, 6), zones: repeat(10, 6) },
    special: { hits: repeat(10, 5), targets: repeat(10, 5), zones: repeat(10, 5) },
    magnum: { hits: repeat(10, 4), targets: repeat(10, 4), zones: repeat(10, 4) } } }],
]);
const page = loadPageScripts(files, exported);
const tables = { standard: page.standardCourseLimits, special: page.specialCourseLimits };
const courses = {
  forResult: (record, exercise) => page.eventCourseRules.limitsFor(events.get(String(record.eventId)), exercise, tables),
  ...tables,
};
const { fieldHoldPoints, limitToExercise, currentResultKey, scoreCardRules: rules, stevnePpcPaperCard: paper } = page;

const limitsOf = (eventId, exercise) => rules.limitsFor({ eventId }, exercise, courses);
const norgesfelt = limitsOf('100', 'Fin');
const t96 = limitsOf('200', 'Fin');
const hurtig = limitsOf('300', 'Fin');
const mix200 = limitsOf('320', 'Mix-200');
const ppcExercise = 'P1 · Revolver 1500';
const ppc = limitsOf('400', ppcExercise);
const twelveShotPart = { scoring: 'ppc', parts: [['Match 1', 12]], shots: 12, points: [120], zones: [12] };

// Texts per hold of a card: each list padded with '' to the card's count.
const holdTexts = (count, lists) => Object.fromEntries(Object.entries(lists)
  .map(([metric, list]) => [metric, [...list, ...repeat(count - list.length, '')]]));

describe('limits and layout of a card', () => {
  test('layout, data attributes and zone label per course', () => {
    const cases = [
      // [name, limits, options, expected]
      ['Norgesfelt, eight holds', norgesfelt, {},
        { layout: 'field', scoring: 'field', count: 8, ppcTallies: 'false', zonesShown: true, zoneLabel: 'Totalt soner' }],
      ['field course of ten holds', limitsOf('500', 'Magnum 1'), {},
        { layout: 'field', scoring: 'field', count: 10, ppcTallies: 'false', zonesShown: true, zoneLabel: 'Totalt soner' }],
      ['T-96, sixteen series', t96, {},
        { layout: 't96', scoring: 't96', count: 16, ppcTallies: 'false', zonesShown: true, zoneLabel: 'Totalt innertreff' }],
      ['rapid fire in three phases', hurtig, {},
        { layout: 'series', scoring: 'points', count: 12, ppcTallies: 'false', zonesShown: false, zoneLabel: 'Totalt soner' }],
      ['mix-200 points without phases', mix200, {},
        { layout: 'points', scoring: 'points', count: 8, ppcTallies: 'false', zonesShown: false, zoneLabel: 'Totalt soner' }],
      ['PPC, a new manual card uses tallies', ppc, { record: { eventId: '400' }, source: 'manual' },
        { layout: 'ppc', scoring: 'ppc', count: 6, ppcTallies: 'true', zonesShown: true, zoneLabel: 'Totalt X' }],
      ['PPC, a card saved per part keeps its parts', ppc, { record: { values: { points: ['240'], zones: ['20'] } }, source: 'manual' },
        { layout: 'ppc', scoring: 'ppc', count: 6, ppcTallies: 'false', zonesShown: true, zoneLabel: 'Totalt X' }],
      ['PPC from tablets uses parts', ppc, { record: {}, source: 'tablet' },
        { layout: 'ppc', scoring: 'ppc', count: 6, ppcTallies: 'false', zonesShown: true, zoneLabel: 'Totalt X' }],
      ['no course: an empty field grid', { hits: [], targets: [], zones: [] }, {},
        { layout: 'field', scoring: 'field', count: 0, ppcTallies: 'false', zonesShown: true, zoneLabel: 'Totalt soner' }],
    ];
    for (const [name, limits, options, expected] of cases) {
      const { layout, scoring, count, ppcTallies, zonesShown, zoneLabel } = rules.layoutOf(limits, options);
      same({ layout, scoring, count, ppcTallies, zonesShown, zoneLabel }, expected, name);
    }
  });

  test('the phase and part keys are the JSON of the course, else "null"', () => {
    const series = rules.layoutOf(hurtig);
    same(JSON.parse(series.phaseKey), plain(hurtig.phases));
    assert.equal(series.ppcKey, 'null');
    const parts = rules.layoutOf(ppc);
    assert.equal(parts.phaseKey, 'null');
    same(JSON.parse(parts.ppcKey), [['Match 1', 24], ['Match 2', 18], ['Match 3', 24], ['Match 4', 24],
      ['Match 5 · del 1–2', 30], ['Match 5 · del 3–4', 30]]);
  });

  test('limits of one input come from the snapshot, by exercise', () => {
    const cases = [
      // [name, limits, metric, hold, expected]
      ['Norgesfelt hold 2 targets', norgesfelt, 'targets', 1, 6],
      ['Norgesfelt special exercise hits', limitsOf('100', 'Spesialrevolver'), 'hits', 0, 5],
      ['field Magnum table', limitsOf('500', 'Magnum 2'), 'zones', 9, 4],
      ['T-96 special group', limitsOf('200', 'Magnum 1'), 'hits', 15, 5],
      ['T-96 figures', t96, 'targets', 0, 5],
      ['rapid-fire series', hurtig, 'points', 11, 50],
      ['PPC Match 2 points', ppc, 'points', 1, 180],
      ['PPC Match 2 X', ppc, 'zones', 1, 18],
      ['past the last hold', norgesfelt, 'hits', 8, undefined],
      ['a metric the card does not have', hurtig, 'hits', 0, undefined],
    ];
    for (const [name, limits, metric, hold, expected] of cases) {
      assert.equal(rules.limitAt(limits, metric, hold), expected, name);
    }
  });

  test('without the course service the historic Norgesfelt tables hold', () => {
    const early = loadPageScripts(files, ['scoreCardRules', 'standardCourseLimits', 'specialCourseLimits'], {
      globals: { document: { readyState: 'loading', addEventListener() {} } },
    });
    const historic = { standard: early.standardCourseLimits, special: early.specialCourseLimits };
    const special = plain(early.scoreCardRules.limitsFor({ eventId: '100' }, 'Spesialpistol', historic));
    same(special, { hits: repeat(8, 5), targets: [2, 5, 5, 3, 2, 5, 3, 5], zones: repeat(8, 5) });
    const standard = plain(early.scoreCardRules.limitsFor({ eventId: '100' }, 'Grov', historic));
    same(standard, { hits: repeat(8, 6), targets: [2, 6, 5, 3, 2, 5, 3, 6], zones: repeat(8, 6) });
  });

  test('card label per layout', () => {
    const cases = [
      ['ppc', ppcExercise, events.get('400'), 'PPC1500 · P1'],
      ['t96', 'Grov', events.get('200'), 'T-96 · Grov'],
      ['field', 'Fin', events.get('100'), 'Felt: Fin'],
      ['points', 'Mix-200', events.get('320'), 'Felt: Mix-200'],
      ['series', 'Fin', events.get('310'), '25m Fin/Grov (VM) · Fin'],
      ['series', 'Grov', events.get('300'), 'Hurtig · Grov'],
      ['series', 'Grov', undefined, 'Hurtig · Grov'],
    ];
    for (const [layout, exercise, event, expected] of cases) {
      assert.equal(rules.cardLabel(layout, exercise, event), expected, `${layout} ${exercise}`);
    }
  });

  test('a Norgesfelt card is an open card of a Norgesfelt event', () => {
    assert.equal(rules.isNorgesfeltCard({ eventId: '100' }, events.get('100')), true);
    assert.equal(rules.isNorgesfeltCard({ eventId: '100' }, { id: '1' }), true, 'an event without template is Norgesfelt');
    assert.equal(rules.isNorgesfeltCard(null, events.get('100')), false, 'no card open');
    assert.equal(rules.isNorgesfeltCard({ eventId: '9' }, undefined), false, 'unknown event');
    assert.equal(rules.isNorgesfeltCard({ eventId: '500' }, events.get('500')), false, 'field event');
  });
});

describe('reading one input and the points of a hold', () => {
  test('limitToExercise', () => {
    const cases = [
      // [typed, limit, valid, value, isNumber]
      ['', 6, true, 0, false],
      ['   ', 6, true, 0, false],
      ['0', 6, true, 0, true],
      ['6', 6, true, 6, true],
      [' 5 ', 6, true, 5, true],
      ['06', 6, true, 6, true],
      ['7', 6, false, 6, true],
      ['99999999999999999999', 50, false, 50, true],
      ['a', 6, false, 0, false],
      ['5a', 6, false, 0, false],
      ['-1', 6, false, 0, false],
      ['2.5', 6, false, 0, false],
      ['0', 0, true, 0, true],
      ['1', 0, false, 0, true],
      ['1', undefined, false, 0, true],
      [undefined, 6, true, 0, false],
    ];
    for (const [typed, limit, valid, value, isNumber] of cases) {
      const read = limitToExercise(typed, limit);
      same([read.valid, read.value, read.isNumber], [valid, value, isNumber], `"${typed}" against ${limit}`);
    }
  });

  test('fieldHoldPoints adds zones only on T-96', () => {
    const cases = [
      [[6, 4, 5, false], 10],
      [[5, 4, 3, true], 12],
      [[0, 0, 0, true], 0],
      [[6, 6, 6, true], 18],
      [['3', '2', '1', false], 5],
    ];
    for (const [args, expected] of cases) assert.equal(fieldHoldPoints(...args), expected, JSON.stringify(args));
  });
});

describe('field and T-96 cards', () => {
  const field = (lists, extra = {}) => rules.score({ limits: norgesfelt, typed: holdTexts(8, lists), exercise: 'Fin', ...extra });
  const series = (lists) => rules.score({ limits: t96, typed: holdTexts(16, lists), exercise: 'Fin' });

  test('totals, marked inputs and the first message', () => {
    const cases = [
      // [name, scored, total points, total zones, marked [hold, metric], message]
      ['an empty card', field({}), 0, 0, [], ''],
      ['the maximum on every hold', field({ hits: repeat(8, '6'), targets: ['6', '6', '5', '3', '2', '5', '3', '6'],
        zones: repeat(8, '6') }), 84, 48, [], ''],
      ['"7" over the hits limit 6 counts 6', field({ hits: ['7'] }), 6, 0, [[0, 'hits']],
        'Ugyldig verdi på hold 1 (Treff). Maksverdien er 6 for Fin.'],
      ['"a" counts 0', field({ hits: ['a'] }), 0, 0, [[0, 'hits']],
        'Ugyldig tegn på hold 1 (Treff). Bruk bare hele tall.'],
      ['targets above hits still count', field({ hits: ['4'], targets: ['5'] }), 9, 0, [[0, 'targets']],
        'Ugyldig verdi på hold 1. Skiver kan ikke være høyere enn Treff.'],
      ['zones above hits', field({ hits: ['', '2'], zones: ['', '3'] }), 2, 3, [[1, 'zones']],
        'Ugyldig verdi på hold 2. Soner kan ikke være høyere enn Treff.'],
      ['no relation check against hits that are already wrong', field({ hits: ['x'], targets: ['2'] }), 2, 0,
        [[0, 'hits']], 'Ugyldig tegn på hold 1 (Treff). Bruk bare hele tall.'],
      ['targets over their own limit are not also a relation issue', field({ hits: ['1'], targets: ['7'] }), 7, 0,
        [[0, 'targets']], 'Ugyldig verdi på hold 1 (Skiver). Maksverdien er 6 for Fin.'],
      ['the first issue is shown', field({ hits: ['6', '3', '9'], targets: ['', '4'] }), 19, 0,
        [[1, 'targets'], [2, 'hits']], 'Ugyldig verdi på hold 2. Skiver kan ikke være høyere enn Treff.'],
      ['T-96: series points add the inner hits', series({ hits: ['5'], targets: ['4'], zones: ['3'] }), 12, 3, [], ''],
      ['T-96: figures above hits', series({ hits: ['4'], targets: ['5'] }), 9, 0, [[0, 'targets']],
        'Ugyldig verdi på serie 1. Figurer kan ikke være høyere enn Treff.'],
      ['T-96: inner hits over the limit', series({ hits: ['', '', '6'], zones: ['', '', '7'] }), 12, 6, [[2, 'zones']],
        'Ugyldig verdi på serie 3 (Innertreff). Maksverdien er 6 for Fin.'],
      ['T-96: letters in the figures', series({ hits: ['2'], targets: ['b'] }), 2, 0, [[0, 'targets']],
        'Ugyldig tegn på serie 1 (Figurer). Bruk bare hele tall.'],
    ];
    for (const [name, scored, points, zones, marked, message] of cases) {
      const found = scored.holds.flatMap((hold, index) => Object.entries(hold.invalid)
        .filter(([, invalid]) => invalid).map(([metric]) => [index, metric]));
      same([scored.totalPoints, scored.totalZones, found, scored.message], [points, zones, marked, message], name);
    }
  });

  test('hold points and the typed texts stored as they stand', () => {
    const scored = field({ hits: ['6', ' 3'], targets: ['4', ''], zones: ['5'] });
    same(scored.holds.slice(0, 3).map((hold) => hold.points), [10, 3, 0]);
    assert.equal(scored.scoring, undefined);
    same(plain(scored.values), {
      hits: ['6', ' 3', ...repeat(6, '')], targets: ['4', ...repeat(7, '')], zones: ['5', ...repeat(7, '')],
    });
  });
});

describe('Norgesfelt deductions', () => {
  // Hold 1 with 6 hits and 4 targets: 10 points before the deduction.
  const hold1 = holdTexts(8, { hits: ['6'], targets: ['4'], zones: ['3'] });
  const withDeduction = (deductions, controls) => rules.score({ limits: norgesfelt, typed: hold1, deductions,
    controls, exercise: 'Fin' });
  const first = (deduction) => [deduction, ...repeat(7, 0)];

  test('deducted points, the mark on the cell and the messages', () => {
    const cases = [
      // [name, deductions, controls, hold points, data-deduction, mark text, total, message]
      ['3 off a hold of 10', first(3), { hold: 0, amount: '3' }, 7, 3, ' (\u22123)', 7, ''],
      ['the whole hold', first(10), { hold: 0, amount: '10' }, 0, 10, ' (\u221210)', 0, ''],
      ['12 off a hold of 10 leaves 0', first(12), { hold: 0, amount: '12' }, 0, 12, ' (\u221212)', 0,
        'Oppgi et helt poengtrekk mellom 0 og 10 på hold 1.'],
      ['a deduction on a hold chosen elsewhere is still checked', first(12), { hold: 4, amount: '' }, 0, 12,
        ' (\u221212)', 0, 'Oppgi et helt poengtrekk mellom 0 og 10 på hold 1.'],
      ['an amount that is not whole', null, { hold: 0, amount: '1.5' }, 10, null, '', 10,
        'Oppgi et helt poengtrekk mellom 0 og 10 på hold 1.'],
      ['a negative amount', null, { hold: 0, amount: '-2' }, 10, null, '', 10,
        'Oppgi et helt poengtrekk mellom 0 og 10 på hold 1.'],
      ['without controls a stored deduction counts but is not marked', first(3), null, 7, null, '', 7, ''],
      ['no deductions', null, { hold: 0, amount: '' }, 10, null, '', 10, ''],
    ];
    for (const [name, deductions, controls, points, deduction, text, total, message] of cases) {
      const scored = withDeduction(deductions, controls);
      const hold = scored.holds[0];
      same([hold.points, hold.deduction, hold.deductionText, scored.totalPoints, scored.message],
        [points, deduction, text, total, message], name);
      assert.equal(hold.invalid.hits, message !== '', `${name}: hits marked`);
    }
  });

  test('the amount field follows the chosen hold', () => {
    const scored = withDeduction(null, { hold: 0, amount: '11' });
    same([scored.amountMax, scored.amountInvalid], [10, true]);
    const other = withDeduction(null, { hold: 1, amount: '0' });
    same([other.amountMax, other.amountInvalid], [0, false]);
    assert.equal(withDeduction(null, null).amountMax, null);
  });

  test('typing an amount changes the deductions of the card', () => {
    const cases = [
      // [name, deductions before, hold, typed, changed, deductions after]
      ['first deduction', undefined, 2, '3', true, [0, 0, 3, 0, 0, 0, 0, 0]],
      ['others are kept', [1, 0, 0, 0, 0, 0, 0, 2], 3, '4', true, [1, 0, 0, 4, 0, 0, 0, 2]],
      ['an amount above the hold is kept for the check', undefined, 0, '12', true, first(12)],
      ['all back to 0 removes them', first(3), 0, '0', true, null],
      ['empty changes nothing', first(3), 0, '', false, first(3)],
      ['not whole changes nothing', first(3), 0, '2.5', false, first(3)],
      ['negative changes nothing', first(3), 0, '-1', false, first(3)],
      ['a hold past the eighth changes nothing', undefined, 8, '2', false, null],
    ];
    for (const [name, before, hold, typed, changed, after] of cases) {
      const answer = rules.withDeductionAmount(before, hold, typed);
      same([answer.changed, plain(answer.deductions)], [changed, after], name);
    }
  });

  test('the amount field shows the hold\'s deduction, empty for none', () => {
    const deductions = [0, 4, 0, 0, 0, 0, 0, 0];
    same([0, 1].map((hold) => rules.deductionAmountText(deductions, hold)), ['', '4']);
    assert.equal(rules.deductionAmountText(undefined, 0), '');
  });
});

describe('points-only cards', () => {
  const rapid = (texts) => rules.score({ limits: hurtig, typed: { points: [...texts, ...repeat(12 - texts.length, '')] } });

  test('totals, phase footers and messages', () => {
    const cases = [
      // [name, scored, total, phase footers, message]
      ['empty', rapid([]), 0, ['0 / 200', '0 / 200', '0 / 200'], ''],
      ['every series at its maximum', rapid(repeat(12, '50')), 600, ['200 / 200', '200 / 200', '200 / 200'], ''],
      ['series over 50 counts 50', rapid(['48', '51', '', '', '45']), 143, ['98 / 200', '45 / 200', '0 / 200'],
        'Ugyldig poengsum på serie 2. Maksverdien er 50.'],
      ['letters', rapid(['4x']), 0, ['0 / 200', '0 / 200', '0 / 200'], 'Ugyldig tegn på serie 1. Bruk bare hele tall.'],
      ['mix-200 holds', rules.score({ limits: mix200, typed: { points: ['25', '26'] } }), 50, [],
        'Ugyldig poengsum på hold 2. Maksverdien er 25.'],
      ['mix-200 letters', rules.score({ limits: mix200, typed: { points: ['', '', 'x'] } }), 0, [],
        'Ugyldig tegn på hold 3. Bruk bare hele tall.'],
    ];
    for (const [name, scored, total, footers, message] of cases) {
      same([scored.totalPoints, scored.totalZones, scored.phases.map((phase) => phase.footer), scored.message],
        [total, 0, footers, message], name);
      assert.equal(scored.scoring, 'points', name);
    }
  });

  test('phase headings and where each phase starts', () => {
    const headings = (limits) => rules.score({ limits, typed: {} }).phases.map((phase) => [phase.heading, phase.first]);
    same(headings(hurtig), [['Del 1 · 10 sek', 0], ['Del 2 · 8 sek', 4], ['Del 3 · 6 sek', 8]]);
    same(headings(limitsOf('310', 'Grov')), [['Del 1 · Presisjon', 0], ['Del 2 · Duell', 6]]);
    const fin = rules.score({ limits: limitsOf('310', 'Fin'), typed: { points: [...repeat(6, '50'), '49'] } });
    same(fin.phases.map((phase) => phase.footer), ['300 / 300', '49 / 300']);
  });
});

describe('PPC cards per part', () => {
  const parts = (points, zones, tabletSeries = null) => rules.score({ limits: ppc, typed: { points, zones }, tabletSeries });

  test('totals and messages', () => {
    const cases = [
      // [name, scored, total points, total X, marked [part, metric], message]
      ['empty', parts([], []), 0, 0, [], ''],
      ['48 points with 5 X is too many X', parts(['48'], ['5']), 48, 5, [[0, 'zones']],
        'Match 1: Antall X kan ikke være høyere enn det poengsummen gir rom for.'],
      ['50 points with 5 X fits', parts(['50'], ['5']), 50, 5, [], ''],
      ['a tablet series of 50 with adjustment −2 allows 52: 5 X fit', parts(['50'], ['5'],
        [{ series: 0, points: 50, adjustment: -2 }]), 50, 5, [], ''],
      ['49 points less an adjustment of −2 leave room for 5 X', parts(['49'], ['5'],
        [{ series: 0, points: 49, adjustment: -2 }]), 49, 5, [], ''],
      ['an adjustment of +2 on 50 points leaves room for 4 X', parts(['50'], ['5'],
        [{ series: 0, points: 50, adjustment: 2 }]), 50, 5, [[0, 'zones']],
        'Match 1: Antall X kan ikke være høyere enn det poengsummen gir rom for.'],
      ['the adjustment of another part does not count', parts(['', '49'], ['', '5'],
        [{ series: 0, points: 49, adjustment: -2 }]), 49, 5, [[1, 'zones']],
        'Match 2: Antall X kan ikke være høyere enn det poengsummen gir rom for.'],
      ['the adjustment counts only for the points it was given with', parts(['49'], ['5'],
        [{ series: 0, points: 50, adjustment: -2 }]), 49, 5, [[0, 'zones']],
        'Match 1: Antall X kan ikke være høyere enn det poengsummen gir rom for.'],
      ['X without points is no relation issue', parts([''], ['3']), 0, 3, [], ''],
      ['points over the part maximum', parts(['', '181'], ['', '1']), 180, 1, [[1, 'points']], 'Match 2: Maks 180 poeng.'],
      ['X over the shots', parts(['240'], ['25']), 240, 24, [[0, 'zones']], 'Match 1: Maks 24 X.'],
      ['letters in the points', parts(['x'], ['']), 0, 0, [[0, 'points']], 'Match 1: Bruk hele tall for poeng.'],
      ['letters in the X', parts(['10'], ['1,']), 10, 0, [[0, 'zones']], 'Match 1: Bruk hele tall for X.'],
      ['every part at its maximum', parts(['240', '180', '240', '240', '300', '300'], ['24', '18', '24', '24', '30', '30']),
        1500, 150, [], ''],
    ];
    for (const [name, scored, points, zones, marked, message] of cases) {
      const found = scored.holds.flatMap((part, index) => Object.entries(part.invalid)
        .filter(([, invalid]) => invalid).map(([metric]) => [index, metric]));
      same([scored.totalPoints, scored.totalZones, found, scored.message], [points, zones, marked, message], name);
    }
  });

  test('finalizing needs every input of a part card filled', () => {
    const full = parts(['240', '180', '0', '0', '0', '0'], ['20', '10', '0', '0', '0', '0']);
    assert.equal(rules.ppcFinalizeRefusal(full), '');
    const gap = parts(['240', '180', '0', '0', '0', '0'], ['20', '', '0', '0', '0', '0']);
    assert.equal(rules.ppcFinalizeRefusal(gap),
      'Fyll inn poeng og X for alle delene før du sluttfører. Bruk 0 når det ikke er registrert poeng eller X.');
    assert.equal(rules.ppcFinalizeRefusal(rules.score({ limits: norgesfelt, typed: {} })), '', 'not a PPC card');
  });
});

describe('PPC tally cards', () => {
  const tallyCard = (limits, counts) => rules.score({ limits, layout: 'ppc', tallies: true, typed: { counts } });

  test('shots, points and the first error', () => {
    const cases = [
      // [name, limits, counts per part, points, X, error]
      ['7 X and 6 tens: 13 of 12 shots', twelveShotPart, [{ X: '7', 10: '6' }], 130, 7, 'M1 har 13 skudd. Maks er 12.'],
      ['a single count of 13', twelveShotPart, [{ X: '13' }], 0, 0, 'M1, verdi X. Oppgi et heltall fra 0 til 12.'],
      ['letters in a count', twelveShotPart, [{ 9: 'ni' }], 0, 0, 'M1, verdi 9. Oppgi et heltall fra 0 til 12.'],
      ['a full column', twelveShotPart, [{ X: '2', 10: '3', 9: '2', 8: '1', 7: '1', 0: '2', M: '1' }], 83, 2, ''],
      ['empty', twelveShotPart, [{}], 0, 0, ''],
      ['the first invalid count row by row', ppc, [{ 9: '99' }, { X: 'x' }], 0, 0,
        'M2, verdi X. Oppgi et heltall fra 0 til 18.'],
      ['an invalid count is reported before an overfull part', ppc, [{ X: '20', 10: '5' }, {}, { 8: '25' }], 250, 20,
        'M3, verdi 8. Oppgi et heltall fra 0 til 24.'],
      ['stage columns', ppc, [{}, {}, {}, {}, { M: '31' }], 0, 0, 'St. 1+2, verdi M. Oppgi et heltall fra 0 til 30.'],
    ];
    for (const [name, limits, counts, points, x, error] of cases) {
      const scored = tallyCard(limits, counts);
      same([scored.totalPoints, scored.totalZones, scored.message], [points, x, error], name);
    }
  });

  test('footers and row totals of a programme', () => {
    const read = paper.tally(ppc.parts, [{ X: '10', 10: '14' }, { X: '3', 9: '16' }, { 8: '2' }], ppc.shots);
    same(read.parts.slice(0, 3).map((part) => [part.label, part.shotsText, part.state, part.points, part.entered]),
      [['M1', '24 / 24', 'complete', 240, true], ['M2', '19 / 18', 'over', 174, true], ['M3', '2 / 24', '', 16, true]]);
    same(read.parts.slice(3).map((part) => [part.label, part.entered]),
      [['M4', false], ['St. 1+2', false], ['St. 3+4', false]]);
    same(plain(read.rows.map((row) => [row.label, row.count, row.points])),
      [['X', 13, 130], ['10', 14, 140], ['9', 16, 144], ['8', 2, 16], ['7', 0, 0], ['0', 0, 0], ['M', 0, 0]]);
    same([read.shotsText, read.total, read.xTotal], ['45 / 150', 430, 13]);
  });

  test('short labels of the parts', () => {
    const cases = [
      ['Match 1', 'M1'], ['Match 4', 'M4'], ['Match 5', 'Match 5'], ['Match 5 · del 1–2', 'St. 1+2'],
      ['Match 5 · del 3–4', 'St. 3+4'], ['Match 5 · del 2–3', 'Match 5 · del 2–3'], ['Del 1–2', 'Del 1–2'],
    ];
    for (const [title, label] of cases) assert.equal(paper.shortLabel(title), label, title);
  });

  test('which PPC cards use tallies', () => {
    const cases = [
      // [name, record, source, expected]
      ['a new manual card', { eventId: '400' }, 'manual', true],
      ['no card', null, 'manual', true],
      ['saved counts win over any source', { values: { ppcCounts: [{}], points: ['1'] } }, 'tablet', true],
      ['saved points', { values: { points: [] } }, 'manual', false],
      ['saved X', { values: { zones: [] } }, 'manual', false],
      ['tablet series', { tabletSeries: [{ series: 0, points: 50 }] }, 'manual', false],
      ['an empty tablet series list', { tabletSeries: [] }, 'manual', true],
      ['another source', {}, 'tablet', false],
    ];
    for (const [name, record, source, expected] of cases) assert.equal(paper.usesTallies(record, source), expected, name);
  });

  test('stored values, restored counts and the check before finalizing', () => {
    const counts = [{ X: '7', 10: ' 5' }, {}];
    const scored = tallyCard({ ...twelveShotPart, parts: [['Match 1', 12], ['Match 2', 18]], shots: 30 }, counts);
    const blank = { X: '', 10: '', 9: '', 8: '', 7: '', 0: '', M: '' };
    same(plain(scored.values), {
      points: ['120', ''], zones: ['7', ''], ppcCounts: [{ ...blank, X: '7', 10: ' 5' }, blank],
    });
    assert.equal(rules.ppcFinalizeRefusal(scored), 'M2 har 0 av 18 skudd. Kontroller antallet før du sluttfører.');
    const short = tallyCard(twelveShotPart, [{ X: '6', 10: '5' }]);
    assert.equal(rules.ppcFinalizeRefusal(short), 'M1 har 11 av 12 skudd. Kontroller antallet før du sluttfører.');
    assert.equal(rules.ppcFinalizeRefusal(tallyCard(twelveShotPart, [{ X: '6', 10: '6' }])), '');
    same(plain(paper.restoredCounts(scored.values, 3)), [{ ...blank, X: '7', 10: ' 5' }, blank, blank]);
    same(plain(paper.restoredCounts({ points: ['3'] }, 1)), [blank]);
  });
});

describe('PPC cards marked with a status', () => {
  const tallyCard = (limits, counts) => rules.score({ limits, layout: 'ppc', tallies: true, typed: { counts } });
  const parts = (points, zones) => rules.score({ limits: ppc, layout: 'ppc', typed: { points, zones } });

  test('a status lets a part be short of shots, never past them', () => {
    const cases = [
      // [name, scored card, status, refusal]
      ['19 shots in an 18-shot part, DNF', tallyCard(ppc, [{}, { X: '10', 10: '9' }]), 'DNF',
        'M2 har 19 av 18 skudd. Kontroller antallet før du sluttfører.'],
      ['the same card under DSQ', tallyCard(ppc, [{}, { X: '10', 10: '9' }]), 'DSQ',
        'M2 har 19 av 18 skudd. Kontroller antallet før du sluttfører.'],
      ['a part short of shots, DNF', tallyCard(ppc, [{ X: '3' }]), 'DNF', ''],
      ['nothing counted, DNS', tallyCard(ppc, [{}]), 'DNS', ''],
      ['a part card with empty inputs, DNF', parts(['240', '', '', '', '', ''], ['20', '', '', '', '', '']), 'DNF', ''],
      ['the overfilled card without a status', tallyCard(ppc, [{}, { X: '10', 10: '9' }]), '',
        'M1 har 0 av 24 skudd. Kontroller antallet før du sluttfører.'],
    ];
    for (const [name, scored, status, refusal] of cases) assert.equal(rules.ppcFinalizeRefusal(scored, status), refusal, name);
  });
});

describe('statuses and the captured card', () => {
  test('values a status leaves on the inputs', () => {
    const typed = ['6', '', ' ', '0', 'a'];
    const cases = [
      ['DNS', ['0', '0', '0', '0', '0']],
      ['DNF', ['6', '0', '0', '0', 'a']],
      ['DSQ', typed],
      ['', typed],
    ];
    for (const [status, expected] of cases) same(rules.valuesAfterStatus(status, typed), expected, status || 'none');
  });

  test('DNS asks first only when an input holds a value above 0', () => {
    const cases = [[['', '0', ' '], false], [['0', '1'], true], [['a'], false], [[' 3 '], true], [[], false]];
    for (const [texts, expected] of cases) assert.equal(rules.needsDnsConfirmation(texts), expected, JSON.stringify(texts));
  });

  test('the captured card keeps the record\'s keys first and stores the score', () => {
    const record = { registrationId: 'p-1', name: 'Kari Nordmann', id: '', exercise: 'Fin', event: 'Vårfelt', eventId: '100',
      points: 99, values: { hits: ['1'] } };
    const field = rules.score({ limits: norgesfelt, typed: holdTexts(8, { hits: ['6', ''], targets: ['4'], zones: ['5'] }) });
    const cases = [
      // [name, status, cause, scored, expected keys, points, zones, cause stored]
      ['field card', '', 'ignored', field, ['registrationId', 'name', 'id', 'exercise', 'event', 'eventId', 'points',
        'values', 'status', 'dsqCause', 'zones'], 10, 5, ''],
      ['DSQ stores 0 and the trimmed paragraph', 'DSQ', '  § 6.2 ', field, null, 0, 0, '§ 6.2'],
      ['DNF keeps the score', 'DNF', '', field, null, 10, 5, ''],
      ['points-only card stores zones 0', '', '', rules.score({ limits: hurtig, typed: { points: ['50', '48'] } }),
        ['registrationId', 'name', 'id', 'exercise', 'event', 'eventId', 'points', 'values', 'status', 'dsqCause',
          'scoring', 'zones'], 98, 0, ''],
      ['PPC stores the X total as zones', '', '', rules.score({ limits: ppc, typed: { points: ['230'], zones: ['12'] } }),
        null, 230, 12, ''],
      ['an unknown status is stored as none', 'XYZ', '', field, null, 10, 5, ''],
    ];
    for (const [name, status, cause, scored, keys, points, zones, storedCause] of cases) {
      const card = rules.capture(record, { status, dsqCause: cause, scored });
      if (keys) same(Object.keys(card), keys, name);
      same([card.points, card.zones, card.dsqCause, card.status], [points, zones, storedCause,
        ['', 'DNF', 'DNS', 'DSQ'].includes(status) ? status : ''], name);
    }
    const card = rules.capture(record, { scored: field });
    same(card.values.hits.slice(0, 2), ['6', ''], 'typed texts, an empty hold stays empty');
    assert.equal('scoring' in card, false);
    same(record.values, { hits: ['1'] }, 'the record is not changed');
  });

  test('the total shown', () => {
    same([rules.totalText('DSQ', 57), rules.totalText('DNF', 57), rules.totalText('', 0)], ['DSQ', '57', '0']);
  });
});

describe('restoring a stored card', () => {
  test('a captured card of every layout comes back with the same texts and totals', () => {
    const cases = [
      // [name, limits, layout options, typed]
      ['field', norgesfelt, {}, holdTexts(8, { hits: ['6', '5', ''], targets: ['4', ''], zones: ['3', '0'] })],
      ['T-96', t96, {}, holdTexts(16, { hits: ['5'], targets: ['4'], zones: ['3'] })],
      ['rapid fire', hurtig, {}, { points: ['50', '', '47', ...repeat(9, '')] }],
      ['PPC parts', ppc, { record: { values: { points: [] } } }, { points: ['230', '', '', '', '', ''], zones: ['12', '', '', '', '', ''] }],
      ['PPC tallies', ppc, { record: null }, { counts: [{ X: '10', 10: '14' }, {}, {}, {}, {}, {}] }],
    ];
    for (const [name, limits, options, typed] of cases) {
      const layout = rules.layoutOf(limits, options);
      const scored = rules.score({ limits, layout: layout.layout, tallies: layout.ppcTallies === 'true', typed, exercise: 'Fin' });
      const card = rules.capture({ name: 'Kari Nordmann' }, { scored });
      const again = rules.restoredTexts(rules.layoutOf(limits, { ...options, record: card }), card.values);
      const rescored = rules.score({ limits, layout: layout.layout, tallies: layout.ppcTallies === 'true', typed: again });
      same([rescored.totalPoints, rescored.totalZones, rescored.values], [scored.totalPoints, scored.totalZones,
        plain(scored.values)], name);
    }
  });

  test('texts of older or partial records', () => {
    const points = rules.layoutOf(mix200);
    const cases = [
      // [name, layout, values, expected]
      ['points-only from hits and targets', points, { hits: ['4', '', '', 3], targets: ['3', '', '2', ''] },
        { points: ['7', '', '2', '3', '', '', '', ''] }],
      ['points-only prefers saved points', points, { points: ['20'], hits: ['4'] }, { points: ['20', ...repeat(7, '')] }],
      ['missing values', rules.layoutOf(norgesfelt), undefined, { hits: repeat(8, ''), targets: repeat(8, ''), zones: repeat(8, '') }],
      ['stored numbers become texts', rules.layoutOf(ppc, { record: { values: { points: [] } } }), { points: [240], zones: [24] },
        { points: ['240', '', '', '', '', ''], zones: ['24', '', '', '', '', ''] }],
    ];
    for (const [name, layout, values, expected] of cases) same(rules.restoredTexts(layout, values), expected, name);
  });
});

describe('draft key of a card', () => {
  const card = (extra) => ({ name: 'Kari Nordmann', id: '', exercise: 'Fin', event: 'Vårfelt', eventId: '100', ...extra });

  test('two cards share a key only when they are the same athlete\'s card', () => {
    const cases = [
      // [name, first, second, same key]
      ['two athletes without shooter ids, two registrations', card({ registrationId: 'p-1' }),
        card({ registrationId: 'p-2', name: 'Ola Nordmann' }), false],
      ['namesakes without shooter ids, two registrations', card({ registrationId: 'p-1' }), card({ registrationId: 'p-2' }),
        false],
      ['the same registration reopened', card({ registrationId: 'p-1', values: {} }), card({ registrationId: 'p-1' }), true],
      ['no registration, no shooter ids, two athletes', card({}), card({ name: 'Ola Nordmann' }), false],
      ['no registration, the same shooter id', card({ id: '123' }), card({ id: '123', name: 'K. Nordmann' }), true],
      ['another exercise', card({ id: '123' }), card({ id: '123', exercise: 'Grov' }), false],
      ['another event', card({ id: '123' }), card({ id: '123', event: 'Høstfelt' }), false],
      ['dashes inside the parts do not meet', card({ id: 'a-b', exercise: 'c' }), card({ id: 'a', exercise: 'b-c' }), false],
      ['an empty event is the same as none', card({ id: '7', event: '' }), card({ id: '7', event: undefined }), true],
    ];
    for (const [name, first, second, same] of cases) {
      assert.equal(currentResultKey(first) === currentResultKey(second), same, name);
    }
  });
});
