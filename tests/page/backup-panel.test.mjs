// The "Sikkerhetskopi" settings panel against the real native side: its menu place and
// rows, the list of automatic copies (order, line format, names shown as text, a failing
// listing), the copy made when the main window closes, and opening the backup folder.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmod, mkdir, mkdtemp, readFile, rm, utimes, writeFile } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchBrowser, openPage, sqlite, startHost } from './harness.mjs';

function panelState(page) {
  return page.evaluate(() => {
    const shown = (element) => getComputedStyle(element).display !== 'none';
    const panel = document.getElementById('backup');
    return {
      menu: [...document.querySelectorAll('.settings-menu [data-setting]')].map((button) => button.textContent),
      shownPanels: [...document.querySelectorAll('.setting-panel')].filter(shown).map((element) => element.id),
      headings: [...panel.querySelectorAll('h2, h3')].map((heading) => heading.textContent),
      intro: panel.querySelector('p.intro')?.textContent,
      rowTexts: [...panel.querySelectorAll('.setting-row > p.id')].map((text) => text.textContent),
      buttons: [...panel.querySelectorAll('button')].map((button) => [button.id, button.textContent, button.className]),
      list: [...document.querySelectorAll('#automaticBackupList li')].map((line) => line.textContent),
      status: document.getElementById('backupStatus').textContent,
      statusRole: document.getElementById('backupStatus').getAttribute('role'),
      lastChild: panel.lastElementChild.id,
    };
  });
}

async function listLines(page, expectedFirst) {
  await page.waitForFunction((first) => document.querySelector('#automaticBackupList li')?.textContent.startsWith(first),
    expectedFirst);
  return page.evaluate(() => [...document.querySelectorAll('#automaticBackupList li')].map((line) => line.textContent));
}

async function backupFile(folder, name, bytes, when) {
  await writeFile(path.join(folder, name), Buffer.alloc(bytes, 1));
  await utimes(path.join(folder, name), when, when);
}

