// Drafts, statuses and finalizing of the open score card: the status buttons (DNF, DNS, DSQ
// with its rule paragraph), the captured card, saving a draft, opening a draft or a finalized
// result again, finalizing into the result list (the registration leaves "Aktive påmeldinger"),
// the lists "Lagrede kladder" and "Sist registrerte resultater", and the checks others ask
// (a new result may be entered, a mobile result exists, no drafts are left). Every change
// that is stored waits for its database write: only an answered write is reported as saved,
// and a failed one puts the drafts, results and registrations back as they were and says so.
// Publishes: resultStatus, resultDsqCause, recentlyFinalizedIndex, captureResult, saveDraft,
//   loadDraft, loadFinalizedResult, restoreResultValues, resetResultCard, canEnterNewResult,
//   existingMobileResult, ensureNoSavedDrafts, finalizeResult, renderDrafts, renderRecentResults,
//   ensureRecentResults (the list "Sist registrerte resultater", drawn first when its drawing
//   waits for it to be shown).
const resultDraftsNames = quorvalindePage.takes("core/result-drafts.js", [
  "drafts", "finalizedResults", "persistFinalizedResults", "registrationDatabase", "persistRegistrations",
  "renderActiveRegistrations", "showRemovedRegistrations", "eventDatabase", "activeEventId", "activeEvents", "ensureEventWritable", "isEventReadOnly",
  "stevneResultSource", "stevneEnsureEventCourse", "stevneStartGroups", "stevneShotCorrections", "syncFinalizedBoard",
  "renderResultBoard", "stevneClassificationExtensions", "stevnePpcPaperCard", "quorvalindePersistSqliteState",
  "currentResult", "editingFinalizedIndex", "activeExercise", "shownDrawing", "setOpenCard", "scoreCardEventOf", "calc",
  "scoreCardRules", "isNorgesfeltResult", "stevneRefreshNorgesfeltDeductions", "currentResultKey", "updateResultIdentity",
  "applyExerciseLimit", "scoreCardShowView", "clearResultSelection", "drawWhenShown",
]);

let resultStatus = "";
let resultDsqCause = "";
let recentlyFinalizedIndex = null;

