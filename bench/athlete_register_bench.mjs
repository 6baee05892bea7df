// Timing of the athlete register on the page with the benchmarks' generated club (10,000
// athletes, bench/generated_club.cpp), in Chromium against the test host and a real database.
// Each case stands beside its floor, measured in the same run in the same page: the same rows
// written by this script as one plain table. Medians of several runs; nothing here is a test.
//   cmake -S . -B build-bench -DQUORVALINDE_BENCH=ON && cmake --build build-bench -j8 --target club_database
//   scripts/build.sh && node bench/athlete_register_bench.mjs [runs] [edit]
// The generator is taken from QUORVALINDE_BENCH_DIR (default build-bench/bench), the test host
// from QUORVALINDE_BUILD_DIR (default build).
import { readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { openPage } from '../tests/page/harness.mjs';
import { startOnGeneratedClub } from './page_bench_support.mjs';

const runs = Number(process.argv[2] || 5);
// "edit" as the second argument measures the start and the local edits only.
const editsOnly = process.argv[3] === 'edit';
const sorted = (values) => [...values].sort((a, b) => a - b);
const median = (values) => sorted(values)[Math.floor(values.length / 2)];

// Page-side helpers, in every document before its scripts: the moment the start-up load has
// gone through and been laid out, a settle (a forced layout, then the next frame), and the floor's
// plain table (two text cells per athlete, as the register's row shows them).
const pageHelpers = `
  window.benchSettled = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  (function waitForStart() {
    if (!window.quorvalindeStateReady) { requestAnimationFrame(waitForStart); return; }
    window.quorvalindeStateReady.then(async () => {
      void document.body.offsetHeight;
      await window.benchSettled();
      window.benchShownAt = performance.now();
    });
  })();
  window.benchPlainTable = (records) => {
    const table = document.createElement('table');
    const body = document.createElement('tbody');
    for (const athlete of records) {
      const row = document.createElement('tr');
      for (const text of [athlete.lastName + ', ' + athlete.firstName, (athlete.id || 'Ingen skytter-ID') + ' · ' + athlete.club]) {
        const cell = document.createElement('td');
        cell.textContent = text;
        row.append(cell);
      }
      body.append(row);
    }
    table.append(body);
    document.querySelector('#athletes').append(table);
    void table.offsetHeight;
    return table;
  };
`;

// One keystroke: the search text set and its input event sent, until laid out; the floor is
// the same filter (hide or mark each row) over the plain table's rows.
async function keystroke(page, before, after) {
  return page.evaluate(async ([previous, next]) => {
    const search = document.getElementById('athleteSearch');
    const type = (text) => { search.value = text; search.dispatchEvent(new Event('input')); };
    type(previous);
    await window.benchSettled();
    let begin = performance.now();
    type(next);
    void document.getElementById('athleteList').offsetHeight;
    await window.benchSettled();
    const ours = performance.now() - begin;
    type('');
    const table = window.benchPlainTable(athleteRecords);
    const filter = (query) => {
      for (const row of table.rows) {
        const shown = query === '' || `${row.cells[0].textContent} ${row.cells[1].textContent}`.toLowerCase().includes(query);
        row.hidden = !shown;
        row.classList.toggle('active-search', shown && query !== '');
      }
      void table.offsetHeight;
    };
    filter(previous);
    await window.benchSettled();
    begin = performance.now();
    filter(next);
    await window.benchSettled();
    const floor = performance.now() - begin;
    table.remove();
    type('');
    await window.benchSettled();
    return { ours, floor };
  }, [before, after]);
}

// The first render, the keystrokes and the details, each beside its floor.
async function otherCases(page, add) {
  // The register emptied and drawn, then drawn again with every athlete: each entry is new.
  const render = await page.evaluate(async () => {
    const athletes = [...athleteRecords];
    athleteRecords.length = 0;
    rebuildAthleteList();
    await window.benchSettled();
    let begin = performance.now();
    athleteRecords.push(...athletes);
    rebuildAthleteList();
    void document.getElementById('athleteList').offsetHeight;
    await window.benchSettled();
    const ours = performance.now() - begin;
    begin = performance.now();
    const table = window.benchPlainTable(athleteRecords);
    await window.benchSettled();
    const floor = performance.now() - begin;
    table.remove();
    return { ours, floor };
  });
  add('first render of the register', render.ours, render.floor);

  const first = await keystroke(page, '', '1');
  add('one keystroke of the search: the first character ("1")', first.ours, first.floor);
  const hiding = await keystroke(page, '1', '12');
  add('one keystroke of the search: hiding most rows ("1" to "12")', hiding.ours, hiding.floor);
  const narrowing = await keystroke(page, '123', '1234');
  add('one keystroke of the search: narrowing ("123" to "1234")', narrowing.ours, narrowing.floor);

  const details = await page.evaluate(async () => {
    // The 5,000th athlete scrolled into view first, as a user reaches it.
    const list = document.getElementById('athleteList');
    const wanted = `${athleteRecords[4999].lastName}, ${athleteRecords[4999].firstName}`;
    list.scrollTop = list.scrollHeight * (4999 / athleteRecords.length);
    await window.benchSettled();
    const row = [...list.querySelectorAll('.athlete-row')].find((candidate) => candidate.firstChild.textContent === wanted);
    if (!row) throw new Error(`the 5,000th athlete (${wanted}) is not listed after scrolling to it`);
    let begin = performance.now();
    row.click();
    void document.getElementById('athleteDetails').offsetHeight;
    await window.benchSettled();
    const ours = performance.now() - begin;
    row.click();
    const table = window.benchPlainTable(athleteRecords);
    await window.benchSettled();
    begin = performance.now();
    const panel = document.createElement('div');
    for (const [field, value] of Object.entries(athleteRecords[4999])) panel.append(`${field}: ${value}`, document.createElement('br'));
    table.rows[4999].after(panel);
    void panel.offsetHeight;
    await window.benchSettled();
    const floor = performance.now() - begin;
    table.remove();
    return { ours, floor };
  });
  add("opening one athlete's details", details.ours, details.floor);
}

async function main() {
  const { host, browser, close } = await startOnGeneratedClub();
  const figures = {};
  const add = (name, ours, floor) => {
    (figures[name] ??= { ours: [], floor: [] }).ours.push(ours);
    figures[name].floor.push(floor);
  };
  const loadAtStart = loadavg()[0];
  // The size of each edit's message (its arguments as sent), printed with the figures.
  const sentSizes = {};
  let athleteCount = 0;
  try {
    // One context for every run: its pages share web storage, so each start finds the mirrors a
    // club that has used the program holds. The first page hydrates the generated database once,
    // adds the manual athlete the edits change and gives one imported athlete a local override
    // under a name of its own (the generated club repeats every name and club), so that it is
    // locally editable and its edits are not refused as duplicates.
    const context = await browser.newContext();
    const seed = await openPage(context, host, { path: '/stevne-demo.html' });
    athleteCount = await seed.page.evaluate(async () => {
      await window.quorvalindeStateReady;
      await athleteRegisterOperations.createManual({ firstName: 'Bench', lastName: 'Lokal', club: 'Klubb 1' });
      const imported = athleteRecords[5000];
      await athleteRegisterOperations.saveEdits(imported, { lastName: 'Overstyrt' });
      await sqliteWrite;
      return athleteRecords.length;
    });
    await seed.close();

    for (let run = 0; run < runs; run += 1) {
      const opened = await openPage(context, host, { path: null });
      const { page } = opened;
      await page.addInitScript({ content: pageHelpers });
      await page.goto(`${host.url}/stevne-demo.html`);
      await page.waitForFunction(() => typeof window.benchShownAt === 'number', null, { polling: 100, timeout: 600000 });
      const start = await page.evaluate(async (count) => {
        if (athleteRecords.length !== count) throw new Error(`the register holds ${athleteRecords.length} athletes, not ${count}`);
        // The floor: the document fetched, the state loaded from the database, its athletes
        // written as the plain table and laid out.
        const fetched = performance.getEntriesByType('navigation')[0].responseEnd;
        const begin = performance.now();
        const loaded = await window.quorvalindeDesktop.invoke('load_local_app_state');
        window.benchPlainTable(loaded.athletes).remove();
        await window.benchSettled();
        return { ours: window.benchShownAt, floor: fetched + performance.now() - begin };
      }, athleteCount);
      add('start until the register is shown', start.ours, start.floor);

      // The view opened after the start, until laid out (its list is drawn as it is first
      // shown); the floor is the same view opened again, once another view was shown between.
      const opening = await page.evaluate(async () => {
        const open = async (view) => {
          const begin = performance.now();
          document.querySelector(`header nav [data-view="${view}"]`).click();
          void document.body.offsetHeight;
          await window.benchSettled();
          return performance.now() - begin;
        };
        const ours = await open('athletes');
        // A long register lists the entries near the view; the register itself holds them all.
        const listed = document.querySelectorAll('#athleteList .athlete-entry').length;
        if (listed === 0) throw new Error('the register lists no athlete once its view is shown');
        await open('registration');
        return { ours, floor: await open('athletes') };
      });
      add('opening the view "Utøverregister" after the start', opening.ours, opening.floor);
      if (!editsOnly) await otherCases(page, add);

      // The edit until its write is answered and the page has laid it out, beside three floors
      // written through the bridge in the same page: the same athlete row alone; that row with
      // one changed setting (a key of the benchmark's own, which the page neither reads nor
      // writes: any change of a setting rewrites the stored settings row, several MB here,
      // whole); and the rows the edit itself wrote, its own message sent again as one plain
      // call with another phone number of the same length (the athlete row and the settings
      // fields it changed, so the same rows, the same settings row and the same bytes).
      for (const [name, lastName] of [['the manual athlete', 'Lokal'], ['an imported athlete (its override)', 'Overstyrt']]) {
        const edit = await page.evaluate(async ([turn, wanted]) => {
          const athlete = athleteRecords.find((candidate) => candidate.lastName === wanted);
          const phone = (lead) => `${lead}${turn % 10}${String(Date.now() % 100000).padStart(5, '0')}`;
          const sent = [];
          const realFetch = window.fetch;
          window.fetch = function (url, init) {
            if (String(url).endsWith('/__bridge/invoke') && init && typeof init.body === 'string') sent.push(init.body);
            return realFetch.call(window, url, init);
          };
          const edited = phone(9);
          await sqliteWrite;
          let begin = performance.now();
          let answer;
          try {
            answer = await athleteRegisterOperations.saveEdits(athlete, { phone: edited });
          } finally {
            window.fetch = realFetch;
          }
          void document.getElementById('athleteList').offsetHeight;
          await window.benchSettled();
          const ours = performance.now() - begin;
          if (!answer.athlete) throw new Error(`the edit was refused: ${answer.refusal}`);
          const written = sent.map((text) => JSON.parse(text)).filter((message) => message.cmd === 'save_local_app_changes');
          if (written.length !== 1) throw new Error(`the edit sent ${written.length} writes`);
          const record = () => JSON.parse(JSON.stringify({ ...athlete, phone: phone(8) }));
          begin = performance.now();
          await quorvalindePage.invoke('save_local_app_changes', {
            changes: { rows: [{ table: 'athletes', upserts: [record()], deletes: [] }] } });
          const floor = performance.now() - begin;
          begin = performance.now();
          await quorvalindePage.invoke('save_local_app_changes', {
            changes: { rows: [{ table: 'athletes', upserts: [record()], deletes: [] }],
              settings: { set: { benchFloor: `${turn}-${Date.now()}` }, deletes: [] } } });
          const settingsFloor = performance.now() - begin;
          const again = JSON.stringify(written[0].args).split(JSON.stringify(edited)).join(JSON.stringify(phone(7)));
          const sameRows = JSON.parse(again);
          const bytes = again.length;
          begin = performance.now();
          await quorvalindePage.invoke('save_local_app_changes', sameRows);
          const rowsFloor = performance.now() - begin;
          return { ours, floor, settingsFloor, rowsFloor, bytes };
        }, [run, lastName]);
        add(`one local edit reaching the database: ${name}`, edit.ours, edit.floor);
        add(`one local edit reaching the database: ${name}, against the row with one changed setting`, edit.ours, edit.settingsFloor);
        add(`one local edit reaching the database: ${name}, against the rows it writes`, edit.ours, edit.rowsFloor);
        (sentSizes[name] ??= new Set()).add(edit.bytes);
      }
      // The same edit as a user makes it: the click on "Lagre endringer" in the details until
      // every write it queues is answered and the page laid out (the row floor as above).
      const click = await page.evaluate(async (turn) => {
        const search = document.getElementById('athleteSearch');
        search.value = 'Lokal';
        search.dispatchEvent(new Event('input'));
        await window.benchSettled();
        const row = [...document.querySelectorAll('#athleteList .athlete-row')].find((candidate) => candidate.firstChild.textContent === 'Lokal, Bench');
        row.click();
        document.getElementById('editAthlete').click();
        await window.benchSettled();
        document.querySelector('[data-athlete-field="phone"]').value = `7${turn}${Date.now() % 100000}`;
        window.confirm = () => true;
        await sqliteWrite;
        let begin = performance.now();
        document.getElementById('saveAthlete').click();
        let seen;
        do {
          seen = sqliteWrite;
          await seen;
          await new Promise((resolve) => setTimeout(resolve, 0));
        } while (seen !== sqliteWrite);
        void document.getElementById('athleteList').offsetHeight;
        await window.benchSettled();
        const ours = performance.now() - begin;
        const athlete = athleteRecords.find((candidate) => candidate.lastName === 'Lokal');
        const record = JSON.parse(JSON.stringify({ ...athlete, phone: `6${turn}${Date.now() % 100000}` }));
        begin = performance.now();
        await quorvalindePage.invoke('save_local_app_changes', {
          changes: { rows: [{ table: 'athletes', upserts: [record], deletes: [] }] } });
        const floor = performance.now() - begin;
        search.value = '';
        search.dispatchEvent(new Event('input'));
        return { ours, floor };
      }, run);
      add('one local edit through the button "Lagre endringer", until every write it queues is answered', click.ours, click.floor);
      await opened.close();
    }
  } finally {
    await close();
  }
  const cpu = readFileSync('/proc/cpuinfo', 'utf8').match(/^processor/gm).length;
  console.log(`${athleteCount} athletes, ${runs} runs, ${cpu} cores, load average ${loadAtStart.toFixed(1)} at the start `
    + `and ${loadavg()[0].toFixed(1)} at the end`);
  for (const [name, sizes] of Object.entries(sentSizes)) console.log(`${name}: the edit sends ${[...sizes].map((bytes) => `${(bytes / 1e6).toFixed(2)} MB`).join(', ')}`);
  console.log('| case | ours ms | floor ms | ours / floor |\n|---|---:|---:|---:|');
  const spread = (values) => `${median(values).toFixed(1)} (${sorted(values)[0].toFixed(1)}–${sorted(values).at(-1).toFixed(1)})`;
  for (const [name, { ours, floor }] of Object.entries(figures)) {
    console.log(`| ${name} | ${spread(ours)} | ${spread(floor)} | ${(median(ours) / median(floor)).toFixed(2)} |`);
  }
}

await main();
