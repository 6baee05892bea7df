// A long athlete register in the page: only the entries near the view are listed, between two
// spacers that keep the scroll height of the whole register. Scrolling brings the entries into
// the list, the search lists its matches from the top, an open entry stays open while it is
// scrolled away and back, and an edited athlete shows its new name at its new place.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, launchBrowser } from './harness.mjs';
import { openStevne, settle } from './persistence-support.mjs';

const count = 1200;
const number = (index) => String(index).padStart(4, '0');
// Sorted by last name, the register lists them in this order.
const athletes = Array.from({ length: count }, (_, index) => ({
  firstName: 'Ola', lastName: `Berg${number(index)}`, id: `7${number(index)}`, club: 'Moss PK',
  birthDate: '', address: '', postcode: '', place: '', phone: '', email: '',
}));

// The names of the listed rows, the list's children and its scroll figures.
const listState = (page) => page.evaluate(() => {
  const list = document.getElementById('athleteList');
  const rows = [...list.querySelectorAll('.athlete-row strong')].map((row) => row.textContent);
  return { rows, children: list.children.length, scrollHeight: list.scrollHeight, clientHeight: list.clientHeight,
    marked: list.querySelectorAll('.athlete-row.active-search').length };
});

async function scrollTo(page, fraction) {
  await page.evaluate((share) => {
    const list = document.getElementById('athleteList');
    list.scrollTop = (list.scrollHeight - list.clientHeight) * share;
  }, fraction);
}

const listed = (page, name) => page.waitForFunction((wanted) => [...document.querySelectorAll('#athleteList .athlete-row strong')]
  .some((row) => row.textContent === wanted), name, { timeout: 10000 });

describe('a long athlete register', () => {
  let host;
  let browser;
  let opened;
  before(async () => {
    browser = await launchBrowser();
    host = await startHost();
    opened = await openStevne(browser, host, {
      storage: { 'quorvalinde-manual-athletes-v1': JSON.stringify(athletes) },
    });
    opened.page.on('dialog', (dialog) => dialog.accept());
    await opened.page.click('header nav [data-view="athletes"]');
  });
  after(async () => {
    await opened?.close();
    await browser?.close();
    await host?.stop();
  });

  test('lists the entries near the view and keeps the scroll height of the whole register', async () => {
    const { page } = opened;
    const top = await listState(page);
    assert.ok(top.children < 300, `${top.children} list children for ${count} athletes`);
    assert.deepEqual(top.rows.slice(0, 3), ['Berg0000, Ola', 'Berg0001, Ola', 'Berg0002, Ola']);
    const rowHeight = await page.evaluate(() => document.querySelector('#athleteList .athlete-entry').getBoundingClientRect().height);
    assert.ok(Math.abs(top.scrollHeight - count * rowHeight) < count * rowHeight * 0.02,
      `scroll height ${top.scrollHeight} for ${count} rows of ${rowHeight}`);

    await scrollTo(page, 1);
    await listed(page, 'Berg1199, Ola');
    const bottom = await listState(page);
    assert.ok(bottom.children < 300);
    assert.equal(bottom.rows.at(-1), 'Berg1199, Ola');
    assert.equal(bottom.rows.includes('Berg0000, Ola'), false);

    await scrollTo(page, 0.5);
    await listed(page, 'Berg0600, Ola');
    // The rows drawn run on without a gap: every name between the first and the last listed.
    const middle = (await listState(page)).rows.map((name) => Number(name.slice(4, 8)));
    assert.deepEqual(middle, Array.from({ length: middle.length }, (_, index) => middle[0] + index));
  });

  test('the search lists every match from the top, marked, and an empty search the whole register again', async () => {
    const { page } = opened;
    await page.fill('#athleteSearch', 'berg07');
    const found = await listState(page);
    assert.deepEqual(found.rows.slice(0, 2), ['Berg0700, Ola', 'Berg0701, Ola'], 'the matches from the top');
    assert.equal(found.marked, found.rows.length);
    await scrollTo(page, 1);
    await listed(page, 'Berg0799, Ola');
    const end = await listState(page);
    assert.equal(end.rows.at(-1), 'Berg0799, Ola');
    assert.ok(end.rows.every((name) => name.startsWith('Berg07')));
    assert.equal(end.marked, end.rows.length);

    await page.fill('#athleteSearch', '70777');
    assert.deepEqual((await listState(page)).rows, ['Berg0777, Ola']);
    await page.fill('#athleteSearch', 'ingen slik');
    assert.deepEqual((await listState(page)).rows, []);

    await page.fill('#athleteSearch', '');
    await scrollTo(page, 0);
    await listed(page, 'Berg0000, Ola');
    const all = await listState(page);
    assert.equal(all.marked, 0);
    assert.ok(all.scrollHeight > all.clientHeight * 10);
  });

  test('an open entry stays open when scrolled away and back, and an edited name moves to its place', async () => {
    const { page } = opened;
    await scrollTo(page, 0.25);
    await listed(page, 'Berg0300, Ola');
    await page.locator('.athlete-row', { hasText: 'Berg0300, Ola' }).click();
    await page.waitForSelector('#athleteDetails:not([hidden])');
    await scrollTo(page, 1);
    await listed(page, 'Berg1199, Ola');
    await scrollTo(page, 0);
    await listed(page, 'Berg0000, Ola');
    assert.equal((await listState(page)).rows.includes('Berg0300, Ola'), false, 'scrolled out of the list');
    await scrollTo(page, 0.25);
    await listed(page, 'Berg0300, Ola');
    const open = page.locator('.athlete-row[aria-expanded="true"]');
    assert.equal(await open.locator('strong').textContent(), 'Berg0300, Ola');
    assert.equal(await page.locator('.athlete-entry-open #athleteDetails').isVisible(), true);

    await page.click('#editAthlete');
    await page.fill('[data-athlete-field="lastName"]', 'Berg1150b');
    await page.click('#saveAthlete');
    await settle(page);
    await page.fill('#athleteSearch', 'berg115');
    assert.deepEqual((await listState(page)).rows, Array.from({ length: 10 }, (_, index) => `Berg115${index}, Ola`)
      .flatMap((name) => (name === 'Berg1150, Ola' ? [name, 'Berg1150b, Ola'] : [name])));
    await page.fill('#athleteSearch', '');
    assert.deepEqual(opened.pageErrors.map(String), []);
  });
});
