// Views that the start does not show are built the first time they are shown (or read through
// their owner's function), not while the page is evaluated. Against the test host and a real
// database, each such view is compared with the same view built at evaluation, as it always was
// before: the first page of a pair gets the view's drawing made while its script runs (the
// script's own file, served with a prefix that shows the view's panel first, or, for a panel
// the script makes itself, one that has the shell draw at once while the script runs); the
// second starts as the program does and shows the view after the start. Both then hold the same
// elements, texts, attributes and control states, whatever the stored state was.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, startHost } from './harness.mjs';
import { openStevne, settle, subtreeState } from './persistence-support.mjs';

// Opens stevne-demo.html with `storage` in web storage, `script` served with `prefix` run just
// before it and `suffix` just after it, and waits until the start has gone through.
async function openWithPrefix(browser, host, { storage, script, prefix, suffix = '' }) {
  const opened = await openPage(browser, host, { path: null });
  if (storage) {
    await opened.page.goto(`${host.url}/release-notes.json`);
    await opened.page.evaluate((entries) => {
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, storage);
  }
  await opened.page.route(`**/${script}`, async (route) => {
    const response = await route.fetch();
    await route.fulfill({ response, body: `${prefix}\n${await response.text()}\n${suffix}` });
  });
  await opened.page.goto(`${host.url}/stevne-demo.html`);
  await settle(opened.page);
  return opened;
}

const tableOf = (value) => ({ hits: Array(10).fill(value), targets: Array(10).fill(2), zones: Array(10).fill(value) });
const storedCourses = {
  standard: { hits: [5, 5, 5, 5, 5, 4, 4, 4], targets: [2, 3, 4, 5, 6, 2, 3, 4], zones: [5, 5, 5, 5, 4, 4, 4, 4] },
  holdFiveZonesRevision: 1,
  profiles: {
    custom: { holdCount: 3, standard: tableOf(6), special: tableOf(5) },
    'mix-200': { all: { points: [50, 50, 50, 50, 0, 0, 0, 0] } },
  },
  customTemplates: [{ id: 'c1', name: '7-felt', config: { holdCount: 7, standard: tableOf(6), special: tableOf(5) } }],
  customProfileTemplateId: 'c1',
  fieldTemplates: [{ id: 'f1', name: 'Klubbløype', config: { holdCount: 10, standard: tableOf(6), special: tableOf(5), magnum: tableOf(6) } }],
};

// Each view deferred: where it is, what its drawing makes, the script that draws it, how the user
// reaches it, what has its drawing made while the script runs, and the function through which
// another script reads it while it is hidden.
const showSettings = (setting) => `document.querySelector('nav [data-view="settings"]').click();
  document.querySelector('[data-setting="${setting}"]').click();`;
const drawAtOnce = {
  prefix: 'window.shellDrawWhenShown = drawWhenShown; drawWhenShown = (element, draw) => { if (draw) draw(); return Boolean(draw); };',
  suffix: 'drawWhenShown = window.shellDrawWhenShown;',
};
const views = {
  courseProfiles: {
    selector: '#eventConfig',
    built: '#eventConfig .course-profile-view',
    script: 'course-profiles.js',
    show: showSettings('eventConfig'),
    atEvaluation: { prefix: showSettings('eventConfig') },
    read: () => window.ensureCourseProfileView(),
  },
  nsfRegisterDemo: {
    selector: '#nsfRegisterUpdateDemo',
    built: '#nsfRegisterUpdateDemo .nsf-demo-log tbody tr',
    script: 'nsf-register-update-demo.js',
    show: showSettings('nsfRegisterUpdateDemo'),
    atEvaluation: drawAtOnce,
  },
};

// The stored state a case starts from: `database` is saved through the page's own write path
// by an earlier page on the same host, `storage` is the web-storage copy the evaluation reads
// (older than the database's), `after` runs once the start has gone through, before the view
// is shown (in the first page, while it is shown).
const cases = [
  { name: 'Løypebeskrivelser, nothing stored', view: 'courseProfiles' },
  {
    name: 'Løypebeskrivelser, profiles and named courses in the database, an older copy in web storage',
    view: 'courseProfiles',
    database: storedCourses,
    storage: { 'quorvalinde-course-config-v1': JSON.stringify({ profiles: { 'mini-mag': { special: tableOf(3) } } }) },
  },
  {
    name: 'Løypebeskrivelser, a tab and a library chosen by other scripts before the view is shown',
    view: 'courseProfiles',
    database: storedCourses,
    after: () => { stevneSelectEventTemplate('custom'); stevneSelectCourseProfile('classifying-field'); stevneSelectCourseProfile('no-such-type'); },
  },
  {
    name: 'Løypebeskrivelser, read through its function while hidden, then shown',
    view: 'courseProfiles',
    database: storedCourses,
    readWhileHidden: true,
  },
  { name: 'NSF-registerdemo, as every start has it', view: 'nsfRegisterDemo' },
];

describe('views built the first time they are shown', () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  for (const entry of cases) {
    test(entry.name, async () => {
      const view = views[entry.view];
      const host = await startHost();
      const opened = [];
      try {
        if (entry.database) {
          const seeding = await openStevne(browser, host);
          opened.push(seeding);
          await seeding.page.evaluate((config) => commitCourseConfig((stored) => Object.assign(stored, config)), entry.database);
          await settle(seeding.page);
          await seeding.close();
        }
        const storage = entry.storage ?? null;

        // Built at evaluation.
        const atEvaluation = await openWithPrefix(browser, host, { storage, script: view.script, ...view.atEvaluation });
        opened.push(atEvaluation);
        const drawn = await atEvaluation.page.locator(view.built).count();
        assert.ok(drawn > 0, 'built while the page was evaluated');
        if (entry.after) await atEvaluation.page.evaluate(entry.after);
        await atEvaluation.page.evaluate(view.show);
        const expected = await atEvaluation.page.evaluate(subtreeState, view.selector);

        // Built when first shown.
        const whenShown = await openStevne(browser, host, { storage });
        opened.push(whenShown);
        const { page } = whenShown;
        assert.equal(await page.locator(view.built).count(), 0, 'not built by the start');
        if (entry.after) await page.evaluate(entry.after);
        assert.equal(await page.locator(view.built).count(), 0, 'not built by what ran after the start');
        if (entry.readWhileHidden) {
          await page.evaluate(view.read);
          assert.equal(await page.locator(view.built).count(), drawn, 'built for its reader');
        }
        // Shown by a script that reads the view in the same task, before any observer could run.
        const readAtOnce = await page.evaluate(`(() => { ${view.show}
          return document.querySelectorAll(${JSON.stringify(view.built)}).length; })()`);
        assert.equal(readAtOnce, drawn, 'drawn as the shell shows it');
        assert.equal(await page.locator(view.built).count(), drawn, 'built once');
        assert.deepEqual(await page.evaluate(subtreeState, view.selector), expected);
        for (const each of [atEvaluation, whenShown]) assert.deepEqual(each.pageErrors.map(String), []);
      } finally {
        for (const each of opened) await each.close().catch(() => {});
        await host.stop();
      }
    });
  }
});
