// Two PCs of one club share their data through the shared register: two test hosts, each with
// its own data folder, database and device key, against one fake web service that checks every
// envelope's signature. Records made on one PC reach the other's database after its poll (read
// back with sqlite3), a record changed on both gives a conflict card that each button settles, a
// deletion travels, and both PCs show their roles.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, sqlite, startHost } from './harness.mjs';
import { startFakeWebService } from './fixtures/fake-web-service.mjs';
import { installPcSyncService } from './fixtures/fake-pc-sync-service.mjs';
import { account, addRecords, connectPc, openPc, openSyncPanel, waitForStatus } from './pc-sync-support.mjs';

const event = { id: 'E1', name: 'Klubbstevne', date: '2026-05-02', active: true, eventType: 'bane' };
const registration = { registrationId: 'R1', eventId: 'E1', name: 'Kari Nordmann', club: 'Skytterlag', exercise: 'Fin' };
const result = { resultId: 'X1', registrationId: 'R1', eventId: 'E1', name: 'Kari Nordmann', club: 'Skytterlag', exercise: 'Fin', total: 291 };

const rowIds = (dbPath, table, column) => sqlite(dbPath, `SELECT ${column} FROM ${table} ORDER BY ${column}`)
  .then((text) => text.split('\n').filter(Boolean));
const rowData = (dbPath, table, column, id) => sqlite(dbPath, `SELECT data_json FROM ${table} WHERE ${column} = '${id}'`)
  .then((text) => (text.trim() ? JSON.parse(text) : null));

