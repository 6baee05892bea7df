// The register's two lists, "Utøverregister" and "Lokale utøvere", stand where the start does not
// show them and are drawn where they are seen. Against the test host and a real database, each
// case starts two pages on the same stored state and makes the same changes through the
// register's operations in both. The first page draws every part at once whenever it is asked
// for, shown or not, as the lists were always drawn (its shell's drawings where they are seen are
// replaced by drawings made on every request); the second starts as the program does: its lists
// stay hidden meanwhile and show nothing of the changes until they are taken, by showing their
// view or panel or through their ensuring functions. Both pages then hold the same lists,
// element by element, and a whole drawing made afterwards changes nothing (an edit's quick
// drawing ends as the whole drawing does).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startHost } from './harness.mjs';
import { openStevne, settle, subtreeState } from './persistence-support.mjs';

const athlete = (id, firstName, lastName, club, extra = {}) => ({ id, firstName, lastName, club, nsfId: id, manual: false, ...extra });
const imported = (list) => ({ 'quorvalinde-imported-nsf-athletes-v1': JSON.stringify(list) });

// The stored states: a club that has used the program (imported athletes, one with a local
// override and one deleted, and a manual one); a register long enough to be listed as a window,
// with an athlete imported from inrX; and an empty register.
const stored = {
  club: {
    ...imported([athlete('555', 'Per', 'Berg', 'Varden'), athlete('556', 'Kari', 'Aas', 'Moss PK'), athlete('557', 'Nils', 'Dahl', 'Varden')]),
    'quorvalinde-manual-athletes-v1': JSON.stringify([{ id: '', firstName: 'Åse', lastName: 'Lie', club: 'Moss PK' }]),
    'quorvalinde-athlete-overrides-v1': JSON.stringify({ 556: { phone: '99 99 99 99' } }),
    'quorvalinde-deleted-local-athletes-v1': JSON.stringify(['nsf:557']),
  },
  long: {
    ...imported([...Array.from({ length: 450 }, (_, index) => athlete(String(70000 + index), 'Ola', `Berg${String(index).padStart(3, '0')}`,
      `Klubb ${index % 7}`)), athlete('80001', 'Inger', 'Moe', 'Skytterlag', { source: 'inrx' })]),
    'quorvalinde-manual-athletes-v1': JSON.stringify([{ id: '', firstName: 'Åse', lastName: 'Lie', club: 'Moss PK' }]),
  },
  empty: {},
};

// The changes, each a list of steps run in the page through the register's own operations.
const changes = {
  nothing: [],
  renamed: [() => athleteRegisterOperations.saveEdits(athleteRecords.find((record) => record.nsfId === '556'), { lastName: 'Øvrebø' })],
  editedTwice: [
    () => athleteRegisterOperations.saveEdits(athleteRecords.find((record) => record.nsfId === '556'), { lastName: 'Øvrebø' }),
    () => athleteRegisterOperations.saveEdits(athleteRecords.find((record) => record.nsfId === '556'), { firstName: 'Karin', phone: '12' }),
  ],
  twoEditedAndOneMade: [
    () => athleteRegisterOperations.saveEdits(athleteRecords.find((record) => record.nsfId === '556'), { lastName: 'Øvrebø' }),
    () => athleteRegisterOperations.saveEdits(athleteRecords.find((record) => record.lastName === 'Lie'), { firstName: 'Åsa' }),
    () => athleteRegisterOperations.createManual({ firstName: 'Tor', lastName: 'Ask', club: 'Varden' }),
  ],
  longRenamed: [() => athleteRegisterOperations.saveEdits(athleteRecords.find((record) => record.nsfId === '70003'), { lastName: 'Aaberg' })],
  longDeletedAndMade: [
    () => athleteRegisterOperations.deleteAthlete(athleteRecords.find((record) => record.nsfId === '70001')),
    () => athleteRegisterOperations.saveEdits(athleteRecords.find((record) => record.nsfId === '80001'), { club: 'Nytt lag' }),
    () => athleteRegisterOperations.createManual({ firstName: 'Tor', lastName: 'Ask', club: 'Varden' }),
  ],
  made: [() => athleteRegisterOperations.createManual({ firstName: 'Tor', lastName: 'Ask', club: 'Varden' })],
};

// Each case: its stored state, its change, and whether both lists were shown (and hidden again)
// before the change, so that the drawing waiting for them starts from lists already drawn.
const cases = [
  { name: 'a club, nothing changed', state: 'club', change: 'nothing' },
  { name: 'a club, one athlete renamed', state: 'club', change: 'renamed' },
  { name: 'a club, one athlete renamed after the lists were shown', state: 'club', change: 'renamed', shownBefore: true },
  { name: 'a club, the same athlete edited twice after the lists were shown', state: 'club', change: 'editedTwice', shownBefore: true },
  { name: 'a club, two athletes edited and a local one made after the lists were shown', state: 'club', change: 'twoEditedAndOneMade', shownBefore: true },
  { name: 'a long register, one athlete renamed after the lists were shown', state: 'long', change: 'longRenamed', shownBefore: true },
  { name: 'a long register, one deleted, one edited and one made', state: 'long', change: 'longDeletedAndMade' },
  { name: 'an empty register, a local athlete made', state: 'empty', change: 'made' },
];

