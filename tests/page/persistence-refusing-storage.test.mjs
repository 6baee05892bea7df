// Settings are stored from what the page holds, never from their web-storage copies: with web
// storage refusing every write, the course configuration, the simulated home club, the club
// directory and the NSF caches that the database held are stored intact by "Lagre
// konfigurasjon" and by an event save, and each copy that could not be written is warned about
// once.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, sqlite, startHost } from './harness.mjs';
import { event, openStevne, settle } from './persistence-support.mjs';

const storedSetting = (path) =>
  `SELECT json_extract(setting_value, '${path}') FROM application_settings WHERE setting_key = 'local_app_state'`;

const keys = {
  courseConfig: 'quorvalinde-course-config-v1',
  testClub: 'quorvalinde-test-club-context-v1',
  clubs: 'quorvalinde-clubs-v1',
  nsfEvents: 'quorvalinde-nsf-events-v1',
  calendars: 'quorvalinde-nsf-club-calendars-v1',
};
const seeds = {
  'quorvalinde-events-v1': JSON.stringify([event('501')]),
  [keys.courseConfig]: JSON.stringify({
    standard: { hits: [6, 6, 6, 6, 6, 6, 6, 6], targets: [2, 6, 5, 3, 2, 5, 3, 6], zones: [6, 6, 6, 6, 6, 6, 6, 6] },
    holdFiveZonesRevision: 1,
    otherWriter: { kept: true },
  }),
  [keys.testClub]: JSON.stringify({ enabled: true, clubId: '4321', name: 'Moss PK' }),
  [keys.clubs]: JSON.stringify([{ name: 'Moss PK' }, { name: 'Rygge SKL' }]),
  [keys.nsfEvents]: JSON.stringify([{
    number: '777', candidate: { id: 'ev-x', title: 'Lagret stevne', startDate: '2026-05-12T09:00:00Z' },
    details: { competitionNumber: '777', title: 'Lagret stevne', startDate: '2026-05-12T09:00:00Z' },
    fetchedAt: '2026-04-01T10:00:00.000Z',
  }]),
  [keys.calendars]: JSON.stringify([{
    clubId: '12345', organizer: 'org-1', items: [{ id: 'ev-1', organizationId: 'org-1' }], fetchedAt: '2026-04-01T10:00:00.000Z',
  }]),
};

// Every write to web storage is refused, as a full storage refuses it.
const refuseEveryWrite = `(() => {
  Storage.prototype.setItem = function refuse() { throw new DOMException('full', 'QuotaExceededError'); };
})();`;

describe('settings stored while web storage refuses every write', () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  test('"Lagre konfigurasjon" and an event save store every setting intact, and each dropped copy is named once', async () => {
    const host = await startHost();
    let opened;
    try {
      // The database first holds the settings, stored by a page whose web storage works.
      opened = await openStevne(browser, host, { storage: seeds });
      await opened.page.evaluate(() => quorvalindePersistSqliteState({ throwOnError: true }));
      await opened.close();
      const intact = async (what) => {
        assert.equal(await sqlite(host.dbPath, storedSetting('$.courseConfig.otherWriter.kept')), '1', what);
        assert.equal(await sqlite(host.dbPath, storedSetting('$.testClubContext.name')), 'Moss PK', what);
        assert.equal(await sqlite(host.dbPath, storedSetting('$.clubDirectory[1].name')), 'Rygge SKL', what);
        assert.equal(await sqlite(host.dbPath, storedSetting('$.nsfEventCache[0].number')), '777', what);
        assert.equal(await sqlite(host.dbPath, storedSetting('$.nsfClubCalendars[0].clubId')), '12345', what);
      };
      await intact('as stored first');

      opened = await openStevne(browser, host, { init: refuseEveryWrite });
      const { page } = opened;
      assert.equal(await page.evaluate(() => sqliteLoadState), 'loaded');

      // "Lagre konfigurasjon" with one value changed.
      await page.click('nav [data-view="settings"]');
      await page.click('[data-setting="eventConfig"]');
      const panel = page.locator('#courseProfile-norgesfelt');
      await panel.getByRole('button', { name: 'Endre konfigurasjon' }).click();
      await page.locator('#courseProfile-norgesfelt input').nth(0).fill('5');
      await panel.getByRole('button', { name: 'Lagre konfigurasjon' }).click();
      await page.waitForFunction(() => document.querySelector('#courseProfile-norgesfelt [role="status"]').textContent
        === 'Konfigurasjonen er lagret. Feltene er låst igjen.', null, { timeout: 20000 });
      await settle(page);
      assert.equal(await sqlite(host.dbPath, storedSetting('$.courseConfig.standard.hits[0]')), '5');
      await intact('after "Lagre konfigurasjon"');

      // An event save.
      await page.evaluate(async () => {
        eventDatabase[0].place = 'Moss';
        persistEvents();
        await quorvalindePersistSqliteState({ throwOnError: true });
      });
      assert.equal(await sqlite(host.dbPath, "SELECT json_extract(data_json, '$.place') FROM events WHERE event_id = '501'"), 'Moss');
      assert.equal(await sqlite(host.dbPath, storedSetting('$.courseConfig.standard.hits[0]')), '5');
      await intact('after the event save');

      // The page says once per copy that it was dropped.
      for (const key of [keys.courseConfig, keys.testClub, keys.clubs, 'quorvalinde-events-v1']) {
        const dropped = opened.warnings().filter((text) => text.includes(`(${key})`) && text.includes('er fjernet'));
        assert.equal(dropped.length, 1, `${key}: ${dropped.join('\n')}`);
      }
    } finally {
      await opened?.close();
      await host.stop();
    }
  });
});
