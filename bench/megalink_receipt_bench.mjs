// Timing of the result panel "Mottak fra Megalink" on the page with the large club of the store
// benchmark (10,000 athletes, 300 events, 30,000 finalized results); the one active event is a
// Megalink event whose start group of 100 targets has a receipt of 12 series for everyone and
// 30 approved results. Three cases: drawing the group's table (chosen after an empty group),
// opening a person's row (its series detail built, the other rows kept), and drawing the table
// after one more receipt arrived. Each stands beside its floor, measured in the same run on the
// same page: the same rows (their shown texts) written by this script as one plain table.
// Medians of several runs; nothing here is a test.
//   node bench/megalink_receipt_bench.mjs [runs]     (build/ must hold the test host)
import { startHost, launchBrowser, openPage } from '../tests/page/harness.mjs';
import { figureTable, generatedAthletes, pageHelpers, storeClub } from './page_bench_support.mjs';
import { card, resultFile } from '../tests/page/fixtures/megalink-cards.mjs';
import { readResults } from '../outputs/megalink/format.mjs';
import { approvedResult } from '../page-src/features/megalink/receipt-rules.mjs';

const runs = Number(process.argv[2] || 5);
const athleteCount = 10000;
const eventCount = 300;
const resultCount = 30000;
const lanes = 100;
const approvedCount = 30;
const GROUP = 1;

function generatedClub() {
  const athletes = generatedAthletes(athleteCount);
  const roster = Array.from({ length: lanes }, (_, index) => {
    const athlete = athletes[index];
    const name = `${athlete.firstName} ${athlete.lastName}`;
    return { registrationId: `ml-${index + 1}`, lane: index + 1, number: GROUP * 100 + index + 1, firstName: athlete.firstName,
      lastName: athlete.lastName, name, club: athlete.club, skillClass: '1', exercise: 'Fin' };
  });
  const content = Buffer.from(resultFile('bench', GROUP, roster.map((person) => card(GROUP, person.lane, 12)))).toString('base64');
  const { scores } = readResults([{ name: 'r-bench---r01.txt', content }], 'bench', GROUP, roster, null, 'hurtig');
  const events = Array.from({ length: eventCount }, (_, i) => ({
    id: String(30000 + i), internalName: `Stevne ${i}`, externalName: `Stevne ${i}`, organizer: 'Klubb 1', time: '10:00',
    date: '2026-10-14', active: i === 0,
    ...(i === 0 ? {
      type: 'field', courseTemplate: 'hurtig', resultSource: 'megalink', megalinkEventId: 'bench', startGroupsEnabled: true,
      startGroups: [{ number: GROUP, start: '2026-10-14T10:00', capacity: lanes, sentAt: '2026-10-14T09:00:00.000Z' },
        { number: GROUP + 1, start: '2026-10-14T12:00', capacity: lanes }],
      megalinkExports: { [GROUP]: { roster, exported: true } }, megalinkReceipts: { [GROUP]: scores },
    } : { courseTemplate: 'field' }),
  }));
  const registrationOf = (person) => ({
    registrationId: person.registrationId, eventId: events[0].id, name: person.name, id: `ml${person.lane}`, club: person.club,
    exercise: 'Fin', event: 'Stevne 0', skillClass: '1', startGroup: GROUP, startPlace: person.lane, startAssignedAt: 1,
  });
  const approved = roster.slice(0, approvedCount).map((person) => approvedResult(registrationOf(person), scores[person.registrationId], 12));
  const results = Array.from({ length: resultCount - approvedCount }, (_, i) => {
    const athlete = athletes[(i * 7) % athleteCount];
    return {
      resultId: `result-${i}`, eventId: events[1 + (i % (eventCount - 1))].id, event: 'Stevne', exercise: 'Fin',
      name: `${athlete.firstName} ${athlete.lastName}`, id: athlete.id, club: athlete.club, points: 40, zones: 0, status: '',
      scoring: 'points', values: { points: ['40'] }, finalizedAt: '2026-10-14T12:00:00.000Z',
    };
  });
  return { athletes, events, registrations: roster.slice(approvedCount).map(registrationOf), results: [...approved, ...results] };
}

const shownRows = `window.benchShownRows = () => [...document.querySelectorAll('#megalinkResults .ml-receipt-table > tbody > tr')]
  .map((row) => [...row.cells].map((cell) => cell.textContent));`;

async function main() {
  const host = await startHost();
  const browser = await launchBrowser();
  const figures = figureTable();
  try {
    const club = generatedClub();
    await storeClub(browser, host, club);
    for (let run = 0; run < runs; run += 1) {
      const opened = await openPage(browser, host, { path: null });
      const { page } = opened;
      await page.addInitScript({ content: pageHelpers('#results') });
      await page.addInitScript({ content: shownRows });
      await page.goto(`${host.url}/stevne-demo.html`);
      await page.waitForFunction((count) => window.quorvalindeStateLoaded === true && finalizedResults.length === count,
        resultCount, { polling: 250, timeout: 180000 });
      await page.click('header nav [data-view="results"]');
      await page.waitForFunction((count) => document.querySelectorAll('#megalinkResults .ml-receipt-row').length === count, lanes);

      const figuresOfRun = await page.evaluate(async () => {
        const measure = async (draw) => {
          await window.benchSettled();
          const begin = performance.now();
          draw();
          void document.getElementById('megalinkResults').offsetHeight;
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
        const choose = (number) => {
          const choice = document.getElementById('megalinkResultGroup');
          choice.value = String(number);
          choice.dispatchEvent(new Event('change'));
        };
        choose(2);
        const group = await measure(() => choose(1));
        const groupRows = window.benchShownRows();
        const groupFloor = await floorOf(groupRows);
        const table = await measure(() => document.querySelectorAll('#megalinkResults .ml-receipt-row .ml-person')[40].click());
        const tableRows = window.benchShownRows();
        const tableFloor = await floorOf(tableRows);
        const event = eventDatabase.find((item) => item.megalinkEventId === 'bench');
        const receipts = event.megalinkReceipts['1'];
        const last = receipts['ml-100'];
        // The panel's redraw, as after a poll, reached through the group choice (which also
        // closes the open row).
        const again = await measure(() => {
          receipts['ml-100'] = { ...last, points: last.points - 1 };
          document.getElementById('megalinkResultGroup').dispatchEvent(new Event('change'));
        });
        const againRows = window.benchShownRows();
        const againFloor = await floorOf(againRows);
        receipts['ml-100'] = last;
        return { group, groupFloor, table, tableFloor, again, againFloor, rows: tableRows.length };
      });
      figures.add(`drawing the group's table (${lanes} rows)`, figuresOfRun.group, figuresOfRun.groupFloor);
      figures.add(`opening a person's row (${figuresOfRun.rows} rows with one detail)`, figuresOfRun.table, figuresOfRun.tableFloor);
      figures.add('drawing it again after one more receipt', figuresOfRun.again, figuresOfRun.againFloor);
      await opened.close();
    }
  } finally {
    await browser.close();
    await host.stop();
  }
  figures.print();
}

await main();
