// "Sluttfør resultat" on the served page, against the test host and a real database: each
// finalize changes only the rows of what it moved, and they stand as a whole drawing of the
// lists would draw them ("Sist registrerte resultater" with its highlight, also while searched
// and after a finalized result is edited; the header's counts as counting every record gives
// them); and a long run of finalizes keeps nothing per result: no event listener more, no DOM
// node more outside the document than after the first ones (counted after a full collection
// through Chromium's DevTools protocol).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startHost } from './harness.mjs';
import { event, openStevne, settle } from './persistence-support.mjs';

const events = [event('700', { internalName: 'Dagens stevne', courseTemplate: 't-96' }), event('701', { internalName: 'Annet stevne' })];
const registrations = Array.from({ length: 40 }, (_, index) => ({
  registrationId: `reg-${index}`, eventId: index % 8 === 7 ? '701' : '700', name: `Skytter ${index % 30}`, id: String(6000 + (index % 30)),
  club: index % 2 ? 'Moss PK' : 'Oslo PK', exercise: 'Fin', event: index % 8 === 7 ? 'Annet stevne' : 'Dagens stevne',
}));
const storage = {
  'quorvalinde-events-v1': JSON.stringify(events),
  'quorvalinde-registrations-v1': JSON.stringify(registrations),
};

// Opens the card of the first listed registration of "Aktive påmeldinger", types `hits` in
// the first hold and clicks "Sluttfør resultat"; answers once the page is back on "Påmelding"
// with the write answered.
async function finalizeNext(page, hits) {
  await page.click('header nav [data-view="registration"]');
  const opened = page.locator('#activeRegistrations button.registration-result-button').first();
  const registrationId = await opened.getAttribute('data-registration-id');
  await opened.click();
  await page.waitForSelector('#results.active');
  await page.fill('#rounds input[data-metric="hits"][data-hold="0"]', String(hits));
  await page.click('#finish');
  await page.waitForSelector('#registration.active');
  await settle(page);
  assert.equal(await page.evaluate((id) => finalizedResults.some((result) => result.registrationId === id), registrationId), true);
  return registrationId;
}

// What the lists show now, and what a whole drawing of them shows.
const shownAndRedrawn = (page) => page.evaluate(() => {
  const recentRows = () => [...document.querySelectorAll('#recentResults tr')].map((row) => ({
    texts: [...row.cells].map((cell) => cell.textContent), highlighted: row.classList.contains('recent-highlight'),
    disabled: row.querySelector('button') ? row.querySelector('button').disabled : null,
  }));
  const counts = () => [document.getElementById('participantCount').textContent, document.getElementById('startedCount').textContent];
  const shown = { recent: recentRows(), counts: counts() };
  const ids = activeEvents().map((item) => String(item.id));
  const full = resultListRules.participantCounts(registrationDatabase, finalizedResults, ids);
  renderRecentResults();
  ensureRecentResults();
  return { shown, redrawn: { recent: recentRows(), counts: [String(full.participants), String(full.started)] } };
});

describe('"Sluttfør resultat" changes the rows of what it moved', () => {
  let host;
  let browser;
  before(async () => {
    host = await startHost();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await host?.stop();
  });

  test('the recent results and the counts stand as a whole drawing gives them: new, edited, searched', async () => {
    const context = await browser.newContext();
    try {
      const { page, pageErrors } = await openStevne(context, host, { storage });
      page.on('dialog', (dialog) => dialog.accept());
      const check = async (why) => {
        const { shown, redrawn } = await shownAndRedrawn(page);
        assert.deepEqual(shown, redrawn, why);
        return shown;
      };
      await page.click('header nav [data-view="registration"]');
      const empty = await check('no result yet');
      assert.deepEqual(empty.recent.map((row) => row.texts), [['Ingen registrerte resultater ennå.']]);

      await finalizeNext(page, 3);
      let shown = await check('the first result: the empty line gives way to its row');
      assert.equal(shown.recent.length, 1);
      assert.equal(shown.recent[0].highlighted, true);
      await finalizeNext(page, 4);
      shown = await check('a second result comes first and alone is highlighted');
      assert.deepEqual(shown.recent.map((row) => row.highlighted), [true, false]);

      // A search that the next result does not match: its row stays out; one it matches: in.
      await page.fill('#recentResultsSearch', 'Moss');
      await finalizeNext(page, 5);
      await check('while searched');
      await page.fill('#recentResultsSearch', '');
      await finalizeNext(page, 6);
      await check('the search cleared');

      // A finalized result opened with "Rediger" and finalized again: its earlier row goes.
      await page.locator('#recentResults tr').nth(2).locator('button.edit-draft').click();
      await page.waitForSelector('#results.active');
      await page.fill('#rounds input[data-metric="hits"][data-hold="0"]', '1');
      await page.click('#finish');
      await page.waitForSelector('#registration.active');
      await settle(page);
      shown = await check('an edited result');
      assert.equal(shown.recent.length, 4);
      assert.equal(shown.recent[0].highlighted, true);
      assert.deepEqual(pageErrors, []);
    } finally {
      await context.close();
    }
  });

  test('a run of finalizes keeps no listener and no node outside the document per result', async () => {
    const context = await browser.newContext();
    try {
      const { page, pageErrors } = await openStevne(context, host, { storage });
      const cdp = await context.newCDPSession(page);
      await cdp.send('HeapProfiler.enable');
      // After a full collection: the listeners the engine holds, and the DOM nodes alive
      // outside the page's document (every node the engine counts, less the document's own).
      const kept = async () => {
        for (let pass = 0; pass < 3; pass += 1) await cdp.send('HeapProfiler.collectGarbage');
        const counters = await cdp.send('Memory.getDOMCounters');
        const inDocument = await page.evaluate(() => {
          let count = 0;
          const walk = (root) => {
            const walker = document.createTreeWalker(root, NodeFilter.SHOW_ALL);
            for (let node = walker.currentNode; node; node = walker.nextNode()) {
              count += 1;
              if (node.shadowRoot) walk(node.shadowRoot);
            }
          };
          walk(document);
          return count;
        });
        return { listeners: counters.jsEventListeners, outside: counters.nodes - inDocument };
      };
      for (let index = 0; index < 3; index += 1) await finalizeNext(page, 1 + index);
      const early = await kept();
      for (let index = 0; index < 15; index += 1) await finalizeNext(page, 1 + (index % 5));
      const late = await kept();
      assert.equal(late.listeners - early.listeners, 0, `listeners ${early.listeners} → ${late.listeners}`);
      assert.ok(late.outside - early.outside < 15, `nodes outside the document ${early.outside} → ${late.outside}`);
      assert.deepEqual(pageErrors, []);
    } finally {
      await context.close();
    }
  });
});
