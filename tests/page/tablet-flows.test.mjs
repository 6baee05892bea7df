// The tablets against the test host (a real database) and the fake web service with its tablet
// endpoint: the staff login saved with and without a login version, the saved password revealed
// and hidden again, pairing with the QR image decoded back to its address, devices approved,
// detached and deleted, an event published with series arriving over several syncs until the
// 12th makes the result (read back with sqlite3), and a refused lock write put back.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import jsQR from 'jsqr';
import { launchBrowser, sqlite, startHost } from './harness.mjs';
import { startFakeWebService } from './fixtures/fake-web-service.mjs';
import { installTabletService } from './fixtures/fake-tablet-service.mjs';
import { openStevne, settle } from './persistence-support.mjs';

const token = 'tok-tablets';
const accountId = '4711';
const loginVersion = '0123456789abcdef0123456789abcdef';
const rows = async (host, table) => {
  const text = await sqlite(host.dbPath, `SELECT data_json FROM ${table} ORDER BY rowid`);
  return text ? text.split('\n').map((line) => JSON.parse(line)) : [];
};
const hurtigEvent = (registration = null) => ({
  id: '901', externalName: 'Hurtigcup', internalName: 'HC', courseTemplate: 'hurtig', active: true, date: '01.06.2026',
  startGroupsEnabled: true, resultSource: 'tablet', courseSnapshot: { holdCount: 12 },
  startGroups: [{ number: 1, start: '2026-06-01T10:00', capacity: 4, exercise: '', twoPulses: false }],
  ...(registration ? { tabletRegistration: registration } : {}),
});
const seated = (registrationId, place) => ({
  registrationId, eventId: '901', name: `Skytter ${registrationId}`, id: `9${place}`, club: 'Oslo PK', exercise: 'Hurtig',
  event: 'Hurtigcup', startGroup: 1, startPlace: place,
});

