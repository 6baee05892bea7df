// The view "Resultatliste" on the served page, from finalized results seeded in web storage:
// the ranked tables of every active event with their repeated headers and championship
// sections, the participant counts, a shot correction applied on a card and shown with its
// marks in the list, the row menu "⋮" with its keyboard and close rules, and the tables drawn at
// once in the big-screen window while the view is hidden.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useHostAndBrowser } from './harness.mjs';
import { openStevne, useStevnePage } from './persistence-support.mjs';

const events = [
  { id: '810', externalName: 'Hurtigpistol', courseTemplate: 'hurtig', active: true, organizer: 'Bjørke pistolklubb',
    date: '14.03.2026', place: 'Bjørkebanen', responsible: 'Siri Hagen', championship: true },
  { id: '820', externalName: 'Feltkarusell', courseTemplate: 'field', active: true, organizer: 'Nordre skytterlag', clubChampionship: true,
    completed: true },
];
const hurtig = (name, club, points, extra = {}) => ({ eventId: '810', event: 'Hurtigpistol', exercise: 'Fin', name, club, id: '',
  points, zones: 0, status: '', values: { points: ['50', String(points - 50)] }, ...extra });
const field = (name, club, points, zones, extra = {}) => ({ eventId: '820', event: 'Feltkarusell', exercise: 'Grov', name, club,
  id: '', points, zones, status: '', values: { hits: ['6', '5'], targets: ['3', '2'] }, ...extra });
const results = [
  hurtig('Øyvind Lie', 'Bjørke PK', 95, { tabletInnerTens: 5,
    championshipEntry: { km: { participates: true, className: 'Åpen' } } }),
  hurtig('Zara Holm', 'Oslo PK', 95, { tabletInnerTens: 1,
    tabletSeries: [{ series: 1, points: 45, inner: 1, adjustment: 0, correctionMarks: { shots: [4], total: true } }],
    championshipEntry: { km: { participates: false, className: 'Åpen' } } }),
  hurtig('Per Dahl', 'Bjørke PK', 0, { status: 'DSQ', dsqCause: 'Våpenkontroll', values: { points: ['30'] } }),
  hurtig('Ada Berg', 'Oslo PK', 0, { status: 'DNF', values: { points: [] } }),
  field('Kari Nes', 'Nordre SL', 16, 4),
  field('Lars Nes', 'Nordre SL', 16, 6),
];
const storage = {
  'quorvalinde-events-v1': JSON.stringify(events),
  'quorvalinde-active-event-v1': '810',
  'quorvalinde-finalized-results-v1': JSON.stringify(results),
};

// The visible texts of the board's tables: title and rows of cells.
const boardTables = () => [...document.querySelectorAll('#resultBoard .exercise-section')].map((section) => ({
  title: section.querySelector('h3').textContent,
  rows: [...section.querySelectorAll('tbody tr')].map((row) => [...row.cells].map((cell) => cell.textContent.trim())),
}));

