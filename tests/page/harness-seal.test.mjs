// The harness keeps every page on loopback: pages point at the shared fake web service by
// default, a request beyond loopback is blocked and recorded, and a test during which one was
// made fails.
import { execFile } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { defaultWebService, openPage, takeOutsideRequests, useHostAndBrowser } from './harness.mjs';

const runFile = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));

describe('pages stay on loopback', () => {
  let host;
  let browser;
  useHostAndBrowser((h, b) => { host = h; browser = b; });

  test('by default the page probes the shared fake web service', async () => {
    const service = await defaultWebService();
    service.clearRequests();
    const opened = await openPage(browser, host, { path: '/stevne-demo.html' });
    try {
      assert.equal(await opened.page.evaluate(() => window.quorvalindeWebServiceOrigin), service.origin);
      await opened.page.waitForFunction(() => document.getElementById('startDomainStatus').textContent === 'Svar OK');
      assert.ok(service.requestsTo('/api/health.php').length >= 1);
    } finally {
      await opened.close();
    }
  });

  test('requests beyond loopback are blocked and recorded, whatever their kind', async () => {
    const opened = await openPage(browser, host, { path: '/stevne-demo.html' });
    try {
      const outcomes = await opened.page.evaluate(async () => {
        const fetched = await fetch('https://quorvalinde.no/api/health.php').then(() => 'answered', () => 'refused');
        const byAddress = await fetch('http://192.0.2.10/').then(() => 'answered', () => 'refused');
        const socket = await new Promise((resolve) => {
          const ws = new WebSocket('wss://example.com/live');
          ws.onopen = () => resolve('opened');
          ws.onclose = () => resolve('closed');
          ws.onerror = () => resolve('closed');
        });
        return { fetched, byAddress, socket };
      });
      assert.deepEqual(outcomes, { fetched: 'refused', byAddress: 'refused', socket: 'closed' });
      assert.deepEqual(takeOutsideRequests().sort(),
        ['http://192.0.2.10/', 'https://quorvalinde.no/api/health.php', 'wss://example.com/live']);
    } finally {
      await opened.close();
    }
  });

  test('a test during which a page reached beyond loopback fails, naming the address', async () => {
    const fixture = path.join(here, 'fixtures', 'reaches-outside.mjs');
    // A test run of its own, not a child of this one (that would report to this runner).
    const { NODE_TEST_CONTEXT: _ignored, ...env } = process.env;
    const outcome = await runFile(process.execPath, ['--test', '--test-reporter=spec', fixture], { env })
      .then(({ stdout }) => ({ code: 0, output: stdout }), (failure) => ({ code: failure.code, output: failure.stdout + failure.stderr }));
    assert.equal(outcome.code, 1, outcome.output);
    assert.match(outcome.output, /beyond loopback: https:\/\/quorvalinde\.no\/api\/health\.php/);
  });
});
