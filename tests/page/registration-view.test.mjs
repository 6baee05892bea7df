// The view "Påmelding" against the test host and a real database: the shooter search and its
// keyboard list, the exercise choices per event type, adding (with the refusals and the
// duplicate rule on name, exercise and event), a failing write on adding and on removing
// (restored exactly), and the KM/DM entry with eligibility from the club's circuit and
// district, set up in the event form. Rows are read back with sqlite3.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, sqlite, startHost } from './harness.mjs';
import { event, gate, openStevne, settle } from './persistence-support.mjs';
import { checkTableWindow } from './table-window-checks.mjs';

const storedRegistrations = async (host) => {
  const text = await sqlite(host.dbPath, 'SELECT data_json FROM registrations ORDER BY registration_id');
  return text ? text.split('\n').map((line) => JSON.parse(line)) : [];
};

// Manual athletes: two of one name in different clubs, one without shooter id, and clubs in
// three circuits (Oslo, Akershus, none known).
const athletes = [
  { firstName: 'Ola', lastName: 'Nordmann', id: '1001', club: 'Oslo PK' },
  { firstName: 'Ola', lastName: 'Nordmann', id: '2002', club: 'Asker PK' },
  { firstName: 'Kari', lastName: 'Berg', id: '', club: 'Oslo PK' },
  { firstName: 'Per', lastName: 'Dal', id: '3003', club: 'Ukjent SK' },
].map((athlete) => ({ birthDate: '', address: '', postcode: '', place: '', phone: '', email: '', ...athlete }));
const affiliations = { 'name:oslo pk': 'krets-oslo', 'name:asker pk': 'krets-akershus' };

const optionText = (athlete) => `${athlete.firstName} ${athlete.lastName} · ${athlete.id || 'Ingen skytter-ID'} · ${athlete.club}`;

function recordDialogs(page) {
  const seen = [];
  page.on('dialog', async (dialog) => {
    seen.push(dialog.message());
    await dialog.accept();
  });
  return seen;
}

async function openView(browser, host, { events, answer, init } = {}) {
  const opened = await openStevne(browser, host, {
    storage: {
      'quorvalinde-manual-athletes-v1': JSON.stringify(athletes),
      'quorvalinde-events-v1': JSON.stringify(events),
      'quorvalinde-club-affiliations-v1': JSON.stringify(affiliations),
    },
    answer,
    init,
  });
  opened.dialogs = recordDialogs(opened.page);
  await opened.page.click('header nav [data-view="registration"]');
  return opened;
}

async function chooseShooter(page, athlete) {
  await page.fill('#shooterLookup', `${athlete.firstName} ${athlete.lastName} ${athlete.id}`.trim());
  await page.locator('#shooterMatches .shooter-match', { hasText: athlete.club }).first().click();
}

async function register(page, athlete, exercise) {
  await chooseShooter(page, athlete);
  await page.check(`#exerciseChoices input[value="${exercise}"]`);
  await page.click('#add');
  await settle(page);
}

const visibleChoices = (page) => page.evaluate(() => [...document.querySelectorAll('#exerciseChoices label')]
  .filter((label) => !label.hidden).map((label) => label.querySelector('input').value));

