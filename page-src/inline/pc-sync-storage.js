// The local storage face of sharing club data between PCs: a sync step (records merged from the
// club's shared register, answers to a push, a changed meta) is applied to the page's
// collections and written to the database as one step of the persistence script's write queue,
// the records and the meta in one write. Records the user changed while that write ran keep the
// user's version and become conflicts, and the page state is then written once more.
// `showSyncedState(state, changedKinds)` puts a state made by a step onto the page: each changed
// collection takes the state's records, every record no operation touched staying the page's own
// object, and the views and mirrors of that kind follow.
// Publishes: stevnePcSyncStorage { snapshot, savedEntries, meta, ready, isEditing,
//   commit, restore }, showSyncedState.
const pcSyncStorageNames = quorvalindePage.takes("inline/pc-sync-storage.js", [
  "stevnePcSyncModel", "stevneLocalStateChanges", "sqliteStateSnapshot", "savedSqliteState", "suppressSqliteWrites", "pcSyncMeta", "setPcSyncMeta",
  "queueSqliteStep", "writeSqliteState", "writeSqliteStateOf", "projectPcSync", "holdSqliteWritesFor",
  "sqliteCollection", "replaceSqliteList", "sqliteMirrorKeys", "writeSqliteMirror",
  "athleteOverrides", "manualAthletes", "importedAthletes", "deletedLocalAthletes", "nsfAthleteData",
  "rebuildShooterOptionsFromDatabase", "rebuildAthleteList", "persistEvents", "persistRegistrations",
  "persistFinalizedResults", "setActiveEventId", "updateEventPresentation", "renderActiveRegistrations",
  "renderRecentResults", "syncFinalizedBoard", "clearResultSelection", "setOpenCard", "editingFinalizedIndex",
  "finalizedResults", "stevneTablet", "loadedEventId", "eventForm", "eventSettingsPanel", "editingAthlete",
  "selectedAthlete", "currentResult", "removingRegistration", "removeRegistrationDialog", "stevneStartGroups",
]);

// Shows a state made by a sync step on the page, for the kinds in `changedKinds`.
function showSyncedState(state, changedKinds) {
  const names = pcSyncStorageNames;
  const { isPlainObject, textOf } = quorvalindePage;
  const changed = changedKinds instanceof Set ? changedKinds : new Set(changedKinds || []);
  const take = (kind) => {
    const list = names.call("sqliteCollection", kind);
    const records = Array.isArray(state[kind]) ? state[kind] : [];
    const before = list.slice();
    names.call("replaceSqliteList", list, records);
    return before;
  };
  const settings = isPlainObject(state.settings) ? state.settings : {};
  if (changed.has("athletes")) {
    take("athletes");
    const overrides = names.read("athleteOverrides");
    if (isPlainObject(overrides)) {
      for (const key of Object.keys(overrides)) delete overrides[key];
      Object.assign(overrides, isPlainObject(settings.athleteOverrides) ? settings.athleteOverrides : {});
    }
    for (const name of ["manualAthletes", "importedAthletes", "deletedLocalAthletes"]) {
      const list = names.read(name);
      if (Array.isArray(list)) names.call("replaceSqliteList", list, Array.isArray(settings[name]) ? settings[name] : []);
    }
    const baselines = names.read("nsfAthleteData");
    if (baselines instanceof Map) {
      baselines.clear();
      for (const pair of Array.isArray(settings.nsfBaselines) ? settings.nsfBaselines : []) {
        if (Array.isArray(pair) && pair.length === 2) baselines.set(pair[0], pair[1]);
      }
    }
    const keys = names.read("sqliteMirrorKeys");
    for (const name of ["manualAthletes", "importedAthletes", "athleteOverrides", "deletedLocalAthletes"]) {
      const value = names.read(name);
      if (value !== undefined) names.call("writeSqliteMirror", keys[name], value);
    }
    names.call("rebuildShooterOptionsFromDatabase");
    names.call("rebuildAthleteList");
  }
  if (changed.has("events")) {
    const before = take("events");
    const kept = new Set(names.call("sqliteCollection", "events").filter(isPlainObject).map((event) => textOf(event.id)));
    const tablet = names.read("stevneTablet");
    for (const event of before) {
      if (!isPlainObject(event) || kept.has(textOf(event.id))) continue;
      if (tablet && typeof tablet.queueClose === "function") tablet.queueClose(event);
    }
    names.call("setActiveEventId", textOf(settings.activeEventId));
    names.call("persistEvents");
  }
  if (changed.has("registrations")) {
    take("registrations");
    names.call("persistRegistrations");
  }
  if (changed.has("results")) {
    const editing = names.read("editingFinalizedIndex");
    const before = take("results");
    names.call("persistFinalizedResults");
    const edited = Number.isInteger(editing) && isPlainObject(before[editing]) ? textOf(before[editing].resultId) : null;
    if (edited !== null) {
      const now = names.call("sqliteCollection", "results").findIndex((result) => isPlainObject(result) && textOf(result.resultId) === edited);
      if (now < 0) names.call("clearResultSelection");
      else if (now !== editing) names.call("setOpenCard", { editingFinalizedIndex: now });
    }
  }
  if (changed.has("events")) {
    names.call("updateEventPresentation");
  } else if (changed.size) {
    names.call("renderActiveRegistrations");
    names.call("renderRecentResults");
    names.call("syncFinalizedBoard");
  }
}

