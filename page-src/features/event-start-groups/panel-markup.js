  // The start groups' part: the panel's markup and its messages (a section of outputs/event-start-groups.js, put into it when
  // the program is built; it shares the script's scope).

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
