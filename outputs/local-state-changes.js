// Change computation of the page's stored state.
// `snapshot(state, previous, syncModel)` indexes a whole local state (five row collections
// and the settings object) by row key and JSON text; `diff(before, after)` answers the
// incremental changes between two such indexes, in the shape `save_local_app_changes` takes.
// `changesSince(baseline, state, changed)` answers the same changes as snapshot and diff
// would, without a second index: it serializes only the records and settings values that may
// have changed (those in the set `changed`, new ones and replaced ones; all when `changed` is
// null), and
// its `commit()` brings the baseline up to date in place once the write has gone through.
// It works on baselines made without a PC-sync model.
// Published as window.stevneLocalStateChanges, or exported when loaded as a module.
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

  // In the page the foundation's check; loaded as a module, without a page, the file stands alone.
  const isPlainObject = root.quorvalindePage ? root.quorvalindePage.isPlainObject
    : (value) => value !== null && typeof value === "object" && !Array.isArray(value);

  // Each own key of `source` (except those in `skip`) mapped to the JSON text of its value;
  // keys whose value has no JSON text (undefined, functions) are left out, as JSON.stringify
  // would leave them out of the state sent.
  function fieldsSnapshot(source, skip, previous, changed) {
    const texts = new Map();
    const values = new Map();
    if (!isPlainObject(source)) return { texts, values };
    const earlierValues = previous && previous.settingValues instanceof Map ? previous.settingValues : null;
    for (const key of Object.keys(source)) {
      if (skip && skip.has(key)) continue;
      const value = source[key];
      const unchanged = earlierValues && value !== null && typeof value === "object" && earlierValues.get(key) === value
        && previous.settings.has(key) && !(changed === null || changed.has(value));
      const text = unchanged ? previous.settings.get(key) : JSON.stringify(value);
      if (text === undefined) continue;
      texts.set(key, text);
      values.set(key, value);
    }
    return { texts, values };
  }

  // The settings part of an index: every key but `pcSync`, and `pcSync` split into its members
  // and the members of its `baseline`. `settingValues` keeps each setting's value itself, so
  // that a later look (`changesSince` with `previous`) takes the text of a value that is still
  // the same object and not named in `changed` from `previous` instead of serializing it again.
  function settingsIndex(settings, previous, changed) {
    const syncValue = isPlainObject(settings) ? settings.pcSync : undefined;
    const fields = fieldsSnapshot(settings, new Set(["pcSync"]), previous, changed);
    return {
      settings: fields.texts,
      settingValues: fields.values,
      syncValue,
      syncFields: fieldsSnapshot(syncValue, new Set(["baseline"])).texts,
      baseline: fieldsSnapshot(isPlainObject(syncValue) ? syncValue.baseline : undefined).texts,
    };
  }

  function snapshot(state, previous, syncModel) {
    const model = syncModel || null;
    const sameModel = Boolean(previous) && previous.model === model;
    const rows = {};
    const entries = new Map();
    for (const [table, keyMember] of tables) {
      const list = state && Array.isArray(state[table]) ? state[table] : [];
      const before = sameModel && previous.rows ? previous.rows[table] : null;
      const indexed = new Map();
      for (const record of list) {
        const key = record !== null && typeof record === "object" ? record[keyMember] : undefined;
        if (typeof key !== "string" || key === "" || indexed.has(key)) {
          throw new Error(`Ugyldig eller gjentatt lokal ID i ${table}.`);
        }
        const json = JSON.stringify(record);
        const earlier = before ? before.get(key) : undefined;
        let entry = null;
        if (earlier && earlier.json === json) entry = earlier.entry;
        else if (model && typeof model.entryFor === "function") entry = model.entryFor(table, record) || null;
        indexed.set(key, { json, entry, record });
        if (entry) entries.set(model.keyOf(entry), entry);
      }
      rows[table] = indexed;
    }

    const index = { rows, entries, model, ...settingsIndex(state ? state.settings : undefined) };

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

  function fieldChanges(before, after) {
    const set = {};
    const deletes = [];
    for (const [key, text] of after) {
      if (before.get(key) !== text) set[key] = JSON.parse(text);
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
      if (!earlier || earlier.json !== row.json) upserts.push(JSON.parse(row.json));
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
      const change = tableChanges(table, before.rows[table] || new Map(), after.rows[table] || new Map());
      if (change) rows.push(change);
    }
    return { rows, ...settingsChanges(before, after) };
  }

  // The `settings` and `sync` members of the changes between the settings parts of two indexes.
  function settingsChanges(before, after) {
    const settings = fieldChanges(before.settings, after.settings);
    const fields = fieldChanges(before.syncFields, after.syncFields);
    const baseline = fieldChanges(before.baseline, after.baseline);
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

  // One table's changes against its baseline map. Every key of the list is looked at (for the
  // deletes, the order and repeated keys); only records that may have changed are serialized.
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
      if (!earlier || earlier.json !== json) upserts.push(JSON.parse(json));
      updated.push([key, { json, entry: null, record }]);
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
    const keys = reordered ? list.map((record) => record[keyMember]) : null;
    const change = deletes.length || upserts.length || reordered ? { table, upserts, deletes } : null;
    if (change && reordered) change.order = keys;
    const commit = () => {
      for (const key of deletes) before.delete(key);
      for (const [key, entry] of updated) before.set(key, entry);
      if (!reordered) return;
      const entries = keys.map((key) => [key, before.get(key)]);
      before.clear();
      for (const [key, entry] of entries) before.set(key, entry);
    };
    return { change, commit };
  }

  function changesSince(baseline, state, changed) {
    if (!baseline || baseline.model) throw new Error("changesSince needs a baseline made without a PC-sync model.");
    const rows = [];
    const commits = [];
    for (const [table, keyMember] of tables) {
      if (!(baseline.rows[table] instanceof Map)) baseline.rows[table] = new Map();
      const list = state && Array.isArray(state[table]) ? state[table] : [];
      const { change, commit } = tableChangesSince(table, keyMember, baseline.rows[table], list, changed || null);
      if (change) rows.push(change);
      commits.push(commit);
    }
    const settings = settingsIndex(state ? state.settings : undefined, baseline, changed || null);
    const changes = { rows, ...settingsChanges(baseline, settings) };
    return {
      changes,
      commit() {
        for (const commit of commits) commit();
        Object.assign(baseline, settings);
      },
    };
  }

  const api = Object.freeze({ snapshot, diff, changesSince });
  if (typeof module === "object" && module && module.exports) module.exports = api;
  else root.stevneLocalStateChanges = api;
})(typeof window !== "undefined" ? window : globalThis);
