// The shot editor's rules under node: which series can be corrected, valid shot lists, the
// state a series opens with, reading the editor with its first failing rule, the changed and
// corrected marks, and applying a correction to the series entries and inner tens of a card.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageScripts } from './page-scripts.mjs';

const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
const same = (actual, expected, message) => assert.deepEqual(plain(actual), expected, message);
const { seriesShotRules: rules } = loadPageScripts(['page-src/core/series-shot-rules.js'], ['seriesShotRules']);

const hurtigLimits = { scoring: 'points', points: Array(12).fill(50),
  phases: [{ seconds: 10, series: 2, maxPerSeries: 50 }, { label: 'Duell', series: 1, maxPerSeries: 50, shotsPerSeries: 5 }] };
const ppcLimits = { scoring: 'ppc', parts: [['Match 1', 12], ['Match 2', 6]], shots: 18, points: [120, 60], zones: [12, 6] };
const [firstSeries] = rules.correctableSeries(hurtigLimits, { shotsPerSeries: 5 });
const ppcPart = rules.correctableSeries(ppcLimits)[1];

describe('correctable series and shot lists', () => {
  test('one per phase series of a points card, one per part of a PPC card, none when blocked', () => {
    same(rules.correctableSeries(hurtigLimits, { shotsPerSeries: 4 }).map(({ index, title, label, shots, max }) => [index, title, label, shots, max]), [
      [0, 'Serie 1', 'Del 1 · 10 sekunder', 4, 50], [1, 'Serie 2', 'Del 1 · 10 sekunder', 4, 50], [2, 'Serie 3', 'Del 2 · Duell', 5, 50]]);
    assert.equal(rules.correctableSeries({ ...hurtigLimits, phases: [{ seconds: 8, series: 1, maxPerSeries: 50 }] })[0].shots, 5);
    same(rules.correctableSeries(ppcLimits).map(({ title, label, shots, max }) => [title, label, shots, max]),
      [['Match 1', 'Match 1', 12, 120], ['Match 2', 'Match 2', 6, 60]]);
    same(rules.correctableSeries(hurtigLimits, { blocked: true }), []);
    same(rules.correctableSeries({ scoring: 'points', points: [50, 50] }), []);
    same(rules.correctableSeries({ hits: [6], targets: [6], zones: [6] }), []);
  });

  test('valid shot lists', () => {
    const cases = [[['X', 10, 0, 5, 9], 5, true], [[11], 1, false], [[1, 2], 3, false], [['x'], 1, false], [[1.5], 1, false],
      [['5'], 1, false], [null, 0, false], [[], 0, true]];
    for (const [shots, count, valid] of cases) assert.equal(rules.validShots(shots, count), valid, JSON.stringify(shots));
  });
});

describe('opening and reading the editor', () => {
  test('a series with valid shots opens with them; one without with the typed total', () => {
    const opened = rules.openSeries(firstSeries, { series: 0, points: 42, inner: 0, shots: [10, 9, 'X', 8, 7], adjustment: -2,
      correctionNote: 'Trekk' }, { pointsText: '42' });
    same(opened.fields, { shots: [10, 9, 'X', 8, 7], sumOnly: '44', innerOnly: '1', adjustment: '-2', note: 'Trekk', adjustmentOpen: true });
    same(opened.texts, { heading: 'Serie 1 · Korriger enkeltskudd', series: 'Del 1 · 10 sekunder', before: 'Før: 42 poeng · 1 innertreff',
      legend: 'Samme visning som i appen: X = tier, 0 = innertreff. Bom gir null poeng.' });
    const ppc = rules.openSeries(ppcPart, null, { pointsText: '', xText: '3' });
    same([ppc.fields.shots.length, ppc.fields.sumOnly, ppc.fields.innerOnly, ppc.before.hadTotal, ppc.texts.series, ppc.texts.before,
      ppc.texts.legend], [6, '0', '3', false, '6 skudd', 'Før: 0 poeng · 3 X', 'X = innertreff. Bom gir null poeng.']);
    same(rules.shotOptions(firstSeries).map(([, text]) => text).filter((text) => !/^[1-9]$/.test(text)),
      ['Ikke registrert', 'Bom', '10 poeng (X)', 'Innertreff (0)']);
    same(rules.shotOptions(ppcPart).slice(-2), [['10', '10'], ['X', 'X (innertreff)']]);
  });

  test('the first failing rule gives the message', () => {
    const fields = (extra) => ({ shots: ['', '', '', '', ''], sumOnly: '', innerOnly: '', adjustment: '0', ...extra });
    const cases = [
      [fields({ shots: ['10', '9', 'X', '8', '8'] }), '', 45],
      [fields({ shots: ['10', '9', '10', '', ''] }), 'Fyll inn alle 5 skuddene, eller velg «Ikke registrert» for alle og før bare summen.'],
      [fields({ sumOnly: '45', innerOnly: '4' }), '', 45],
      [fields({ sumOnly: '45', innerOnly: '5' }), 'Kontroller antall innertreff (0–5).'],
      [fields({ sumOnly: '45', innerOnly: '' }), 'Kontroller antall innertreff (0–5).'],
      [fields({ sumOnly: '' }), 'Oppgi en heltallssum fra 0 til 50.'],
      [fields({ sumOnly: '51', innerOnly: '0' }), 'Oppgi en heltallssum fra 0 til 50.'],
      [fields({ sumOnly: '4.5', innerOnly: '0' }), 'Oppgi en heltallssum fra 0 til 50.'],
      [fields({ shots: ['10', '10', '10', '10', '9'], adjustment: '-2' }), '', 47],
      [fields({ shots: ['10', '10', '10', '10', '9'], adjustment: '\u22122' }), '', 47],
      [fields({ shots: ['10', '10', '10', '10', '9'], adjustment: '+2' }), 'Etter justering må summen være et heltall fra 0 til 50.'],
      [fields({ sumOnly: '1', innerOnly: '0', adjustment: '-2' }), 'Etter justering må summen være et heltall fra 0 til 50.'],
      [fields({ sumOnly: '1', innerOnly: '0', adjustment: '' }), 'Etter justering må summen være et heltall fra 0 til 50.'],
    ];
    for (const [input, error, total] of cases) {
      const read = rules.readDraft(firstSeries, input);
      assert.equal(read.error, error, JSON.stringify(input));
      if (!error) assert.equal(read.total, total, JSON.stringify(input));
    }
    assert.equal(rules.readDraft(ppcPart, { shots: Array(6).fill(''), sumOnly: '48', innerOnly: '5', adjustment: '0' }).error,
      'Kontroller antall X (0–6).');
  });
});

