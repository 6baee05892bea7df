// The Megalink receipt against the test host with result files in a real temporary exchange
// folder: a broken file paused (its fingerprint sent while it waits, read again ten seconds later
// with a pinned clock, read at once when rewritten), the start list not read again while it is
// unchanged, a lane-paused file and a paused file without lane, two persons approved into the
// result list (and a refused write putting registrations and results back in order), DSQ and
// DNS, a correction after approval and an edited result left as edited, and re-reading a file.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm, unlink, utimes, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchBrowser, sqlite, startHost } from './harness.mjs';
import { event, openStevne, settle } from './persistence-support.mjs';
import { card, resultFile, statusCard } from './fixtures/megalink-cards.mjs';
import { startList } from '../../outputs/megalink/format.mjs';

const GROUP = 3;
const seated = (registrationId, name, place, extra = {}) => ({
  registrationId, eventId: '601', name, id: `9${place}`, club: 'Oslo PK', exercise: 'Fin', event: 'Vårhurtig',
  skillClass: '1', startGroup: GROUP, startPlace: place, startAssignedAt: 1, ...extra,
});
const people = [seated('r1', 'Kari Nordmann', 1), seated('r2', 'Ola Berg', 2), seated('r3', 'Per Lund', 3)];
const rosterOf = (list) => list.map((record) => {
  const cut = record.name.lastIndexOf(' ');
  return {
    registrationId: record.registrationId, lane: record.startPlace, number: GROUP * 100 + record.startPlace,
    firstName: record.name.slice(0, cut), lastName: record.name.slice(cut + 1), name: record.name,
    club: record.club, skillClass: record.skillClass, exercise: record.exercise,
  };
});
const meet = (list) => event('601', {
  internalName: 'Vårhurtig', type: 'field', date: '2026-05-17', time: '09:30', startGroupsEnabled: true,
  resultSource: 'megalink', courseTemplate: 'hurtig', megalinkEventId: 'abc',
  startGroups: [{ number: GROUP, start: '2026-05-17T09:30', capacity: 4, sentAt: '2026-05-17T09:00:00.000Z' }],
  megalinkExports: { [GROUP]: { roster: rosterOf(list), exported: true } },
});

// Waits until `check` holds (the page's polls run on their own two-second timer).
async function waitFor(check, what) {
  for (let attempt = 0; attempt < 600; attempt += 1) {
    if (await check()) return;
    await new Promise((resolve) => { setTimeout(resolve, 25); });
  }
  throw new Error(`Timed out waiting for ${what}`);
}

const rows = async (command, sql) => (await sqlite(command, sql)).split('\n').filter(Boolean).map((line) => JSON.parse(line));

