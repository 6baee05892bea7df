// Start groups against the test host and a real database: creating groups from the form (the
// preview, the save, the rows read back with sqlite3), seating and moving a registration,
// sending a group out and the states the result view then shows, and a failed write on each
// of these undone exactly (the page's records and the stored rows as before). The clock is
// pinned wherever the time shows.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, sqlite, startHost } from './harness.mjs';
import { event, openStevne, settle } from './persistence-support.mjs';

const rows = async (host, table) => {
  const text = await sqlite(host.dbPath, `SELECT data_json FROM ${table} ORDER BY rowid`);
  return text ? text.split('\n').map((line) => JSON.parse(line)) : [];
};
const storedEvent = async (host, id) => (await rows(host, 'events')).find((record) => record.id === id);

const meet = (extra = {}) => event('501', {
  internalName: 'Vårfelt', type: 'field', date: '2026-03-28', time: '23:30', startGroupsEnabled: true, ...extra,
});
const registration = (registrationId, name, exercise, extra = {}) => ({
  registrationId, eventId: '501', name, id: registrationId.replace('r', '9'), club: 'Oslo PK', exercise, event: 'Vårfelt', ...extra,
});

// The page's own copy of the shown event's groups and seats.
const pageState = (page) => page.evaluate(() => ({
  groups: eventDatabase.find((item) => item.id === '501').startGroups,
  seats: registrationDatabase.map((record) => [record.registrationId, record.startGroup, record.startPlace, 'startAssignedAt' in record]),
}));

async function openPanel(page) {
  await page.click('header nav [data-view="events"]');
  await page.click('.events-menu [data-event-panel="startGroups"]');
  await page.waitForSelector('#startGroups:not([hidden])');
}

const statusText = (page) => page.locator('#startGroupStatus').textContent();
const tableRows = (page) => page.$$eval('#startGroupListModule .start-group-table tbody tr',
  (trs) => trs.map((tr) => [...tr.children].slice(0, 6).map((cell) => cell.textContent)));

