// Version label and version log: the label from the page API, the version rule, the day
// numbering of release-notes.json (in plain Node and rendered), and the failure notice.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { loadRules } from './page-scripts.mjs';
import { readFileSync } from 'node:fs';
import { launchBrowser, openPage, startHost, useHostAndBrowser } from './harness.mjs';

// The script without a page offers the rule and stops.
const { getReleaseDays } = loadRules('release-notes.js');
const failureNotice = 'Kunne ikke vise de nyeste endringene.';

describe('release-day numbering without a page', () => {
  const day = (date, changes = ['Endring.']) => ({ date, changes });
  const refusals = [
    ['baseline with a third number', { baselineVersion: '0.152.1', days: [] }, 'Ugyldig grunnlag for versjonsloggen.'],
    ['baseline of two numbers', { baselineVersion: '0.152', days: [] }, 'Ugyldig grunnlag for versjonsloggen.'],
    ['days not a list', { baselineVersion: '0.152.0', days: {} }, 'Ugyldig grunnlag for versjonsloggen.'],
    ['a repeated date', { baselineVersion: '0.1.0', days: [day('2026-12-05'), day('2026-12-05')] },
      'Versjonsloggen må ha én bolk per dato i stigende rekkefølge.'],
    ['a short date', { baselineVersion: '0.1.0', days: [day('2026-12-5')] },
      'Versjonsloggen må ha én bolk per dato i stigende rekkefølge.'],
    ['descending dates', { baselineVersion: '0.1.0', days: [day('2026-12-06'), day('2026-12-05')] },
      'Versjonsloggen må ha én bolk per dato i stigende rekkefølge.'],
    ['no change lines', { baselineVersion: '0.1.0', days: [day('2026-12-05', [])] },
      'Hver dato i versjonsloggen må ha minst én endring.'],
    ['a blank line', { baselineVersion: '0.1.0', days: [day('2026-12-05', ['   '])] },
      'Hver dato i versjonsloggen må ha minst én endring.'],
    ['a line that is no text', { baselineVersion: '0.1.0', days: [day('2026-12-05', [5])] },
      'Hver dato i versjonsloggen må ha minst én endring.'],
  ];
  for (const [name, notes, message] of refusals) {
    test(`refuses ${name}`, () => assert.throws(() => getReleaseDays(notes), (error) => error.message === message));
  }

  test('numbers each day from the baseline as written', () => {
    assert.deepEqual(getReleaseDays({ baselineVersion: '00.5.0', days: [day('2026-01-01')] }).map((d) => d.version), ['00.6.0']);
    assert.deepEqual(getReleaseDays({ baselineVersion: '0.007.0', days: [day('2026-01-01')] }).map((d) => d.version), ['0.8.0']);
    assert.deepEqual(getReleaseDays({ baselineVersion: '0.1.0', days: [day('2026-13-45', ['a', 'b']), day('2026-14-01')] })
      .map((d) => d.version), ['0.3.0', '0.4.0']);
    assert.deepEqual(getReleaseDays({ baselineVersion: '0.1.0', days: [] }), []);
  });

  test('the delivered file is valid and its newest day reaches the program version', () => {
    const notes = JSON.parse(readFileSync(new URL('../../outputs/release-notes.json', import.meta.url), 'utf8'));
    const days = getReleaseDays(notes);
    assert.deepEqual(days.map((d) => [d.date, d.changes.length, d.version]), [
      ['2026-12-05', 1, '0.153.0'], ['2026-12-06', 28, '0.181.0'], ['2026-12-07', 7, '0.188.0'],
      ['2026-12-08', 11, '0.199.0'], ['2026-12-09', 16, '0.215.0'], ['2026-12-10', 10, '0.225.0'],
      ['2026-12-11', 4, '0.229.0'],
    ]);
  });
});

