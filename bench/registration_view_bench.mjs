// Timing of the view "Påmelding" on the page with the large club of the store benchmark
// (10,000 athletes, 300 events, 30,000 registrations, 500 of them for the one active event), in
// Chromium against the test host and a real database. Each case stands beside its floor,
// measured in the same run on the same page: the same rows written by this script as one plain
// table (the web-storage copy of the registrations: the same text stored directly under its key). Medians with
// min and max of several runs; nothing here is a test.
//   node bench/registration_view_bench.mjs [runs]     (build/ must hold the test host)
import { startHost, launchBrowser, openPage } from '../tests/page/harness.mjs';
import { figureTable, generatedAthletes, pageHelpers, storeClub } from './page_bench_support.mjs';

const runs = Number(process.argv[2] || 5);
const athleteCount = 10000;
const eventCount = 300;
const registrationCount = 30000;
const activeRegistrations = 500;

// 300 field events, the first one active; 500 registrations for it and the rest spread over the others.
function generatedEvents() {
  return Array.from({ length: eventCount }, (_, i) => ({
    id: String(20000 + i), internalName: `Stevne ${i}`, externalName: `Stevne ${i}`, organizer: 'Klubb 1', time: '10:00',
    date: '14.10.2026', courseTemplate: 'field', active: i === 0,
  }));
}

function generatedRegistrations(athletes, events) {
  const exercises = ['Fin', 'Grov', 'Militær', 'Revolver', 'Spesialpistol', 'Magnum 1'];
  return Array.from({ length: registrationCount }, (_, i) => {
    const event = i < activeRegistrations ? events[0] : events[1 + (i % (eventCount - 1))];
    const athlete = athletes[(i * 7) % athleteCount];
    return {
      registrationId: `${1700000000000 + i}-b${i.toString(36)}`, eventId: event.id,
      name: `${athlete.firstName} ${athlete.lastName}`, id: athlete.id, club: athlete.club,
      exercise: exercises[(i / athleteCount | 0) % exercises.length], event: event.externalName, championshipEntry: {},
    };
  });
}

