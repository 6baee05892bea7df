// The Norgesfelt workbook's rows under node: which events the workbook is for, the refusals in
// their order, the date forms, the points and inner hits taken as whole numbers, and the
// remark gathered from status, DSQ cause, remark or note and the adjustments.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageScripts } from './page-scripts.mjs';

const plain = (value) => JSON.parse(JSON.stringify(value));
const { stevneNorgesfeltExport: exporter } = loadPageScripts(['outputs/norgesfelt-export.js'], ['stevneNorgesfeltExport']);

const event = (extra = {}) => ({ id: '123456', externalName: 'Norgesfelt Ås', date: '14.06.2025', completed: true, ...extra });
const result = (extra = {}) => ({
  resultId: 'r-1', eventId: '123456', exercise: 'Fin', name: 'Ola Nordmann', club: 'Oslo PK', points: 312, zones: 41,
  status: '', dsqCause: '', ...extra,
});
const failure = (fn) => {
  try {
    fn();
  } catch (error) {
    return error.message;
  }
  return '<no error>';
};

describe('Norgesfelt workbook rows', () => {
  test('the headings are fixed', () => {
    assert.deepEqual(plain(exporter.headers), ['Dato', 'Stevnenummer', 'Ovelse', 'Navn', 'Forening', 'Poeng', 'Innertreff', 'Merknad']);
    assert.ok(Object.isFrozen(exporter.headers));
  });

  test('only Norgesfelt events and those made before course templates are eligible', () => {
    const cases = [
      [event(), true], [event({ courseTemplate: '' }), true], [event({ courseTemplate: 'norgesfelt' }), true],
      [event({ courseTemplate: 'hurtig' }), false], [event({ courseTemplate: 'field' }), false], [null, false], ['123456', false],
    ];
    for (const [candidate, expected] of cases) assert.equal(exporter.eligible(candidate), expected, JSON.stringify(candidate));
  });

  test('one row per finalized result of the event, in list order', () => {
    const results = [
      result({ resultId: 'a', name: '  Kari Nordmann ', club: ' Ås PK', exercise: ' Grov ', points: '298', zones: '0' }),
      result({ resultId: 'b', eventId: '999' }),
      result({ resultId: 'c' }),
      result({ resultId: 'd', eventId: 123456, name: 'Åse Øvrebø', points: 0, zones: 0, status: 'DNS' }),
    ];
    assert.deepEqual(plain(exporter.build(event(), results)), {
      eventDate: '14.06.2025',
      eventNumber: '123456',
      rows: [
        { exercise: 'Grov', name: 'Kari Nordmann', club: 'Ås PK', points: 298, innerHits: 0, remark: '' },
        { exercise: 'Fin', name: 'Ola Nordmann', club: 'Oslo PK', points: 312, innerHits: 41, remark: '' },
        { exercise: 'Fin', name: 'Åse Øvrebø', club: 'Oslo PK', points: 0, innerHits: 0, remark: 'DNS' },
      ],
    });
  });

  test('refusals, first failure first', () => {
    const cases = [
      ['a hurtig event', event({ courseTemplate: 'hurtig' }), [result()], 'Denne Excel-malen gjelder Norgesfelt.'],
      ['not completed', event({ completed: false }), [result()], 'Sluttfør Norgesfelt-stevnet før eksport.'],
      ['archived', event({ archived: true }), [result()], 'Sluttfør Norgesfelt-stevnet før eksport.'],
      ['a local event id', event({ id: 'lokal-5b0c' }), [result({ eventId: 'lokal-5b0c' })],
        'Oppgi et gyldig stevnenummer før eksport til Norgesfelt.'],
      ['13 digits', event({ id: '1234567890123' }), [result({ eventId: '1234567890123' })],
        'Oppgi et gyldig stevnenummer før eksport til Norgesfelt.'],
      ['a club of spaces', event(), [result({ club: '   ' })], 'En resultatlinje mangler øvelse, navn eller klubb.'],
      ['no exercise', event(), [result({ exercise: undefined })], 'En resultatlinje mangler øvelse, navn eller klubb.'],
      ['points 12.5', event(), [result({ points: 12.5 })], 'Kontroller poeng og innertreff for Ola Nordmann.'],
      ['points -1', event(), [result({ points: -1 })], 'Kontroller poeng og innertreff for Ola Nordmann.'],
      ['points as empty text', event(), [result({ points: '' })], 'Kontroller poeng og innertreff for Ola Nordmann.'],
      ['points past the safe range', event(), [result({ points: 2 ** 53 })], 'Kontroller poeng og innertreff for Ola Nordmann.'],
      ['points true', event(), [result({ points: true })], 'Kontroller poeng og innertreff for Ola Nordmann.'],
      ['no zones', event(), [result({ zones: undefined })], 'Kontroller poeng og innertreff for Ola Nordmann.'],
      ['zones as text "4a"', event(), [result({ zones: '4a' })], 'Kontroller poeng og innertreff for Ola Nordmann.'],
      ['points as a blank', event(), [result({ points: ' ' })], 'Kontroller poeng og innertreff for Ola Nordmann.'],
      ['points as hexadecimal text', event(), [result({ points: '0x10' })], 'Kontroller poeng og innertreff for Ola Nordmann.'],
      ['points with an exponent', event(), [result({ points: '1e2' })], 'Kontroller poeng og innertreff for Ola Nordmann.'],
      ['points as text with a sign', event(), [result({ points: '+12' })], 'Kontroller poeng og innertreff for Ola Nordmann.'],
      ['zones as a decimal text', event(), [result({ zones: '4.0' })], 'Kontroller poeng og innertreff for Ola Nordmann.'],
      ['no results of this event', event(), [result({ eventId: '999' })], 'Stevnet har ingen sluttførte resultater å eksportere.'],
      ['no results before a bad date', event({ date: 'snart' }), [], 'Stevnet har ingen sluttførte resultater å eksportere.'],
      ['a bad date', event({ date: '31.02.2025' }), [result()], 'Oppgi en gyldig stevnedato på formatet DD.MM.ÅÅÅÅ før eksport.'],
    ];
    for (const [name, candidate, results, expected] of cases) assert.equal(failure(() => exporter.build(candidate, results)), expected, name);
  });

  test('date forms', () => {
    const cases = [
      ['2025-06-14', '14.06.2025'], ['2025-06-14T09:30:00.000Z', '14.06.2025'], ['2025-06-14 09:30', '14.06.2025'],
      ['14.6.2025', '14.06.2025'], ['14/06/2025', '14.06.2025'], ['1-6-2025', '01.06.2025'], ['  14.06.2025 ', '14.06.2025'],
      ['14. juni 2025', '14.06.2025'], ['1 Desember 2025', '01.12.2025'], ['29. februar 2024', '29.02.2024'],
      ['29.02.2024', '29.02.2024'], ['01.01.1900', '01.01.1900'], ['31.12.9999', '31.12.9999'],
      ['31.02.2025', null], ['29.02.2023', null], ['2025-13-01', null], ['31.12.1899', null], ['14.06.25', null],
      ['14.06/2025', null], ['14. juno 2025', null], ['juni 2025', null], ['', null], [undefined, null], ['0.06.2025', null],
    ];
    const bad = 'Oppgi en gyldig stevnedato på formatet DD.MM.ÅÅÅÅ før eksport.';
    for (const [date, expected] of cases) {
      const built = failure(() => { throw new Error(exporter.build(event({ date }), [result()]).eventDate); });
      assert.equal(built, expected ?? bad, String(date));
    }
  });

  test('remark joining', () => {
    const cases = [
      ['no status, no remark', {}, ''],
      ['DSQ with its cause', { status: 'DSQ', dsqCause: '§ 3', points: 0, zones: 0 }, 'DSQ · § 3'],
      ['a cause without DSQ is not taken', { status: 'DNF', dsqCause: '§ 3' }, 'DNF'],
      ['the remark before the note', { remark: '  Våpenfeil ', note: 'Notat' }, 'Våpenfeil'],
      ['the note when the remark is empty', { remark: ' ', note: 'Notat' }, 'Notat'],
      ['adjustment reasons, each once', {
        remark: 'Feil i hold 3',
        norgesfeltAdjustments: [{ reason: 'Feil i hold 3' }, { reason: ' Trekk hold 5 ' }, { reason: '' }, null, { points: 2 }],
      }, 'Feil i hold 3 · Trekk hold 5'],
      ['a DSQ cause that is also the adjustment reason', {
        status: 'DSQ', dsqCause: 'Farlig våpenhåndtering', norgesfeltAdjustments: [{ reason: 'Farlig våpenhåndtering' }],
      }, 'DSQ · Farlig våpenhåndtering'],
      ['adjustments that are no list', { norgesfeltAdjustments: { reason: 'x' } }, ''],
    ];
    for (const [name, extra, expected] of cases) {
      assert.equal(exporter.build(event(), [result(extra)]).rows[0].remark, expected, name);
    }
  });
});
