// Page persistence: everything the page must keep reaches the local database through this
// script. It gives every record its row key, snapshots the page's whole state, sends what
// changed since the last successful write through one write queue, and at start reads the
// stored state back (hydration) into the page's collections and web-storage mirrors.
// What the state holds comes from the foundation's registry (quorvalindePage.registerStored):
// each owner of stored state registers its table's array, its settings and how they are put
// back after a load, and this script builds the state, the changes and the restore from the
// registered parts, taking no name of theirs.
// quorvalindePersistSqliteState({ changed: [...] }) names the records (and setting values,
// such as a settings list or map) a feature changed in place, so that the write fills and
// serializes only those (added, removed, replaced and moved records are found without being
// named, by comparing each collection with the records of the last write); without `changed`
// every record and setting is looked at.
// Publishes: quorvalindePersistSqliteState, quorvalindeStateReady, quorvalindeStateLoaded,
//   stevneFieldAthleteId, quorvalindeCreateCloudBackup on window; the queue, the baseline and the write functions
//   (desktopInvoke, sqliteStateSnapshot, indexSqliteState, writeSqliteState, sqliteWrite and
//   the state variables below) as top-level names, used by the restore, reset and PC-sync code.

// The command bridge's invoke (null without the desktop program), under the name the restore
// and PC-sync code of this scope call it by.
"use strict";
const desktopInvoke = quorvalindePage.invoke;

// The change computation and the PC-sync model, the two parts of this script's work that
// files of their own hold (neither takes a name of any script).
const persistenceNames = quorvalindePage.takes("inline/persistence.js", ["stevneLocalStateChanges", "stevnePcSyncModel"]);

let sqliteWrite = Promise.resolve();
let suppressSqliteWrites = false;
let pcSyncMeta = null;
let sqliteRowChanges = false;
let savedSqliteState = null;
// How the start-up load went: "pending" while it runs, "loaded" when the page holds the stored
// state (or the database was empty), "failed" when it could not be read or restored, and
// "unavailable" without the desktop bridge. Only "loaded" lets a write reach the database:
// a page that never saw the stored state must not overwrite it with its web-storage copy.
let sqliteLoadState = "pending";

const sqliteTableKeys = [
  ["athletes", "localKey"],
  ["events", "id"],
  ["registrations", "registrationId"],
  ["drafts", "draftId"],
  ["results", "resultId"],
];

// The PC-sync meta is this script's own part of the stored settings.
quorvalindePage.registerStored({
  order: 20,
  settings: { pcSync: { at: 30, read: () => pcSyncMeta } },
  restore(loaded) {
    const sync = loaded.settings.pcSync;
    pcSyncMeta = quorvalindePage.isPlainObject(sync) && sync.workspace ? sync : null;
  },
});

// What the registry holds, arranged for this script: the parts in restore order, each table's
// part by its table, and the settings in the order they are written, by name. Made again once
// a part has been registered since.
let sqliteRegistryView = null;
function sqliteRegistry() {
  const parts = quorvalindePage.storedParts();
  if (!sqliteRegistryView || sqliteRegistryView.parts !== parts) {
    const settings = parts.flatMap((part) => Object.entries(part.settings || {})).sort((a, b) => a[1].at - b[1].at);
    sqliteRegistryView = {
      parts,
      tables: new Map(parts.filter((part) => part.table !== undefined).map((part) => [part.table, part])),
      settings,
      settingsByName: new Map(settings),
    };
  }
  return sqliteRegistryView;
}

// The web-storage key of each registered setting that has a copy, by the setting's name, as
// its owner registered it; looked up at each read, since owners whose scripts run later
// register later.
const sqliteMirrorKeys = new Proxy({}, {
  get(_, name) {
    const setting = typeof name === "string" ? sqliteRegistry().settingsByName.get(name) : undefined;
    return setting ? setting.copyKey : undefined;
  },
});

// A registered setting's value as its owner holds it (undefined when none is registered).
function readSqliteMirror(name) {
  const setting = sqliteRegistry().settingsByName.get(name);
  return setting ? setting.read(null) : undefined;
}

// Collections whose owner has not registered its table on this page are kept here as they
// were loaded, so that a write never deletes stored data only because its owner is absent.
const sqliteHeldCollections = { athletes: [], events: [], registrations: [], drafts: [], results: [] };