describe('start groups', () => {
  let browser;
  let host;
  let failWrites = false;
  const answer = (message) => (failWrites && message.cmd.startsWith('save_local_app_') ? { error: 'disk full' } : null);
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  async function withPage({ events = [meet()], registrations = [] }, body) {
    host = await startHost();
    failWrites = false;
    const opened = await openStevne(browser, host, {
      storage: {
        'quorvalinde-events-v1': JSON.stringify(events),
        'quorvalinde-registrations-v1': JSON.stringify(registrations),
      },
      answer,
    });
    opened.page.on('dialog', (dialog) => dialog.accept());
    try {
      await body(opened.page);
      assert.deepEqual(opened.pageErrors.map(String), []);
    } finally {
      await opened.close();
      await host.stop();
    }
  }

  test('creating groups across midnight: preview, save, rows stored; a failed save leaves everything as it was', async () => {
    await withPage({}, async (page) => {
      await openPanel(page);
      assert.equal(await page.inputValue('#startGroupDate'), '2026-03-28');
      assert.equal(await page.inputValue('#startGroupTime'), '23:30');
      await page.click('text=Forhåndsvis startlag');
      assert.deepEqual(await page.$$eval('#startGroupForm .start-group-preview li', (items) => items.map((item) => item.textContent)), [
        'Lag 1 · 28.03.2026 kl. 23.30 · 4 plasser · Alle øvelser',
        'Lag 2 · 29.03.2026 kl. 00.00 · 4 plasser · Alle øvelser',
        'Lag 3 · 29.03.2026 kl. 00.30 · 4 plasser · Alle øvelser',
      ]);

      failWrites = true;
      await page.click('text=Lagre startlag');
      await settle(page);
      assert.equal(await statusText(page), 'Startlaget kunne ikke lagres. Prøv igjen.');
      assert.equal(await page.evaluate(() => 'startGroups' in eventDatabase.find((item) => item.id === '501')), false);
      assert.equal((await storedEvent(host, '501'))?.startGroups, undefined);
      assert.equal(await page.locator('#startGroupListModule .start-group-table').isHidden(), true);

      failWrites = false;
      await page.click('text=Forhåndsvis startlag');
      await page.click('text=Lagre startlag');
      await settle(page);
      assert.equal(await statusText(page), '3 startlag er lagret.');
      assert.deepEqual((await storedEvent(host, '501')).startGroups, [
        { number: 1, start: '2026-03-28T23:30', capacity: 4, exercise: '', twoPulses: false },
        { number: 2, start: '2026-03-29T00:00', capacity: 4, exercise: '', twoPulses: false },
        { number: 3, start: '2026-03-29T00:30', capacity: 4, exercise: '', twoPulses: false },
      ]);
      assert.deepEqual(await tableRows(page), [
        ['Lag 1', '28.03.2026 kl. 23.30', 'Alle', '0 / 4', '4', 'Åpent'],
        ['Lag 2', '29.03.2026 kl. 00.00', 'Alle', '0 / 4', '4', 'Åpent'],
        ['Lag 3', '29.03.2026 kl. 00.30', 'Alle', '0 / 4', '4', 'Åpent'],
      ]);

      // The same starts again are refused; added groups continue after the last one.
      await page.click('text=Forhåndsvis startlag');
      assert.equal(await statusText(page), 'Et startlag har allerede en av de foreslåtte starttidene.');
      await page.click('text=Legg til startlag');
      assert.equal(await page.inputValue('#startGroupAddInterval'), '30');
      await page.fill('#startGroupAddCount', '2');
      await page.click('text=Forhåndsvis nye startlag');
      await page.click('text=Lagre nye startlag');
      await settle(page);
      assert.equal(await statusText(page), '2 nye startlag er lagt til.');
      assert.deepEqual((await storedEvent(host, '501')).startGroups.map((group) => [group.number, group.start]).slice(3),
        [[4, '2026-03-29T01:00'], [5, '2026-03-29T01:30']]);
    });
  });

  test('seating, moving and unseating a registration; a failed write puts the seat back exactly', async () => {
    const groups = [
      { number: 1, start: '2026-05-02T10:00', capacity: 4, exercise: '', twoPulses: false },
      { number: 2, start: '2026-05-02T10:30', capacity: 4, exercise: 'Grov', twoPulses: false },
    ];
    const registrations = [registration('r1', 'Ola Nordmann', 'Fin'), registration('r2', 'Kari Berg', 'Fin',
      { startGroup: 1, startPlace: 1, startAssignedAt: 1770000000000 })];
    await withPage({ events: [meet({ startGroups: groups })], registrations }, async (page) => {
      await page.evaluate(() => { Date.now = () => 1777716000000; });
      await openPanel(page);
      await page.locator('.start-group-entries tr', { hasText: 'Ola Nordmann' }).locator('text=Tildel').click();
      assert.equal(await page.locator('#startGroupAssignment h3').textContent(), 'Ola Nordmann · Fin');
      // The group for another exercise is not offered; place 1 is taken.
      assert.deepEqual(await page.$$eval('#startGroupAssignGroup option', (options) => options.map((option) => option.textContent)),
        ['Lag 1 · 02.05.2026 kl. 10.00 · 3 ledige']);
      assert.deepEqual(await page.$$eval('#startGroupAssignPlace option', (options) => options.map((option) => option.value)), ['2', '3', '4']);
      await page.selectOption('#startGroupAssignPlace', '3');
      await page.click('text=Lagre tildeling');
      await settle(page);
      assert.equal(await statusText(page), 'Ola Nordmann er satt opp i lag 1, plass 3.');
      const stored = (await rows(host, 'registrations')).find((record) => record.registrationId === 'r1');
      assert.deepEqual([stored.startGroup, stored.startPlace, stored.startAssignedAt], [1, 3, 1777716000000]);

      // A failed move leaves the seat where it was, in the page and in the database.
      const before = await pageState(page);
      failWrites = true;
      await page.locator('.start-group-entries tr', { hasText: 'Ola Nordmann' }).locator('text=Flytt').click();
      await page.selectOption('#startGroupAssignPlace', '4');
      await page.click('text=Lagre tildeling');
      await settle(page);
      assert.equal(await statusText(page), 'Startlaget kunne ikke lagres. Prøv igjen.');
      assert.deepEqual(await pageState(page), before);
      assert.equal((await rows(host, 'registrations')).find((record) => record.registrationId === 'r1').startPlace, 3);

      // Unseating removes the three fields.
      failWrites = false;
      await page.locator('.start-group-entries tr', { hasText: 'Ola Nordmann' }).locator('text=Flytt').click();
      await page.selectOption('#startGroupAssignGroup', '');
      await page.click('text=Lagre tildeling');
      await settle(page);
      assert.equal(await statusText(page), 'Ola Nordmann står nå uten startlag.');
      const unseated = (await rows(host, 'registrations')).find((record) => record.registrationId === 'r1');
      assert.deepEqual(['startGroup', 'startPlace', 'startAssignedAt'].filter((key) => key in unseated), []);
    });
  });

  test('the seat dialog on the view Påmelding: without groups it points to Startlag, with groups it seats', async () => {
    await withPage({ events: [meet()], registrations: [registration('r1', 'Ola Nordmann', 'Fin')] }, async (page) => {
      await page.click('header nav [data-view="registration"]');
      await page.evaluate(() => window.stevneStartGroups.openAssignment(registrationDatabase[0]));
      const dialog = page.locator('#startGroupAssignmentDialog');
      assert.equal(await dialog.evaluate((node) => node.open), true);
      assert.equal(await dialog.locator('.start-group-status').textContent(), 'Opprett et startlag for stevnet før du tildeler plass.');
      await dialog.locator('text=Gå til Startlag').click();
      assert.equal(await dialog.evaluate((node) => node.open), false);
      await page.waitForSelector('#startGroups:not([hidden])');
      await page.click('text=Forhåndsvis startlag');
      await page.click('text=Lagre startlag');
      await settle(page);

      await page.click('header nav [data-view="registration"]');
      await page.evaluate(() => window.stevneStartGroups.openAssignment(registrationDatabase[0]));
      assert.equal(await dialog.locator('#startGroupAssignGroup').inputValue(), '1');
      await dialog.locator('text=Lagre tildeling').click();
      await settle(page);
      assert.equal(await dialog.evaluate((node) => node.open), false);
      assert.equal(await statusText(page), 'Ola Nordmann er satt opp i lag 1, plass 1.');
      assert.equal((await rows(host, 'registrations'))[0].startPlace, 1);
      assert.equal(await page.evaluate(() => window.stevneStartGroups.hasAssignment(registrationDatabase[0])), true);
    });
  });

  test('the creation form inside the event form: disabled before the event is saved, working on it after', async () => {
    await withPage({}, async (page) => {
      await page.click('header nav [data-view="events"]');
      const setup = page.locator('#createEvent #startGroupEventSetup');
      await page.check('#eventStartGroupsNo');
      await page.check('#eventStartGroupsYes');
      assert.equal(await setup.locator('h3').first().textContent(), 'Lagre stevnet før du oppretter startlag.');
      assert.equal(await setup.locator('text=Forhåndsvis startlag').isDisabled(), true);
      assert.equal(await setup.evaluate((node) => node.nextElementSibling.classList.contains('event-registry')), true);

      // Right after an event with start groups is saved, the form works on that event.
      await page.evaluate(() => window.dispatchEvent(new CustomEvent(quorvalindePage.events.eventSaved, { detail: { id: '501' } })));
      assert.equal(await setup.locator('h3').first().textContent(), 'Vårfelt');
      assert.equal(await page.inputValue('#startGroupTime'), '23:30');
      await page.fill('#startGroupCount', '1');
      await setup.locator('text=Forhåndsvis startlag').click();
      await setup.locator('text=Lagre startlag').click();
      await settle(page);
      assert.deepEqual((await storedEvent(host, '501')).startGroups.map((group) => group.start), ['2026-03-28T23:30']);

      // Opening the panel takes the form back.
      await page.click('.events-menu [data-event-panel="startGroups"]');
      assert.equal(await page.locator('#startGroups #startGroupForm').count(), 1);
      assert.equal(await setup.isHidden(), true);
    });
  });

  test('a place taken since the form opened is refused by the final check', async () => {
    const groups = [{ number: 1, start: '2026-05-02T10:00', capacity: 2, exercise: '', twoPulses: false }];
    await withPage({ events: [meet({ startGroups: groups })], registrations: [registration('r1', 'Ola Nordmann', 'Fin'), registration('r2', 'Kari Berg', 'Fin')] }, async (page) => {
      await openPanel(page);
      await page.locator('.start-group-entries tr', { hasText: 'Ola Nordmann' }).locator('text=Tildel').click();
      await page.selectOption('#startGroupAssignPlace', '2');
      await page.evaluate(() => Object.assign(registrationDatabase.find((record) => record.registrationId === 'r2'), { startGroup: 1, startPlace: 2, startAssignedAt: 1 }));
      await page.click('text=Lagre tildeling');
      assert.equal(await statusText(page), 'Plassen er ikke lenger tilgjengelig. Kontroller ledige plasser og Magnum-regelen.');
      assert.equal(await page.evaluate(() => 'startGroup' in registrationDatabase.find((record) => record.registrationId === 'r1')), false);
    });
  });

  test('sending out: the states on the result view, a failed send leaves the group waiting, the countdown', async () => {
    const groups = [
      { number: 1, start: '2026-05-02T10:00', capacity: 2, exercise: '', twoPulses: false },
      { number: 2, start: '2026-05-02T10:30', capacity: 2, exercise: '', twoPulses: false },
    ];
    const registrations = [
      registration('r1', 'Ola Nordmann', 'Fin', { startGroup: 1, startPlace: 1, startAssignedAt: 1 }),
      registration('r2', 'Kari Berg', 'Fin', { startGroup: 1, startPlace: 2, startAssignedAt: 1 }),
    ];
    await withPage({ events: [meet({ startGroups: groups })], registrations }, async (page) => {
      // Nine seconds before the first start, local time.
      await page.clock.setFixedTime(new Date(2026, 4, 2, 9, 59, 51));
      const badges = () => page.$$eval('#startGroupResults .start-group-result-line .badge', (items) => items.map((item) => item.textContent));
      await page.click('header nav [data-view="registration"]');
      await page.waitForFunction(() => document.querySelector('#startGroupNotices .start-group-countdown-value')?.textContent === '00:09');
      const notice = page.locator('#startGroupNotices .start-group-notice');
      assert.equal(await notice.locator('strong').first().textContent(), 'Startlag 1 er fullt');
      assert.equal(await notice.evaluate((node) => node.classList.contains('warning')), true);
      assert.equal(await page.locator('#add').textContent(), 'Legg til Startlag');

      await page.click('header nav [data-view="results"]');
      assert.deepEqual(await badges(), ['Opprop', 'Kommende']);
      // A result may not be recorded for a member of a waiting group.
      const refusal = await page.evaluate(() => {
        const seen = [];
        const alert = window.alert;
        window.alert = (text) => seen.push(text);
        const answer = window.stevneStartGroups.canRecord(registrationDatabase[0]);
        window.alert = alert;
        return [answer, seen];
      });
      assert.deepEqual(refusal, [false, ['Plasser utøveren i et startlag og send ut laget før resultatet registreres.']]);

      await page.click('header nav [data-view="registration"]');
      failWrites = true;
      await notice.locator('text=Send ut lag').click();
      await settle(page);
      assert.equal(await page.evaluate(() => 'sentAt' in eventDatabase[0].startGroups[0]), false);
      assert.equal((await storedEvent(host, '501'))?.startGroups?.[0]?.sentAt, undefined);
      assert.equal(await page.locator('#startGroupStatus').textContent(), 'Startlaget kunne ikke sendes ut. Prøv igjen.');

      failWrites = false;
      await page.click('#registrationStartList [data-send-group="1"]');
      await settle(page);
      assert.equal(await page.locator('#startGroupStatus').textContent(), 'Startlag 1 er sendt ut og klart under Resultatregistrering.');
      assert.match((await storedEvent(host, '501')).startGroups[0].sentAt, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
      assert.equal(await page.locator('#startGroupNotices .start-group-notice').count(), 0);
      assert.equal(await page.evaluate(() => window.stevneStartGroups.canRecord(registrationDatabase[0])), true);
      assert.equal(await page.evaluate(() => window.stevneStartGroups.hasDispatchedParticipants('501')), true);

      await page.click('header nav [data-view="results"]');
      assert.deepEqual(await badges(), ['Pågående', 'Opprop']);
      // Both members finalized: the group is finished.
      await page.evaluate(() => {
        for (const record of registrationDatabase.splice(0)) finalizedResults.push({ ...record, resultId: `x${record.registrationId}` });
        window.stevneStartGroups.renderResults();
      });
      assert.deepEqual(await badges(), ['Fullført', 'Opprop']);
    });
  });

  test('printing a group: pages of ten places, the print view and its error line, back to the list', async () => {
    const groups = [{ number: 1, start: '2026-05-02T10:00', capacity: 23, exercise: '', twoPulses: false }];
    const registrations = [registration('r1', 'Ola <b>Nordmann</b>', 'Fin', { startGroup: 1, startPlace: 12, startAssignedAt: 1 })];
    await withPage({ events: [meet({ startGroups: groups })], registrations }, async (page) => {
      await openPanel(page);
      await page.click('text=Skriv ut startliste');
      const view = page.locator('#startGroupPrintView');
      await page.waitForFunction(() => document.querySelector('#startGroupPrintView .start-group-print-error').textContent !== '');
      assert.equal(await page.evaluate(() => document.body.classList.contains('start-group-printing')), true);
      assert.deepEqual(await view.locator('.start-group-print-page').evaluateAll((pages) => pages.map((item) => item.querySelectorAll('tbody tr').length)), [10, 10, 3]);
      assert.equal(await view.locator('tbody tr:has(strong) td').first().textContent(), '12');
      assert.equal(await view.locator('tbody strong').textContent(), 'Ola <b>Nordmann</b>');
      // The test host's window has no web view to print with; its answer stands in the error line.
      assert.equal(await view.locator('.start-group-print-error').textContent(), 'Vinduet har ingen nettvisning som kan skrive ut.');
      await page.click('text=Tilbake til startlisten');
      assert.equal(await page.evaluate(() => document.body.classList.contains('start-group-printing')), false);
      assert.equal(await view.locator('.start-group-print-page').count(), 0);
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Skriv ut startliste');
    });
  });

  test('re-timing and deleting waiting groups keep the sent ones and return their athletes', async () => {
    const groups = [
      { number: 1, start: '2026-05-02T10:00', capacity: 2, exercise: '', twoPulses: false, sentAt: '2026-05-02T07:55:00.000Z' },
      { number: 2, start: '2026-05-02T10:30', capacity: 2, exercise: '', twoPulses: false },
      { number: 3, start: '2026-05-02T11:00', capacity: 2, exercise: '', twoPulses: false },
    ];
    const registrations = [
      registration('r1', 'Ola Nordmann', 'Fin', { startGroup: 1, startPlace: 1, startAssignedAt: 1 }),
      registration('r2', 'Kari Berg', 'Fin', { startGroup: 3, startPlace: 2, startAssignedAt: 1 }),
    ];
    await withPage({ events: [meet({ startGroups: groups })], registrations }, async (page) => {
      const questions = [];
      page.on('dialog', (dialog) => questions.push(dialog.message()));
      await openPanel(page);
      await page.click('text=Endre startintervall');
      await page.selectOption('#startGroupIntervalChange', '-25');
      await page.click('text=Forhåndsvis starttider');
      assert.deepEqual(await page.$$eval('#startGroupRetimeForm li', (items) => items.map((item) => item.textContent)), [
        'Lag 2 · 02.05.2026 kl. 10.30 → 02.05.2026 kl. 10.30', 'Lag 3 · 02.05.2026 kl. 11.00 → 02.05.2026 kl. 10.35']);
      await page.click('text=Lagre starttider');
      await settle(page);
      assert.equal(await statusText(page), 'Starttidene for ventende lag er oppdatert.');
      assert.deepEqual((await storedEvent(host, '501')).startGroups.map((group) => group.start),
        ['2026-05-02T10:00', '2026-05-02T10:30', '2026-05-02T10:35']);

      await page.click('text=Slett ventende startlag');
      await settle(page);
      assert.deepEqual(questions, ['Slette 2 ventende startlag? 1 utøver fjernes fra startlagene og flyttes tilbake til Aktive påmeldinger. De må tildeles startlag på nytt. Utsendte startlag beholdes.']);
      assert.equal(await statusText(page), 'Ventende startlag er slettet. Utøverne er tilbake under Aktive påmeldinger.');
      assert.deepEqual((await storedEvent(host, '501')).startGroups.map((group) => group.number), [1]);
      const stored = await rows(host, 'registrations');
      assert.equal(stored.find((record) => record.registrationId === 'r1').startGroup, 1);
      assert.equal('startGroup' in stored.find((record) => record.registrationId === 'r2'), false);
    });
  });
});
