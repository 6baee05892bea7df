// Event changes wait for their database write: "Lagre stevne" (a new event and an edit), the
// register's "Aktiver stevne", "Deaktiver stevne", "Slett" and "Åpne igjen", the choice in "Velg
// stevne", "Åpne stevnet igjen" in "Avslutt stevne" and "Maks antall aktive stevner", each once
// against a database that refuses the write (the bridge's refusal, or a real lock held by the
// sqlite3 tool). Refused, each shows its text and no success text, the page is as it was before,
// and the rows read back with sqlite3 are untouched; after a restart the page shows what was
// stored. A changed "Maks antall aktive stevner" is stored at once and kept over a restart.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { launchBrowser, makeTempHome, sqlite, startHost } from './harness.mjs';
import { openStevne, recordDialogs, settle, subtreeState } from './persistence-support.mjs';

const airPistolCourse = {
  scoring: 'points',
  seriesVariants: [40, 60].map((shots) => ({
    exercise: `Luftpistol ${shots}`, shots,
    phases: [{ label: `${shots} skudd`, series: shots / 10, maxPerSeries: 100, target: 'air-pistol', shotsPerSeries: 10 }],
  })),
};

// A complete event as an earlier save stored it: a table type with its course, every required field.
function completeEvent(id, extra = {}) {
  return {
    courseTemplate: 'luftpistol', courseSnapshot: airPistolCourse, courseCustomId: '', localEvent: false,
    id, internalName: `Stevne ${id}`, externalName: `Åpent ${id}`, date: '14.10.2026', time: '10:00', type: 'Åpent stevne',
    organizer: 'Moss PK', description: '', place: 'Moss', responsible: 'Leder', judges: 'Kari Hansen', judgeRefs: [],
    judgesLegacyText: 'Kari Hansen', jury: '', juryRefs: [], juryLegacyText: '', startGroupsEnabled: false, active: false, ...extra,
  };
}

const events = [
  completeEvent('21', { active: true }),
  completeEvent('22', { active: true, externalName: 'Vårstevnet' }),
  completeEvent('23'),
  completeEvent('24', { externalName: 'Høstpokalen' }),
  completeEvent('25', { completed: true, completedAt: '2026-05-01T10:00:00.000Z' }),
  completeEvent('26', { closed: true, completed: true, completedAt: '2026-05-02T10:00:00.000Z', closedAt: '2026-05-02T11:00:00.000Z' }),
];
const registrations = [
  { registrationId: 'reg-21', eventId: '21', name: 'Kari Hansen', id: '5001', club: 'Moss PK', exercise: 'Luftpistol 40' },
  { registrationId: 'reg-24', eventId: '24', name: 'Ola Nordmann', id: '5002', club: 'Moss PK', exercise: 'Luftpistol 40' },
];
const results = [
  { resultId: 'res-24', eventId: '24', name: 'Per Dal', id: '5003', club: 'Moss PK', exercise: 'Luftpistol 40', total: 371 },
  { resultId: 'res-25', eventId: '25', name: 'Per Dal', id: '5003', club: 'Moss PK', exercise: 'Luftpistol 40', total: 368 },
];
const storage = {
  'quorvalinde-events-v1': JSON.stringify(events),
  'quorvalinde-active-event-v1': '21',
  'quorvalinde-registrations-v1': JSON.stringify(registrations),
  'quorvalinde-finalized-results-v1': JSON.stringify(results),
};

// Every row the page's writes touch, with the time it was last written.
const storedRows = (host) => sqlite(host.dbPath, [
  'SELECT event_id, data_json, updated_at FROM events ORDER BY event_id;',
  'SELECT registration_id, data_json, updated_at FROM registrations ORDER BY registration_id;',
  'SELECT result_id, data_json, updated_at FROM results ORDER BY result_id;',
  'SELECT setting_key, setting_value, updated_at FROM application_settings ORDER BY setting_key;',
].join(' '));
const storedSetting = (host, path) => sqlite(host.dbPath,
  `SELECT json_extract(setting_value, '${path}') FROM application_settings WHERE setting_key = 'local_app_state'`);

