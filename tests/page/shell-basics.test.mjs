// The page API as the pages see it in the test host: the start page's redirect, the
// version and window label, command refusals, a command round trip against the real data
// folder, and the token that guards the bridge.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { launchBrowser, openPage, sqlite, startHost, useHostAndBrowser } from './harness.mjs';

// Runs fn(...args) in the page; answers {ok, value} or {ok:false, error, type} so that the
// rejection's exact value can be checked.
function settle(page, body, arg) {
  return page.evaluate(async ({ body, arg }) => {
    const run = new Function('arg', `return (async () => { ${body} })();`);
    try {
      return { ok: true, value: await run(arg) };
    } catch (failure) {
      return { ok: false, error: failure, type: typeof failure };
    }
  }, { body, arg });
}

describe('page API in the test host', () => {
  let host;
  let browser;
  let main;
  useHostAndBrowser((h, b, m) => { host = h; browser = b; main = m; }, { mainPage: { path: '/', url: '**/stevne-demo.html' } });

  test('opening / ends on stevne-demo.html without keeping the redirect in the history', async () => {
    const { page } = main;
    assert.equal(new URL(page.url()).pathname, '/stevne-demo.html');
    // The browser's own list of entries (a new tab starts on about:blank).
    const cdp = await page.context().newCDPSession(page);
    const { entries, currentIndex } = await cdp.send('Page.getNavigationHistory');
    await cdp.detach();
    const ours = entries.filter((entry) => entry.url.startsWith(host.url)).map((entry) => new URL(entry.url).pathname);
    assert.deepEqual(ours, ['/stevne-demo.html'], 'the redirect page left no entry');
    assert.equal(currentIndex, entries.length - 1);
    assert.equal(await page.evaluate(() => history.length), entries.length);
    assert.deepEqual(main.pageErrors.map(String), []);
  });

  test('getVersion answers the program version and windowLabel the label asked for', async (t) => {
    for (const label of ['main', 'storskjerm']) {
      await t.test(label, async () => {
        const opened = label === 'main' ? main : await openPage(browser, host, { label, path: '/storskjerm.html' });
        try {
          const seen = await settle(opened.page, `return { version: await quorvalindeDesktop.getVersion(),
            label: quorvalindeDesktop.windowLabel };`);
          assert.deepEqual(seen, { ok: true, value: { version: '0.229.0', label } });
        } finally {
          if (opened !== main) await opened.close();
        }
      });
    }
  });

  test('refusals reject with exactly the plain error text', async (t) => {
    const cases = [
      { command: 'no_such', error: 'Command no_such not found' },
      { command: 'plugin:window|show', error: 'Command plugin:window|show not allowed' },
      { command: 'plugin:dialog|open', error: 'Command plugin:dialog|open not allowed' },
    ];
    for (const { command, error } of cases) {
      await t.test(command, async () => {
        const seen = await settle(main.page, 'return await quorvalindeDesktop.invoke(arg, {});', command);
        assert.deepEqual(seen, { ok: false, error, type: 'string' });
      });
    }
    // A refused framework call changed no window.
    const { windows } = await host.state();
    assert.equal(windows.storskjerm.visible, false);
    assert.deepEqual(windows.storskjerm.calls, []);
    assert.deepEqual(windows.main.calls, []);
  });

  test('local_database_path answers the data folder\'s quorvalinde.db, a working database', async () => {
    const seen = await settle(main.page, 'return await quorvalindeDesktop.invoke("local_database_path");');
    assert.deepEqual(seen, { ok: true, value: host.dbPath });
    assert.equal(host.dbPath, `${host.home}/data/no.quorvalinde.test/quorvalinde.db`);
    assert.ok(existsSync(host.dbPath));
    assert.equal(await sqlite(host.dbPath, 'PRAGMA integrity_check;'), 'ok');
  });

  test('a call is written once when it is made: what is sent is never read back, and later changes are not sent', async (t) => {
    await t.test('one write, no read-back, the text posted is the arguments as they were', async () => {
      const seen = await main.page.evaluate(async () => {
        const { stringify, parse } = JSON;
        const written = [];
        const readBack = [];
        const posted = [];
        const realFetch = window.fetch;
        JSON.stringify = function (value, ...rest) {
          if (value && value.kind === 'invoke') written.push(value.cmd);
          return stringify.call(JSON, value, ...rest);
        };
        JSON.parse = function (text, ...rest) {
          if (typeof text === 'string' && text.includes('"kind":"invoke"')) readBack.push(text.length);
          return parse.call(JSON, text, ...rest);
        };
        window.fetch = function (url, init) {
          if (String(url).endsWith('/__bridge/invoke')) posted.push(init.body);
          return realFetch.call(window, url, init);
        };
        try {
          const args = { list: [{ name: 'Åse \u{1F3AF}' }, 1.5, null], nested: { deep: [[['x']]] } };
          const expected = stringify(args);
          const call = quorvalindeDesktop.invoke('local_database_path', args);
          // Changed while the call is on its way: the message already holds the old values.
          args.list.push('etter');
          args.nested.deep = 'endret';
          await call;
          return { written, readBack, posted: posted.map((body) => parse(body)), expected: parse(expected) };
        } finally {
          JSON.stringify = stringify;
          JSON.parse = parse;
          window.fetch = realFetch;
        }
      });
      assert.deepEqual(seen.written, ['local_database_path']);
      assert.deepEqual(seen.readBack, []);
      assert.equal(seen.posted.length, 1);
      assert.deepEqual(seen.posted[0].args, seen.expected);
      assert.deepEqual({ ...seen.posted[0], args: undefined },
        { pageId: seen.posted[0].pageId, kind: 'invoke', id: seen.posted[0].id, label: 'main', cmd: 'local_database_path', args: undefined });
    });

    await t.test('arguments that cannot be written refuse the call and send nothing', async () => {
      const before = (await host.state()).invocations;
      const cases = [
        ['a cycle', 'const args = {}; args.self = args; return await quorvalindeDesktop.invoke("local_database_path", args);', /circular/i],
        ['a BigInt', 'return await quorvalindeDesktop.invoke("local_database_path", { n: 1n });', /BigInt/],
      ];
      for (const [name, body, error] of cases) {
        const seen = await settle(main.page, body);
        assert.equal(seen.ok, false, name);
        assert.equal(seen.type, 'string', name);
        assert.match(seen.error, error, name);
      }
      assert.deepEqual((await host.state()).invocations, before);
      // The page API goes on answering.
      assert.deepEqual(await settle(main.page, 'return await quorvalindeDesktop.invoke("local_database_path");'),
        { ok: true, value: host.dbPath });
    });
  });

  test('a bridge or control request without the right token is refused and runs nothing', async (t) => {
    const before = (await host.state()).invocations;
    const message = JSON.stringify({ pageId: 'p1', kind: 'invoke', id: 1, label: 'main', cmd: 'plugin:event|listen',
      args: { event: 'x', handler: 1 } });
    const post = { method: 'POST', headers: { 'content-type': 'application/json' }, body: message };
    const query = `label=main&page=p1&token=${host.token}`;
    const cases = [
      { name: 'invoke without a token', route: '/__bridge/invoke', init: post },
      { name: 'invoke with a wrong token', route: '/__bridge/invoke',
        init: { ...post, headers: { ...post.headers, 'x-quorvalinde-token': host.token.replace(/.$/, (c) => (c === '0' ? '1' : '0')) } } },
      { name: 'invoke with the token only in the query', route: `/__bridge/invoke?${query}`, init: post },
      { name: 'page API script without a token', route: '/__bridge/page-api.js?label=main' },
      { name: 'event stream without a token', route: '/__bridge/events?label=main&page=p1' },
      { name: 'test state without a token', route: '/__test/state' },
      { name: 'test state with the token only in the query', route: `/__test/state?token=${host.token}` },
      { name: 'dialog script without a token', route: '/__test/dialogs',
        init: { method: 'POST', body: '[{"kind":"ask","answer":true}]' } },
      { name: 'close request without a token', route: '/__test/close-window',
        init: { method: 'POST', body: '{"label":"main"}' } },
    ];
    for (const { name, route, init } of cases) {
      await t.test(name, async () => {
        const response = await fetch(host.url + route, init);
        assert.equal(response.status, 403);
        assert.doesNotMatch(await response.text(), /pageId/);
      });
    }
    const state = await host.state();
    assert.deepEqual(state.invocations, before, 'no refused request reached a command');
    assert.equal(state.windows.main.closed, false);
    assert.equal(state.dialogsLeft, 0);
    assert.deepEqual(state.exitRequests, []);
  });
});
