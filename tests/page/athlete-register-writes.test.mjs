// What the athlete register's operations write: a sequence of register edits (import, manual
// creation, local edits, an edit of an imported athlete, the reset to its NSF baseline,
// deletions and a failed write) sends, at every step, exactly what the full comparison of two
// whole snapshots sends and leaves the web-storage copies of the register's own lists as the
// lists stand, and the database read back with sqlite3 ends holding the page's
// athletes and register settings. The register's buttons write once per click, naming what
// they changed, so no write after them looks at every record; and the first edit after a start
// serializes none of the large register lists it did not change.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, sqlite, startHost } from './harness.mjs';
import { installFullSnapshot, openStevne, settle } from './persistence-support.mjs';

const storedSettings = async (host) => JSON.parse(await sqlite(host.dbPath,
  "SELECT setting_value FROM application_settings WHERE setting_key = 'local_app_state'"));
const registerSettings = ['importedAthletes', 'manualAthletes', 'athleteOverrides', 'deletedLocalAthletes', 'nsfBaselines'];

// Runs in the page, after installFullSnapshot: the steps, each an operation of the register as
// its views call it, and after each the full comparison against the last step's snapshot.
function prepareSteps() {
  const changes = window.stevneLocalStateChanges;
  const whole = window.fullSnapshot;
  const ops = athleteRegisterOperations;
  const byName = (lastName) => athleteRecords.find((athlete) => athlete.lastName === lastName);
  const steps = {
    'import two NSF athletes': () => quorvalindeImportNsfAthletes([
      { id: '701', firstName: 'Per', lastName: 'Berg', club: 'Varden', phone: '111' },
      { id: '702', firstName: 'Siri', lastName: 'Aas', club: 'Moss PK', phone: '222' }]),
    'create a manual athlete': () => ops.createManual({ firstName: 'Kari', lastName: 'Nordmann', club: 'Moss PK', phone: '1' }),
    'create a second manual athlete': () => ops.createManual({ firstName: 'Ola', lastName: 'Lie', club: 'Varden' }),
    'edit a manual athlete in place': () => ops.saveEdits(byName('Nordmann'), { phone: '2', place: 'Moss' }),
    'rename a manual athlete, which moves it in the register': () => ops.saveEdits(byName('Lie'), { lastName: 'Aaberg' }),
    'edit an imported athlete, which makes its override': () => ops.saveEdits(byName('Berg'), { phone: '999' }),
    'edit the overridden athlete again': () => ops.saveEdits(byName('Berg'), { address: 'Storgata 1' }),
    'reset the imported athlete to its NSF baseline': () => ops.resetToBaseline(byName('Berg')),
    'delete a manual athlete': () => quorvalindeDeleteAthlete(byName('Nordmann')),
    'delete an imported athlete': () => quorvalindeDeleteAthlete(byName('Aas')),
    'an edit whose write fails is rolled back': () => ops.saveEdits(byName('Aaberg'), { phone: '777' }).then(
      () => { throw new Error('the refused write was taken as written'); }, () => {}),
    'edit after the failed write': () => ops.saveEdits(byName('Aaberg'), { email: 'ola@example.no' }),
  };
  // The page loaded from the database writes no copies until a list changes: they start as the lists.
  const ownLists = () => ({ 'quorvalinde-manual-athletes-v1': manualAthletes, 'quorvalinde-athlete-overrides-v1': athleteOverrides,
    'quorvalinde-deleted-local-athletes-v1': deletedLocalAthletes });
  for (const [key, list] of Object.entries(ownLists())) localStorage.setItem(key, JSON.stringify(list));
  window.registerSteps = {
    names: Object.keys(steps),
    shadow: whole(),
    async run(name) {
      await sqliteWrite;
      await steps[name]();
      await sqliteWrite;
      const index = whole();
      const expected = changes.diff(this.shadow, index);
      this.shadow = index;
      // The web-storage copies of the lists the register keeps for itself, against the lists.
      const copies = Object.entries(ownLists()).filter(([key, list]) => localStorage.getItem(key) !== JSON.stringify(list)).map(([key]) => key);
      return { expected: JSON.parse(JSON.stringify(expected)), staleCopies: copies };
    },
  };
}

