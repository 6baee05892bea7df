// The athlete register in the page against the test host and a real database: manual athletes
// made in "Lokale utøvere" and edited in "Utøverregister", the row keys they get, the duplicate
// refusals, the two-step deletion with a failing write, the reset to the NSF baseline after an
// import, and names holding markup shown as text everywhere. Rows are read back with sqlite3.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, launchBrowser, sqlite } from './harness.mjs';
import { gate, openStevne, settle } from './persistence-support.mjs';

const athleteRows = (host) => sqlite(host.dbPath,
  'SELECT athlete_key, first_name, last_name, club, source, reportable FROM athletes ORDER BY athlete_key');
const storedSettings = async (host) => JSON.parse(await sqlite(host.dbPath,
  "SELECT setting_value FROM application_settings WHERE setting_key = 'local_app_state'"));
const storageKeys = ['quorvalinde-imported-nsf-athletes-v1', 'quorvalinde-manual-athletes-v1',
  'quorvalinde-athlete-overrides-v1', 'quorvalinde-deleted-local-athletes-v1'];

// Answers every yes/no question with yes and records what the page asked and told.
function recordDialogs(page) {
  const seen = [];
  page.on('dialog', async (dialog) => {
    seen.push(dialog.message());
    await dialog.accept();
  });
  return seen;
}

async function openSettingsEntry(page, setting) {
  await page.click('header nav [data-view="settings"]');
  await page.click(`.settings-menu [data-setting="${setting}"]`);
}

async function createManual(page, values) {
  await openSettingsEntry(page, 'people');
  for (const [field, value] of Object.entries(values)) await page.fill(`[data-manual-field="${field}"]`, value);
  await page.click('#addManualAthlete');
}

async function openDetails(page, rowName) {
  await page.click('header nav [data-view="athletes"]');
  await page.locator('.athlete-row', { hasText: rowName }).click();
  await page.waitForSelector('#athleteDetails:not([hidden])');
}

async function editAndSave(page, rowName, fields) {
  await openDetails(page, rowName);
  await page.click('#editAthlete');
  for (const [field, value] of Object.entries(fields)) await page.fill(`[data-athlete-field="${field}"]`, value);
  await page.click('#saveAthlete');
}

