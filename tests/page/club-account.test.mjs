// The club account on the page against the test host (the real remembered-account commands
// over a temporary data folder) and a fake web service on loopback: signing in from either
// form with what the service answers, both forms kept in step, the remembered account
// restored at start (local at once, confirmed on the net), expiry on a 401 from any client,
// the confirmation every minute, offline sign-in and sign-out, and a native side that refuses
// to store. The password never reaches the native side; outside names are shown as text.
import { after, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startHost } from './harness.mjs';
import { startFakeWebService, webServiceOriginScript } from './fixtures/fake-web-service.mjs';
import { openStevne } from './persistence-support.mjs';

const account = {
  email: 'post@klubb.no', password: 'hemmelig', token: 'tok-1', id: 7, name: 'Klubb',
  club: { nsf_club_id: '12345', name: 'Skytterlag' },
};
const prompt = 'Bruk klubbkontoen du har på quorvalinde.no.';
const expiredText = 'Nettøkten er utløpt. Logg inn på nytt med klubbkontoen.';

const overview = (fields = {}) => ({
  status: 200,
  body: { account: { account_type: 'club', id: 7, name: 'Klubb', ...fields.account }, club: fields.club === undefined ? account.club : fields.club },
});

describe('the club account', () => {
  let host;
  let browser;
  let service;
  let pages = [];

  before(async () => {
    host = await startHost();
    browser = await launchBrowser();
    service = await startFakeWebService({ account });
  });
  after(async () => {
    await browser?.close();
    await host?.stop();
    await service?.close();
  });
  beforeEach(async () => {
    for (const opened of pages) await opened.close();
    pages = [];
    service.forget('/api/login.php');
    service.forget('/api/portal-overview.php');
    service.answer('/api/health.php', { status: 200, body: { status: 'ok' } });
    service.clearRequests();
  });

  const invoke = (page, command, args = {}) => page.evaluate(([c, a]) => window.quorvalindeDesktop.invoke(c, a), [command, args]);
  const remembered = (page) => invoke(page, 'load_remembered_account');

  // Opens the application page with `remember` stored first (null: no remembered account) and
  // waits until the client has read it.
  async function open({ remember = null, answer } = {}) {
    const opened = await openStevne(browser, host, { init: webServiceOriginScript(service.origin), answer });
    pages.push(opened);
    opened.page.setDefaultTimeout(20000);
    await invoke(opened.page, 'save_remembered_account', { account: remember });
    await opened.page.reload();
    await started(opened.page);
    return opened;
  }
  const started = (page) => page.waitForFunction(() => !document.getElementById('activationEmail').disabled
    && !document.getElementById('startClubEmail').disabled);

  // What both forms and the club fields show.
  const shown = (page) => page.evaluate(() => {
    const byId = (id) => document.getElementById(id);
    const session = window.quorvalindeClubSession.get();
    return {
      konto: byId('activationLoginStatus').textContent,
      start: byId('startClubStatus').textContent,
      signedIn: [byId('activationLoginStatus').classList.contains('signed-in'), byId('startClubStatus').classList.contains('signed-in')],
      fieldsHidden: [document.querySelector('.activation-login-fields').hidden, document.querySelector('#startClubLogin .club-login-fields').hidden],
      logoutShown: [!byId('activationLogoutButton').hidden, !byId('startClubLogoutButton').hidden],
      clubId: byId('accountClubId').value,
      clubName: byId('accountClubName').value,
      dataClubId: byId('accountClubName').dataset.clubId ?? null,
      readOnly: [byId('accountClubId').readOnly, byId('accountClubName').readOnly],
      verifiedRow: document.querySelector('.account-club-search').classList.contains('club-verified'),
      session: session && { ...session },
      frozen: session ? Object.isFrozen(session) : null,
    };
  });

  async function openKonto(page) {
    await page.click('header nav [data-view="settings"]');
    await page.click('.settings-menu [data-setting="account"]');
  }

  async function signIn(page, { form = 'konto', email = account.email, password = account.password } = {}) {
    const [emailId, passwordId, buttonId] = form === 'konto'
      ? ['activationEmail', 'activationPassword', 'activationLoginButton']
      : ['startClubEmail', 'startClubPassword', 'startClubLoginButton'];
    if (form === 'konto') await openKonto(page);
    await page.fill(`#${emailId}`, email);
    await page.fill(`#${passwordId}`, password);
    await page.click(`#${buttonId}`);
    await page.waitForFunction(() => !document.getElementById('activationEmail').disabled
      && document.getElementById('activationLoginStatus').textContent !== 'Kontrollerer kontoen …');
  }

  test('signing in shows what the web service answered, in both forms', async (t) => {
    const cases = [
      {
        name: 'a club account with a five-digit club number',
        konto: 'Innlogget med klubbID 12345',
        expect: (state) => {
          assert.deepEqual([state.clubId, state.clubName, state.dataClubId], ['12345', 'Skytterlag', '12345']);
          assert.deepEqual(state.readOnly, [true, true]);
          assert.equal(state.verifiedRow, true);
          assert.deepEqual(state.signedIn, [true, true]);
          assert.deepEqual(state.fieldsHidden, [true, true]);
          assert.deepEqual(state.logoutShown, [true, true]);
          assert.equal(state.frozen, true);
          assert.deepEqual(state.session, {
            email: account.email, name: 'Klubb', token: 'tok-1', clubVerified: true, clubId: '12345', clubName: 'Skytterlag',
            online: true, accountId: '7', club: account.club,
          });
        },
        stored: { email: account.email, name: 'Klubb', token: 'tok-1', clubVerified: true, clubId: '12345', clubName: 'Skytterlag' },
      },
      {
        name: 'a club number of four digits',
        overview: overview({ club: { nsf_club_id: '1234', name: 'Liten klubb' } }),
        konto: 'Innlogget som Klubb',
        expect: (state) => {
          assert.deepEqual([state.clubId, state.dataClubId], ['', null]);
          assert.deepEqual(state.readOnly, [false, false]);
          assert.equal(state.verifiedRow, false);
          assert.equal(state.session.clubId, '');
        },
        stored: { email: account.email, name: 'Klubb', token: 'tok-1', clubVerified: true, clubName: 'Liten klubb' },
      },
      {
        name: 'a login answer without token',
        login: { status: 200, body: { account: { name: 'Klubb' } } },
        konto: 'Kunne ikke logge inn: Serveren ga ingen gyldig innlogging.',
        expect: (state) => assert.equal(state.session, null),
        stored: null,
      },
      {
        name: 'a personal account',
        overview: overview({ account: { account_type: 'person' } }),
        konto: 'Kunne ikke logge inn: Logg inn med en klubbkonto i Quorvalinde.',
        expect: (state) => assert.equal(state.session, null),
        stored: null,
      },
      {
        name: 'a wrong password',
        password: 'feil',
        konto: 'Kunne ikke logge inn: Feil e-post eller passord.',
        expect: (state) => { assert.equal(state.session, null); assert.deepEqual(state.fieldsHidden, [false, false]); },
        stored: null,
      },
      {
        name: 'a failure without a text of its own',
        login: { status: 503, body: 'nede' },
        konto: 'Kunne ikke logge inn: Serveren svarte med 503',
        expect: (state) => assert.equal(state.session, null),
        stored: null,
      },
    ];
    for (const c of cases) {
      await t.test(c.name, async () => {
        if (c.login) service.answer('/api/login.php', c.login);
        else service.forget('/api/login.php');
        if (c.overview) service.answer('/api/portal-overview.php', c.overview);
        else service.forget('/api/portal-overview.php');
        service.clearRequests();
        const { page } = await open();
        await signIn(page, { email: `  ${account.email} `, password: c.password ?? account.password });
        const state = await shown(page);
        assert.equal(state.konto, c.konto);
        assert.equal(state.start, c.konto);
        c.expect(state);
        assert.deepEqual(await remembered(page), c.stored);
        assert.equal(await page.inputValue('#activationPassword'), '');
        const [login] = service.requestsTo('/api/login.php');
        assert.deepEqual(JSON.parse(login.body), { email: account.email, password: c.password ?? account.password });
        if (state.session) {
          assert.equal(service.requestsTo('/api/portal-overview.php')[0].headers.authorization, 'Bearer tok-1');
          assert.equal(await page.evaluate(() => document.activeElement.id), 'activationLogoutButton');
        }
        await page.close();
      });
    }
  });

  test('the start page signs in, the Konto form follows, and signing out forgets the account', async () => {
    const { page, commands } = await open();
    assert.equal(await page.isVisible('#startClubLogin'), true);
    assert.equal(await page.textContent('#startClubStatus'), '');
    assert.equal(await page.textContent('#activationLoginStatus'), prompt);
    await signIn(page, { form: 'start' });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'startClubLogoutButton');
    let state = await shown(page);
    assert.deepEqual([state.konto, state.start], ['Innlogget med klubbID 12345', 'Innlogget med klubbID 12345']);
    // The password never reaches the native side.
    const saves = commands.calls.filter((call) => call.cmd === 'save_remembered_account');
    assert.ok(saves.length > 0);
    for (const call of saves) assert.equal(JSON.stringify(call.args).includes(account.password), false);

    await page.click('#startClubLogoutButton');
    await page.waitForFunction(() => window.quorvalindeClubSession.get() === null);
    state = await shown(page);
    assert.deepEqual([state.konto, state.start], [prompt, '']);
    assert.deepEqual(state.logoutShown, [false, false]);
    assert.deepEqual([state.clubId, state.clubName, state.dataClubId, state.verifiedRow], ['', '', null, false]);
    assert.deepEqual(state.readOnly, [false, false]);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'startClubEmail');
    assert.equal(await remembered(page), null);
  });

  test('a remembered account is shown at once and confirmed on the net', async (t) => {
    const verified = { email: account.email, name: 'Klubb', token: 'tok-1', clubVerified: true, clubId: '12345', clubName: 'Skytterlag' };
    const cases = [
      {
        name: 'verified, confirmed with a changed club name',
        remember: verified,
        overview: overview({ club: { nsf_club_id: '12345', name: 'Skytterlaget' } }),
        local: 'Innlogget lokalt som Klubb.',
        text: 'Innlogget med klubbID 12345',
        online: true,
        stored: { ...verified, clubName: 'Skytterlaget' },
      },
      {
        name: 'verified, the token refused',
        remember: verified,
        overview: { status: 401, body: { error: 'Utløpt' } },
        local: 'Innlogget lokalt som Klubb.',
        text: expiredText,
        online: false,
        stored: { ...verified, token: null },
      },
      {
        name: 'verified, the service unreachable',
        remember: verified,
        overview: { status: 500, body: {} },
        local: 'Innlogget lokalt som Klubb.',
        text: 'Innlogget lokalt som Klubb.',
        online: false,
        stored: verified,
      },
      {
        name: 'verified, now a personal account',
        remember: verified,
        overview: overview({ account: { account_type: 'person' } }),
        local: 'Innlogget lokalt som Klubb.',
        text: 'Logg inn med en klubbkonto i Quorvalinde.',
        session: null,
        stored: null,
      },
      {
        name: 'not verified and without token',
        remember: { email: account.email, name: '', token: null, clubVerified: false },
        text: 'Bekreft klubbinnloggingen på nett.',
        session: null,
        stored: { email: account.email, name: '', token: null, clubVerified: false },
      },
      {
        name: 'verified without a name and without token',
        remember: { email: account.email, name: '', token: null, clubVerified: true },
        text: `Innlogget lokalt som ${account.email}.`,
        online: false,
        stored: { email: account.email, name: '', token: null, clubVerified: true },
      },
    ];
    for (const c of cases) {
      await t.test(c.name, async () => {
        // The overview waits until the test has seen the local session.
        let release;
        const held = new Promise((resolve) => { release = resolve; });
        service.answer('/api/portal-overview.php', async () => { await held; return c.overview; });
        const opened = await openStevne(browser, host, { init: webServiceOriginScript(service.origin) });
        pages.push(opened);
        const { page } = opened;
        page.setDefaultTimeout(20000);
        await invoke(page, 'save_remembered_account', { account: c.remember });
        await page.reload();
        await page.waitForFunction((text) => document.getElementById('activationLoginStatus').textContent === text, c.local ?? c.text);
        assert.equal(await page.inputValue('#activationEmail'), account.email);
        assert.equal(await page.inputValue('#startClubEmail'), account.email);
        if (c.local) {
          // The forms wait for the confirmation at start.
          assert.equal(await page.isDisabled('#activationLoginButton'), true);
          const state = await shown(page);
          assert.equal(state.konto, c.local);
          assert.equal(state.session.online, false);
          assert.equal(state.session.token, 'tok-1');
          assert.deepEqual(state.signedIn, [true, false]);
        }
        release();
        await started(page);
        await page.waitForFunction((text) => document.getElementById('activationLoginStatus').textContent === text, c.text);
        const state = await shown(page);
        if (c.session === null) assert.equal(state.session, null);
        else assert.equal(state.session.online, c.online);
        // Every store went through: wait for the file to say what it should.
        await page.waitForFunction(async (expected) => JSON.stringify(await window.quorvalindeDesktop.invoke('load_remembered_account', {})) === expected,
          JSON.stringify(c.stored));
        await page.close();
      });
    }
  });

  test('a 401 from any client expires the online session once; a local session stays', async () => {
    const { page } = await open();
    await signIn(page);
    service.answer('/api/sync.php', { status: 401, body: {} });
    const asked = () => page.evaluate(() => window.quorvalindeWebService
      .request('/api/sync.php', { session: window.quorvalindeClubSession.get() }).then(() => 'ok', (failure) => failure.status));
    assert.equal(await asked(), 401);
    const state = await shown(page);
    assert.equal(state.konto, expiredText);
    assert.deepEqual([state.session.online, state.session.token, state.session.clubId], [false, null, '12345']);
    assert.equal('accountId' in state.session, false);
    assert.deepEqual(state.fieldsHidden, [false, false]);
    assert.deepEqual(state.signedIn, [true, false]);
    await page.waitForFunction(async () => (await window.quorvalindeDesktop.invoke('load_remembered_account', {}))?.token === null);
    const before = await page.evaluate(() => window.quorvalindeClubSession.get());
    assert.equal(await asked(), 401);
    assert.equal(await page.evaluate((earlier) => JSON.stringify(window.quorvalindeClubSession.get()) === JSON.stringify(earlier), before), true);
    assert.equal(await page.textContent('#activationLoginStatus'), expiredText);
    // Signing in again makes it online once more.
    await signIn(page);
    assert.equal(await page.textContent('#activationLoginStatus'), 'Innlogget med klubbID 12345');
    assert.equal((await remembered(page)).token, 'tok-1');
  });

  test('the session is confirmed every minute while a form is on screen; a 401 then expires it', async () => {
    const opened = await openStevne(browser, host, { init: webServiceOriginScript(service.origin) });
    pages.push(opened);
    const { page } = opened;
    page.setDefaultTimeout(20000);
    await page.clock.install({ time: new Date('2026-05-01T08:00:00Z') });
    await invoke(page, 'save_remembered_account', { account: null });
    await page.reload();
    await started(page);
    await signIn(page);
    service.clearRequests();
    await page.clock.runFor(59000);
    assert.equal(service.requestsTo('/api/portal-overview.php').length, 0);
    // The minute's check finds a minute passed since the sign-in at its next tick at the latest.
    await page.clock.runFor(62000);
    await new Promise((resolve) => { const wait = () => (service.requestsTo('/api/portal-overview.php').length ? resolve() : setTimeout(wait, 10)); wait(); });
    assert.equal(service.requestsTo('/api/portal-overview.php')[0].headers.authorization, 'Bearer tok-1');
    assert.equal(await page.textContent('#activationLoginStatus'), 'Innlogget med klubbID 12345');

    service.answer('/api/portal-overview.php', { status: 401, body: {} });
    await page.clock.runFor(121000);
    await page.waitForFunction((text) => document.getElementById('activationLoginStatus').textContent === text, expiredText);
    assert.equal(await page.evaluate(() => window.quorvalindeClubSession.get().online), false);
  });

  test('offline: signing in is refused with its text, signing out forgets the account', async () => {
    const { page, context } = await open({
      remember: { email: account.email, name: 'Klubb', token: null, clubVerified: true, clubId: '12345', clubName: 'Skytterlag' },
    });
    await context.setOffline(true);
    await page.waitForFunction(() => !navigator.onLine);
    await page.click('#startClubLogoutButton');
    await page.waitForFunction(() => window.quorvalindeClubSession.get() === null);
    assert.equal(await page.textContent('#activationLoginStatus'), prompt);
    assert.equal(await remembered(page), null);
    await page.fill('#startClubEmail', account.email);
    await page.fill('#startClubPassword', account.password);
    await page.click('#startClubLoginButton');
    await page.waitForFunction(() => document.getElementById('startClubStatus').textContent === 'Koble til internett for å logge inn.');
    assert.equal(service.requestsTo('/api/login.php').length, 0);
    await context.setOffline(false);
  });

  test('a native side that refuses to store is told, and nothing is shown as done', async () => {
    let refuse = false;
    const { page } = await open({
      answer: (message) => (refuse && message.cmd === 'save_remembered_account' ? { error: 'No space left on device' } : null),
    });
    refuse = true;
    await signIn(page);
    assert.equal(await page.textContent('#activationLoginStatus'), 'Innlogget som Klubb. Kunne ikke lagre innloggingen på denne PC-en.');
    assert.equal(await page.evaluate(() => window.quorvalindeClubSession.get().online), true);
    await page.click('#activationLogoutButton');
    await page.waitForFunction(() => document.getElementById('activationLoginStatus').textContent
      === 'Kunne ikke fjerne den lagrede innloggingen. Prøv å logge ut igjen.');
    assert.equal(await page.evaluate(() => window.quorvalindeClubSession.get()?.online), true);
    assert.equal(await page.isVisible('#activationLogoutButton'), true);

    // An expiry whose store is refused says so after the expiry text.
    service.answer('/api/sync.php', { status: 401, body: {} });
    await page.evaluate(() => window.quorvalindeWebService.request('/api/sync.php', { session: window.quorvalindeClubSession.get() }).catch(() => null));
    await page.waitForFunction((text) => document.getElementById('activationLoginStatus').textContent === text,
      `${expiredText} Kunne ikke oppdatere lagret innlogging.`);
    refuse = false;
  });

  test('names from the web service are shown as text', async () => {
    const hostile = '<img src="x" onerror="window.ran = true">';
    service.answer('/api/portal-overview.php', overview({ account: { name: hostile }, club: { nsf_club_id: '1234', name: hostile } }));
    const { page } = await open();
    await signIn(page);
    assert.equal(await page.textContent('#activationLoginStatus'), `Innlogget som ${hostile}`);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#account img, #startClubLogin img').length), 0);
    assert.equal(await page.evaluate(() => window.ran), undefined);
  });

  test('the club lookup without a club list asks for the name', async () => {
    const { page } = await open();
    await openKonto(page);
    await page.fill('#accountClubId', '12345');
    await page.press('#accountClubId', 'Enter');
    assert.equal(await page.getAttribute('#accountClubName', 'placeholder'), 'Klubboppslag er ikke tilgjengelig. Skriv klubbnavnet.');
    await page.fill('#accountClubId', '');
    await page.press('#accountClubId', 'Enter');
    assert.equal(await page.getAttribute('#accountClubName', 'placeholder'), 'Skriv klubbnavnet');
    assert.equal(await page.isDisabled('#accountClubSearch'), true);
  });
});