describe('result list', () => {
  let opened;
  useStevnePage((suite) => ({ opened } = suite), { storage });

  test('every active event ranked, with its header, its championship sections and the counts', async () => {
    const seen = await opened.page.evaluate((read) => {
      document.querySelector('[data-view="display"]').click();
      const tables = (0, eval)(`(${read})`)();
      const slots = [...document.querySelectorAll('#resultBoard .event-result-section')];
      return {
        slots: slots.map((slot) => slot.querySelector('h2').textContent),
        secondHeader: [...slots[1].querySelectorAll('.slot-header .event-block :is(.meta-label, .meta-lines > :not(br))')]
          .map((line) => line.textContent),
        firstHasHeader: Boolean(slots[0].querySelector('.slot-header')),
        sections: slots.map((slot) => [...slot.querySelectorAll('.championship-section > h3')].map((heading) => heading.textContent)),
        tables,
        counts: document.querySelector('#display .count-block').textContent.replace(/\s+/g, ' ').trim(),
        legend: document.querySelector('#display .legend').textContent,
      };
    }, boardTables.toString());
    assert.deepEqual(seen.slots, ['Hurtigpistol · Stevnenummer 810', 'Feltkarusell · Stevnenummer 820']);
    assert.equal(seen.firstHasHeader, false);
    assert.deepEqual(seen.secondHeader, ['Stevneinformasjon', 'Feltkarusell · Stevnenummer 820', 'Dato ikke angitt',
      'Sted ikke angitt', 'Stevneleder: Ikke angitt']);
    const fin = seen.tables.find((table) => table.title === 'Fin');
    // Equal points on a rapid-fire list go by name, whatever the inner tens; statuses last.
    assert.deepEqual(fin.rows.map((row) => [row[0], row[1].split('Klasse')[0], row.at(-2), row.at(-1)]), [
      ['1', 'Zara Holm', '1', '95'], ['2', 'Øyvind Lie', '5', '95'], ['—', 'Ada Berg', '—', 'DNF'],
      ['—', 'Per Dahl (Våpenkontroll)', '—', 'DSQ']]);
    // A DNF on a rapid-fire course shows its twelve holds.
    assert.equal(fin.rows[2].length, 4 + 12 + 2);
    const grov = seen.tables.find((table) => table.title === 'Grov' && table.rows.length);
    // On a field list equal points go by zones.
    assert.deepEqual(grov.rows.map((row) => [row[0], row[1].split('Klasse')[0], row[4], row.at(-2)]),
      [['1', 'Lars Nes', '6/3', '6'], ['2', 'Kari Nes', '6/3', '4']]);
    assert.deepEqual(seen.sections, [['Kretsmesterskap'], [`Klubbmesterskap · Hjemmeklubb ikke valgt`]]);
    const km = seen.tables.find((table) => table.title === 'Fin · Åpen');
    assert.deepEqual(km.rows.map((row) => row[1].split('Klasse')[0]), ['Øyvind Lie']);
    assert.equal(seen.counts, 'Deltakelse 6 deltakere 6 startet');
    assert.equal(seen.legend, 'Holdene vises som treff/skiver – for eksempel betyr 6/3 seks treff og tre skiver.');
  });

  test('a finalized result joins its table and the counts after syncFinalizedBoard', async () => {
    const seen = await opened.page.evaluate(() => {
      let fired = 0;
      window.addEventListener('quorvalinde-participants-changed', () => { fired += 1; }, { once: true });
      finalizedResults.push({ eventId: '810', exercise: 'Fin', name: 'Ny Skytter', club: 'Oslo PK', id: '', points: 99, zones: 0,
        status: '', tabletInnerTens: 2, values: { points: ['50', '49'] } });
      syncFinalizedBoard();
      const fin = [...ensureResultBoard().querySelectorAll('.exercise-section')].find((section) => section.querySelector('h3').textContent === 'Fin');
      const first = fin.querySelector('tbody tr');
      const result = {
        first: [first.cells[0].textContent, first.cells[1].firstChild.textContent],
        index: first.querySelector('.result-edit-trigger').dataset.resultIndex,
        participants: document.getElementById('participantCount').textContent,
        started: document.getElementById('startedCount').textContent,
        fired,
      };
      finalizedResults.pop();
      syncFinalizedBoard();
      return result;
    });
    assert.deepEqual(seen, { first: ['1', 'Ny Skytter'], index: '6', participants: '7', started: '7', fired: 1 });
  });

  test('a correction made on the card keeps its marks and shows them in the list', async () => {
    const seen = await opened.page.evaluate(() => {
      // A rapid-fire card in the score card's grid: its series inputs and its working record.
      const rounds = document.getElementById('rounds');
      rounds.replaceChildren();
      for (let hold = 0; hold < 4; hold += 1) {
        const input = document.createElement('input');
        input.className = 'hold-points';
        input.dataset.metric = 'points';
        input.dataset.hold = String(hold);
        rounds.append(input);
      }
      rounds.querySelector('[data-hold="0"]').value = '44';
      currentResult = { eventId: '810', exercise: 'Fin', name: 'Zara Holm', club: 'Oslo PK', status: '',
        tabletInnerTens: 1, tabletSeries: [{ series: 0, points: 44, inner: 1, shots: [10, 9, 'X', 8, 7], positions: [[1, 2]] }] };
      stevneShotCorrections.refresh();
      const triggers = [...rounds.querySelectorAll('.shot-correction-trigger')].map((button) => [button.textContent,
        button.getAttribute('aria-label')]);
      const readOnly = rounds.querySelector('[data-hold="0"]').readOnly;
      rounds.querySelector('.shot-correction-trigger').click();
      const editor = document.getElementById('shotCorrectionEditor');
      const texts = [...editor.querySelectorAll('h3, .shot-correction-series, .shot-correction-before')].map((line) => line.textContent);
      const selects = [...editor.querySelectorAll('.shot-correction-shots select')];
      selects[4].value = '8';
      selects[4].dispatchEvent(new Event('change', { bubbles: true }));
      const beforeApply = { sum: editor.querySelector('.shot-correction-result').textContent, blocked: stevneShotCorrections.canSave(),
        message: editor.querySelector('.shot-correction-error').textContent };
      [...editor.querySelectorAll('button')].find((button) => button.textContent === 'Bruk korrigering').click();
      const entry = currentResult.tabletSeries[0];
      const status = document.getElementById('shotCorrectionStatus').textContent;
      const card = { value: rounds.querySelector('[data-hold="0"]').value, innerTens: currentResult.tabletInnerTens,
        marked: rounds.querySelector('[data-hold="0"]').classList.contains('corrected-total'), canSave: stevneShotCorrections.canSave() };
      // The corrected card becomes a finalized result.
      finalizedResults.push({ ...currentResult, points: 95, zones: 0, values: { points: ['45', '50'] } });
      syncFinalizedBoard();
      const row = [...ensureResultBoard().querySelectorAll('tbody tr')].find((candidate) => candidate.querySelector('.result-edit-trigger')
        .dataset.resultIndex === String(finalizedResults.length - 1));
      const marked = [...row.querySelectorAll('td.hold')].map((cell) => cell.querySelector('[title="Korrigert seriesum"]')?.textContent ?? null);
      finalizedResults.pop();
      syncFinalizedBoard();
      delete rounds.dataset.layout;
      clearResultSelection();
      return { triggers, readOnly, texts, beforeApply, entry, status, card, marked: marked.slice(0, 2) };
    });
    assert.deepEqual(seen.triggers[0], ['Enkeltskudd', 'Korriger enkeltskudd · Serie 1']);
    assert.equal(seen.triggers[1][0], 'Før enkeltskudd');
    assert.equal(seen.readOnly, true);
    assert.deepEqual(seen.texts, ['Serie 1 · Korriger enkeltskudd', 'Del 1 · 10 sekunder', 'Før: 44 poeng · 1 innertreff']);
    assert.deepEqual(seen.beforeApply, { sum: 'Ny sum: 45 · 1 innertreff', blocked: false,
      message: 'Bruk korrigeringen eller avbryt før du lagrer resultatet.' });
    assert.deepEqual(seen.entry, { series: 0, points: 45, inner: 1, shots: [10, 9, 'X', 8, 8], adjustment: 0, correctionNote: '',
      correctionMarks: { shots: [4], total: true } });
    assert.equal(seen.status, 'Serie 1: 45 poeng · 1 innertreff. Enkeltskuddene er beholdt. '
      + 'Lagre kladd eller sluttfør resultatet for å lagre endringen.');
    assert.deepEqual(seen.card, { value: '45', innerTens: 1, marked: true, canSave: true });
    assert.deepEqual(seen.marked, ['45', null]);
  });

  test('the row menu: items, position, keyboard, close rules and a read-only event', async () => {
    const { page } = opened;
    // Any scroll closes the menu: a button is brought into view, and the page has stopped
    // scrolling, before it is pressed.
    const press = async (locator) => {
      await locator.scrollIntoViewIfNeeded();
      await page.waitForFunction(() => new Promise((resolve) => {
        const before = window.scrollY;
        requestAnimationFrame(() => requestAnimationFrame(() => resolve(window.scrollY === before)));
      }));
      await locator.click();
    };
    await page.evaluate(() => {
      window.loadedForEdit = [];
      window.loadFinalizedResult = (index) => { window.loadedForEdit.push(index); };
      document.querySelector('[data-view="display"]').click();
    });
    const trigger = page.locator('#resultBoard .result-edit-trigger[data-result-index="1"]');
    await press(trigger);
    const state = () => page.evaluate(() => {
      const menu = document.getElementById('resultEditMenu');
      return {
        open: !menu.hidden,
        items: [...menu.querySelectorAll('button')].filter((button) => !button.hidden)
          .map((button) => [button.textContent, button.disabled, button.dataset.helpText ?? '']),
        focus: document.activeElement.id || document.activeElement.textContent,
      };
    });
    assert.deepEqual(await state(), { open: true, items: [['Rediger resultat', false, ''], ['Endre klasse', false, '']],
      focus: 'Rediger resultat' });
    const box = await page.evaluate(() => {
      const menu = document.getElementById('resultEditMenu').getBoundingClientRect();
      const button = document.querySelector('#resultBoard .result-edit-trigger[data-result-index="1"]').getBoundingClientRect();
      return { left: menu.left - button.left, top: menu.top - button.bottom };
    });
    assert.deepEqual(box, { left: 0, top: 0 });
    await page.keyboard.press('ArrowDown');
    assert.equal((await state()).focus, 'Endre klasse');
    await page.keyboard.press('Escape');
    assert.deepEqual(await state(), { open: false, items: [['Rediger resultat', false, ''], ['Endre klasse', false, '']], focus: '⋮' });
    // The same button opens and closes; a click outside and a scroll close.
    await press(trigger);
    await press(trigger);
    assert.equal((await state()).open, false);
    await press(trigger);
    await page.mouse.click(5, 5);
    assert.equal((await state()).open, false);
    await press(trigger);
    await page.evaluate(() => document.dispatchEvent(new Event('scroll')));
    assert.equal((await state()).open, false);
    await press(trigger);
    await page.getByRole('menuitem', { name: 'Rediger resultat' }).click();
    assert.deepEqual(await page.evaluate(() => window.loadedForEdit), [1]);
    assert.equal((await state()).open, false);
    // A field result of a completed event: no class item, the edit item disabled with its help.
    await press(page.locator('#resultBoard .result-edit-trigger[data-result-index="4"]'));
    assert.deepEqual(await state(), { open: true, items: [['Rediger resultat', true, 'Åpne stevnet igjen før du endrer resultatet.']],
      focus: 'resultEditMenu' });
    await page.keyboard.press('Escape');
    assert.equal((await state()).open, false);
  });
});