describe('version label and version log in the page', () => {
  let host;
  let browser;
  useHostAndBrowser((h, b) => { host = h; browser = b; });

  test('the label shows the formatted program version and the rule holds for other versions', async () => {
    const main = await openPage(browser, host, { path: '/stevne-demo.html' });
    await main.page.waitForFunction(() => document.getElementById('appVersion').textContent !== 'v–');
    assert.equal(await main.page.textContent('#appVersion'), 'v0.229');
    const formatted = await main.page.evaluate(() =>
      ['0.229.0', '0.20.0', '0.19.0', '1.0.0', '0.229.1', '0.020.0'].map((value) => formatAppVersion(value)));
    assert.deepEqual(formatted, ['0.229', '0.20', '0.19.0', '1.0.0', '0.229.1', '0.020']);
    await main.close();
  });

  test('a failing version call shows "v lokal"', async () => {
    const main = await openPage(browser, host, { path: null });
    await main.page.route('**/__bridge/invoke', (route) => {
      const message = route.request().postDataJSON();
      if (message.cmd !== 'plugin:app|version') return route.continue();
      return route.fulfill({
        contentType: 'application/json',
        body: JSON.stringify({ pageId: message.pageId, kind: 'reply', id: message.id, ok: false, error: 'versjonen mangler' }),
      });
    });
    await main.page.goto(`${host.url}/stevne-demo.html`);
    await main.page.waitForFunction(() => document.getElementById('appVersion').textContent !== 'v–');
    assert.equal(await main.page.textContent('#appVersion'), 'v lokal');
    await main.close();
  });

  test('the delivered log lists the days newest first above the fixed history', async () => {
    const main = await openPage(browser, host, { path: '/stevne-demo.html' });
    const { page } = main;
    await page.waitForFunction(() => document.querySelectorAll('#dailyVersionLog > section').length > 0);
    const log = await page.evaluate(() => {
      const sections = [...document.querySelectorAll('#dailyVersionLog > section.version-log-entry')];
      return {
        headings: sections.map((section) => section.querySelector('h2').textContent),
        firstTime: sections[0].querySelector('time').getAttribute('datetime'),
        itemCounts: sections.map((section) => section.querySelectorAll('li').length),
        historyItems: document.querySelectorAll('[aria-labelledby="versionLogHistory"] li').length,
        historyAfterDays: document.getElementById('dailyVersionLog').nextElementSibling
          ?.getAttribute('aria-labelledby'),
      };
    });
    assert.deepEqual(log, {
      headings: ['11.12.2026 · v0.229.0', '10.12.2026 · v0.225.0', '09.12.2026 · v0.215.0', '08.12.2026 · v0.199.0',
        '07.12.2026 · v0.188.0', '06.12.2026 · v0.181.0', '05.12.2026 · v0.153.0'],
      firstTime: '2026-12-11',
      itemCounts: [4, 10, 16, 11, 7, 28, 1],
      historyItems: 64,
      historyAfterDays: 'versionLogHistory',
    });
    await main.close();
  });

  test('change lines are shown as text, with their leading blanks', async () => {
    const main = await openPage(browser, host, { path: null });
    await main.page.route('**/release-notes.json', (route) => route.fulfill({
      contentType: 'application/json',
      body: JSON.stringify({ baselineVersion: '0.1.0', days: [{ date: '2026-01-02', changes: ['  <i>x</i> & y'] }] }),
    }));
    await main.page.goto(`${host.url}/stevne-demo.html`);
    await main.page.waitForSelector('#dailyVersionLog li', { state: 'attached' });
    const item = await main.page.evaluate(() => {
      const li = document.querySelector('#dailyVersionLog li');
      return { text: li.textContent, elements: li.children.length };
    });
    assert.deepEqual(item, { text: '  <i>x</i> & y', elements: 0 });
    await main.close();
  });

  test('a log that cannot be read or is invalid shows one notice and warns in the console', async (t) => {
    const cases = [
      ['missing file', { status: 404, body: 'nope' }, 'Fikk ikke lest versjonsloggen.'],
      ['not JSON', { status: 200, body: 'not json' }, null],
      ['bad baseline', { status: 200, body: '{"baselineVersion":"1","days":[]}' }, 'Ugyldig grunnlag for versjonsloggen.'],
      ['one bad day among good ones', {
        status: 200,
        body: JSON.stringify({ baselineVersion: '0.1.0', days: [{ date: '2026-01-01', changes: ['a'] }, { date: '2026-01-02', changes: [] }] }),
      }, 'Hver dato i versjonsloggen må ha minst én endring.'],
    ];
    for (const [name, reply, warning] of cases) {
      await t.test(name, async () => {
        const main = await openPage(browser, host, { path: null });
        await main.page.route('**/release-notes.json', (route) => route.fulfill({ contentType: 'application/json', ...reply }));
        await main.page.goto(`${host.url}/stevne-demo.html`);
        await main.page.waitForSelector('#dailyVersionLog p', { state: 'attached' });
        const shown = await main.page.evaluate(() => ({
          children: [...document.getElementById('dailyVersionLog').children].map((child) => `${child.tagName}:${child.textContent}`),
          historyItems: document.querySelectorAll('[aria-labelledby="versionLogHistory"] li').length,
        }));
        assert.deepEqual(shown, { children: [`P:${failureNotice}`], historyItems: 64 });
        const warnings = main.consoleMessages.filter((message) => message.type === 'warning').map((message) => message.text);
        assert.equal(warnings.length, 1);
        if (warning) assert.equal(warnings[0], warning);
        await main.close();
      });
    }
  });

  test('an empty day list shows no section and takes no bottom margin', async () => {
    const main = await openPage(browser, host, { path: null });
    let markServed;
    const served = new Promise((resolve) => { markServed = resolve; });
    await main.page.route('**/release-notes.json', async (route) => {
      await route.fulfill({ contentType: 'application/json', body: '{"baselineVersion":"0.152.0","days":[]}' });
      markServed();
    });
    await main.page.goto(`${host.url}/stevne-demo.html`);
    await served; // the data file is read at load, although the log is not opened
    await main.page.waitForFunction(() => document.getElementById('dailyVersionLog') !== null);
    await main.page.click('#versionLogLink');
    const list = await main.page.evaluate(() => {
      const element = document.getElementById('dailyVersionLog');
      return { children: element.children.length, marginBottom: getComputedStyle(element).marginBottom };
    });
    assert.deepEqual(list, { children: 0, marginBottom: '0px' });
    await main.close();
  });
});
