// Athlete register: the club's local list of athletes (imported from NSF or inrX, made by hand,
// or generated for tests), its side lists and web-storage mirrors, the hidden shooter options,
// and every operation that adds, changes or removes an athlete. A change that must reach the
// database waits for the write and is undone completely when it fails.
// Publishes: athleteRecords, importedAthletes, manualAthletes, athleteOverrides,
//   deletedLocalAthletes, nsfAthleteData, athleteDeletionKey, applyDeletedAthletes,
//   rebuildShooterOptionsFromDatabase, ensureShooterOptions, chosenShooterOption,
//   chosenShooterAthlete, shooterOptionAthlete,
//   addNsfAthletesToRegister, safeText, and
//   athleteRegisterOperations (the operations the register's own views call); on window
//   quorvalindeHasNsfAthlete, quorvalindeInrxAthletes, quorvalindeImportNsfAthletes,
//   quorvalindeUpdateInrxClasses, quorvalindeDeleteAthlete.
const athleteRegisterNames = quorvalindePage.takes("core/athlete-register.js", [
  "quorvalindePersistSqliteState", "rebuildAthleteList",
]);

const athleteStorageKeys = Object.freeze({
  imported: "quorvalinde-imported-nsf-athletes-v1",
  manual: "quorvalinde-manual-athletes-v1",
  overrides: "quorvalinde-athlete-overrides-v1",
  deleted: "quorvalinde-deleted-local-athletes-v1",
});

const athleteRecords = [];
const importedAthletes = [];
const manualAthletes = [];
const athleteOverrides = {};
const deletedLocalAthletes = [];
const nsfAthleteData = new Map();

// Any value as text with &, <, >, " and ' replaced by their HTML entities.
function safeText(value) {
  return quorvalindePage.textOf(value).replace(/[&<>"']/g, (character) => ({
    "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;",
  })[character]);
}

// "first last|club" exactly as stored: a manual athlete's deletion key, and the form that also
// hides an imported athlete of the same name and club.
function athleteNameForm(athlete) {
  const { textOf } = quorvalindePage;
  return `${textOf(athlete.firstName)} ${textOf(athlete.lastName)}|${textOf(athlete.club)}`;
}

function athleteDeletionKey(athlete) {
  const nsfId = quorvalindePage.textOf(athlete && athlete.nsfId);
  return nsfId !== "" ? `nsf:${nsfId}` : athleteNameForm(athlete || {});
}

