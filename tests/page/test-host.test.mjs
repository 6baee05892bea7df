// The test host's own behaviour that page tests rely on: events reach exactly the pages
// that listen, in order, as data; close requests run the windows' real hooks; the bridge
// refuses foreign origins and unknown windows and answers malformed requests as the shell
// does; dialog scripts are checked; and a host
// restarted over the same HOME finds the data it left.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, makeTempHome, openPage, sqlite, startHost, useHostAndBrowser } from './harness.mjs';

async function listenIn(page, event) {
  await page.evaluate(async (event) => {
    window.__seen = [];
    window.__unlisten = await quorvalindeDesktop.listen(event, (e) => window.__seen.push(e));
  }, event);
}

const seenIn = (page) => page.evaluate(() => window.__seen);

describe('test host', () => {
  let host;
  let browser;
  useHostAndBrowser((h, b) => { host = h; browser = b; });

  test('an event reaches every listening page in order, and none after unlisten', async () => {
    const context = await browser.newContext();
    try {
      const main = await openPage(context, host, { label: 'main', path: '/stevne-demo.html' });
      const board = await openPage(context, host, { label: 'storskjerm', path: '/storskjerm.html' });
      const quiet = await openPage(context, host, { label: 'main', path: '/stevne-demo.html' });
      await listenIn(main.page, 'demo-event');
      await listenIn(board.page, 'demo-event');
      await listenIn(quiet.page, 'other-event');

      const payloads = [{ n: 1, text: '<b>ikke markup</b>' }, { n: 2 }, { n: 3, list: [1, 'to'] }];
      for (const payload of payloads) await host.emit('demo-event', payload);
      for (const { page } of [main, board]) {
        await page.waitForFunction(() => window.__seen.length === 3);
        const seen = await seenIn(page);
        assert.deepEqual(seen.map((e) => e.payload), payloads);
        assert.ok(seen.every((e) => e.event === 'demo-event'));
      }
      assert.deepEqual(await seenIn(quiet.page), []);

      await main.page.evaluate(() => window.__unlisten());
      await host.emit('demo-event', { n: 4 });
      await board.page.waitForFunction(() => window.__seen.length === 4);
      assert.equal((await seenIn(main.page)).length, 3);
      for (const opened of [main, board, quiet]) assert.deepEqual(opened.pageErrors.map(String), []);
    } finally {
      await context.close();
    }
  });

  test('close requests run the windows\' own hooks', async () => {
    assert.deepEqual(await host.closeWindow('storskjerm'), { vetoed: true });
    let state = await host.state();
    assert.deepEqual(state.windows.storskjerm, { visible: false, closed: false, calls: ['hide'] });
    assert.deepEqual(state.exitRequests, []);

    assert.deepEqual(await host.closeWindow('main'), { vetoed: false });
    state = await host.state();
    assert.equal(state.windows.main.closed, true);
    assert.deepEqual(state.exitRequests, [0]);
    await assert.rejects(host.closeWindow('nope'), /400/);
  });

  test('the bridge refuses a foreign origin or an unknown window, and runs nothing', async (t) => {
    const before = (await host.state()).invocations;
    const cases = [
      { name: 'foreign origin', label: 'main', headers: { origin: 'http://127.0.0.2:9' } },
      { name: 'unknown window', label: 'tredje', headers: {} },
      { name: 'no window label', label: undefined, headers: {} },
    ];
    for (const [index, { name, label, headers }] of cases.entries()) {
      await t.test(name, async () => {
        const message = { pageId: `refused${index}`, kind: 'invoke', id: 1, label, cmd: 'local_database_path', args: {} };
        const response = await host.request('/__bridge/invoke', {
          method: 'POST', headers: { 'content-type': 'application/json', ...headers }, body: JSON.stringify(message),
        });
        assert.equal(response.status, 200);
        assert.deepEqual(await response.json(), {
          pageId: `refused${index}`, kind: 'reply', id: 1, ok: false, error: 'Command local_database_path not allowed',
        });
      });
    }
    assert.deepEqual((await host.state()).invocations, before);
  });

  test('a malformed request is answered as the shell answers it, and one without its id gets no reply', async (t) => {
    const before = (await host.state()).invocations;
    const head = '{"pageId":"raw","kind":"invoke","id":4,"label":"main",';
    const cases = [
      { name: 'a lone surrogate', body: `${head}"cmd":"local_database_path","args":{"a":"x\\ud83d"}}`,
        error: /^invalid args `a` for command `local_database_path`: parse error at line 1, column \d+: .*surrogate/ },
      { name: 'a kind that is no text', body: '{"pageId":"raw","kind":[],"id":4,"label":"main","cmd":"local_database_path"}',
        error: /^invalid request for command `local_database_path`: field `kind`: invalid type: sequence, expected a string$/ },
      { name: 'a repeated member', body: `${head}"cmd":"local_database_path","args":{"a":1,"a":2}}`,
        error: /^invalid args `a` for command `local_database_path`: duplicate field `a`$/ },
      { name: 'nesting past the limit', body: `${head}"cmd":"local_database_path","args":{"a":${'['.repeat(600)}${']'.repeat(600)}}}`,
        error: /^invalid args `a` for command `local_database_path`: nesting deeper than 512 levels$/ },
      { name: 'no request id', body: '{"pageId":"raw","kind":"invoke","label":"main","cmd":"local_database_path"}', status: 400 },
    ];
    for (const { name, body, error, status = 200 } of cases) {
      await t.test(name, async () => {
        const response = await host.request('/__bridge/invoke', {
          method: 'POST', headers: { 'content-type': 'application/json' }, body,
        });
        assert.equal(response.status, status);
        if (status !== 200) return;
        const reply = await response.json();
        assert.deepEqual({ ...reply, error: undefined }, { pageId: 'raw', kind: 'reply', id: 4, ok: false, error: undefined });
        assert.match(reply.error, error);
      });
    }
    assert.deepEqual((await host.state()).invocations, before);
  });

  test('a dialog script is checked before it is taken', async (t) => {
    const cases = [
      { list: { kind: 'ask' }, error: /forventet en liste/ },
      { list: [{ kind: 'print', path: null }], error: /ukjent dialogtype "print"/ },
      { list: [{ kind: 'save' }], error: /mangler "path"/ },
    ];
    for (const { list, error } of cases) {
      await t.test(JSON.stringify(list), async () => {
        await assert.rejects(host.setDialogs(list), (failure) => /400/.test(failure.message) && error.test(failure.message));
      });
    }
    assert.deepEqual(await host.setDialogs([{ kind: 'save', path: '/tmp/x.db' }, { kind: 'ask', answer: true }]),
      { dialogsLeft: 2 });
    assert.equal((await host.state()).dialogsLeft, 2);
    assert.deepEqual(await host.setDialogs([]), { dialogsLeft: 0 });
  });
});

test('a host restarted over the same HOME finds the database it left', async (t) => {
  const home = await makeTempHome();
  t.after(() => home.remove());
  const first = await startHost({ home: home.path });
  t.after(() => first.stop());
  await first.stop();
  assert.equal(first.exitCode, 0, 'the host ends by itself when its standard input closes');
  await sqlite(first.dbPath, "CREATE TABLE restart_marker(note TEXT); INSERT INTO restart_marker VALUES ('beholdt');");

  const second = await startHost({ home: home.path });
  t.after(() => second.stop());
  assert.equal(second.dbPath, first.dbPath);
  assert.equal(await sqlite(second.dbPath, 'SELECT note FROM restart_marker;'), 'beholdt');
  await second.stop();
  assert.equal(second.exitCode, 0);
});
