// The event form and register of "Opprett stevne" against the test host and a real database:
// creating and editing an event (the key order of new and edited records, foreign keys kept),
// the save's refusals in their order, activation within "Maks antall aktive stevner",
// deactivation, deletion and reopening, the officials pickers (kept free text, text left in the
// search field, keyboard choice), outside text shown as text, the calendar button's fallback,
// the home club and "Velg stevne" surviving a restart. Rows are read back with sqlite3.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, makeTempHome, sqlite, startHost } from './harness.mjs';
import { openStevne, recordDialogs, settle } from './persistence-support.mjs';

const storedEvent = async (host, id) => {
  const text = await sqlite(host.dbPath, `SELECT data_json FROM events WHERE event_id = '${id}'`);
  return text ? JSON.parse(text) : null;
};
const storedIds = async (host) => (await sqlite(host.dbPath, 'SELECT event_id FROM events ORDER BY event_id')).split('\n').filter(Boolean);

const athletes = [
  { localKey: 'nsf:5001', id: '5001', nsfId: '5001', firstName: 'Kari', lastName: 'Hansen', club: 'Moss PK', manual: false },
  { localKey: 'nsf:5002', id: '5002', nsfId: '5002', firstName: 'Ola', lastName: 'Nordmann', club: '', manual: false },
  { localKey: 'nsf:5002b', id: '5002', nsfId: '5002', firstName: 'Ola', lastName: 'Duplikat', club: 'X', manual: false },
  { localKey: 'local:per', id: '', nsfId: '7007', firstName: 'Per', lastName: 'Manuell', club: 'Y', manual: true },
];
const athletesScript = (list) => `window.athleteRecords = ${JSON.stringify(list)};`;

// The course an air-pistol event is saved with.
const airPistolCourse = {
  scoring: 'points',
  seriesVariants: [40, 60].map((shots) => ({
    exercise: `Luftpistol ${shots}`, shots,
    phases: [{ label: `${shots} skudd`, series: shots / 10, maxPerSeries: 100, target: 'air-pistol', shotsPerSeries: 10 }],
  })),
};

// A complete event as stored by an earlier save: a table type with its snapshot, every
// required field filled, a judge of the register.
function completeEvent(id, extra = {}) {
  return {
    courseTemplate: 'luftpistol', courseSnapshot: airPistolCourse, courseCustomId: '', localEvent: false,
    id, internalName: `Stevne ${id}`, externalName: `Åpent ${id}`, date: '14.10.2026', time: '10:00', type: 'Åpent stevne',
    organizer: 'Moss PK', description: '', place: 'Moss', responsible: 'Leder', judges: 'Kari Hansen',
    judgeRefs: [{ athleteKey: 'nsf:5001', nsfId: '5001', shooterId: '5001', firstName: 'Kari', lastName: 'Hansen', club: 'Moss PK' }],
    judgesLegacyText: '', jury: '', juryRefs: [], juryLegacyText: '', startGroupsEnabled: false, active: false, ...extra,
  };
}

async function openForm(browser, host, { events = null, init = '', storage = {} } = {}) {
  const seeded = { ...storage };
  if (events) seeded['quorvalinde-events-v1'] = JSON.stringify(events);
  const opened = await openStevne(browser, host, { storage: seeded, init: athletesScript(athletes) + init });
  opened.dialogs = recordDialogs(opened.page);
  await opened.page.click('nav [data-view="events"]');
  await opened.page.click('.events-menu [data-event-panel="createEvent"]');
  return opened;
}

async function fillFields(page, values) {
  for (const [id, value] of Object.entries(values)) await page.fill(`#${id}`, value);
}
const allRequired = {
  eventExternalNameInput: 'Høstpokalen', eventDateInput: '14.10.2026', eventTimeInput: '10:00',
  eventCategoryInput: 'Åpent stevne', eventOrganizerInput: 'Moss PK', eventPlaceInput: 'Moss', eventResponsibleInput: 'Leder',
};

async function chooseOfficial(page, lookupId, query) {
  await page.fill(`#${lookupId}`, query);
  await page.press(`#${lookupId}`, 'ArrowDown');
  await page.press(`#${lookupId}`, 'Enter');
}

const registerRow = (page, id) => page.locator(`.event-registry-row[data-event-id="${id}"]`);
const errorLine = (page) => page.locator('#eventSaveError').textContent();

