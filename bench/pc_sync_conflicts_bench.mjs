// Timing of the PC-sync section of "Synkronisering" on the page with the large club (10,000
// athletes, 300 events, 30,000 registrations) on a PC that shares its data, with 500 of the
// registrations held as conflicts. Two cases: drawing the section (the status line with its
// pending count and the 500 conflict cards), and drawing it again after one more registration is
// saved. The first stands beside its floor, measured in the same run on the same page: the cards'
// titles (a closed card shows only its title) written by this script as one plain table; the second has the page's target of
// 50 ms for one more record. Medians of several runs; nothing here is a test.
//   node bench/pc_sync_conflicts_bench.mjs [runs]     (build/ must hold the test host)
import { startHost, launchBrowser, openPage } from '../tests/page/harness.mjs';
import { figureTable, generatedAthletes, pageHelpers, storeClub } from './page_bench_support.mjs';

const runs = Number(process.argv[2] || 5);
const conflictCount = 500;

function generatedEvents() {
  return Array.from({ length: 300 }, (_, i) => ({
    id: String(20000 + i), internalName: `Stevne ${i}`, externalName: `Stevne ${i}`, organizer: 'Klubb 1', date: '14.10.2026', active: i === 0,
  }));
}

function generatedRegistrations(athletes, events) {
  return Array.from({ length: 30000 }, (_, i) => {
    const athlete = athletes[(i * 7) % athletes.length];
    return {
      registrationId: `reg-${i}`, eventId: events[i % events.length].id, name: `${athlete.firstName} ${athlete.lastName}`,
      id: athlete.id, club: athlete.club, exercise: 'Fin', startGroup: 1 + (i % 20), startPlace: 1 + (i % 10),
    };
  });
}

const shownCards = `window.benchShownCards = () => [...document.querySelectorAll('#pcSyncConflicts details')]
  .map((card) => [card.querySelector('summary').textContent]);`;

async function main() {
  const host = await startHost();
  const browser = await launchBrowser();
  const figures = figureTable();
  try {
    const athletes = generatedAthletes(10000);
    const events = generatedEvents();
    await storeClub(browser, host, { athletes, events, registrations: generatedRegistrations(athletes, events) });
    const seed = await openPage(browser, host, { path: '/stevne-demo.html' });
    await seed.page.evaluate(async (count) => {
      await window.quorvalindeStateReady;
      const meta = stevnePcSyncModel.create('bench');
      const entries = stevnePcSyncModel.collect(sqliteStateSnapshot());
      for (const [key, entry] of entries) {
        meta.baseline[key] = { kind: entry.kind, id: entry.id, data: entry.data, revision: 1 };
      }
      for (let i = 0; i < count; i += 1) {
        const key = JSON.stringify(['registrations', `reg-${i}`]);
        meta.baseline[key] = { ...meta.baseline[key], data: meta.baseline[key].data.replace('"exercise":"Fin"', '"exercise":"Grov"'), writer: 'Hall' };
        meta.conflicts[key] = { reason: 'changed' };
      }
      await stevnePcSyncStorage.commit(() => ({ meta }));
    }, conflictCount);
    await seed.close();

    for (let run = 0; run < runs; run += 1) {
      const opened = await openPage(browser, host, { path: null });
      const { page } = opened;
      await page.addInitScript({ content: pageHelpers('#pcSyncPanel') });
      await page.addInitScript({ content: shownCards });
      await page.goto(`${host.url}/stevne-demo.html`);
      await page.waitForFunction(() => window.quorvalindeStateLoaded === true && stevnePcSyncStorage.meta() !== null,
        null, { polling: 250, timeout: 180000 });
      await page.evaluate(async () => { await sqliteWrite; });
      await page.click('header nav [data-view="settings"]');
      await page.click('.settings-menu [data-setting="backup"]');

      const figuresOfRun = await page.evaluate(async ({ turn }) => {
        const open = () => window.dispatchEvent(new Event('quorvalinde-sync-panel-opened'));
        const measure = async (draw) => {
          await window.benchSettled();
          const begin = performance.now();
          draw();
          void document.getElementById('pcSyncPanel').offsetHeight;
          await window.benchSettled();
          return performance.now() - begin;
        };
        document.querySelector('.settings-menu [data-setting="sync"]').click();
        await window.benchSettled();
        // The list draws again only when its conflicts or their records changed: it is drawn
        // empty first, and then with the conflicts back.
        const meta = stevnePcSyncStorage.meta();
        const conflicts = meta.conflicts;
        meta.conflicts = {};
        open();
        const list = await measure(() => {
          meta.conflicts = conflicts;
          open();
        });
        const cards = window.benchShownCards();
        await window.benchSettled();
        const begin = performance.now();
        const table = window.benchPlainTable(cards);
        await window.benchSettled();
        const floor = performance.now() - begin;
        table.remove();
        registrationDatabase.push({ registrationId: `bench-${turn}`, eventId: '20000', name: 'Ny skytter', exercise: 'Fin' });
        await window.quorvalindePersistSqliteState({ throwOnError: true });
        const again = await measure(open);
        const status = document.getElementById('pcSyncStatus').textContent;
        registrationDatabase.pop();
        await window.quorvalindePersistSqliteState({ throwOnError: true });
        return { list, floor, again, cards: cards.length, status };
      }, { turn: run });
      if (figuresOfRun.cards !== conflictCount) throw new Error(`the list shows ${figuresOfRun.cards} cards`);
      if (!/ 1 lokale endringer venter\. 500 konflikter\./.test(figuresOfRun.status)) throw new Error(figuresOfRun.status);
      figures.add(`drawing the section (${conflictCount} conflict cards)`, figuresOfRun.list, figuresOfRun.floor);
      figures.add('drawing it again after one more saved registration', figuresOfRun.again, figuresOfRun.floor);
      await opened.close();
    }
  } finally {
    await browser.close();
    await host.stop();
  }
  figures.print();
}

await main();
