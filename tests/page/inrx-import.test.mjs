// The panel "Importer fra inrX" against the test host and a real inrX file built with sqlite3:
// reading through the file dialog, the list with its disabled rows for shooters already in the
// register, importing all, refreshing the classes from a changed file, refusals shown as they
// stand, and the panel without the desktop program. Register rows are read back with sqlite3.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, rm, mkdtemp, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, sqlite, startHost } from './harness.mjs';
import { openStevne, settle } from './persistence-support.mjs';

const fixtureSql = fileURLToPath(new URL('../fixtures/inrx-storage.sql', import.meta.url));

function panelState(page) {
  return page.evaluate(() => ({
    status: document.getElementById('inrxStatus').textContent,
    rows: [...document.querySelectorAll('#inrxReadList label')].map((row) => ({
      text: row.textContent, disabled: row.querySelector('input').disabled,
    })),
    imported: [...document.querySelectorAll('#inrxImportedList details')].map((entry) => ({
      title: entry.querySelector('summary').textContent,
      lines: [...entry.querySelectorAll('p, li')].map((line) => line.textContent),
    })),
    importedNote: document.querySelector('#inrxImportedList > p')?.textContent ?? null,
    buttons: Object.fromEntries(['inrxReadDatabase', 'inrxImportAll', 'inrxImportChecked', 'inrxUpdateClasses']
      .map((id) => [id, document.getElementById(id).disabled])),
  }));
}

// The fixture with `extra` statements after it (a leading line feed, so the text is no option).
async function buildInrx(file, extra = '') {
  await sqlite(file, `\n${await readFile(fixtureSql, 'utf8')}${extra}`);
}

async function openPanel(page) {
  await page.click('header nav [data-view="settings"]');
  await page.click('[aria-controls="localAthletesSubmenu"]');
  await page.click('.settings-menu [data-setting="inrxImportPanel"]');
}

async function chooseFile(page, host, file, expectedStatus) {
  await host.setDialogs([{ kind: 'open', path: file }]);
  await page.click('#inrxReadDatabase');
  await page.waitForFunction((text) => document.getElementById('inrxStatus').textContent === text, expectedStatus);
}