// The register's operations; their helpers stay private to this part.
const athleteRegisterOperations = (function buildAthleteRegister() {
  const { isPlainObject, textOf, readStored, readStoredText } = quorvalindePage;
  const collator = new Intl.Collator("nb-NO");
  const fold = (value) => quorvalindePage.lowerCase(textOf(value).trim());
  const baseFields = ["firstName", "lastName", "id", "birthDate", "address", "postcode", "place", "club", "phone"];
  const manualFields = [...baseFields, "email"];
  const duplicateText = "Denne utøveren finnes allerede i registeret.";
  const takenShooterIdText = "Skytter-ID-en tilhører allerede en annen utøver i registeret.";
  // Callbacks run after a deletion went through (the views clear their selections).
  const deletionListeners = [];

  // The database stays the truth; a copy that cannot be written is removed.
  const mirror = (key, value) => quorvalindePage.writeStored(key, value);
  const mirrorImported = () => mirror(athleteStorageKeys.imported, importedAthletes);
  const mirrorManual = () => mirror(athleteStorageKeys.manual, manualAthletes);
  const mirrorOverrides = () => mirror(athleteStorageKeys.overrides, athleteOverrides);
  const mirrorDeleted = () => mirror(athleteStorageKeys.deleted, deletedLocalAthletes);

  function replaceList(target, items) {
    target.length = 0;
    for (const item of items) target.push(item);
  }

  function replaceObject(target, source) {
    for (const key of Object.keys(target)) delete target[key];
    Object.assign(target, source);
  }

  // Whether a register athlete other than `except` has the first name, last name and club of
  // `wanted` (compared folded); the wanted values are folded once, the club first.
  function holdsNameAndClub(wanted, except = null) {
    const club = fold(wanted.club);
    const lastName = fold(wanted.lastName);
    const firstName = fold(wanted.firstName);
    return athleteRecords.some((other) => other !== except && isPlainObject(other) && fold(other.club) === club
      && fold(other.lastName) === lastName && fold(other.firstName) === firstName);
  }

  // Whether an athlete of the register other than `except` holds the shooter id (as its `id`
  // or the NSF id it was imported under); an empty id is held by nobody.
  function holdsShooterId(id, except) {
    const wanted = textOf(id).trim();
    return wanted !== "" && athleteRecords.some((other) => other !== except && isPlainObject(other)
      && (textOf(other.id).trim() === wanted || textOf(other.nsfId).trim() === wanted));
  }

  function isLocallyEditable(athlete) {
    const nsfId = textOf(athlete.nsfId);
    return nsfId === "" || Object.prototype.hasOwnProperty.call(athleteOverrides, nsfId);
  }

  function isDeleted(athlete, deleted) {
    return deleted.has(athleteDeletionKey(athlete)) || deleted.has(athleteNameForm(athlete));
  }

  const byName = (a, b) => collator.compare(textOf(a.lastName), textOf(b.lastName))
    || collator.compare(textOf(a.firstName), textOf(b.firstName));

  // The register as last sorted: its records in order and the names each was sorted by (the
  // values themselves, so that a record is known to keep its names without making their texts).
  // While the register still stands so, sorting it again changes nothing, and after an edit of
  // one record only that record needs a new place.
  let sortedOrder = [];
  let sortedLastNames = [];
  let sortedFirstNames = [];

  function noteSorted() {
    sortedOrder = athleteRecords.slice();
    sortedLastNames = sortedOrder.map((athlete) => athlete.lastName);
    sortedFirstNames = sortedOrder.map((athlete) => athlete.firstName);
  }

  // Whether `athlete`, at `index` of the last sort, still has the names it was sorted by: the
  // same values, or values of the same texts.
  function keepsSortedNames(athlete, index) {
    const { lastName, firstName } = athlete;
    if (lastName === sortedLastNames[index] && firstName === sortedFirstNames[index]) return true;
    return textOf(lastName) === textOf(sortedLastNames[index]) && textOf(firstName) === textOf(sortedFirstNames[index]);
  }

  // Whether the register holds the records of its last sort in that order, each under the
  // names it was sorted by; `except` may have changed its names.
  function standsAsSorted(except = null) {
    if (athleteRecords.length !== sortedOrder.length) return false;
    for (let index = 0; index < athleteRecords.length; index += 1) {
      const athlete = athleteRecords[index];
      if (athlete !== sortedOrder[index] || typeof athlete !== "object" || athlete === null) return false;
      if (athlete !== except && !keepsSortedNames(athlete, index)) return false;
    }
    return true;
  }

  function sortRegister() {
    if (standsAsSorted()) return;
    athleteRecords.sort(byName);
    noteSorted();
  }

  // The register sorted again after `athlete`'s names changed in place. The sort is stable, so
  // the one record goes where the whole sort would put it: among the records of equal names,
  // behind those that stood before it and ahead of those that stood after it.
  function sortAfterEdit(athlete) {
    const from = athleteRecords.indexOf(athlete);
    if (from < 0 || !standsAsSorted(athlete)) {
      sortRegister();
      return;
    }
    athleteRecords.splice(from, 1);
    let low = 0;
    let high = athleteRecords.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (byName(athleteRecords[middle], athlete) < 0) low = middle + 1;
      else high = middle;
    }
    const equalFrom = low;
    high = athleteRecords.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (byName(athleteRecords[middle], athlete) <= 0) low = middle + 1;
      else high = middle;
    }
    const to = Math.min(Math.max(from, equalFrom), low);
    athleteRecords.splice(to, 0, athlete);
    sortedOrder.splice(from, 1);
    sortedOrder.splice(to, 0, athlete);
    sortedLastNames.splice(from, 1);
    sortedLastNames.splice(to, 0, athlete.lastName);
    sortedFirstNames.splice(from, 1);
    sortedFirstNames.splice(to, 0, athlete.firstName);
  }

  // The hidden select through which the registration view finds athletes: one option per
  // register athlete, in register order.
  function shooterSelect() {
    let select = document.getElementById("shooter");
    if (!select) {
      select = document.createElement("select");
      select.id = "shooter";
      select.hidden = true;
      select.setAttribute("aria-hidden", "true");
      (document.getElementById("registration") || document.body).append(select);
    }
    return select;
  }

  function optionText(athlete) {
    return `${textOf(athlete.firstName)} ${textOf(athlete.lastName)} · ${textOf(athlete.id) || "Ingen skytter-ID"} · ${textOf(athlete.club)}`;
  }

  // The text of the option chosen in `select`, or null.
  function chosenText(select) {
    const chosen = select.selectedOptions[0];
    return chosen ? chosen.textContent : null;
  }

  function shooterOption(athlete) {
    const option = document.createElement("option");
    option.value = option.textContent = optionText(athlete);
    return option;
  }

  // The athlete each drawn option stands for. An option's text is what the user sees and
  // types; the athlete behind it is found here, never by taking the text apart (a name may
  // hold " · " itself).
  const optionAthletes = new WeakMap();

  const { arrangeChildren } = quorvalindePage;

  // The options drawn last, in order, with their texts, the athletes they stand for and the
  // four fields each text was made from (`listedFields`, four a row: first name, last name,
  // shooter id, club), so that an option is known to show its athlete's text without making it.
  let listedOptions = [];
  let listedTexts = [];
  let listedAthletes = [];
  let listedFields = [];
  const optionFields = (athlete) => [athlete.firstName, athlete.lastName, athlete.id, athlete.club];

  // Whether the option drawn at `drawn` shows the text `athlete` has now: it has the fields the
  // text was made from, or fields that make the same text.
  function showsAsListed(athlete, drawn) {
    const at = drawn * 4;
    if (athlete.firstName === listedFields[at] && athlete.lastName === listedFields[at + 1]
      && athlete.id === listedFields[at + 2] && athlete.club === listedFields[at + 3]) return true;
    return optionText(athlete) === listedTexts[drawn];
  }

  // After one athlete changed in place (its fields, and so maybe its place): its option alone
  // is written and moved, when everything else stands as drawn (the same athletes in the same
  // order, each with the text of its option). Answers false, changing nothing, otherwise.
  function redrawOptionOf(select, edited) {
    if (listedOptions.length !== select.options.length) return false;
    const athletes = athleteRecords.filter(isPlainObject);
    if (athletes.length !== listedAthletes.length) return false;
    const from = listedAthletes.indexOf(edited);
    const to = athletes.indexOf(edited);
    if (from < 0 || to < 0) return false;
    for (let index = 0, drawn = 0; index < athletes.length; index += 1, drawn += 1) {
      if (index === to) {
        drawn -= 1;
        continue;
      }
      if (drawn === from) drawn += 1;
      const athlete = athletes[index];
      if (athlete !== listedAthletes[drawn] || !showsAsListed(athlete, drawn)) return false;
    }
    const previous = chosenText(select);
    const text = optionText(edited);
    // A new text gets an option of its own, as in the whole drawing: the shooter search knows
    // an option by its text.
    const drawnOption = listedOptions[from];
    const option = text === listedTexts[from] ? drawnOption : shooterOption(edited);
    listedOptions.splice(from, 1);
    listedOptions.splice(to, 0, option);
    if (option !== drawnOption) drawnOption.remove();
    if (option !== drawnOption || from !== to) {
      select.insertBefore(option, to + 1 < listedOptions.length ? listedOptions[to + 1] : null);
    }
    listedTexts.splice(from, 1);
    listedTexts.splice(to, 0, text);
    listedFields.splice(from * 4, 4);
    listedFields.splice(to * 4, 0, ...optionFields(edited));
    listedAthletes = athletes;
    optionAthletes.set(option, edited);
    select.selectedIndex = previous === null ? -1 : listedTexts.indexOf(previous);
    return true;
  }

  // Options already shown are kept by their text; only new texts get an option of their own.
  // `edited`, when given, is the one athlete changed since the last drawing.
  // Until something reads the options they are not drawn at all (a large register spends a
  // good part of the start on them while the select stays hidden); a change before then only
  // leaves them due, and the first read draws them whole.
  let optionsBuilt = false;

  function rebuildOptions(edited = null) {
    if (!optionsBuilt) return;
    drawOptions(edited);
  }

  function drawOptions(edited) {
    const select = shooterSelect();
    if (edited && redrawOptionOf(select, edited)) return;
    const previous = chosenText(select);
    const drawnByUs = listedOptions.length === select.options.length;
    const drawn = drawnByUs ? listedOptions : [...select.options];
    const unused = new Map();
    drawn.forEach((option, index) => {
      const text = drawnByUs ? listedTexts[index] : option.textContent;
      const same = unused.get(text);
      if (same) same.push(option);
      else unused.set(text, [option]);
    });
    const options = [];
    const texts = [];
    const athletes = [];
    const fields = [];
    let reselect = null;
    for (const athlete of athleteRecords) {
      if (!isPlainObject(athlete)) continue;
      const text = optionText(athlete);
      const kept = unused.get(text);
      const option = kept && kept.length ? kept.shift() : shooterOption(athlete);
      if (reselect === null && text === previous) reselect = option;
      optionAthletes.set(option, athlete);
      options.push(option);
      texts.push(text);
      athletes.push(athlete);
      fields.push(athlete.firstName, athlete.lastName, athlete.id, athlete.club);
    }
    arrangeChildren(select, options, drawn);
    listedOptions = options;
    listedTexts = texts;
    listedAthletes = athletes;
    listedFields = fields;
    select.selectedIndex = reselect ? reselect.index : -1;
  }

  // After a load from the database the side lists hold copies of their own; they point at the
  // register's records again, so that an edit of an athlete reaches its side list too.
  function relinkSideLists() {
    const byKey = new Map();
    const byNsfId = new Map();
    for (const athlete of athleteRecords) {
      if (!isPlainObject(athlete)) continue;
      if (textOf(athlete.localKey)) byKey.set(athlete.localKey, athlete);
      if (textOf(athlete.nsfId) && !byNsfId.has(athlete.nsfId)) byNsfId.set(athlete.nsfId, athlete);
    }
    const relink = (list, match) => {
      list.forEach((entry, index) => {
        if (!isPlainObject(entry)) return;
        const own = (textOf(entry.localKey) && byKey.get(entry.localKey)) || match(entry);
        if (own) list[index] = own;
      });
    };
    relink(importedAthletes, (entry) => (textOf(entry.nsfId) ? byNsfId.get(entry.nsfId) : undefined));
    relink(manualAthletes, (entry) => athleteRecords.find((athlete) => isPlainObject(athlete)
      && textOf(athlete.nsfId) === "" && athleteNameForm(athlete) === athleteNameForm(entry)));
  }

  function applyDeletions() {
    const deleted = new Set(deletedLocalAthletes.map(textOf));
    if (!deleted.size) return;
    for (const list of [athleteRecords, importedAthletes, manualAthletes]) {
      replaceList(list, list.filter((athlete) => !isPlainObject(athlete) || !isDeleted(athlete, deleted)));
    }
    for (const key of deleted) {
      if (!key.startsWith("nsf:")) continue;
      const nsfId = key.slice(4);
      nsfAthleteData.delete(nsfId);
      delete athleteOverrides[nsfId];
    }
  }

  // The register as it stood before a change. Without a scope: every list, the overrides, the
  // baselines, the fields of every record they reach, and the text (or absence) of the four
  // web-storage keys. A change that touches less names what it touches: `records` (fields kept),
  // `lists` (the register's arrays whose entries it changes), `overrides` (true when it changes
  // the override map) and `storage` (the storage keys, by their names in athleteStorageKeys, it
  // writes).
  function takeSnapshot(scope = null) {
    const records = new Map();
    const keep = (record) => { if (isPlainObject(record) && !records.has(record)) records.set(record, { ...record }); };
    const lists = scope ? scope.lists || [] : [athleteRecords, importedAthletes, manualAthletes, deletedLocalAthletes];
    if (scope) (scope.records || []).forEach(keep);
    else {
      for (const list of [athleteRecords, importedAthletes, manualAthletes]) list.forEach(keep);
      Object.values(athleteOverrides).forEach(keep);
      nsfAthleteData.forEach(keep);
    }
    const storage = {};
    const storageNames = scope ? scope.storage || [] : Object.keys(athleteStorageKeys);
    for (const name of storageNames) storage[athleteStorageKeys[name]] = readStoredText(athleteStorageKeys[name]);
    return {
      records,
      lists: new Map(lists.map((list) => [list, [...list]])),
      overrides: !scope || scope.overrides ? { ...athleteOverrides } : null,
      baselines: scope ? null : new Map(nsfAthleteData),
      storage,
    };
  }

  function restoreSnapshot(snapshot) {
    for (const [record, fields] of snapshot.records) replaceObject(record, fields);
    for (const [list, entries] of snapshot.lists) replaceList(list, entries);
    if (snapshot.overrides) replaceObject(athleteOverrides, snapshot.overrides);
    if (snapshot.baselines) {
      nsfAthleteData.clear();
      for (const [id, baseline] of snapshot.baselines) nsfAthleteData.set(id, baseline);
    }
    for (const [key, text] of Object.entries(snapshot.storage)) quorvalindePage.writeStoredText(key, text);
    rebuildOptions();
    athleteRegisterNames.call("rebuildAthleteList");
  }

  // Queues a database write and waits for it; on failure everything goes back as it was in
  // `snapshot` and the error is passed on. `changed` names the records and settings lists the
  // change edited in place, so that the write serializes only those (without it every record
  // is looked at).
  async function writeOrRollBack(snapshot, changed) {
    try {
      await athleteRegisterNames.call("quorvalindePersistSqliteState", changed ? { throwOnError: true, changed } : { throwOnError: true });
    } catch (error) {
      restoreSnapshot(snapshot);
      throw error;
    }
  }

  function hasNsfAthlete(source) {
    const id = textOf(isPlainObject(source) ? source.id : "").trim();
    return id !== "" && athleteRecords.some((athlete) => isPlainObject(athlete)
      && (textOf(athlete.id) === id || textOf(athlete.nsfId) === id));
  }

  function addImported(sources) {
    const imported = [];
    const skipped = [];
    const seen = new Set();
    for (const source of Array.isArray(sources) ? sources : []) {
      const id = textOf(isPlainObject(source) ? source.id : "").trim();
      if (id === "" || seen.has(id) || hasNsfAthlete({ id })) {
        skipped.push(source);
        continue;
      }
      seen.add(id);
      imported.push({ ...source, id, nsfId: id, manual: false });
    }
    if (!imported.length) return { imported, skipped };
    mirror(athleteStorageKeys.imported, [...importedAthletes, ...imported]);
    const revived = new Set(imported.flatMap((athlete) => [`nsf:${athlete.nsfId}`, athleteNameForm(athlete)]));
    replaceList(deletedLocalAthletes, deletedLocalAthletes.filter((key) => !revived.has(key)));
    mirrorDeleted();
    for (const athlete of imported) {
      athleteRecords.push(athlete);
      importedAthletes.push(athlete);
      nsfAthleteData.set(athlete.nsfId, { ...athlete });
    }
    sortRegister();
    rebuildOptions();
    athleteRegisterNames.call("rebuildAthleteList");
    return { imported, skipped };
  }

  // An import that reaches the database, or none at all: a failed write takes the new athletes
  // out again and rejects.
  async function importAthletes(sources) {
    const snapshot = takeSnapshot();
    const answer = addImported(sources);
    if (answer.imported.length) await writeOrRollBack(snapshot);
    return answer;
  }

  // The specified row key when no register athlete holds it, else the same with a counter.
  // Athletes without a key yet count with the key they will be given.
  function freshManualKey(athlete) {
    const held = new Set();
    for (const other of athleteRecords) {
      if (!isPlainObject(other)) continue;
      if (textOf(other.localKey)) held.add(other.localKey);
      else held.add(textOf(other.nsfId) ? `nsf:${other.nsfId}` : `local:${[other.firstName, other.lastName, other.club].map(fold).join("|")}`);
    }
    const wanted = `local:${[athlete.firstName, athlete.lastName, athlete.club].map(fold).join("|")}`;
    let key = wanted;
    for (let counter = 2; held.has(key); counter += 1) key = `${wanted}-${counter}`;
    return key;
  }

  // Creates a manual athlete from the ten values; answers {athlete} once it is stored, or
  // {refusal} with the text to show. Rejects, with the register as before, when the write fails.
  async function createManual(values) {
    const record = {};
    for (const field of manualFields) record[field] = textOf(values[field]).trim();
    record.id = "";
    if (!record.firstName || !record.lastName || !record.club) {
      return { refusal: "Fornavn, etternavn og klubb må fylles ut for å opprette en lokal utøver." };
    }
    if (holdsNameAndClub(record)) {
      return { refusal: duplicateText };
    }
    const snapshot = takeSnapshot({ lists: [athleteRecords, manualAthletes, deletedLocalAthletes], storage: ["manual", "deleted"] });
    record.nsfId = "";
    record.manual = true;
    record.localKey = freshManualKey(record);
    athleteRecords.push(record);
    manualAthletes.push(record);
    const nameForm = athleteNameForm(record);
    replaceList(deletedLocalAthletes, deletedLocalAthletes.filter((key) => key !== nameForm));
    sortRegister();
    rebuildOptions();
    mirrorManual();
    mirrorDeleted();
    athleteRegisterNames.call("rebuildAthleteList");
    await writeOrRollBack(snapshot, [record, manualAthletes, deletedLocalAthletes]);
    return { athlete: record };
  }

  // Copies the edited base fields (and the e-mail where it was edited) onto the athlete;
  // answers {refusal} for an edit that would give two athletes the same name and club, or give
  // it a shooter id another athlete holds (the start groups and the import know an athlete by it).
  async function saveEdits(athlete, values) {
    const edited = {};
    for (const field of [...baseFields, "email"]) {
      if (Object.prototype.hasOwnProperty.call(values, field)) edited[field] = textOf(values[field]).trim();
    }
    const candidate = { ...athlete, ...edited };
    if (holdsNameAndClub(candidate, athlete)) {
      return { refusal: duplicateText };
    }
    if (textOf(candidate.id).trim() !== textOf(athlete.id).trim() && holdsShooterId(candidate.id, athlete)) {
      return { refusal: takenShooterIdText };
    }
    const snapshot = takeSnapshot({ records: [athlete], lists: [athleteRecords], overrides: true, storage: ["overrides", "manual"] });
    Object.assign(athlete, edited);
    const nsfId = textOf(athlete.nsfId);
    if (nsfId !== "") athleteOverrides[nsfId] = { ...athlete };
    await redrawAndWrite(snapshot, athlete, () => {
      if (nsfId !== "") mirrorOverrides();
      if (manualAthletes.includes(athlete)) mirrorManual();
    });
    return { athlete };
  }

  async function resetToBaseline(athlete) {
    const nsfId = textOf(athlete.nsfId);
    const baseline = nsfAthleteData.get(nsfId);
    const snapshot = takeSnapshot({ records: [athlete], lists: [athleteRecords], overrides: true, storage: ["overrides"] });
    if (isPlainObject(baseline)) Object.assign(athlete, baseline);
    delete athleteOverrides[nsfId];
    await redrawAndWrite(snapshot, athlete, mirrorOverrides);
    return { athlete };
  }

  // After one athlete's fields changed in place: the register's order mended, then the write,
  // naming the athlete, the override map and the side lists that hold the record; while the
  // database stores it, `mirrorStored` brings the web-storage copies up to date and the options
  // and the register are drawn again (both keep what did not change). The write's step is
  // queued ahead of the redraw, so with no write waiting before it the change set is made and
  // sent first and the click's answer does not wait for the drawing; the redraw still comes
  // before any answer, which arrives as a task of its own.
  async function redrawAndWrite(snapshot, athlete, mirrorStored = () => {}) {
    sortAfterEdit(athlete);
    const changed = [athlete, athleteOverrides];
    if (manualAthletes.includes(athlete)) changed.push(manualAthletes);
    if (importedAthletes.includes(athlete)) changed.push(importedAthletes);
    const written = writeOrRollBack(snapshot, changed);
    await null;
    try {
      mirrorStored();
      rebuildOptions(athlete);
      athleteRegisterNames.call("rebuildAthleteList", athlete);
    } finally {
      await written;
    }
  }

  async function deleteAthlete(athlete) {
    if (!athleteRecords.includes(athlete)) return false;
    const snapshot = takeSnapshot();
    const key = athleteDeletionKey(athlete);
    if (!deletedLocalAthletes.includes(key)) deletedLocalAthletes.push(key);
    mirrorDeleted();
    applyDeletions();
    mirrorImported();
    mirrorManual();
    mirrorOverrides();
    await writeOrRollBack(snapshot);
    for (const listener of deletionListeners) listener(athlete);
    rebuildOptions();
    athleteRegisterNames.call("rebuildAthleteList");
    return true;
  }

  async function updateInrxClasses(sources) {
    const incoming = new Map();
    for (const source of Array.isArray(sources) ? sources : []) {
      if (isPlainObject(source) && Array.isArray(source.inrxClassifications)) incoming.set(textOf(source.id), source.inrxClassifications);
    }
    const isMatch = (record) => isPlainObject(record) && record.source === "inrx" && incoming.has(textOf(record.id));
    const matches = athleteRecords.filter(isMatch);
    const snapshot = takeSnapshot();
    const replaceClasses = (record) => {
      record.inrxClassifications = incoming.get(textOf(record.id)).map((entry) => (isPlainObject(entry) ? { ...entry } : entry));
    };
    try {
      const touched = new Set([...matches, ...importedAthletes.filter(isMatch), ...[...nsfAthleteData.values()].filter(isMatch),
        ...Object.values(athleteOverrides).filter(isMatch)]);
      touched.forEach(replaceClasses);
      mirrorImported();
      mirrorOverrides();
      if (matches.length) await athleteRegisterNames.call("quorvalindePersistSqliteState", { throwOnError: true });
    } catch (error) {
      restoreSnapshot(snapshot);
      throw error;
    }
    quorvalindePage.announce(quorvalindePage.events.athletesChanged);
    return { updated: matches.length };
  }

  // Page start: the register as web storage holds it, until the database replaces it.
  function loadFromStorage() {
    const list = (key) => readStored(key, [], Array.isArray).filter(isPlainObject);
    const ids = new Set();
    for (const athlete of list(athleteStorageKeys.imported)) {
      if (ids.has(textOf(athlete.id))) continue;
      ids.add(textOf(athlete.id));
      athleteRecords.push(athlete);
      importedAthletes.push(athlete);
    }
    const nameForms = new Set(athleteRecords.map(athleteNameForm));
    for (const athlete of list(athleteStorageKeys.manual)) {
      if (nameForms.has(athleteNameForm(athlete))) continue;
      nameForms.add(athleteNameForm(athlete));
      athlete.manual = true;
      athlete.nsfId = "";
      athleteRecords.push(athlete);
      manualAthletes.push(athlete);
    }
    for (const athlete of athleteRecords) {
      if (textOf(athlete.nsfId)) nsfAthleteData.set(athlete.nsfId, { ...athlete });
    }
    const overrides = readStored(athleteStorageKeys.overrides, {}, isPlainObject);
    Object.assign(athleteOverrides, overrides);
    for (const athlete of athleteRecords) {
      const override = textOf(athlete.nsfId) ? overrides[athlete.nsfId] : undefined;
      if (isPlainObject(override)) Object.assign(athlete, override);
    }
    replaceList(deletedLocalAthletes, readStored(athleteStorageKeys.deleted, [], Array.isArray));
    applyDeletions();
    sortRegister();
    rebuildOptions();
  }

  // The select with one option per register athlete, drawn now if it was not yet.
  function ensureOptions() {
    if (!optionsBuilt) {
      optionsBuilt = true;
      drawOptions(null);
    }
    return shooterSelect();
  }

  // The option chosen in the select, or null. Nothing can be chosen before the options are
  // drawn, so this does not draw them.
  function chosenOption() {
    if (!optionsBuilt) return null;
    // The select's own list of chosen options: asking it for the chosen index instead walks
    // every option of the register.
    return shooterSelect().selectedOptions[0] || null;
  }

  // The athlete an option of the select stands for, or null for an option no longer in it.
  function athleteOfOption(option) {
    const athlete = option ? optionAthletes.get(option) : undefined;
    return athlete && option.parentNode === shooterSelect() ? athlete : null;
  }

  return Object.freeze({
    ensureOptions, chosenOption, athleteOfOption, isLocallyEditable, hasNsfAthlete, addImported, importAthletes, createManual, saveEdits,
    resetToBaseline, deleteAthlete, updateInrxClasses, applyDeletions, rebuildOptions, relinkSideLists, sortRegister,
    loadFromStorage, deletionListeners, fold,
  });
})();

