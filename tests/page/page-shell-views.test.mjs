// The page frame: which view, settings panel and guide topic show at load and after the
// user's choices, the settings menu the shell builds, and the header links.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, startHost, useHostAndBrowser } from './harness.mjs';

function shellState(page) {
  return page.evaluate(() => {
    const shown = (element) => getComputedStyle(element).display !== 'none';
    return {
      views: [...document.querySelectorAll('main > .view')].filter(shown).map((view) => view.id),
      activeNav: [...document.querySelectorAll('nav [data-view].active')].map((button) => button.textContent),
      menu: [...document.querySelectorAll('.settings-menu [data-setting]')].map((button) => button.dataset.setting),
      activeEntries: [...document.querySelectorAll('[data-setting].active')].map((button) => button.dataset.setting),
      shownPanels: [...document.querySelectorAll('.setting-panel')].filter(shown).map((panel) => panel.id),
      guideTopic: [...document.querySelectorAll('.guide-panel.active')].map((panel) => panel.id),
    };
  });
}

describe('page shell views and menus', () => {
  let host;
  let browser;
  let main;
  useHostAndBrowser((h, b, m) => { host = h; browser = b; main = m; }, { mainPage: { path: '/stevne-demo.html' } });

  test('a fresh load shows only the start view with the default panel and topic', async () => {
    const state = await shellState(main.page);
    assert.deepEqual(state.views, ['start']);
    assert.deepEqual(state.activeNav, ['Start']);
    // The shell's own entries in their order; later features add theirs around them, and the
    // events feature may take "Opprett stevne" into its own view.
    // "Klubber" is moved into the statistics submenu, which stands after "Konto".
    const own = ['appearance', 'resultList', 'eventConfig', 'createEvent', 'people', 'account', 'clubs'];
    assert.deepEqual(state.menu.filter((id) => own.includes(id)), own.filter((id) => id !== 'createEvent' || state.menu.includes(id)));
    assert.equal(await main.page.evaluate(() => document.querySelector('[data-setting="clubs"]').parentElement.id), 'statisticsSubmenu');
    assert.deepEqual(await main.page.evaluate(() => [...document.querySelectorAll('[data-setting="appearance"], ' +
      '[data-setting="people"], [data-setting="clubs"], [data-setting="account"]')].map((button) => button.textContent)),
    ['Utseende', 'Lokale utøvere', 'Konto', 'Klubber']);
    assert.deepEqual(state.activeEntries, ['resultList']);
    assert.deepEqual(state.shownPanels, ['resultList']);
    assert.deepEqual(state.guideTopic, ['welcome']);
    assert.deepEqual(main.pageErrors.map(String), []);
  });

  test('each navigation button shows its own view only', async (t) => {
    const { page } = main;
    for (const [label, viewId] of [['Påmelding', 'registration'], ['Resultatregistrering', 'results'],
      ['Resultatliste', 'display'], ['Stevne', 'events'], ['Innstillinger', 'settings'], ['Start', 'start']]) {
      await t.test(label, async () => {
        await page.click(`header nav [data-view="${viewId}"]`);
        const state = await shellState(page);
        assert.deepEqual(state.views, [viewId]);
        assert.deepEqual(state.activeNav, [label]);
      });
    }
  });

  test('every settings entry leaves exactly one panel shown and one entry active', async (t) => {
    const { page } = main;
    await page.click('nav [data-view="settings"]');
    const entries = await page.evaluate(() => [...document.querySelectorAll('.settings-menu [data-setting]')]
      .filter((button) => button.getClientRects().length > 0).map((button) => button.dataset.setting));
    for (const settingId of entries) {
      await t.test(settingId, async () => {
        await page.click(`.settings-menu [data-setting="${settingId}"]`);
        const state = await shellState(page);
        assert.deepEqual(state.shownPanels, [settingId]);
        assert.deepEqual(state.activeEntries, [settingId]);
        const hiddenOthers = await page.evaluate((id) => [...document.querySelectorAll('.setting-panel')]
          .filter((panel) => panel.id !== id)
          .every((panel) => panel.hidden && panel.classList.contains('hidden') && panel.style.display === 'none'), settingId);
        assert.ok(hiddenOthers, 'every other panel carries the class, the attribute and display none');
      });
    }
    // The event panel is a grid while it stands among the settings panels (before the events
    // feature takes it into its own view); it is put back into the Stevne view afterwards.
    const createEventDisplay = await page.evaluate(() => {
      const panel = document.getElementById('createEvent');
      const home = panel.parentElement;
      document.querySelector('.settings-layout article.card').append(panel);
      panel.classList.add('setting-panel');
      showOnlySettingsPanel(panel, null);
      const display = panel.style.display;
      panel.classList.remove('setting-panel', 'hidden');
      panel.style.removeProperty('display');
      home.append(panel);
      return display;
    });
    assert.equal(createEventDisplay, 'grid');
  });

  test('a chosen settings panel stays chosen across views and a reload returns to the defaults', async () => {
    const { page } = main;
    await page.click('nav [data-view="settings"]');
    await page.click('[data-setting="account"]');
    await page.click('nav [data-view="start"]');
    await page.click('nav [data-view="settings"]');
    assert.deepEqual((await shellState(page)).shownPanels, ['account']);
    await page.click('#userGuideLink');
    await page.click('[data-guide="getting-started"]');
    assert.deepEqual((await shellState(page)).guideTopic, ['getting-started']);

    await page.reload();
    const state = await shellState(page);
    assert.deepEqual(state.views, ['start']);
    assert.deepEqual(state.shownPanels, ['resultList']);
    assert.deepEqual(state.guideTopic, ['welcome']);
  });

  test('the header links open their view from the top, and navigation keeps the scroll position', async (t) => {
    const { page } = main;
    await page.setViewportSize({ width: 1440, height: 600 });
    for (const [linkId, viewId] of [['#userGuideLink', 'guide'], ['#versionLogLink', 'versionLog']]) {
      await t.test(viewId, async () => {
        await page.click('nav [data-view="settings"]');
        await page.evaluate(() => {
          document.body.style.minHeight = '4000px';
          window.scrollTo(0, 900);
        });
        await page.click(linkId);
        const state = await shellState(page);
        assert.deepEqual(state.views, [viewId]);
        assert.deepEqual(state.activeNav, []);
        assert.deepEqual(await page.evaluate(() => [window.scrollX, window.scrollY]), [0, 0]);
        await page.evaluate(() => window.scrollTo(0, 700));
        await page.click('nav [data-view="display"]');
        assert.equal(await page.evaluate(() => window.scrollY), 700);
        assert.deepEqual((await shellState(page)).activeNav, ['Resultatliste']);
      });
    }
    await page.evaluate(() => { document.body.style.minHeight = ''; });
  });

  test('"Resultatregistrering" closes the open result card, also when its view is already shown', async () => {
    const { page } = main;
    const calls = await page.evaluate(() => {
      let count = 0;
      clearResultSelection = () => { count += 1; };
      const button = document.querySelector('nav [data-view="results"]');
      button.click();
      button.click();
      document.querySelector('nav [data-view="display"]').click();
      return count;
    });
    assert.equal(calls, 2);
  });

  test('the registration view carries the connection notice beside its introduction', async () => {
    const placement = await main.page.evaluate(() => {
      const row = document.querySelector('#registration .registration-info-row');
      return row ? [...row.children].map((child) => child.className) : null;
    });
    assert.deepEqual(placement?.[0], 'intro');
    assert.match(placement?.[1] ?? '', /^connection-status /);
  });
});

