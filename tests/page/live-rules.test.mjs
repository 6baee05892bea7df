// The rules of Live publishing and of the Norgesfelt self-service that load under node: the
// event facts as Live gets them (dates and times normalised, texts cleaned and cut), the
// removal queue read from its stored text, the answers each request needs; the start sent to
// the self-service, the checks of a submitted card (limits, deductions, status), the sums of a
// result made from it (DSQ and DNF), and which records belong to a card.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { loadRules } from './page-scripts.mjs';

const live = loadRules('live-events.js');
const selfService = loadRules('norgesfelt-self-service.js');

describe('Live facts', () => {
  test('dates, times and texts as Live gets them', () => {
    const cases = [
      // [event fields, type label, expected facts]
      [{ date: '5.6.2026', time: '9:30' }, '', { date: '2026-06-05', time: '09:30' }],
      [{ date: '2026-06-05', time: '09:30' }, '', { date: '2026-06-05', time: '09:30' }],
      [{ date: ' 05.06.2026 ', time: ' 10:15 ' }, '', { date: '2026-06-05', time: '10:15' }],
      [{ date: '31.12.99', time: '9.30' }, '', { date: '31.12.99', time: '9.30' }],
      [{ date: '', time: '' }, '', { date: '', time: '' }],
      [{ externalName: 'Vår\nfelt\t2026', organizer: ' Moss PK ' }, 'Norgesfelt', { name: 'Vår felt 2026', organizer: 'Moss PK', eventType: 'Norgesfelt' }],
      [{ place: `Moss${'\u007f'}hallen`, externalName: '  ' }, '', { place: 'Moss hallen', name: '' }],
      [{ organizer: 'K'.repeat(300) }, '', { organizer: 'K'.repeat(240) }],
    ];
    for (const [event, label, expected] of cases) {
      const facts = live.eventFacts(event, label);
      assert.deepEqual(Object.keys(facts), ['date', 'time', 'name', 'organizer', 'place', 'eventType']);
      for (const [key, value] of Object.entries(expected)) assert.equal(facts[key], value, `${JSON.stringify(event)} ${key}`);
    }
    assert.equal(live.displayText('a\u0000b\u001fc\u007fd\u0080e'), 'a b c d\u0080e', 'only 0–31 and 127 become spaces');
    assert.equal(live.displayText(null), '');
  });

  test('the removal queue read from its stored text; the answers each request needs', () => {
    for (const [text, expected] of [
      [null, []], ['not json', []], ['{"accountId":"7"}', []],
      ['[{"accountId":"7","eventId":"1"},{"accountId":"","eventId":"2"},null,{"accountId":7,"eventId":3}]',
        [{ accountId: '7', eventId: '1' }, { accountId: '7', eventId: '3' }]],
    ]) assert.deepEqual(live.readRemovals(text), expected, String(text));
    const { answerFits } = live;
    const table = [
      ['publish', { published: true }, true], ['publish', { published: 'true' }, false], ['publish', {}, false],
      ['withdraw', { published: false }, true], ['withdraw', {}, false],
      ['finish', { published: true, finished: true }, true], ['finish', { published: true }, false],
      ['restore', { published: true, restored: false }, true], ['restore', { published: true }, false],
      ['restore', { published: true, restored: 'yes' }, false],
    ];
    for (const [kind, body, fits] of table) assert.equal(answerFits[kind](body), fits, `${kind} ${JSON.stringify(body)}`);
  });
});

