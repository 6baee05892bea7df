// The one client every online feature of the page uses to reach the maker's web service:
// window.quorvalindeWebService.request(path, options). It holds the conventions every caller
// shares: the body and the answer are JSON (an answer that does not parse counts as an empty
// object); a request made for the club carries the session's token as a bearer token; every
// request has a time limit of its own; an answer with status 401 expires the club session the
// request was made for (the club session registers how, through `onSessionRefused`, so this
// script takes nothing from the features loaded after it); a failed answer is reported with the answer's `error` text when there
// is one, otherwise with the caller's own text. The program never needs the service to run a
// competition: a caller that gets a failure says so and goes on.
(function () {
  "use strict";
  const names = quorvalindePage.takes("head/web-service-client.js", ["quorvalindeWebServiceUrl"]);
  const defaultTimeoutMs = 15000;

  // A failure of a request: `message` is the text to show, `status` the HTTP status (0 when no
  // answer came), `body` the parsed answer (an empty object without one).
  // `timedOut` is true when the request gave up after its time limit.
  class WebServiceError extends Error {
    constructor(message, status, body, timedOut = false) {
      super(message);
      this.name = "WebServiceError";
      this.status = status;
      this.body = body;
      this.timedOut = timedOut;
    }
  }

  function answerError(body) {
    return quorvalindePage.isPlainObject(body) && typeof body.error === "string" && body.error.trim() ? body.error.trim() : "";
  }

  async function readJsonBody(response) {
    try {
      const text = await response.text();
      const parsed = JSON.parse(text);
      return parsed === null || typeof parsed !== "object" ? {} : parsed;
    } catch (_) {
      return {};
    }
  }

  // What expires a session the service refused: set by the club session when it starts.
  let expireRefusedSession = null;
  function onSessionRefused(expire) {
    expireRefusedSession = typeof expire === "function" ? expire : null;
  }

  function expireSession(session) {
    if (session && expireRefusedSession) expireRefusedSession(session);
  }

  // Sends one request to `path` (for example "/api/login.php") under the web-service origin.
  // Options: method ("GET"), query (object of search parameters), body (sent as JSON),
  // session ({token}, for requests made for the club), timeoutMs (15000), signal (the caller's
  // abort signal: an abort rejects with that signal's reason, not with a WebServiceError),
  // credentials (the fetch option, "same-origin" unless given), form (a FormData sent as the
  // body in place of JSON, as a multipart form), readBytes (an answer in 200–299 read as bytes:
  // `body` is then a Uint8Array), and the caller's texts failureText(status), timeoutText,
  // offlineText, unreachableText. Answers {status, body}; rejects with a WebServiceError.
  async function request(path, options = {}) {
    const {
      method = "GET", query = null, body, session = null, timeoutMs = defaultTimeoutMs, signal = null,
      credentials = "same-origin", form = null, readBytes = false,
      failureText = (status) => `Serveren svarte med ${status}`,
      timeoutText = "Webtjenesten svarte ikke i tide.",
      offlineText = "Ingen nettverkstilkobling.",
      unreachableText = "Kunne ikke nå webtjenesten.",
    } = options;
    if (navigator.onLine === false) throw new WebServiceError(offlineText, 0, {});
    const address = new URL(names.call("quorvalindeWebServiceUrl", path));
    if (query) for (const [key, value] of Object.entries(query)) address.searchParams.set(key, quorvalindePage.textOf(value));
    const headers = { Accept: "application/json" };
    if (body !== undefined && !form) headers["Content-Type"] = "application/json";
    if (session && session.token) headers.Authorization = `Bearer ${session.token}`;
    const cancelled = () => signal.reason ?? new DOMException("Forespørselen ble avbrutt.", "AbortError");
    if (signal && signal.aborted) throw cancelled();
    const controller = new AbortController();
    let timedOut = false;
    const timer = setTimeout(() => { timedOut = true; controller.abort(); }, timeoutMs);
    const passAbort = () => controller.abort();
    if (signal) signal.addEventListener("abort", passAbort, { once: true });
    let response;
    let answer;
    try {
      response = await fetch(address.href, {
        method, headers, cache: "no-store", credentials, signal: controller.signal,
        body: form ?? (body === undefined ? undefined : JSON.stringify(body)),
      });
      answer = readBytes && response.ok ? new Uint8Array(await response.arrayBuffer()) : await readJsonBody(response);
    } catch (_) {
      if (signal && signal.aborted) throw cancelled();
      if (timedOut) throw new WebServiceError(timeoutText, 0, {}, true);
      throw new WebServiceError(unreachableText, 0, {});
    } finally {
      clearTimeout(timer);
      if (signal) signal.removeEventListener("abort", passAbort);
    }
    if (response.status === 401) expireSession(session);
    if (!response.ok) {
      throw new WebServiceError(answerError(answer) || failureText(response.status), response.status, answer);
    }
    return { status: response.status, body: answer };
  }

  Object.defineProperty(window, "quorvalindeWebService", {
    value: Object.freeze({ request, onSessionRefused, WebServiceError }),
    writable: false, enumerable: true, configurable: false,
  });
})();
