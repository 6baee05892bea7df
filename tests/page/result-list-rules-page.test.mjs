// The result list's rules on the served page: rows are made from stored events with the page's
// own label, course service and athlete register, and a table built from records that carry
// markup shows that markup as text, running none of it.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useStevnePage } from './persistence-support.mjs';

const events = [
  { id: '700', externalName: 'Hurtigstevne', courseTemplate: 'hurtig', active: true },
  { id: '701', externalName: 'Feltstevne', courseTemplate: 'norgesfelt', active: true },
];

describe('result list rules on the page', () => {
  let opened;
  useStevnePage((suite) => ({ opened } = suite), {
    storage: { 'quorvalinde-events-v1': JSON.stringify(events), 'quorvalinde-active-event-v1': '700' },
  });

  test('display rows and the ranked table of the page\'s active events', async () => {
    const seen = await opened.page.evaluate(() => {
      const sources = resultListSources();
      const rows = [
        { exercise: 'Fin', name: 'Øyvind', club: 'A', eventId: '700', points: 50, zones: 0, tabletInnerTens: 1, status: '',
          values: { points: ['50'] } },
        { exercise: 'Fin', name: 'Zara', club: 'B', eventId: '700', points: 50, zones: 0, tabletInnerTens: 4, status: '',
          values: { points: ['50'] } },
        { exercise: 'Fin', name: 'Per', club: 'C', eventId: '700', points: 0, zones: 0, status: 'DNS', values: {} },
      ].map((result, index) => Object.assign(resultDisplayRow(result, sources), { 12: index }));
      const holder = document.createElement('div');
      holder.innerHTML = resultTableHtml('Fin', rows, rows[0][6], true, sources);
      const table = holder.querySelector('table');
      return {
        label: rows[0][6],
        holds: rows.map((row) => row[3].length),
        pointsSlot: isPointsEventSlot(rows[0][6], sources),
        fieldSlot: isPointsEventSlot(resultDisplayRow({ eventId: '701' }, sources)[6], sources),
        header: [...table.tHead.rows[0].cells].map((cell) => cell.textContent),
        body: [...table.tBodies[0].rows].map((row) => [row.cells[0].textContent, row.cells[1].firstChild.textContent,
          row.cells[row.cells.length - 2].textContent, row.cells[row.cells.length - 1].textContent]),
      };
    });
    assert.equal(seen.label, 'Hurtigstevne · Stevnenummer 700');
    assert.deepEqual(seen.holds, [1, 1, 12]);
    assert.deepEqual([seen.pointsSlot, seen.fieldSlot], [true, false]);
    // The hold columns follow the first ranked row.
    assert.deepEqual(seen.header, ['Pl.', 'Navn', 'Klubb', '', '1', 'Innertreff', 'Sum']);
    assert.deepEqual(seen.body, [['1', 'Zara', '4', '50'], ['2', 'Øyvind', '1', '50'], ['—', 'Per', '—', 'DNS']]);
  });

  test('markup in names, clubs, causes and shot labels arrives as text', async () => {
    const hostile = '<img src=x onerror="window.ranMarkup = true">';
    const seen = await opened.page.evaluate((text) => {
      const sources = resultListSources();
      const row = resultDisplayRow({ exercise: 'Fin', name: text, club: `${text}&"'`, eventId: '701', points: 3, zones: 1,
        status: 'DSQ', dsqCause: text, values: { hits: ['2'], targets: ['1'] } }, sources);
      row[15] = [text];
      const holder = document.createElement('div');
      holder.innerHTML = resultTableHtml(text, [row], row[6], true, sources);
      document.body.append(holder);
      const cells = holder.querySelector('tbody tr').cells;
      const found = {
        elements: holder.querySelectorAll('img, script').length,
        title: holder.querySelector('h3').textContent,
        name: cells[1].firstChild.textContent,
        club: cells[2].textContent,
        help: cells[4].dataset.helpText,
      };
      holder.remove();
      return found;
    }, hostile);
    assert.deepEqual(seen, { elements: 0, title: hostile, name: `${hostile} (${hostile})`, club: `${hostile}&"'`,
      help: `Serie 1 · ${hostile}` });
    assert.equal(await opened.page.evaluate(() => window.ranMarkup === true), false);
  });
});