describe('Norgesfelt self-service rules', () => {
  const limits = { hits: [6, 6, 6, 6, 6, 6, 6, 6], targets: [2, 6, 5, 3, 2, 5, 3, 6], zones: [6, 6, 6, 6, 6, 6, 6, 6] };
  const scores = (changes = {}) => {
    const base = { hits: [6, 5, 4, 3, 2, 1, 0, 6], targets: [2, 4, 4, 3, 2, 1, 0, 5], zones: [5, 5, 4, 3, 2, 1, 0, 6] };
    for (const [metric, [hold, value]] of Object.entries(changes)) base[metric][hold] = value;
    return base;
  };
  const holds = (deductions = {}) => Array.from({ length: 8 }, (_, hold) => ({ deduction: deductions[hold] ?? 0, note: '' }));

  test('the start field', () => {
    for (const [date, time, start] of [
      ['05.06.2026', '9.30', '2026-06-05T09:30'], ['05.06.2026', '09:30', '2026-06-05T09:30'],
      ['05.06.2026', '10.30.15', '2026-06-05T10:30'], ['5.6.2026', '9:30', '5.6.2026T09:30'], ['05.06.2026', '', '2026-06-05T'],
    ]) assert.equal(selfService.courseStart(date, time), start, `${date} ${time}`);
  });

  test('a card is checked against the limits and its deductions, first failure wins', () => {
    const cases = [
      ['a card within the limits', { scores: scores() }, null],
      ['7 zones on hold 3 under a limit of 6', { scores: scores({ zones: [2, 7], hits: [2, 6] }) }, 'Resultatet passer ikke med gjeldende løypegrenser.'],
      ['more targets than the limit', { scores: scores({ targets: [0, 3] }) }, 'Resultatet passer ikke med gjeldende løypegrenser.'],
      ['targets above the hits of the hold', { scores: scores({ targets: [6, 1] }) }, 'Resultatet passer ikke med gjeldende løypegrenser.'],
      ['a value that is no whole number', { scores: scores({ hits: [1, 2.5] }) }, 'Resultatet passer ikke med gjeldende løypegrenser.'],
      ['a negative value', { scores: scores({ zones: [0, -1] }) }, 'Resultatet passer ikke med gjeldende løypegrenser.'],
      ['seven holds only', { scores: { ...scores(), hits: [6, 5, 4, 3, 2, 1, 0] } }, 'Resultatet passer ikke med gjeldende løypegrenser.'],
      ['a deduction of hits plus targets on hold 3', { scores: scores(), adjustments: { status: '', holds: holds({ 2: 8 }) } }, null],
      ['one more on hold 3', { scores: scores(), adjustments: { status: '', holds: holds({ 2: 9 }) } }, 'Ugyldig trekkverdi på hold 3.'],
      ['a negative deduction on hold 1', { scores: scores(), adjustments: { status: '', holds: holds({ 0: -1 }) } }, 'Ugyldig trekkverdi på hold 1.'],
      ['an unknown status', { scores: scores(), adjustments: { status: 'DNQ', holds: holds() } },
        'Resultatkortet har ugyldig status eller mangler opplysninger om trekk.'],
      ['adjustments with seven holds', { scores: scores(), adjustments: { status: 'DNF', holds: holds().slice(1) } },
        'Resultatkortet har ugyldig status eller mangler opplysninger om trekk.'],
      ['the status check comes before the limits', { scores: scores({ zones: [2, 7] }), adjustments: { status: 'X', holds: holds() } },
        'Resultatkortet har ugyldig status eller mangler opplysninger om trekk.'],
    ];
    for (const [name, card, refusal] of cases) assert.equal(selfService.scoreRefusal(card, limits), refusal, name);
  });

  test('the sums of a result from a card: points less deductions, DSQ at zero, DNF kept', () => {
    const card = (status, deductions = {}) => ({
      cardId: 'c1', revision: 3, scores: scores(),
      adjustments: { status, fromHold: 4, reason: status === 'DSQ' ? 'Farlig våpenhåndtering' : '', holds: holds(deductions) },
    });
    const plain = selfService.cardResultFields(card('', { 1: 2 }));
    assert.equal(plain.points, 27 + 21 - 2);
    assert.equal(plain.zones, 26);
    assert.deepEqual(plain.values.hits, ['6', '5', '4', '3', '2', '1', '0', '6']);
    assert.deepEqual(plain.fieldDeductions, [0, 2, 0, 0, 0, 0, 0, 0]);
    assert.equal(plain.dsqCause, '');
    const dsq = selfService.cardResultFields(card('DSQ'));
    assert.deepEqual([dsq.points, dsq.zones, dsq.status, dsq.dsqCause], [0, 0, 'DSQ', 'Farlig våpenhåndtering']);
    const dnf = selfService.cardResultFields(card('DNF'));
    assert.deepEqual([dnf.points, dnf.zones, dnf.status], [48, 26, 'DNF']);
    const without = selfService.cardResultFields({ cardId: 'c2', revision: 1, scores: scores(), adjustments: null });
    assert.deepEqual([without.points, without.status], [48, '']);

    const registration = { registrationId: 'reg-1', eventId: '9', name: 'Kari', id: '5001', club: 'Moss PK', exercise: 'Fin' };
    const made = selfService.resultFromCard(registration, card('DNF'));
    assert.deepEqual(Object.keys(made), [...Object.keys(registration), 'resultId', 'registeredExercise', 'values', 'points', 'zones',
      'status', 'fieldDeductions', 'dsqCause', 'norgesfeltAdjustments', 'norgesfeltCardId', 'norgesfeltRevision',
      'norgesfeltPublishPending']);
    assert.deepEqual([made.resultId, made.registeredExercise, made.norgesfeltRevision, made.norgesfeltPublishPending],
      ['norgesfelt-c1', 'Fin', 3, true]);
  });

  test('records that belong to a card, events that allow mobile registration, the QR address', () => {
    const card = { cardId: 'c1', registrationId: 'reg-1', club: '', shooterId: '5001', exercise: 'Fin' };
    const clubCard = { cardId: 'c2', registrationId: '', club: 'Moss PK', shooterId: ' ab12 ', exercise: 'Fin' };
    const cases = [
      [{ eventId: '9', norgesfeltCardId: 'c1' }, card, true],
      [{ eventId: '8', norgesfeltCardId: 'c1' }, card, false],
      [{ eventId: '9', registrationId: 'reg-1' }, card, true],
      [{ eventId: '9', id: '5001', exercise: 'Fin' }, card, false],
      [{ eventId: '9', id: 'AB12', exercise: 'Fin' }, clubCard, true],
      [{ eventId: '9', id: 'AB12', exercise: 'Grov' }, clubCard, false],
      [{ eventId: '9', registrationId: '' }, clubCard, false],
    ];
    for (const [record, which, belongs] of cases) {
      assert.equal(selfService.recordMatchesCard(record, which, '9'), belongs, JSON.stringify([record, which.cardId]));
    }
    for (const [event, allowed] of [
      [{ norgesfeltMobileEnabled: true }, true], [{ norgesfeltMobileEnabled: false, norgesfeltSelfService: true }, false],
      [{ norgesfeltSelfService: true }, true], [{}, false], [null, false],
    ]) assert.equal(selfService.allowsMobile(event), allowed, JSON.stringify(event));
    assert.equal(selfService.qrAddress('https://quorvalinde.no/', 'T1'), 'https://quorvalinde.no/norgesfelt/#stevne=T1');
  });
});
