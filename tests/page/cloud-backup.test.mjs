// The online backup of the backup panel against the test host (the real native commands over a
// temporary data folder) and a fake web service on loopback: the login and its failures, the
// list with its sizes and outside names as text, a reply dropped after a logout, the download
// checked by its digest before any command and saved natively, the uploads of a fresh copy and
// of the saved export with their request shape, the busy rule, the required mode of the reset,
// the refusals, the network probes in order and the upload's time limit under a held clock.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchBrowser, sqlite, startHost } from './harness.mjs';
import { startFakeWebService, webServiceOriginScript } from './fixtures/fake-web-service.mjs';
import { installBackupService } from './fixtures/fake-backup-service.mjs';
import { gate, openStevne, settle } from './persistence-support.mjs';

const club = { email: 'post@klubb.no', password: 'hemmelig', token: 'tok-klubb', id: 7, name: 'Skytterlaget' };
const treasurer = { email: 'kasserer@klubb.no', password: 'kasse', token: 'tok-kasse', id: 8, name: 'Kasserer' };
const sha256Hex = (bytes) => createHash('sha256').update(bytes).digest('hex');

const texts = {
  loggedOut: 'Logg inn for å laste opp og hente nettbackuper.',
  online: 'Tilkoblet nettbackup.',
  checking: 'Kontrollerer tilkoblingen til nettbackup …',
  offline: 'Ingen forbindelse til nettbackup. Opplasting er deaktivert. Du kan fortsatt lagre sikkerhetskopi lokalt.',
  digest: 'Kontrollsummen stemmer ikke. Nedlasting stoppet.',
  sameEmail: 'Logg inn på nettbackup med samme e-postadresse som klubbkontoen før nullstilling.',
};

async function openBackupPanel(page) {
  await page.click('nav [data-view="settings"]');
  await page.click('.settings-menu [data-setting="backup"]');
}

// Waits until the row's status line reads `wanted`; a wait that ends without it names what it read.
async function statusBecomes(page, wanted) {
  try {
    await page.waitForFunction((text) => document.getElementById('cloudBackupStatus').textContent === text, wanted);
  } catch (failure) {
    assert.equal(await page.evaluate(() => document.getElementById('cloudBackupStatus').textContent), wanted);
    throw failure;
  }
}

async function logIn(page, { email, password }) {
  await page.fill('#cloudBackupLogin [name="email"]', email);
  await page.fill('#cloudBackupLogin [name="password"]', password);
  await page.click('#cloudBackupLogin button[type="submit"]');
}

// What the row shows, as plain data.
const row = (page) => page.evaluate(() => {
  const byId = (id) => document.getElementById(id);
  const state = (id) => ({ hidden: byId(id).hidden, disabled: byId(id).disabled });
  return {
    status: byId('cloudBackupStatus').textContent,
    account: byId('cloudBackupAccount').textContent,
    formHidden: byId('cloudBackupLogin').hidden,
    connectivity: byId('cloudBackupConnectivity').hidden ? null : byId('cloudBackupConnectivity').textContent,
    uploadCurrent: state('uploadCurrentCloudBackup'),
    uploadSaved: state('uploadCloudBackup'),
    refresh: state('refreshCloudBackups'),
    logout: state('cloudBackupLogout'),
    exportLocal: byId('exportLocalBackup').disabled,
    importLocal: byId('importLocalBackup').disabled,
    success: byId('cloudBackupSuccess').hidden ? null : byId('cloudBackupSuccess').textContent,
    confirmation: byId('savedBackupConfirmation').textContent,
    help: byId('uploadCurrentCloudBackup').dataset.helpText,
    list: [...byId('cloudBackupList').children].map((item) => ({
      text: item.firstChild.textContent, button: item.querySelector('button')?.textContent, markup: item.querySelectorAll('b').length,
    })),
  };
});

