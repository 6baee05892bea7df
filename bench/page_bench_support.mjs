// What the page benchmarks share: the athletes of the store benchmark's large club, the
// helpers each page gets (waiting for the next frame, one plain table as the floor of a
// list), storing the club through a first page, a page opened after a first start, the median and the printed table of figures
// (medians with min and max), and a test host started over the generated club's database.
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { openPage, startHost, launchBrowser, makeTempHome } from '../tests/page/harness.mjs';

const runFile = promisify(execFile);
const benchDir = process.env.QUORVALINDE_BENCH_DIR || 'build-bench/bench';

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The athletes of the store benchmark's club: ids from 100000, ten first and ten last names.
export function generatedAthletes(count) {
  const first = ['Ola', 'Kari', 'Per', 'Åse', 'Nils', 'Ingrid', 'Lars', 'Marit', 'Øystein', 'Siri'];
  const last = ['Nordmann', 'Hansen', 'Berg', 'Øvrebø', 'Dahl', 'Aas', 'Lie', 'Strand', 'Haugen', 'Bakken'];
  return Array.from({ length: count }, (_, i) => ({
    id: String(100000 + i), firstName: first[i % 10], lastName: `${last[(i / 10 | 0) % 10]} ${i}`,
    club: `Klubb ${i % 120}`, clubId: String(3000 + (i % 120)), birthDate: String(1950 + (i % 60)), phone: '99 99 99 99',
  }));
}

// Stores the club through a first page: the athletes imported, then the events, registrations
// and finalized results appended and written in one write.
export async function storeClub(browser, host, { athletes, events, registrations = [], results = [] }) {
  const seed = await openPage(browser, host, { path: '/stevne-demo.html' });
  try {
    await seed.page.evaluate(async (club) => {
      await window.quorvalindeStateReady;
      await quorvalindeImportNsfAthletes(club.athletes);
      eventDatabase.push(...club.events);
      registrationDatabase.push(...club.registrations);
      finalizedResults.push(...club.results);
      await quorvalindePersistSqliteState({ throwOnError: true });
    }, { athletes, events, registrations, results });
  } finally {
    await seed.close();
  }
}

// An init script: window.benchSettled() waits for the next frame and a task after it;
// window.benchPlainTable(rows, place) writes the rows of texts as one plain table into
// `container` (or into the element `place` names).
export function pageHelpers(container) {
  return `
  window.benchSettled = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  window.benchPlainTable = (rows, place = ${JSON.stringify(container)}) => {
    const table = document.createElement('table');
    const body = document.createElement('tbody');
    for (const cells of rows) {
      const row = document.createElement('tr');
      for (const text of cells) {
        const cell = document.createElement('td');
        cell.textContent = text;
        row.append(cell);
      }
      body.append(row);
    }
    table.append(body);
    document.querySelector(place).append(table);
    void table.offsetHeight;
    return table;
  };
`;
}

// In a new context of `browser`: a first page hydrates the club's database and closes, so that
// web storage holds what a program that has been used holds; then the measured page opens as
// window `label` and hydrates. Answers the opened page.
export async function openAfterFirstStart(browser, host, label = 'main') {
  const context = await browser.newContext();
  const seed = await openPage(context, host, { path: '/stevne-demo.html' });
  await seed.page.evaluate(async () => { await window.quorvalindeStateReady; await sqliteWrite; });
  await seed.close();
  const opened = await openPage(context, host, { label, path: '/stevne-demo.html' });
  await opened.page.evaluate(async () => { await window.quorvalindeStateReady; await sqliteWrite; });
  return { ...opened, context };
}

// Collects each case's figures of ours and of the floor, run by run, and prints their medians.
export function figureTable() {
  const figures = {};
  return {
    add(name, ours, floor) {
      (figures[name] ??= { ours: [], floor: [] }).ours.push(ours);
      figures[name].floor.push(floor);
    },
    // Medians, each with (min–max) of the runs.
    print() {
      console.log('| case | ours ms | floor ms | ours / floor |\n|---|---:|---:|---:|');
      const spread = (values) => `${median(values).toFixed(1)} (${Math.min(...values).toFixed(1)}–${Math.max(...values).toFixed(1)})`;
      for (const [name, { ours, floor }] of Object.entries(figures)) {
        console.log(`| ${name} | ${spread(ours)} | ${spread(floor)} | ${(median(ours) / median(floor)).toFixed(2)} |`);
      }
    },
  };
}

// A fresh home folder whose database holds the generated club (`club_database` of the benchmark
// build; `scale` 4 for the 4x club), the test host over it and a browser. `close` stops all three.
export async function startOnGeneratedClub({ scale = 1 } = {}) {
  const home = await makeTempHome();
  const database = path.join(home.path, 'data', 'no.quorvalinde.test', 'quorvalinde.db');
  await runFile(path.resolve(benchDir, 'club_database'), [database, String(scale)], { maxBuffer: 1 << 24 });
  const host = await startHost({ home: home.path });
  const browser = await launchBrowser();
  const close = async () => {
    await browser.close();
    await host.stop();
    await home.remove();
  };
  return { home, database, host, browser, close };
}
