// The Megalink receipt's pure rules and the shot drawing's geometry under node: when a card is
// ready, which scores pass paused files, the approved result made from a card (DSQ with its
// cause, DNS with 0), whether an approved result still matches its card, the table texts, the
// target scale and ring labels per target kind, and the replay's choice of timing.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  scoreIsReady, laneOfFileName, scoresPastPausedFiles, seriesByIndex, approvedResult, approvedScore,
  approvedScoreUnchanged, receivedCount, receiptStatusText, approvalText, correctionText,
} from '../../page-src/features/megalink/receipt-rules.mjs';
import {
  targetScale, ringLabels, replayPlan, hasPosition, shotTimeText, targetKind,
} from '../../outputs/megalink/shot-replay.js';

const entry = (series, points, complete = true) => ({
  series, points, inner: 1, shots: ['X', 10, 9, 9, 10], positions: [], complete,
});
const twelve = (complete = true) => Array.from({ length: 12 }, (_, index) => entry(index, 48, complete || index < 11));

describe('receipt rules', () => {
  test('a card is ready with a status, or with every series complete', () => {
    const cases = [
      [{ status: 'DNS', series: [] }, true],
      [{ status: '', series: twelve() }, true],
      [{ status: '', series: twelve(false) }, false],
      [{ status: '', series: [...twelve().slice(0, 11), null] }, false],
      [{ status: '', series: [] }, false],
      [null, false],
    ];
    for (const [score, ready] of cases) assert.equal(scoreIsReady(score), ready, JSON.stringify(score)?.slice(0, 60));
  });

  test('a paused file without a lane blocks every score; one with a lane blocks only that lane', () => {
    const roster = [{ registrationId: 'a', lane: 1 }, { registrationId: 'b', lane: 2 }, { registrationId: 'c', lane: 3 }];
    const scores = { a: { points: 1 }, b: { points: 2 }, c: { points: 3 } };
    const cases = [
      [[], ['a', 'b', 'c']],
      [['r-abc---r07#2.txt'], ['a', 'c']],
      [['R-ABC---R07#2.TXT', 'r-abc---r07#3.txt'], ['a']],
      [['r-abc---r07.txt'], []],
      [['r-abc---r07#1.txt', 'r-abc---r+07#.txt'], []],
    ];
    for (const [paused, kept] of cases) assert.deepEqual(Object.keys(scoresPastPausedFiles(scores, paused, roster)), kept, paused.join());
    assert.deepEqual(['r-a---r7#12.txt', 'r-a---r7.txt', 'r-a---r7#.txt'].map(laneOfFileName), [12, null, null]);
  });

  test('approval makes the result from the registration and its card', () => {
    const registration = { registrationId: 'r1', eventId: '601', name: 'Kari Nordmann', exercise: 'Fin', startGroup: 3, startPlace: 1 };
    const series = [entry(0, 47), null, entry(2, 50)];
    const plain = approvedResult(registration, { status: '', note: 'Fin serie', series, points: 97, inner: 2 }, 3);
    assert.equal(plain.resultId, 'megalink-r1');
    assert.equal(plain.resultSource, 'megalink');
    assert.deepEqual(plain.values, { points: ['47', '', '50'] });
    assert.equal(plain.points, 97);
    assert.equal(plain.dsqCause, '');
    assert.deepEqual(plain.tabletSeries.map((item) => item.series), [0, 2]);
    assert.deepEqual(plain.megalinkApprovedStatus, ['', '']);
    assert.equal(plain.startPlace, 1);
    assert.equal('megalinkCorrections' in plain, false);

    const cases = [
      [{ status: 'DSQ', note: '<b>Regel 8.4</b>', points: 44 }, 0, '<b>Regel 8.4</b>'],
      [{ status: 'DNS', note: 'Syk', points: 0 }, 0, ''],
      [{ status: 'DNF', note: '', points: 31 }, 31, ''],
    ];
    for (const [card, points, cause] of cases) {
      const result = approvedResult(registration, { series: [], inner: 0, ...card }, 12);
      assert.equal(result.status, card.status);
      assert.equal(result.points, points, card.status);
      assert.equal(result.dsqCause, cause, card.status);
      assert.deepEqual(result.megalinkApprovedStatus, [card.status, cause]);
    }
    const corrected = approvedScore({ status: '', series, points: 97, inner: 2, megalinkCorrections: { 0: { points: 48, pointsAfter: 47, shots: {} } } }, 3);
    assert.deepEqual(corrected.megalinkCorrections, { 0: { points: 48, pointsAfter: 47, shots: {} } });
  });

  test('an approved result edited in the program stays while its card is the same', () => {
    const card = { status: '', series: [entry(0, 47)], points: 47, inner: 1 };
    const result = approvedResult({ registrationId: 'r1' }, card, 1);
    const edited = { ...result, values: { points: ['45'] }, points: 45 };
    assert.equal(approvedScoreUnchanged(edited, approvedScore(card, 1)), true);
    const changed = { ...card, series: [{ ...entry(0, 48), shots: ['X', 10, 10, 9, 10] }], points: 48 };
    assert.equal(approvedScoreUnchanged(edited, approvedScore(changed, 1)), false);
    assert.equal(approvedScoreUnchanged(edited, approvedScore({ ...card, status: 'DSQ', note: 'Regel' }, 1)), false);
    // A result from before the approved status was kept compares its own status and cause.
    const older = { ...result };
    delete older.megalinkApprovedStatus;
    assert.equal(approvedScoreUnchanged(older, approvedScore(card, 1)), true);
  });

  test('table texts', () => {
    const ready = { status: '', series: twelve(), received: 12 };
    const running = { status: '', series: twelve(false), received: 11 };
    const cases = [
      [null, null, 'Venter', 0],
      [null, running, 'Pågår', 11],
      [null, ready, 'Klar til godkjenning', 12],
      [null, { status: 'DNS', series: [], received: 0 }, 'DNS', 0],
      [{ status: '', tabletSeries: twelve() }, running, 'Godkjent', 12],
      [{ status: 'DSQ', tabletSeries: [] }, ready, 'DSQ', 0],
    ];
    for (const [result, receipt, status, received] of cases) {
      assert.equal(receiptStatusText(result, receipt), status);
      assert.equal(receivedCount(result, receipt), received, status);
    }
    assert.deepEqual(seriesByIndex([entry(2, 40), entry(0, 41)], 4).map((item) => item?.points ?? null), [41, null, 40, null]);
    assert.equal(approvalText(1), 'Ett godkjent resultat er lagret i Resultatliste.');
    assert.equal(approvalText(2), '2 godkjente resultater er lagret i Resultatliste.');
    assert.equal(correctionText(0, [], false), 'Ingen nye rettelser for godkjente resultater i laget.');
    assert.equal(correctionText(1, [3, 5], true), 'Ett godkjent resultat er oppdatert fra ML-Leder.'
      + ' Skytekort på skive 3, 5 er fortsatt ufullstendige. Se gjenværende filfeil under Innstillinger → Megalink.');
    assert.equal(correctionText(4, [], false), '4 godkjente resultater er oppdatert fra ML-Leder.');
  });
});

