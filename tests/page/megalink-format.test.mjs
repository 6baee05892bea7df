// The Megalink exchange format under node: the start list written byte for byte, score cards read
// back (complete, partial, statuses, shot values, deductions, the three placements), refusals with
// their texts, several result files for one relay, the start-list check and correction tracking.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  startList, startListFileName, verifyStartList, readResults, readScoreCard, readShot, decodeFileText,
  megalinkProgramForExercise, trackSeriesCorrections, cleanText, readInteger, STAGE_JSON, STAGE_CARDS,
} from '../../outputs/megalink/format.mjs';

const b64 = (text) => Buffer.from(text, 'utf8').toString('base64');
const person = (lane, name, extra = {}) => {
  const cut = name.lastIndexOf(' ');
  return {
    registrationId: `r${lane}`, lane, number: 700 + lane, name,
    firstName: cut < 0 ? '' : name.slice(0, cut), lastName: cut < 0 ? name : name.slice(cut + 1),
    club: 'Eksempel PK', skillClass: '1', exercise: 'Fin', ...extra,
  };
};
const roster = [person(3, 'Kari Nordmann'), person(4, 'Ola Hansen', { exercise: 'Grov', skillClass: '3' }), person(5, 'Per')];

const shot = (nr, idx, vm, c = 0) => ({ Nr: nr, Idx: idx, Vm: vm, C: c });
const series = (ser, shots, extra = {}) => ({ Ser: ser, Shots: shots, ...extra });
const fiveShots = (ser, first, firstIdx, values = [10, 9, 9, 10, 9]) =>
  series(ser, values.map((v, i) => shot(first + i, firstIdx + i, v)));
const resultFile = (cards, { ecd = 'abc', rel = 7, eva = '' } = {}) => JSON.stringify({
  Typ: 'Results', Event: [{ Ecd: ecd, Eva: eva, Pha: '', Stg: '', Relay: [{ Rel: rel, Score: cards }] }],
});
const hurtig = megalinkProgramForExercise('hurtig', 'Fin');