// The big-screen window's page shows the board while its view "Resultatliste" stays hidden: there
// every change is drawn at once, also one that waited from before the page took that mode. Each
// case: the window the page runs in, and whether a change waits until the body takes the class
// `scoreboard-window`.
describe('result list of two internal events of one name', () => {
  // Internal events show "Internt stevne" for their number, so two of one name share a label.
  const twins = ['701', '702'].map((id) => ({ id, externalName: 'Klubbtrening', courseTemplate: 'field', active: true, localEvent: true }));
  const own = (eventId, name) => field(name, 'Nordre SL', 10, 2, { eventId, event: 'Klubbtrening' });
  let opened;
  useStevnePage((suite) => ({ opened } = suite), { storage: {
    'quorvalinde-events-v1': JSON.stringify(twins),
    'quorvalinde-finalized-results-v1': JSON.stringify([own('701', 'Anne Lie'), own('702', 'Bjørn Dal'), own('701', 'Cecilie Moe')]),
  } });

  test('each section shows its own event\'s results', async () => {
    const sections = await opened.page.evaluate(() => {
      document.querySelector('[data-view="display"]').click();
      return [...document.querySelectorAll('#resultBoard .event-result-section')].map((section) => [section.querySelector('h2').textContent,
        [...section.querySelectorAll('.exercise-section tbody tr td.name')].map((cell) => cell.firstChild.textContent)]);
    });
    assert.deepEqual(sections, [['Klubbtrening · Internt stevne', ['Anne Lie', 'Cecilie Moe']],
      ['Klubbtrening · Internt stevne', ['Bjørn Dal']]]);
  });
});