function sqliteCollection(table) {
  const part = sqliteRegistry().tables.get(table);
  const list = part ? part.list() : undefined;
  return Array.isArray(list) ? list : sqliteHeldCollections[table];
}
// Replaces the content of an array in place: other scripts hold the array itself.
function replaceSqliteList(target, items) {
  target.length = 0;
  for (const item of items) target.push(item);
}


// Writes a web-storage mirror. The database holds the data; a mirror that cannot be written is
// removed rather than left stale, and the caller goes on.
function writeSqliteMirror(key, value) {
  quorvalindePage.writeStored(key, value);
}

function sqliteFoldedPart(value) {
  return quorvalindePage.lowerCase(quorvalindePage.textOf(value).trim());
}

// The row key an athlete gets from its own data when it has none.
function athleteFallbackKey(athlete) {
  const nsfId = quorvalindePage.textOf(athlete.nsfId);
  if (nsfId !== "") return `nsf:${nsfId}`;
  return `local:${[athlete.firstName, athlete.lastName, athlete.club].map(sqliteFoldedPart).join("|")}`;
}

function hasSqliteKey(record, member) {
  return typeof record[member] === "string" && record[member] !== "";
}

// The records of one collection that may lack what the database needs (`each` visits them
// with their index) and whether a record of the collection holds a key: every record, or, with
// a look of the change computation at the collection, only those it found new, moved or named.
function sqliteFillScope(list, member, look = null) {
  if (look && !look.whole) {
    return {
      each(visit) {
        for (let index = look.start; index < look.end; index += 1) visit(list[index], index);
        for (const [index, record] of look.named) visit(record, index);
      },
      holds: (key) => look.holds(key),
    };
  }
  let held = null;
  return {
    each(visit) { list.forEach(visit); },
    holds(key) {
      if (!held) {
        held = new Set();
        for (const record of list) {
          if (quorvalindePage.isPlainObject(record) && hasSqliteKey(record, member)) held.add(record[member]);
        }
      }
      return held.has(key);
    },
  };
}

// Gives every record of `scope` without a key one made by `makeKey`; a made key that another
// record of the list already holds gets a counter ("-2", "-3", ...), so no key repeats. The key
// is written into the record, where it stays. `filled` (a set, or null) takes each record given one.
function fillSqliteKeys(scope, member, makeKey, filled = null) {
  const made = new Set();
  scope.each((record, index) => {
    if (!quorvalindePage.isPlainObject(record) || hasSqliteKey(record, member)) return;
    const wanted = makeKey(record, index);
    let key = wanted;
    for (let counter = 2; made.has(key) || scope.holds(key); counter += 1) key = `${wanted}-${counter}`;
    record[member] = key;
    made.add(key);
    if (filled) filled.add(record);
  });
}

function athleteKeyForRecord(record) {
  const athletes = sqliteCollection("athletes");
  const name = quorvalindePage.textOf(record.name);
  const club = quorvalindePage.textOf(record.club);
  const firstWord = name.trim().split(/\s+/)[0] || "";
  const keyOf = (athlete) => (hasSqliteKey(athlete, "localKey") ? athlete.localKey : athleteFallbackKey(athlete));
  // The shooter id decides only when the record has one: two athletes without ids who share a
  // first name and a club would otherwise both match the first of them.
  const recordId = quorvalindePage.textOf(record.id);
  const byId = recordId !== "" && athletes.find((athlete) => quorvalindePage.isPlainObject(athlete)
    && quorvalindePage.textOf(athlete.id) === recordId
    && quorvalindePage.textOf(athlete.firstName) === firstWord && quorvalindePage.textOf(athlete.club) === club);
  if (byId) return keyOf(byId);
  const byName = athletes.find((athlete) => quorvalindePage.isPlainObject(athlete)
    && `${quorvalindePage.textOf(athlete.firstName)} ${quorvalindePage.textOf(athlete.lastName)}` === name
    && quorvalindePage.textOf(athlete.club) === club);
  if (byName) return keyOf(byName);
  const who = quorvalindePage.textOf(record.id) || name || "ukjent";
  return `historisk:${who}|${club}`;
}

// The active event's id as its registered setting holds it.
function activeSqliteEventId() {
  return quorvalindePage.textOf(readSqliteMirror("activeEventId"));
}

