// Live publishing against the test host, a real database and the fake web service with its
// Live endpoints: publishing from the register (facts normalised, the publication stored, read
// back with sqlite3), an unchanged board not sent again, one more result sent, completion
// sending the final board and then finish, a deletion made offline queued and sent once the
// page is online, each refusal of the toggle, failed answers shown in the register, and a
// refusing database that leaves the event unpublished on the page.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, sqlite, startHost } from './harness.mjs';
import { startFakeWebService, webServiceOriginScript } from './fixtures/fake-web-service.mjs';
import { installLiveService } from './fixtures/fake-live-service.mjs';
import { openStevne, recordDialogs, settle } from './persistence-support.mjs';

const account = {
  email: 'post@klubb.no', password: 'hemmelig', token: 'tok-1', id: 7, name: 'Klubb',
  club: { nsf_club_id: '12345', name: 'Moss PK' },
};
const remembered = { email: account.email, name: 'Klubb', token: 'tok-1', clubVerified: true, clubId: '12345', clubName: 'Moss PK' };
const removalsKey = 'quorvalinde-live-removals-v1';

// The stored event, read again while the host holds the database for a write.
const storedEvent = async (host, id) => {
  for (let attempt = 0; ; attempt += 1) {
    try {
      const text = await sqlite(host.dbPath, `SELECT data_json FROM events WHERE event_id = '${id}'`);
      return text ? JSON.parse(text) : null;
    } catch (failure) {
      if (attempt > 50 || !/database is locked/.test(String(failure.message))) throw failure;
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }
};

function liveEvent(id, extra = {}) {
  return {
    id, internalName: `Intern ${id}`, externalName: 'Vårfeltet\nMoss', date: '5.6.2026', time: '9:30', organizer: 'Moss PK',
    place: 'Moss', active: true, courseTemplate: 'field', ...extra,
  };
}
const result = (eventId, index, extra = {}) => ({
  resultId: `r-${eventId}-${index}`, eventId, registrationId: `reg-${index}`, name: `Skytter ${index}`, id: '', club: 'Moss PK',
  exercise: 'Fin', values: { hits: ['6', '5'], targets: ['3', '2'], zones: ['4', '3'] }, points: 16 - index, zones: 7, status: '',
  ...extra,
});

const registerRow = (page, id) => page.locator(`.event-registry-row[data-event-id="${id}"]`);

describe('Live publishing', () => {
  let browser;
  let service;
  let live;
  before(async () => {
    browser = await launchBrowser();
    service = await startFakeWebService({ account });
  });
  after(async () => {
    await browser?.close();
    await service?.close();
  });

  // A fresh database and Live stand-in for every test; the page signed in (`signedIn`) or not.
  async function withPage({ events = [], results = [], signedIn = true, answer } = {}, body) {
    const host = await startHost();
    live = installLiveService(service);
    const opened = await openStevne(browser, host, {
      init: webServiceOriginScript(service.origin), answer,
      storage: {
        'quorvalinde-events-v1': JSON.stringify(events),
        'quorvalinde-finalized-results-v1': JSON.stringify(results),
      },
    });
    opened.dialogs = recordDialogs(opened.page);
    const { page } = opened;
    try {
      if (signedIn) {
        await page.evaluate((remember) => window.quorvalindeDesktop.invoke('save_remembered_account', { account: remember }), remembered);
        await page.reload();
        await settle(page);
        await page.waitForFunction(() => window.quorvalindeClubSession.get()?.online === true);
      }
      await page.click('nav [data-view="events"]');
      await page.click('.events-menu [data-event-panel="createEvent"]');
      await body({ host, page, opened, dialogs: opened.dialogs });
      assert.deepEqual(opened.pageErrors.map(String), []);
    } finally {
      await opened.close();
      await host.stop();
    }
  }
  const until = async (check, what) => {
    const deadline = Date.now() + 15000;
    while (Date.now() < deadline) {
      if (await check()) return;
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    assert.fail(`waited in vain for ${what}`);
  };

  test('publish, no resend of an unchanged board, one more result, completion with the final board then finish', async () => {
    await withPage({ events: [liveEvent('260301')], results: [result('260301', 1)] }, async ({ host, page, dialogs }) => {
      await registerRow(page, '260301').locator('.event-live-toggle').click();
      await until(() => live.boardsOf('260301').length === 1, 'the first board');
      assert.equal(dialogs.seen[0].startsWith('Vis stevnet, startlistene og resultatene på den offentlige Live-siden?'), true);
      const publish = live.eventRequests[0];
      assert.deepEqual(publish, {
        eventKey: '260301', published: true,
        fields: { date: '2026-06-05', time: '09:30', name: 'Vårfeltet Moss', organizer: 'Moss PK', place: 'Moss', eventType: 'Feltpistol' },
      });
      const stored = await storedEvent(host, '260301');
      assert.deepEqual(stored.livePublication, { accountId: '7', snapshot: JSON.stringify(publish.fields), results: true });
      assert.equal(stored.liveEnabled, true);
      await page.waitForFunction(() => document.querySelector('.event-registry-row[data-event-id="260301"] .event-live-status')
        ?.textContent === 'Stevneresultater vises nå på Live-siden.');
      assert.equal(await registerRow(page, '260301').locator('.event-live-toggle').textContent(), 'Vis Live · Aktivert');

      const first = live.boardsOf('260301')[0];
      assert.equal(first.starts, 1);
      assert.equal(first.groups[0].exercises.find((entry) => entry.name === 'Fin').rows[0].name, 'Skytter 1');

      // Unchanged: nothing more is sent.
      await page.evaluate(() => stevneLiveScoreboard.sync());
      await page.evaluate(() => stevneLiveScoreboard.sync());
      assert.equal(live.boardsOf('260301').length, 1);

      // One more result: one more board.
      await page.evaluate((added) => {
        finalizedResults.push(added);
        window.dispatchEvent(new Event('quorvalinde-participants-changed'));
      }, result('260301', 2));
      await until(() => live.boardsOf('260301').length === 2, 'the board with the second result');
      assert.equal(live.boardsOf('260301')[1].starts, 2);

      // Completed: the final board goes (even unchanged), then finish, and the publication is gone.
      const boardsBefore = live.boardsOf('260301').length;
      live.eventRequests.length = 0;
      await page.evaluate(async () => {
        eventDatabase.find((event) => event.id === '260301').completed = true;
        await quorvalindePersistSqliteState({ throwOnError: true });
        window.dispatchEvent(new Event('quorvalinde-event-context-changed'));
      });
      await until(async () => !(await storedEvent(host, '260301')).livePublication, 'the publication removed');
      assert.equal(live.boardsOf('260301').length, boardsBefore + 1, 'the final board');
      assert.deepEqual(live.eventRequests, [{ eventKey: '260301', published: true, finished: true }]);
      assert.equal((await storedEvent(host, '260301')).liveEnabled, false);
    });
  });

  test('a deletion made offline is queued and sent once the page is online', async () => {
    const published = liveEvent('260302', {
      livePublication: { accountId: '7', snapshot: '', results: true }, liveEnabled: true,
    });
    await withPage({ events: [published] }, async ({ host, page, opened }) => {
      await until(async () => (await storedEvent(host, '260302'))?.livePublication?.snapshot !== '', 'the facts published at start');
      await opened.context.setOffline(true);
      live.eventRequests.length = 0;
      await registerRow(page, '260302').getByRole('button', { name: 'Slett' }).click();
      await page.waitForFunction(() => !eventDatabase.some((event) => event.id === '260302'));
      await settle(page);
      assert.equal(await storedEvent(host, '260302'), null, 'the event deleted');
      assert.deepEqual(await page.evaluate((key) => JSON.parse(localStorage.getItem(key)), removalsKey),
        [{ accountId: '7', eventId: '260302' }]);
      assert.deepEqual(live.eventRequests, []);
      await opened.context.setOffline(false);
      await until(async () => (await page.evaluate((key) => localStorage.getItem(key), removalsKey)) === '[]', 'the queue emptied');
      assert.deepEqual(live.eventRequests, [{ eventKey: '260302', published: false }]);
    });
  });

  test('each refusal of the toggle, and failed answers of both endpoints', async () => {
    const events = [
      liveEvent('260310', { megalinkFileTest: true }),
      liveEvent('260311', { livePublication: { accountId: '99', snapshot: '', results: true }, liveEnabled: true }),
      liveEvent('260312'),
    ];
    await withPage({ events }, async ({ page }) => {
      const failureOf = (id) => page.evaluate(async (wanted) => {
        try {
          await stevneLiveEvents.toggle(eventDatabase.find((event) => event.id === wanted));
          return 'no failure';
        } catch (failure) {
          return failure.message;
        }
      }, id);
      assert.equal(await failureOf('260310'), 'Megalink-filtesten bruker lokal resultatvisning.');
      assert.equal(await failureOf('260311'), 'Logg inn med kontoen som publiserte stevnet for å endre Live-valget.');

      // A request already running for the account and event.
      let release;
      live.refuse.events = null;
      service.answer('/api/live-events.php', () => new Promise((resolve) => { release = () => resolve({ status: 200, body: { published: true } }); }));
      const first = page.evaluate(() => stevneLiveEvents.toggle(eventDatabase.find((event) => event.id === '260312')).catch((f) => f.message));
      await until(() => typeof release === 'function', 'the first request');
      assert.equal(await failureOf('260312'), 'Venter på svar fra Live-siden. Prøv igjen om litt.');
      release();
      assert.equal(await first, true);

      // An answer without published true, and a board the service does not share.
      live = installLiveService(service);
      live.refuse.events = { status: 200, body: { ok: true } };
      await page.evaluate(() => { eventDatabase.find((event) => event.id === '260312').livePublication = null; });
      assert.equal(await failureOf('260312'), 'Live-valget kunne ikke oppdateres på nett.');
      live.refuse.events = null;
      live.refuse.results = { status: 500, body: {} };
      assert.equal(await failureOf('260312'), 'no failure');
      await page.evaluate(() => renderEventRegistry());
      await page.waitForFunction(() => document.querySelector('.event-registry-row[data-event-id="260312"] .event-live-status')
        ?.textContent === 'Kunne ikke oppdatere resultatlisten på nett. Prøver igjen automatisk.');
    });
    // Not signed in.
    await withPage({ events: [liveEvent('260313')], signedIn: false }, async ({ page }) => {
      await registerRow(page, '260313').locator('.event-live-toggle').click();
      await page.waitForFunction(() => document.querySelector('.event-registry-row[data-event-id="260313"] .event-live-status')
        ?.textContent === 'Logg inn på nett under Innstillinger → Konto for å endre Live-valget.');
    });
  });

  test('an older publication starts sharing results; a publication the service lost is made again and its board resent', async () => {
    const facts = { date: '2026-06-05', time: '09:30', name: 'Vårfeltet Moss', organizer: 'Moss PK', place: 'Moss', eventType: 'Feltpistol' };
    const older = liveEvent('260330', { livePublication: { accountId: '7', snapshot: JSON.stringify(facts) }, liveEnabled: true });
    await withPage({ events: [older], results: [result('260330', 1)] }, async ({ host, page, opened, dialogs }) => {
      await page.waitForFunction(() => document.querySelector('.event-registry-row[data-event-id="260330"] .event-live-status')
        ?.textContent === 'Stevneinformasjonen vises nå på Live-siden.');
      assert.equal(await page.evaluate(() => stevneLiveScoreboard.snapshot(eventDatabase[0]).groups.length), 0, 'no results shared yet');
      await registerRow(page, '260330').getByRole('button', { name: 'Aktiver automatisk resultatdeling' }).click();
      await until(async () => (await storedEvent(host, '260330'))?.livePublication?.results === true, 'sharing stored');
      assert.match(dialogs.seen.at(-1), /^Vis stevnet, startlistene og resultatene/);
      await until(() => live.boardsOf('260330').some((board) => board.starts === 1), 'the board with its result');

      // The service loses the publication: once the page is online again, the restore check
      // makes it again and the board is sent again although unchanged.
      const boards = live.boardsOf('260330').length;
      live.lose('260330');
      live.eventRequests.length = 0;
      await opened.context.setOffline(true);
      await opened.context.setOffline(false);
      await until(() => live.eventRequests.some((request) => request.action === 'restore-missing'), 'the restore check');
      assert.deepEqual(live.eventRequests.find((request) => request.action === 'restore-missing'),
        { eventKey: '260330', action: 'restore-missing', fields: facts });
      await until(() => live.boardsOf('260330').length === boards + 1, 'the board sent again');
    });
  });

  test('a refusing database leaves the event unpublished on the page and says why', async () => {
    let refuse = false;
    const answer = (message) => (refuse && message.cmd.startsWith('save_local_app_') ? { error: 'disk I/O error' } : null);
    await withPage({ events: [liveEvent('260320')], answer }, async ({ host, page }) => {
      refuse = true;
      await registerRow(page, '260320').locator('.event-live-toggle').click();
      await page.waitForFunction(() => /Live-valget er ikke lagret/.test(document.querySelector(
        '.event-registry-row[data-event-id="260320"] .event-live-status')?.textContent ?? ''));
      assert.equal(await registerRow(page, '260320').locator('.event-live-toggle').textContent(), 'Vis Live · Deaktivert');
      assert.equal(await page.evaluate(() => eventDatabase.find((event) => event.id === '260320').livePublication), undefined);
      assert.equal((await storedEvent(host, '260320'))?.livePublication, undefined);
      // The service's publication that the page could not keep is queued for withdrawal and withdrawn.
      await until(async () => (await page.evaluate((key) => localStorage.getItem(key), removalsKey)) === '[]', 'the queue emptied');
      assert.deepEqual(live.eventRequests.map((request) => request.published), [true, false]);
    });
  });
});
