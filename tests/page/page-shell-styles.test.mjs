// The shared style as the user meets it: the order of the style layers, the sticky header,
// hidden elements staying hidden, the big-screen board rule, the breakpoints, button states (the
// closing action's pointer included), the athlete register's height and the start view's fixed
// colours in both themes.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, startHost } from './harness.mjs';

function computed(page, selector, properties) {
  return page.evaluate(([query, names]) => {
    const element = document.querySelector(query);
    const style = getComputedStyle(element);
    return Object.fromEntries(names.map((name) => [name, style.getPropertyValue(name).trim()]));
  }, [selector, properties]);
}

// Adds markup to a container (the work area unless told otherwise) and answers nothing.
function addFixture(page, html, containerSelector = '#settings') {
  return page.evaluate(([markup, container]) => {
    const holder = document.createElement('div');
    holder.className = 'style-fixture';
    holder.innerHTML = markup;
    document.querySelector(container).append(holder);
  }, [html, containerSelector]);
}

describe('shared style', () => {
  let host;
  let browser;
  let opened;
  let page;

  before(async () => {
    host = await startHost();
    browser = await launchBrowser();
    opened = await openPage(browser, host, { path: null });
    page = opened.page;
    // The tests set tile states themselves: the page clock is held, so no periodic probe
    // runs, and the probes made at load have answered before any test starts.
    await page.clock.install({ time: new Date('2026-12-11T10:00:00Z') });
    await page.clock.pauseAt(new Date('2026-12-11T10:00:01Z'));
    await page.goto(`${host.url}/stevne-demo.html`);
    await page.waitForFunction(() => ['startNetworkStatus', 'startSkytterAdminStatus', 'startDomainStatus']
      .every((id) => !document.getElementById(id).textContent.includes('Kontrollerer')));
    await page.setViewportSize({ width: 1440, height: 940 });
  });
  after(async () => {
    await opened?.close();
    await browser?.close();
    await host?.stop();
  });

  test('style layers stand in their fixed order', async () => {
    const layers = await page.evaluate(() => [...document.styleSheets].map((sheet) => {
      const node = sheet.ownerNode;
      return node.tagName === 'LINK' ? new URL(node.href).pathname.slice(1) : `style#${node.id}`;
    }));
    assert.deepEqual(layers.slice(0, 22), [
      'event-guide.css', 'event-date-picker.css', 'event-selection.css', 'event-menu.css', 'nsf-club-calendar.css',
      'event-start-groups.css', 'registration-start-list.css', 'event-closure.css', 'nsf-hurtig-export.css',
      'style#update-download-style', 'style#user-guide-link-style', 'style#base-style',
      'style#registration-desktop-preview', 'style#results-desktop-preview',
      'result-typography.css', 'desktop-workspace.css', 'desktop-dark.css', 'desktop-light.css', 'tablet-preview.css',
      'style#start-and-board-style', 'style#score-card-style', 'nsf-register-update-demo.css',
    ]);
    assert.deepEqual(layers.slice(22, 26), ['series-shot-corrections.css', 'megalink/connection.css',
      'megalink/folder-monitor.css', 'megalink/file-log.css']);
  });

  test('the header sticks to the top above the work area', async () => {
    await page.click('nav [data-view="settings"]');
    await page.evaluate(() => { document.body.style.minHeight = '3000px'; window.scrollTo(0, 800); });
    const header = await page.evaluate(() => {
      const element = document.querySelector('body > header');
      const style = getComputedStyle(element);
      return { position: style.position, zIndex: style.zIndex, top: element.getBoundingClientRect().top };
    });
    assert.deepEqual(header, { position: 'sticky', zIndex: '1000', top: 0 });
    await page.evaluate(() => { document.body.style.minHeight = ''; window.scrollTo(0, 0); });
  });

  test('the hidden attribute wins over component display modes, and empty lists take no space', async () => {
    await addFixture(page, `
      <div id="registration-copy"><p class="registration-message" hidden>x</p>
      <button class="athlete-row" hidden>x</button><div class="shooter-matches"></div>
      <p id="removeRegistrationError"></p></div>`);
    await page.evaluate(() => {
      const panel = document.getElementById('createEvent');
      panel.hidden = true;
      panel.style.display = 'grid';
      const label = document.createElement('label');
      label.hidden = true;
      const exercises = document.createElement('div');
      exercises.className = 'exercises';
      exercises.id = 'exercisesFixture';
      exercises.append(label);
      document.getElementById('registration').append(exercises);
    });
    const displays = await page.evaluate(() => [
      '.style-fixture .registration-message', '.style-fixture .athlete-row', '.style-fixture .shooter-matches',
      '.style-fixture #removeRegistrationError', '#createEvent', '#registration #exercisesFixture label',
    ].map((selector) => getComputedStyle(document.querySelector(selector)).display));
    assert.deepEqual(displays, ['none', 'none', 'none', 'none', 'none', 'none']);
    await page.evaluate(() => {
      document.querySelectorAll('.style-fixture, #exercisesFixture').forEach((element) => element.remove());
      showOnlySettingsPanel(document.getElementById('resultList'), document.querySelector('[data-setting="resultList"]'));
    });
  });

  test('the big-screen board hides every other body child once the board section exists', async () => {
    const shown = () => page.evaluate(() => [...document.body.children]
      .filter((child) => child.tagName !== 'SCRIPT' && child.tagName !== 'LINK')
      .map((child) => `${child.tagName.toLowerCase()}${child.id ? '#' + child.id : ''}:${getComputedStyle(child).display !== 'none'}`));
    const showing = async () => (await shown()).filter((entry) => entry.endsWith(':true'));
    const before = await showing();
    assert.ok(before.includes('header:true'), 'without the board window the page shows as usual');
    await page.evaluate(() => document.body.classList.add('scoreboard-window'));
    assert.deepEqual(await showing(), before, 'without the board the board window shows as usual');
    // The board last among the children, first, and in the middle: the others are hidden.
    for (const place of ['append', 'prepend', 'middle']) {
      await page.evaluate((where) => {
        const board = document.createElement('section');
        board.id = 'boardFixture';
        board.className = 'screen desktop-screen-only';
        if (where === 'middle') document.querySelector('body > main').before(board);
        else document.body[where](board);
      }, place);
      assert.deepEqual(await showing(), ['section#boardFixture:true'], place);
      assert.ok((await shown()).includes('div#desktop-hover-help:false'), place);
      await page.evaluate(() => document.getElementById('boardFixture').remove());
      assert.deepEqual(await showing(), before, `${place}: the board gone, the page shows again`);
    }
    await page.evaluate(() => {
      document.body.classList.remove('scoreboard-window');
      document.body.append(Object.assign(document.createElement('section'), { id: 'boardFixture', className: 'desktop-screen-only' }));
    });
    assert.deepEqual((await showing()).filter((entry) => entry !== 'section#boardFixture:true'), before,
      'outside the board window the section hides nothing');
    await page.evaluate(() => document.getElementById('boardFixture').remove());
  });

  test('grids keep two columns at 1024 px and stack at 750 px', async (t) => {
    await addFixture(page, '<div class="grid"><div>a</div><div>b</div></div>');
    const columns = (selector) => page.evaluate((query) =>
      getComputedStyle(document.querySelector(query)).gridTemplateColumns.split(' ').length, selector);
    for (const [width, gridColumns, guideColumns] of [[1024, 2, 2], [750, 1, 1]]) {
      await t.test(`${width} px`, async () => {
        await page.setViewportSize({ width, height: 900 });
        await page.click('nav [data-view="settings"]');
        assert.equal(await columns('.style-fixture .grid'), gridColumns);
        if (width === 1024) {
          const menuColumn = await page.evaluate(() =>
            getComputedStyle(document.querySelector('.settings-layout')).gridTemplateColumns.split(' ')[0]);
          assert.equal(menuColumn, '210px');
        }
        await page.click('#userGuideLink');
        assert.equal(await columns('.guide-layout'), guideColumns);
      });
    }
    await page.setViewportSize({ width: 1440, height: 940 });
    await page.evaluate(() => document.querySelectorAll('.style-fixture').forEach((element) => element.remove()));
  });

  test('small row buttons are blue while enabled and neutral and dimmed while disabled', async () => {
    await addFixture(page, `
      <button class="edit-draft" id="enabledDraft">Rediger</button>
      <button class="edit-draft" id="disabledDraft" disabled>Rediger</button>`);
    await page.evaluate(() => {
      const printView = document.createElement('div');
      printView.id = 'startGroupPrintView';
      printView.className = 'style-fixture';
      printView.innerHTML = '<button class="mini" id="printMini">Skriv ut</button>';
      document.body.append(printView);
    });
    const blue = await page.evaluate(() => {
      const probe = document.createElement('div');
      probe.style.background = 'var(--button-blue)';
      document.querySelector('main').append(probe);
      const value = getComputedStyle(probe).backgroundColor;
      probe.remove();
      return value;
    });
    assert.equal((await computed(page, '#enabledDraft', ['background-color']))['background-color'], blue);
    assert.equal((await computed(page, '#printMini', ['background-color']))['background-color'], blue);
    assert.deepEqual(await computed(page, '#disabledDraft', ['opacity', 'cursor', 'background-color']),
      { opacity: '0.55', cursor: 'not-allowed', 'background-color': 'rgb(238, 244, 248)' });
    await page.evaluate(() => document.querySelectorAll('.style-fixture').forEach((element) => element.remove()));
  });

  test('a closing action shows the not-allowed pointer while its button is disabled', async () => {
    await addFixture(page, `
      <span class="event-closure-action" id="lockedAction"><button type="button" disabled>Lukk stevne</button></span>
      <span class="event-closure-action" id="openAction"><button type="button">Lukk stevne</button></span>`, '#closeEvent');
    assert.deepEqual(await computed(page, '#lockedAction', ['cursor']), { cursor: 'not-allowed' });
    assert.deepEqual(await computed(page, '#openAction', ['cursor']), { cursor: 'auto' });
    await page.evaluate(() => { document.querySelector('#openAction button').disabled = true; });
    assert.deepEqual(await computed(page, '#openAction', ['cursor']), { cursor: 'not-allowed' });
    await page.evaluate(() => document.querySelectorAll('.style-fixture').forEach((element) => element.remove()));
  });

  test('the athlete register card follows the window height within its limits', async (t) => {
    await addFixture(page, '<div class="athlete-register-card"><div class="athlete-list"></div></div>');
    await page.click('nav [data-view="settings"]');
    for (const [height, expected] of [[940, 790], [700, 550], [580, 440], [1200, 950]]) {
      await t.test(`${height} px high`, async () => {
        await page.setViewportSize({ width: 1440, height });
        const cardHeight = await page.evaluate(() =>
          document.querySelector('.style-fixture .athlete-register-card').getBoundingClientRect().height);
        assert.equal(cardHeight, expected);
      });
    }
    await page.setViewportSize({ width: 1440, height: 940 });
    await page.evaluate(() => document.querySelectorAll('.style-fixture').forEach((element) => element.remove()));
  });

  test('the start view keeps its own colours in both themes, and light-only tokens stay light-only', async (t) => {
    await page.click('nav [data-view="start"]');
    for (const theme of ['light', 'dark']) {
      await t.test(theme, async () => {
        await page.evaluate((value) => document.documentElement.setAttribute('data-theme', value), theme);
        await page.evaluate(() => {
          const tile = document.getElementById('startDomainStatus');
          tile.textContent = 'Svar OK';
          tile.setAttribute('data-state', 'online');
        });
        assert.equal((await computed(page, '.start-status-pill', ['color'])).color, 'rgb(244, 248, 255)');
        assert.equal((await computed(page, '#startDomainStatus', ['color'])).color, 'rgb(184, 243, 152)');
        assert.equal((await computed(page, '#startMegalinkStatus', ['color'])).color, 'rgb(220, 233, 244)');
        assert.equal((await computed(page, 'body', ['background-color']))['background-color'], 'rgb(11, 20, 36)');
        // The main element fills the window under the header, edge to edge, only on the start view.
        assert.deepEqual(await computed(page, 'body > main', ['display', 'flex-grow', 'max-width', 'padding-top', 'margin-left']),
          { display: 'flex', 'flex-grow': '1', 'max-width': 'none', 'padding-top': '0px', 'margin-left': '0px' });
        const successSurface = (await computed(page, ':root', ['--success-surface']))['--success-surface'];
        assert.equal(successSurface, theme === 'light' ? '#e1f4e4' : '');
      });
    }
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
    await page.click('nav [data-view="registration"]');
    assert.notEqual((await computed(page, 'body > main', ['display'])).display, 'flex', 'another view keeps the ordinary main element');
  });

  test('the start view rearranges its floating parts by width', async (t) => {
    await page.click('nav [data-view="start"]');
    const cases = [
      [1440, { statusRow: 'absolute', panel: 'fixed', tileHeight: 79 }],
      [1100, { statusRow: 'static', panel: 'fixed', tileHeight: 79 }],
      [1000, { statusRow: 'static', panel: 'static', tileHeight: 60 }],
    ];
    for (const [width, expected] of cases) {
      await t.test(`${width} px`, async () => {
        await page.setViewportSize({ width, height: 900 });
        const layout = await page.evaluate(() => ({
          statusRow: getComputedStyle(document.getElementById('startConnectionStatus')).position,
          panel: getComputedStyle(document.getElementById('startConnections')).position,
          tileHeight: parseFloat(getComputedStyle(document.querySelector('.start-connections-grid li')).minHeight),
        }));
        assert.deepEqual(layout, expected);
      });
    }
    await page.setViewportSize({ width: 1440, height: 940 });
  });

  test('no page errors', () => {
    assert.deepEqual(opened.pageErrors.map(String), []);
  });
});
