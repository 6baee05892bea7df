// "Lagrede kladder" and "Sist registrerte resultater" with hundreds of rows, on the served page
// against the test host: a long list stands as a window of the rows near the view between
// spacers of the others' height, follows the page or its own box as they scroll, keeps each
// row's stripe, and each drawn row stands for its own record (its "Rediger" opens that one); a
// finalize with the window at the top puts the stored result first, highlighted, and a deleted
// draft leaves the window.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startHost } from './harness.mjs';
import { event, openStevne, settle } from './persistence-support.mjs';
import { checkTableWindow } from './table-window-checks.mjs';

const total = 450;
const events = [event('760', { internalName: 'Langt stevne', courseTemplate: 't-96' })];
const registrations = [{ registrationId: 'reg-new', eventId: '760', name: 'Ny Skytter', id: '9999', club: 'Oslo PK', exercise: 'Fin', event: 'Langt stevne' }];
const storage = {
  'quorvalinde-events-v1': JSON.stringify(events),
  'quorvalinde-registrations-v1': JSON.stringify(registrations),
};

// Each list: the view it stands in, its body, how its records are made and drawn, which
// record a drawn row stands for (its place in the store's order as the list shows it), and
// how its end is scrolled into view.
const lists = [
  {
    name: '"Lagrede kladder"', view: 'results', body: '#draftList',
    fill: (count) => {
      for (let index = 0; index < count; index += 1) {
        drafts.push({ name: `Kladd ${index}`, id: String(7000 + index), club: 'Oslo PK', exercise: 'Fin', event: 'Langt stevne', eventId: '760',
          points: String(index % 100), zones: '0', values: {} });
      }
      renderDrafts();
    },
    // Drafts stand in the store's order.
    placeOf: (name, count) => Number(name.replace('Kladd ', '')),
    scrollToEnd: () => document.querySelector('#draftList').closest('table').scrollIntoView({ block: 'end' }),
    scrollToTop: () => window.scrollTo(0, 0),
  },
  {
    name: '"Sist registrerte resultater"', view: 'registration', body: '#recentResults',
    fill: (count) => {
      for (let index = 0; index < count; index += 1) {
        finalizedResults.push({ resultId: `long-${index}`, name: `Resultat ${index}`, id: String(8000 + index), club: 'Oslo PK', exercise: 'Fin',
          event: 'Langt stevne', eventId: '760', points: String(index % 100), zones: '0', values: {} });
      }
      renderRecentResults();
    },
    // The newest result comes first.
    placeOf: (name, count) => count - 1 - Number(name.replace('Resultat ', '')),
    scrollToEnd: () => { const box = document.querySelector('.recent-results-scroll'); box.scrollTop = box.scrollHeight; },
    scrollToTop: () => { document.querySelector('.recent-results-scroll').scrollTop = 0; },
  },
];

// The list as drawn: each drawn row's place in the list (from the name it shows), where it stands among the body's rows, the
// spacers' heights, one row's height and the body's.
async function drawn(page, body, placeOf, count) {
  const state = await page.evaluate((selector) => {
    const element = document.querySelector(selector);
    const children = [...element.children];
    const rows = children.filter((row) => !row.classList.contains('table-window-spacer'));
    const spacers = children.filter((row) => row.classList.contains('table-window-spacer'));
    return {
      windowed: element.closest('table').classList.contains('table-windowed'),
      names: rows.map((row) => row.querySelector('strong').textContent),
      places: rows.map((row) => children.indexOf(row)),
      spacers: spacers.map((row) => [children.indexOf(row) === 0 ? 'top' : 'bottom', parseFloat(row.style.height)]),
      rowHeight: rows[0] ? rows[0].getBoundingClientRect().height : 0,
      bodyHeight: element.getBoundingClientRect().height,
    };
  }, body);
  return { ...state, at: state.names.map((name) => placeOf(name, count)) };
}


describe('long lists of drafts and results are drawn as windows', () => {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
  });

  // Each case on a database of its own, so that no case finds another's drafts and results.
  async function withPage(run) {
    const host = await startHost();
    const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
    try {
      const { page, pageErrors } = await openStevne(context, host, { storage });
      page.on('dialog', (dialog) => dialog.accept());
      await run(page);
      assert.deepEqual(pageErrors, []);
    } finally {
      await context.close();
      await host.stop();
    }
  }

  for (const list of lists) {
    test(`${list.name}: the rows near the view, kept as it scrolls, each row its own record`, async () => {
      await withPage(async (page) => {
        await page.click(`header nav [data-view="${list.view}"]`);
        await page.evaluate(list.fill, total);
        const top = await drawn(page, list.body, list.placeOf, total);
        checkTableWindow(top, total, 'at the top');
        assert.equal(top.at[0], 0);

        await page.evaluate(list.scrollToEnd);
        await page.waitForFunction(({ selector, last }) => [...document.querySelectorAll(`${selector} strong`)].some((name) => name.textContent === last),
          { selector: list.body, last: list.view === 'results' ? `Kladd ${total - 1}` : 'Resultat 0' });
        const end = await drawn(page, list.body, list.placeOf, total);
        checkTableWindow(end, total, 'at the end');
        assert.equal(end.at.at(-1), total - 1);
        assert.ok(!end.at.includes(0));

        // "Rediger" on a row of the window opens the record that row shows.
        const name = list.view === 'results' ? `Kladd ${total - 3}` : 'Resultat 2';
        await page.locator(`${list.body} tr`).filter({ has: page.getByText(name, { exact: true }) }).locator('button.edit-draft').click();
        await page.waitForSelector('#results.active');
        assert.equal(await page.evaluate(() => currentResult.name), name);
      });
    });
  }

  test('a finalize puts its result first in the window, highlighted; a deleted draft leaves the window', async () => {
    await withPage(async (page) => {
      await page.click('header nav [data-view="results"]');
      await page.evaluate(lists[0].fill, total);
      await page.click('header nav [data-view="registration"]');
      await page.evaluate(lists[1].fill, total);

      await page.locator('#activeRegistrations button.registration-result-button').first().click();
      await page.waitForSelector('#results.active');
      await page.fill('#rounds input[data-metric="hits"][data-hold="0"]', '4');
      await page.click('#finish');
      await page.waitForSelector('#registration.active');
      await settle(page);
      const first = await page.evaluate(() => {
        const row = document.querySelector('#recentResults tr');
        return { name: row.querySelector('strong').textContent, highlighted: row.classList.contains('recent-highlight'),
          highlights: document.querySelectorAll('#recentResults .recent-highlight').length };
      });
      assert.deepEqual(first, { name: 'Ny Skytter', highlighted: true, highlights: 1 });
      const placeAfter = (shown) => (shown === 'Ny Skytter' ? 0 : total - Number(shown.replace('Resultat ', '')));
      checkTableWindow(await drawn(page, '#recentResults', placeAfter, total + 1), total + 1, 'after the finalize');

      await page.click('header nav [data-view="results"]');
      await page.locator('#draftList tr').filter({ has: page.getByText('Kladd 5', { exact: true }) }).locator('button.delete-draft').click();
      await page.waitForFunction(() => ![...document.querySelectorAll('#draftList strong')].some((name) => name.textContent === 'Kladd 5'));
      await settle(page);
      const placeLeft = (shown) => { const index = Number(shown.replace('Kladd ', '')); return index > 5 ? index - 1 : index; };
      checkTableWindow(await drawn(page, '#draftList', placeLeft, total - 1), total - 1, 'after the delete');
      assert.equal(await page.evaluate(() => drafts.some((draft) => draft.name === 'Kladd 5')), false);
    });
  });
});
