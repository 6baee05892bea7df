// Network state and the start page's connection tiles against a fake web service on
// loopback: answering, failing and absent endpoints, going offline and back, the refresh
// rules of the probed tiles, and the controls that follow the network state.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { launchBrowser, openPage, startHost } from './harness.mjs';
import { absentOrigin, startFakeWebService, webServiceOriginScript } from './fixtures/fake-web-service.mjs';

const checking = 'Kontrollerer …';

// Waits until `condition()` holds (checked every 50 ms; a bound only against a hang).
async function until(condition, boundMs = 600000) {
  for (let waited = 0; !condition(); waited += 50) {
    if (waited >= boundMs) throw new Error(`condition not reached within ${boundMs} ms: ${condition}`);
    await sleep(50);
  }
}

function readTiles(page) {
  return page.evaluate(() => {
    const tile = (id) => {
      const element = document.getElementById(id);
      return `${element.textContent}/${element.getAttribute('data-state')}`;
    };
    return {
      available: nsfServicesAvailable(),
      notice: document.querySelector('#registration .connection-status').className,
      network: tile('startNetworkStatus'),
      calendar: tile('startSkytterAdminStatus'),
      domain: tile('startDomainStatus'),
    };
  });
}

async function settledTiles(page) {
  await page.waitForFunction((text) => !document.querySelector('.connection-status').classList.contains('checking') &&
    ['startNetworkStatus', 'startSkytterAdminStatus', 'startDomainStatus']
      .every((id) => document.getElementById(id).textContent !== text), checking);
  return readTiles(page);
}

async function openWithService(browser, host, origin, options = {}) {
  const opened = await openPage(options.context ?? browser, host, { path: null });
  await opened.page.addInitScript({ content: webServiceOriginScript(origin) });
  if (options.clock) await opened.page.clock.install({ time: new Date('2026-12-11T10:00:00Z') });
  if (options.clock === 'paused') await opened.page.clock.pauseAt(new Date('2026-12-11T10:00:01Z'));
  await opened.page.goto(`${host.url}/stevne-demo.html`);
  return opened;
}

