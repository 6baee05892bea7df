// The PC-sync storage of the page against a real database: a step writes the shared records and
// the meta in one write and shows them keeping the page's own objects for untouched records; a
// record the user changed while the step's write ran keeps the user's version, becomes a
// "changed" conflict and is written again; a plan that throws writes nothing; refusals while
// writes are held back; what counts as being edited, per kind; and a start group that prefers
// the duplicate start the shared register knows.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { sqlite } from './harness.mjs';
import { event, gate, settle, useStevnePage } from './persistence-support.mjs';

describe('the PC-sync storage', () => {
  let host;
  let opened;
  let hold = null;
  useStevnePage((given) => { ({ host, opened } = given); }, {
    answer: (message) => (hold && message.cmd === 'save_local_app_changes' ? hold.promise.then(() => null) : null),
  });

  const stored = (table, column, id) => sqlite(host.dbPath, `SELECT data_json FROM ${table} WHERE ${column} = '${id}'`)
    .then((text) => (text.trim() ? JSON.parse(text) : null));
  const storedSync = () => sqlite(host.dbPath, "SELECT json_extract(setting_value, '$.pcSync') FROM application_settings WHERE setting_key = 'local_app_state'")
    .then((text) => (text.trim() ? JSON.parse(text) : null));

  test('a step writes records and meta together and keeps the page\'s own objects', async () => {
    const { page } = opened;
    const seen = await page.evaluate(async ([first, second]) => {
      eventDatabase.push(first, second);
      registrationDatabase.push({ registrationId: 'r1', eventId: first.id, name: 'Kari Nordmann', exercise: 'Fin' });
      await window.quorvalindePersistSqliteState({ throwOnError: true });
      const untouched = eventDatabase.find((item) => item.id === first.id);
      const model = stevnePcSyncModel;
      await stevnePcSyncStorage.commit((meta, entries) => {
        const created = model.create('w1');
        const shared = { ...second, name: 'Delt navn', livePublication: { slug: 'fra-andre' } };
        const records = [
          { kind: 'events', id: second.id, data: model.canonicalJson(shared), revision: 1, writer: 'Hall' },
          { kind: 'registrations', id: 'r2', data: model.canonicalJson({ registrationId: 'r2', eventId: second.id, name: 'Ola' }), revision: 2 },
        ];
        // This PC and the register agreed on the event before another PC renamed it.
        created.baseline['["events","s2"]'] = { kind: 'events', id: second.id, data: entries.get('["events","s2"]').data, revision: 0 };
        return { meta: created, operations: model.receive(created, entries, records) };
      });
      const replaced = eventDatabase.find((item) => item.id === second.id);
      return {
        same: eventDatabase.find((item) => item.id === first.id) === untouched,
        replaced: { name: replaced.name, live: replaced.livePublication ?? null },
        registrations: registrationDatabase.map((item) => item.registrationId),
        meta: stevnePcSyncStorage.meta(),
        saved: stevnePcSyncStorage.savedEntries() instanceof Map,
      };
    }, [event('s1'), event('s2', { livePublication: { slug: 'egen' } })]);
    assert.equal(seen.same, true);
    assert.deepEqual(seen.replaced, { name: 'Delt navn', live: { slug: 'egen' } });
    assert.deepEqual(seen.registrations, ['r1', 'r2']);
    assert.equal(seen.saved, true);
    assert.deepEqual(Object.keys(seen.meta.baseline).sort(), ['["events","s2"]', '["registrations","r2"]']);
    assert.equal((await stored('events', 'event_id', 's2')).name, 'Delt navn');
    assert.deepEqual((await stored('events', 'event_id', 's2')).livePublication, { slug: 'egen' });
    assert.equal((await stored('registrations', 'registration_id', 'r2')).name, 'Ola');
    const sync = await storedSync();
    assert.equal(sync.workspace, 'w1');
    assert.deepEqual(Object.keys(sync.baseline).sort(), ['["events","s2"]', '["registrations","r2"]']);
  });

  test('a record changed while the step\'s write runs keeps the user\'s version, becomes a conflict and is written again', async () => {
    const { page } = opened;
    hold = gate();
    opened.commands.clear();
    const step = page.evaluate(() => {
      const model = stevnePcSyncModel;
      window.__step = stevnePcSyncStorage.commit((meta, entries) => {
        const record = { kind: 'registrations', id: 'r1', revision: 3,
          data: model.canonicalJson({ ...registrationDatabase.find((item) => item.registrationId === 'r1'), name: 'Delt Kari' }) };
        const agreed = entries.get(model.keyOf(record));
        meta.baseline[model.keyOf(record)] = { ...record, data: agreed.data, revision: 1 };
        return { meta, operations: model.receive(meta, entries, [record]) };
      });
      return true;
    });
    await step;
    await waitFor(() => opened.commands.saves().length === 1);
    await page.evaluate(() => { registrationDatabase.find((item) => item.registrationId === 'r1').name = 'Lokal Kari'; });
    hold.open();
    hold = null;
    await page.evaluate(() => window.__step);
    await settle(page);
    const seen = await page.evaluate(() => ({
      name: registrationDatabase.find((item) => item.registrationId === 'r1').name,
      conflict: stevnePcSyncStorage.meta().conflicts['["registrations","r1"]'] ?? null,
    }));
    assert.deepEqual(seen, { name: 'Lokal Kari', conflict: { reason: 'changed' } });
    assert.equal(opened.commands.saves().length, 2, 'the page state was written once more');
    assert.equal((await stored('registrations', 'registration_id', 'r1')).name, 'Lokal Kari');
    assert.deepEqual((await storedSync()).conflicts['["registrations","r1"]'], { reason: 'changed' });
  });

  test('a plan that throws writes nothing; writes held back refuse a step and a restore', async () => {
    const { page } = opened;
    opened.commands.clear();
    const seen = await page.evaluate(async () => {
      const failure = (promise) => promise.then(() => 'ok', (error) => error.message);
      const thrown = await failure(stevnePcSyncStorage.commit(() => { throw new Error('Avbrutt i planen.'); }));
      let release;
      const held = holdSqliteWritesFor(() => new Promise((resolve) => { release = resolve; }));
      const ready = stevnePcSyncStorage.ready();
      const step = await failure(stevnePcSyncStorage.commit((meta) => ({ meta })));
      const restore = await failure(stevnePcSyncStorage.restore(() => Promise.resolve('/tmp/x.db')));
      release(null);
      await held;
      return { thrown, ready, step, restore, readyAfter: stevnePcSyncStorage.ready() };
    });
    assert.deepEqual(seen, {
      thrown: 'Avbrutt i planen.', ready: false, step: 'Lokal database eller tilgang er endret.',
      restore: 'Lokal database er opptatt.', readyAfter: true,
    });
    assert.deepEqual(opened.commands.saves(), []);
    assert.ok(opened.warnings().some((text) => text.startsWith('Kunne ikke lagre PC-synkronisering lokalt.')));
  });

  test('what counts as being edited, per kind', async () => {
    const { page } = opened;
    const seen = await page.evaluate(() => {
      const editing = (kind, id) => stevnePcSyncStorage.isEditing({ kind, id });
      const rows = [];
      finalizedResults.push({ resultId: 'x1', eventId: 's1', name: 'Kari' });
      setOpenCard({ editingFinalizedIndex: finalizedResults.length - 1 });
      rows.push(['result being edited', editing('results', 'x1'), editing('results', 'x2')]);
      setOpenCard({ editingFinalizedIndex: null });
      finalizedResults.pop();
      setOpenCard({ currentResult: { registrationId: 'r1' } });
      rows.push(['registration on the open card', editing('registrations', 'r1'), editing('registrations', 'r2')]);
      setOpenCard({ currentResult: null });
      fillEventForm(eventDatabase.find((item) => item.id === 's1'));
      const hidden = editing('events', 's1');
      eventForm.querySelector('input').dispatchEvent(new Event('input', { bubbles: true }));
      rows.push(['event form changed', editing('events', 's1'), hidden]);
      window.dispatchEvent(new Event('quorvalinde-event-form-reset'));
      rows.push(['event form reset', editing('events', 's1'), false]);
      return rows;
    });
    assert.deepEqual(seen, [
      ['result being edited', true, false],
      ['registration on the open card', true, false],
      ['event form changed', true, false],
      ['event form reset', false, false],
    ]);
  });

  test('a start list keeps the duplicate start the shared register knows', async () => {
    const { page } = opened;
    const participants = await page.evaluate(async () => {
      const groups = [{ number: 1, start: '2026-05-02T10:00', capacity: 4, exercise: '', twoPulses: false }];
      eventDatabase.push({ id: 'sg1', internalName: 'Lagstevne', active: true, startGroupsEnabled: true, startGroups: groups });
      const seat = (registrationId, startPlace) => ({
        registrationId, eventId: 'sg1', name: 'Kari Nordmann', club: 'Skytterlag', id: '77', exercise: 'Fin', startGroup: 1, startPlace,
      });
      registrationDatabase.push(seat('lokal', 1), seat('delt', 2));
      await window.quorvalindePersistSqliteState({ throwOnError: true });
      const places = () => window.stevneStartGroups.startListSnapshot('sg1').groups[0].participants.map((item) => item.position);
      const before = places();
      await stevnePcSyncStorage.commit((meta) => {
        const known = meta || stevnePcSyncModel.create('w-sg');
        known.baseline['["registrations","delt"]'] = { kind: 'registrations', id: 'delt', data: null, revision: 9 };
        return { meta: known };
      });
      return { before, after: places() };
    });
    assert.deepEqual(participants, { before: [1], after: [2] });
  });
});

async function waitFor(condition, timeoutMs = 20000) {
  const until = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > until) throw new Error('condition not met in time');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}
