// The page's one web-service client against a fake service on loopback: JSON in and out, the
// club token as a bearer token, the answer's `error` text or the caller's own on failure, a
// 401 expiring the session the request was made for, the time limit, the caller's abort, an
// unreachable service and a page without network. Nothing of this needs the service to be there.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startHost } from './harness.mjs';
import { openStevne } from './persistence-support.mjs';
import { absentOrigin, startFakeWebService, webServiceOriginScript } from './fixtures/fake-web-service.mjs';

// Runs one request in the page; answers {ok, status, body} or {failed, message, status, body}.
function send(page, path, options = {}) {
  return page.evaluate(async ({ path: target, options: given }) => {
    try {
      const answer = await window.quorvalindeWebService.request(target, given);
      return { ok: true, ...answer };
    } catch (failure) {
      return { failed: failure instanceof window.quorvalindeWebService.WebServiceError, message: failure.message, status: failure.status, body: failure.body };
    }
  }, { path, options });
}

describe('web-service client', () => {
  const account = { email: 'leder@klubb.no', password: 'hemmelig', token: 'tok-1', id: 7, name: 'Leder', club: { nsf_club_id: '12345', name: 'Moss PK' } };
  let host;
  let browser;
  let service;
  let opened;
  before(async () => {
    service = await startFakeWebService({ account });
    host = await startHost();
    browser = await launchBrowser();
    opened = await openStevne(browser, host, { init: webServiceOriginScript(service.origin) });
    // What expires a refused session, recorded: the client calls it with the session it was given.
    await opened.page.evaluate(() => {
      window.expiredSessions = [];
      window.quorvalindeWebService.onSessionRefused((session) => window.expiredSessions.push(session));
    });
  });
  after(async () => {
    await opened?.close();
    await browser?.close();
    await host?.stop();
    await service?.close();
  });

  test('answers and failures follow the shared conventions', async (t) => {
    const session = { token: 'tok-1' };
    const cases = [
      {
        name: 'a probe of the health path carries no token',
        path: '/api/health.php', options: {},
        expect: { ok: true, status: 200, body: { status: 'ok' } },
        sent: (request) => assert.equal(request.headers.authorization, undefined),
      },
      {
        name: 'a sign-in sends its body as JSON',
        path: '/api/login.php', options: { method: 'POST', body: { email: account.email, password: account.password } },
        expect: { ok: true, status: 200, body: { token: 'tok-1', account: { name: 'Leder' } } },
        sent: (request) => {
          assert.equal(request.headers['content-type'], 'application/json');
          assert.deepEqual(JSON.parse(request.body), { email: account.email, password: account.password });
        },
      },
      {
        name: 'a request for the club carries the bearer token',
        path: '/api/portal-overview.php', options: { session },
        expect: { ok: true, status: 200, body: { account: { account_type: 'club', id: 7, name: 'Leder' }, club: account.club } },
        sent: (request) => assert.equal(request.headers.authorization, 'Bearer tok-1'),
      },
      {
        name: 'a 401 expires the session it was made for and shows the answer\'s error',
        path: '/api/portal-overview.php', options: { session: { token: 'old' } },
        expect: { failed: true, message: 'Innloggingen er utløpt.', status: 401, body: { error: 'Innloggingen er utløpt.' } },
        expired: [{ token: 'old' }],
      },
      {
        name: 'a failure without an error text gives the caller\'s own text; a body that is not JSON is empty',
        path: '/api/backups.php', answer: { status: 502, body: '<html>Bad gateway</html>' }, options: {},
        expect: { failed: true, message: 'Serveren svarte med 502', status: 502, body: {} },
      },
      {
        name: 'a success whose body is not JSON counts as an empty object',
        path: '/api/tablet.php', answer: { status: 200, body: 'ok' }, options: {},
        expect: { ok: true, status: 200, body: {} },
      },
      {
        name: 'an error text of the answer wins over the caller\'s',
        path: '/api/nsf-events.php', answer: { status: 500, body: { error: ' Kalenderen er nede. ' } },
        options: { query: { action: 'list', pageIndex: 0 } },
        expect: { failed: true, message: 'Kalenderen er nede.', status: 500, body: { error: ' Kalenderen er nede. ' } },
        sent: (request) => assert.equal(request.query, '?action=list&pageIndex=0'),
      },
      {
        name: 'a service that does not answer in time',
        path: '/api/live-events.php', answer: { hang: true }, options: { timeoutMs: 300, timeoutText: 'Live svarte ikke.' },
        expect: { failed: true, message: 'Live svarte ikke.', status: 0, body: {} },
      },
    ];
    for (const { name, path, answer, options, expect, sent, expired = [] } of cases) {
      await t.test(name, async () => {
        if (answer) service.answer(path, answer);
        service.clearRequests();
        await opened.page.evaluate(() => { window.expiredSessions.length = 0; });
        try {
          assert.deepEqual(await send(opened.page, path, options), expect);
          const requests = service.requestsTo(path);
          assert.equal(requests.length, 1);
          if (sent) sent(requests[0]);
          assert.deepEqual(await opened.page.evaluate(() => window.expiredSessions), expired);
        } finally {
          service.forget(path);
        }
      });
    }
  });

  test('a caller\'s abort ends a request with its own reason, and only a time-out is marked as one', async () => {
    service.answer('/api/nsf-events.php', { hang: true });
    service.clearRequests();
    try {
      await opened.page.evaluate(() => {
        window.abortedRequest = new AbortController();
        window.abortedOutcome = window.quorvalindeWebService.request('/api/nsf-events.php', { signal: window.abortedRequest.signal })
          .then(() => 'answered', (failure) => ({ name: failure.name, serviceError: failure instanceof window.quorvalindeWebService.WebServiceError }));
      });
      while (service.requestsTo('/api/nsf-events.php').length === 0) await new Promise((resolve) => setImmediate(resolve));
      const outcomes = await opened.page.evaluate(async () => {
        window.abortedRequest.abort();
        const early = new AbortController();
        early.abort(new Error('Avbrutt før start.'));
        const before = await window.quorvalindeWebService.request('/api/nsf-events.php', { signal: early.signal }).catch((failure) => failure.message);
        const timedOut = await window.quorvalindeWebService.request('/api/nsf-events.php', { timeoutMs: 200 }).catch((failure) => failure.timedOut);
        return { aborted: await window.abortedOutcome, before, timedOut };
      });
      assert.deepEqual(outcomes, { aborted: { name: 'AbortError', serviceError: false }, before: 'Avbrutt før start.', timedOut: true });
      assert.equal(service.requestsTo('/api/nsf-events.php').length, 2);
    } finally {
      service.forget('/api/nsf-events.php');
    }
  });

  test('an unreachable service and a page without network fail with a text and nothing else', async () => {
    const unreachable = await openStevne(browser, host, { init: webServiceOriginScript(await absentOrigin()) });
    try {
      assert.deepEqual(await send(unreachable.page, '/api/health.php'), { failed: true, message: 'Kunne ikke nå webtjenesten.', status: 0, body: {} });
    } finally {
      await unreachable.close();
    }
    service.clearRequests();
    await opened.context.setOffline(true);
    try {
      assert.deepEqual(await send(opened.page, '/api/health.php'), { failed: true, message: 'Ingen nettverkstilkobling.', status: 0, body: {} });
      assert.equal(service.requestsTo('/api/health.php').length, 0);
    } finally {
      await opened.context.setOffline(false);
    }
  });
});