// Fills the row keys and the event and athlete keys the database needs before a snapshot: in
// every record, or, given a look of the change computation (lookSince), only in the records it
// names per collection (the others were filled before the last write). `filled` (a set, or
// null) takes each record something was filled into.
function prepareSqliteState(look = null, filled = null) {
  const activeId = activeSqliteEventId();
  const eventOr = (record) => quorvalindePage.textOf(record.eventId) || activeId || "ukjent";
  const scopes = {};
  for (const [table, member] of sqliteTableKeys) {
    scopes[table] = sqliteFillScope(sqliteCollection(table), member, look ? look.tables[table] : null);
  }
  fillSqliteKeys(scopes.athletes, "localKey", athleteFallbackKey, filled);
  fillSqliteKeys(scopes.registrations, "registrationId",
    (record, index) => `historisk-pamelding-${index}-${quorvalindePage.textOf(record.eventId)}`, filled);
  fillSqliteKeys(scopes.drafts, "draftId", (record, index) => `historisk-kladd-${index}-${eventOr(record)}`, filled);
  fillSqliteKeys(scopes.results, "resultId", (record, index) => `historisk-resultat-${index}-${eventOr(record)}`, filled);
  for (const table of ["drafts", "results"]) {
    scopes[table].each((record) => {
      if (!quorvalindePage.isPlainObject(record) || quorvalindePage.textOf(record.eventId)) return;
      record.eventId = activeId || "ukjent";
      if (filled) filled.add(record);
    });
  }
  for (const table of ["registrations", "drafts", "results"]) {
    scopes[table].each((record) => {
      if (!quorvalindePage.isPlainObject(record) || quorvalindePage.textOf(record.athleteKey)) return;
      record.athleteKey = athleteKeyForRecord(record);
      if (filled) filled.add(record);
    });
  }
}


// `changed` as writeSqliteState takes it: each registered setting as its owner holds it, in the
// order the settings are written.
function sqliteSettingsSnapshot(changed = null) {
  const settings = {};
  for (const [name, setting] of sqliteRegistry().settings) settings[name] = setting.read(changed);
  return settings;
}

// The page's whole state as it is sent, every record filled (prepareSqliteState).
function sqliteStateSnapshot() {
  prepareSqliteState();
  return sqliteStateParts();
}

// The live collections and a fresh settings object, as they stand.
function sqliteStateParts(changed = null) {
  return {
    athletes: sqliteCollection("athletes"),
    events: sqliteCollection("events"),
    registrations: sqliteCollection("registrations"),
    drafts: sqliteCollection("drafts"),
    results: sqliteCollection("results"),
    settings: sqliteSettingsSnapshot(changed),
  };
}

// The PC-sync model indexes the sync entries of each saved state only while this PC is
// connected: a PC that does not share its data keeps the baseline that each write brings up to
// date in place, and sync collects its entries from a snapshot when it connects.
function pcSyncModelInUse() {
  return pcSyncMeta ? persistenceNames.read("stevnePcSyncModel") || null : null;
}

// Applies sync operations (shared records) to a state's collections in place and answers the
// set of kinds that changed. An operation of a kind that is not synced is skipped and logged.
// The owners of the changed tables then bring the state's settings in line (afterSync).
function projectPcSync(state, operations) {
  const model = persistenceNames.read("stevnePcSyncModel");
  const changed = new Set();
  const list = Array.isArray(operations) ? operations : [];
  for (const operation of list) {
    if (!quorvalindePage.isPlainObject(operation) || !Object.prototype.hasOwnProperty.call(model.idKeys, operation.kind)) {
      console.warn("PC-synkronisering: hoppet over delt post av ukjent type", operation && operation.kind);
      continue;
    }
    if (!Array.isArray(state[operation.kind])) state[operation.kind] = [];
    model.replace(state[operation.kind], operation);
    changed.add(operation.kind);
  }
  // Each table's owner brings the state's settings in line with its changed records.
  for (const part of sqliteRegistry().parts) {
    if (part.table !== undefined && typeof part.afterSync === "function" && changed.has(part.table)) part.afterSync(state, list);
  }
  return changed;
}

// `options.texts` keeps each record's JSON text in the index instead of its fingerprint, until a
// write finds the record unchanged (see the change computation).
function indexSqliteState(state, options = undefined) {
  return persistenceNames.read("stevneLocalStateChanges")
    .snapshot(state, savedSqliteState, pcSyncModelInUse(), options);
}

// Shown in the header for as long as this page refuses to write: a user who goes on editing
// must know that nothing of it is kept.
function showSqliteRefusalNotice(text) {
  const header = document.querySelector("body > header");
  if (!header) return;
  let notice = document.getElementById("localDataNotice");
  if (!notice) {
    notice = document.createElement("p");
    notice.id = "localDataNotice";
    notice.className = "local-data-notice";
    notice.setAttribute("role", "alert");
    header.append(notice);
  }
  notice.textContent = text;
}