describe('result list in the big-screen window', () => {
  let host;
  let browser;
  useHostAndBrowser((h, b) => { host = h; browser = b; });

  for (const [name, label, waitsUntilClass] of [
    ['the page of the window labelled storskjerm', 'storskjerm', false],
    ['a page that takes the class scoreboard-window', 'main', true],
  ]) {
    test(`${name}: the tables and their rows are drawn at once, as an eager drawing draws them`, async () => {
      const opened = await openStevne(browser, host, { label, storage });
      try {
        const seen = await opened.page.evaluate((waits) => {
          const board = document.getElementById('resultBoard');
          const shows = (name) => board.textContent.includes(name);
          const drawn = () => JSON.stringify({ markup: board.innerHTML, rows: completedResults });
          const added = (name, points, draw = syncFinalizedBoard) => {
            finalizedResults.push({ eventId: '810', exercise: 'Fin', name, club: 'Oslo PK', id: '', points, zones: 0, status: '',
              tabletInnerTens: 0, values: { points: ['50', String(points - 50)] } });
            draw();
          };
          const seenNow = { viewHidden: !document.getElementById('display').classList.contains('active') };
          // A drawing alone: in the main window a publication to the big screen draws the list at once.
          added('Før Klassen', 91, renderResultBoard);
          seenNow.firstDrawnAtOnce = shows('Før Klassen');
          // The page takes the big-screen mode: the next request draws what waited.
          document.body.classList.add('scoreboard-window');
          quorvalindeRefreshResultBoard();
          seenNow.firstDrawn = shows('Før Klassen') && completedResults.some((row) => row.includes('Før Klassen'));
          added('Ny Storskjerm', 97);
          seenNow.secondDrawn = shows('Ny Storskjerm');
          const atOnce = drawn();
          renderResultBoard();
          seenNow.equalsEager = atOnce === drawn();
          finalizedResults.splice(-2, 2);
          syncFinalizedBoard();
          seenNow.removedDrawn = !shows('Ny Storskjerm') && !shows('Før Klassen');
          return seenNow;
        }, waitsUntilClass);
        assert.deepEqual(seen, { viewHidden: true, firstDrawnAtOnce: !waitsUntilClass, firstDrawn: true, secondDrawn: true,
          equalsEager: true, removedDrawn: true });
        assert.deepEqual(opened.pageErrors, []);
      } finally {
        await opened.close();
      }
    });
  }
});