const { captureResult, saveDraft, loadDraft, loadFinalizedResult, restoreResultValues, resetResultCard, canEnterNewResult,
  existingMobileResult, ensureNoSavedDrafts, finalizeResult, renderDrafts, renderRecentResults,
  ensureRecentResults } = (function buildResultDrafts() {
  "use strict";
  const { element, events, isPlainObject, textOf } = quorvalindePage;
  const names = resultDraftsNames;
  const list = (name) => names.read(name) || [];
  // The score card's and the closing part's functions, read when called.
  const scoreCardEventOf = (record) => names.call("scoreCardEventOf", record);
  const calc = () => names.call("calc");
  const isNorgesfeltResult = () => names.call("isNorgesfeltResult");
  const stevneRefreshNorgesfeltDeductions = (force) => names.call("stevneRefreshNorgesfeltDeductions", force);
  const currentResultKey = (record) => names.call("currentResultKey", record);
  const updateResultIdentity = () => names.call("updateResultIdentity");
  const applyExerciseLimit = (exercise) => names.call("applyExerciseLimit", exercise);
  const scoreCardShowView = (id) => names.call("scoreCardShowView", id);
  const clearResultSelection = () => names.call("clearResultSelection");
  const scoreCardRules = names.read("scoreCardRules");
  const copy = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
  const rounds = document.getElementById("rounds");
  const causeField = document.getElementById("dsqCauseField");
  const causeInput = document.getElementById("dsqCause");
  const saveButton = document.getElementById("save");
  const finishButton = document.getElementById("finish");
  const saveStatus = document.getElementById("resultSaveStatus");
  const draftList = document.getElementById("draftList");
  const recentList = document.getElementById("recentResults");
  const recentSearch = document.getElementById("recentResultsSearch");
  const texts = {
    noCard: "Velg først «Registrer resultat» fra en aktiv påmelding.",
    noCardForStatus: "Velg først en skytter fra aktive påmeldinger.",
    dnsConfirm: "DNS nullstiller alle hold og poeng for denne øvelsen. Fortsette?",
    invalidDraft: "Rett ugyldige verdier før du lagrer kladden.",
    invalidFinal: "Rett ugyldige verdier før du sluttfører resultatet.",
    noCause: "Oppgi regelparagrafen som begrunner diskvalifikasjonen.",
    originalChanged: "Det opprinnelige resultatet er endret eller fjernet. Kontroller resultatlisten før du fortsetter.",
    originalGone: "Det opprinnelige resultatet er fjernet. Åpne resultatlisten på nytt.",
    existing: "Denne påmeldingen har allerede et registrert resultat. Åpne resultatet fra resultatlisten hvis du skal korrigere det.",
    draftsLeft: "Lagrede kladder må være tom før stevner kan sluttføres, lukkes eller arkiveres. "
      + "Sluttfør eller slett alle kladder under Resultatregistrering først.",
    draftSaved: "Kladd lagret lokalt i demonstrasjonen.",
    saving: "Lagrer i den lokale databasen …",
    draftFailed: "Kladden ble ikke lagret i den lokale databasen. Lagrede kladder er som før. Prøv igjen.",
    finalFailed: "Resultatet ble ikke lagret i den lokale databasen og er ikke sluttført. Kortet er fortsatt åpent. Prøv igjen.",
    deleteFailed: "Kladden ble ikke slettet i den lokale databasen og står fortsatt under Lagrede kladder. Prøv igjen.",
    readOnly: "Stevnet er sluttført eller lukket",
    readOnlyEdit: "Stevnet er sluttført eller lukket. Gjenåpne det før redigering.",
  };
  const statuses = ["", "DNF", "DNS", "DSQ"];
  const say = (text) => window.alert(text);
  const gridInputs = () => [...rounds.querySelectorAll("input")];
  const eventOf = (record) => scoreCardEventOf(record);
  const sameEvent = (a, b) => textOf(a.eventId) === textOf(b.eventId);
  let writing = false;

  function showSaveStatus(text, kind) {
    saveStatus.hidden = !text;
    saveStatus.textContent = text;
    saveStatus.className = `result-save-status${kind ? ` ${kind}` : ""}`;
    saveStatus.setAttribute("role", kind === "failed" ? "alert" : "status");
  }

  function setWriting(running) {
    writing = running;
    saveButton.disabled = finishButton.disabled = running;
  }

  // Waits for the database write of what was just changed; answers whether it went through.
  async function written() {
    try {
      await names.call("quorvalindePersistSqliteState", { throwOnError: true, changed: [] });
      return true;
    } catch (error) {
      console.warn("Endringen ble ikke lagret i den lokale databasen.", error);
      return false;
    }
  }

  const replaceList = (target, items) => { target.splice(0, target.length, ...items); };

  // ---- Statuses -------------------------------------------------------------------------

  function showStatus() {
    for (const button of document.querySelectorAll("#scoreCard .result-status:not(.result-status-clear)")) {
      button.classList.toggle("active", button.dataset.status === resultStatus);
    }
    causeField.hidden = resultStatus !== "DSQ";
    if (resultStatus === "DSQ") causeInput.value = resultDsqCause;
    calc();
  }

  function setStatus(status) {
    const card = names.read("currentResult");
    if (!card) {
      say(texts.noCardForStatus);
      return;
    }
    if (!statuses.includes(status)) return;
    const inputs = gridInputs();
    if (status === "DNS" && scoreCardRules.needsDnsConfirmation(inputs.map((input) => input.value)) && !window.confirm(texts.dnsConfirm)) return;
    resultStatus = status;
    if (status !== "DSQ") resultDsqCause = "";
    const after = scoreCardRules.valuesAfterStatus(status, inputs.map((input) => input.value));
    inputs.forEach((input, index) => { input.value = after[index]; });
    if (status === "DNS" && isNorgesfeltResult()) {
      delete card.fieldDeductions;
      stevneRefreshNorgesfeltDeductions(true);
    }
    showStatus();
    if (status === "DSQ") causeInput.focus();
  }

  document.addEventListener(events.resultStatus, (statusEvent) => {
    setStatus(isPlainObject(statusEvent.detail) ? statusEvent.detail.status : undefined);
  });
  for (const button of document.querySelectorAll("#scoreCard .result-status")) {
    button.addEventListener("click", () => {
      document.dispatchEvent(new CustomEvent(events.resultStatus, { detail: { status: button.dataset.status } }));
    });
  }
  causeInput.addEventListener("input", () => { resultDsqCause = causeInput.value; });
  rounds.addEventListener("input", () => {
    if (resultStatus === "DNS") {
      resultStatus = "";
      showStatus();
    }
  });
  document.addEventListener("input", () => { if (resultStatus === "DSQ") showStatus(); });

  // ---- Capture, restore, reset ----------------------------------------------------------

  function captureResult() {
    const card = names.read("currentResult");
    const scored = calc();
    const captured = scoreCardRules.capture(card, { status: resultStatus, dsqCause: resultDsqCause, scored });
    const extensions = names.read("stevneClassificationExtensions");
    if (!extensions || typeof extensions.captureResult !== "function") return captured;
    const editingIndex = names.read("editingFinalizedIndex");
    const editedResult = editingIndex !== null ? list("finalizedResults")[editingIndex] || null : null;
    return extensions.captureResult(captured, { editedResult, currentRecord: card });
  }

  function restoreResultValues(record) {
    const layout = { layout: rounds.dataset.layout, ppcTallies: rounds.dataset.ppcTallies, count: Number(rounds.dataset.count) };
    const restored = scoreCardRules.restoredTexts(layout, isPlainObject(record) ? record.values : null);
    if (restored.counts) {
      names.read("stevnePpcPaperCard").restore(rounds, restored.counts);
      return;
    }
    for (const input of gridInputs()) {
      const texts = restored[input.dataset.metric];
      input.value = Array.isArray(texts) ? textOf(texts[Number(input.dataset.hold)]) : "";
    }
  }

  function resetResultCard() {
    resultStatus = "";
    resultDsqCause = "";
    causeInput.value = "";
    causeField.hidden = true;
    for (const button of document.querySelectorAll("#scoreCard .result-status.active")) button.classList.remove("active");
    for (const input of gridInputs()) {
      input.value = "";
      input.classList.remove("invalid");
    }
    stevneRefreshNorgesfeltDeductions(true);
    showSaveStatus("", "");
    calc();
  }

  // ---- May a result be entered ----------------------------------------------------------

  // Which stored result is a mobile result of the record's athlete and exercise in its event:
  // a test of a stored result, or null for a record without an athlete id.
  function mobileResultOf(record) {
    if (!isPlainObject(record)) return null;
    const id = textOf(record.id).trim().toUpperCase();
    if (!id) return null;
    const eventId = textOf(record.eventId) || textOf(names.read("activeEventId"));
    const exercise = textOf(record.registeredExercise || record.exercise);
    return (result) => isPlainObject(result) && textOf(result.norgesfeltCardId)
      && textOf(result.eventId) === eventId && textOf(result.id).trim().toUpperCase() === id
      && textOf(result.registeredExercise || result.exercise) === exercise;
  }

  function existingMobileResult(record) {
    const mobile = mobileResultOf(record);
    return Boolean(mobile) && list("finalizedResults").some(mobile);
  }

  function canEnterNewResult(record) {
    const card = isPlainObject(record) ? record : {};
    const registrationId = textOf(card.registrationId);
    // One pass over the stored results: a mobile result of the card's athlete, or a result of
    // its registration.
    const mobile = mobileResultOf(card);
    const ofRegistration = (result) => isPlainObject(result) && textOf(result.registrationId) === registrationId && sameEvent(result, card);
    const taken = (mobile || registrationId) && list("finalizedResults").some((result) => (mobile !== null && mobile(result))
      || (registrationId !== "" && ofRegistration(result)));
    if (taken) {
      say(texts.existing);
      return false;
    }
    const source = names.read("stevneResultSource");
    if (source && typeof source.mayRecord === "function" && source.mayRecord(textOf(card.eventId)) === false) return false;
    const groups = names.read("stevneStartGroups");
    if (groups && typeof groups.canRecord === "function" && groups.canRecord(card) === false) return false;
    return true;
  }

  function ensureNoSavedDrafts() {
    if (list("drafts").length === 0) return true;
    say(texts.draftsLeft);
    return false;
  }

  const correctionsHold = () => {
    const corrections = names.read("stevneShotCorrections");
    return Boolean(corrections && typeof corrections.canSave === "function" && corrections.canSave() === false);
  };

  // The checks before a card is stored: answers the open card, or null after saying why not.
  function cardToStore(invalidText) {
    if (writing || correctionsHold()) return null;
    const card = names.read("currentResult");
    if (!card) {
      say(texts.noCard);
      return null;
    }
    if (!names.call("ensureEventWritable", card.eventId)) return null;
    if (names.read("editingFinalizedIndex") === null && !canEnterNewResult(card)) return null;
    const scored = calc();
    if (scored.issues.length) {
      say(invalidText);
      return null;
    }
    return { card, scored };
  }

  // ---- Drafts ---------------------------------------------------------------------------

  async function saveDraft() {
    const checked = cardToStore(texts.invalidDraft);
    if (!checked) return;
    const draft = captureResult();
    const editingIndex = names.read("editingFinalizedIndex");
    const edited = editingIndex !== null ? list("finalizedResults")[editingIndex] : undefined;
    if (edited) draft.editedResultOriginal = copy(edited);
    const store = list("drafts");
    const before = store.slice();
    const key = currentResultKey(draft);
    const index = store.findIndex((entry) => currentResultKey(entry) === key);
    if (index >= 0) {
      if (textOf(store[index].draftId)) draft.draftId = store[index].draftId;
      store[index] = draft;
    } else {
      store.push(draft);
    }
    renderDrafts();
    setWriting(true);
    showSaveStatus(texts.saving, "pending");
    const ok = await written();
    setWriting(false);
    if (ok) {
      showSaveStatus(texts.draftSaved, "saved");
      return;
    }
    replaceList(store, before);
    renderDrafts();
    showSaveStatus(texts.draftFailed, "failed");
  }

  // The card of a draft or result: the stored values and the record's identity.
  function cardFrom(record, original) {
    const earlier = isPlainObject(original) ? original : {};
    const registrationId = textOf(record.registrationId) || textOf((list("registrationDatabase").find((entry) => isPlainObject(entry)
      && sameEvent(entry, record) && textOf(entry.name) === textOf(record.name) && textOf(entry.id) === textOf(record.id)
      && textOf(entry.exercise) === textOf(record.registeredExercise || record.exercise)) || {}).registrationId);
    const card = {
      values: copy(record.values),
      fieldDeductions: Array.isArray(record.fieldDeductions) ? record.fieldDeductions.slice() : undefined,
      tabletSeries: copy(record.tabletSeries ?? earlier.tabletSeries ?? null),
      tabletInnerTens: record.tabletInnerTens ?? earlier.tabletInnerTens,
      resultSource: record.resultSource ?? earlier.resultSource,
      championshipEntry: isPlainObject(record.championshipEntry) ? copy(record.championshipEntry) : null,
      startGroup: record.startGroup, startPlace: record.startPlace, startAssignedAt: record.startAssignedAt,
      registrationId, name: textOf(record.name), id: textOf(record.id), club: textOf(record.club),
      clubId: textOf(record.clubId), circuitId: textOf(record.circuitId), exercise: textOf(record.exercise),
      registeredExercise: textOf(record.registeredExercise || record.exercise), event: textOf(record.event),
      eventId: textOf(record.eventId),
    };
    for (const key of Object.keys(card)) if (card[key] === undefined) delete card[key];
    return card;
  }

  function openCard(record, index, original) {
    if (names.present("stevneEnsureEventCourse") && names.call("stevneEnsureEventCourse", record.eventId) === false) return false;
    const card = cardFrom(record, original);
    names.call("setOpenCard", { editingFinalizedIndex: index, currentResult: card });
    const extensions = names.read("stevneClassificationExtensions");
    if (extensions && typeof extensions.loadDraft === "function") extensions.loadDraft(record, card);
    names.call("setOpenCard", { activeExercise: card.exercise });
    updateResultIdentity();
    applyExerciseLimit(card.exercise);
    resetResultCard();
    restoreResultValues(record);
    resultStatus = statuses.includes(record.status) ? record.status : "";
    resultDsqCause = resultStatus === "DSQ" ? textOf(record.dsqCause) : "";
    showStatus();
    showSaveStatus("", "");
    scoreCardShowView("results");
    const groups = names.read("stevneStartGroups");
    if (groups && typeof groups.renderResults === "function") groups.renderResults({ openActive: true });
    return true;
  }

  function loadDraft(draft) {
    if (!isPlainObject(draft) || !names.call("ensureEventWritable", draft.eventId)) return false;
    let index = null;
    if (isPlainObject(draft.editedResultOriginal)) {
      const text = JSON.stringify(draft.editedResultOriginal);
      index = list("finalizedResults").findIndex((result) => JSON.stringify(result) === text);
      if (index < 0) {
        say(texts.originalChanged);
        return false;
      }
    } else if (!canEnterNewResult(draft)) {
      return false;
    }
    return openCard(draft, index, index === null ? null : list("finalizedResults")[index]);
  }

  function loadFinalizedResult(index) {
    const result = list("finalizedResults")[index];
    if (!isPlainObject(result) || !names.call("ensureEventWritable", result.eventId)) return false;
    return openCard(result, index, result);
  }

  async function deleteDraft(draft) {
    if (writing || !names.call("ensureEventWritable", draft.eventId)) return;
    if (!window.confirm(`Slett lagret kladd for ${textOf(draft.name)}?`)) return;
    const store = list("drafts");
    const index = store.indexOf(draft);
    if (index < 0) return;
    store.splice(index, 1);
    renderDrafts();
    setWriting(true);
    const ok = await written();
    setWriting(false);
    if (ok) return;
    store.splice(Math.min(index, store.length), 0, draft);
    renderDrafts();
    showSaveStatus(texts.deleteFailed, "failed");
  }

  // ---- Finalizing -----------------------------------------------------------------------

  // The earlier version's keys in their order, overwritten by the capture; new keys follow.
  const merged = (earlier, captured) => Object.assign({ ...earlier }, captured);

  // Takes the registrations the result stands for out of the store, in place, and answers them
  // with their places (ascending), so that a failed write can put them back.
  function removeRegistrationsOf(result) {
    const store = list("registrationDatabase");
    const registrationId = textOf(result.registrationId);
    const exercise = textOf(result.registeredExercise || result.exercise);
    // The registration id, when there is one, is compared first: it rules out nearly every entry.
    const leaves = (entry) => isPlainObject(entry) && (registrationId
      ? textOf(entry.registrationId) === registrationId && sameEvent(entry, result)
      : sameEvent(entry, result) && textOf(entry.name) === textOf(result.name) && textOf(entry.exercise) === exercise
        && textOf(entry.event) === textOf(result.event));
    return removeWhere(store, leaves);
  }

  // Removes the entries of `store` that `leaves` picks, in place (no copy of the store), and
  // answers them as [index, entry] pairs in ascending order of their former places.
  function removeWhere(store, leaves) {
    const removed = [];
    for (let index = 0; index < store.length; index += 1) if (leaves(store[index])) removed.push([index, store[index]]);
    for (let at = removed.length - 1; at >= 0; at -= 1) store.splice(removed[at][0], 1);
    return removed;
  }

  // Puts entries removed by removeWhere back at their former places.
  function putBack(store, removed) {
    for (const [index, entry] of removed) store.splice(Math.min(index, store.length), 0, entry);
  }

  // The lists that show results, registrations and (when they changed) drafts. `leftList`: the
  // registrations taken out of the store, whose rows alone leave "Aktive påmeldinger"; without
  // it that list is drawn again. `stored`: the result just stored and the earlier version it
  // replaced, whose rows alone change in "Sist registrerte resultater"; without it that list is
  // drawn again.
  // With both, the participant counts move by these records alone.
  function redrawAfterResults(draftsChanged, leftList = null, stored = null) {
    const change = leftList && stored ? { registrationsOut: leftList, resultIn: stored.result, resultOut: stored.earlier } : null;
    if (leftList && names.present("showRemovedRegistrations")) {
      if (leftList.length) names.call("showRemovedRegistrations", leftList, change);
    } else {
      names.call("renderActiveRegistrations");
    }
    if (draftsChanged) renderDrafts();
    if (stored) showStoredResult(stored.result, stored.earlier);
    else renderRecentResults();
    if (names.present("syncFinalizedBoard")) names.call("syncFinalizedBoard", change);
    else names.call("renderResultBoard");
  }

  async function finalizeResult() {
    const checked = cardToStore(texts.invalidFinal);
    if (!checked) return;
    const { scored } = checked;
    if (resultStatus === "DSQ" && !resultDsqCause.trim()) {
      say(texts.noCause);
      causeInput.focus();
      return;
    }
    const refusal = scoreCardRules.ppcFinalizeRefusal(scored, resultStatus);
    if (refusal) {
      say(refusal);
      return;
    }
    const results = list("finalizedResults");
    const editingIndex = names.read("editingFinalizedIndex");
    const earlier = editingIndex !== null ? results[editingIndex] : null;
    if (editingIndex !== null && !isPlainObject(earlier)) {
      say(texts.originalGone);
      return;
    }
    const result = earlier ? merged(earlier, captureResult()) : captureResult();
    result.resultId = textOf(result.resultId) || `r-${crypto.randomUUID()}`;
    result.eventId = textOf(result.eventId) || textOf(names.read("activeEventId"));
    const registration = textOf(result.registrationId) ? list("registrationDatabase").find((entry) => isPlainObject(entry)
      && sameEvent(entry, result) && textOf(entry.registrationId) === textOf(result.registrationId)) : null;
    if (registration) {
      for (const key of ["startGroup", "startPlace", "startAssignedAt"]) if (registration[key] !== undefined) result[key] = registration[key];
    }
    // What a failed write puts back: the earlier version at its place, the drafts and
    // registrations taken out at theirs (no copy of the collections is kept).
    if (earlier) results.splice(editingIndex, 1);
    results.push(result);
    const draftKey = currentResultKey(result);
    const removedDrafts = removeWhere(list("drafts"), (draft) => currentResultKey(draft) === draftKey);
    const removedRegistrations = removeRegistrationsOf(result);
    names.call("persistRegistrations");
    names.call("persistFinalizedResults");
    setWriting(true);
    showSaveStatus(texts.saving, "pending");
    const ok = await written();
    setWriting(false);
    const draftsChanged = removedDrafts.length > 0;
    if (!ok) {
      const at = results.lastIndexOf(result);
      if (at >= 0) results.splice(at, 1);
      if (earlier) results.splice(Math.min(editingIndex, results.length), 0, earlier);
      putBack(list("drafts"), removedDrafts);
      putBack(list("registrationDatabase"), removedRegistrations);
      names.call("persistRegistrations");
      names.call("persistFinalizedResults");
      redrawAfterResults(draftsChanged);
      showSaveStatus(texts.finalFailed, "failed");
      return;
    }
    showSaveStatus("", "");
    const position = results.indexOf(result);
    recentlyFinalizedIndex = position;
    redrawAfterResults(draftsChanged, removedRegistrations.map(([, entry]) => entry), { result, earlier });
    clearResultSelection();
    names.call("setOpenCard", { editingFinalizedIndex: position });
    const groups = names.read("stevneStartGroups");
    const stay = groups && typeof groups.stayOnResults === "function" && groups.stayOnResults(result) === true;
    scoreCardShowView(stay ? "results" : "registration");
    setTimeout(() => {
      if (recentlyFinalizedIndex !== position) return;
      recentlyFinalizedIndex = null;
      endRecentHighlight();
    }, 5000);
  }

  saveButton.addEventListener("click", () => { saveDraft(); });
  finishButton.addEventListener("click", () => { finalizeResult(); });

  // ---- Lists ----------------------------------------------------------------------------

  function eventCell(record) {
    const event = eventOf(record);
    const eventId = textOf(record.eventId);
    const name = (event && (textOf(event.externalName) || textOf(event.internalName))) || textOf(record.event) || "Ukjent stevne";
    const number = event && event.localEvent ? "Internt stevne" : eventId ? `Stevnenummer ${eventId}` : "Stevnenummer ikke registrert";
    return element("td", {}, [element("span", { text: name }), element("span", { className: "id", text: number })]);
  }

  const shooterCell = (name, line) => element("td", {}, [element("strong", { text: name }), element("span", { className: "id", text: line })]);

  // "Lagrede kladder": more than 100 drafts are drawn as a window of the rows near the view
  // (quorvalindePage.tableWindow), so that showing and leaving "Registrer resultat" does not
  // style and lay out thousands of rows.
  const draftTable = draftList.closest("table");
  const draftRows = quorvalindePage.tableWindow(draftList, {
    columns: 6,
    rowFor: draftRow,
    emptyRow: () => element("tr", {}, [element("td", { colSpan: 6, className: "note", text: "Ingen lagrede kladder ennå." })]),
    whenShown: (draw) => names.call("drawWhenShown", draftTable, draw),
  });

  function draftRow(draft) {
    const readOnly = Boolean(names.call("isEventReadOnly", textOf(draft.eventId)));
    const edit = element("button", { type: "button", className: "edit-draft", text: "Rediger" });
    const remove = element("button", { type: "button", className: "delete-draft", text: "Slett" });
    for (const button of [edit, remove]) {
      button.disabled = readOnly;
      if (readOnly) button.title = texts.readOnly;
    }
    return element("tr", {}, [
      shooterCell(textOf(draft.name), `${textOf(draft.id) || "Ingen skytter-ID"} · ${textOf(draft.club)}`),
      element("td", { text: textOf(draft.exercise) }), eventCell(draft),
      element("td", { className: "draft-number", text: textOf(draft.points) }),
      element("td", { className: "draft-number", text: textOf(draft.zones) }),
      element("td", { className: "draft-actions" }, [edit, remove]),
    ]);
  }

  // One click listener for every row's buttons: the row's draft opened or deleted.
  draftList.addEventListener("click", (clickEvent) => {
    const button = clickEvent.target instanceof Element ? clickEvent.target.closest("button") : null;
    const draft = button && !button.disabled ? draftRows.recordOf(button.closest("tr")) : undefined;
    if (!draft) return;
    if (button.classList.contains("edit-draft")) loadDraft(draft);
    else if (button.classList.contains("delete-draft")) deleteDraft(draft);
  });

  function renderDrafts() {
    draftRows.show(list("drafts").filter(isPlainObject));
    window.dispatchEvent(new Event(events.draftsChanged));
  }

  // "Sist registrerte resultater" stands in the view "Påmelding": asked for while that list is
  // hidden (as at start, or while a result is entered in "Registrer resultat"), it is drawn
  // once it is shown, from the state of that moment. A reader of its rows while it may be
  // hidden takes the list through ensureRecentResults(), which draws a waiting drawing first.
  let recentResultsDrawing = null;
  const recentDrawing = () => (recentResultsDrawing ||= names.call("shownDrawing", recentList, drawRecentResults));
  function renderRecentResults() {
    recentDrawing().request();
  }
  function ensureRecentResults() {
    return recentDrawing().ensure();
  }

  // What the list shows since its last whole drawing: the active events and the search of that
  // drawing and the highlighted result; null while no drawing is current. One stored result
  // changes only its own rows (showStoredResult). More than 100 results are drawn as a window of
  // the rows near the view of the list's scrolling box (quorvalindePage.tableWindow).
  let recentShown = null;
  const activeEventIds = () => new Set((names.call("activeEvents") || []).map((event) => textOf(event.id)));
  const recentQuery = () => recentSearch.value.trim().toLocaleLowerCase("nb-NO");
  const recentTable = recentList.closest("table");
  const recentRows = quorvalindePage.tableWindow(recentList, {
    columns: 5,
    rowFor: recentRow,
    emptyRow: () => element("tr", {}, [element("td", { colSpan: 5, className: "note", text: "Ingen registrerte resultater ennå." })]),
    whenShown: (draw) => names.call("drawWhenShown", recentTable, draw),
    scroller: recentList.closest(".recent-results-scroll"),
    // Twelve rows beyond each end of the view: every return to the view styles and lays out
    // the rows drawn, and twelve cover a frame's scrolling.
    margin: 12,
  });

  function recentListed(result, active, query) {
    if (!isPlainObject(result) || !active.has(textOf(result.eventId))) return false;
    const haystack = `${textOf(result.name)} ${textOf(result.id)} ${textOf(result.club)}`.toLocaleLowerCase("nb-NO");
    return !query || haystack.includes(query);
  }

  // One result's row (highlighted while it is the result just stored); its button opens the
  // result at its place in the list when clicked.
  function recentRow(result) {
    const status = textOf(result.status);
    const dsq = status === "DSQ";
    const exercise = `${textOf(result.exercise)}${status ? ` · ${status}` : ""}${dsq && textOf(result.dsqCause) ? ` (${textOf(result.dsqCause)})` : ""}`;
    const edit = element("button", { type: "button", className: "edit-draft", text: "Rediger" });
    if (names.call("isEventReadOnly", textOf(result.eventId))) {
      edit.disabled = true;
      edit.title = texts.readOnlyEdit;
    }
    const row = element("tr", {}, [
      shooterCell(textOf(result.name), `${textOf(result.id) || "Ingen skytter-ID"} · ${textOf(result.event) || "Stevne 1"} · ${textOf(result.eventId)}`),
      element("td", { text: exercise }),
      element("td", { className: "recent-number", text: dsq ? "—" : textOf(result.zones) }),
      element("td", { className: "recent-number recent-points", text: dsq ? "DSQ" : textOf(result.points) }),
      element("td", { className: "recent-actions" }, [edit]),
    ]);
    if (recentShown && recentShown.highlighted === result) row.classList.add("recent-highlight");
    return row;
  }

  function drawRecentResults() {
    const active = activeEventIds();
    const query = recentQuery();
    const results = list("finalizedResults");
    const highlighted = recentlyFinalizedIndex !== null && isPlainObject(results[recentlyFinalizedIndex]) ? results[recentlyFinalizedIndex] : null;
    recentShown = { active, query, highlighted };
    const listed = [];
    for (let index = results.length - 1; index >= 0; index -= 1) {
      if (recentListed(results[index], active, query)) listed.push(results[index]);
    }
    recentRows.show(listed);
  }

  // One button's click for every row: the row's result, opened at its place in the list.
  recentList.addEventListener("click", (clickEvent) => {
    const button = clickEvent.target instanceof Element ? clickEvent.target.closest("button.edit-draft") : null;
    const result = button ? recentRows.recordOf(button.closest("tr")) : undefined;
    if (result && !button.disabled) loadFinalizedResult(list("finalizedResults").indexOf(result));
  });

  const sameIds = (one, other) => one.size === other.size && [...one].every((id) => other.has(id));

  // After `result` was stored as the last of the results (replacing `earlier`, when it was
  // edited): the earlier row leaves the list and the new one comes first, highlighted, without
  // drawing the others again. While a whole drawing waits, or the active events or the search
  // changed since the last one, the list is drawn again instead.
  function showStoredResult(result, earlier) {
    const active = activeEventIds();
    const query = recentQuery();
    if (recentDrawing().waiting || !recentShown || !sameIds(recentShown.active, active) || recentShown.query !== query) {
      renderRecentResults();
      return;
    }
    endRecentHighlight();
    recentRows.remove([earlier, result].filter(Boolean));
    if (recentListed(result, active, query)) {
      if (recentlyFinalizedIndex === list("finalizedResults").lastIndexOf(result)) recentShown.highlighted = result;
      recentRows.insert(result, 0);
    }
  }

  // The highlight of a stored result ends: its row alone changes (a waiting drawing draws none).
  function endRecentHighlight() {
    if (recentDrawing().waiting || !recentShown) return;
    const row = recentShown.highlighted ? recentRows.rowOf(recentShown.highlighted) : null;
    if (row) row.classList.remove("recent-highlight");
    recentShown.highlighted = null;
  }

  recentSearch.addEventListener("input", renderRecentResults);

  return { captureResult, saveDraft, loadDraft, loadFinalizedResult, restoreResultValues, resetResultCard, canEnterNewResult,
    existingMobileResult, ensureNoSavedDrafts, finalizeResult, renderDrafts, renderRecentResults, ensureRecentResults };
})();

// The drafts are stored in the database's draft rows. The restored drafts' list stands in the
// view "Registrer resultat", which is not shown as the page starts: its rows are drawn once
// that view is shown. The drafts' change is announced at once, since other features follow the
// drafts themselves, not their rows.
quorvalindePage.registerStored({
  order: 110,
  table: "drafts",
  list: () => resultDraftsNames.read("drafts"),
  restore() {
    const list = document.getElementById("draftList");
    const draw = () => renderDrafts();
    if (!list) draw();
    else if (!resultDraftsNames.call("drawWhenShown", list, draw)) {
      window.dispatchEvent(new Event(quorvalindePage.events.draftsChanged));
    }
  },
});
