// The settings panel "Synkronisering": its place in the menu, the queue overview read from a
// real database (counts, the ten newest lines, text shown literally), a failed refresh that
// keeps the list, and the page without the desktop bridge.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, sqlite, startHost, useHostAndBrowser } from './harness.mjs';
import { openStevne } from './persistence-support.mjs';

async function openSyncPanel(page) {
  await page.click('header nav [data-view="settings"]');
  await page.click('.settings-menu [data-setting="sync"]');
}

const lines = (page) => page.$$eval('#syncQueueItems li', (items) => items.map((item) => item.textContent));

describe('Synkronisering panel', () => {
  let browser;
  let host;
  useHostAndBrowser((h, b) => { host = h; browser = b; });

  test('an empty queue, the panel\'s content and the event on opening', async () => {
    const opened = await openStevne(browser, host);
    try {
      const { page } = opened;
      const layout = await page.evaluate(() => {
        const entries = [...document.querySelectorAll('.settings-menu [data-setting]')].map((entry) => entry.dataset.setting);
        const panel = document.getElementById('sync');
        return {
          after: entries[entries.indexOf('sync') - 1],
          classes: panel.className,
          parts: [...panel.children].map((child) => child.id || child.tagName),
          block: [...panel.children[2].children].map((child) => child.id || child.textContent),
          summary: document.getElementById('syncQueueSummary').textContent,
        };
      });
      assert.deepEqual(layout, {
        after: 'backup',
        classes: 'setting-panel hidden',
        parts: ['H2', 'pcSyncPanel', 'DIV'],
        block: ['Synkroniseringskø for NSF', 'syncQueueSummary', 'refreshSyncQueue', 'syncQueueItems'],
        summary: 'Henter lokal kø …',
      });
      await page.evaluate(() => {
        window.__syncOpened = 0;
        window.addEventListener('quorvalinde-sync-panel-opened', () => { window.__syncOpened += 1; });
      });
      await openSyncPanel(page);
      await page.waitForFunction(() => document.getElementById('syncQueueSummary').textContent !== 'Henter lokal kø …');
      assert.equal(await page.textContent('#syncQueueSummary'), '0 venter · 0 med feil');
      assert.deepEqual(await lines(page), ['Ingen oppgaver ligger i synkroniseringskøen.']);
      assert.equal(await page.isVisible('#sync'), true);
      assert.equal(await page.evaluate(() => window.__syncOpened), 1);
    } finally {
      await opened.close();
    }
  });

  test('counts and the ten newest items, newest first, with error texts shown literally', async () => {
    const inserts = [];
    for (let index = 1; index <= 11; index += 1) {
      inserts.push(`INSERT INTO sync_queue (entity_type, entity_id, operation, payload_json, created_at) VALUES ('athlete', 'a${index}', 'upsert', 'x', '2026-05-01 10:00:${String(index).padStart(2, '0')}')`);
    }
    inserts.push("INSERT INTO sync_queue (entity_type, entity_id, operation, payload_json, status, created_at, error_message) VALUES ('event', 'e1', 'delete', '{}', 'failed', '2026-05-01 11:00:00', '<b>x</b>')");
    await sqlite(host.dbPath, inserts.join(';'));
    const opened = await openStevne(browser, host);
    try {
      const { page } = opened;
      await openSyncPanel(page);
      await page.waitForFunction(() => document.querySelectorAll('#syncQueueItems li').length === 10);
      assert.equal(await page.textContent('#syncQueueSummary'), '11 venter · 1 med feil');
      const shown = await lines(page);
      assert.equal(shown[0], '2026-05-01 11:00:00 · event / delete · failed · <b>x</b>');
      assert.equal(shown[1], '2026-05-01 10:00:11 · athlete / upsert · pending');
      assert.equal(shown[9], '2026-05-01 10:00:03 · athlete / upsert · pending');
      assert.equal(await page.locator('#syncQueueItems b').count(), 0, 'no markup was made from the error text');

      // A failed refresh reports the error and keeps the list it showed.
      await page.route('**/__bridge/invoke', (route) => {
        const message = route.request().postDataJSON();
        if (message.cmd !== 'get_sync_queue_overview') return route.continue();
        return route.fulfill({
          contentType: 'application/json',
          body: JSON.stringify({ pageId: message.pageId, kind: 'reply', id: message.id, ok: false, error: 'database is locked' }),
        });
      });
      await page.click('#refreshSyncQueue');
      await page.waitForFunction(() => document.getElementById('syncQueueSummary').textContent.startsWith('Kunne ikke'));
      assert.equal(await page.textContent('#syncQueueSummary'), 'Kunne ikke hente synkroniseringskø: database is locked');
      assert.deepEqual(await lines(page), shown);
    } finally {
      await opened.close();
    }
  });

  test('without the desktop bridge the panel says where the overview is found', async () => {
    const context = await browser.newContext();
    try {
      const page = await context.newPage();
      await page.goto(`${host.url}/stevne-demo.html`);
      await openSyncPanel(page);
      assert.equal(await page.textContent('#syncQueueSummary'), 'Køoversikten er tilgjengelig i den lokale desktop-utgaven.');
      assert.deepEqual(await lines(page), []);
    } finally {
      await context.close();
    }
  });
});
