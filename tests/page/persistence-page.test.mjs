// The persistence script inside the page, with the real native side behind it: fallback row
// keys (never repeated, kept once given), the athlete key of a record, PC-sync settings and
// the saved event, clicks adding no write, suppressed writes and the reset marker read at start.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, sqlite, startHost, useHostAndBrowser } from './harness.mjs';
import { openStevne, settle } from './persistence-support.mjs';

describe('persistence script in the page', () => {
  let browser;
  let host;
  let opened;
  before(async () => {
    browser = await launchBrowser();
    host = await startHost();
    opened = await openStevne(browser, host);
  });
  after(async () => {
    await opened?.close();
    await browser?.close();
    await host?.stop();
  });

  const inPage = (body, arg) => opened.page.evaluate(
    ({ body, arg }) => new Function('arg', `return (async () => { ${body} })();`)(arg), { body, arg });

  // What the owners register is the whole stored state: a table or setting whose registration
  // went missing would be deleted from the database by the next write.
  test('the registered parts give every table and setting, in the stored order', async () => {
    const seen = await inPage(`
      const parts = quorvalindePage.storedParts();
      return {
        tables: parts.filter((part) => part.table !== undefined).map((part) => part.table),
        own: ['athletes', 'events', 'registrations', 'drafts', 'results'].every((table) => sqliteCollection(table) !== sqliteHeldCollections[table]),
        settings: Object.keys(sqliteSettingsSnapshot()),
      };
    `);
    assert.deepEqual(seen, {
      tables: ['athletes', 'events', 'registrations', 'drafts', 'results'],
      own: true,
      settings: ['nsfEventCache', 'nsfClubCalendars', 'pcSync', 'activeEventId', 'athleteOverrides', 'importedAthletes',
        'manualAthletes', 'deletedLocalAthletes', 'nsfBaselines', 'courseConfig', 'clubAffiliations', 'clubDirectory',
        'testClubContext', 'eventCount', 'clubProfile', 'teams', 'teamSequences'],
    });
  });

  test('fallback keys follow their formulas and never repeat a key of the collection', async () => {
    const keys = await inPage(`
      const athletes = sqliteCollection('athletes');
      const registrations = sqliteCollection('registrations');
      const drafts = sqliteCollection('drafts');
      const results = sqliteCollection('results');
      athletes.push({ nsfId: '123', firstName: 'Ola', lastName: 'Dunk', club: 'Moss PK', id: '9001' },
        { firstName: ' Åse ', lastName: 'Berg', club: 'Moss' },
        { nsfId: '123', firstName: 'Ola', lastName: 'Dunk', club: 'Moss PK' },
        { firstName: 'åse', lastName: 'BERG ', club: 'moss' },
        { localKey: 'local:kari||' }, { firstName: 'Kari' });
      registrations.push({ eventId: 'e1', name: 'Ola Dunk', club: 'Moss PK', id: '9001' },
        { registrationId: 'historisk-pamelding-1-e1', eventId: 'e1', name: 'Åse Berg', club: 'Moss' },
        { eventId: 'e1', name: 'Ukjent Skytter' });
      drafts.push({ name: 'Per' });
      results.push({ name: 'Ola Dunk', club: 'Moss PK', id: '9001', eventId: 'e2' });
      prepareSqliteState();
      return {
        athletes: athletes.map((record) => record.localKey),
        registrations: registrations.map((record) => [record.registrationId, record.athleteKey]),
        draft: [drafts[0].draftId, drafts[0].eventId, drafts[0].athleteKey],
        result: [results[0].resultId, results[0].athleteKey],
      };`);
    assert.deepEqual(keys, {
      athletes: ['nsf:123', 'local:åse|berg|moss', 'nsf:123-2', 'local:åse|berg|moss-2', 'local:kari||', 'local:kari||-2'],
      registrations: [
        ['historisk-pamelding-0-e1', 'nsf:123'],
        ['historisk-pamelding-1-e1', 'historisk:Åse Berg|Moss'],
        ['historisk-pamelding-2-e1', 'historisk:Ukjent Skytter|'],
      ],
      draft: ['historisk-kladd-0-ukjent', 'ukjent', 'historisk:Per|'],
      result: ['historisk-resultat-0-e2', 'nsf:123'],
    });
    // The register matches by id, first name and club first, then by full name and club.
    const fieldIds = await inPage(`return [
      stevneFieldAthleteId({ id: '9001', name: 'Ola Dunk', club: 'Moss PK' }),
      stevneFieldAthleteId({ id: '777', name: 'Ola Dunk', club: 'Moss PK' }),
      stevneFieldAthleteId({ id: '777', name: 'Ola Dunk', club: 'Annen klubb' }),
    ];`);
    assert.deepEqual(fieldIds, ['nsf:123', 'nsf:123', 'historisk:777|Annen klubb']);
    assert.equal(await inPage("return stevneFieldAthleteId({ athleteKey: 'gitt', name: 'Ola Dunk', club: 'Moss PK' });"), 'gitt');
    assert.equal(await inPage("return stevneFieldAthleteId({ id: 'x'.repeat(300) });").then((key) => key.length), 240);

    await inPage('await quorvalindePersistSqliteState({ throwOnError: true });');
    assert.equal(await sqlite(host.dbPath, 'SELECT athlete_key, source, reportable FROM athletes ORDER BY rowid'),
      ['nsf:123|nsf|1', 'local:åse|berg|moss|nsf|0', 'nsf:123-2|nsf|0', 'local:åse|berg|moss-2|nsf|0',
        'local:kari|||nsf|0', 'local:kari||-2|nsf|0'].join('\n'));
  });

  test('a key once given stays on its record, so deleting and adding drafts never repeats one', async () => {
    const seen = await inPage(`
      const drafts = sqliteCollection('drafts');
      drafts.length = 0;
      drafts.push({ eventId: 'e1', name: 'A' }, { eventId: 'e1', name: 'B' });
      await quorvalindePersistSqliteState({ throwOnError: true });
      drafts.shift();
      drafts.push({ eventId: 'e1', name: 'C' });
      await quorvalindePersistSqliteState({ throwOnError: true });
      return drafts.map((draft) => draft.name + '=' + draft.draftId);`);
    assert.deepEqual(seen, ['B=historisk-kladd-1-e1', 'C=historisk-kladd-1-e1-2']);
    assert.equal(await sqlite(host.dbPath, 'SELECT draft_id FROM drafts ORDER BY draft_id'),
      'historisk-kladd-1-e1\nhistorisk-kladd-1-e1-2');
  });

  test('PC-sync meta travels whole in settings, then member changes in sync, and each write announces itself', async () => {
    opened.commands.clear();
    const announced = await inPage(`
      let saved = 0;
      window.addEventListener('quorvalinde-local-data-saved', () => { saved += 1; });
      pcSyncMeta = { workspace: 'w1', role: 'primary', baseline: {} };
      await quorvalindePersistSqliteState({ throwOnError: true });
      pcSyncMeta.role = 'secondary';
      pcSyncMeta.baseline.events = 4;
      await quorvalindePersistSqliteState({ throwOnError: true });
      await quorvalindePersistSqliteState({ throwOnError: true });
      pcSyncMeta = null;
      await quorvalindePersistSqliteState({ throwOnError: true });
      return saved;`);
    const [setUp, changed, off] = opened.commands.saves().map((call) => call.args.changes);
    assert.deepEqual(setUp, { rows: [], settings: { set: { pcSync: { workspace: 'w1', role: 'primary', baseline: {} } }, deletes: [] } });
    assert.deepEqual(changed, {
      rows: [],
      sync: { fields: { set: { role: 'secondary' }, deletes: [] }, baseline: { set: { events: 4 }, deletes: [] } },
    });
    assert.deepEqual(off, { rows: [], settings: { set: { pcSync: null }, deletes: [] } });
    assert.equal(opened.commands.saves().length, 3, 'the write with nothing changed sent nothing');
    assert.equal(announced, 2, 'announced after the writes made while PC sync was set up');
    assert.equal(await sqlite(host.dbPath,
      "SELECT json_extract(setting_value, '$.pcSync') IS NULL FROM application_settings WHERE setting_key = 'local_app_state'"), '1');
  });

  test('the baseline holds the sync entries of the records only while PC sync is set up', async () => {
    const seen = await inPage(`
      const events = sqliteCollection('events');
      const look = () => ({
        model: savedSqliteState.model === stevnePcSyncModel,
        entry: savedSqliteState.entries.get('["events","delt-e1"]') || null,
      });
      events.push({ id: 'delt-e1', name: 'Delt stevne', tabletRegistration: { open: true } });
      await quorvalindePersistSqliteState({ throwOnError: true });
      const alone = look();
      pcSyncMeta = stevnePcSyncModel.create('w2');
      events[events.length - 1].name = 'Delt stevne 2';
      await quorvalindePersistSqliteState({ throwOnError: true });
      const shared = look();
      pcSyncMeta = null;
      events.pop();
      await quorvalindePersistSqliteState({ throwOnError: true });
      return { alone, shared, after: look() };`);
    assert.deepEqual(seen.alone, { model: false, entry: null });
    assert.deepEqual(seen.shared, {
      model: true, entry: { kind: 'events', id: 'delt-e1', data: '{"id":"delt-e1","name":"Delt stevne 2"}' },
    });
    assert.deepEqual(seen.after, { model: false, entry: null });
    assert.equal(await sqlite(host.dbPath, "SELECT COUNT(*) FROM events WHERE event_id = 'delt-e1'"), '0');
  });

  test('shared records projected onto a state: per-PC event members kept, the active event cleared, the athlete settings follow', async () => {
    const seen = await inPage(`
      const model = stevnePcSyncModel;
      const put = (kind, id, record, revision) =>
        ({ kind, id, data: record === null ? null : model.canonicalJson(record), revision });
      const kari = { localKey: 'nsf:5', nsfId: '5', firstName: 'Kari', lastName: 'Nordmann', club: 'Skytterlag' };
      athleteRecords.push(kari);
      try {
        const state = {
          athletes: [kari], registrations: [], drafts: [], results: [],
          events: [{ id: 'e1', name: 'Gammelt', livePublication: { slug: 's' }, tabletRegistration: { open: true } }, { id: 'e2' }],
          settings: {
            activeEventId: 'e2', athleteOverrides: { 5: { club: 'x' }, 6: { club: 'y' }, 7: { club: 'z' } },
            nsfBaselines: [['5', { old: true }], ['9', { kept: true }]],
            deletedLocalAthletes: ['Per Hansen|Lag', 'andre'], manualAthletes: [], importedAthletes: [],
          },
        };
        const per = { localKey: 'local:per', firstName: 'Per', lastName: 'Hansen', club: 'Lag', manual: true };
        const ola = { localKey: 'nsf:6', nsfId: '6', firstName: 'Ola', lastName: 'Li', club: 'Lag', nsfLastSynced: { at: 1 } };
        const changed = projectPcSync(state, [
          put('events', 'e1', { id: 'e1', name: 'Nytt' }, 3),
          put('events', 'e2', null, 4),
          put('athletes', 'nsf:5', null, 5),
          put('athletes', 'local:per', per, 6),
          put('athletes', 'nsf:6', ola, 7),
          { kind: 'teams', id: 't1', data: null, revision: 8 },
        ]);
        return { changed: [...changed], state };
      } finally {
        athleteRecords.splice(athleteRecords.indexOf(kari), 1);
      }`);
    assert.deepEqual(seen.changed, ['events', 'athletes']);
    const { state } = seen;
    assert.deepEqual(state.events, [{ id: 'e1', name: 'Nytt', livePublication: { slug: 's' }, tabletRegistration: { open: true } }]);
    assert.equal(state.settings.activeEventId, '');
    assert.deepEqual(state.athletes.map((athlete) => athlete.localKey), ['local:per', 'nsf:6']);
    assert.deepEqual(state.settings.athleteOverrides, { 7: { club: 'z' } });
    assert.deepEqual(state.settings.nsfBaselines, [['9', { kept: true }], ['6', { at: 1 }]]);
    assert.deepEqual(state.settings.deletedLocalAthletes, ['andre', 'nsf:5']);
    assert.deepEqual(state.settings.manualAthletes.map((athlete) => athlete.localKey), ['local:per']);
    assert.deepEqual(state.settings.importedAthletes.map((athlete) => athlete.localKey), ['nsf:6']);
  });

  test('a click queues no write of its own, whichever button it reaches', async () => {
    // Each saving control's handler writes what it changed; the persistence script adds no write
    // to a click, so a handler that changes data without writing leaves it unsent.
    const cases = [
      ['<button id="saveEvent"><span>Lagre</span></button>', 'span'],
      ['<button id="save">Lagre kladd</button>', '#save'],
      ['<button id="finish">Sluttfør resultat</button>', '#finish'],
      ['<button id="importNsfAthlete">Importer</button>', '#importNsfAthlete'],
      ['<button id="add">Legg til</button>', '#add'],
      ['<button id="saveAthlete">Lagre endringer</button>', '#saveAthlete'],
      ['<button class="delete-draft">Slett</button>', '.delete-draft'],
      ['<button class="delete-event">Slett</button>', '.delete-event'],
      ['<div class="delete-person"><b>x</b></div>', 'b'],
      ['<button id="saveEventDraft">Annet</button>', '#saveEventDraft'],
    ];
    for (const [markup, selector] of cases) {
      opened.commands.clear();
      await inPage(`
        const holder = document.createElement('div');
        holder.id = 'triggerHolder';
        holder.innerHTML = arg.markup;
        document.body.append(holder);
        holder.querySelector(arg.selector).addEventListener('click', () => {
          eventDatabase.push({ id: 'klikk-' + eventDatabase.length, internalName: 'Fra klikk', active: false });
        });
        holder.querySelector(arg.selector).click();`, { markup, selector });
      await settle(opened.page);
      await inPage("document.getElementById('triggerHolder').remove();");
      assert.equal(opened.commands.saves().length, 0, markup);
    }
    await inPage('await quorvalindePersistSqliteState();');
    assert.equal(opened.commands.saves().length, 1, 'the next write sends what the clicks changed');
  });

  test('while writes are suppressed nothing is queued', async () => {
    opened.commands.clear();
    const answer = await inPage(`
      suppressSqliteWrites = true;
      eventDatabase.push({ id: 'stille', internalName: 'Stille', active: false });
      const answered = await quorvalindePersistSqliteState({ throwOnError: true });
      suppressSqliteWrites = false;
      eventDatabase.pop();
      return answered === undefined;`);
    assert.equal(answer, true);
    assert.deepEqual(opened.commands.saves(), []);
  });
});

