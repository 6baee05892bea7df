// The series detail of "Mottak fra Megalink" in Chromium over stored receipts and results: the
// parts with their shot chips, a series whose approved total was edited shown by its total
// alone, the placement panel following a sum button, and the replay dialog with a pinned clock
// (real intervals, even steps for times that go back, the end, stopping, and the focus returned).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startHost } from './harness.mjs';
import { event, openStevne } from './persistence-support.mjs';
import { card, resultFile } from './fixtures/megalink-cards.mjs';
import { readResults } from '../../outputs/megalink/format.mjs';
import { approvedResult } from '../../page-src/features/megalink/receipt-rules.mjs';

const GROUP = 4;
const person = (lane, name) => ({
  registrationId: `r${lane}`, lane, number: GROUP * 100 + lane, firstName: name.split(' ')[0], lastName: name.split(' ')[1],
  name, club: 'Bergen PK', skillClass: '2', exercise: 'Fin',
});
const roster = [person(1, 'Kari Nordmann'), person(2, 'Ola Berg'), person(3, 'Per Lund'), person(4, 'Ane Dal')];
const registration = (entry) => ({
  registrationId: entry.registrationId, eventId: '701', name: entry.name, id: `8${entry.lane}`, club: entry.club,
  exercise: 'Fin', event: 'Høsthurtig', skillClass: '2', startGroup: GROUP, startPlace: entry.lane, startAssignedAt: 1,
});

// Lane 2's first series has times that go back (2.1, 4.0, 3.5 …).
const backwards = card(GROUP, 2, 3);
backwards.Series[0].Shots.forEach((shot, index) => { shot.T = [2.1, 4.0, 3.5, 5.0, 6.2][index]; });
const { scores } = readResults([{ name: 'r.txt', content: Buffer.from(resultFile('abc', GROUP, [card(GROUP, 1, 5), backwards, card(GROUP, 3, 12)])).toString('base64') }],
  'abc', GROUP, roster, null, 'hurtig');
// Lane 3 is approved; its second series' total was edited in the program afterwards.
const approved = approvedResult(registration(roster[2]), scores.r3, 12);
approved.values.points[1] = '44';

const meet = event('701', {
  internalName: 'Høsthurtig', type: 'field', date: '2026-09-12', time: '10:00', startGroupsEnabled: true,
  resultSource: 'megalink', courseTemplate: 'hurtig', megalinkEventId: 'abc',
  startGroups: [{ number: GROUP, start: '2026-09-12T10:00', capacity: 4, sentAt: '2026-09-12T09:00:00.000Z' }],
  megalinkExports: { [GROUP]: { roster, exported: true } },
  megalinkReceipts: { [GROUP]: { r1: scores.r1, r2: scores.r2, r3: scores.r3 } },
});