describe('registration view', () => {
  let host;
  let browser;
  let opened;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  async function withView(options, body) {
    host = await startHost();
    try {
      opened = await openView(browser, host, options);
      await body({ ...opened, host });
      assert.deepEqual(opened.pageErrors.map(String), []);
    } finally {
      await opened?.close();
      await host.stop();
    }
  }

  test('the search lists name and id matches, moves with the arrow keys and takes the marked shooter', async () => {
    await withView({ events: [event('501', { internalName: 'Vårstevne' })] }, async ({ page }) => {
      await page.fill('#shooterLookup', 'o');
      assert.equal(await page.locator('#shooterMatches .shooter-match').count(), 0);
      await page.fill('#shooterLookup', '  OLA   nord ');
      assert.deepEqual(await page.locator('#shooterMatches .shooter-match').allTextContents(),
        ['Ola Nordmann1001 · Oslo PK', 'Ola Nordmann2002 · Asker PK']);
      await page.fill('#shooterLookup', 'nordmann 1001');
      assert.equal(await page.locator('#shooterMatches .shooter-match').count(), 1);

      await page.fill('#shooterLookup', 'ola');
      await page.evaluate(() => {
        window.selectionEvents = 0;
        window.addEventListener('quorvalinde-shooter-selection-changed', () => { window.selectionEvents += 1; });
      });
      const marked = () => page.locator('#shooterMatches .keyboard-active').textContent();
      await page.press('#shooterLookup', 'ArrowUp');
      assert.equal(await marked(), 'Ola Nordmann2002 · Asker PK', 'up with nothing marked marks the last');
      await page.press('#shooterLookup', 'ArrowDown');
      assert.equal(await marked(), 'Ola Nordmann1001 · Oslo PK', 'down from the last wraps to the first');
      await page.press('#shooterLookup', 'ArrowUp');
      await page.press('#shooterLookup', 'Enter');
      assert.equal(await page.inputValue('#shooterLookup'), optionText(athletes[1]));
      assert.equal(await page.locator('#shooterMatches .shooter-match').count(), 0);
      assert.equal(await page.textContent('#shooterSelection'), 'Ola Nordmann · 2002 · Asker PK');
      assert.ok(await page.evaluate(() => window.selectionEvents) > 0);

      // Typing hides the chosen shooter; Escape empties the list.
      await page.press('#shooterLookup', 'Backspace');
      assert.equal(await page.locator('.registration-shooter-field.has-selection').count(), 0);
      await page.fill('#shooterLookup', 'ber');
      await page.press('#shooterLookup', 'Escape');
      assert.equal(await page.locator('#shooterMatches .shooter-match').count(), 0);
    });
  });

  test('the exercise choices follow the chosen event type', async () => {
    const ppcSnapshot = { programs: [{ exercises: [{ code: 'P2', name: 'Service' }, { code: 'P1', name: 'Match' }] }] };
    const events = [
      event('601', { internalName: 'Norgesfelt' }),
      event('602', { internalName: 'Felt', courseTemplate: 'field' }),
      event('603', { internalName: 'PPC', courseTemplate: 'ppc', courseSnapshot: ppcSnapshot }),
    ];
    await withView({ events }, async ({ page }) => {
      const cases = [
        ['601', ['Fin', 'Grov', 'Militær', 'Revolver', 'Spesialrevolver', 'Spesialpistol', 'Rødpunkt Militær', 'Rødpunkt Revolver']],
        ['602', ['Fin', 'Grov', 'Militær', 'Revolver', 'Spesialrevolver', 'Spesialpistol', 'Rødpunkt Militær', 'Rødpunkt Revolver', 'Magnum 1', 'Magnum 2']],
        ['603', ['P1 · Match', 'P2 · Service']],
      ];
      for (const [id, expected] of cases) {
        await page.selectOption('#eventNumber', id);
        assert.deepEqual(await visibleChoices(page), expected, `event ${id}`);
        const chosen = await page.evaluate(() => [...document.querySelectorAll('#exerciseChoices input')]
          .filter((input) => input.checked).map((input) => input.value));
        assert.deepEqual(chosen, [expected[0]], `event ${id}: the first offered choice is chosen`);
      }
      const hiddenFixed = await page.evaluate(() => [...document.querySelectorAll('#exerciseChoices label')]
        .filter((label) => label.hidden).every((label) => label.querySelector('input').disabled));
      assert.ok(hiddenFixed);
    });
  });

  test('adding refuses what is missing and a repeated name, exercise and event, and stores the rest', async () => {
    await withView({ events: [event('701', { internalName: 'Vårstevne' })] }, async ({ host, page }) => {
      const general = () => page.textContent('#registrationMessage');
      await page.click('#add');
      assert.equal(await general(), 'Velg en skytter fra søket før påmeldingen legges til.');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'shooterLookup');

      await register(page, athletes[0], 'Fin');
      const [first] = await storedRegistrations(host);
      assert.match(first.registrationId, /^\d+-[0-9a-z]{1,5}$/);
      assert.deepEqual((await page.evaluate(() => Object.keys(registrationDatabase[0]))).slice(0, 7),
        ['registrationId', 'eventId', 'name', 'id', 'club', 'exercise', 'event']);
      assert.deepEqual([first.eventId, first.name, first.id, first.club, first.exercise, first.event],
        ['701', 'Ola Nordmann', '1001', 'Oslo PK', 'Fin', 'Vårstevne']);
      assert.deepEqual(first.championshipEntry, {}, 'an event without championships gives an empty entry');
      assert.equal(await page.inputValue('#shooterLookup'), '');

      // Another athlete of the same name in another club: the same entry by the view's rule.
      await register(page, athletes[1], 'Fin');
      assert.equal(await page.textContent('#registrationDuplicate'),
        'Denne utøveren er allerede påmeldt i Fin på Vårstevne. Velg en annen klasse eller et annet stevnenummer.');
      assert.equal((await storedRegistrations(host)).length, 1);
      await page.fill('#shooterLookup', 'x');
      assert.equal(await page.isHidden('#registrationDuplicate'), true);

      await register(page, athletes[1], 'Grov');
      await register(page, athletes[2], 'Fin');
      const stored = await storedRegistrations(host);
      assert.equal(stored.length, 3);
      assert.equal(stored.find((record) => record.name === 'Kari Berg').id, '');
      const rows = await page.locator('#activeRegistrations tr').allInnerTexts();
      assert.equal(rows.length, 3);
      assert.match(rows[2], /Kari Berg[\s\S]*Ingen skytter-ID · Oslo PK[\s\S]*Fin[\s\S]*Vårstevne · Stevnenummer 701[\s\S]*Klar/);
      assert.equal(await page.getAttribute('#activeRegistrations tr:first-child .registration-remove-trigger', 'aria-label'),
        'Fjern påmelding for Ola Nordmann · Fin');
    });
  });

  test('the registrations\' web-storage copy is written once per add, after its database write is answered, and at once when the page is left', async () => {
    let held = null;
    const answer = (message) => (held && message.cmd.startsWith('save_local_app_') ? held.promise.then(() => null) : null);
    await withView({ events: [event('702', { internalName: 'Høststevne' })], answer }, async ({ host, page, commands }) => {
      await page.evaluate(() => {
        window.mirrorWrites = 0;
        const setItem = Storage.prototype.setItem;
        Storage.prototype.setItem = function countedSetItem(key, value) {
          if (key === 'quorvalinde-registrations-v1') window.mirrorWrites += 1;
          return setItem.call(this, key, value);
        };
      });
      const mirrored = () => page.evaluate(() => JSON.parse(localStorage.getItem('quorvalinde-registrations-v1') || '[]'));
      held = gate();
      commands.clear();
      await chooseShooter(page, athletes[0]);
      await page.check('#exerciseChoices input[value="Fin"]');
      await page.click('#add');
      while (!commands.saves().length) await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 20)));
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
      assert.deepEqual(await mirrored(), [], 'nothing is copied while the database write is unanswered');
      assert.equal(await page.locator('#activeRegistrations tr').count(), 0, 'the row waits for the answer');
      assert.equal(await page.inputValue('#shooterLookup'), '', 'the search is emptied at once');
      held.open();
      held = null;
      await settle(page);
      assert.equal(await page.locator('#activeRegistrations tr').count(), 1);
      const stored = await storedRegistrations(host);
      const copy = await page.evaluate(() => window.mirrorWrites);
      assert.equal(copy, 1, 'the add and its championship entry share one copy');
      assert.deepEqual((await mirrored()).map((record) => [record.registrationId, record.name, record.championshipEntry]),
        stored.map((record) => [record.registrationId, 'Ola Nordmann', {}]));

      const left = await page.evaluate(() => {
        registrationDatabase.push({ registrationId: 'x-1', eventId: '702', name: 'Kari Berg', id: '', club: 'Oslo PK', exercise: 'Grov' });
        persistRegistrations();
        const before = JSON.parse(localStorage.getItem('quorvalinde-registrations-v1')).length;
        window.dispatchEvent(new PageTransitionEvent('pagehide'));
        return [before, JSON.parse(localStorage.getItem('quorvalinde-registrations-v1')).length];
      });
      assert.deepEqual(left, [1, 2]);
    });
  });

  test('a row the add draws is the row the whole list draws for that registration', async () => {
    const events = [
      event('703', { internalName: 'Klubbstevne', courseTemplate: 'field', date: '14.10.2026' }),
      event('704', { internalName: 'Avsluttet', courseTemplate: 'field', date: '14.10.2026', completed: true }),
    ];
    await withView({ events }, async ({ page }) => {
      // A class from the register and a club id that the row's result button carries (the club's
      // circuit is then asked by that id, which no affiliation names).
      await page.evaluate(() => {
        Object.assign(athleteRecords.find((athlete) => athlete.id === '1001'), { clubId: '4711',
          disciplineClassifications: [{ disciplineId: '8058ce1c-fd4c-41d1-ad35-72db3f9b6c2e', periodYear: 2026, classification: 'B' }] });
      });
      await register(page, athletes[0], 'Fin');
      await register(page, athletes[2], 'Grov');
      await register(page, athletes[1], 'Militær');
      const rows = () => page.evaluate(() => [...document.querySelectorAll('#activeRegistrations tr')].map((row) => row.outerHTML));
      const added = await rows();
      assert.equal(added.length, 3);
      await page.evaluate(() => {
        registrationDatabase.push({ registrationId: 'r-704', eventId: '704', name: 'Per Dal', id: '3003', club: 'Ukjent SK', exercise: 'Fin', event: 'Avsluttet' });
        renderActiveRegistrations();
      });
      const drawn = await rows();
      assert.deepEqual(drawn.slice(0, 3), added);

      const parts = await page.evaluate(() => [...document.querySelectorAll('#activeRegistrations tr')].map((row) => [...row.cells].map((cell) =>
        [cell.className, ...[...cell.children].map((child) => [child.tagName, child.className, child.textContent,
          child.disabled ?? null, child.title, child.getAttribute('aria-label'), JSON.stringify({ ...child.dataset })])])));
      const result = (record, disabled, title) => ['BUTTON', 'primary registration-result-button', 'Registrer resultat', disabled, title, null,
        JSON.stringify(record)];
      const remove = (label, disabled) => ['BUTTON', 'registration-remove-trigger', '⋮', disabled, 'Fjern påmelding', `Fjern påmelding for ${label}`, '{}'];
      const firstId = await page.evaluate(() => registrationDatabase[0].registrationId);
      assert.deepEqual(parts[0], [
        ['', ['STRONG', '', 'Ola Nordmann', null, '', null, '{}'], ['SPAN', 'registration-class', 'Klasse: B', null, '', null, '{}'],
          ['SPAN', 'registration-id', '1001 · Oslo PK', null, '', null, '{}']],
        ['', ['STRONG', '', 'Fin', null, '', null, '{}'], ['SPAN', 'registration-event', 'Klubbstevne · Stevnenummer 703', null, '', null, '{}']],
        ['', ['SPAN', 'badge registration-ready', 'Klar', null, '', null, '{}']],
        ['registration-row-actions',
          result({ registrationId: firstId, name: 'Ola Nordmann', id: '1001', club: 'Oslo PK', exercise: 'Fin', event: 'Klubbstevne', eventId: '703',
            clubId: '4711', circuitId: '' }, false, ''),
          remove('Ola Nordmann · Fin', false)],
      ]);
      assert.equal(parts[1][0][3][2], 'Ingen skytter-ID · Oslo PK');
      assert.equal(JSON.parse(parts[1][3][1][6]).circuitId, 'krets-oslo', 'the circuit of the club by its name');
      assert.deepEqual(parts[3][3], ['registration-row-actions',
        result({ registrationId: 'r-704', name: 'Per Dal', id: '3003', club: 'Ukjent SK', exercise: 'Fin', event: 'Avsluttet', eventId: '704',
          clubId: '', circuitId: '' }, true, 'Stevnet er sluttført eller lukket'),
        remove('Per Dal · Fin', true)]);
    });
  });

  test('a long list is drawn as a window: the rows near the view between spacers of the others\' height, kept as the page scrolls and as registrations are added', async () => {
    const events = [event('801', { internalName: 'Storstevne', courseTemplate: 'field', date: '14.10.2026' })];
    await withView({ events }, async ({ page }) => {
      await page.setViewportSize({ width: 1440, height: 900 });
      // The window as drawn: the listed records' places in the list, where each row stands among
      // the table's rows, the spacers' heights and one row's height.
      const drawn = () => page.evaluate(() => {
        const body = document.getElementById('activeRegistrations');
        const children = [...body.children];
        const rows = children.filter((row) => !row.classList.contains('registration-list-spacer'));
        const spacers = children.filter((row) => row.classList.contains('registration-list-spacer'));
        const ids = registrationDatabase.filter((record) => record.eventId === '801').map((record) => record.registrationId);
        return {
          windowed: body.closest('table').classList.contains('registration-table-windowed'),
          at: rows.map((row) => ids.indexOf(row.querySelector('.registration-result-button').dataset.registrationId)),
          places: rows.map((row) => children.indexOf(row)),
          spacers: spacers.map((row) => [children.indexOf(row) === 0 ? 'top' : 'bottom', parseFloat(row.style.height)]),
          rowHeight: rows[0] ? rows[0].getBoundingClientRect().height : 0,
          bodyHeight: body.getBoundingClientRect().height,
          total: ids.length,
        };
      });
      const checkWindow = (state, label) => checkTableWindow(state, state.total, label, 20);

      await page.evaluate(() => {
        for (let index = 0; index < 450; index += 1) {
          registrationDatabase.push({ registrationId: `long-${index}`, eventId: '801', name: `Skytter ${index}`, id: String(5000 + index),
            club: 'Oslo PK', exercise: 'Fin', event: 'Storstevne' });
        }
        renderActiveRegistrations();
      });
      const top = await drawn();
      checkWindow(top, 'at the top');
      assert.equal(top.at[0], 0);

      await page.evaluate(() => document.querySelector('.registration-table').scrollIntoView({ block: 'end' }));
      await page.waitForFunction(() => document.querySelector('#activeRegistrations tr:last-child .registration-remove-trigger')
        ?.getAttribute('aria-label') === 'Fjern påmelding for Skytter 449 · Fin');
      const end = await drawn();
      checkWindow(end, 'at the end');
      assert.equal(end.at.at(-1), 449);
      assert.ok(!end.at.includes(0));

      // A row of the window stands for its own record.
      await page.locator('#activeRegistrations tr', { hasText: 'Skytter 449' }).locator('.registration-remove-trigger').click();
      assert.equal(await page.textContent('.remove-registration-line'), 'Skytter 449 · Fin · Storstevne');
      await page.click('.remove-registration-no');

      // Added with the end in view, the new row is drawn there; with the top in view it stands in the lower spacer.
      await register(page, athletes[0], 'Fin');
      await page.evaluate(() => document.querySelector('.registration-table').scrollIntoView({ block: 'end' }));
      await page.waitForFunction(() => document.querySelector('#activeRegistrations tr:last-child')?.textContent.includes('Ola Nordmann'));
      checkWindow(await drawn(), 'after an add at the end');
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.waitForFunction(() => !document.querySelector('#activeRegistrations')?.textContent.includes('Ola Nordmann'));
      await register(page, athletes[3], 'Grov');
      const added = await drawn();
      checkWindow(added, 'after an add at the top');
      assert.equal(added.total, 452);

      // Registrations taken out of the store (a finalized result's) leave the list: one in the
      // window, one above it and one below it; the rows that stay are the rows drawn before.
      const takeOut = (ids) => page.evaluate((taken) => {
        const records = taken.map((id) => registrationDatabase.find((record) => record.registrationId === id));
        for (const record of records) registrationDatabase.splice(registrationDatabase.indexOf(record), 1);
        for (const row of document.querySelectorAll('#activeRegistrations tr')) row.dataset.drawnBefore = 'ja';
        showRemovedRegistrations(records);
        return [...document.querySelectorAll('#activeRegistrations tr:not(.registration-list-spacer)')]
          .filter((row) => row.dataset.drawnBefore !== 'ja').length;
      }, ids);
      await page.evaluate(() => {
        const body = document.getElementById('activeRegistrations');
        const rowHeight = body.querySelector('tr:not(.registration-list-spacer)').getBoundingClientRect().height;
        window.scrollTo(0, window.scrollY + body.getBoundingClientRect().top + 200 * rowHeight);
      });
      await page.waitForSelector('#activeRegistrations [data-registration-id="long-200"]');
      const middle = await drawn();
      checkWindow(middle, 'in the middle');
      const inWindow = `long-${middle.at[10]}`;
      for (const [id, label] of [[inWindow, 'one in the window'], ['long-3', 'one above the window'], ['long-440', 'one below the window']]) {
        const fresh = await takeOut([id]);
        const state = await drawn();
        checkWindow(state, `after taking out ${label}`);
        assert.ok(fresh <= 1, `${label}: ${fresh} rows drawn anew`);
        assert.equal(await page.locator(`#activeRegistrations [data-registration-id="${id}"]`).count(), 0, label);
      }
      assert.equal((await drawn()).total, 449);

      // Back to a short list, every row is drawn and the columns are the table's own again.
      await page.evaluate(() => {
        registrationDatabase.splice(registrationDatabase.findIndex((record) => record.registrationId === 'long-0'), 360);
        renderActiveRegistrations();
      });
      const short = await drawn();
      assert.equal(short.windowed, false);
      assert.equal(short.spacers.length, 0);
      assert.equal(short.total, 89);
      assert.deepEqual(short.at, Array.from({ length: 89 }, (_, index) => index), 'every row drawn, the two added last');
      // Taken out of a short list, the row leaves it and the others stay.
      assert.equal(await takeOut(['long-400']), 0);
      const shorter = await drawn();
      assert.equal(shorter.windowed, false);
      assert.deepEqual(shorter.at, Array.from({ length: 88 }, (_, index) => index));
    });
  });

  test('a long list read while its view is hidden is drawn from its start, and measured once shown', async () => {
    const events = [event('802', { internalName: 'Storstevne', courseTemplate: 'field', date: '14.10.2026' })];
    await withView({ events }, async ({ page }) => {
      await page.click('header nav [data-view="start"]');
      const state = () => page.evaluate(() => {
        const body = ensureActiveRegistrations();
        const spacer = body.querySelector('.registration-list-spacer');
        return { rows: body.querySelectorAll('tr:not(.registration-list-spacer)').length, bottom: spacer ? parseFloat(spacer.style.height) : null,
          height: body.getBoundingClientRect().height };
      });
      await page.evaluate(() => {
        for (let index = 0; index < 500; index += 1) {
          registrationDatabase.push({ registrationId: `hidden-${index}`, eventId: '802', name: `Skytter ${index}`, id: String(6000 + index),
            club: 'Oslo PK', exercise: 'Fin', event: 'Storstevne' });
        }
        renderActiveRegistrations();
      });
      const hidden = await state();
      assert.ok(hidden.rows > 0 && hidden.rows < 500, `${hidden.rows} rows drawn while hidden`);
      await page.click('header nav [data-view="registration"]');
      await page.waitForFunction(() => parseFloat(document.querySelector('#activeRegistrations .registration-list-spacer')?.style.height) > 0);
      const shown = await state();
      const rowHeight = await page.evaluate(() => document.querySelector('#activeRegistrations tr:not(.registration-list-spacer)').getBoundingClientRect().height);
      assert.ok(Math.abs(shown.height - 500 * rowHeight) < 2, `the list's height ${shown.height} against 500 rows of ${rowHeight}`);
    });
  });

  test('the chosen shooter is the athlete its option stands for, whatever its name holds', async () => {
    await withView({ events: [event('901', { internalName: 'Vårstevne' })] }, async ({ host, page }) => {
      await page.evaluate(async () => {
        await quorvalindeImportNsfAthletes([{ id: '4004', firstName: 'Anne · Marie', lastName: 'Nordli', club: 'Oslo PK' }]);
        await athleteRegisterOperations.createManual({ firstName: 'Per · Ivar', lastName: 'Dalsrud', club: 'Asker · Bærum PK' });
      });
      await settle(page);
      const cases = [
        // [search, shown match, stored name, id, club, athlete row]
        ['nordli', ['Anne · Marie Nordli', '4004 · Oslo PK'], 'Anne · Marie Nordli', '4004', 'Oslo PK', 'nsf:4004'],
        ['dalsrud', ['Per · Ivar Dalsrud', 'Ingen skytter-ID · Asker · Bærum PK'], 'Per · Ivar Dalsrud', '', 'Asker · Bærum PK',
          'local:per · ivar|dalsrud|asker · bærum pk'],
      ];
      for (const [search, shown, name, id, club, athleteKey] of cases) {
        await page.fill('#shooterLookup', search);
        assert.deepEqual(await page.locator('#shooterMatches .shooter-match').evaluateAll((buttons) => buttons.map((button) =>
          [...button.children].map((part) => part.textContent))), [shown], search);
        await page.locator('#shooterMatches .shooter-match').first().click();
        assert.equal(await page.textContent('#shooterSelection'), shown.join(' · '), search);
        await page.check('#exerciseChoices input[value="Fin"]');
        await page.click('#add');
        await settle(page);
        const stored = (await storedRegistrations(host)).find((record) => record.name === name);
        assert.deepEqual(stored && [stored.name, stored.id, stored.club], [name, id, club], search);
        // The registration is linked to its athlete's row in the database.
        assert.equal(await sqlite(host.dbPath, `SELECT a.athlete_key FROM registrations r JOIN athletes a ON a.athlete_key = r.athlete_key
          WHERE r.registration_id = '${stored.registrationId}'`), athleteKey, search);
      }
    });
  });

  test('a renamed event still refuses the same athlete for the same exercise', async () => {
    await withView({ events: [event('902', { internalName: 'Vårstevne' })] }, async ({ host, page }) => {
      await register(page, athletes[0], 'Fin');
      assert.equal((await storedRegistrations(host))[0].event, 'Vårstevne');
      // The event gets another name; its registrations keep the name they were made under.
      await page.evaluate(() => {
        eventDatabase.find((item) => item.id === '902').internalName = 'Sommerstevne';
        updateEventChoices();
      });
      await register(page, athletes[0], 'Fin');
      assert.equal(await page.textContent('#registrationDuplicate'),
        'Denne utøveren er allerede påmeldt i Fin på Sommerstevne. Velg en annen klasse eller et annet stevnenummer.');
      assert.equal((await storedRegistrations(host)).length, 1);
      await register(page, athletes[0], 'Grov');
      assert.deepEqual((await storedRegistrations(host)).map((record) => [record.exercise, record.event]).sort(),
        [['Fin', 'Vårstevne'], ['Grov', 'Sommerstevne']]);
    });
  });

  test('a deleted athlete leaves the shooter search: the matches on view and a search that shows it', async () => {
    await withView({ events: [event('903', { internalName: 'Vårstevne' })] }, async ({ page }) => {
      const shown = () => page.locator('#shooterMatches .shooter-match strong').allTextContents();
      const remove = (firstName, club) => page.evaluate(([first, ownClub]) => quorvalindeDeleteAthlete(athleteRecords
        .find((athlete) => athlete.firstName === first && athlete.club === ownClub)), [firstName, club]);
      // Matches on view while an athlete is deleted elsewhere.
      await page.fill('#shooterLookup', 'ola');
      assert.deepEqual(await shown(), ['Ola Nordmann', 'Ola Nordmann']);
      assert.equal(await remove('Ola', 'Oslo PK'), true);
      assert.deepEqual(await page.locator('#shooterMatches .shooter-match').allTextContents(), ['Ola Nordmann2002 · Asker PK']);
      // A chosen shooter who is deleted empties the search.
      await chooseShooter(page, athletes[2]);
      assert.equal(await page.inputValue('#shooterLookup'), optionText(athletes[2]));
      assert.equal(await remove('Kari', 'Oslo PK'), true);
      assert.equal(await page.inputValue('#shooterLookup'), '');
      assert.equal(await page.textContent('#shooterSelection'), '');
      for (const search of ['kari', 'berg', 'ola nordmann 1001']) {
        await page.fill('#shooterLookup', search);
        assert.deepEqual(await shown(), [], search);
      }
      await page.click('#add');
      assert.equal(await page.textContent('#registrationMessage'), 'Velg en skytter fra søket før påmeldingen legges til.');
    });
  });

  test('a completed event and an event list without events refuse before anything is written', async () => {
    await withView({ events: [event('702', { internalName: 'Ferdig', completed: true })] }, async ({ host, page, dialogs, commands }) => {
      await chooseShooter(page, athletes[0]);
      commands.clear();
      // A completed event locks the add button; the view's own refusal stands behind the lock.
      assert.equal(await page.isDisabled('#add'), true);
      assert.equal(await page.isVisible('#registrationLockNote'), true);
      await page.evaluate(() => {
        const add = document.getElementById('add');
        add.disabled = false;
        add.click();
        add.disabled = true;
      });
      await settle(page);
      assert.deepEqual(dialogs, ['Dette stevnet er sluttført. Nye påmeldinger er derfor sperret.']);
      assert.deepEqual(commands.saves(), [], 'no write is queued for a refused click');
      assert.deepEqual(await storedRegistrations(host), []);
    });
    await withView({ events: [] }, async ({ page }) => {
      await chooseShooter(page, athletes[0]);
      await page.click('#add');
      assert.equal(await page.textContent('#registrationMessage'), 'Opprett og aktiver minst ett stevne før du registrerer påmeldinger.');
    });
  });

  test('a failed write takes a new registration out again; a failed removal puts it back where it stood', async () => {
    let failWrites = false;
    const answer = (message) => (failWrites && message.cmd.startsWith('save_local_app_') ? { error: 'disk full' } : null);
    await withView({ events: [event('801', { internalName: 'Høst' })], answer }, async ({ host, page }) => {
      await register(page, athletes[0], 'Fin');
      await register(page, athletes[1], 'Grov');
      await register(page, athletes[2], 'Militær');
      const order = () => page.evaluate(() => registrationDatabase.map((record) => record.name + '/' + record.exercise));
      // The list, row by row, and the database hold exactly the registrations of the store, in its order.
      const assertListShowsStore = async (label) => {
        const rows = await page.evaluate(() => [...document.querySelectorAll('#activeRegistrations tr')].map((row) =>
          `${row.cells[0].querySelector('strong').textContent}/${row.cells[1].querySelector('strong').textContent}`));
        assert.deepEqual(rows, await order(), label);
        const stored = (await storedRegistrations(host)).map((record) => record.registrationId).sort();
        assert.deepEqual(stored, (await page.evaluate(() => registrationDatabase.map((record) => record.registrationId))).sort(), label);
      };
      await assertListShowsStore('after three adds');
      const before = await order();

      failWrites = true;
      await register(page, athletes[3], 'Fin');
      await page.waitForFunction(() => !document.getElementById('registrationMessage').hidden);
      assert.equal(await page.textContent('#registrationMessage'),
        'Påmeldingen kunne ikke lagres i den lokale databasen og er ikke lagt til. Prøv igjen.');
      assert.deepEqual(await order(), before);
      await assertListShowsStore('after the failed add');

      await page.click('#activeRegistrations tr:nth-child(2) .registration-remove-trigger');
      assert.equal(await page.textContent('#removeRegistrationDialog .remove-registration-line'), 'Ola Nordmann · Grov · Høst');
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Nei');
      await page.click('text=Ja, fjern påmelding');
      await page.waitForFunction(() => document.getElementById('removeRegistrationError').textContent !== '');
      assert.equal(await page.textContent('#removeRegistrationError'), 'Påmeldingen kunne ikke fjernes. Prøv igjen.');
      assert.deepEqual(await order(), before, 'the record is back at its old index');
      assert.equal(await page.isEnabled('text=Ja, fjern påmelding'), true);
      assert.equal((await storedRegistrations(host)).length, 3);

      failWrites = false;
      await page.click('text=Ja, fjern påmelding');
      await settle(page);
      assert.equal(await page.isVisible('#removeRegistrationDialog'), false);
      assert.deepEqual((await storedRegistrations(host)).map((record) => record.exercise).sort(), ['Fin', 'Militær']);
      await assertListShowsStore('after the removal');
      await register(page, athletes[3], 'Fin');
      assert.deepEqual(await order(), ['Ola Nordmann/Fin', 'Kari Berg/Militær', 'Per Dal/Fin']);
      await assertListShowsStore('after an add that follows a failed add and a removal');
    });
  });

  test('a registration with a saved draft or an open result card is not removed', async () => {
    const init = `window.drafts = [{ eventId: '802', registrationId: 'r-1', name: 'Ola Nordmann', id: '1001', exercise: 'Fin' }];
      window.currentResult = { eventId: '802', name: 'Kari Berg', id: '', registeredExercise: 'Fin' };`;
    const storage = [
      { registrationId: 'r-1', eventId: '802', name: 'Ola Nordmann', id: '1001', club: 'Oslo PK', exercise: 'Fin', event: 'Høst' },
      { registrationId: 'r-2', eventId: '802', name: 'Kari Berg', id: '', club: 'Oslo PK', exercise: 'Fin', event: 'Høst' },
    ];
    await withView({ events: [event('802', { internalName: 'Høst' })],
      init: `localStorage.setItem('quorvalinde-registrations-v1', ${JSON.stringify(JSON.stringify(storage))}); ${init}` },
    async ({ page, dialogs }) => {
      for (const row of [1, 2]) await page.click(`#activeRegistrations tr:nth-child(${row}) .registration-remove-trigger`);
      assert.deepEqual(dialogs, [
        'Denne påmeldingen har en lagret kladd. Slett kladden under Resultatregistrering før du fjerner påmeldingen.',
        'Denne påmeldingen har et åpent resultatkort. Avslutt eller nullstill resultatkortet før du fjerner påmeldingen.',
      ]);
      assert.equal(await page.isVisible('#removeRegistrationDialog'), false);
    });
  });

  test('KM and DM: badges, eligibility by circuit and district, and the entry stored on the registration', async () => {
    const championship = event('901', {
      internalName: 'Kretsstevne', courseTemplate: 'field', championship: true, districtChampionship: true,
      kmExercises: ['Fin'], dmExercises: ['Fin', 'Grov'], championshipCircuitId: 'krets-oslo',
    });
    await withView({ events: [championship] }, async ({ host, page }) => {
      const badge = (name) => page.locator('#exerciseChoices label', { hasText: name }).first().locator('.championship-badge');
      assert.equal(await badge('Fin').textContent(), 'KM + DM');
      assert.equal(await badge('Grov').textContent(), 'DM');
      assert.equal(await badge('Militær').count(), 0);
      assert.equal(await page.locator('#exerciseChoices label', { hasText: 'Fin' }).first().getAttribute('aria-label'), 'Fin · KM og DM');

      const reason = (type) => page.textContent(`.championship-group[data-championship="${type}"] .championship-reason`);
      assert.equal(await reason('KM'), 'Velg først en utøver.');
      const cases = [
        [athletes[0], 'Utøveren tilhører riktig krets.', 'Utøveren tilhører riktig distrikt.'],
        [athletes[1], 'Utøveren tilhører et annet område.', 'Utøveren tilhører riktig distrikt.'],
        [athletes[3], 'Kretstilhørighet er ikke kjent. Valget kan ikke brukes før dette er avklart.',
          'Kretstilhørighet er ikke kjent. Valget kan ikke brukes før dette er avklart.'],
      ];
      for (const [athlete, km, dm] of cases) {
        await chooseShooter(page, athlete);
        assert.deepEqual([await reason('KM'), await reason('DM')], [km, dm], athlete.club);
      }
      assert.equal(await page.isDisabled('.championship-group[data-championship="KM"] input[value="ja"]'), true);

      // Ola of Oslo: both groups open; every choice is required, a class for "Ja".
      await chooseShooter(page, athletes[0]);
      const error = () => page.textContent('.championship-error');
      await page.click('#add');
      assert.equal(await error(), 'Velg Ja eller Nei for KM.');
      await page.check('.championship-group[data-championship="KM"] input[value="ja"]');
      await page.click('#add');
      assert.equal(await error(), 'Velg mesterskapsklasse for KM.');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'championshipClassKM');
      await page.selectOption('#championshipClassKM', 'V55');
      await page.check('.championship-group[data-championship="DM"] input[value="nei"]');
      assert.equal(await page.isHidden('#championshipClassDM'), true);
      await page.click('#add');
      await settle(page);

      // Per of an unknown club: the groups are closed and nothing is collected.
      await register(page, athletes[3], 'Fin');
      // An exercise in no list: the panel is hidden and the entry is empty.
      await chooseShooter(page, athletes[0]);
      await page.check('#exerciseChoices input[value="Militær"]');
      assert.equal(await page.isHidden('.championship-entry'), true);
      await page.click('#add');
      await settle(page);

      const entries = Object.fromEntries((await storedRegistrations(host))
        .map((record) => [`${record.name}/${record.exercise}`, record.championshipEntry]));
      assert.deepEqual(entries, {
        'Ola Nordmann/Fin': { dm: { className: '', participates: false }, km: { className: 'V55', participates: true } },
        'Per Dal/Fin': {},
        'Ola Nordmann/Militær': {},
      });
    });
  });

  test('an add sends one write, holding the record as every handler of the click left it', async () => {
    const championship = event('902', {
      internalName: 'Kretsstevne', courseTemplate: 'field', date: '14.10.2026', championship: true,
      kmExercises: ['Fin'], championshipCircuitId: 'krets-oslo',
    });
    let held = null;
    const answer = (message) => (held && message.cmd.startsWith('save_local_app_') ? held.promise.then(() => null) : null);
    await withView({ events: [championship], answer }, async ({ host, page, commands }) => {
      await page.evaluate(() => {
        Object.assign(athleteRecords.find((athlete) => athlete.id === '1001'), {
          disciplineClassifications: [{ disciplineId: '8058ce1c-fd4c-41d1-ad35-72db3f9b6c2e', periodYear: 2026, classification: 'B' }] });
      });
      await chooseShooter(page, athletes[0]);
      await page.check('#exerciseChoices input[value="Fin"]');
      await page.check('.championship-group[data-championship="KM"] input[value="ja"]');
      await page.selectOption('#championshipClassKM', 'V55');
      held = gate();
      commands.clear();
      await page.click('#add');
      while (!commands.saves().length) await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 20)));
      const [write] = commands.saves();
      const upserts = write.args.changes.rows.filter((row) => row.table === 'registrations').flatMap((row) => row.upserts);
      assert.equal(upserts.length, 1);
      const [sent] = upserts;
      assert.deepEqual(sent.championshipEntry, { km: { participates: true, className: 'V55' } },
        'the entry the championship handler adds after the add\'s own handler travels with the write');
      assert.deepEqual([sent.name, sent.exercise, sent.eventId, sent.skillClass, sent.skillClassSource],
        ['Ola Nordmann', 'Fin', '902', 'B', 'nsf']);
      held.open();
      held = null;
      await settle(page);
      assert.equal(commands.saves().length, 1, 'nothing is left for a second write');
      const [stored] = await storedRegistrations(host);
      assert.deepEqual(stored, sent);
      assert.equal(await page.locator('#activeRegistrations tr').count(), 1);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'shooterLookup');
      assert.equal(await page.inputValue('#shooterLookup'), '');

      // Two adds and a third click in one task: each add's row is drawn once and in order, and
      // the third click is refused for its emptied search.
      await page.evaluate(() => {
        const lookup = document.getElementById('shooterLookup');
        const add = (text, club) => {
          lookup.value = text;
          lookup.dispatchEvent(new Event('input'));
          [...document.querySelectorAll('#shooterMatches .shooter-match')].find((button) => button.textContent.includes(club)).click();
          document.querySelector('#exerciseChoices input[value="Grov"]').click();
          document.getElementById('add').click();
        };
        add('Kari Berg', 'Oslo PK');
        add('Ola Nordmann 2002', 'Asker PK');
        document.getElementById('add').click();
      });
      await settle(page);
      assert.equal(await page.textContent('#registrationMessage'), 'Velg en skytter fra søket før påmeldingen legges til.');
      const rows = () => page.evaluate(() => [...document.querySelectorAll('#activeRegistrations tr')].map((row) => row.outerHTML));
      const added = await rows();
      assert.equal(added.length, 3);
      await page.evaluate(() => renderActiveRegistrations());
      assert.deepEqual(await rows(), added);
      assert.deepEqual((await storedRegistrations(host)).map((record) => record.id).sort(), ['', '1001', '2002']);
    });
  });

  test('the add\'s write goes out as its click ends, after every listener of the click, or in the task after it when the click stops short of the window', async () => {
    await withView({ events: [event('905', { internalName: 'Vårstevne' })] }, async ({ host, page }) => {
      // The writes the page sends to the test host, each as the marks its registrations carried
      // when sent; a listener of the document added after every other marks the new record (and
      // may stop the click).
      await page.evaluate(() => {
        const plainFetch = window.fetch;
        window.sentWrites = [];
        window.fetch = function recordedFetch(address, options) {
          const message = String(address).endsWith('/__bridge/invoke') ? JSON.parse(options.body) : null;
          if (message && String(message.cmd).startsWith('save_local_app_')) {
            window.sentWrites.push(message.args.changes.rows.filter((row) => row.table === 'registrations')
              .flatMap((row) => row.upserts.map((record) => record.lateMark ?? null)));
          }
          return plainFetch.apply(this, arguments);
        };
        document.addEventListener('click', (clickEvent) => {
          if (!clickEvent.target.closest('#add')) return;
          registrationDatabase.at(-1).lateMark = window.stopAdd ? 'stopped' : 'late';
          if (window.stopAdd) clickEvent.stopPropagation();
        });
      });
      // Clicks "Legg til påmelding" with a task queued just before: what was sent when it ran.
      const clickAdd = (stop) => page.evaluate((stopped) => new Promise((resolve) => {
        window.stopAdd = stopped;
        window.sentWrites.length = 0;
        setTimeout(() => resolve([...window.sentWrites]), 0);
        document.getElementById('add').click();
      }), stop);
      const sentNow = () => page.evaluate(() => window.sentWrites);

      await chooseShooter(page, athletes[0]);
      await page.check('#exerciseChoices input[value="Fin"]');
      assert.deepEqual(await clickAdd(false), [['late']], 'sent before any task after the click, holding what the last listener added');
      await settle(page);
      assert.deepEqual(await sentNow(), [['late']]);

      await chooseShooter(page, athletes[2]);
      await page.check('#exerciseChoices input[value="Grov"]');
      assert.deepEqual(await clickAdd(true), [], 'a click stopped short of the window leaves the write to the task after it');
      await settle(page);
      assert.deepEqual(await sentNow(), [['stopped']]);
      assert.deepEqual((await storedRegistrations(host)).map((record) => [record.name, record.exercise, record.lateMark]).sort(),
        [['Kari Berg', 'Grov', 'stopped'], ['Ola Nordmann', 'Fin', 'late']]);
      assert.equal(await page.locator('#activeRegistrations tr').count(), 2);
    });
  });

  test('the event form stores the KM and DM exercises and refuses a flag without any', async () => {
    await withView({ events: [] }, async ({ host, page, dialogs }) => {
      await page.click('nav [data-view="events"]');
      await page.click('.events-menu [data-event-panel="createEvent"]');
      await page.selectOption('#eventTypeChoice', 'luftpistol');
      await page.check('#eventChampionshipInput');
      const km = page.locator('details.championship-exercises[data-championship="KM"]');
      assert.equal(await km.locator('summary').textContent(), 'KM: Velg øvelser');
      assert.equal(await km.locator('.championship-exercise-chosen').textContent(), 'Ingen øvelser valgt.');
      await page.click('#saveEvent');
      assert.deepEqual(dialogs, ['Velg minst én øvelse for KM før stevnet lagres.']);
      assert.equal(await km.evaluate((details) => details.open), true);
      assert.equal(await sqlite(host.dbPath, 'SELECT count(*) FROM events'), '0');

      await km.locator('label', { hasText: 'Luftpistol 60' }).locator('input').check();
      assert.equal(await km.locator('summary').textContent(), 'KM: Luftpistol 60');
      // DM ticked and then switched off is stored empty.
      await page.check('#eventDistrictChampionshipInput');
      await page.click('details[data-championship="DM"] summary');
      await page.locator('details[data-championship="DM"] label', { hasText: 'Luftpistol 40' }).locator('input').check();
      await page.uncheck('#eventDistrictChampionshipInput');
      await page.click('#saveEvent');
      await settle(page);
      const stored = JSON.parse(await sqlite(host.dbPath, 'SELECT data_json FROM events'));
      assert.deepEqual([stored.championship, stored.kmExercises, stored.districtChampionship, stored.dmExercises, stored.championshipCircuitId],
        [true, ['Luftpistol 60'], false, [], '']);
    });
  });

  test('an event takes the home club\'s circuit when first saved and keeps it when the home club changes', async () => {
    // The simulated home club, set where the page holds it.
    const homeClub = (name) => JSON.stringify({ enabled: true, name, clubId: '' });
    await withView({ events: [] }, async ({ host, page }) => {
      await page.evaluate((club) => quorvalindePage.storedSetting('quorvalinde-test-club-context-v1').write(JSON.parse(club)), homeClub('Oslo PK'));
      await page.click('nav [data-view="events"]');
      await page.click('.events-menu [data-event-panel="createEvent"]');
      await page.selectOption('#eventTypeChoice', 'luftpistol');
      await page.check('#eventChampionshipInput');
      const km = page.locator('details.championship-exercises[data-championship="KM"]');
      await km.locator('summary').click();
      await km.locator('label', { hasText: 'Luftpistol 60' }).locator('input').check();
      await page.click('#saveEvent');
      await settle(page);
      const storedCircuit = async () => sqlite(host.dbPath, "SELECT json_extract(data_json, '$.championshipCircuitId') FROM events");
      assert.equal(await storedCircuit(), 'krets-oslo');

      await page.evaluate((club) => quorvalindePage.storedSetting('quorvalinde-test-club-context-v1').write(JSON.parse(club)), homeClub('Asker PK'));
      const id = await sqlite(host.dbPath, 'SELECT event_id FROM events');
      await page.locator(`.event-registry-row[data-event-id="${id}"]`).getByRole('button', { name: 'Rediger' }).click();
      await page.fill('#eventPlaceInput', 'Asker');
      await page.click('#saveEvent');
      await settle(page);
      assert.equal(await sqlite(host.dbPath, "SELECT json_extract(data_json, '$.place') FROM events"), 'Asker');
      assert.equal(await storedCircuit(), 'krets-oslo', 'the organiser\'s circuit stays that of the first save');
    });
  });
});
