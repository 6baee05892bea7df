// Page persistence: everything the page must keep reaches the local database through this
// script. It gives every record its row key, snapshots the page's whole state, sends what
// changed since the last successful write through one write queue, and at start reads the
// stored state back (hydration) into the page's collections and web-storage mirrors.
// Published: quorvalindePersistSqliteState, quorvalindeStateReady, quorvalindeStateLoaded,
// stevneFieldAthleteId. The queue, the baseline and the write functions are top-level names
// of the shared page scope, used by the restore, reset and PC-sync code.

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
const sqliteMirrorKeys = {
  manualAthletes: "quorvalinde-manual-athletes-v1",
  importedAthletes: "quorvalinde-imported-nsf-athletes-v1",
  athleteOverrides: "quorvalinde-athlete-overrides-v1",
  deletedLocalAthletes: "quorvalinde-deleted-local-athletes-v1",
  courseConfig: "quorvalinde-course-config-v1",
  clubAffiliations: "quorvalinde-club-affiliations-v1",
  clubDirectory: "quorvalinde-clubs-v1",
  testClubContext: "quorvalinde-test-club-context-v1",
};
// Collections and settings whose owning feature is not on this page are kept here as they
// were loaded, so that a write never deletes stored data only because its owner is absent.
const sqliteHeldCollections = { athletes: [], events: [], registrations: [], drafts: [], results: [] };
const sqliteHeldSettings = {};

// The command bridge's invoke, or null when the page runs without the desktop program.
function desktopInvoke(command, payload) {
  const bridge = window.quorvalindeDesktop;
  if (!bridge || typeof bridge.invoke !== "function") return null;
  return bridge.invoke(command, payload);
}

function isSqlitePlainObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

// Readers of the shared page scope's names that other scripts own. Top-level let and const
// of classic scripts are not properties of window, so each is read through typeof: a feature
// that is not on the page reads as undefined instead of failing.
const sqlitePageNames = {
  athleteRecords: () => (typeof athleteRecords === "undefined" ? undefined : athleteRecords),
  eventDatabase: () => (typeof eventDatabase === "undefined" ? undefined : eventDatabase),
  registrationDatabase: () => (typeof registrationDatabase === "undefined" ? undefined : registrationDatabase),
  drafts: () => (typeof drafts === "undefined" ? undefined : drafts),
  finalizedResults: () => (typeof finalizedResults === "undefined" ? undefined : finalizedResults),
  activeEventId: () => (typeof activeEventId === "undefined" ? undefined : activeEventId),
  athleteOverrides: () => (typeof athleteOverrides === "undefined" ? undefined : athleteOverrides),
  importedAthletes: () => (typeof importedAthletes === "undefined" ? undefined : importedAthletes),
  manualAthletes: () => (typeof manualAthletes === "undefined" ? undefined : manualAthletes),
  deletedLocalAthletes: () => (typeof deletedLocalAthletes === "undefined" ? undefined : deletedLocalAthletes),
  nsfAthleteData: () => (typeof nsfAthleteData === "undefined" ? undefined : nsfAthleteData),
  clubProfile: () => (typeof clubProfile === "undefined" ? undefined : clubProfile),
  teamRecords: () => (typeof teamRecords === "undefined" ? undefined : teamRecords),
  teamSequences: () => (typeof teamSequences === "undefined" ? undefined : teamSequences),
  standardCourseLimits: () => (typeof standardCourseLimits === "undefined" ? undefined : standardCourseLimits),
  specialCourseLimits: () => (typeof specialCourseLimits === "undefined" ? undefined : specialCourseLimits),
  migrateCourseHoldFive: () => (typeof migrateCourseHoldFive === "undefined" ? undefined : migrateCourseHoldFive),
  restoreLimits: () => (typeof restoreLimits === "undefined" ? undefined : restoreLimits),
  refreshResultLimits: () => (typeof refreshResultLimits === "undefined" ? undefined : refreshResultLimits),
  calc: () => (typeof calc === "undefined" ? undefined : calc),
  quorvalindeReplaceTeamRecords: () => (typeof quorvalindeReplaceTeamRecords === "undefined" ? undefined : quorvalindeReplaceTeamRecords),
  applyDeletedAthletes: () => (typeof applyDeletedAthletes === "undefined" ? undefined : applyDeletedAthletes),
  rebuildShooterOptionsFromDatabase: () => (typeof rebuildShooterOptionsFromDatabase === "undefined" ? undefined : rebuildShooterOptionsFromDatabase),
  rebuildAthleteList: () => (typeof rebuildAthleteList === "undefined" ? undefined : rebuildAthleteList),
  persistEvents: () => (typeof persistEvents === "undefined" ? undefined : persistEvents),
  persistRegistrations: () => (typeof persistRegistrations === "undefined" ? undefined : persistRegistrations),
  renderDrafts: () => (typeof renderDrafts === "undefined" ? undefined : renderDrafts),
  persistFinalizedResults: () => (typeof persistFinalizedResults === "undefined" ? undefined : persistFinalizedResults),
  activeEvent: () => (typeof activeEvent === "undefined" ? undefined : activeEvent),
  fillEventForm: () => (typeof fillEventForm === "undefined" ? undefined : fillEventForm),
  updateEventPresentation: () => (typeof updateEventPresentation === "undefined" ? undefined : updateEventPresentation),
  renderActiveRegistrations: () => (typeof renderActiveRegistrations === "undefined" ? undefined : renderActiveRegistrations),
  renderRecentResults: () => (typeof renderRecentResults === "undefined" ? undefined : renderRecentResults),
  renderResultBoard: () => (typeof renderResultBoard === "undefined" ? undefined : renderResultBoard),
  renderClubProfile: () => (typeof renderClubProfile === "undefined" ? undefined : renderClubProfile),
};

