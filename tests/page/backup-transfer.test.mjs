// "Lagre sikkerhetskopi" and "Gjenopprett sikkerhetskopi" against the real native side: the
// pending change written before the copy, the page events of a save, the question before a
// restore, the restored records loaded by both windows after their reload, and every refusal
// shown with the page's writes running on as before.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchBrowser, sqlite, startHost } from './harness.mjs';
import { gate, openStevne, settle } from './persistence-support.mjs';

const question = 'Gjenopprette fra sikkerhetskopi? Dagens database erstattes. En kopi av dagens database lagres automatisk først.';

async function openBackupPanel(page) {
  await page.click('nav [data-view="settings"]');
  await page.click('.settings-menu [data-setting="backup"]');
}

async function statusBecomes(page, text) {
  await page.waitForFunction((wanted) => document.getElementById('backupStatus').textContent === wanted, text);
}

const eventIds = (page) => page.evaluate(() => eventDatabase.map((record) => record.id).sort());

describe('saving and restoring a backup', () => {
  let browser;
  let folder;
  before(async () => {
    browser = await launchBrowser();
    folder = await mkdtemp(path.join(tmpdir(), 'quorvalinde-backup-page-'));
  });
  after(async () => {
    await browser?.close();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  test('a saved backup restored later is what both windows show after their reload', async () => {
    const host = await startHost();
    const context = await browser.newContext();
    try {
      const main = await openStevne(context, host, { label: 'main' });
      const screen = await openStevne(context, host, { label: 'storskjerm' });
      const { page } = main;
      await page.evaluate(() => {
        window.backupEvents = [];
        window.addEventListener('quorvalinde-backup-saving', () => window.backupEvents.push(['saving']));
        window.addEventListener('quorvalinde-backup-saved', (event) => window.backupEvents.push(['saved', event.detail]));
        // Changed but not yet written: the save writes it before the copy.
        eventDatabase.push({ id: 'e-lagret', internalName: 'Før kopien', active: false });
      });
      const backup = path.join(folder, 'klubb.db');
      await host.setDialogs([{ kind: 'save', path: backup }]);
      await openBackupPanel(page);
      await page.click('#exportLocalBackup');
      await statusBecomes(page, `Sikkerhetskopi lagret: ${backup}`);
      assert.deepEqual(await page.evaluate(() => window.backupEvents), [['saving'], ['saved', { path: backup }]]);
      assert.equal(await sqlite(backup, "SELECT event_id FROM events WHERE event_id = 'e-lagret'"), 'e-lagret');

      await page.evaluate(async () => {
        eventDatabase.push({ id: 'e-senere', internalName: 'Etter kopien', active: false });
        await quorvalindePersistSqliteState({ throwOnError: true });
      });
      assert.equal(await sqlite(host.dbPath, "SELECT count(*) FROM events WHERE event_id = 'e-senere'"), '1');

      await host.setDialogs([{ kind: 'open', path: backup }]);
      const asked = [];
      page.once('dialog', (dialog) => { asked.push([dialog.type(), dialog.message()]); dialog.accept(); });
      // The status lines are kept where they outlast the reload.
      await page.evaluate(() => {
        new MutationObserver(() => {
          const seen = JSON.parse(sessionStorage.getItem('backupStatuses') || '[]');
          seen.push(document.getElementById('backupStatus').textContent);
          sessionStorage.setItem('backupStatuses', JSON.stringify(seen));
        }).observe(document.getElementById('backupStatus'), { childList: true, characterData: true, subtree: true });
      });
      const mainReloaded = page.waitForEvent('load');
      const screenReloaded = screen.page.waitForEvent('load');
      await page.click('#importLocalBackup');
      await Promise.all([mainReloaded, screenReloaded]);
      await settle(page);
      await settle(screen.page);

      assert.deepEqual(asked, [['confirm', question]]);
      assert.deepEqual(JSON.parse(await page.evaluate(() => sessionStorage.getItem('backupStatuses'))),
        ['Velg sikkerhetskopi …', 'Sikkerhetskopien er gjenopprettet. Programmet lastes inn på nytt …']);
      for (const opened of [main, screen]) {
        const ids = await eventIds(opened.page);
        assert.ok(ids.includes('e-lagret'), `${ids}`);
        assert.ok(!ids.includes('e-senere'), `${ids}`);
      }
      assert.equal(await sqlite(host.dbPath, "SELECT count(*) FROM events WHERE event_id = 'e-senere'"), '0');
      assert.equal(await sqlite(host.dbPath, 'PRAGMA integrity_check'), 'ok');
      assert.deepEqual(main.pageErrors, []);
      assert.deepEqual(screen.pageErrors, []);
    } finally {
      await context.close();
      await host.stop();
    }
  });

  test('declined, cancelled and refused saves and restores say so and leave the page writing', async () => {
    const host = await startHost();
    const context = await browser.newContext();
    try {
      const main = await openStevne(context, host, { label: 'main' });
      const { page } = main;
      await openBackupPanel(page);
      const textFile = path.join(folder, 'notat.db');
      await writeFile(textFile, 'bare tekst');
      const before = await sqlite(host.dbPath, '.dump');

      // Declining the question sends no command.
      main.commands.clear();
      page.once('dialog', (dialog) => dialog.dismiss());
      const declined = page.waitForEvent('dialog');
      await page.click('#importLocalBackup');
      await declined;
      await settle(page);
      assert.deepEqual(main.commands.calls.filter((call) => call.cmd.includes('backup')), []);

      const cases = [
        ['#exportLocalBackup', [{ kind: 'save', path: null }], 'Lagring avbrutt.'],
        ['#exportLocalBackup', [{ kind: 'save', path: host.dbPath }],
          'Kunne ikke lagre sikkerhetskopi: Velg en annen plassering enn den aktive databasen.'],
        ['#importLocalBackup', [{ kind: 'open', path: null }], 'Gjenoppretting avbrutt.'],
        ['#importLocalBackup', [{ kind: 'open', path: textFile }],
          'Kunne ikke gjenopprette sikkerhetskopi: Filen er ikke en gyldig Quorvalinde-sikkerhetskopi.'],
      ];
      for (const [button, dialogs, shown] of cases) {
        await host.setDialogs(dialogs);
        if (button === '#importLocalBackup') page.once('dialog', (dialog) => dialog.accept());
        await page.click(button);
        await statusBecomes(page, shown);
        assert.equal(await page.evaluate(() => suppressSqliteWrites), false, shown);
      }
      assert.equal(await sqlite(host.dbPath, '.dump'), before);

      // The database cannot take the automatic backup first: nothing is replaced and the page
      // goes on writing.
      const other = path.join(folder, 'annen.db');
      await sqlite(other, "CREATE TABLE application_settings (setting_key TEXT PRIMARY KEY, setting_value TEXT NOT NULL); INSERT INTO application_settings VALUES ('local_app_state', '{}');");
      await writeFile(path.join(host.dataFolder, 'backups'), 'ikke en mappe');
      await host.setDialogs([{ kind: 'open', path: other }]);
      page.once('dialog', (dialog) => dialog.accept());
      await page.click('#importLocalBackup');
      await page.waitForFunction(() => document.getElementById('backupStatus').textContent.startsWith('Kunne ikke gjenopprette sikkerhetskopi: '));
      assert.equal(await sqlite(host.dbPath, '.dump'), before);
      await page.evaluate(async () => {
        eventDatabase.push({ id: 'e-etterpå', internalName: 'Skrives fortsatt', active: false });
        await quorvalindePersistSqliteState({ throwOnError: true });
      });
      assert.equal(await sqlite(host.dbPath, "SELECT count(*) FROM events WHERE event_id = 'e-etterpå'"), '1');
      assert.deepEqual(main.pageErrors, []);
    } finally {
      await context.close();
      await host.stop();
    }
  });

  test('a restore asked while another is on its way is refused, and the first one goes on', async () => {
    const host = await startHost();
    const context = await browser.newContext();
    try {
      const held = gate();
      const main = await openStevne(context, host, {
        label: 'main', answer: (message) => (message.cmd === 'import_local_backup' ? held.promise : null),
      });
      const { page } = main;
      await openBackupPanel(page);
      page.on('dialog', (dialog) => dialog.accept());
      await host.setDialogs([{ kind: 'open', path: null }]);
      await page.click('#importLocalBackup');
      while (!main.commands.calls.some((call) => call.cmd === 'import_local_backup')) {
        await new Promise((resolve) => { setTimeout(resolve, 10); });
      }
      await page.click('#importLocalBackup');
      await statusBecomes(page, 'Kunne ikke gjenopprette sikkerhetskopi: Lokal database er opptatt.');
      assert.equal(await page.evaluate(() => suppressSqliteWrites), true);
      assert.equal(main.commands.calls.filter((call) => call.cmd === 'import_local_backup').length, 1);
      held.open();
      await statusBecomes(page, 'Gjenoppretting avbrutt.');
      assert.equal(await page.evaluate(() => suppressSqliteWrites), false);
      assert.deepEqual(main.pageErrors, []);
    } finally {
      await context.close();
      await host.stop();
    }
  });
});
