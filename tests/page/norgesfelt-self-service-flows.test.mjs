// The Norgesfelt self-service against the test host, a real database and the fake web service's
// self-service and Live endpoints: allowing mobile registration and generating the event's QR
// code (the start and course limits sent), the QR dialog (its drawn code read back to the
// event's address, with its size and quiet zone), a card approved into "norgesfelt-{cardId}" (read back with sqlite3), a failed
// acknowledgement retried without a second result, each refusal of the inbox, a refusing
// database and held writes that acknowledge nothing, the seal refused while an action runs, and
// the release of held results to Live.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import jsQR from 'jsqr';
import { launchBrowser, sqlite, startHost } from './harness.mjs';
import { startFakeWebService, webServiceOriginScript } from './fixtures/fake-web-service.mjs';
import { card, installLiveService, installSelfService } from './fixtures/fake-live-service.mjs';
import { openStevne, recordDialogs, settle } from './persistence-support.mjs';

const account = {
  email: 'post@klubb.no', password: 'hemmelig', token: 'tok-1', id: 7, name: 'Klubb',
  club: { nsf_club_id: '12345', name: 'Moss PK' },
};
const remembered = { email: account.email, name: 'Klubb', token: 'tok-1', clubVerified: true, clubId: '12345', clubName: 'Moss PK' };

const eventId = '260401';
const norgesfeltEvent = (extra = {}) => ({
  id: eventId, internalName: 'NF intern', externalName: 'Norgesfelt Moss', date: '05.06.2026', time: '9.30', organizer: 'Moss PK',
  place: 'Moss', active: true, courseTemplate: 'norgesfelt', ...extra,
});
const registration = (index, extra = {}) => ({
  registrationId: `reg-${index}`, eventId, name: `Skytter ${index}`, id: `500${index}`, club: 'Moss PK', exercise: 'Fin', event: 'Norgesfelt Moss',
  ...extra,
});
const results = async (host) => {
  const text = await sqlite(host.dbPath, `SELECT data_json FROM results ORDER BY result_id`);
  return text.split('\n').filter(Boolean).map((line) => JSON.parse(line));
};
const storedEvent = async (host) => JSON.parse(await sqlite(host.dbPath, `SELECT data_json FROM events WHERE event_id = '${eventId}'`));
const registrationIds = async (host) => (await sqlite(host.dbPath, 'SELECT data_json FROM registrations')).split('\n').filter(Boolean)
  .map((line) => JSON.parse(line).registrationId);