function sqlitePageGlobal(name) {
  return sqlitePageNames[name]();
}

function sqliteCallPage(name, ...args) {
  const fn = sqlitePageGlobal(name);
  return typeof fn === "function" ? fn(...args) : undefined;
}

function sqliteCollection(table) {
  const globalName = {
    athletes: "athleteRecords",
    events: "eventDatabase",
    registrations: "registrationDatabase",
    drafts: "drafts",
    results: "finalizedResults",
  }[table];
  const list = sqlitePageGlobal(globalName);
  return Array.isArray(list) ? list : sqliteHeldCollections[table];
}

// Replaces the content of an array in place: other scripts hold the array itself.
function replaceSqliteList(target, items) {
  target.length = 0;
  for (const item of items) target.push(item);
}

function readSqliteMirror(key, fallback) {
  const text = localStorage.getItem(key);
  return text === null ? fallback : JSON.parse(text);
}

function writeSqliteMirror(key, value) {
  localStorage.setItem(key, JSON.stringify(value));
}

function sqliteText(value) {
  return value === undefined || value === null ? "" : String(value);
}

function sqliteFoldedPart(value) {
  return sqliteText(value).trim().toLocaleLowerCase("nb-NO");
}

// The row key an athlete gets from its own data when it has none.
function athleteFallbackKey(athlete) {
  const nsfId = sqliteText(athlete.nsfId);
  if (nsfId !== "") return `nsf:${nsfId}`;
  return `local:${[athlete.firstName, athlete.lastName, athlete.club].map(sqliteFoldedPart).join("|")}`;
}

function hasSqliteKey(record, member) {
  return typeof record[member] === "string" && record[member] !== "";
}

// Gives every record of `list` without a key one made by `makeKey`; a made key that another
// record of the list already holds gets a counter ("-2", "-3", ...), so no key repeats. The key
// is written into the record, where it stays.
function fillSqliteKeys(list, member, makeKey) {
  const held = new Set();
  for (const record of list) {
    if (isSqlitePlainObject(record) && hasSqliteKey(record, member)) held.add(record[member]);
  }
  list.forEach((record, index) => {
    if (!isSqlitePlainObject(record) || hasSqliteKey(record, member)) return;
    const wanted = makeKey(record, index);
    let key = wanted;
    for (let counter = 2; held.has(key); counter += 1) key = `${wanted}-${counter}`;
    record[member] = key;
    held.add(key);
  });
}

function athleteKeyForRecord(record) {
  const athletes = sqliteCollection("athletes");
  const name = sqliteText(record.name);
  const club = sqliteText(record.club);
  const firstWord = name.trim().split(/\s+/)[0] || "";
  const keyOf = (athlete) => (hasSqliteKey(athlete, "localKey") ? athlete.localKey : athleteFallbackKey(athlete));
  const byId = athletes.find((athlete) => isSqlitePlainObject(athlete)
    && sqliteText(athlete.id) === sqliteText(record.id)
    && sqliteText(athlete.firstName) === firstWord && sqliteText(athlete.club) === club);
  if (byId) return keyOf(byId);
  const byName = athletes.find((athlete) => isSqlitePlainObject(athlete)
    && `${sqliteText(athlete.firstName)} ${sqliteText(athlete.lastName)}` === name
    && sqliteText(athlete.club) === club);
  if (byName) return keyOf(byName);
  const who = sqliteText(record.id) || name || "ukjent";
  return `historisk:${who}|${club}`;
}

