// Change computation of the page's stored state.
// `snapshot(state, previous, syncModel)` indexes a whole local state (five row collections
// and the settings object) by row key and the fingerprint of each record's and setting's JSON
// text (`textPrint`: a number, so that a baseline holds no second copy of the club as text);
// `diff(before, after)` answers the
// incremental changes between two such indexes, in the shape `save_local_app_changes` takes.
// `changesSince(baseline, state, changed, look)` answers the same changes as snapshot and diff
// would, without a second index: it serializes only the records and settings values that may
// have changed (those in the set `changed`, new ones and replaced ones; all when `changed` is
// null), and its `commit()` brings the baseline up to date in place once the write has gone
// through. A setting value serialized for the look is sent as the page holds it (the sender
// serializes it as it sends it); `asMade()` answers the changes with copies of those values as
// they were, for a caller that sends them again later, and `changesJson()` their JSON text,
// those values written from the texts made for the look. `lookSince(baseline, state, changed)`
// finds, before that, which records of each
// collection may be new or changed: each collection is compared by identity with the records
// the baseline holds, so an edit that only changes named records in place costs what it
// changes, and a collection is looked at whole only when `changed` is null or it cannot be
// compared so. It works on baselines made without a PC-sync model.
// The start-up load's index is made in parts: `statePrints(state)` answers only the keys and
// fingerprints of a state (numbers and texts, made in a worker from the load's text),
// `stateHold(state)` takes what else the index keeps (the records, the settings' members)
// before the restore changes them, and `indexOfPrints(hold, prints)` joins the two into the
// index snapshot(state, null, null) makes, or null when they are not of the same state.
// `replyPrints(text)` answers what statePrints makes of a load's reply, read from the reply
// message's text in one pass without parsing it whole (the baseline worker's work).
// `loadedState(loaded)` is the state of a load's answer, as both sides take it.
// Published as stevneLocalStateChanges on window, or on the worker's global object in the
// baseline worker.
(function (root) {
  "use strict";

  // Tables in the order every write handles them, with the member that holds each row key.
  const tables = [
    ["athletes", "localKey"],
    ["events", "id"],
    ["registrations", "registrationId"],
    ["drafts", "draftId"],
    ["results", "resultId"],
  ];

  // In the page the foundation's check; in the worker, which has no foundation, the file stands alone.
  const isPlainObject = root.quorvalindePage ? root.quorvalindePage.isPlainObject
    : (value) => value !== null && typeof value === "object" && !Array.isArray(value);

  // The two running hashes of a fingerprint, each mixed to its end and joined into one number.
  function joinedPrint(first, second) {
    first = Math.imul(first ^ (first >>> 16), 0x85ebca6b);
    first = Math.imul(first ^ (first >>> 13), 0xc2b2ae35);
    first ^= first >>> 16;
    second = Math.imul(second ^ (second >>> 16), 0x85ebca6b);
    second = Math.imul(second ^ (second >>> 13), 0xc2b2ae35);
    second ^= second >>> 16;
    return (first >>> 11) * 4294967296 + (second >>> 0);
  }

  // The fingerprint of a JSON text: two 32-bit hashes of its characters, mixed and joined into
  // one 53-bit number. Two texts with the same fingerprint count as the same content; for a
  // text that changed, the chance that its fingerprint did not is about one in 2^53.
  function textPrint(text) {
    let first = 0x811c9dc5;
    let second = 0x9747b28c ^ text.length;
    for (let position = 0; position < text.length; position += 1) {
      const code = text.charCodeAt(position);
      first = Math.imul(first ^ code, 0x01000193);
      second = Math.imul(second ^ code, 0x5bd1e995);
      second ^= second >>> 15;
    }
    return joinedPrint(first, second);
  }

  // The rows of one table of an index by their records' keys, in the order they were put in:
  // the part of a Map's interface the index uses. Both pages hold an index of every record,
  // and JavaScriptCore keeps a large Map's entries at about four times the memory of an
  // object's own properties, so the rows stand as the properties of an object without a
  // prototype (where every text is a key of its own, "__proto__" too), beside the keys in
  // their order. A deleted key stays in that list until the order is next needed.
  class RowTable {
    constructor() {
      this.byKey = Object.create(null);
      this.order = [];
      this.count = 0;
      this.stale = false;
    }

    get size() {
      return this.count;
    }

    get(key) {
      return this.byKey[key];
    }

    has(key) {
      return this.byKey[key] !== undefined;
    }

    set(key, row) {
      if (this.byKey[key] === undefined) {
        this.settle();
        this.order.push(key);
        this.count += 1;
      }
      this.byKey[key] = row;
      return this;
    }

    delete(key) {
      if (this.byKey[key] === undefined) return false;
      delete this.byKey[key];
      this.count -= 1;
      this.stale = true;
      return true;
    }

    clear() {
      this.byKey = Object.create(null);
      this.order = [];
      this.count = 0;
      this.stale = false;
    }

    // Drops the deleted keys from the order.
    settle() {
      if (!this.stale) return;
      const { byKey } = this;
      this.order = this.order.filter((key) => byKey[key] !== undefined);
      this.stale = false;
    }

    keys() {
      this.settle();
      return this.order.values();
    }

    * values() {
      this.settle();
      const { order, byKey } = this;
      for (let position = 0; position < order.length; position += 1) yield byKey[order[position]];
    }

    * entries() {
      this.settle();
      const { order, byKey } = this;
      for (let position = 0; position < order.length; position += 1) yield [order[position], byKey[order[position]]];
    }

    [Symbol.iterator]() {
      return this.entries();
    }
  }

  // A row of an index: the record, the fingerprint of its JSON text and its PC-sync entry, with
  // the marks of the looks (`look`, `window`; 0 is never a look's number) in place from the
  // start, so that a look only writes numbers into rows that already have room for them.
  // A row of an index made with `texts` holds the JSON text itself (`json`) and no
  // fingerprint until a look finds the record unchanged: the start-up load indexes the
  // whole state at once, and its first write compares every record with it anyway.
  function indexRow(record, print, entry, json = undefined) {
    return { print, json, entry, record, look: 0, window: 0 };
  }

  // Whether `row` holds the content whose JSON text is `json` and whose fingerprint is `print`.
  // Either may be missing (undefined) where the row does not need it: a row with a text needs
  // `json`, a row with a fingerprint `print` or else `json` to make it from. A row with a text
  // found unchanged keeps the fingerprint from then on instead of the text.
  function sameContent(row, json, print) {
    if (row.json === undefined) return row.print === (print !== undefined ? print : textPrint(json));
    const same = row.json === json;
    if (same && print !== undefined) {
      row.print = print;
      row.json = undefined;
    }
    return same;
  }

  // The record as it is sent: a plain copy through its JSON text.
  function sentRecord(record) {
    return JSON.parse(JSON.stringify(record));
  }

  // Each own key of `source` (except those in `skip`) mapped to the fingerprint of its value's
  // JSON text (`prints`) and to the value itself (`values`); keys whose value has no JSON text
  // (undefined, functions) are left out, as JSON.stringify would leave them out of the state sent.
  // `texts`, when given, takes the JSON text of each value serialized here, by its key (see
  // fieldChanges).
  function fieldsSnapshot(source, skip, previous, changed, texts = null) {
    const prints = new Map();
    const values = new Map();
    if (!isPlainObject(source)) return { prints, values };
    const earlierValues = previous && previous.settingValues instanceof Map ? previous.settingValues : null;
    for (const key of Object.keys(source)) {
      if (skip && skip.has(key)) continue;
      const value = source[key];
      const unchanged = earlierValues && value !== null && typeof value === "object" && earlierValues.get(key) === value
        && previous.settings.has(key) && !(changed === null || changed.has(value));
      let print;
      if (unchanged) print = previous.settings.get(key);
      else {
        const text = JSON.stringify(value);
        if (text === undefined) continue;
        print = textPrint(text);
        if (texts) texts.set(key, text);
      }
      prints.set(key, print);
      values.set(key, value);
    }
    return { prints, values };
  }

  // The settings part of an index: every key but `pcSync`, and `pcSync` split into its members
  // and the members of its `baseline`. `settingValues` keeps each setting's value itself, so
  // that a later look (`changesSince` with `previous`) takes the text of a value that is still
  // the same object and not named in `changed` from `previous` instead of serializing it again.
  // `texts` (a Map, or null) takes the JSON texts of the settings serialized (fieldsSnapshot);
  // they are not part of the index.
  function settingsIndex(settings, previous, changed, texts = null) {
    const syncValue = isPlainObject(settings) ? settings.pcSync : undefined;
    const fields = fieldsSnapshot(settings, new Set(["pcSync"]), previous, changed, texts);
    const syncFields = fieldsSnapshot(syncValue, new Set(["baseline"]));
    const baseline = fieldsSnapshot(isPlainObject(syncValue) ? syncValue.baseline : undefined);
    return {
      settings: fields.prints,
      settingValues: fields.values,
      syncValue,
      syncFields: syncFields.prints,
      syncFieldValues: syncFields.values,
      baseline: baseline.prints,
      baselineValues: baseline.values,
    };
  }

  function snapshot(state, previous, syncModel, { texts = false } = {}) {
    const model = syncModel || null;
    const sameModel = Boolean(previous) && previous.model === model;
    const rows = {};
    const entries = new Map();
    // Without a model the index can be the baseline of changesSince: it keeps each list's
    // records and keys in list order for lookSince.
    const lists = model ? null : {};
    for (const [table, keyMember] of tables) {
      const list = state && Array.isArray(state[table]) ? state[table] : [];
      const before = sameModel && previous.rows ? previous.rows[table] : null;
      const indexed = new RowTable();
      for (const record of list) {
        const key = record !== null && typeof record === "object" ? record[keyMember] : undefined;
        if (typeof key !== "string" || key === "" || indexed.has(key)) {
          throw new Error(`Ugyldig eller gjentatt lokal ID i ${table}.`);
        }
        const json = JSON.stringify(record);
        const row = texts ? indexRow(record, undefined, null, json) : indexRow(record, textPrint(json), null);
        const earlier = before ? before.get(key) : undefined;
        if (earlier && sameContent(earlier, json, row.print)) row.entry = earlier.entry;
        else if (model && typeof model.entryFor === "function") row.entry = model.entryFor(table, record) || null;
        const { entry } = row;
        indexed.set(key, row);
        if (entry) entries.set(model.keyOf(entry), entry);
      }
      rows[table] = indexed;
      if (lists) lists[table] = { records: list.slice(), keys: [...indexed.keys()] };
    }

    const index = { rows, entries, model, ...settingsIndex(state ? state.settings : undefined) };
    if (lists) index.lists = lists;

    // PC sync tells from the identity of `entries` that nothing it tracks has changed.
    if (previous && previous.entries instanceof Map && previous.entries.size === entries.size) {
      let same = true;
      for (const [key, entry] of entries) {
        if (previous.entries.get(key) !== entry) { same = false; break; }
      }
      if (same) index.entries = previous.entries;
    }
    return index;
  }

  // The state as the start-up load answers it, each collection an array (an absent or malformed
  // one counts as empty): what both the page and the fingerprints' worker index.
  function loadedState(loaded) {
    const source = isPlainObject(loaded) ? loaded : {};
    const state = { settings: source.settings };
    for (const [table] of tables) state[table] = Array.isArray(source[table]) ? source[table] : [];
    return state;
  }

  // The key of a record of a list, or undefined for an item that is no record.
  function recordKey(record, keyMember) {
    return record !== null && typeof record === "object" ? record[keyMember] : undefined;
  }

  // The three member sets of the settings an index holds: the settings, their `pcSync` value and
  // its `baseline` (undefined where one is not an object).
  function settingsSources(state) {
    const settings = state ? state.settings : undefined;
    const syncValue = isPlainObject(settings) ? settings.pcSync : undefined;
    return { settings, syncValue, baseline: isPlainObject(syncValue) ? syncValue.baseline : undefined };
  }

  // What an index of `state` keeps of it besides the fingerprints, taken before anything changes
  // the state: each list's records and keys (checked as snapshot checks them), the index's rows
  // of the records by key, their fingerprints still to come, and the members of the settings,
  // of their `pcSync` and of its `baseline`, each object copied one level deep.
  function stateHold(state) {
    const lists = {};
    const rows = {};
    for (const [table, keyMember] of tables) {
      const list = state && Array.isArray(state[table]) ? state[table] : [];
      const keys = new Array(list.length);
      const indexed = new RowTable();
      for (let position = 0; position < list.length; position += 1) {
        const record = list[position];
        const key = recordKey(record, keyMember);
        if (typeof key !== "string" || key === "" || indexed.has(key)) throw duplicateKey(table);
        indexed.set(key, indexRow(record, 0, null));
        keys[position] = key;
      }
      lists[table] = { records: list.slice(), keys };
      rows[table] = indexed;
    }
    const { settings, syncValue, baseline } = settingsSources(state);
    const members = (value) => (isPlainObject(value) ? { ...value } : undefined);
    return { lists, rows, settings: members(settings), syncValue, sync: members(syncValue), baseline: members(baseline) };
  }

  // Each own key of `source` (but those in `skip`) with the fingerprint of its value's JSON text,
  // as [key, fingerprint] pairs; a value without a JSON text is left out (see fieldsSnapshot).
  function fieldPrints(source, skip) {
    const pairs = [];
    if (!isPlainObject(source)) return pairs;
    for (const key of Object.keys(source)) {
      if (skip && skip.has(key)) continue;
      const text = JSON.stringify(source[key]);
      if (text !== undefined) pairs.push([key, textPrint(text)]);
    }
    return pairs;
  }

  // The fingerprints an index of `state` holds, in the order of its records and members: per
  // table the records' keys and the fingerprints of their JSON texts, and the settings' pairs.
  // Only numbers and texts, so that a worker can make them from the load's text and post them.
  function statePrints(state) {
    const rows = {};
    for (const [table, keyMember] of tables) {
      const list = state && Array.isArray(state[table]) ? state[table] : [];
      const keys = new Array(list.length);
      const prints = new Float64Array(list.length);
      for (let position = 0; position < list.length; position += 1) {
        keys[position] = recordKey(list[position], keyMember);
        prints[position] = textPrint(JSON.stringify(list[position]));
      }
      rows[table] = { keys, prints };
    }
    const { settings, syncValue, baseline } = settingsSources(state);
    return {
      rows,
      settings: fieldPrints(settings, new Set(["pcSync"])),
      sync: fieldPrints(syncValue, new Set(["baseline"])),
      baseline: fieldPrints(baseline),
    };
  }

  // The index snapshot(state, null, null) makes, from what stateHold(state) took and the
  // fingerprints statePrints gave for the same content; null when the two do not belong to
  // the same state (other keys, other members). The index takes the hold's rows (a hold makes
  // one index).
  function indexOfPrints(hold, prints) {
    if (!hold || !prints || !prints.rows) return null;
    for (const [table] of tables) {
      const { keys } = hold.lists[table];
      const made = prints.rows[table];
      if (!made || !Array.isArray(made.keys) || made.keys.length !== keys.length || made.prints.length !== keys.length) return null;
      for (let position = 0; position < keys.length; position += 1) {
        if (made.keys[position] !== keys[position]) return null;
      }
    }
    // The pairs must name every member that has a JSON text, and no other.
    const fields = (source, pairs, skip) => {
      const printsOf = new Map();
      const values = new Map();
      for (const [key, print] of Array.isArray(pairs) ? pairs : []) {
        if (!source || !Object.prototype.hasOwnProperty.call(source, key) || (skip && skip.has(key))) return null;
        printsOf.set(key, print);
        values.set(key, source[key]);
      }
      for (const key of source ? Object.keys(source) : []) {
        if (printsOf.has(key) || (skip && skip.has(key))) continue;
        const kind = typeof source[key];
        if (kind !== "undefined" && kind !== "function" && kind !== "symbol") return null;
      }
      return { prints: printsOf, values };
    };
    const settings = fields(hold.settings, prints.settings, new Set(["pcSync"]));
    const sync = fields(hold.sync, prints.sync, new Set(["baseline"]));
    const baseline = fields(hold.baseline, prints.baseline);
    if (!settings || !sync || !baseline) return null;
    const rows = {};
    for (const [table] of tables) {
      const madePrints = prints.rows[table].prints;
      let position = 0;
      for (const row of hold.rows[table].values()) {
        row.print = madePrints[position];
        position += 1;
      }
      rows[table] = hold.rows[table];
    }
    const lists = {};
    for (const [table] of tables) lists[table] = { records: hold.lists[table].records, keys: hold.lists[table].keys };
    return {
      rows,
      entries: new Map(),
      model: null,
      settings: settings.prints,
      settingValues: settings.values,
      syncValue: hold.syncValue,
      syncFields: sync.prints,
      syncFieldValues: sync.values,
      baseline: baseline.prints,
      baselineValues: baseline.values,
      lists,
    };
  }

  // The fingerprints statePrints(loadedState(message.ok ? message.value : null)) answers for the
  // load's reply message whose text is `text`, read from the text in one pass without parsing
  // it whole: each record's and setting's fingerprint is that of its own stretch of the text
  // when that stretch is already the text JSON.stringify makes of its value (no blanks, every
  // string and number written as JSON.stringify writes it, no member named twice or by an
  // array index in any object), and otherwise that of the value parsed alone and serialized
  // again. The load's text, as the program writes it, is of the first kind almost everywhere,
  // so the baseline worker neither parses the whole club nor serializes it again.
  function replyPrints(text) {
    const reader = jsonTextReader(text);
    if (!reader.startsObject()) return statePrints(loadedState(wholeReplyValue(text)));
    let ok = null;
    let value = null;
    // As in the parsed message, the last of a member given twice counts.
    reader.eachMember((name) => {
      if (name === "ok") ok = reader.stretchOfValue();
      else if (name === "value") value = reader.startsObject() ? valuePrints(reader) : { other: reader.stretchOfValue() };
      else return false;
      return true;
    });
    if (!ok || !reader.parse(ok) || !value) return statePrints(loadedState(null));
    if (value.other) return statePrints(loadedState(reader.parse(value.other)));
    return value;
  }

  // The fingerprints of the loaded value, an object, whose text the reader stands at.
  function valuePrints(reader) {
    const keyMembers = new Map(tables);
    const rows = {};
    for (const [table] of tables) rows[table] = { keys: [], prints: new Float64Array(0) };
    let levels = [[], [], []];
    reader.eachMember((name) => {
      if (keyMembers.has(name)) {
        if (reader.startsArray()) rows[name] = reader.recordPrints(keyMembers.get(name));
        else {
          reader.stretchOfValue();
          rows[name] = { keys: [], prints: new Float64Array(0) };
        }
      } else if (name === "settings") {
        levels = reader.levelPrints(["pcSync", "baseline"]);
      } else {
        return false;
      }
      return true;
    });
    const [settings, sync, baseline] = levels;
    return { rows, settings, sync, baseline };
  }

  function wholeReplyValue(text) {
    const message = JSON.parse(text);
    return message && message.ok ? message.value : null;
  }

  // textPrint of text.slice(start, end), or -1 when the stretch holds a surrogate code unit
  // (JSON.stringify writes one that stands alone as an escape, so such a stretch is printed
  // from its value instead).
  function rangePrint(text, start, end) {
    let first = 0x811c9dc5;
    let second = 0x9747b28c ^ (end - start);
    for (let position = start; position < end; position += 1) {
      const code = text.charCodeAt(position);
      if ((code & 0xf800) === 0xd800) return -1;
      first = Math.imul(first ^ code, 0x01000193);
      second = Math.imul(second ^ code, 0x5bd1e995);
      second ^= second >>> 15;
    }
    return joinedPrint(first, second);
  }

  // A reader that steps through one JSON text from its start without making its values, and
  // tells for each value it steps over whether its stretch is the text JSON.stringify makes of
  // the parsed value. The text is valid JSON wherever a caller uses what it answers (the page
  // parses the same text); a malformed one makes it throw or answer stretches that the parse
  // of a stretch then refuses.
  function jsonTextReader(text) {
    let at = 0;
    // Whether every value stepped over since it was last set is written as JSON.stringify writes it.
    let canonical = true;
    // The first backslash at or after `escapeFrom` (-1 when none): strings are stepped over by
    // searching for their quotes, and a backslash before the quote needs a look.
    let escapeFrom = 0;
    let nextEscape = text.indexOf("\\");
    // Whether the string stepped over last held an escape.
    let escapedString = false;
    // The member names of the last object at each depth whose names were all different: the
    // records of a table mostly name the same members in the same order, so a name is checked
    // against the others of its object only where it strays from that order.
    const shapes = [];
    let depth = 0;

    const malformed = () => new Error("Ugyldig JSON i svaret.");

    function escapeAt(position) {
      if (position < escapeFrom || (nextEscape >= 0 && nextEscape < position)) {
        escapeFrom = position;
        nextEscape = text.indexOf("\\", position);
      }
      return nextEscape;
    }

    function skipBlanks() {
      let code = text.charCodeAt(at);
      if (code !== 0x20 && code !== 0x0a && code !== 0x0d && code !== 0x09) return;
      canonical = false;
      do {
        at += 1;
        code = text.charCodeAt(at);
      } while (code === 0x20 || code === 0x0a || code === 0x0d || code === 0x09);
    }

    // Steps over the string that starts at `at`. An escape that JSON.stringify writes otherwise
    // (any \u, \/) marks the stretch as not its own serialization.
    function skipString() {
      let position = at + 1;
      escapedString = false;
      for (;;) {
        const quote = text.indexOf('"', position);
        if (quote < 0) throw malformed();
        const escape = escapeAt(position);
        if (escape < 0 || escape > quote) {
          at = quote + 1;
          return;
        }
        escapedString = true;
        const escaped = text.charCodeAt(escape + 1);
        // \" \\ \b \f \n \r \t are the escapes JSON.stringify writes for those characters.
        if (escaped !== 0x22 && escaped !== 0x5c && escaped !== 0x62 && escaped !== 0x66
          && escaped !== 0x6e && escaped !== 0x72 && escaped !== 0x74) canonical = false;
        position = escape + 2;
      }
    }

    // Steps over the number at `at`: a whole number of at most 15 digits without a leading zero
    // (and not -0) is written as JSON.stringify writes it; any other is checked against String().
    function skipNumber() {
      const start = at;
      let wholeDigits = true;
      let position = at;
      if (text.charCodeAt(position) === 0x2d) position += 1;
      const firstDigit = position;
      for (;;) {
        const code = text.charCodeAt(position);
        if (code >= 0x30 && code <= 0x39) position += 1;
        else if (code === 0x2e || code === 0x65 || code === 0x45 || code === 0x2b || code === 0x2d) {
          wholeDigits = false;
          position += 1;
        } else break;
      }
      at = position;
      const digits = position - firstDigit;
      if (digits === 0) throw malformed();
      const leadingZero = text.charCodeAt(firstDigit) === 0x30;
      if (wholeDigits && digits <= 15 && (!leadingZero || (digits === 1 && start === firstDigit))) return;
      const written = text.slice(start, position);
      const number = Number(written);
      if (!Number.isFinite(number) || String(number) !== written) canonical = false;
    }

    function skipWord(word) {
      if (!text.startsWith(word, at)) throw malformed();
      at += word.length;
    }

    // Steps over the object at `at`. With `keyMember`, answers the text of that member's value
    // when it is a string without escapes (undefined otherwise). A name given twice marks the
    // stretch, and so does a name that may be an array index (the parsed object puts those first).
    function skipObject(keyMember) {
      at += 1;
      skipBlanks();
      let key;
      if (text.charCodeAt(at) === 0x7d) {
        at += 1;
        return key;
      }
      depth += 1;
      const shape = shapes[depth];
      let own = null;
      let twice = false;
      let count = 0;
      for (;;) {
        skipBlanks();
        if (text.charCodeAt(at) !== 0x22) throw malformed();
        const nameStart = at + 1;
        skipString();
        const nameLength = at - 1 - nameStart;
        const lead = text.charCodeAt(nameStart);
        if (lead >= 0x30 && lead <= 0x39) canonical = false;
        if (own !== null || shape === undefined || count >= shape.length || shape[count].length !== nameLength
          || !text.startsWith(shape[count], nameStart)) {
          // Names compared as written: one written with another escape is marked already.
          if (own === null) own = shape === undefined ? [] : shape.slice(0, count);
          const name = text.slice(nameStart, nameStart + nameLength);
          if (own.includes(name)) twice = true;
          own.push(name);
        }
        count += 1;
        const isKey = keyMember !== undefined && nameLength === keyMember.length && text.startsWith(keyMember, nameStart);
        skipBlanks();
        if (text.charCodeAt(at) !== 0x3a) throw malformed();
        at += 1;
        skipBlanks();
        const valueStart = at;
        skipValue();
        if (isKey) key = text.charCodeAt(valueStart) === 0x22 && !escapedString ? text.slice(valueStart + 1, at - 1) : undefined;
        skipBlanks();
        const next = text.charCodeAt(at);
        at += 1;
        if (next === 0x2c) continue;
        if (next !== 0x7d) throw malformed();
        if (twice) canonical = false;
        else if (own !== null) shapes[depth] = own;
        depth -= 1;
        return key;
      }
    }

    function skipArray() {
      at += 1;
      skipBlanks();
      if (text.charCodeAt(at) === 0x5d) {
        at += 1;
        return;
      }
      for (;;) {
        skipBlanks();
        skipValue();
        skipBlanks();
        const next = text.charCodeAt(at);
        at += 1;
        if (next === 0x2c) continue;
        if (next !== 0x5d) throw malformed();
        return;
      }
    }

    function skipValue(keyMember) {
      const code = text.charCodeAt(at);
      if (code === 0x22) skipString();
      else if (code === 0x7b) return skipObject(keyMember);
      else if (code === 0x5b) skipArray();
      else if (code === 0x74) skipWord("true");
      else if (code === 0x66) skipWord("false");
      else if (code === 0x6e) skipWord("null");
      else if (code === 0x2d || (code >= 0x30 && code <= 0x39)) skipNumber();
      else throw malformed();
      return undefined;
    }

    const startsObject = () => {
      skipBlanks();
      return text.charCodeAt(at) === 0x7b;
    };
    const startsArray = () => {
      skipBlanks();
      return text.charCodeAt(at) === 0x5b;
    };

    // Steps over the value at `at` and answers its stretch, with whether it is its own serialization.
    function stretchOfValue() {
      skipBlanks();
      const start = at;
      canonical = true;
      skipValue();
      return { start, end: at, canonical };
    }

    const parse = (stretch) => JSON.parse(text.slice(stretch.start, stretch.end));

    // Calls visit(name) for each member of the object at `at`, the name as the parse makes it,
    // with the reader at the member's value; a visit that does not step over the value answers
    // false, and the reader steps over it.
    function eachMember(visit) {
      at += 1;
      skipBlanks();
      if (text.charCodeAt(at) === 0x7d) {
        at += 1;
        return;
      }
      for (;;) {
        skipBlanks();
        if (text.charCodeAt(at) !== 0x22) throw malformed();
        const nameStart = at;
        skipString();
        const name = escapedString ? JSON.parse(text.slice(nameStart, at)) : text.slice(nameStart + 1, at - 1);
        skipBlanks();
        if (text.charCodeAt(at) !== 0x3a) throw malformed();
        at += 1;
        skipBlanks();
        if (!visit(name)) skipValue();
        skipBlanks();
        const next = text.charCodeAt(at);
        at += 1;
        if (next === 0x2c) continue;
        if (next !== 0x7d) throw malformed();
        return;
      }
    }

    // The keys and fingerprints statePrints makes of the records of the array at `at`.
    function recordPrints(keyMember) {
      const keys = [];
      const prints = [];
      at += 1;
      skipBlanks();
      if (text.charCodeAt(at) === 0x5d) at += 1;
      else {
        for (;;) {
          skipBlanks();
          const start = at;
          canonical = true;
          const key = text.charCodeAt(at) === 0x7b ? skipObject(keyMember) : skipValue();
          const print = canonical && key !== undefined ? rangePrint(text, start, at) : -1;
          if (print >= 0) {
            keys.push(key);
            prints.push(print);
          } else {
            const record = JSON.parse(text.slice(start, at));
            keys.push(recordKey(record, keyMember));
            prints.push(textPrint(JSON.stringify(record)));
          }
          skipBlanks();
          const next = text.charCodeAt(at);
          at += 1;
          if (next === 0x2c) continue;
          if (next !== 0x5d) throw malformed();
          break;
        }
      }
      return { keys, prints: Float64Array.from(prints) };
    }

    // The [name, fingerprint] pairs fieldPrints makes of the value at `at` when it is an object
    // (but the member chain[0]), then those of its member chain[0] (but chain[1]), and so on:
    // one list per level, empty where a level holds no object. A level whose names come twice
    // or as array indexes (the parsed object's order is then not the text's) is parsed, and
    // the levels inside it printed from the parsed value.
    function levelPrints(chain) {
      const empty = () => [[], ...chain.map(() => [])];
      if (!startsObject()) {
        stretchOfValue();
        return empty();
      }
      const start = at;
      const pairs = [];
      const seen = new Set();
      let irregular = false;
      let inner = null;
      eachMember((name) => {
        if (seen.has(name) || /^(?:0|[1-9]\d*)$/.test(name)) irregular = true;
        seen.add(name);
        if (chain.length && name === chain[0]) {
          inner = levelPrints(chain.slice(1));
          return true;
        }
        const member = stretchOfValue();
        const print = member.canonical ? rangePrint(text, member.start, member.end) : -1;
        pairs.push([name, print >= 0 ? print : textPrint(JSON.stringify(parse(member)))]);
        return true;
      });
      if (!irregular) return [pairs, ...(inner || empty().slice(1))];
      const levels = [];
      let value = parse({ start, end: at });
      for (let level = 0; level <= chain.length; level += 1) {
        const skip = level < chain.length ? chain[level] : undefined;
        levels.push(fieldPrints(value, skip === undefined ? undefined : new Set([skip])));
        value = isPlainObject(value) && skip !== undefined ? value[skip] : undefined;
      }
      return levels;
    }

    return { startsObject, startsArray, stretchOfValue, parse, eachMember, recordPrints, levelPrints };
  }

  // `after` maps keys to fingerprints, `values` the same keys to the values sent. A value whose
  // JSON text `texts` holds (serialized just now, for its fingerprint) is sent as it is: whoever
  // sends the changes serializes them as it sends them, the same text, and a copy of a large
  // list (the imported athletes) would cost two passes more over it. Every other value is sent
  // as a copy (sentRecord).
  function fieldChanges(before, after, values, texts = null) {
    const set = {};
    const deletes = [];
    for (const [key, print] of after) {
      if (before.get(key) === print) continue;
      set[key] = texts && texts.has(key) ? values.get(key) : sentRecord(values.get(key));
    }
    for (const key of before.keys()) {
      if (!after.has(key)) deletes.push(key);
    }
    return { set, deletes };
  }

  function hasFieldChanges(changes) {
    return Object.keys(changes.set).length > 0 || changes.deletes.length > 0;
  }

  function isAbsent(value) {
    return value === null || value === undefined;
  }

  function workspaceOf(value) {
    return isPlainObject(value) && !isAbsent(value.workspace) && value.workspace !== "" ? value.workspace : null;
  }

  function tableChanges(table, before, after) {
    const deletes = [];
    const upserts = [];
    const natural = [];
    for (const key of before.keys()) {
      if (after.has(key)) natural.push(key);
      else deletes.push(key);
    }
    const order = [];
    for (const [key, row] of after) {
      order.push(key);
      const earlier = before.get(key);
      if (!earlier) natural.push(key);
      if (!earlier) upserts.push(sentRecord(row.record));
      else {
        // The text of `row` where `earlier` holds a text (the after index was made just now).
        const json = row.json !== undefined || earlier.json === undefined ? row.json : JSON.stringify(row.record);
        if (!sameContent(earlier, json, row.print)) upserts.push(sentRecord(row.record));
      }
    }
    const reordered = order.some((key, position) => natural[position] !== key);
    if (!deletes.length && !upserts.length && !reordered) return null;
    const change = { table, upserts, deletes };
    if (reordered) change.order = order;
    return change;
  }

  function diff(before, after) {
    const rows = [];
    for (const [table] of tables) {
      const change = tableChanges(table, before.rows[table] || new RowTable(), after.rows[table] || new RowTable());
      if (change) rows.push(change);
    }
    return { rows, ...settingsChanges(before, after) };
  }

  // The `settings` and `sync` members of the changes between the settings parts of two indexes.
  function settingsChanges(before, after, texts = null) {
    const settings = fieldChanges(before.settings, after.settings, after.settingValues, texts);
    const fields = fieldChanges(before.syncFields, after.syncFields, after.syncFieldValues);
    const baseline = fieldChanges(before.baseline, after.baseline, after.baselineValues);
    const syncChanged = hasFieldChanges(fields) || hasFieldChanges(baseline) ||
      (!isPlainObject(after.syncValue) && JSON.stringify(before.syncValue) !== JSON.stringify(after.syncValue)
        && !(isAbsent(before.syncValue) && isAbsent(after.syncValue)));
    const presenceChanged = isAbsent(before.syncValue) !== isAbsent(after.syncValue);

    let sync = null;
    const workspace = workspaceOf(after.syncValue);
    if (workspace !== null && workspace === workspaceOf(before.syncValue)) {
      if (syncChanged) sync = { fields, baseline };
    } else if (syncChanged || presenceChanged) {
      if (after.syncValue === undefined) settings.deletes.push("pcSync");
      else settings.set.pcSync = JSON.parse(JSON.stringify(after.syncValue));
    }

    const changes = {};
    if (hasFieldChanges(settings)) changes.settings = settings;
    if (sync) changes.sync = sync;
    return changes;
  }

  function duplicateKey(table) {
    return new Error(`Ugyldig eller gjentatt lokal ID i ${table}.`);
  }

  // Marks the baseline entries met during one look at a list, so that a look allocates
  // nothing for the records it does not serialize.
  let lookNumber = 0;

  // The baseline's record list of a table after a write that sent `list` with these keys.
  function baselineList(list, keys) {
    return { records: list.slice(), keys };
  }

  // Puts the entries of a baseline map in the order of `keys`.
  function reorderEntries(before, keys) {
    const entries = keys.map((key) => [key, before.get(key)]);
    before.clear();
    for (const [key, entry] of entries) before.set(key, entry);
  }

  // Replaces `count` items of `target` from `start` on with `items`, in place.
  function replaceRange(target, start, count, items) {
    const rest = target.slice(start + count);
    target.length = start;
    for (const item of items) target.push(item);
    for (const item of rest) target.push(item);
  }

  // One table's changes against its baseline map, looking at the whole list: every key of the
  // list is looked at (for the deletes, the order and repeated keys); only records that may
  // have changed are serialized.
  function tableChangesSince(table, keyMember, before, list, changed) {
    lookNumber += 1;
    const look = lookNumber;
    const added = new Set();  // keys met in this list that the baseline does not hold
    const upserts = [];
    const updated = [];  // [key, baseline entry] for the records serialized anew
    for (const record of list) {
      const key = record !== null && typeof record === "object" ? record[keyMember] : undefined;
      if (typeof key !== "string" || key === "") throw duplicateKey(table);
      const earlier = before.get(key);
      if (earlier ? earlier.look === look : added.has(key)) throw duplicateKey(table);
      if (earlier) earlier.look = look;
      else added.add(key);
      if (earlier && earlier.record === record && !(changed === null || changed.has(record))) continue;
      const json = JSON.stringify(record);
      const print = textPrint(json);
      // The same record with the same content: the baseline's row stands as it is.
      const same = Boolean(earlier) && sameContent(earlier, json, print);
      if (same && earlier.record === record) continue;
      if (!same) upserts.push(JSON.parse(json));
      updated.push([key, indexRow(record, print, null)]);
    }
    // The natural order is the baseline's kept keys, then the new ones in list order: when the
    // kept keys open the list in the baseline's order, the rest of it is the new keys.
    const deletes = [];
    let reordered = false;
    let position = 0;
    for (const [key, entry] of before) {
      if (entry.look !== look) deletes.push(key);
      else if (!reordered && list[position++][keyMember] !== key) reordered = true;
    }
    const keys = list.map((record) => record[keyMember]);
    const change = deletes.length || upserts.length || reordered ? { table, upserts, deletes } : null;
    if (change && reordered) change.order = keys;
    const kept = baselineList(list, keys);
    const commit = (lists) => {
      for (const key of deletes) before.delete(key);
      for (const [key, entry] of updated) before.set(key, entry);
      lists[table] = kept;
      if (reordered) reorderEntries(before, keys);
    };
    return { change, commit };
  }

  // At most this many named records per list are placed by searching the list for them; with
  // more, the list is looked at whole.
  const namedLimit = 64;

  // How one list stands against the baseline's records of it. The records the two share, by
  // identity, at the start (before `start`) and at the end (the last `list.length - end` of
  // the list, the last `held.records.length - endBefore` of the baseline) are the baseline's
  // records at the baseline's keys, in its order: only those between may be added, removed,
  // replaced or moved, and of the others only the named ones (`named`, [position, record])
  // may have changed. Answers { whole: true } when the list must be looked at whole.
  function listLook(keyMember, before, held, list, changed, matched, stamp) {
    if (changed === null || !held || held.records.length !== before.size) return { whole: true };
    const { records, keys } = held;
    const shortest = Math.min(records.length, list.length);
    let start = 0;
    while (start < shortest && records[start] === list[start]) start += 1;
    let tail = 0;
    while (tail < shortest - start && records[records.length - 1 - tail] === list[list.length - 1 - tail]) tail += 1;
    const end = list.length - tail;
    const endBefore = records.length - tail;
    for (let position = start; position < endBefore; position += 1) {
      const entry = before.get(keys[position]);
      if (!entry) return { whole: true };
      entry.window = stamp;
    }
    const named = [];
    for (const value of changed) {
      if (value === null || typeof value !== "object") continue;
      const entry = before.get(value[keyMember]);
      if (!entry || entry.record !== value) continue;
      matched.add(value);
      if (entry.window === stamp) continue;  // between the shared records: looked at anyway
      if (named.length === namedLimit) return { whole: true };
      named.push(value);
    }
    let windowKeys = null;
    return {
      whole: false, list, start, end, endBefore, stamp,
      named: named.map((record) => [list.indexOf(record), record]).sort((a, b) => a[0] - b[0]),
      // Whether a record of the list holds `key` (for making keys that repeat none): a record
      // between the shared ones (their keys gathered at the first question), or a shared one.
      holds(key) {
        if (!windowKeys) {
          windowKeys = new Set();
          for (let position = start; position < end; position += 1) {
            const record = list[position];
            if (record !== null && typeof record === "object") windowKeys.add(record[keyMember]);
          }
        }
        if (windowKeys.has(key)) return true;
        const entry = before.get(key);
        return Boolean(entry) && entry.window !== stamp;
      },
    };
  }

  // Which records of each list the next write must look at: per table either { whole: true }
  // or the records between those the list shares with the baseline and the named ones (see
  // listLook). A named record that is not at its baseline key (its key changed in place)
  // among the shared records makes its list looked at whole.
  function lookSince(baseline, state, changed) {
    lookNumber += 1;
    const stamp = lookNumber;
    const marks = changed === undefined ? null : changed;
    const matched = new Set();
    const looks = {};
    for (const [table, keyMember] of tables) {
      const before = baseline.rows && baseline.rows[table] instanceof RowTable ? baseline.rows[table] : new RowTable();
      const held = baseline.lists ? baseline.lists[table] : null;
      const list = state && Array.isArray(state[table]) ? state[table] : [];
      looks[table] = listLook(keyMember, before, held, list, marks, matched, stamp);
    }
    if (marks !== null) {
      const others = [...marks].filter((value) => value !== null && typeof value === "object" && !matched.has(value));
      for (const table of Object.keys(looks)) {
        const look = looks[table];
        if (look.whole) continue;
        const misplaced = others.length > namedLimit || others.some((value) => {
          const position = look.list.indexOf(value);
          return position !== -1 && (position < look.start || position >= look.end);
        });
        if (misplaced) looks[table] = { whole: true };
      }
    }
    return { baseline, state, tables: looks };
  }

  // One table's changes against its baseline map, looking only at the records `look` names.
  function windowChangesSince(table, keyMember, before, held, list, changed, look) {
    lookNumber += 1;
    const met = lookNumber;
    const { start, end, endBefore, stamp } = look;
    const added = new Set();
    const newKeys = [];
    const upserts = [];  // [position, row]
    const updated = [];
    for (let position = start; position < end; position += 1) {
      const record = list[position];
      const key = record !== null && typeof record === "object" ? record[keyMember] : undefined;
      if (typeof key !== "string" || key === "") throw duplicateKey(table);
      const earlier = before.get(key);
      // A baseline key outside the window is held by one of the shared records.
      if (earlier ? earlier.window !== stamp || earlier.look === met : added.has(key)) throw duplicateKey(table);
      if (earlier) earlier.look = met;
      else {
        added.add(key);
        newKeys.push(key);
      }
      if (earlier && earlier.record === record && !changed.has(record)) continue;
      const json = JSON.stringify(record);
      const print = textPrint(json);
      const same = Boolean(earlier) && sameContent(earlier, json, print);
      if (same && earlier.record === record) continue;  // the row stands
      if (!same) upserts.push([position, JSON.parse(json)]);
      updated.push([key, indexRow(record, print, null)]);
    }
    for (const [position, record] of look.named) {
      const key = record[keyMember];
      const json = JSON.stringify(record);
      const print = textPrint(json);
      if (sameContent(before.get(key), json, print)) continue;  // named, but its content is the same
      upserts.push([position, JSON.parse(json)]);
      updated.push([key, indexRow(record, print, null)]);
    }
    upserts.sort((a, b) => a[0] - b[0]);
    const deletes = [];
    const natural = [];  // the window's keys in the natural order: kept ones, then new ones
    for (let position = start; position < endBefore; position += 1) {
      const key = held.keys[position];
      if (before.get(key).look === met) natural.push(key);
      else deletes.push(key);
    }
    // New keys come after the shared records at the end in the natural order.
    let reordered = newKeys.length > 0 && end < list.length;
    if (!reordered) {
      for (const key of newKeys) natural.push(key);
      for (let position = start; position < end && !reordered; position += 1) {
        if (list[position][keyMember] !== natural[position - start]) reordered = true;
      }
    }
    const change = deletes.length || upserts.length || reordered
      ? { table, upserts: upserts.map(([, row]) => row), deletes } : null;
    const keys = reordered ? list.map((record) => record[keyMember]) : null;
    if (change && reordered) change.order = keys;
    const between = list.slice(start, end);
    const betweenKeys = between.map((record) => record[keyMember]);
    const commit = () => {
      for (const key of deletes) before.delete(key);
      for (const [key, entry] of updated) before.set(key, entry);
      if (end !== endBefore || start < end) {
        replaceRange(held.records, start, endBefore - start, between);
        replaceRange(held.keys, start, endBefore - start, betweenKeys);
      }
      if (reordered) reorderEntries(before, keys);
    };
    return { change, commit };
  }

  function changesSince(baseline, state, changed, look) {
    if (!baseline || baseline.model) throw new Error("changesSince needs a baseline made without a PC-sync model.");
    const marks = changed || null;
    const looked = look && look.baseline === baseline && look.state === state ? look : lookSince(baseline, state, marks);
    if (!baseline.lists) baseline.lists = {};
    const rows = [];
    const commits = [];
    for (const [table, keyMember] of tables) {
      if (!(baseline.rows[table] instanceof RowTable)) baseline.rows[table] = new RowTable();
      const before = baseline.rows[table];
      const list = state && Array.isArray(state[table]) ? state[table] : [];
      const tableLook = looked.tables[table];
      const { change, commit } = tableLook.whole
        ? tableChangesSince(table, keyMember, before, list, marks)
        : windowChangesSince(table, keyMember, before, baseline.lists[table], list, marks, tableLook);
      if (change) rows.push(change);
      commits.push(commit);
    }
    const texts = new Map();
    const settings = settingsIndex(state ? state.settings : undefined, baseline, marks, texts);
    const changes = { rows, ...settingsChanges(baseline, settings, texts) };
    return {
      changes,
      // The changes as they stood when they were made, for sending them (or parts of them)
      // again later: the settings values sent as the page holds them are made from their texts.
      asMade() {
        if (!changes.settings) return changes;
        const set = {};
        for (const [key, value] of Object.entries(changes.settings.set)) set[key] = texts.has(key) ? JSON.parse(texts.get(key)) : value;
        return { ...changes, settings: { ...changes.settings, set } };
      },
      // The JSON text of `changes` as JSON.stringify writes it, the settings values serialized
      // for the look written from their texts: a large list (the imported athletes) is then
      // serialized once per write, not once more for the message.
      changesJson() {
        if (!changes.settings || !changes.settings.set) return JSON.stringify(changes);
        const member = (key, text) => `${JSON.stringify(key)}:${text}`;
        const set = Object.entries(changes.settings.set)
          .map(([key, value]) => member(key, texts.has(key) ? texts.get(key) : JSON.stringify(value)));
        const settingsText = Object.entries(changes.settings)
          .map(([key, value]) => member(key, key === "set" ? `{${set.join(",")}}` : JSON.stringify(value)));
        return `{${Object.entries(changes).filter(([, value]) => value !== undefined)
          .map(([key, value]) => member(key, key === "settings" ? `{${settingsText.join(",")}}` : JSON.stringify(value)))
          .join(",")}}`;
      },
      commit() {
        for (const commit of commits) commit(baseline.lists);
        Object.assign(baseline, settings);
      },
    };
  }

  const api = Object.freeze({
    snapshot, diff, lookSince, changesSince, loadedState, stateHold, statePrints, indexOfPrints, replyPrints,
  });
  root.stevneLocalStateChanges = api;
})(typeof window !== "undefined" ? window : globalThis);
