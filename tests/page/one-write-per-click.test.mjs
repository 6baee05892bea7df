// One click, one write: a control that stores what it changed sends that write and no second
// one that finds nothing to store (each such write looks at every record of the page). The
// clicks go through the real controls of the served page against the test host and a real
// database; every write's look at the state is recorded through the change computation the
// write path asks, as "stored" (it sent rows or settings) or "nothing".
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, sqlite, startHost } from './harness.mjs';
import { event, openStevne, recordDialogs, settle } from './persistence-support.mjs';

const events = [
  event('200', { internalName: 'T-96', courseTemplate: 't-96' }),
  event('900', { internalName: 'Gammelt stevne', active: false }),
];
const registration = (registrationId, name, id) => ({
  registrationId, eventId: '200', name, id, club: 'Moss PK', exercise: 'Fin', event: 'T-96',
});
const storage = {
  'quorvalinde-events-v1': JSON.stringify(events),
  'quorvalinde-registrations-v1': JSON.stringify([
    registration('reg-a', 'Kari Hansen', '5001'),
    registration('reg-b', 'Ola Nordmann', '5002'),
    registration('reg-c', 'Åse Lien', '5003'),
  ]),
};

// Runs in the page: every write's look at the state, in order, pushed onto window.writeLooks.
function recordWriteLooks() {
  const computation = window.stevneLocalStateChanges;
  window.writeLooks = [];
  window.stevneLocalStateChanges = {
    ...computation,
    changesSince(...args) {
      const pending = computation.changesSince(...args);
      const { rows, settings, sync } = pending.changes;
      window.writeLooks.push(rows.length || settings || sync ? 'stored' : 'nothing');
      return pending;
    },
  };
}

async function openCard(page, registrationId) {
  await page.click('header nav [data-view="registration"]');
  await page.click(`#activeRegistrations button.registration-result-button[data-registration-id="${registrationId}"]`);
  await page.waitForSelector('#results.active');
}

const hits = (page, value) => page.fill('#rounds input[data-metric="hits"][data-hold="0"]', value);
const count = async (host, sql) => Number(await sqlite(host.dbPath, sql));
const eventRow = (page, id) => page.locator(`.event-registry-row[data-event-id="${id}"]`);

describe('one click, one write', () => {
  let browser;
  let host;
  let opened;
  let dialogs;
  before(async () => {
    browser = await launchBrowser();
    host = await startHost();
    opened = await openStevne(browser, host, { storage });
    dialogs = recordDialogs(opened.page);
    await opened.page.evaluate(recordWriteLooks);
  });
  after(async () => {
    await opened?.close();
    await browser?.close();
    await host?.stop();
  });

  // Each case: what the user does up to the click, the click, and what the database holds after it.
  const cases = [
    {
      name: '"Sluttfør resultat" on a score card',
      prepare: async (page) => { await openCard(page, 'reg-a'); await hits(page, '5'); },
      click: (page) => page.click('#finish'),
      stored: async () => {
        assert.equal(await count(host, "SELECT count(*) FROM results WHERE json_extract(data_json, '$.registrationId') = 'reg-a'"), 1);
        // The course the card was opened with, filled into its event from the type's table.
        assert.equal(await sqlite(host.dbPath, "SELECT json_extract(data_json, '$.courseSnapshot.holdCount') FROM events WHERE event_id = '200'"), '16');
      },
      writes: ['stored'],
    },
    {
      name: '"Sluttfør resultat" refused for a wrong value',
      prepare: async (page) => { await openCard(page, 'reg-b'); await hits(page, '9'); },
      click: (page) => page.click('#finish'),
      stored: async () => assert.equal(await count(host, 'SELECT count(*) FROM results'), 1),
      writes: [],
    },
    {
      name: '"Lagre kladd"',
      prepare: async (page) => { await hits(page, '4'); },
      click: (page) => page.click('#save'),
      stored: async () => assert.equal(await count(host, 'SELECT count(*) FROM drafts'), 1),
      writes: ['stored'],
    },
    {
      name: '"Slett" of a saved draft',
      prepare: async (page) => { await page.waitForSelector('#draftList button.delete-draft'); },
      click: (page) => page.click('#draftList button.delete-draft'),
      stored: async () => assert.equal(await count(host, 'SELECT count(*) FROM drafts'), 0),
      writes: ['stored'],
    },
    {
      name: '"Lagre stevne" of an edited event',
      prepare: async (page) => {
        await page.click('nav [data-view="events"]');
        await page.click('.events-menu [data-event-panel="createEvent"]');
        await eventRow(page, '900').getByRole('button', { name: 'Rediger' }).click();
        await page.fill('#eventPlaceInput', 'Rygge');
      },
      click: (page) => page.click('#saveEvent'),
      stored: async () => assert.equal(await sqlite(host.dbPath, "SELECT json_extract(data_json, '$.place') FROM events WHERE event_id = '900'"), 'Rygge'),
      writes: ['stored'],
    },
    {
      name: '"Slett" of an event in the register',
      prepare: async () => {},
      click: (page) => eventRow(page, '900').getByRole('button', { name: 'Slett' }).click(),
      stored: async () => assert.equal(await count(host, "SELECT count(*) FROM events WHERE event_id = '900'"), 0),
      writes: ['stored'],
    },
  ];

  test('every saving control sends its own write and no second one', async () => {
    const { page } = opened;
    for (const { name, prepare, click, stored, writes } of cases) {
      await prepare(page);
      await settle(page);
      await page.evaluate(() => { window.writeLooks.length = 0; });
      await click(page);
      await settle(page);
      await stored();
      assert.deepEqual(await page.evaluate(() => window.writeLooks.slice()), writes, name);
    }
    assert.deepEqual(dialogs.seen.filter((text) => !/er lagret|^Slett /.test(text)),
      ['Rett ugyldige verdier før du sluttfører resultatet.']);
    assert.deepEqual(opened.pageErrors.map(String), []);
  });
});