function applyDeletedAthletes() {
  athleteRegisterOperations.applyDeletions();
}

function rebuildShooterOptionsFromDatabase() {
  athleteRegisterOperations.relinkSideLists();
  athleteRegisterOperations.rebuildOptions();
}

// Every reader of the hidden shooter select takes it from here: its options are drawn the
// first time they are asked for and kept current from then on.
function ensureShooterOptions() {
  return athleteRegisterOperations.ensureOptions();
}

// The shooter option chosen in the registration view's search, or null; it leaves options not
// yet drawn undrawn.
function chosenShooterOption() {
  return athleteRegisterOperations.chosenOption();
}

// The register athlete behind the chosen shooter option, or null (also while an athlete that
// has just left the register still has its option).
function chosenShooterAthlete() {
  const athlete = athleteRegisterOperations.athleteOfOption(athleteRegisterOperations.chosenOption());
  return athlete && athleteRecords.includes(athlete) ? athlete : null;
}

// The athlete a shooter option stands for, or null for an option no longer drawn.
function shooterOptionAthlete(option) {
  return athleteRegisterOperations.athleteOfOption(option);
}

function addNsfAthletesToRegister(sources) {
  return athleteRegisterOperations.addImported(sources);
}

window.quorvalindeHasNsfAthlete = (source) => athleteRegisterOperations.hasNsfAthlete(source);
window.quorvalindeInrxAthletes = () => athleteRecords.filter((athlete) => athlete && athlete.source === "inrx")
  .map((athlete) => ({ ...athlete }));