describe('shot drawing', () => {
  test('the scale is 94 % of half the width over the outer ring or the farthest shot', () => {
    const cases = [
      [220, 'rapid', [], 0.94 * 110 / 250],
      [220, 'rapid', [{ x: 0, y: 300 }], 0.94 * 110 / 300],
      [720, 'precision', [{ x: 30, y: 40 }], 0.94 * 360 / 250],
      [720, 'air-pistol', [], 0.94 * 360 / 77.75],
      [720, 'air-pistol', [{ x: 60, y: 80 }], 0.94 * 360 / 100],
      // A hidden shot or one without position does not widen the drawing.
      [220, 'air-pistol', [{ x: 0, y: 500, showOnTarget: false }, { x: null, y: 900 }], 0.94 * 110 / 77.75],
    ];
    for (const [width, kind, shots, scale] of cases) assert.ok(Math.abs(targetScale(width, kind, shots) - scale) < 1e-12, `${kind} ${JSON.stringify(shots)}`);
  });

  test('ring labels per target kind', () => {
    const values = (kind) => ringLabels(kind).map((label) => label.value);
    assert.deepEqual(values('rapid'), [10, 9, 8, 7, 6, 5]);
    assert.deepEqual(values('precision'), [10, 9, 8, 7, 6, 5, 4, 3, 2, 1]);
    assert.deepEqual(values('air-pistol'), [8, 7, 6, 5, 4, 3, 2, 1]);
    assert.deepEqual(ringLabels('rapid').slice(0, 2).map((label) => label.radius), [37.5, 70]);
    assert.deepEqual(ringLabels('precision').slice(0, 2).map((label) => label.radius), [18.75, 37.5]);
    assert.deepEqual(ringLabels('air-pistol').slice(0, 1).map((label) => label.radius), [17.75]);
    assert.deepEqual(['air-pistol', 'precision', 'duell', undefined].map(targetKind), ['air-pistol', 'precision', 'rapid', 'rapid']);
  });

  test('the replay plays real times only when all are within 60 s and never decrease', () => {
    const shots = (...times) => times.map((time, index) => ({ nr: index + 1, ...(time === null ? {} : { timeSeconds: time }) }));
    const cases = [
      [shots(1.0, 2.5, 4.0), true, [1000, 1500, 1500]],
      [shots(2.1, 4.0, 3.5), false, [500, 500, 500]],
      [shots(1.0, 61), false, [500, 500]],
      [shots(0, 60, 60), true, [0, 60000, 0]],
      [shots(1.0, null, 3.0), false, [500, 500, 500]],
    ];
    for (const [list, real, delays] of cases) assert.deepEqual(replayPlan(list), { real, delays }, JSON.stringify(list));
  });

  test('positions and times as shown', () => {
    assert.deepEqual([{ x: 1, y: 2 }, { x: 1, y: null }, { x: 0, y: 0, showOnTarget: false }, null].map(hasPosition), [true, false, false, false]);
    assert.equal(shotTimeText({ timeSeconds: 2.1 }), '2,10 s');
    assert.equal(shotTimeText({}), '–');
  });
});