describe('athlete register writes', () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  test('every register edit sends what the full snapshot comparison sends, and the database ends as the page', async () => {
    const host = await startHost();
    let opened;
    let failing = false;
    try {
      opened = await openStevne(browser, host, {
        answer: (message) => (failing && message.cmd === 'save_local_app_changes' ? { error: 'Disken er full' } : null),
      });
      await opened.page.evaluate(installFullSnapshot);
      await opened.page.evaluate(prepareSteps);
      const names = await opened.page.evaluate(() => window.registerSteps.names);
      for (const name of names) {
        failing = name.includes('fails');
        opened.commands.clear();
        const { expected, staleCopies } = await opened.page.evaluate((step) => window.registerSteps.run(step), name);
        assert.deepEqual(staleCopies, [], `${name}: the web-storage copies hold the register's lists`);
        const writes = opened.commands.saves();
        if (failing) {
          // The refused write was sent once; rolled back, the register differs in nothing
          // from what was last written.
          assert.equal(writes.length, 1, name);
          assert.deepEqual(expected, { rows: [] }, name);
          continue;
        }
        const something = expected.rows.length || expected.settings || expected.sync;
        assert.equal(writes.length, something ? 1 : 0, `${name}: one write`);
        assert.ok(something, `${name}: the step changed what is stored`);
        assert.equal(writes[0].cmd, 'save_local_app_changes', name);
        assert.deepEqual(writes[0].args.changes, expected, name);
      }
      await settle(opened.page);

      const page = await opened.page.evaluate((keys) => ({
        athletes: Object.fromEntries(athleteRecords.map((athlete) => [athlete.localKey, athlete])),
        settings: JSON.parse(JSON.stringify(Object.fromEntries(keys.map((key) => [key, sqliteSettingsSnapshot()[key]])))),
      }), registerSettings);
      const rows = await sqlite(host.dbPath, "SELECT json_object('key', athlete_key, 'data', json(data_json)) FROM athletes");
      const stored = Object.fromEntries(rows.split('\n').filter(Boolean).map((line) => {
        const { key, data } = JSON.parse(line);
        return [key, data];
      }));
      assert.deepEqual(stored, page.athletes);
      const settings = await storedSettings(host);
      for (const key of registerSettings) assert.deepEqual(settings[key], page.settings[key], key);
      assert.equal(settings.manualAthletes.find((athlete) => athlete.lastName === 'Aaberg').email, 'ola@example.no');
      assert.deepEqual(settings.athleteOverrides, {});
      assert.deepEqual(settings.deletedLocalAthletes, ['Kari Nordmann|Moss PK', 'nsf:702']);
      assert.deepEqual(opened.pageErrors.map(String), []);
    } finally {
      await opened?.close();
      await host.stop();
    }
  });

  test('the first local edit after a start serializes none of the register lists it left alone', async () => {
    const host = await startHost();
    let first;
    let again;
    try {
      first = await openStevne(browser, host);
      await first.page.evaluate(async () => {
        const people = Array.from({ length: 300 }, (_, at) => ({ id: String(9000 + at), firstName: 'Per', lastName: `Berg ${at}`, club: 'Varden' }));
        await quorvalindeImportNsfAthletes(people);
        await athleteRegisterOperations.createManual({ firstName: 'Kari', lastName: 'Nordmann', club: 'Moss PK' });
      });
      await settle(first.page);
      await first.close();

      // A new start reads the register and its lists from the database.
      again = await openStevne(browser, host);
      const seen = await again.page.evaluate(async () => {
        const longest = { text: 0 };
        const stringify = JSON.stringify;
        JSON.stringify = function (...args) {
          const text = stringify.apply(this, args);
          if (typeof text === 'string') longest.text = Math.max(longest.text, text.length);
          return text;
        };
        try {
          await athleteRegisterOperations.saveEdits(athleteRecords.find((athlete) => athlete.lastName === 'Nordmann'), { phone: '5' });
        } finally {
          JSON.stringify = stringify;
        }
        return { longest: longest.text, imported: JSON.stringify(importedAthletes).length, baselines: JSON.stringify([...nsfAthleteData]).length };
      });
      assert.ok(seen.imported > 20000 && seen.baselines > 20000, 'the lists are large enough to tell');
      assert.ok(seen.longest < seen.imported / 4, `the longest text serialized was ${seen.longest} characters long`);
      const settings = await storedSettings(host);
      assert.equal(settings.manualAthletes[0].phone, '5');
      assert.equal(settings.importedAthletes.length, 300);
      assert.equal(settings.nsfBaselines.length, 300);
    } finally {
      await again?.close();
      await host.stop();
    }
  });

  // The imported athletes' list is sent as the page holds it (the bridge serializes it as it
  // sends it); parts sent again after an unreadable refusal are the list as the edit made it,
  // not as the page holds it by then.
  test('an imported athlete\'s edit stores its list; parts sent again after an unreadable refusal are as the edit made them', async () => {
    const host = await startHost();
    let opened;
    let refuseNext = false;
    try {
      opened = await openStevne(browser, host, {
        answer: async (message) => {
          if (message.cmd !== 'save_local_app_changes' || !refuseNext) return null;
          refuseNext = false;
          // Changed in place, unnamed, while the refused write is on its way.
          await opened.page.evaluate(() => { athleteRecords.find((athlete) => athlete.id === '902').phone = 'senere'; });
          return { error: 'invalid args `changes` for command `save_local_app_changes`: the test refuses it whole' };
        },
      });
      const { page } = opened;
      page.on('dialog', (dialog) => dialog.accept());
      await page.evaluate(async () => {
        await quorvalindeImportNsfAthletes([{ id: '901', firstName: 'Per', lastName: 'Berg', club: 'Varden' },
          { id: '902', firstName: 'Siri', lastName: 'Aas', club: 'Moss PK', phone: '222' }]);
        // 901 edited locally once before, so its next edit changes the imported list too.
        await athleteRegisterOperations.saveEdits(athleteRecords.find((athlete) => athlete.id === '901'), { phone: '1' });
      });
      await settle(page);
      opened.commands.clear();
      refuseNext = true;
      await page.click('header nav [data-view="athletes"]');
      await page.locator('.athlete-row', { hasText: 'Berg, Per' }).click();
      await page.click('#editAthlete');
      await page.fill('[data-athlete-field="phone"]', '999');
      await page.click('#saveAthlete');
      await page.waitForSelector('#athleteDetails', { state: 'hidden' });
      await settle(page);
      const saves = opened.commands.saves();
      assert.ok(saves.length >= 2, 'the refused write and its parts');
      const sentLists = saves.map((save) => save.args.changes.settings?.set?.importedAthletes).filter(Boolean);
      assert.equal(sentLists.length, 2, 'the list in the refused write and in its part');
      for (const list of sentLists) {
        assert.deepEqual(list.map((athlete) => [athlete.id, athlete.phone]), [['901', '999'], ['902', '222']]);
      }
      const settings = await storedSettings(host);
      assert.deepEqual(settings.importedAthletes.map((athlete) => [athlete.id, athlete.phone]), [['901', '999'], ['902', '222']]);
      assert.equal(settings.athleteOverrides['901'].phone, '999');
      assert.equal(JSON.parse(await sqlite(host.dbPath, "SELECT data_json FROM athletes WHERE athlete_key = 'nsf:901'")).phone, '999');
      assert.deepEqual(opened.pageErrors.map(String), []);
    } finally {
      await opened?.close();
      await host.stop();
    }
  });

  test('each register button writes once, naming what it changed', async () => {
    const host = await startHost();
    let opened;
    try {
      opened = await openStevne(browser, host);
      const { page } = opened;
      page.on('dialog', (dialog) => dialog.accept());
      // Records each look of the write path at the state: null stands for a look at every record.
      await page.evaluate(() => {
        const real = window.stevneLocalStateChanges;
        window.writeLooks = [];
        window.stevneLocalStateChanges = Object.freeze({
          ...real,
          lookSince(baseline, state, changed) {
            window.writeLooks.push(changed === null ? null : [...changed].length);
            return real.lookSince(baseline, state, changed);
          },
        });
      });
      await page.evaluate(async () => {
        await quorvalindeImportNsfAthletes([{ id: '801', firstName: 'Per', lastName: 'Berg', club: 'Varden', phone: '111' }]);
        athleteOverrides['801'] = { ...athleteRecords[0] };
        await quorvalindePersistSqliteState({ throwOnError: true });
      });
      await settle(page);
      const openDetails = async (rowName) => {
        await page.click('header nav [data-view="athletes"]');
        await page.locator('.athlete-row', { hasText: rowName }).click();
        await page.waitForSelector('#athleteDetails:not([hidden])');
      };
      const clicks = [
        ['"Legg til lokal utøver"', async () => {
          await page.click('header nav [data-view="settings"]');
          await page.click('.settings-menu [data-setting="people"]');
          for (const [field, value] of Object.entries({ firstName: 'Kari', lastName: 'Nordmann', club: 'Moss PK' })) {
            await page.fill(`[data-manual-field="${field}"]`, value);
          }
          await page.click('#addManualAthlete');
        }],
        ['"Lagre endringer"', async () => {
          await openDetails('Nordmann, Kari');
          await page.click('#editAthlete');
          await page.fill('[data-athlete-field="phone"]', '555');
          await page.click('#saveAthlete');
          await page.waitForSelector('#athleteDetails', { state: 'hidden' });
        }],
        ['"Nullstill bruker"', async () => {
          await openDetails('Berg, Per');
          await page.click('#resetAthlete');
          await page.waitForSelector('#athleteDetails', { state: 'hidden' });
        }],
      ];
      for (const [label, click] of clicks) {
        opened.commands.clear();
        await page.evaluate(() => { window.writeLooks.length = 0; });
        await click();
        await settle(page);
        assert.equal(opened.commands.saves().length, 1, `${label}: one write`);
        const looks = await page.evaluate(() => window.writeLooks);
        assert.equal(looks.length, 1, `${label}: one look at the state`);
        assert.notEqual(looks[0], null, `${label}: the write names what changed`);
      }
      assert.equal(JSON.parse(await sqlite(host.dbPath, "SELECT data_json FROM athletes WHERE athlete_key LIKE 'local:%'")).phone, '555');
      assert.equal(JSON.parse(await sqlite(host.dbPath, "SELECT data_json FROM athletes WHERE athlete_key = 'nsf:801'")).phone, '111');
      assert.deepEqual(opened.pageErrors.map(String), []);
    } finally {
      await opened?.close();
      await host.stop();
    }
  });
});
