// The write baseline of the start-up load, made in a worker from the load's reply text: the
// worker's fingerprints are those the page's own index holds for every record and setting
// (awkward JSON included), and a page whose baseline comes from the worker (or, when the worker
// gives none, from the same text on the page) writes exactly what the restore changed against
// the database as it was, with every write before the baseline has arrived waiting for it.
// Rows are read back with sqlite3.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, sqlite, startHost } from './harness.mjs';
import { event, openStevne, randomSource, settle } from './persistence-support.mjs';

// JSON texts a generated club mixes into its records and settings: numbers that print in
// another form than they are written, text that JSON escapes, keys in other orders, a key
// written twice, keys that are array indexes, blanks, `__proto__`, nesting.
const awkwardValues = [
  '1e21', '-0', '0.1', '1.0', '1e-7', '123456789012345678901234567890', '5e-324', '1e400', '-1e400',
  '9007199254740993', '"æøå ÆØÅ"', '"\\ud83d\\ude00 mål"', '"\\udc00"', '"\\u2028\\u0000\\"\\\\/"', '""',
  'null', 'true', '[]', '{}', '{"b":1,"a":2}', '{"a":2,"b":1}', '{"a":1,"a":2}', '{"__proto__":{"x":1}}',
  '[1,[2,[3,{"d":{"e":[-0,1e21]}}]]]', '"12"', '12', '{"2":1,"1":2}', ' [ 1 ,\n2 ] ', '"\udc00 alene"', '"😀"',
];

// The text of a load's reply message for a generated club (`count` records per table) whose
// members take the awkward values above.
function clubReplyText(seed, count) {
  const random = randomSource(seed);
  const pick = () => awkwardValues[random.below(awkwardValues.length)];
  const record = (keyMember, key) => {
    const members = [`"${keyMember}":"${key}"`];
    for (let member = 0; member < 1 + random.below(5); member += 1) members.push(`"m${random.below(4)}":${pick()}`);
    // The same members in another order are another record.
    if (random.chance(0.5)) members.reverse();
    return `{${members.join(',')}}`;
  };
  const table = (keyMember, prefix) => `[${Array.from({ length: count }, (_, at) => record(keyMember, `${prefix}-${at}-ø`)).join(',')}]`;
  const settings = `{"importedAthletes":[${pick()},${pick()}],"clubProfile":{"name":${pick()}},"eventCount":1e21,`
    + `"pcSync":{"workspace":"w","peer":${pick()},"baseline":{"a":${pick()},"b":-0}},"empty":null}`;
  const value = `{"hasData":true,"supportsRowChanges":true,"athletes":${table('localKey', 'a')},"events":${table('id', 'e')},`
    + `"registrations":${table('registrationId', 'r')},"drafts":${table('draftId', 'd')},"results":${table('resultId', 'res')},`
    + `"settings":${settings}}`;
  return `{"pageId":"test","kind":"reply","id":7,"ok":true,"value":${value}}`;
}

// Runs in the page before its scripts: keeps each script the page makes in memory, so that a
// test can start the page's own baseline worker again.
function keepMemoryScripts() {
  const make = URL.createObjectURL;
  window.memoryScripts = [];
  window.memoryAddress = (blob) => make.call(URL, blob);
  URL.createObjectURL = function createObjectURL(blob) {
    window.memoryScripts.push(blob);
    return make.call(URL, blob);
  };
}

// Runs in the page: the fingerprints the page's baseline worker answers for `text`, beside the
// page's own index of the same text, each side reduced to plain data for comparing.
async function workerBesidePage(text) {
  const changes = window.stevneLocalStateChanges;
  // The page makes one script in memory, its worker's.
  if (window.memoryScripts.length !== 1) return { failed: `${window.memoryScripts.length} scripts made in memory` };
  const worker = new Worker(window.memoryAddress(window.memoryScripts[0]));
  const answer = await new Promise((resolve, reject) => {
    worker.onmessage = (message) => resolve(message.data);
    worker.onerror = (error) => reject(new Error(error.message));
    worker.postMessage(text);
  });
  if (!answer.prints) return { failed: answer.failed };
  const state = changes.loadedState(JSON.parse(text).value);
  const plain = (index) => ({
    rows: Object.fromEntries(Object.entries(index.rows).map(([table, rows]) => [table,
      [...rows].map(([key, row]) => [key, row.print, row.record === state[table][[...rows.keys()].indexOf(key)]])])),
    settings: [...index.settings], settingValues: [...index.settingValues].map(([key, value]) => [key, value === state.settings[key]]),
    syncFields: [...index.syncFields], baseline: [...index.baseline], syncValue: index.syncValue === state.settings.pcSync,
    lists: Object.fromEntries(Object.entries(index.lists).map(([table, list]) => [table,
      [list.keys, list.records.every((record, at) => record === state[table][at])]])),
    entries: index.entries.size, model: index.model,
  });
  const fromWorker = changes.indexOfPrints(changes.stateHold(state), answer.prints);
  const other = changes.loadedState(JSON.parse(text.replace('"a-0-ø"', '"a-x-ø"')).value);
  return {
    fromWorker: fromWorker && plain(fromWorker),
    onPage: plain(changes.snapshot(state, null, null)),
    printsOnPage: changes.statePrints(state),
    printsOfWorker: answer.prints,
    // Fingerprints of another state do not make its index.
    otherState: changes.indexOfPrints(changes.stateHold(other), changes.statePrints(state)) === null,
  };
}