describe('event form and register', () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  async function withForm(options, body) {
    const host = await startHost();
    const opened = await openForm(browser, host, options);
    try {
      await body({ host, page: opened.page, opened, dialogs: opened.dialogs });
      assert.deepEqual(opened.pageErrors.map(String), []);
    } finally {
      await opened.close();
      await host.stop();
    }
  }

  test('a new event is stored with its keys in order; an edit keeps the order and foreign keys', async () => {
    await withForm({}, async ({ host, page, dialogs }) => {
      await page.selectOption('#eventTypeChoice', 'luftpistol');
      await fillFields(page, { eventIdInput: '16145', eventInternalNameInput: '  Høst  ', ...allRequired });
      await chooseOfficial(page, 'eventJudgeLookup', 'hansen kari');
      await page.check('#eventTeamsAllowedInput');
      await page.click('#saveEvent');
      await settle(page);
      assert.deepEqual(dialogs.seen, ['Stevne 16145 er lagret.']);
      const keys = await page.evaluate(() => Object.keys(eventDatabase.find((event) => event.id === '16145')));
      assert.deepEqual(keys, ['courseTemplate', 'courseSnapshot', 'courseCustomId', 'localEvent', 'nsfApplicableForClassification',
        'fullCourseVerified', 'resultSource', 'tabletRegistration', 'megalinkFileTest', 'megalinkEventId', 'norgesfeltMobileEnabled', 'eventKind', 'id',
        'internalName', 'externalName', 'date', 'time', 'type', 'organizer', 'description', 'place', 'responsible', 'judges', 'jury',
        'judgeRefs', 'judgesLegacyText', 'juryRefs', 'juryLegacyText', 'startGroupsEnabled', 'teamsAllowed', 'clubChampionship',
        'championship', 'districtChampionship', 'active', 'kmExercises', 'dmExercises', 'championshipCircuitId']);
      const row = await storedEvent(host, '16145');
      assert.equal(row.internalName, 'Høst');
      assert.equal(row.active, false);
      assert.equal(row.teamsAllowed, true);
      assert.equal(row.eventKind, 'non-classifying');
      assert.equal(row.judges, 'Kari Hansen');
      assert.deepEqual(row.judgeRefs, [{ athleteKey: 'nsf:5001', club: 'Moss PK', firstName: 'Kari', lastName: 'Hansen', nsfId: '5001', shooterId: '5001' }]);
      assert.ok(row.courseSnapshot, 'a table type is stored with its course');
      assert.equal(await page.inputValue('#eventIdInput'), '', 'the form is cleared after the save');

      // An edit of a record that carries keys of other features.
      await page.evaluate(() => {
        const event = eventDatabase.find((item) => item.id === '16145');
        const index = eventDatabase.indexOf(event);
        eventDatabase[index] = { foreignFirst: 'kept', ...event, clubCompetition: true, startGroups: [] };
        renderEventRegistry();
      });
      await registerRow(page, '16145').getByRole('button', { name: 'Rediger' }).click();
      assert.equal(await page.isChecked('#eventClubCompetitionInput'), true, 'the legacy flag fills the box');
      await page.fill('#eventPlaceInput', 'Rygge');
      const before = await page.evaluate(() => Object.keys(eventDatabase.find((event) => event.id === '16145')));
      await page.click('#saveEvent');
      await settle(page);
      const after = await page.evaluate(() => Object.keys(eventDatabase.find((event) => event.id === '16145')));
      assert.deepEqual(after, before.filter((key) => key !== 'clubCompetition'));
      const edited = await storedEvent(host, '16145');
      assert.equal(edited.place, 'Rygge');
      assert.equal(edited.foreignFirst, 'kept');
      assert.equal(edited.clubChampionship, true);
      assert.equal('clubCompetition' in edited, false);
      assert.deepEqual(await storedIds(host), ['16145']);
    });
  });

  test('an inactive event saves with empty fields; an internal draft keeps its own id when edited', async () => {
    await withForm({}, async ({ host, page, dialogs }) => {
      await page.selectOption('#eventTypeChoice', 'field');
      await page.selectOption('#eventFieldClassification', 'nei');
      assert.equal(await page.textContent('#saveEvent'), 'Lagre som kladd');
      await page.click('#saveEvent');
      await settle(page);
      assert.deepEqual(dialogs.seen, ['Internt stevne er lagret som kladd. Løypen må konfigureres under Stevnekonfigurasjon før resultatføring.']);
      const [id] = await storedIds(host);
      assert.match(id, /^lokal-[0-9a-f-]{36}$/);
      const row = await storedEvent(host, id);
      assert.deepEqual([row.localEvent, row.courseSnapshot, row.active, row.internalName], [true, null, false, 'Uten navn']);
      assert.match(await registerRow(page, id).textContent(), /Internt stevne · .*Kladd · Løype må konfigureres/);

      await registerRow(page, id).getByRole('button', { name: 'Rediger' }).click();
      await page.fill('#eventInternalNameInput', 'Treningskveld');
      await page.click('#saveEvent');
      await settle(page);
      assert.deepEqual(await storedIds(host), [id]);
      assert.equal((await storedEvent(host, id)).internalName, 'Treningskveld');
    });
  });

  test('every refusal of the save stands in the error line, in order, and changes nothing', async () => {
    const cases = [
      {
        name: 'no type chosen',
        act: async () => {},
        message: 'Velg stevnetype før du lagrer.',
      },
      {
        name: 'a type change of an event with start groups',
        events: [completeEvent('300', { startGroups: [{ id: 'g1' }], startGroupsEnabled: true })],
        act: async (page) => {
          await registerRow(page, '300').getByRole('button', { name: 'Rediger' }).click();
          await page.selectOption('#eventTypeChoice', 'hurtig');
        },
        message: 'Stevnetypen kan ikke endres når stevnet har startlag.',
      },
      {
        name: 'text left in the judge search field',
        act: async (page) => {
          await page.selectOption('#eventTypeChoice', 'luftpistol');
          await page.fill('#eventJudgeLookup', 'Kar');
        },
        message: 'Velg en person fra trefflisten under «Dommere», eller tøm søkefeltet før du lagrer.',
        status: ['#eventJudgeLookup', 'Velg en utøver fra trefflisten, eller tøm søkefeltet hvis du ikke vil legge til en person. '
          + 'Mangler personen, importer vedkommende i Utøverregister først.'],
      },
      {
        name: 'text left in the jury search field',
        act: async (page) => {
          await page.selectOption('#eventTypeChoice', 'luftpistol');
          await page.fill('#eventJuryLookup', 'Ola');
        },
        message: 'Velg en person fra trefflisten under «Jury», eller tøm søkefeltet før du lagrer.',
      },
      {
        name: 'a newly chosen judge who left the register',
        act: async (page) => {
          await page.selectOption('#eventTypeChoice', 'luftpistol');
          await chooseOfficial(page, 'eventJudgeLookup', 'Kari');
          await page.evaluate(() => { window.athleteRecords = window.athleteRecords.filter((athlete) => athlete.nsfId !== '5001'); });
        },
        message: 'En valgt person under «Dommere» mangler i Utøverregister. Importer personen igjen eller fjern valget.',
      },
      {
        name: 'a number that another event has',
        events: [completeEvent('200')],
        act: async (page) => {
          await page.click('#newEvent');
          await page.selectOption('#eventTypeChoice', 'luftpistol');
          await page.fill('#eventIdInput', '200');
        },
        message: 'Stevnenummer 200 finnes allerede. Åpne det med «Rediger» i Stevneregister hvis du vil endre det.',
      },
      {
        name: 'an active event with required fields emptied',
        events: [completeEvent('400', { active: true })],
        act: async (page) => {
          await registerRow(page, '400').getByRole('button', { name: 'Rediger' }).click();
          await fillFields(page, { eventExternalNameInput: '', eventPlaceInput: ' ' });
        },
        message: 'Fyll ut feltene Eksternt navn, Sted før du lagrer et aktivt stevne.',
      },
      {
        name: 'an active event whose course is not complete',
        events: [completeEvent('500', { active: true, courseTemplate: 'field', courseSnapshot: null })],
        act: async (page) => {
          await registerRow(page, '500').getByRole('button', { name: 'Rediger' }).click();
          await page.selectOption('#eventFieldClassification', 'nei');
        },
        message: 'Løypa må være ferdig for et aktivt stevne.',
      },
      {
        name: 'an inactive event with participants sent out from start groups',
        // Group 1 is sent out and one registration is still seated there.
        events: [completeEvent('600', { startGroups: [{ number: 1, start: '2026-06-01T10:00', capacity: 4, exercise: '', twoPulses: false, sentAt: '2026-06-01T07:55:00.000Z' }] })],
        init: `localStorage.setItem('quorvalinde-registrations-v1', ${JSON.stringify(JSON.stringify([{ registrationId: 'r600', eventId: '600', name: 'Ola Nordmann', id: '1', club: 'Oslo PK', exercise: 'Fin', startGroup: 1, startPlace: 1, startAssignedAt: 1 }]))});`,
        act: async (page) => {
          await registerRow(page, '600').getByRole('button', { name: 'Rediger' }).click();
        },
        message: 'Før ferdig resultatene for utsendte startlag før du deaktiverer stevnet eller startlag.',
      },
    ];
    for (const { name, events, init, act, message, status } of cases) {
      await test(name, async () => {
        await withForm({ events, init }, async ({ host, page, dialogs }) => {
          const before = await page.evaluate(() => JSON.stringify(eventDatabase));
          const rowsBefore = await sqlite(host.dbPath, 'SELECT event_id, data_json FROM events ORDER BY event_id');
          await act(page);
          await page.click('#saveEvent');
          await settle(page);
          assert.equal(await errorLine(page), message);
          assert.equal(await page.isVisible('#eventSaveError'), true);
          if (status) assert.equal(await page.locator(status[0]).locator('xpath=..').locator('.event-official-status').textContent(), status[1]);
          assert.deepEqual(dialogs.seen, []);
          assert.equal(await page.evaluate(() => JSON.stringify(eventDatabase)), before);
          assert.equal(await sqlite(host.dbPath, 'SELECT event_id, data_json FROM events ORDER BY event_id'), rowsBefore);
          await page.fill('#eventInternalNameInput', 'x');
          assert.equal(await page.isVisible('#eventSaveError'), false, 'typing clears the error line');
        });
      });
    }
  });

  test('a save waiting for the self-service blocks the next save and stores only when answered', async () => {
    const init = `window.heldSelfService = [];
      window.stevneNorgesfeltMobileEvent = { read: () => false,
        update: () => new Promise((resolve, reject) => window.heldSelfService.push({ resolve, reject })) };`;
    await withForm({ init }, async ({ host, page, dialogs }) => {
      await page.selectOption('#eventTypeChoice', 'luftpistol');
      await page.fill('#eventIdInput', '700');
      await page.click('#saveEvent');
      await page.waitForFunction(() => window.heldSelfService.length === 1);
      assert.equal(await page.isDisabled('#saveEvent'), true);
      // Another way into the save while the first waits (the button itself is disabled).
      await page.evaluate(() => { const button = document.getElementById('saveEvent'); button.disabled = false; button.click(); button.disabled = true; });
      assert.equal(await errorLine(page), 'Vent til pågående stevneendring er ferdig før du lagrer.');
      await page.evaluate(() => window.heldSelfService[0].reject(new Error('Mobilregistreringen svarte ikke.')));
      await page.waitForFunction(() => !document.getElementById('saveEvent').disabled);
      assert.equal(await errorLine(page), 'Mobilregistreringen svarte ikke.');
      assert.deepEqual(await storedIds(host), []);

      await page.click('#saveEvent');
      await page.waitForFunction(() => window.heldSelfService.length === 2);
      await page.evaluate(() => window.heldSelfService[1].resolve());
      await page.waitForFunction(() => eventDatabase.some((event) => event.id === '700'));
      await settle(page);
      assert.deepEqual(await storedIds(host), ['700']);
      assert.deepEqual(dialogs.seen, ['Stevne 700 er lagret.']);
    });
  });

  test('activation within the maximum, deactivation, deletion and reopening', async () => {
    const events = [
      completeEvent('1', { active: true }),
      completeEvent('2', { active: true, completed: true, completedAt: '2026-05-01T10:00:00.000Z' }),
      completeEvent('3'),
      completeEvent('4', { externalName: '', judges: '', judgeRefs: [] }),
      completeEvent('5', { active: true, closed: true, completed: true, closedAt: '2026-05-02T10:00:00.000Z' }),
    ];
    await withForm({ events }, async ({ host, page, dialogs }) => {
      const rows = await page.locator('.event-registry-row').evaluateAll((list) => list.map((row) => row.dataset.eventId));
      assert.deepEqual(rows, ['1', '2', '3', '4'], 'a closed event is not in the register');
      assert.equal(await page.textContent('.event-registry-head h3'), 'Stevneregister · 1 aktive');

      const limits = [
        { count: '2', message: 'Grensen er nå 2 aktive stevner. Øk «Maks antall aktive stevner» under Innstillinger → Stevnekonfigurasjon, eller deaktiver et annet stevne.' },
        { count: '1', message: 'Grensen er nå 1 aktivt stevne. Øk «Maks antall aktive stevner» under Innstillinger → Stevnekonfigurasjon, eller deaktiver et annet stevne.' },
      ];
      for (const { count, message } of limits) {
        dialogs.clear();
        await page.evaluate((value) => { document.getElementById('eventCount').value = value; }, count);
        await registerRow(page, '3').getByRole('button', { name: 'Aktiver stevne' }).click();
        await page.waitForFunction(() => !document.querySelector('.event-registry-row[data-event-id="3"] .event-activation').disabled);
        assert.deepEqual(dialogs.seen, [message]);
      }
      assert.equal((await storedEvent(host, '3')).active, false);

      dialogs.clear();
      await page.evaluate(() => { document.getElementById('eventCount').value = '3'; });
      await registerRow(page, '4').getByRole('button', { name: 'Aktiver stevne' }).click();
      assert.deepEqual(dialogs.seen, ['Velg «Rediger» og fyll ut disse feltene før du aktiverer stevnet: Eksternt navn, Dommere.']);

      dialogs.clear();
      await registerRow(page, '3').getByRole('button', { name: 'Aktiver stevne' }).click();
      await page.waitForFunction(() => eventDatabase.find((event) => event.id === '3').active === true);
      await settle(page);
      assert.equal((await storedEvent(host, '3')).active, true);
      assert.deepEqual(dialogs.seen, []);
      assert.deepEqual(await page.$$eval('#eventNumber option', (options) => options.map((option) => option.value)), ['1', '2', '3']);

      await registerRow(page, '1').getByRole('button', { name: 'Deaktiver stevne' }).click();
      await page.waitForFunction(() => eventDatabase.find((event) => event.id === '1').active === false);
      await settle(page);
      assert.equal((await storedEvent(host, '1')).active, false);

      // A completed event cannot be deleted; its wrapper says why.
      dialogs.clear();
      const completedDelete = registerRow(page, '2').locator('.delete-event');
      assert.equal(await completedDelete.isDisabled(), true);
      await registerRow(page, '2').locator('.event-delete-wrapper').click({ force: true });
      assert.deepEqual(dialogs.seen, ['Stevnet er sluttført. Bruk «Åpne igjen» før du sletter det.']);

      // "Slett" answered with no changes nothing; yes removes the row.
      dialogs.clear();
      dialogs.answerNext(false);
      await registerRow(page, '4').getByRole('button', { name: 'Slett' }).click();
      await settle(page);
      assert.deepEqual(dialogs.seen, ['Slett Stevne 4 · Stevnenummer 4? Tilhørende påmeldinger og sluttførte resultater fjernes også.']);
      assert.ok(await storedEvent(host, '4'));
      dialogs.answerNext(true);
      await registerRow(page, '4').getByRole('button', { name: 'Slett' }).click();
      await page.waitForFunction(() => !eventDatabase.some((event) => event.id === '4'));
      await settle(page);
      assert.equal(await storedEvent(host, '4'), null);

      // Reopening a completed event while at the limit makes it active anyway.
      dialogs.clear();
      await page.evaluate(() => { document.getElementById('eventCount').value = '1'; });
      await registerRow(page, '2').getByRole('button', { name: 'Åpne igjen' }).click();
      await page.waitForFunction(() => eventDatabase.find((event) => event.id === '2').completed === false);
      await settle(page);
      assert.deepEqual(dialogs.seen, ['Åpne Åpent 2 · Stevnenummer 2 igjen? Det blir tilgjengelig for etterregistrering og korrigering. '
        + 'Fristen for automatisk arkivering nullstilles.']);
      const reopened = await storedEvent(host, '2');
      assert.deepEqual([reopened.active, reopened.completed, reopened.closed, 'completedAt' in reopened], [true, false, false, false]);
      assert.match(reopened.reopenedAt, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
    });
  });

  test('the register filters its rows and shows badges, statuses and the tablet help lines', async () => {
    const init = 'window.disconnected = [];';
    const events = [
      completeEvent('40', { active: true, teamsAllowed: true, clubCompetition: true, championship: true, districtChampionship: true }),
      completeEvent('41', { courseTemplate: 'classifying-field', eventKind: 'classifying-field', courseSnapshot: null }),
      completeEvent('42', { active: true, tabletRegistration: { active: true } }),
      completeEvent('43', { courseTemplate: 'hurtig', courseSnapshot: null, active: true }),
    ];
    await withForm({ events, init }, async ({ page }) => {
      // The page's tablet module stood in for by one that says which event's results are complete.
      await page.evaluate(() => {
        window.stevneTablet = { resultsComplete: (event) => event.id === '42', disconnect: async (id, options) => { window.disconnected.push([id, options]); } };
        renderEventRegistry();
      });
      const texts = (id) => registerRow(page, id).locator('.event-registry-text > span').first().textContent();
      assert.equal(await texts('40'), '10m Luftpistol · Valgt under Påmelding');
      assert.deepEqual(await registerRow(page, '40').locator('.event-registry-badge').allTextContents(),
        ['Lag tillatt', 'Klubbmesterskap', 'KM', 'DM']);
      assert.deepEqual(await registerRow(page, '41').locator('.event-registry-badge').allTextContents(), ['Lag tillatt']);
      assert.match(await texts('41'), / · Klasseførende · Kladd · Løype må konfigureres$/);
      assert.equal(await texts('43'), 'Hurtig · Aktivt · Mangler resultatoppsett');
      assert.equal(await registerRow(page, '42').locator('.event-registry-help').textContent(), 'OK, alle resultater er fullført og mottatt. Koble fra nettbrett');
      await registerRow(page, '42').getByRole('button', { name: 'Koble fra nettbrett' }).click();
      assert.deepEqual(await page.evaluate(() => window.disconnected), [['42', { onlyComplete: true }]]);
      await page.evaluate(() => { window.stevneTablet.resultsComplete = () => false; renderEventRegistry(); });
      assert.equal(await registerRow(page, '42').locator('.event-registry-help').textContent(),
        'Nettbrettregistrering er aktiv. Venter på at alle resultater skal bli fullført og mottatt.');

      const shown = () => page.locator('.event-registry-row').evaluateAll((rows) => rows.map((row) => row.dataset.eventId));
      for (const [filter, ids, heading] of [['classifying', ['41'], 'Stevneregister · 0 aktive'],
        ['non-classifying', ['40', '42', '43'], 'Stevneregister · 3 aktive'], ['drafts', ['41'], 'Stevneregister · 0 aktive'],
        ['all', ['40', '41', '42', '43'], 'Stevneregister · 3 aktive']]) {
        await page.selectOption('#eventRegistryFilter', filter);
        assert.deepEqual(await shown(), ids, filter);
        assert.equal(await page.textContent('.event-registry-head h3'), heading, filter);
      }
    });
  });

  test('the Live controls of an active row work through the Live feature when it is on the page', async () => {
    const init = `window.liveFails = false;
      window.stevneLiveEvents = { remove() {}, toggle: async (event) => {
        if (window.liveFails) throw new Error('Live svarte ikke.');
        event.livePublication = event.livePublication ? null : { accountId: 'a', snapshot: '{}', results: false };
      } };
      window.stevneLiveScoreboard = { status: () => 'Resultatene ble sendt 10:02.', enable: async (event) => { event.livePublication.results = true; } };`;
    await withForm({ events: [completeEvent('20', { active: true }), completeEvent('21')], init }, async ({ page }) => {
      assert.equal(await registerRow(page, '21').locator('.event-live-toggle').count(), 0, 'only an active row has them');
      const toggle = registerRow(page, '20').locator('.event-live-toggle');
      assert.deepEqual([await toggle.textContent(), await toggle.getAttribute('aria-pressed')], ['Vis Live · Deaktivert', 'false']);
      assert.equal(await registerRow(page, '20').locator('.event-live-status').isHidden(), true);
      assert.equal(await registerRow(page, '20').locator('.event-live-link').getAttribute('href'),
        await page.evaluate(() => quorvalindeWebServiceUrl('/live/aktivt-stevne/')));
      await toggle.click();
      await page.waitForFunction(() => document.querySelector('.event-registry-row[data-event-id="20"] .event-live-toggle').textContent === 'Vis Live · Aktivert');
      assert.equal(await registerRow(page, '20').locator('.event-live-status').textContent(), 'Resultatene ble sendt 10:02.');
      await registerRow(page, '20').getByRole('button', { name: 'Aktiver automatisk resultatdeling' }).click();
      await page.waitForFunction(() => !document.querySelector('.event-registry-row[data-event-id="20"] .event-live-results'));
      await page.evaluate(() => { window.liveFails = true; });
      await registerRow(page, '20').locator('.event-live-toggle').click();
      await page.waitForFunction(() => document.querySelector('.event-registry-row[data-event-id="20"] .event-live-status').textContent === 'Live svarte ikke.');
    });
  });

  test('fields of a loaded event or of an NSF lookup are highlighted until the number is typed', async () => {
    await withForm({ events: [completeEvent('30', { active: true })] }, async ({ page }) => {
      const highlighted = () => page.$$eval('.nsf-event-filled', (list) => list.map((item) => item.id || item.className));
      assert.ok((await highlighted()).includes('eventExternalNameInput'), 'the loaded event is highlighted');
      assert.ok((await highlighted()).includes('event-official-picker nsf-event-filled'));
      assert.equal((await highlighted()).includes('eventDescriptionInput'), false, 'an empty field is not');
      await page.click('#newEvent');
      await page.waitForFunction(() => !document.querySelector('.nsf-event-filled'));
      await page.fill('#eventPlaceInput', 'Moss');
      await page.evaluate(() => window.dispatchEvent(new CustomEvent('quorvalinde-nsf-event-loaded', { detail: { number: '31' } })));
      assert.deepEqual(await highlighted(), ['eventPlaceInput']);
      await page.fill('#eventIdInput', '31');
      assert.deepEqual(await highlighted(), []);
    });
  });

  test('officials: kept free text, search by either name order and id, duplicates and manual athletes left out', async () => {
    const legacy = completeEvent('800', { judges: 'Ola Gammel', juryRefs: undefined, jury: '' });
    delete legacy.judgeRefs;
    delete legacy.judgesLegacyText;
    await withForm({ events: [legacy] }, async ({ host, page, dialogs }) => {
      await registerRow(page, '800').getByRole('button', { name: 'Rediger' }).click();
      const chips = () => page.locator('#eventJudgeLookup').locator('xpath=..').locator('.event-official-chip > span').allTextContents();
      assert.deepEqual(await chips(), ['Ola Gammel · tidligere registrert']);
      assert.equal(await page.getAttribute('#eventJudgeLookup', 'placeholder'), 'Søk etter navn eller skytter-ID');

      const hits = async (query) => {
        await page.fill('#eventJuryLookup', query);
        return page.locator('#eventJuryLookupMatches').evaluate((list) => [...list.children].map((item) => item.textContent));
      };
      assert.deepEqual(await hits('nordmann ola'), ['Ola Nordmann5002 · Klubb ikke oppgitt']);
      assert.deepEqual(await hits('500'), ['Kari Hansen5001 · Moss PK', 'Ola Nordmann5002 · Klubb ikke oppgitt']);
      assert.deepEqual(await hits('manuell'), ['Ingen treff blant NSF-utøvere lagret lokalt. Importer personen i Utøverregister først.']);
      await page.fill('#eventJuryLookup', '');
      assert.equal(await page.isHidden('#eventJuryLookupMatches'), true);

      // Keyboard: up from a closed list starts at the last hit, down wraps to the first.
      await page.fill('#eventJudgeLookup', '500');
      await page.press('#eventJudgeLookup', 'Escape');
      await page.press('#eventJudgeLookup', 'ArrowUp');
      await page.press('#eventJudgeLookup', 'ArrowDown');
      const highlighted = await page.getAttribute('#eventJudgeLookup', 'aria-activedescendant');
      assert.equal(await page.locator(`#${highlighted}`).getAttribute('aria-selected'), 'true');
      await page.press('#eventJudgeLookup', 'Enter');
      assert.deepEqual(await chips(), ['Ola Gammel · tidligere registrert', 'Kari Hansen · 5001']);
      assert.equal(await page.getAttribute('#eventJudgeLookup', 'placeholder'), 'Legg til flere …');
      await page.fill('#eventJudgeLookup', 'Kari');
      assert.deepEqual(await page.locator('#eventJudgeLookupMatches').allTextContents(), ['Utøveren er allerede valgt.']);
      await page.fill('#eventJudgeLookup', '');

      await page.click('#saveEvent');
      await settle(page);
      assert.deepEqual(dialogs.seen, ['Stevne 800 er lagret.']);
      const row = await storedEvent(host, '800');
      assert.equal(row.judges, 'Ola Gammel, Kari Hansen');
      assert.equal(row.judgesLegacyText, 'Ola Gammel');
      assert.deepEqual(row.judgeRefs.map((ref) => ref.nsfId), ['5001']);

      // Removing the kept text says what happens.
      await registerRow(page, '800').getByRole('button', { name: 'Rediger' }).click();
      await page.getByRole('button', { name: 'Fjern Ola Gammel · tidligere registrert' }).click();
      assert.equal(await page.locator('#eventJudgeLookup').locator('xpath=..').locator('.event-official-status').textContent(),
        'Tidligere registrerte navn er fjernet fra skjemaet. Lagre stevnet for å beholde endringen.');
      assert.equal(await page.inputValue('#eventJudgesInput'), 'Kari Hansen');
    });
  });

  test('names and clubs holding markup are shown as text in the register, the chips and the hits', async () => {
    const markup = '<img src=x onerror="window.markupRan=1">';
    const init = `window.athleteRecords.push(${JSON.stringify({ localKey: 'nsf:9', id: '9', nsfId: '9', firstName: markup, lastName: 'Test', club: markup, manual: false })});`;
    const event = completeEvent('900', {
      externalName: markup,
      judges: `${markup} Test`,
      judgeRefs: [{ athleteKey: 'nsf:9', nsfId: '9', shooterId: '9', firstName: markup, lastName: 'Test', club: markup }],
      clubChampionship: true,
    });
    await withForm({ events: [event], init }, async ({ page }) => {
      assert.match(await registerRow(page, '900').locator('strong').first().textContent(), /^900 · <img src=x onerror=/);
      await registerRow(page, '900').getByRole('button', { name: 'Rediger' }).click();
      assert.equal(await page.locator('.event-official-chip > span').first().textContent(), `${markup} Test · 9`);
      await page.fill('#eventJuryLookup', 'test');
      assert.equal(await page.locator('#eventJuryLookupMatches .shooter-match').first().textContent(), `${markup} Test9 · ${markup}`);
      assert.equal(await page.locator('#createEvent img').count(), 0);
      assert.equal(await page.evaluate(() => window.markupRan), undefined);
    });
  });

  test('the calendar button opens the fallback date input and writes the chosen date back', async () => {
    const init = 'HTMLInputElement.prototype.showPicker = function () { throw new DOMException("no picker", "NotAllowedError"); };';
    await withForm({ init }, async ({ page }) => {
      const picker = page.locator('.event-calendar-input');
      for (const [typed, expected] of [['31.2.2026', ''], ['5.3.2026', '2026-03-05'], ['2024-02-29', '2024-02-29'],
        ['29.2.2025', ''], ['1.13.2026', ''], ['14.10.0000', ''], ['14.10.26', '']]) {
        await page.fill('#eventDateInput', typed);
        await page.click('.event-calendar-button');
        assert.equal(await picker.isVisible(), true);
        assert.equal(await picker.inputValue(), expected, typed);
      }
      await page.evaluate(() => {
        window.dateEvents = [];
        const field = document.getElementById('eventDateInput');
        for (const type of ['input', 'change']) field.addEventListener(type, () => window.dateEvents.push(type));
      });
      await picker.fill('2026-10-14');
      assert.equal(await page.inputValue('#eventDateInput'), '14.10.2026');
      assert.deepEqual(await page.evaluate(() => window.dateEvents), ['input', 'change']);
      assert.equal(await picker.isVisible(), false);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'eventDateInput');
    });
  });

  test('a stored simulated club is the home club and the default organizer until it is ended', async () => {
    const storage = { 'quorvalinde-test-club-context-v1': JSON.stringify({ enabled: true, name: ' Testklubb ', clubId: '12345' }) };
    const host = await startHost();
    const opened = await openForm(browser, host, { storage });
    try {
      const { page } = opened;
      // The database was empty: the stored state now carries the simulated club.
      assert.deepEqual(await page.evaluate(() => quorvalindeGetHomeClub()), { id: '12345', name: 'Testklubb', simulated: true });
      await page.click('#newEvent');
      assert.equal(await page.inputValue('#eventOrganizerInput'), 'Testklubb');
      await page.click('nav [data-view="settings"]');
      await page.click('[data-setting="account"]');
      assert.equal(await page.textContent('.test-club-line'), 'Simulert kontoklubb: Testklubb (kun lokal test).');
      await page.evaluate(() => {
        window.contextChanges = 0;
        window.addEventListener('quorvalinde-event-context-changed', () => { window.contextChanges += 1; });
      });
      await page.click('text=Avslutt simulert kontoklubb');
      await settle(page);
      assert.equal(await page.evaluate(() => quorvalindeGetHomeClub()), null);
      assert.equal(await page.isHidden('.test-club-line'), true);
      assert.equal(await page.evaluate(() => window.contextChanges), 1);
      assert.equal(await sqlite(host.dbPath,
        "SELECT json_type(setting_value, '$.testClubContext') FROM application_settings WHERE setting_key = 'local_app_state'"), 'null');

      // Without a simulated club the home club is the verified club of the account fields: a
      // typed number alone does not make a club verified.
      const accountClub = await page.evaluate(() => {
        const number = document.getElementById('accountClubId');
        const name = document.getElementById('accountClubName');
        const seen = [];
        for (const [typed, clubName, verifiedId] of [['12345', 'Moss PK', '12345'], [' 12345 ', ' Moss PK ', '12345'],
          ['12345', 'Moss PK', '99999'], ['12345', '  ', '12345'], ['12345', 'Moss PK', null]]) {
          number.value = typed;
          name.value = clubName;
          if (verifiedId === null) delete name.dataset.clubId;
          else name.dataset.clubId = verifiedId;
          seen.push(quorvalindeGetHomeClub());
        }
        return seen;
      });
      assert.deepEqual(accountClub, [{ id: '12345', name: 'Moss PK' }, { id: '12345', name: 'Moss PK' }, null, null, null]);
    } finally {
      await opened.close();
      await host.stop();
    }
  });

  test('"Velg stevne" lists the active events and the choice survives a restart', async () => {
    const home = await makeTempHome();
    try {
      const events = [completeEvent('11', { active: true }), completeEvent('12', { active: true, externalName: 'Vårstevnet' }), completeEvent('13')];
      let host = await startHost({ home: home.path });
      let opened = await openForm(browser, host, { events });
      try {
        await opened.page.click('nav [data-view="registration"]');
        assert.deepEqual(await opened.page.$$eval('#eventNumber option', (options) => options.map((option) => option.textContent)),
          ['Åpent 11 · Stevnenummer 11', 'Vårstevnet · Stevnenummer 12']);
        await opened.page.selectOption('#eventNumber', '12');
        await settle(opened.page);
        assert.equal(await opened.page.textContent('#registration > .eyebrow'), 'Stevne 12 · Vårstevnet');
      } finally {
        await opened.close();
        await host.stop();
      }
      host = await startHost({ home: home.path });
      opened = await openForm(browser, host, {});
      try {
        assert.equal(await opened.page.inputValue('#eventNumber'), '12');
        assert.equal(await opened.page.textContent('#displayEventName'), 'Vårstevnet · Stevnenummer 12');
        assert.equal(await opened.page.inputValue('#eventIdInput'), '12', 'the form holds the active event after the load');
      } finally {
        await opened.close();
        await host.stop();
      }
    } finally {
      await home.remove();
    }
  });
});
