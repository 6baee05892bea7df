// The texts of the read-only rapid-fire athlete card, run under node: the header and score
// lines without their empty parts, the totals of the card and its phases, the shot labels and
// the hover help of a deviating series.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { loadRules } from './page-scripts.mjs';

const card = loadRules('hurtig-card.js');

const twelve = (...scores) => [...scores, ...Array(12 - scores.length).fill(null)];

describe('rapid-fire athlete card texts', () => {
  test('header line without its empty parts', () => {
    const cases = [
      [{ club: 'Fjellskytterne', lane: 4, exercise: 'Fin', classCode: 'V55' }, 'Fjellskytterne · Skive 4 · Fin · Klasse V55'],
      [{ club: 'Fjellskytterne', lane: '', exercise: 'Fin', classCode: '' }, 'Fjellskytterne · Fin'],
      [{ lane: 7 }, 'Skive 7'],
      [{ club: ' ', exercise: 'Grov', classCode: 'A' }, 'Grov · Klasse A'],
      [{}, ''],
    ];
    for (const [athlete, expected] of cases) assert.equal(card.headerLine(athlete), expected, JSON.stringify(athlete));
  });

  test('score line and total', () => {
    const cases = [
      // [name, athlete, score line]
      ['total and inner given', { status: '', total: 287, inner: 9, scores: twelve(48) }, '287 poeng · 9 innertreff'],
      ['total of the received series', { scores: twelve(48, 0, null, 47) }, '95 poeng · – innertreff'],
      ['nothing received', { scores: twelve() }, '– poeng · – innertreff'],
      ['no scores at all', {}, '– poeng · – innertreff'],
      ['a status leads', { status: 'DNF', scores: twelve(50), inner: 0 }, 'DNF · 50 poeng · 0 innertreff'],
      ['a total of 0 is a total', { total: 0, scores: twelve(12) }, '0 poeng · – innertreff'],
    ];
    for (const [name, athlete, expected] of cases) assert.equal(card.scoreLine(athlete), expected, name);
  });

  test('phases of four series with their totals', () => {
    const athlete = { scores: twelve(50, 49, 48, 47, 46, null, null, null, null, 0) };
    assert.deepEqual(card.phases(athlete).map((phase) => [phase.heading, phase.duration, phase.first, phase.total]), [
      ['Del 1 ', '10 sekunder', 0, '194'], ['Del 2 ', '8 sekunder', 4, '46'], ['Del 3 ', '6 sekunder', 8, '0'],
    ]);
    assert.deepEqual(card.phases({}).map((phase) => phase.total), ['–', '–', '–']);
  });

  test('shot labels as the tablets show them', () => {
    const cases = [['X', '0'], ['x', '0'], [10, 'X'], ['10', 'X'], [0, 'Bom'], [9, '9'], [null, '–'], [undefined, '–'], ['', '–']];
    for (const [shot, label] of cases) assert.equal(card.shotLabel(shot), label, String(shot));
  });

  test('hover help of a deviating series counts the series over the phases', () => {
    assert.equal(card.deviationTitle(0, 0, 'Trekk 2'), 'Serie 1 · Avvik fra nettbrett · Trekk 2');
    assert.equal(card.deviationTitle(2, 3, 'Skivefeil'), 'Serie 12 · Avvik fra nettbrett · Skivefeil');
  });
});