describe('backup panel', () => {
  let host;
  let browser;
  let main;
  let fakeBin;
  let opened;
  const savedPath = process.env.PATH;

  before(async () => {
    // xdg-open stands in for the file manager: the fake one records its arguments.
    fakeBin = await mkdtemp(path.join(tmpdir(), 'quorvalinde-xdg-'));
    opened = path.join(fakeBin, 'opened.txt');
    await writeFile(path.join(fakeBin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$#" "$@" > '${opened}'\n`);
    await chmod(path.join(fakeBin, 'xdg-open'), 0o755);
    process.env.PATH = `${fakeBin}${path.delimiter}${savedPath}`;
    host = await startHost();
    process.env.PATH = savedPath;
    browser = await launchBrowser();
    main = await openPage(browser, host, { label: 'main', path: '/stevne-demo.html' });
    await main.page.waitForLoadState('load');
  });
  after(async () => {
    process.env.PATH = savedPath;
    await main?.close();
    await browser?.close();
    await host?.stop();
    if (fakeBin) await rm(fakeBin, { recursive: true, force: true });
  });

  test('the entry follows "Konto" and shows the panel with its rows', async () => {
    const { page } = main;
    await page.click('nav [data-view="settings"]');
    await page.click('.settings-menu [data-setting="backup"]');
    await listLines(page, 'Ingen'); // the list asked for at load has been answered
    const state = await panelState(page);
    // After "Konto" stand the statistics row and its submenu ("Klubber", "Personer"), the
    // tablets' "Nettbrett" and the desktop program's "Megalink" (both placed before this entry),
    // then this entry.
    const account = state.menu.indexOf('Konto');
    assert.deepEqual(state.menu.slice(account + 1, account + 7), ['Statistikk', 'Klubber', 'Personer', 'Nettbrett', 'Megalink', 'Sikkerhetskopi']);
    assert.deepEqual(state.shownPanels, ['backup']);
    assert.deepEqual(state.headings, ['Sikkerhetskopi', 'Automatisk sikkerhetskopi',
      'Eksporter sikkerhetskopi og Gjenopprett sikkerhetskopi', 'Nettbackup', 'Lokale automatiske kopier']);
    assert.equal(state.intro, 'Ta vare på hele den lokale databasen med utøvere, stevner, påmeldinger og resultater.');
    assert.deepEqual(state.rowTexts, [
      'Når programmet avsluttes, lagres en automatisk kopi lokalt. De ti nyeste automatiske kopiene beholdes.',
      'Lagre en sikkerhetskopi der du ønsker på PC-en, eller gjenopprett fra en tidligere kopi. Ved gjenoppretting erstattes den lokale databasen, og en kopi av dagens database lagres automatisk først.',
      '«Last opp nettbackup» lager en komplett sikkerhetskopi og laster den opp til innlogget nettbackupkonto. Opplasting skjer bare når du trykker på en opplastingsknapp. Du kan fortsatt lagre en lokal sikkerhetskopi og laste opp den lagrede kopien separat. Inntil ti nettbackuper på maksimalt 8 MB hver.',
      'Viser de ti siste automatiske kopiene som opprettes når appen lukkes.',
    ]);
    assert.deepEqual(state.buttons, [
      ['exportLocalBackup', 'Lagre sikkerhetskopi', 'primary'],
      ['importLocalBackup', 'Gjenopprett sikkerhetskopi', 'primary'],
      ['', 'Logg inn for nettbackup', 'primary'],
      ['uploadCloudBackup', 'Last opp sikkerhetskopi', 'primary'],
      ['uploadCurrentCloudBackup', 'Last opp nettbackup', 'primary'],
      ['refreshCloudBackups', 'Oppdater nettlisten', 'edit-draft'],
      ['cloudBackupLogout', 'Logg ut av nettbackup', 'edit-draft'],
      ['refreshAutomaticBackups', 'Oppdater oversikt', ''],
      ['openAutomaticBackupFolder', 'Åpne backupmappe', ''],
    ]);
    assert.equal(state.lastChild, 'backupStatus');
    assert.equal(state.statusRole, 'status');
    // A fresh data folder has no copies, and listing them created no folder.
    assert.deepEqual(state.list, ['Ingen automatiske sikkerhetskopier er opprettet ennå.']);
    assert.equal(existsSync(path.join(host.dataFolder, 'backups')), false);
    assert.deepEqual(main.pageErrors.map(String), []);
  });

  test('copies are listed newest first, with names shown as text', async () => {
    const { page } = main;
    const folder = path.join(host.dataFolder, 'backups');
    await mkdir(folder, { recursive: true });
    await backupFile(folder, 'eldre.db', 1572864, new Date(2024, 4, 18, 14, 3, 9));
    await backupFile(folder, '<img src=x onerror="window.injected=1">.db', 104858, new Date(2025, 0, 2, 8, 30));
    await backupFile(folder, 'ikke-med.DB', 10, new Date(2026, 0, 1));
    await page.click('#refreshAutomaticBackups');
    const lines = await listLines(page, '02.01.2025');
    assert.deepEqual(lines, [
      '02.01.2025 08:30 · <img src=x onerror="window.injected=1">.db · 0,1 MB',
      '18.05.2024 14:03 · eldre.db · 1,5 MB',
    ]);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#automaticBackupList img').length), 0);
    assert.equal(await page.evaluate(() => window.injected), undefined);
  });

  test('closing the main window leaves a copy of the database that the list then shows', async () => {
    const { page } = main;
    await page.evaluate(() => quorvalindeDesktop.invoke('save_local_app_changes', {
      changes: { rows: [{ table: 'events', upserts: [{ id: 'e-backup' }], deletes: [] }] },
    }));
    await host.closeWindow('main');
    assert.deepEqual((await host.state()).exitRequests, [0]);
    await page.click('#refreshAutomaticBackups');
    // The refreshed list, not the one shown before the click.
    await page.waitForFunction(() => document.querySelector('#automaticBackupList li')?.textContent
      .includes('Quorvalinde automatisk backup'));
    const lines = await listLines(page, '');
    const newest = lines[0].split(' · ')[1];
    assert.match(newest, /^Quorvalinde automatisk backup \d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.db$/);
    const copy = path.join(host.dataFolder, 'backups', newest);
    assert.equal(await sqlite(copy, 'PRAGMA integrity_check'), 'ok');
    assert.equal(await sqlite(copy, 'SELECT event_id FROM events'), 'e-backup');
  });

  test('"Åpne backupmappe" hands the folder to xdg-open as one argument', async () => {
    const { page } = main;
    await page.click('#openAutomaticBackupFolder');
    const deadline = Date.now() + 600000;
    while (!existsSync(opened) && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 50));
    const [count, folder] = (await readFile(opened, 'utf8')).split('\n');
    assert.equal(count, '1');
    assert.equal(folder, path.join(host.dataFolder, 'backups'));
    assert.equal(await page.evaluate(() => document.getElementById('backupStatus').textContent), '');
  });

  test('a folder that cannot be listed or opened shows the failure texts', async () => {
    const { page } = main;
    const folder = path.join(host.dataFolder, 'backups');
    await rm(folder, { recursive: true, force: true });
    await writeFile(folder, 'not a folder');
    await page.click('#refreshAutomaticBackups');
    const lines = await listLines(page, 'Kunne ikke');
    assert.deepEqual(lines, ['Kunne ikke hente backupoversikt: Not a directory']);
    await page.click('#openAutomaticBackupFolder');
    await page.waitForFunction(() => document.getElementById('backupStatus').textContent !== '');
    const status = await page.evaluate(() => document.getElementById('backupStatus').textContent);
    assert.match(status, /^Kunne ikke åpne backupmappen: .+/);
    await rm(folder, { force: true });
  });
});

describe('backup panel without the desktop program', () => {
  let host;
  let browser;
  let context;
  let page;

  before(async () => {
    host = await startHost();
    browser = await launchBrowser();
    // A plain browser page: the front end without the page API.
    context = await browser.newContext();
    page = await context.newPage();
    await page.goto(`${host.url}/stevne-demo.html`);
  });
  after(async () => {
    await context?.close();
    await browser?.close();
    await host?.stop();
  });

  test('the list and the folder button say the desktop program is needed', async () => {
    assert.equal(await page.evaluate(() => typeof window.quorvalindeDesktop), 'undefined');
    await page.click('nav [data-view="settings"]');
    await page.click('.settings-menu [data-setting="backup"]');
    await page.click('#openAutomaticBackupFolder');
    const state = await panelState(page);
    assert.deepEqual(state.list, ['Oversikten er tilgjengelig i den lokale desktop-utgaven.']);
    assert.equal(state.status, 'Backupmappen kan åpnes i den lokale desktop-utgaven.');
  });
});