describe('marks and applying a correction', () => {
  const tabletEntry = { series: 0, points: 44, inner: 1, shots: [10, 9, 'X', 8, 7], positions: [[1, 2]], adjustment: 0 };
  const otherEntry = { series: 1, points: 48, inner: 2 };

  test('a changed tablet shot marks that shot and the total, keeps the shots and drops the positions', () => {
    const opened = rules.openSeries(firstSeries, tabletEntry, { pointsText: '44' });
    const draft = rules.readDraft(firstSeries, { ...opened.fields, shots: ['10', '9', 'X', '8', '8'] });
    same(rules.marks(opened.before, draft), { shots: [false, false, false, false, true].map((changed) => ({ changed, corrected: changed })),
      total: true });
    assert.equal(rules.isChanged(opened.before, draft, opened.fields.note), true);
    const applied = rules.apply(firstSeries, { entries: [tabletEntry, otherEntry] }, opened.before, draft, '  ');
    same(applied.entry, { series: 0, points: 45, inner: 1, shots: [10, 9, 'X', 8, 8], adjustment: 0, correctionNote: '',
      correctionMarks: { shots: [4], total: true } });
    same(applied.entries, plain([applied.entry, otherEntry]));
    assert.equal(applied.innerTens, 3);
    assert.equal(applied.status,
      'Serie 1: 45 poeng · 1 innertreff. Enkeltskuddene er beholdt. Lagre kladd eller sluttfør resultatet for å lagre endringen.');
  });

  test('an adjustment on the same shots marks only the total; earlier marks stay', () => {
    const marked = { ...tabletEntry, correctionMarks: { shots: [1], total: false } };
    const opened = rules.openSeries(firstSeries, marked, { pointsText: '44' });
    const draft = rules.readDraft(firstSeries, { ...opened.fields, adjustment: '-2' });
    const applied = rules.apply(firstSeries, { entries: [marked], innerTens: 7 }, opened.before, draft, 'Trekk');
    same([applied.entry.points, applied.entry.adjustment, applied.entry.correctionNote, applied.entry.correctionMarks, applied.innerTens],
      [42, -2, 'Trekk', { shots: [1], total: true }, 7]);
  });

  test('a hand-typed sum without shots: no shots stored, the entry appended, inner tens from the entries', () => {
    const opened = rules.openSeries(firstSeries, null, { pointsText: '' });
    assert.equal(rules.isChanged(opened.before, rules.readDraft(firstSeries, opened.fields), opened.fields.note), false);
    const draft = rules.readDraft(firstSeries, { ...opened.fields, sumOnly: '45', innerOnly: '4' });
    same(rules.marks(opened.before, draft).total, false);
    const applied = rules.apply(firstSeries, { entries: [otherEntry], innerTens: null }, opened.before, draft, '');
    same(applied.entries, [otherEntry, { series: 0, points: 45, inner: 4, adjustment: 0, correctionNote: '' }]);
    assert.equal(applied.innerTens, 6);
    assert.equal(applied.status, 'Serie 1: 45 poeng · 4 innertreff. Lagre kladd eller sluttfør resultatet for å lagre endringen.');
    // Shots typed where none were recorded mark no shot as corrected.
    const typed = rules.readDraft(firstSeries, { ...opened.fields, shots: ['10', '9', '8', '7', '6'] });
    same(rules.apply(firstSeries, { entries: [] }, opened.before, typed, '').entry.correctionMarks, undefined);
  });

  test('inner tens never drop below 0', () => {
    const opened = rules.openSeries(ppcPart, { series: 1, points: 50, inner: 5 }, { pointsText: '50', xText: '5' });
    const draft = rules.readDraft(ppcPart, { ...opened.fields, sumOnly: '50', innerOnly: '0' });
    assert.equal(rules.apply(ppcPart, { entries: [{ series: 1, points: 50, inner: 5 }], innerTens: 2 }, opened.before, draft, '').innerTens, 0);
  });
});
