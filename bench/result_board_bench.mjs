// Timing of the view "Resultatliste" on the page with the large club of the store benchmark
// (10,000 athletes, 300 events, 30,000 finalized results; the one active event, a field event
// of ten exercises, holds 1,000 of them), in Chromium against the test host and a real
// database. The cases: drawing the list of the active event (`syncFinalizedBoard`, every row
// rebuilt from the result list and ranked per exercise), drawing it again after one more result
// is finalized, sending the drawn list to the big screen, whole and as one changed row, and the
// Live board of the same event (published, sharing its results) built from those results, and
// built again after one more result (the board is made on every change of a published event).
// The drawings and the Live board stand beside the same rows (their shown texts) written by this
// script as one plain table, the sendings beside one read of the list's markup, in the same run
// on the same page. Medians of
// several runs; nothing here is a test.
//   node bench/result_board_bench.mjs [runs]     (build/ must hold the test host)
import { startHost, launchBrowser, openPage } from '../tests/page/harness.mjs';
import { figureTable, generatedAthletes, pageHelpers, storeClub } from './page_bench_support.mjs';

const runs = Number(process.argv[2] || 5);
const athleteCount = 10000;
const eventCount = 300;
const resultCount = 30000;
const activeResults = 1000;
const exercises = ['Fin', 'Grov', 'Militær', 'Revolver', 'Spesialpistol', 'Spesialrevolver', 'Rødpunkt Militær',
  'Rødpunkt Revolver', 'Magnum 1', 'Magnum 2'];

// 300 field events with a ten-hold course, the first one active.
function generatedEvents() {
  const repeat = (value) => Array(10).fill(value);
  const snapshot = { holdCount: 10, standard: { hits: repeat(6), targets: repeat(6), zones: repeat(6) },
    special: { hits: repeat(5), targets: repeat(3), zones: repeat(5) }, magnum: { hits: repeat(4), targets: repeat(4), zones: repeat(4) } };
  return Array.from({ length: eventCount }, (_, i) => ({
    id: String(20000 + i), internalName: `Stevne ${i}`, externalName: `Stevne ${i}`, organizer: 'Klubb 1', time: '10:00',
    date: '14.10.2026', courseTemplate: 'field', courseSnapshot: snapshot, active: i === 0,
    ...(i === 0 ? { livePublication: { accountId: 'bench', snapshot: '', results: true }, liveEnabled: true } : {}),
  }));
}

function result(athlete, event, i) {
  const hits = Array.from({ length: 10 }, (_, hold) => String((i + hold) % 7));
  const targets = hits.map((value, hold) => String(Math.min(Number(value), (i + 2 * hold) % 4)));
  const points = hits.reduce((sum, value, hold) => sum + Number(value) + Number(targets[hold]), 0);
  return {
    resultId: `result-${i}`, eventId: event.id, event: event.externalName, exercise: exercises[i % exercises.length],
    name: `${athlete.firstName} ${athlete.lastName}`, id: athlete.id, club: athlete.club, points, zones: i % 11,
    status: i % 97 === 0 ? 'DNF' : '', values: { hits, targets, zones: hits.map(() => '1') },
    finalizedAt: '2026-10-14T12:00:00.000Z',
  };
}

function generatedResults(athletes, events) {
  return Array.from({ length: resultCount }, (_, i) => {
    const event = i < activeResults ? events[0] : events[1 + (i % (eventCount - 1))];
    return result(athletes[(i * 7) % athleteCount], event, i);
  });
}

// The texts the list shows of its rows, read once the list is drawn.
const shownRows = `window.benchShownRows = () => [...document.querySelectorAll('#resultBoard tbody tr')]
  .map((row) => [...row.cells].map((cell) => cell.textContent));`;