describe('athlete register', () => {
  let host;
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  async function freshPage(options = {}) {
    host = await startHost();
    const opened = await openStevne(browser, host, options);
    opened.dialogs = recordDialogs(opened.page);
    return opened;
  }

  // A fresh page whose database writes are refused while `writes.fail` is true.
  function freshPageFailingWrites(writes) {
    return freshPage({
      answer: (message) => (writes.fail && message.cmd.startsWith('save_local_app_') ? { error: 'Disken er full' } : null),
    });
  }

  async function closeAll(opened) {
    await opened?.close();
    await host?.stop();
  }

  test('a renamed manual athlete keeps its key, and the same name made again gets a key of its own', async () => {
    const opened = await freshPage();
    const { page } = opened;
    try {
      await createManual(page, { firstName: ' Ola ', lastName: 'Nordmann', club: 'Bergli', phone: '123' });
      await page.waitForFunction(() => document.querySelector('.manual-athlete-status').textContent !== '');
      assert.equal(await page.textContent('.manual-athlete-status'), 'Ola Nordmann er lagt til som lokal utøver.');
      assert.equal(await page.locator('.people-local-list .recent-highlight').count(), 1);
      assert.equal(await page.inputValue('[data-manual-field="firstName"]'), '');
      await settle(page);
      assert.equal(await athleteRows(host), 'local:ola|nordmann|bergli|Ola|Nordmann|Bergli|local|0');
      const stored = JSON.parse(await sqlite(host.dbPath, 'SELECT data_json FROM athletes'));
      assert.deepEqual(Object.keys(stored).sort(), ['address', 'birthDate', 'club', 'email', 'firstName', 'id', 'lastName',
        'localKey', 'manual', 'nsfId', 'phone', 'place', 'postcode'].sort());

      await editAndSave(page, 'Nordmann, Ola', { firstName: 'Ole' });
      await page.waitForSelector('#athleteDetails', { state: 'hidden' });
      await settle(page);
      assert.deepEqual(opened.dialogs, ['OBS: Dette lagrer lokale endringer og overstyrer synkroniserte NSF-opplysninger. Fortsette?']);

      await createManual(page, { firstName: 'ola', lastName: 'NORDMANN', club: 'bergli' });
      await settle(page);
      assert.equal(await page.textContent('.manual-athlete-status'), 'ola NORDMANN er lagt til som lokal utøver.');
      assert.equal(await athleteRows(host), [
        'local:ola|nordmann|bergli|Ole|Nordmann|Bergli|local|0',
        'local:ola|nordmann|bergli-2|ola|NORDMANN|bergli|local|0',
      ].join('\n'));

      // The same name and club once more, in any case, is refused and nothing is written.
      opened.commands.clear();
      await createManual(page, { firstName: 'OLA', lastName: 'nordmann', club: 'BERGLI' });
      await createManual(page, { firstName: 'Per', lastName: 'Berg', club: '' });
      await settle(page);
      assert.deepEqual(opened.dialogs.slice(1), ['Denne utøveren finnes allerede i registeret.',
        'Fornavn, etternavn og klubb må fylles ut for å opprette en lokal utøver.']);
      assert.equal(await page.evaluate(() => athleteRecords.length), 2);
      assert.equal((await athleteRows(host)).split('\n').length, 2);
      assert.deepEqual(opened.pageErrors.map(String), []);
    } finally {
      await closeAll(opened);
    }
  });

  test('what is typed while a new athlete is being stored stays for the next one', async () => {
    const held = { gate: null };
    const opened = await freshPage({ answer: (message) => (held.gate && message.cmd.startsWith('save_local_app_') ? held.gate.promise : null) });
    const { page } = opened;
    try {
      held.gate = gate();
      await createManual(page, { firstName: 'Kari', lastName: 'Hansen', club: 'Bergli', phone: '55' });
      await page.waitForFunction(() => document.querySelector('#addManualAthlete').disabled);
      // The next athlete, typed while the first write is unanswered; the phone field is left as it was.
      for (const [field, value] of [['firstName', 'Per'], ['lastName', 'Dal'], ['club', 'Varden']]) {
        await page.fill(`[data-manual-field="${field}"]`, value);
      }
      held.gate.open();
      held.gate = null;
      await page.waitForFunction(() => document.querySelector('.manual-athlete-status').textContent !== '');
      const fields = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll('[data-manual-field]')]
        .map((input) => [input.dataset.manualField, input.value])));
      assert.deepEqual([fields.firstName, fields.lastName, fields.club, fields.phone], ['Per', 'Dal', 'Varden', '']);
      await page.click('#addManualAthlete');
      await settle(page);
      assert.equal(await sqlite(host.dbPath, 'SELECT athlete_key FROM athletes ORDER BY athlete_key'),
        'local:kari|hansen|bergli\nlocal:per|dal|varden');
      assert.deepEqual(opened.dialogs, []);
    } finally {
      await closeAll(opened);
    }
  });

  test('an edit that would give two athletes one name and club is refused', async () => {
    const opened = await freshPage();
    const { page } = opened;
    try {
      await createManual(page, { firstName: 'Kari', lastName: 'Hansen', club: 'Bergli' });
      await createManual(page, { firstName: 'Kari', lastName: 'Hansen', club: 'Varden' });
      await settle(page);
      const before = await athleteRows(host);
      opened.commands.clear();
      await editAndSave(page, 'Varden', { club: ' bergli ' });
      await page.waitForFunction(() => document.querySelector('#saveAthlete').disabled === false);
      assert.deepEqual(opened.dialogs.slice(-1), ['Denne utøveren finnes allerede i registeret.']);
      assert.equal(await page.inputValue('[data-athlete-field="club"]'), ' bergli ');
      await settle(page);
      assert.equal(await athleteRows(host), before);
      assert.deepEqual(await page.evaluate(() => athleteRecords.map((athlete) => athlete.club)), ['Bergli', 'Varden']);
      // Another name in the same club is no duplicate.
      await page.fill('[data-athlete-field="club"]', 'Bergli');
      await page.fill('[data-athlete-field="firstName"]', 'Karianne');
      await page.click('#saveAthlete');
      await page.waitForSelector('#athleteDetails', { state: 'hidden' });
      await settle(page);
      assert.match(await athleteRows(host), /local:kari\|hansen\|varden\|Karianne\|Hansen\|Bergli/);
    } finally {
      await closeAll(opened);
    }
  });

  test('an edit that would give an athlete a shooter id another athlete holds is refused', async () => {
    const opened = await freshPage();
    const { page } = opened;
    try {
      await page.evaluate(() => quorvalindeImportNsfAthletes([{ id: '7001', firstName: 'Ola', lastName: 'Berg', club: 'Varden' }]));
      await createManual(page, { firstName: 'Kari', lastName: 'Hansen', club: 'Bergli' });
      await settle(page);
      const rows = () => sqlite(host.dbPath, 'SELECT athlete_key, shooter_id, first_name FROM athletes ORDER BY athlete_key');
      const before = await rows();
      const taken = 'Skytter-ID-en tilhører allerede en annen utøver i registeret.';
      // [shooter id typed, refusal or '' when it is stored]
      const cases = [['7001', taken], [' 7001 ', taken], ['7002', '']];
      for (const [id, refusal] of cases) {
        opened.dialogs.length = 0;
        if (!(await page.isVisible('#athleteDetails'))) await openDetails(page, 'Hansen, Kari');
        if (await page.isEnabled('#editAthlete')) await page.click('#editAthlete');
        await page.fill('[data-athlete-field="id"]', id);
        await page.click('#saveAthlete');
        // The save ends either refused (the button usable again) or done (the details closed).
        await page.waitForFunction(() => document.getElementById('athleteDetails').hidden
          || document.querySelector('#saveAthlete').disabled === false);
        if (refusal) {
          assert.deepEqual(opened.dialogs.slice(-1), [refusal], id);
          await settle(page);
          assert.equal(await rows(), before, id);
        } else {
          await page.waitForSelector('#athleteDetails', { state: 'hidden' });
          await settle(page);
        }
      }
      assert.equal(await rows(), 'local:kari|hansen|bergli|7002|Kari\nnsf:7001|7001|Ola');
      // The import of the id the manual athlete now holds is refused as one already registered.
      assert.deepEqual(await page.evaluate(async () => (await quorvalindeImportNsfAthletes([{ id: '7002', firstName: 'Per', lastName: 'Dal',
        club: 'Moss' }])).imported.length), 0);
      assert.deepEqual(opened.pageErrors.map(String), []);
    } finally {
      await closeAll(opened);
    }
  });

  test('a deletion whose write fails leaves register, options and web storage exactly as before', async () => {
    const writes = { fail: false };
    const opened = await freshPageFailingWrites(writes);
    const { page } = opened;
    try {
      await createManual(page, { firstName: 'Ola', lastName: 'Nordmann', club: 'Bergli' });
      await settle(page);
      await page.evaluate(() => quorvalindeImportNsfAthletes([{ id: '555', firstName: 'Ola', lastName: 'Nordmann', club: 'Bergli' }]));
      await page.evaluate((keys) => localStorage.removeItem(keys[2]), storageKeys);
      const state = () => page.evaluate((keys) => ({
        register: JSON.stringify(athleteRecords),
        sides: JSON.stringify([importedAthletes, manualAthletes, athleteOverrides, deletedLocalAthletes, [...nsfAthleteData]]),
        options: [...ensureShooterOptions().options].map((option) => option.textContent),
        storage: keys.map((key) => localStorage.getItem(key)),
        rows: [...ensureAthleteList().querySelectorAll('.athlete-row strong')].map((row) => row.textContent),
      }), storageKeys);
      const before = await state();
      assert.equal(before.storage[2], null);
      assert.deepEqual(before.options, ['Ola Nordmann · Ingen skytter-ID · Bergli', 'Ola Nordmann · 555 · Bergli']);

      writes.fail = true;
      await openDetails(page, 'Ingen skytter-ID');
      await page.click('#deleteAthlete');
      assert.equal(await page.textContent('#athleteDeletionDialog .eyebrow'), 'Bekreftelse 1 av 2');
      assert.equal(await page.textContent('#athleteDeletionTitle'), 'Slette utøveren?');
      assert.equal(await page.textContent('.athlete-deletion-summary'), 'Ola NordmannBergli');
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Avbryt');
      await page.click('#athleteDeletionDialog button.danger');
      assert.equal(await page.textContent('#athleteDeletionDialog .eyebrow'), 'Bekreftelse 2 av 2');
      assert.equal(await page.textContent('#athleteDeletionTitle'), 'Bekreft sletting');
      await page.click('#athleteDeletionDialog button.danger');
      await page.waitForFunction(() => document.querySelector('.athlete-deletion-error').textContent !== '');
      assert.equal(await page.textContent('.athlete-deletion-error'), 'Kunne ikke fullføre slettingen. Prøv igjen.');
      assert.equal(await page.evaluate(() => document.getElementById('athleteDeletionDialog').open), true);
      assert.deepEqual(await state(), before);

      // Once the write goes through, the manual athlete and the imported one of its name and club go.
      writes.fail = false;
      await page.click('#athleteDeletionDialog button.danger');
      await page.waitForFunction(() => !document.getElementById('athleteDeletionDialog').open);
      assert.equal(await page.textContent('#athleteDeletionStatus'), 'Ola Nordmann er slettet fra registeret og de lokale valglistene.');
      await settle(page);
      assert.equal(await athleteRows(host), '');
      assert.deepEqual((await storedSettings(host)).deletedLocalAthletes, ['Ola Nordmann|Bergli']);
      assert.deepEqual(await page.evaluate(() => [athleteRecords.length, importedAthletes.length,
        ensureShooterOptions().options.length, document.querySelector('#athleteDetails').hidden]), [0, 0, 0, true]);
      assert.equal(await page.evaluate(() => quorvalindeDeleteAthlete({ firstName: 'Ola' })), false);
      assert.ok(opened.warnings().some((text) => text.includes('Sletting av utøver feilet')));
    } finally {
      await closeAll(opened);
    }
  });

  test('an imported athlete with a local override is reset to its NSF baseline, also after a restart', async () => {
    const opened = await freshPage();
    const { page } = opened;
    let reopened;
    try {
      const answer = await page.evaluate(() => quorvalindeImportNsfAthletes([
        { id: ' 555 ', firstName: 'Per', lastName: 'Berg', club: 'Varden', phone: '111' }, { id: '555' }, { id: '  ' }]));
      assert.deepEqual(answer, {
        imported: [{ id: '555', firstName: 'Per', lastName: 'Berg', club: 'Varden', phone: '111', nsfId: '555', manual: false,
          localKey: 'nsf:555' }],
        skipped: [{ id: '555' }, { id: '  ' }],
      });
      await openDetails(page, 'Berg, Per');
      assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#athleteDetails .detail-actions button')].map((b) => [b.textContent, b.hidden])),
        [['Rediger utøver', true], ['Lagre endringer', true], ['Nullstill bruker', true], ['Slett utøver', false]]);
      assert.equal(await page.textContent('.athlete-row[aria-expanded="true"] .athlete-status-tags'), 'NSF↻');
      // A local override as the NSF comparison leaves one.
      await page.evaluate(async () => {
        athleteOverrides['555'] = { ...athleteRecords[0] };
        rebuildAthleteList();
        await quorvalindePersistSqliteState({ throwOnError: true });
      });
      await settle(page);
      await page.close();

      reopened = await openStevne(browser, host);
      reopened.dialogs = recordDialogs(reopened.page);
      const again = reopened.page;
      assert.deepEqual(await again.evaluate(() => [...nsfAthleteData.keys()]), ['555']);
      await editAndSave(again, 'Berg, Per', { phone: '999' });
      await again.waitForSelector('#athleteDetails', { state: 'hidden' });
      await settle(again);
      assert.equal((await storedSettings(host)).athleteOverrides['555'].phone, '999');
      assert.equal(JSON.parse(await sqlite(host.dbPath, 'SELECT data_json FROM athletes')).phone, '999');

      await openDetails(again, 'Berg, Per');
      assert.equal(await again.textContent('.override-notice'),
        'OBS: Lokale endringer overstyrer synkroniserte NSF-opplysninger. Nullstill bruker for å hente NSF-data tilbake.');
      await again.click('#resetAthlete');
      await again.waitForSelector('#athleteDetails', { state: 'hidden' });
      await settle(again);
      assert.equal(reopened.dialogs.at(-1), 'Nullstill bruker og gjenopprett de synkroniserte NSF-opplysningene?');
      assert.equal(JSON.parse(await sqlite(host.dbPath, 'SELECT data_json FROM athletes')).phone, '111');
      const settings = await storedSettings(host);
      assert.deepEqual(settings.athleteOverrides, {});
      assert.equal(settings.nsfBaselines[0][1].phone, '111');
      assert.equal(await again.textContent('.athlete-row .athlete-status-tags'), 'NSF↻');
      assert.deepEqual(reopened.pageErrors.map(String), []);
    } finally {
      await reopened?.close();
      await closeAll(opened);
    }
  });

  // What the register view and the shooter options show, in order (the list taken through its
  // reader's function, as its view may be hidden).
  const shownRegister = (page) => page.evaluate(() => ({
    rows: [...ensureAthleteList().querySelectorAll(':scope > li')].map((item) => [
      item.querySelector('strong').textContent, item.querySelector('.id').textContent,
      item.querySelector('.athlete-status-tags').textContent, item.hidden, item.firstChild.classList.contains('active-search')]),
    options: [...ensureShooterOptions().options].map((option) => option.textContent),
    selected: ensureShooterOptions().selectedIndex,
  }));

  test('after edits the list, its order, the search and the shooter options follow the edited names', async () => {
    const opened = await freshPage();
    const { page } = opened;
    try {
      for (const [firstName, lastName] of [['Ola', 'Nordmann'], ['Kari', 'Berg'], ['Per', 'Dahl']]) {
        await createManual(page, { firstName, lastName, club: 'Bergli' });
      }
      await settle(page);
      await page.evaluate(() => { ensureShooterOptions().selectedIndex = 1; });
      await page.click('header nav [data-view="athletes"]');
      await page.fill('#athleteSearch', 'ola');
      const local = 'Ingen skytter-ID · Bergli';
      const tags = 'LOKALIKKE RAPPORTERES';
      assert.deepEqual((await shownRegister(page)).rows, [
        ['Berg, Kari', local, tags, true, false], ['Dahl, Per', local, tags, true, false],
        ['Nordmann, Ola', local, tags, false, true]]);

      // Renamed while the search is given: the row moves, and the search sees the new name.
      await editAndSave(page, 'Nordmann, Ola', { firstName: 'Ole', lastName: 'Ask' });
      await page.waitForSelector('#athleteDetails', { state: 'hidden' });
      await settle(page);
      assert.deepEqual(await shownRegister(page), {
        rows: [['Ask, Ole', local, tags, true, false], ['Berg, Kari', local, tags, true, false],
          ['Dahl, Per', local, tags, true, false]],
        options: ['Ole Ask · Ingen skytter-ID · Bergli', 'Kari Berg · Ingen skytter-ID · Bergli',
          'Per Dahl · Ingen skytter-ID · Bergli'],
        selected: 2,
      });
      for (const [query, visible] of [['ole', ['Ask, Ole']], [' ASK ', ['Ask, Ole']], ['ola', []], ['', ['Ask, Ole', 'Berg, Kari', 'Dahl, Per']]]) {
        await page.fill('#athleteSearch', query);
        const rows = (await shownRegister(page)).rows.filter(([, , , hidden]) => !hidden);
        assert.deepEqual(rows.map(([name]) => name), visible, `search "${query}"`);
        assert.ok(rows.every(([, , , , marked]) => marked === (query.trim() !== '')), `marks of "${query}"`);
      }

      // An edit into markup is shown as text in the row, the options and a reloaded page.
      const markup = '<img src=x onerror="window.injected=1">';
      await editAndSave(page, 'Dahl, Per', { lastName: markup });
      await page.waitForSelector('#athleteDetails', { state: 'hidden' });
      await settle(page);
      const check = async (target) => {
        const shown = await shownRegister(target);
        assert.deepEqual(shown.rows.map(([name]) => name), [`${markup}, Per`, 'Ask, Ole', 'Berg, Kari']);
        assert.equal(shown.options[0], `Per ${markup} · Ingen skytter-ID · Bergli`);
        assert.equal(await target.evaluate(() => [document.querySelectorAll('main img').length, window.injected]).then(String), '0,');
      };
      await check(page);
      await page.reload();
      await settle(page);
      await check(page);
      // The rows the reloaded page drew from web storage now stand for the records read from
      // the database: a click opens and edits the stored athlete.
      await editAndSave(page, 'Berg, Kari', { phone: '4711' });
      await page.waitForSelector('#athleteDetails', { state: 'hidden' });
      await settle(page);
      assert.match(await athleteRows(host), /Kari\|Berg\|Bergli/);
      assert.equal(JSON.parse(await sqlite(host.dbPath, "SELECT data_json FROM athletes WHERE first_name = 'Kari'")).phone, '4711');
      assert.deepEqual(opened.pageErrors.map(String), []);
    } finally {
      await closeAll(opened);
    }
  });

  test('an edit of one athlete ends as the whole drawing: the order, the list and the shooter options', async (t) => {
    // What the page shows of the register: the order by row key, every option, the selection,
    // and the list's children as drawn (spacers, rows, tags, marks, the open row and the details).
    const drawn = (page) => page.evaluate(() => {
      const select = ensureShooterOptions();
      const details = document.getElementById('athleteDetails');
      return {
        order: athleteRecords.map((athlete) => athlete.localKey),
        options: [...select.options].map((option) => [option.value, option.textContent]),
        selected: select.selectedIndex,
        list: [...document.getElementById('athleteList').children].map((item) => [item.className, item.hidden,
          item.style.height, item.textContent, item.querySelector('.athlete-row')?.className ?? null,
          item.querySelector('.athlete-row')?.getAttribute('aria-expanded') ?? null, item.contains(details)]),
        // The open row of a long list may stand out of view, the details with it.
        details: details ? [details.hidden, details.parentElement.tagName] : 'not listed',
      };
    });
    // The stable sort of the order before the edit, with the edited names: where the whole sort
    // puts every athlete.
    const sortedBefore = (page) => page.evaluate(() => {
      const collator = new Intl.Collator('nb-NO');
      const text = (value) => (value === undefined || value === null ? '' : String(value));
      return window.orderBeforeEdit.slice().sort((a, b) => collator.compare(text(a.lastName), text(b.lastName))
        || collator.compare(text(a.firstName), text(b.firstName))).map((athlete) => athlete.localKey);
    });
    // `who`: a manual athlete by its names, or an imported one by its id ("#70010").
    const edits = [
      { name: 'a phone number: nothing shown changes', who: 'Bench Lokal', edit: { phone: '555' }, unseen: true },
      { name: 'a last name that moves it to the end', who: 'Bench Lokal', edit: { lastName: 'Øvrebø' } },
      { name: 'a last name that sorts as "å" in Norwegian', who: 'Bench Øvrebø', edit: { lastName: 'Aabel' } },
      { name: 'back to the top', who: 'Bench Aabel', edit: { lastName: 'Abel' } },
      { name: 'the names of many others, placed among them as the stable sort places it', who: 'Bench Abel',
        edit: { firstName: 'Ola', lastName: 'Hansen', club: 'Egen' } },
      { name: 'the same names again from below them', who: 'Zoe Zahl', edit: { firstName: 'Ola', lastName: 'Hansen', club: 'Zulu' } },
      { name: 'a club: the option and the row change, the place does not', who: 'Kari Berg', edit: { club: 'Nyklubb' } },
      { name: 'an imported athlete: its override changes its tag', who: '#70010', edit: { phone: '1' } },
      { name: 'an imported athlete renamed under its override', who: '#70010', edit: { lastName: 'Aas' } },
      { name: 'the imported athlete reset to its NSF baseline', who: '#70010', reset: true },
      // (The row is opened only in the list shown whole: a long list's window is drawn by the
      // height the list has at that moment, which an open row's details change while it moves.)
      { name: 'with a search given and the edited athlete open', who: 'Kari Berg', edit: { lastName: 'Bakken' }, search: 'kari',
        open: 'Ingen skytter-ID · Nyklubb' },
      { name: 'with the edited athlete\'s option chosen', who: 'Kari Bakken', edit: { lastName: 'Berg' }, choose: 'Kari Bakken' },
      { name: 'with another athlete\'s option chosen, which the edit moves past', who: 'Kari Berg', edit: { lastName: 'Ås' },
        choose: 'Per Dahl' },
      { name: 'a write that fails goes back to the drawing before', who: 'Kari Ås', edit: { lastName: 'Bakken' }, fails: true },
      // Others changed in place without a redraw before the edit: the edit finds each change
      // (the row, the option, the tag, the place) and ends as the whole drawing all the same.
      { name: 'another athlete\'s club changed in place beforehand', who: 'Kari Ås', edit: { phone: '2' },
        meanwhile: ['70003', { club: 'Flyttet' }] },
      { name: 'another athlete\'s last name changed in place beforehand, which moves it', who: 'Kari Ås', edit: { phone: '3' },
        meanwhile: ['70004', { lastName: 'Aaberg' }] },
      { name: 'another athlete given an override in place beforehand, which changes its tag', who: 'Kari Ås', edit: { phone: '4' },
        meanwhile: ['70005', null] },
      { name: 'another athlete\'s id changed in place to a number of the same text', who: 'Kari Ås', edit: { phone: '5' },
        meanwhile: ['70006', { id: 70006 }], unseen: true },
    ];
    for (const size of [30, 450]) {
      await t.test(`${size} athletes, ${size > 400 ? 'listed as a window' : 'listed whole'}`, async () => {
        const writes = { fail: false };
        const opened = await freshPageFailingWrites(writes);
        const { page } = opened;
        try {
          await page.evaluate(async (count) => {
            const first = ['Ola', 'Kari', 'Per', 'Siri'];
            const last = ['Hansen', 'Berg', 'Dahl', 'Lie', 'Haugen'];
            const people = Array.from({ length: count }, (_, at) => ({ id: String(70000 + at), firstName: first[at % 4],
              lastName: last[Math.floor(at / 4) % 5], club: `Klubb ${at}` }));
            await quorvalindeImportNsfAthletes(people);
            const ops = athleteRegisterOperations;
            for (const [firstName, lastName, club] of [['Bench', 'Lokal', 'Klubb 1'], ['Zoe', 'Zahl', 'Klubb 2'], ['Kari', 'Berg', 'Eget']]) {
              await ops.createManual({ firstName, lastName, club });
            }
          }, size);
          await settle(page);
          await page.click('header nav [data-view="athletes"]');
          for (const { name, who, edit, reset, search, open, choose, fails, unseen, meanwhile } of edits) {
            await page.fill('#athleteSearch', search || '');
            const opening = open && size < 400;
            if (opening) await page.locator('.athlete-row', { hasText: open }).click();
            await page.evaluate(([chosen]) => {
              const select = ensureShooterOptions();
              select.selectedIndex = chosen ? [...select.options].findIndex((option) => option.textContent.startsWith(`${chosen} ·`)) : -1;
            }, [choose]);
            const before = await drawn(page);
            if (meanwhile) {
              await page.evaluate(([id, fields]) => {
                const other = athleteRecords.find((athlete) => athlete.id === id);
                if (fields) Object.assign(other, fields);
                else athleteOverrides[other.nsfId] = { ...other };
              }, meanwhile);
            }
            writes.fail = Boolean(fails);
            await page.evaluate(async ([person, change, back, failing]) => {
              const athlete = athleteRecords.find((candidate) => (person.startsWith('#') ? candidate.id === person.slice(1)
                : candidate.manual === true && `${candidate.firstName} ${candidate.lastName}` === person));
              if (!athlete) throw new Error(`${person} is not in the register`);
              window.orderBeforeEdit = athleteRecords.slice();
              const ops = athleteRegisterOperations;
              try {
                const answer = await (back ? ops.resetToBaseline(athlete) : ops.saveEdits(athlete, change));
                if (answer.refusal) throw new Error(answer.refusal);
                if (failing) throw new Error('the refused write was taken as written');
              } catch (error) {
                if (!failing) throw error;
              }
            }, [who, edit, reset, fails]);
            writes.fail = false;
            await settle(page);
            const afterEdit = await drawn(page);
            if (fails) {
              assert.deepEqual(afterEdit, before, name);
              continue;
            }
            assert.deepEqual(afterEdit.order, await sortedBefore(page), `${name}: the order`);
            // A window of a long list may leave the edited row out of view.
            if (!unseen && size < 400) assert.notDeepEqual(afterEdit.list, before.list, `${name}: the edit shows`);
            // The option chosen before stays chosen by its text: the first option showing it.
            const chosenText = before.selected >= 0 ? before.options[before.selected][1] : null;
            assert.equal(afterEdit.selected, afterEdit.options.findIndex(([, text]) => text === chosenText), `${name}: the choice`);
            // The whole drawing of options and list from the register as it now stands.
            await page.evaluate(() => {
              athleteRegisterOperations.rebuildOptions();
              rebuildAthleteList();
            });
            await settle(page);
            assert.deepEqual(afterEdit, await drawn(page), name);
            if (opening) await page.locator('.athlete-row[aria-expanded="true"]').click();
          }
          assert.deepEqual(opened.pageErrors.map(String), []);
        } finally {
          await closeAll(opened);
        }
      });
    }
  });

  test('a local edit whose write fails leaves register, options, details and web storage exactly as before', async () => {
    const writes = { fail: false };
    const opened = await freshPageFailingWrites(writes);
    const { page } = opened;
    try {
      await createManual(page, { firstName: 'Ola', lastName: 'Nordmann', club: 'Bergli', phone: '1' });
      await createManual(page, { firstName: 'Kari', lastName: 'Berg', club: 'Bergli' });
      await page.evaluate(async () => {
        await quorvalindeImportNsfAthletes([{ id: '555', firstName: 'Per', lastName: 'Dahl', club: 'Varden', phone: '2' }]);
        athleteOverrides['555'] = { ...athleteRecords.find((athlete) => athlete.nsfId === '555') };
        rebuildAthleteList();
        await quorvalindePersistSqliteState({ throwOnError: true });
      });
      await page.evaluate((keys) => localStorage.removeItem(keys[3]), storageKeys);
      await settle(page);
      const state = () => page.evaluate((keys) => ({
        register: JSON.stringify(athleteRecords),
        sides: JSON.stringify([importedAthletes, manualAthletes, athleteOverrides, deletedLocalAthletes, [...nsfAthleteData]]),
        storage: keys.map((key) => localStorage.getItem(key)),
      }), storageKeys);
      const rowsBefore = await athleteRows(host);

      for (const [row, fields] of [['Nordmann, Ola', { firstName: 'Aase', lastName: 'Aas', phone: '9' }],
        ['Dahl, Per', { lastName: 'Aas', club: 'Bergli', phone: '9' }]]) {
        const before = await state();
        const shownBefore = await shownRegister(page);
        assert.equal(before.storage[3], null);
        writes.fail = true;
        await editAndSave(page, row, fields);
        await page.waitForFunction(() => document.querySelector('#saveAthlete').disabled === false);
        assert.equal(opened.dialogs.at(-1), 'Endringene kunne ikke lagres. Prøv igjen.');
        assert.deepEqual(await state(), before, row);
        assert.deepEqual(await shownRegister(page), shownBefore, row);
        // The details stay open under the athlete's own row, with the edit as typed.
        assert.deepEqual(await page.evaluate(() => {
          const open = document.querySelector('.athlete-row[aria-expanded="true"]');
          return [document.querySelectorAll('.athlete-row[aria-expanded="true"]').length, open.querySelector('strong').textContent,
            open.parentElement.contains(document.getElementById('athleteDetails')), document.getElementById('athleteDetails').hidden];
        }), [1, row, true, false]);
        assert.equal(await page.inputValue('[data-athlete-field="lastName"]'), fields.lastName);
        writes.fail = false;
        await page.click('#athleteDetails .athlete-row, .athlete-row[aria-expanded="true"]');
        await page.waitForSelector('#athleteDetails', { state: 'hidden' });
        await settle(page);
        assert.equal(await athleteRows(host), rowsBefore);
      }
      assert.deepEqual(opened.pageErrors.map(String), []);
    } finally {
      await closeAll(opened);
    }
  });

  test('names and clubs holding markup are shown as text in the list, details, cards and dialogs', async () => {
    const opened = await freshPage();
    const { page } = opened;
    const first = '<img src=x onerror="window.injected=1">';
    const club = '<b>Klubb</b> & \'Co\'';
    try {
      await createManual(page, { firstName: first, lastName: '<i>Nord</i>', club });
      await settle(page);
      await openDetails(page, '<i>Nord</i>');
      await page.click('#deleteAthlete');
      const seen = await page.evaluate(() => ({
        row: document.querySelector('.athlete-row strong').textContent,
        details: [...document.querySelectorAll('#athleteDetails .detail-value')].map((value) => value.textContent),
        dialog: document.querySelector('.athlete-deletion-summary').textContent,
        local: ensureLocalAthleteList().querySelector('.person-local-row strong').textContent,
        option: ensureShooterOptions().options[0].textContent,
        markup: document.querySelectorAll('main img, main b, main i, dialog img, dialog b, dialog i').length,
        injected: window.injected === 1,
      }));
      await page.keyboard.press('Escape');
      await openSettingsEntry(page, 'statistics');
      await page.click('[aria-controls="statisticsSubmenu"]');
      await page.click('.settings-menu [data-setting="clubs"]');
      const card = await page.evaluate(() => ({
        title: document.querySelector('.club-card-title').textContent,
        summary: document.querySelector('.clubs-overview-summary').textContent,
      }));
      await page.click('.club-card-title');
      const members = await page.evaluate(() => [document.querySelector('.club-details-name').textContent,
        document.querySelector('.club-members-table tbody td').textContent, document.activeElement.className]);
      assert.deepEqual(seen, {
        row: `<i>Nord</i>, ${first}`,
        details: [first, '<i>Nord</i>', '–', '–', '–', '–', '–', club, '–'],
        dialog: `${first} <i>Nord</i>${club}`,
        local: `<i>Nord</i>, ${first}`,
        option: `${first} <i>Nord</i> · Ingen skytter-ID · ${club}`,
        markup: 0,
        injected: false,
      });
      assert.deepEqual(card, { title: club,
        summary: '1 klubb i oversikten · 1 registrert utøver representerer klubben. Hver utøver telles én gang per klubb.' });
      assert.deepEqual(members, [club, `<i>Nord</i>, ${first}`, 'club-details-name']);
      assert.equal(await page.locator('main b, main i, main img').count(), 0);
    } finally {
      await closeAll(opened);
    }
  });
});
