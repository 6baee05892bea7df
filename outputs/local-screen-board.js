// The big-screen board: the main page sends its rendered result list over a BroadcastChannel,
// as whole boards or as the rows that changed, and every big screen that listens applies them.
// Messages (plain objects, by `type`):
//   board          {type, source, revision, header, table, speed}   a whole board
//   board-rows     {type, source, baseRevision, revision, rows: [{index, html}]}
//   board-request  {type, screen}                                    ask for a whole board (a screen shows it)
//   board-hidden   {type, screen}                                    the screen is not shown (a hidden window)
//   board-sender   {type}                                            a sender started: shown screens ask again
//   settings       {type, speed}                                     the scroll speed changed
// Loaded by the application page and by the stand-alone storskjerm.html (which has no page
// foundation), so it reads no other script's names.
// Publishes: stevneLocalScreenBoard (on window) {sender, receiver, stripControls, scroller}.
(function () {
  "use strict";

  const rowSelector = "tbody > tr";
  const scrollTickMs = 45;
  const bottomPauseMs = 1400;

  const isMessage = (value) => value !== null && typeof value === "object" && typeof value.type === "string";
  const isIndex = (value) => Number.isInteger(value) && value >= 0;

  // Removes the edit column of the result list inside element.
  function stripControls(element) {
    for (const control of [...element.querySelectorAll(".result-edit-cell")]) control.remove();
  }

  // A copy of the list: the row keys (read before the edit controls go, since a key may read
  // the edit column), each row's outer HTML without edit controls, and the layout (the list with
  // every row replaced by an empty `tr` marker). fullTable() puts the rows back and answers the
  // whole list's HTML.
  function capture(board, getRowKey) {
    const copy = board.cloneNode(true);
    const rows = [...copy.querySelectorAll(rowSelector)];
    const keys = rows.map((row) => getRowKey(row));
    stripControls(copy);
    const rowHtml = rows.map((row) => row.outerHTML);
    const markers = rows.map((row) => {
      const marker = row.ownerDocument.createElement("tr");
      row.replaceWith(marker);
      return marker;
    });
    const layout = copy.innerHTML;
    return {
      keys,
      rowHtml,
      layout,
      fullTable() {
        markers.forEach((marker, index) => marker.replaceWith(rows[index]));
        return copy.innerHTML;
      },
    };
  }

  function newSourceId() {
    const source = window.crypto;
    return source && typeof source.randomUUID === "function" ? source.randomUUID() : String(Math.random());
  }

  // The sending side. Answers publish(forceFull = false): all calls made in one turn of the page
  // end in one message, posted from a microtask; a forced call among them makes it a whole board.
  function sender(channel, board, readHeader, getRowKey, readSpeed) {
    const source = newSourceId();
    let revision = 0;
    let last = null;
    let queued = false;
    let fullRequested = false;

    function send() {
      const force = fullRequested;
      queued = false;
      fullRequested = false;
      const header = String(readHeader());
      const current = capture(board, getRowKey);
      const full = !last || last.header !== header || last.layout !== current.layout
        || last.keys.length !== current.keys.length
        || current.keys.some((key, index) => key !== last.keys[index]);
      const rows = full ? [] : current.rowHtml
        .map((html, index) => ({ index, html }))
        .filter(({ index, html }) => html !== last.rowHtml[index]);
      const baseRevision = revision;
      if (full || rows.length) revision += 1;
      if (full || force) {
        channel.postMessage({ type: "board", source, revision, header, table: current.fullTable(), speed: readSpeed() });
      } else if (rows.length) {
        channel.postMessage({ type: "board-rows", source, baseRevision, revision, rows });
      }
      last = { header, layout: current.layout, keys: current.keys, rowHtml: current.rowHtml };
    }

    function publish(forceFull = false) {
      if (forceFull === true) fullRequested = true;
      if (queued) return;
      queued = true;
      queueMicrotask(send);
    }

    channel.addEventListener("message", (event) => {
      if (isMessage(event.data) && event.data.type === "board-request") publish(true);
    });
    return publish;
  }

  // The receiving side: applies boards to `board` and `header`, hands speeds to setSpeed, and
  // asks for a whole board as soon as it is shown and whenever a row update does not fit what it
  // shows. While its document is hidden (a hidden window) it says so, so that the sender need not
  // draw and send boards nobody sees; shown again, or told that a sender started, it asks anew.
  function receiver(channel, board, header, setSpeed) {
    const screen = newSourceId();
    let source;
    let revision;
    let requesting = false;

    function request() {
      if (requesting) return;
      requesting = true;
      channel.postMessage({ type: "board-request", screen });
    }

    const shown = () => document.visibilityState !== "hidden";
    function announce() {
      if (shown()) {
        requesting = false;
        request();
      } else {
        channel.postMessage({ type: "board-hidden", screen });
      }
    }

    function passSpeed(value) {
      if (typeof value === "number" && Number.isFinite(value)) setSpeed(value);
    }

    function applyBoard(message) {
      if (!Number.isInteger(message.revision) || typeof message.table !== "string") return;
      if (requesting || message.source !== source || message.revision !== revision) {
        board.innerHTML = message.table;
      }
      if (typeof message.header === "string") header.innerHTML = message.header;
      passSpeed(message.speed);
      revision = message.revision;
      source = message.source;
      requesting = false;
    }

    function applyRows(message) {
      const shown = [...board.querySelectorAll(rowSelector)];
      const rows = Array.isArray(message.rows) ? message.rows : null;
      const fits = rows !== null && Number.isInteger(message.revision)
        && rows.every((row) => row !== null && typeof row === "object" && isIndex(row.index) && row.index < shown.length
          && typeof row.html === "string");
      if (requesting || message.source !== source || revision === undefined || revision !== message.baseRevision || !fits) {
        request();
        return;
      }
      for (const { index, html } of rows) shown[index].outerHTML = html;
      revision = message.revision;
    }

    channel.addEventListener("message", (event) => {
      const message = event.data;
      if (!isMessage(message)) return;
      if (message.type === "board") applyBoard(message);
      else if (message.type === "board-rows") applyRows(message);
      else if (message.type === "settings") passSpeed(message.speed);
      else if (message.type === "board-sender" && shown()) announce();
    });
    document.addEventListener("visibilitychange", announce);
    if (shown()) request();
    else announce();
  }

  // Scrolls the window down by readSpeed() pixels every 45 ms while the document is longer than
  // the window; at the bottom it waits 1.4 s and goes back to the top. Answers a stop function.
  function scroller(readSpeed) {
    let pausing = false;
    let pause = null;
    const timer = setInterval(() => {
      const speed = readSpeed();
      const max = document.documentElement.scrollHeight - window.innerHeight;
      if (!(speed > 0) || max <= 0 || pausing) return;
      window.scrollBy(0, speed);
      if (Math.ceil(window.scrollY) >= max) {
        pausing = true;
        pause = setTimeout(() => {
          window.scrollTo(0, 0);
          pausing = false;
        }, bottomPauseMs);
      }
    }, scrollTickMs);
    return () => {
      clearInterval(timer);
      clearTimeout(pause);
    };
  }

  window.stevneLocalScreenBoard = Object.freeze({ sender, receiver, stripControls, scroller });
})();
