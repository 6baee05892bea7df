// Page-test harness: starts the test host (the front end and the page API over loopback
// HTTP against the real command table and a real data folder) and opens its pages in
// Debian's Chromium through playwright-core. Tests clean up in their `after` hooks:
// host.stop(), browser.close(), home.remove().
// Pages reach loopback only: every page opened with openPage points its web-service origin at
// a fake service on loopback (one per test process, answering as healthy unless the test
// says otherwise), and every browser context blocks and records a request to any other host;
// a test during which such a request was made fails.
import { spawn, execFile } from 'node:child_process';
import { accessSync, rmSync, constants as fsConstants } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { after, afterEach, before } from 'node:test';
import { promisify } from 'node:util';
import { chromium } from 'playwright-core';
import { startFakeWebService, webServiceOriginScript } from './fixtures/fake-web-service.mjs';

const runFile = promisify(execFile);
const appFolderName = 'no.quorvalinde.test';
// Upper bounds only (every wait ends as soon as its condition holds): generous, since the
// tests share the machine with parallel builds.
const readyTimeoutMs = 600000;
const pageTimeoutMs = 600000;
const stopTimeoutMs = 5000;

// Hosts not stopped yet. A host does not keep the test process alive; should a test forget
// to stop it, it is killed (and its own HOME removed) when the process exits.
const liveHosts = new Set();
process.once('exit', () => {
  for (const live of liveHosts) {
    process.stderr.write(`harness: a test host was not stopped; killing it (HOME ${live.home})\n`);
    live.child.kill('SIGKILL');
    if (live.ownsHome) rmSync(live.home, { recursive: true, force: true });
  }
});
const childHandles = (child) => [child, child.stdin, child.stdout, child.stderr];

export function hostBinary() {
  const buildDir = process.env.QUORVALINDE_BUILD_DIR || 'build';
  return path.resolve(buildDir, 'tests', 'host', 'quorvalinde_test_host');
}

// A fresh temporary HOME that outlives the hosts started over it; remove() deletes it.
export async function makeTempHome() {
  const home = await mkdtemp(path.join(tmpdir(), 'quorvalinde-page-'));
  return { path: home, remove: () => rm(home, { recursive: true, force: true }) };
}

function folderEnvironment(home) {
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_STATE_HOME: path.join(home, 'state'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
  };
}

function readReadyLine(child, stderrText) {
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    const fail = (why) => {
      clearTimeout(timer);
      lines.close();
      reject(new Error(`${why}\n${stderrText()}`));
    };
    const timer = setTimeout(() => fail('the test host did not get ready in time'), readyTimeoutMs);
    child.once('exit', (code, signal) => fail(`the test host ended before it was ready (${signal ?? code})`));
    child.once('error', (failure) => fail(`the test host could not be started: ${failure.message}`));
    lines.once('line', (line) => {
      clearTimeout(timer);
      child.removeAllListeners('exit');
      child.removeAllListeners('error');
      lines.close();
      try {
        const ready = JSON.parse(line);
        if (!Number.isInteger(ready.port) || typeof ready.token !== 'string') throw new Error('bad fields');
        resolve(ready);
      } catch (failure) {
        reject(new Error(`unexpected ready line from the test host: ${line}`));
      }
    });
  });
}

