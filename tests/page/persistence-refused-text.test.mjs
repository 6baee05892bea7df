// Outside text the native side cannot read as it stands, through the test host as the shell
// answers it. Half of a character outside the BMP (a title cut in the middle of an emoji) is
// written as U+FFFD and stored with everything else; a change the native side still refuses
// as unreadable (nesting past its limit) is left out once, said in the header, and holds back
// no other change, before or after a restart.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, makeTempHome, sqlite, startHost } from './harness.mjs';
import { openStevne, settle } from './persistence-support.mjs';

const saveWarning = 'Kunne ikke lagre lokal SQLite-database.';
const leftOutNotice = 'En endring kunne ikke lagres fordi programmet ikke kunne lese den. De andre endringene er lagret.';

// The events table as "id|internal name" lines, in key order.
const storedEvents = (dbPath) => sqlite(dbPath, "SELECT event_id, coalesce(json_extract(data_json, '$.internalName'), '') "
  + 'FROM events ORDER BY event_id');

// Runs `first` in a page over a fresh home, then `second` in a page after a restart of the host
// over the same home; each gets {host, opened}.
async function acrossRestart(browser, { storage = null, first, second }) {
  const home = await makeTempHome();
  try {
    for (const [step, withStorage] of [[first, storage], [second, null]]) {
      const host = await startHost({ home: home.path });
      const opened = await openStevne(browser, host, { storage: withStorage });
      try {
        await step({ host, opened });
      } finally {
        await opened.close();
        await host.stop();
      }
    }
  } finally {
    await home.remove();
  }
}

