// The NSF calendar against the test host and a fake calendar service on loopback, with the
// page's date pinned to 1 May 2026: the lookup by competition number in the event form (a scan
// of the calendar, then straight to the known event; 60 days ahead and no further; from the
// stored look-ups offline; the failures of the search as the log and the note show them), the
// registration line, and the panel "NSF-terminliste" (listed, sorted, expanded, shown again
// offline from its stored copy). The description is outside HTML: nothing in it may run.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startHost } from './harness.mjs';
import { startFakeWebService } from './fixtures/fake-web-service.mjs';
import { nsfCalendarService } from './fixtures/nsf-calendar-service.mjs';
import { openStevne } from './persistence-support.mjs';

const pinnedNow = new Date('2026-05-01T08:00:00Z');
const hostileDescription = '<p>Velkommen <b>til</b>\n   stevne</p><img src="x" onerror="window.descriptionRan = true">'
  + '<script>window.descriptionRan = true</script>';
const fieldFinDiscipline = '8058CE1C-fd4c-41d1-ad35-72db3f9b6c2e';
const bergli = { organizationName: 'Bergli Pistolklubb', organizationId: 'org-1', competitionTypeName: 'Åpent stevne' };
const calendarEvents = [
  { id: 'ev-a', number: '123456', title: 'Vårstevnet', startDate: '2026-05-10T08:00:00', facilityName: 'Bergli bane',
    applicationType: 2, applicableForClassification: true, description: hostileDescription,
    disciplineIds: [fieldFinDiscipline, 'ukjent-1', fieldFinDiscipline.toLowerCase()], registrationEndDate: '2026-05-08T20:00:00Z', ...bergli },
  { id: 'ev-b', number: '222', title: 'Sommercup', startDate: '2026-07-01T10:00:00Z', ...bergli },
  { id: 'ev-c', number: '3003', title: 'Cup 10', startDate: '2026-06-01T08:00:00Z', applicationType: 0, ...bergli },
  { id: 'ev-d', number: '3004', title: 'Cup 2', startDate: '2026-06-01T08:00:00Z', ...bergli },
  { id: 'ev-e', number: '3005', title: 'Vinterstevnet', startDate: '2026-02-01T09:00:00Z', ...bergli },
  { id: 'ev-f', number: '4001', title: 'Annet', startDate: '2026-05-20T08:00:00Z', organizationName: 'Moss PK', organizationId: 'org-2' },
];
// Waits until the condition on the fake service's side holds.
async function until(condition) {
  while (!condition()) await new Promise((resolve) => { setTimeout(resolve, 10); });
}

const onlineHit = (number) => `Stevnenummer ${number} er hentet fra offentlig NSF-terminliste. Kontroller opplysningene og lagre.`;
const cachedHit = (number) => `Stevnenummer ${number} er hentet fra lokalt lagrede opplysninger. Kontroller opplysningene og lagre.`;
const failureNote = 'Kunne ikke hente offentlig NSF-informasjon nå. Prøv igjen eller fyll inn manuelt.';
const helpNote = 'Søk henter offentlig informasjon fra NSF sin terminliste. Tidligere hentede opplysninger og lagrede stevner kan brukes uten nett.';

