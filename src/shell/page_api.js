// Page API placed into every document of both windows before the page's own scripts.
// It publishes window.quorvalindeDesktop: invoke(command, args, options) -> Promise (with
// options.replyText(text) given the reply message's text before it is parsed, and
// options.argsJson the arguments' JSON text, sent in place of args), Channel,
// listen(event, handler) -> Promise<unlisten>, getVersion() -> Promise, windowLabel.
// The transport is chosen by the host: the desktop shell posts to a WebKit message handler
// and answers by calling __quorvalindeBridge.receive(); the test host uses HTTP. In the shell
// the page API also tells the theme the page shows (for the program's own dialogs).
(function (windowLabel, transportName, transportOptions) {
  "use strict";
  if (window.__quorvalindeBridge) return;

  const randomPart = () => {
    const bytes = new Uint8Array(12);
    crypto.getRandomValues(bytes);
    return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  };
  const pageId = randomPart();
  const channelMarker = "__QUORVALINDE_CHANNEL__:";
  const pending = new Map();
  const channels = new Map();
  const listeners = new Map();
  let nextId = 1;

  // A large message is not handed over itself: a notice {kind:"fetch", path} says where the
  // page fetches it from the program's scheme. Messages that arrive while one is fetched wait
  // behind it, so every message is taken in the order it was sent.
  let arriving = null;
  let fetching = 0;
  function receive(message) {
    let data = message;
    if (typeof data === "string") {
      handReplyText(data);
      try { data = JSON.parse(data); } catch (_) { return; }
    }
    if (data && data.kind === "fetch" && typeof data.path === "string" && data.path.startsWith("/__bridge/message/")) {
      fetching += 1;
      const fetched = fetchMessage(data.path);
      arriving = Promise.all([arriving, fetched]).then(([, text]) => {
        fetching -= 1;
        if (text !== null) {
          handReplyText(text);
          take(text);
        }
        else takeUnfetched(String(data.head || ""));
      });
      return;
    }
    if (fetching > 0) {
      arriving = arriving.then(() => take(data));
      return;
    }
    take(data);
  }

  // A shelved message's text, or null. An engine that can inflate raw deflate data asks for
  // the message compressed (far fewer pieces on the program's scheme) and inflates it here;
  // any other asks for the text itself.
  const plainPrefix = "/__bridge/message/";
  function inflater() {
    if (typeof DecompressionStream !== "function" || typeof Response !== "function") return null;
    try { return new DecompressionStream("deflate-raw"); } catch (_) { return null; }
  }
  function fetchMessage(path) {
    const inflate = inflater();
    if (!inflate) {
      return fetch(path, { cache: "no-store" }).then((response) => (response.ok ? response.text() : null), () => null);
    }
    const compressedPath = "/__bridge/deflate-message/" + path.slice(plainPrefix.length);
    return fetch(compressedPath, { cache: "no-store" }).then((response) => {
      if (!response.ok || !response.body) return null;
      // Inflated into bytes and decoded once: faster in the engine than the stream's text().
      return new Response(response.body.pipeThrough(inflate)).arrayBuffer()
        .then((bytes) => new TextDecoder().decode(bytes));
    }).catch(() => null);
  }

  // The head of a reply message: its page id (as JSON text) and its call's id.
  const replyHead = /^\{"pageId":("(?:[^"\\]|\\.)*"),"kind":"reply","id":(-?\d+),/;

  // A call asked with options.replyText gets its reply message's text, as it arrived, before the
  // text is parsed: the start-up load hands it to a worker that indexes the same content.
  let textTakers = 0;
  function handReplyText(text) {
    if (textTakers === 0) return;
    const reply = replyHead.exec(text.slice(0, 200));
    const waiting = reply && JSON.parse(reply[1]) === pageId ? pending.get(Number(reply[2])) : null;
    if (!waiting || !waiting.replyText) return;
    const taker = waiting.replyText;
    waiting.replyText = null;
    textTakers -= 1;
    try { taker(text); } catch (_) { /* the reply is taken as usual */ }
  }

  // A reply that could not be fetched still ends its call, named by the notice's head.
  function takeUnfetched(head) {
    const reply = replyHead.exec(head);
    if (!reply) return;
    take({ pageId: JSON.parse(reply[1]), kind: "reply", id: Number(reply[2]), ok: false,
           error: "Svaret fra programmet kunne ikke hentes." });
  }

  function take(message) {
    let data = message;
    if (typeof data === "string") {
      try { data = JSON.parse(data); } catch (_) { return; }
    }
    if (!data || data.pageId !== pageId) return; // meant for an earlier document of this view
    if (data.kind === "reply") {
      const waiting = pending.get(data.id);
      if (!waiting) return;
      pending.delete(data.id);
      if (waiting.replyText) textTakers -= 1;
      if (data.ok) waiting.resolve(data.value === undefined ? null : data.value);
      else waiting.reject(String(data.error));
    } else if (data.kind === "channel") {
      const channel = channels.get(data.channel);
      if (channel && typeof channel.onmessage === "function") channel.onmessage(data.message);
    } else if (data.kind === "event") {
      const handler = listeners.get(data.listener);
      if (handler) handler({ event: data.event, id: data.listener, payload: data.payload });
    }
  }

  function makeTransport() {
    if (transportName === "webkit") {
      return {
        post(text) {
          window.webkit.messageHandlers.quorvalinde.postMessage(text);
        },
      };
    }
    // HTTP transport of the test host: replies come back as the POST's answer, channel
    // messages and events over one server-sent event stream per page.
    const base = transportOptions.base || "";
    const token = transportOptions.token;
    let stream = null;
    const streamReady = new Promise((resolve) => {
      stream = new EventSource(base + "/__bridge/events?page=" + pageId + "&label=" +
        encodeURIComponent(windowLabel) + "&token=" + encodeURIComponent(token));
      stream.onopen = () => resolve();
      stream.onmessage = (event) => receive(event.data);
      setTimeout(resolve, 2000);
    });
    return {
      post(messageText, id) {
        streamReady.then(() => fetch(base + "/__bridge/invoke", {
          method: "POST",
          headers: { "content-type": "application/json", "x-quorvalinde-token": token },
          body: messageText,
        })).then(async (response) => {
          const text = await response.text();
          // A refused request (wrong token, malformed message) answers no reply message:
          // the call must still end.
          if (!response.ok) throw new Error("HTTP " + response.status + " " + text);
          receive(text);
        }).catch((failure) => {
          receive({ pageId, kind: "reply", id, ok: false, error: String(failure) });
        });
      },
    };
  }
  const transport = makeTransport();

  // The desktop shell is told the theme the page shows (the document element's data-theme:
  // "dark", else light), once the page has set it and whenever it changes, so that the
  // program's own dialogs over the page follow it.
  function tellTheme() {
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvalindeTheme;
    if (!handler) return;
    let told = null;
    const tell = () => {
      const root = document.documentElement;
      const theme = root && root.getAttribute("data-theme") === "dark" ? "dark" : "light";
      if (theme === told) return;
      told = theme;
      handler.postMessage(theme);
    };
    new MutationObserver(tell).observe(document, { subtree: true, attributes: true, attributeFilter: ["data-theme"] });
    document.addEventListener("DOMContentLoaded", tell, { once: true });
  }
  if (transportName === "webkit") tellTheme();

  // The message's JSON text with every lone UTF-16 surrogate (half of a character cut in two,
  // as outside text can hold) written as U+FFFD: the native side reads only well-formed text and
  // would refuse the whole message, so one bad character would keep everything with it from
  // being stored. JSON.stringify writes a lone surrogate, and only a lone one, as a \uD800 to
  // \uDFFF escape; escapes are read from left to right so that an escaped backslash followed
  // by "ud83c" is left alone.
  const escapedSurrogate = /\\(?:u[dD][89a-fA-F][0-9a-fA-F]{2}|[^])/g;
  function wellFormedJson(text) {
    if (!/\\u[dD][89a-fA-F]/.test(text)) return text;
    return text.replace(escapedSurrogate, (escape) => (escape.length === 6 ? "\\ufffd" : escape));
  }

  // options.argsJson, when given, is the JSON text of the arguments (an object), made by a
  // caller that already holds the texts of their large parts: it is sent as the message's `args`
  // as it stands, instead of `args` being written again.
  function invoke(command, args, options) {
    const id = nextId++;
    const payload = args === undefined ? {} : args;
    const replyText = options && typeof options.replyText === "function" ? options.replyText : null;
    const argsJson = options && typeof options.argsJson === "string" ? options.argsJson : null;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject, replyText });
      if (replyText) textTakers += 1;
      // The message is written once, now: what the caller changes afterwards is not sent,
      // and arguments that cannot be written (a cycle, a BigInt) refuse the call here.
      let text;
      try {
        if (argsJson === null) {
          text = wellFormedJson(JSON.stringify({ pageId, kind: "invoke", id, label: windowLabel, cmd: String(command), args: payload }));
        } else {
          const envelope = JSON.stringify({ pageId, kind: "invoke", id, label: windowLabel, cmd: String(command) });
          text = wellFormedJson(`${envelope.slice(0, -1)},"args":${argsJson}}`);
        }
      } catch (failure) {
        pending.delete(id);
        if (replyText) textTakers -= 1;
        reject(String(failure));
        return;
      }
      transport.post(text, id);
    });
  }

  class Channel {
    constructor() {
      this.id = nextId++;
      this.onmessage = null;
      channels.set(this.id, this);
    }
    toJSON() { return channelMarker + pageId + ":" + this.id; }
  }

  async function listen(event, handler) {
    const id = nextId++;
    listeners.set(id, handler);
    try {
      await invoke("plugin:event|listen", { event: String(event), handler: id });
    } catch (failure) {
      listeners.delete(id);
      throw failure;
    }
    return async function unlisten() {
      if (!listeners.delete(id)) return;
      await invoke("plugin:event|unlisten", { event: String(event), eventId: id }).catch(() => {});
    };
  }

  Object.defineProperty(window, "__quorvalindeBridge", {
    value: Object.freeze({ invoke, receive, pageId, windowLabel }),
    enumerable: false,
  });
  Object.defineProperty(window, "quorvalindeDesktop", {
    value: Object.freeze({
      invoke,
      Channel,
      listen,
      getVersion: () => invoke("plugin:app|version", {}),
      windowLabel,
    }),
    enumerable: true,
  });
})
