// The panel "Test og kontroll" against the test host and a real database: the test clubs and
// athletes added once (a second press adds nothing, a deleted test athlete comes back), a busy
// database and a failing write that leave the page as it was, and the audit of a deliberately
// broken fixture and of a clean one, names shown as text. Rows are read with sqlite3.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { sqlite, useHostAndBrowser } from './harness.mjs';
import { openStevne, settle } from './persistence-support.mjs';

async function openAudit(browser, host, options = {}) {
  const opened = await openStevne(browser, host, options);
  await opened.page.click('header nav [data-view="settings"]');
  await opened.page.click('.settings-menu [data-setting="audit"]');
  return opened;
}

const generate = async (page) => {
  const status = page.locator('#audit .local-test-data-status');
  const before = await status.textContent();
  await page.click('#audit .local-test-data button');
  await page.waitForFunction((previous) => {
    const text = document.querySelector('#audit .local-test-data-status').textContent;
    return text !== previous && text !== 'Oppretter lokale testdata …';
  }, before);
  assert.equal(await page.isDisabled('#audit .local-test-data button'), false);
  return status.textContent();
};
const storedSetting = async (host, path) => JSON.parse(await sqlite(host.dbPath,
  `SELECT json_extract(setting_value, '${path}') FROM application_settings WHERE setting_key = 'local_app_state'`) || 'null');
const testAthletesStored = async (host) => Number(await sqlite(host.dbPath,
  "SELECT COUNT(*) FROM athletes WHERE athlete_key LIKE 'test:ostfold-vestfold:%'"));