function activeSqliteEventId() {
  const id = sqlitePageGlobal("activeEventId");
  return sqliteText(id !== undefined ? id : sqliteHeldSettings.activeEventId);
}

// Fills the row keys and the event and athlete keys the database needs before a snapshot.
function prepareSqliteState() {
  const activeId = activeSqliteEventId();
  const eventOr = (record) => sqliteText(record.eventId) || activeId || "ukjent";
  fillSqliteKeys(sqliteCollection("athletes"), "localKey", athleteFallbackKey);
  fillSqliteKeys(sqliteCollection("registrations"), "registrationId",
    (record, index) => `historisk-pamelding-${index}-${sqliteText(record.eventId)}`);
  fillSqliteKeys(sqliteCollection("drafts"), "draftId", (record, index) => `historisk-kladd-${index}-${eventOr(record)}`);
  fillSqliteKeys(sqliteCollection("results"), "resultId",
    (record, index) => `historisk-resultat-${index}-${eventOr(record)}`);
  for (const table of ["drafts", "results"]) {
    for (const record of sqliteCollection(table)) {
      if (isSqlitePlainObject(record) && !sqliteText(record.eventId)) record.eventId = activeId || "ukjent";
    }
  }
  for (const table of ["registrations", "drafts", "results"]) {
    for (const record of sqliteCollection(table)) {
      if (isSqlitePlainObject(record) && !sqliteText(record.athleteKey)) record.athleteKey = athleteKeyForRecord(record);
    }
  }
}

// A setting taken from its owner's page global, else as it was loaded, else its default.
function ownedSqliteSetting(globalName, settingKey, fallback) {
  const value = sqlitePageGlobal(globalName);
  if (value !== undefined) return value;
  return settingKey in sqliteHeldSettings ? sqliteHeldSettings[settingKey] : fallback;
}

function sqliteEventCount() {
  const input = document.getElementById("eventCount");
  const count = Number(input ? input.value : NaN);
  return Number.isFinite(count) && count !== 0 ? count : 1;
}

function sqliteSettingsSnapshot() {
  const nsf = window.stevneNsfEvents;
  const baselines = sqlitePageGlobal("nsfAthleteData");
  return {
    nsfEventCache: nsf && typeof nsf.exportCache === "function" ? nsf.exportCache() : [],
    nsfClubCalendars: nsf && typeof nsf.exportCalendars === "function" ? nsf.exportCalendars() : [],
    pcSync: pcSyncMeta,
    activeEventId: activeSqliteEventId(),
    athleteOverrides: ownedSqliteSetting("athleteOverrides", "athleteOverrides", {}),
    importedAthletes: ownedSqliteSetting("importedAthletes", "importedAthletes", []),
    manualAthletes: ownedSqliteSetting("manualAthletes", "manualAthletes", []),
    deletedLocalAthletes: ownedSqliteSetting("deletedLocalAthletes", "deletedLocalAthletes", []),
    nsfBaselines: baselines instanceof Map ? [...baselines.entries()]
      : ("nsfBaselines" in sqliteHeldSettings ? sqliteHeldSettings.nsfBaselines : []),
    courseConfig: readSqliteMirror(sqliteMirrorKeys.courseConfig, null),
    clubAffiliations: readSqliteMirror(sqliteMirrorKeys.clubAffiliations, {}),
    clubDirectory: readSqliteMirror(sqliteMirrorKeys.clubDirectory, []),
    testClubContext: readSqliteMirror(sqliteMirrorKeys.testClubContext, null),
    eventCount: sqliteEventCount(),
    clubProfile: ownedSqliteSetting("clubProfile", "clubProfile", {
      name: "", address: "", email: "", phone: "", leader: "", contact: "", logo: "",
    }),
    teams: ownedSqliteSetting("teamRecords", "teams", []),
    teamSequences: ownedSqliteSetting("teamSequences", "teamSequences", {}),
  };
}

