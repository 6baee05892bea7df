// What a write of the registrations' and the results' web-storage copies costs on the page
// with the benchmarks' generated club (bench/generated_club.cpp), in Chromium against the
// test host and a real database. On that club neither copy fits web storage. A first page
// hydrates the database (so that web storage holds what a used program holds); a second page
// starts on it and, once hydrated, calls each copy's writer again and again, timing each call
// in the page. Beside it, in the same page: the serialization of the same list alone (what a
// refused copy costs at the least when it is built) and the removal of a missing key (what
// leaving a refused copy out costs at the least).
//   cmake -S . -B build-bench -DQUORVALINDE_BENCH=ON && cmake --build build-bench -j3
//   QUORVALINDE_BUILD_DIR=build-bench node bench/web_storage_copy_bench.mjs [runs]
import { figureTable, openAfterFirstStart, startOnGeneratedClub } from './page_bench_support.mjs';

const runs = Number(process.argv[2] || 9);

async function main() {
  const { host, browser, close } = await startOnGeneratedClub();
  try {
    const opened = await openAfterFirstStart(browser, host);
    const { page } = opened;
    const sizes = await page.evaluate(async () => {
      await new Promise((resolve) => { setTimeout(resolve, 100); });
      return { registrations: registrationDatabase.length, results: finalizedResults.length };
    });
    console.log(`${sizes.registrations} registrations, ${sizes.results} results; ${runs} runs`);
    const table = figureTable();
    const cases = [
      ['the registrations\' copy written (writeRegistrationMirror)', 'writeRegistrationMirror', 'registrationDatabase'],
      ['the results\' copy written (persistFinalizedResults)', 'persistFinalizedResults', 'finalizedResults'],
    ];
    for (let run = 0; run < runs; run += 1) {
      for (const [name, writer, list] of cases) {
        const { ours, serialized, removal } = await page.evaluate(({ writer, list }) => {
          const timed = (work) => { const start = performance.now(); work(); return performance.now() - start; };
          return {
            ours: timed(() => window[writer]()),
            serialized: timed(() => JSON.stringify(globalThis.eval(list))),
            removal: timed(() => localStorage.removeItem('quorvalinde-bench-missing-key')),
          };
        }, { writer, list });
        table.add(name, ours, removal);
        table.add(`${name}: its list serialized alone`, serialized, removal);
      }
    }
    console.log('floor: the removal of a missing web-storage key');
    table.print();
    const stored = await page.evaluate(() => ({
      registrations: localStorage.getItem('quorvalinde-registrations-v1'),
      results: localStorage.getItem('quorvalinde-finalized-results-v1'),
    }));
    console.log(`copies in web storage afterwards: registrations ${stored.registrations === null ? 'none' : stored.registrations.length}, `
      + `results ${stored.results === null ? 'none' : stored.results.length}`);
    await opened.close();
  } finally {
    await close();
  }
}

main().catch((failure) => { console.error(failure); process.exitCode = 1; });