describe('athlete key of a record without a shooter id', () => {
  let browser;
  let host;
  let opened;
  useHostAndBrowser((h, b) => { host = h; browser = b; });
  before(async () => { opened = await openStevne(browser, host); });
  after(async () => { await opened?.close(); });

  test('athletes without ids who share first name and club each keep their own key', async () => {
    // The register: three athletes of one club without shooter ids, two sharing a first name.
    const athletes = [
      { localKey: 'local:ola|hansen|moss pk', firstName: 'Ola', lastName: 'Hansen', club: 'Moss PK' },
      { localKey: 'local:ola|nilsen|moss pk', firstName: 'Ola', lastName: 'Nilsen', club: 'Moss PK', id: '' },
      { localKey: 'local:kari|hansen|moss pk', firstName: 'Kari', lastName: 'Hansen', club: 'Moss PK' },
    ];
    const cases = [
      { record: { registrationId: 'r1', eventId: 'e1', name: 'Ola Nilsen', club: 'Moss PK' }, key: 'local:ola|nilsen|moss pk' },
      { record: { registrationId: 'r2', eventId: 'e1', name: 'Ola Hansen', club: 'Moss PK' }, key: 'local:ola|hansen|moss pk' },
      { record: { registrationId: 'r3', eventId: 'e1', name: 'Ola Nilsen', club: 'Moss PK', id: '' }, key: 'local:ola|nilsen|moss pk' },
      { record: { registrationId: 'r4', eventId: 'e1', name: 'Kari Hansen', club: 'Moss PK', id: null }, key: 'local:kari|hansen|moss pk' },
      { record: { registrationId: 'r5', eventId: 'e1', name: 'Ola Berg', club: 'Moss PK' }, key: 'historisk:Ola Berg|Moss PK' },
    ];
    const seen = await opened.page.evaluate(async ({ athletes, records }) => {
      sqliteCollection('athletes').push(...athletes);
      const fieldIds = records.map((record) => stevneFieldAthleteId(record));
      sqliteCollection('registrations').push(...records.map((record) => ({ ...record })));
      await quorvalindePersistSqliteState({ throwOnError: true });
      return { fieldIds, keys: sqliteCollection('registrations').map((record) => record.athleteKey) };
    }, { athletes, records: cases.map((entry) => entry.record) });
    const expected = cases.map((entry) => entry.key);
    assert.deepEqual(seen, { fieldIds: expected, keys: expected });
    assert.equal(await sqlite(host.dbPath, 'SELECT athlete_key FROM registrations ORDER BY registration_id'), expected.join('\n'));
  });
});