describe('Test og kontroll', () => {
  let browser;
  let host;
  useHostAndBrowser((h, b) => { host = h; browser = b; });

  test('a busy database and a failing write add nothing and say why', async () => {
    let fail = false;
    const opened = await openAudit(browser, host, {
      answer: (message) => (fail && message.cmd.startsWith('save_local_app_') ? { error: 'disk full' } : null),
    });
    try {
      const { page } = opened;
      const pageState = () => page.evaluate(() => [athleteRecords.length, manualAthletes.length, localStorage.getItem('quorvalinde-clubs-v1')]);
      const before = await pageState();
      await page.evaluate(() => { suppressSqliteWrites = true; });
      assert.equal(await generate(page), 'Kunne ikke lagre testdata. Lokal database er opptatt.');
      await page.evaluate(() => { suppressSqliteWrites = false; });
      fail = true;
      assert.equal(await generate(page), 'Kunne ikke lagre testdata. disk full');
      assert.deepEqual(await pageState(), before, 'the page is as it was before the failed write');
      assert.equal(await testAthletesStored(host), 0);
    } finally {
      await opened.close();
    }
  });

  test('the panel follows "Synkronisering" and the test data is added once, a deleted test athlete again', async () => {
    const opened = await openAudit(browser, host);
    try {
      const { page } = opened;
      const layout = await page.evaluate(() => {
        const entries = [...document.querySelectorAll('.settings-menu [data-setting]')].map((entry) => entry.dataset.setting);
        // "Last ned oppdatering" places itself right before the audit entry.
        return { after: entries.slice(entries.indexOf('sync') + 1, entries.indexOf('audit') + 1),
          shown: !document.getElementById('audit').classList.contains('hidden') };
      });
      assert.deepEqual(layout, { after: ['softwareUpdates', 'audit'], shown: true });
      assert.equal(await page.textContent('#localAuditResult'), 'Ingen kontroll er kjørt ennå.');

      assert.equal(await generate(page), 'La til 10 testklubber og 100 testutøvere. Utøverne ligger i Utøverregister.');
      await settle(page);
      assert.equal(await testAthletesStored(host), 100);
      assert.equal(await sqlite(host.dbPath, "SELECT source, reportable, first_name, last_name, club FROM athletes WHERE athlete_key = 'test:ostfold-vestfold:10:10'"),
        'local|0|Tore|Solberg|Holmestrand Testklubb · Vestfold');
      const directory = await storedSetting(host, '$.clubDirectory');
      assert.equal(directory.length, 10);
      assert.deepEqual(directory[0], { circuitId: 'krets-ostfold', name: 'Halden Testklubb · Østfold', place: 'Halden', test: true });
      assert.equal((await storedSetting(host, '$.manualAthletes')).length, 100);
      assert.equal(await page.evaluate(() => [...ensureShooterOptions().options]
        .filter((option) => option.textContent.includes('Testklubb')).length), 100, 'the shooter choices hold the new athletes');

      assert.equal(await generate(page), 'De 10 testklubbene og 100 testutøverne er allerede lagt inn.');

      // A deleted test athlete is added again and its deletion key leaves the list.
      await page.evaluate(() => quorvalindeDeleteAthlete(athleteRecords.find((athlete) => athlete.localKey === 'test:ostfold-vestfold:1:1')));
      await settle(page);
      assert.deepEqual(await storedSetting(host, '$.deletedLocalAthletes'), ['Ada Berg|Halden Testklubb · Østfold']);
      assert.equal(await testAthletesStored(host), 99);
      assert.equal(await generate(page), 'La til 0 testklubber og 1 testutøvere. Utøverne ligger i Utøverregister.');
      await settle(page);
      assert.equal(await testAthletesStored(host), 100);
      assert.deepEqual(await storedSetting(host, '$.deletedLocalAthletes'), []);
      assert.equal(await page.evaluate(() => localStorage.getItem('quorvalinde-deleted-local-athletes-v1')), '[]');
      assert.deepEqual(opened.pageErrors, []);
    } finally {
      await opened.close();
    }
  });

  test('the audit reports the findings of a broken fixture in order and passes a clean one', async () => {
    const name = '<img src=x onerror="window.__injected = true">';
    const broken = {
      'quorvalinde-events-v1': JSON.stringify([{ id: '9001', internalName: 'Inaktivt', externalName: '', active: false }]),
      'quorvalinde-registrations-v1': JSON.stringify([1, 2, 3].map((index) => ({
        registrationId: `dup-${index}`, eventId: '9001', name, exercise: 'Fin', club: 'Moss PK', id: '',
      })).concat([{ registrationId: 'other', eventId: '9001', name, exercise: 'Grov', club: 'Moss PK', id: '' }])),
      'quorvalinde-finalized-results-v1': JSON.stringify([{ resultId: 'r1', eventId: 'borte', name: 'Ola', exercise: 'Fin' }]),
    };
    const clean = {
      'quorvalinde-events-v1': JSON.stringify([{ id: '9002', internalName: 'Aktivt', externalName: 'Aktivt', active: true }]),
      'quorvalinde-registrations-v1': JSON.stringify(['Fin', 'Grov', 'Militær'].map((exercise) => ({
        registrationId: `reg-${exercise}`, eventId: '9002', name: 'Kari Hansen', exercise, club: 'Moss PK', id: '',
      }))),
      'quorvalinde-finalized-results-v1': JSON.stringify(['Fin', 'Revolver'].map((exercise) => ({
        resultId: `res-${exercise}`, eventId: '9002', name: 'Kari Hansen', exercise,
      }))),
    };
    for (const [label, storage, expected, draftCount] of [
      ['broken', broken, `Kontroll funnet 4 avvik: Ingen aktivt stevne. Dublettpåmelding: ${name}, Fin. Dublettpåmelding: ${name}, Fin. `
        + 'Resultat uten registrert stevne: Ola.', 0],
      ['clean', clean, 'Kontroll OK · 3 aktive påmeldinger, 1 kladder og 2 resultater er kontrollert.', 1],
    ]) {
      await sqlite(host.dbPath, 'DELETE FROM events; DELETE FROM registrations; DELETE FROM results; DELETE FROM drafts; DELETE FROM athletes; DELETE FROM application_settings');
      const opened = await openAudit(browser, host, { storage });
      try {
        const { page } = opened;
        await page.evaluate((count) => { for (let index = 0; index < count; index += 1) drafts.push({ draftId: `d${index}`, eventId: '9002' }); }, draftCount);
        await page.click('#runLocalAudit');
        assert.equal(await page.textContent('#localAuditResult'), expected, label);
        assert.equal(await page.locator('#localAuditResult img').count(), 0, `${label}: names are text`);
        assert.equal(await page.evaluate(() => window.__injected), undefined);
      } finally {
        await opened.close();
      }
    }
  });
});