describe('tablets', () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  // A signed-in club on a fresh host; `body` gets the page, the host, the tablet service and the commands.
  async function withTablets({ events = [], registrations = [], answer, storage = {}, prepare = () => {} } = {}, body) {
    const host = await startHost();
    const service = await startFakeWebService();
    const tablets = installTabletService(service, { token });
    prepare(tablets.state);
    service.answer('/api/portal-overview.php', {
      status: 200, body: { account: { account_type: 'club', id: Number(accountId), name: 'Bergli' }, club: { nsf_club_id: '12345', name: 'Bergli PK' } },
    });
    const account = { email: 'post@bergli.no', name: 'Bergli', token, clubVerified: true, clubId: '12345', clubName: 'Bergli PK' };
    const saved = await host.request('/__bridge/invoke', {
      method: 'POST', headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ pageId: 'tablet-test', kind: 'invoke', id: 1, label: 'main', cmd: 'save_remembered_account', args: { account } }),
    });
    assert.equal((await saved.json()).ok, true);
    const opened = await openStevne(browser, host, {
      storage: { 'quorvalinde-events-v1': JSON.stringify(events), 'quorvalinde-registrations-v1': JSON.stringify(registrations), ...storage },
      init: `window.quorvalindeWebServiceOrigin = ${JSON.stringify(service.origin)};`, answer,
    });
    const { page } = opened;
    page.setDefaultTimeout(15000);
    page.on('dialog', (dialog) => dialog.accept());
    await page.waitForFunction(() => quorvalindeClubSession.get()?.online === true);
    try {
      await body({ page, host, service, tablets, commands: opened.commands });
      assert.deepEqual(opened.pageErrors, []);
    } finally {
      await opened.close();
      await service.close();
      await host.stop();
    }
  }
  const openPanel = async (page) => {
    await page.click('header nav [data-view="settings"]');
    await page.click('.settings-menu [data-setting="tablets"]');
    await page.waitForSelector('#tablets:not(.hidden)');
  };
  const status = (page) => page.locator('#tabletPanelStatus').textContent();

  test('the staff login: the rule, saving with and without a login version, reveal and auto-hide', async () => {
    await withTablets({}, async ({ page, tablets, commands }) => {
      await openPanel(page);
      await page.fill('#tabletLoginUser', 'funksjonar');
      await page.fill('#tabletLoginPassword', 'abcdefg12');
      tablets.calls.length = 0;
      await page.click('#tabletLoginForm button[type="submit"]');
      assert.equal(await status(page), 'Minst åtte bokstaver, derav én stor, og minst ett tall. Maks 72 byte.');
      assert.deepEqual(tablets.actions(), []);

      // No login version: nothing kept locally.
      await page.fill('#tabletLoginPassword', 'Abcdefgh1');
      await page.click('#tabletLoginForm button[type="submit"]');
      await page.waitForFunction(() => document.querySelector('#tabletPanelStatus').textContent.startsWith('Kontoen er lagret.'));
      assert.equal(await status(page), 'Kontoen er lagret. Oppdater nettbrettjenesten for å kunne vise passordet på denne PC-en.');
      assert.equal(commands.calls.some((call) => call.cmd === 'save_tablet_staff_password'), false);
      assert.equal(await page.inputValue('#tabletLoginPassword'), '');

      // With a login version: kept through the native command, then shown masked.
      tablets.state.loginVersion = loginVersion;
      await page.fill('#tabletLoginPassword', 'Sommerfugl26');
      await page.click('#tabletLoginForm button[type="submit"]');
      await page.waitForFunction(() => document.querySelector('#tabletPanelStatus').textContent !== 'Kontoen er lagret. Oppdater nettbrettjenesten for å kunne vise passordet på denne PC-en.');
      assert.equal(await status(page), 'Funksjonærkontoen er lagret.');
      const kept = commands.calls.find((call) => call.cmd === 'save_tablet_staff_password');
      assert.deepEqual(kept.args, { accountId, loginVersion, password: 'Sommerfugl26' });
      await page.waitForSelector('#tabletRevealPassword:not([hidden])');
      assert.equal(await page.textContent('#tabletSavedPassword'), '••••••••');
      assert.equal(await page.locator('#tabletLoginStatus').isVisible(), true);
      const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
      assert.equal(stored.includes('Sommerfugl26'), false, 'the password never reaches web storage');

      await page.click('#tabletRevealPassword');
      await page.waitForFunction(() => document.querySelector('#tabletSavedPassword').textContent === 'Sommerfugl26');
      assert.equal(await page.getAttribute('#tabletRevealPassword', 'aria-pressed'), 'true');
      assert.equal(await page.getAttribute('#tabletRevealPassword', 'aria-label'), 'Skjul passord');
      await page.keyboard.press('Escape');
      assert.equal(await page.textContent('#tabletSavedPassword'), '••••••••');
      assert.equal(await page.getAttribute('#tabletRevealPassword', 'aria-label'), 'Vis passord');
      // A click outside the panel hides it too.
      await page.click('#tabletRevealPassword');
      await page.waitForFunction(() => document.querySelector('#tabletSavedPassword').textContent === 'Sommerfugl26');
      await page.click('.settings-menu [data-setting="tablets"]');
      await page.click('header h1, header', { position: { x: 5, y: 5 } });
      assert.equal(await page.textContent('#tabletSavedPassword'), '••••••••');
    });
  });

  test('pairing draws the QR code of the pairing address; devices are approved, detached and deleted', async () => {
    await withTablets({}, async ({ page, service, tablets }) => {
      tablets.state.devices = [
        { id: 'T-1', name: 'Brett <b>1</b>', approved: false },
        { id: 'T-2', name: 'Brett 2', approved: true, currentEvent: { key: '123', name: 'Vårstevne' }, assignedEvents: [{ key: '123', name: 'Vårstevne' }, { key: '124', name: 'Høststevne' }] },
      ];
      await openPanel(page);
      await page.waitForSelector('#tabletDeviceRows tr');
      const table = () => page.$$eval('#tabletDeviceRows tr', (trs) => trs.map((tr) => [...tr.children].slice(0, 4).map((td) => td.textContent)));
      assert.deepEqual(await table(), [
        ['Brett <b>1</b>', 'T-1', 'Venter på godkjenning', '–'],
        ['Brett 2', 'T-2', 'Registrert', 'Vårstevne #123'],
      ]);
      assert.equal(await page.locator('#tabletDeviceRows b').count(), 0, 'device names are text');

      await page.click('#tabletPair');
      await page.waitForSelector('#tabletQr:not([hidden]) img');
      assert.equal(await page.textContent('#tabletQr .note'), 'Paringskode ABC123 · gyldig i fem minutter');
      const pixels = await page.evaluate(async () => {
        const image = document.querySelector('#tabletQr img');
        await image.decode();
        const canvas = document.createElement('canvas');
        canvas.width = image.naturalWidth;
        canvas.height = image.naturalHeight;
        const context = canvas.getContext('2d');
        context.drawImage(image, 0, 0);
        return { width: canvas.width, height: canvas.height, data: [...context.getImageData(0, 0, canvas.width, canvas.height).data] };
      });
      const decoded = jsQR(Uint8ClampedArray.from(pixels.data), pixels.width, pixels.height);
      assert.equal(decoded?.data, `${service.origin}/nettbrettapp/?koblet=1#paring=ABC123`);
      assert.equal(await page.getAttribute('#tabletQr img', 'alt'), 'QR-kode for registrering av nettbrett');
      assert.equal(await page.getAttribute('#tabletQr a', 'rel'), 'noopener noreferrer');

      await page.click('#tabletDeviceRows tr:nth-child(1) button:text("Registrer nettbrett")');
      await page.waitForFunction(() => document.querySelector('#tabletPanelStatus').textContent === 'Brett <b>1</b> er registrert.');
      assert.equal((await table())[0][2], 'Registrert');

      assert.equal(await page.getAttribute('#tabletDeviceRows tr:nth-child(2) select', 'aria-label'), 'Velg stevne for Brett 2');
      await page.selectOption('#tabletDeviceRows tr:nth-child(2) select', '124');
      await page.click('#tabletDeviceRows tr:nth-child(2) button:text("Koble fra stevne")');
      await page.waitForFunction(() => document.querySelector('#tabletPanelStatus').textContent === 'Brett 2 er koblet fra «Høststevne #124».');
      assert.deepEqual(tablets.calls.filter((call) => call.action === 'detach-device').map((call) => [call.id, call.key]), [['T-2', '124']]);

      await page.click('#tabletDeviceRows tr:nth-child(1) button:text("Slett nettbrett")');
      await page.waitForFunction(() => document.querySelector('#tabletPanelStatus').textContent === 'Brett <b>1</b> er fjernet fra nettbrettregisteret.');
      assert.deepEqual((await table()).map((row) => row[1]), ['T-2']);

      // A change of club session clears the device table, the pairing area and the staff form.
      await page.fill('#tabletLoginUser', 'noen');
      await page.evaluate(() => quorvalindeClubSession.expire(quorvalindeClubSession.get()));
      await page.waitForFunction(() => document.querySelectorAll('#tabletDeviceRows tr').length === 0);
      assert.equal(await page.locator('#tabletQr').isHidden(), true);
      assert.equal(await page.inputValue('#tabletLoginUser'), '');
    });
  });

  test('the start-page pill shows the tablets present', async () => {
    await withTablets({}, async ({ page, tablets }) => {
      tablets.state.presence = { online: 2, registered: 3 };
      await page.click('header nav [data-view="start"]');
      await page.waitForFunction(() => document.querySelector('#startTabletCount').textContent === '2 av 3');
      assert.equal(await page.locator('#startTabletSuffix').isVisible(), true);
      tablets.state.presence = { online: 3, registered: 2 };
      await page.click('header nav [data-view="start"]');
      await page.waitForFunction(() => document.querySelector('#startTabletCount').textContent === '–');
      assert.equal(await page.locator('#startTabletSuffix').isVisible(), false);
    });
  });

  test('an event is published, its series arrive over several syncs, and the 12th makes the result', async () => {
    const registration = { assignments: [{ deviceId: 'T-2', from: 1, to: 4 }], active: false, accountId, owner: 'owner-1' };
    await withTablets({ events: [hurtigEvent(registration)], registrations: [seated('ra', 1), seated('rb', 2)] }, async ({ page, host, tablets, commands }) => {
      tablets.state.devices = [{ id: 'T-2', name: 'Brett 2', approved: true }];
      const series = (index) => ({ registrationId: 'ra', series: index, points: 45, inner: 1, shots: [10, 9, 9, 9, 8] });
      const syncOnce = () => page.evaluate(() => stevneTablet.publishStartGroup('901', 1));
      await syncOnce();
      await page.waitForFunction(() => eventDatabase[0].tabletRegistration.published === true);
      const published = tablets.state.published.at(-1);
      assert.deepEqual(Object.keys(published), ['key', 'name', 'active', 'owner', 'assignments', 'groups']);
      assert.deepEqual(published.groups[0].participants.map((entry) => [entry.id, entry.lane, entry.finished]), [['ra', 1, false], ['rb', 2, false]]);
      let stored = (await rows(host, 'events'))[0].tabletRegistration;
      assert.equal(stored.active, true);
      assert.equal(await page.evaluate(() => stevneTablet.mayRecord('901', () => {})), false);

      tablets.state.pending.set('901', Array.from({ length: 6 }, (_, index) => series(index)));
      await syncOnce();
      tablets.state.pending.set('901', Array.from({ length: 5 }, (_, index) => series(index + 6)));
      await syncOnce();
      await settle(page);
      let events = await rows(host, 'events');
      assert.equal(events[0].tabletSeriesProgress[0].received, 11);
      assert.equal((await rows(host, 'registrations')).length, 2);
      // Nothing new: the same cursor and no entries change nothing and write nothing.
      const savesBefore = commands.saves().length;
      await syncOnce();
      assert.equal(commands.saves().length, savesBefore);
      tablets.state.pending.set('901', [series(11)]);
      await syncOnce();
      await settle(page);
      const results = await rows(host, 'results');
      assert.equal(results.length, 1);
      assert.deepEqual([results[0].registrationId, results[0].points, results[0].tabletInnerTens, results[0].values.points.length], ['ra', 540, 12, 12]);
      assert.match(results[0].resultId, /^r-[0-9a-f-]{36}$/);
      assert.deepEqual((await rows(host, 'registrations')).map((record) => record.registrationId), ['rb']);
      events = await rows(host, 'events');
      assert.deepEqual(events[0].tabletSeriesProgress, []);
      const calls = tablets.calls.filter((call) => call.action === 'results');
      assert.equal(calls[0].cursor, undefined);
      assert.equal(calls.at(-1).cursor, 'c2');

      // The receipt table of the group, drawn by the start-group view.
      const roster = await page.evaluate(() => {
        const fragment = stevneTablet.resultRoster('901', eventDatabase[0].startGroups[0],
          [{ record: finalizedResults[0], finished: true }, { record: registrationDatabase[0], finished: false }], null);
        const holder = document.createElement('div');
        holder.append(fragment);
        return [...holder.querySelectorAll('tbody tr')].map((tr) => [...tr.children].map((td) => td.textContent));
      });
      assert.deepEqual(roster.map((row) => [row[1], row[4], row[5], row[7]]), [['Lag 1 / 1', '12 av 12 serier', '540', 'Fullført'], ['Lag 1 / 2', '0 av 12 serier', '–', 'Venter']]);

      // Stopping: the close is answered, the registration goes and the source is manual again.
      await page.click('header nav [data-view="registration"]');
      await page.selectOption('#eventNumber', '901').catch(() => {});
      const stopped = await page.evaluate(() => stevneTablet.disconnect('901').then(() => eventDatabase[0]));
      assert.equal(stopped.tabletRegistration, null);
      assert.equal(stopped.resultSource, 'manual');
      await settle(page);
      stored = (await rows(host, 'events'))[0];
      assert.equal(stored.tabletRegistration, null);
    });
  });

  test('the event form: "Nettbrett" opens the distribution, saves the registration, and shows its refusals', async () => {
    const event = { ...hurtigEvent(), active: false, resultSource: 'manual' };
    await withTablets({ events: [event] }, async ({ page, host, tablets }) => {
      tablets.state.devices = [{ id: 'T-2', name: 'Brett 2', approved: true }, { id: 'T-3', name: 'Brett 3', approved: false }];
      await page.click('header nav [data-view="events"]');
      await page.click('.events-menu [data-event-panel="createEvent"]');
      await page.evaluate(() => fillEventForm(eventDatabase[0]));
      assert.equal(await page.locator('#eventResultSource option[value="tablet"]').isDisabled(), false);
      await page.selectOption('#eventResultSource', 'tablet');
      await page.waitForSelector('#tabletAssignmentDialog[open]');
      assert.equal(await page.textContent('#tabletAssignmentTitle'), 'Fordel skiver på nettbrett');
      await page.waitForFunction(() => document.querySelector('#tabletAssignmentDialog select[aria-label="Nettbrett"]')?.value === 'T-2');
      assert.deepEqual(await page.$$eval('#tabletAssignmentDialog select[aria-label="Nettbrett"] option', (options) => options.map((o) => o.textContent)),
        ['Velg nettbrett', 'Brett 2']);
      // A gap is refused in the dialog; the right range is taken.
      await page.fill('.tablet-assignment-row input >> nth=1', '2');
      await page.click('#tabletAssignmentDialog button:text("Bruk fordeling")');
      assert.equal(await page.textContent('.tablet-assignment-error'), 'Skive 3 til 4 mangler tildeling.');
      await page.fill('.tablet-assignment-row input >> nth=1', '4');
      await page.click('#tabletAssignmentDialog button:text("Bruk fordeling")');
      await page.waitForSelector('#tabletAssignmentDialog:not([open])', { state: 'attached' });
      assert.equal(await page.textContent('#tabletFormNote'), '1 nettbrett fordelt. Lagre stevnet for å ta i bruk fordelingen.');

      // Without start groups the save is refused and says why.
      await page.check('#eventStartGroupsNo');
      await page.click('#saveEvent');
      assert.equal(await page.textContent('#eventSaveError'), 'Velg Ja under Startlag for nettbrettregistrering.');
      assert.equal((await rows(host, 'events'))[0].tabletRegistration, undefined);

      await page.check('#eventStartGroupsYes');
      await page.click('#saveEvent');
      await page.waitForFunction(() => eventDatabase[0].tabletRegistration?.accountId === '4711');
      await settle(page);
      const stored = (await rows(host, 'events'))[0];
      assert.equal(stored.resultSource, 'tablet');
      assert.deepEqual(stored.tabletRegistration.assignments, [{ deviceId: 'T-2', from: 1, to: 4 }]);
      assert.equal(stored.tabletRegistration.active, false);
      assert.match(stored.tabletRegistration.owner, /^[0-9a-f-]{36}$/);
    });
  });

  test('an event with drafts is neither locked nor published until the drafts are gone', async () => {
    await withTablets({ events: [hurtigEvent()], registrations: [seated('ra', 1)] }, async ({ page, tablets }) => {
      tablets.state.devices = [{ id: 'T-2', name: 'Brett 2', approved: true }];
      await page.evaluate(() => {
        drafts.push({ draftId: 'd-1', eventId: '901', registrationId: 'ra', name: 'Skytter ra', values: {} });
        eventDatabase[0].tabletRegistration = { assignments: [{ deviceId: 'T-2', from: 1, to: 4 }], active: false, accountId: '4711', owner: 'owner-3' };
      });
      await page.evaluate(() => stevneTablet.publishStartGroup('901', 1));
      assert.equal(await page.evaluate(() => eventDatabase[0].tabletRegistration.active), false);
      assert.deepEqual(tablets.state.published, []);
      await page.evaluate(() => { drafts.length = 0; });
      await page.evaluate(() => stevneTablet.publishStartGroup('901', 1));
      assert.equal(await page.evaluate(() => eventDatabase[0].tabletRegistration.active), true);
      assert.equal(tablets.state.published.length, 1);
    });
  });

  test('an event completed while its tablets are active is closed by the next sync, its final results in first', async () => {
    const registration = { assignments: [{ deviceId: 'T-2', from: 1, to: 4 }], active: true, published: true, accountId, owner: 'owner-q' };
    await withTablets({
      events: [{ ...hurtigEvent(registration), completed: true }], registrations: [seated('ra', 1)],
      prepare: (state) => { state.closeAnswer = { results: [{ registrationId: 'ra', series: null, status: 'DNF' }] }; },
    }, async ({ page, host, tablets }) => {
      await page.evaluate(() => stevneTablet.publishStartGroup('901', 1));
      await page.waitForFunction(() => eventDatabase[0]?.tabletRegistration === null);
      assert.deepEqual(tablets.calls.filter((call) => call.action === 'close').map((call) => [call.key, call.owner]), [['901', 'owner-q']]);
      await settle(page);
      const [stored] = await rows(host, 'events');
      assert.deepEqual([stored.tabletRegistration, stored.resultSource], [null, 'manual']);
      assert.deepEqual((await rows(host, 'results')).map((result) => [result.registrationId, result.status]), [['ra', 'DNF']]);
      assert.equal(await page.evaluate(() => localStorage.getItem('quorvalinde-tablet-closures-v1')), '[]');
    });
  });

  test('the close queue kept across a local reset is sent by the next sync of its account', async () => {
    const queue = [{ key: '901', owner: 'owner-q', accountId }, { key: '777', owner: 'other', accountId: '999' }];
    await withTablets({
      events: [hurtigEvent()], storage: { 'quorvalinde-tablet-closures-v1': JSON.stringify(queue), 'quorvalinde-local-event-reset-pending': '1' },
    }, async ({ page, tablets }) => {
      await page.evaluate(() => stevneTablet.publishStartGroup('901', 1));
      assert.deepEqual(tablets.calls.filter((call) => call.action === 'close').map((call) => [call.key, call.owner]), [['901', 'owner-q']]);
      assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('quorvalinde-tablet-closures-v1'))), [queue[1]]);
    });
  });

  test('a field event the service refuses with 403 is unlocked again', async () => {
    const six = (value) => Array(6).fill(value);
    const field = {
      ...hurtigEvent({ assignments: [{ deviceId: 'T-2', from: 1, to: 6 }], active: false, accountId, owner: 'owner-f' }),
      courseTemplate: 'field', courseSnapshot: { holdCount: 6, standard: { hits: six(6), targets: six(6), zones: six(6) } },
    };
    await withTablets({
      events: [field], registrations: [seated('ra', 1)],
      prepare: (state) => { state.refuse.set('publish', { status: 403, body: { error: 'Stevnet tilhører en annen klubb.' } }); },
    }, async ({ page, host, tablets }) => {
      await page.evaluate(() => stevneTablet.publishStartGroup('901', 1));
      assert.equal(await page.evaluate(() => eventDatabase[0].tabletRegistration.active), false);
      assert.equal(await status(page), 'Stevnet tilhører en annen klubb.');
      await settle(page);
      assert.equal((await rows(host, 'events'))[0].tabletRegistration.active, false);
      assert.ok(tablets.calls.some((call) => call.action === 'publish' && call.event.program === 'field'));
    });
  });

  test('a refused lock write is put back and nothing is published', async () => {
    let refuse = true;
    const registration = { assignments: [{ deviceId: 'T-2', from: 1, to: 4 }], active: false, accountId, owner: 'owner-2' };
    const answer = (message) => (refuse && message.cmd.startsWith('save_local_app_') ? { error: 'disk full' } : null);
    await withTablets({ events: [hurtigEvent(registration)], registrations: [seated('ra', 1)], answer }, async ({ page, tablets }) => {
      tablets.state.devices = [{ id: 'T-2', name: 'Brett 2', approved: true }];
      await page.evaluate(() => stevneTablet.publishStartGroup('901', 1));
      assert.equal(await page.evaluate(() => eventDatabase[0].tabletRegistration.active), false);
      assert.deepEqual(tablets.state.published, []);
      assert.match(await status(page), /Kunne ikke lagre/);
      refuse = false;
      await page.evaluate(() => stevneTablet.publishStartGroup('901', 1));
      assert.equal(tablets.state.published.length, 1);
    });
  });
});