// Runs in the page: what the page holds and shows of the events, for comparing before and after.
// `subtree` is the text of subtreeState.
function eventPageState(subtree) {
  const subtreeOf = new Function(`return (${subtree})`)();
  const controls = (selector) => [...document.querySelectorAll(selector)].map((control) =>
    [control.id || control.name, control.type === 'checkbox' || control.type === 'radio' ? control.checked : control.value, control.disabled]);
  ensureEventRegistry();
  return {
    events: JSON.stringify(eventDatabase),
    registrations: JSON.stringify(registrationDatabase),
    results: JSON.stringify(finalizedResults),
    activeEventId,
    loadedEventId,
    mirrors: ['quorvalinde-events-v1', 'quorvalinde-active-event-v1'].map((key) => localStorage.getItem(key)),
    // The lists' copies are written with the keys the database write fills in: compared by their records.
    listMirrors: [['quorvalinde-registrations-v1', 'registrationId'], ['quorvalinde-finalized-results-v1', 'resultId']]
      .map(([key, member]) => JSON.parse(localStorage.getItem(key) || '[]').map((record) => record[member])),
    form: controls('#eventForm input, #eventForm select, #eventForm textarea, #saveEvent'),
    errorLine: document.getElementById('eventSaveError').textContent,
    eventCount: document.getElementById('eventCount').value,
    choices: [...document.querySelectorAll('#eventNumber option')].map((option) => [option.value, option.textContent, option.selected]),
    eyebrow: document.querySelector('#registration > .eyebrow').textContent,
    shownEvent: document.getElementById('displayEventName').textContent,
    register: subtreeOf('#createEvent .event-registry'),
    closure: [...document.querySelectorAll('#closeEvent .event-closure-row')].map((row) => subtreeOf(
      `#closeEvent .event-closure-row[data-event-id="${row.dataset.eventId}"]`)),
  };
}

// Holds an exclusive lock on the database with the sqlite3 tool until release() is called.
async function holdDatabaseLock(dbPath) {
  const tool = spawn('sqlite3', [dbPath], { stdio: ['pipe', 'pipe', 'inherit'] });
  let output = '';
  const locked = new Promise((resolve, reject) => {
    tool.stdout.on('data', (chunk) => {
      output += chunk;
      if (output.includes('locked')) resolve();
    });
    tool.on('exit', () => reject(new Error('sqlite3 ended before it held the lock')));
  });
  tool.stdin.write("BEGIN EXCLUSIVE;\nSELECT 'locked';\n");
  await locked;
  return {
    release: () => new Promise((resolve) => {
      tool.removeAllListeners('exit');
      tool.on('exit', resolve);
      tool.stdin.end('COMMIT;\n.quit\n');
    }),
  };
}

const refusedBecause = (lead) => `${lead} fordi den lokale databasen ikke tok imot endringen: Disken er full. Prøv igjen.`;
const registerButton = (page, id, name) => page.locator(`.event-registry-row[data-event-id="${id}"]`).getByRole('button', { name });

async function showEventPanel(page, panel) {
  await page.click('nav [data-view="events"]');
  await page.click(`.events-menu [data-event-panel="${panel}"]`);
}

async function waitForDialogs(dialogs, page, count) {
  const deadline = Date.now() + 15000;
  while (dialogs.seen.length < count && Date.now() < deadline) await page.waitForTimeout(10);
  return [...dialogs.seen];
}

