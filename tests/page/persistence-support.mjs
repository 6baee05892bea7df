// Helpers of the persistence page tests: opening stevne-demo.html over seeded web storage,
// recording (and, where a test asks, holding or failing) the commands the page sends over
// the test host's bridge, waiting until the page's write queue is idle, and reading what a
// subtree of the page shows as plain data.
import { after, before } from 'node:test';
import { openPage, useHostAndBrowser } from './harness.mjs';

// The commands of the persistence script; other features of the page send their own.
const persistenceCommands = new Set(['load_local_app_state', 'save_local_app_state', 'save_local_app_changes']);

// Records every page command except the framework's own (plugin:…). `answer(message)` may
// return {error} to reject the call without sending it on, or a promise to hold it.
// `overlapped` tells whether a database write started while another was still unanswered.
export async function recordCommands(page, answer = () => null) {
  const calls = [];
  let inFlight = 0;
  let overlapped = false;
  await page.route('**/__bridge/invoke', async (route) => {
    const message = route.request().postDataJSON();
    if (String(message.cmd).startsWith('plugin:')) return route.continue();
    calls.push({ cmd: message.cmd, args: message.args });
    const counted = message.cmd.startsWith('save_local_app_');
    if (counted) inFlight += 1;
    if (inFlight > 1) overlapped = true;
    try {
      const decided = await answer(message);
      if (decided && decided.error !== undefined) {
        return await route.fulfill({
          contentType: 'application/json',
          body: JSON.stringify({ pageId: message.pageId, kind: 'reply', id: message.id, ok: false, error: decided.error }),
        });
      }
      const response = await route.fetch();
      return await route.fulfill({ response });
    } catch (error) {
      // A test that ends closes its page; a request still on its way then has nowhere to go.
      if (page.isClosed() || /disposed|has been closed/.test(String(error?.message))) return undefined;
      throw error;
    } finally {
      if (counted) inFlight -= 1;
    }
  });
  return {
    calls,
    get overlapped() { return overlapped; },
    names: () => calls.filter((call) => persistenceCommands.has(call.cmd)).map((call) => call.cmd),
    saves: () => calls.filter((call) => call.cmd.startsWith('save_local_app_')),
    clear: () => { calls.length = 0; },
  };
}

