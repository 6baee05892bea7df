  // The start groups' part: refreshing and wiring the views to the page (a section of outputs/event-start-groups.js, put into it when
  // the program is built; it shares the script's scope).

  // ---- Refreshing ------------------------------------------------------------------------

  // The view stands in three views of the page: the panel "Startlag" and the event form's
  // creation form (Stevne), the start list and its notices (Påmelding) and the card "Startlag"
  // (Registrer resultat). While none of them is shown (as while the page starts on "start"), a
  // refresh only waits: the first of them shown draws the view once, from the state of that
  // moment, however often a refresh was asked for meanwhile. A reader of the view's markup
  // while it may be hidden asks stevneStartGroups.ensureDrawn() first.
  const placeViews = ["events", "registration", "results"].map((id) => document.getElementById(id)).filter(Boolean);
  const viewDrawing = names.call("shownDrawing", placeViews, drawView);
  // Within the view, the group table and the panel's lists are drawn where they are seen: the
  // panel stands in the view Stevne, its group table also in Påmelding's start list (shown only
  // while the chosen event uses start groups). A refresh while their place is hidden (a finalize,
  // which goes on to Påmelding) draws them once it is shown.
  const eventsView = document.getElementById("events");
  let groupTableInStartList = false;
  const groupTableDrawing = names.call("shownDrawing", [eventsView, ui.startListHome],
    () => drawGroupTable(shownEvent(), { toggle: groupTableInStartList }));
  const panelListsDrawing = names.call("shownDrawing", eventsView, () => {
    drawEntries(shownEvent());
    drawClosed();
  });
  function refresh() {
    viewDrawing.request();
  }
  function ensureDrawn() {
    viewDrawing.ensure();
    groupTableDrawing.ensure();
    panelListsDrawing.ensure();
  }

  function drawView() {
    const active = chooseShownEvent();
    const event = shownEvent();
    drawEventSelect(active);
    ui.empty.hidden = active.length > 0;
    ui.work.hidden = !active.length;
    const inSetup = placeSetup();
    groupTableInStartList = !inSetup && placeStartList();
    groupTableDrawing.request();
    panelListsDrawing.request();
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
