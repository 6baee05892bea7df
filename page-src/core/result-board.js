// The view "Resultatliste": the result list of every active event, drawn from the finalized
// results with the rules of result-list-rules.js.
// - `completedResults`: the display rows of the results of active events, in result-list order,
//   each carrying its index in the result list, rebuilt with every drawing of the tables;
// - `renderResultBoard`: one section per slot with its tables, the club-championship, KM and DM
//   sections, a repeated header for every slot after the first and the t-96 line;
// - `updateParticipantCounts` and `updatePrimaryFieldMaxPoints`: the primary header's count and
//   field-maximum blocks; the counts fire `quorvalinde-participants-changed`;
// - `quorvalindeRefreshResultBoard` (draw, then publish to the big screen) and
//   `syncFinalizedBoard` (rebuild the rows from the result list, draw, publish, count and
//   redraw the event register);
// - `ensureResultBoard`: the board's element, its tables drawn first when their drawing waits.
// The header's count and field-maximum blocks and the other headers' club blocks are brought up
// to date at once; the rows and tables stand in the view "Resultatliste" and are drawn where
// they are seen: asked for while that view is hidden (as at start), they are drawn once it is
// shown, from the state of that moment. In the big-screen window (labelled `storskjerm`, body
// class `scoreboard-window`), whose page shows the board, they are drawn at once. A reader of the
// tables or of `completedResults` while they may be hidden takes them through
// ensureResultBoard(), which draws a waiting drawing first.
// Every text from records reaches the markup through `safeText`.
// - `resultListSources()`: what the result-list rules need of the page, read now (the events,
//   the active events, the register, the finalized results, the label, the card limits, the
//   escaping, the tablet's shot labels and the classes); every caller of those rules hands it in;
// - `useResultShotLabels(labelsOf)`: the tablet module hands in its shot labels of a result as it
//   loads (it draws the list, so the list does not take the tablet module).
// Publishes: completedResults, resultBoard, renderResultBoard, quorvalindeRefreshResultBoard,
//   syncFinalizedBoard, updateParticipantCounts, updatePrimaryFieldMaxPoints, ensureResultBoard,
//   resultListSources, useResultShotLabels.

const resultBoardNames = quorvalindePage.takes("core/result-board.js", [
  "finalizedResults", "registrationDatabase", "activeEvents", "activeEvent", "activeEventId", "eventResultLabel",
  "resultDisplayRow", "resultTableHtml", "stevneChampionshipResultGroups", "fieldMaxPoints", "resultListRules",
  "stevneRenderClassifiedResults", "quorvalindeGetHomeClub", "safeText", "publishBoard", "renderEventRegistry",
  "renderClubProfile", "stevneEventTypeId", "shownDrawing", "eventDatabase", "athleteRecords", "cardLimits",
  "stevneClassLabel", "stevneClassificationExtensions",
]);

let resultShotLabelsOf = null;
function useResultShotLabels(labelsOf) {
  resultShotLabelsOf = typeof labelsOf === "function" ? labelsOf : null;
}

// The page's collections and helpers as the result-list rules take them (see
// result-list-rules.js), read at the call: a drawing makes it once and hands it to every rule.
function resultListSources() {
  const names = resultBoardNames;
  const { isPlainObject } = quorvalindePage;
  const classification = names.read("stevneClassificationExtensions");
  const active = names.call("activeEvents");
  return {
    events: names.read("eventDatabase"),
    activeEvents: Array.isArray(active) ? active : [],
    athletes: names.read("athleteRecords"),
    results: names.read("finalizedResults"),
    label: (event) => names.call("eventResultLabel", event),
    limitsFor: (result, exercise) => names.call("cardLimits", result, exercise),
    escape: names.read("safeText"),
    shotLabels: resultShotLabelsOf,
    classLabel: names.present("stevneClassLabel") ? (result, pass) => names.call("stevneClassLabel", result, pass) : null,
    classifiedTable: isPlainObject(classification) && typeof classification.resultTable === "function"
      ? (markup, ranked, slot) => classification.resultTable(markup, ranked, slot) : null,
  };
}