function sqliteWritesRefusal() {
  if (sqliteLoadState === "pending") return "Vent til lokale data er ferdig lastet før du gjør endringer.";
  if (sqliteLoadState === "failed") {
    return "Endringer lagres ikke i den lokale databasen fordi den ikke kunne leses ved oppstart. Start Quorvalinde på nytt.";
  }
  return null;
}

// Sends the page's state to the database: whole while there is no baseline (or the database
// takes no row changes), otherwise only what changed. Answers true when it sent something. A
// failure keeps the baseline, so the next write sends the same changes again; only a change
// the native side cannot read is not sent again (readableChangesStored).
// `changed` (a set of records and setting values, or null) names what was changed in place
// since the last write; with it only those, new, replaced and moved records are filled and
// serialized, found by comparing each collection with the baseline's records. Null looks at
// everything.
async function writeSqliteState(changed = null) {
  const refusal = sqliteWritesRefusal();
  if (refusal) throw new Error(refusal);
  if (sqliteBaselineArriving) {
    await sqliteBaselineArriving;
    const late = sqliteWritesRefusal();
    if (late) throw new Error(late);
    // What later writes named while this one waited for the baseline is sent with it (their
    // own writes then find it stored); one asked without naming makes this one look at all.
    if (changed && sqliteChangedRecords) for (const record of sqliteChangedRecords) changed.add(record);
    else if (changed) changed = null;
  }
  if (!sqliteRowChanges || !savedSqliteState) {
    const state = sqliteStateSnapshot();
    const index = sqliteRowChanges ? indexSqliteState(state) : null;
    const call = desktopInvoke("save_local_app_state", { state });
    if (!call) return false;
    try {
      await call;
    } catch (error) {
      if (!index || !refusedAsUnreadable(error)) throw error;
      // The whole state cannot be read: an empty one is stored whole instead (this write
      // starts an empty database), and the state then goes as changes against it, each part
      // the native side can read stored.
      const empty = { athletes: [], events: [], registrations: [], drafts: [], results: [], settings: {} };
      await desktopInvoke("save_local_app_state", { state: empty });
      savedSqliteState = indexSqliteState(empty);
      return writeSqliteState(null);
    }
    if (index) savedSqliteState = index;
    return true;
  }
  const changeComputation = persistenceNames.read("stevneLocalStateChanges");
  if (!savedSqliteState.model && !pcSyncModelInUse()) {
    // The baseline is brought up to date in place: no second copy of the whole state is made.
    const state = sqliteStateParts(changed);
    const look = changeComputation.lookSince(savedSqliteState, state, changed);
    prepareSqliteState(look);
    const pending = changeComputation.changesSince(savedSqliteState, state, changed, look);
    const { changes } = pending;
    if (!changes.rows.length && !changes.settings && !changes.sync) {
      // Nothing to send. The baseline still takes the records and settings values it was
      // compared with (their texts are its own): after the load it holds the loaded copies,
      // and the next write would otherwise serialize every setting again, the large lists too.
      pending.commit();
      return false;
    }
    // The message is written from the texts the look made (a large setting is not serialized again).
    const call = desktopInvoke("save_local_app_changes", { changes }, { argsJson: `{"changes":${pending.changesJson()}}` });
    if (!call) return false;
    // The call has serialized the changes; parts sent again later are made as they were then.
    const unreadable = await readableChangesStored(call, () => pending.asMade());
    pending.commit();
    if (unreadable) throw unreadable;
    return true;
  }
  const index = indexSqliteState(sqliteStateSnapshot());
  const changes = changeComputation.diff(savedSqliteState, index);
  if (!changes.rows.length && !changes.settings && !changes.sync) {
    // Nothing to send: the index stands for what is stored, and it holds the sync entries that
    // a baseline made before the meta was restored lacks.
    savedSqliteState = index;
    return false;
  }
  const call = desktopInvoke("save_local_app_changes", { changes });
  if (!call) return false;
  const unreadable = await readableChangesStored(call, () => changes);
  savedSqliteState = index;
  if (unreadable) throw unreadable;
  return true;
}