// Opens stevne-demo.html in a window labelled `label`. `storage` (key -> text) is written to
// web storage first, on a plain resource of the same origin; `init` runs before the page's
// scripts; `answer` is handed to recordCommands; `beforeLoad(page)` runs last before the page
// loads (to install a clock, for example). Waits for hydration and the write queue.
export async function openStevne(target, host, { label = 'main', storage = null, init = null, answer, wait = true, beforeLoad = null } = {}) {
  const opened = await openPage(target, host, { label, path: null });
  if (storage) {
    await opened.page.goto(`${host.url}/release-notes.json`);
    await opened.page.evaluate((entries) => {
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, storage);
  }
  if (init) await opened.page.addInitScript(init);
  opened.commands = await recordCommands(opened.page, answer);
  opened.warnings = () => opened.consoleMessages.filter((entry) => entry.type === 'warning').map((entry) => entry.text);
  if (beforeLoad) await beforeLoad(opened.page);
  await opened.page.goto(`${host.url}/stevne-demo.html`);
  if (wait) await settle(opened.page);
  return opened;
}

// Waits for hydration and then until the write queue stays idle.
export async function settle(page) {
  await page.evaluate(async () => {
    await window.quorvalindeStateReady;
    let seen;
    do {
      seen = sqliteWrite;
      await seen;
      await new Promise((resolve) => setTimeout(resolve, 20));
    } while (seen !== sqliteWrite);
  });
}

// Runs in the page (page.evaluate(installFullSnapshot)): publishes window.fullSnapshot(), the
// full comparison's side of the write path. It indexes a whole snapshot of the state as sent,
// made from copies of the records, so that the keys filled into them are filled by the full
// path while the page's own records (and the stored form of the NSF baselines the write may
// keep) are left for the write. The index goes to the change computation's diff.
export function installFullSnapshot() {
  const tables = ['athletes', 'events', 'registrations', 'drafts', 'results'];
  window.fullSnapshot = () => {
    const lists = tables.map(sqliteCollection);
    const originals = lists.map((list) => list.slice());
    const pairs = sqliteBaselinePairs;
    lists.forEach((list, at) => replaceSqliteList(list, structuredClone(originals[at])));
    try {
      return window.stevneLocalStateChanges.snapshot(sqliteStateSnapshot(), null, null);
    } finally {
      lists.forEach((list, at) => replaceSqliteList(list, originals[at]));
      sqliteBaselinePairs = pairs;
    }
  };
}

// Records every blocking message of `page`; confirms are answered from `answers` (yes when
// none is queued).
export function recordDialogs(page) {
  const seen = [];
  const answers = [];
  page.on('dialog', async (dialog) => {
    seen.push(dialog.message());
    if (dialog.type() === 'confirm') await (answers.length && !answers.shift() ? dialog.dismiss() : dialog.accept());
    else await dialog.accept();
  });
  return { seen, answerNext: (value) => answers.push(value), clear: () => { seen.length = 0; } };
}

export function event(id, extra = {}) {
  return { id, internalName: `Stevne ${id}`, externalName: '', organizer: '', time: '', active: true, ...extra };
}

// A promise with its resolve function, for holding a command until the test releases it.
export function gate() {
  let open;
  const promise = new Promise((resolve) => { open = resolve; });
  return { promise, open };
}

// One host, one browser and one stevne-demo.html page (opened with `options` as openStevne
// takes them) for the surrounding suite; the page closes before the host and the browser stop.
// `assign({host, browser, opened})` hands them to the suite once the page has loaded.
export function useStevnePage(assign, options = {}) {
  let host;
  let browser;
  let opened;
  after(async () => { await opened?.close(); });
  useHostAndBrowser((h, b) => { host = h; browser = b; });
  before(async () => {
    opened = await openStevne(browser, host, options);
    assign({ host, browser, opened });
  });
}

// A small deterministic generator, so a failing sequence can be replayed from its seed. It uses
// nothing outside itself, so a page can be given it as text (`String(randomSource)`).
export function randomSource(seed) {
  let value = seed >>> 0;
  const next = () => {
    value = (value + 0x6d2b79f5) >>> 0;
    let t = value;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return { next, below: (count) => Math.floor(next() * count), chance: (p) => next() < p };
}

// Runs in the page: everything a user and a test can see of a subtree (elements with their
// attributes, texts, and the live state of controls and of `hidden`), as plain data. Attributes
// are compared by name, not by the order they were set in, and an empty class attribute (what
// removing an element's last class leaves) counts as no class.
export function subtreeState(selector) {
  const controls = ['INPUT', 'SELECT', 'TEXTAREA', 'OUTPUT', 'BUTTON'];
  const walk = (node) => {
    if (node.nodeType === Node.TEXT_NODE) return node.data;
    if (node.nodeType !== Node.ELEMENT_NODE) return null;
    const state = { tag: node.tagName, attributes: [...node.attributes].filter((attribute) => attribute.name !== 'class' || attribute.value !== '')
        .map((attribute) => [attribute.name, attribute.value]).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)),
      hidden: node.hidden, inert: node.inert, tabIndex: node.tabIndex };
    if (controls.includes(node.tagName)) {
      Object.assign(state, { value: node.value, disabled: node.disabled });
      if (node.tagName === 'INPUT') Object.assign(state, { checked: node.checked });
      if (node.tagName === 'SELECT') Object.assign(state, { selectedIndex: node.selectedIndex });
    }
    state.children = [...node.childNodes].map(walk).filter((child) => child !== null);
    return state;
  };
  const root = document.querySelector(selector);
  return root ? walk(root) : null;
}