// A small SQLite database of `size` bytes or more, as a backup the service keeps.
async function sqliteFile(folder, name, fillerBytes) {
  const file = path.join(folder, name);
  await sqlite(file, `CREATE TABLE application_settings (setting_key TEXT PRIMARY KEY, setting_value TEXT NOT NULL);
    CREATE TABLE filler (data BLOB); INSERT INTO filler VALUES (randomblob(${fillerBytes}));`);
  return readFile(file);
}

describe('the online backup', () => {
  let host;
  let browser;
  let service;
  let backups;
  let folder;
  const opened = [];
  // The service's backup answers and store as at the start (after a test answered otherwise).
  function reinstall() {
    service.answer('/api/health.php', { status: 200, body: { status: 'ok' } });
    backups = installBackupService(service, { accounts: [club, treasurer] });
  }

  before(async () => {
    folder = await mkdtemp(path.join(tmpdir(), 'quorvalinde-cloud-backup-'));
    host = await startHost();
    browser = await launchBrowser();
    service = await startFakeWebService({ account: { ...club, club: { nsf_club_id: '12345', name: 'Skytterlaget' } } });
    reinstall();
  });
  after(async () => {
    for (const page of opened) await page.close().catch(() => {});
    await browser?.close();
    await host?.stop();
    await service?.close();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  async function open(target = browser) {
    const page = await openStevne(target, host, { init: webServiceOriginScript(service.origin) });
    opened.push(page);
    page.page.setDefaultTimeout(20000);
    await openBackupPanel(page.page);
    return page;
  }

  test('a login shows the account, the connection and the list, with outside names as text', async () => {
    reinstall();
    backups.add('<b>vår</b> kopi.db', Buffer.alloc(1572864, 1));
    backups.add('liten.db', Buffer.alloc(524288, 2));
    const { page, pageErrors } = await open();

    // Before any login no probe has run: the state is "checking" and uploading is off.
    const first = await row(page);
    assert.equal(first.status, texts.loggedOut);
    assert.equal(first.connectivity, null);
    assert.deepEqual([first.uploadCurrent, first.refresh.disabled, first.logout.hidden, first.uploadSaved.hidden],
      [{ hidden: true, disabled: true }, true, true, true]);
    assert.deepEqual(first.list, []);

    const failures = [
      [{ status: 401, body: { error: 'Feil passord' } }, 'Feil passord'],
      [{ status: 200, body: { account: { name: 'Uten økt' } } }, 'Innloggingen manglet en gyldig økt.'],
      [{ status: 200, body: { token: '' } }, 'Innloggingen manglet en gyldig økt.'],
      [{ status: 500, body: 'intern feil' }, 'Serveren svarte med 500.'],
    ];
    for (const [reply, shown] of failures) {
      service.answer('/api/login.php', reply);
      await page.evaluate(() => document.getElementById('cloudBackupStatus').replaceChildren());
      await logIn(page, club);
      await statusBecomes(page, shown);
      const refused = await row(page);
      assert.equal(refused.formHidden, false, shown);
      assert.equal(await page.inputValue('#cloudBackupLogin [name="password"]'), '', shown);
    }
    backups.answerLogin();
    service.clearRequests();

    await logIn(page, { email: `  ${club.email} `, password: club.password });
    await statusBecomes(page, '2 nettbackuper lagret. Sletting kan gjøres i brukerportalen.');
    assert.deepEqual(JSON.parse(service.requestsTo('/api/login.php')[0].body), { email: club.email, password: club.password });
    assert.equal(service.requestsTo('/api/backups.php')[0].headers.authorization, `Bearer ${club.token}`);
    const shown = await row(page);
    assert.equal(shown.account, 'Nettbackupkonto: Skytterlaget (post@klubb.no)');
    assert.equal(shown.formHidden, true);
    assert.equal(shown.connectivity, texts.online);
    assert.equal(shown.help, 'Lag en komplett kopi og last opp til innlogget konto.');
    assert.deepEqual([shown.uploadCurrent, shown.refresh.disabled, shown.logout], [{ hidden: false, disabled: false }, false, { hidden: false, disabled: false }]);
    assert.deepEqual(shown.list, [
      { text: '<b>vår</b> kopi.db · 1,50 MB ', button: 'Last ned for gjenoppretting', markup: 0 },
      { text: 'liten.db · 0,50 MB ', button: 'Last ned for gjenoppretting', markup: 0 },
    ]);
    assert.equal(await page.inputValue('#cloudBackupLogin [name="password"]'), '');

    // A logout while the list is on its way: the late reply is dropped.
    backups.hold('/api/backups.php');
    const listAsked = page.waitForRequest((request) => request.url().includes('/api/backups.php'));
    const listDone = page.waitForEvent('requestfinished', (request) => request.url().includes('/api/backups.php'));
    await page.click('#refreshCloudBackups');
    await listAsked;
    await page.click('#cloudBackupLogout');
    backups.release('/api/backups.php');
    await listDone;
    await page.evaluate(() => new Promise((resolve) => { setTimeout(resolve, 0); }));
    const loggedOut = await row(page);
    assert.equal(loggedOut.status, 'Logget ut av nettbackup.');
    assert.deepEqual(loggedOut.list, []);
    assert.deepEqual([loggedOut.formHidden, loggedOut.account, loggedOut.connectivity, loggedOut.uploadCurrent.hidden],
      [false, '', null, true]);
    assert.deepEqual(pageErrors, []);
  });

  test('a download is checked by its digest before any command, then saved where the user chooses', async () => {
    reinstall();
    const bytes = await sqliteFile(folder, 'nett.db', 100 * 1024);
    assert.ok(bytes.length > 100 * 1024);
    backups.add('opp ned.db', bytes, { sha256: sha256Hex(bytes).toUpperCase() });
    backups.add('feil.db', bytes, { sha256: sha256Hex(Buffer.from('noe annet')) });
    backups.add('nett.db', bytes);
    const { page, commands, pageErrors } = await open();
    await logIn(page, club);
    await statusBecomes(page, '3 nettbackuper lagret. Sletting kan gjøres i brukerportalen.');
    const download = (index) => page.click(`#cloudBackupList li:nth-child(${index + 1}) button`);

    commands.clear();
    for (const index of [0, 1]) {
      await download(index);
      await statusBecomes(page, texts.digest);
      await page.evaluate(() => document.getElementById('cloudBackupStatus').replaceChildren());
    }
    assert.deepEqual(commands.calls.filter((call) => call.cmd === 'save_downloaded_backup'), []);
    assert.deepEqual(service.requestsTo('/api/backups.php').filter((request) => request.params.has('id')).map((request) => request.query),
      ['?id=1', '?id=2']);

    const target = path.join(folder, 'hentet.db');
    const cases = [
      [{ kind: 'save', path: null }, 'Lagringen ble avbrutt. Ingen fil ble lagret.'],
      [{ kind: 'save', path: host.dbPath }, 'Du kan ikke laste ned over den aktive databasen. Velg en annen fil eller mappe.'],
      [{ kind: 'save', path: target },
        `Sikkerhetskopien er lagret: ${target}. Velg «Gjenopprett sikkerhetskopi» over og åpne denne filen når du vil gjenopprette. Dagens database er ikke endret.`],
    ];
    for (const [dialog, shown] of cases) {
      await host.setDialogs([dialog]);
      await download(2);
      await statusBecomes(page, shown);
      assert.equal(await page.isDisabled('#cloudBackupList li:nth-child(3) button'), false);
    }
    assert.equal(sha256Hex(await readFile(target)), sha256Hex(bytes));
    const sent = commands.calls.filter((call) => call.cmd === 'save_downloaded_backup').at(-1).args;
    assert.deepEqual([sent.filename, sent.sha256], ['nett.db', sha256Hex(bytes)]);
    assert.equal(await sqlite(host.dbPath, 'PRAGMA integrity_check'), 'ok');
    assert.deepEqual(pageErrors, []);
  });

  test('a fresh copy and the saved export are uploaded as the service expects them', async () => {
    reinstall();
    const { page, pageErrors } = await open();
    await logIn(page, club);
    await statusBecomes(page, '0 nettbackuper lagret. Sletting kan gjøres i brukerportalen.');

    // Not yet written to the database: the fresh copy holds the page's state as it stands.
    await page.evaluate(() => { eventDatabase.push({ id: 'e-usendt', internalName: 'Bare på siden', active: false }); });
    await page.click('#uploadCurrentCloudBackup');
    await statusBecomes(page, '1 nettbackuper lagret. Sletting kan gjøres i brukerportalen.');
    const fresh = backups.uploads[0];
    assert.equal(fresh.headers.authorization, `Bearer ${club.token}`);
    assert.match(fresh.headers['content-type'], /^multipart\/form-data; boundary=/);
    assert.equal(fresh.fields.upload_source, 'desktop_snapshot');
    assert.match(fresh.fields.backup.filename, /^Quorvalinde nettbackup \d{4}-\d\d-\d\d_\d\d-\d\d-\d\d-\d+\.db$/);
    assert.equal(fresh.fields.backup.type, 'application/octet-stream');
    const freshFile = path.join(host.dataFolder, 'cloud-backups', fresh.fields.backup.filename);
    assert.equal(sha256Hex(await readFile(freshFile)), sha256Hex(fresh.fields.backup.bytes));
    assert.equal(await sqlite(freshFile, "SELECT event_id FROM events WHERE event_id = 'e-usendt'"), 'e-usendt');
    const afterFresh = await row(page);
    assert.equal(afterFresh.success, 'Nettbackup fullført. En komplett sikkerhetskopi er lastet opp til post@klubb.no og er tilgjengelig i brukerportalen og administratorens backupoversikt.');
    const megabytes = (fresh.fields.backup.bytes.length / 1048576).toFixed(2).replace('.', ',');
    assert.deepEqual(afterFresh.list.map((entry) => entry.text), [`${fresh.fields.backup.filename} · ${megabytes} MB `]);

    // The export offers its file; uploading it sends the saved bytes.
    const exported = path.join(folder, 'eksport.db');
    await host.setDialogs([{ kind: 'save', path: exported }]);
    await page.click('#exportLocalBackup');
    await page.waitForFunction(() => !document.getElementById('uploadCloudBackup').hidden);
    const offered = await row(page);
    assert.equal(offered.confirmation, `Sikkerhetskopien er laget og lagret: ${exported}. Du kan nå velge å laste den opp.`);
    assert.equal(offered.success, null);
    await page.click('#uploadCloudBackup');
    await statusBecomes(page, '2 nettbackuper lagret. Sletting kan gjøres i brukerportalen.');
    const manual = backups.uploads[1];
    assert.deepEqual([manual.fields.upload_source, manual.fields.backup.filename], ['manual', 'Quorvalinde-backup.db']);
    assert.equal(sha256Hex(manual.fields.backup.bytes), sha256Hex(await readFile(exported)));
    const afterManual = await row(page);
    assert.deepEqual([afterManual.uploadSaved.hidden, afterManual.confirmation], [true, '']);
    assert.deepEqual(pageErrors, []);
  });

  test('while an upload runs the other backup controls wait, and refusals say what failed', async () => {
    reinstall();
    const { page, commands, pageErrors } = await open();
    await logIn(page, club);
    await page.waitForFunction(() => document.getElementById('cloudBackupStatus').textContent.endsWith('Sletting kan gjøres i brukerportalen.'));

    backups.hold('/api/backups.php');
    const posted = page.waitForRequest((request) => request.url().includes('/api/backups.php') && request.method() === 'POST');
    await page.click('#uploadCurrentCloudBackup');
    await posted;
    const during = await row(page);
    assert.match(during.status, /^Laster opp sikkerhetskopien til post@klubb\.no …$/);
    assert.deepEqual([during.uploadCurrent.disabled, during.refresh.disabled, during.logout.disabled, during.exportLocal, during.importLocal],
      [true, true, true, true, true]);
    const second = await page.evaluate(() => window.quorvalindeUploadResetBackup().then(() => 'fullført', (failure) => failure.message));
    assert.equal(second, 'En annen sikkerhetskopiering pågår. Vent til den er ferdig.');
    backups.release('/api/backups.php');
    await page.waitForFunction(() => !document.getElementById('cloudBackupSuccess').hidden);
    await page.waitForFunction(() => !document.getElementById('exportLocalBackup').disabled);

    // A reply without ok, and a program that cannot make the copy.
    service.answer('/api/backups.php', (request) => (request.method === 'POST' ? { status: 200, body: { lagret: true } } : { status: 200, body: { backups: [] } }));
    await page.click('#uploadCurrentCloudBackup');
    await page.waitForFunction(() => document.getElementById('cloudBackupStatus').textContent.startsWith('Kunne ikke'));
    const refused = await row(page);
    assert.match(refused.status, new RegExp(`^Kunne ikke fullføre nettbackup: Serveren bekreftet ikke at sikkerhetskopien ble lagret\\. Lokal kopi er beholdt: ${path.join(host.dataFolder, 'cloud-backups').replace(/[.]/g, '\\.')}/Quorvalinde nettbackup .+\\.db$`));
    assert.equal(refused.success, null);

    const cloudFolder = path.join(host.dataFolder, 'cloud-backups');
    await rm(cloudFolder, { recursive: true, force: true });
    await writeFile(cloudFolder, 'ikke en mappe');
    service.clearRequests();
    await page.click('#uploadCurrentCloudBackup');
    await page.waitForFunction(() => /^Kunne ikke fullføre nettbackup: .+/.test(document.getElementById('cloudBackupStatus').textContent)
      && !document.getElementById('uploadCurrentCloudBackup').disabled);
    const noCopy = await row(page);
    assert.doesNotMatch(noCopy.status, /Lokal kopi er beholdt/);
    assert.deepEqual(service.requestsTo('/api/backups.php').filter((request) => request.method === 'POST'), []);
    await rm(cloudFolder, { force: true });

    // A cancelled export empties what the program keeps for the upload; a file offered anyway
    // (as after an export too large for the online limit) is refused by the program.
    await host.setDialogs([{ kind: 'save', path: null }]);
    await page.click('#exportLocalBackup');
    await page.waitForFunction(() => document.getElementById('backupStatus').textContent === 'Lagring avbrutt.');
    const offered = path.join(folder, 'stor.db');
    await page.evaluate((file) => window.dispatchEvent(new CustomEvent('quorvalinde-backup-saved', { detail: { path: file } })), offered);
    await page.click('#uploadCloudBackup');
    await statusBecomes(page, `Kunne ikke fullføre nettbackup: Lagre en sikkerhetskopi først. Nettbackup støtter filer på inntil 8 MB. Lokal kopi er beholdt: ${offered}`);
    assert.ok(commands.calls.some((call) => call.cmd === 'read_saved_backup_for_upload'));
    assert.deepEqual(pageErrors, []);
    reinstall();
  });

  test('the upload before a reset needs the same e-mail address as the club account', async () => {
    reinstall();
    const { page, commands, pageErrors } = await open();
    const resetUpload = () => page.evaluate(() => window.quorvalindeUploadResetBackup()
      .then((answer) => ({ answer }), (failure) => ({ failure: failure.message })));

    assert.deepEqual(await resetUpload(), { failure: 'Logg inn for nettbackup først.' });
    await logIn(page, treasurer);
    await page.waitForFunction(() => document.getElementById('cloudBackupStatus').textContent.endsWith('Sletting kan gjøres i brukerportalen.'));
    commands.clear();
    service.clearRequests();
    // No club account signed in, then the club signed in while the backup login is another's.
    assert.deepEqual(await resetUpload(), { failure: texts.sameEmail });
    await page.click('.settings-menu [data-setting="account"]');
    await page.fill('#activationEmail', club.email);
    await page.fill('#activationPassword', club.password);
    await page.click('#activationLoginButton');
    await page.waitForFunction((email) => window.quorvalindeClubSession.get()?.email === email, club.email);
    assert.deepEqual(await resetUpload(), { failure: texts.sameEmail });
    assert.equal((await row(page)).status, texts.sameEmail);
    assert.deepEqual(commands.calls.filter((call) => call.cmd === 'create_cloud_backup'), []);
    assert.deepEqual(service.requestsTo('/api/backups.php').filter((request) => request.method === 'POST'), []);

    await page.click('.settings-menu [data-setting="backup"]');
    await page.click('#cloudBackupLogout');
    await logIn(page, { email: club.email, password: club.password });
    // The list is loaded once the probe after the login found the service.
    await page.waitForFunction(() => document.getElementById('cloudBackupStatus').textContent.endsWith('Sletting kan gjøres i brukerportalen.'));
    const { answer, failure } = await resetUpload();
    assert.equal(failure, undefined);
    assert.equal(answer.email, club.email);
    assert.match(answer.filename, /^Quorvalinde nettbackup .+\.db$/);
    assert.equal(service.requestsTo('/api/backups.php').filter((request) => request.method === 'POST').length, 1);
    assert.deepEqual(pageErrors, []);
  });

  test('network probes set the state in order, and an upload past its time limit says so', async () => {
    reinstall();
    const context = await browser.newContext();
    await context.clock.install({ time: new Date('2026-06-01T10:00:00Z') });
    const { page, pageErrors } = await open(context);
    await logIn(page, club);
    await page.waitForFunction(() => document.getElementById('cloudBackupConnectivity').textContent === 'Tilkoblet nettbackup.');

    // The browser loses the network: offline at once, uploading off; back again: probed, online.
    await context.setOffline(true);
    await page.waitForFunction((text) => document.getElementById('cloudBackupConnectivity').textContent === text, texts.offline);
    const off = await row(page);
    assert.deepEqual([off.uploadCurrent.disabled, off.refresh.disabled, off.logout.disabled], [true, true, false]);
    assert.equal(off.help, 'Opplasting krever forbindelse til nettbackup.');
    await context.setOffline(false);
    await page.waitForFunction((text) => document.getElementById('cloudBackupConnectivity').textContent === text, texts.online);

    // An older probe that answers last changes nothing.
    const slow = gate();
    let probes = 0;
    service.answer('/api/health.php', async () => {
      probes += 1;
      if (probes === 1) {
        await slow.promise;
        return { status: 200, body: { status: 'ok' } };
      }
      return { status: 503, body: { status: 'down' } };
    });
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await page.waitForFunction((text) => document.getElementById('cloudBackupConnectivity').textContent === text, texts.checking);
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await page.waitForFunction((text) => document.getElementById('cloudBackupConnectivity').textContent === text, texts.offline);
    slow.open();
    assert.equal((await row(page)).connectivity, texts.offline);

    // Every 30 seconds while logged in.
    service.answer('/api/health.php', { status: 200, body: { status: 'ok' } });
    const healthBefore = service.requestsTo('/api/health.php').length;
    await page.clock.runFor(30000);
    await page.waitForFunction((text) => document.getElementById('cloudBackupConnectivity').textContent === text, texts.online);
    assert.ok(service.requestsTo('/api/health.php').length > healthBefore);

    // The upload waits 90 seconds for the service, then gives up with the path of the copy.
    service.answer('/api/backups.php', (request) => (request.method === 'POST' ? { hang: true } : { status: 200, body: { backups: [] } }));
    const posted = page.waitForRequest((request) => request.url().includes('/api/backups.php') && request.method() === 'POST');
    await page.click('#uploadCurrentCloudBackup');
    await posted;
    await page.clock.runFor(89000);
    assert.match((await row(page)).status, /^Laster opp sikkerhetskopien til /);
    await page.clock.runFor(1000);
    await page.waitForFunction(() => document.getElementById('cloudBackupStatus').textContent.startsWith('Kunne ikke'));
    assert.match((await row(page)).status,
      /^Kunne ikke fullføre nettbackup: Opplastingen tok for lang tid\. Kontroller nettforbindelsen\. Lokal kopi er beholdt: .+\/cloud-backups\/Quorvalinde nettbackup .+\.db$/);
    assert.equal((await row(page)).uploadCurrent.disabled, false);
    assert.deepEqual(pageErrors, []);
    reinstall();
    await context.close();
  });

  test('in a plain browser a download goes through the save picker or the browser, and a fresh copy needs the program', async () => {
    reinstall();
    const bytes = await sqliteFile(folder, 'nettleser.db', 40 * 1024);
    backups.add('nettleser.db', bytes);
    const context = await browser.newContext({ acceptDownloads: true });
    // The picker stands in for the browser's: it answers a chosen file (which keeps what is
    // written), a cancel, or is not there at all.
    await context.addInitScript(`window.quorvalindeWebServiceOrigin = ${JSON.stringify(service.origin)};
      window.pickerAnswer = 'choose';
      window.pickerWrites = [];
      Object.defineProperty(window, 'showSaveFilePicker', { configurable: true, get: () => (window.pickerAnswer === 'none' ? undefined : async (options) => {
        window.pickerOptions = options;
        if (window.pickerAnswer === 'cancel') throw new DOMException('Avbrutt', 'AbortError');
        return { name: 'valgt.db', createWritable: async () => ({
          write: async (blob) => { window.pickerWrites.push(Array.from(new Uint8Array(await blob.arrayBuffer()))); },
          close: async () => {},
        }) };
      }) });`);
    const page = await context.newPage();
    page.setDefaultTimeout(20000);
    try {
      await page.goto(`${host.url}/stevne-demo.html`);
      assert.equal(await page.evaluate(() => typeof window.quorvalindeDesktop), 'undefined');
      await openBackupPanel(page);
      await logIn(page, club);
      await statusBecomes(page, '1 nettbackuper lagret. Sletting kan gjøres i brukerportalen.');

      await page.click('#cloudBackupList button');
      await statusBecomes(page, 'Sikkerhetskopien er lagret som valgt.db. Databasen er ikke gjenopprettet eller endret.');
      const picked = await page.evaluate(() => ({ options: window.pickerOptions, written: window.pickerWrites }));
      assert.deepEqual(picked.options, {
        suggestedName: 'nettleser.db',
        types: [{ description: 'Quorvalinde-backup', accept: { 'application/octet-stream': ['.db'] } }],
      });
      assert.equal(sha256Hex(Buffer.from(picked.written[0])), sha256Hex(bytes));

      await page.evaluate(() => { window.pickerAnswer = 'cancel'; });
      await page.click('#cloudBackupList button');
      await statusBecomes(page, 'Lagringen ble avbrutt. Ingen fil ble lagret.');

      await page.evaluate(() => { window.pickerAnswer = 'none'; });
      const downloaded = page.waitForEvent('download');
      await page.click('#cloudBackupList button');
      const download = await downloaded;
      await statusBecomes(page, 'Nedlasting er sendt til nettleseren. I desktop-utgaven velger du lagringssted i et eget vindu.');
      assert.equal(download.suggestedFilename(), 'nettleser.db');
      assert.equal(sha256Hex(await readFile(await download.path())), sha256Hex(bytes));

      service.clearRequests();
      await page.click('#uploadCurrentCloudBackup');
      await statusBecomes(page, 'Kunne ikke fullføre nettbackup: Komplett nettbackup krever den oppdaterte desktop-utgaven.');
      assert.deepEqual(service.requestsTo('/api/backups.php'), []);
    } finally {
      await context.close();
    }
  });
});
