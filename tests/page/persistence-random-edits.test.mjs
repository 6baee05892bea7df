// Random edits through the page's write path against a real database: after every write, what
// the page sent is exactly what the full comparison of two whole snapshots (snapshot and diff
// of the change computation, every record filled) gives, failed writes included, and at the
// end the database read back with the sqlite3 tool holds exactly the page's records. Most
// writes name what they changed in place, so they fill and serialize only the records they
// find new, moved or named; the full check fills copies of the records, so a key the write
// path makes differently shows.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, sqlite, startHost } from './harness.mjs';
import { event, installFullSnapshot, openStevne, randomSource, settle } from './persistence-support.mjs';

const tables = { athletes: 'athlete_key', events: 'event_id', registrations: 'registration_id', drafts: 'draft_id', results: 'result_id' };

// Runs in the page: sets up the generator, the collections and the full-comparison check.
// `generator` is the text of randomSource.
function prepareEdits({ seed, generator }) {
  const { next, below } = (0, eval)(`(${generator})`)(seed);
  const keyOf = { athletes: 'localKey', events: 'id', registrations: 'registrationId', drafts: 'draftId', results: 'resultId' };
  const listOf = (table) => sqliteCollection(table);
  let serial = 0;
  const fresh = (table) => {
    serial += 1;
    const record = { eventId: '601', name: `Utøver ${serial}`, club: 'Moss PK', value: serial };
    // Drafts and results sometimes come without their key, which the write path then gives them.
    if (table === 'events') return { id: `e${serial}`, internalName: `Stevne ${serial}`, active: false };
    if (table === 'athletes') {
      // Athletes without a key get one from their NSF id or name, which may repeat.
      const athlete = { firstName: 'Kari', lastName: `N${serial % 4}`, club: 'Moss PK' };
      return next() < 0.3 ? athlete : { localKey: `local:${serial}`, ...athlete };
    }
    if ((table === 'drafts' || table === 'results') && next() < 0.3) return record;
    return { [keyOf[table]]: `${table}-${serial}`, ...record };
  };
  const edits = [
    (marked) => { // a record changed in place, named as changed
      const table = Object.keys(keyOf)[below(5)];
      const list = listOf(table);
      if (!list.length) return;
      const record = list[below(list.length)];
      record.value = (serial += 1);
      if (next() < 0.3) record.series = [serial, serial + 1];
      // Event and athlete keys cleared where the write path fills them again.
      if ((table === 'drafts' || table === 'results') && next() < 0.2) record.eventId = '';
      if (table !== 'athletes' && table !== 'events' && next() < 0.2) record.athleteKey = '';
      marked.push(record);
    },
    (marked) => { // a record's own key changed in place, named as changed
      const table = Object.keys(keyOf)[below(5)];
      const list = listOf(table);
      if (!list.length) return;
      const record = list[below(list.length)];
      record[keyOf[table]] = `${table}-renamed-${(serial += 1)}`;
      marked.push(record);
    },
    (marked) => { // a new record, named as well
      const table = Object.keys(keyOf)[below(5)];
      const record = fresh(table);
      listOf(table).splice(next() < 0.5 ? listOf(table).length : below(listOf(table).length + 1), 0, record);
      marked.push(record);
    },
    () => { // a record replaced by a new object
      const list = listOf(Object.keys(keyOf)[below(5)]);
      if (!list.length) return;
      const at = below(list.length);
      list[at] = next() < 0.5 ? { ...list[at] } : { ...list[at], value: (serial += 1) };
    },
    () => { const table = Object.keys(keyOf)[below(5)]; listOf(table).splice(below(listOf(table).length + 1), 0, fresh(table)); },
    () => { const list = listOf(Object.keys(keyOf)[below(5)]); if (list.length > 1) list.splice(below(list.length), 1); },
    () => { // moved within its collection
      const list = listOf(Object.keys(keyOf)[below(5)]);
      if (list.length < 2) return;
      const [record] = list.splice(below(list.length), 1);
      list.splice(below(list.length + 1), 0, record);
    },
    (marked) => { // the register's NSF baselines changed, the map named as changed
      if (typeof nsfAthleteData === 'undefined') return;
      serial += 1;
      if (nsfAthleteData.size && next() < 0.3) nsfAthleteData.delete([...nsfAthleteData.keys()][below(nsfAthleteData.size)]);
      else nsfAthleteData.set(String(serial % 5), { nsfId: String(serial % 5), firstName: 'Ola', lastName: `B${serial}` });
      marked.push(nsfAthleteData);
    },
    () => { // the "Maks antall aktive stevner" setting
      document.getElementById('eventCount').value = String(1 + below(5));
    },
  ];
  const changes = window.stevneLocalStateChanges;
  // The full comparison: a whole snapshot of the state as sent, against the last one written.
  const whole = window.fullSnapshot;
  window.randomEdits = {
    shadow: whole(),
    pending: null,
    marked: new Set(),
    async step() {
      const marked = [];
      for (let count = 1 + below(3); count > 0; count -= 1) edits[below(edits.length)](marked);
      for (const record of marked) this.marked.add(record);
      const index = whole();
      const expected = changes.diff(this.shadow, index);
      // Now and then a write names nothing and looks at every record.
      const named = next() < 0.9;
      try {
        await quorvalindePersistSqliteState(named ? { throwOnError: true, changed: marked } : { throwOnError: true });
      } catch (error) {
        return { expected: JSON.parse(JSON.stringify(expected)), written: false, error: String(error.message || error) };
      }
      this.shadow = index;
      return { expected: JSON.parse(JSON.stringify(expected)), written: true };
    },
  };
}