// The page's whole state as it is sent: the live collections and a fresh settings object.
function sqliteStateSnapshot() {
  prepareSqliteState();
  return {
    athletes: sqliteCollection("athletes"),
    events: sqliteCollection("events"),
    registrations: sqliteCollection("registrations"),
    drafts: sqliteCollection("drafts"),
    results: sqliteCollection("results"),
    settings: sqliteSettingsSnapshot(),
  };
}

function indexSqliteState(state) {
  return window.stevneLocalStateChanges.snapshot(state, savedSqliteState, window.stevnePcSyncModel || null);
}

function sqliteWritesRefusal() {
  if (sqliteLoadState === "pending") return "Vent til lokale data er ferdig lastet før du gjør endringer.";
  if (sqliteLoadState === "failed") {
    return "Endringer lagres ikke i den lokale databasen fordi den ikke kunne leses ved oppstart. Start Quorvalinde på nytt.";
  }
  return null;
}

// Sends `state` to the database: whole while there is no baseline (or the database takes no
// row changes), otherwise only what changed. Answers true when it sent something. A failure
// keeps the baseline, so the next write sends the same changes again.
async function writeSqliteState(state) {
  const refusal = sqliteWritesRefusal();
  if (refusal) throw new Error(refusal);
  if (!sqliteRowChanges || !savedSqliteState) {
    const index = sqliteRowChanges ? indexSqliteState(state) : null;
    const call = desktopInvoke("save_local_app_state", { state });
    if (!call) return false;
    await call;
    if (index) savedSqliteState = index;
    return true;
  }
  const index = indexSqliteState(state);
  const changes = window.stevneLocalStateChanges.diff(savedSqliteState, index);
  if (!changes.rows.length && !changes.settings && !changes.sync) return false;
  const call = desktopInvoke("save_local_app_changes", { changes });
  if (!call) return false;
  await call;
  savedSqliteState = index;
  return true;
}

function persistSqliteState({ throwOnError = false } = {}) {
  if (suppressSqliteWrites) return Promise.resolve();
  const step = sqliteWrite.then(async () => {
    const sent = await writeSqliteState(sqliteStateSnapshot());
    if (sent && pcSyncMeta && !suppressSqliteWrites) window.dispatchEvent(new Event("quorvalinde-local-data-saved"));
    return sent;
  });
  sqliteWrite = step.catch((error) => {
    console.warn("Kunne ikke lagre lokal SQLite-database.", error);
  });
  return throwOnError ? step : sqliteWrite;
}

function stevneFieldAthleteId(record) {
  const source = isSqlitePlainObject(record) ? record : {};
  return sqliteText(source.athleteKey || athleteKeyForRecord(source)).slice(0, 240);
}

function restoreSqliteCourseConfig(stored) {
  const migrated = sqliteCallPage("migrateCourseHoldFive", stored) ?? stored;
  writeSqliteMirror(sqliteMirrorKeys.courseConfig, migrated);
  const standard = sqlitePageGlobal("standardCourseLimits");
  const special = sqlitePageGlobal("specialCourseLimits");
  if (isSqlitePlainObject(migrated)) {
    if (standard) sqliteCallPage("restoreLimits", standard, migrated.standard, 6);
    if (special) sqliteCallPage("restoreLimits", special, migrated.special, 5);
  }
  sqliteCallPage("refreshResultLimits");
  sqliteCallPage("calc");
  window.dispatchEvent(new Event("quorvalinde-course-config-loaded"));
  return migrated;
}

