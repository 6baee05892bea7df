// Start groups of the active events: the panel "Startlag" of the Stevne view (the event select,
// the form "Opprett startlag" with its preview, the group table and roster, adding groups,
// re-timing and deleting the waiting ones, the seat assignment and the table "Påmeldinger"),
// the seat dialog and the start list on the view Påmelding with the full-group notices and
// their countdown, the card "Startlag" on the result view, the closed events' groups, the
// printed start lists and the service the other features ask.
// Every change is one store: applied in memory, written to the database, and undone exactly
// (groups, seats and selection) when the write fails. The rules themselves are
// startGroupRules; this script shows their answers.
// Publishes: stevneStartGroups (on window; its ensureDrawn() draws a refresh that waits for one
//   of the view's places to be shown).
(function () {
  "use strict";
  const names = quorvalindePage.takes("event-start-groups.js", [
    "eventDatabase", "ensureEventWritable", "isEventReadOnly", "eventNumberText", "eventExercises", "fieldExercises",
    "stevneEventTypeId", "registrationDatabase", "persistRegistrations", "persistEvents", "renderActiveRegistrations",
    "askRemoveRegistration", "openRegistrationResult", "quorvalindePersistSqliteState", "quorvalindeStateReady",
    "startGroupRules", "drafts", "finalizedResults", "stevneLiveScoreboard", "stevneMegalink", "stevneTablet",
    "stevneResultSource", "pcSyncMeta", "stevneClassForRecord", "loadDraft", "currentResult", "activeExercise",
    "applyExerciseLimit", "loadedEventId", "shownDrawing",
  ]);
  const { element, events, isPlainObject, textOf, eventUsesStartGroups, invoke } = quorvalindePage;
  const rules = () => names.read("startGroupRules");
  const listOf = (value) => (Array.isArray(value) ? value : []);

  const texts = Object.freeze({
    storeFailed: "Startlaget kunne ikke lagres. Prøv igjen.",
    sendFailed: "Startlaget kunne ikke sendes ut. Prøv igjen.",
    noActive: "Ingen aktive stevner med startlag. Velg Ja ved Startlag, lagre stevnet og aktiver det i Stevneregister.",
    stale: "Startlagene er endret. Forhåndsvis de nye lagene på nytt.",
    staleTimes: "Startlagene er endret. Forhåndsvis starttidene på nytt.",
    moveMembers: "Flytt deltakere som den nye kapasiteten eller øvelsen ikke gir plass til.",
    placeGone: "Plassen er ikke lenger tilgjengelig. Kontroller ledige plasser og Magnum-regelen.",
    duplicateInGroup: "Samme utøver står flere ganger i startlaget. Fjern duplikatet under Påmeldinger eller avklar det under Synkronisering.",
    mustSend: "Plasser utøveren i et startlag og send ut laget før resultatet registreres.",
    deleteBlocked: "Ventende startlag har lagrede kladder eller resultater og kan ikke slettes.",
    poolHelp: "Pulje A får oddetallsplasser. Pulje B får partallsplasser. Begge tilhører samme startlag.",
    printDialog: "Kunne ikke åpne skriverdialogen i Windows.",
  });

  // ---- Page state ------------------------------------------------------------------------

  const state = {
    eventId: "",          // the event shown in the panel
    selected: null,       // the selected group's number
    saving: false,        // one store at a time
    dispatching: false,   // one "Send ut" at a time
    editing: null,        // the number of the group edited in the form
    preview: null,        // proposed groups of the form
    addPreview: null,     // {eventId, json, groups}
    retimePreview: null,  // {eventId, json, groups}
    assignment: null,     // the registration whose seat is edited
    inDialog: false,      // the assignment form stands in the dialog on Påmelding
    closedOpen: null,     // {eventId, group}
    setup: null,          // {eventId}: the form stands in the event form ('' for an event not saved yet)
  };

  const events_ = () => listOf(names.read("eventDatabase")).filter(isPlainObject);
  const findEvent = (id) => events_().find((event) => textOf(event.id) === textOf(id)) || null;
  const groupsOf = (event) => listOf(event && event.startGroups).filter(isPlainObject);
  const findGroup = (event, number) => groupsOf(event).find((group) => Number(group.number) === Number(number)) || null;
  const registrations = () => listOf(names.read("registrationDatabase"));
  const entriesOf = (event) => rules().startEntries(registrations(), listOf(names.read("finalizedResults")), event && event.id);
  const eventName = (event) => textOf(event.externalName) || textOf(event.internalName) || textOf(event.id);
  const eventLabel = (event) => `${eventName(event)} · ${textOf(names.call("eventNumberText", event.id))}`;
  const readOnly = (event) => Boolean(names.call("isEventReadOnly", event.id));
  const isActiveStartGroupEvent = (event) => event.active === true && !readOnly(event)
    && (eventUsesStartGroups(event) || groupsOf(event).length > 0);
  const activeStartGroupEvents = () => events_().filter(isActiveStartGroupEvent);
  const isEditable = (event) => Boolean(event) && textOf(event.id) !== "" && !state.saving && eventUsesStartGroups(event)
    && names.call("ensureEventWritable", event.id, () => {}) === true;
  // `entries`: the event's entries when the caller has them already (entriesOf).
  const pendingMembers = (event, group, entries = entriesOf(event)) => entries
    .filter((entry) => !entry.finished && Number(entry.record.startGroup) === Number(group.number))
    .sort((a, b) => Number(a.record.startPlace) - Number(b.record.startPlace));
  const shownEvent = () => (setupShown() ? setupEvent() : findEvent(state.eventId));
  const registrationEventSelect = () => document.getElementById("eventNumber");

  // Tablets, reached through their optional service: without it an event has no tablet
  // programme, its tablets are not active, there is no tablet roster and nothing is published.
  function tablets() {
    const service = names.read("stevneTablet");
    const has = (name) => isPlainObject(service) && typeof service[name] === "function";
    return {
      active: (event) => has("active") && Boolean(service.active(event)),
      resultProgram: (event) => (has("resultProgram") ? textOf(service.resultProgram(event)) : ""),
      resultRoster: (...args) => (has("resultRoster") ? service.resultRoster(...args) : null),
      publishStartGroup: async (event, number) => (has("publishStartGroup") ? Boolean(await service.publishStartGroup(event, number)) : false),
    };
  }

  // A group's line for notices and the result view: start (HH.MM), date, event number and
  // name, and " · To puljer" for two pools.
  function groupDescription(event, group) {
    const start = textOf(group.start);
    return [start.slice(11, 16).replace(":", "."), `${start.slice(8, 10)}.${start.slice(5, 7)}.${start.slice(0, 4)}`,
      textOf(names.call("eventNumberText", event.id)), eventName(event)].join(" · ") + (group.twoPulses ? " · To puljer" : "");
  }

  // ---- The panel's markup ----------------------------------------------------------------

  const field = (label, control) => element("label", { className: "start-group-field" }, [element("span", { text: label }), control]);
  const numberInput = (id, min, max, value) => element("input", { id, type: "number", min: String(min), max: String(max), step: "1", value: String(value) });
  const button = (text, props = {}) => element("button", { type: "button", text, ...props });

  const ui = {};
  ui.count = element("span", { className: "start-group-count" });
  ui.eventSelect = element("select", { id: "startGroupEvent" });
  ui.status = element("p", { id: "startGroupStatus", className: "start-group-status", role: "status", hidden: true });
  ui.empty = element("p", { className: "note start-group-empty", text: texts.noActive, hidden: true });

  // Form "Opprett startlag".
  ui.formTitle = element("h3", { text: "Opprett startlag" });
  ui.date = element("input", { id: "startGroupDate", type: "date", required: true });
  ui.time = element("input", { id: "startGroupTime", type: "time", required: true });
  ui.groupCount = numberInput("startGroupCount", 1, 100, 3);
  ui.interval = numberInput("startGroupInterval", 1, 1440, 30);
  ui.capacity = numberInput("startGroupCapacity", 1, 100, 4);
  ui.exercise = element("select", { id: "startGroupExercise" });
  ui.pools = element("select", { id: "startGroupPools" }, [
    element("option", { value: "one", text: "Én pulje" }), element("option", { value: "two", text: "To puljer · Magnum" })]);
  ui.poolHelp = element("p", { className: "note", text: texts.poolHelp, hidden: true });
  ui.countField = field("Antall lag", ui.groupCount);
  ui.intervalField = field("Intervall i minutter", ui.interval);
  ui.poolField = field("Puljer", ui.pools);
  ui.previewButton = button("Forhåndsvis startlag", { className: "primary" });
  ui.preview = element("div", { className: "start-group-preview", hidden: true });
  ui.previewList = element("ul");
  ui.saveButton = button("Lagre startlag", { className: "primary" });
  ui.cancelButton = button("Avbryt");
  ui.preview.append(element("h4", { text: "Startlag som lagres" }), ui.previewList,
    element("div", { className: "start-group-actions" }, [ui.saveButton, ui.cancelButton]));
  ui.form = element("section", { id: "startGroupForm", className: "start-group-form" }, [
    ui.formTitle,
    element("div", { className: "start-group-fields" }, [field("Dato", ui.date), field("Første start", ui.time), ui.countField,
      ui.intervalField, field("Plasser per lag", ui.capacity), field("Øvelse", ui.exercise), ui.poolField]),
    ui.poolHelp, element("div", { className: "start-group-actions" }, [ui.previewButton]), ui.preview,
  ]);

  // Toolbar, group table and roster.
  ui.addButton = button("Legg til startlag");
  ui.printAllButton = button("Skriv ut startliste");
  ui.retimeButton = button("Endre startintervall");
  ui.deleteButton = button("Slett ventende startlag", { className: "danger" });
  ui.toolbar = element("div", { className: "start-group-toolbar" }, [ui.addButton, ui.printAllButton, ui.retimeButton, ui.deleteButton]);
  ui.groupBody = element("tbody");
  ui.groupEmpty = element("p", { className: "note", text: "Ingen startlag opprettet." });
  ui.groupTable = element("table", { className: "table start-group-table" }, [
    element("caption", { text: "Startliste" }),
    element("thead", {}, [element("tr", {}, ["Lag", "Start", "Øvelse", "Opptatt", "Ledige", "Status", ""]
      .map((text) => element("th", { scope: "col", text })))]),
    ui.groupBody]);
  ui.roster = element("section", { className: "start-group-roster", hidden: true });

  // "Legg til flere startlag".
  ui.addCount = numberInput("startGroupAddCount", 1, 100, 1);
  ui.addInterval = numberInput("startGroupAddInterval", 1, 1440, "");
  ui.addHint = element("p", { className: "note", text: "Oppgi ønsket intervall for de nye startlagene.", hidden: true });
  ui.addPreviewList = element("ul");
  ui.addPreviewBox = element("div", { className: "start-group-preview", hidden: true }, [element("h4", { text: "Nye startlag" }), ui.addPreviewList]);
  ui.addPreviewButton = button("Forhåndsvis nye startlag", { className: "primary" });
  ui.addSaveButton = button("Lagre nye startlag", { className: "primary", disabled: true });
  ui.addCancel = button("Avbryt");
  ui.addForm = element("section", { id: "startGroupAddForm", className: "start-group-subform", hidden: true }, [
    element("h3", { text: "Legg til flere startlag" }),
    element("p", { className: "note", text: "Nye lag fortsetter etter siste startlag med samme antall plasser og oppsett." }),
    element("div", { className: "start-group-fields" }, [field("Antall nye lag", ui.addCount), field("Intervall i minutter", ui.addInterval)]),
    ui.addHint, ui.addPreviewBox,
    element("div", { className: "start-group-actions" }, [ui.addPreviewButton, ui.addSaveButton, ui.addCancel])]);

  // "Endre startintervall for ventende lag".
  ui.change = element("select", { id: "startGroupIntervalChange" },
    rules().intervalChanges.map((value) => element("option", { value: String(value), text: `${value > 0 ? "+" : "−"}${Math.abs(value)} minutter` })));
  ui.change.value = "5";
  ui.retimeList = element("ul");
  ui.retimePreviewBox = element("div", { className: "start-group-preview", hidden: true }, [element("h4", { text: "Nye starttider" }), ui.retimeList]);
  ui.retimePreviewButton = button("Forhåndsvis starttider", { className: "primary" });
  ui.retimeSaveButton = button("Lagre starttider", { className: "primary", disabled: true });
  ui.retimeCancel = button("Avbryt");
  ui.retimeForm = element("section", { id: "startGroupRetimeForm", className: "start-group-subform", hidden: true }, [
    element("h3", { text: "Endre startintervall for ventende lag" }),
    element("p", { className: "note", text: "Første ventende lag beholder starttiden. Velg hvor mye intervallet mellom de neste lagene skal endres." }),
    element("div", { className: "start-group-fields" }, [field("Endring per intervall", ui.change)]),
    ui.retimePreviewBox,
    element("div", { className: "start-group-actions" }, [ui.retimePreviewButton, ui.retimeSaveButton, ui.retimeCancel])]);

  ui.listModule = element("section", { id: "startGroupListModule", className: "start-group-list-module" }, [
    ui.toolbar, ui.addForm, ui.retimeForm, ui.groupTable, ui.groupEmpty, ui.roster]);

  // The seat assignment.
  ui.assignTitle = element("h3");
  ui.assignRule = element("p", { className: "note start-group-rule", hidden: true });
  ui.assignGroup = element("select", { id: "startGroupAssignGroup" });
  ui.assignPlace = element("select", { id: "startGroupAssignPlace" });
  ui.assignSave = button("Lagre tildeling", { className: "primary" });
  ui.assignCancel = button("Avbryt");
  ui.assignGoTo = button("Gå til Startlag", { hidden: true });
  ui.assignStatus = element("p", { className: "start-group-status", role: "status", hidden: true });
  ui.assignment = element("section", { id: "startGroupAssignment", className: "start-group-subform", hidden: true }, [
    ui.assignTitle, ui.assignRule,
    element("div", { className: "start-group-fields" }, [field("Startlag", ui.assignGroup), field("Plass", ui.assignPlace)]),
    ui.assignStatus,
    element("div", { className: "start-group-actions" }, [ui.assignSave, ui.assignCancel, ui.assignGoTo])]);

  // Table "Påmeldinger".
  ui.entryBody = element("tbody");
  ui.entryEmpty = element("p", { className: "note", text: "Ingen påmeldinger i dette stevnet." });
  ui.entries = element("section", { className: "start-group-entries" }, [
    element("h3", { text: "Påmeldinger" }),
    element("table", { className: "table start-group-entry-table" }, [
      element("thead", {}, [element("tr", {}, ["Utøver / øvelse", "Lag / plass", "Status", ""].map((text) => element("th", { scope: "col", text })))]),
      ui.entryBody]),
    ui.entryEmpty]);

  // Closed events.
  ui.closedCount = element("span", { className: "start-group-count" });
  ui.closedBody = element("tbody");
  ui.closedEmpty = element("p", { className: "note", text: "Ingen avsluttede stevner med startlag." });
  ui.closedTable = element("table", { className: "table start-group-closed-table" }, [
    element("thead", {}, [element("tr", {}, ["Stevne", "Stevnedato", "Lag", "Påmeldinger", "Status", ""].map((text) => element("th", { scope: "col", text })))]),
    ui.closedBody]);
  ui.closedDetail = element("div", { className: "start-group-closed-detail", hidden: true });
  ui.closed = element("section", { className: "start-group-closed" }, [
    element("h2", {}, ["Startlag – Avsluttede stevner ", ui.closedCount]),
    element("p", { className: "intro", text: "Startlag vises her så snart stevnet er lukket. Du kan fortsatt se og skrive ut listene." }),
    ui.closedTable, ui.closedEmpty, ui.closedDetail]);

  ui.work = element("div", { className: "start-group-work" }, [ui.form, ui.listModule, ui.assignment, ui.entries]);
  ui.panel = element("div", { id: "startGroups", className: "event-panel start-group-panel", hidden: true }, [
    element("h2", {}, ["Startlag – Aktive stevner ", ui.count]),
    field("Stevne", ui.eventSelect), ui.status, ui.empty, ui.work, ui.closed]);
  document.getElementById("eventAdminContent").append(ui.panel);

  // The creation form's place inside the event form, before the event register.
  ui.setupHeading = element("h3");
  ui.setup = element("section", { id: "startGroupEventSetup", className: "start-group-event-setup", hidden: true }, [ui.setupHeading]);

  // The seat dialog on the view Påmelding.
  ui.dialogHome = element("div");
  ui.dialog = element("dialog", { id: "startGroupAssignmentDialog", className: "start-group-dialog", "aria-label": "Tildel startlag" }, [ui.dialogHome]);
  document.getElementById("registration").append(ui.dialog);

  // The full-group notices, and the start list on the view Påmelding: the card "Sist
  // registrerte resultater", retitled "Startliste" with its own search and table hidden while
  // the list module stands in it.
  ui.notices = element("div", { id: "startGroupNotices", className: "start-group-notices" });
  ui.startListHome = element("div", { className: "start-list-body", hidden: true });
  ui.recentCard = document.querySelector("#registration .recent-results-card");
  ui.recentHeading = ui.recentCard.querySelector("h2");
  ui.recentOwn = [...ui.recentCard.children].filter((child) => child !== ui.recentHeading);
  ui.recentCard.append(ui.startListHome);
  document.querySelector("#registration .registration-layout").before(ui.notices);

  // The card "Startlag" of the result view, between the view's intro and the score card. The
  // score card and the event context keep their homes (marked here) to go back to when the
  // panel does not hold them.
  ui.resultsIntro = element("p", { className: "intro start-group-results-intro", hidden: true });
  ui.resultsBody = element("div", { className: "start-group-results-body" });
  ui.resultsCard = element("article", { id: "startGroupResults", className: "card start-group-results", hidden: true }, [
    element("h2", { text: "Startlag" }), ui.resultsBody]);
  ui.resultsNotice = element("p", { className: "note start-group-results-none", hidden: true,
    text: "Det er ikke lagt til noen stevner eller aktive stevner å registrere resultater på. Opprett et stevne eller importer et stevne fra NSF for å kunne registrere resultater." });
  const resultsView = document.getElementById("results");
  ui.scoreCard = document.getElementById("scoreCard");
  ui.resultsPlainIntro = resultsView.querySelector(":scope > .intro");
  ui.eventContext = ui.scoreCard.querySelector(".result-event-context");
  ui.eventContextHome = document.createComment("event context");
  ui.eventContext.before(ui.eventContextHome);
  ui.scoreCardHome = document.createComment("score card");
  ui.scoreCard.before(ui.scoreCardHome);
  ui.scoreCardHome.before(ui.resultsIntro, ui.resultsNotice, ui.resultsCard);

  // The print view.
  ui.printButton = button("Skriv ut", { className: "primary" });
  ui.printBack = button("Tilbake til startlisten");
  ui.printError = element("p", { className: "start-group-print-error", role: "alert", hidden: true });
  ui.printSheet = element("div", { className: "start-group-print-sheet" });
  ui.printView = element("section", { id: "startGroupPrintView", className: "start-group-print-view", "aria-label": "Forhåndsvisning av startliste" }, [
    element("div", { className: "start-group-print-controls" }, [ui.printButton, ui.printBack, ui.printError]), ui.printSheet]);
  document.body.append(ui.printView);

  // ---- Messages --------------------------------------------------------------------------

  function showStatus(text, isError = false) {
    for (const line of [ui.status, state.inDialog ? ui.assignStatus : null]) {
      if (!line) continue;
      line.textContent = text;
      line.hidden = text === "";
      line.classList.toggle("error", isError);
    }
  }

  // ---- Storing ---------------------------------------------------------------------------

  // Everything a store may change, copied so a failed write can put it back exactly.
  function takeSnapshot(event) {
    return {
      event,
      hadGroups: Object.prototype.hasOwnProperty.call(event, "startGroups"),
      groups: JSON.stringify(event.startGroups),
      records: registrations().filter((record) => isPlainObject(record) && textOf(record.eventId) === textOf(event.id))
        .map((record) => ({ record, text: JSON.stringify(record) })),
      selected: state.selected,
    };
  }

  function restoreSnapshot(snapshot) {
    const { event } = snapshot;
    if (snapshot.hadGroups) event.startGroups = JSON.parse(snapshot.groups);
    else delete event.startGroups;
    for (const { record, text } of snapshot.records) {
      if (JSON.stringify(record) === text) continue;
      for (const key of Object.keys(record)) delete record[key];
      Object.assign(record, JSON.parse(text));
    }
    state.selected = snapshot.selected;
  }

  function changedRecords(snapshot) {
    return [snapshot.event, ...snapshot.records.filter(({ record, text }) => JSON.stringify(record) !== text).map(({ record }) => record)];
  }

  async function writeChange(snapshot) {
    await names.read("quorvalindePersistSqliteState")({ throwOnError: true, changed: changedRecords(snapshot) });
    names.call("persistEvents");
    names.call("persistRegistrations");
    const live = names.read("stevneLiveScoreboard");
    if (live && typeof live.sync === "function") Promise.resolve().then(() => live.sync()).catch(() => {});
  }

  // One change of the subsystem: applied and drawn at once, written, undone on failure.
  async function store(event, change, successMessage) {
    if (state.saving || !event) return false;
    const snapshot = takeSnapshot(event);
    state.saving = true;
    change();
    refresh();
    let stored = false;
    try {
      await writeChange(snapshot);
      stored = true;
      state.preview = null;
      state.addPreview = null;
      state.retimePreview = null;
      closeAssignment();
      hideSubforms();
      resetForm();
      showStatus(successMessage);
    } catch (_) {
      restoreSnapshot(snapshot);
      showStatus(texts.storeFailed, true);
    } finally {
      state.saving = false;
      names.call("renderActiveRegistrations");
      refresh();
    }
    return stored;
  }

  // ---- Form "Opprett startlag" -----------------------------------------------------------

  function exerciseChoices(event) {
    const own = names.call("eventExercises", event);
    return Array.isArray(own) && own.length ? own : listOf(names.read("fieldExercises"));
  }

  function poolsOffered(event) {
    const edited = state.editing !== null ? findGroup(event, state.editing) : null;
    if (edited && edited.twoPulses) return true;
    const type = textOf(names.call("stevneEventTypeId", event));
    return type !== "norgesfelt" && type !== "mix-200" && exerciseChoices(event).some((exercise) => rules().isMagnumEntry({ exercise }));
  }

  function fillExerciseOptions(event, chosen) {
    const two = ui.pools.value === "two" && !ui.poolField.hidden;
    const options = [element("option", { value: "", text: two ? "Magnum 1 og Magnum 2" : "Alle øvelser" })];
    for (const exercise of exerciseChoices(event)) {
      const option = element("option", { value: exercise, text: exercise });
      option.disabled = two && !rules().isMagnumEntry({ exercise });
      options.push(option);
    }
    ui.exercise.replaceChildren(...options);
    const wanted = options.find((option) => option.value === chosen && !option.disabled);
    ui.exercise.value = wanted ? chosen : "";
    ui.poolHelp.hidden = !two;
  }

  function resetForm() {
    const event = shownEvent();
    state.editing = null;
    state.preview = null;
    ui.formTitle.textContent = "Opprett startlag";
    const defaults = rules().formDefaults(event || {});
    ui.date.value = defaults.date;
    ui.time.value = defaults.time;
    ui.groupCount.value = "3";
    ui.interval.value = "30";
    ui.capacity.value = "4";
    ui.pools.value = "one";
    ui.countField.hidden = false;
    ui.intervalField.hidden = false;
    ui.poolField.hidden = !event || !poolsOffered(event);
    fillExerciseOptions(event || {}, "");
    ui.preview.hidden = true;
  }

  function editGroup(number) {
    const event = shownEvent();
    const group = findGroup(event, number);
    if (!group || !rules().isWaiting(group) || !isEditable(event)) return;
    state.editing = group.number;
    state.preview = null;
    ui.formTitle.textContent = `Rediger lag ${group.number}`;
    ui.date.value = textOf(group.start).slice(0, 10);
    ui.time.value = textOf(group.start).slice(11, 16);
    ui.capacity.value = String(group.capacity);
    ui.pools.value = group.twoPulses ? "two" : "one";
    ui.countField.hidden = true;
    ui.intervalField.hidden = true;
    ui.poolField.hidden = !poolsOffered(event);
    fillExerciseOptions(event, textOf(group.exercise));
    ui.preview.hidden = true;
    ui.form.hidden = false;
    ui.date.focus();
  }

  const wholeNumber = (input) => (/^\d+$/.test(input.value.trim()) ? Number(input.value.trim()) : NaN);

  // The issue of the edited group's members under the form's settings; '' when none.
  function editedGroupIssue(event, proposed) {
    const entries = entriesOf(event);
    const group = { ...findGroup(event, state.editing), ...proposed };
    const magnum = rules().magnumPlacementIssue(group, entries);
    if (magnum) return magnum;
    const members = entries.filter((entry) => Number(entry.record.startGroup) === Number(group.number));
    const misfit = members.some((entry) => Number(entry.record.startPlace) > group.capacity
      || (group.exercise !== "" && rules().entryExercise(entry.record) !== group.exercise));
    return misfit ? texts.moveMembers : "";
  }

  function proposeFromForm(event) {
    const twoPulses = !ui.poolField.hidden && ui.pools.value === "two";
    const capacity = wholeNumber(ui.capacity);
    const count = state.editing !== null ? 1 : wholeNumber(ui.groupCount);
    const interval = state.editing !== null ? 0 : wholeNumber(ui.interval);
    if (!ui.date.value || !ui.time.value) return { error: "Oppgi dato og første start." };
    if (!(capacity >= 1 && capacity <= 100) || !(count >= 1 && count <= 100) || !(interval >= 0 && interval <= 1440)
      || (state.editing === null && interval < 1)) {
      return { error: "Kontroller antall lag, intervall og plasser per lag." };
    }
    const number = state.editing !== null ? state.editing : rules().nextNumber(groupsOf(event));
    const proposal = rules().proposeGroups({ first: `${ui.date.value}T${ui.time.value.slice(0, 5)}`, count, interval, capacity,
      exercise: ui.exercise.value, twoPulses, number }, groupsOf(event), state.editing);
    if (proposal.error) return proposal;
    if (state.editing !== null) {
      const issue = editedGroupIssue(event, proposal.groups[0]);
      if (issue) return { error: issue };
    }
    return proposal;
  }

  function previewForm() {
    const event = shownEvent();
    if (!event || state.saving) return;
    const proposal = proposeFromForm(event);
    if (proposal.error) {
      state.preview = null;
      ui.preview.hidden = true;
      ui.saveButton.disabled = true;
      showStatus(proposal.error, true);
      return;
    }
    state.preview = { eventId: event.id, groups: proposal.groups };
    ui.previewList.replaceChildren(...proposal.lines.map((line) => element("li", { text: line })));
    ui.preview.hidden = false;
    ui.saveButton.disabled = state.saving;
    showStatus("");
  }

  function saveForm() {
    const event = shownEvent();
    if (!event || !state.preview || state.preview.eventId !== event.id || !isEditable(event)) return;
    const edited = state.editing !== null ? findGroup(event, state.editing) : null;
    if (state.editing !== null && (!edited || !rules().isWaiting(edited))) {
      showStatus(texts.storeFailed, true);
      return;
    }
    if (state.editing !== null) {
      const issue = editedGroupIssue(event, state.preview.groups[0]);
      if (issue) {
        showStatus(issue, true);
        return;
      }
    }
    const proposed = state.preview.groups;
    const editedNumber = state.editing;
    store(event, () => {
      event.startGroups = [...groupsOf(event).filter((group) => Number(group.number) !== Number(editedNumber)), ...proposed];
      state.selected = proposed[0].number;
    }, `${proposed.length} startlag er lagret.`);
  }

  // ---- Adding, re-timing and deleting ----------------------------------------------------

  function hideSubforms() {
    ui.addForm.hidden = true;
    ui.retimeForm.hidden = true;
    state.addPreview = null;
    state.retimePreview = null;
  }

  function openAddForm() {
    const event = shownEvent();
    if (!isEditable(event) || !groupsOf(event).length) return;
    hideSubforms();
    const interval = rules().appendInterval(groupsOf(event));
    ui.addCount.value = "1";
    ui.addInterval.value = interval === null ? "" : String(interval);
    ui.addHint.hidden = interval !== null;
    ui.addPreviewBox.hidden = true;
    ui.addSaveButton.disabled = true;
    ui.addForm.hidden = false;
    ui.addCount.focus();
  }

  // The previews of added groups and new times: each remembers the groups' JSON text, and its
  // save is refused when the groups changed since.
  const subforms = {
    add: { key: "addPreview", box: () => ui.addPreviewBox, list: () => ui.addPreviewList, save: () => ui.addSaveButton, stale: texts.stale },
    retime: { key: "retimePreview", box: () => ui.retimePreviewBox, list: () => ui.retimeList, save: () => ui.retimeSaveButton, stale: texts.staleTimes },
  };

  function showSubformPreview(form, propose) {
    const event = shownEvent();
    if (!event || state.saving) return;
    const proposal = propose(event);
    if (!proposal) return;
    const ok = !proposal.error;
    state[form.key] = ok ? { eventId: event.id, json: JSON.stringify(event.startGroups), groups: proposal.groups } : null;
    if (ok) form.list().replaceChildren(...proposal.lines.map((line) => element("li", { text: line })));
    form.box().hidden = !ok;
    form.save().disabled = !ok;
    showStatus(ok ? "" : proposal.error, !ok);
  }

  function saveSubform(form, change, message) {
    const event = shownEvent();
    const preview = state[form.key];
    if (!preview || !isEditable(event)) return;
    if (preview.eventId !== event.id || preview.json !== JSON.stringify(event.startGroups)) {
      showStatus(form.stale, true);
      return;
    }
    store(event, () => change(event, preview.groups), message(preview.groups));
  }

  const previewAdd = () => showSubformPreview(subforms.add,
    (event) => rules().proposeAppended(groupsOf(event), wholeNumber(ui.addCount), wholeNumber(ui.addInterval)));
  const saveAdd = () => saveSubform(subforms.add, (event, groups) => { event.startGroups = [...groupsOf(event), ...groups]; },
    (groups) => rules().appendedMessage(groups.length));
  const previewRetime = () => showSubformPreview(subforms.retime,
    (event) => rules().retimeWaiting(groupsOf(event), Number(ui.change.value)));
  const saveRetime = () => saveSubform(subforms.retime, (event, groups) => { event.startGroups = groups.map((group) => ({ ...group })); },
    () => "Starttidene for ventende lag er oppdatert.");

  function openRetimeForm() {
    const event = shownEvent();
    if (!isEditable(event) || !groupsOf(event).some(rules().isWaiting)) return;
    hideSubforms();
    ui.retimePreviewBox.hidden = true;
    ui.retimeSaveButton.disabled = true;
    ui.retimeForm.hidden = false;
    ui.change.focus();
  }

  function deleteWaiting() {
    const event = shownEvent();
    if (!isEditable(event)) return;
    const waiting = groupsOf(event).filter(rules().isWaiting);
    if (!waiting.length) return;
    const waitingNumbers = new Set(waiting.map((group) => Number(group.number)));
    const ofEvent = (record) => isPlainObject(record) && textOf(record.eventId) === textOf(event.id);
    const named = (record) => ofEvent(record) && record.startGroup !== undefined && record.startGroup !== null
      && record.startGroup !== "" && waitingNumbers.has(Number(record.startGroup));
    if ([...listOf(names.read("drafts")), ...listOf(names.read("finalizedResults"))].some(named)) {
      showStatus(texts.deleteBlocked, true);
      return;
    }
    const seated = registrations().filter(named);
    let question = `Slette ${waiting.length} ventende startlag? `;
    if (seated.length) {
      question += `${seated.length} ${seated.length === 1 ? "utøver fjernes" : "utøvere fjernes"}`
        + " fra startlagene og flyttes tilbake til Aktive påmeldinger. De må tildeles startlag på nytt. ";
    }
    question += "Utsendte startlag beholdes.";
    if (!window.confirm(question)) return;
    store(event, () => {
      event.startGroups = groupsOf(event).filter((group) => !rules().isWaiting(group));
      for (const record of seated) {
        delete record.startGroup;
        delete record.startPlace;
        delete record.startAssignedAt;
      }
      state.selected = null;
    }, "Ventende startlag er slettet. Utøverne er tilbake under Aktive påmeldinger.");
  }

  // ---- Seats -----------------------------------------------------------------------------

  const baselineKnown = () => {
    const meta = names.read("pcSyncMeta");
    const baseline = isPlainObject(meta) && isPlainObject(meta.baseline) ? meta.baseline : null;
    return (table, id) => Boolean(baseline && baseline[JSON.stringify([table, textOf(id)])] !== undefined);
  };

  const currentGroupOf = (event, record) => (record.startGroup !== undefined && record.startGroup !== "" && record.startGroup !== null
    ? findGroup(event, record.startGroup) : null);
  const isSeated = (record) => record.startGroup !== undefined && record.startGroup !== null && record.startGroup !== "";
  const offeredGroups = (event, record) => rules().inStartOrder(groupsOf(event)).filter((group) => rules().isWaiting(group)
    && (textOf(group.exercise) === "" || textOf(group.exercise) === textOf(record.exercise)));

  function mayOpenAssignment(event, record) {
    if (!event || !isPlainObject(record) || textOf(record.eventId) !== textOf(event.id) || !isEditable(event)) return false;
    const current = currentGroupOf(event, record);
    return !(current && !rules().isWaiting(current));
  }

  function fillPlaceOptions() {
    const event = findEvent(state.assignment && state.assignment.eventId);
    const record = state.assignment;
    ui.assignPlace.replaceChildren();
    const group = event && ui.assignGroup.value !== "" ? findGroup(event, ui.assignGroup.value) : null;
    ui.assignRule.textContent = group && group.twoPulses ? "Oddetallsplasser er i pulje A. Partallsplasser er i pulje B."
      : "Magnum 1 og Magnum 2 må ha minst én plass mellom seg i samme pulje.";
    if (!group) {
      ui.assignPlace.disabled = true;
      ui.assignSave.disabled = state.saving || !record || !isSeated(record) || ui.assignGroup.value !== "" || !ui.assignGroup.options.length;
      return;
    }
    const { allowed } = rules().placeChoices(group, entriesOf(event), record);
    for (const place of allowed) ui.assignPlace.append(element("option", { value: String(place), text: `Plass ${rules().placeLabel(place, group.twoPulses)}` }));
    if (Number(record.startGroup) === Number(group.number) && allowed.includes(Number(record.startPlace))) ui.assignPlace.value = String(record.startPlace);
    ui.assignPlace.disabled = false;
    ui.assignSave.disabled = state.saving || !allowed.length;
  }

  function fillAssignment() {
    const record = state.assignment;
    const event = findEvent(record.eventId);
    const entries = entriesOf(event);
    const groups = groupsOf(event);
    const options = offeredGroups(event, record).map((group) => {
      const option = rules().groupOption(group, groups, entries, record);
      return element("option", { value: String(group.number), text: option.text, disabled: option.disabled });
    });
    if (isSeated(record)) options.push(element("option", { value: "", text: "Uten startlag" }));
    ui.assignGroup.replaceChildren(...options);
    const own = options.find((option) => option.value !== "" && Number(option.value) === Number(record.startGroup) && !option.disabled);
    const first = options.find((option) => !option.disabled && option.value !== "");
    const chosen = own || first || options.find((option) => !option.disabled);
    if (chosen) ui.assignGroup.value = chosen.value;
    else ui.assignGroup.selectedIndex = -1;
    ui.assignTitle.textContent = `${textOf(record.name)} · ${textOf(record.exercise)}`;
    ui.assignRule.hidden = !rules().isMagnumEntry(record);
    ui.assignGoTo.hidden = !(state.inDialog && !groups.length);
    const enabled = options.some((option) => !option.disabled && option.value !== "");
    if (!enabled) {
      const text = groups.length ? "Ingen ledige startlag for denne påmeldingen." : "Opprett et startlag for stevnet før du tildeler plass.";
      ui.assignStatus.textContent = text;
      ui.assignStatus.hidden = false;
      ui.assignStatus.classList.add("error");
      showStatus(text, true);
    } else {
      ui.assignStatus.hidden = true;
    }
    fillPlaceOptions();
  }

  function openAssignmentInPanel(record) {
    const event = findEvent(record && record.eventId);
    if (!mayOpenAssignment(event, record)) return false;
    state.assignment = record;
    state.eventId = textOf(event.id);
    ui.assignment.hidden = false;
    fillAssignment();
    return true;
  }

  function closeAssignment() {
    state.assignment = null;
    ui.assignment.hidden = true;
    if (state.inDialog) {
      state.inDialog = false;
      ui.work.insertBefore(ui.assignment, ui.entries);
      if (ui.dialog.open) ui.dialog.close();
    }
  }

  // The dialog variant on the view Påmelding.
  function openAssignmentDialog(record) {
    const event = findEvent(record && record.eventId);
    if (!event || !isActiveStartGroupEvent(event) || !eventUsesStartGroups(event) || !mayOpenAssignment(event, record)) return;
    state.eventId = textOf(event.id);
    refresh();
    state.inDialog = true;
    ui.dialogHome.append(ui.assignment);
    openAssignmentInPanel(record);
    if (!ui.dialog.open) ui.dialog.showModal();
    ui.assignGroup.focus();
  }

  function saveAssignment() {
    const record = state.assignment;
    if (!record || state.saving) return;
    const event = findEvent(record.eventId);
    const value = ui.assignGroup.value;
    const group = value !== "" ? findGroup(event, value) : null;
    const place = Number(ui.assignPlace.value);
    const current = event ? currentGroupOf(event, record) : null;
    const stillValid = () => {
      if (!event || !registrations().includes(record) || textOf(state.eventId) !== textOf(event.id) || !isEditable(event)) return false;
      if (current && !rules().isWaiting(current)) return false;
      if (value === "") return isSeated(record);
      if (!group || !rules().isWaiting(group)) return false;
      if (textOf(group.exercise) !== "" && textOf(group.exercise) !== textOf(record.exercise)) return false;
      const entries = entriesOf(event);
      if (rules().overlaps(group, groupsOf(event), entries, record)) return false;
      return rules().placeChoices(group, entries, record).allowed.includes(place);
    };
    if (!stillValid()) {
      if (event && registrations().includes(record)) openAssignmentInPanel(record);
      showStatus(texts.placeGone, true);
      ui.assignStatus.textContent = texts.placeGone;
      ui.assignStatus.hidden = false;
      ui.assignStatus.classList.add("error");
      return;
    }
    const name = textOf(record.name);
    if (group) {
      store(event, () => {
        record.startGroup = group.number;
        record.startPlace = place;
        record.startAssignedAt = Date.now();
        state.selected = group.number;
      }, `${name} er satt opp i lag ${group.number}, plass ${place}.`);
    } else {
      store(event, () => {
        delete record.startGroup;
        delete record.startPlace;
        delete record.startAssignedAt;
      }, `${name} står nå uten startlag.`);
    }
  }

  // ---- Sending out -----------------------------------------------------------------------

  async function sendGroup(event, number, allowPartial) {
    const group = findGroup(event, number);
    if (!event || !group) return false;
    const pending = pendingMembers(event, group);
    const twice = pending.some((entry, index) => pending.some((other, second) => second > index && rules().sameStartAthlete(entry.record, other.record)));
    if (twice) {
      showStatus(texts.duplicateInGroup, true);
      return false;
    }
    const entries = entriesOf(event);
    const full = rules().groupState(group, entries).members >= Number(group.capacity);
    if (state.saving || !isEditable(event) || !rules().isWaiting(group) || (!allowPartial && !full) || !pending.length
      || rules().magnumPlacementIssue(group, entries)) {
      return false;
    }
    const snapshot = takeSnapshot(event);
    state.saving = true;
    group.sentAt = new Date().toISOString();
    refresh();
    let sent = false;
    try {
      await writeChange(snapshot);
      sent = true;
      showStatus(`Startlag ${group.number} er sendt ut og klart under Resultatregistrering.`);
      const select = registrationEventSelect();
      if (select && select.value !== textOf(event.id) && [...select.options].some((option) => option.value === textOf(event.id))) {
        select.value = textOf(event.id);
        select.dispatchEvent(new Event("change", { bubbles: true }));
      }
    } catch (_) {
      delete group.sentAt;
      showStatus(texts.sendFailed, true);
    } finally {
      state.saving = false;
      names.call("renderActiveRegistrations");
      refresh();
    }
    return sent;
  }

  function exportedToMegalink(event, group) {
    const exports = event.megalinkExports;
    if (!isPlainObject(exports) && !Array.isArray(exports)) return false;
    const mark = Array.isArray(exports) ? exports.find((item) => isPlainObject(item) && Number(item.group) === Number(group.number))
      : exports[String(group.number)];
    return Boolean(mark && (mark === true || mark.exported === true || mark.status === "exported"));
  }

  const resultSourceOf = (event) => {
    const source = names.read("stevneResultSource");
    return textOf(source && typeof source.sourceFor === "function" ? source.sourceFor(event) : event.resultSource) || "manual";
  };

  // "Send ut" on the start list of the view Påmelding.
  async function dispatchFromList(event, number) {
    const group = findGroup(event, number);
    if (state.dispatching || !group || !isEditable(event) || !pendingMembers(event, group).length) return;
    state.dispatching = true;
    refresh();
    try {
      const source = resultSourceOf(event);
      if (source === "megalink") {
        const megalink = names.read("stevneMegalink");
        if (!megalink || typeof megalink.exportStartGroup !== "function") {
          showStatus("Koble til Megalink under Innstillinger før du sender ut laget.", true);
        } else {
          await megalink.exportStartGroup(event, group.number);
          showStatus(`Startlag ${group.number} er eksportert til ML-Leder.`);
        }
      } else if (await sendGroup(event, group.number, true) && source === "tablet") {
        const published = await tablets().publishStartGroup(event, group.number);
        showStatus(published ? `Startlag ${group.number} er sendt til nettbrett.`
          : `Startlag ${group.number} er sendt ut. Nettbrett oppdateres ved neste vellykkede synkronisering.`);
      }
    } catch (error) {
      showStatus(textOf(error && error.message ? error.message : error), true);
    } finally {
      state.dispatching = false;
      refresh();
      ui.groupBody.querySelector(`[data-send-group="${Number(group.number)}"]`)?.focus();
    }
  }

  // ---- Drawing the panel -----------------------------------------------------------------

  function chooseShownEvent() {
    const active = activeStartGroupEvents();
    if (setupShown()) return active;
    const ids = active.map((event) => textOf(event.id));
    const fromRegistration = registrationEventSelect() ? registrationEventSelect().value : "";
    const preferred = [state.eventId, fromRegistration, ids[0] || ""].find((id) => id && ids.includes(id)) || "";
    if (preferred !== state.eventId) {
      state.eventId = preferred;
      state.selected = null;
      hideSubforms();
      resetForm();
    }
    return active;
  }

  function drawEventSelect(active) {
    ui.count.textContent = `${active.length} ${active.length === 1 ? "stevne" : "stevner"}`;
    ui.eventSelect.replaceChildren(...active.map((event) => element("option", { value: textOf(event.id), text: eventLabel(event) })));
    ui.eventSelect.value = state.eventId;
    ui.eventSelect.disabled = state.saving;
  }

  function groupExerciseText(group) {
    const base = textOf(group.exercise) || (group.twoPulses ? "Magnum" : "Alle");
    return group.twoPulses ? `${base} · To puljer` : base;
  }

  function drawGroupTable(event, { toggle = false } = {}) {
    const entries = event ? entriesOf(event) : [];
    const editable = isEditable(event);
    const groups = event ? rules().inStartOrder(groupsOf(event)) : [];
    const rows = groups.map((group) => {
      const { members, free, status } = rules().groupState(group, entries);
      const waiting = rules().isWaiting(group);
      const freeCell = element("td", { text: String(free) });
      if (free > 0 && waiting) freeCell.classList.add("start-group-free");
      if (free > 0 && !waiting) freeCell.title = "Tomme plasser i utsendt lag";
      const open = Number(state.selected) === Number(group.number);
      const show = button(toggle && open ? "Skjul lag" : "Vis lag", { disabled: state.saving });
      show.addEventListener("click", () => {
        state.selected = toggle && open ? null : group.number;
        refresh();
      });
      const actions = element("td", { className: "start-group-row-actions" }, [show]);
      if (toggle) actions.append(sendButton(event, group, entries));
      return element("tr", { className: open ? "selected" : "" }, [
        element("th", { scope: "row", text: `Lag ${group.number}` }), element("td", { text: rules().dateLabel(group.start) }),
        element("td", { text: groupExerciseText(group) }), element("td", { text: `${members} / ${group.capacity}` }), freeCell,
        element("td", {}, [element("span", { className: `badge start-group-status-${waiting ? "waiting" : "sent"}`, text: status })]),
        actions]);
    });
    ui.groupBody.replaceChildren(...rows);
    ui.groupTable.hidden = !rows.length;
    ui.groupEmpty.hidden = Boolean(rows.length);
    const anyWaiting = groups.some(rules().isWaiting);
    ui.addButton.hidden = !(editable && groups.length);
    ui.printAllButton.disabled = !groups.length;
    ui.retimeButton.hidden = !(editable && anyWaiting);
    ui.deleteButton.hidden = !(editable && anyWaiting);
    for (const control of [ui.addPreviewButton, ui.retimePreviewButton]) control.disabled = state.saving;
    if (state.saving) {
      ui.addSaveButton.disabled = true;
      ui.retimeSaveButton.disabled = true;
    }
    drawRoster(ui.roster, event, findGroup(event, state.selected), editable);
  }

  function sendButton(event, group, entries) {
    const waiting = rules().isWaiting(group);
    const megalinkOpen = resultSourceOf(event) === "megalink" && !waiting && !exportedToMegalink(event, group);
    if (!waiting && !megalinkOpen) return "";
    const empty = !pendingMembers(event, group, entries).length;
    const send = button(`Send ut lag ${group.number}`, { className: "primary" });
    send.dataset.sendGroup = String(group.number);
    send.disabled = !isEditable(event) || state.dispatching || empty || Boolean(rules().magnumPlacementIssue(group, entries));
    if (empty) send.title = "Tildel minst én deltaker før du sender ut laget.";
    send.addEventListener("click", () => dispatchFromList(event, group.number));
    return send;
  }

  function drawRoster(container, event, group, editable, { readOnlyView = false } = {}) {
    if (!event || !group) {
      container.hidden = true;
      container.replaceChildren();
      return;
    }
    const members = rules().groupEntries(entriesOf(event), group.number)
      .sort((a, b) => Number(a.record.startPlace) - Number(b.record.startPlace));
    const waiting = rules().isWaiting(group);
    const actions = element("div", { className: "start-group-actions" });
    if (!readOnlyView && editable && waiting) {
      const edit = button("Rediger startlag");
      edit.addEventListener("click", () => editGroup(group.number));
      actions.append(edit);
    }
    const print = button("Skriv ut dette laget");
    print.addEventListener("click", () => printGroups(event, group.number));
    actions.append(print);
    const rows = members.map((entry) => {
      const status = element("td", { text: entry.finished ? "Ferdig" : "Påmeldt" });
      if (!entry.finished && !waiting) status.title = "Laget er sendt ut. Før resultatet under Resultatregistrering.";
      return element("tr", {}, [element("td", { text: rules().placeLabel(Number(entry.record.startPlace), group.twoPulses) }),
        element("td", { text: textOf(entry.record.name) }), element("td", { text: textOf(entry.record.club) || "—" }),
        element("td", { text: rules().entryExercise(entry.record) }), status]);
    });
    const body = rows.length
      ? element("table", { className: "table start-group-roster-table" }, [
        element("thead", {}, [element("tr", {}, ["Plass", "Utøver", "Klubb", "Øvelse", "Status"].map((text) => element("th", { scope: "col", text })))]),
        element("tbody", {}, rows)])
      : element("p", { className: "note", text: "Ingen tildelte plasser." });
    container.replaceChildren(element("h3", { text: `Lag ${group.number} · ${rules().dateLabel(group.start)}` }), actions, body);
    container.hidden = false;
  }

  function drawEntries(event) {
    const entries = event ? entriesOf(event) : [];
    const editable = isEditable(event);
    const hasGroups = groupsOf(event).length > 0;
    const rows = entries.map((entry) => {
      const { record, finished } = entry;
      const group = currentGroupOf(event, record);
      const seatText = group ? `Lag ${group.number} / ${rules().placeLabel(Number(record.startPlace), group.twoPulses)}`
        : (isSeated(record) ? `Lag ${record.startGroup} / ${textOf(record.startPlace)}` : "Uten startlag");
      const actions = element("td", { className: "start-group-row-actions" });
      if (!finished && editable && hasGroups && !(group && !rules().isWaiting(group))) {
        const move = button(isSeated(record) ? "Flytt" : "Tildel");
        move.addEventListener("click", () => openAssignmentInPanel(record));
        actions.append(move);
      }
      if (!finished && entries.some((other) => rules().isDuplicateStart(other, entry))) {
        const remove = button("Fjern duplikat", { className: "danger" });
        remove.addEventListener("click", () => names.call("askRemoveRegistration", record));
        actions.append(remove);
      }
      return element("tr", {}, [element("td", { text: `${textOf(record.name)} · ${rules().entryExercise(record)}` }),
        element("td", { text: seatText }), element("td", { text: finished ? "Ferdig" : "Påmeldt" }), actions]);
    });
    ui.entryBody.replaceChildren(...rows);
    ui.entryEmpty.hidden = Boolean(rows.length);
  }

  // ---- Closed events ---------------------------------------------------------------------

  // Two ISO timestamps compared as texts (their fixed form sorts in time order), newest first.
  const newestFirst = (a, b) => (a > b ? -1 : a < b ? 1 : 0);

  function drawClosed() {
    const closed = events_().filter((event) => (event.closed || event.archived) && groupsOf(event).length)
      .sort((a, b) => newestFirst(textOf(a.closedAt || a.archivedAt), textOf(b.closedAt || b.archivedAt))
        || eventName(a).localeCompare(eventName(b), "nb-NO"));
    ui.closedCount.textContent = `${closed.length} ${closed.length === 1 ? "stevne" : "stevner"}`;
    ui.closedEmpty.hidden = closed.length > 0;
    ui.closedTable.hidden = !closed.length;
    const dateText = (value) => {
      const text = textOf(value);
      const iso = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
      return iso ? `${iso[3]}.${iso[2]}.${iso[1]}` : (text || "—");
    };
    ui.closedBody.replaceChildren(...closed.map((event) => {
      const open = state.closedOpen && state.closedOpen.eventId === textOf(event.id);
      const toggle = button(open ? "Skjul startlag" : "Vis startlag");
      toggle.addEventListener("click", () => {
        state.closedOpen = open ? null : { eventId: textOf(event.id), group: null };
        drawClosed();
      });
      const registered = entriesOf(event).length;
      return element("tr", {}, [
        element("td", {}, [element("strong", { text: eventName(event) }), element("br"), element("span", { className: "note", text: textOf(names.call("eventNumberText", event.id)) })]),
        element("td", { text: dateText(event.date) }), element("td", { text: String(groupsOf(event).length) }), element("td", { text: String(registered) }),
        element("td", {}, [element("span", { className: "badge", text: "Lukket og låst" }), " ",
          element("span", { className: "badge", text: event.archived ? "Arkivert" : "Venter på arkivering" })]),
        element("td", {}, [toggle])]);
    }));
    const openEvent = state.closedOpen ? findEvent(state.closedOpen.eventId) : null;
    if (!openEvent || !closed.includes(openEvent)) {
      ui.closedDetail.hidden = true;
      ui.closedDetail.replaceChildren();
      return;
    }
    const entries = entriesOf(openEvent);
    const print = button("Skriv ut startliste");
    print.addEventListener("click", () => printGroups(openEvent, null));
    const rows = rules().inStartOrder(groupsOf(openEvent)).map((group) => {
      const opened = Number(state.closedOpen.group) === Number(group.number);
      const show = button(opened ? "Skjul lag" : "Vis lag");
      show.addEventListener("click", () => {
        state.closedOpen.group = opened ? null : group.number;
        drawClosed();
      });
      return element("tr", {}, [element("th", { scope: "row", text: `Lag ${group.number}` }), element("td", { text: rules().dateLabel(group.start) }),
        element("td", { text: groupExerciseText(group) }), element("td", { text: `${rules().groupState(group, entries).members} / ${group.capacity}` }),
        element("td", {}, [show])]);
    });
    const roster = element("section", { className: "start-group-roster" });
    drawRoster(roster, openEvent, findGroup(openEvent, state.closedOpen.group), false, { readOnlyView: true });
    ui.closedDetail.replaceChildren(
      element("h3", { text: `${eventName(openEvent)} · ${textOf(names.call("eventNumberText", openEvent.id))}` }),
      element("span", { className: "badge", text: "Kun visning og utskrift" }),
      element("div", { className: "start-group-actions" }, [print]),
      element("table", { className: "table" }, [
        element("thead", {}, [element("tr", {}, ["Lag", "Start", "Øvelse", "Opptatt", ""].map((text) => element("th", { scope: "col", text })))]),
        element("tbody", {}, rows)]),
      roster);
    ui.closedDetail.hidden = false;
  }

  // ---- The copy inside the event form --------------------------------------------------

  const formValue = (id) => textOf(document.getElementById(id) && document.getElementById(id).value);

  // The event the form works on while it stands in the event form: the saved event, or one
  // made of the form's date, time and event type while the event is not saved yet.
  function setupEvent() {
    if (state.setup.eventId) return findEvent(state.setup.eventId);
    return { id: "", date: formValue("eventDateInput"), time: formValue("eventTimeInput"),
      courseTemplate: formValue("eventTypeChoice"), startGroupsEnabled: true };
  }

  const eventFormShown = () => document.getElementById("events").classList.contains("active")
    && !document.getElementById("createEvent").hidden;

  // The form works on the event form's event only while the event form is on screen.
  function setupShown() {
    return Boolean(state.setup) && eventFormShown() && document.querySelector("#createEvent .event-registry") !== null;
  }

  function enterSetup(eventId) {
    state.setup = { eventId: textOf(eventId) };
    state.preview = null;
    closeAssignment();
    hideSubforms();
    resetForm();
    refresh();
  }

  function leaveSetup() {
    if (!state.setup) return;
    state.setup = null;
    resetForm();
  }

  // Moves the creation form into the event form or back into the panel.
  function placeSetup() {
    const registry = document.querySelector("#createEvent .event-registry");
    if (state.setup && eventFormShown() && registry) {
      const event = shownEvent();
      if (ui.setup.nextElementSibling !== registry) registry.before(ui.setup);
      if (ui.form.parentNode !== ui.setup) ui.setup.append(ui.form);
      ui.setupHeading.textContent = state.setup.eventId && event ? eventName(event) : "Lagre stevnet før du oppretter startlag.";
      ui.setup.hidden = false;
      ui.form.hidden = false;
      return true;
    }
    ui.setup.hidden = true;
    if (ui.form.parentNode === ui.setup) ui.work.prepend(ui.form);
    return false;
  }

  // ---- The view Påmelding: start list and notices ----------------------------------------

  const registrationShown = () => document.getElementById("registration").classList.contains("active");

  function placeStartList() {
    const select = registrationEventSelect();
    const event = select ? findEvent(select.value) : null;
    const use = registrationShown() && event && isActiveStartGroupEvent(event) && eventUsesStartGroups(event) && !startGroupPanelShown();
    const add = document.getElementById("add");
    if (add) add.textContent = use ? "Legg til Startlag" : "Legg til påmelding";
    if (use) {
      if (state.eventId !== textOf(event.id)) {
        state.eventId = textOf(event.id);
        state.selected = null;
        hideSubforms();
        resetForm();
      }
      if (ui.listModule.parentNode !== ui.startListHome) {
        hideSubforms();
        ui.startListHome.append(ui.status, ui.listModule, ui.form);
      }
      ui.form.hidden = !(state.editing !== null || !groupsOf(event).length);
    } else {
      if (ui.listModule.parentNode === ui.startListHome) {
        hideSubforms();
        ui.work.prepend(ui.form, ui.listModule);
        ui.eventSelect.closest("label").after(ui.status);
      }
      ui.form.hidden = false;
    }
    ui.recentHeading.textContent = use ? "Startliste" : "Sist registrerte resultater";
    for (const part of ui.recentOwn) part.hidden = Boolean(use);
    ui.recentCard.classList.toggle("registration-start-list", Boolean(use));
    ui.startListHome.hidden = !use;
    return Boolean(use);
  }

  const startGroupPanelShown = () => !ui.panel.hidden && document.getElementById("events").classList.contains("active");

  const noticeTimers = [];

  // "mm:ss" until the start, read as local time; minutes not limited to 59.
  function countdown(start, now) {
    const text = textOf(start);
    const time = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}$/.test(text) ? new Date(`${text}:00`).getTime() : NaN;
    if (!Number.isFinite(time)) return { label: "Starttid ikke tilgjengelig", value: "–", warning: false, overdue: false };
    const remaining = time - now;
    const seconds = Math.max(0, Math.ceil(remaining / 1000));
    const value = `${String(Math.floor(seconds / 60)).padStart(2, "0")}:${String(seconds % 60).padStart(2, "0")}`;
    return { label: remaining <= 0 ? "Starttid passert" : "Tid til start", value, warning: remaining > 0 && remaining <= 10000, overdue: remaining <= 0 };
  }

  function drawNotices() {
    noticeTimers.length = 0;
    const notices = [];
    const events = activeStartGroupEvents().filter(eventUsesStartGroups);
    // The lists grouped by event once, and only when an event has groups: each event's entries
    // are then taken from its own records.
    const registrationsByEvent = events.length ? quorvalindePage.recordsByEvent(registrations()) : new Map();
    const resultsByEvent = events.length ? quorvalindePage.recordsByEvent(listOf(names.read("finalizedResults"))) : new Map();
    for (const event of events) {
      const id = textOf(event.id);
      const entries = rules().startEntries(registrationsByEvent.get(id) || [], resultsByEvent.get(id) || [], event.id);
      for (const group of rules().inStartOrder(groupsOf(event))) {
        if (!rules().isWaiting(group) || rules().groupState(group, entries).members < Number(group.capacity) || !pendingMembers(event, group, entries).length) continue;
        const issue = rules().magnumPlacementIssue(group, entries);
        const start = textOf(group.start);
        const description = groupDescription(event, group);
        const print = button("Skriv ut");
        print.addEventListener("click", () => printGroups(event, group.number));
        const send = button("Send ut lag", { className: "primary", disabled: !isEditable(event) || Boolean(issue) || state.saving });
        send.addEventListener("click", () => sendGroup(event, group.number, false));
        const label = element("span", { className: "start-group-countdown-label" });
        const value = element("strong", { className: "start-group-countdown-value" });
        const notice = element("div", { className: "start-group-notice", role: "status" }, [
          element("div", {}, [element("strong", { text: `Startlag ${group.number} er fullt` }), element("p", { text: description }),
            issue ? element("p", { className: "start-group-issue", text: issue }) : ""]),
          element("div", { className: "start-group-countdown" }, [label, value]),
          element("div", { className: "start-group-actions" }, [print, send])]);
        notice.dataset.group = String(group.number);
        noticeTimers.push({ notice, label, value, start });
        notices.push(notice);
      }
    }
    ui.notices.replaceChildren(...notices);
    ui.notices.hidden = !notices.length;
    tick();
  }

  function tick() {
    const now = Date.now();
    for (const { notice, label, value, start } of noticeTimers) {
      const shown = countdown(start, now);
      label.textContent = shown.label;
      value.textContent = shown.value;
      notice.classList.toggle("warning", shown.warning);
      notice.classList.toggle("overdue", shown.overdue);
    }
  }

  // ---- The result view's card "Startlag" -------------------------------------------------

  let expanded = null; // {eventId, number}: the one expanded group over all events
  let exerciseRefreshedFor = null; // the event whose exercises the closed card last followed

  function arrived(event, record) {
    const id = textOf(record.registrationId);
    const progress = listOf(event.tabletSeriesProgress).some((row) => isPlainObject(row) && textOf(row.registrationId) === id && Number(row.received) > 0);
    const receipts = event.megalinkReceipts;
    const receiptList = Array.isArray(receipts) ? receipts : (isPlainObject(receipts) ? Object.values(receipts) : []);
    const megalink = receiptList.some((row) => isPlainObject(row) && textOf(row.registrationId) === id
      && (textOf(row.status) !== "" || listOf(row.series).length > 0));
    const field = listOf(event.tabletFieldEntries).some((row) => isPlainObject(row) && textOf(row.registrationId) === id && row.kind === "hold");
    return progress || megalink || field;
  }

  function resultState(event, group, entries) {
    const members = rules().groupEntries(entries, group.number);
    if (members.length && members.every((entry) => entry.finished)) return "finished";
    if (!rules().isWaiting(group) || members.some((entry) => entry.finished || arrived(event, entry.record))) return "underway";
    return "upcoming";
  }

  const badgeText = { finished: "Fullført", underway: "Pågående", call: "Opprop", upcoming: "Kommende" };

  // The registration the open card was opened for, while it is still among the registrations.
  function cardRegistration(card) {
    const id = card ? textOf(card.registrationId) : "";
    if (!id) return null;
    return registrations().find((record) => isPlainObject(record) && textOf(record.registrationId) === id
      && textOf(record.eventId) === textOf(card.eventId)) || null;
  }

  // The event the result view is about: the open card's, else the one chosen under Påmelding.
  function resultsEvent(card) {
    const own = card ? findEvent(card.eventId) : null;
    if (own) return own;
    const select = registrationEventSelect();
    return select ? findEvent(select.value) : null;
  }

  // Puts the score card into `slot` (or back into its usual place when null) and shows or hides
  // it; `focused`, an element of the card that had the focus before the redraw, gets it back.
  function placeScoreCard(slot, shown, focused = null) {
    if (slot) {
      if (ui.scoreCard.parentNode !== slot) slot.append(ui.scoreCard);
    } else if (ui.scoreCardHome.nextSibling !== ui.scoreCard) {
      ui.scoreCardHome.after(ui.scoreCard);
    }
    ui.scoreCard.hidden = !shown;
    if (focused && shown && document.activeElement !== focused) focused.focus({ preventScroll: true });
  }

  // The event context stands in the score card before the result buttons, or before the panel.
  function placeEventContext(beforePanel, shown) {
    if (beforePanel) {
      if (ui.resultsCard.previousSibling !== ui.eventContext) ui.resultsCard.before(ui.eventContext);
    } else if (ui.eventContextHome.nextSibling !== ui.eventContext) {
      ui.eventContextHome.after(ui.eventContext);
    }
    ui.eventContext.hidden = !shown;
  }

  // With no card open the card follows the event's exercises: its own first one when the
  // current exercise is not among them; the choices, limits and totals are drawn anew.
  function followEventExercises(event) {
    const exercises = listOf(names.call("eventExercises", event)).map(textOf);
    const current = textOf(names.read("activeExercise"));
    const fallback = exercises.length > 0 && !exercises.includes(current);
    if (!fallback && exerciseRefreshedFor === textOf(event.id)) return;
    exerciseRefreshedFor = textOf(event.id);
    names.call("applyExerciseLimit", fallback ? exercises[0] : current);
  }

  function renderResults({ openActive = false } = {}) {
    const card = names.read("currentResult") || null;
    const focused = ui.scoreCard.contains(document.activeElement) ? document.activeElement : null;
    if (card) exerciseRefreshedFor = null;
    const anyActive = events_().some((event) => event.active === true && !readOnly(event));
    ui.resultsNotice.hidden = anyActive;
    if (!anyActive) {
      ui.resultsCard.hidden = true;
      ui.resultsIntro.hidden = true;
      ui.resultsPlainIntro.hidden = true;
      placeEventContext(false, false);
      placeScoreCard(null, false);
      return;
    }
    const event = resultsEvent(card);
    if (!event || !eventUsesStartGroups(event)) {
      ui.resultsCard.hidden = true;
      ui.resultsIntro.hidden = true;
      ui.resultsPlainIntro.hidden = false;
      placeEventContext(false, true);
      placeScoreCard(null, true, focused);
      if (!card && event) followEventExercises(event);
      return;
    }
    const tabletsActive = tablets().active(event);
    ui.resultsIntro.textContent = tabletsActive && !card ? "Velg et startlag for å se deltakerne."
      : "Velg et startlag for å se deltakerne. Resultater kan føres for utsendte lag.";
    ui.resultsIntro.hidden = false;
    ui.resultsPlainIntro.hidden = true;
    ui.resultsCard.hidden = false;
    placeEventContext(true, true);

    const registration = cardRegistration(card);
    const shownEvents = activeStartGroupEvents().filter(eventUsesStartGroups);
    const registrationEvent = registration ? shownEvents.find((item) => textOf(item.id) === textOf(registration.eventId)) : null;
    const registrationGroup = registrationEvent && isSeated(registration) ? findGroup(registrationEvent, registration.startGroup) : null;
    if (openActive && registrationGroup && !rules().isWaiting(registrationGroup)) {
      expanded = { eventId: textOf(registrationEvent.id), number: Number(registrationGroup.number) };
    }
    let slot = null;
    const lines = [];
    for (const shown of shownEvents) {
      const entries = entriesOf(shown);
      const program = tablets().resultProgram(shown);
      const type = textOf(names.call("stevneEventTypeId", shown));
      const suffix = program === "field" ? " · Felt" : (type === "hurtig" ? " · Hurtig" : "");
      let called = false;
      for (const group of rules().inStartOrder(groupsOf(shown))) {
        let kind = resultState(shown, group, entries);
        if (kind === "upcoming" && !called) {
          kind = "call";
          called = true;
        }
        const open = expanded && expanded.eventId === textOf(shown.id) && Number(expanded.number) === Number(group.number);
        const line = button("", { className: `start-group-result-line${open ? " open" : ""}`, "aria-expanded": String(Boolean(open)) });
        line.append(element("strong", { text: `Startlag ${group.number}${suffix}` }), element("span", { text: groupDescription(shown, group) }),
          element("span", { className: `badge start-group-state-${kind}`, text: badgeText[kind] }));
        line.addEventListener("click", () => {
          expanded = open ? null : { eventId: textOf(shown.id), number: group.number };
          renderResults();
        });
        lines.push(line);
        if (open) {
          const members = resultMembers(shown, group, entries, { tabletsActive: tablets().active(shown), program, registration });
          lines.push(members.node);
          if (members.slot) slot = members.slot;
        }
      }
    }
    ui.resultsBody.replaceChildren(...(lines.length ? lines : [element("p", { className: "note", text: "Ingen startlag er opprettet." })]));
    // The card of a registration stands only inside that registration's expanded group; a card
    // whose registration is gone, or has no group to expand, stays in its usual place.
    const atHome = !registration || !registrationGroup;
    placeScoreCard(atHome ? null : slot, Boolean(card) && (atHome || slot !== null), focused);
  }

  // The members of an expanded group, and the place for the open card under its member.
  function resultMembers(event, group, entries, { tabletsActive, program, registration }) {
    const members = rules().groupEntries(entries, group.number).sort((a, b) => Number(a.record.startPlace) - Number(b.record.startPlace));
    if (!members.length) return { node: element("p", { className: "note", text: "Ingen påmeldte på dette laget ennå." }), slot: null };
    const sent = !rules().isWaiting(group);
    const isCardMember = (entry) => Boolean(registration) && entry.record === registration;
    const wrap = element("div", { className: "start-group-result-members" });
    let slot = null;
    if (program) {
      const createAction = (record) => (sent && !tabletsActive ? resultAction(event, record, tabletsActive) : null);
      const roster = tablets().resultRoster(event, group, members.map(({ record, finished }) => ({ record, finished })), createAction);
      if (roster) wrap.append(roster);
      if (members.some(isCardMember)) {
        slot = element("div", { className: "start-group-card-slot" });
        wrap.append(slot);
      }
      return { node: wrap, slot };
    }
    for (const pool of group.twoPulses ? ["A", "B"] : [""]) {
      const items = members.filter((entry) => rules().poolOf(Number(entry.record.startPlace), group.twoPulses) === pool).map((entry) => {
        const { record } = entry;
        const details = [textOf(record.club), rules().entryExercise(record)].filter(Boolean).join(" · ");
        const item = element("li", {}, [element("span", { text: `Plass ${record.startPlace} · ${textOf(record.name)} · ${details}` })]);
        if (!entry.finished && sent) item.append(" ", resultAction(event, record, tabletsActive));
        if (isCardMember(entry)) {
          slot = element("div", { className: "start-group-card-slot" });
          item.append(slot);
        }
        return item;
      });
      wrap.append(element("div", {}, [pool ? element("h4", { text: `Pulje ${pool}` }) : "", element("ul", {}, items)]));
    }
    return { node: wrap, slot };
  }

  // "Registrer resultat" for one member: disabled where results come from elsewhere or the
  // event cannot be written.
  function resultAction(event, record, tabletsActive) {
    const action = button("Registrer resultat", { className: "start-group-record",
      "aria-label": `Registrer resultat for ${textOf(record.name)}, plass ${record.startPlace}` });
    const megalink = resultSourceOf(event) === "megalink";
    const writable = names.call("ensureEventWritable", event.id, () => {}) === true;
    action.disabled = tabletsActive || megalink || !writable;
    if (tabletsActive) action.title = "Resultater føres på nettbrett.";
    else if (megalink) action.title = "Resultater mottas fra ML-Leder.";
    action.addEventListener("click", () => recordResult(event, record));
    return action;
  }

  // Opens the member's draft when there is one (same event and registration), else a new card
  // from the registration; either way the card is brought into view.
  function recordResult(event, record) {
    const draft = listOf(names.read("drafts")).find((item) => isPlainObject(item) && textOf(item.eventId) === textOf(event.id)
      && textOf(item.registrationId) !== "" && textOf(item.registrationId) === textOf(record.registrationId));
    if (draft) names.call("loadDraft", draft);
    else names.call("openRegistrationResult", record);
    const card = names.read("currentResult");
    if (card && textOf(card.registrationId) === textOf(record.registrationId) && !ui.scoreCard.hidden) {
      // The page header stays on top while the page scrolls: the card's top stops below it.
      const header = document.querySelector("body > header");
      ui.scoreCard.style.scrollMarginTop = `${Math.ceil(header ? header.getBoundingClientRect().height : 0) + 12}px`;
      ui.scoreCard.scrollIntoView({ block: "start" });
    }
  }

  // ---- Printing --------------------------------------------------------------------------

  let printFocus = null;
  let printRequest = false;

  function printGroups(event, number) {
    if (!event) return;
    const groups = rules().inStartOrder(groupsOf(event)).filter((group) => number === null || Number(group.number) === Number(number));
    if (!groups.length) return;
    const entries = rules().uniqueStartEntries(entriesOf(event), baselineKnown());
    const pages = [];
    for (const group of groups) {
      const members = rules().groupEntries(entries, group.number).sort((a, b) => Number(a.record.startPlace) - Number(b.record.startPlace));
      const layouts = members.map((entry) => rules().printResultFields(event, rules().entryExercise(entry.record)));
      const layout = rules().groupPrintLayout(layouts, rules().printResultFields(event, textOf(group.exercise)));
      // Every member seated on a place, in place order: two members on one place (seated on
      // another PC) are both printed there, never one of them dropped.
      const byPlace = new Map();
      members.forEach((entry, index) => {
        const place = Number(entry.record.startPlace);
        if (!byPlace.has(place)) byPlace.set(place, []);
        byPlace.get(place).push({ entry, layout: layouts[index] });
      });
      const heading = rules().printHeading(event, group);
      for (const places of rules().printPages(Number(group.capacity), members.map((entry) => Number(entry.record.startPlace)))) {
        pages.push(printPage(group, heading, layout, places, byPlace));
      }
    }
    ui.printSheet.replaceChildren(...pages);
    printFocus = document.activeElement;
    document.body.classList.add("start-group-printing");
    window.scrollTo(0, 0);
    ui.printButton.focus();
    openPrintDialog();
  }

  function slotGrid(labels, columns, fieldsOf) {
    const grid = element("div", { className: "start-group-print-grid" });
    grid.style.setProperty("--columns", String(columns));
    labels.forEach((label, index) => grid.append(fieldsOf(label, index)));
    return grid;
  }

  function printPage(group, heading, layout, places, byPlace) {
    const fieldCount = layout.fields.length;
    const key = element("div", { className: "start-group-print-key" }, [element("span", { text: rules().fieldKey(layout.fields) }),
      slotGrid(layout.labels, layout.columns, (label) => element("span", { className: "start-group-print-label", text: label }))]);
    const placeCell = (place) => element("td", { className: "start-group-print-place", text: rules().placeLabel(place, group.twoPulses) });
    function memberRow(label, seated) {
      const { record } = seated.entry;
      const own = seated.layout;
      const person = element("td", {}, [element("strong", { text: textOf(record.name) }), element("br"),
        element("span", { text: `${textOf(record.club) || "—"} · Øvelsesgren: ${rules().entryExercise(record)}` })]);
      const grid = slotGrid(layout.labels, layout.columns, (_, index) => {
        const slot = element("div", { className: `start-group-print-slot fields-${fieldCount}` });
        if (index < own.labels.length) {
          for (const name of own.fields) slot.append(element("span", { className: "start-group-print-box", "aria-label": `${own.labels[index]} · ${name}` }));
        }
        return slot;
      });
      return element("tr", {}, [label, person, element("td", {}, [grid]), element("td")]);
    }
    const rows = places.flatMap((place) => {
      const seatedThere = byPlace.get(place);
      if (!seatedThere) return [element("tr", { className: "start-group-print-free" }, [placeCell(place), element("td"), element("td"), element("td")])];
      return seatedThere.map((seated) => memberRow(placeCell(place), seated));
    });
    const oneLine = layout.labels.length <= layout.columns;
    return element("section", { className: `start-group-print-page${oneLine ? " one-line" : ""}` }, [
      element("table", { className: "start-group-print-table" }, [
        element("colgroup", {}, [element("col", { className: "col-place" }), element("col", { className: "col-person" }),
          element("col", { className: "col-result" }), element("col", { className: "col-remark" })]),
        element("thead", {}, [
          element("tr", {}, [element("th", { colSpan: 4, className: "start-group-print-heading" }, [
            element("strong", { text: heading.title }), element("br"), element("span", { text: heading.details })])]),
          element("tr", {}, [element("th", { text: group.twoPulses ? "Plass / pulje" : "Plass" }), element("th", { text: "Deltaker" }),
            element("th", {}, [element("span", { text: "Manuell resultatføring" }), key]), element("th", { text: "Merknad" })])]),
        element("tbody", {}, rows)])]);
  }

  async function openPrintDialog() {
    if (printRequest) return;
    ui.printError.hidden = true;
    ui.printError.textContent = "";
    const pending = invoke("print_start_groups", {});
    if (pending === null) {
      window.print();
      return;
    }
    printRequest = true;
    ui.printButton.disabled = true;
    try {
      await pending;
    } catch (error) {
      ui.printError.textContent = textOf(error && error.message ? error.message : error) || texts.printDialog;
      ui.printError.hidden = false;
    } finally {
      printRequest = false;
      ui.printButton.disabled = false;
    }
  }

  function leavePrint() {
    ui.printSheet.replaceChildren();
    document.body.classList.remove("start-group-printing");
    ui.printError.hidden = true;
    if (printFocus && printFocus.isConnected) printFocus.focus();
    printFocus = null;
  }

  // ---- Refreshing ------------------------------------------------------------------------

  // The view stands in three views of the page: the panel "Startlag" and the event form's
  // creation form (Stevne), the start list and its notices (Påmelding) and the card "Startlag"
  // (Registrer resultat). While none of them is shown (as while the page starts on "start"), a
  // refresh only waits: the first of them shown draws the view once, from the state of that
  // moment, however often a refresh was asked for meanwhile. A reader of the view's markup
  // while it may be hidden asks stevneStartGroups.ensureDrawn() first.
  const placeViews = ["events", "registration", "results"].map((id) => document.getElementById(id)).filter(Boolean);
  const viewDrawing = names.call("shownDrawing", placeViews, drawView);
  function refresh() {
    viewDrawing.request();
  }
  function ensureDrawn() {
    viewDrawing.ensure();
  }

  function drawView() {
    const active = chooseShownEvent();
    const event = shownEvent();
    drawEventSelect(active);
    ui.empty.hidden = active.length > 0;
    ui.work.hidden = !active.length;
    const inSetup = placeSetup();
    const inList = !inSetup && placeStartList();
    drawGroupTable(event, { toggle: inList });
    drawEntries(event);
    const editable = isEditable(event);
    const unsaved = setupShown() && !state.setup.eventId;
    for (const control of ui.form.querySelectorAll("input, select, button")) control.disabled = state.saving || !editable || unsaved;
    ui.saveButton.disabled = state.saving || !state.preview;
    if (state.assignment) {
      if (!registrations().includes(state.assignment)) closeAssignment();
      else {
        ui.assignCancel.disabled = state.saving;
        fillPlaceOptions();
      }
    }
    drawClosed();
    drawNotices();
    renderResults();
  }

  // ---- Wiring ----------------------------------------------------------------------------

  ui.eventSelect.addEventListener("change", () => {
    if (state.saving) return;
    state.eventId = ui.eventSelect.value;
    state.selected = null;
    closeAssignment();
    hideSubforms();
    resetForm();
    refresh();
  });
  for (const input of [ui.date, ui.time, ui.groupCount, ui.interval, ui.capacity, ui.exercise]) {
    input.addEventListener("input", () => { state.preview = null; ui.preview.hidden = true; ui.saveButton.disabled = true; });
  }
  ui.pools.addEventListener("change", () => {
    state.preview = null;
    ui.preview.hidden = true;
    fillExerciseOptions(shownEvent() || {}, ui.exercise.value);
  });
  ui.previewButton.addEventListener("click", previewForm);
  ui.saveButton.addEventListener("click", saveForm);
  ui.cancelButton.addEventListener("click", () => { if (!state.saving) resetForm(); });
  ui.addButton.addEventListener("click", openAddForm);
  ui.addPreviewButton.addEventListener("click", previewAdd);
  ui.addSaveButton.addEventListener("click", saveAdd);
  ui.addCancel.addEventListener("click", () => { if (!state.saving) hideSubforms(); });
  for (const input of [ui.addCount, ui.addInterval]) input.addEventListener("input", () => { state.addPreview = null; ui.addPreviewBox.hidden = true; ui.addSaveButton.disabled = true; });
  ui.retimeButton.addEventListener("click", openRetimeForm);
  ui.retimePreviewButton.addEventListener("click", previewRetime);
  ui.retimeSaveButton.addEventListener("click", saveRetime);
  ui.retimeCancel.addEventListener("click", () => { if (!state.saving) hideSubforms(); });
  ui.change.addEventListener("change", () => { state.retimePreview = null; ui.retimePreviewBox.hidden = true; ui.retimeSaveButton.disabled = true; });
  ui.deleteButton.addEventListener("click", deleteWaiting);
  ui.printAllButton.addEventListener("click", () => printGroups(shownEvent(), null));
  ui.assignGroup.addEventListener("change", fillPlaceOptions);
  ui.assignSave.addEventListener("click", saveAssignment);
  ui.assignCancel.addEventListener("click", () => { if (!state.saving) closeAssignment(); });
  ui.assignGoTo.addEventListener("click", () => {
    closeAssignment();
    document.querySelector('header nav [data-view="events"]')?.click();
    document.querySelector('.events-menu [data-event-panel="startGroups"]')?.click();
  });
  ui.dialog.addEventListener("cancel", (event) => {
    event.preventDefault();
    if (!state.saving) closeAssignment();
  });
  ui.printButton.addEventListener("click", openPrintDialog);
  ui.printBack.addEventListener("click", leavePrint);

  // The page's announcements come several in a row (the restore resets and fills the event
  // form and then announces the participants and the event context): the view is refreshed
  // once after them, when the task that sent them is done, from the state they leave. After a
  // fill of the event form that refresh first looks whether the form asks for the creation form.
  let refreshQueued = false;
  let setupCheckQueued = false;
  function refreshAfterAnnouncements() {
    if (refreshQueued) return;
    refreshQueued = true;
    queueMicrotask(() => {
      refreshQueued = false;
      if (setupCheckQueued) {
        setupCheckQueued = false;
        if (enterSetupAfterFill()) return;
      }
      refresh();
    });
  }
  // Filling the event form resets it first and then sets its parts, "Startlag" among them, with
  // no change event: once the fill is done, a form showing "Ja" gets the creation form (and the
  // view is refreshed with it).
  function enterSetupAfterFill() {
    if (state.setup || !document.getElementById("eventStartGroupsYes")?.checked) return false;
    const loaded = textOf(names.read("loadedEventId"));
    const saved = findEvent(loaded);
    enterSetup(saved && eventUsesStartGroups(saved) ? loaded : "");
    return true;
  }
  for (const name of [events.participantsChanged, events.eventContextChanged]) {
    window.addEventListener(name, refreshAfterAnnouncements);
  }
  // The event form: "Startlag" set to "Ja" brings the creation form into it; a saved event
  // with start groups keeps it there for that event.
  document.addEventListener("change", (event) => {
    const target = event.target;
    if (target && target.name === "eventStartGroups") {
      if (target.value === "ja" && target.checked) enterSetup("");
      else if (target.value === "nei" && target.checked) { leaveSetup(); refresh(); }
    } else if (state.setup && !state.setup.eventId && target && ["eventDateInput", "eventTimeInput", "eventTypeChoice"].includes(target.id)) {
      resetForm();
      refresh();
    }
  });
  window.addEventListener(events.eventFormReset, () => {
    leaveSetup();
    setupCheckQueued = true;
    refreshAfterAnnouncements();
  });
  window.addEventListener(events.eventSaved, (event) => {
    const saved = findEvent(event.detail && event.detail.id);
    if (saved && eventUsesStartGroups(saved)) enterSetup(saved.id);
    else refresh();
  });
  window.addEventListener(events.eventPanelChanged, (event) => {
    if (!event.detail || event.detail.panelId !== "createEvent") leaveSetup();
    refresh();
  });
  for (const navButton of document.querySelectorAll("header nav [data-view]")) {
    navButton.addEventListener("click", () => {
      if (navButton.dataset.view !== "events") leaveSetup();
      refresh();
    });
  }
  document.getElementById("eventNumber")?.addEventListener("change", () => refresh());
  window.setInterval(tick, 1000);
  Promise.resolve(names.read("quorvalindeStateReady")).then(() => { resetForm(); refresh(); }, () => refresh());

  // ---- The service -----------------------------------------------------------------------

  const cleanText = (value) => textOf(value).replace(/[\u0000-\u001f\u007f-\u009f]/g, " ").slice(0, 240);

  function startListSnapshot(eventOrId) {
    const event = isPlainObject(eventOrId) ? eventOrId : findEvent(eventOrId);
    if (!event) return { groups: [], activeRegistrations: 0 };
    const entries = rules().uniqueStartEntries(entriesOf(event), baselineKnown());
    const groups = groupsOf(event);
    const known = new Map(groups.map((group) => [Number(group.number), group]));
    const type = textOf(names.call("stevneEventTypeId", event));
    const publicIds = type === "field" || type === "classifying-field";
    let finishedSoFar = 0;
    const lastOrder = new Map();
    const participants = new Map(groups.map((group) => [Number(group.number), []]));
    for (const entry of entries) {
      const { record } = entry;
      const group = known.get(Number(record.startGroup));
      const place = Number(record.startPlace);
      if (entry.finished) finishedSoFar += 1;
      if (!group || !Number.isInteger(place) || place < 1) continue;
      if (entry.finished) lastOrder.set(Number(group.number), finishedSoFar);
      const exercise = rules().entryExercise(record);
      const classOf = names.read("stevneClassForRecord");
      const skillClass = textOf((typeof classOf === "function" ? classOf({ ...record, exercise }) : "") || record.skillClass);
      const choices = isPlainObject(record.championshipEntry) ? record.championshipEntry : {};
      const participant = { position: place, label: rules().placeLabel(place, group.twoPulses), name: cleanText(record.name),
        club: cleanText(record.club), exercise: cleanText(exercise) };
      const id = textOf(record.registrationId);
      if (publicIds && /^[A-Za-z0-9-]{1,64}$/.test(id)) participant.publicAthleteId = id;
      participant.skillClass = cleanText(skillClass);
      participant.championships = [["km", "KM"], ["dm", "DM"], ["nm", "NM"]]
        .filter(([key]) => isPlainObject(choices[key]) && choices[key].participates === true && textOf(choices[key].className))
        .map(([key, kind]) => ({ kind, className: cleanText(choices[key].className) }));
      participant.finished = entry.finished;
      participants.get(Number(group.number)).push(participant);
    }
    const localStart = (start) => {
      const time = new Date(`${textOf(start)}:00`).getTime();
      return Number.isFinite(time) ? time : null;
    };
    return {
      groups: groups.map((group) => ({ number: Number(group.number), start: textOf(group.start), capacity: Number(group.capacity),
        sent: !rules().isWaiting(group), startTimestamp: localStart(group.start), participants: participants.get(Number(group.number)),
        lastResultOrder: lastOrder.get(Number(group.number)) || 0 })),
      activeRegistrations: entries.filter((entry) => !entry.finished).length,
    };
  }

  // The group of a record: its registration's (by id, else by name, shooter id and exercise), else its own.
  function recordGroup(record) {
    const event = findEvent(record.eventId);
    const regs = registrations().filter((item) => isPlainObject(item) && textOf(item.eventId) === textOf(record.eventId));
    const byId = textOf(record.registrationId) ? regs.find((item) => textOf(item.registrationId) === textOf(record.registrationId)) : null;
    const byPerson = byId || regs.find((item) => textOf(item.name) === textOf(record.name) && textOf(item.id) === textOf(record.id)
      && textOf(item.exercise) === textOf(record.exercise));
    const source = byPerson || record;
    return event && isSeated(source) ? findGroup(event, source.startGroup) : null;
  }

  window.stevneStartGroups = Object.freeze({
    isEnabled: (eventId) => eventUsesStartGroups(findEvent(eventId)),
    hasAssignment: (record) => isPlainObject(record) && eventUsesStartGroups(findEvent(record.eventId)) && isSeated(record),
    openAssignment: (record) => openAssignmentDialog(record),
    isEditingRegistration: (id) => Boolean(state.assignment) && textOf(state.assignment.registrationId) === textOf(id),
    startListSnapshot,
    renderResults: (options = {}) => renderResults(options),
    ensureDrawn,
    stayOnResults(result) {
      if (!isPlainObject(result)) return false;
      const event = findEvent(result.eventId);
      const group = event && isSeated(result) ? findGroup(event, result.startGroup) : null;
      if (!group || rules().isWaiting(group)) return false;
      const select = registrationEventSelect();
      if (select && [...select.options].some((option) => option.value === textOf(event.id))) {
        select.value = textOf(event.id);
        select.dispatchEvent(new Event("change", { bubbles: true }));
      }
      return true;
    },
    hasDispatchedParticipants(eventOrId) {
      const event = isPlainObject(eventOrId) ? eventOrId : findEvent(eventOrId);
      if (!event) return false;
      return groupsOf(event).some((group) => !rules().isWaiting(group) && pendingMembers(event, group).length > 0);
    },
    canRecord(record) {
      if (!isPlainObject(record) || !eventUsesStartGroups(findEvent(record.eventId))) return true;
      const group = recordGroup(record);
      if (group && !rules().isWaiting(group)) return true;
      window.alert(texts.mustSend);
      return false;
    },
    sendMegalinkGroup: (eventOrId, number) => sendGroup(isPlainObject(eventOrId) ? eventOrId : findEvent(eventOrId), number, true),
  });
})();
