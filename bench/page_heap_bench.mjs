// Where the page's memory goes with the benchmarks' generated club (bench/generated_club.cpp),
// in Chromium against the test host and a real database. A first page hydrates the database
// (so that web storage holds the mirrors a club that has used the program holds); a second
// page starts on it, and once hydrated its holdings are released one after the other, each
// followed by a full collection: the drop of the script heap at each step is what that holding
// retained beyond the steps before it. The page is ruined by the drops; nothing here is a test.
//   cmake -S . -B build-bench -DQUORVALINDE_BENCH=ON && cmake --build build-bench -j8
//   QUORVALINDE_BUILD_DIR=build-bench node bench/page_heap_bench.mjs [label]
// `label` is the window the page runs as (main, the default, or storskjerm).
import { openPage } from '../tests/page/harness.mjs';
import { startOnGeneratedClub } from './page_bench_support.mjs';

const label = process.argv[2] || 'main';
const mib = (bytes) => (bytes / 1048576).toFixed(1);

// Each step names a holding and releases it in the page (the page's own names).
const steps = [
  ['the write baseline: per-record JSON texts', () => {
    if (!savedSqliteState) return;
    for (const rows of Object.values(savedSqliteState.rows)) for (const row of rows.values()) if ('json' in row) row.json = null;
  }],
  ['the write baseline: settings texts', () => { if (savedSqliteState) savedSqliteState.settings = new Map(); }],
  ['the write baseline: key maps, entries and record lists', () => { savedSqliteState = null; }],
  ['settings kept as loaded (sqliteHeldSettings)', () => { for (const key of Object.keys(sqliteHeldSettings)) delete sqliteHeldSettings[key]; }],
  ['NSF baselines (nsfAthleteData)', () => { nsfAthleteData.clear(); }],
  ['imported / manual athlete lists and overrides', () => {
    importedAthletes.length = 0; manualAthletes.length = 0;
    for (const key of Object.keys(athleteOverrides)) delete athleteOverrides[key];
  }],
  ['DOM: every view but the body emptied', () => {
    for (const element of document.querySelectorAll('select')) element.replaceChildren();
    for (const element of document.querySelectorAll('main, section, table, ul, ol, #athleteList')) element.replaceChildren();
  }],
  ['drafts', () => { drafts.length = 0; }],
  ['events', () => { eventDatabase.length = 0; }],
  ['registrations', () => { registrationDatabase.length = 0; }],
  ['results', () => { finalizedResults.length = 0; }],
  ['athlete register', () => { athleteRecords.length = 0; }],
];

async function heapOf(session) {
  await session.send('HeapProfiler.collectGarbage');
  await session.send('HeapProfiler.collectGarbage');
  const { usedSize } = await session.send('Runtime.getHeapUsage');
  const { nodes, jsEventListeners } = await session.send('Memory.getDOMCounters');
  return { usedSize, nodes, jsEventListeners };
}

async function main() {
  const { host, browser, close } = await startOnGeneratedClub();
  try {
    const context = await browser.newContext();
    const seed = await openPage(context, host, { path: '/stevne-demo.html' });
    await seed.page.evaluate(async () => { await window.quorvalindeStateReady; await sqliteWrite; });
    await seed.close();

    const opened = await openPage(context, host, { label, path: '/stevne-demo.html' });
    const { page } = opened;
    const session = await context.newCDPSession(page);
    const facts = await page.evaluate(async () => {
      await window.quorvalindeStateReady;
      await sqliteWrite;
      let storageChars = 0;
      const items = [];
      for (let index = 0; index < localStorage.length; index += 1) {
        const key = localStorage.key(index);
        const length = localStorage.getItem(key).length;
        storageChars += length;
        if (length > 10000) items.push([key, length]);
      }
      const records = athleteRecords.length + eventDatabase.length + registrationDatabase.length
        + drafts.length + finalizedResults.length;
      const json = JSON.stringify([athleteRecords, eventDatabase, registrationDatabase, drafts, finalizedResults]).length;
      return { records, json, storageChars, items: items.sort((a, b) => b[1] - a[1]) };
    });
    console.log(`window ${label}: ${facts.records} records, ${facts.json} characters of JSON; web storage `
      + `${facts.storageChars} characters (${facts.items.map(([key, length]) => `${key} ${length}`).join(', ')})`);
    let before = await heapOf(session);
    console.log(`script heap after hydration: ${mib(before.usedSize)} MiB, ${before.nodes} DOM nodes`);
    console.log('| holding released | script heap freed | DOM nodes freed |\n|---|---:|---:|');
    for (const [name, release] of steps) {
      await page.evaluate(release);
      const after = await heapOf(session);
      console.log(`| ${name} | ${mib(before.usedSize - after.usedSize)} MiB | ${before.nodes - after.nodes} |`);
      before = after;
    }
    console.log(`script heap left: ${mib(before.usedSize)} MiB, ${before.nodes} DOM nodes`);
    await opened.close();
  } finally {
    await close();
  }
}

main().catch((failure) => { console.error(failure); process.exitCode = 1; });
