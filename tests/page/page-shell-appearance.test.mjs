// Theme and hover-help preferences: defaults, the stored values, a reload, the other window
// of the same profile following through the storage event, and storage that refuses.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, startHost, useHostAndBrowser } from './harness.mjs';

const themeKey = 'quorvalinde-appearance-theme-v1';
const helpKey = 'quorvalinde-appearance-help-v1';

function appearance(page) {
  return page.evaluate(([theme, help]) => ({
    theme: document.documentElement.getAttribute('data-theme'),
    help: document.documentElement.getAttribute('data-hover-help'),
    themeRadio: document.querySelector('input[name="appearance-theme"]:checked')?.value ?? null,
    helpRadio: document.querySelector('input[name="appearance-help"]:checked')?.value ?? null,
    storedTheme: localStorage.getItem(theme),
    storedHelp: localStorage.getItem(help),
    ink: getComputedStyle(document.documentElement).getPropertyValue('--ink').trim(),
  }), [themeKey, helpKey]);
}

async function choose(page, name, value) {
  await page.click('nav [data-view="settings"]');
  await page.click('[data-setting="appearance"]');
  await page.check(`input[name="${name}"][value="${value}"]`);
}

describe('appearance preferences', () => {
  let host;
  let browser;
  useHostAndBrowser((h, b) => { host = h; browser = b; });

  test('empty storage opens light with help on, and nothing is stored until a choice', async () => {
    const main = await openPage(browser, host, { path: '/stevne-demo.html' });
    assert.deepEqual(await appearance(main.page), {
      theme: 'light', help: 'enabled', themeRadio: 'light', helpRadio: 'enabled',
      storedTheme: null, storedHelp: null, ink: '#142638',
    });
    await main.close();
  });

  test('a stored value other than the alternative counts as the default', async (t) => {
    for (const [stored, expected] of [['dark', 'dark'], ['Dark', 'light'], ['mørk', 'light'], ['', 'light']]) {
      await t.test(JSON.stringify(stored), async () => {
        const main = await openPage(browser, host, { path: null });
        await main.page.addInitScript(([key, value]) => {
          if (!sessionStorage.getItem('seeded')) {
            localStorage.setItem(key, value);
            sessionStorage.setItem('seeded', '1');
          }
        }, [themeKey, stored]);
        await main.page.goto(`${host.url}/stevne-demo.html`);
        assert.equal((await appearance(main.page)).theme, expected);
        await main.close();
      });
    }
  });

  test('a choice is stored, survives a reload and reaches the other window at once', async () => {
    const context = await browser.newContext();
    const main = await openPage(context, host, { label: 'main', path: '/stevne-demo.html' });
    const screen = await openPage(context, host, { label: 'storskjerm', path: '/stevne-demo.html' });

    await choose(main.page, 'appearance-theme', 'dark');
    await choose(main.page, 'appearance-help', 'disabled');
    const chosen = await appearance(main.page);
    assert.deepEqual([chosen.theme, chosen.help, chosen.storedTheme, chosen.storedHelp, chosen.ink],
      ['dark', 'disabled', 'dark', 'disabled', '#f2f7fc']);

    await screen.page.waitForFunction(() => document.documentElement.getAttribute('data-hover-help') === 'disabled');
    const followed = await appearance(screen.page);
    assert.deepEqual([followed.theme, followed.help, followed.themeRadio, followed.helpRadio],
      ['dark', 'disabled', 'dark', 'disabled']);

    await main.page.reload();
    const reloaded = await appearance(main.page);
    assert.deepEqual([reloaded.theme, reloaded.help, reloaded.themeRadio], ['dark', 'disabled', 'dark']);

    await screen.page.evaluate(() => localStorage.clear());
    await main.page.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'light');
    assert.equal((await appearance(main.page)).help, 'enabled');

    assert.deepEqual([...main.pageErrors, ...screen.pageErrors].map(String), []);
    await context.close();
  });

  test('each applied help choice tells hover help, a theme choice does not', async () => {
    const main = await openPage(browser, host, { path: '/stevne-demo.html' });
    const events = await main.page.evaluate(async () => {
      let count = 0;
      document.addEventListener('quorvalinde-hover-help-change', () => { count += 1; });
      document.querySelector('input[name="appearance-help"][value="disabled"]').click();
      document.querySelector('input[name="appearance-theme"][value="dark"]').click();
      document.querySelector('input[name="appearance-help"][value="enabled"]').click();
      return count;
    });
    assert.equal(events, 2);
    await main.close();
  });

  test('storage that refuses reading and writing gives the defaults and keeps a choice for the page', async () => {
    const main = await openPage(browser, host, { path: null });
    await main.page.addInitScript(() => {
      Storage.prototype.getItem = () => { throw new DOMException('blocked', 'SecurityError'); };
      Storage.prototype.setItem = () => { throw new DOMException('blocked', 'QuotaExceededError'); };
    });
    await main.page.goto(`${host.url}/stevne-demo.html`);
    assert.equal(await main.page.getAttribute('html', 'data-theme'), 'light');
    await choose(main.page, 'appearance-theme', 'dark');
    assert.equal(await main.page.getAttribute('html', 'data-theme'), 'dark');
    assert.deepEqual(main.pageErrors.map(String), []);
    await main.close();
  });
});
