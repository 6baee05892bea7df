// Where the page's memory goes with the benchmarks' generated club (bench/generated_club.cpp),
// in Chromium against the test host and a real database. A first page hydrates the database
// (so that web storage holds the mirrors a club that has used the program holds); a second
// page starts on it, and once hydrated its holdings are released one after the other, each
// followed by a full collection: the drop of the script heap at each step is what that holding
// retained beyond the steps before it; before the drops, a heap snapshot sums up what kinds
// of objects and strings the hydrated page holds, and which strings it holds more than once.
// The page is ruined by the drops; nothing here is a test.
//   cmake -S . -B build-bench -DQUORVALINDE_BENCH=ON && cmake --build build-bench -j8
//   QUORVALINDE_BUILD_DIR=build-bench node bench/page_heap_bench.mjs [label]
// `label` is the window the page runs as (main, the default, or storskjerm).
import { openAfterFirstStart, startOnGeneratedClub } from './page_bench_support.mjs';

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

// A heap snapshot of the page, summed up: the self size and count of each kind of node
// (engine type and constructor or string), the strings held more than once (what all but one
// copy of each cost) and the strings of each length class. Every figure is of the page as it
// stands, before any holding is released.
async function snapshotSummary(session, records) {
  const chunks = [];
  const onChunk = ({ chunk }) => chunks.push(chunk);
  session.on('HeapProfiler.addHeapSnapshotChunk', onChunk);
  await session.send('HeapProfiler.collectGarbage');
  await session.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false, captureNumericValue: false });
  session.off('HeapProfiler.addHeapSnapshotChunk', onChunk);
  const snapshot = JSON.parse(chunks.join(''));
  chunks.length = 0;
  const fields = snapshot.snapshot.meta.node_fields;
  const types = snapshot.snapshot.meta.node_types[0];
  const width = fields.length;
  const [typeAt, nameAt, sizeAt] = ['type', 'name', 'self_size'].map((field) => fields.indexOf(field));
  const { nodes, strings } = snapshot;
  const kinds = new Map();
  const stringCopies = new Map();
  let total = 0;
  for (let at = 0; at < nodes.length; at += width) {
    const type = types[nodes[at + typeAt]];
    const size = nodes[at + sizeAt];
    total += size;
    const isString = type === 'string' || type === 'concatenated string' || type === 'sliced string';
    const kind = isString ? type : `${type} ${strings[nodes[at + nameAt]]}`;
    const entry = kinds.get(kind) || { count: 0, size: 0 };
    entry.count += 1;
    entry.size += size;
    kinds.set(kind, entry);
    if (type === 'string') {
      const text = strings[nodes[at + nameAt]];
      const copies = stringCopies.get(text) || { count: 0, size };
      copies.count += 1;
      stringCopies.set(text, copies);
    }
  }
  const perRecord = (bytes) => (bytes / records).toFixed(0);
  console.log(`heap snapshot: ${mib(total)} MiB in ${nodes.length / width} nodes, ${perRecord(total)} bytes a record`);
  console.log('| kind of node | count | self size | bytes a record |\n|---|---:|---:|---:|');
  for (const [kind, { count, size }] of [...kinds].sort((a, b) => b[1].size - a[1].size).slice(0, 25)) {
    console.log(`| ${kind.slice(0, 60)} | ${count} | ${mib(size)} MiB | ${perRecord(size)} |`);
  }
  let wasted = 0;
  let repeated = 0;
  const worst = [];
  for (const [text, { count, size }] of stringCopies) {
    if (count < 2) continue;
    repeated += 1;
    wasted += (count - 1) * size;
    worst.push([text, count, (count - 1) * size]);
  }
  console.log(`strings held more than once: ${repeated} texts, the copies beyond the first ${mib(wasted)} MiB`);
  console.log('| text | copies | beyond the first |\n|---|---:|---:|');
  for (const [text, count, bytes] of worst.sort((a, b) => b[2] - a[2]).slice(0, 15)) {
    console.log(`| ${JSON.stringify(text.slice(0, 40))} | ${count} | ${(bytes / 1024).toFixed(0)} KiB |`);
  }
}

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
    const opened = await openAfterFirstStart(browser, host, label);
    const { page } = opened;
    const session = await opened.context.newCDPSession(page);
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
    await snapshotSummary(session, facts.records);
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