// Writes a state made for a PC-sync step (the page's records with the step's shared records and
// meta), not the page's own: whole while there is no baseline, otherwise as changes against it,
// indexed with the sync model when the state's meta connects this PC. The index becomes the
// baseline once the write has gone through.
async function writeSqliteStateOf(state) {
  const refusal = sqliteWritesRefusal();
  if (refusal) throw new Error(refusal);
  if (sqliteBaselineArriving) {
    await sqliteBaselineArriving;
    const late = sqliteWritesRefusal();
    if (late) throw new Error(late);
  }
  const sync = state.settings && state.settings.pcSync;
  const model = quorvalindePage.isPlainObject(sync) && sync.workspace ? persistenceNames.read("stevnePcSyncModel") || null : null;
  const changeComputation = persistenceNames.read("stevneLocalStateChanges");
  const index = sqliteRowChanges ? changeComputation.snapshot(state, savedSqliteState, model) : null;
  if (!index || !savedSqliteState) {
    const call = desktopInvoke("save_local_app_state", { state });
    if (!call) throw new Error("Tilgjengelig i skrivebordsappen.");
    await call;
    if (index) savedSqliteState = index;
    return;
  }
  const changes = changeComputation.diff(savedSqliteState, index);
  if (!changes.rows.length && !changes.settings && !changes.sync) {
    savedSqliteState = index;
    return;
  }
  const call = desktopInvoke("save_local_app_changes", { changes });
  if (!call) throw new Error("Tilgjengelig i skrivebordsappen.");
  await call;
  savedSqliteState = index;
}

// Makes `meta` the page's PC-sync meta (null when this PC is not connected): set by the PC-sync
// storage once a step's write has gone through.
function setPcSyncMeta(meta) {
  pcSyncMeta = quorvalindePage.isPlainObject(meta) && meta.workspace ? meta : null;
}

// Whether the native side refused a write because it could not read what was sent (a value it
// cannot take, nesting past its limit), not because the database could not store it: sent
// again, the same change would be refused again and would hold back every change after it.
function refusedAsUnreadable(error) {
  return /^invalid (?:args `(?:changes|state)`|request) for command `save_local_app_(?:changes|state)`/.test(String(error));
}

// The parts of a set of changes that are stored or refused on their own: each upserted record,
// each table's deletes and its order, each setting set, the settings' deletes and the PC-sync
// changes.
function sqliteChangeParts(changes) {
  const parts = [];
  for (const entry of changes.rows) {
    for (const record of entry.upserts) parts.push({ table: entry.table, upserts: [record] });
    if (entry.deletes.length) parts.push({ table: entry.table, deletes: entry.deletes });
    if (entry.order) parts.push({ table: entry.table, order: entry.order });
  }
  if (changes.settings) {
    for (const [key, value] of Object.entries(changes.settings.set)) parts.push({ set: [key, value] });
    if (changes.settings.deletes.length) parts.push({ settingDeletes: changes.settings.deletes });
  }
  if (changes.sync) parts.push({ sync: changes.sync });
  return parts;
}

// The changes made of some parts, tables in the order the parts come in.
function sqliteChangesOfParts(parts) {
  const rows = [];
  const tables = new Map();
  const settings = { set: {}, deletes: [] };
  let sync = null;
  for (const part of parts) {
    if (part.table) {
      let entry = tables.get(part.table);
      if (!entry) {
        entry = { table: part.table, upserts: [], deletes: [] };
        tables.set(part.table, entry);
        rows.push(entry);
      }
      if (part.upserts) entry.upserts.push(...part.upserts);
      if (part.deletes) entry.deletes.push(...part.deletes);
      if (part.order) entry.order = part.order;
    } else if (part.set) {
      settings.set[part.set[0]] = part.set[1];
    } else if (part.settingDeletes) {
      settings.deletes.push(...part.settingDeletes);
    } else if (part.sync) {
      sync = part.sync;
    }
  }
  const changes = { rows };
  if (Object.keys(settings.set).length || settings.deletes.length) changes.settings = settings;
  if (sync) changes.sync = sync;
  return changes;
}

