// The page's event collection: start from the web-storage mirror (legacy records, unreadable
// text), the shared questions about events, the refusal while stored data loads, the
// "Velg stevne" choices, the maximum of active events, and what hydration does to events.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, sqlite, startHost } from './harness.mjs';
import { gate, openStevne, settle } from './persistence-support.mjs';

const readOnlyMessage = 'Stevnet er sluttført, lukket eller arkivert. Påmeldinger og resultater kan ikke endres. '
  + 'Gjenåpne stevnet først dersom det skal korrigeres.';

describe('event collection', () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  // Each start runs on a fresh database, so the events come from the mirror alone.
  async function startWith(storage, options = {}) {
    const host = await startHost();
    const opened = await openStevne(browser, host, { storage, ...options });
    return { host, opened, page: opened.page, async close() { await opened.close(); await host.stop(); } };
  }

  test('the mirror is read, normalised and gives the active event', async (t) => {
    const cases = [
      { name: 'an object instead of a list', events: '{}', active: null, expected: [], activeId: '' },
      { name: 'text that does not parse', events: '[{', active: null, expected: [], activeId: '' },
      {
        name: 'legacy records with only a title; the first is active',
        events: JSON.stringify([{ id: '1', title: 'A' }, { id: '2', title: 'B', organizer: 'Moss PK' }]),
        active: null,
        expected: [
          { id: '1', title: 'A', internalName: 'A', externalName: 'A', organizer: '', time: '', active: true },
          { id: '2', title: 'B', internalName: 'B', externalName: 'B', organizer: 'Moss PK', time: '', active: false },
        ],
        activeId: '1',
      },
      {
        name: 'a stored active id naming an inactive event falls back to the first active one',
        events: JSON.stringify([{ id: '1', active: false }, { id: '2', active: 1 }, { id: '3', active: true }]),
        active: '1',
        expected: null,
        activeId: '2',
      },
    ];
    for (const { name, events, active, expected, activeId } of cases) {
      await t.test(name, async () => {
        const storage = { 'quorvalinde-events-v1': events };
        if (active !== null) storage['quorvalinde-active-event-v1'] = active;
        const started = await startWith(storage);
        try {
          const seen = await started.page.evaluate(() => ({ events: eventDatabase, activeId: activeEventId }));
          if (expected) assert.deepEqual(seen.events, expected);
          assert.equal(seen.activeId, activeId);
        } finally {
          await started.close();
        }
      });
    }
  });

  describe('over one page', () => {
    let started;
    before(async () => {
      started = await startWith({
        'quorvalinde-events-v1': JSON.stringify([
          { id: 'A', externalName: 'Åpent stevne', active: true },
          { id: 'B', internalName: 'Sluttført stevne', active: true, completed: true, completedAt: '2026-05-01T10:00:00.000Z' },
          { id: 'C', internalName: 'Lukket stevne', active: true, closed: true, completed: true },
          { id: 'D', internalName: 'Arkivert', archived: true, active: false },
          { id: 'L', internalName: 'Treningskveld', localEvent: true, active: false },
        ]),
      });
    });
    after(async () => { await started?.close(); });

    test('labels and states of events', async () => {
      const seen = await started.page.evaluate(() => ({
        numbers: [eventNumberText('999'), eventNumberText('L'), eventNumberText('A')],
        labels: [eventResultLabel({}), eventResultLabel({ id: 'A', externalName: 'Åpent stevne' }),
          eventResultLabel({ internalName: 'Intern' })],
        locked: ['A', 'B', 'C', 'D', 'zzz'].map(isEventLocked),
        readOnly: ['A', 'B', 'C', 'D', 'zzz'].map(isEventReadOnly),
        active: activeEvents().map((event) => event.id),
        empty: (() => { const saved = activeEventId; activeEventId = 'zzz'; const blank = activeEvent(); activeEventId = saved; return blank; })(),
      }));
      assert.deepEqual(seen.numbers, ['Stevnenummer 999', 'Internt stevne', 'Stevnenummer A']);
      assert.deepEqual(seen.labels, ['Uten navn', 'Åpent stevne · Stevnenummer A', 'Intern']);
      assert.deepEqual(seen.locked, [false, false, true, true, false]);
      assert.deepEqual(seen.readOnly, [false, true, true, true, false]);
      assert.deepEqual(seen.active, ['A', 'B']);
      assert.deepEqual(seen.empty, {
        id: '', internalName: '', externalName: '', date: '', time: '', type: '', organizer: '', description: '',
        place: '', responsible: '', judges: '', jury: '', active: false,
      });
    });

    test('ensureEventWritable refuses read-only events with the message and allows unknown ids', async () => {
      const seen = await started.page.evaluate(() => ['A', 'B', 'C', 'nei'].map((id) => {
        const messages = [];
        return [ensureEventWritable(id, (message) => messages.push(message)), messages];
      }));
      assert.deepEqual(seen, [[true, []], [false, [readOnlyMessage]], [false, [readOnlyMessage]], [true, []]]);
    });

    test('"Velg stevne" lists the selectable events; a choice is mirrored, announced and stored', async () => {
      const options = await started.page.evaluate(() => {
        const select = document.getElementById('eventNumber');
        updateEventChoices();
        return [...select.options].map((option) => [option.value, option.dataset.slot, option.textContent, option.selected]);
      });
      assert.deepEqual(options, [
        ['A', 'Åpent stevne', 'Åpent stevne · Stevnenummer A', true],
        ['B', 'Sluttført stevne', 'Sluttført stevne · Stevnenummer B · Sluttført', false],
      ]);
      started.opened.commands.clear();
      const announced = await started.page.evaluate(async () => {
        let context = 0;
        window.addEventListener('quorvalinde-event-context-changed', () => { context += 1; });
        const select = document.getElementById('eventNumber');
        select.value = 'B';
        select.dispatchEvent(new Event('change', { bubbles: true }));
        return { context, mirror: localStorage.getItem('quorvalinde-active-event-v1') };
      });
      assert.deepEqual(announced, { context: 1, mirror: 'B' });
      await settle(started.page);
      assert.equal(await sqlite(started.host.dbPath,
        "SELECT json_extract(setting_value, '$.activeEventId') FROM application_settings WHERE setting_key = 'local_app_state'"), 'B');
    });

    test('every state sent carries the seventeen settings keys in their order', async () => {
      const keys = await started.page.evaluate(() => Object.keys(sqliteStateSnapshot().settings));
      assert.deepEqual(keys, ['nsfEventCache', 'nsfClubCalendars', 'pcSync', 'activeEventId', 'athleteOverrides',
        'importedAthletes', 'manualAthletes', 'deletedLocalAthletes', 'nsfBaselines', 'courseConfig', 'clubAffiliations',
        'clubDirectory', 'testClubContext', 'eventCount', 'clubProfile', 'teams', 'teamSequences']);
    });
  });

  test('while the stored data loads, every change is refused', async () => {
    const held = gate();
    const host = await startHost();
    const opened = await openStevne(browser, host, {
      wait: false,
      answer: (message) => (message.cmd === 'load_local_app_state' ? held.promise : null),
    });
    try {
      await opened.page.waitForFunction(() => typeof ensureEventWritable === 'function');
      const during = await opened.page.evaluate(() => {
        const messages = [];
        return [window.quorvalindeStateLoaded, ensureEventWritable('x', (message) => messages.push(message)), messages];
      });
      assert.deepEqual(during, [false, false, ['Vent til lokale data er ferdig lastet før du gjør endringer.']]);
      held.open();
      await settle(opened.page);
      assert.equal(await opened.page.evaluate(() => ensureEventWritable('x', () => {})), true);
    } finally {
      await opened.close();
      await host.stop();
    }
  });

  test('the event register drawn while the stored data loaded is drawn again once it has loaded', async () => {
    const host = await startHost();
    let first;
    let second;
    try {
      first = await openStevne(browser, host);
      await first.page.evaluate(async () => {
        eventDatabase.push({ id: '701', name: 'Vårstevnet', eventNumber: '701', exercises: ['Fin'] });
        await quorvalindePersistSqliteState({ throwOnError: true });
      });
      await first.close();
      // The restore draws the register while the load still counts as pending.
      second = await openStevne(browser, host);
      const rows = await second.page.evaluate(() => [...ensureEventRegistry().querySelectorAll('.event-registry-row')]
        .map((row) => ({ id: row.dataset.eventId, text: row.textContent })));
      assert.deepEqual(rows.map((row) => row.id), ['701']);
      assert.ok(!rows[0].text.includes('Vent til lokale data'), rows[0].text);
    } finally {
      await second?.close();
      await host.stop();
    }
  });

  test('the maximum of active events: from the course configuration at start, from the database after loading', async (t) => {
    const cases = [
      { name: '25 in the course configuration', courseCount: 25, stored: undefined, shown: '10' },
      { name: 'not a number in the course configuration', courseCount: 'abc', stored: undefined, shown: '3' },
      { name: 'not a number in the stored settings', courseCount: undefined, stored: 'abc', shown: '1' },
      { name: '7 in the stored settings', courseCount: undefined, stored: 7, shown: '7' },
    ];
    for (const { name, courseCount, stored, shown } of cases) {
      await t.test(name, async () => {
        const host = await startHost();
        let opened;
        try {
          if (stored !== undefined) {
            await sqlite(host.dbPath, `INSERT INTO application_settings (setting_key, setting_value) VALUES ('local_app_state', '${
              JSON.stringify({ eventCount: stored })}')`);
          }
          const storage = courseCount === undefined ? null
            : { 'quorvalinde-course-config-v1': JSON.stringify({ eventCount: courseCount }) };
          opened = await openStevne(browser, host, { storage });
          assert.equal(await opened.page.inputValue('#eventCount'), shown);
        } finally {
          await opened?.close();
          await host.stop();
        }
      });
    }
  });

  test('hydration clears demo publications, drops unknown settings and stores both at once', async () => {
    const host = await startHost();
    let opened;
    try {
      await sqlite(host.dbPath, [
        `INSERT INTO events (event_id, data_json) VALUES ('E1', '${JSON.stringify({
          id: 'E1', active: true, internalName: 'Demo', liveEnabled: true, livePublication: { demo: true, slug: 'x' } })}')`,
        `INSERT INTO events (event_id, data_json) VALUES ('E2', '${JSON.stringify({ id: 'E2', active: true, internalName: 'Ekte' })}')`,
        `INSERT INTO application_settings (setting_key, setting_value) VALUES ('local_app_state', '${
          JSON.stringify({ activeEventId: 'E2', oldSetting: 1 })}')`,
      ].join(';'));
      opened = await openStevne(browser, host);
      const seen = await opened.page.evaluate(() => ({ active: activeEventId, first: eventDatabase[0] }));
      assert.equal(seen.active, 'E2');
      assert.equal(seen.first.livePublication, null);
      assert.equal(seen.first.liveEnabled, false);
      const [write] = opened.commands.saves();
      assert.equal(write.cmd, 'save_local_app_changes');
      assert.deepEqual(write.args.changes.rows.map((row) => [row.table, row.upserts.map((record) => record.id)]), [['events', ['E1']]]);
      assert.ok(write.args.changes.settings.deletes.includes('oldSetting'));
      assert.equal(await sqlite(host.dbPath, "SELECT json_extract(data_json, '$.livePublication') IS NULL FROM events WHERE event_id = 'E1'"), '1');
      assert.equal(await sqlite(host.dbPath,
        "SELECT json_extract(setting_value, '$.oldSetting') IS NULL FROM application_settings WHERE setting_key = 'local_app_state'"), '1');
    } finally {
      await opened?.close();
      await host.stop();
    }
  });
});