describe('Megalink receipt and approval', () => {
  let browser;
  let host;
  let folder;
  let opened;
  let page;
  let clockAt;
  let writes = 0;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  // Writes a result file with a last-write time one second after the one before, so the
  // exchange reads the files in the order a test writes them.
  async function put(name, text) {
    writes += 1;
    const file = path.join(folder, name);
    await writeFile(file, text);
    const at = new Date(Date.UTC(2026, 4, 17, 9, 0, writes));
    await utimes(file, at, at);
  }

  async function withPage(options, body) {
    host = await startHost();
    folder = await mkdtemp(path.join(tmpdir(), 'quorvalinde-mlr-'));
    writes = 0;
    const list = options.registrations || people;
    await writeFile(path.join(folder, 'S-abc---R03.txt'), JSON.stringify(startList('abc', GROUP, rosterOf(list), new Date(2026, 4, 17, 9), 'hurtig'), null, 2));
    opened = await openStevne(browser, host, {
      storage: {
        'quorvalinde-events-v1': JSON.stringify([meet(list)]),
        'quorvalinde-registrations-v1': JSON.stringify(list),
      },
      answer: (message) => (options.answer ? options.answer(message) : null),
      beforeLoad: options.stillClock ? (opening) => opening.clock.install({ time: new Date('2026-05-17T09:30:00Z') }) : null,
    });
    page = opened.page;
    page.on('dialog', (dialog) => dialog.accept());
    // Time stands still once the page is up: it polls only when the test lets two seconds pass.
    if (options.stillClock) await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    try {
      if (options.clock) {
        clockAt = new Date('2026-05-17T09:30:00Z');
        await page.clock.install({ time: clockAt });
      }
      await host.setDialogs([{ kind: 'folder', path: folder }]);
      await page.click('header nav [data-view="settings"]');
      await page.click('.settings-menu [data-setting="megalink"]');
      await page.click('#megalinkChooseFolder');
      await page.waitForFunction((wanted) => document.getElementById('megalinkFolder').value === wanted, folder);
      await page.click('header nav [data-view="results"]');
      await page.waitForSelector('#megalinkResults:not([hidden])');
      await body();
      assert.deepEqual(opened.pageErrors.map(String), []);
    } finally {
      await opened.close();
      await host.stop();
      await rm(folder, { recursive: true, force: true });
    }
  }

  const table = () => page.$$eval('#megalinkResults .ml-receipt-row', (trs) => trs.map((tr) => [...tr.children].map((cell, index) => (index === 1
    ? cell.querySelector('.ml-person').textContent : cell.textContent))));
  const statusOf = async (lane) => (await table()).find((row) => row[0] === String(lane))?.[7];
  const waitStatus = (lane, text) => page.waitForFunction(([wanted, status]) => [...document.querySelectorAll('#megalinkResults .ml-receipt-row')]
    .some((tr) => tr.children[0].textContent === wanted && tr.children[7].textContent === status), [String(lane), text]);
  const exchanges = () => opened.commands.calls.filter((call) => call.cmd === 'megalink_exchange');
  const storedEvent = async () => (await rows(host.dbPath, 'SELECT data_json FROM events')).find((record) => record.id === '601');
  const storedResults = () => rows(host.dbPath, 'SELECT data_json FROM results');
  const storedRegistrations = async () => (await rows(host.dbPath, 'SELECT data_json FROM registrations')).map((record) => record.registrationId);
  const recovery = () => page.$$eval('#megalinkReading .ml-recovery-entry', (items) => items.map((item) => [...item.children]
    .filter((child) => !child.classList.contains('detail-actions')).map((child) => child.textContent)));

  test('a broken file is paused, waits ten seconds, and is read at once when rewritten', async () => {
    await withPage({ clock: true }, async () => {
      await put('r-abc---r03#1.txt', resultFile('abc', GROUP, [card(GROUP, 1, 12)]));
      await put('r-abc---r03#2.txt', '{"Typ": "Results", ');
      await waitStatus(1, 'Klar til godkjenning');
      assert.deepEqual((await table()).map((row) => [row[0], row[1], row[4], row[5], row[6], row[7]]), [
        ['1', 'Kari Nordmann', '12 av 12', '564', '12', 'Klar til godkjenning'],
        ['2', 'Ola Berg', '0 av 12', '–', '–', 'Venter'],
        ['3', 'Per Lund', '0 av 12', '–', '–', 'Venter'],
      ]);
      const stored = await storedEvent();
      assert.equal(stored.megalinkReceipts[GROUP].r1.points, 564);
      assert.equal(stored.megalinkReceipts[GROUP].r1.received, 12);
      assert.deepEqual(Object.keys(stored.megalinkReceipts[GROUP]), ['r1']);

      await page.click('header nav [data-view="settings"]');
      await page.click('.settings-menu [data-setting="megalink"]');
      await page.waitForFunction(() => document.querySelectorAll('#megalinkReading .ml-recovery-entry').length === 1);
      const label = await page.evaluate(() => eventResultLabel(eventDatabase[0]));
      assert.deepEqual(await recovery(), [['r-abc---r03#2.txt', `${label} · Startlag 3 · På pause`,
        'Fila inneholder ikke gyldig JSON.', 'Stoppet ved Tolking av JSON']]);
      assert.equal(await page.getAttribute('#megalinkReading .ml-reread', 'aria-label'), 'Les fil på nytt: r-abc---r03#2.txt');
      assert.equal(await page.textContent('#megalinkRecoveryStatus'), '');
      assert.match(await page.textContent('#megalinkResultNotice'), /^r-abc---r03#2\.txt – Fila inneholder ikke gyldig JSON\.$/);

      // While it waits, every poll sends it with its fingerprint and the exchange leaves it out.
      opened.commands.clear();
      await page.clock.runFor(4000);
      await waitFor(() => exchanges().length >= 2, 'two polls');
      const waiting = exchanges();
      assert.ok(waiting.length >= 1);
      for (const call of waiting) {
        assert.deepEqual(Object.keys(call.args.pausedFiles), ['r-abc---r03#2.txt']);
        assert.match(call.args.pausedFiles['r-abc---r03#2.txt'], /^\d+:\d+:\d+:\d+$/);
        // The unchanged start list and the file read before are held by the page.
        assert.deepEqual(Object.keys(call.args.knownFiles).sort(), ['r-abc---r03#1.txt', 's-abc---r03.txt']);
      }
      // Ten seconds after the failure it is read again (and fails again).
      opened.commands.clear();
      await page.clock.runFor(8000);
      await waitFor(() => exchanges().some((call) => !('r-abc---r03#2.txt' in call.args.pausedFiles)), 'the retry');
      await waitFor(() => exchanges().filter((call) => 'r-abc---r03#2.txt' in call.args.pausedFiles).length >= 1, 'the pause again');
      // Rewritten by ML-Leder within the next ten seconds, it is read at once: its old
      // fingerprint no longer matches.
      await put('r-abc---r03#2.txt', resultFile('abc', GROUP, [card(GROUP, 2, 4)]));
      await page.waitForFunction(() => document.querySelectorAll('#megalinkReading .ml-recovery-entry').length === 0);
      assert.equal(await page.textContent('#megalinkRecoveryStatus'), 'Ingen resultatfiler er satt på pause.');
      assert.equal((await storedEvent()).megalinkReceipts[GROUP].r2.received, 4);
      await page.click('header nav [data-view="results"]');
      await waitStatus(2, 'Pågår');
      assert.equal((await table())[1][4], '4 av 12');
    });
  });

  test('a lane-paused file blocks only its lane; a paused file without lane blocks the group', async () => {
    await withPage({}, async () => {
      await put('r-abc---r03.txt', resultFile('abc', GROUP, [card(GROUP, 1, 2), card(GROUP, 2, 2)]));
      await put('r-abc---r03#2.txt', resultFile('abc', GROUP, [card(GROUP, 2, 6)]));
      await page.waitForFunction(() => document.querySelectorAll('#megalinkResults .ml-receipt-row')[1]?.children[4].textContent === '6 av 12');
      // Lane 2's file breaks: the older file's lane 2 card must not replace the receipt of 6 series.
      await put('r-abc---r03#2.txt', 'not json');
      await put('r-abc---r03.txt', resultFile('abc', GROUP, [card(GROUP, 1, 5), card(GROUP, 2, 3)]));
      await page.waitForFunction(() => document.querySelectorAll('#megalinkResults .ml-receipt-row')[0]?.children[4].textContent === '5 av 12');
      assert.deepEqual((await table()).map((row) => row[4]), ['5 av 12', '6 av 12', '0 av 12']);
      assert.equal((await storedEvent()).megalinkReceipts[GROUP].r2.received, 6);
      // A file without lane breaks: no new score is taken for anyone.
      await put('r-abc---r03.txt', '{');
      await put('r-abc---r03#1.txt', resultFile('abc', GROUP, [card(GROUP, 1, 12)]));
      await page.waitForFunction(() => /r-abc---r03\.txt – /.test(document.getElementById('megalinkResultNotice').textContent));
      await page.waitForFunction(() => document.getElementById('megalinkResultNotice').textContent.split('\n').length === 2);
      // Two more polls, both of which see lane 1's complete card.
      const polls = exchanges().length;
      await waitFor(() => exchanges().length >= polls + 2, 'two more polls');
      assert.deepEqual((await table()).map((row) => row[4]), ['5 av 12', '6 av 12', '0 av 12']);
      assert.equal(await page.isDisabled('#megalinkApprove'), true);
      assert.equal((await storedEvent()).megalinkReceipts[GROUP].r1.received, 5);
    });
  });

  test('approving two persons; a refused write puts registrations and results back', async () => {
    let refuse = false;
    const answer = (message) => (refuse && message.cmd.startsWith('save_local_app_') ? { error: 'disk full' } : null);
    await withPage({ answer }, async () => {
      await put('r-abc---r03#1.txt', resultFile('abc', GROUP, [card(GROUP, 1, 12)]));
      await put('r-abc---r03#3.txt', resultFile('abc', GROUP, [card(GROUP, 3, 12, { values: (index) => (index === 0 ? [9, 9, 9, 9, 9] : [10, 9, 9, 'X', 9]) })]));
      await waitStatus(3, 'Klar til godkjenning');
      await waitStatus(1, 'Klar til godkjenning');
      const order = () => page.evaluate(() => registrationDatabase.map((record) => record.registrationId));
      assert.deepEqual(await order(), ['r1', 'r2', 'r3']);

      refuse = true;
      await page.click('#megalinkApprove');
      await page.waitForFunction(() => document.getElementById('megalinkResultNotice').classList.contains('ml-error'));
      assert.match(await page.textContent('#megalinkResultNotice'), /^Godkjenningen ble ikke lagret i den lokale databasen\. Påmeldingene og resultatlisten er som før\./);
      assert.deepEqual(await order(), ['r1', 'r2', 'r3']);
      assert.equal(await page.evaluate(() => finalizedResults.length), 0);
      assert.deepEqual(await storedRegistrations(), ['r1', 'r2', 'r3']);
      assert.deepEqual(await storedResults(), []);
      assert.equal(await statusOf(1), 'Klar til godkjenning');

      refuse = false;
      await page.click('#megalinkApprove');
      await page.waitForFunction(() => document.getElementById('megalinkResultNotice').textContent === '2 godkjente resultater er lagret i Resultatliste.');
      assert.deepEqual(await order(), ['r2']);
      assert.deepEqual(await storedRegistrations(), ['r2']);
      const results = await storedResults();
      assert.deepEqual(results.map((result) => [result.resultId, result.resultSource, result.points, result.scoring, result.zones]).sort(),
        [['megalink-r1', 'megalink', 564, 'points', 0], ['megalink-r3', 'megalink', 562, 'points', 0]]);
      const third = results.find((result) => result.resultId === 'megalink-r3');
      assert.deepEqual(third.values.points.slice(0, 2), ['45', '47']);
      assert.equal(third.tabletInnerTens, 11);
      assert.equal(third.tabletSeries.length, 12);
      assert.equal(third.startPlace, 3);
      assert.deepEqual((await table()).map((row) => row[7]), ['Godkjent', 'Venter', 'Godkjent']);
      assert.equal(await page.isDisabled('#megalinkApprove'), true);
    });
  });

  test('DSQ with its cause as text, DNS with 0', async () => {
    const cause = '<img src=x onerror="window.__injected=1"> Regel 8.4';
    await withPage({}, async () => {
      await put('r-abc---r03#1.txt', resultFile('abc', GROUP, [statusCard(GROUP, 1, 'DSQ', cause)]));
      await put('r-abc---r03#2.txt', resultFile('abc', GROUP, [statusCard(GROUP, 2, 'DNS')]));
      await waitStatus(2, 'DNS');
      assert.equal(await statusOf(1), 'DSQ');
      await page.click('#megalinkApprove');
      await page.waitForFunction(() => document.getElementById('megalinkResultNotice').textContent === '2 godkjente resultater er lagret i Resultatliste.');
      const results = await storedResults();
      const dsq = results.find((result) => result.resultId === 'megalink-r1');
      const dns = results.find((result) => result.resultId === 'megalink-r2');
      assert.deepEqual([dsq.status, dsq.points, dsq.dsqCause, dsq.megalinkApprovedStatus], ['DSQ', 0, cause, ['DSQ', cause]]);
      assert.deepEqual([dns.status, dns.points, dns.dsqCause], ['DNS', 0, '']);
      // The cause stands as text wherever it is shown.
      await page.click('header nav [data-view="display"]');
      await page.waitForFunction(() => document.body.textContent.includes('Regel 8.4'));
      assert.equal(await page.evaluate(() => window.__injected), undefined);
      assert.equal(await page.locator('#display img[src="x"]').count(), 0);
    });
  });

  test('a correction after approval comes over; an edited result whose card did not change stays', async () => {
    await withPage({}, async () => {
      const nines = (changed) => (index) => (index === 1 ? [10, 9, changed ? 10 : 9, 'X', 9] : [10, 9, 9, 'X', 9]);
      await put('r-abc---r03#1.txt', resultFile('abc', GROUP, [card(GROUP, 1, 12, { values: nines(false) })]));
      await put('r-abc---r03#2.txt', resultFile('abc', GROUP, [card(GROUP, 2, 12)]));
      await waitStatus(2, 'Klar til godkjenning');
      await waitStatus(1, 'Klar til godkjenning');
      await page.click('#megalinkApprove');
      await page.waitForFunction(() => document.getElementById('megalinkResultNotice').textContent === '2 godkjente resultater er lagret i Resultatliste.');

      // Lane 2's result is edited in the program.
      await page.evaluate(async () => {
        const result = finalizedResults.find((item) => item.resultId === 'megalink-r2');
        result.values.points[0] = '40';
        result.points -= 7;
        await quorvalindePersistSqliteState({ throwOnError: true, changed: [result] });
      });
      await page.click('#megalinkCorrections');
      await page.waitForFunction(() => document.getElementById('megalinkResultNotice').textContent.startsWith('Ingen nye rettelser'));
      assert.equal(await page.textContent('#megalinkResultNotice'), 'Ingen nye rettelser for godkjente resultater i laget.');

      // ML-Leder corrects shot 3 of series 2 on lane 1 from 9 to 10.
      await put('r-abc---r03#1.txt', resultFile('abc', GROUP, [card(GROUP, 1, 12, { values: nines(true) })]));
      await page.click('#megalinkCorrections');
      await page.waitForFunction(() => document.getElementById('megalinkResultNotice').textContent === 'Ett godkjent resultat er oppdatert fra ML-Leder.');
      const results = await storedResults();
      const corrected = results.find((result) => result.resultId === 'megalink-r1');
      const edited = results.find((result) => result.resultId === 'megalink-r2');
      assert.equal(corrected.points, 565);
      assert.equal(corrected.values.points[1], '48');
      assert.deepEqual(corrected.megalinkCorrections['1'].points, 47);
      assert.deepEqual(corrected.megalinkCorrections['1'].pointsAfter, 48);
      assert.equal(corrected.megalinkCorrections['1'].shots['2'].value, 9);
      assert.equal(edited.values.points[0], '40');
      assert.equal(edited.points, 557);

      // The detail shows the corrected shot framed red with the change in its hover text.
      await page.click('#megalinkResults .ml-receipt-row .ml-person');
      await page.waitForSelector('.ml-detail .ml-part-table');
      const chip = page.locator('.ml-part-table').first().locator('tbody tr').nth(1).locator('.ml-shot').nth(2);
      assert.equal(await chip.textContent(), 'X');
      assert.match(await chip.getAttribute('class'), /ml-corrected/);
      assert.match(await chip.getAttribute('title'), /^Skudd endret i ML-Leder · 9 → X · X /);
      assert.equal(await page.textContent('.ml-legend'), 'Rød ramme viser skudd eller serier som er endret i ML-Leder.');
      const sum = page.locator('.ml-part-table').first().locator('tbody tr').nth(1).locator('.ml-sum');
      assert.equal(await sum.getAttribute('title'), 'Serie endret i ML-Leder · 47 → 48 poeng');
    });
  });

  test('a refused write of a receipt or of corrections leaves what was there, and says so', async () => {
    let refuse = false;
    const answer = (message) => (refuse && message.cmd.startsWith('save_local_app_') ? { error: 'disk full' } : null);
    await withPage({ answer }, async () => {
      await settle(page);
      assert.ok(await storedEvent());
      refuse = true;
      await put('r-abc---r03#1.txt', resultFile('abc', GROUP, [card(GROUP, 1, 12)]));
      await page.waitForFunction(() => /^Mottaket ble ikke lagret/.test(document.getElementById('megalinkResultNotice').textContent));
      assert.equal(await page.textContent('#megalinkResultNotice'),
        'Mottaket ble ikke lagret i den lokale databasen. Forrige mottak gjelder fortsatt. disk full');
      assert.equal(await page.evaluate(() => eventDatabase[0].megalinkReceipts), undefined);
      assert.equal((await storedEvent()).megalinkReceipts, undefined);
      assert.equal(await statusOf(1), 'Venter');
      refuse = false;
      await waitStatus(1, 'Klar til godkjenning');
      await page.click('#megalinkApprove');
      await page.waitForFunction(() => document.getElementById('megalinkResultNotice').textContent === 'Ett godkjent resultat er lagret i Resultatliste.');

      // A corrected card whose write is refused: the approved result stays as it was.
      await put('r-abc---r03#1.txt', resultFile('abc', GROUP, [card(GROUP, 1, 12, { values: () => [10, 9, 9, 'X', 8] })]));
      await waitFor(async () => Boolean((await storedEvent()).megalinkReceipts[GROUP].r1.megalinkCorrections), 'the corrected receipt');
      refuse = true;
      await page.click('#megalinkCorrections');
      await page.waitForFunction(() => /^Rettelsene ble ikke lagret/.test(document.getElementById('megalinkResultNotice').textContent));
      assert.equal(await page.evaluate(() => finalizedResults[0].points), 564);
      assert.equal((await storedResults())[0].points, 564);
      assert.equal('megalinkCorrections' in (await storedResults())[0], false);
      refuse = false;
    });
  });

  test('a refused write while a paused file is read again pauses it with the refusal', async () => {
    let refuse = false;
    const answer = (message) => (refuse && message.cmd.startsWith('save_local_app_') ? { error: 'disk full' } : null);
    await withPage({ answer, stillClock: true }, async () => {
      await page.click('header nav [data-view="settings"]');
      await page.click('.settings-menu [data-setting="megalink"]');
      await put('r-abc---r03#1.txt', '[');
      await page.clock.runFor(2000);
      await page.waitForSelector('#megalinkReading .ml-reread:enabled');
      await put('r-abc---r03#1.txt', resultFile('abc', GROUP, [card(GROUP, 1, 3)]));
      refuse = true;
      await page.click('#megalinkReading .ml-reread');
      await page.waitForFunction(() => document.getElementById('megalinkRecoveryStatus').textContent.startsWith('Innlesing mislyktes'));
      const refusal = 'Mottaket ble ikke lagret i den lokale databasen. Forrige mottak gjelder fortsatt. disk full';
      assert.equal(await page.textContent('#megalinkRecoveryStatus'), `Innlesing mislyktes: ${refusal}`);
      assert.equal(await page.textContent('#megalinkReading .ml-recovery-message'), refusal);
      assert.equal(await page.evaluate(() => eventDatabase[0].megalinkReceipts), undefined);
      assert.equal((await storedEvent()).megalinkReceipts, undefined);
      // "Hent nye resultater" with the write still refused: nothing is taken either.
      await page.click('header nav [data-view="results"]');
      await page.click('#megalinkFetchResults');
      await page.waitForFunction(() => !document.getElementById('megalinkFetchResults').disabled);
      assert.equal(await page.textContent('#megalinkResultNotice'), refusal);
      assert.equal(await statusOf(1), 'Venter');
      assert.equal((await storedEvent()).megalinkReceipts, undefined);
      refuse = false;
    });
  });

  test('re-reading a paused file, and one that has gone', async () => {
    await withPage({}, async () => {
      await put('r-abc---r03#1.txt', '[');
      await page.click('header nav [data-view="settings"]');
      await page.click('.settings-menu [data-setting="megalink"]');
      await page.waitForSelector('#megalinkReading .ml-reread:enabled');
      await put('r-abc---r03#1.txt', resultFile('abc', GROUP, [card(GROUP, 1, 3)]));
      await page.click('#megalinkReading .ml-reread');
      await page.waitForFunction(() => document.getElementById('megalinkRecoveryStatus').textContent.includes('er lest på nytt'));
      assert.equal(await page.textContent('#megalinkRecoveryStatus'), 'r-abc---r03#1.txt er lest på nytt. Automatisk lesing er gjenopptatt for fila.');
      assert.equal((await storedEvent()).megalinkReceipts[GROUP].r1.received, 3);

      await put('r-abc---r03#2.txt', '[');
      await page.waitForSelector('#megalinkReading .ml-reread:enabled');
      await unlink(path.join(folder, 'r-abc---r03#2.txt'));
      await page.click('#megalinkReading .ml-reread');
      await page.waitForFunction(() => document.getElementById('megalinkRecoveryStatus').textContent.startsWith('Innlesing mislyktes'));
      assert.equal(await page.textContent('#megalinkRecoveryStatus'), 'Innlesing mislyktes: Fila finnes ikke i utvekslingsmappen.');
    });
  });
});