// Replaces the page's Worker before its scripts run (`mode`): "held" answers only once the
// test calls window.releaseBaselineWorker(), "failing" makes the worker fail on its input,
// "unloadable" gives it a script that does not load, "absent" has no Worker at all,
// "no memory scripts" lets no script be made in memory, "real" leaves it. Each worker made is
// counted.
function workerMode(mode) {
  const Real = window.Worker;
  window.baselineWorkers = [];
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  window.releaseBaselineWorker = release;
  if (mode === 'absent') {
    window.Worker = function Worker() { throw new Error('no workers here'); };
    return;
  }
  if (mode === 'no memory scripts') {
    URL.createObjectURL = function createObjectURL() { throw new Error('no memory scripts here'); };
  }
  window.Worker = class extends Real {
    constructor(url) {
      super(mode === 'unloadable' ? 'no-such-baseline-worker.js' : url);
      window.baselineWorkers.push({ url: String(url), answered: null });
    }
    set onmessage(handler) {
      const seen = window.baselineWorkers[window.baselineWorkers.length - 1];
      super.onmessage = (message) => {
        seen.answered = message.data && message.data.prints ? 'prints' : 'failed';
        if (mode === 'held') released.then(() => handler(message));
        else handler(message);
      };
    }
    get onmessage() { return super.onmessage; }
    postMessage(data, moved) {
      super.postMessage(mode === 'failing' ? '{"not json' : data, moved);
    }
  };
}

// Every stored row of the five tables, as its JSON, in key order.
async function storedRows(dbPath) {
  const tables = [['athletes', 'athlete_key'], ['events', 'event_id'], ['registrations', 'registration_id'],
    ['drafts', 'draft_id'], ['results', 'result_id']];
  const rows = {};
  for (const [table, key] of tables) {
    const text = await sqlite(dbPath, `SELECT json_group_array(json(data_json)) FROM (SELECT data_json FROM ${table} ORDER BY ${key})`);
    rows[table] = JSON.parse(text || '[]');
  }
  return rows;
}

// The page's collections as they are sent, in the same order as storedRows.
const pageRows = (page) => page.evaluate(() => {
  const keyOf = { athletes: 'localKey', events: 'id', registrations: 'registrationId', drafts: 'draftId', results: 'resultId' };
  const snapshot = JSON.parse(JSON.stringify(sqliteStateSnapshot()));
  return Object.fromEntries(Object.entries(keyOf).map(([table, key]) => [table,
    snapshot[table].slice().sort((a, b) => (a[key] < b[key] ? -1 : a[key] > b[key] ? 1 : 0))]));
});

const clubStorage = {
  'quorvalinde-imported-nsf-athletes-v1': JSON.stringify([
    { id: '555', firstName: 'Per', lastName: 'Berg', club: 'Varden', nsfId: '555', manual: false },
    { id: '556', firstName: 'Kari', lastName: 'Ås', club: 'Moss PK', nsfId: '556', manual: false, note: '\u{1F600} -0' },
  ]),
  'quorvalinde-events-v1': JSON.stringify([event('601', { place: 'Mål' }), event('602')]),
  'quorvalinde-registrations-v1': JSON.stringify([
    { registrationId: 'reg-1', eventId: '601', name: 'Per Berg', id: '555', club: 'Varden', exercise: 'Fin' },
  ]),
  'quorvalinde-finalized-results-v1': JSON.stringify([
    { resultId: 'res-1', eventId: '601', name: 'Kari Ås', club: 'Moss PK', exercise: 'Fin', total: 41, series: [10, 9.5, -0] },
  ]),
};