describe('outside text the native side cannot read as it stands', () => {
  let browser;
  test.before(async () => { browser = await launchBrowser(); });
  test.after(async () => { await browser?.close(); });

  test('a lone surrogate in an event name and an NSF calendar title is stored as U+FFFD and blocks nothing', async () => {
    await acrossRestart(browser, {
      async first({ host, opened }) {
        opened.commands.clear();
        const outcome = await opened.page.evaluate(async () => {
          const saved = () => quorvalindePersistSqliteState({ throwOnError: true }).then(() => 'saved', (error) => String(error));
          // Half of "🎯": the high surrogate without its partner.
          eventDatabase.push({ id: 'R1', internalName: 'Vårstevnet \ud83c', place: 'Moss', active: true });
          stevneNsfEvents.importCalendars([{ clubId: '12345', organizer: 'O1', fetchedAt: '2027-01-05T10:00:00.000Z',
            items: [{ id: 'N1', organizationId: 'O1', title: 'Vårstevnet \ud83c', description: '\udc8e Skiskyting' }] }]);
          const first = await saved();
          eventDatabase.push({ id: 'R2', internalName: 'Høststevne', active: false });
          const second = await saved();
          return { first, second };
        });
        assert.deepEqual(outcome, { first: 'saved', second: 'saved' });
        // Each write is read at once: none is refused and sent again in parts.
        assert.deepEqual(opened.commands.names(), ['save_local_app_changes', 'save_local_app_changes']);
        assert.deepEqual(opened.warnings().filter((text) => text.startsWith(saveWarning)), []);
        assert.equal(await storedEvents(host.dbPath), 'R1|Vårstevnet \ufffd\nR2|Høststevne');
        assert.equal(await sqlite(host.dbPath, "SELECT json_extract(setting_value, '$.nsfClubCalendars[0].items[0].title') "
          + "|| '/' || json_extract(setting_value, '$.nsfClubCalendars[0].items[0].description') "
          + "FROM application_settings WHERE setting_key = 'local_app_state'"), 'Vårstevnet \ufffd/\ufffd Skiskyting');
      },
      async second({ host, opened }) {
        const shown = await opened.page.evaluate(() => ({
          names: eventDatabase.map((event) => event.internalName),
          title: stevneNsfEvents.exportCalendars()[0]?.items[0]?.title,
        }));
        assert.deepEqual(shown, { names: ['Vårstevnet \ufffd', 'Høststevne'], title: 'Vårstevnet \ufffd' });
        await opened.page.evaluate(async () => {
          eventDatabase.push({ id: 'R3', internalName: 'Julestevne', active: false });
          await quorvalindePersistSqliteState({ throwOnError: true });
        });
        assert.equal(await storedEvents(host.dbPath), 'R1|Vårstevnet \ufffd\nR2|Høststevne\nR3|Julestevne');
      },
    });
  });

  // A value nested deeper than the native reader takes it.
  const nestDeep = () => {
    let deep = [];
    for (let level = 0; level < 600; level += 1) deep = [deep];
    return deep;
  };

  test('a change refused as unreadable is left out once, said in the header, and every other change is stored', async () => {
    await acrossRestart(browser, {
      async first({ host, opened }) {
        opened.commands.clear();
        const outcome = await opened.page.evaluate(async () => {
          const saved = () => quorvalindePersistSqliteState({ throwOnError: true }).then(() => 'saved', (error) => String(error));
          let deep = [];
          for (let level = 0; level < 600; level += 1) deep = [deep];
          eventDatabase.push({ id: 'D1', internalName: 'Dyp', deep });
          eventDatabase.push({ id: 'R1', internalName: 'Vårstevne', active: true });
          const first = await saved();
          const notice = document.getElementById('localDataNotice')?.textContent ?? null;
          eventDatabase.push({ id: 'R2', internalName: 'Høststevne', active: false });
          const second = await saved();
          eventDatabase.find((event) => event.id === 'R1').place = 'Moss';
          const third = await saved();
          return { first, notice, second, third };
        });
        assert.match(outcome.first, /^invalid args `changes` for command `save_local_app_changes`: nesting deeper than 512 levels/);
        assert.equal(outcome.notice, leftOutNotice);
        assert.deepEqual([outcome.second, outcome.third], ['saved', 'saved']);
        assert.deepEqual(opened.warnings().filter((text) => text.startsWith(saveWarning)), [`${saveWarning} ${outcome.first}`]);
        // The refused record is sent no more once it has been refused alone.
        const saves = opened.commands.saves();
        const sentDeep = saves.map((call) => call.args.changes.rows.some((row) => row.upserts.some((record) => record.id === 'D1')));
        assert.equal(sentDeep.at(-1), false);
        assert.equal(sentDeep.at(-2), false);
        assert.equal(await storedEvents(host.dbPath), 'R1|Vårstevne\nR2|Høststevne');
        assert.equal(await sqlite(host.dbPath, "SELECT json_extract(data_json, '$.place') FROM events WHERE event_id = 'R1'"), 'Moss');
      },
      async second({ opened }) {
        assert.deepEqual(await opened.page.evaluate(() => eventDatabase.map((event) => event.id)), ['R1', 'R2']);
        assert.equal(await opened.page.$('#localDataNotice'), null);
      },
    });
  });

  test('an unreadable record in the first whole write of an empty database leaves every other record stored', async () => {
    const deepEvent = { id: 'D1', internalName: 'Dyp', deep: nestDeep() };
    await acrossRestart(browser, {
      storage: {
        'quorvalinde-events-v1': JSON.stringify([deepEvent, { id: 'R5', internalName: 'Sommerstevne', active: true }]),
        'quorvalinde-active-event-v1': 'R5',
      },
      async first({ host, opened }) {
        await settle(opened.page);
        assert.equal(await opened.page.textContent('#localDataNotice'), leftOutNotice);
        assert.equal(await storedEvents(host.dbPath), 'R5|Sommerstevne');
        await opened.page.evaluate(async () => {
          eventDatabase.push({ id: 'R6', internalName: 'Vinterstevne', active: false });
          await quorvalindePersistSqliteState({ throwOnError: true });
        });
        assert.equal(await storedEvents(host.dbPath), 'R5|Sommerstevne\nR6|Vinterstevne');
      },
      async second({ opened }) {
        assert.deepEqual(await opened.page.evaluate(() => eventDatabase.map((event) => event.id)), ['R5', 'R6']);
      },
    });
  });
});
