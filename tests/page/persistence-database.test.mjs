// The page's writes against a real temporary database through the test host: the first start
// fills an empty database, later changes arrive incrementally and in order, a reload hydrates
// the same state, failures are warned about and do not stop the queue, a page that could not
// read (or restore) the stored state writes nothing, and two windows keep each other's rows.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, sqlite, startHost } from './harness.mjs';
import { event, gate, openStevne, settle } from './persistence-support.mjs';

const saveWarning = 'Kunne ikke lagre lokal SQLite-database.';
const loadWarning = 'Kunne ikke lese lokal SQLite-database. Appen bruker eksisterende lokal lagring.';

const storedEventIds = (host) => sqlite(host.dbPath, 'SELECT event_id FROM events ORDER BY updated_at, rowid');
const tableDump = (host) => sqlite(host.dbPath,
  "SELECT 'e', event_id, data_json FROM events UNION ALL SELECT 'd', draft_id, data_json FROM drafts "
  + "UNION ALL SELECT 's', setting_key, setting_value FROM application_settings ORDER BY 1, 2");

// Holds `script` for every page of `context` until a page has received the start-up load's answer.
async function holdUntilLoadAnswered(context, script) {
  const loadAnswered = gate();
  context.on('requestfinished', (request) => {
    if (request.url().endsWith('/__bridge/invoke') && (request.postData() || '').includes('"load_local_app_state"')) loadAnswered.open();
  });
  await context.route(`**/${script}`, async (route) => {
    await loadAnswered.promise;
    await new Promise((resolve) => { setTimeout(resolve, 100); });
    await route.continue();
  });
}

