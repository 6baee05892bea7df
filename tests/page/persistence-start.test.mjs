// The page's start with the desktop bridge against the test host and a real database: once
// hydrated, the page holds what the database holds whatever its web-storage copies hold (the
// register is not drawn from them first), and without a usable load (a failed load, an empty
// database) the register is built from those copies as a page without the program builds it.
// Rows are read back with sqlite3.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, sqlite, startHost } from './harness.mjs';
import { event, gate, openStevne, settle } from './persistence-support.mjs';

const athlete = (id, firstName, lastName, club) => ({ id, firstName, lastName, club, nsfId: id, manual: false });
// A club that has used the program: imported athletes (one with a local override, one deleted),
// a manual athlete, events with registrations and results.
const clubStorage = {
  'quorvalinde-imported-nsf-athletes-v1': JSON.stringify([athlete('555', 'Per', 'Berg', 'Varden'),
    athlete('556', 'Kari', 'Aas', 'Moss PK'), athlete('557', 'Nils', 'Dahl', 'Varden')]),
  'quorvalinde-manual-athletes-v1': JSON.stringify([{ id: '', firstName: 'Åse', lastName: 'Lie', club: 'Moss PK' }]),
  'quorvalinde-athlete-overrides-v1': JSON.stringify({ 556: { phone: '99 99 99 99' } }),
  'quorvalinde-deleted-local-athletes-v1': JSON.stringify(['nsf:557']),
  'quorvalinde-events-v1': JSON.stringify([event('601'), event('602')]),
  'quorvalinde-registrations-v1': JSON.stringify([
    { registrationId: 'reg-1', eventId: '601', name: 'Per Berg', id: '555', club: 'Varden', exercise: 'Fin' },
    { registrationId: 'reg-2', eventId: '602', name: 'Kari Aas', id: '556', club: 'Moss PK', exercise: 'Fin' },
  ]),
  'quorvalinde-finalized-results-v1': JSON.stringify([
    { resultId: 'res-1', eventId: '601', name: 'Åse Lie', club: 'Moss PK', exercise: 'Fin', total: 41 },
  ]),
};

// What the page holds and shows of the stored state once hydrated.
const hydratedState = (page) => page.evaluate(() => ({
  state: JSON.parse(JSON.stringify(sqliteStateSnapshot())),
  sides: JSON.parse(JSON.stringify({ importedAthletes, manualAthletes, athleteOverrides, deletedLocalAthletes })),
  baselines: [...nsfAthleteData.entries()],
  shooterOptions: [...ensureShooterOptions().options].map((option) => [option.value, option.textContent]),
  registerList: [...ensureAthleteList().querySelectorAll('.athlete-entry')].map((entry) => entry.textContent),
  activeEventId,
  // The side lists' web-storage copies, rewritten from what the page holds once it is hydrated.
  mirrors: Object.fromEntries([['importedAthletes', 'quorvalinde-imported-nsf-athletes-v1'], ['manualAthletes', 'quorvalinde-manual-athletes-v1'],
    ['athleteOverrides', 'quorvalinde-athlete-overrides-v1'], ['deletedLocalAthletes', 'quorvalinde-deleted-local-athletes-v1']]
    .map(([name, key]) => [name, JSON.parse(localStorage.getItem(key))])),
}));
const registerNames = (page) => page.evaluate(() => athleteRecords.map((record) => `${record.firstName} ${record.lastName}`));

