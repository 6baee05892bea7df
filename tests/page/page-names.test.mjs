// The page's foundation as the feature scripts meet it: every name a script takes from another
// is defined once the whole page has loaded (or is listed as a feature not built yet, and then
// really absent), the lookup fails loudly naming a name nobody defines, and the shared web
// storage read gives the default for a stored copy that cannot be used.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, useHostAndBrowser } from './harness.mjs';
import { startFakeWebService, webServiceOriginScript } from './fixtures/fake-web-service.mjs';

describe('names shared between the page scripts', () => {
  let host;
  let browser;
  let service;
  before(async () => { service = await startFakeWebService(); });
  after(async () => { await service?.close(); });
  useHostAndBrowser((h, b) => { host = h; browser = b; });

  async function openDocument({ extraScript } = {}) {
    const opened = await openPage(browser, host, { path: null });
    await opened.page.addInitScript({ content: webServiceOriginScript(service.origin) });
    if (extraScript) {
      // The document as served, with one more classic script at the end of the body.
      await opened.page.route('**/stevne-demo.html', async (route) => {
        const response = await route.fetch();
        const text = (await response.text()).replace('</body>', `<script>${extraScript}</script>\n</body>`);
        await route.fulfill({ response, body: text });
      });
    }
    await opened.page.goto(`${host.url}/stevne-demo.html`);
    await opened.page.waitForLoadState('load');
    return opened;
  }

  test('every name a script takes is defined on the loaded page, unless its feature is not built yet', async () => {
    const opened = await openDocument();
    try {
      const { declared, notBuilt } = await opened.page.evaluate(() => ({
        declared: quorvalindePage.declaredTakes(),
        notBuilt: quorvalindePage.namesOfFeaturesNotBuilt(),
      }));
      assert.ok(Object.keys(declared).length > 0, 'the page scripts declare what they take');
      // `typeof` in the page's global code sees window properties and top-level declarations.
      const isDefined = (name) => opened.page.evaluate(`typeof ${name} !== "undefined"`);
      const missing = [];
      for (const [script, names] of Object.entries(declared)) {
        for (const name of names) {
          if (!notBuilt.includes(name) && !(await isDefined(name))) missing.push(`${script}: ${name}`);
        }
      }
      assert.deepEqual(missing, [], 'names taken that no script defines');
      const builtAfterAll = [];
      for (const name of notBuilt) if (await isDefined(name)) builtAfterAll.push(name);
      assert.deepEqual(builtAfterAll, [], 'defined now: remove them from the names of features not built yet');
      assert.deepEqual(opened.pageErrors.map(String), []);
    } finally {
      await opened.close();
    }
  });

  test('a script that takes a name no script defines fails when the page has loaded, naming it', async () => {
    const opened = await openDocument({
      extraScript: 'quorvalindePage.takes("late-feature.js", ["eventDatabse", "eventDatabase"]);',
    });
    try {
      // The error is reported on DOMContentLoaded; its report may reach the test a little later.
      await opened.page.waitForFunction(() => document.readyState === 'complete');
      for (let tries = 0; opened.pageErrors.length === 0 && tries < 100; tries += 1) {
        await opened.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
      }
      const messages = opened.pageErrors.map((failure) => failure.message);
      assert.equal(messages.length, 1, messages.join('\n'));
      assert.match(messages[0], /late-feature\.js: eventDatabse/);
      assert.doesNotMatch(messages[0], /eventDatabase\b/);
    } finally {
      await opened.close();
    }
  });

  test('the lookup reads live values, allows only what it may, and names what it refuses', async () => {
    const opened = await openDocument();
    try {
      const seen = await opened.page.evaluate(() => {
        const outcome = (read) => {
          try {
            const value = read();
            return { value: value === undefined ? 'undefined' : value };
          } catch (failure) {
            return { error: failure.message };
          }
        };
        const names = quorvalindePage.takes('probe.js', ['activeEventId', 'quorvalindeWebServiceOrigin',
          'simulertNsfRegister', 'activeEvnetId']);
        const before = names.read('activeEventId');
        activeEventId = 'live-id';
        const after = names.read('activeEventId');
        activeEventId = before;
        return {
          letBinding: after,
          windowProperty: outcome(() => names.read('quorvalindeWebServiceOrigin')).value === window.quorvalindeWebServiceOrigin,
          notBuiltRead: outcome(() => names.read('simulertNsfRegister')),
          notBuiltCall: outcome(() => names.call('simulertNsfRegister', 1, 2)),
          notBuiltPresent: names.present('simulertNsfRegister'),
          misspelt: outcome(() => names.read('activeEvnetId')),
          undeclared: outcome(() => names.read('eventDatabase')),
          notAName: outcome(() => quorvalindePage.takes('probe.js', ['alert(1)'])),
        };
      });
      assert.deepEqual(seen, {
        letBinding: 'live-id',
        windowProperty: true,
        notBuiltRead: { value: 'undefined' },
        notBuiltCall: { value: 'undefined' },
        notBuiltPresent: false,
        misspelt: { error: 'probe.js reads activeEvnetId, which no script of this page defines' },
        undeclared: { error: 'probe.js reads eventDatabase without declaring it among the names it takes' },
        notAName: { error: 'probe.js: "alert(1)" is not a name' },
      });
    } finally {
      await opened.close();
    }
  });

  test('a top-level name read before a later script declares it reads as undefined, then live', async () => {
    // Three reads while the document loads: before any script declares the name, inside the
    // declaring script before its `let` has run (the binding exists but is not initialised),
    // and right after it; then reads of the loaded page follow every assignment.
    const opened = await openDocument({
      extraScript: `window.lateNames = quorvalindePage.takes("late-reader.js", ["lateShared"]);
        window.lateReads = [lateNames.read("lateShared")];
        </script><script>
        lateReads.push(lateNames.read("lateShared"));
        let lateShared = "declared";
        lateReads.push(lateNames.read("lateShared"));`,
    });
    try {
      const seen = await opened.page.evaluate(() => {
        const reads = window.lateReads.map((value) => (value === undefined ? 'undefined' : value));
        lateShared = 'changed';
        reads.push(window.lateNames.read('lateShared'));
        lateShared = 'again';
        reads.push(window.lateNames.read('lateShared'));
        return reads;
      });
      assert.deepEqual(seen, ['undefined', 'undefined', 'declared', 'changed', 'again']);
      assert.deepEqual(opened.pageErrors.map(String), []);
    } finally {
      await opened.close();
    }
  });

  test('lowerCase writes every letter as the nb-NO locale does', async () => {
    const opened = await openDocument();
    try {
      const differing = await opened.page.evaluate(() => {
        const found = [];
        for (let code = 0; code <= 0xffff; code += 1) {
          const text = String.fromCharCode(code);
          if (quorvalindePage.lowerCase(text) !== text.toLocaleLowerCase('nb-NO')) found.push(code.toString(16));
        }
        for (const text of ['ÆØÅ Ærlig Ødegård ÅSE', 'ΟΔΟΣ', 'İstanbul', 'STRASSE ẞ', null, 7]) {
          if (quorvalindePage.lowerCase(text) !== quorvalindePage.textOf(text).toLocaleLowerCase('nb-NO')) found.push(String(text));
        }
        return found;
      });
      assert.deepEqual(differing, []);
    } finally {
      await opened.close();
    }
  });

  test('a stored copy that cannot be used reads as the default, with one warning per key', async () => {
    const opened = await openDocument();
    try {
      const cases = [
        { name: 'missing', stored: null, fallback: [], kind: 'list', expected: [] },
        { name: 'a list', stored: '[1,2]', fallback: [], kind: 'list', expected: [1, 2] },
        { name: 'not JSON', stored: '{', fallback: [], kind: 'list', expected: [], warns: true },
        { name: 'an object where a list belongs', stored: '{"a":1}', fallback: [], kind: 'list', expected: [], warns: true },
        { name: 'a list where an object belongs', stored: '[]', fallback: {}, kind: 'object', expected: {}, warns: true },
        { name: 'an object', stored: '{"a":1}', fallback: {}, kind: 'object', expected: { a: 1 } },
        { name: 'JSON null, accepted', stored: 'null', fallback: 'd', kind: 'any', expected: null },
      ];
      for (const entry of cases) {
        const result = await opened.page.evaluate(({ stored, fallback, kind }) => {
          const key = `quorvalinde-test-read-${Math.random()}`;
          if (stored !== null) localStorage.setItem(key, stored);
          const accepts = { list: Array.isArray, object: quorvalindePage.isPlainObject, any: undefined }[kind];
          const warnings = [];
          const warn = console.warn;
          console.warn = (text) => warnings.push(String(text));
          try {
            const first = quorvalindePage.readStored(key, fallback, accepts);
            const second = quorvalindePage.readStored(key, fallback, accepts);
            return { first, second, warnings: warnings.map((text) => text.includes(key)) };
          } finally {
            console.warn = warn;
            localStorage.removeItem(key);
          }
        }, entry);
        assert.deepEqual(result, { first: entry.expected, second: entry.expected, warnings: entry.warns ? [true] : [] },
          entry.name);
      }
    } finally {
      await opened.close();
    }
  });
});