describe('series detail and shot replay', () => {
  let browser;
  let host;
  before(async () => { browser = await launchBrowser(); host = await startHost(); });
  after(async () => { await browser?.close(); await host?.stop(); });

  test('parts, placement and the replay with a pinned clock', async () => {
    const opened = await openStevne(browser, host, {
      storage: {
        'quorvalinde-events-v1': JSON.stringify([meet]),
        'quorvalinde-registrations-v1': JSON.stringify([registration(roster[0]), registration(roster[1]), registration(roster[3])]),
        'quorvalinde-finalized-results-v1': JSON.stringify([approved]),
      },
    });
    const { page } = opened;
    try {
      await page.clock.install({ time: new Date('2026-09-12T10:30:00Z') });
      // Time stands still but for the steps the test takes.
      await page.clock.pauseAt(new Date('2026-09-12T10:30:05Z'));
      await page.click('header nav [data-view="results"]');
      await page.waitForSelector('#megalinkResults:not([hidden]) .ml-receipt-row');
      const row = (lane) => page.locator('#megalinkResults .ml-receipt-row', { has: page.locator('td.ml-lane', { hasText: String(lane) }) });
      assert.deepEqual(await row(3).locator('td').allTextContents().then((cells) => cells.slice(4)), ['12 av 12', '564', '12', 'Godkjent']);

      // Nothing received yet.
      await row(4).locator('td.ml-lane').click();
      assert.equal(await page.textContent('.ml-detail'), 'Ingen skudd mottatt ennå.');

      // The edited series shows its total only; the others their chips.
      await row(3).locator('.ml-person').click();
      await page.waitForSelector('.ml-detail .ml-part-table');
      const seriesRow = (part, index) => page.locator('.ml-part-table').nth(part).locator('tbody tr').nth(index);
      assert.deepEqual(await seriesRow(0, 0).locator('.ml-shot').allTextContents(), ['X', '9', '9', '0', '9']);
      assert.deepEqual(await seriesRow(0, 1).locator('.ml-shot').allTextContents(), ['', '', '', '', '']);
      assert.equal(await seriesRow(0, 1).locator('.ml-sum').textContent(), '44');
      assert.equal(await seriesRow(0, 1).locator('button.ml-sum').count(), 0);
      assert.deepEqual(await page.$$eval('.ml-part-head', (heads) => heads.map((head) => head.textContent)),
        ['Del 110 sekunder185', 'Del 28 sekunder188', 'Del 36 sekunder188']);
      assert.deepEqual(await page.$$eval('.ml-part-table', (tables) => tables.map((table) => table.getAttribute('aria-label'))),
        ['Skudd i del 1', 'Skudd i del 2', 'Skudd i del 3']);
      assert.equal(await page.locator('.ml-legend').count(), 0);

      // The placement panel lists the series with shots newest first and shows the latest.
      await row(1).locator('.ml-person').click();
      await page.waitForSelector('.ml-placement');
      assert.deepEqual(await page.$$eval('#megalinkPlacementSeries option', (options) => options.map((option) => option.textContent)),
        ['Serie 5', 'Serie 4', 'Serie 3', 'Serie 2', 'Serie 1']);
      assert.equal(await page.inputValue('#megalinkPlacementSeries'), '4');
      assert.equal(await page.textContent('.ml-placement-part'), 'Del 2 · 8 sekunder');
      assert.deepEqual(await page.$$eval('.ml-shot-details tbody tr', (trs) => trs.map((tr) => [...tr.children].map((cell) => cell.textContent))), [
        // X as ML-Leder writes it with a decimal comma, Y as a number; shown in nb-NO.
        ['1', 'X', '37,5', '0', '1,50 s'], ['2', '9', '37,8', '59', '3,00 s'], ['3', '9', '−29,1', '64', '4,50 s'],
        ['4', '0', '−11,9', '2', '6,00 s'], ['5', '9', '−45,8', '−53', '7,50 s'],
      ]);
      // A sum button chooses its series and puts the focus on the choice.
      const third = page.locator('.ml-part-table').first().locator('button.ml-sum').nth(2);
      assert.equal(await third.getAttribute('aria-label'), 'Vis skuddplassering for serie 3 · 47 poeng');
      await third.click();
      assert.equal(await page.inputValue('#megalinkPlacementSeries'), '2');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'megalinkPlacementSeries');
      assert.equal(await page.locator('.ml-part-table').first().locator('button.ml-sum[aria-pressed="true"]').textContent(), '47');

      // The replay at real intervals.
      await page.click('.ml-enlarge');
      const dialog = page.locator('dialog.ml-replay');
      await dialog.waitFor();
      assert.equal(await dialog.locator('.ml-replay-title').textContent(), 'Treffskive · Serie 3');
      assert.equal(await dialog.locator('.ml-replay-times').getAttribute('aria-label'), 'Tid fra seriestart');
      await dialog.locator('.ml-replay-play').click();
      assert.equal(await dialog.locator('.ml-replay-status').textContent(), 'Serien starter');
      assert.equal(await dialog.locator('.ml-replay-play').textContent(), 'Stopp avspilling');
      assert.equal(await dialog.locator('.ml-replay-times li').count(), 0);
      await page.clock.runFor(1500);
      assert.equal(await dialog.locator('.ml-replay-status').textContent(), 'Skudd 1 av 5 · 1,50 s');
      await page.clock.runFor(1499);
      assert.equal(await dialog.locator('.ml-replay-times li').count(), 1);
      await page.clock.runFor(1);
      assert.deepEqual(await dialog.locator('.ml-replay-times li').allTextContents(), ['Skudd 1 · 1,50 s', 'Skudd 2 · 3,00 s']);
      await page.clock.runFor(4500);
      assert.equal(await dialog.locator('.ml-replay-status').textContent(), 'Skudd 5 av 5 · 7,50 s');
      assert.equal(await dialog.locator('.ml-replay-play').textContent(), '▶ Spill av igjen');
      // Closing returns the focus to the button that opened it.
      await dialog.locator('.ml-replay-close').click();
      assert.equal(await page.locator('dialog.ml-replay').count(), 0);
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Forstørr');

      // Times that go back play at even 500 ms steps; pressing during play shows every shot.
      await row(2).locator('.ml-person').click();
      await page.waitForSelector('.ml-placement');
      await page.selectOption('#megalinkPlacementSeries', '0');
      await page.click('.ml-enlarge');
      await dialog.locator('.ml-replay-play').click();
      assert.equal(await dialog.locator('.ml-replay-status').textContent(), 'Avspilling med jevne intervaller');
      await page.clock.runFor(500);
      assert.equal(await dialog.locator('.ml-replay-status').textContent(), 'Skudd 1 av 5 · 2,10 s');
      await page.clock.runFor(500);
      assert.equal(await dialog.locator('.ml-replay-times li').count(), 2);
      await dialog.locator('.ml-replay-play').click();
      assert.equal(await dialog.locator('.ml-replay-times li').count(), 5);
      assert.equal(await dialog.locator('.ml-replay-play').textContent(), '▶ Spill av');
      await page.keyboard.press('Escape');
      assert.equal(await page.locator('dialog.ml-replay').count(), 0);
      assert.deepEqual(opened.pageErrors.map(String), []);
    } finally {
      await opened.close();
    }
  });
});