// Each operation: `prepare` brings the page to the moment before the click (the page's state is
// taken then), `act` is the click, and the refusal stands `inForm` (the form's error line) or
// as a message after the confirmations `asked`. `lock` refuses by a real lock on the database
// instead of the bridge's refusal.
const operations = [
  {
    name: '"Lagre stevne" of a new event, refused by a real lock',
    lock: true,
    prepare: async (page) => {
      await showEventPanel(page, 'createEvent');
      await page.click('#newEvent');
      await page.selectOption('#eventTypeChoice', 'luftpistol');
      for (const [field, value] of Object.entries({ eventIdInput: '27', eventInternalNameInput: 'Nytt stevne',
        eventExternalNameInput: 'Julecup', eventDateInput: '12.12.2026', eventPlaceInput: 'Moss' })) await page.fill(`#${field}`, value);
      await page.check('#eventTeamsAllowedInput');
    },
    act: (page) => page.click('#saveEvent'),
    inForm: true,
    text: /^Stevnet er ikke lagret fordi den lokale databasen ikke tok imot endringen: .+\. Prøv igjen\.$/,
  },
  {
    name: '"Lagre stevne" of an edited event',
    prepare: async (page) => {
      await showEventPanel(page, 'createEvent');
      await registerButton(page, '23', 'Rediger').click();
      await page.fill('#eventExternalNameInput', 'Nytt navn');
      await page.fill('#eventPlaceInput', '');
    },
    act: (page) => page.click('#saveEvent'),
    inForm: true,
    text: refusedBecause('Endringene i stevnet er ikke lagret'),
  },
  {
    name: '"Aktiver stevne"',
    prepare: (page) => showEventPanel(page, 'createEvent'),
    act: (page) => registerButton(page, '23', 'Aktiver stevne').click(),
    text: refusedBecause('Stevnet er ikke aktivert'),
  },
  {
    name: '"Deaktiver stevne" of the event chosen under "Velg stevne"',
    prepare: (page) => showEventPanel(page, 'createEvent'),
    act: (page) => registerButton(page, '21', 'Deaktiver stevne').click(),
    text: refusedBecause('Stevnet er ikke deaktivert'),
  },
  {
    name: '"Slett" of an event with a registration and a result',
    prepare: (page) => showEventPanel(page, 'createEvent'),
    act: (page) => registerButton(page, '24', 'Slett').click(),
    asked: ['Slett Høstpokalen · Stevnenummer 24? Tilhørende påmeldinger og sluttførte resultater fjernes også.'],
    text: refusedBecause('Stevnet er ikke slettet'),
  },
  {
    name: '"Åpne igjen" in "Stevneregister"',
    prepare: (page) => showEventPanel(page, 'createEvent'),
    act: (page) => registerButton(page, '25', 'Åpne igjen').click(),
    asked: ['Åpne Åpent 25 · Stevnenummer 25 igjen? Det blir tilgjengelig for etterregistrering og korrigering. '
      + 'Fristen for automatisk arkivering nullstilles.'],
    text: refusedBecause('Stevnet er ikke åpnet igjen'),
  },
  {
    name: '"Åpne stevnet igjen" in "Avslutt stevne"',
    prepare: (page) => showEventPanel(page, 'closeEvent'),
    act: async (page) => {
      await page.click('#closeEvent .event-closure-row[data-event-id="26"] .event-closure-reopen-menu');
      await page.click('.event-closure-menu [role="menuitem"]:text("Åpne stevnet igjen")');
    },
    asked: ['Åpne Åpent 26 · Stevnenummer 26 igjen? Det blir tilgjengelig for etterregistrering og korrigering. '
      + 'Fristen for automatisk arkivering nullstilles.'],
    text: refusedBecause('Stevnet er ikke åpnet igjen'),
  },
  {
    name: 'the choice in "Velg stevne"',
    prepare: (page) => page.click('nav [data-view="registration"]'),
    act: (page) => page.selectOption('#eventNumber', '22'),
    text: refusedBecause('Valget av stevne er ikke lagret'),
  },
  {
    name: '"Maks antall aktive stevner"',
    prepare: async (page) => {
      await page.click('header nav [data-view="settings"]');
      await page.click('.settings-menu [data-setting="eventConfig"]');
    },
    act: async (page) => {
      await page.fill('#eventCount', '5');
      await page.press('#eventCount', 'Tab');
    },
    text: refusedBecause('«Maks antall aktive stevner» er ikke endret'),
  },
];