describe('network state and connection tiles', () => {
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
    await service?.close();
    await host?.stop();
  });

  test('the tiles and the notice follow what the web service answers', async (t) => {
    const cases = [
      { name: 'healthy service', health: { status: 200, body: { status: 'ok' } }, calendar: { status: 200, body: { items: [] } },
        expected: { available: true, notice: 'connection-status online', network: 'Tilkoblet/online',
          calendar: 'Terminliste OK/online', domain: 'Svar OK/online' } },
      { name: 'health body not JSON, calendar items not a list', health: { status: 200, body: 'up' },
        calendar: { status: 200, body: { items: {} } },
        expected: { available: true, notice: 'connection-status online', network: 'Tilkoblet/online',
          calendar: 'Ingen kontakt/offline', domain: 'Ingen kontakt/offline' } },
      { name: 'health status not ok, calendar failing', health: { status: 200, body: { status: 'maintenance' } },
        calendar: { status: 503, body: { items: [] } },
        expected: { available: true, notice: 'connection-status online', network: 'Tilkoblet/online',
          calendar: 'Ingen kontakt/offline', domain: 'Ingen kontakt/offline' } },
      { name: 'health 503, calendar without items', health: { status: 503, body: { status: 'ok' } },
        calendar: { status: 200, body: {} },
        expected: { available: false, notice: 'connection-status offline', network: 'Frakoblet/offline',
          calendar: 'Ingen kontakt/offline', domain: 'Ingen kontakt/offline' } },
    ];
    for (const entry of cases) {
      await t.test(entry.name, async () => {
        service.answer('/api/health.php', entry.health);
        service.answer('/api/nsf-events.php', entry.calendar);
        service.clearRequests();
        const opened = await openWithService(browser, host, service.origin);
        assert.deepEqual(await settledTiles(opened.page), entry.expected);
        const calendarRequests = service.requestsTo('/api/nsf-events.php');
        assert.equal(calendarRequests[0]?.query, '?action=list&pageIndex=0&pageSize=1');
        assert.deepEqual(opened.pageErrors.map(String), []);
        await opened.close();
      });
    }
  });

  test('an origin where nothing answers leaves every probe offline', async () => {
    const opened = await openWithService(browser, host, await absentOrigin());
    assert.deepEqual(await settledTiles(opened.page), {
      available: false, notice: 'connection-status offline', network: 'Frakoblet/offline',
      calendar: 'Ingen kontakt/offline', domain: 'Ingen kontakt/offline',
    });
    assert.equal(await opened.page.textContent('#registration .connection-status'),
      'Offline-modus · Nettjenester er utilgjengelige.');
    await opened.close();
  });

  test('going offline marks everything offline without a request; coming back probes again', async () => {
    service.answer('/api/health.php', { status: 200, body: { status: 'ok' } });
    service.answer('/api/nsf-events.php', { status: 200, body: { items: [] } });
    const opened = await openWithService(browser, host, service.origin);
    const { page, context } = opened;
    assert.equal((await settledTiles(page)).domain, 'Svar OK/online');

    service.clearRequests();
    await context.setOffline(true);
    await page.waitForFunction(() => document.getElementById('startDomainStatus').textContent === 'Ingen kontakt');
    assert.deepEqual(await readTiles(page), {
      available: false, notice: 'connection-status offline', network: 'Frakoblet/offline',
      calendar: 'Ingen kontakt/offline', domain: 'Ingen kontakt/offline',
    });
    assert.equal(service.requestsTo('/api/health.php').length, 0);

    await context.setOffline(false);
    await page.waitForFunction(() => document.getElementById('startDomainStatus').textContent === 'Svar OK');
    assert.equal((await readTiles(page)).available, true);
    assert.ok(service.requestsTo('/api/health.php').length >= 1);
    await opened.close();
  });

  test('the probed tiles refresh only on the start view, and a second trigger while one runs is dropped', async () => {
    service.answer('/api/health.php', { status: 200, body: { status: 'ok' } });
    service.answer('/api/nsf-events.php', { status: 200, body: { items: [] } });
    service.clearRequests();
    // The page counts its own calendar requests: a refresh asks for the calendar at once, so
    // the count is exact as soon as the click or the clock step that caused it has returned.
    const opened = await openPage(browser, host, { path: null, webServiceOrigin: service.origin });
    const { page } = opened;
    await page.addInitScript(() => {
      window.calendarRequests = 0;
      window.fetchesOpen = 0;
      const fetchFromPage = window.fetch.bind(window);
      window.fetch = (address, init) => {
        if (String(address).includes('/api/nsf-events.php')) window.calendarRequests += 1;
        window.fetchesOpen += 1;
        return fetchFromPage(address, init).finally(() => { window.fetchesOpen -= 1; });
      };
    });
    // Held, so only the test's own steps move the page's time.
    await page.clock.install({ time: new Date('2026-12-11T10:00:00Z') });
    await page.clock.pauseAt(new Date('2026-12-11T10:00:01Z'));
    await page.goto(`${host.url}/stevne-demo.html`);
    const calendarCount = () => page.evaluate(() => window.calendarRequests);
    // A refresh has ended once every request it made is answered.
    const refreshEnded = () => page.waitForFunction(() => window.fetchesOpen === 0);
    assert.equal(await calendarCount(), 1, 'one refresh at load');
    await refreshEnded();

    await page.click('nav [data-view="events"]');
    await page.clock.runFor(31000);
    assert.equal(await calendarCount(), 1, 'no probe while another view is shown');

    await page.evaluate(() => {
      const start = document.querySelector('nav [data-view="start"]');
      start.click();
      start.click();
    });
    assert.equal(await calendarCount(), 2, 'the Start button refreshes once, the second click is dropped');
    await refreshEnded();

    await page.clock.runFor(30000);
    assert.equal(await calendarCount(), 3, 'the 30-second tick refreshes on the start view');
    await refreshEnded();
    assert.equal(service.requestsTo('/api/nsf-events.php').length, 3, 'each reached the service');
    await opened.close();
  });

  test('a service that does not answer in time counts as unreachable', async () => {
    service.answer('/api/health.php', { hang: true });
    service.answer('/api/nsf-events.php', { hang: true });
    service.clearRequests();
    const opened = await openWithService(browser, host, service.origin, { clock: 'paused' });
    const { page } = opened;
    await until(() => service.requestsTo('/api/nsf-events.php').length >= 1);
    await page.clock.runFor(4600);
    await page.waitForFunction(() => !document.querySelector('.connection-status').classList.contains('checking'));
    let tiles = await readTiles(page);
    assert.deepEqual([tiles.available, tiles.notice, tiles.network], [false, 'connection-status offline', 'Frakoblet/offline']);
    assert.equal(tiles.domain, `${checking}/null`, 'the tile waits up to 5 seconds');
    await page.clock.runFor(500);
    await page.waitForFunction(() => document.getElementById('startDomainStatus').textContent === 'Ingen kontakt');
    tiles = await readTiles(page);
    assert.deepEqual([tiles.calendar, tiles.domain], ['Ingen kontakt/offline', 'Ingen kontakt/offline']);
    await opened.close();
  });

  test('the Megalink tile shows the four known states and ignores others', async () => {
    const opened = await openWithService(browser, host, service.origin);
    const shown = await opened.page.evaluate(() => {
      const tile = document.getElementById('startMegalinkStatus');
      const seen = [];
      for (const state of ['waiting', 'ok', 'unplugged', 'error', 'off']) {
        window.dispatchEvent(new CustomEvent('quorvalinde-megalink-connection-changed', { detail: { state } }));
        seen.push(`${tile.textContent}/${tile.getAttribute('data-state')}`);
      }
      return seen;
    });
    assert.deepEqual(shown, ['Kontrollerer …/unknown', 'Mappe OK/online', 'Mappe OK/online',
      'Ingen kontakt/offline', 'Inaktiv/unknown']);
    await opened.close();
  });

  test('the controls that need the NSF services follow the flag, the cache and the selection', async () => {
    service.answer('/api/health.php', { status: 503, body: 'down' });
    const opened = await openWithService(browser, host, service.origin);
    const { page } = opened;
    await settledTiles(page);
    const results = await page.evaluate(async () => {
      const make = (tag, id, className) => {
        const element = document.createElement(tag);
        if (id) element.id = id;
        if (className) element.className = className;
        document.body.append(element);
        return element;
      };
      // The page's own controls where its features put them, else stand-ins.
      const lookup = document.getElementById('nsfLookup') || make('button', 'nsfLookup');
      const numberField = document.getElementById('eventIdInput') || make('input', 'eventIdInput');
      const athleteSearch = document.getElementById('nsfAthleteSearch') || make('button', 'nsfAthleteSearch');
      const clubSearch = document.getElementById('accountClubSearch') || make('button', 'accountClubSearch');
      const importButton = document.getElementById('importNsfAthlete') || make('button', 'importNsfAthlete');
      const selection = document.querySelector('.nsf-import-selection') || make('div', null, 'nsf-import-selection');
      const state = () => ({
        lookup: lookup.disabled, athleteSearch: athleteSearch.disabled,
        clubSearch: clubSearch.disabled, importButton: importButton.disabled,
      });
      const seen = {};
      // The cache as the NSF feature holds it.
      quorvalindePage.storedSetting('quorvalinde-nsf-events-v1').write([
        { number: '123', candidate: { id: 'e1' }, details: { competitionNumber: '123' }, fetchedAt: '2026-12-01T10:00:00Z' },
      ]);

      onlineServicesAvailable = false;
      numberField.value = ' 999 ';
      updateNetworkFeatures();
      seen.offlineUnknownNumber = state();
      numberField.value = ' 123 ';
      updateNetworkFeatures();
      seen.offlineCachedNumber = state();

      onlineServicesAvailable = true;
      updateNetworkFeatures();
      seen.online = state();
      window.quorvalindeNsfClubFixtures = [];
      window.nsfLookupRequest = { number: '123' };
      updateNetworkFeatures();
      seen.onlineWithFixturesAndRunningLookup = state();
      selection.hidden = false;
      selection.textContent = 'Kari Nordmann';
      await new Promise((resolve) => setTimeout(resolve, 0));
      seen.onlineWithSelection = state();

      onlineServicesAvailable = false;
      updateNetworkFeatures();
      let importClicks = 0;
      let enterPresses = 0;
      importButton.disabled = false;
      importButton.addEventListener('click', () => { importClicks += 1; });
      const athleteField = document.getElementById('nsfAthleteLookup') || make('input', 'nsfAthleteLookup');
      athleteField.addEventListener('keydown', () => { enterPresses += 1; });
      importButton.click();
      athleteField.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      athleteField.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', bubbles: true }));
      seen.swallowedWhileUnavailable = { importClicks, enterPresses };
      onlineServicesAvailable = true;
      importButton.click();
      athleteField.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      seen.passedWhileAvailable = { importClicks, enterPresses };
      return seen;
    });
    assert.deepEqual(results, {
      offlineUnknownNumber: { lookup: true, athleteSearch: true, clubSearch: true, importButton: true },
      offlineCachedNumber: { lookup: false, athleteSearch: true, clubSearch: true, importButton: true },
      online: { lookup: false, athleteSearch: true, clubSearch: true, importButton: true },
      onlineWithFixturesAndRunningLookup: { lookup: true, athleteSearch: true, clubSearch: false, importButton: true },
      onlineWithSelection: { lookup: true, athleteSearch: true, clubSearch: false, importButton: false },
      swallowedWhileUnavailable: { importClicks: 0, enterPresses: 1 },
      passedWhileAvailable: { importClicks: 1, enterPresses: 2 },
    });
    await opened.close();
  });

  test('every evaluation dispatches quorvalinde-network-changed, also when nothing changed', async () => {
    const opened = await openWithService(browser, host, service.origin);
    await settledTiles(opened.page);
    const count = await opened.page.evaluate(() => {
      let seen = 0;
      window.addEventListener('quorvalinde-network-changed', () => { seen += 1; });
      updateNetworkFeatures();
      updateNetworkFeatures();
      return seen;
    });
    assert.equal(count, 2);
    await opened.close();
  });
});
