// The update check on the page against the test host and the fake web service: manifests that
// make no offer, the offer in the panel and the header notice, the download dialog (the real
// command's refusal; a download held by the test while progress events arrive from the host),
// and the installation's question and its failures.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { launchBrowser, openPage, startHost } from './harness.mjs';
import { startFakeWebService } from './fixtures/fake-web-service.mjs';
import { answerUpdateManifest, updateManifest } from './fixtures/fake-update-service.mjs';

const neutral = 'Ingen ny oppdatering tilgjengelig.';
const offerText = 'Ny versjon 0.230 er tilgjengelig. Du har 0.229.';

// Commands the test answers itself: `held(message)` answers a reply {ok, value|error} or a
// promise of one, or null to send the command on to the host.
async function answerCommands(page, held) {
  await page.route('**/__bridge/invoke', async (route) => {
    const message = route.request().postDataJSON();
    const decided = await held(message);
    if (!decided) return route.continue();
    try {
      return await route.fulfill({
        contentType: 'application/json',
        body: JSON.stringify({ pageId: message.pageId, kind: 'reply', id: message.id, ...decided }),
      });
    } catch (error) {
      if (page.isClosed()) return undefined;
      throw error;
    }
  });
}

async function openWithService(browser, host, service, { clock = false, held = () => null } = {}) {
  const opened = await openPage(browser, host, { path: null, webServiceOrigin: service.origin });
  opened.calls = [];
  await answerCommands(opened.page, (message) => {
    if (!String(message.cmd).startsWith('plugin:')) opened.calls.push(message.cmd);
    return held(message);
  });
  if (clock) await opened.page.clock.install({ time: new Date('2026-05-01T08:00:00Z') });
  await opened.page.goto(`${host.url}/stevne-demo.html`);
  await opened.page.evaluate(() => window.quorvalindeUpdateCheckReady);
  return opened;
}

const text = (page, selector) => page.locator(selector).textContent();

async function checkNow(page) {
  await page.locator('nav [data-view="settings"]').click();
  await page.locator('[data-setting="softwareUpdates"]').click();
  await page.locator('#checkForUpdates').click();
  await page.waitForFunction(() => !document.getElementById('checkForUpdates').disabled);
}