// The two lists: what of each is compared, how the user shows it, and its reader's function.
const lists = [
  { name: '"Utøverregister"', compared: '#athletes .athlete-register-card', list: '#athleteList',
    show: 'document.querySelector(\'header nav [data-view="athletes"]\').click()' },
  { name: '"Lokale utøvere"', compared: '#localAthleteList', list: '#localAthleteList',
    show: 'document.querySelector(\'header nav [data-view="settings"]\').click(); document.querySelector(\'[data-setting="people"]\').click()' },
];
const hideBoth = 'document.querySelector(\'header nav [data-view="registration"]\').click()';
const ensureBoth = () => { ensureAthleteList(); ensureLocalAthleteList(); };
const listStates = (page) => page.evaluate((selectors) => selectors.map((selector) => subtreeStateInPage(selector)), lists.map((entry) => entry.compared));
const childCounts = (page) => page.evaluate((selectors) => selectors.map((selector) => document.querySelector(selector).childElementCount),
  lists.map((entry) => entry.list));
// Until the page has laid out what it shows and its resize observers have run.
const framesDone = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

// The first page's shell: each part drawn where it is seen is drawn at once on every request.
const drawnOnEveryRequest = `window.drawnOnEveryRequest = (places, draw) => ({
  request() { draw(); },
  ensure() { return [places].flat()[0]; },
  get waiting() { return false; },
});`;
const shownDrawingStart = 'function shownDrawing(places, draw) {';

// Opens a page on a fresh host whose database holds `state`, saved there by an earlier page;
// `eager` makes it the page that draws on every request.
async function pageOn(browser, state, { eager }) {
  const host = await startHost();
  const seeding = await openStevne(browser, host, { storage: stored[state] });
  await seeding.close();
  const context = await browser.newContext();
  if (eager) {
    await context.route('**/stevne-demo.html', async (route) => {
      const response = await route.fetch();
      const text = await response.text();
      if (!text.includes(shownDrawingStart)) throw new Error('the shell\'s shownDrawing is not in the page');
      await route.fulfill({ response, body: text.replace(shownDrawingStart, `${shownDrawingStart} return window.drawnOnEveryRequest(places, draw);`) });
    });
  }
  const opened = await openStevne(context, host, { init: { content: `window.subtreeStateInPage = ${subtreeState.toString()}; ${drawnOnEveryRequest}` } });
  return { opened, host, context };
}

describe('the register\'s lists drawn where they are seen', () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  for (const entry of cases) {
    for (const way of ['shown', 'read while hidden']) {
      test(`${entry.name}, ${way}`, async () => {
        const started = [];
        try {
          const eager = await pageOn(browser, entry.state, { eager: true });
          started.push(eager);
          const deferred = await pageOn(browser, entry.state, { eager: false });
          started.push(deferred);
          const [eagerPage, page] = [eager.opened.page, deferred.opened.page];

          assert.notDeepEqual(await childCounts(eagerPage), [0, 0], 'the first page draws at once');
          assert.deepEqual(await childCounts(page), [0, 0], 'the start draws neither list');
          let before = [];
          if (entry.shownBefore) {
            for (const each of [eagerPage, page]) {
              for (const { show } of lists) {
                await each.evaluate(show);
                await framesDone(each);
              }
              await each.evaluate(hideBoth);
              await framesDone(each);
            }
            before = await listStates(page);
            assert.deepEqual(before, await listStates(eagerPage), 'the lists as first shown');
          }

          for (const step of changes[entry.change]) {
            for (const each of [eagerPage, page]) await each.evaluate(step);
          }
          await settle(eagerPage);
          await settle(page);
          if (entry.shownBefore) assert.deepEqual(await listStates(page), before, 'the hidden lists wait to be drawn');
          else assert.deepEqual(await childCounts(page), [0, 0], 'the hidden lists wait to be drawn');

          if (way === 'shown') {
            // Shown by a script that reads the list in the same task, before any observer could
            // run; a list shown as a window may still move its window once it is laid out.
            const showAndRead = (each, { show, compared }) => each.evaluate(`(() => { ${show};
              return subtreeStateInPage(${JSON.stringify(compared)}); })()`);
            for (const [index, entryList] of lists.entries()) {
              const atOnce = await showAndRead(page, entryList);
              await showAndRead(eagerPage, entryList);
              for (const each of [eagerPage, page]) await framesDone(each);
              const [expected, taken] = [(await listStates(eagerPage))[index], (await listStates(page))[index]];
              assert.deepEqual(taken, expected, `${entryList.name} as shown`);
              if (!(entry.state === 'long' && index === 0)) assert.deepEqual(atOnce, taken, `${entryList.name} drawn as it is shown`);
              else assert.ok(atOnce.children.some((child) => child.attributes?.some(([name, value]) => name === 'id' && value === 'athleteList')
                && child.children.length > 2), 'the long list drawn as it is shown');
            }
          } else {
            for (const each of [eagerPage, page]) await each.evaluate(ensureBoth);
            assert.deepEqual(await listStates(page), await listStates(eagerPage), 'both lists as read');
          }
          const taken = await listStates(page);
          await page.evaluate(() => { rebuildAthleteList(); ensureAthleteList(); ensureLocalAthleteList(); });
          assert.deepEqual(await listStates(page), taken, 'a whole drawing changes nothing');
          for (const { opened } of started) assert.deepEqual(opened.pageErrors.map(String), []);
        } finally {
          for (const { opened, host, context } of started) {
            await opened.close().catch(() => {});
            await context.close().catch(() => {});
            await host.stop();
          }
        }
      });
    }
  }
});