async function main() {
  const host = await startHost();
  const browser = await launchBrowser();
  const figures = figureTable();
  const add = figures.add;
  try {
    const athletes = generatedAthletes(athleteCount);
    const events = generatedEvents();
    await storeClub(browser, host, { athletes, events, registrations: generatedRegistrations(athletes, events) });

    for (let run = 0; run < runs; run += 1) {
      const opened = await openPage(browser, host, { path: null });
      const { page } = opened;
      await page.addInitScript({ content: pageHelpers('main') });
      await page.goto(`${host.url}/stevne-demo.html`);
      // Every run before this one stored two more registrations (its add and the floor's write).
      // The list is drawn once its view is shown, as a window of the rows near the view.
      await page.waitForFunction(() => window.quorvalindeStateLoaded === true, null, { polling: 250, timeout: 180000 });
      await page.click('header nav [data-view="registration"]');
      await page.waitForFunction((count) => document.querySelector('#activeRegistrations tr')
        && registrationDatabase.filter((record) => record.eventId === '20000').length === count,
        activeRegistrations + 2 * run, { polling: 250, timeout: 180000 });

      for (const query of ['1234', 'ola']) {
        const keystroke = await page.evaluate(async (text) => {
          const lookup = document.getElementById('shooterLookup');
          lookup.value = '';
          lookup.dispatchEvent(new Event('input'));
          await window.benchSettled();
          let begin = performance.now();
          lookup.value = text;
          lookup.dispatchEvent(new Event('input'));
          void document.getElementById('shooterMatches').offsetHeight;
          await window.benchSettled();
          const ours = performance.now() - begin;
          lookup.value = '';
          lookup.dispatchEvent(new Event('input'));
          const table = window.benchPlainTable([...ensureShooterOptions().options]
            .map((option) => [option.textContent]));
          await window.benchSettled();
          begin = performance.now();
          for (const row of table.rows) row.hidden = !row.cells[0].textContent.toLocaleLowerCase('nb-NO').includes(text);
          void table.offsetHeight;
          await window.benchSettled();
          const floor = performance.now() - begin;
          table.remove();
          return { ours, floor };
        }, query);
        add(`one keystroke of the shooter search ("${query}")`, keystroke.ours, keystroke.floor);
      }

      const adding = await page.evaluate(async (turn) => {
        const lookup = document.getElementById('shooterLookup');
        lookup.value = `${100000 + 4000 + turn}`;
        lookup.dispatchEvent(new Event('input'));
        document.querySelector('#shooterMatches .shooter-match').click();
        document.querySelector('#exerciseChoices input[value="Magnum 2"]').click();
        await sqliteWrite;
        let begin = performance.now();
        document.getElementById('add').click();
        await new Promise((resolve) => setTimeout(resolve, 0));
        await sqliteWrite;
        const ours = performance.now() - begin;
        const message = document.getElementById('registrationMessage').textContent;
        // The registrations' web-storage copy is written after the write's answer; it is not part
        // of the write and is timed on its own below, so the floor waits until it is written.
        await window.benchSettled();
        while (registrationMirrorPending) await window.benchSettled();
        const record = { ...registrationDatabase[registrationDatabase.length - 1], registrationId: `floor-${turn}-${Date.now()}` };
        begin = performance.now();
        await window.quorvalindeDesktop.invoke('save_local_app_changes', { changes: {
          rows: [{ table: 'registrations', upserts: [record], deletes: [] }], settings: null, sync: null } });
        const floor = performance.now() - begin;
        // The copy itself, written as the add writes it, against the same text stored directly
        // under its key (storage holds no room for a second copy; with this club the text may
        // not fit at all, which the page ignores, and so does the floor).
        begin = performance.now();
        writeRegistrationMirror();
        const mirror = performance.now() - begin;
        begin = performance.now();
        let mirrorFits = true;
        try {
          localStorage.setItem('quorvalinde-registrations-v1', JSON.stringify(registrationDatabase));
        } catch (_) {
          mirrorFits = false;
        }
        const mirrorFloor = performance.now() - begin;
        return { ours, floor, mirror, mirrorFloor, mirrorFits, message };
      }, run);
      if (adding.message) throw new Error(`the add was refused: ${adding.message}`);
      add('one registration added until it is in the database', adding.ours, adding.floor);
      add(`the registrations' web-storage copy after the add's answer (not part of the write; ${adding.mirrorFits ? 'stored' : 'over the storage quota'})`,
        adding.mirror, adding.mirrorFloor);

      const render = await page.evaluate(async () => {
        let begin = performance.now();
        renderActiveRegistrations();
        void document.getElementById('activeRegistrations').offsetHeight;
        await window.benchSettled();
        const ours = performance.now() - begin;
        const shown = registrationDatabase.filter((record) => activeEvents().some((event) => event.id === record.eventId));
        const texts = shown.map((record) => [
          `${record.name} ${record.id} · ${record.club}`, `${record.exercise} ${record.event}`, 'Klar', 'Registrer resultat']);
        // The floor twice: the plain table in the page's main element, and in the list's own card
        // (where the list stands, as the register's floor stands in the register's list).
        const floors = [];
        for (const place of ['main', '.registration-list-card']) {
          begin = performance.now();
          const table = window.benchPlainTable(texts, place);
          await window.benchSettled();
          floors.push(performance.now() - begin);
          table.remove();
          await window.benchSettled();
        }
        // Scrolling: ten steps of one screen down the list, each until its frame is drawn, the
        // list drawn as a window against the plain table of all its rows.
        const scroll = async (table) => {
          table.scrollIntoView({ block: 'start' });
          await window.benchSettled();
          const start = performance.now();
          for (let step = 0; step < 10; step += 1) {
            window.scrollBy(0, window.innerHeight);
            await window.benchSettled();
          }
          return (performance.now() - start) / 10;
        };
        const scrolled = await scroll(document.querySelector('.registration-table'));
        const plain = window.benchPlainTable(texts, '.registration-list-card');
        await window.benchSettled();
        const scrolledFloor = await scroll(plain);
        plain.remove();
        window.scrollTo(0, 0);
        await window.benchSettled();
        return { ours, floors, scrolled, scrolledFloor, rows: shown.length };
      });
      const rendered = `rendering "Aktive påmeldinger" (${activeRegistrations + 1} rows and the two each run before added)`;
      add(rendered, render.ours, render.floors[0]);
      add(`${rendered}, the floor in the list's card`, render.ours, render.floors[1]);
      add('scrolling the list one screen down (a step, until its frame)', render.scrolled, render.scrolledFloor);
      await opened.close();
    }
  } finally {
    await browser.close();
    await host.stop();
  }
  figures.print();
}

await main();