// Awaits `call`, the write of the changes `sentChanges()` answers (as they were sent). When the
// native side refuses it as unreadable, the parts it can read are stored (halves sent again
// until each refused part stands alone) and the parts it cannot read are left out for good:
// the header says so once, and the error is answered (the write counts as failed for its
// caller) while the baseline takes the changes, so that the next write does not send them
// again. A database failure on the way propagates as any.
async function readableChangesStored(call, sentChanges) {
  try {
    await call;
    return null;
  } catch (error) {
    if (!refusedAsUnreadable(error)) throw error;
    const parts = sqliteChangeParts(sentChanges());
    const refused = [];
    const sendParts = async (some) => {
      try {
        await desktopInvoke("save_local_app_changes", { changes: sqliteChangesOfParts(some) });
      } catch (failure) {
        if (!refusedAsUnreadable(failure)) throw failure;
        if (some.length === 1) refused.push(failure);
        else await splitParts(some);
      }
    };
    const splitParts = async (some) => {
      const middle = Math.ceil(some.length / 2);
      await sendParts(some.slice(0, middle));
      await sendParts(some.slice(middle));
    };
    if (parts.length > 1) await splitParts(parts);
    else refused.push(error);
    if (!refused.length) return null;
    showSqliteRefusalNotice(refused.length === 1
      ? "En endring kunne ikke lagres fordi programmet ikke kunne lese den. De andre endringene er lagret."
      : `${refused.length} endringer kunne ikke lagres fordi programmet ikke kunne lese dem. De andre endringene er lagret.`);
    return refused[0];
  }
}

// Records changed in place that the next write must look at; null when it must look at every
// record (a write was asked for without naming what changed).
let sqliteChangedRecords = new Set();

function persistSqliteState({ throwOnError = false, changed } = {}) {
  if (suppressSqliteWrites) return Promise.resolve();
  if (!Array.isArray(changed)) sqliteChangedRecords = null;
  else if (sqliteChangedRecords) for (const record of changed) sqliteChangedRecords.add(record);
  const step = sqliteWrite.then(async () => {
    const marked = sqliteChangedRecords;
    sqliteChangedRecords = new Set();
    let sent;
    try {
      sent = await writeSqliteState(marked);
    } catch (error) {
      // Not written: the next write looks at these records again.
      if (!marked) sqliteChangedRecords = null;
      else if (sqliteChangedRecords) for (const record of marked) sqliteChangedRecords.add(record);
      throw error;
    }
    if (sent && pcSyncMeta && !suppressSqliteWrites) window.dispatchEvent(new Event(quorvalindePage.events.localDataSaved));
    return sent;
  });
  sqliteWrite = step.catch((error) => {
    console.warn("Kunne ikke lagre lokal SQLite-database.", error);
  });
  return throwOnError ? step : sqliteWrite;
}

// Runs `work` as the next step of the write queue, after every write asked for before it, and
// answers that step; the queue goes on past a failure, which the caller gets.
function queueSqliteStep(work) {
  const step = sqliteWrite.then(work);
  sqliteWrite = step.catch((error) => {
    console.warn("Kunne ikke lagre lokal SQLite-database.", error);
  });
  return step;
}

// Ends the page's writes for good: the page is about to reload from a database another window
// replaced, and what it holds is the old state.
function stopSqliteWrites() {
  suppressSqliteWrites = true;
}

// Holds the page's writes back while the whole database is replaced (a restore): refused while
// another hold is on; `run` starts once every write asked for before it has finished. The hold
// ends when `run` answers nothing (the user cancelled) or fails; otherwise it lasts until the page
// reloads, so no write of the old state reaches the new database.
function holdSqliteWritesFor(run) {
  if (suppressSqliteWrites) return Promise.reject(new Error("Lokal database er opptatt."));
  suppressSqliteWrites = true;
  return sqliteWrite.then(run).then((answer) => {
    if (answer === null || answer === undefined) suppressSqliteWrites = false;
    return answer;
  }, (failure) => {
    suppressSqliteWrites = false;
    throw failure;
  });
}

function stevneFieldAthleteId(record) {
  const source = quorvalindePage.isPlainObject(record) ? record : {};
  return quorvalindePage.textOf(source.athleteKey || athleteKeyForRecord(source)).slice(0, 240);
}

// Puts the registered parts' web-storage copies back when the start-up load gives none of
// their rows (it failed or found an empty database): each table's part that has such copies
// reads them (restoreUnloaded).
function restoreSqliteUnloaded() {
  for (const part of sqliteRegistry().parts) {
    if (part.table !== undefined && typeof part.restoreUnloaded === "function") part.restoreUnloaded();
  }
}

// The page events that tell views the state changed. The restore fills each collection in turn
// and every part announces its own change; announced at once, a view drew itself once per part,
// each time from a state still half restored. The restore holds these and announces each kind
// once after its last part, in the order of their last announcement, so each listener draws
// once from the whole restored state. Other events (a form's reset before it is filled, a
// loaded course configuration) go out as they happen.
const sqliteRestoreAnnouncements = new Set([
  quorvalindePage.events.participantsChanged,
  quorvalindePage.events.athletesChanged,
  quorvalindePage.events.eventContextChanged,
]);