describe('the update check on the page', () => {
  let host;
  let browser;
  let service;

  before(async () => {
    host = await startHost();
    browser = await launchBrowser();
    service = await startFakeWebService();
  });
  after(async () => {
    await browser?.close();
    await host?.stop();
    await service?.close();
  });

  test('manifests that make no offer leave the neutral state; a newer version is offered', async () => {
    answerUpdateManifest(service, updateManifest(service.origin));
    const { page, close, pageErrors } = await openWithService(browser, host, service);
    try {
      // The first check at load found the offer.
      assert.equal(await text(page, '#updateCheckStatus'), offerText);
      assert.equal(await page.locator('#appUpdateNotice').isVisible(), true);
      assert.equal(await text(page, '#appUpdateNotice small'), 'Versjon 0.230 →');
      const fetched = service.requestsTo('/appz/latest.json');
      assert.ok(fetched.length >= 1);
      assert.equal(fetched[0].headers.cookie, undefined);

      const valid = JSON.stringify(updateManifest(service.origin));
      const cases = [
        ['16,385 bytes', valid + ' '.repeat(16385 - Buffer.byteLength(valid))],
        ['another origin', updateManifest(service.origin, { downloadUrl: 'https://example.no/appz/Quorvalinde-0.230.0-setup.exe' })],
        ['a query', updateManifest(service.origin, { downloadUrl: `${service.origin}/appz/Quorvalinde-0.230.0-setup.exe?x=1` })],
        ['a size over the limit', updateManifest(service.origin, { sizeBytes: 536870913 })],
        ['not newer', updateManifest(service.origin, { version: 'v0.229' })],
        ['not JSON', '{"version":'],
      ];
      for (const [name, manifest] of cases) {
        answerUpdateManifest(service, updateManifest(service.origin));
        await checkNow(page);
        assert.equal(await text(page, '#updateCheckStatus'), offerText, name);
        answerUpdateManifest(service, manifest);
        await checkNow(page);
        assert.equal(await text(page, '#updateCheckStatus'), neutral, name);
        assert.equal(await page.locator('#appUpdateNotice').isVisible(), false, name);
        assert.equal(await page.locator('#updateDownload').isVisible(), false, name);
      }
      // Exactly 16,384 bytes is still read.
      answerUpdateManifest(service, valid + ' '.repeat(16384 - Buffer.byteLength(valid)));
      await checkNow(page);
      assert.equal(await text(page, '#updateCheckStatus'), offerText);
      assert.equal(await text(page, '#installedUpdateVersion'), 'Installert versjon: 0.229');
      assert.deepEqual(pageErrors, []);
    } finally {
      await close();
    }
  });

  test('a manifest that does not answer within 7 seconds shows no offer', async () => {
    answerUpdateManifest(service, { hang: true });
    service.clearRequests();
    const { page, close } = await openWithService(browser, host, service, { clock: true });
    try {
      await page.locator('nav [data-view="settings"]').click();
      await page.locator('[data-setting="softwareUpdates"]').click();
      await page.waitForFunction(() => document.getElementById('checkForUpdates').disabled);
      while (service.requestsTo('/appz/latest.json').length === 0) await new Promise((r) => { setTimeout(r, 10); });
      await page.clock.runFor(6900);
      assert.equal(await page.locator('#checkForUpdates').isDisabled(), true);
      await page.clock.runFor(200);
      await page.waitForFunction(() => !document.getElementById('checkForUpdates').disabled);
      assert.equal(await text(page, '#updateCheckStatus'), neutral);
      assert.equal(await page.locator('#appUpdateNotice').isVisible(), false);
    } finally {
      await close();
    }
  });

  test('checks run every 30 seconds while online and at each "online" event; going offline hides the offer', async () => {
    answerUpdateManifest(service, updateManifest(service.origin, { version: '0.229.0' }));
    service.clearRequests();
    const { page, close } = await openWithService(browser, host, service, { clock: true });
    try {
      const checks = () => service.requestsTo('/appz/latest.json').length;
      const idle = () => page.waitForFunction(() => !document.getElementById('checkForUpdates').disabled);
      await idle();
      assert.equal(checks(), 1);
      await page.clock.runFor(29000);
      assert.equal(checks(), 1);
      answerUpdateManifest(service, updateManifest(service.origin));
      await page.clock.runFor(1000);
      await page.waitForFunction(() => !document.getElementById('appUpdateNotice').hidden);
      assert.equal(checks(), 2);
      assert.equal(await text(page, '#updateCheckStatus'), offerText);

      await page.evaluate(() => {
        Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => false });
        window.dispatchEvent(new Event('offline'));
      });
      assert.equal(await page.locator('#appUpdateNotice').isVisible(), false);
      assert.equal(await text(page, '#updateCheckStatus'), neutral);
      assert.equal(await page.locator('#updateDownload').isDisabled(), true);
      await page.clock.runFor(30000);
      assert.equal(checks(), 2, 'no check while offline');

      await page.evaluate(() => {
        Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => true });
        window.dispatchEvent(new Event('online'));
      });
      await page.waitForFunction(() => !document.getElementById('appUpdateNotice').hidden);
      assert.equal(checks(), 3);
    } finally {
      await close();
    }
  });

  test('going offline during a download hides the notice and lets the download finish', async () => {
    answerUpdateManifest(service, updateManifest(service.origin));
    let release;
    const answered = new Promise((resolve) => { release = resolve; });
    const { page, close } = await openWithService(browser, host, service, {
      held: (message) => (message.cmd === 'download_app_update' ? answered : null),
    });
    try {
      await page.locator('#appUpdateNotice button').click();
      await page.locator('#updateDownload').click();
      await page.evaluate(() => {
        Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => false });
        window.dispatchEvent(new Event('offline'));
      });
      assert.equal(await page.locator('#appUpdateNotice').isVisible(), false);
      release({ ok: true, value: '/tmp/Quorvalinde-0.230.0-setup.exe' });
      await page.waitForFunction(() => !document.querySelector('#updateProgressDialog .update-progress-install').disabled);
      assert.equal(await text(page, '#updateProgressDialog .update-progress-state'), 'Nedlastingen er fullført');
      // With the installer ready, the button shows the dialog again, offline too.
      await page.locator('#updateProgressDialog .update-progress-close').click();
      assert.equal(await page.locator('#updateDownload').isEnabled(), true);
      await page.locator('#updateDownload').click();
      assert.equal(await page.locator('#updateProgressDialog').isVisible(), true);
    } finally {
      await close();
    }
  });

  test('the notice leads to the panel; the real command refuses an address off the program\'s web service', async () => {
    answerUpdateManifest(service, updateManifest(service.origin));
    const { page, close } = await openWithService(browser, host, service);
    try {
      await page.locator('#appUpdateNotice button').click();
      assert.equal(await page.locator('#softwareUpdates').isVisible(), true);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'updateDownload');
      await page.locator('#updateDownload').click();
      const refusal = 'Oppdateringen må hentes fra HTTPS-mappen appz på quorvalinde.no.';
      await page.waitForFunction(() => !document.querySelector('#updateProgressDialog .update-progress-close').disabled);
      assert.equal(await text(page, '#updateCheckStatus'), `Kunne ikke laste ned oppdateringen: ${refusal}`);
      assert.equal(await text(page, '#updateProgressDialog .update-progress-state'), 'Nedlastingen feilet');
      assert.equal(await text(page, '#updateProgressDialog .update-progress-detail'), refusal);
      assert.equal(await page.locator('#updateProgressDialog .update-progress-install').isDisabled(), true);
      await page.locator('#updateProgressDialog .update-progress-close').click();
      assert.equal(await page.locator('#updateProgressDialog').isVisible(), false);
      // The offer stays; the button may be tried again.
      assert.equal(await page.locator('#updateDownload').isEnabled(), true);
    } finally {
      await close();
    }
  });

  test('a download in progress, finished, and an installation asked for and refused', async () => {
    const manifest = updateManifest(service.origin);
    answerUpdateManifest(service, manifest);
    const readyPath = '/home/klubb/.local/state/no.quorvalinde.test/updates/Quorvalinde-0.230.0-setup.exe';
    let release;
    const downloadAnswered = new Promise((resolve) => { release = resolve; });
    let downloadArgs = null;
    const { page, close, calls } = await openWithService(browser, host, service, {
      held: (message) => {
        if (message.cmd !== 'download_app_update') return null;
        downloadArgs = message.args;
        return downloadAnswered;
      },
    });
    try {
      await page.locator('#appUpdateNotice button').click();
      await page.locator('#updateDownload').click();
      const dialog = page.locator('#updateProgressDialog');
      assert.equal(await dialog.isVisible(), true);
      assert.equal(await text(page, '#updateProgressDialog .update-progress-version'),
        'Quorvalinde versjon 0.230 lastes ned til denne PC-en.');
      assert.equal(await text(page, '#updateProgressDialog .update-progress-detail'), '0 MB av 3 MB');
      assert.equal(await page.locator('#updateProgressDialog .update-progress-close').isDisabled(), true);
      await page.waitForFunction(() => document.getElementById('updateCheckStatus').textContent.startsWith('Laster ned'));
      while (!downloadArgs) await new Promise((r) => { setTimeout(r, 10); });
      assert.deepEqual(downloadArgs, { downloadUrl: manifest.downloadUrl, sha256: manifest.sha256, sizeBytes: manifest.sizeBytes });

      // Events of another size, or past the size, change nothing; the payload's percent is not used.
      await host.emit('app-update-download-progress', { received: 100, total: 5, percent: 1 });
      await host.emit('app-update-download-progress', { received: manifest.sizeBytes + 1, total: manifest.sizeBytes, percent: 99 });
      await host.emit('app-update-download-progress', { received: 786432, total: manifest.sizeBytes, percent: 3 });
      await page.waitForFunction(() => document.querySelector('#updateProgressDialog .update-progress-percent').textContent === '25 %');
      assert.equal(await page.evaluate(() => document.querySelector('#updateProgressDialog progress').value), 25);
      assert.equal(await text(page, '#updateProgressDialog .update-progress-detail'), '0,8 MB av 3 MB');
      await host.emit('app-update-download-progress', { received: manifest.sizeBytes, total: manifest.sizeBytes, percent: 99 });
      await page.waitForFunction(() => document.querySelector('#updateProgressDialog .update-progress-state').textContent === 'Kontrollerer filen …');
      assert.equal(await text(page, '#updateProgressDialog .update-progress-percent'), '99 %');
      if (process.env.QUORVALINDE_SCREENSHOT_DIR) {
        await mkdir(process.env.QUORVALINDE_SCREENSHOT_DIR, { recursive: true });
        for (const theme of ['light', 'dark']) {
          await page.evaluate((chosen) => {
            document.querySelector(`input[name="appearance-theme"][value="${chosen}"]`).click();
          }, theme);
          await page.screenshot({ path: path.join(process.env.QUORVALINDE_SCREENSHOT_DIR, `app-updates-downloading-${theme}.png`) });
        }
      }
      // Escape does not close the dialog while the download runs.
      await page.keyboard.press('Escape');
      assert.equal(await dialog.isVisible(), true);

      release({ ok: true, value: readyPath });
      await page.waitForFunction(() => !document.querySelector('#updateProgressDialog .update-progress-install').disabled);
      assert.equal(await text(page, '#updateProgressDialog .update-progress-percent'), '100 %');
      assert.equal(await text(page, '#updateProgressDialog .update-progress-state'), 'Nedlastingen er fullført');
      assert.equal(await text(page, '#updateProgressDialog .update-progress-detail'), '3 MB av 3 MB · kontrollert og klar til installasjon');
      assert.equal(await text(page, '#updateDownload'), 'Vis nedlastet oppdatering');
      assert.equal(await text(page, '#updateCheckStatus'), 'Oppdateringen er lastet ned og kontrollert. Velg Installer når du er klar.');
      assert.equal(await page.locator('#checkForUpdates').isDisabled(), true);

      // "Nei" is focused first and changes nothing.
      await page.locator('#updateProgressDialog .update-progress-install').click();
      const question = page.locator('#updateConfirmation');
      assert.equal(await question.isVisible(), true);
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Nei');
      await page.keyboard.press('Enter');
      assert.equal(await question.isVisible(), false);
      assert.equal(calls.includes('install_downloaded_app_update'), false);
      assert.equal(await text(page, '#updateProgressDialog .update-progress-state'), 'Nedlastingen er fullført');

      // "Ja": the state is saved, then the real command finds no verified installer of its own.
      await page.locator('#updateProgressDialog .update-progress-install').click();
      await page.locator('#updateConfirmation .update-confirm-yes').click();
      await page.waitForFunction(() => document.querySelector('#updateProgressDialog .update-progress-state').textContent === 'Kunne ikke starte installasjonen');
      const failure = `Ingen kontrollert oppdatering er klar til installasjon. Installasjonsfilen er lagret her: ${readyPath}.`;
      assert.equal(await text(page, '#updateProgressDialog .update-progress-detail'), failure);
      assert.equal(await text(page, '#updateCheckStatus'), failure);
      assert.equal(await text(page, '#updateDownload'), 'Last ned og installer');
      assert.equal(await page.locator('#checkForUpdates').isEnabled(), true);
      assert.equal(await page.locator('#updateProgressDialog .update-progress-close').isEnabled(), true);
      assert.ok(calls.includes('install_downloaded_app_update'));
      assert.deepEqual((await host.state()).exitRequests, []);
    } finally {
      await close();
    }
  });

  test('a failed save of the page\'s state stops the installation before the command', async () => {
    answerUpdateManifest(service, updateManifest(service.origin));
    const { page, close, calls } = await openWithService(browser, host, service, {
      held: (message) => {
        if (message.cmd === 'download_app_update') return { ok: true, value: '/tmp/Quorvalinde-0.230.0-setup.exe' };
        if (String(message.cmd).startsWith('save_local_app_')) return { ok: false, error: 'database is locked' };
        return null;
      },
    });
    try {
      await page.locator('#appUpdateNotice button').click();
      await page.locator('#updateDownload').click();
      await page.waitForFunction(() => !document.querySelector('#updateProgressDialog .update-progress-install').disabled);
      // An event changed on the page waits for the write the installation asks for.
      await page.evaluate(() => { eventDatabase.push({ id: 'ev-update-test', name: 'Ulagret stevne' }); });
      await page.locator('#updateProgressDialog .update-progress-install').click();
      await page.locator('#updateConfirmation .update-confirm-yes').click();
      await page.waitForFunction(() => document.querySelector('#updateProgressDialog .update-progress-state').textContent === 'Kunne ikke starte installasjonen');
      assert.equal(calls.includes('install_downloaded_app_update'), false);
      assert.ok(calls.some((name) => name.startsWith('save_local_app_')));
      assert.match(await text(page, '#updateCheckStatus'), /Installasjonsfilen er lagret her: \/tmp\/Quorvalinde-0\.230\.0-setup\.exe\.$/);
    } finally {
      await close();
    }
  });
});