describe('page start with the desktop bridge', () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  test('the hydrated page holds the database\'s state whether its web-storage copies are current, stale or absent', async () => {
    const host = await startHost();
    const opened = [];
    try {
      // The first start stores the web-storage state whole.
      const first = await openStevne(browser, host, { storage: clubStorage });
      opened.push(first);
      assert.deepEqual(await registerNames(first.page), ['Per Berg', 'Åse Lie', 'Kari Aas']);
      const stored = await sqlite(host.dbPath, 'SELECT athlete_key FROM athletes ORDER BY athlete_key');
      assert.equal(stored, 'local:åse|lie|moss pk\nnsf:555\nnsf:556');
      await first.close();

      const stale = {
        ...clubStorage,
        'quorvalinde-imported-nsf-athletes-v1': JSON.stringify([athlete('555', 'Per', 'Berg', 'Gamle klubb'), athlete('558', 'Siri', 'Strand', 'Varden')]),
        'quorvalinde-athlete-overrides-v1': JSON.stringify({ 555: { phone: '11 11 11 11' } }),
        'quorvalinde-deleted-local-athletes-v1': JSON.stringify([]),
      };
      let expected = null;
      for (const storage of [clubStorage, stale, null]) {
        const again = await openStevne(browser, host, { storage });
        opened.push(again);
        const hydrated = await hydratedState(again.page);
        assert.deepEqual(hydrated.mirrors, hydrated.sides, 'the side lists\' copies hold what the page holds');
        expected ??= hydrated;
        assert.deepEqual(hydrated, expected, `web storage ${storage === stale ? 'stale' : storage ? 'current' : 'empty'}`);
        assert.deepEqual(again.commands.names(), ['load_local_app_state'], 'the restore changed nothing the database holds');
        assert.deepEqual(again.warnings(), []);
        await again.close();
      }
      assert.equal(await sqlite(host.dbPath, 'SELECT athlete_key FROM athletes ORDER BY athlete_key'), stored);
    } finally {
      for (const page of opened) await page.close().catch(() => {});
      await host.stop();
    }
  });

  test('without a usable load the register is built from its web-storage copies', async (t) => {
    for (const [name, answer] of [
      ['the load fails', (message) => (message.cmd === 'load_local_app_state' ? { error: 'Databasen kunne ikke leses.' } : null)],
      ['the database is empty', () => null],
    ]) {
      await t.test(name, async () => {
        const host = await startHost();
        let opened;
        try {
          opened = await openStevne(browser, host, { storage: clubStorage, answer });
          const { page } = opened;
          assert.deepEqual(await registerNames(page), ['Per Berg', 'Åse Lie', 'Kari Aas']);
          assert.deepEqual(await page.evaluate(() => ({
            phone: athleteRecords.find((record) => record.nsfId === '556').phone,
            baselines: [...nsfAthleteData.keys()],
            listed: ensureAthleteList().querySelectorAll('.athlete-entry').length,
            options: [...ensureShooterOptions().options].filter((option) => option.value).length,
          })), { phone: '99 99 99 99', baselines: ['555', '556'], listed: 3, options: 3 });
          const rows = await sqlite(host.dbPath, 'SELECT athlete_key FROM athletes ORDER BY athlete_key');
          assert.equal(rows, name === 'the load fails' ? '' : 'local:åse|lie|moss pk\nnsf:555\nnsf:556');
        } finally {
          await opened?.close();
          await host.stop();
        }
      });
    }
  });
});

// Counts, while the restore runs, how often each view announcement reaches a listener on window.
const countRestoreAnnouncements = `
  window.restoreAnnouncements = {};
  const restoring = { now: false };
  for (const type of ['quorvalinde-participants-changed', 'quorvalinde-athletes-changed', 'quorvalinde-event-context-changed']) {
    window.addEventListener(type, () => {
      if (restoring.now) window.restoreAnnouncements[type] = (window.restoreAnnouncements[type] || 0) + 1;
    });
  }
  document.addEventListener('DOMContentLoaded', () => {
    const restore = window.restoreSqliteState;
    window.restoreSqliteState = (...values) => {
      restoring.now = true;
      try { return restore(...values); } finally { restoring.now = false; }
    };
  });
`;

// What each view shows: its markup and the state of its form controls, view by view, with the
// parts drawn only when shown (the register's shooter options, its lists "Utøverregister" and
// "Lokale utøvere", "Stevneregister", "Sist registrerte resultater", "Aktive påmeldinger", the
// start groups, "Resultatliste") drawn as their readers take them.
const drawnViews = (page) => page.evaluate(() => (ensureShooterOptions(), ensureAthleteList(), ensureLocalAthleteList(),
  ensureEventRegistry(), ensureRecentResults(), ensureActiveRegistrations(), ensureResultBoard(),
  stevneStartGroups.ensureDrawn(), Object.fromEntries([...document.querySelectorAll('body > main > *, body > section, .view')]
  .filter((view) => view.id)
  .map((view) => [view.id, {
    markup: view.innerHTML,
    controls: [...view.querySelectorAll('input, select, textarea')].map((control) => `${control.id || control.name}=${control.type === 'checkbox' || control.type === 'radio' ? control.checked : control.value}`),
  }]))));

