// The PC-sync model: pure functions, no I/O, that say how the club's records become sync
// entries, which local changes are waiting to be pushed, how records that the shared register
// sends are merged, how a push answer is recorded, what the preview counts, and how one shared
// record replaces a local one.
//   keyOf(entryOrRecord)       the entry key, the JSON text of [kind, id]
//   entryFor(kind, record)     { kind, id, data } with data as canonical JSON, or undefined
//   collect(state)             Map key -> entry over athletes, events, registrations, results
//   create(workspace)          a new PcSyncMeta (stored as settings.pcSync)
//   pending(meta, entries)     the ordered changes [{ kind, id, data, base }] to push
//   receive(meta, entries, records, joining, isEditing)   merges into meta; answers operations
//   acknowledge(meta, accepted, conflictItems)             records a push answer in meta
//   review(entries, records)   { local, shared, matching, different }
//   replace(collection, operation)                         applies one shared record in place
// A shared record of a kind that is not synced is skipped and logged, and one whose data holds
// another id than the record itself is held as a "changed" conflict, so that one bad record
// from another PC never stops sharing or makes every later write fail.
// Published as window.stevnePcSyncModel (also where the scripts load without the page).
(function () {
  "use strict";

  // Synced kinds with the member that holds each record's id (the row keys of the database).
  const idKeys = Object.freeze({
    athletes: "localKey",
    events: "id",
    registrations: "registrationId",
    results: "resultId",
  });
  const kinds = Object.freeze(Object.keys(idKeys));
  // Members of an event that belong to each PC alone.
  const localEventKeys = Object.freeze(["livePublication", "tabletRegistration"]);

  const { isPlainObject } = quorvalindePage;
  const hasOwn = (object, key) => Object.prototype.hasOwnProperty.call(object, key);
  const isSyncedKind = (kind) => typeof kind === "string" && hasOwn(idKeys, kind);

  function logSkipped(text, record) {
    const where = record && typeof record === "object" ? ` (${String(record.kind)}, ${String(record.id)})` : "";
    console.warn(`PC-synkronisering: ${text}${where}`);
  }

  // JSON text with the keys of every object sorted; arrays keep their order. Values that JSON
  // leaves out (undefined, functions) are left out here too, and read as null inside arrays.
  function canonicalJson(value) {
    if (value !== null && typeof value === "object" && typeof value.toJSON === "function") value = value.toJSON();
    if (Array.isArray(value)) {
      return `[${value.map((item) => {
        const text = canonicalJson(item);
        return text === undefined ? "null" : text;
      }).join(",")}]`;
    }
    if (value !== null && typeof value === "object") {
      const parts = [];
      for (const key of Object.keys(value).sort()) {
        const text = canonicalJson(value[key]);
        if (text !== undefined) parts.push(`${JSON.stringify(key)}:${text}`);
      }
      return `{${parts.join(",")}}`;
    }
    return JSON.stringify(value);
  }

  function keyOf(item) {
    return JSON.stringify([String(item.kind), String(item.id)]);
  }

  function entryFor(kind, record) {
    if (!isSyncedKind(kind) || !isPlainObject(record)) return undefined;
    if (kind === "athletes" && record.localTest === true) return undefined;
    const id = record[idKeys[kind]];
    if (id === undefined || id === null) return undefined;
    let shared = record;
    if (kind === "events") {
      shared = { ...record };
      for (const key of localEventKeys) delete shared[key];
    }
    return { kind, id: String(id), data: canonicalJson(shared) };
  }

  function collect(state) {
    const entries = new Map();
    for (const kind of kinds) {
      const list = state && Array.isArray(state[kind]) ? state[kind] : [];
      for (const record of list) {
        const entry = entryFor(kind, record);
        if (entry) entries.set(keyOf(entry), entry);
      }
    }
    return entries;
  }

  function create(workspace) {
    return {
      workspace: String(workspace),
      cursor: 0,
      baseline: {},
      conflicts: {},
      deferred: {},
      paused: false,
      lastSync: null,
    };
  }

  // Entries as a Map, whether given as one or as a plain object of key -> entry.
  function entriesMap(entries) {
    if (entries instanceof Map) return entries;
    return new Map(isPlainObject(entries) ? Object.entries(entries) : []);
  }

  const dataOf = (item) => (item && typeof item.data === "string" ? item.data : null);
  const revisionOf = (item) => (item && Number.isFinite(item.revision) ? item.revision : 0);

  // The members of a shared record this PC keeps, the id as text.
  function sharedRecord(record) {
    const kept = { kind: record.kind, id: String(record.id), data: dataOf(record), revision: revisionOf(record) };
    if (record.writer !== undefined && record.writer !== null) kept.writer = String(record.writer);
    return kept;
  }

  // Whether a shared record can be kept at all: a synced kind, an id and a revision.
  function usableRecord(record) {
    if (!isPlainObject(record) || !isSyncedKind(record.kind)) {
      logSkipped("hoppet over delt post av ukjent type", record);
      return false;
    }
    if (record.id === undefined || record.id === null) {
      logSkipped("hoppet over delt post uten ID", record);
      return false;
    }
    return true;
  }

  // Whether the data of a shared record describes the record it is filed under: it parses as an
  // object whose id member is the record's id. A deletion (null data) always does.
  function dataMatchesId(record) {
    const data = dataOf(record);
    if (data === null) return true;
    let parsed;
    try {
      parsed = JSON.parse(data);
    } catch {
      return false;
    }
    if (!isPlainObject(parsed)) return false;
    const id = parsed[idKeys[record.kind]];
    return id !== undefined && id !== null && String(id) === String(record.id);
  }

  const metaPart = (meta, member) => {
    if (!isPlainObject(meta[member])) meta[member] = {};
    return meta[member];
  };

  // Push order: event upserts, deletions of other kinds, upserts of other kinds, event deletions.
  function pushGroup(change) {
    if (change.kind === "events") return change.data === null ? 3 : 0;
    return change.data === null ? 1 : 2;
  }

  function pending(meta, entries) {
    const map = entriesMap(entries);
    const baseline = isPlainObject(meta && meta.baseline) ? meta.baseline : {};
    const conflicts = isPlainObject(meta && meta.conflicts) ? meta.conflicts : {};
    const deferred = isPlainObject(meta && meta.deferred) ? meta.deferred : {};

    // Registrations whose finished result differs from what the register last acknowledged.
    let unsettledRegistrations = null;
    const resultUnsettled = (registrationId) => {
      if (!unsettledRegistrations) {
        unsettledRegistrations = new Set();
        for (const [key, entry] of map) {
          if (entry.kind !== "results" || entry.data === dataOf(baseline[key])) continue;
          try {
            const result = JSON.parse(entry.data);
            if (isPlainObject(result) && result.registrationId !== undefined && result.registrationId !== null) {
              unsettledRegistrations.add(String(result.registrationId));
            }
          } catch {
            // An entry is always made from a record, so its data parses.
          }
        }
      }
      return unsettledRegistrations.has(registrationId);
    };

    // Every key of the entries, in order, then every key of the baseline not among them.
    const changes = [];
    const held = Object.keys(conflicts).length > 0 || Object.keys(deferred).length > 0;
    const consider = (key, entry) => {
      if (held && (hasOwn(conflicts, key) || hasOwn(deferred, key))) return;
      const base = baseline[key];
      const local = dataOf(entry);
      if (local === dataOf(base)) return;
      const source = entry || base;
      if (!isSyncedKind(source.kind)) return;
      const id = String(source.id);
      if (source.kind === "registrations" && local === null && resultUnsettled(id)) return;
      changes.push({ kind: source.kind, id, data: local, base: revisionOf(base) });
    };
    for (const [key, entry] of map) consider(key, entry);
    for (const key of Object.keys(baseline)) if (!map.has(key)) consider(key, undefined);
    return changes
      .map((change, position) => ({ change, position, group: pushGroup(change) }))
      .sort((a, b) => a.group - b.group || a.position - b.position)
      .map(({ change }) => change);
  }

  function receive(meta, entries, records, joining = false, isEditing = () => false) {
    const map = entriesMap(entries);
    const baseline = metaPart(meta, "baseline");
    const conflicts = metaPart(meta, "conflicts");
    const deferred = metaPart(meta, "deferred");
    const operations = [];
    for (const incoming of Array.isArray(records) ? records : []) {
      if (!usableRecord(incoming)) continue;
      const record = sharedRecord(incoming);
      const key = keyOf(record);
      if (hasOwn(deferred, key)) {
        if (record.revision < revisionOf(deferred[key])) continue;
        delete deferred[key];
      }
      const previous = baseline[key];
      if (record.revision <= revisionOf(previous)) continue;
      const entry = map.get(key);
      const local = dataOf(entry);
      if (!dataMatchesId(record)) {
        logSkipped("delt post med annen ID i dataene er holdt tilbake som konflikt", record);
        baseline[key] = record;
        conflicts[key] = { reason: "changed" };
        continue;
      }
      if (local !== record.data && isEditing(record)) {
        deferred[key] = record;
        continue;
      }
      baseline[key] = record;
      if (local === record.data) {
        delete conflicts[key];
        continue;
      }
      const agreed = joining ? entry === undefined : local === dataOf(previous);
      if (!hasOwn(conflicts, key) && agreed) operations.push(record);
      else conflicts[key] = { reason: "changed" };
    }
    return operations;
  }

  function acknowledge(meta, accepted, conflictItems) {
    const baseline = metaPart(meta, "baseline");
    const conflicts = metaPart(meta, "conflicts");
    for (const incoming of Array.isArray(accepted) ? accepted : []) {
      if (!usableRecord(incoming)) continue;
      const record = sharedRecord(incoming);
      const key = keyOf(record);
      if (Number.isFinite(incoming.revision)) baseline[key] = record;
      delete conflicts[key];
    }
    for (const item of Array.isArray(conflictItems) ? conflictItems : []) {
      if (!usableRecord(item)) continue;
      const record = sharedRecord(item);
      const key = keyOf(record);
      if (Number.isFinite(item.revision)) baseline[key] = record;
      conflicts[key] = {
        reason: String(item.reason),
        kind: record.kind,
        id: record.id,
        occupant: item.occupant === undefined ? null : item.occupant,
      };
    }
    return meta;
  }

  function review(entries, records) {
    const map = entriesMap(entries);
    const shared = new Map();
    for (const record of Array.isArray(records) ? records : []) {
      if (!usableRecord(record)) continue;
      shared.set(keyOf(record), sharedRecord(record));
    }
    const counts = { local: 0, shared: 0, matching: 0, different: 0 };
    for (const [key, entry] of map) {
      const record = shared.get(key);
      if (!record) counts.local += 1;
      else if (record.data === entry.data) counts.matching += 1;
      else counts.different += 1;
    }
    for (const [key, record] of shared) {
      if (!map.has(key) && record.data !== null) counts.shared += 1;
    }
    return counts;
  }

  function replace(collection, operation) {
    if (!Array.isArray(collection) || !isPlainObject(operation)) return collection;
    if (!isSyncedKind(operation.kind)) {
      logSkipped("hoppet over delt post av ukjent type", operation);
      return collection;
    }
    const idKey = idKeys[operation.kind];
    const id = String(operation.id);
    const position = collection.findIndex((record) => isPlainObject(record)
      && record[idKey] !== undefined && record[idKey] !== null && String(record[idKey]) === id);
    const data = dataOf(operation);
    if (data === null) {
      if (position >= 0) collection.splice(position, 1);
      return collection;
    }
    if (!dataMatchesId(operation)) {
      logSkipped("delt post med annen ID i dataene er ikke tatt inn", operation);
      return collection;
    }
    const record = JSON.parse(data);
    if (operation.kind === "events" && position >= 0) {
      const found = collection[position];
      for (const key of localEventKeys) {
        if (hasOwn(found, key)) record[key] = found[key];
        else delete record[key];
      }
    }
    if (position >= 0) collection[position] = record;
    else collection.push(record);
    return collection;
  }

  const api = Object.freeze({
    kinds, idKeys, localEventKeys, canonicalJson,
    keyOf, entryFor, collect, create, pending, receive, acknowledge, review, replace,
  });
  window.stevnePcSyncModel = api;
})();