// Starts the test host over `home` (a path), or over a fresh temporary HOME that stop()
// removes. Answers {url, token, home, dataFolder, dbPath, stderr, exitCode, stop(), state(),
// setDialogs(list), closeWindow(label), emit(event, payload), request(path, init)}.
export async function startHost({ home } = {}) {
  const ownsHome = !home;
  const homePath = home ?? (await mkdtemp(path.join(tmpdir(), 'quorvalinde-page-')));
  let stderr = '';
  const child = spawn(hostBinary(), [], {
    env: folderEnvironment(homePath),
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.once('close', resolve));

  let ready;
  try {
    ready = await readReadyLine(child, () => stderr);
  } catch (failure) {
    child.kill('SIGKILL');
    await exited;
    if (ownsHome) await rm(homePath, { recursive: true, force: true });
    throw failure;
  }
  child.stdout.resume();  // nothing more is expected; keep the pipe drained
  const live = { child, home: homePath, ownsHome };
  liveHosts.add(live);
  for (const handle of childHandles(child)) handle.unref?.();

  const url = `http://127.0.0.1:${ready.port}`;
  const dataFolder = path.join(homePath, 'data', appFolderName);
  let stopping = null;

  async function request(route, init = {}) {
    const headers = { 'x-quorvalinde-token': ready.token, ...(init.headers ?? {}) };
    return fetch(url + route, { ...init, headers });
  }
  async function control(route, body) {
    const response = await request(route, body === undefined ? {} : {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(body),
    });
    const text = await response.text();
    if (!response.ok) throw new Error(`${route} answered ${response.status}: ${text}`);
    return JSON.parse(text);
  }

  return {
    url,
    port: ready.port,
    token: ready.token,
    home: homePath,
    dataFolder,
    dbPath: path.join(dataFolder, 'quorvalinde.db'),
    get stderr() { return stderr; },
    // The exit code once the host has ended (null while it runs or when it was killed).
    get exitCode() { return child.exitCode; },
    request,
    state: () => control('/__test/state'),
    setDialogs: (list) => control('/__test/dialogs', list),
    closeWindow: (label) => control('/__test/close-window', { label }),
    emit: (event, payload = null) => control('/__test/emit', { event, payload }),
    // Ends the host (standard input closed; SIGKILL if it does not end in time) and
    // removes the HOME it made itself.
    stop() {
      stopping ??= (async () => {
        for (const handle of childHandles(child)) handle.ref?.();
        if (child.exitCode === null && child.signalCode === null) {
          child.stdin.end();
          const timer = setTimeout(() => child.kill('SIGKILL'), stopTimeoutMs);
          await exited;
          clearTimeout(timer);
        }
        if (ownsHome) await rm(homePath, { recursive: true, force: true });
        liveHosts.delete(live);
      })();
      return stopping;
    },
  };
}

function chromiumOnPath() {
  for (const folder of (process.env.PATH ?? '').split(path.delimiter)) {
    if (!folder) continue;
    const candidate = path.join(folder, 'chromium');
    try {
      accessSync(candidate, fsConstants.X_OK);
      return candidate;
    } catch {
      // not here
    }
  }
  throw new Error('chromium was not found on PATH (scripts/install-deps.sh installs it)');
}

const loopbackHosts = new Set(['127.0.0.1', 'localhost', '[::1]', '::1']);
// Requests to anything but loopback, in the order the pages tried them; each test that ends
// with one recorded fails (and the list is emptied for the next test).
const outsideRequests = [];

function reachesOutside(url) {
  const protocol = url.protocol;
  if (!['http:', 'https:', 'ws:', 'wss:'].includes(protocol)) return false;
  return !loopbackHosts.has(url.hostname);
}

// Answers and forgets the outside requests recorded so far (for a test that makes one on purpose).
export function takeOutsideRequests() {
  return outsideRequests.splice(0, outsideRequests.length);
}

afterEach(() => {
  const seen = takeOutsideRequests();
  if (seen.length) throw new Error(`a page tried to reach beyond loopback: ${seen.join(', ')}`);
});

// Blocks and records every request of `context` to a host that is not loopback, and points
// the web-service origin of its pages at the shared fake service (a page's own init script,
// added later, may name another).
async function sealContext(context) {
  context.setDefaultTimeout(pageTimeoutMs);
  context.setDefaultNavigationTimeout(pageTimeoutMs);
  await context.addInitScript({ content: webServiceOriginScript((await defaultWebService()).origin) });
  await context.route(reachesOutside, (route) => {
    outsideRequests.push(route.request().url());
    return route.abort('blockedbyclient');
  });
  await context.routeWebSocket(reachesOutside, (socket) => {
    outsideRequests.push(socket.url());
    return socket.close();
  });
  return context;
}

// Debian's Chromium, headless. The sandbox stays on except for root, where Chromium cannot
// use it (Playwright then adds --no-sandbox). Every context it makes is sealed to loopback;
// host names other than localhost do not even resolve.
export async function launchBrowser() {
  const browser = await launchChromium();
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => sealContext(await newContext(options));
  browser.newPage = async (options) => {
    const context = await browser.newContext(options);
    const page = await context.newPage();
    page.once('close', () => { context.close().catch(() => {}); });
    return page;
  };
  return browser;
}

// The fake web service every page of this test process is pointed at unless its test names
// another origin; it answers the health check and the calendar as a healthy service does.
let sharedWebService = null;
export async function defaultWebService() {
  sharedWebService ??= (async () => {
    const service = await startFakeWebService();
    service.answer('/api/health.php', { status: 200, body: { status: 'ok' } });
    service.answer('/api/nsf-events.php', { status: 200, body: { items: [] } });
    service.unref();
    return service;
  })();
  return sharedWebService;
}

function launchChromium() {
  return chromium.launch({
    timeout: pageTimeoutMs,
    executablePath: chromiumOnPath(),
    headless: true,
    chromiumSandbox: process.getuid?.() !== 0,
    args: [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE localhost , EXCLUDE 127.0.0.1',
    ],
  });
}

async function pageApiScript(host, label) {
  const query = new URLSearchParams({ label, token: host.token });
  const response = await fetch(`${host.url}/__bridge/page-api.js?${query}`);
  if (!response.ok) throw new Error(`page-api.js answered ${response.status}: ${await response.text()}`);
  const script = await response.text();
  // As the desktop shell places it only into its own pages, the page API is set up only in
  // documents of the host's origin (not in about:blank or another site).
  return `if (location.origin === ${JSON.stringify(host.url)}) {\n${script}\n}`;
}

// Opens a page of the host in a window labelled `label`. `target` is a browser (a new
// context is made for the page and closed with it) or a context (pages of one context share
// localStorage, as the program's two windows do). Answers {page, context, pageErrors,
// consoleMessages, close()}; `path` null opens nothing yet. The page's web-service origin is
// `webServiceOrigin`, by default the shared fake service of its context (defaultWebService());
// a test that wants other answers passes the origin of its own service.
// Starts one host and one browser for the surrounding suite and stops both after it;
// with `mainPage` ({label, path, url}) it also opens that page and waits until it has
// loaded (and reached `url`, a glob, when given). `assign(host, browser, main)` hands them to
// the suite's own variables.
export function useHostAndBrowser(assign, { hostOptions = {}, mainPage } = {}) {
  let host;
  let browser;
  let main;
  before(async () => {
    host = await startHost(hostOptions);
    browser = await launchBrowser();
    if (mainPage) {
      main = await openPage(browser, host, { label: mainPage.label ?? 'main', path: mainPage.path });
      if (mainPage.url) await main.page.waitForURL(mainPage.url);
      await main.page.waitForLoadState('load');
    }
    assign(host, browser, main);
  });
  after(async () => {
    await main?.close();
    await browser?.close();
    await host?.stop();
  });
}

export async function openPage(target, host, { label = 'main', path: pagePath = '/', webServiceOrigin } = {}) {
  const ownsContext = typeof target.newContext === 'function';
  const context = ownsContext ? await target.newContext() : target;
  const page = await context.newPage();
  const opened = {
    page,
    context,
    pageErrors: [],
    consoleMessages: [],
    async close() {
      if (ownsContext) await context.close();
      else await page.close();
    },
  };
  page.on('pageerror', (failure) => opened.pageErrors.push(failure));
  page.on('console', (message) => opened.consoleMessages.push({ type: message.type(), text: message.text() }));
  try {
    await page.addInitScript({ content: await pageApiScript(host, label) });
    if (webServiceOrigin) await page.addInitScript({ content: webServiceOriginScript(webServiceOrigin) });
    if (pagePath !== null) await page.goto(host.url + pagePath);
  } catch (failure) {
    await opened.close();
    throw failure;
  }
  return opened;
}

// Runs sql with the sqlite3 command-line tool on dbPath and answers its output.
export async function sqlite(dbPath, sql) {
  // The host may be committing as the tool reads: the tool then waits for the lock, as the
  // program's own connections do, instead of failing at once with "database is locked".
  const { stdout } = await runFile('sqlite3', ['-batch', '-bail', '-cmd', '.timeout 5000', dbPath, sql]);
  return stdout.trimEnd();
}
