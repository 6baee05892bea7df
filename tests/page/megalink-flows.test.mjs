// The Megalink connection against the test host with a real temporary exchange folder: choosing
// the folder through the scripted dialog, exporting a start group and finding its start list in
// the folder, a result file written there picked up by the next poll and shown in the log (a
// file holding markup shown as text), a failed store undone and the export resumed, a stale
// folder answer dropped, the big-screen window passive, and the folder monitor's states with a
// pinned clock.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchBrowser, openPage, sqlite, startHost } from './harness.mjs';
import { event, gate, openStevne } from './persistence-support.mjs';

const meet = (extra = {}) => event('601', {
  internalName: 'Vårhurtig', type: 'field', date: '2026-05-17', time: '09:30', startGroupsEnabled: true,
  resultSource: 'megalink', courseTemplate: 'hurtig', megalinkEventId: 'abc',
  startGroups: [{ number: 3, start: '2026-05-17T09:30', capacity: 4 }], ...extra,
});
const seated = (registrationId, name, place, extra = {}) => ({
  registrationId, eventId: '601', name, id: registrationId.replace('r', '9'), club: 'Oslo PK', exercise: 'Fin',
  event: 'Vårhurtig', skillClass: '1', startGroup: 3, startPlace: place, startAssignedAt: 1, ...extra,
});
const registrations = [seated('r1', 'Kari Nordmann', 1), seated('r2', 'Ola Berg', 2)];

const storedEvent = async (host) => {
  const text = await sqlite(host.dbPath, 'SELECT data_json FROM events ORDER BY rowid');
  return text.split('\n').filter(Boolean).map((line) => JSON.parse(line)).find((record) => record.id === '601');
};

const resultFile = (cards) => JSON.stringify({
  Typ: 'Results', Event: [{ Ecd: 'abc', Eva: '', Pha: '', Stg: '', Relay: [{ Rel: 3, Score: cards }] }],
});
const card = (lane, values) => ({
  FP: String(lane), Snr: 300 + lane, Rem: '', Com: '',
  Series: [{ Ser: 1, Shots: values.map((value, index) => ({ Nr: index + 1, Idx: index + 1, Vm: value, C: 0 })) }],
});

async function openMegalinkPanel(page) {
  await page.click('header nav [data-view="settings"]');
  await page.click('.settings-menu [data-setting="megalink"]');
  await page.waitForSelector('#megalink:not([hidden])');
}

async function chooseFolder(page, host, folder) {
  await host.setDialogs([{ kind: 'folder', path: folder }]);
  await page.click('#megalinkChooseFolder');
  await page.waitForFunction((wanted) => document.getElementById('megalinkFolder').value === wanted, folder);
}

const logRows = (page) => page.$$eval('.ml-file-log .ml-log-row summary',
  (rows) => rows.map((row) => [...row.children].slice(1).map((cell) => cell.textContent)));