const stevnePcSyncStorage = (() => {
  "use strict";
  const names = pcSyncStorageNames;
  const { isPlainObject, textOf } = quorvalindePage;
  const model = () => names.read("stevnePcSyncModel");
  const suppressedText = "Lokal database eller tilgang er endret.";
  const failedText = "Kunne ikke lagre PC-synkronisering lokalt.";
  const copy = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

  // Whether the event form was changed since it was last loaded or reset.
  let eventFormChanged = false;
  const eventForm = names.read("eventForm");
  if (eventForm && typeof eventForm.addEventListener === "function") {
    const mark = () => { eventFormChanged = true; };
    eventForm.addEventListener("input", mark);
    eventForm.addEventListener("change", mark);
  }
  window.addEventListener(quorvalindePage.events.eventFormReset, () => { eventFormChanged = false; });

  const shown = (node) => Boolean(node && node.isConnected && node.getClientRects().length > 0);

  // Whether the record of an operation (a shared record) is open for editing on this page.
  function isEditing(operation) {
    if (!isPlainObject(operation)) return false;
    const id = textOf(operation.id);
    switch (operation.kind) {
      case "results": {
        const index = names.read("editingFinalizedIndex");
        const results = names.read("finalizedResults");
        const record = Number.isInteger(index) && Array.isArray(results) ? results[index] : null;
        return isPlainObject(record) && textOf(record.resultId) === id;
      }
      case "events":
        return textOf(names.read("loadedEventId")) === id && id !== ""
          && (eventFormChanged || shown(names.read("eventSettingsPanel")));
      case "athletes": {
        const selected = names.read("selectedAthlete");
        return names.read("editingAthlete") === true && isPlainObject(selected) && textOf(selected.localKey) === id;
      }
      case "registrations": {
        const current = names.read("currentResult");
        if (isPlainObject(current) && textOf(current.registrationId) === id) return true;
        const removing = names.read("removingRegistration");
        const dialog = names.read("removeRegistrationDialog");
        if (isPlainObject(removing) && textOf(removing.registrationId) === id && dialog && dialog.open) return true;
        const groups = names.read("stevneStartGroups");
        return Boolean(groups && typeof groups.isEditingRegistration === "function" && groups.isEditingRegistration(id));
      }
      default:
        return false;
    }
  }

  // The entries of the last saved state while incremental saving indexes them, else nothing.
  function savedEntries() {
    const saved = names.read("savedSqliteState");
    return saved && saved.model && saved.entries instanceof Map ? saved.entries : undefined;
  }

  const ready = () => names.read("suppressSqliteWrites") !== true;

  // The data of the record of `operation` in a state, or null when the state has none.
  function dataIn(state, operation) {
    const sync = model();
    const list = Array.isArray(state[operation.kind]) ? state[operation.kind] : [];
    const idKey = sync.idKeys[operation.kind];
    const id = textOf(operation.id);
    const record = list.find((item) => isPlainObject(item) && textOf(item[idKey]) === id);
    const entry = record ? sync.entryFor(operation.kind, record) : undefined;
    return entry ? entry.data : null;
  }

  // A copy of a state whose collections can be changed without touching the page's: the
  // collections are new arrays of the same records (a replaced record is a new object), the
  // settings a new object.
  const stepState = (state) => ({
    athletes: state.athletes.slice(),
    events: state.events.slice(),
    registrations: state.registrations.slice(),
    drafts: state.drafts.slice(),
    results: state.results.slice(),
    settings: { ...state.settings },
  });

  async function runStep(plan) {
    if (!ready()) throw new Error(suppressedText);
    const sync = model();
    const snapshot = names.call("sqliteStateSnapshot");
    // The entries of the page as it stands, each unchanged record's taken from the saved index.
    const saved = names.read("savedSqliteState");
    const changes = names.read("stevneLocalStateChanges");
    const entries = saved && changes ? changes.snapshot(snapshot, saved, sync).entries : sync.collect(snapshot);
    const before = new Map(entries);
    const planned = plan(copy(names.read("pcSyncMeta")), entries);
    if (!isPlainObject(planned)) throw new Error(failedText);
    const meta = planned.meta === undefined ? copy(names.read("pcSyncMeta")) : planned.meta;
    const operations = Array.isArray(planned.operations) ? planned.operations.filter((operation) => isPlainObject(operation)
      && Object.prototype.hasOwnProperty.call(sync.idKeys, operation.kind)) : [];
    const written = operations.length ? stepState(snapshot) : { ...snapshot, settings: { ...snapshot.settings } };
    written.settings.pcSync = meta;
    if (operations.length) names.call("projectPcSync", written, operations);
    await names.call("writeSqliteStateOf", written);
    if (!ready()) return;
    if (!operations.length) {
      names.call("setPcSyncMeta", meta);
      return;
    }
    // The user may have changed records while the write ran: an operation whose record is being
    // edited, or whose data changed meanwhile, is not applied; the user's version stays and the
    // record becomes a conflict when it differs from the shared one.
    const fresh = names.call("sqliteStateSnapshot");
    const applicable = [];
    let heldBack = false;
    for (const operation of operations) {
      const current = dataIn(fresh, operation);
      const earlier = before.get(sync.keyOf(operation));
      const earlierData = earlier ? earlier.data : null;
      if (!isEditing(operation) && current === earlierData) {
        applicable.push(operation);
        continue;
      }
      heldBack = true;
      if (current !== (typeof operation.data === "string" ? operation.data : null) && isPlainObject(meta)) {
        if (!isPlainObject(meta.conflicts)) meta.conflicts = {};
        meta.conflicts[sync.keyOf(operation)] = { reason: "changed" };
      }
    }
    const shownState = stepState(fresh);
    const changed = names.call("projectPcSync", shownState, applicable);
    names.call("setPcSyncMeta", meta);
    showSyncedState(shownState, changed);
    if (heldBack) await names.call("writeSqliteState", null);
  }

  // Queues one sync step on the write queue and answers a promise of its completion.
  function commit(plan) {
    return names.call("queueSqliteStep", () => runStep(plan)).catch((error) => {
      console.warn(failedText, error);
      throw error;
    });
  }

  // Restores a database backup: the page's writes are held back (and the queue drained) while
  // the restore runs, and stay held back after it went through, until the page reloads.
  function restore(invoke) {
    if (!ready()) return Promise.reject(new Error("Lokal database er opptatt."));
    return names.call("holdSqliteWritesFor", () => invoke("import_local_backup", {}));
  }

  return Object.freeze({
    snapshot: () => names.call("sqliteStateSnapshot"),
    savedEntries,
    meta: () => names.read("pcSyncMeta"),
    ready,
    isEditing,
    commit,
    restore,
  });
})();