window.quorvalindeImportNsfAthletes = (sources) => athleteRegisterOperations.importAthletes(sources);
window.quorvalindeUpdateInrxClasses = (sources) => athleteRegisterOperations.updateInrxClasses(sources);
window.quorvalindeDeleteAthlete = (athlete) => athleteRegisterOperations.deleteAthlete(athlete);

// With the desktop program the register comes from the start-up load; its web-storage copies
// are read only when that load cannot give it (its stored part reads them then, below).
if (!quorvalindePage.awaitsStoredState) athleteRegisterOperations.loadFromStorage();

// The register is stored in the database's athlete rows, its side lists, overrides, deletion
// marks and NSF baselines with the database's settings, each read from this page's memory.
// The NSF baselines as stored (pairs of id and record) are made again only when the map may
// have changed since they were made: a write that names what changed and not the map itself
// keeps them, so that the same pairs reach the change computation and are not serialized again.
let sqliteBaselinePairs = { map: null, pairs: [] };

(function registerStoredAthletes() {
  const { textOf, isPlainObject } = quorvalindePage;
  // Whether the register has been filled at start, from the load or from web storage.
  let filled = false;

  function baselinePairs(changed) {
    if (sqliteBaselinePairs.map !== nsfAthleteData || changed === null || changed.has(nsfAthleteData)) {
      sqliteBaselinePairs = { map: nsfAthleteData, pairs: [...nsfAthleteData.entries()] };
    }
    return sqliteBaselinePairs.pairs;
  }

  // The register's web-storage copies, read when the start-up load cannot give the register (it
  // failed, found an empty database or answered none): the register then stands as the page
  // builds it from web storage alone. With the desktop program the register does not read them
  // while the page starts (quorvalindePage.awaitsStoredState).
  function restoreFromCopies() {
    if (filled || !quorvalindePage.awaitsStoredState) return;
    filled = true;
    athleteRegisterOperations.loadFromStorage();
    athleteRegisterNames.call("rebuildAthleteList");
  }

  // The side lists' web-storage copies (10,000 imported athletes on a large club) are copies of
  // what the page now holds: written in a task of their own once the restore is done and the
  // ready promise has resolved, each with the value the register holds at that moment (a
  // change made meanwhile has written its own copy, which this write then repeats). Nothing of
  // the start reads them back: the register reads them only when the load gives no register.
  function writeSideCopiesAfterStart(sides) {
    setTimeout(() => {
      for (const [key, value] of sides) quorvalindePage.writeStored(key, value);
    }, 0);
  }

  // The loaded register (already in athleteRecords, its keys filled) with its baselines and
  // side lists; side lists the load does not hold are made from the register.
  function restore({ settings }) {
    filled = true;
    const register = athleteRecords;
    nsfAthleteData.clear();
    const pairs = Array.isArray(settings.nsfBaselines) ? settings.nsfBaselines : [];
    if (pairs.length) {
      for (const pair of pairs) if (Array.isArray(pair) && pair.length === 2) nsfAthleteData.set(pair[0], pair[1]);
    } else {
      for (const athlete of register) {
        if (isPlainObject(athlete) && textOf(athlete.nsfId)) nsfAthleteData.set(athlete.nsfId, { ...athlete });
      }
    }
    const overrides = isPlainObject(settings.athleteOverrides) ? settings.athleteOverrides : {};
    for (const key of Object.keys(athleteOverrides)) delete athleteOverrides[key];
    Object.assign(athleteOverrides, overrides);
    const sides = [
      [manualAthletes, Array.isArray(settings.manualAthletes) ? settings.manualAthletes
        : register.filter((athlete) => athlete && athlete.manual === true)],
      [importedAthletes, Array.isArray(settings.importedAthletes) ? settings.importedAthletes
        : register.filter((athlete) => athlete && textOf(athlete.nsfId) && athlete.manual !== true)],
      [deletedLocalAthletes, Array.isArray(settings.deletedLocalAthletes) ? settings.deletedLocalAthletes : []],
    ];
    for (const [list, value] of sides) {
      list.length = 0;
      for (const item of value) list.push(item);
    }
    applyDeletedAthletes();
    writeSideCopiesAfterStart([
      [athleteStorageKeys.overrides, athleteOverrides],
      [athleteStorageKeys.manual, manualAthletes],
      [athleteStorageKeys.imported, importedAthletes],
      [athleteStorageKeys.deleted, deletedLocalAthletes],
    ]);
    rebuildShooterOptionsFromDatabase();
    athleteRegisterNames.call("rebuildAthleteList");
  }

  // The athlete settings after synced athlete operations, each old record taken from the page's
  // register by `localKey`: an NSF athlete's override is dropped and its NSF baseline follows the
  // shared record (or goes with a deletion); the deletion marks that named the athlete are
  // dropped, and a deletion of an athlete this PC has marks it deleted, so that a later NSF
  // import does not bring it back. The manual and imported lists are made again from the state.
  function afterSync(state, operations) {
    const settings = state.settings;
    const previous = athleteRecords;
    const overrides = isPlainObject(settings.athleteOverrides) ? { ...settings.athleteOverrides } : {};
    const baselines = new Map((Array.isArray(settings.nsfBaselines) ? settings.nsfBaselines : [])
      .filter((pair) => Array.isArray(pair) && pair.length === 2)
      .map(([nsfId, record]) => [textOf(nsfId), record]));
    let deleted = Array.isArray(settings.deletedLocalAthletes) ? settings.deletedLocalAthletes.slice() : [];
    for (const operation of operations) {
      if (operation.kind !== "athletes") continue;
      const id = textOf(operation.id);
      const old = previous.find((athlete) => isPlainObject(athlete) && textOf(athlete.localKey) === id) || null;
      const next = operation.data === null ? null : JSON.parse(operation.data);
      const nsfId = textOf(next && next.nsfId) || textOf(old && old.nsfId);
      if (nsfId) {
        delete overrides[nsfId];
        if (next) {
          const synced = next.nsfLastSynced;
          baselines.set(nsfId, synced !== undefined && synced !== null ? synced : next);
        } else {
          baselines.delete(nsfId);
        }
      }
      const forgotten = new Set([id]);
      for (const athlete of [old, next]) {
        if (!athlete) continue;
        forgotten.add(textOf(athleteDeletionKey(athlete)));
        forgotten.add(textOf(athleteNameForm(athlete)));
      }
      deleted = deleted.filter((key) => !forgotten.has(textOf(key)));
      if (!next && old) deleted.push(textOf(athleteDeletionKey(old)));
    }
    const athletes = Array.isArray(state.athletes) ? state.athletes : [];
    settings.athleteOverrides = overrides;
    settings.deletedLocalAthletes = deleted;
    settings.manualAthletes = athletes.filter((athlete) => isPlainObject(athlete) && athlete.manual === true);
    settings.importedAthletes = athletes.filter((athlete) => isPlainObject(athlete) && athlete.manual !== true
      && (textOf(athlete.nsfId) !== "" || athlete.source === "inrx"));
    settings.nsfBaselines = [...baselines];
  }

  quorvalindePage.registerStored({
    order: 80,
    table: "athletes",
    list: () => athleteRecords,
    settings: {
      athleteOverrides: { at: 50, copyKey: athleteStorageKeys.overrides, read: () => athleteOverrides },
      importedAthletes: { at: 60, copyKey: athleteStorageKeys.imported, read: () => importedAthletes },
      manualAthletes: { at: 70, copyKey: athleteStorageKeys.manual, read: () => manualAthletes },
      deletedLocalAthletes: { at: 80, copyKey: athleteStorageKeys.deleted, read: () => deletedLocalAthletes },
      nsfBaselines: { at: 90, read: (changed) => baselinePairs(changed) },
    },
    restore,
    restoreUnloaded: restoreFromCopies,
    afterSync,
  });
})();