describe('two PCs of one club', () => {
  let service;
  let register;
  let browser;
  const hosts = [];
  const pcs = {};

  before(async () => {
    service = await startFakeWebService({ account });
    register = installPcSyncService(service, { token: account.token });
    browser = await launchBrowser();
    for (const name of ['Sekretariat', 'Hall']) {
      const host = await startHost();
      hosts.push(host);
      pcs[name] = { host, ...(await openPc(browser, host, service, register, name)) };
    }
  });
  after(async () => {
    for (const pc of Object.values(pcs)) await pc.close?.();
    await browser?.close();
    for (const host of hosts) await host.stop();
    await service?.close();
  });

  test('records travel from one PC to the other, and a deletion too', async () => {
    const a = pcs.Sekretariat;
    const b = pcs.Hall;
    await addRecords(a.page, { events: [event], registrations: [registration], results: [result] });
    await connectPc(a.page);
    assert.deepEqual([...register.records.keys()].sort(),
      ['["events","E1"]', '["registrations","R1"]', '["results","X1"]']);
    assert.equal(register.records.get('["events","E1"]').writer, 'Sekretariat');

    await connectPc(b.page);
    assert.deepEqual(await rowIds(b.host.dbPath, 'events', 'event_id'), ['E1']);
    assert.deepEqual(await rowIds(b.host.dbPath, 'registrations', 'registration_id'), ['R1']);
    assert.equal((await rowData(b.host.dbPath, 'results', 'result_id', 'X1')).total, 291);
    assert.equal(await b.page.evaluate(() => eventDatabase.some((item) => item.id === 'E1')), true);

    // A change after connecting goes out after its save and reaches the other PC on its poll.
    await a.page.evaluate(async () => {
      finalizedResults.find((item) => item.resultId === 'X1').total = 295;
      await window.quorvalindePersistSqliteState({ throwOnError: true });
    });
    await b.page.waitForFunction(() => finalizedResults.find((item) => item.resultId === 'X1')?.total === 295, null, { timeout: 20000 });
    await b.page.evaluate(() => window.quorvalindeStateReady);
    await waitForRow(b.host.dbPath, 'results', 'result_id', 'X1', (data) => data?.total === 295);

    // A deletion on B reaches A.
    await b.page.evaluate(async () => {
      const index = registrationDatabase.findIndex((item) => item.registrationId === 'R1');
      const results = finalizedResults.filter((item) => item.registrationId === 'R1');
      for (const item of results) finalizedResults.splice(finalizedResults.indexOf(item), 1);
      registrationDatabase.splice(index, 1);
      await window.quorvalindePersistSqliteState({ throwOnError: true });
    });
    await a.page.waitForFunction(() => !registrationDatabase.some((item) => item.registrationId === 'R1'), null, { timeout: 20000 });
    await waitForRow(a.host.dbPath, 'registrations', 'registration_id', 'R1', (data) => data === null);
    assert.equal(register.get('registrations', 'R1').data, null);
  });

  test('a record changed on both PCs gives a conflict card, settled with each button', async () => {
    const a = pcs.Sekretariat;
    const b = pcs.Hall;
    const cases = [
      { button: 'Bruk delt versjon', local: 'Bane 1', shared: 'Hallen', expected: 'Hallen' },
      { button: 'Behold denne PC-ens versjon', local: 'Bane 2', shared: 'Skogen', expected: 'Bane 2' },
    ];
    for (const c of cases) {
      // B changes the event's place and its change reaches the register; A changed it meanwhile
      // without a connection, so A's push meets B's newer revision.
      await a.page.context().setOffline(true);
      const setPlace = (page, place) => page.evaluate(async (value) => {
        eventDatabase.find((item) => item.id === 'E1').place = value;
        await window.quorvalindePersistSqliteState({ throwOnError: true });
      }, place);
      await setPlace(a.page, c.local);
      await setPlace(b.page, c.shared);
      await waitFor(() => JSON.parse(register.get('events', 'E1').data).place === c.shared);
      await a.page.context().setOffline(false);
      await openSyncPanel(a.page);
      const card = a.page.locator('#pcSyncConflicts details.pc-sync-conflict');
      await card.waitFor();
      assert.equal(await card.locator('summary').textContent(), 'Stevne · Klubbstevne');
      await card.locator('summary').click();
      assert.match(await card.locator('p').textContent(),
        /^Oppføringen er endret begge steder\. Denne PC-en: Klubbstevne\. Delt: Klubbstevne \(Hall\)\.$/);
      assert.equal(await card.locator('pre').textContent(), `Sted\nDenne PC-en: "${c.local}"\nDelt: "${c.shared}"`);
      assert.deepEqual(await card.locator('button').allTextContents(), ['Bruk delt versjon', 'Behold denne PC-ens versjon']);
      await card.locator('button', { hasText: c.button }).click();
      await a.page.waitForFunction(() => !document.querySelector('#pcSyncConflicts details'));
      await waitForStatus(a.page, /^Klubbdata er synkronisert\. 0 lokale endringer venter\. 0 konflikter\./);
      await waitFor(() => JSON.parse(register.get('events', 'E1').data).place === c.expected);
      await waitForRow(a.host.dbPath, 'events', 'event_id', 'E1', (data) => data?.place === c.expected);
      await b.page.waitForFunction((place) => eventDatabase.find((item) => item.id === 'E1')?.place === place, c.expected,
        { timeout: 20000 });
    }
  });

  test('each PC shows its role once the club chose its primary PC', async () => {
    const a = pcs.Sekretariat;
    const b = pcs.Hall;
    await openSyncPanel(a.page);
    await a.page.waitForFunction(() => document.querySelectorAll('#pcPrimaryDevice option').length === 3);
    assert.equal(await a.page.textContent('#pcRoleStatus'),
      'Ingen PC er valgt som primær for klubben ennå. Velg hvilken PC som skal være primær.');
    assert.deepEqual(await a.page.locator('#pcRoleDevices li').allTextContents(),
      ['Sekretariat (denne PC-en) · Rolle ikke valgt', 'Hall · Rolle ikke valgt']);
    assert.equal(await a.page.evaluate(() => window.stevnePcSyncRole()), null);
    await a.page.selectOption('#pcPrimaryDevice', a.identity.deviceId);
    await a.page.click('#pcRoleSave');
    await a.page.waitForFunction(() => document.getElementById('pcRoleStatus').textContent === 'Denne PC-en er primær.');
    assert.equal(await a.page.evaluate(() => window.stevnePcSyncRole()), 'primary');
    assert.equal(register.primary, a.identity.deviceId);

    await openSyncPanel(b.page);
    await b.page.waitForFunction(() => document.getElementById('pcRoleStatus').textContent === 'Denne PC-en er sekundær. Sekretariat er primær.',
      null, { timeout: 20000 });
    assert.equal(await b.page.evaluate(() => window.stevnePcSyncRole()), 'secondary');
    assert.deepEqual(await b.page.locator('#pcRoleDevices li').allTextContents(),
      ['Sekretariat · Primær', 'Hall (denne PC-en) · Sekundær']);
  });
});

async function waitFor(condition, timeoutMs = 20000) {
  const until = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > until) throw new Error('condition not met in time');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

async function waitForRow(dbPath, table, column, id, accepts, timeoutMs = 20000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const data = await rowData(dbPath, table, column, id);
    if (accepts(data)) return data;
    if (Date.now() > until) throw new Error(`${table} ${id} not as expected: ${JSON.stringify(data)}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