describe('the NSF calendar on the page', () => {
  let host;
  let browser;
  let service;

  before(async () => {
    host = await startHost();
    browser = await launchBrowser();
    service = await startFakeWebService();
    service.answer('/api/health.php', { status: 200, body: { status: 'ok' } });
  });
  after(async () => {
    await browser?.close();
    await host?.stop();
    await service?.close();
  });

  // The club signed in: a remembered club account (none for null) that the fake service
  // confirms with this club, as the page finds them at its next start.
  async function signedIn(club) {
    service.answer('/api/portal-overview.php', {
      status: 200,
      body: { account: { account_type: 'club', id: 1, name: 'Bergli' }, club: club && { nsf_club_id: club.clubId, name: club.clubName } },
    });
    const account = club && { email: 'post@bergli.no', name: 'Bergli', token: 'tok-bergli', clubVerified: true, ...club };
    const response = await host.request('/__bridge/invoke', {
      method: 'POST', headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ pageId: 'calendar-test', kind: 'invoke', id: 1, label: 'main', cmd: 'save_remembered_account', args: { account } }),
    });
    assert.equal((await response.json()).ok, true);
    return '';
  }

  async function open({ init = '', storage = null } = {}) {
    const opened = await openStevne(browser, host, {
      storage, init: `window.quorvalindeWebServiceOrigin = ${JSON.stringify(service.origin)};${init}`,
    });
    await opened.page.clock.setFixedTime(pinnedNow);
    await opened.page.click('nav [data-view="events"]');
    service.clearRequests();
    return opened;
  }

  async function lookUp(page, number, { enter = false } = {}) {
    await page.fill('#eventIdInput', number);
    if (enter) await page.press('#eventIdInput', 'Enter');
    else await page.click('#nsfLookup');
    await page.waitForFunction(() => window.nsfLookupRequest === null
      && !/^Søker etter/.test(document.getElementById('nsfLookupNote').textContent));
    return page.textContent('#nsfLookupNote');
  }

  const calendarRequests = () => service.requestsTo('/api/nsf-events.php').map((request) => [...request.params]);
  const consoleErrors = (opened) => opened.consoleMessages.filter((entry) => entry.type === 'error').map((entry) => entry.text);

  test('a lookup scans the calendar, fills the form from the hit, then goes straight to the known event', async () => {
    service.answer('/api/nsf-events.php', nsfCalendarService(calendarEvents));
    service.clearRequests();
    const opened = await open();
    const { page } = opened;
    await page.click('.events-menu [data-event-panel="createEvent"]');
    let loaded = null;
    await page.exposeFunction('nsfEventLoaded', (detail) => { loaded = detail; });
    await page.evaluate(() => window.addEventListener('quorvalinde-nsf-event-loaded', (event) => window.nsfEventLoaded(event.detail)));

    assert.equal(await lookUp(page, '12a'), 'Skriv et gyldig numerisk stevnenummer før søk.');
    assert.deepEqual(calendarRequests(), []);

    assert.equal(await lookUp(page, '123456', { enter: true }), onlineHit('123456'));
    const form = await page.evaluate(() => Object.fromEntries(['eventInternalNameInput', 'eventExternalNameInput', 'eventDateInput',
      'eventTimeInput', 'eventCategoryInput', 'eventOrganizerInput', 'eventDescriptionInput', 'eventPlaceInput']
      .map((id) => [id, document.getElementById(id).value])));
    assert.deepEqual(form, {
      eventInternalNameInput: 'Vårstevnet', eventExternalNameInput: 'Vårstevnet', eventDateInput: '10.05.2026',
      eventTimeInput: '10:00', eventCategoryInput: 'Åpent stevne', eventOrganizerInput: 'Bergli Pistolklubb',
      eventDescriptionInput: 'Velkommen til stevne', eventPlaceInput: 'Bergli bane',
    });
    assert.equal(await page.evaluate(() => window.descriptionRan), undefined);
    await page.waitForFunction(() => document.getElementById('nsfApplicationStatus').textContent !== '');
    assert.deepEqual(loaded, { number: '123456', applicationType: 2, applicableForClassification: true });
    assert.deepEqual(await page.evaluate(() => ({
      line: document.getElementById('nsfApplicationStatus').textContent,
      lineShown: !document.getElementById('nsfApplicationStatus').closest('.setting-row').hidden,
      startGroups: document.getElementById('eventStartGroupsYes').checked,
    })), { line: 'Påmelding: Startlag i SkytterAdmin', lineShown: true, startGroups: true });
    const scan = calendarRequests();
    assert.deepEqual(scan[0], [['action', 'list'], ['pageIndex', '0'], ['pageSize', '100'], ['orderBy', 'startDate:asc'],
      ['startDate', `ge:${scan[0][4][1].slice(3)}`]]);
    assert.deepEqual(scan.slice(1).map((params) => params.map(([key, value]) => `${key}=${value}`).join('&')).sort(),
      ['action=detail&id=ev-a', 'action=detail&id=ev-c', 'action=detail&id=ev-d', 'action=detail&id=ev-f']);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('quorvalinde-nsf-events-v1')));
    assert.deepEqual(stored.map((entry) => [entry.number, entry.candidate.id, Object.keys(entry.details).sort(), entry.fetchedAt]),
      [['123456', 'ev-a', ['applicableForClassification', 'applicationType', 'competitionNumber', 'description', 'startDate', 'title'],
        '2026-04-30T06:00:00Z']]);

    // Typing another number hides the line and resets the note; the known number is then
    // asked for by its NSF id: one list request of size 1 and its detail.
    await page.fill('#eventIdInput', '1234');
    assert.equal(await page.textContent('#nsfLookupNote'), helpNote);
    assert.equal(await page.isHidden('.nsf-registration-line'), true);
    service.clearRequests();
    assert.equal(await lookUp(page, '123456'), onlineHit('123456'));
    assert.deepEqual(calendarRequests().map((params) => params.map(([key, value]) => `${key}=${value}`).join('&')).sort(),
      ['action=detail&id=ev-a', 'action=list&pageIndex=0&pageSize=1&id=eq:ev-a']);
    assert.match(service.requestsTo('/api/nsf-events.php').find((request) => request.params.get('action') === 'list').query,
      /^\?action=list&pageIndex=0&pageSize=1&id=eq%3Aev-a$/);

    // 61 days ahead is past the calendar's reach, though the number exists.
    assert.equal(await lookUp(page, '222'), 'Ingen offentlig treff på stevnenummer 222 blant stevnene de neste 60 dagene.');
    const index = await page.evaluate(() => JSON.parse(localStorage.getItem('quorvalinde-nsf-event-ids-v1')));
    assert.deepEqual(index.map(([number]) => number).sort(), ['123456', '3003', '3004', '4001']);

    // Offline the stored look-up fills the form; another number fails with the search's reason in the log.
    await opened.context.setOffline(true);
    await page.waitForFunction(() => document.getElementById('eventIdInput') && !navigator.onLine);
    await page.fill('#eventIdInput', '999');
    await page.waitForFunction(() => document.getElementById('nsfLookup').disabled);
    assert.equal(await lookUp(page, '999', { enter: true }), failureNote);
    assert.ok(consoleErrors(opened).some((text) => text.includes('NSF-oppslag feilet')
      && text.includes('Ingen lagrede stevneopplysninger for dette stevnenummeret.')), consoleErrors(opened).join('\n'));
    await page.fill('#eventIdInput', '123456');
    await page.waitForFunction(() => !document.getElementById('nsfLookup').disabled);
    await page.fill('#eventExternalNameInput', '');
    assert.equal(await lookUp(page, '123456'), cachedHit('123456'));
    assert.equal(await page.inputValue('#eventExternalNameInput'), 'Vårstevnet');
    assert.equal(await page.evaluate(() => window.descriptionRan), undefined);
    await opened.context.setOffline(false);
    await opened.close();
  });

  test('a search that cannot finish says so in the log, and a stored look-up stands in when there is one', async () => {
    const cases = [
      { name: 'one detail of the scan fails', reply: nsfCalendarService(calendarEvents, { failingDetails: ['ev-c'] }),
        logged: 'Enkelte stevneoppslag hos NSF kunne ikke fullføres.' },
      { name: 'the list answers 500', reply: { status: 500, body: {} }, logged: 'Stevneoppslaget svarte med HTTP 500' },
      { name: 'the list has no items', reply: { status: 200, body: { rows: [] } }, logged: 'Terminlisten returnerte et uventet svar.' },
    ];
    const cachedEntry = { number: '777', candidate: { id: 'ev-x', title: 'Lagret stevne', startDate: '2026-05-12T09:00:00Z' },
      details: { competitionNumber: '777', title: 'Lagret stevne', startDate: '2026-05-12T09:00:00Z' }, fetchedAt: '2026-04-01T10:00:00.000Z' };
    const opened = await open({ storage: { 'quorvalinde-nsf-events-v1': JSON.stringify([cachedEntry]) } });
    const { page } = opened;
    await page.click('.events-menu [data-event-panel="createEvent"]');
    for (const { name, reply, logged } of cases) {
      service.answer('/api/nsf-events.php', reply);
      opened.consoleMessages.length = 0;
      assert.equal(await lookUp(page, '5555'), failureNote, name);
      assert.ok(consoleErrors(opened).some((text) => text.includes(logged)), `${name}: ${consoleErrors(opened).join('\n')}`);
      assert.equal(await lookUp(page, '777'), cachedHit('777'), name);
      assert.equal(await page.inputValue('#eventDateInput'), '12.05.2026', name);
    }

    // A lookup still waiting for the service ends when another number is typed, and does nothing more.
    service.answer('/api/nsf-events.php', { hang: true });
    await page.fill('#eventDateInput', '');
    await page.fill('#eventIdInput', '5555');
    await page.click('#nsfLookup');
    await page.waitForFunction(() => /^Søker etter stevnenummer 5555/.test(document.getElementById('nsfLookupNote').textContent));
    assert.equal(await page.isDisabled('#nsfLookup'), true);
    await page.fill('#eventIdInput', '777');
    assert.deepEqual(await page.evaluate(() => [window.nsfLookupRequest, document.getElementById('nsfLookupNote').textContent,
      document.getElementById('nsfLookup').disabled, document.getElementById('eventDateInput').value]), [null, helpNote, false, '']);
    await opened.close();
  });

  test('"NSF-terminliste" lists the club calendar sorted and expanded, and shows its stored copy offline', async () => {
    service.answer('/api/nsf-events.php', nsfCalendarService(calendarEvents));
    const noClub = await open({ init: await signedIn(null) });
    await noClub.page.click('.events-menu [data-event-panel="nsfClubCalendar"]');
    assert.equal(await noClub.page.textContent('#nsfCalendarStatus'), 'Logg inn med en klubbkonto med NSF-klubbID under Innstillinger → Konto.');
    assert.equal(await noClub.page.isDisabled('#nsfCalendarRefresh'), true);
    await noClub.close();

    const club = { clubId: '12345', clubName: 'Bergli  Pistolklubb ' };
    const opened = await open({ init: await signedIn(club) });
    const { page } = opened;
    await page.click('.events-menu [data-event-panel="nsfClubCalendar"]');
    await page.waitForFunction(() => [...document.querySelectorAll('.nsf-calendar-number')].every((cell) => cell.textContent !== '–')
      && document.querySelectorAll('.nsf-calendar-number').length === 4);
    const rows = () => page.$$eval('.nsf-calendar-row', (list) => list.map((row) => [...row.querySelectorAll('summary > span')].map((cell) => cell.textContent)));
    assert.equal(await page.textContent('.nsf-calendar-club'), 'Bergli  Pistolklubb · NSF-klubbID 12345');
    assert.equal(await page.textContent('#nsfCalendarStatus'), '4 stevner');
    assert.deepEqual(await rows(), [
      ['123456', 'Vårstevnet', '10.05.2026', '10:00', 'Bergli bane'],
      ['3004', 'Cup 2', '01.06.2026', '10:00', '–'],
      ['3003', 'Cup 10', '01.06.2026', '10:00', '–'],
      ['222', 'Sommercup', '01.07.2026', '12:00', '–'],
    ]);
    const clubRequests = service.requestsTo('/api/nsf-events.php').filter((request) => request.params.get('action') === 'club-list');
    assert.deepEqual(clubRequests.map((request) => request.query),
      [0, 1, 2].map((index) => `?action=club-list&organizationName=Bergli++Pistolklubb&pageIndex=${index}`));

    await page.click('.nsf-calendar-row[data-event-id="ev-a"] summary');
    const facts = await page.$$eval('.nsf-calendar-row[data-event-id="ev-a"] .nsf-calendar-facts > *', (cells) => cells.map((cell) => cell.textContent));
    assert.deepEqual(facts, ['Påmelding', 'Startlag i SkytterAdmin', 'Stevnekategori', 'Åpent stevne', 'Arrangør', 'Bergli Pistolklubb',
      'Klasseførende', 'Ja', 'Påmeldingsfrist', '08.05.2026 kl. 22:00', 'Øvelser', 'Fin · Navn mangler for 1 øvelse']);
    assert.equal(await page.textContent('.nsf-calendar-row[data-event-id="ev-a"] .nsf-calendar-description'), 'Velkommen til stevne');
    assert.equal(await page.evaluate(() => window.descriptionRan), undefined);

    await page.selectOption('#nsfCalendarView', 'all');
    assert.deepEqual((await rows()).map((cells) => cells[1]), ['Vårstevnet', 'Cup 2', 'Cup 10', 'Sommercup', 'Vinterstevnet']);
    assert.equal(await page.evaluate(() => document.querySelector('.nsf-calendar-row[data-event-id="ev-a"] details').open), true);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('quorvalinde-nsf-club-calendars-v1')));
    assert.deepEqual(stored.map((calendar) => [calendar.clubId, calendar.organizer, calendar.items.length, calendar.fetchedAt]),
      [['12345', 'org-1', 5, '2026-04-30T06:00:00Z']]);

    // "Oppdater" asks again for every visible row's detail; the service's stale copy, older
    // than the calendar shown, does not replace it.
    const detailRequests = () => service.requestsTo('/api/nsf-events.php').filter((request) => request.params.get('action') === 'detail');
    service.clearRequests();
    await page.click('#nsfCalendarRefresh');
    await until(() => detailRequests().length === 5);
    assert.deepEqual(detailRequests().map((request) => request.params.get('id')).sort(), ['ev-a', 'ev-b', 'ev-c', 'ev-d', 'ev-e']);
    service.answer('/api/nsf-events.php', nsfCalendarService(calendarEvents.slice(0, 1), { stale: true, fetchedAt: '2026-04-01T06:00:00Z' }));
    service.clearRequests();
    await page.click('#nsfCalendarRefresh');
    await until(() => detailRequests().length === 5);
    assert.equal(await page.$$eval('.nsf-calendar-row', (list) => list.length), 5);
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('quorvalinde-nsf-club-calendars-v1'))[0].fetchedAt), '2026-04-30T06:00:00Z');
    service.answer('/api/nsf-events.php', nsfCalendarService(calendarEvents));

    // Offline the panel shows its stored copy and cannot refresh.
    await opened.context.setOffline(true);
    await page.waitForFunction(() => /Lagret visning fra 30\.04\.2026 kl\. 08:00$/.test(document.getElementById('nsfCalendarStatus').textContent));
    assert.equal(await page.textContent('#nsfCalendarStatus'), '5 stevner · Lagret visning fra 30.04.2026 kl. 08:00');
    assert.equal(await page.isDisabled('#nsfCalendarRefresh'), true);
    assert.equal(await page.evaluate(() => window.descriptionRan), undefined);
    await opened.context.setOffline(false);
    await opened.close();

    // A new window starts from the stored calendar and its details, without network.
    const again = await open({ init: await signedIn(club), storage: { 'quorvalinde-nsf-club-calendars-v1': JSON.stringify(stored) } });
    await again.context.setOffline(true);
    await again.page.waitForFunction(() => !navigator.onLine);
    service.clearRequests();
    await again.page.click('.events-menu [data-event-panel="nsfClubCalendar"]');
    await again.page.waitForFunction(() => document.querySelectorAll('.nsf-calendar-row').length === 4);
    assert.equal(await again.page.textContent('#nsfCalendarStatus'), '4 stevner · Lagret visning fra 30.04.2026 kl. 08:00');
    assert.deepEqual((await again.page.$$eval('.nsf-calendar-number', (cells) => cells.map((cell) => cell.textContent))), ['123456', '3004', '3003', '222']);
    assert.deepEqual(calendarRequests(), []);
    await again.context.setOffline(false);
    await again.close();
  });

  test('a club name that two NSF organizers share gives no list', async () => {
    const twins = [...calendarEvents, { id: 'ev-z', number: '9009', title: 'Tvilling', startDate: '2026-05-15T08:00:00Z', ...bergli, organizationId: 'org-9' }];
    service.answer('/api/nsf-events.php', nsfCalendarService(twins));
    // Another club id: the calendar of 12345 is stored in the host's database by now.
    const opened = await open({ init: await signedIn({ clubId: '54321', clubName: 'Bergli Pistolklubb' }) });
    await opened.page.click('.events-menu [data-event-panel="nsfClubCalendar"]');
    await opened.page.waitForFunction(() => /flere arrangører/.test(document.getElementById('nsfCalendarStatus').textContent));
    assert.equal(await opened.page.textContent('#nsfCalendarStatus'), 'NSF har flere arrangører med samme klubbnavn. Terminlista kunne ikke avgrenses.');
    assert.equal(await opened.page.$$eval('.nsf-calendar-row', (rows) => rows.length), 0);
    await opened.close();
  });
});