describe('reset marker at page start', () => {
  let browser;
  let host;
  useHostAndBrowser((h, b) => { host = h; browser = b; });

  const cases = [
    { marker: '1', queue: '[{"key":"t1","owner":"o","accountId":"a"}]', cleared: true },
    { marker: '1', queue: null, cleared: true },
    { marker: '0', queue: '[]', cleared: false },
  ];
  for (const { marker, queue, cleared } of cases) {
    test(`marker ${marker}${queue === null ? ' without a close queue' : ''}`, async () => {
      const storage = { 'quorvalinde-local-event-reset-pending': marker, 'annen-nokkel': 'x' };
      if (queue !== null) storage['quorvalinde-tablet-closures-v1'] = queue;
      const opened = await openStevne(browser, host, {
        storage,
        init: () => {
          if (location.pathname.endsWith('stevne-demo.html')) sessionStorage.setItem('session-key', 'x');
        },
      });
      try {
        const seen = await opened.page.evaluate(() => ({
          marker: localStorage.getItem('quorvalinde-local-event-reset-pending'),
          other: localStorage.getItem('annen-nokkel'),
          queue: localStorage.getItem('quorvalinde-tablet-closures-v1'),
          session: sessionStorage.getItem('session-key'),
          names: [localEventResetMarker, tabletCloseQueueKey],
        }));
        assert.deepEqual(seen, {
          marker: cleared ? null : marker,
          other: cleared ? null : 'x',
          queue,
          session: cleared ? null : 'x',
          names: ['quorvalinde-local-event-reset-pending', 'quorvalinde-tablet-closures-v1'],
        });
      } finally {
        await opened.close();
      }
    });
  }
});