function restoreSqliteAthletes(list, settings) {
  const register = sqliteCollection("athletes");
  replaceSqliteList(register, list);
  fillSqliteKeys(register, "localKey", athleteFallbackKey);
  const baselines = sqlitePageGlobal("nsfAthleteData");
  if (baselines instanceof Map) {
    baselines.clear();
    const pairs = Array.isArray(settings.nsfBaselines) ? settings.nsfBaselines : [];
    if (pairs.length) {
      for (const pair of pairs) if (Array.isArray(pair) && pair.length === 2) baselines.set(pair[0], pair[1]);
    } else {
      for (const athlete of register) {
        if (isSqlitePlainObject(athlete) && sqliteText(athlete.nsfId)) baselines.set(athlete.nsfId, { ...athlete });
      }
    }
  } else if ("nsfBaselines" in settings) {
    sqliteHeldSettings.nsfBaselines = settings.nsfBaselines;
  }
  const sides = {
    athleteOverrides: isSqlitePlainObject(settings.athleteOverrides) ? settings.athleteOverrides : {},
    manualAthletes: Array.isArray(settings.manualAthletes) ? settings.manualAthletes
      : register.filter((athlete) => athlete && athlete.manual === true),
    importedAthletes: Array.isArray(settings.importedAthletes) ? settings.importedAthletes
      : register.filter((athlete) => athlete && sqliteText(athlete.nsfId) && athlete.manual !== true),
    deletedLocalAthletes: Array.isArray(settings.deletedLocalAthletes) ? settings.deletedLocalAthletes : [],
  };
  for (const [name, value] of Object.entries(sides)) {
    const current = sqlitePageGlobal(name);
    if (Array.isArray(current)) replaceSqliteList(current, value);
    else if (isSqlitePlainObject(current)) {
      for (const key of Object.keys(current)) delete current[key];
      Object.assign(current, value);
    } else {
      sqliteHeldSettings[name] = value;
    }
  }
  sqliteCallPage("applyDeletedAthletes");
  for (const name of Object.keys(sides)) {
    const current = sqlitePageGlobal(name);
    writeSqliteMirror(sqliteMirrorKeys[name], current !== undefined ? current : sqliteHeldSettings[name]);
  }
  sqliteCallPage("rebuildShooterOptionsFromDatabase");
  sqliteCallPage("rebuildAthleteList");
}

function restoreSqliteEvents(list, settings) {
  for (const event of list) {
    const publication = isSqlitePlainObject(event) ? event.livePublication : null;
    if (isSqlitePlainObject(publication) && publication.demo) {
      event.livePublication = null;
      event.liveEnabled = false;
    }
  }
  replaceSqliteList(sqliteCollection("events"), list);
  const firstActive = list.find((event) => isSqlitePlainObject(event) && event.active === true);
  const activeId = sqliteText(settings.activeEventId) || (firstActive ? sqliteText(firstActive.id) : "");
  if (typeof activeEventId === "undefined") sqliteHeldSettings.activeEventId = activeId;
  else activeEventId = activeId;
  sqliteCallPage("persistEvents");
}

// Puts the loaded state into the page, in the order the features depend on.
function restoreSqliteState(loaded, settings) {
  const nsf = window.stevneNsfEvents;
  if (nsf && typeof nsf.importCache === "function" && Array.isArray(settings.nsfEventCache)) {
    nsf.importCache(settings.nsfEventCache);
  }
  if (nsf && typeof nsf.importCalendars === "function" && Array.isArray(settings.nsfClubCalendars)) {
    nsf.importCalendars(settings.nsfClubCalendars);
  }
  const sync = settings.pcSync;
  pcSyncMeta = isSqlitePlainObject(sync) && sync.workspace ? sync : null;
  if (Array.isArray(settings.teams)) {
    if (typeof sqlitePageGlobal("quorvalindeReplaceTeamRecords") === "function") {
      sqliteCallPage("quorvalindeReplaceTeamRecords", settings.teams, settings.teamSequences);
    } else {
      sqliteHeldSettings.teams = settings.teams;
      if (isSqlitePlainObject(settings.teamSequences)) sqliteHeldSettings.teamSequences = settings.teamSequences;
    }
  }
  let courseConfig = null;
  const hasCourseConfig = settings.courseConfig !== undefined && settings.courseConfig !== null;
  if (hasCourseConfig) courseConfig = restoreSqliteCourseConfig(settings.courseConfig);
  if (isSqlitePlainObject(settings.clubProfile)) {
    const profile = sqlitePageGlobal("clubProfile");
    if (isSqlitePlainObject(profile)) Object.assign(profile, settings.clubProfile);
    else sqliteHeldSettings.clubProfile = settings.clubProfile;
  }
  if (settings.clubAffiliations !== undefined && settings.clubAffiliations !== null) {
    writeSqliteMirror(sqliteMirrorKeys.clubAffiliations, settings.clubAffiliations);
  }
  if (Array.isArray(settings.clubDirectory)) writeSqliteMirror(sqliteMirrorKeys.clubDirectory, settings.clubDirectory);
  writeSqliteMirror(sqliteMirrorKeys.testClubContext, settings.testClubContext ?? null);

  if (Array.isArray(loaded.athletes)) restoreSqliteAthletes(loaded.athletes, settings);
  if (Array.isArray(loaded.events)) restoreSqliteEvents(loaded.events, settings);
  if (Array.isArray(loaded.registrations)) {
    replaceSqliteList(sqliteCollection("registrations"), loaded.registrations);
    sqliteCallPage("persistRegistrations");
  }
  if (Array.isArray(loaded.drafts)) {
    replaceSqliteList(sqliteCollection("drafts"), loaded.drafts);
    sqliteCallPage("renderDrafts");
  }
  if (Array.isArray(loaded.results)) {
    replaceSqliteList(sqliteCollection("results"), loaded.results);
    sqliteCallPage("persistFinalizedResults");
  }
  if (hasCourseConfig) writeSqliteMirror(sqliteMirrorKeys.courseConfig, courseConfig);
  if (settings.eventCount) {
    const input = document.getElementById("eventCount");
    const count = Number(settings.eventCount);
    if (input) input.value = String(Math.min(10, Math.max(1, Number.isFinite(count) && count > 0 ? count : 1)));
  }
  const active = sqliteCallPage("activeEvent");
  if (active !== undefined) sqliteCallPage("fillEventForm", active);
  sqliteCallPage("updateEventPresentation");
  sqliteCallPage("renderActiveRegistrations");
  sqliteCallPage("renderRecentResults");
  if (typeof window.quorvalindeRefreshResultBoard === "function") window.quorvalindeRefreshResultBoard();
  else sqliteCallPage("renderResultBoard");
}

