// The PC-sync client of one PC against the shared register of the fake service: the signed
// envelope, the preview and connecting (its question, "no", a register changed in between), the
// push batches, a refused redirect, the growing retry delays on a held clock, offline and an
// expired session, the conflict cards of each reason with their buttons, the roles' texts, and a
// database that refuses the step's write.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, sqlite, startHost } from './harness.mjs';
import { startFakeWebService } from './fixtures/fake-web-service.mjs';
import { canonical, installPcSyncService } from './fixtures/fake-pc-sync-service.mjs';
import { account, addRecords, connectPc, openPc, openSyncPanel, statusOf, waitForStatus } from './pc-sync-support.mjs';

const event = (id, extra = {}) => ({ id, name: `Stevne ${id}`, date: '2026-05-02', active: true, ...extra });
const registration = (id, extra = {}) => ({ registrationId: id, eventId: 'E1', name: `Skytter ${id}`, club: 'Skytterlag', exercise: 'Fin', ...extra });

const storedSync = (host) => sqlite(host.dbPath, "SELECT json_extract(setting_value, '$.pcSync') FROM application_settings WHERE setting_key = 'local_app_state'")
  .then((text) => (text.trim() ? JSON.parse(text) : null));

describe('the PC-sync client', () => {
  let service;
  let browser;
  let register;
  let host;
  let pc;

  before(async () => {
    service = await startFakeWebService({ account });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await service?.close();
  });
  afterEach(async () => {
    await pc?.close();
    await host?.stop();
    pc = null;
    host = null;
  });

  // A PC on a fresh host against a fresh shared register.
  async function freshPc(options = {}) {
    register = installPcSyncService(service, { token: account.token, ...options.register });
    host = await startHost();
    pc = await openPc(browser, host, service, register, 'Sekretariat', options);
    return pc;
  }

  test('every request is a signed envelope the service verifies, with the token and no cookies', async () => {
    const { page } = await freshPc();
    await addRecords(page, { events: [event('E1')] });
    await page.context().addCookies([{ name: 'spor', value: '1', url: service.origin }]);
    await connectPc(page);
    assert.deepEqual(register.refusals, []);
    const actions = register.envelopes.map((item) => item.action.action);
    assert.ok(actions.includes('push') && actions.every((name) => ['status', 'pull', 'push'].includes(name)), actions.join());
    const pushed = register.envelopes.find((item) => item.action.action === 'push');
    assert.deepEqual(pushed.action, {
      action: 'push', workspace: 'klubb-42',
      changes: [{ kind: 'events', id: 'E1', data: canonical(await page.evaluate(() => eventDatabase[0])), base: 0 }],
    });
    const requests = service.requestsTo('/api/pc-sync.php').filter((request) => request.method === 'POST');
    for (const request of requests) {
      const body = JSON.parse(request.body);
      assert.deepEqual(Object.keys(body), ['fingerprint', 'signature', 'timestamp', 'nonce', 'payload']);
      assert.match(body.nonce, /^[0-9a-f]{32}$/);
      assert.equal(typeof body.payload, 'string');
      assert.equal(JSON.stringify(JSON.parse(body.payload)), body.payload);
      assert.ok(Number.isInteger(body.timestamp) && Math.abs(body.timestamp - Date.now() / 1000) < 120);
      assert.equal(Buffer.from(body.signature, 'base64').length, 64);
      assert.equal(request.headers.authorization, `Bearer ${account.token}`);
      assert.equal(request.headers['content-type'], 'application/json');
      assert.equal(request.headers.cookie, undefined);
    }
    assert.equal(new Set(requests.map((request) => JSON.parse(request.body).nonce)).size, requests.length, 'a nonce is used once');
  });

  test('a PC the register does not know is told so, and nothing is written', async () => {
    const { page } = await freshPc({ approve: false });
    await openSyncPanel(page);
    await page.waitForFunction(() => !document.getElementById('pcSyncStart').disabled);
    await page.click('#pcSyncStart');
    await waitForStatus(page, /^PC-en er ikke godkjent for klubben\.$/);
    assert.equal(await page.isVisible('#pcSyncReview'), false);
    assert.equal(await storedSync(host), null);
  });

  test('the preview counts the differences; "no" writes nothing; a register changed in between is caught', async () => {
    const { page } = await freshPc();
    await openSyncPanel(page);
    await page.waitForFunction(() => !document.getElementById('pcSyncStart').disabled);
    assert.equal(await statusOf(page), 'Forhåndsvis forskjellene før du kobler til.');
    assert.equal(await page.textContent('#pcSyncStart'), 'Forhåndsvis tilkobling');
    await page.click('#pcSyncStart');
    await page.waitForSelector('#pcSyncReview:not([hidden])');
    assert.deepEqual(await page.locator('#pcSyncReview p').allTextContents(), [
      'Denne PC-en oppretter klubbens delte register med de lokale oppføringene.',
      '0 kun på denne PC-en · 0 kun på serveren · 0 like · 0 må avklares.',
    ]);

    const shared = [event('M1'), event('M2'), event('M3')];
    await addRecords(page, { events: [event('L1'), event('L2'), ...shared] });
    for (const record of [...shared, event('S1')]) {
      register.put('events', record.id, await page.evaluate((id) => eventDatabase.find((item) => item.id === id)
        ?? null, record.id) ?? record);
    }
    await page.click('#pcSyncStart');
    await page.waitForFunction(() => /1 kun på serveren/.test(document.getElementById('pcSyncReview').textContent));
    assert.deepEqual(await page.locator('#pcSyncReview p').allTextContents(), [
      'Koble til klubbens delte data. Oppføringer med ulike versjoner kan avklares etter tilkobling.',
      '2 kun på denne PC-en · 1 kun på serveren · 3 like · 0 må avklares.',
    ]);
    assert.equal(await page.getAttribute('#pcSyncConnect', 'class'), 'primary');

    const questions = [];
    page.once('dialog', (dialog) => { questions.push(dialog.message()); dialog.dismiss(); });
    pc.commands.clear();
    await page.click('#pcSyncConnect');
    await waitForStatus(page, /^Tilkoblingen ble avbrutt\.$/);
    assert.deepEqual(questions, ['Koble denne PC-en til det delte registeret for Skytterlag? 2 lokale oppføringer blir tilgjengelige for klubbens godkjente PC-er.']);
    assert.deepEqual(pc.commands.saves(), []);
    assert.equal(await storedSync(host), null);

    await page.click('#pcSyncStart');
    await page.waitForSelector('#pcSyncConnect:not([disabled])');
    register.put('events', 'S2', event('S2'));
    await page.click('#pcSyncConnect');
    await waitForStatus(page, /^Delte data har endret seg\. Åpne forhåndsvisningen på nytt\.$/);
    assert.equal(await page.isVisible('#pcSyncReview'), false);
    assert.equal(await storedSync(host), null);
  });

  test('pending changes go out in batches of at most 30 changes and 1,500,000 bytes', async () => {
    const { page } = await freshPc();
    await addRecords(page, { events: [event('E1')] });
    await connectPc(page);
    const pushes = () => register.envelopes.filter((item) => item.action.action === 'push').map((item) => item.action.changes);
    const before = pushes().length;
    await addRecords(page, { registrations: Array.from({ length: 40 }, (_, index) => registration(`R${index + 1}`)) });
    await page.waitForFunction(() => /^Klubbdata er synkronisert\. 0 lokale endringer venter/.test(document.getElementById('pcSyncStatus').textContent)
      && !document.getElementById('pcSyncStart').disabled);
    await waitFor(() => register.get('registrations', 'R40'));
    assert.deepEqual(pushes().slice(before).map((changes) => changes.length), [30, 10]);
    assert.deepEqual(pushes().slice(before).flat().map((change) => change.id),
      Array.from({ length: 40 }, (_, index) => `R${index + 1}`));

    const middle = pushes().length;
    await addRecords(page, {
      events: [event('BIG', { notes: 'x'.repeat(1600000) })],
      registrations: [registration('R41'), registration('R42')],
    });
    await waitFor(() => register.get('registrations', 'R42'));
    assert.deepEqual(pushes().slice(middle).map((changes) => changes.map((change) => change.id)), [['BIG'], ['R41', 'R42']]);
  });

  test('a redirect answer is refused and never followed', async () => {
    const { page } = await freshPc();
    await addRecords(page, { events: [event('E1')] });
    await connectPc(page);
    await page.route('**/api/pc-sync.php', (route) => route.fulfill({
      status: 302, headers: { location: `${service.origin}/api/elsewhere.php` }, body: '',
    }));
    await page.click('#pcSyncStart');
    await waitForStatus(page, /^Kunne ikke nå webtjenesten\./);
    assert.deepEqual(service.requestsTo('/api/elsewhere.php'), []);
  });

  test('background failures wait 6, 12, 24, 48, 60 and again 60 seconds before the next try', async () => {
    const { page } = await freshPc({
      init: `(() => {
        const original = window.fetch;
        window.__syncFetches = { signs: 0, sent: [] };
        window.fetch = function (input, init) {
          const address = String(input && input.url ? input.url : input);
          const body = init && typeof init.body === 'string' ? init.body : '';
          if (address.endsWith('/__bridge/invoke') && body.includes('"sign_pc_sync_request"')) window.__syncFetches.signs += 1;
          const answer = original.apply(this, arguments);
          if (address.endsWith('/api/pc-sync.php')) {
            const entry = { at: Date.now(), done: false };
            window.__syncFetches.sent.push(entry);
            answer.then(() => { entry.done = true; }, () => { entry.done = true; });
          }
          return answer;
        };
      })();`,
    });
    await addRecords(page, { events: [event('E1')] });
    await connectPc(page);
    await page.clock.install();
    await page.reload();
    await page.evaluate(() => window.quorvalindeStateReady);
    await untilTrue(() => page.evaluate(() => window.quorvalindeClubSession.get()?.online === true));
    await openSyncPanel(page);
    await untilTrue(async () => /^Klubbdata er synkronisert\./.test(await statusOf(page)));
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    register.interpose(() => ({ status: 500, body: { error: 'Intern feil.' } }));

    const seen = () => page.evaluate(() => ({
      signs: window.__syncFetches.signs,
      sent: window.__syncFetches.sent.length,
      settled: window.__syncFetches.sent.every((entry) => entry.done),
      status: document.getElementById('pcSyncStatus').textContent,
    }));
    // Moves the held clock on a second at a time until the client asks for its next signature,
    // then waits (in real time) until that request has failed; answers when it was sent.
    const nextTry = async () => {
      const before = await seen();
      for (let second = 0; second < 120; second += 1) {
        await page.clock.runFor(1000);
        if ((await seen()).signs > before.signs) break;
      }
      await untilTrue(async () => {
        const now = await seen();
        return now.sent > before.sent && now.settled && now.status.startsWith('Intern feil.');
      });
      return page.evaluate(() => window.__syncFetches.sent.at(-1).at);
    };
    // A try that was under way as the clock stopped ends first; it counts when it failed.
    await untilTrue(async () => {
      const now = await seen();
      return now.signs === now.sent && now.settled && !now.status.startsWith('Synkroniserer');
    });
    let last = (await seen()).status.startsWith('Intern feil.')
      ? await page.evaluate(() => window.__syncFetches.sent.at(-1).at) : await nextTry();
    const delays = [];
    for (let attempt = 0; attempt < 6; attempt += 1) {
      const at = await nextTry();
      delays.push((at - last) / 1000);
      last = at;
    }
    assert.deepEqual(delays, [6, 12, 24, 48, 60, 60]);
  });

  test('offline, local saves wait and are counted; back online they go out at once', async () => {
    const { page } = await freshPc();
    await addRecords(page, { events: [event('E1')] });
    await connectPc(page);
    await page.context().setOffline(true);
    await waitForStatus(page, /^Frakoblet\. Endringene blir på denne PC-en til forbindelsen er tilbake\. 0 lokale endringer venter\. 0 konflikter\./);
    assert.equal(await page.isDisabled('#pcSyncStart'), true);
    await addRecords(page, { registrations: [registration('R1'), registration('R2')] });
    await page.evaluate(() => window.dispatchEvent(new Event('offline')));
    await waitForStatus(page, /^Frakoblet\. .* 2 lokale endringer venter\. 0 konflikter\./);
    await page.context().setOffline(false);
    await waitFor(() => register.get('registrations', 'R2'));
    await waitForStatus(page, /^Klubbdata er synkronisert\. 0 lokale endringer venter\./);
  });

  test('a 401 expires the session and the status asks to sign in under Konto', async () => {
    const { page } = await freshPc();
    await addRecords(page, { events: [event('E1')] });
    await connectPc(page);
    register.interpose(() => ({ status: 401, body: { error: 'Innloggingen er utløpt.' } }));
    await page.click('#pcSyncStart');
    await waitForStatus(page, /^Logg inn på nett med klubbkontoen under Konto\. 0 lokale endringer venter\./);
    assert.equal(await page.evaluate(() => window.quorvalindeClubSession.get().online), false);
    assert.equal(await page.isDisabled('#pcSyncStart'), true);
  });

  test('roles: an old server, a refused role save, and the texts of both roles', async () => {
    const { page } = await freshPc();
    register.interpose((action) => (action.action === 'status' ? { status: 200, body: { workspace: 'klubb-42', revision: 0 } } : null));
    await openSyncPanel(page);
    await page.waitForFunction(() => document.getElementById('pcRoleStatus').textContent === 'Serveren må oppdateres før PC-rollen kan velges.');
    assert.equal(await page.isVisible('#pcRoleForm'), false);

    register.interpose(null);
    register.devices.set('hall', { id: 'QV-HALL', name: 'Hall <b>', key: null });
    register.primary = 'QV-HALL';
    await page.click('.settings-menu [data-setting="backup"]');
    await openSyncPanel(page);
    await page.waitForFunction(() => document.getElementById('pcRoleStatus').textContent === 'Denne PC-en er sekundær. Hall <b> er primær.');
    assert.equal(await page.evaluate(() => window.stevnePcSyncRole()), 'secondary');
    assert.deepEqual(await page.locator('#pcPrimaryDevice option').allTextContents(),
      ['Velg godkjent PC', 'Sekretariat · denne PC-en', 'Hall <b>']);
    assert.equal(await page.inputValue('#pcPrimaryDevice'), 'QV-HALL');
    assert.equal(await page.isDisabled('#pcRoleSave'), true, 'the current primary is chosen');
    assert.equal(await page.locator('#pcRoleDevices b').count(), 0);

    // Another PC changed the primary meanwhile: the service refuses, and its text stays.
    await page.selectOption('#pcPrimaryDevice', pc.identity.deviceId);
    register.primary = '';
    await page.click('#pcRoleSave');
    await page.waitForFunction(() => document.getElementById('pcRoleStatus').textContent === 'En annen PC ble valgt som primær i mellomtiden.');
    assert.equal(await page.evaluate(() => window.stevnePcSyncRole()), 'secondary');

    await page.evaluate(() => {
      window.__roleEvents = 0;
      window.addEventListener('quorvalinde-pc-role-changed', () => { window.__roleEvents += 1; });
    });
    register.primary = 'QV-HALL';
    await page.click('#pcRoleSave');
    await page.waitForFunction(() => document.getElementById('pcRoleStatus').textContent === 'Denne PC-en er primær.');
    assert.equal(await page.evaluate(() => window.stevnePcSyncRole()), 'primary');
    assert.ok(await page.evaluate(() => window.__roleEvents) >= 1);
  });

  test('each conflict reason has its card, its texts and its buttons; a seat is given up with "Behold påmeldingen uten skive"', async () => {
    let refuse = false;
    const { page } = await freshPc({
      answer: (message) => (refuse && /^save_local_app_/.test(message.cmd) ? { error: 'disk I/O error' } : null),
    });
    const seated = registration('R1', { startGroup: 2, startPlace: 4, startAssignedAt: '2026-05-02T08:00:00.000Z' });
    await addRecords(page, { events: [event('E1')] });
    await connectPc(page);
    const occupant = { kind: 'registrations', id: 'R9', data: canonical(registration('R9', { name: 'Ola <i>Hansen</i>', startGroup: 2, startPlace: 4 })), revision: 99, writer: 'Hall' };
    const conflictsOf = {
      R1: { reason: 'seat', occupant },
      R2: { reason: 'duplicate_start' },
      X3: { reason: 'duplicate_result', occupant: { kind: 'results', id: 'X9', data: canonical({ resultId: 'X9', name: 'Skytter R3', exercise: 'Fin', total: 290 }), revision: 98 } },
      E2: { reason: 'missing_event' },
      E3: { reason: 'event_in_use' },
    };
    register.interpose((action) => {
      if (action.action !== 'push') return null;
      const conflicts = action.changes.filter((change) => conflictsOf[change.id])
        .map((change) => ({ kind: change.kind, id: change.id, data: null, ...conflictsOf[change.id] }));
      if (!conflicts.length) return null;
      return { status: 200, body: { accepted: [], conflicts } };
    });
    await addRecords(page, {
      events: [event('E2'), event('E3')],
      registrations: [seated, registration('R2')],
      results: [{ resultId: 'X3', registrationId: 'R3', eventId: 'E1', name: 'Skytter R3', exercise: 'Fin', total: 280 }],
    });
    await openSyncPanel(page);
    await page.waitForFunction(() => document.querySelectorAll('#pcSyncConflicts details').length === 5);
    // A closed card shows its title; its text and buttons come when it is opened.
    assert.equal(await page.locator('#pcSyncConflicts details p').count(), 0);
    await page.$$eval('#pcSyncConflicts details', (list) => list.forEach((card) => { card.open = true; }));
    await page.waitForFunction(() => [...document.querySelectorAll('#pcSyncConflicts details')].every((card) => card.querySelector('p')));
    const cards = await page.$$eval('#pcSyncConflicts details', (list) => list.map((card) => ({
      title: card.querySelector('summary').textContent,
      text: card.querySelector('p').textContent,
      buttons: [...card.querySelectorAll('button')].map((button) => button.textContent),
    })));
    assert.deepEqual(cards, [
      {
        title: 'Stevne · Stevne E2',
        text: 'Stevnet mangler i det delte registeret. Denne PC-en: Stevne E2. Delt: Slettet eller mangler.',
        buttons: ['Bruk delt versjon', 'Prøv lokal endring på nytt'],
      },
      {
        title: 'Stevne · Stevne E3',
        text: 'Stevnet har fortsatt påmeldinger eller resultater i det delte registeret. Denne PC-en: Stevne E3. Delt: Slettet eller mangler.',
        buttons: ['Bruk delt versjon', 'Prøv lokal endring på nytt'],
      },
      {
        title: 'Påmelding · Skytter R1 · Fin · Lag 2, skive 4',
        text: 'Skiven er allerede tildelt en annen utøver. Denne PC-en: Skytter R1 · Fin · Lag 2, skive 4. Delt: Slettet eller mangler. Tildelt Ola <i>Hansen</i> · Fin · Lag 2, skive 4.',
        buttons: ['Bruk delt versjon', 'Behold påmeldingen uten skive'],
      },
      {
        title: 'Påmelding · Skytter R2 · Fin',
        text: 'Utøveren har allerede en plass i dette startlaget. Denne PC-en: Skytter R2 · Fin. Delt: Slettet eller mangler.',
        buttons: ['Bruk felles påmelding'],
      },
      {
        title: 'Resultat · Skytter R3 · Fin',
        text: 'Det finnes allerede et ferdig resultat for denne påmeldingen. Denne PC-en: Skytter R3 · Fin. Delt: Skytter R3 · Fin. Tildelt Skytter R3 · Fin.',
        buttons: ['Bruk delt versjon', 'Behold denne PC-ens versjon'],
      },
    ]);
    assert.equal(await page.locator('#pcSyncConflicts i').count(), 0, 'names from other PCs are text');
    assert.match(await statusOf(page), / 0 lokale endringer venter\. 5 konflikter\./);

    // The first and the seat's card stay open; an open card stays open when the list is drawn again.
    await page.$$eval('#pcSyncConflicts details', (list) => list.forEach((card, index) => { card.open = index === 0 || index === 2; }));
    register.interpose(null);
    const seatCard = page.locator('#pcSyncConflicts details[data-key=\'["registrations","R1"]\']');
    const giveUpSeat = () => seatCard.locator('button', { hasText: 'Behold påmeldingen uten skive' }).click();

    // A database that refuses the step: the card stays, the seat stays, and the failure is shown.
    refuse = true;
    await giveUpSeat();
    await waitForStatus(page, /^disk I\/O error/);
    assert.equal(await page.locator('#pcSyncConflicts details').count(), 5);
    assert.equal(await seatCard.getAttribute('open'), '');
    assert.equal(await page.evaluate(() => registrationDatabase.find((item) => item.registrationId === 'R1').startPlace), 4);
    assert.equal(register.get('registrations', 'R1'), null);
    refuse = false;
    await giveUpSeat();
    await page.waitForFunction(() => document.querySelectorAll('#pcSyncConflicts details').length === 4);
    assert.deepEqual(await page.$$eval('#pcSyncConflicts details', (list) => list.map((card) => card.open)), [true, false, false, false]);
    await waitFor(() => register.get('registrations', 'R1'));
    const pushed = JSON.parse(register.get('registrations', 'R1').data);
    assert.equal('startGroup' in pushed || 'startPlace' in pushed || 'startAssignedAt' in pushed, false);
    const local = await page.evaluate(() => registrationDatabase.find((item) => item.registrationId === 'R1'));
    assert.equal(local.startGroup, undefined);
  });

  test('a database that refuses the step: connecting and pausing show the failure and change nothing', async () => {
    let refuse = false;
    const { page } = await freshPc({
      answer: (message) => (refuse && /^save_local_app_/.test(message.cmd) ? { error: 'database is locked' } : null),
    });
    await addRecords(page, { events: [event('E1')] });
    await openSyncPanel(page);
    await page.waitForFunction(() => !document.getElementById('pcSyncStart').disabled);
    await page.click('#pcSyncStart');
    await page.waitForSelector('#pcSyncConnect:not([disabled])');
    refuse = true;
    page.once('dialog', (dialog) => dialog.accept());
    await page.click('#pcSyncConnect');
    await waitForStatus(page, /^database is locked$/);
    assert.equal(await page.evaluate(() => stevnePcSyncStorage.meta()), null);
    assert.equal(await page.textContent('#pcSyncStart'), 'Forhåndsvis tilkobling');
    assert.equal(await storedSync(host), null);

    refuse = false;
    await page.click('#pcSyncStart');
    await page.waitForSelector('#pcSyncConnect:not([disabled])');
    page.once('dialog', (dialog) => dialog.accept());
    await page.click('#pcSyncConnect');
    await waitForStatus(page, /^Klubbdata er synkronisert\./);
    refuse = true;
    await page.click('#pcSyncPause');
    await waitForStatus(page, /^database is locked/);
    assert.equal(await page.isVisible('#pcSyncPause'), true);
    assert.equal(await page.textContent('#pcSyncStart'), 'Synkroniser nå');
    assert.equal((await storedSync(host)).paused, false);
    refuse = false;
    await page.click('#pcSyncPause');
    await waitForStatus(page, /^Synkronisering er satt på pause på denne PC-en\./);
    assert.equal(await page.textContent('#pcSyncStart'), 'Fortsett synkronisering');
    assert.equal(await page.isVisible('#pcSyncPause'), false);
    assert.equal((await storedSync(host)).paused, true);
  });
});

// Waits, in real time and without the page's timers, until `condition` answers true.
async function untilTrue(condition, timeoutMs = 20000) {
  const until = Date.now() + timeoutMs;
  while (!(await condition())) {
    if (Date.now() > until) throw new Error('condition not met in time');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

async function waitFor(condition, timeoutMs = 20000) {
  const until = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > until) throw new Error('condition not met in time');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
