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
      // Seated, it leaves "Aktive påmeldinger"; one of the same event without a seat stays there.
      const listed = await page.evaluate(() => {
        const { startGroup, startPlace, startAssignedAt, ...unseated } = registrationDatabase[0];
        registrationDatabase.push({ ...unseated, registrationId: 'r2', name: 'Kari Berg' });
        renderActiveRegistrations();
        return [...ensureActiveRegistrations().querySelectorAll('tr')].map((row) => row.cells[0].firstElementChild.textContent);
      });
      assert.deepEqual(listed, ['Kari Berg']);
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

      // The event form filled by code with an event that uses start groups ("Ja" set without a
      // change event) gets the form for that event; filled with one that does not, loses it.
      await page.click('.events-menu [data-event-panel="createEvent"]');
      assert.equal(await setup.isHidden(), true);
      await page.evaluate(() => fillEventForm(eventDatabase.find((item) => item.id === '501')));
      assert.equal(await page.isChecked('#eventStartGroupsYes'), true);
      assert.equal(await setup.isVisible(), true);
      assert.equal(await setup.locator('h3').first().textContent(), 'Vårfelt');
      assert.equal(await setup.locator('text=Forhåndsvis startlag').isDisabled(), false);
      await page.evaluate(() => fillEventForm({ id: '777', internalName: 'Uten lag', startGroupsEnabled: false }));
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

  test('two registrations on one place: counted as two, the group never overfilled, both printed', async () => {
    const groups = [{ number: 1, start: '2026-05-02T10:00', capacity: 4, exercise: '', twoPulses: false }];
    const seat = (place) => ({ startGroup: 1, startPlace: place, startAssignedAt: 1 });
    // Both seated on place 2 (by two PCs, each while the place was free on it).
    const registrations = [registration('r1', 'Ola Nordmann', 'Fin', seat(2)), registration('r2', 'Kari Berg', 'Fin', seat(2)),
      registration('r3', 'Per Dal', 'Fin'), registration('r4', 'Liv Moe', 'Fin'), registration('r5', 'Åse Lien', 'Fin')];
    await withPage({ events: [meet({ startGroups: groups })], registrations }, async (page) => {
      await openPanel(page);
      const assign = async (name) => {
        await page.locator('.start-group-entries tr', { hasText: name }).locator('text=Tildel').click();
        return {
          groups: await page.$$eval('#startGroupAssignGroup option', (options) => options.map((option) => [option.textContent, option.disabled])),
          places: await page.$$eval('#startGroupAssignPlace option', (options) => options.map((option) => option.value)),
        };
      };
      assert.deepEqual((await tableRows(page))[0].slice(3, 5), ['2 / 4', '2']);
      assert.deepEqual(await assign('Per Dal'), { groups: [['Lag 1 · 02.05.2026 kl. 10.00 · 2 ledige', false]], places: ['1', '3', '4'] });
      await page.selectOption('#startGroupAssignPlace', '1');
      await page.click('text=Lagre tildeling');
      await settle(page);
      assert.deepEqual((await tableRows(page))[0].slice(3, 5), ['3 / 4', '1']);

      // The last seat goes to someone else while Liv's form is open: her place is refused.
      assert.deepEqual(await assign('Liv Moe'), { groups: [['Lag 1 · 02.05.2026 kl. 10.00 · 1 ledige', false]], places: ['3', '4'] });
      await page.selectOption('#startGroupAssignPlace', '3');
      await page.evaluate(() => Object.assign(registrationDatabase.find((record) => record.registrationId === 'r5'),
        { startGroup: 1, startPlace: 4, startAssignedAt: 1 }));
      await page.click('text=Lagre tildeling');
      assert.equal(await statusText(page), 'Plassen er ikke lenger tilgjengelig. Kontroller ledige plasser og Magnum-regelen.');
      await settle(page);
      assert.equal((await rows(host, 'registrations')).find((record) => record.registrationId === 'r4').startGroup, undefined);
      await page.evaluate(() => renderActiveRegistrations());
      await page.waitForFunction(() => document.querySelector('#startGroupListModule .start-group-table tbody tr')?.textContent.includes('4 / 4'));
      assert.deepEqual((await tableRows(page))[0].slice(3, 6), ['4 / 4', '0', 'Fullt']);

      // The printed list has every seated registration, the two on place 2 on two rows.
      await page.click('text=Skriv ut startliste');
      await page.waitForFunction(() => document.body.classList.contains('start-group-printing'));
      const printed = await page.locator('#startGroupPrintView tbody tr').evaluateAll((trs) => trs.map((tr) =>
        [tr.cells[0].textContent, tr.querySelector('strong')?.textContent ?? '']));
      assert.deepEqual(printed, [['1', 'Per Dal'], ['2', 'Ola Nordmann'], ['2', 'Kari Berg'], ['3', ''], ['4', 'Åse Lien']]);
      await page.click('text=Tilbake til startlisten');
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
      await page.click('#registration .recent-results-card [data-send-group="1"]');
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
  // ---- The result view ----------------------------------------------------------------

  const threeGroups = [
    { number: 1, start: '2026-05-02T10:00', capacity: 3, exercise: '', twoPulses: false, sentAt: '2026-05-02T07:50:00.000Z' },
    { number: 2, start: '2026-05-02T10:30', capacity: 3, exercise: '', twoPulses: false, sentAt: '2026-05-02T08:20:00.000Z' },
    { number: 3, start: '2026-05-02T11:00', capacity: 3, exercise: '', twoPulses: false },
  ];
  const seated = () => [
    registration('r1', 'Ola Nordmann', 'Fin', { startGroup: 1, startPlace: 1, startAssignedAt: 1 }),
    registration('r2', 'Kari Berg', 'Grov', { startGroup: 1, startPlace: 2, startAssignedAt: 1, club: '' }),
    registration('r3', 'Per Dahl', 'Fin', { startGroup: 2, startPlace: 1, startAssignedAt: 1 }),
  ];
  const resultLine = (page, text) => page.locator('#startGroupResults .start-group-result-line', { hasText: text });
  // Where the score card stands: the member whose item holds it, 'home' in its usual place, and
  // whether it shows.
  const cardPlace = (page) => page.evaluate(() => {
    const card = document.getElementById('scoreCard');
    const member = card.closest('li');
    const home = card.parentElement.id === 'results' && card.previousElementSibling.id === 'startGroupResults';
    return { at: member ? member.firstElementChild.textContent : (home ? 'home' : card.parentElement.className), shown: !card.hidden };
  });
  const recordButton = (page, name) => page.getByRole('button', { name: new RegExp(`^Registrer resultat for ${name}`) });

  test('the result view: the open card stands under its member in the expanded group and goes home when the group closes or the registration goes', async () => {
    await withPage({ events: [meet({ startGroups: threeGroups })], registrations: seated() }, async (page) => {
      await page.click('header nav [data-view="results"]');
      assert.equal(await page.locator('#startGroupResults').isVisible(), true);
      assert.equal(await page.locator('#results .start-group-results-intro').textContent(),
        'Velg et startlag for å se deltakerne. Resultater kan føres for utsendte lag.');
      assert.equal(await page.locator('#results > .intro:not(.start-group-results-intro)').isHidden(), true);
      // The event context stands before the panel; no card is open, so none is shown.
      assert.equal(await page.evaluate(() => document.getElementById('startGroupResults').previousElementSibling.classList.contains('result-event-context')), true);
      assert.deepEqual(await cardPlace(page), { at: 'home', shown: false });

      await resultLine(page, 'Startlag 1').click();
      assert.deepEqual(await page.$$eval('#startGroupResults .start-group-result-members li > span', (items) => items.map((item) => item.textContent)),
        ['Plass 1 · Ola Nordmann · Oslo PK · Fin', 'Plass 2 · Kari Berg · Grov']);
      await recordButton(page, 'Kari Berg, plass 2').click();
      assert.equal(await page.evaluate(() => currentResult.registrationId), 'r2');
      assert.deepEqual(await cardPlace(page), { at: 'Plass 2 · Kari Berg · Grov', shown: true });
      // Scrolled into view, its top below the page header that stays on screen.
      assert.equal(await page.evaluate(() => {
        const top = document.getElementById('scoreCard').getBoundingClientRect().top;
        return top >= document.querySelector('body > header').getBoundingClientRect().bottom && top < window.innerHeight;
      }), true);
      // Typing keeps the focus through a redraw of the panel.
      await page.locator('#rounds input[data-metric="hits"][data-hold="0"]').fill('5');
      await page.evaluate(() => window.dispatchEvent(new Event(quorvalindePage.events.participantsChanged)));
      assert.equal(await page.evaluate(() => document.activeElement.dataset.metric), 'hits');

      // Closing the group hides the card; another group expanded shows only that one.
      await resultLine(page, 'Startlag 1').click();
      assert.deepEqual(await cardPlace(page), { at: 'home', shown: false });
      await resultLine(page, 'Startlag 2').click();
      assert.equal(await page.locator('#startGroupResults .start-group-result-line[aria-expanded="true"]').count(), 1);
      assert.deepEqual(await cardPlace(page), { at: 'home', shown: false });
      await resultLine(page, 'Startlag 3').click();
      assert.equal(await page.locator('#startGroupResults .start-group-results-body > p.note').textContent(), 'Ingen påmeldte på dette laget ennå.');
      // openActive brings back the group of the card's registration.
      await page.evaluate(() => window.stevneStartGroups.renderResults({ openActive: true }));
      assert.equal(await resultLine(page, 'Startlag 1').getAttribute('aria-expanded'), 'true');
      assert.deepEqual(await cardPlace(page), { at: 'Plass 2 · Kari Berg · Grov', shown: true });
      assert.equal(await page.inputValue('#rounds input[data-metric="hits"][data-hold="0"]'), '5');

      // The registration goes: the open card stands in its usual place.
      await page.evaluate(() => {
        registrationDatabase.splice(registrationDatabase.findIndex((record) => record.registrationId === 'r2'), 1);
        window.dispatchEvent(new Event(quorvalindePage.events.participantsChanged));
      });
      assert.deepEqual(await cardPlace(page), { at: 'home', shown: true });
    });
  });

  test('"Registrer resultat" opens the member\'s saved draft, else a new card for the registration', async () => {
    await withPage({ events: [meet({ startGroups: threeGroups })], registrations: seated() }, async (page) => {
      await page.click('header nav [data-view="results"]');
      await resultLine(page, 'Startlag 1').click();
      await recordButton(page, 'Ola Nordmann, plass 1').click();
      await page.locator('#rounds input[data-metric="hits"][data-hold="0"]').fill('4');
      await page.click('#save');
      await settle(page);
      assert.equal(await page.evaluate(() => drafts.map((draft) => draft.registrationId).join()), 'r1');
      // Closing the card ("Resultatregistrering") and opening the member again restores the draft.
      await page.click('header nav [data-view="results"]');
      assert.equal(await page.evaluate(() => currentResult), null);
      assert.deepEqual(await cardPlace(page), { at: 'home', shown: false });
      assert.equal(await resultLine(page, 'Startlag 1').getAttribute('aria-expanded'), 'true');
      await recordButton(page, 'Ola Nordmann, plass 1').click();
      assert.equal(await page.inputValue('#rounds input[data-metric="hits"][data-hold="0"]'), '4');
      assert.deepEqual(await cardPlace(page), { at: 'Plass 1 · Ola Nordmann · Oslo PK · Fin', shown: true });
      // Another member has no draft: a new, empty card for that registration.
      await recordButton(page, 'Kari Berg, plass 2').click();
      assert.deepEqual(await page.evaluate(() => [currentResult.registrationId, currentResult.exercise]), ['r2', 'Grov']);
      assert.equal(await page.inputValue('#rounds input[data-metric="hits"][data-hold="0"]'), '');
      assert.deepEqual(await cardPlace(page), { at: 'Plass 2 · Kari Berg · Grov', shown: true });
      // A draft opened from "Lagrede kladder" is placed the same way.
      await page.locator('#draftList .edit-draft').click();
      assert.deepEqual(await cardPlace(page), { at: 'Plass 1 · Ola Nordmann · Oslo PK · Fin', shown: true });
    });
  });

  test('a finalize while the panel is hidden: the panel shows the finished member once opened, as a fresh drawing does', async () => {
    await withPage({ events: [meet({ startGroups: threeGroups })], registrations: seated() }, async (page) => {
      const panelTexts = () => page.evaluate(() => ({
        entries: [...document.querySelectorAll('#startGroups .start-group-entry-table tbody tr')]
          .map((row) => [...row.cells].map((cell) => cell.textContent)),
        groups: [...document.querySelectorAll('#startGroupListModule .start-group-table tbody tr')]
          .map((row) => [...row.children].slice(0, 6).map((cell) => cell.textContent)),
      }));
      await openPanel(page);
      const before = await panelTexts();
      assert.deepEqual(before.entries.map((row) => row.slice(0, 3)), [
        ['Ola Nordmann · Fin', 'Lag 1 / 1', 'Påmeldt'], ['Kari Berg · Grov', 'Lag 1 / 2', 'Påmeldt'],
        ['Per Dahl · Fin', 'Lag 2 / 1', 'Påmeldt']]);

      await page.click('header nav [data-view="results"]');
      await resultLine(page, 'Startlag 1').click();
      await recordButton(page, 'Ola Nordmann, plass 1').click();
      await page.locator('#rounds input[data-metric="hits"][data-hold="0"]').fill('4');
      await page.click('#finish');
      await settle(page);
      assert.equal(await page.evaluate(() => finalizedResults.map((result) => result.registrationId).join()), 'r1');

      await openPanel(page);
      const shown = await panelTexts();
      assert.deepEqual(shown.entries.map((row) => row.slice(0, 3)), [
        ['Kari Berg · Grov', 'Lag 1 / 2', 'Påmeldt'], ['Per Dahl · Fin', 'Lag 2 / 1', 'Påmeldt'],
        ['Ola Nordmann · Fin', 'Lag 1 / 1', 'Ferdig']]);
      // A change announced now (the panel shown) draws it at once: the same texts.
      await page.evaluate(() => window.dispatchEvent(new Event(quorvalindePage.events.participantsChanged)));
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
      assert.deepEqual(await panelTexts(), shown);
    });
  });

  test('the result action and the group lines follow the result source, the tablets and the course', async () => {
    const cases = [
      { name: 'paper', setup: () => {}, disabled: false, title: '', intro: 'Velg et startlag for å se deltakerne. Resultater kan føres for utsendte lag.', line: 'Startlag 1' },
      { name: 'Megalink', setup: () => { eventDatabase[0].resultSource = 'megalink'; }, disabled: true, title: 'Resultater mottas fra ML-Leder.',
        intro: 'Velg et startlag for å se deltakerne. Resultater kan føres for utsendte lag.', line: 'Startlag 1' },
      { name: 'tablets active', setup: () => { window.stevneTablet = { active: () => true }; }, disabled: true, title: 'Resultater føres på nettbrett.',
        intro: 'Velg et startlag for å se deltakerne.', line: 'Startlag 1' },
      { name: 'rapid-fire course', setup: () => { eventDatabase[0].courseTemplate = 'hurtig'; }, disabled: false, title: '',
        intro: 'Velg et startlag for å se deltakerne. Resultater kan føres for utsendte lag.', line: 'Startlag 1 · Hurtig' },
    ];
    for (const item of cases) {
      await withPage({ events: [meet({ startGroups: threeGroups })], registrations: seated() }, async (page) => {
        await page.evaluate(item.setup);
        await page.click('header nav [data-view="results"]');
        await resultLine(page, 'Startlag 1').click();
        const action = recordButton(page, 'Ola Nordmann, plass 1');
        assert.deepEqual([await action.isDisabled(), await action.getAttribute('title') || ''], [item.disabled, item.title], item.name);
        assert.equal(await page.locator('#results .start-group-results-intro').textContent(), item.intro, item.name);
        assert.equal(await resultLine(page, 'Startlag 1').locator('strong').textContent(), item.line, item.name);
      });
    }
  });

  test('a tablet programme: " · Felt" and the tablet roster with the action, the card under the roster', async () => {
    await withPage({ events: [meet({ startGroups: threeGroups })], registrations: seated() }, async (page) => {
      await page.evaluate(() => {
        window.rosterCalls = [];
        window.stevneTablet = {
          active: () => false,
          resultProgram: () => 'field',
          resultRoster(event, group, members, createAction) {
            window.rosterCalls.push([event.id, group.number, members.map((member) => [member.record.registrationId, member.finished])]);
            const table = document.createElement('table');
            table.className = 'tablet-roster';
            for (const { record } of members) {
              const row = table.insertRow();
              row.insertCell().textContent = record.name;
              const action = createAction(record);
              if (action) row.insertCell().append(action);
            }
            const fragment = document.createDocumentFragment();
            fragment.append(table);
            return fragment;
          },
        };
      });
      await page.click('header nav [data-view="results"]');
      assert.equal(await resultLine(page, 'Startlag 1').locator('strong').textContent(), 'Startlag 1 · Felt');
      await resultLine(page, 'Startlag 1').click();
      assert.deepEqual(await page.evaluate(() => window.rosterCalls), [['501', 1, [['r1', false], ['r2', false]]]]);
      await page.locator('.tablet-roster').getByRole('button', { name: /^Registrer resultat for Kari Berg/ }).click();
      assert.equal(await page.evaluate(() => document.getElementById('scoreCard').parentElement.previousElementSibling.className), 'tablet-roster');
      assert.equal(await page.locator('#scoreCard').isVisible(), true);
      // A waiting group gets no action from the roster.
      await resultLine(page, 'Startlag 3').click();
      await page.evaluate(() => {
        registrationDatabase.push({ registrationId: 'r4', eventId: '501', name: 'Siv Lie', id: '94', club: 'Oslo PK', exercise: 'Fin', event: 'Vårfelt',
          startGroup: 3, startPlace: 1, startAssignedAt: 1 });
        window.stevneStartGroups.renderResults();
      });
      assert.equal(await page.locator('.tablet-roster button').count(), 0);
    });
  });

  test('without an active event the panel, the intro, the event context and the card step aside for the notice', async () => {
    await withPage({ events: [meet({ startGroups: threeGroups, active: false })], registrations: seated() }, async (page) => {
      await page.click('header nav [data-view="results"]');
      assert.equal(await page.locator('#results .start-group-results-none').textContent(),
        'Det er ikke lagt til noen stevner eller aktive stevner å registrere resultater på. Opprett et stevne eller importer et stevne fra NSF for å kunne registrere resultater.');
      for (const selector of ['#scoreCard', '#results .result-event-context', '#startGroupResults', '#results > .intro']) {
        assert.equal(await page.locator(selector).first().isHidden(), true, selector);
      }
    });
  });

  test('an event without start groups: the ordinary view, and the closed card follows the event\'s exercises', async () => {
    const ppc = event('502', { internalName: 'PPC-kveld', courseTemplate: 'ppc', date: '2026-05-02', startGroupsEnabled: false });
    await withPage({ events: [meet({ startGroups: threeGroups }), ppc], registrations: seated() }, async (page) => {
      await page.click('header nav [data-view="registration"]');
      await page.selectOption('#eventNumber', '502');
      await page.click('header nav [data-view="results"]');
      const first = await page.evaluate(() => eventExercises(eventDatabase[1])[0]);
      assert.notEqual(first, 'Fin');
      assert.equal(await page.evaluate(() => activeExercise), first);
      assert.equal(await page.inputValue('#resultExerciseSelect'), first);
      assert.equal(await page.evaluate(() => document.getElementById('rounds').dataset.layout), 'ppc');
      assert.equal(await page.locator('#totalZonesLabel').textContent(), 'Totalt X');
      assert.equal(await page.locator('#startGroupResults').isHidden(), true);
      assert.equal(await page.locator('#results > .intro:not(.start-group-results-intro)').isVisible(), true);
      assert.equal(await page.locator('#scoreCard').isVisible(), true);
      assert.equal(await page.evaluate(() => document.querySelector('#scoreCard .result-event-context').nextElementSibling.classList.contains('result-actions')), true);

      // Back to the start-group event: the panel again, the context before it, no card.
      await page.click('header nav [data-view="registration"]');
      await page.selectOption('#eventNumber', '501');
      await page.click('header nav [data-view="results"]');
      assert.equal(await page.locator('#startGroupResults').isVisible(), true);
      assert.equal(await page.evaluate(() => document.getElementById('startGroupResults').previousElementSibling.classList.contains('result-event-context')), true);
      assert.equal(await page.locator('#scoreCard').isHidden(), true);
    });
  });

  // ---- The start list on Påmelding ------------------------------------------------------

  test('Påmelding: the recent results card becomes "Startliste" with the list module, and everything goes back on leaving', async () => {
    const plain = event('502', { internalName: 'Klubbkveld', date: '2026-05-02' });
    const result = { resultId: 'x9', eventId: '502', name: 'Eva Holm', id: '77', club: 'Bergen PK', exercise: 'Fin', event: 'Klubbkveld', points: 88, zones: 3 };
    await withPage({ events: [meet({ startGroups: threeGroups.slice(2) }), plain, event('503', { internalName: 'Høstfelt', startGroupsEnabled: true })] },
      async (page) => {
      await page.evaluate((record) => { finalizedResults.push(record); renderRecentResults(); }, result);
      const card = page.locator('#registration .recent-results-card');
      const shape = () => page.evaluate(() => {
        const recent = document.querySelector('#registration .recent-results-card');
        return {
          title: recent.querySelector('h2').textContent,
          search: !document.getElementById('recentResultsSearch').hidden,
          table: !recent.querySelector('.recent-results-scroll').hidden,
          module: recent.contains(document.getElementById('startGroupListModule')),
          status: recent.contains(document.getElementById('startGroupStatus')),
          form: recent.contains(document.getElementById('startGroupForm')) && !document.getElementById('startGroupForm').hidden,
          add: document.getElementById('add').textContent,
        };
      });
      const home = { title: 'Sist registrerte resultater', search: true, table: true, module: false, status: false, form: false, add: 'Legg til påmelding' };
      await page.click('header nav [data-view="registration"]');
      await page.selectOption('#eventNumber', '501');
      assert.deepEqual(await shape(), { title: 'Startliste', search: false, table: false, module: true, status: true, form: false, add: 'Legg til Startlag' });
      // The group button toggles, each row can be sent out.
      const row = card.locator('.start-group-table tbody tr').first();
      assert.equal(await row.locator('[data-send-group="3"]').textContent(), 'Send ut lag 3');
      await row.getByRole('button', { name: 'Vis lag' }).click();
      assert.equal(await card.locator('.start-group-roster').isVisible(), true);
      await row.getByRole('button', { name: 'Skjul lag' }).click();
      assert.equal(await card.locator('.start-group-roster').isHidden(), true);

      // Another event without start groups: back home, the add form cancelled, the recent results intact.
      await card.getByRole('button', { name: 'Legg til startlag' }).click();
      assert.equal(await page.locator('#startGroupAddForm').isVisible(), true);
      await page.selectOption('#eventNumber', '502');
      assert.deepEqual(await shape(), home);
      assert.equal(await page.locator('#startGroups #startGroupAddForm').isHidden(), true);
      assert.equal(await page.locator('#recentResults tr').first().locator('strong').textContent(), 'Eva Holm');

      // An event with start groups but no groups yet: the creation form stands in the card.
      await page.selectOption('#eventNumber', '503');
      assert.deepEqual(await shape(), { title: 'Startliste', search: false, table: false, module: true, status: true, form: true, add: 'Legg til Startlag' });

      // Leaving the view cancels the re-time form.
      await page.selectOption('#eventNumber', '501');
      await card.getByRole('button', { name: 'Endre startintervall' }).click();
      assert.equal(await page.locator('#startGroupRetimeForm').isVisible(), true);
      await page.click('header nav [data-view="results"]');
      await page.click('header nav [data-view="registration"]');
      assert.equal(await page.locator('#startGroupRetimeForm').isHidden(), true);

      // Opening the panel "Startlag" takes the module back.
      await card.getByRole('button', { name: 'Legg til startlag' }).click();
      await openPanel(page);
      assert.equal(await page.locator('#startGroups #startGroupListModule').count(), 1);
      assert.equal(await page.locator('#startGroupAddForm').isHidden(), true);
      assert.deepEqual(await shape(), home);
    });
  });
});