async function main() {
  const host = await startHost();
  const browser = await launchBrowser();
  const figures = figureTable();
  const add = figures.add;
  try {
    const athletes = generatedAthletes(athleteCount);
    const events = generatedEvents();
    await storeClub(browser, host, { athletes, events, results: generatedResults(athletes, events) });

    for (let run = 0; run < runs; run += 1) {
      const opened = await openPage(browser, host, { path: null });
      const { page } = opened;
      await page.addInitScript({ content: pageHelpers('#display') });
      await page.addInitScript({ content: shownRows });
      await page.goto(`${host.url}/stevne-demo.html`);
      await page.waitForFunction((count) => window.quorvalindeStateLoaded === true && finalizedResults.length === count,
        resultCount, { polling: 250, timeout: 180000 });
      await page.click('header nav [data-view="display"]');

      const figuresOfRun = await page.evaluate(async ({ turn }) => {
        const measure = async (draw) => {
          await window.benchSettled();
          const begin = performance.now();
          draw();
          void document.getElementById('resultBoard').offsetHeight;
          await window.benchSettled();
          return performance.now() - begin;
        };
        const floorOf = async (rows) => {
          await window.benchSettled();
          const begin = performance.now();
          const table = window.benchPlainTable(rows);
          await window.benchSettled();
          const floor = performance.now() - begin;
          table.remove();
          return floor;
        };
        const list = await measure(() => syncFinalizedBoard());
        const listRows = window.benchShownRows();
        const listFloor = await floorOf(listRows);
        const one = { ...finalizedResults[0], resultId: `bench-${turn}`, name: `Ny skytter ${turn}`, points: 41 };
        const again = await measure(() => {
          finalizedResults.push(one);
          syncFinalizedBoard();
        });
        const againRows = window.benchShownRows();
        const againFloor = await floorOf(againRows);
        // Sending the drawn list to the big screen: a whole board, and one changed row. The floor is
        // reading the list's markup once, the least a whole board costs.
        const sent = async (change) => {
          await window.benchSettled();
          const begin = performance.now();
          change();
          await Promise.resolve(); // the publication's microtask runs first
          return performance.now() - begin;
        };
        const board = document.getElementById('resultBoard');
        const whole = await sent(() => publishBoard(true));
        const oneRow = await sent(() => {
          board.querySelector('tbody tr td.club').textContent += ' ';
          publishBoard();
        });
        await window.benchSettled();
        const readBegin = performance.now();
        void board.innerHTML.length;
        const sendFloor = performance.now() - readBegin;
        finalizedResults.pop();
        const event = eventDatabase.find((item) => item.livePublication);
        const timed = async (work) => {
          await window.benchSettled();
          const begin = performance.now();
          const made = work();
          return { ms: performance.now() - begin, made };
        };
        const liveBoard = await timed(() => JSON.stringify(stevneLiveScoreboard.snapshot(event)));
        finalizedResults.push(one);
        const liveBoardAgain = await timed(() => JSON.stringify(stevneLiveScoreboard.snapshot(event)));
        finalizedResults.pop();
        return { list, listFloor, again, againFloor, whole, oneRow, sendFloor, rows: listRows.length,
          tables: document.querySelectorAll('#resultBoard table').length, board: liveBoard.ms, boardAgain: liveBoardAgain.ms };
      }, { turn: run });
      if (figuresOfRun.rows !== activeResults) throw new Error(`the list shows ${figuresOfRun.rows} rows`);
      add(`drawing the list (${activeResults} results, ${figuresOfRun.tables} tables)`, figuresOfRun.list, figuresOfRun.listFloor);
      add('drawing it again after one more result', figuresOfRun.again, figuresOfRun.againFloor);
      add('sending the whole list to the big screen', figuresOfRun.whole, figuresOfRun.sendFloor);
      add('sending one changed row to the big screen', figuresOfRun.oneRow, figuresOfRun.sendFloor);
      add(`the Live board of the event (${activeResults} results)`, figuresOfRun.board, figuresOfRun.listFloor);
      add('the Live board after one more result', figuresOfRun.boardAgain, figuresOfRun.againFloor);
      await opened.close();
    }
  } finally {
    await browser.close();
    await host.stop();
  }
  figures.print();
}

await main();