describe('event changes refused by the database', () => {
  let browser;
  let context;
  let home;
  let host;
  let opened;
  let refusing = false;
  before(async () => {
    browser = await launchBrowser();
    // Pinned a day after event 26 was closed: it stays closed, not yet archived.
    context = await browser.newContext();
    await context.clock.install({ time: new Date('2026-05-03T09:00:00.000Z') });
    home = await makeTempHome();
    host = await startHost({ home: home.path });
    const answer = (message) => (refusing && message.cmd.startsWith('save_local_app_') ? { error: 'Disken er full' } : null);
    opened = await openStevne(context, host, { storage, answer });
    opened.dialogs = recordDialogs(opened.page);
  });
  after(async () => {
    await opened?.close();
    await context?.close();
    await host?.stop();
    await browser?.close();
    await home?.remove();
  });

  for (const operation of operations) {
    test(`${operation.name}: its refusal is shown, the page and the rows stay as they were`, async () => {
      const { page, dialogs } = opened;
      await operation.prepare(page);
      // The form's error line may still hold an earlier case's refusal; some changes clear it.
      await page.evaluate(() => stevneShowEventSaveError(''));
      await settle(page);
      const pageBefore = await page.evaluate(eventPageState, String(subtreeState));
      const rowsBefore = await storedRows(host);
      dialogs.clear();
      const lock = operation.lock ? await holdDatabaseLock(host.dbPath) : null;
      refusing = !lock;
      try {
        await operation.act(page);
        const asked = operation.asked || [];
        if (operation.inForm) {
          await page.waitForFunction(() => document.getElementById('eventSaveError').textContent !== '', null, { timeout: 15000 });
          const shown = await page.textContent('#eventSaveError');
          if (operation.text instanceof RegExp) assert.match(shown, operation.text);
          else assert.equal(shown, operation.text);
          assert.equal(await page.isVisible('#eventSaveError'), true);
          assert.deepEqual(dialogs.seen, asked, 'no success text');
        } else {
          assert.deepEqual(await waitForDialogs(dialogs, page, asked.length + 1), [...asked, operation.text]);
        }
        await settle(page);
      } finally {
        refusing = false;
        await lock?.release();
      }
      const pageAfter = await page.evaluate(eventPageState, String(subtreeState));
      // The save's refusal stands in the form's error line; everything else is as before the click.
      if (operation.inForm) pageAfter.errorLine = pageBefore.errorLine;
      assert.deepEqual(pageAfter, pageBefore);
      assert.equal(await storedRows(host), rowsBefore);
      assert.deepEqual(opened.pageErrors.map(String), []);
    });
  }

  test('after a restart the page shows what was stored before the refused changes', async () => {
    const seen = await opened.page.evaluate(() => eventDatabase);
    await opened.close();
    await host.stop();
    host = await startHost({ home: home.path });
    opened = await openStevne(context, host, {});
    const { page } = opened;
    assert.deepEqual(await page.evaluate(() => eventDatabase), seen);
    assert.deepEqual(await page.evaluate(() => eventDatabase.map((event) => [event.id, event.active, Boolean(event.completed), Boolean(event.closed)])), [
      ['21', true, false, false], ['22', true, false, false], ['23', false, false, false],
      ['24', false, false, false], ['25', false, true, false], ['26', false, true, true],
    ]);
    assert.equal(await page.inputValue('#eventNumber'), '21');
    assert.equal(await page.inputValue('#eventCount'), '3');
    assert.deepEqual(await page.evaluate(() => registrationDatabase.map((record) => record.registrationId)), ['reg-21', 'reg-24']);
    assert.deepEqual(await page.evaluate(() => finalizedResults.map((record) => record.resultId)), ['res-24', 'res-25']);
    assert.equal(await storedSetting(host, '$.eventCount'), '3');
    assert.equal(await storedSetting(host, '$.activeEventId'), '21');
    assert.deepEqual(opened.pageErrors.map(String), []);
  });
});

describe('"Maks antall aktive stevner" on its own', () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  test('a changed value is written at once, as a change, and kept over a restart', async () => {
    const home = await makeTempHome();
    try {
      let host = await startHost({ home: home.path });
      let opened = await openStevne(browser, host, { storage: { 'quorvalinde-events-v1': JSON.stringify(events.slice(0, 3)) } });
      try {
        const { page } = opened;
        await page.click('header nav [data-view="settings"]');
        await page.click('.settings-menu [data-setting="eventConfig"]');
        for (const value of ['7', '2']) {
          opened.commands.clear();
          await page.fill('#eventCount', value);
          await page.press('#eventCount', 'Tab');
          await settle(page);
          assert.deepEqual(opened.commands.names(), ['save_local_app_changes'], `${value}: written at once`);
          assert.equal(await storedSetting(host, '$.eventCount'), value);
        }
        // The stored value is the limit the register applies: with 2 active events a third is refused.
        const dialogs = recordDialogs(page);
        await showEventPanel(page, 'createEvent');
        await registerButton(page, '23', 'Aktiver stevne').click();
        assert.deepEqual(await waitForDialogs(dialogs, page, 1), ['Grensen er nå 2 aktive stevner. Øk «Maks antall aktive stevner» '
          + 'under Innstillinger → Stevnekonfigurasjon, eller deaktiver et annet stevne.']);
      } finally {
        await opened.close();
        await host.stop();
      }
      host = await startHost({ home: home.path });
      opened = await openStevne(browser, host, {});
      try {
        assert.equal(await opened.page.inputValue('#eventCount'), '2');
        assert.deepEqual(opened.pageErrors.map(String), []);
      } finally {
        await opened.close();
        await host.stop();
      }
    } finally {
      await home.remove();
    }
  });
});
