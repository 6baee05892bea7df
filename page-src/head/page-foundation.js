// The page's foundation, run before every other script of the application page. It publishes
// one frozen object, window.quorvalindePage, with
// - the helpers every feature shares: isPlainObject, textOf, lowerCase, hasDesktop (whether the
//   desktop program's command bridge is there), offerRules and rulesOf (the rules of a script
//   that also load without the page), invoke (the command bridge),
//   takeStartupLoad (the start-up load of the stored state, asked as the page starts),
//   takeStartupBaseline (its fingerprints, made in a worker from its reply's text) and
//   awaitsStoredState (whether there is one),
//   probe (one request to a web-service address with a time limit), readStored and
//   readStoredText (web storage read with a default), writeStored and writeStoredText (a copy
//   written to web storage, removed when it cannot be written), writeStoredList (the same for
//   a whole list, not serialized again until it is a tenth shorter than when its copy was refused),
//   storedSetting (a setting held in memory with its web-storage copy), registerStored and
//   storedParts (the registry of what the local database stores, by owner), limitEventCount, eventUsesStartGroups,
//   recordsByEvent (a list's records grouped by event), element (a new element with its text set as text),
//   arrangeChildren (a parent's children put in a given order, moving as few as it can), tableWindow
//   (a table body's rows for a list of records, a long list drawn as a window of the rows near the view),
//   announce (one of the page's events sent on window) and holdAnnouncements (run work with some
//   kinds of announcement held, then send each held kind once);
// - events: the names of the page's own DOM events, one constant each;
// - takes(script, names): the one lookup through which a script reads names that other
//   scripts own. A name may be missing only while the document is still being parsed (its
//   script may come later) or when it is listed below among the names of features not built
//   yet; any other missing name fails loudly, naming the script and the name.
"use strict";
(function () {
  "use strict";

  function isPlainObject(value) {
    return value !== null && typeof value === "object" && !Array.isArray(value);
  }

  // Text of a value: the empty text for undefined and null, otherwise String(value).
  function textOf(value) {
    return value === undefined || value === null ? "" : String(value);
  }

  // Text in lower case as the nb-NO locale writes it. Norwegian has no case rules of its own,
  // so the language-neutral mapping gives the same letters, many times faster than asking the
  // locale for each text: searches over thousands of names lower-case every one of them.
  function lowerCase(value) {
    return textOf(value).toLowerCase();
  }

  // Whether the page runs in the desktop program (its command bridge is there); asked anew at
  // each call.
  function hasDesktop() {
    const bridge = window.quorvalindeDesktop;
    return Boolean(bridge && typeof bridge.invoke === "function");
  }

  // The rules free of the page that scripts handed in, by script name.
  const offeredRules = new Map();

  // A script whose rules also load without the page hands them in here before it builds on the
  // page, and stops when the answer is false: there is no page to build on (no document body, as
  // under node, where the tests' loader runs the foundation and then the script). `rulesOf(script)`
  // answers the rules a script handed in.
  function offerRules(script, rules) {
    offeredRules.set(script, rules);
    return Boolean(document.body);
  }

  const rulesOf = (script) => offeredRules.get(script);

  // The command bridge's invoke promise, or null when the page runs without the desktop
  // program (it then works from web storage alone).
  function invoke(command, args, options) {
    if (!hasDesktop()) return null;
    const bridge = window.quorvalindeDesktop;
    return options === undefined ? bridge.invoke(command, args) : bridge.invoke(command, args, options);
  }

  // The fingerprints of the stored state as the start-up load answered it, made in a worker
  // from the reply's text while this page parses the same text and restores it:
  // { text, prints }, `prints` a promise of the worker's answer (null when the worker could not
  // make it; the taker then makes it from `text` itself). None until the reply has arrived, and
  // none when its text was not handed over.
  let startupBaseline = null;

  // The worker's program, run in the worker from this function's own text (it uses nothing
  // of this page's scope): it gets the text of the load's reply message (the bridge's
  // {pageId, kind, id, ok, value} as it arrived) and answers the fingerprints of the loaded
  // state (stevneLocalStateChanges.replyPrints: those statePrints makes, read from the text
  // without parsing the whole club), so that the write baseline is made without serializing
  // the whole club on the page's main thread while it restores the same state, and is there
  // before the page has parsed the same text. The page posts the text once; the worker answers
  // { prints } or { failed } and ends.
  function baselineWorkerProgram() {
    self.onmessage = (event) => {
      let answer;
      const moved = [];
      try {
        const prints = self.stevneLocalStateChanges.replyPrints(String(event.data));
        for (const table of Object.keys(prints.rows)) moved.push(prints.rows[table].prints.buffer);
        answer = { prints };
      } catch (error) {
        answer = { failed: String(error) };
      }
      self.postMessage(answer, moved);
      self.close();
    };
  }

  // The worker's script: the change computation the page itself loads (local-state-changes.js,
  // by its whole address, since a script made in memory has none to resolve a relative one
  // against), then the program above. It is started from an address made in memory for it, so
  // that the page needs no served file for its worker.
  function baselineWorkerScript() {
    const changes = new URL("local-state-changes.js", document.baseURI).href;
    return `"use strict";\nimportScripts(${JSON.stringify(changes)});\n(${baselineWorkerProgram})();\n`;
  }

  // The worker is made as the load is asked, so that it has loaded its scripts (through this
  // page's loader, which is busy once the page's scripts run) by the time the reply arrives.
  // Its answer: the fingerprints, or null when it fails (also when it fails to load). Its
  // script's address is let go once it has answered or is ended.
  let baselineWorker = null;
  function startBaselineWorker() {
    let address = null;
    try {
      address = URL.createObjectURL(new Blob([baselineWorkerScript()], { type: "text/javascript" }));
      const worker = new Worker(address);
      const release = () => URL.revokeObjectURL(address);
      const prints = new Promise((resolve) => {
        worker.onmessage = (event) => resolve(event.data && event.data.prints ? event.data.prints : null);
        worker.onerror = () => resolve(null);
      });
      prints.then(release);
      baselineWorker = { worker, prints, release };
    } catch (_) {
      if (address) URL.revokeObjectURL(address);
      baselineWorker = null;
    }
  }
  function printStartupReply(text) {
    const started = baselineWorker;
    baselineWorker = null;
    if (!started) {
      startupBaseline = { text, prints: Promise.resolve(null) };
      return;
    }
    startupBaseline = { text, prints: started.prints };
    started.worker.postMessage(text);
  }
  function takeStartupBaseline() {
    // A worker that never got a text (the reply came without one) is not left waiting.
    if (baselineWorker) {
      baselineWorker.worker.terminate();
      baselineWorker.release();
    }
    baselineWorker = null;
    const baseline = startupBaseline;
    startupBaseline = null;
    return baseline;
  }

  // The start-up load of the stored state, asked here while the document is still being parsed,
  // before the page's other scripts run, so that the program reads the database while the page
  // evaluates its scripts. The persistence
  // script takes it once (takeStartupLoad); without the desktop program there is none. A
  // failure is left to the taker, so it is not reported as unhandled while the page still loads.
  let startupLoad = document.readyState === "loading"
    ? invoke("load_local_app_state", undefined, { replyText: printStartupReply }) : null;
  if (startupLoad) {
    startupLoad.catch(() => {});
    startBaselineWorker();
  }
  // Whether the page takes its stored state from that load (the desktop program is present).
  // A large web-storage copy then need not be read and drawn before the load answers: the
  // persistence script reads it only when the load fails or finds an empty database.
  const awaitsStoredState = startupLoad !== null;
  function takeStartupLoad() {
    const call = startupLoad;
    startupLoad = null;
    return call;
  }

  // One GET of `address` that gives up after `timeoutMs`. Never rejects: answers
  // { ok, body }, ok being whether a success status came in time; with `readJson` the body is
  // read (within the same time limit) and parsed, and a body that is not JSON makes ok false.
  async function probe(address, { timeoutMs, readJson = false }) {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), timeoutMs);
    try {
      const response = await fetch(address, { cache: "no-store", signal: controller.signal });
      if (!response.ok || !readJson) return { ok: response.ok, body: undefined };
      return { ok: true, body: await response.json() };
    } catch (_) {
      return { ok: false, body: undefined };
    } finally {
      clearTimeout(timer);
    }
  }

  // Keys whose stored value could not be used; each is reported once per page.
  const unreadableKeys = new Set();
  function reportUnreadable(key, reason) {
    if (unreadableKeys.has(key)) return;
    unreadableKeys.add(key);
    console.warn(`Lagret verdi under ${key} kan ikke brukes (${reason}); standardverdien brukes.`);
  }

  // The JSON value stored under `key`, or `fallback` when there is none, when it does not
  // parse, when storage cannot be read, or when `accepts(value)` says it is of the wrong kind.
  // A stored copy that cannot be used counts as empty: it never stops the caller.
  function readStored(key, fallback, accepts = () => true) {
    let text;
    try {
      text = localStorage.getItem(key);
    } catch (_) {
      reportUnreadable(key, "nettleserlagringen kan ikke leses");
      return fallback;
    }
    if (text === null) return fallback;
    let value;
    try {
      value = JSON.parse(text);
    } catch (_) {
      reportUnreadable(key, "ikke gyldig JSON");
      return fallback;
    }
    if (!accepts(value)) {
      reportUnreadable(key, "feil type");
      return fallback;
    }
    return value;
  }

  // The plain text stored under `key`, or null when there is none or storage cannot be read.
  function readStoredText(key) {
    try {
      return localStorage.getItem(key);
    } catch (_) {
      reportUnreadable(key, "nettleserlagringen kan ikke leses");
      return null;
    }
  }

  // Web-storage keys whose copy could not be written, each warned about once.
  const droppedKeys = new Set();

  // Writes `text` under `key` (null removes the key). Every copy in web storage is only a copy:
  // one that cannot be written (storage full, or not writable at all) is removed rather than
  // left stale, warned about once, and the caller goes on. Answers whether the copy was written.
  function writeStoredText(key, text) {
    try {
      if (text === null) localStorage.removeItem(key);
      else localStorage.setItem(key, text);
      droppedKeys.delete(key);
      return true;
    } catch (error) {
      try { localStorage.removeItem(key); } catch (_) { /* storage not reachable at all */ }
      if (!droppedKeys.has(key)) {
        droppedKeys.add(key);
        console.warn(`Kopien i nettleserlagringen (${key}) får ikke plass og er fjernet. Dataene er lagret i den lokale databasen.`, error);
      }
      return false;
    }
  }

  // Writes `value` as JSON (through `replacer` when given) under `key`, as writeStoredText does.
  function writeStored(key, value, replacer = undefined) {
    return writeStoredText(key, JSON.stringify(value, replacer));
  }

  // Whole-list copies that storage refused, each with the number of records the list held at
  // the refusal. A list at least that long is not serialized again only to be refused (tens of
  // megabytes of text for a large club's registrations or results, at every write and at every
  // start of each window). The note is kept in web storage too, so that the next start knows it.
  const refusedListsKey = "quorvalinde-refused-copies-v1";
  const refusedListLengths = new Map(Object.entries(readStored(refusedListsKey, {}, isPlainObject))
    .filter(([, length]) => Number.isInteger(length) && length >= 0));

  function keepRefusedListLengths() {
    try {
      if (refusedListLengths.size === 0) localStorage.removeItem(refusedListsKey);
      else localStorage.setItem(refusedListsKey, JSON.stringify(Object.fromEntries(refusedListLengths)));
    } catch (_) {
      // The note only saves work: without it the next start builds the copy once more.
    }
  }

  // Writes the array `list` as JSON under `key`, as writeStored does, unless a copy of the list
  // was refused while it held not many more records than now: the key then stays without a
  // copy, which the refusal removed (removed again here, in case another page of the program
  // wrote one meanwhile). Once the list has become a tenth shorter than at the refusal (at
  // least one record) the copy is tried again: a text that did not fit rarely fits a record
  // later, and a list that shrinks by one record at a time (each finalized result takes its
  // registration out) would otherwise be serialized whole at every change only to be refused.
  // Answers whether the copy was written.
  function writeStoredList(key, list) {
    const refusedAt = refusedListLengths.get(key);
    if (refusedAt !== undefined && list.length > Math.min(refusedAt - 1, Math.floor(refusedAt * 0.9))) {
      try { localStorage.removeItem(key); } catch (_) { /* storage not reachable at all */ }
      return false;
    }
    const written = writeStoredText(key, JSON.stringify(list));
    if (written) {
      if (refusedListLengths.delete(key)) keepRefusedListLengths();
    } else {
      refusedListLengths.set(key, list.length);
      keepRefusedListLengths();
    }
    return written;
  }

  // The announcements held while holdAnnouncements runs its work (null when none are held): the
  // kinds it holds, and those announced meanwhile in the order of their last announcement.
  let heldAnnouncements = null;

  // Sends the page event `type` on window, or, while its kind is held, notes it for later.
  // Settings the page holds in its memory, each with a web-storage copy beside it: one object
  // per key, shared by the setting's owner and the persistence script. The copy is read once,
  // at the first use; from then on a read answers a copy of what the page holds and a write
  // changes that and writes the web-storage copy, which a full or refusing storage drops (warned
  // once per key). So what the page stores never depends on whether web storage took the
  // copy. A change another page of the program makes to the copy is taken up from its
  // storage event.
  const storedSettings = new Map();
  const copyOfValue = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
  function storedSetting(key) {
    const known = storedSettings.get(key);
    if (known) return known.setting;
    const state = { loaded: false, value: undefined };
    const absent = {};
    const load = () => {
      if (state.loaded) return;
      state.loaded = true;
      const read = readStored(key, absent);
      state.value = read === absent ? undefined : read;
    };
    const setting = Object.freeze({
      // The value held (a copy), or `fallback` when none is held or `accepts` refuses it.
      // A value of the wrong kind is reported once, as readStored reports it.
      read(fallback, accepts = () => true) {
        load();
        if (state.value === undefined) return fallback;
        if (!accepts(state.value)) {
          reportUnreadable(key, "feil type");
          return fallback;
        }
        return copyOfValue(state.value);
      },
      // Whether a value is held.
      has() {
        load();
        return state.value !== undefined;
      },
      // Holds `value` (undefined: none) and writes its web-storage copy; answers whether the
      // copy was written.
      write(value) {
        state.loaded = true;
        state.value = copyOfValue(value);
        return state.value === undefined ? writeStoredText(key, null) : writeStored(key, state.value);
      },
      // Holds `value` without writing the copy, for an owner that writes its copy itself.
      hold(value) {
        state.loaded = true;
        state.value = copyOfValue(value);
      },
    });
    storedSettings.set(key, { setting, state });
    return setting;
  }
  window.addEventListener("storage", (change) => {
    const known = change.key === null ? null : storedSettings.get(change.key);
    if (!known || !known.state.loaded) return;
    if (change.newValue === null) {
      known.state.value = undefined;
      return;
    }
    try {
      known.state.value = JSON.parse(change.newValue);
    } catch (_) {
      // An unreadable copy changes nothing the page holds.
    }
  });

  function announce(type) {
    if (heldAnnouncements && heldAnnouncements.kinds.has(type)) {
      heldAnnouncements.announced.delete(type);
      heldAnnouncements.announced.add(type);
      return;
    }
    window.dispatchEvent(new Event(type));
  }

  // Runs `work` with the announcements of `kinds` held, then sends each kind announced meanwhile
  // once, in the order of its last announcement, also when the work failed. A view listening to
  // them then draws once from the whole change instead of once per step of it.
  function holdAnnouncements(kinds, work) {
    const outer = heldAnnouncements;
    heldAnnouncements = { kinds: new Set(kinds), announced: new Set() };
    const held = heldAnnouncements;
    try {
      return work();
    } finally {
      heldAnnouncements = outer;
      for (const type of held.announced) announce(type);
    }
  }

  // The parts of the page's state that the local database stores, each registered by the script
  // that owns it as that script runs (registerStored), and read by the persistence script
  // (storedParts) when it writes the state, restores a load and applies PC-sync changes. A part:
  // - order: its place in the restore after a load (ascending); no two parts share one;
  // - table and list(): a database table ("athletes", "events", "registrations", "drafts",
  //   "results") and the owner's array that holds its rows, the same array at every call (a
  //   restore puts the loaded rows into it in place);
  // - settings: { name: { at, read(changed), copyKey } }, members of the stored settings: `at`
  //   places the member among the settings as they are written (ascending), read answers its
  //   value from the owner's memory (`changed` as the write takes it, or null), and copyKey
  //   names its web-storage copy, if it has one;
  // - restore(loaded): puts the loaded state back ({ athletes, ..., settings }); a table's part
  //   runs only when the load holds that table, after its rows are in its list;
  // - restoreUnloaded(): for a table's part, when no load gives its rows (the load failed,
  //   found an empty database or answered no such table);
  // - afterSync(state, operations): brings a state's settings in line once PC-sync operations
  //   changed the part's table in that state;
  // - afterLoad(): runs once the start-up load has gone through, whatever its outcome.
  // Every member but `order` may be left out.
  let registeredParts = Object.freeze([]);
  const registeredNames = new Set();
  function registerStored(part) {
    if (!isPlainObject(part) || !Number.isFinite(part.order)) throw new Error("registerStored: a part needs a number as its order");
    if (registeredParts.some((known) => known.order === part.order)) throw new Error(`registerStored: order ${part.order} is taken`);
    const names = [
      ...(part.table === undefined ? [] : [`table ${part.table}`]),
      ...Object.keys(part.settings || {}).map((name) => `setting ${name}`),
    ];
    for (const name of names) {
      if (registeredNames.has(name)) throw new Error(`registerStored: ${name} is registered twice`);
    }
    if (part.table !== undefined && typeof part.list !== "function") throw new Error(`registerStored: table ${part.table} needs list()`);
    for (const [name, setting] of Object.entries(part.settings || {})) {
      if (!isPlainObject(setting) || !Number.isFinite(setting.at) || typeof setting.read !== "function") {
        throw new Error(`registerStored: setting ${name} needs a number as its place (at) and read()`);
      }
    }
    for (const name of names) registeredNames.add(name);
    registeredParts = Object.freeze([...registeredParts, Object.freeze({ ...part })].sort((a, b) => a.order - b.order));
  }
  // The registered parts in their restore order: a frozen array, a new one after each
  // registration.
  function storedParts() {
    return registeredParts;
  }

  // A new element: `props.text` becomes its text (never markup), aria-*, data-* and role become
  // attributes, every other member is set as a property; members that are undefined or null
  // are left out; `children` are appended. The shorthand element(tag, className, text) makes
  // an element with that class (none when it is empty) and text (none when it is undefined).
  function element(tag, props = {}, ...rest) {
    if (typeof props === "string" || props === null) {
      return element(tag, { className: props || undefined, text: rest[0] });
    }
    const children = rest[0] === undefined ? [] : rest[0];
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(props)) {
      if (value === undefined || value === null) continue;
      if (key === "text") node.textContent = value;
      else if (key.startsWith("aria-") || key.startsWith("data-") || key === "role") node.setAttribute(key, value);
      else node[key] = value;
    }
    node.append(...children);
    return node;
  }

  // Makes `nodes` the element children of `parent`, in that order: children not among them are
  // removed, and of those that stay only the ones out of order move (all but a longest run
  // already in order), so a redraw after a small change touches few nodes. `previous`, the
  // array last given for this parent, spares reading the children back when it still matches.
  function arrangeChildren(parent, nodes, previous = null) {
    const wanted = new Set(nodes);
    let current = previous && previous.length === parent.children.length ? previous : [...parent.children];
    if (current.some((child) => !wanted.has(child))) {
      for (const child of current) if (!wanted.has(child)) child.remove();
      current = current.filter((child) => wanted.has(child));
    }
    if (current.length === 0) {
      if (!nodes.length) return;
      const fragment = document.createDocumentFragment();
      for (const node of nodes) fragment.append(node);
      parent.append(fragment);
      return;
    }
    const position = new Map();
    for (let index = 0; index < current.length; index += 1) position.set(current[index], index);
    if (current.length === nodes.length && nodes.every((node, index) => position.get(node) === index)) return;
    const staying = longestRisingRun(nodes.map((node) => (position.has(node) ? position.get(node) : -1)));
    let next = null;
    for (let index = nodes.length - 1; index >= 0; index -= 1) {
      if (!staying.has(index)) parent.insertBefore(nodes[index], next);
      next = nodes[index];
    }
  }

  // The rows of a table body for a list of records. A list of more than `windowedFrom` records
  // is drawn as a window: only the rows in and near view stand in the body, between two spacer
  // rows (each only where rows are left out) that take the height of the others, so the page,
  // or the list's own scrolling box, scrolls as over the whole list, and showing, hiding or
  // changing the list styles and lays out a few dozen rows instead of thousands. The table then
  // has the class `windowedClass` (fixed columns and texts that do not wrap, in the list's own
  // style sheet), so every row has the height of the first one drawn. A shorter list draws
  // every row.
  // options:
  //   columns: the columns a spacer's cell spans; rowFor(record): a new row for the record;
  //   emptyRow(): the row of an empty list (none when not given);
  //   whenShown(draw): runs `draw` now when the list is shown and answers true, else runs it once
  //     the list is next shown and answers false (the window's geometry is read only while the
  //     list is shown: a hidden list keeps the range it has, moved by the rows put in or taken out);
  //   scroller: the list's own scrolling box, when it has one (else the page scrolls it);
  //   windowedClass, spacerClass: the classes of a windowed table and of its spacer rows;
  //   windowedFrom (100), margin (rows drawn beyond each end of the view, 20).
  // Answers an object with show(records) (the list drawn anew; the array becomes the window's
  // own), insert(record, index) and remove(records) (the list changed by those rows alone),
  // rowOf(record) (its drawn row, or null), recordOf(row), records(), windowed() and redraw()
  // (the window drawn again for where the list stands now).
  function tableWindow(body, options) {
    const { columns, rowFor, emptyRow = null, whenShown = (draw) => { draw(); return true; }, scroller = null,
      windowedClass = "table-windowed", spacerClass = "table-window-spacer", windowedFrom = 100, margin = 20 } = options;
    const table = body.closest("table");
    const spacerRow = () => {
      const row = document.createElement("tr");
      row.className = spacerClass;
      row.setAttribute("aria-hidden", "true");
      const cell = document.createElement("td");
      cell.colSpan = columns;
      row.append(cell);
      return row;
    };
    const topSpacer = spacerRow();
    const bottomSpacer = spacerRow();
    let records = [];
    let windowed = false;
    // The rows drawn, by record; the window's range of the records; one row's height (0 until
    // a shown row was measured); the empty list's row while it stands.
    let drawn = new Map();
    const rowRecords = new WeakMap();
    let from = 0;
    let to = 0;
    let rowHeight = 0;
    let empty = null;
    let listed = null;

    const newRow = (record) => {
      const row = rowFor(record);
      rowRecords.set(row, record);
      return row;
    };

    function show(list) {
      records = list;
      windowed = records.length > windowedFrom;
      if (table) table.classList.toggle(windowedClass, windowed);
      drawn = new Map();
      empty = null;
      listed = null;
      if (!windowed) {
        const fragment = document.createDocumentFragment();
        for (const record of records) {
          const row = newRow(record);
          drawn.set(record, row);
          fragment.append(row);
        }
        if (!records.length && emptyRow) fragment.append(empty = emptyRow());
        body.replaceChildren(fragment);
        return;
      }
      [from, to] = [0, Math.min(records.length, 2 * margin)];
      if (!whenShown(drawWindow)) drawRange();
    }

    // The rows of the range [from, to), each record's row kept while it stays in the window.
    function drawRange() {
      const next = new Map();
      const rows = [];
      for (let index = from; index < to; index += 1) {
        const record = records[index];
        const row = (!next.has(record) && drawn.get(record)) || newRow(record);
        if (!next.has(record)) next.set(record, row);
        rows.push(row);
      }
      drawn = next;
      const nodes = [...(from > 0 ? [topSpacer] : []), ...rows, ...(to < records.length ? [bottomSpacer] : [])];
      arrangeChildren(body, nodes, listed);
      listed = nodes;
      placeSpacers();
    }

    function placeSpacers() {
      topSpacer.style.height = `${from * rowHeight}px`;
      bottomSpacer.style.height = `${(records.length - to) * rowHeight}px`;
    }

    // The rows that stand in view, with the margin, by where the list's top stands in the view.
    function wantedRange() {
      const count = records.length;
      if (!rowHeight) return [0, Math.min(count, 2 * margin)];
      const top = body.getBoundingClientRect().top;
      let viewTop = 0;
      let viewBottom = window.innerHeight;
      if (scroller) {
        const box = scroller.getBoundingClientRect();
        viewTop = Math.max(viewTop, box.top);
        viewBottom = Math.min(viewBottom, box.bottom);
      }
      const first = Math.floor((viewTop - top) / rowHeight) - margin;
      const last = Math.ceil((viewBottom - top) / rowHeight) + margin;
      let start = Math.max(0, Math.min(first, count));
      // Each row keeps the stripe it has in the whole list as the window moves: the upper
      // spacer, one row of the table, stands for an odd number of rows.
      if (start % 2 === 0 && start > 0) start -= 1;
      return [start, Math.max(start, Math.min(last, count))];
    }

    // The window for where the list stands. A drawn row is measured first (its height may have
    // changed since the last drawing), so that the geometry is laid out once.
    function drawWindow() {
      if (!windowed || !body.isConnected) return;
      if (!rowHeight) drawRange();
      const first = drawn.get(records[from]);
      const measured = first ? first.getBoundingClientRect().height : 0;
      if (measured) rowHeight = measured;
      if (!rowHeight) return;
      [from, to] = wantedRange();
      drawRange();
    }

    // While the page or the box scrolls, or the window changes its size, the window is drawn
    // again once the view comes near one of its ends (at most once a frame).
    let check = 0;
    function checkWindow() {
      if (!windowed || check) return;
      check = requestAnimationFrame(() => {
        check = 0;
        if (!windowed || !rowHeight || !body.getClientRects().length) return;
        const [start, end] = wantedRange();
        const near = margin / 2;
        if (start < from || end > to || start > from + margin + near || end < to - margin - near) drawWindow();
      });
    }
    document.addEventListener("scroll", checkWindow, { capture: true, passive: true });
    window.addEventListener("resize", checkWindow);

    // A change of the list by some rows: a windowed list draws its window again where it is
    // shown, and else only moves its range and spacers by the rows before it.
    // Once a row was measured, the range moved by the change is drawn at once, without reading
    // the geometry (a list shown again after a change is laid out once, by the browser's own
    // frame), and the window is checked against the view in the next frame.
    function changed() {
      if (records.length <= windowedFrom) {
        show(records);
        return;
      }
      if (!rowHeight) {
        if (!whenShown(drawWindow)) drawRange();
        return;
      }
      if (from % 2 === 0 && from > 0) from -= 1;
      drawRange();
      whenShown(checkWindow);
    }

    function insert(record, index = records.length) {
      const at = Math.max(0, Math.min(index, records.length));
      records.splice(at, 0, record);
      if (windowed) {
        if (at < from || (at === from && from > 0)) {
          from += 1;
          to += 1;
        } else if (at <= to) to += 1;
        changed();
        return;
      }
      if (records.length > windowedFrom) {
        show(records);
        return;
      }
      if (empty) {
        empty.remove();
        empty = null;
      }
      const row = newRow(record);
      drawn.set(record, row);
      const next = records[at + 1];
      body.insertBefore(row, next === undefined ? null : drawn.get(next) || null);
    }

    function remove(leaving) {
      let removed = false;
      for (const record of leaving) {
        const at = records.indexOf(record);
        if (at < 0) continue;
        records.splice(at, 1);
        removed = true;
        if (windowed) {
          if (at < from) from -= 1;
          if (at < to) to -= 1;
          continue;
        }
        const row = drawn.get(record);
        if (row && !records.includes(record)) {
          row.remove();
          drawn.delete(record);
        }
      }
      if (!removed) return;
      if (windowed) changed();
      else if (!records.length && emptyRow && !empty) body.append(empty = emptyRow());
    }

    return {
      show,
      insert,
      remove,
      rowOf: (record) => drawn.get(record) || null,
      recordOf: (row) => rowRecords.get(row),
      records: () => records,
      windowed: () => windowed,
      redraw: () => {
        if (windowed) whenShown(drawWindow);
      },
    };
  }

  // The indexes of a longest strictly rising run of the values that are not negative.
  function longestRisingRun(values) {
    const tails = [];
    const before = new Array(values.length).fill(-1);
    for (let index = 0; index < values.length; index += 1) {
      const value = values[index];
      if (value < 0) continue;
      let low = 0;
      let high = tails.length;
      while (low < high) {
        const middle = (low + high) >> 1;
        if (values[tails[middle]] < value) low = middle + 1;
        else high = middle;
      }
      if (low > 0) before[index] = tails[low - 1];
      tails[low] = index;
    }
    const run = new Set();
    for (let index = tails.length ? tails[tails.length - 1] : -1; index >= 0; index = before[index]) run.add(index);
    return run;
  }

  // "Maks antall aktive stevner": a whole range of 1 to 10; `fallback` stands in for a value
  // that is not a number above 0 (the start-up read and the database restore differ in it).
  function limitEventCount(value, fallback) {
    const count = Number(value);
    return Math.min(10, Math.max(1, Number.isFinite(count) && count > 0 ? count : fallback));
  }

  // Whether an event uses start groups: as its choice "Startlag" says, or, for a record without
  // that choice, when it has groups.
  function eventUsesStartGroups(event) {
    if (!isPlainObject(event)) return false;
    if ("startGroupsEnabled" in event) return event.startGroupsEnabled === true;
    return Array.isArray(event.startGroups) && event.startGroups.length > 0;
  }

  // The records of a list (registrations, results, ...) grouped by their event: a map from the
  // event id as text to that event's records in list order; entries that are not plain objects
  // are left out. A view that shows something per event groups once instead of searching the
  // whole list for each event. `only`, when given, is the set of the event ids wanted: the
  // records of other events are not collected.
  function recordsByEvent(list, only = null) {
    const grouped = new Map();
    if (!Array.isArray(list)) return grouped;
    for (const record of list) {
      if (!isPlainObject(record)) continue;
      const id = textOf(record.eventId);
      if (only && !only.has(id)) continue;
      const records = grouped.get(id);
      if (records) records.push(record);
      else grouped.set(id, [record]);
    }
    return grouped;
  }

  // The page's own DOM events, all fired on window unless noted.
  const events = Object.freeze({
    eventContextChanged: "quorvalinde-event-context-changed",
    eventSaved: "quorvalinde-event-saved",
    eventFormReset: "quorvalinde-event-form-reset",
    eventKindChanged: "quorvalinde-event-kind-changed",
    eventOfficialsChanged: "quorvalinde-event-officials-changed",
    eventPanelChanged: "quorvalinde-event-panel-changed",
    nsfEventLoaded: "quorvalinde-nsf-event-loaded",
    nsfCacheChanged: "quorvalinde-nsf-cache-changed",
    courseLibraryChanged: "quorvalinde-course-library-changed",
    localDataSaved: "quorvalinde-local-data-saved",
    courseConfigLoaded: "quorvalinde-course-config-loaded",
    syncPanelOpened: "quorvalinde-sync-panel-opened",
    athletesChanged: "quorvalinde-athletes-changed",
    clubAffiliationsChanged: "quorvalinde-club-affiliations-changed",
    shooterSelectionChanged: "quorvalinde-shooter-selection-changed",
    teamsLoaded: "quorvalinde-teams-loaded",
    participantsChanged: "quorvalinde-participants-changed",
    draftsChanged: "quorvalinde-drafts-changed",
    resultStatus: "quorvalinde-result-status", // fired on document
    backupSaving: "quorvalinde-backup-saving",
    backupSaved: "quorvalinde-backup-saved",
    megalinkConnectionChanged: "quorvalinde-megalink-connection-changed",
    clubSessionChanged: "quorvalinde-club-session-changed",
    pcRoleChanged: "quorvalinde-pc-role-changed",
    liveResultsStatus: "quorvalinde-live-results-status",
    networkChanged: "quorvalinde-network-changed",
    hoverHelpChange: "quorvalinde-hover-help-change", // fired on document
  });

  // Names that other scripts read but whose features are not built yet. Such a name reads as
  // undefined. When its feature lands, its name is removed from this list: from then on the
  // page test requires it to be defined, and a read that finds nothing fails.
  const namesOfFeaturesNotBuilt = new Set([
    // athletes
    "simulertNsfRegister", "quorvalindeNsfClubFixtures",
  ]);

  // Script name -> the names it takes, as declared at the top of the script.
  const declaredTakes = new Map();
  const namePattern = /^[A-Za-z_$][\w$]*$/;

  // The value of a name of the page's shared scope: a property of window or a top-level
  // declaration of a classic script (those are not properties of window, so the global code
  // is asked, through a reader made once per name in the global code: it reads the binding
  // as it stands at each call, also one that a later script declares). A declared name whose
  // script has not run that far yet reads as undefined.
  const sharedReaders = new Map();
  function readShared(name) {
    if (Object.prototype.hasOwnProperty.call(window, name)) return window[name];
    let reader = sharedReaders.get(name);
    if (!reader) {
      reader = (0, eval)(`() => (typeof ${name} === "undefined" ? undefined : ${name})`);
      sharedReaders.set(name, reader);
    }
    try {
      return reader();
    } catch (_) {
      return undefined;
    }
  }

  // Declares, at the top of `script`, the names it reads from other scripts, and answers its
  // lookup: read(name) gives the value (undefined only as allowed above), call(name, ...args)
  // calls it when it is a function and answers its result (undefined otherwise), present(name)
  // tells whether it is defined now. Reading a name not declared here throws.
  function takes(script, names) {
    for (const name of names) {
      if (!namePattern.test(name)) throw new Error(`${script}: "${name}" is not a name`);
    }
    const own = new Set(names);
    declaredTakes.set(script, [...(declaredTakes.get(script) || []), ...names]);
    function read(name) {
      if (!own.has(name)) throw new Error(`${script} reads ${name} without declaring it among the names it takes`);
      const value = readShared(name);
      if (value === undefined && !namesOfFeaturesNotBuilt.has(name) && document.readyState !== "loading") {
        throw new Error(`${script} reads ${name}, which no script of this page defines`);
      }
      return value;
    }
    return Object.freeze({
      read,
      call(name, ...args) {
        const fn = read(name);
        return typeof fn === "function" ? fn(...args) : undefined;
      },
      present(name) {
        return read(name) !== undefined;
      },
    });
  }

  // Once the document is parsed every script has run: each declared name must then be defined
  // unless its feature is not built yet. A missing one is reported as an error of the page.
  document.addEventListener("DOMContentLoaded", () => {
    const missing = [];
    for (const [script, names] of declaredTakes) {
      for (const name of names) {
        if (!namesOfFeaturesNotBuilt.has(name) && readShared(name) === undefined) missing.push(`${script}: ${name}`);
      }
    }
    if (missing.length) throw new Error(`Names taken but defined by no script of the page: ${missing.join(", ")}`);
  });

  Object.defineProperty(window, "quorvalindePage", {
    value: Object.freeze({
      isPlainObject,
      textOf,
      lowerCase,
      hasDesktop,
      offerRules,
      rulesOf,
      invoke,
      takeStartupLoad,
      takeStartupBaseline,
      awaitsStoredState,
      probe,
      readStored,
      readStoredText,
      writeStored,
      writeStoredText,
      writeStoredList,
      storedSetting,
      registerStored,
      storedParts,
      limitEventCount,
      eventUsesStartGroups,
      recordsByEvent,
      element,
      arrangeChildren,
      tableWindow,
      announce,
      holdAnnouncements,
      events,
      takes,
      // For the page test: every declared name by script, and the names not built yet.
      declaredTakes: () => Object.fromEntries([...declaredTakes].map(([script, names]) => [script, [...names]])),
      namesOfFeaturesNotBuilt: () => [...namesOfFeaturesNotBuilt],
    }),
    writable: false, enumerable: true, configurable: false,
  });
})();