describe('start list', () => {
  test('three athletes give the exact file text', () => {
    const time = new Date(2025, 4, 17, 9, 5, 7); // local time
    const text = JSON.stringify(startList('abc', 7, roster, time, 'hurtig'), null, 2);
    const expectedPerson = (fp, snr, giv, fam, nam, cla, dis) => [
      '            {',
      `              "FP": "${fp}",`,
      '              "Rel": 7,',
      `              "Snr": ${snr},`,
      `              "Giv": "${giv}",`,
      `              "Fam": "${fam}",`,
      `              "Nam": "${nam}",`,
      '              "Clb": "Eksempel PK",',
      `              "Cla": "${cla}",`,
      `              "Dis": "${dis}"`,
      '            }',
    ];
    const expected = [
      '{', '  "Typ": "StartList",', '  "Ver": "1.0",', '  "Dat": "2025.05.17",', '  "Tim": "09:05:07",',
      '  "Event": [', '    {', '      "Ecd": "abc",', '      "Eva": "",', '      "Pha": "",', '      "Stg": "",',
      '      "Relay": [', '        {', '          "Rel": 7,', '          "Name": [',
      ...expectedPerson('3', 703, 'Kari', 'Nordmann', 'Kari Nordmann', '1', '60 skudd fin'), 
      ...expectedPerson('4', 704, 'Ola', 'Hansen', 'Ola Hansen', '3', '60 skudd grov'),
      ...expectedPerson('5', 705, '', 'Per', 'Per', '1', '60 skudd fin'),
      '          ]', '        }', '      ]', '    }', '  ]', '}',
    ].join('\n').replace(/\}\n {12}\{/g, '},\n            {');
    assert.equal(text, expected);
  });

  test('disciplines, air-pistol variants and file names', () => {
    const cases = [
      ['hurtig', 'Grov', '60 skudd grov', 12, 5],
      ['nais', 'Fin', '30 skudd Fin', 6, 5],
      ['fin-grov-vm', 'Grov', 'Center Prec+Rapid', 12, 5],
      ['standardpistol', 'Fin', '', 12, 5],
      ['silhuett', 'Silhuettpistol', '30+30 skudd', 12, 5],
      ['fripistol', 'Fripistol', '60 Pistol', 6, 10],
      ['luftpistol', 'Luftpistol 40', '40 Pistol', 4, 10],
      ['luftpistol', 'Luftpistol 60', '60 Pistol', 6, 10],
    ];
    for (const [id, exercise, discipline, count, per] of cases) {
      const program = megalinkProgramForExercise(id, exercise);
      assert.deepEqual([program.discipline, program.seriesCount, program.shotsPerSeries], [discipline, count, per], `${id} ${exercise}`);
    }
    assert.equal(megalinkProgramForExercise('luftpistol', 'Luftpistol 40').targetType, 'ISSF10P');
    assert.throws(() => megalinkProgramForExercise('luftpistol', 'Fin'), { message: 'Velg Luftpistol 40 eller Luftpistol 60 på påmeldingen.' });
    assert.throws(() => startList('abc', 7, [person(3, 'Kari Nordmann')], new Date(), 'luftpistol'),
      { message: 'Velg Luftpistol 40 eller Luftpistol 60 på påmeldingen.' });
    assert.deepEqual([3, 7, 120].map((group) => startListFileName('abc', group)), ['S-abc---R03.txt', 'S-abc---R07.txt', 'S-abc---R120.txt']);
  });

  test('a start list found in the folder is checked against the roster', () => {
    const own = JSON.stringify(startList('abc', 7, roster, new Date(), 'hurtig'), null, 2);
    assert.equal(verifyStartList(b64(own), 'abc', 7, roster, 'hurtig'), true);
    assert.equal(verifyStartList({ text: '\uFEFF' + own }, 'ABC', 7, roster, 'hurtig'), true);
    const differs = 'Startlista i mappen avviker fra det klargjorte laget. Kontroller øvelses-ID og mappe.';
    const relay = 'Filens øvelses-ID eller startlag stemmer ikke med valget i Quorvalinde.';
    const renamed = own.replace('"Nam": "Per"', '"Nam": "Pål"');
    const cases = [
      [own, 'abc', 7, roster.slice(0, 2), 'hurtig', differs],
      [renamed, 'abc', 7, roster, 'hurtig', differs],
      [own, 'abc', 8, roster, 'hurtig', relay],
      [own, 'abd', 7, roster, 'hurtig', relay],
      // The discipline counts except on the hurtig programme.
      [own, 'abc', 7, roster, 'nais', differs],
      ['{"Typ":', 'abc', 7, roster, 'hurtig', 'Fila inneholder ikke gyldig JSON.'],
    ];
    for (const [text, id, group, list, program, message] of cases) {
      assert.throws(() => verifyStartList({ text }, id, group, list, program), { message }, `${id} ${group} ${program}`);
    }
  });
});

describe('shots', () => {
  test('values, inner tens, positions and times', () => {
    const cases = [
      // [raw shot, value, inner, showOnTarget, x, y, timeSeconds]
      [{ Nr: 1, Idx: 1, Vm: 'X', C: 1, X: '1,2', Y: '-0,8', T: 1.52 }, 10, true, true, 1.2, -0.8, 1.52],
      [{ Nr: 1, Vm: '10*' }, 10, true, true, null, null, undefined],
      [{ Nr: 1, Vm: 10, C: 1 }, 10, true, true, null, null, undefined],
      [{ Nr: 1, Vm: 10, C: 0, X: '20.5', Y: -5.5 }, 10, false, true, 20.5, -5.5, undefined],
      [{ Nr: '2', Vm: 'm' }, 0, false, true, null, null, undefined],
      [{ Nr: 1, Vm: ' 9 ', T: '3.7' }, 9, false, true, null, null, undefined],
      [{ Nr: 1, Vm: 0, Vd: 10.99 }, 0, false, false, null, null, undefined],
      [{ Nr: 1, Vm: 'M', Vd: 10.99 }, 0, false, true, null, null, undefined],
    ];
    for (const [raw, value, inner, showOnTarget, x, y, time] of cases) {
      const read = readShot(raw);
      assert.deepEqual([read.value, read.inner, read.showOnTarget, read.x, read.y, read.timeSeconds],
        [value, inner, showOnTarget, x, y, time], JSON.stringify(raw));
    }
    for (const raw of [{ Nr: 1, Vm: 11 }, { Nr: 1, Vm: 'XX' }, { Vm: 9 }, { Nr: 0, Vm: 9 }, { Nr: 1, Vm: 9, C: 2 }, { Nr: 1, Vm: 9.5 }]) {
      assert.throws(() => readShot(raw), { message: 'Resultatfila inneholder en ukjent skuddverdi.' }, JSON.stringify(raw));
    }
  });

  test('integers and cleaned texts', () => {
    assert.deepEqual([7, ' 12 ', '7a', 7.5, '-3', null, 2 ** 60].map(readInteger), [7, 12, null, null, null, null, null]);
    assert.equal(cleanText('a\u0000b\u001Fc\u007F '), 'a b c');
    assert.equal(cleanText('x'.repeat(200)).length, 160);
  });
});