describe('persistence against the database', () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  describe('one page over one database, in sequence', () => {
    let host;
    let opened;
    before(async () => { host = await startHost(); });
    after(async () => { await opened?.close(); await host?.stop(); });

    test('first start stores the web-storage state whole, once', async () => {
      opened = await openStevne(browser, host, {
        storage: {
          'quorvalinde-events-v1': JSON.stringify([{ id: '101', title: 'Vårstevnet' }, { id: '102', title: 'Høststevnet' }]),
          'quorvalinde-active-event-v1': '101',
        },
      });
      assert.deepEqual(opened.commands.names(), ['load_local_app_state', 'save_local_app_state']);
      assert.equal(await storedEventIds(host), '101\n102');
      const stored = JSON.parse(await sqlite(host.dbPath, "SELECT data_json FROM events WHERE event_id = '101'"));
      assert.equal(stored.internalName, 'Vårstevnet');
      assert.equal(stored.active, true);
      const settings = JSON.parse(await sqlite(host.dbPath,
        "SELECT setting_value FROM application_settings WHERE setting_key = 'local_app_state'"));
      assert.equal(settings.activeEventId, '101');
      assert.deepEqual(opened.warnings(), []);
    });

    test('a change made on the page reaches the database as an incremental write', async () => {
      opened.commands.clear();
      await opened.page.evaluate(async (record) => {
        eventDatabase.push(record);
        sqliteCollection('drafts').push({ eventId: '101', name: 'Kari Nordmann', club: 'Moss PK' });
        await quorvalindePersistSqliteState({ throwOnError: true });
      }, event('103', { place: 'Moss' }));
      const [save] = opened.commands.saves();
      assert.equal(save.cmd, 'save_local_app_changes');
      assert.deepEqual(save.args.changes.rows.map((row) => [row.table, row.upserts.length, row.deletes, row.order]),
        [['events', 1, [], undefined], ['drafts', 1, [], undefined]]);
      assert.equal(await storedEventIds(host), '101\n102\n103');
      assert.equal(await sqlite(host.dbPath, 'SELECT draft_id, event_id, athlete_key FROM drafts'),
        'historisk-kladd-0-101|101|historisk:Kari Nordmann|Moss PK');

      opened.commands.clear();
      await opened.page.evaluate(() => quorvalindePersistSqliteState({ throwOnError: true }));
      assert.deepEqual(opened.commands.saves(), [], 'nothing changed, nothing sent');
    });

    test('moving an event sends the order, and a reload from the database alone restores the same state', async () => {
      await opened.page.evaluate(async () => {
        eventDatabase.unshift(eventDatabase.pop());
        await quorvalindePersistSqliteState({ throwOnError: true });
      });
      assert.equal(await storedEventIds(host), '101\n102\n103', 'rows keep their natural order');
      assert.equal(await sqlite(host.dbPath,
        "SELECT setting_value FROM application_settings WHERE setting_key = 'local_app_order:events'"), '["103","101","102"]');

      const before = await opened.page.evaluate(() => JSON.stringify([eventDatabase, sqliteCollection('drafts'), activeEventId]));
      await opened.page.evaluate(() => localStorage.clear());
      opened.commands.clear();
      await opened.page.reload();
      await settle(opened.page);
      const afterReload = await opened.page.evaluate(() => JSON.stringify([eventDatabase, sqliteCollection('drafts'), activeEventId]));
      const sorted = (text) => JSON.stringify(JSON.parse(text), (key, value) => (value && typeof value === 'object' && !Array.isArray(value)
        ? Object.fromEntries(Object.entries(value).sort(([a], [b]) => (a < b ? -1 : 1))) : value));
      assert.equal(sorted(afterReload), sorted(before));
      assert.deepEqual(opened.commands.names(), ['load_local_app_state'], 'an unchanged hydration writes nothing');
      assert.equal(await opened.page.evaluate(() => localStorage.getItem('quorvalinde-events-v1') !== null), true,
        'the events are mirrored again');
    });

    test('a burst of changes is written one command at a time, in order', async () => {
      opened.commands.clear();
      await opened.page.evaluate(async () => {
        const pending = [];
        for (let round = 0; round < 12; round += 1) {
          eventDatabase[0].place = `Bane ${round}`;
          pending.push(quorvalindePersistSqliteState({ throwOnError: true }));
          await new Promise((resolve) => setTimeout(resolve, round % 3));
        }
        await Promise.all(pending);
      });
      assert.equal(opened.commands.overlapped, false, 'no command started before the previous one answered');
      const places = opened.commands.saves().map((call) => call.args.changes.rows[0].upserts[0].place);
      assert.ok(places.length >= 2, `several writes expected, saw ${places.length}`);
      const rounds = places.map((place) => Number(place.split(' ')[1]));
      assert.deepEqual(rounds, [...rounds].sort((a, b) => a - b), 'later changes never overtake earlier ones');
      assert.equal(rounds.at(-1), 11);
      assert.equal(JSON.parse(await sqlite(host.dbPath, "SELECT data_json FROM events WHERE event_id = '103'")).place, 'Bane 11');
    });

    test('a rejected write is warned about once and the next write sends the union of both changes', async () => {
      opened.commands.clear();
      const outcome = await opened.page.evaluate(async () => {
        sqliteCollection('registrations').push({ registrationId: 'p-1', eventId: '', name: 'Ola' });
        const first = await quorvalindePersistSqliteState({ throwOnError: true }).then(() => 'saved', (error) => String(error));
        sqliteCollection('registrations')[0].eventId = '101';
        eventDatabase.push({ id: '104', internalName: 'Klubbmesterskap', active: false });
        await quorvalindePersistSqliteState();
        return first;
      });
      assert.equal(outcome, 'Lokal oppføring i registrations mangler Stevne-ID.');
      const warned = opened.warnings().filter((text) => text.startsWith(saveWarning));
      assert.equal(warned.length, 1);
      assert.match(warned[0], /mangler Stevne-ID/);
      const [, second] = opened.commands.saves();
      assert.deepEqual(second.args.changes.rows.map((row) => row.table), ['events', 'registrations']);
      assert.equal(await sqlite(host.dbPath, 'SELECT registration_id, event_id FROM registrations'), 'p-1|101');
      assert.match(await storedEventIds(host), /104$/);
    });

    test('two events with the same id send nothing and reject with the snapshot error', async () => {
      opened.commands.clear();
      const message = await opened.page.evaluate(async () => {
        eventDatabase.push({ id: '101', internalName: 'Kopi' });
        const failure = await quorvalindePersistSqliteState({ throwOnError: true }).then(() => null, (error) => error.message);
        eventDatabase.pop();
        return failure;
      });
      assert.equal(message, 'Ugyldig eller gjentatt lokal ID i events.');
      assert.deepEqual(opened.commands.saves(), []);
    });
  });

  test('a page whose start-up load failed writes nothing, and says so to callers that ask', async () => {
    const host = await startHost();
    let opened;
    try {
      await sqlite(host.dbPath, "INSERT INTO drafts (draft_id, event_id, data_json) VALUES ('k1', '201', '{\"draftId\":\"k1\"}');"
        + "INSERT INTO events (event_id, data_json) VALUES ('201', 'ikke json');");
      const stored = await tableDump(host);
      opened = await openStevne(browser, host, {
        storage: { 'quorvalinde-events-v1': JSON.stringify([event('301')]) },
      });
      assert.ok(opened.warnings().some((text) => text.startsWith(loadWarning)), 'the load failure is warned about');
      assert.equal(await opened.page.evaluate(() => window.quorvalindeStateLoaded), true);
      const refusal = await opened.page.evaluate(async () => {
        eventDatabase.push({ id: '302', internalName: 'Ny' });
        await quorvalindePersistSqliteState();
        return quorvalindePersistSqliteState({ throwOnError: true }).then(() => null, (error) => error.message);
      });
      assert.match(refusal, /ikke kunne leses ved oppstart/);
      assert.deepEqual(opened.commands.names(), ['load_local_app_state']);
      assert.equal(await tableDump(host), stored, 'the database is exactly as before');
    } finally {
      await opened?.close();
      await host.stop();
    }
  });

  test('a mirrored setting whose stored copy cannot be used counts as its default and stops no write', async (t) => {
    const cases = [
      { key: 'quorvalinde-course-config-v1', setting: 'courseConfig', stored: '{', expected: null },
      { key: 'quorvalinde-course-config-v1', setting: 'courseConfig', stored: '[3]', expected: null },
      { key: 'quorvalinde-club-affiliations-v1', setting: 'clubAffiliations', stored: '{', expected: {} },
      { key: 'quorvalinde-club-affiliations-v1', setting: 'clubAffiliations', stored: '["id:1"]', expected: {} },
      { key: 'quorvalinde-clubs-v1', setting: 'clubDirectory', stored: '{', expected: [] },
      { key: 'quorvalinde-clubs-v1', setting: 'clubDirectory', stored: '{"name":"Moss PK"}', expected: [] },
      { key: 'quorvalinde-test-club-context-v1', setting: 'testClubContext', stored: '{', expected: null },
      { key: 'quorvalinde-test-club-context-v1', setting: 'testClubContext', stored: '"Moss PK"', expected: null },
    ];
    for (const { key, setting, stored, expected } of cases) {
      await t.test(`${key} holding ${stored}`, async () => {
        const host = await startHost();
        let opened;
        try {
          opened = await openStevne(browser, host, { storage: { [key]: stored } });
          await opened.page.evaluate(async () => {
            sqliteCollection('drafts').push({ draftId: 'k-1', eventId: '101', name: 'Kari Nordmann' });
            await quorvalindePersistSqliteState({ throwOnError: true });
            sqliteCollection('drafts').push({ draftId: 'k-2', eventId: '101', name: 'Per Hansen' });
            await quorvalindePersistSqliteState({ throwOnError: true });
          });
          assert.equal(await sqlite(host.dbPath, 'SELECT draft_id FROM drafts ORDER BY draft_id'), 'k-1\nk-2');
          const settings = JSON.parse(await sqlite(host.dbPath,
            "SELECT setting_value FROM application_settings WHERE setting_key = 'local_app_state'"));
          assert.deepEqual(settings[setting], expected);
          assert.equal(opened.warnings().filter((text) => text.includes(key)).length, 1, 'warned about once');
          assert.ok(!opened.warnings().some((text) => text.startsWith(saveWarning)));
        } finally {
          await opened?.close();
          await host.stop();
        }
      });
    }
  });

  test('a page that keeps nothing says so in its header for as long as it refuses, and refuses edits', async (t) => {
    const refusal = 'Endringer lagres ikke i den lokale databasen fordi den ikke kunne leses ved oppstart. Start Quorvalinde på nytt.';
    const cases = [
      { name: 'the stored state cannot be read', row: "INSERT INTO events (event_id, data_json) VALUES ('201', 'ikke json')", refused: true },
      { name: 'the stored state is read', row: "INSERT INTO events (event_id, data_json) VALUES ('201', '{\"id\":\"201\"}')", refused: false },
    ];
    for (const { name, row, refused } of cases) {
      await t.test(name, async () => {
        const host = await startHost();
        let opened;
        try {
          await sqlite(host.dbPath, row);
          opened = await openStevne(browser, host);
          const notice = opened.page.locator('body > header #localDataNotice');
          const seen = async () => opened.page.evaluate(() => {
            const messages = [];
            return { writable: ensureEventWritable('201', (message) => messages.push(message)), messages };
          });
          const first = await seen();
          // Later writes do not take the notice away: the page goes on refusing.
          await opened.page.evaluate(() => quorvalindePersistSqliteState());
          await settle(opened.page);
          const later = await seen();
          if (refused) {
            assert.equal(await notice.textContent(), refusal);
            assert.ok(await notice.isVisible());
            assert.equal(await notice.getAttribute('role'), 'alert');
            assert.deepEqual(first, { writable: false, messages: [refusal] });
            assert.deepEqual(later, first);
          } else {
            assert.equal(await notice.count(), 0);
            assert.deepEqual(first, { writable: true, messages: [] });
          }
        } finally {
          await opened?.close();
          await host.stop();
        }
      });
    }
  });

  test('a web-storage copy that does not fit is dropped with one warning naming it; hydration and writes go on', async (t) => {
    const cases = [
      { name: 'an athlete mirror', key: 'quorvalinde-imported-nsf-athletes-v1' },
      { name: 'the club context mirror', key: 'quorvalinde-test-club-context-v1' },
      { name: 'a key that also held an older copy', key: 'quorvalinde-clubs-v1', older: '[{"name":"Gammel"}]' },
      // The features' own copies: an older copy left behind would come back as the page's state
      // whenever the page reads web storage instead of the database.
      { name: 'the registrations\' copy', key: 'quorvalinde-registrations-v1', older: '[{"registrationId":"gammel","eventId":"501"}]' },
      { name: 'the results\' copy', key: 'quorvalinde-finalized-results-v1', older: '[{"resultId":"gammel","eventId":"501"}]' },
      { name: 'the events\' copy', key: 'quorvalinde-events-v1', older: '[{"id":"999","name":"Gammelt"}]' },
    ];
    for (const { name, key, older } of cases) {
      await t.test(name, async () => {
        const host = await startHost();
        let first;
        let second;
        try {
          first = await openStevne(browser, host, { storage: { 'quorvalinde-events-v1': JSON.stringify([event('501')]) } });
          await first.page.evaluate(async () => {
            sqliteCollection('drafts').push({ draftId: 'k-501', eventId: '501', name: 'Per' });
            sqliteCollection('registrations').push({ registrationId: 'p-501', eventId: '501', name: 'Per', exercise: 'Fin' });
            sqliteCollection('results').push({ resultId: 'r-501', eventId: '501', name: 'Kari', exercise: 'Fin' });
            await quorvalindePersistSqliteState({ throwOnError: true });
          });
          await first.close();

          // Web storage refuses the key, as a full storage does.
          second = await openStevne(browser, host, {
            storage: older ? { [key]: older } : null,
            init: `(() => {
              const setItem = Storage.prototype.setItem;
              Storage.prototype.setItem = function refuse(stored, value) {
                if (stored === ${JSON.stringify(key)}) throw new DOMException('full', 'QuotaExceededError');
                return setItem.call(this, stored, value);
              };
            })();`,
          });
          // A copy may be written a task after the hydration (the registrations' waits for the
          // writes queued by then).
          await second.page.waitForFunction((mirror) => localStorage.getItem(mirror) === null, key, { timeout: 20000 })
            .catch(() => {});
          const state = await second.page.evaluate((mirror) => ({
            load: sqliteLoadState,
            drafts: sqliteCollection('drafts').map((draft) => draft.draftId),
            mirror: localStorage.getItem(mirror),
          }), key);
          assert.deepEqual(state, { load: 'loaded', drafts: ['k-501'], mirror: null });
          await second.page.evaluate(async () => {
            eventDatabase[0].place = 'Moss';
            await quorvalindePersistSqliteState({ throwOnError: true });
            await quorvalindePersistSqliteState({ throwOnError: true });
          });
          assert.equal(await sqlite(host.dbPath, "SELECT json_extract(data_json, '$.place') FROM events WHERE event_id = '501'"),
            'Moss');
          const warned = second.warnings().filter((text) => text.includes(key));
          assert.equal(warned.length, 1, 'warned once, naming the key');
          assert.ok(!second.warnings().some((text) => text.startsWith(loadWarning) || text.startsWith(saveWarning)));
        } finally {
          await second?.close();
          await host.stop();
        }
      });
    }
  });

  test('a whole-list copy that did not fit is not built again until its list is shorter; writes go on', async (t) => {
    // Storage refuses the key's copy once it holds more than two records, as a full storage
    // refuses a large club's copy; every attempt on the key is logged in the page.
    const refuseLongCopies = (key) => `(() => {
      const key = ${JSON.stringify(key)};
      const log = [];
      window.copyLog = log;
      const { setItem, removeItem } = Storage.prototype;
      Storage.prototype.setItem = function limited(stored, value) {
        if (stored === key && JSON.parse(value).length > 2) {
          log.push('refused');
          throw new DOMException('full', 'QuotaExceededError');
        }
        if (stored === key) log.push('written');
        return setItem.call(this, stored, value);
      };
      Storage.prototype.removeItem = function logged(stored) {
        if (stored === key) log.push('removed');
        return removeItem.call(this, stored);
      };
    })();`;
    const cases = [
      { name: 'the registrations\' copy', key: 'quorvalinde-registrations-v1', table: 'registrations', id: 'registrationId',
        persist: 'persistRegistrations' },
      { name: 'the results\' copy', key: 'quorvalinde-finalized-results-v1', table: 'results', id: 'resultId',
        persist: 'persistFinalizedResults' },
    ];
    for (const { name, key, table, id, persist } of cases) {
      await t.test(name, async () => {
        const host = await startHost();
        let opened;
        try {
          opened = await openStevne(browser, host, {
            storage: { 'quorvalinde-events-v1': JSON.stringify([event('501')]) },
            init: refuseLongCopies(key),
          });
          const page = opened.page;
          // Applies `change` to the list, writes the database and the copy, and answers the
          // entries the copy's writes added to the log (a registrations' copy is written a
          // task after the database write it waits for).
          const step = async (change) => {
            const seen = await page.evaluate(() => window.copyLog.length);
            await page.evaluate(async ({ table, id, persist, change }) => {
              const list = sqliteCollection(table);
              for (const at of change.remove || []) list.splice(list.findIndex((record) => record[id] === at), 1);
              for (const added of change.add || []) list.push({ [id]: added, eventId: '501', name: `Skytter ${added}`, exercise: 'Fin' });
              for (const at of change.rename || []) list.find((record) => record[id] === at).name = 'Endret navn';
              await quorvalindePersistSqliteState({ throwOnError: true });
              window[persist]();
            }, { table, id, persist, change });
            await page.waitForFunction((count) => window.copyLog.length > count
              && window.copyLog[window.copyLog.length - 1] !== 'refused', seen);
            await settle(page);
            return page.evaluate((count) => window.copyLog.slice(count), seen);
          };
          const stored = () => sqlite(host.dbPath, `SELECT ${table === 'results' ? 'result_id' : 'registration_id'} FROM ${table} ORDER BY 1`);
          const copy = () => page.evaluate(({ key, id }) => {
            const text = localStorage.getItem(key);
            return text === null ? null : JSON.parse(text).map((record) => `${record[id]}:${record.name}`);
          }, { key, id });

          assert.deepEqual(await step({ add: ['a', 'b', 'c', 'd'] }), ['refused', 'removed'],
            'four records: built once and refused');
          // As long and longer, a record changed: the copy is not built again, its key stays empty.
          assert.deepEqual(await step({ rename: ['a'] }), ['removed']);
          assert.deepEqual(await step({ add: ['e'] }), ['removed']);
          assert.equal(await copy(), null);
          assert.equal(await stored(), 'a\nb\nc\nd\ne', 'the database writes went on');
          assert.deepEqual(await step({ remove: ['e'] }), ['removed'], 'as long as at the refusal');
          // Shorter, yet still too long: tried again, refused again.
          assert.deepEqual(await step({ remove: ['d'] }), ['refused', 'removed']);
          assert.deepEqual(await step({ rename: ['b'] }), ['removed']);
          // Short enough: written, with every change made meanwhile.
          assert.deepEqual(await step({ remove: ['c'] }), ['written']);
          assert.deepEqual(await copy(), ['a:Endret navn', 'b:Endret navn']);
          // Once written it is built at each write again, and a refusal removes it at once.
          assert.deepEqual(await step({ add: ['f'] }), ['refused', 'removed']);
          assert.equal(await copy(), null);
          assert.equal(await stored(), 'a\nb\nf');
          assert.equal(opened.warnings().filter((text) => text.includes(key)).length, 2,
            'warned once at the first refusal, and once more after the copy had been written again');

          // The next start knows of the refusal: it hydrates the same list without building its copy.
          await page.reload();
          await settle(page);
          await page.waitForFunction(() => window.copyLog.length > 0);
          await settle(page);
          assert.deepEqual(await page.evaluate(() => window.copyLog.slice()), ['removed']);
          assert.deepEqual(await page.evaluate(({ table, id }) => sqliteCollection(table).map((record) => record[id]),
            { table, id }), ['a', 'b', 'f']);
          assert.deepEqual(await step({ remove: ['f'] }), ['written']);
          assert.deepEqual(await copy(), ['a:Endret navn', 'b:Endret navn']);
          // A long list is tried again only once it is a tenth shorter than at its refusal: one
          // record fewer (as a finalize takes one registration out) does not build it again.
          const more = Array.from({ length: 28 }, (_, index) => `g${index}`);
          assert.deepEqual(await step({ add: more }), ['refused', 'removed'], 'thirty records: refused');
          assert.deepEqual(await step({ remove: ['g0'] }), ['removed'], 'twenty-nine: not built');
          assert.deepEqual(await step({ remove: ['g1'] }), ['removed'], 'twenty-eight: not built');
          assert.deepEqual(await step({ remove: ['g2'] }), ['refused', 'removed'], 'twenty-seven, a tenth fewer: tried');
          assert.ok(!opened.warnings().some((text) => text.startsWith(saveWarning)));
        } finally {
          await opened?.close();
          await host.stop();
        }
      });
    }
  });

  test('a restore that fails after the load sets no baseline and writes nothing', async () => {
    const host = await startHost();
    let first;
    let second;
    try {
      first = await openStevne(browser, host, { storage: { 'quorvalinde-events-v1': JSON.stringify([event('401')]) } });
      await first.page.evaluate(async () => {
        sqliteCollection('drafts').push({ draftId: 'k-401', eventId: '401', name: 'Per' });
        await quorvalindePersistSqliteState({ throwOnError: true });
      });
      await first.close();
      const stored = await tableDump(host);

      // A part of the restore after the drafts (next to the event form's fill with the active
      // event) fails.
      second = await openStevne(browser, host, {
        init: () => {
          document.addEventListener('DOMContentLoaded', () => {
            quorvalindePage.registerStored({ order: 151, restore() { throw new Error('Tegningen feilet'); } });
          });
        },
      });
      assert.ok(second.warnings().some((text) => text.startsWith(loadWarning)));
      await second.page.evaluate(() => quorvalindePersistSqliteState());
      await settle(second.page);
      assert.deepEqual(second.commands.names(), ['load_local_app_state']);
      assert.equal(await tableDump(host), stored, 'the draft, which has no web-storage copy, is still stored');
    } finally {
      await second?.close();
      await host.stop();
    }
  });

  test('a load answered while later scripts are still loading is restored once they have run, into their own lists', async () => {
    const host = await startHost();
    let first;
    let second;
    const context = await browser.newContext();
    try {
      first = await openStevne(browser, host, { storage: { 'quorvalinde-events-v1': JSON.stringify([event('501')]) } });
      await first.page.evaluate(async () => {
        quorvalindeReplaceTeamRecords([{ id: 'lag-501', eventId: '501', name: 'Lag Moss', number: 1, members: [] }], { 501: 1 });
        sqliteCollection('drafts').push({ draftId: 'k-501', eventId: '501', name: 'Per' });
        await quorvalindePersistSqliteState({ throwOnError: true });
      });
      await first.close();
      const stored = await tableDump(host);

      // Fresh web storage, and the team script held until the page has the load's answer: the
      // teams can then only come from the database, through their own script.
      await holdUntilLoadAnswered(context, 'team-registration.js');
      second = await openStevne(context, host);
      const page = await second.page.evaluate(() => ({
        teams: teamRecords.map((team) => team.id),
        drafts: drafts.map((draft) => draft.draftId),
      }));
      assert.deepEqual(page, { teams: ['lag-501'], drafts: ['k-501'] });
      assert.deepEqual(second.commands.names(), ['load_local_app_state']);
      assert.equal(await tableDump(host), stored);
      assert.deepEqual(second.warnings(), []);
    } finally {
      await second?.close();
      await context.close();
      await host.stop();
    }
  });

  test('on an empty database the first write, whole, holds what later scripts keep in web storage', async () => {
    const host = await startHost();
    const context = await browser.newContext();
    let opened;
    try {
      await holdUntilLoadAnswered(context, 'team-registration.js');
      opened = await openStevne(context, host, {
        storage: {
          'quorvalinde-events-v1': JSON.stringify([event('502')]),
          'quorvalinde-teams-v1': JSON.stringify([{ id: 'lag-502', eventId: '502', name: 'Lag Moss', number: 1, members: [] }]),
          'quorvalinde-team-sequences-v1': JSON.stringify({ 502: 1 }),
        },
      });
      assert.deepEqual(opened.commands.names(), ['load_local_app_state', 'save_local_app_state']);
      const settings = JSON.parse(await sqlite(host.dbPath,
        "SELECT setting_value FROM application_settings WHERE setting_key = 'local_app_state'"));
      assert.deepEqual(settings.teams.map((team) => team.id), ['lag-502']);
    } finally {
      await opened?.close();
      await context.close();
      await host.stop();
    }
  });

  test('a big-screen window that found the database empty stores nothing over what the main window wrote meanwhile', async () => {
    const host = await startHost();
    const context = await browser.newContext();
    const held = gate();
    try {
      // The big screen loads the empty database first; its first write waits until the main
      // window has started on the same database and stored an event.
      const screen = await openStevne(context, host, {
        label: 'storskjerm', wait: false,
        answer: (message) => (message.cmd.startsWith('save_local_app_') ? held.promise : null),
      });
      await screen.page.waitForFunction(() => typeof sqliteLoadState !== 'undefined' && sqliteLoadState === 'loaded');
      const main = await openStevne(context, host, { label: 'main' });
      await main.page.evaluate(async (record) => {
        eventDatabase.push(record);
        await quorvalindePersistSqliteState({ throwOnError: true });
      }, event('e-gammel'));
      assert.equal(await sqlite(host.dbPath, 'SELECT event_id FROM events'), 'e-gammel');
      held.open();
      await settle(screen.page);
      assert.equal(await sqlite(host.dbPath, 'SELECT event_id FROM events'), 'e-gammel');
      assert.deepEqual([...main.warnings(), ...screen.warnings()], []);
    } finally {
      await context.close();
      await host.stop();
    }
  });

  test('the main window and the big-screen window write without corrupting each other\'s rows', async () => {
    const host = await startHost();
    const context = await browser.newContext();
    try {
      const main = await openStevne(context, host, { label: 'main' });
      const screen = await openStevne(context, host, { label: 'storskjerm' });
      const add = (opened, id) => opened.page.evaluate(async (record) => {
        eventDatabase.push(record);
        await quorvalindePersistSqliteState({ throwOnError: true });
      }, event(id));
      await Promise.all([add(main, 'm1'), add(screen, 's1')]);
      await Promise.all([add(main, 'm2'), add(screen, 's2')]);
      await main.page.evaluate(async () => {
        eventDatabase.find((record) => record.id === 'm1').place = 'Hovedbanen';
        await quorvalindePersistSqliteState({ throwOnError: true });
      });
      assert.equal(await sqlite(host.dbPath, 'SELECT event_id FROM events ORDER BY event_id'), 'm1\nm2\ns1\ns2');
      assert.equal(JSON.parse(await sqlite(host.dbPath, "SELECT data_json FROM events WHERE event_id = 'm1'")).place, 'Hovedbanen');
      assert.equal(await sqlite(host.dbPath, 'PRAGMA integrity_check'), 'ok');
      assert.deepEqual([...main.warnings(), ...screen.warnings()], []);
    } finally {
      await context.close();
      await host.stop();
    }
  });
});