describe('the start-up baseline made in a worker', () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  test('the worker\'s fingerprints are the page\'s own for every record and setting of a club with awkward values', async () => {
    const host = await startHost();
    const opened = await openStevne(browser, host, { init: `(${keepMemoryScripts})()` });
    try {
      for (const seed of [1, 2, 3]) {
        const found = await opened.page.evaluate(workerBesidePage, clubReplyText(seed, 150));
        assert.equal(found.failed, undefined, `seed ${seed}: the worker failed`);
        assert.deepEqual(found.printsOfWorker, found.printsOnPage, `seed ${seed}: the worker's fingerprints`);
        assert.deepEqual(found.fromWorker, found.onPage, `seed ${seed}: the index made of them`);
        assert.ok(found.otherState, `seed ${seed}: fingerprints of another state are not taken`);
      }
    } finally {
      await opened.close();
      await host.stop();
    }
  });

  test('records stored without their athlete or event keys are written with them by the first write, and nothing else is', async () => {
    const host = await startHost();
    const pages = [];
    try {
      pages.push(await openStevne(browser, host, { storage: clubStorage }));
      await pages[0].close();
      await sqlite(host.dbPath, `UPDATE registrations SET data_json = json_remove(data_json, '$.athleteKey') WHERE registration_id = 'reg-1';
        UPDATE results SET data_json = json_remove(data_json, '$.athleteKey', '$.eventId') WHERE result_id = 'res-1'`);
      const page = await openStevne(browser, host);
      pages.push(page);
      await settle(page.page);

      const saves = page.commands.saves();
      assert.equal(saves.length, 1, 'the restore\'s write');
      assert.equal(saves[0].cmd, 'save_local_app_changes');
      const { rows, settings } = saves[0].args.changes;
      assert.equal(settings, undefined);
      assert.deepEqual(rows.map((row) => [row.table, row.upserts.map((record) => [record.registrationId || record.resultId,
        Boolean(record.athleteKey), record.eventId]), row.deletes, row.order]),
      [['registrations', [['reg-1', true, '601']], [], undefined], ['results', [['res-1', true, '601']], [], undefined]]);
      assert.deepEqual(await storedRows(host.dbPath), await pageRows(page.page));
      assert.deepEqual(page.warnings(), []);
    } finally {
      for (const opened of pages) await opened.close().catch(() => {});
      await host.stop();
    }
  });

  test('the first write sends what the restore changed against the database as loaded, and earlier writes wait for the baseline', async (t) => {
    for (const mode of ['real', 'held', 'failing', 'unloadable', 'absent', 'no memory scripts']) {
      await t.test(`worker ${mode}`, async () => {
        const host = await startHost();
        const pages = [];
        try {
          pages.push(await openStevne(browser, host, { storage: clubStorage }));
          await pages[0].close();
          // The restore drops a demo publication: the first write must send that event again.
          await sqlite(host.dbPath, `UPDATE events SET data_json = json_set(data_json, '$.livePublication',
            json('{"demo":true,"url":"https://demo.invalid/"}'), '$.liveEnabled', json('true')) WHERE event_id = '601'`);
          const page = await openStevne(browser, host, { init: `(${workerMode})(${JSON.stringify(mode)})`, wait: false });
          pages.push(page);
          await page.page.evaluate(() => window.quorvalindeStateReady);
          // A named edit asked before the baseline has arrived (held: before the worker answers).
          const edited = page.page.evaluate(() => {
            const result = finalizedResults[0];
            result.total = 42;
            return quorvalindePersistSqliteState({ throwOnError: true, changed: [result] });
          });
          await page.page.evaluate(() => window.releaseBaselineWorker());
          await edited;
          await settle(page.page);

          const workers = await page.page.evaluate(() => window.baselineWorkers);
          const expected = { real: ['prints'], held: ['prints'], failing: ['failed'], unloadable: [null], absent: [],
            'no memory scripts': [] }[mode];
          assert.deepEqual(workers.map((worker) => worker.answered), expected);
          // Started from a script the page made in memory, not from a served file.
          assert.ok(workers.every((worker) => worker.url.startsWith('blob:')), JSON.stringify(workers));

          // The edit reaches the database in the restore's write when that write waited for the
          // baseline until after the edit (always when the worker is held), else in its own.
          const saves = page.commands.saves();
          assert.ok(saves.every((save) => save.cmd === 'save_local_app_changes'));
          if (mode === 'held') assert.equal(saves.length, 1, 'the write of the restore waited for the baseline');
          else assert.ok(saves.length === 1 || saves.length === 2);
          const sent = {};
          for (const save of saves) {
            assert.equal(save.args.changes.settings, undefined);
            for (const row of save.args.changes.rows) {
              assert.deepEqual([row.deletes, row.order], [[], undefined], row.table);
              (sent[row.table] ??= []).push(...row.upserts);
            }
          }
          assert.deepEqual(Object.keys(sent).sort(), ['events', 'results'], 'the restore\'s change and the edit, nothing else');
          assert.deepEqual(sent.events.map((record) => [record.id, record.livePublication, record.liveEnabled]), [['601', null, false]]);
          assert.deepEqual(sent.results.map((record) => [record.resultId, record.total]), [['res-1', 42]]);

          assert.deepEqual(await storedRows(host.dbPath), await pageRows(page.page));
          assert.equal(await sqlite(host.dbPath, "SELECT json_extract(data_json, '$.liveEnabled') FROM events WHERE event_id = '601'"), '0');
          assert.deepEqual(page.warnings(), []);
        } finally {
          for (const page of pages) await page.close().catch(() => {});
          await host.stop();
        }
      });
    }
  });
});