describe('score cards', () => {
  test('complete, partial, deductions, statuses and refusals', () => {
    const complete = { Pts: 47, Cen: 1, Series: [series(1, [shot(1, 1, 'X', 1), shot(2, 2, 9), shot(3, 3, 9), shot(4, 4, 10), shot(5, 5, 9)], { Pts: 47, Cen: 1 })] };
    const read = readScoreCard(complete, hurtig);
    assert.deepEqual(read.series[0].shots, ['X', 9, 9, 10, 9]);
    assert.deepEqual([read.status, read.received, read.points, read.inner, read.shotCount, read.series[0].complete], ['', 1, 47, 1, 5, true]);
    assert.equal(read.series.slice(1).every((entry) => entry === null), true);

    const deducted = readScoreCard({ Series: [fiveShots(1, 1, 1, [10, 10, 10, 10, 10]).valueOf()].map((s) => ({ ...s, Pts: 47 })) }, hurtig);
    assert.equal(deducted.series[0].points, 47);

    const dsq = readScoreCard({ Rem: 'dsq', Com: 'Regel 8.7', Series: [] }, hurtig);
    assert.deepEqual([dsq.status, dsq.note, dsq.received, dsq.series.every((e) => e === null)], ['DSQ', 'Regel 8.7', 0, true]);
    assert.equal(readScoreCard({ Rem: 'DNS', Series: [] }, hurtig).status, 'DNS');
    assert.equal(readScoreCard({ Rem: 'NONE', Series: [] }, hurtig).status, '');

    const refusals = [
      [{ Rem: 'XYZ', Series: [] }, hurtig, 'ML-Leder sendte en ukjent resultatstatus. Kontroller skytekortet.'],
      [{ Tgt: 'ISSF10P', Series: [] }, megalinkProgramForExercise('fripistol', 'Fripistol'), 'Skytekortet gjelder en annen skivetype. Kontroller disiplinen i ML-Leder.'],
      [{ Series: [{ ...fiveShots(1, 1, 1), Pts: 52 }] }, hurtig, 'Seriesum eller innertreff i ML-Leder stemmer ikke med skuddverdiene.'],
      [{ Series: [{ ...fiveShots(1, 1, 1), Cen: 2 }] }, hurtig, 'Seriesum eller innertreff i ML-Leder stemmer ikke med skuddverdiene.'],
      [{ Series: Array.from({ length: 13 }, (_, i) => fiveShots(i + 1, i * 5 + 1, i * 5 + 1)) }, hurtig, 'ML-Leder har sendt flere enn 60 tellende skudd.'],
      [{ Pts: 500, Series: Array.from({ length: 12 }, (_, i) => fiveShots(i + 1, i * 5 + 1, i * 5 + 1)) }, hurtig,
        'Totalsummen fra ML-Leder avviker fra seriesummene. Kontroller skytekortet.'],
    ];
    for (const [card, program, message] of refusals) {
      assert.throws(() => readScoreCard(card, program), { message }, JSON.stringify(card).slice(0, 80));
    }
    // With a status the total is not compared; all twelve series complete give their sum.
    const all = Array.from({ length: 12 }, (_, i) => fiveShots(i + 1, i * 5 + 1, i * 5 + 1));
    assert.equal(readScoreCard({ Pts: 564, Series: all }, hurtig).points, 564);
    assert.equal(readScoreCard({ Rem: 'DNF', Pts: 1, Series: all }, hurtig).status, 'DNF');
  });

  test('hurtig: absolute numbers and an omitted tail', () => {
    const absolute = readScoreCard({ Series: [fiveShots(1, 1, 1), fiveShots(2, 6, 6, [8, 8, 8, 8, 8])] }, hurtig);
    assert.deepEqual(absolute.series[1].shots, [8, 8, 8, 8, 8]);
    assert.equal(absolute.received, 2);

    // Series 1 stops after three shots; its next shot is numbered 6 and still reported in series 1.
    const tail = { Series: [series(1, [shot(1, 1, 9), shot(2, 2, 9), shot(3, 3, 9), shot(6, 4, 8), shot(7, 5, 8)])] };
    const read = readScoreCard(tail, hurtig);
    assert.deepEqual(read.series[0].shots, [9, 9, 9, null, null]);
    assert.equal(read.series[0].complete, false);
    assert.deepEqual(read.series[1].shots, [8, 8, null, null, null]);
    assert.deepEqual([read.points, read.shotCount, read.received], [43, 5, 0]);
  });

  test('ordered reading across mixed series and its diagnostics', () => {
    const fri = megalinkProgramForExercise('fripistol', 'Fripistol');
    // Fifteen shots reported as one series on a ten-shot programme: cut into series of ten.
    const long = { Series: [series(1, Array.from({ length: 15 }, (_, i) => shot(i + 1, i + 1, 9)))] };
    const read = readScoreCard(long, fri);
    assert.deepEqual([read.series[0].points, read.series[1].points, read.series[1].complete], [90, 45, false]);

    const ambiguous = 'Skytekortet har tvetydige serier og mangler en sammenhengende skuddrekkefølge.';
    const cases = [
      [[shot(1, 1, 9), shot(2, null, 9)], 'Serie 1, skudd 2 (Idx mangler). Skuddet mangler en gyldig Idx.'],
      [[shot(2, 1, 9), shot(3, 2, 9)], 'Serie 1, skudd 2 (Idx 1). Første tellende skudd må kunne knyttes til skudd 1 i serie 1.'],
      [[shot(1, 1, 9), shot(1, 1, 9)], 'Serie 1, skudd 1 (Idx 1). Skudd 1 har også Idx 1.'],
      [[shot(1, 1, 9), shot(3, 7, 9)], 'Serie 1, skudd 3 (Idx 7). Etter Idx 1 kan neste skudd ikke plasseres sikkert.'],
    ];
    for (const [shots, diagnostic] of cases) {
      // Eleven shots make the card unstructured, so the ordered reading applies.
      const filler = Array.from({ length: 9 }, (_, i) => shot(20 + i, 100 + i, 9));
      assert.throws(() => readScoreCard({ Series: [series(1, [...shots, ...filler])] }, fri),
        (error) => error.message === ambiguous && error.diagnostic === diagnostic, diagnostic);
    }
    // A deduction cannot be carried by an order.
    const deducted = { Series: [{ ...series(1, Array.from({ length: 11 }, (_, i) => shot(i + 1, i + 1, 9))), Pts: 98 }] };
    assert.throws(() => readScoreCard(deducted, fri), { message: 'Kontroller trekk og totalsum i ML-Leder før skytekortet kan fordeles på femskuddsserier.' });
  });

  test('grouped reading of export groups', () => {
    const nais = megalinkProgramForExercise('nais', 'Fin');
    const groupShots = (first, firstIdx, count, relative) => Array.from({ length: count },
      (_, i) => shot(relative ? i + 1 : first + i, firstIdx + i, i % 2 ? 9 : 10));
    // Group 2 (positions 10 to 19) with numbers restarting at 1, short as the last group; its
    // deduction belongs to series 3, where all its shots lie.
    const card = { Series: [series(1, groupShots(1, 1, 10, false)), { ...series(2, groupShots(11, 11, 5, true)), Pts: 46 }] };
    const read = readScoreCard(card, nais);
    assert.deepEqual(read.series.map((entry) => entry && entry.points), [48, 47, 46, null, null, null]);
    assert.equal(read.received, 3);

    // A deduction in a group whose shots lie in two series cannot be placed.
    const split = { Series: [series(1, groupShots(1, 1, 10, false)), { ...series(2, groupShots(11, 11, 7, false)), Pts: 60 }] };
    assert.throws(() => readScoreCard(split, nais),
      { message: 'Poengtrekket i eksportgruppa kan ikke knyttes til én serie. Kontroller skytekortet i ML-Leder.' });
    // Without the deduction the same groups read, the fourth series left incomplete.
    const whole = readScoreCard({ Series: [series(1, groupShots(1, 1, 10, false)), series(2, groupShots(11, 11, 7, false))] }, nais);
    assert.deepEqual([whole.series[3].complete, whole.series[3].shots], [false, [9, 10, null, null, null]]);
    // A group number outside the programme with shots that follow no order.
    const unknown = { Series: [series(9, [shot(4, 1, 9), shot(2, 1, 9)])] };
    assert.throws(() => readScoreCard(unknown, nais), { message: 'Skytekortet inneholder en ukjent eksportgruppe eller en tvetydig skuddrekkefølge.' });
  });
});

