// The local reset through its dialog against the real native side: both scopes end with the
// program asked to exit, the database read back with the sqlite3 tool, web storage emptied but
// for the pending tablet closes, the reset marker consumed by the next start; the online backup
// offered first, whose failure deletes nothing; and every refusal shown with web storage put
// back and the page writing again.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm, stat, symlink, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchBrowser, sqlite, startHost } from './harness.mjs';
import { gate, openStevne, settle } from './persistence-support.mjs';

const closeQueue = JSON.stringify([{ key: 'reg-1', owner: 'owner-1', accountId: '12' }]);
const storage = {
  'quorvalinde-tablet-closures-v1': closeQueue,
  'quorvalinde-appearance-v1': '{"theme":"dark"}',
  'annen-nokkel': 'x',
};

async function openResetSections(page) {
  await page.click('nav [data-view="settings"]');
  await page.click('.settings-menu [data-setting="backup"]');
}

async function waitFor(check, what) {
  const until = Date.now() + 10000;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

const exitRequested = (host) => waitFor(async () => (await host.state()).exitRequests.length > 0, 'the exit request');

// What the dialog shows: its step, texts and which buttons are shown and enabled.
function dialogState(page) {
  return page.evaluate(() => {
    const dialog = document.getElementById('localResetDialog');
    const text = (selector) => dialog.querySelector(selector).textContent;
    return {
      open: dialog.open,
      step: dialog.dataset.step,
      title: text('h2'),
      notice: text('[role="status"]'),
      error: text('[role="alert"]'),
      buttons: [...dialog.querySelectorAll('.local-reset-actions button')]
        .filter((button) => !button.hidden)
        .map((button) => `${button.textContent}${button.disabled ? ' (av)' : ''}`),
      focused: document.activeElement?.textContent,
    };
  });
}

function webStorage(page) {
  return page.evaluate(() => {
    const all = (store) => Object.fromEntries(Array.from({ length: store.length }, (_, i) => store.key(i)).map((key) => [key, store.getItem(key)]));
    return { local: all(localStorage), session: all(sessionStorage) };
  });
}

async function seedEvent(page, id) {
  await page.evaluate(async (eventId) => {
    eventDatabase.push({ id: eventId, internalName: 'Klubbmesterskap', active: false });
    await quorvalindePersistSqliteState({ throwOnError: true });
  }, id);
}

describe('local reset', () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  test('an event-data reset empties the database, keeps the folders and the tablet closes, and the next start clears storage once', async () => {
    const host = await startHost();
    const context = await browser.newContext();
    try {
      const opened = await openStevne(context, host, { storage, init: () => sessionStorage.setItem('okt', '1') });
      const { page } = opened;
      await seedEvent(page, 'e-slett');
      await mkdir(path.join(host.dataFolder, 'backups'), { recursive: true });
      await writeFile(path.join(host.dataFolder, 'megalink-folder.json'), '"/tmp/ml"');
      await openResetSections(page);
      assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#backup .local-reset-row')].map((row) => ({
        title: row.querySelector('h3').textContent,
        text: row.querySelector('p.id').textContent,
        button: [row.querySelector('button').id, row.querySelector('button').textContent],
      }))), [
        { title: 'Stevner og utøvere på denne PC-en',
          text: 'Start med tomme registre og standardinnstillinger. Klubbinnloggingen, registrerte nettbrett og sikkerhetskopiene beholdes.',
          button: ['resetLocalEventData', 'Slett lokale stevner og utøvere'] },
        { title: 'Nullstill lokale data',
          text: 'Fjern utøvere, stevner, resultater, lokale sikkerhetskopier og innstillinger. Klubbinnloggingen på denne PC-en beholdes.',
          button: ['resetLocalDatabase', 'Slett lokal database'] },
      ]);
      assert.deepEqual(await page.evaluate(() => {
        const line = document.getElementById('resetLocalDatabaseStatus');
        return [line.getAttribute('role'), line.hidden, getComputedStyle(line).display];
      }), ['status', true, 'none']);
      await page.click('#resetLocalEventData');
      assert.deepEqual(await dialogState(page), {
        open: true, step: 'event-data', title: 'Slett lokale stevner og utøvere?', notice: '', error: '',
        buttons: ['Avbryt', 'Slett lokale stevner og utøvere'], focused: 'Avbryt',
      });
      // Avbryt and Escape close it without a command.
      await page.click('#localResetDialog .local-reset-cancel');
      assert.equal((await dialogState(page)).open, false);
      await page.click('#resetLocalEventData');
      await page.keyboard.press('Escape');
      assert.equal((await dialogState(page)).open, false);
      assert.equal(opened.commands.calls.filter((call) => call.cmd.startsWith('reset_')).length, 0);

      await page.click('#resetLocalEventData');
      await page.click('#localResetDialog .local-reset-primary');
      await exitRequested(host);
      assert.deepEqual((await host.state()).exitRequests, [0]);
      assert.deepEqual(opened.commands.calls.map((call) => call.cmd).filter((cmd) => /reset/.test(cmd)),
        ['reset_local_event_data', 'finish_local_database_reset']);
      assert.equal(await sqlite(host.dbPath, "SELECT setting_key || '=' || setting_value FROM application_settings"), 'local_app_state={}');
      assert.equal(await sqlite(host.dbPath, 'SELECT count(*) FROM events'), '0');
      assert.ok((await stat(path.join(host.dataFolder, 'backups'))).isDirectory());
      await assert.rejects(stat(path.join(host.dataFolder, 'megalink-folder.json')), { code: 'ENOENT' });
      assert.deepEqual(await webStorage(page), {
        local: { 'quorvalinde-local-event-reset-pending': '1', 'quorvalinde-tablet-closures-v1': closeQueue },
        session: {},
      });
      assert.equal(await page.evaluate(() => suppressSqliteWrites), true);
      const state = await dialogState(page);
      assert.deepEqual([state.notice, state.buttons], ['Sletter lokale data …',
        ['Avbryt (av)', 'Slett lokale stevner og utøvere (av)']]);

      // A tablet answer writes while the old window closes; the next start clears it once.
      await page.evaluate(() => localStorage.setItem('sent-after', 'x'));
      await opened.close();
      const next = await openStevne(context, host);
      const { local } = await webStorage(next.page);
      assert.equal(local['quorvalinde-local-event-reset-pending'], undefined);
      assert.equal(local['sent-after'], undefined);
      assert.equal(local['quorvalinde-tablet-closures-v1'], closeQueue);
      assert.deepEqual(await next.page.evaluate(() => eventDatabase.length), 0);
      await next.page.evaluate(() => localStorage.setItem('after-consumed', 'kept'));
      await next.page.reload();
      assert.equal(await next.page.evaluate(() => localStorage.getItem('after-consumed')), 'kept');
      await next.close();
    } finally {
      await context.close();
      await host.stop();
    }
  });

  test('a whole reset declined online backup goes through Er du sikker and removes the folders', async () => {
    const host = await startHost();
    const context = await browser.newContext();
    try {
      const opened = await openStevne(context, host, { storage });
      const { page } = opened;
      await seedEvent(page, 'e-alt');
      for (const folder of ['backups', 'cloud-backups', 'tablet-staff-passwords']) {
        await mkdir(path.join(host.dataFolder, folder), { recursive: true });
        await writeFile(path.join(host.dataFolder, folder, 'fil'), 'x');
      }
      await openResetSections(page);
      await page.click('#resetLocalDatabase');
      assert.deepEqual(await dialogState(page), {
        open: true, step: 'offer', title: 'Ta nettbackup før nullstilling?', notice: '', error: '',
        buttons: ['Avbryt', 'Nei', 'Ja, ta nettbackup'], focused: 'Avbryt',
      });
      await page.click('#localResetDialog .local-reset-no');
      assert.deepEqual((await dialogState(page)).buttons, ['Avbryt', 'Nei, gå tilbake', 'Ja, slett']);
      assert.equal((await dialogState(page)).title, 'Er du sikker?');
      await page.click('#localResetDialog .local-reset-no');
      assert.equal((await dialogState(page)).step, 'offer');
      await page.click('#localResetDialog .local-reset-no');
      await page.click('#localResetDialog .local-reset-primary');
      await exitRequested(host);
      assert.equal(await sqlite(host.dbPath, 'SELECT count(*) FROM application_settings'), '0');
      assert.equal(await sqlite(host.dbPath, 'SELECT count(*) FROM events'), '0');
      for (const folder of ['backups', 'cloud-backups', 'tablet-staff-passwords']) {
        await assert.rejects(stat(path.join(host.dataFolder, folder)), { code: 'ENOENT' }, folder);
      }
      assert.deepEqual(await webStorage(page), { local: { 'quorvalinde-tablet-closures-v1': closeQueue }, session: {} });
    } finally {
      await context.close();
      await host.stop();
    }
  });

  test('the online backup is offered first: a failed or missing one deletes nothing, a finished one leads to the reset', async () => {
    const host = await startHost();
    const context = await browser.newContext();
    try {
      const opened = await openStevne(context, host, { storage });
      const { page } = opened;
      await seedEvent(page, 'e-behold');
      const before = await sqlite(host.dbPath, '.dump');
      const storageBefore = await webStorage(page);
      await openResetSections(page);
      await page.click('#resetLocalDatabase');

      // The page's own online backup, without a login to the online backup: refused, nothing deleted.
      await page.click('#localResetDialog .local-reset-primary');
      await page.waitForFunction(() => document.getElementById('localResetDialog').dataset.busy === 'false');
      let state = await dialogState(page);
      assert.equal(state.step, 'offer');
      assert.match(state.error, /^Nettbackup ble ikke fullført\. Ingen data er slettet\. \S/);
      assert.equal(await sqlite(host.dbPath, '.dump'), before);

      // From here a stand-in answers for the online backup; the test decides each answer.
      await page.evaluate(() => {
        window.uploadAnswers = [];
        window.quorvalindeUploadResetBackup = () => {
          window.uploadAsked = (window.uploadAsked ?? 0) + 1;
          return new Promise((resolve, reject) => { window.uploadAnswers.push({ resolve, reject }); });
        };
      });
      await page.click('#localResetDialog .local-reset-primary');
      state = await dialogState(page);
      assert.deepEqual([state.notice, state.buttons], ['Lager og laster opp nettbackup …',
        ['Avbryt (av)', 'Nei (av)', 'Ja, ta nettbackup (av)']]);
      // Busy: neither Escape nor the buttons close or move it.
      await page.keyboard.press('Escape');
      await page.keyboard.press('Escape');
      assert.equal((await dialogState(page)).open, true);
      await page.evaluate(() => window.uploadAnswers.shift().reject(new Error('Serveren svarte med 500')));
      await page.waitForFunction(() => document.querySelector('#localResetDialog [role="alert"]').textContent !== '');
      state = await dialogState(page);
      assert.deepEqual(state, {
        open: true, step: 'offer', title: 'Ta nettbackup før nullstilling?', notice: '',
        error: 'Nettbackup ble ikke fullført. Ingen data er slettet. Serveren svarte med 500',
        buttons: ['Avbryt', 'Nei', 'Ja, ta nettbackup'], focused: state.focused,
      });
      assert.equal(await sqlite(host.dbPath, '.dump'), before);
      assert.deepEqual(await webStorage(page), storageBefore);
      assert.equal(opened.commands.calls.filter((call) => call.cmd.startsWith('reset_')).length, 0);

      // Without the online backup on the page the offer says so.
      await page.evaluate(() => {
        window.keptUpload = window.quorvalindeUploadResetBackup;
        delete window.quorvalindeUploadResetBackup;
      });
      await page.click('#localResetDialog .local-reset-primary');
      await page.waitForFunction(() => !document.querySelector('#localResetDialog .local-reset-primary').disabled);
      assert.equal((await dialogState(page)).error, 'Nettbackup ble ikke fullført. Ingen data er slettet. Nettbackup er ikke tilgjengelig.');
      assert.equal(await sqlite(host.dbPath, '.dump'), before);

      await page.evaluate(() => { window.quorvalindeUploadResetBackup = window.keptUpload; });
      await page.click('#localResetDialog .local-reset-primary');
      await page.evaluate(() => window.uploadAnswers.shift().resolve({ email: 'klubb@example.test', filename: 'kopi.db' }));
      await page.waitForFunction(() => document.getElementById('localResetDialog').dataset.step === 'backed-up');
      state = await dialogState(page);
      assert.deepEqual([state.title, state.notice, state.error, state.buttons], ['Backup fullført',
        'Sikkerhetskopien er lagret på klubbkontoen.', '', ['Avbryt', 'Fortsett og slett']]);
      await page.click('#localResetDialog .local-reset-primary');
      await exitRequested(host);
      assert.equal(await sqlite(host.dbPath, 'SELECT count(*) FROM events'), '0');
      assert.equal(await page.evaluate(() => window.uploadAsked), 2);
    } finally {
      await context.close();
      await host.stop();
    }
  });

  test('a refused reset shows its text, puts web storage back and lets the page write again', async () => {
    const outside = await mkdtemp(path.join(tmpdir(), 'quorvalinde-reset-outside-'));
    const host = await startHost();
    const context = await browser.newContext();
    try {
      const held = gate();
      let holdFinish = false;
      const opened = await openStevne(context, host, {
        storage,
        init: () => sessionStorage.setItem('okt', '1'),
        answer: async (message) => {
          if (message.cmd === 'finish_local_database_reset' && holdFinish) return { error: 'Kunne ikke avslutte.' };
          if (message.cmd === 'reset_local_event_data' && !holdFinish) {
            await held.promise;
            return { error: 'database is locked' };
          }
          return null;
        },
      });
      const { page } = opened;
      await seedEvent(page, 'e-forblir');
      const storageBefore = await webStorage(page);
      const before = await sqlite(host.dbPath, '.dump');
      await openResetSections(page);

      // The program refuses the whole reset: a link named backups.
      await symlink(outside, path.join(host.dataFolder, 'backups'));
      await page.click('#resetLocalDatabase');
      await page.click('#localResetDialog .local-reset-no');
      await page.click('#localResetDialog .local-reset-primary');
      await page.waitForFunction(() => document.querySelector('#localResetDialog [role="alert"]').textContent !== '');
      let state = await dialogState(page);
      assert.deepEqual([state.step, state.notice, state.error, state.buttons], ['confirm', '',
        'Sikkerhetskopimappen er en kobling eller har et ugyldig format. Databasen er ikke nullstilt.',
        ['Avbryt', 'Nei, gå tilbake', 'Ja, slett']]);
      assert.equal(await sqlite(host.dbPath, '.dump'), before);
      assert.deepEqual(await webStorage(page), storageBefore);
      assert.equal(await page.evaluate(() => suppressSqliteWrites), false);
      await page.click('#localResetDialog .local-reset-cancel');

      // A reset refused while it was under way: storage is empty meanwhile and put back after.
      await page.click('#resetLocalEventData');
      await page.click('#localResetDialog .local-reset-primary');
      await waitFor(() => opened.commands.calls.some((call) => call.cmd === 'reset_local_event_data'), 'the reset command');
      assert.deepEqual(await webStorage(page), { local: { 'quorvalinde-local-event-reset-pending': '1' }, session: {} });
      assert.equal(await page.evaluate(() => quorvalindeResetLocalData().catch((error) => error.message)), 'Lokal database er opptatt.');
      held.open();
      await page.waitForFunction(() => document.querySelector('#localResetDialog [role="alert"]').textContent === 'database is locked');
      assert.deepEqual(await webStorage(page), storageBefore);
      assert.equal(await page.evaluate(() => suppressSqliteWrites), false);
      await seedEvent(page, 'e-etterpå');
      assert.equal(await sqlite(host.dbPath, "SELECT count(*) FROM events WHERE event_id = 'e-etterpå'"), '1');
      assert.deepEqual((await host.state()).exitRequests, []);

      // Reset, but the program does not end: the page says so and writes nothing more.
      holdFinish = true;
      await page.click('#localResetDialog .local-reset-primary');
      await page.waitForFunction(() => document.getElementById('localResetDialog').dataset.busy === 'false');
      state = await dialogState(page);
      assert.deepEqual([state.notice, state.error, state.buttons], ['',
        'Lokale data er slettet. Lukk Quorvalinde og åpne programmet på nytt.',
        ['Avbryt', 'Slett lokale stevner og utøvere']]);
      assert.equal(await page.evaluate(() => suppressSqliteWrites), true);
      assert.equal(await sqlite(host.dbPath, 'SELECT count(*) FROM events'), '0');
      assert.deepEqual(opened.pageErrors, []);
    } finally {
      await context.close();
      await host.stop();
      await rm(outside, { recursive: true, force: true });
    }
  });
});