// The loaded records the restore changed in place (a dropped demo publication, a filled key):
// the write after the restore names them, so that it looks at them and not at every record.
const sqliteRestoreChanged = new Set();

// Puts the loaded state into the page, in the order the features depend on; the views hear of
// each kind of change once, after the whole restore.
function restoreSqliteState(loaded, settings) {
  quorvalindePage.holdAnnouncements(sqliteRestoreAnnouncements, () => restoreSqliteParts(loaded, settings));
}

// Each registered part in its order: a table's loaded rows go into its owner's array in place
// (the register's rows get their keys as they come in, before its owner restores what depends
// on them), then the part restores itself from the load. A table the load does not hold is
// left to its part's web-storage copies.
function restoreSqliteParts(loaded, settings) {
  const state = { ...loaded, settings, changed: sqliteRestoreChanged };
  for (const [table] of sqliteTableKeys) {
    if (!sqliteRegistry().tables.has(table) && Array.isArray(loaded[table])) replaceSqliteList(sqliteHeldCollections[table], loaded[table]);
  }
  for (const part of sqliteRegistry().parts) {
    if (part.table !== undefined) {
      const rows = loaded[part.table];
      if (!Array.isArray(rows)) {
        if (typeof part.restoreUnloaded === "function") part.restoreUnloaded();
        continue;
      }
      const list = part.list();
      replaceSqliteList(list, rows);
      if (part.table === "athletes") fillSqliteKeys(sqliteFillScope(list, "localKey"), "localKey", athleteFallbackKey, sqliteRestoreChanged);
    }
    if (typeof part.restore === "function") part.restore(state);
  }
}

// Resolves once the document is parsed and its DOMContentLoaded handlers have run: every
// script of the page has then defined its names, so the restore reaches every owner.
const sqliteDocumentParsed = new Promise((resolve) => {
  const afterHandlers = () => setTimeout(resolve, 0);
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", afterHandlers, { once: true });
  else afterHandlers();
});

// The load's answer, taken once the document is parsed. The load itself was asked as the page
// started (quorvalindePage.takeStartupLoad), so the database is read while the scripts run.
async function loadSqliteStateWhenParsed(call) {
  const outcome = await call.then((value) => ({ value, failed: false }), (error) => ({ error, failed: true }));
  await sqliteDocumentParsed;
  if (outcome.failed) throw outcome.error;
  return outcome.value;
}

// The write baseline while it is made from the start-up load's fingerprints: a promise every
// write awaits before it compares; null once it stands as savedSqliteState.
let sqliteBaselineArriving = null;

// A promise of the loaded state's index made from the worker's fingerprints, or null when there
// are none to wait for (no text handed over, or a PC-sync model, whose index the worker cannot
// make): the caller then indexes the state itself. What the index keeps of the records and
// settings is taken now, before the restore changes them; the fingerprints come from the
// reply's text, so they are those of what the database held. When the worker gives none that
// fit, they are made here from the same text.
function baselineFromStartupWorker(startup, loadedState) {
  const changeComputation = persistenceNames.read("stevneLocalStateChanges");
  if (!startup || pcSyncModelInUse()) return null;
  const hold = changeComputation.stateHold(loadedState);
  return startup.prints.then((prints) => {
    const index = changeComputation.indexOfPrints(hold, prints);
    if (index) return index;
    const made = changeComputation.indexOfPrints(hold, changeComputation.replyPrints(startup.text));
    if (!made) throw new Error("Lokale data fra oppstarten kunne ikke sammenlignes med databasen.");
    return made;
  });
}

// Makes the arriving index the baseline once it is there. Until then every write waits for it;
// if it cannot be made, this page refuses to write, as after a failed load.
function awaitSqliteBaseline(arriving) {
  const waited = arriving.then((index) => {
    savedSqliteState = index;
  }, (error) => {
    sqliteLoadState = "failed";
    showSqliteRefusalNotice(sqliteWritesRefusal());
    console.warn("Kunne ikke lese lokal SQLite-database. Appen bruker eksisterende lokal lagring.", error);
  }).then(() => {
    if (sqliteBaselineArriving === waited) sqliteBaselineArriving = null;
  });
  sqliteBaselineArriving = waited;
}