describe('result files', () => {
  const fixture = resultFile([
    { FP: '3', Snr: 703, Tgt: '', Rem: '', Com: '', Pts: 47, Cen: 1, Series: [series(1, [
      { Nr: 1, Idx: 1, Vm: 'X', C: 1, Vd: 10.4, X: '1,2', Y: '-0,8', T: 1.52 },
      { Nr: 2, Idx: 2, Vm: 9, C: 0 }, { Nr: 3, Idx: 3, Vm: 9, C: 0 }, { Nr: 4, Idx: 4, Vm: 10, C: 0 }, { Nr: 5, Idx: 5, Vm: 9, C: 0 },
    ], { Pts: 47, Cen: 1 })] },
    { FP: '4', Snr: 704, Rem: 'DSQ', Com: '<img src=x onerror=alert(1)>\u0007Regel\n8.7', Series: [] },
    { FP: '5', Series: [] },
  ]);

  test('a file with a complete card, a DSQ with its note and an unassigned target', () => {
    const errors = [];
    const read = readResults([{ name: 'r-abc---r07.txt', content: b64(fixture) }], 'abc', 7, roster, (e) => errors.push(e), 'hurtig');
    assert.deepEqual(read.errors, []);
    assert.deepEqual(Object.keys(read.scores), ['r3', 'r4']);
    assert.deepEqual([read.scores.r3.points, read.scores.r3.received, read.scores.r3.series[0].positions[0].timeSeconds], [47, 1, 1.52]);
    // The note is cleaned of control characters and kept as text, markup and all.
    assert.equal(read.scores.r4.note, '<img src=x onerror=alert(1)> Regel 8.7');
    assert.equal(read.scores.r4.status, 'DSQ');
  });

  test('several files: the later wins, a broken one is set aside and reported', () => {
    const later = resultFile([{ FP: '3', Snr: 703, Series: [fiveShots(1, 1, 1, [8, 8, 8, 8, 8])] }]);
    const files = [
      { name: 'r-abc---r07.txt', content: b64(fixture) },
      { name: 'r-abc---r07#3.txt', text: later },
      { name: 'r-abc---r07#4.txt', content: b64('{"Typ": "Res') },
      { name: 'r-abc---r07#5.txt', content: b64(resultFile([{ FP: '5', Snr: 799, Series: [fiveShots(1, 1, 1)] }])) },
      { name: 'r-abc---r07#6.txt', content: b64(resultFile([{ FP: '3', Snr: 703, Series: [series(1, [shot(1, 1, 12)])] }])) },
      { name: 'r-abc---r07#7.txt', content: b64(JSON.stringify({ Typ: 'Results', Event: [{ Ecd: 'abc', Relay: [{ Rel: 7 }] }] })) },
      { name: 'r-abc---r07#8.txt', content: b64(JSON.stringify({ Typ: 'Results', Event: [{ Ecd: 'abc', Relay: [] }] })) },
    ];
    const reported = [];
    const read = readResults(files, 'abc', 7, roster, (e) => reported.push(e), 'hurtig');
    assert.equal(read.scores.r3.points, 40);
    assert.equal(read.scores.r4.status, 'DSQ');
    assert.deepEqual(read.errors, [
      'r-abc---r07#4.txt – Fila inneholder ikke gyldig JSON.',
      'r-abc---r07#5.txt – Skive 5 og startnummer 799 matcher ikke startlista.',
      'r-abc---r07#6.txt – Resultatfila inneholder en ukjent skuddverdi.',
      'r-abc---r07#7.txt – Resultatfila mangler skytekort.',
    ]);
    assert.deepEqual(reported.map((e) => [e.stage, e.context]), [
      [STAGE_JSON, ''],
      [STAGE_CARDS, 'Startlag 7, skive 5, startnummer 799.'],
      [STAGE_CARDS, 'Startlag 7, skive 3, startnummer 703.'],
      [STAGE_CARDS, ''],
    ]);
  });

  test('relay codes, lanes twice, silhouette letters and Windows-1252 bytes', () => {
    const card = { FP: '3', Snr: 703, Series: [fiveShots(1, 1, 1)] };
    const cases = [
      // [file text, exchange id, error line or null]
      [resultFile([card], { eva: '' }), 'ABC', null],
      // The code joins the non-empty parts of Ecd, Eva, Pha and Stg with "-".
      [resultFile([card], { ecd: 'abc', eva: 'F1' }), 'abc-F1', null],
      [resultFile([card], { ecd: 'abc', eva: 'F1' }), 'abc', 'Filens øvelses-ID eller startlag stemmer ikke med valget i Quorvalinde.'],
      [resultFile([card], { rel: 8 }), 'abc', 'Filens øvelses-ID eller startlag stemmer ikke med valget i Quorvalinde.'],
      [resultFile([card, card]), 'abc', 'Skive 3 og startnummer 703 matcher ikke startlista.'],
      [resultFile([{ FP: '3', Series: [fiveShots(1, 1, 1)] }]), 'abc', 'Skive 3 og startnummer ukjent matcher ikke startlista.'],
    ];
    for (const [text, id, line] of cases) {
      const read = readResults([{ name: 'f', text }], id, 7, roster, null, 'hurtig');
      assert.deepEqual(read.errors, line ? [`f – ${line}`] : [], `${id} ${text.slice(40, 90)}`);
    }
    const silhouetteRoster = [person(1, 'Kari Nordmann', { exercise: 'Silhuettpistol', number: 701 })];
    const silhouette = resultFile([
      { FP: 'A', Snr: 701, Tgt: 'ISSF25RF', Series: [fiveShots(1, 1, 1)] },
      { FP: 'B', Tgt: 'ISSF25RF', Series: [fiveShots(1, 1, 1)] },
    ]);
    const read = readResults([{ name: 's', text: silhouette }], 'abc', 7, silhouetteRoster, null, 'silhuett');
    assert.deepEqual([read.errors, read.scores.r1.points], [[], 47]);

    const latin = Buffer.from(JSON.stringify({ Typ: 'Results', Event: [{ Ecd: 'abc', Relay: [{ Rel: 7, Score: [{ ...card, Com: 'Bøtte' }] }] }] }), 'latin1');
    assert.equal(decodeFileText(latin.toString('base64')).text.includes('Bøtte'), true);
    const bom = decodeFileText(Buffer.from('\uFEFF{}', 'utf8').toString('base64'));
    assert.deepEqual(bom, { text: '{}', bytes: 5 });
  });
});

describe('corrections', () => {
  test('changed shots, changed deductions and a series that disappeared', () => {
    const read = (values, pts) => readScoreCard({ Series: [{ ...fiveShots(1, 1, 1, values), ...(pts ? { Pts: pts } : {}) }, fiveShots(2, 6, 6)] }, hurtig).series;
    const before = read([10, 9, 9, 10, 9]);
    assert.deepEqual(trackSeriesCorrections(before, before, {}), {});
    const changed = trackSeriesCorrections(before, read([10, 10, 9, 10, 9]), {});
    assert.deepEqual(Object.keys(changed), ['0']);
    assert.deepEqual([changed[0].points, changed[0].pointsAfter, changed[0].shots[1].value], [47, 48, 9]);
    const deduction = trackSeriesCorrections(before, read([10, 9, 9, 10, 9], 45), {});
    assert.deepEqual([deduction[0].points, deduction[0].pointsAfter, deduction[0].shots], [47, 45, {}]);
    const gone = trackSeriesCorrections(before, [before[0], null], { 0: { points: 40, pointsAfter: 47, shots: { 2: { value: 1 } } } });
    assert.deepEqual([gone[0].points, gone[1].pointsAfter, Object.keys(gone[1].shots).length], [40, null, 5]);
  });
});