// Where two drawings of a view first differ, with a little of each around it.
function firstDifference(one, other) {
  const [a, b] = [JSON.stringify(one), JSON.stringify(other)];
  let at = 0;
  while (at < a.length && a[at] === b[at]) at += 1;
  return `at ${at}: «${a.slice(Math.max(0, at - 80), at + 80)}» against «${b.slice(Math.max(0, at - 80), at + 80)}»`;
}

describe('the restore\'s drawing', () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  test('each listener runs once, and every view shows what a restore drawing part by part shows', async () => {
    const host = await startHost();
    const opened = [];
    try {
      // The first event seats its shooters in start groups, drawn by the start-group view.
      const startGroups = [{ number: 1, start: '2026-05-02T10:00', capacity: 4, exercise: '', twoPulses: false }];
      const storage = {
        ...clubStorage,
        'quorvalinde-events-v1': JSON.stringify([event('601', { type: 'field', date: '2026-05-02', time: '10:00', startGroupsEnabled: true, startGroups }),
          event('602', { name: 'Vårstevnet' }), event('603', { active: false })]),
        'quorvalinde-registrations-v1': JSON.stringify([
          { registrationId: 'reg-1', eventId: '601', name: 'Per Berg', id: '555', club: 'Varden', exercise: 'Fin', startGroup: 1, startPlace: 1, startAssignedAt: 1770000000000 },
          { registrationId: 'reg-2', eventId: '602', name: 'Kari Aas', id: '556', club: 'Moss PK', exercise: 'Fin' },
        ]),
      };
      opened.push(await openStevne(browser, host, { storage }));
      await opened[0].close();

      const again = await openStevne(browser, host, { init: { content: countRestoreAnnouncements } });
      opened.push(again);
      const { page } = again;
      assert.deepEqual(await page.evaluate(() => window.restoreAnnouncements), {
        'quorvalinde-participants-changed': 1,
        'quorvalinde-athletes-changed': 1,
        'quorvalinde-event-context-changed': 1,
      });
      const hydrated = await drawnViews(page);
      assert.ok(Object.keys(hydrated).length >= 5, `views found: ${Object.keys(hydrated)}`);
      assert.match(hydrated.registration.markup, /Per Berg/);
      assert.match(hydrated.events.markup, /start-group-entries[\s\S]*Per Berg/);

      // The same load restored part by part with each announcement sent as it is made, while
      // the load counts as pending, as during the start, and then the registrations, recent
      // results and result board drawn once more, as the restore used to draw them last; the
      // event register is drawn again once the load has gone through, as the start does.
      await page.evaluate(async () => {
        const loaded = await desktopInvoke('load_local_app_state');
        sqliteLoadState = 'pending';
        try {
          restoreSqliteParts(loaded, loaded.settings);
          renderActiveRegistrations();
          renderRecentResults();
          quorvalindeRefreshResultBoard();
        } finally { sqliteLoadState = 'loaded'; }
        renderEventRegistry();
      });
      await settle(page);
      const partByPart = await drawnViews(page);
      for (const [id, drawn] of Object.entries(partByPart)) assert.deepEqual(hydrated[id], drawn, `view ${id}: ${firstDifference(hydrated[id], drawn)}`);
      assert.deepEqual(again.commands.names(), ['load_local_app_state', 'load_local_app_state']);
      assert.deepEqual(again.pageErrors, []);
    } finally {
      for (const page of opened) await page.close().catch(() => {});
      await host.stop();
    }
  });

  test('the event register waits while hidden and is drawn when shown or read, as an eager drawing draws it', async (t) => {
    const host = await startHost();
    try {
      const storage = { ...clubStorage, 'quorvalinde-events-v1': JSON.stringify([event('601'), event('602', { active: false })]) };
      const first = await openStevne(browser, host, { storage });
      await first.close();
      // The register as a reader takes it (as shown, or drawn first while its drawing waits)
      // and as an eager drawing draws it at the same moment.
      const register = (page) => page.evaluate(() => {
        const list = ensureEventRegistry().closest('.event-registry');
        const shown = list.innerHTML;
        renderEventRegistry();
        ensureEventRegistry();
        return { shown, eager: list.innerHTML, rows: list.querySelectorAll('.event-registry-row').length };
      });
      for (const [name, shownWhilePending] of [['shown while the load is pending', true], ['first shown once hydrated', false]]) {
        await t.test(name, async () => {
          const load = gate();
          const opened = await openStevne(browser, host, {
            storage, wait: false,
            answer: async (message) => { if (message.cmd === 'load_local_app_state') await load.promise; return null; },
          });
          try {
            const { page } = opened;
            await page.waitForFunction(() => document.readyState === 'complete' && typeof renderEventRegistry === 'function');
            assert.equal(await page.evaluate(() => window.quorvalindeStateLoaded), false);
            if (shownWhilePending) {
              await page.click('header nav [data-view="events"]');
              const pending = await register(page);
              assert.equal(pending.shown, pending.eager);
              assert.match(pending.shown, /Vent til lokale data er ferdig lastet/);
            }
            load.open();
            await settle(page);
            const hydrated = await register(page);
            assert.equal(hydrated.shown, hydrated.eager);
            assert.equal(hydrated.rows, 2);
            assert.doesNotMatch(hydrated.shown, /Vent til lokale data/);
            if (!shownWhilePending) {
              await page.click('header nav [data-view="events"]');
              const shown = await register(page);
              assert.equal(shown.shown, shown.eager);
              assert.equal(shown.rows, 2);
            }
            assert.deepEqual(opened.pageErrors, []);
          } finally {
            load.open();
            await opened.close();
          }
        });
      }
    } finally {
      await host.stop();
    }
  });

  test('a list drawn when shown or read shows what an eager drawing shows, also after changes made while it was hidden', async (t) => {
    // The first event of the start groups' case seats its shooters in start groups (its start
    // list then stands where "Sist registrerte resultater" stands, so that case has none).
    const startGroups = [{ number: 1, start: '2026-05-02T10:00', capacity: 4, exercise: '', twoPulses: false }];
    const withStartGroups = {
      ...clubStorage,
      'quorvalinde-events-v1': JSON.stringify([event('601', { type: 'field', date: '2026-05-02', time: '10:00', startGroupsEnabled: true, startGroups }),
        event('602')]),
    };
    // Each list: the club it starts with, the view it stands in, a change made while it is
    // hidden (as its feature makes it), and a text that change brings into it.
    for (const [name, storage, view, list, change, expected] of [
      ['"Stevneregister"', clubStorage, 'events', '#createEvent .event-registry', () => {
        eventDatabase.push({ id: '603', internalName: 'Høststevnet', externalName: '', organizer: '', time: '', active: false });
        renderEventRegistry();
      }, 'Høststevnet'],
      ['"Sist registrerte resultater"', clubStorage, 'registration', '#recentResults', () => {
        finalizedResults.push({ resultId: 'res-2', eventId: '601', name: 'Kari Aas', id: '556', club: 'Moss PK', exercise: 'Fin', points: 38, zones: 1 });
        renderRecentResults();
      }, 'Kari Aas'],
      ['"Aktive påmeldinger"', clubStorage, 'registration', '#activeRegistrations', () => {
        registrationDatabase.push({ registrationId: 'reg-9', eventId: '601', name: 'Åse Lie', id: '', club: 'Moss PK', exercise: 'Fin' });
        renderActiveRegistrations();
      }, 'Åse Lie'],
      ['the start groups\' "Påmeldinger"', withStartGroups, 'events', '#startGroups .start-group-entries', () => {
        registrationDatabase.push({ registrationId: 'reg-9', eventId: '601', name: 'Åse Lie', id: '', club: 'Moss PK', exercise: 'Fin' });
        window.dispatchEvent(new Event('quorvalinde-participants-changed'));
      }, 'Åse Lie'],
      // A drawing only (a publication to the big screen draws the list at once, as it sends it).
      ['"Resultatliste"', clubStorage, 'display', '#resultBoard', () => {
        finalizedResults.push({ resultId: 'res-2', eventId: '602', name: 'Kari Aas', id: '556', club: 'Moss PK', exercise: 'Fin', points: 38, zones: 1 });
        renderResultBoard();
      }, 'Kari Aas'],
    ]) {
      // The list is taken once hidden as it was changed: by showing its view, or by a reader
      // that takes it through its ensuring function while the view stays hidden.
      for (const [way, take] of [
        ['shown', (page) => page.click(`header nav [data-view="${view}"]`)],
        ['read while hidden', (page) => page.evaluate(() => { ensureEventRegistry(); ensureRecentResults();
          ensureActiveRegistrations(); stevneStartGroups.ensureDrawn(); ensureResultBoard(); })],
      ]) {
        await t.test(`${name}, ${way}`, async () => {
          const host = await startHost();
          let opened;
          try {
            const first = await openStevne(browser, host, { storage });
            await first.close();
            opened = await openStevne(browser, host);
            const { page } = opened;
            const markup = () => page.evaluate((selector) => document.querySelector(selector).innerHTML, list);
            await page.evaluate(change);
            assert.doesNotMatch(await markup(), new RegExp(expected), 'the hidden list waits to be drawn');
            await take(page);
            const taken = await markup();
            assert.match(taken, new RegExp(expected));
            const eager = await page.evaluate(async (selector) => {
              renderEventRegistry();
              renderRecentResults();
              renderActiveRegistrations();
              renderResultBoard();
              window.dispatchEvent(new Event('quorvalinde-participants-changed'));
              await Promise.resolve(); // the start groups refresh once the announcing task is done
              // A list still hidden is drawn at once by its reader.
              ensureEventRegistry();
              ensureRecentResults();
              ensureActiveRegistrations();
              stevneStartGroups.ensureDrawn();
              ensureResultBoard();
              return document.querySelector(selector).innerHTML;
            }, list);
            assert.equal(taken, eager);
            assert.deepEqual(opened.pageErrors, []);
          } finally {
            await opened?.close();
            await host.stop();
          }
        });
      }
    }
  });

  test('the restored drafts are drawn when their view is shown, as an eager drawing draws them', async (t) => {
    const host = await startHost();
    try {
      const first = await openStevne(browser, host, { storage: clubStorage });
      await first.page.evaluate(async () => {
        drafts.push({ name: 'Per Berg', id: '555', club: 'Varden', exercise: 'Fin', eventId: '601', points: 41, zones: 2 },
          { name: 'Kari Aas', id: '556', club: 'Moss PK', exercise: 'Fin', eventId: '602', points: 38, zones: 1 });
        await quorvalindePersistSqliteState({ throwOnError: true });
      });
      await first.close();
      const countDraftAnnouncements = `window.draftAnnouncements = 0;
        window.addEventListener('quorvalinde-drafts-changed', () => { window.draftAnnouncements += 1; });`;
      for (const [name, whileHidden] of [
        ['nothing changed while hidden', null],
        ['a draft added while hidden', () => {
          drafts.push({ name: 'Åse Lie', id: '', club: 'Moss PK', exercise: 'Fin', eventId: '601', points: 12, zones: 0 });
          renderDrafts();
        }],
      ]) {
        await t.test(name, async () => {
          const opened = await openStevne(browser, host, { init: { content: countDraftAnnouncements } });
          try {
            const { page } = opened;
            assert.equal(await page.evaluate(() => document.getElementById('results').classList.contains('active')), false);
            assert.ok(await page.evaluate(() => window.draftAnnouncements) >= 1, 'the restored drafts are announced at start');
            if (whileHidden) await page.evaluate(whileHidden);
            await page.click('header nav [data-view="results"]');
            const drawn = await page.evaluate(() => {
              const shown = document.getElementById('draftList').innerHTML;
              renderDrafts();
              return { shown, eager: document.getElementById('draftList').innerHTML };
            });
            assert.equal(drawn.shown, drawn.eager);
            const rows = await page.locator('#draftList tr').allInnerTexts();
            assert.equal(rows.length, whileHidden ? 3 : 2);
            assert.match(rows[0], /Per Berg/);
            assert.deepEqual(opened.pageErrors, []);
          } finally {
            await opened.close();
          }
        });
      }
    } finally {
      await host.stop();
    }
  });
});