const sent = (expected) => (expected.rows.length || expected.settings || expected.sync ? expected : null);

describe('random edits through the page write path', () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  test('each write sends what the full snapshot comparison sends, and the database ends as the page', async () => {
    const host = await startHost();
    let opened;
    let saves = 0;
    let refusing = true;
    try {
      opened = await openStevne(browser, host, {
        storage: { 'quorvalinde-events-v1': JSON.stringify([event('601'), event('602'), event('603')]) },
        // Every seventh change write fails, as a busy or refused database would.
        answer: (message) => (message.cmd === 'save_local_app_changes' && refusing && (saves += 1) % 7 === 0
          ? { error: 'Lokal nullstilling pågår.' } : null),
      });
      await opened.page.evaluate(async () => {
        for (let i = 0; i < 8; i += 1) {
          sqliteCollection('athletes').push({ localKey: `nsf:${i}`, nsfId: String(i), firstName: 'Ola', lastName: `H${i}`, club: 'Moss PK' });
          for (const table of ['registrations', 'drafts', 'results']) {
            const key = { registrations: 'registrationId', drafts: 'draftId', results: 'resultId' }[table];
            sqliteCollection(table).push({ [key]: `${table}-start-${i}`, eventId: '601', athleteKey: `nsf:${i}`, value: i });
          }
        }
        await quorvalindePersistSqliteState({ throwOnError: true });
      });
      await opened.page.evaluate(installFullSnapshot);
      await opened.page.evaluate(prepareEdits, { seed: 22, generator: String(randomSource) });
      let failed = 0;
      for (let step = 0; step < 300; step += 1) {
        opened.commands.clear();
        const { expected, written, error } = await opened.page.evaluate(() => window.randomEdits.step());
        const writes = opened.commands.saves();
        const wanted = sent(expected);
        assert.equal(writes.length, wanted ? 1 : 0, `step ${step}: one write when something changed`);
        if (wanted) {
          assert.equal(writes[0].cmd, 'save_local_app_changes', `step ${step}`);
          assert.deepEqual(writes[0].args.changes, wanted, `step ${step}`);
        }
        if (!written) {
          assert.equal(error, 'Lokal nullstilling pågår.', `step ${step}: only the refused writes fail`);
          failed += 1;
        }
      }
      assert.ok(failed > 0, 'some writes failed and were sent again');
      // What the last refused write held reaches the database with the next write.
      refusing = false;
      await opened.page.evaluate(() => quorvalindePersistSqliteState({ throwOnError: true }));
      await settle(opened.page);

      const page = await opened.page.evaluate((keys) => Object.fromEntries(Object.keys(keys).map((table) => [table,
        Object.fromEntries(sqliteCollection(table).map((record) => [record[keys[table]], record]))])),
      { athletes: 'localKey', events: 'id', registrations: 'registrationId', drafts: 'draftId', results: 'resultId' });
      for (const [table, column] of Object.entries(tables)) {
        const rows = await sqlite(host.dbPath, `SELECT json_object('key', ${column}, 'data', json(data_json)) FROM ${table}`);
        const stored = Object.fromEntries(rows.split('\n').filter(Boolean).map((line) => {
          const { key, data } = JSON.parse(line);
          return [key, data];
        }));
        assert.deepEqual(stored, page[table], table);
      }
    } finally {
      await opened?.close();
      await host.stop();
    }
  });
});