describe('Megalink connection', () => {
  let browser;
  let folder;
  let host;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  async function withPage(options, body) {
    host = await startHost();
    folder = await mkdtemp(path.join(tmpdir(), 'quorvalinde-ml-'));
    const opened = await openStevne(browser, host, {
      storage: {
        'quorvalinde-events-v1': JSON.stringify(options.events || [meet()]),
        'quorvalinde-registrations-v1': JSON.stringify(options.registrations || registrations),
      },
      answer: options.answer,
      label: options.label || 'main',
    });
    opened.page.on('dialog', (dialog) => dialog.accept());
    try {
      await body(opened.page, opened);
      assert.deepEqual(opened.pageErrors.map(String), []);
    } finally {
      await opened.close();
      await host.stop();
      await rm(folder, { recursive: true, force: true });
    }
  }

  test('choose the folder, export a start group, read a result file back into the log', async () => {
    await withPage({}, async (page) => {
      await openMegalinkPanel(page);
      await page.waitForFunction(() => document.getElementById('megalinkRememberStatus').textContent !== '');
      assert.equal(await page.textContent('#megalinkFolderStatus'), 'Velg utvekslingsmappe for å koble til ML-Leder.');
      assert.equal(await page.textContent('#megalinkRememberStatus'), 'Filstien lagres når du velger en mappe');
      await chooseFolder(page, host, folder);
      assert.equal((await host.state()).dialogsAsked.at(-1).title, 'Velg utvekslingsmappe for ML-Leder');
      assert.equal(await page.textContent('#megalinkRememberStatus'), 'Huskes etter omstart og oppdatering');
      await page.click('#megalinkTestFolder');
      await page.waitForFunction(() => document.getElementById('megalinkFolderStatus').textContent === 'Mappen kan leses og skrives.');
      await page.waitForFunction(() => document.querySelector('.ml-contact-state').textContent === 'Tilkoblet');

      // The start-list box of the start-group view.
      await page.click('header nav [data-view="events"]');
      await page.click('.events-menu [data-event-panel="startGroups"]');
      await page.waitForSelector('#megalinkStartList:not([hidden])');
      assert.equal(await page.textContent('#megalinkStartListNotice'), 'Eksport låser skivetildelingen og sender ut startlaget.');
      assert.deepEqual(await page.$$eval('#megalinkStartGroup option', (options) => options.map((option) => option.textContent)),
        ['Lag 3 · 17.05.2026 kl. 09.30']);
      await page.click('#megalinkExportStartList');
      await page.waitForFunction(() => document.getElementById('megalinkStartListNotice').textContent.startsWith('Startlista er eksportert'));
      assert.equal(await page.textContent('#megalinkStartListNotice'), 'Startlista er eksportert til S-abc---R03.txt.');
      assert.equal(await page.isDisabled('#megalinkExportStartList'), true);

      const written = JSON.parse(await readFile(path.join(folder, 'S-abc---R03.txt'), 'utf8'));
      assert.deepEqual(written.Event[0].Relay[0], { Rel: 3, Name: [
        { FP: '1', Rel: 3, Snr: 301, Giv: 'Kari', Fam: 'Nordmann', Nam: 'Kari Nordmann', Clb: 'Oslo PK', Cla: '1', Dis: '60 skudd fin' },
        { FP: '2', Rel: 3, Snr: 302, Giv: 'Ola', Fam: 'Berg', Nam: 'Ola Berg', Clb: 'Oslo PK', Cla: '1', Dis: '60 skudd fin' },
      ] });
      const stored = await storedEvent(host);
      assert.equal(stored.megalinkExports['3'].exported, true);
      assert.deepEqual(stored.megalinkExports['3'].roster.map((person) => person.number), [301, 302]);
      assert.equal(typeof stored.startGroups[0].sentAt, 'string');

      // A result file and a broken one holding markup: read by the next poll into the log.
      await writeFile(path.join(folder, 'r-abc---r03#1.txt'), resultFile([card(1, [10, 9, 9, 10, 9])]));
      const markup = '<img src=x onerror="window.__injected = 1">';
      await writeFile(path.join(folder, 'r-abc---r03#2.txt'), markup);
      await openMegalinkPanel(page);
      await page.click('.ml-log-toggle');
      await page.waitForFunction(() => [...document.querySelectorAll('.ml-log-name')].filter((node) => node.textContent.startsWith('r-abc')).length >= 2);
      const rows = await logRows(page);
      assert.ok(rows.some((row) => row.join('|') === 'Lesing|r-abc---r03#1.txt|OK'), JSON.stringify(rows));
      assert.ok(rows.some((row) => row.join('|') === 'Lesing|r-abc---r03#2.txt|Feil'), JSON.stringify(rows));
      assert.ok(rows.some((row) => row.join('|') === 'Skriving|S-abc---R03.txt|OK'), JSON.stringify(rows));
      const broken = page.locator('.ml-log-row', { has: page.locator('.ml-log-name', { hasText: 'r-abc---r03#2.txt' }) }).first();
      await broken.locator('summary').click();
      assert.equal(await broken.locator('pre').textContent(), markup);
      assert.equal(await broken.locator('pre').getAttribute('aria-label'), 'Filinnhold for r-abc---r03#2.txt');
      assert.match(await broken.locator('.ml-log-facts').textContent(), /Fila inneholder ikke gyldig JSON\./);
      assert.equal(await page.evaluate(() => window.__injected), undefined);
      assert.equal(await page.locator('.ml-log-content img').count(), 0);
      // The same broken file, read at every poll, stands once in the log.
      const before = (await logRows(page)).filter((row) => row[1] === 'r-abc---r03#2.txt').length;
      await page.waitForFunction(() => [...document.querySelectorAll('.ml-alert li')].some((line) => line.textContent.includes('r-abc---r03#2.txt')));
      assert.equal(before, 1);
      assert.match(await page.textContent('.ml-alert'), /Startlag 3 · r-abc---r03#2\.txt – Fila inneholder ikke gyldig JSON\./);
    });
  });

  test('a failed store after the start list is written is undone, and the export resumes', async () => {
    let failSaves = false;
    const answer = (message) => {
      if (message.cmd === 'megalink_exchange' && message.args.content) failSaves = true;
      return failSaves && message.cmd.startsWith('save_local_app_') ? { error: 'disk full' } : null;
    };
    await withPage({ answer }, async (page, opened) => {
      await openMegalinkPanel(page);
      await chooseFolder(page, host, folder);
      const failure = await page.evaluate(() => stevneMegalink.exportStartGroup(eventDatabase.find((item) => item.id === '601'), 3)
        .then(() => 'done', (error) => error.message));
      assert.match(failure, /^Eksporten kunne ikke lagres\. Prøv igjen\./);
      // The page holds the prepared binding again; the start list is in the folder.
      assert.equal(await page.evaluate(() => eventDatabase.find((item) => item.id === '601').megalinkExports['3'].exported), false);
      assert.deepEqual(await readdir(folder), ['S-abc---R03.txt']);
      assert.equal((await storedEvent(host)).megalinkExports['3'].exported, false);

      failSaves = false;
      opened.commands.clear();
      const again = await page.evaluate(() => stevneMegalink.exportStartGroup(eventDatabase.find((item) => item.id === '601'), 3)
        .then(() => 'done', (error) => error.message));
      assert.equal(again, 'done');
      const exchanges = opened.commands.calls.filter((call) => call.cmd === 'megalink_exchange');
      assert.deepEqual(exchanges.map((call) => call.args.content), [null]);
      assert.equal((await storedEvent(host)).megalinkExports['3'].exported, true);

      // A start list from another program refuses a new export and writes nothing.
      await page.evaluate(() => { delete eventDatabase.find((item) => item.id === '601').megalinkExports; });
      const refused = await page.evaluate(() => stevneMegalink.exportStartGroup(eventDatabase.find((item) => item.id === '601'), 3)
        .then(() => 'done', (error) => error.message));
      assert.equal(refused, 'Mappen inneholder en eksisterende startliste for samme ID og lag.');
    });
  });

  test('roster refusals and the stopped reader', async () => {
    const cases = [
      [[seated('r1', 'Kari Nordmann', 1), seated('r2', 'Ola Berg', 1)], 'Kontroller at hver påmelding er tildelt en egen skive i laget.'],
      [[seated('r1', 'Kari Nordmann', 101)], 'Kontroller at hver påmelding er tildelt en egen skive i laget.'],
      [[], 'Tildel minst én utøver en skive før eksport.'],
    ];
    for (const [list, message] of cases) {
      await withPage({ registrations: list }, async (page) => {
        await openMegalinkPanel(page);
        await chooseFolder(page, host, folder);
        const failure = await page.evaluate(() => stevneMegalink.exportStartGroup(eventDatabase.find((item) => item.id === '601'), 3)
          .then(() => 'done', (error) => error.message));
        assert.equal(failure, message);
        assert.deepEqual(await readdir(folder), []);
      });
    }
    await withPage({}, async (page) => {
      const early = await page.evaluate(() => stevneMegalink.exportStartGroup(eventDatabase.find((item) => item.id === '601'), 3)
        .then(() => 'done', (error) => error.message));
      assert.equal(early, 'Velg utvekslingsmappe under Innstillinger → Megalink.');
      await openMegalinkPanel(page);
      await chooseFolder(page, host, folder);
      await page.waitForFunction(() => !document.querySelector('.ml-reader button:last-child').disabled);
      await page.click('.ml-reader button:last-child');
      assert.equal(await page.evaluate(() => localStorage.getItem('quorvalinde-megalink-stopped-readers-v1')), JSON.stringify([JSON.stringify(['601', 'abc'])]));
      assert.equal(await page.textContent('.ml-reader-state'), 'Lesing stoppet');
      const stopped = await page.evaluate(() => stevneMegalink.exportStartGroup(eventDatabase.find((item) => item.id === '601'), 3)
        .then(() => 'done', (error) => error.message));
      assert.equal(stopped, 'Lesing er stoppet. Velg «Start les» under Innstillinger → Megalink for dette stevnet.');
    });
  });

  test('clearing the folder asks first; the catalog is saved where the dialog points', async () => {
    await withPage({}, async (page) => {
      await openMegalinkPanel(page);
      await chooseFolder(page, host, folder);
      await writeFile(path.join(folder, 'r-abc---r03.txt'), '{}');
      await host.setDialogs([{ kind: 'ask', answer: false }]);
      await page.click('#megalinkClearFolder');
      await page.waitForFunction(() => !document.getElementById('megalinkClearFolder').disabled);
      assert.deepEqual(await readdir(folder), ['r-abc---r03.txt']);
      assert.notEqual(await page.textContent('#megalinkFolderStatus'), 'Mappen er tømt.');
      await host.setDialogs([{ kind: 'ask', answer: true }]);
      await page.click('#megalinkClearFolder');
      await page.waitForFunction(() => document.getElementById('megalinkFolderStatus').textContent === 'Mappen er tømt.');
      assert.deepEqual(await readdir(folder), []);

      const target = path.join(folder, 'Quorvalinde.mlorg');
      await host.setDialogs([{ kind: 'save', path: target }]);
      await page.click('#megalinkExportCatalog');
      await page.waitForFunction(() => document.getElementById('megalinkCatalogStatus').textContent !== '');
      assert.equal(await page.textContent('#megalinkCatalogStatus'), `Programkatalogen er lagret i ${target}.`);
      assert.match(await readFile(target, 'utf8'), /^<Organization>/);
      await host.setDialogs([]);
      await page.click('#megalinkExportCatalog');
      await page.waitForFunction(() => !document.getElementById('megalinkExportCatalog').disabled);
      assert.equal(await page.textContent('#megalinkCatalogStatus'), '');
    });
  });

  test('a folder answer overtaken by a folder change is dropped', async () => {
    await withPage({}, async (page) => {
      await openMegalinkPanel(page);
      await chooseFolder(page, host, folder);
      const second = await mkdtemp(path.join(tmpdir(), 'quorvalinde-ml-b-'));
      try {
        const held = gate();
        const delivered = gate();
        let heldSeen = false;
        await page.route('**/__bridge/invoke', async (route) => {
          const message = route.request().postDataJSON();
          if (message.cmd !== 'megalink_folder_status' || !message.args.test || heldSeen) return route.fallback();
          heldSeen = true;
          const response = await route.fetch();
          await held.promise;
          await route.fulfill({ response });
          return delivered.open();
        });
        await page.click('#megalinkTestFolder');
        for (const started = Date.now(); !heldSeen;) {
          assert.ok(Date.now() - started < 20000, 'the test is asked');
          await new Promise((resolve) => setTimeout(resolve, 10));
        }
        await chooseFolder(page, host, second);
        held.open();
        await delivered.promise;
        // The held answer named the first folder; once the page has taken it, it was dropped.
        await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
        assert.equal(await page.inputValue('#megalinkFolder'), second);
        assert.notEqual(await page.textContent('#megalinkFolderStatus'), 'Mappen kan leses og skrives.');
      } finally {
        await rm(second, { recursive: true, force: true });
      }
    });
  });

  test('the big-screen window neither polls nor writes', async () => {
    host = await startHost();
    folder = await mkdtemp(path.join(tmpdir(), 'quorvalinde-ml-'));
    const storage = {
      'quorvalinde-events-v1': JSON.stringify([meet({ megalinkExports: { 3: { roster: [{ registrationId: 'r1', lane: 1, number: 301, name: 'Kari Nordmann' }], exported: true } } })]),
      'quorvalinde-registrations-v1': JSON.stringify(registrations),
    };
    const context = await browser.newContext();
    const main = await openStevne(context, host, { storage });
    const board = await openStevne(context, host, { storage, label: 'storskjerm' });
    try {
      await openMegalinkPanel(main.page);
      await chooseFolder(main.page, host, folder);
      // The main window polls the exported group every two seconds.
      const polls = () => main.commands.calls.filter((call) => call.cmd === 'megalink_exchange').length;
      for (const started = Date.now(); polls() < 2;) {
        assert.ok(Date.now() - started < 20000, 'the main window polls');
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      assert.deepEqual(board.commands.calls.filter((call) => call.cmd.startsWith('megalink_') || call.cmd.includes('megalink')), []);
      assert.equal(await board.page.locator('[data-setting="megalink"]').count(), 0);
      const refused = await board.page.evaluate(() => stevneMegalink.exportStartGroup(eventDatabase[0], 3).then(() => 'done', (error) => error.message));
      assert.equal(refused, 'Eksport til ML-Leder kjøres i hovedvinduet.');
      assert.deepEqual([...main.pageErrors, ...board.pageErrors].map(String), []);
    } finally {
      await board.close();
      await main.close();
      await context.close();
      await host.stop();
      await rm(folder, { recursive: true, force: true });
    }
  });
});

describe('folder monitor', () => {
  let browser;
  let host;
  before(async () => { browser = await launchBrowser(); host = await startHost(); });
  after(async () => { await browser?.close(); await host?.stop(); });

  test('gauge states with a pinned clock, contact states and their events', async () => {
    const opened = await openPage(browser, host, { label: 'main', path: null });
    const { page } = opened;
    try {
      await page.clock.install({ time: new Date('2026-05-17T09:30:00Z') });
      await page.goto(`${host.url}/release-notes.json`);
      await page.evaluate(async () => {
        const { mountFolderMonitor } = await import('/megalink/folder-monitor.mjs');
        const box = document.createElement('section');
        document.body.replaceChildren(box);
        window.__states = [];
        window.addEventListener('quorvalinde-megalink-connection-changed', (event) => window.__states.push(event.detail.state));
        window.__answers = [];
        const invoke = () => new Promise((resolve) => window.__answers.push(resolve));
        window.__monitor = mountFolderMonitor(box, invoke, () => {});
      });
      const read = () => page.evaluate(() => ({
        level: document.querySelector('.ml-activity-level').textContent,
        angle: document.querySelector('.ml-gauge').dataset.angle,
        counts: [...document.querySelectorAll('.ml-count')].map((node) => node.textContent),
        contact: document.querySelector('.ml-contact-state').textContent,
        alert: document.querySelector('.ml-alert').hidden ? null : document.querySelector('.ml-alert').textContent,
      }));
      assert.deepEqual(await read(), { level: 'Deaktivert', angle: '0', counts: ['–', '–'], contact: 'Deaktivert', alert: null });

      await page.evaluate(() => window.__monitor.update({ scope: '["/x","601","abc"]', exchangeId: 'abc', eligible: true, hasFolder: true, problems: [] }));
      assert.equal((await read()).contact, 'Kontrollerer …');
      await page.evaluate(() => window.__answers.shift()(null));
      await page.waitForFunction(() => document.querySelector('.ml-contact-state').textContent === 'Ingen kontakt');
      assert.equal((await read()).alert, 'Mappekontrollen returnerte ingen status.');

      const cases = [
        // [transferred entries (type), level, angle]
        [[], 'Ingen aktivitet', '0'],
        [['read'], 'Lav aktivitet', '30'],
        [['read', 'write'], 'Lav aktivitet', '60'],
        [['read', 'read', 'write'], 'Moderat aktivitet', '90'],
        [['read', 'read', 'read', 'read'], 'Moderat aktivitet', '120'],
        [['read', 'read', 'read', 'read', 'read'], 'Høy aktivitet', '150'],
        [['read', 'read', 'read', 'read', 'read', 'write', 'write', 'write'], 'Høy aktivitet', '180'],
      ];
      for (const [types, level, angle] of cases) {
        await page.evaluate((list) => {
          const now = Date.now();
          window.__monitor.activity([...list.map((type, index) => ({ type, transferred: true, at: now - 100 - index })),
            { type: 'read', transferred: false, at: now - 50 }]);
        }, types);
        const shown = await read();
        assert.deepEqual([shown.level, shown.angle], [level, angle], types.join(','));
      }
      assert.deepEqual((await read()).counts, ['5', '3']);
      // A second later, with no activity, the gauge falls back.
      await page.clock.runFor(1000);
      assert.deepEqual(await read().then((shown) => [shown.level, shown.angle, shown.counts]), ['Ingen aktivitet', '0', ['0', '0']]);

      // The next question five seconds later answers connected.
      await page.clock.runFor(5000);
      await page.evaluate(() => window.__answers.shift()({ connected: true, checkedAt: Date.now(), error: null }));
      await page.waitForFunction(() => document.querySelector('.ml-contact-state').textContent === 'Tilkoblet');
      assert.match(await page.textContent('.ml-contact-checked'), /^Sist kontrollert \d\d:\d\d:\d\d$/);
      await page.evaluate(() => window.__monitor.update({ scope: null, exchangeId: '', eligible: false, hasFolder: false, problems: [] }));
      assert.deepEqual(await page.evaluate(() => window.__states), ['waiting', 'error', 'ok', 'off']);
      assert.equal((await read()).contact, 'Deaktivert');
    } finally {
      await opened.close();
    }
  });
});