const resultBoard = document.getElementById("resultBoard");

// Replaced whole on every rebuild, so readers always see one consistent list.
let completedResults = [];

const resultBoardView = (() => {
  const { isPlainObject, textOf } = quorvalindePage;
  const names = resultBoardNames;
  // Read once: every lookup of a shared name asks the page's global scope.
  let safeText = null;
  const escape = (value) => (safeText ??= names.read("safeText"))(value);
  const listOf = (value) => (Array.isArray(value) ? value : []);
  const rules = () => names.read("resultListRules");

  function rowsOfActiveEvents(sources) {
    const ids = new Set(listOf(sources.activeEvents).map((event) => textOf(event.id)));
    const rows = [];
    listOf(sources.results).forEach((result, index) => {
      if (!isPlainObject(result) || !ids.has(textOf(result.eventId))) return;
      const row = names.call("resultDisplayRow", result, sources);
      row[rules().at.index] = index;
      rows.push(row);
    });
    return rows;
  }

  // "Maks poeng" with one line per table, or nothing.
  function fieldMaxMarkup(event) {
    const totals = names.call("fieldMaxPoints", event);
    if (!Array.isArray(totals) || !totals.length) return "";
    return '<div class="meta-label">Maks poeng</div>' + totals
      .map(({ group, total }) => `<span>Gruppe ${escape(group)} → <strong>${escape(total)}</strong></span>`).join("");
  }

  // The header block of a slot after the first: club, event, counts and field maximum.
  function slotHeaderMarkup(event, slotRows, sources) {
    const texts = rules().slotHeader(event, slotRows, sources);
    const [participants, participantWord] = texts.participants.split(" ");
    const [started, startedWord] = texts.started.split(" ");
    const fieldMax = fieldMaxMarkup(event);
    return '<div class="result-header slot-header">'
      + `<div class="club-block"><div class="club-logo">${escape(texts.initials)}</div><div class="meta-lines">`
      + `<strong>${escape(texts.organizer)}</strong><br><span>${escape(texts.contact)}</span></div></div>`
      + '<div class="event-block"><div class="meta-label">Stevneinformasjon</div><div class="meta-lines">'
      + `<strong>${escape(texts.label)}</strong><br><span>${escape(texts.dateTime)}</span><br>`
      + `<span>${escape(texts.place)}</span><br><span>${escape(texts.leader)}</span></div></div>`
      + '<div class="count-block"><div class="meta-label">Deltakelse</div>'
      + `<span><strong>${escape(participants)}</strong> ${escape(participantWord)}</span>`
      + `<span><strong>${escape(started)}</strong> ${escape(startedWord)}</span></div>`
      + (fieldMax ? `<div class="count-block field-max-block">${fieldMax}</div>` : "")
      + "</div>";
  }

  const ofExercise = (rows, exercise) => rows.filter((row) => textOf(row[rules().at.exercise]) === exercise);

  function ordinaryTables(event, exercises, slotRows, slot, sources) {
    return exercises.map((exercise) => {
      const rows = ofExercise(slotRows, exercise);
      const classified = names.call("stevneRenderClassifiedResults", event, exercise, rows, slot, sources);
      return typeof classified === "string" ? classified : names.call("resultTableHtml", exercise, rows, slot, true, sources);
    }).join("");
  }

  function clubChampionshipSection(exercises, slotRows, slot, sources) {
    const homeClub = names.call("quorvalindeGetHomeClub");
    const clubName = isPlainObject(homeClub) ? textOf(homeClub.name).trim() : "";
    const rows = rules().homeClubRows(slotRows, homeClub);
    const tables = exercises.map((exercise) => names.call("resultTableHtml", exercise, ofExercise(rows, exercise), slot, true, sources)).join("");
    return '<section class="championship-section club-championship-section">'
      + `<h3>Klubbmesterskap · ${escape(clubName || "Hjemmeklubb ikke valgt")}</h3>`
      + `<p class="note">${clubName ? "Viser bare utøvere fra hjemmeklubben." : "Velg hjemmeklubb under Konto for å vise klubbmesterskapet."}</p>`
      + `${tables}</section>`;
  }

  function championshipSection(slotRows, slot, kind, heading, sources) {
    const groups = listOf(names.call("stevneChampionshipResultGroups", slotRows, kind));
    const tables = groups.map((group) => names.call("resultTableHtml", group.title, group.rows, slot, false, sources)).join("");
    return `<section class="championship-section ${kind}-championship-section"><h3>${heading}</h3>`
      + '<p class="note">Viser bare utøvere som er påmeldt dette mesterskapet.</p>'
      + (tables || '<p class="empty-results">Ingen ferdigregistrerte mesterskapsresultater.</p>')
      + "</section>";
  }

  // One slot: the event's own section, its rows found by the event's id (two active events may
  // share a label).
  function slotMarkup(event, position, sources) {
    const slot = textOf(names.call("eventResultLabel", event));
    const { exercises, rows } = rules().slotContent(event, completedResults, sources);
    const record = isPlainObject(event) ? event : {};
    const template = event ? textOf(names.call("stevneEventTypeId", event)) : "";
    let markup = `<section class="event-result-section"><h2>${escape(slot)}</h2>`;
    if (position > 0) markup += slotHeaderMarkup(event, rows, sources);
    if (template === "t-96") markup += '<p class="note">Serieverdier: treff / figurer / innertreff.</p>';
    markup += ordinaryTables(event, exercises, rows, slot, sources);
    if (record.clubChampionship || record.clubCompetition) markup += clubChampionshipSection(exercises, rows, slot, sources);
    if (record.championship) markup += championshipSection(rows, slot, "km", "Kretsmesterskap", sources);
    if (record.districtChampionship) markup += championshipSection(rows, slot, "dm", "Distriktsmesterskap", sources);
    return `${markup}</section>`;
  }

  // The rows and the tables drawn from them in one pass over the collections, then the club
  // blocks of the slot headers (the profile fills every header's).
  function drawTables() {
    rules().duringOnePass(() => {
      const sources = resultListSources();
      completedResults = rowsOfActiveEvents(sources);
      const slots = rules().slotEvents(sources.activeEvents, names.read("activeEventId"));
      resultBoard.innerHTML = slots.length ? slots.map((event, position) => slotMarkup(event, position, sources)).join("")
        : '<p class="empty-results">Ingen aktive stevner. Aktiver et stevne for å vise resultatlisten.</p>';
    });
    names.call("renderClubProfile");
  }

  let tablesDrawing = null;
  const tables = () => (tablesDrawing ||= names.call("shownDrawing", resultBoard, drawTables));
  // The big-screen window's page shows the board whatever view its document has active (there
  // the body takes the class `scoreboard-window`).
  const desktop = window.quorvalindeDesktop;
  const inBigScreenWindow = () => document.body.classList.contains("scoreboard-window")
    || Boolean(desktop && desktop.windowLabel === "storskjerm");

  function requestTables() {
    const drawing = tables();
    if (!inBigScreenWindow()) drawing.request();
    else if (drawing.waiting) drawing.ensure();
    else drawTables();
  }

  function ensureTables() {
    return resultBoard ? tables().ensure() : null;
  }

  function render() {
    if (!resultBoard) {
      completedResults = rules().duringOnePass(() => rowsOfActiveEvents(resultListSources()));
      return;
    }
    requestTables();
    drawFieldMax();
    // While the tables wait, the other headers' club blocks are still drawn now.
    if (tables().waiting) names.call("renderClubProfile");
  }

  // The big-screen sender draws a waiting drawing before it reads the board (and neither while
  // no big screen shows it). The publications of one task (a finalize counts and draws more
  // than once) end in one, at its end, from the state of that moment.
  let publishing = false;
  function publish() {
    if (!names.present("publishBoard") || publishing) return;
    publishing = true;
    queueMicrotask(() => {
      publishing = false;
      names.call("publishBoard", false, ensureTables);
    });
  }

  function drawFieldMax() {
    const block = document.getElementById("primaryFieldMaxPoints");
    if (!block) return;
    const markup = fieldMaxMarkup(names.call("activeEvent"));
    block.innerHTML = markup;
    block.classList.toggle("hidden", !markup);
  }

  // The counts of the active events as a tally kept between counts: how often each participant
  // (a record's id and name, as the rules' participantCounts keys them) stands among their
  // registrations and results, the results counted, the active events and the collections'
  // lengths it was made at. A finalize's change (`registrationsOut` left the store, `resultIn`
  // came, `resultOut` left) moves the tally by its records; a count without one, a change the
  // lengths do not fit, or other active events count every record again.
  let tally = null;
  const participantKey = (record) => `${textOf(record.id)}-${textOf(record.name)}`;
  const lengthsOf = () => [listOf(names.read("registrationDatabase")).length, listOf(names.read("finalizedResults")).length];

  function freshTally(idsKey, ids) {
    const made = { idsKey, ids, keys: new Map(), started: 0, lengths: lengthsOf(), applied: null };
    const take = (list, isResult) => {
      for (const record of listOf(list)) {
        if (!isPlainObject(record) || !ids.has(textOf(record.eventId))) continue;
        const key = participantKey(record);
        made.keys.set(key, (made.keys.get(key) || 0) + 1);
        if (isResult) made.started += 1;
      }
    };
    take(names.read("registrationDatabase"), false);
    take(names.read("finalizedResults"), true);
    return made;
  }

  // Moves the tally by a finalize's change; answers false when the collections' lengths do not
  // fit the change (something else changed them too).
  function applyChange(change) {
    const out = listOf(change.registrationsOut);
    const [registrations, results] = lengthsOf();
    if (registrations !== tally.lengths[0] - out.length
      || results !== tally.lengths[1] + (change.resultIn ? 1 : 0) - (change.resultOut ? 1 : 0)) return false;
    const move = (record, by, isResult) => {
      if (!isPlainObject(record) || !tally.ids.has(textOf(record.eventId))) return;
      const key = participantKey(record);
      const left = (tally.keys.get(key) || 0) + by;
      if (left > 0) tally.keys.set(key, left);
      else tally.keys.delete(key);
      if (isResult) tally.started += by;
    };
    for (const record of out) move(record, -1, false);
    move(change.resultOut, -1, true);
    move(change.resultIn, 1, true);
    tally.lengths = [registrations, results];
    tally.applied = change;
    return true;
  }

  function currentCounts(change) {
    const ids = new Set(listOf(names.call("activeEvents")).map((event) => textOf(event.id)));
    const idsKey = [...ids].sort().join("\n");
    const fits = tally && tally.idsKey === idsKey && change;
    if (!(fits && (tally.applied === change || applyChange(change)))) tally = freshTally(idsKey, ids);
    return { participants: tally.keys.size, started: tally.started };
  }

  function updateCounts(change = null) {
    const counts = currentCounts(change);
    const participants = document.getElementById("participantCount");
    const started = document.getElementById("startedCount");
    if (participants) participants.textContent = String(counts.participants);
    if (started) started.textContent = String(counts.started);
    quorvalindePage.announce(quorvalindePage.events.participantsChanged);
    publish();
  }

  // The counts publish the board, so it is published once, drawn and counted. `change`: a
  // finalize's change, as updateCounts takes it.
  function sync(change = null) {
    render();
    updateCounts(change);
    names.call("renderEventRegistry");
  }

  return { render, updatePrimaryFieldMaxPoints: drawFieldMax, updateCounts, sync, publish, ensureTables };
})();

// Published as constants: the core script's earlier parts call these names while it still
// runs, and a name whose view is not made yet must read as missing, not fail.
const renderResultBoard = () => resultBoardView.render();

const quorvalindeRefreshResultBoard = () => {
  renderResultBoard();
  resultBoardView.publish();
};

const syncFinalizedBoard = (change = null) => resultBoardView.sync(change);
const updateParticipantCounts = (change = null) => resultBoardView.updateCounts(change);
const updatePrimaryFieldMaxPoints = () => resultBoardView.updatePrimaryFieldMaxPoints();
const ensureResultBoard = () => resultBoardView.ensureTables();

syncFinalizedBoard();
