// The start-up restore on the benchmarks' generated club (bench/generated_club.cpp, 1x), in
// Chromium against the test host and a real database: how long the page takes from navigation
// to `quorvalindeStateReady`, how long the restore itself runs (restoreSqliteState, timed
// around the call), and how often each page event reached its listeners during the restore.
// Each run starts the page twice: as it is ("once", each kind of change announced once after
// the restore) and with the restore's parts run with every announcement sent as it is made
// ("part by part", the order before). Beside them the floor measured in the same run: the same
// load asked again and its reply copied. With `--profile NAME` one more start of each writes a CPU profile of the start
// (NAME.once.cpuprofile, NAME.parts.cpuprofile).
// Medians of several runs; nothing here is a test.
//   cmake -S . -B build-bench -DQUORVALINDE_BENCH=ON && cmake --build build-bench -j4 --target club_database
//   scripts/build.sh && node bench/startup_restore_bench.mjs [runs] [--profile FILE]
import { writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { openPage } from '../tests/page/harness.mjs';
import { median, startOnGeneratedClub } from './page_bench_support.mjs';

const args = process.argv.slice(2);
const profileAt = args.indexOf('--profile');
const profileFile = profileAt >= 0 ? args[profileAt + 1] : null;
const runs = Number(args.find((value, index) => /^\d+$/.test(value) && (profileAt < 0 || index !== profileAt + 1)) || 5);
const sorted = (values) => [...values].sort((a, b) => a - b);

// Before the page's scripts: counts each page event on window while the restore runs, and
// times the restore once the persistence script has defined it.
const pageProbe = (partByPart) => `
  window.benchRestore = { counts: {}, restoring: false, ms: 0 };
  for (const type of ['quorvalinde-participants-changed', 'quorvalinde-athletes-changed',
    'quorvalinde-event-context-changed', 'quorvalinde-drafts-changed', 'quorvalinde-teams-loaded',
    'quorvalinde-course-config-loaded', 'quorvalinde-event-form-reset', 'quorvalinde-shooter-selection-changed',
    'quorvalinde-club-affiliations-changed']) {
    window.addEventListener(type, () => {
      if (window.benchRestore.restoring) window.benchRestore.counts[type] = (window.benchRestore.counts[type] || 0) + 1;
    });
  }
  document.addEventListener('DOMContentLoaded', () => {
    const restore = ${partByPart} ? window.restoreSqliteParts : window.restoreSqliteState;
    if (typeof restore !== 'function') return;
    window.restoreSqliteState = function (...values) {
      window.benchRestore.restoring = true;
      const begin = performance.now();
      try { return restore.apply(this, values); } finally {
        window.benchRestore.ms = performance.now() - begin;
        window.benchRestore.restoring = false;
      }
    };
  });
`;

async function main() {
  const { host, browser, close } = await startOnGeneratedClub();
  const loadAtStart = loadavg()[0];
  const figures = { once: { start: [], restore: [] }, parts: { start: [], restore: [] }, floor: [] };
  const counts = {};
  try {
    const context = await browser.newContext();
    const seed = await openPage(context, host, { path: '/stevne-demo.html' });
    await seed.page.evaluate(() => window.quorvalindeStateReady);
    await seed.close();
    for (let run = 0; run < 2 * runs + (profileFile ? 2 : 0); run += 1) {
      const mode = run % 2 ? 'parts' : 'once';
      const opened = await openPage(context, host, { path: null });
      const { page } = opened;
      await page.addInitScript({ content: pageProbe(mode === 'parts') });
      let session = null;
      if (profileFile && run < 2) {
        session = await context.newCDPSession(page);
        await session.send('Profiler.enable');
        await session.send('Profiler.setSamplingInterval', { interval: 200 });
        await session.send('Profiler.start');
      }
      await page.goto(`${host.url}/stevne-demo.html`);
      const seen = await page.evaluate(async () => {
        await window.quorvalindeStateReady;
        return { start: performance.now(), restore: window.benchRestore.ms, counts: window.benchRestore.counts };
      });
      if (session) {
        const { profile } = await session.send('Profiler.stop');
        writeFileSync(`${profileFile}.${mode}.cpuprofile`, JSON.stringify(profile));
      }
      // The floor: the same load asked and its reply parsed, on a bare page of the origin.
      const floor = await page.evaluate(async () => {
        const begin = performance.now();
        const reply = await window.quorvalindePage.invoke('load_local_app_state');
        JSON.parse(JSON.stringify(reply));
        return performance.now() - begin;
      });
      // A profiled start is slower; its figures are left out.
      if (!session) {
        figures[mode].start.push(seen.start);
        figures[mode].restore.push(seen.restore);
        if (mode === 'once') figures.floor.push(floor);
      }
      counts[mode] = seen.counts;
      await opened.close();
    }
  } finally {
    await close();
  }
  const line = (name, values) => {
    const list = sorted(values);
    return `| ${name} | ${Math.round(median(list))} ms (${Math.round(list[0])}–${Math.round(list.at(-1))}) |`;
  };
  console.log(`load average at start ${loadAtStart.toFixed(1)}, at end ${loadavg()[0].toFixed(1)}; ${runs} runs`);
  console.log('| figure | median (min–max) |');
  console.log('|---|---|');
  for (const [mode, name] of [['parts', 'part by part'], ['once', 'announced once']]) {
    console.log(line(`navigation → quorvalindeStateReady, 1x, ${name}`, figures[mode].start));
    console.log(line(`the restore, ${name}`, figures[mode].restore));
  }
  console.log(line('floor: the load asked again and its reply copied', figures.floor));
  console.log('events during the restore (last run of each):', JSON.stringify(counts));
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
