// Timing of the tablet receipt tables ("Registrer resultat", an event whose results come from
// tablets) on the page with the large club (10,000 athletes, 300 events, 30,000 finalized
// results), in Chromium against the test host and a real database. The active quick-pistol
// event holds 1,000 competitors in 125 start groups of eight: 500 finished from tablets (12
// series each, with shots) and 500 still in progress. Two cases: drawing the receipt tables of
// every group (`stevneTablet.resultRoster` per group), and drawing one group again after one
// more series has arrived. Each stands beside its floor, measured in the same run on the same
// page: the same rows (their shown texts) written by this script as one plain table. Medians of
// several runs; nothing here is a test.
//   node bench/tablet_receipts_bench.mjs [runs]     (build/ must hold the test host)
import { startHost, launchBrowser, openPage } from '../tests/page/harness.mjs';
import { figureTable, generatedAthletes, pageHelpers, storeClub } from './page_bench_support.mjs';

const runs = Number(process.argv[2] || 5);
const athleteCount = 10000;
const eventCount = 300;
const resultCount = 30000;
const groupCount = 125;
const seats = 8;

const shots = [10, 'X', 9, 9, 8];
function generatedClub(athletes) {
  const events = Array.from({ length: eventCount }, (_, i) => ({
    id: String(30000 + i), internalName: `Stevne ${i}`, externalName: `Stevne ${i}`, date: '14.10.2026', time: '10:00',
    courseTemplate: 'hurtig', courseSnapshot: { holdCount: 12 }, active: i === 0, startGroupsEnabled: i === 0,
  }));
  const active = events[0];
  active.resultSource = 'tablet';
  active.startGroups = Array.from({ length: groupCount }, (_, g) => ({ number: g + 1, start: '2026-10-14T10:00', capacity: seats, exercise: '', twoPulses: false }));
  active.tabletRegistration = { assignments: [{ deviceId: 'T-1', from: 1, to: seats }], active: true, accountId: '31', owner: 'bench-owner', published: true };
  const registrations = [];
  const results = [];
  const progress = [];
  for (let i = 0; i < groupCount * seats; i += 1) {
    const athlete = athletes[(i * 7) % athleteCount];
    const record = {
      registrationId: `reg-${i}`, eventId: active.id, event: active.externalName, name: `${athlete.firstName} ${athlete.lastName}`,
      id: athlete.id, club: athlete.club, exercise: 'Hurtigpistol', startGroup: Math.floor(i / seats) + 1, startPlace: (i % seats) + 1,
    };
    if (i % 2 === 0) {
      const series = Array.from({ length: 12 }, (_, s) => ({ registrationId: record.registrationId, series: s, points: 46, inner: 1, shots,
        ...(s === 3 ? { deduction: 2, note: 'Skudd etter signal', points: 44 } : {}) }));
      results.push({ ...record, resultId: `r-${i}`, scoring: 'points', values: { points: series.map((item) => String(item.points)) },
        status: '', dsqCause: '', points: 550, zones: 0, tabletInnerTens: 12, tabletSeries: series });
    } else {
      registrations.push(record);
      progress.push({ registrationId: record.registrationId, eventName: active.externalName, athlete: record.name,
        lane: `Lag ${record.startGroup} / ${record.startPlace}`, exercise: record.exercise,
        scores: Array.from({ length: 12 }, (_, s) => (s < 7 ? 44 : null)), shotValues: Array.from({ length: 12 }, (_, s) => (s < 7 ? shots : null)),
        received: 7, total: 308, inner: 7 });
    }
  }
  active.tabletSeriesProgress = progress;
  for (let i = results.length; i < resultCount; i += 1) {
    const athlete = athletes[(i * 13) % athleteCount];
    results.push({ resultId: `old-${i}`, eventId: events[1 + (i % (eventCount - 1))].id, name: `${athlete.firstName} ${athlete.lastName}`,
      id: athlete.id, club: athlete.club, exercise: 'Hurtigpistol', points: 500, status: '', values: { points: Array(12).fill('40') } });
  }
  return { events, registrations, results };
}

// The texts the receipt tables show of their rows.
const shownRows = `window.benchShownRows = (place) => [...document.querySelectorAll(place + ' .tablet-receipt-table tbody tr')]
  .map((row) => [...row.cells].map((cell) => cell.textContent));`;

async function main() {
  const host = await startHost();
  const browser = await launchBrowser();
  const figures = figureTable();
  try {
    const athletes = generatedAthletes(athleteCount);
    const club = generatedClub(athletes);
    await storeClub(browser, host, { athletes, ...club });
    for (let run = 0; run < runs; run += 1) {
      const opened = await openPage(browser, host, { path: null });
      const { page } = opened;
      await page.addInitScript({ content: pageHelpers('#benchReceipts') });
      await page.addInitScript({ content: shownRows });
      await page.goto(`${host.url}/stevne-demo.html`);
      await page.waitForFunction((count) => window.quorvalindeStateLoaded === true && finalizedResults.length === count,
        resultCount, { polling: 250, timeout: 180000 });
      await page.click('header nav [data-view="results"]');
      const figuresOfRun = await page.evaluate(async ({ turn }) => {
        const event = eventDatabase[0];
        const place = document.createElement('div');
        place.id = 'benchReceipts';
        document.getElementById('results').append(place);
        const membersOf = (group) => [
          ...finalizedResults.filter((r) => r.eventId === event.id && Number(r.startGroup) === group.number).map((record) => ({ record, finished: true })),
          ...registrationDatabase.filter((r) => r.eventId === event.id && Number(r.startGroup) === group.number).map((record) => ({ record, finished: false })),
        ];
        const groupMembers = event.startGroups.map((group) => [group, membersOf(group)]);
        const draw = (pairs) => {
          place.replaceChildren();
          for (const [group, members] of pairs) place.append(stevneTablet.resultRoster(event, group, members, null));
        };
        const measure = async (work) => {
          await window.benchSettled();
          const begin = performance.now();
          work();
          void place.offsetHeight;
          await window.benchSettled();
          return performance.now() - begin;
        };
        const floorOf = async (rows) => {
          place.replaceChildren();
          await window.benchSettled();
          const begin = performance.now();
          const table = window.benchPlainTable(rows);
          await window.benchSettled();
          const floor = performance.now() - begin;
          table.remove();
          return floor;
        };
        const all = await measure(() => draw(groupMembers));
        const allRows = window.benchShownRows('#benchReceipts');
        const allFloor = await floorOf(allRows);
        // One more series for a competitor of the first group, then that group drawn again.
        const row = event.tabletSeriesProgress.find((entry) => entry.lane.startsWith('Lag 1 /'));
        const again = await measure(() => {
          row.scores[7] = 40 + (turn % 5);
          row.received = 8;
          draw([groupMembers[0]]);
        });
        const againRows = window.benchShownRows('#benchReceipts');
        const againFloor = await floorOf(againRows);
        place.remove();
        return { all, allFloor, again, againFloor, rows: allRows.length };
      }, { turn: run });
      if (figuresOfRun.rows !== groupCount * seats) throw new Error(`the tables show ${figuresOfRun.rows} rows`);
      figures.add(`the receipt tables of ${groupCount} groups (${groupCount * seats} competitors)`, figuresOfRun.all, figuresOfRun.allFloor);
      figures.add('one group again after one more series', figuresOfRun.again, figuresOfRun.againFloor);
      await opened.close();
    }
  } finally {
    await browser.close();
    await host.stop();
  }
  figures.print();
}

await main();
