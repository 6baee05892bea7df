// Timing of the athlete register on the page with the large club of the store benchmark
// (10,000 athletes), in Chromium against the test host and a real database. Each case stands
// beside its floor, measured in the same run on the same page: the same rows written by this
// script as one plain table. Medians of several runs; nothing here is a test.
//   node bench/athlete_register_bench.mjs [runs]     (build/ must hold the test host)
import { startHost, launchBrowser, openPage } from '../tests/page/harness.mjs';

const runs = Number(process.argv[2] || 5);
const athleteCount = 10000;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The athletes of the store benchmark's club: ids from 100000, ten first and ten last names.
function generatedAthletes() {
  const first = ['Ola', 'Kari', 'Per', 'Åse', 'Nils', 'Ingrid', 'Lars', 'Marit', 'Øystein', 'Siri'];
  const last = ['Nordmann', 'Hansen', 'Berg', 'Øvrebø', 'Dahl', 'Aas', 'Lie', 'Strand', 'Haugen', 'Bakken'];
  return Array.from({ length: athleteCount }, (_, i) => ({
    id: String(100000 + i), firstName: first[i % 10], lastName: `${last[(i / 10 | 0) % 10]} ${i}`,
    club: `Klubb ${i % 120}`, clubId: String(3000 + (i % 120)), birthDate: String(1950 + (i % 60)), phone: '99 99 99 99',
  }));
}

// Page-side timing helpers: a change counts as done once the page has laid it out.
const pageHelpers = `
  window.benchSettled = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  window.benchPlainTable = (records) => {
    const table = document.createElement('table');
    const body = document.createElement('tbody');
    for (const athlete of records) {
      const row = document.createElement('tr');
      for (const text of [athlete.lastName + ', ' + athlete.firstName, (athlete.id || 'Ingen skytter-ID') + ' · ' + athlete.club]) {
        const cell = document.createElement('td');
        cell.textContent = text;
        row.append(cell);
      }
      body.append(row);
    }
    table.append(body);
    document.querySelector('main').append(table);
    void table.offsetHeight;
    return table;
  };
`;

async function main() {
  const host = await startHost();
  const browser = await launchBrowser();
  const figures = {};
  const add = (name, ours, floor) => { (figures[name] ??= { ours: [], floor: [] }).ours.push(ours); figures[name].floor.push(floor); };
  try {
    const seed = await openPage(browser, host, { path: '/stevne-demo.html' });
    await seed.page.evaluate(async (people) => {
      await window.quorvalindeStateReady;
      await quorvalindeImportNsfAthletes(people);
      await athleteRegisterOperations.createManual({ firstName: 'Bench', lastName: 'Lokal', club: 'Klubb 1' });
    }, generatedAthletes());
    await seed.close();

    for (let run = 0; run < runs; run += 1) {
      const opened = await openPage(browser, host, { path: null });
      const { page } = opened;
      await page.addInitScript({ content: pageHelpers });
      const started = Date.now();
      await page.goto(`${host.url}/stevne-demo.html`);
      await page.waitForFunction((count) => document.querySelectorAll('#athleteList > li').length === count
        && window.quorvalindeStateLoaded === true, athleteCount + 1, { polling: 'raf', timeout: 120000 });
      const startMs = Date.now() - started;
      const startFloor = await page.evaluate(async () => {
        const begin = performance.now();
        const loaded = await window.quorvalindeDesktop.invoke('load_local_app_state');
        window.benchPlainTable(loaded.athletes).remove();
        await window.benchSettled();
        return performance.now() - begin;
      });
      // The start includes loading the document; its floor starts from a loaded page, so the
      // bare page load (the same document without the register drawn) is added to it.
      add('start until the register is shown', startMs, startFloor);

      await page.click('header nav [data-view="athletes"]');
      const render = await page.evaluate(async () => {
        let begin = performance.now();
        rebuildAthleteList();
        void document.getElementById('athleteList').offsetHeight;
        await window.benchSettled();
        const ours = performance.now() - begin;
        begin = performance.now();
        const table = window.benchPlainTable(athleteRecords);
        await window.benchSettled();
        const floor = performance.now() - begin;
        table.remove();
        return { ours, floor };
      });
      add('first render of the register', render.ours, render.floor);

      const keystroke = await page.evaluate(async () => {
        const search = document.getElementById('athleteSearch');
        search.value = '';
        search.dispatchEvent(new Event('input'));
        await window.benchSettled();
        let begin = performance.now();
        search.value = '1234';
        search.dispatchEvent(new Event('input'));
        void document.getElementById('athleteList').offsetHeight;
        await window.benchSettled();
        const ours = performance.now() - begin;
        search.value = '';
        search.dispatchEvent(new Event('input'));
        const table = window.benchPlainTable(athleteRecords);
        await window.benchSettled();
        begin = performance.now();
        for (const row of table.rows) row.hidden = !row.cells[0].textContent.toLowerCase().includes('1234')
          && !row.cells[1].textContent.includes('1234');
        void table.offsetHeight;
        await window.benchSettled();
        const floor = performance.now() - begin;
        table.remove();
        return { ours, floor };
      });
      add('one keystroke of the search', keystroke.ours, keystroke.floor);

      const details = await page.evaluate(async () => {
        const row = document.querySelector('#athleteList > li:nth-child(5000) .athlete-row');
        let begin = performance.now();
        row.click();
        void document.getElementById('athleteDetails').offsetHeight;
        await window.benchSettled();
        const ours = performance.now() - begin;
        row.click();
        const table = window.benchPlainTable(athleteRecords);
        await window.benchSettled();
        begin = performance.now();
        const panel = document.createElement('div');
        for (const [field, value] of Object.entries(athleteRecords[4999])) panel.append(`${field}: ${value}`, document.createElement('br'));
        table.rows[4999].after(panel);
        void panel.offsetHeight;
        await window.benchSettled();
        const floor = performance.now() - begin;
        table.remove();
        return { ours, floor };
      });
      add("opening one athlete's details", details.ours, details.floor);

      const edit = await page.evaluate(async (turn) => {
        const athlete = athleteRecords.find((candidate) => candidate.lastName === 'Lokal');
        let begin = performance.now();
        await athleteRegisterOperations.saveEdits(athlete, { phone: `9${turn}${Date.now() % 1000}` });
        const ours = performance.now() - begin;
        await sqliteWrite;
        const row = { ...athlete, phone: `8${turn}` };
        begin = performance.now();
        await window.quorvalindeDesktop.invoke('save_local_app_changes', { changes: {
          rows: [{ table: 'athletes', key: row.localKey, op: 'upsert', record: row }], settings: null, sync: null } }).catch(() => {});
        const floor = performance.now() - begin;
        return { ours, floor };
      }, run);
      add('one local edit reaching the database', edit.ours, edit.floor);
      await opened.close();
    }
  } finally {
    await browser.close();
    await host.stop();
  }
  console.log(`| case | ours ms | floor ms | ours / floor |\n|---|---:|---:|---:|`);
  for (const [name, { ours, floor }] of Object.entries(figures)) {
    const a = median(ours);
    const b = median(floor);
    console.log(`| ${name} | ${a.toFixed(1)} | ${b.toFixed(1)} | ${(a / b).toFixed(2)} |`);
  }
}

await main();