describe('Norgesfelt self-service', () => {
  let browser;
  let service;
  let cards;
  let live;
  before(async () => {
    browser = await launchBrowser();
    service = await startFakeWebService({ account });
  });
  after(async () => {
    await browser?.close();
    await service?.close();
  });

  async function withPanel({ event = norgesfeltEvent(), registrations = [], stored = [], answer } = {}, body) {
    const host = await startHost();
    cards = installSelfService(service);
    live = installLiveService(service);
    const opened = await openStevne(browser, host, {
      init: webServiceOriginScript(service.origin), answer,
      storage: {
        'quorvalinde-events-v1': JSON.stringify([event]),
        'quorvalinde-registrations-v1': JSON.stringify(registrations),
        'quorvalinde-finalized-results-v1': JSON.stringify(stored),
      },
    });
    opened.dialogs = recordDialogs(opened.page);
    const { page } = opened;
    try {
      await page.evaluate((remember) => window.quorvalindeDesktop.invoke('save_remembered_account', { account: remember }), remembered);
      await page.reload();
      await settle(page);
      await page.waitForFunction(() => window.quorvalindeClubSession.get()?.online === true);
      await page.click('nav [data-view="settings"]');
      await page.click('[data-setting="norgesfelt-mobile-settings"]');
      await body({ host, page, opened, dialogs: opened.dialogs });
      assert.deepEqual(opened.pageErrors.map(String), []);
    } finally {
      await opened.close();
      await host.stop();
    }
  }
  const waitText = (page, selector, text) => page.waitForFunction(([where, wanted]) => document.querySelector(where)?.textContent === wanted,
    [selector, text], { timeout: 15000 });
  const cardBox = (page, cardId) => page.locator(`#nfMobileCards details[data-card-id="${cardId}"]`);
  const pressOnCard = async (page, cardId, name) => {
    const box = cardBox(page, cardId);
    if (!(await box.evaluate((item) => item.open))) await box.locator('summary').click();
    await box.getByRole('button', { name }).click();
  };

  test('allowing mobile registration, generating the QR code and showing it', async () => {
    await withPanel({}, async ({ host, page }) => {
      await waitText(page, '#nfQrMessage', 'Egenregistrering er deaktivert.');
      assert.equal(await page.textContent('#nfQrEvent option'), '#260401 · Norgesfelt Moss');
      assert.equal(await page.isHidden('#nfQrGenerate'), true, 'no actions while it is not allowed');
      await page.click('#nfQrToggle');
      await waitText(page, '#nfQrMessage', 'Egenregistrering er aktivert. Du kan nå generere QR-koden.');
      assert.equal((await storedEvent(host)).norgesfeltMobileEnabled, true);
      assert.equal(cards.actionsNamed('set_enabled').length, 0, 'an event not set up is not told');
      assert.equal(await page.textContent('#nfQrToggle'), 'Deaktiver egenregistrering');

      await page.click('#nfQrGenerate');
      await waitText(page, '#nfQrMessage', 'QR-koden er klar. Mobilregistreringen er åpen i seks timer fra stevnestart.');
      const [generated] = cards.actionsNamed('event_qr');
      assert.equal(generated.scoreVersion, 2);
      assert.equal(generated.courseSettings.start, '2026-06-05T09:30');
      assert.deepEqual(Object.keys(generated.courseSettings), ['id', 'name', 'number', 'start', 'courses']);
      assert.deepEqual(generated.courseSettings.courses.Fin, {
        hits: [6, 6, 6, 6, 6, 6, 6, 6], targets: [2, 6, 5, 3, 2, 5, 3, 6], zones: [6, 6, 6, 6, 6, 6, 6, 6],
      });
      const stored = await storedEvent(host);
      assert.deepEqual([stored.norgesfeltMobileEnabled, stored.norgesfeltSelfService, stored.norgesfeltEventQr], [true, true, true]);
      assert.equal(await page.textContent('#nfQrGenerate'), 'Oppdater QR-oppsett');
      assert.equal(await page.isVisible('#nfQrShow'), true);

      await page.click('#nfQrShow');
      await page.waitForFunction(() => document.getElementById('nfQrDialog').open);
      // The start the service answers ("2026-06-05T09:30", in this machine's zone, as the browser reads
      // it) in the short date and time of Oslo.
      const start = new Intl.DateTimeFormat('nb-NO', { dateStyle: 'short', timeStyle: 'short', timeZone: 'Europe/Oslo' })
        .format(new Date('2026-06-05T09:30'));
      assert.match(start, /^05\.06\.2026, \d\d:\d\d$/);
      assert.equal(await page.textContent('#nfQrDialog .nf-qr-lines'), `Norgesfelt Moss · Stevnenummer 260401 · ${start}`);
      assert.match(await page.getAttribute('#nfQrDialog .nf-qr-image', 'src'), /^data:image\/gif;base64,/);
      assert.equal(await page.getAttribute('#nfQrDialog .nf-qr-image', 'alt'), 'Felles QR-kode for stevnet');
      const drawn = await page.evaluate(async () => {
        const image = document.querySelector('#nfQrDialog .nf-qr-image');
        await image.decode();
        const canvas = document.createElement('canvas');
        canvas.width = image.naturalWidth;
        canvas.height = image.naturalHeight;
        const context = canvas.getContext('2d');
        context.drawImage(image, 0, 0);
        return { width: canvas.width, height: canvas.height, data: [...context.getImageData(0, 0, canvas.width, canvas.height).data] };
      });
      const decoded = jsQR(Uint8ClampedArray.from(drawn.data), drawn.width, drawn.height);
      const address = `${service.origin}/norgesfelt/#stevne=T1`;
      assert.equal(decoded?.data, address);
      // The smallest version that holds the address at error correction M (type 0 = automatic),
      // each module 8 pixels, inside a 32-pixel white margin.
      assert.equal(decoded.version, address.length <= 42 ? 3 : 4);
      const modules = 17 + 4 * decoded.version;
      assert.deepEqual([drawn.width, drawn.height], [modules * 8 + 2 * 32, modules * 8 + 2 * 32]);
      const dark = (x, y) => drawn.data[(y * drawn.width + x) * 4] < 128;
      const margin = [];
      for (let at = 0; at < drawn.width; at += 1) margin.push(dark(at, 31), dark(31, at), dark(at, drawn.height - 32));
      assert.equal(margin.includes(true), false, 'the margin is white');
      // The finder pattern's corner module begins at (32, 32) and is 8 pixels wide.
      assert.deepEqual([dark(32, 32), dark(39, 39), dark(40, 40), dark(48, 48)], [true, true, false, true]);
      // Error correction M, read from the format bits beside the top left finder pattern
      // (masked with 0x5412; the two high bits are 00 for M, 01 L, 11 Q, 10 H).
      const moduleDark = (x, y) => dark(32 + x * 8 + 4, 32 + y * 8 + 4);
      let format = 0;
      for (const [x, y] of [[0, 8], [1, 8], [2, 8], [3, 8], [4, 8], [5, 8], [7, 8], [8, 8], [8, 7], [8, 5], [8, 4], [8, 3], [8, 2], [8, 1], [8, 0]]) {
        format = (format << 1) | (moduleDark(x, y) ? 1 : 0);
      }
      assert.equal(((format ^ 0x5412) >> 13) & 3, 0, 'error correction M');
      // A second generation updates the configuration.
      await page.evaluate(() => document.getElementById('nfQrDialog').close());
      await page.click('#nfQrGenerate');
      await page.waitForFunction(() => !document.getElementById('nfQrGenerate').disabled);
      assert.equal(cards.actionsNamed('event_update').length, 1);
    });
  });

  test('a card approved into a result; a failed acknowledgement retried without a second result', async () => {
    await withPanel({ registrations: [registration(1), registration(2)] }, async ({ host, page }) => {
      cards.setCards(eventId, [card('c1', { registrationId: 'reg-1', athlete: 'Skytter 1', note: '<b>Bom på hold 2</b>' })]);
      cards.refuse.ack = { status: 503, body: { error: 'Tjenesten er midlertidig utilgjengelig.' } };
      await page.click('#nfMobileRefresh');
      await cardBox(page, 'c1').waitFor();
      assert.equal(await cardBox(page, 'c1').locator('summary').textContent(), 'Skytter 1 · FinTil godkjenning');
      assert.equal(await cardBox(page, 'c1').locator('.nf-card-note').textContent(), '<b>Bom på hold 2</b>', 'phone text set as text');
      // With QUORVALINDE_SCREENSHOT_DIR set, the inbox with its open card in both themes.
      if (process.env.QUORVALINDE_SCREENSHOT_DIR) {
        await cardBox(page, 'c1').locator('summary').click();
        for (const theme of ['light', 'dark']) {
          await page.evaluate((wanted) => document.querySelector(`input[name="appearance-theme"][value="${wanted}"]`).click(), theme);
          await page.locator('#nfMobileInbox').screenshot({ path: `${process.env.QUORVALINDE_SCREENSHOT_DIR}/norgesfelt-innboks-${theme}.png` });
        }
        await cardBox(page, 'c1').locator('summary').click();
      }
      await pressOnCard(page, 'c1', 'Godkjenn og registrer');
      await waitText(page, '#nfMobileMessage', 'Tjenesten er midlertidig utilgjengelig.');
      const first = await results(host);
      assert.deepEqual(first.map((item) => item.resultId), ['norgesfelt-c1']);
      assert.deepEqual([first[0].points, first[0].zones, first[0].norgesfeltPublishPending, first[0].registrationId],
        [16 + 14, 16, true, 'reg-1']);
      assert.deepEqual(await registrationIds(host), ['reg-2'], 'the registration leaves with its result');
      assert.equal(cards.actionsNamed('ack').length, 1);
      assert.equal(await cardBox(page, 'c1').locator('summary .nf-state').textContent(), 'Godkjent, venter på lagring');

      cards.refuse.ack = null;
      await pressOnCard(page, 'c1', 'Lagre godkjent resultat');
      await waitText(page, '#nfMobileMessage', 'Resultatet er godkjent. Du kan redigere og publisere det fra Resultatliste.');
      assert.deepEqual((await results(host)).map((item) => item.resultId), ['norgesfelt-c1'], 'no second result');
      assert.equal(cards.actionsNamed('approve').length, 1, 'the second attempt only acknowledges');
      assert.equal(cards.actionsNamed('ack').length, 2);
      assert.equal(await cardBox(page, 'c1').locator('summary .nf-state').textContent(), 'Registrert');
    });
  });

  test('each refusal of the inbox, held writes and a refusing database acknowledge nothing, the seal waits', async () => {
    let refuse = false;
    const answer = (message) => (refuse && message.cmd.startsWith('save_local_app_') ? { error: 'disk I/O error' } : null);
    const stored = [{ resultId: 'norgesfelt-c1', eventId, registrationId: 'reg-1', name: 'Skytter 1', id: '5001', club: 'Moss PK',
      exercise: 'Fin', norgesfeltCardId: 'c1', norgesfeltRevision: 1, points: 40, zones: 20, status: '' }];
    await withPanel({ registrations: [registration(2), registration(3), registration(4)], stored, answer }, async ({ host, page }) => {
      const scores = { hits: [1, 1, 1, 1, 1, 1, 1, 1], targets: [1, 1, 1, 1, 1, 1, 1, 1], zones: [1, 1, 7, 1, 1, 1, 1, 1] };
      cards.setCards(eventId, [
        card('c1', { revision: 2, registrationId: 'reg-1', athlete: 'Skytter 1' }),
        card('c2', { registrationId: 'reg-2', athlete: 'Skytter 2', scores }),
        card('c3', { registrationId: 'reg-3', athlete: 'Skytter 3' }),
        card('c4', { registrationId: 'reg-4', athlete: 'Skytter 4' }),
      ]);
      await page.evaluate(() => drafts.push({ eventId: '260401', registrationId: 'reg-3', name: 'Skytter 3', exercise: 'Fin' }));
      await page.click('#nfMobileRefresh');
      await cardBox(page, 'c4').waitFor();
      for (const [cardId, text] of [
        ['c1', 'Det finnes allerede et lokalt resultat for denne påmeldingen. Det blir ikke overskrevet.'],
        ['c2', 'Resultatet passer ikke med gjeldende løypegrenser.'],
        ['c3', 'Det finnes en lokal kladd for samme utøver og øvelse. Kontroller kladden før du godkjenner.'],
      ]) {
        await pressOnCard(page, cardId, 'Godkjenn og registrer');
        await waitText(page, '#nfMobileMessage', text);
      }
      assert.equal(cards.actionsNamed('approve').length, 0, 'nothing refused reached the service');
      await pressOnCard(page, 'c4', 'Send tilbake');
      await waitText(page, '#nfMobileMessage', 'Oppgi hva utøveren skal rette.');
      assert.equal(await page.evaluate(() => document.activeElement?.classList.contains('nf-return-reason')), true);

      // A refusing database: no result, the registration back, nothing acknowledged.
      refuse = true;
      await pressOnCard(page, 'c4', 'Godkjenn og registrer');
      await page.waitForFunction(() => /disk I\/O error/.test(document.getElementById('nfMobileMessage').textContent));
      assert.equal(await page.evaluate(() => finalizedResults.some((item) => item.resultId === 'norgesfelt-c4')), false);
      assert.equal(await page.evaluate(() => registrationDatabase.some((item) => item.registrationId === 'reg-4')), true);
      assert.equal(cards.actionsNamed('ack').length, 0);
      refuse = false;

      // Held writes (a restore under way): the approved card is neither stored nor acknowledged.
      await page.evaluate(() => { window.releaseHold = null; holdSqliteWritesFor(() => new Promise((resolve) => { window.releaseHold = resolve; })); });
      await pressOnCard(page, 'c4', 'Lagre godkjent resultat');
      await waitText(page, '#nfMobileMessage', 'Den lokale databasen er opptatt med gjenoppretting eller tilbakestilling. Resultatet er ikke lagret. Prøv igjen etterpå.');
      assert.equal(cards.actionsNamed('ack').length, 0);
      await page.evaluate(() => window.releaseHold(null));
      await page.waitForFunction(() => suppressSqliteWrites === false);
      await pressOnCard(page, 'c4', 'Lagre godkjent resultat');
      await waitText(page, '#nfMobileMessage', 'Resultatet er godkjent. Du kan redigere og publisere det fra Resultatliste.');
      assert.deepEqual((await results(host)).map((item) => item.resultId), ['norgesfelt-c1', 'norgesfelt-c4']);

      // The seal is refused while an action of the inbox runs.
      let release;
      cards.refuse.list = () => new Promise((resolve) => { release = () => resolve({ status: 200, body: { cards: [] } }); });
      await page.click('#nfMobileRefresh');
      await page.waitForFunction(() => document.getElementById('nfMobileRefresh').disabled);
      const sealed = await page.evaluate(() => stevneSealNorgesfeltMobile({ ...eventDatabase[0], norgesfeltSelfService: true })
        .then(() => 'sealed', (failure) => failure.message));
      assert.equal(sealed, 'Vent til mobilregistreringen er ferdig før du sluttfører stevnet.');
      release();
    });
  });

  test("the event form's choice, and what the service is told when a set-up event changes, is deleted or reopened", async () => {
    const setUp = norgesfeltEvent({ norgesfeltMobileEnabled: true, norgesfeltSelfService: true, norgesfeltEventQr: true });
    await withPanel({ event: setUp }, async ({ page }) => {
      await page.click('nav [data-view="events"]');
      await page.click('.events-menu [data-event-panel="createEvent"]');
      await page.locator(`.event-registry-row[data-event-id="${eventId}"]`).getByRole('button', { name: 'Rediger' }).click();
      await page.waitForFunction(() => document.getElementById('norgesfeltMobileEnabledYes').checked);
      assert.equal(await page.isVisible('#norgesfeltMobileEnabledYes'), true, 'shown for a Norgesfelt event');
      assert.equal(await page.evaluate(() => stevneNorgesfeltMobileEvent.read({ courseTemplate: 'norgesfelt' })), true);
      assert.equal(await page.evaluate(() => stevneNorgesfeltMobileEvent.read({ courseTemplate: 'field' })), false);
      await page.selectOption('#eventTypeChoice', 'field');
      assert.equal(await page.isHidden('#norgesfeltMobileEnabledYes'), true, 'hidden for another type');

      const told = async (change) => {
        cards.actions.length = 0;
        await page.evaluate(async (changed) => {
          const existing = eventDatabase[0];
          await stevneNorgesfeltMobileEvent.update(existing, { ...existing, ...changed });
        }, change);
        return cards.actions.map(({ action, enabled, courseSettings }) => [action, enabled ?? courseSettings?.start ?? null]);
      };
      assert.deepEqual(await told({ active: false }), [['set_enabled', false]]);
      assert.deepEqual(await told({ date: '06.06.2026', time: '10.15' }), [['event_update', '2026-06-06T10:15']]);
      assert.deepEqual(await told({ place: 'Rygge' }), [], 'a change that is not the service\'s tells nothing');
      assert.equal(await page.evaluate(() => stevneNorgesfeltMobileEvent.update({ ...eventDatabase[0], norgesfeltSelfService: false },
        { ...eventDatabase[0], active: false })), null, 'an event not set up is not told');
      cards.actions.length = 0;
      await page.evaluate(async () => {
        await stevneNorgesfeltMobileEvent.beforeDelete(eventDatabase[0]);
        await stevneReopenNorgesfeltMobile(eventDatabase[0]);
        await stevneSealNorgesfeltMobile(eventDatabase[0]);
      });
      assert.deepEqual(cards.actions.map(({ action, remove }) => [action, remove ?? null]),
        [['seal', true], ['reopen', null], ['seal', null]]);
    });
  });

  test('the release section follows changes made while the result list is hidden, once the list is shown', async () => {
    const held = (index, pending) => ({ resultId: `norgesfelt-c${index}`, eventId, registrationId: `reg-${index}`, name: `Skytter ${index}`,
      id: '', club: 'Moss PK', exercise: 'Fin', values: { hits: Array(8).fill('1'), targets: Array(8).fill('1'), zones: Array(8).fill('1') },
      points: 16, zones: 8, status: '', norgesfeltCardId: `c${index}`, norgesfeltRevision: 1, norgesfeltPublishPending: pending });
    await withPanel({ stored: [held(1, false)] }, async ({ page }) => {
      const section = () => page.evaluate(() => ({ hidden: document.getElementById('nfRelease').hidden,
        choices: [...document.getElementById('nfReleaseEvent').options].map((option) => option.value) }));
      await page.click('nav [data-view="display"]');
      assert.deepEqual(await section(), { hidden: true, choices: [] });
      // Each case: the held mark set or taken off while "Påmelding" is shown, the participants
      // announced, then the list shown.
      for (const [pending, expected] of [[true, { hidden: false, choices: [eventId] }], [false, { hidden: true, choices: [] }]]) {
        await page.click('nav [data-view="registration"]');
        await page.evaluate((mark) => {
          finalizedResults[0].norgesfeltPublishPending = mark;
          window.dispatchEvent(new Event(quorvalindePage.events.participantsChanged));
        }, pending);
        await page.click('nav [data-view="display"]');
        assert.deepEqual(await section(), expected, `held ${pending}`);
      }
    });
  });

  test('held mobile results are released to Live, and a completed event sends its final board', async () => {
    const published = norgesfeltEvent({ livePublication: { accountId: '7', snapshot: '', results: true }, liveEnabled: true });
    const held = (index) => ({ resultId: `norgesfelt-c${index}`, eventId, registrationId: `reg-${index}`, name: `Skytter ${index}`,
      id: '', club: 'Moss PK', exercise: 'Fin', values: { hits: Array(8).fill('1'), targets: Array(8).fill('1'), zones: Array(8).fill('1') },
      points: 16, zones: 8, status: '', norgesfeltCardId: `c${index}`, norgesfeltRevision: 1, norgesfeltPublishPending: true });
    await withPanel({ event: published, stored: [held(1), held(2)] }, async ({ host, page, dialogs }) => {
      await page.click('nav [data-view="display"]');
      await page.waitForFunction(() => !document.getElementById('nfRelease').hidden);
      const boardsBefore = live.boardsOf(eventId).length;
      const startsBefore = boardsBefore ? live.boardsOf(eventId).at(-1).starts : 0;
      assert.equal(startsBefore, 0, 'held results are not on the board');
      await page.click('#nfReleaseButton');
      await page.waitForFunction(() => document.getElementById('nfRelease').hidden);
      assert.equal(dialogs.seen.at(-1), 'Frigi 2 mobilresultat for Norgesfelt Moss · Stevnenummer 260401 til Live?');
      assert.equal((await results(host)).some((item) => item.norgesfeltPublishPending), false);
      const deadline = Date.now() + 15000;
      while (!live.boardsOf(eventId).some((board) => board.starts === 2) && Date.now() < deadline) await page.waitForTimeout(20);
      assert.equal(live.boardsOf(eventId).at(-1).starts, 2);
    });
  });
});
