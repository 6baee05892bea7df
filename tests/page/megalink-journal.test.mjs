// The Megalink file journal under node with a pinned clock: the entries of the selected scope,
// a repeated problem kept once, the limit of 60 entries, OK entries leaving after 60 seconds,
// and the inspection of file events (the checks before an export, the start-list check, the
// cards read during a receipt, a failed write).
import { describe, test, mock, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { createFileJournal, inspectExchange, journalScope } from '../../outputs/megalink/file-journal.mjs';
import { startList } from '../../outputs/megalink/format.mjs';

const b64 = (text) => Buffer.from(text, 'utf8').toString('base64');
const T0 = Date.UTC(2026, 4, 17, 7, 30);
const roster = [{ registrationId: 'r1', lane: 1, number: 701, name: 'Kari Nordmann', firstName: 'Kari', lastName: 'Nordmann', club: 'PK', skillClass: '1', exercise: 'Fin' }];
const fileEvent = (extra) => ({ at: Date.now(), type: 'read', group: 7, folder: '/ml', name: 'r-abc---r07.txt', stage: 'Lesing av resultatfil', content: null, error: null, transferred: true, ...extra });
const results = (cards) => JSON.stringify({ Typ: 'Results', Event: [{ Ecd: 'abc', Relay: [{ Rel: 7, Score: cards }] }] });

describe('file journal', () => {
  beforeEach(() => mock.timers.enable({ apis: ['setTimeout', 'Date'], now: T0 }));
  afterEach(() => mock.timers.reset());

  test('scopes, a repeated problem, the limit and the lifetime of OK entries', () => {
    const shown = [];
    const journal = createFileJournal((entries) => shown.push(entries.map((entry) => entry.name)));
    const scope = journalScope('/ml', '601', 'abc');
    const other = journalScope('/ml', '602', 'xyz');
    journal.select(scope);
    const problem = { at: Date.now(), name: 'bad.txt', type: 'read', raw: '{', ok: false, stage: 'Tolking av JSON', message: 'Fila inneholder ikke gyldig JSON.', context: '' };
    assert.ok(journal.record(scope, problem));
    assert.equal(journal.record(scope, { ...problem, at: Date.now() + 2000 }), null);
    assert.ok(journal.record(scope, { ...problem, raw: '{"a"' }));
    assert.ok(journal.record(other, { ...problem }));
    assert.ok(journal.record(scope, { at: Date.now(), name: 'good.txt', type: 'read', ok: true, raw: '{}', stage: '', message: '', context: '' }));
    assert.deepEqual(journal.entries().map((entry) => entry.name), ['good.txt', 'bad.txt', 'bad.txt']);
    assert.equal(Object.isFrozen(journal.entries()[0]), true);
    // An OK entry older than a minute is not recorded; one recorded leaves after 60 seconds.
    assert.equal(journal.record(scope, { at: Date.now() - 61_000, name: 'old.txt', type: 'read', ok: true }), null);
    mock.timers.tick(60_001);
    assert.deepEqual(journal.entries().map((entry) => entry.name), ['bad.txt', 'bad.txt']);
    assert.deepEqual(shown.at(-1), ['bad.txt', 'bad.txt']);
    // The 61st entry pushes out the oldest of all scopes.
    for (let index = 0; index < 60; index += 1) journal.record(other, { ...problem, raw: String(index) });
    assert.deepEqual(journal.entries(), []);
    assert.deepEqual(shown.at(-1), []);
  });
});

describe('exchange inspection', () => {
  test('file events described as journal entries', () => {
    const start = JSON.stringify(startList('abc', 7, roster, new Date(T0), 'hurtig'), null, 2);
    const good = results([{ FP: '1', Snr: 701, Series: [{ Ser: 1, Shots: [1, 2, 3, 4, 5].map((nr) => ({ Nr: nr, Idx: nr, Vm: 9 })) }] }]);
    const cases = [
      // [purpose, event, ok, message, stage, label]
      ['new-export', { name: 'S-abc---R07.txt', stage: 'Lesing av startliste', content: b64(start) }, false,
        'Mappen inneholder en eksisterende startliste for samme ID og lag.', 'Kontroll før eksport', 'Filinnhold ved lesing'],
      ['new-export', { content: b64(good) }, false,
        'Det ligger allerede resultatfiler for denne øvelses-ID-en og dette laget i utvekslingsmappen.', 'Kontroll før eksport', 'Filinnhold ved lesing'],
      ['resume-export', { name: 'S-abc---R07.txt', stage: 'Lesing av startliste', content: b64(start) }, true, '', 'Lesing av startliste', 'Filinnhold ved lesing'],
      ['resume-export', { name: 'S-abc---R07.txt', stage: 'Lesing av startliste', content: b64(start.replace('Kari Nordmann', 'Kari Hansen')) }, false,
        'Startlista i mappen avviker fra det klargjorte laget. Kontroller øvelses-ID og mappe.', 'Kontroll av startliste', 'Filinnhold ved lesing'],
      ['receive', { content: b64(good) }, true, '', 'Lesing av resultatfil', 'Filinnhold ved lesing'],
      ['receive', { content: b64('<b>ikke json</b>') }, false, 'Fila inneholder ikke gyldig JSON.', 'Tolking av JSON', 'Filinnhold ved lesing'],
      ['write', { type: 'write', name: 'S-abc---R07.txt', stage: 'Skriving av startliste', content: b64(start) }, true, '', 'Skriving av startliste', 'Filinnhold ved skriving'],
      ['write', { type: 'write', name: 'S-abc---R07.txt', stage: 'Skriving av startliste', content: b64(start), transferred: false, error: 'Disken er full.' }, false,
        'Disken er full.', 'Skriving av startliste', 'Innhold forsøkt skrevet'],
    ];
    for (const [purpose, extra, ok, message, stage, label] of cases) {
      const entry = inspectExchange('abc', 7, roster, purpose, 'hurtig').describe(fileEvent(extra));
      assert.deepEqual([entry.ok, entry.message, entry.stage, entry.rawLabel], [ok, message, stage, label], `${purpose} ${extra.name || ''}`);
    }
    const entry = inspectExchange('abc', 7, roster, 'receive', 'hurtig').describe(fileEvent({ content: b64(good) }));
    assert.deepEqual([entry.raw, entry.bytes, entry.context], [good, Buffer.byteLength(good), 'Startlag 7.']);
    const missing = inspectExchange('abc', 7, roster, 'receive', 'hurtig').describe(fileEvent({ content: null, error: 'Resultatfila forsvant før den kunne leses.', transferred: false }));
    assert.deepEqual([missing.raw, missing.bytes, missing.ok], [null, null, false]);
  });

  test('parsing reuses a card while its content is the same and reports failing files', () => {
    const inspection = inspectExchange('abc', 7, roster, 'receive', 'hurtig');
    const good = b64(results([{ FP: '1', Snr: 701, Series: [{ Ser: 1, Shots: [{ Nr: 1, Idx: 1, Vm: 'X', C: 1 }] }] }]));
    const wrongLane = b64(results([{ FP: '2', Snr: 702, Series: [{ Ser: 1, Shots: [{ Nr: 1, Idx: 1, Vm: 9 }] }] }]));
    const first = inspection.parse([{ name: 'a.txt', content: good }, { name: 'b.txt', content: wrongLane }]);
    assert.equal(first.scores.r1.points, 10);
    assert.deepEqual(first.problems.map((problem) => [problem.name, problem.message, problem.stage, problem.context]), [
      ['b.txt', 'Skive 2 og startnummer 702 matcher ikke startlista.', 'Kontroll av skytekort', 'Startlag 7, skive 2, startnummer 702.'],
    ]);
    assert.deepEqual(first.errors, ['b.txt – Skive 2 og startnummer 702 matcher ikke startlista.']);
    // The describe of a file event of the same bytes takes the card already read.
    const entry = inspection.describe(fileEvent({ name: 'b.txt', content: wrongLane }));
    assert.equal(entry.message, 'Skive 2 og startnummer 702 matcher ikke startlista.');
    assert.deepEqual(inspection.parse([{ name: 'a.txt', content: good }]).problems, []);
  });
});