describe('inrX import', () => {
  let browser;
  let folder;
  before(async () => {
    browser = await launchBrowser();
    folder = await mkdtemp(path.join(tmpdir(), 'quorvalinde-inrx-'));
  });
  after(async () => {
    await browser?.close();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  test('reads the file, imports all, and refreshes only the classes from the file read again', async () => {
    const host = await startHost();
    const { page, close } = await openStevne(browser, host);
    try {
      const file = path.join(folder, 'storage.db3');
      await buildInrx(file);
      // Ola berg (300) is already in the register, imported from NSF.
      await page.evaluate(() => quorvalindeImportNsfAthletes([{ id: '300', firstName: 'Ola', lastName: 'berg', club: 'Varden Pistollag' }]));
      await openPanel(page);
      assert.deepEqual((await panelState(page)).buttons,
        { inrxReadDatabase: false, inrxImportAll: true, inrxImportChecked: true, inrxUpdateClasses: true });
      assert.equal((await panelState(page)).importedNote, 'Ingen utøvere importert fra inrX ennå.');

      await chooseFile(page, host, file, '5 personer funnet. Velg dem du vil importere.');
      const asked = (await host.state()).dialogsAsked;
      assert.equal(asked.at(-1).title, 'Velg inrX-databasen storage.db3');
      let state = await panelState(page);
      assert.deepEqual(state.rows, [
        { text: 'Berg, Per · 400 · Varden Pistollag', disabled: false },
        { text: 'Dobbel, Anna · 100 · Varden Pistollag', disabled: false },
        { text: 'Solvik, Anna · 100 · Bergli Pistolklubb', disabled: false },
        { text: 'berg, Ola · 300 · Varden Pistollag · Allerede registrert', disabled: true },
        { text: 'Øye, Åse · 500 · Varden Pistollag', disabled: false },
      ]);
      assert.deepEqual(state.buttons, { inrxReadDatabase: false, inrxImportAll: false, inrxImportChecked: true, inrxUpdateClasses: true });
      await page.check('#inrxReadList input[value="500"]');
      assert.equal((await panelState(page)).buttons.inrxImportChecked, false);

      await page.click('#inrxImportAll');
      await page.waitForFunction(() => document.getElementById('inrxStatus').textContent.includes('importert'));
      state = await panelState(page);
      // The second person with shooter id 100 counts as already registered.
      assert.equal(state.status, '3 utøvere importert fra inrX. 1 var allerede registrert.');
      assert.deepEqual(state.rows, [{ text: 'berg, Ola · 300 · Varden Pistollag · Allerede registrert', disabled: true }]);
      assert.deepEqual(state.imported.map((entry) => entry.title),
        ['Berg, Per · 400 · Varden Pistollag', 'Dobbel, Anna · 100 · Varden Pistollag', 'Øye, Åse · 500 · Varden Pistollag']);
      assert.deepEqual(state.buttons, { inrxReadDatabase: false, inrxImportAll: true, inrxImportChecked: true, inrxUpdateClasses: false });
      await settle(page);
      assert.equal(await sqlite(host.dbPath, "SELECT athlete_key, first_name, json_extract(data_json, '$.source') FROM athletes ORDER BY athlete_key"),
        'nsf:100|Anna|inrx\nnsf:300|Ola|\nnsf:400|Per|inrx\nnsf:500|Åse|inrx');

      // inrX changes a class, a name and Per's registrations; only the classes come over.
      await sqlite(file, "UPDATE Klasse SET navn = 'C' WHERE Id = 20; UPDATE Deltaker SET fnavn = 'Peder' WHERE Id = 7;"
        + ' INSERT INTO KlasseReg VALUES (7, 10, 20);');
      await chooseFile(page, host, file, '5 personer funnet. Velg dem du vil importere.');
      await page.click('#inrxUpdateClasses');
      await page.waitForFunction(() => document.getElementById('inrxStatus').textContent.startsWith('Klasser oppdatert'));
      state = await panelState(page);
      assert.equal(state.status, 'Klasser oppdatert for 3 utøvere fra inrX. Navn og kontaktopplysninger er beholdt.');
      await page.click('#inrxImportedList details:first-child summary');
      assert.deepEqual((await panelState(page)).imported[0],
        { title: 'Berg, Per · 400 · Varden Pistollag', lines: ['Klasser fra inrX (år ikke oppgitt):', 'Grovpistol · C'] });
      await settle(page);
      const per = JSON.parse(await sqlite(host.dbPath, "SELECT data_json FROM athletes WHERE athlete_key = 'nsf:400'"));
      assert.equal(per.firstName, 'Per');
      assert.deepEqual(per.inrxClassifications.map((entry) => [entry.exercise, entry.classification]), [['Grovpistol', 'C']]);
      assert.equal(JSON.parse(await sqlite(host.dbPath, "SELECT data_json FROM athletes WHERE athlete_key = 'nsf:300'"))
        .inrxClassifications, undefined);
    } finally {
      await close();
      await host.stop();
    }
  });

  test('the ticked row is the person imported, also when another row has the same shooter id', async () => {
    const host = await startHost();
    const { page, close } = await openStevne(browser, host);
    try {
      const file = path.join(folder, 'twins.db3');
      await buildInrx(file);
      await openPanel(page);
      await chooseFile(page, host, file, '5 personer funnet. Velg dem du vil importere.');
      // Dobbel and Solvik both carry shooter id 100; only Solvik is ticked.
      await page.locator('#inrxReadList label', { hasText: 'Solvik' }).locator('input').check();
      await page.click('#inrxImportChecked');
      await page.waitForFunction(() => document.getElementById('inrxStatus').textContent.includes('importert'));
      const state = await panelState(page);
      assert.equal(state.status, '1 utøvere importert fra inrX. 0 var allerede registrert.');
      assert.deepEqual(state.imported.map((entry) => entry.title), ['Solvik, Anna · 100 · Bergli Pistolklubb']);
      await settle(page);
      assert.equal(await sqlite(host.dbPath, 'SELECT athlete_key, last_name, club FROM athletes'), 'nsf:100|Solvik|Bergli Pistolklubb');
    } finally {
      await close();
      await host.stop();
    }
  });

  test('a cancelled dialog, a refused file and a name holding markup are shown as text', async () => {
    const host = await startHost();
    const { page, close } = await openStevne(browser, host);
    try {
      const textFile = path.join(folder, 'notes.db3');
      await writeFile(textFile, 'ingen database\n');
      const markup = path.join(folder, 'markup.db3');
      await buildInrx(markup, ` UPDATE Deltaker SET fnavn = '<img src=x onerror="window.__ran=1">' WHERE Id = 8;`);
      await openPanel(page);
      await host.setDialogs([{ kind: 'open', path: null }]);
      await page.click('#inrxReadDatabase');
      await page.waitForFunction(() => document.getElementById('inrxStatus').textContent === 'Ingen fil valgt.');
      await chooseFile(page, host, textFile, 'Filen er ikke en støttet inrX-database. Velg storage.db3 fra inrX.');
      assert.equal((await panelState(page)).buttons.inrxReadDatabase, false);
      await chooseFile(page, host, markup, '5 personer funnet. Velg dem du vil importere.');
      const state = await panelState(page);
      assert.equal(state.rows.at(-1).text, 'Øye, <img src=x onerror="window.__ran=1"> · 500 · Varden Pistollag');
      assert.equal(await page.evaluate(() => window.__ran), undefined);
    } finally {
      await close();
      await host.stop();
    }
  });

  test('without the desktop program the read is not offered', async () => {
    const host = await startHost();
    const context = await browser.newContext();
    try {
      const page = await context.newPage();
      await page.goto(`${host.url}/stevne-demo.html`);
      await openPanel(page);
      const state = await panelState(page);
      assert.equal(state.status, 'Import fra inrX er tilgjengelig i skrivebordsappen.');
      assert.equal(state.buttons.inrxReadDatabase, true);
    } finally {
      await context.close();
      await host.stop();
    }
  });
});