async function hydrateSqliteState() {
  try {
    const call = desktopInvoke("load_local_app_state");
    if (!call) {
      sqliteLoadState = "unavailable";
      return;
    }
    const loaded = await call;
    sqliteRowChanges = Boolean(loaded) && loaded.supportsRowChanges === true;
    if (!loaded || loaded.hasData !== true) {
      // An empty database: the first write stores the state built from web storage, whole.
      sqliteLoadState = "loaded";
      await persistSqliteState();
      return;
    }
    const settings = isSqlitePlainObject(loaded.settings) ? loaded.settings : {};
    const loadedState = {
      athletes: Array.isArray(loaded.athletes) ? loaded.athletes : [],
      events: Array.isArray(loaded.events) ? loaded.events : [],
      registrations: Array.isArray(loaded.registrations) ? loaded.registrations : [],
      drafts: Array.isArray(loaded.drafts) ? loaded.drafts : [],
      results: Array.isArray(loaded.results) ? loaded.results : [],
      settings: loaded.settings,
    };
    // Indexed now, as loaded (the restore fills keys into these very records), but made the
    // baseline only once the whole restore has gone through.
    const loadedIndex = sqliteRowChanges ? indexSqliteState(loadedState) : null;
    for (const key of ["athleteOverrides", "importedAthletes", "manualAthletes", "deletedLocalAthletes",
      "nsfBaselines", "clubProfile", "teams", "teamSequences", "activeEventId"]) {
      if (key in settings) sqliteHeldSettings[key] = settings[key];
    }
    restoreSqliteState(loaded, settings);
    savedSqliteState = loadedIndex;
    sqliteLoadState = "loaded";
    // Sends what the restore itself changed (filled keys, migrations, dropped records).
    persistSqliteState();
  } catch (error) {
    if (sqliteLoadState !== "loaded") sqliteLoadState = "failed";
    console.warn("Kunne ikke lese lokal SQLite-database. Appen bruker eksisterende lokal lagring.", error);
  }
}

window.quorvalindePersistSqliteState = persistSqliteState;
window.stevneFieldAthleteId = stevneFieldAthleteId;
window.quorvalindeStateLoaded = false;
window.quorvalindeStateReady = hydrateSqliteState()
  .then(() => { sqliteCallPage("renderClubProfile"); })
  .catch((error) => { console.warn("Kunne ikke tegne klubbinformasjonen.", error); })
  .then(() => { window.quorvalindeStateLoaded = true; });

// Buttons whose own click handlers change stored data; the write is queued after them.
const sqliteSaveTriggers = "#saveEvent, #add, #save, #finish, #saveAthlete, #resetAthlete, #addManualAthlete, "
  + "#importNsfAthlete, .delete-person, .delete-event, .delete-draft";
document.addEventListener("click", (event) => {
  const target = event.target;
  if (target instanceof Element && target.closest(sqliteSaveTriggers)) {
    setTimeout(() => { persistSqliteState(); }, 0);
  }
}, true);
window.addEventListener("beforeunload", () => { persistSqliteState(); });