async function hydrateSqliteState() {
  try {
    const call = quorvalindePage.takeStartupLoad() || desktopInvoke("load_local_app_state");
    if (!call) {
      sqliteLoadState = "unavailable";
      return;
    }
    const loaded = await loadSqliteStateWhenParsed(call);
    // Taken in any case, so that the reply's text is not kept once the load is done with.
    const startup = quorvalindePage.takeStartupBaseline();
    sqliteRowChanges = Boolean(loaded) && loaded.supportsRowChanges === true;
    if (!loaded || loaded.hasData !== true) {
      // An empty database: the main window's first write stores the state built from web
      // storage, whole. Another window of the program that found the database empty too sends
      // what it holds as changes against an empty database instead: its whole copy, written
      // after the main window's first changes, would store over them.
      restoreSqliteUnloaded();
      sqliteLoadState = "loaded";
      const label = window.quorvalindeDesktop && window.quorvalindeDesktop.windowLabel;
      if (sqliteRowChanges && label && label !== "main") {
        savedSqliteState = indexSqliteState({ athletes: [], events: [], registrations: [], drafts: [], results: [], settings: {} });
      }
      await persistSqliteState();
      return;
    }
    const settings = quorvalindePage.isPlainObject(loaded.settings) ? loaded.settings : {};
    const loadedState = persistenceNames.read("stevneLocalStateChanges").loadedState(loaded);
    // The baseline is what the database holds: the loaded state before the restore changes it
    // (it fills keys into these very records), made the baseline once the restore has gone
    // through. From the start-up load's worker when it has the reply's text, else indexed here.
    const arriving = sqliteRowChanges ? baselineFromStartupWorker(startup, loadedState) : null;
    const loadedIndex = sqliteRowChanges && !arriving ? indexSqliteState(loadedState) : null;
    restoreSqliteState(loaded, settings);
    // What the write fills into the restored records (row, event and athlete keys a record
    // stored without them lacks) is filled now, so that the write can name those records too.
    prepareSqliteState(null, sqliteRestoreChanged);
    if (arriving) awaitSqliteBaseline(arriving);
    else savedSqliteState = loadedIndex;
    sqliteLoadState = "loaded";
    // Sends what the restore itself changed (filled keys, migrations, dropped records), naming
    // the records it changed in place: the restored lists are compared with the loaded ones by
    // identity, and the settings by their texts, so no record is serialized only to be found
    // unchanged. A feature that changes a record after this names it in its own write.
    const changed = [...sqliteRestoreChanged];
    sqliteRestoreChanged.clear();
    persistSqliteState({ changed });
  } catch (error) {
    if (sqliteLoadState !== "loaded") {
      sqliteLoadState = "failed";
      showSqliteRefusalNotice(sqliteWritesRefusal());
    }
    console.warn("Kunne ikke lese lokal SQLite-database. Appen bruker eksisterende lokal lagring.", error);
    try {
      restoreSqliteUnloaded();
    } catch (storageError) {
      console.warn("Kunne ikke lese lokal SQLite-database. Appen bruker eksisterende lokal lagring.", storageError);
    }
  }
}

// The fresh copy of the online backup: the program copies the database and writes the page's
// current state (saved or not) into the copy, which it hands back as base64.
async function createCloudBackup() {
  await window.quorvalindeStateReady;
  if (!quorvalindePage.hasDesktop()) throw new Error("Komplett nettbackup krever den oppdaterte desktop-utgaven.");
  return desktopInvoke("create_cloud_backup", { state: sqliteStateSnapshot() });
}

window.quorvalindePersistSqliteState = persistSqliteState;
window.quorvalindeCreateCloudBackup = createCloudBackup;
window.stevneFieldAthleteId = stevneFieldAthleteId;
window.quorvalindeStateLoaded = false;
// Once the load has gone through (whatever its outcome) the page counts as loaded, and each
// registered part draws what waited for it (afterLoad), in the parts' order: a view drawn while
// the load still counted as pending said to wait, and is drawn again now.
window.quorvalindeStateReady = hydrateSqliteState().then(() => {
  window.quorvalindeStateLoaded = true;
  for (const part of sqliteRegistry().parts) {
    if (typeof part.afterLoad !== "function") continue;
    try {
      part.afterLoad();
    } catch (error) {
      console.warn("Kunne ikke tegne det som ble lastet.", error);
    }
  }
});

// No click queues a write of its own here: every control that changes stored data writes (and
// awaits) what it changed in its own handler, so one click sends one write. A second write after
// it would find nothing to store, but only after looking at every record.
window.addEventListener("beforeunload", () => { persistSqliteState(); });