describe('page shell outside the desktop program', () => {
  let host;
  let browser;
  useHostAndBrowser((h, b) => { host = h; browser = b; });

  test('in a plain browser the page loads, says so in the version label and keeps its menus', async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (failure) => errors.push(String(failure)));
    await page.goto(`${host.url}/stevne-demo.html`);
    await page.waitForLoadState('load');
    assert.equal(await page.evaluate(() => typeof window.quorvalindeDesktop), 'undefined');
    assert.equal(await page.textContent('#appVersion'), 'v nettleser');
    assert.deepEqual((await shellState(page)).views, ['start']);
    await page.click('#userGuideLink');
    assert.deepEqual((await shellState(page)).views, ['guide']);
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe('the application document', () => {
  let host;
  let browser;
  let main;
  useHostAndBrowser((h, b, m) => { host = h; browser = b; main = m; }, { mainPage: { path: '/stevne-demo.html' } });

  test('loads its scripts in the fixed order, deferred and module scripts last', async () => {
    const scripts = await main.page.evaluate(() => [...document.scripts].map((script) => {
      const name = script.src ? new URL(script.src).pathname.slice(1) : 'inline';
      return script.type === 'module' ? `module:${name}` : script.defer ? `defer:${name}` : name;
    }));
    assert.deepEqual(scripts, [
      'inline', 'inline', 'appearance.js', 'defer:hover-help.js', 'nsf-events.js',
      'nsf-person-adapter.js', 'event-types.js', 'ppc-paper-card.js', 'local-screen-board.js', 'local-state-changes.js',
      'pc-sync-model.js', 'inline', 'inline', 'inline', 'inline', 'inline', 'event-organizer.js', 'club-account-client.js',
      'pc-sync-client.js', 'live-events.js', 'live-scoreboard.js', 'registration-nsf-search.js', 'cloud-backup-client.js',
      'event-creation-preview.js', 'classification-rules.js', 'course-profiles.js', 'event-course-templates.js',
      'nsf-club-import.js', 'athlete-program-classes.js', 'inrx-import.js', 'athlete-deletion.js', 'championship-areas.js',
      'championship-classes.js', 'club-participation.js', 'event-start-groups.js', 'nsf-club-calendar.js', 'event-menu.js',
      'event-officials.js', 'nsf-hurtig-export.js', 'norgesfelt-export.js', 'event-closure.js', 'event-date-picker.js',
      'event-selection.js', 'event-guide.js', 'app-updates.js', 'release-notes.js', 'team-registration.js',
      'local-test-data.js', 'classification-integration.js', 'result-edit-actions.js', 'championship-demo.js',
      'nsf-registration-preview.js', 'nsf-event-highlight.js', 'event-form-options.js', 'event-required-fields.js',
      'settings-statistics.js', 'nsf-register-update-demo.js', 'local-data-reset.js', 'vendor/qrcode-generator.js',
      'norgesfelt-self-service.js', 'event-result-source.js', 'hurtig-card.js', 'tablet-registration.js',
      'series-shot-corrections.js', 'defer:start-connections.js', 'module:megalink/connection.mjs',
    ]);
  });

  test('every style sheet and script it names is served as what it is, not as the fallback page', async () => {
    const served = await main.page.evaluate(async () => {
      const references = [...document.querySelectorAll('link[rel="stylesheet"], script[src]')]
        .map((element) => element.href || element.src);
      const answers = [];
      for (const reference of references) {
        const response = await fetch(reference, { cache: 'no-store' });
        answers.push([new URL(reference).pathname, response.ok, response.headers.get('content-type')?.split(';')[0]]);
      }
      return answers;
    });
    for (const [pathName, ok, type] of served) {
      assert.ok(ok, pathName);
      assert.equal(type, pathName.endsWith('.css') ? 'text/css' : 'text/javascript', pathName);
    }
  });

  test('the stand-alone big-screen page loads with the theme and shared sheets', async () => {
    const screen = await openPage(browser, host, { label: 'main', path: '/storskjerm.html' });
    const page = await screen.page.evaluate(() => ({
      title: document.title,
      bodyClass: document.body.className,
      theme: document.documentElement.getAttribute('data-theme'),
      sheets: [...document.querySelectorAll('link[rel="stylesheet"]')].map((link) => new URL(link.href).pathname.slice(1)),
    }));
    assert.deepEqual(page, {
      title: 'Storskjerm · Quorvalinde',
      bodyClass: 'scoreboard-window',
      theme: 'light',
      sheets: ['result-typography.css', 'desktop-workspace.css', 'desktop-dark.css', 'desktop-light.css'],
    });
    assert.deepEqual(screen.pageErrors.map(String), []);
    await screen.close();
  });
  test('the statistics panel "Personer" counts the register and the starts of existing events in Norwegian digits', async () => {
    const opened = await openPage(browser, host, { label: 'main', path: '/stevne-demo.html' });
    const { page } = opened;
    const cases = [[0, 0], [7, 1], [1234, 12345]];
    for (const [athletes, starts] of cases) {
      const shown = await page.evaluate(async ([athleteTotal, startTotal]) => {
        await window.quorvalindeStateReady;
        athleteRecords.splice(0, athleteRecords.length,
          ...Array.from({ length: athleteTotal }, (_, index) => ({ id: `s-${index}`, name: `Utøver ${index}` })));
        eventDatabase.splice(0, eventDatabase.length, { id: '7101', internalName: 'Telling', externalName: 'Telling' });
        finalizedResults.splice(0, finalizedResults.length,
          ...Array.from({ length: startTotal }, (_, index) => ({ resultId: `r-${index}`, eventId: '7101' })),
          { resultId: 'r-other', eventId: 'gone' });
        document.querySelector('header nav [data-view="settings"]').click();
        document.querySelector('.settings-menu [data-setting="statisticsPeople"]').click();
        const format = new Intl.NumberFormat('nb-NO');
        return { counts: [...document.querySelectorAll('#statisticsPeople .statistics-count')].map((node) => node.textContent),
                 expected: [format.format(athleteTotal), format.format(startTotal)] };
      }, [athletes, starts]);
      assert.deepEqual(shown.counts, shown.expected, `${athletes} athletes, ${starts} starts`);
    }
    assert.equal(await page.evaluate(() => document.querySelector('#statisticsPeople .statistics-count').textContent),
      '1\u00a0234');
    assert.deepEqual(opened.pageErrors.map(String), []);
    await opened.close();
  });

  test('a drawing kept for where it is seen runs once, in whichever of its places is shown first', async () => {
    const opened = await openPage(browser, host, { label: 'main', path: '/stevne-demo.html' });
    const { page } = opened;
    const steps = await page.evaluate(async () => {
      await window.quorvalindeStateReady;
      const show = (viewId) => document.querySelector(`header nav [data-view="${viewId}"]`).click();
      show('start');
      const places = ['registration', 'results'].map((id) => document.getElementById(id));
      let draws = 0;
      const drawing = shownDrawing(places, () => { draws += 1; });
      const seen = [];
      const note = (step) => seen.push([step, draws, drawing.waiting]);
      drawing.request();
      drawing.request();
      note('asked twice while hidden');
      show('results');
      note('the second place shown');
      show('registration');
      note('the first place shown after it');
      drawing.request();
      note('asked while shown');
      show('start');
      drawing.request();
      drawing.ensure();
      note('read while hidden');
      show('registration');
      note('shown after the read');
      return seen;
    });
    assert.deepEqual(steps, [
      ['asked twice while hidden', 0, true],
      ['the second place shown', 1, false],
      ['the first place shown after it', 1, false],
      ['asked while shown', 2, false],
      ['read while hidden', 3, false],
      ['shown after the read', 3, false],
    ]);
    assert.deepEqual(opened.pageErrors.map(String), []);
    await opened.close();
  });
});
