  // ---- Setting an event up for tablets (the event form) ---------------------------------------
  const setup = { eventId: "", assignments: [], mode: "", lastStatus: "" };
  const sourceSelect = document.getElementById("eventResultSource");
  const editButton = element("button", { type: "button", id: "tabletEdit", className: "secondary tablet-edit", hidden: true, text: "Fordel skiver" });
  if (sourceSelect) sourceSelect.after(editButton);
  const formNote = element("p", { id: "tabletFormNote", className: "note tablet-form-note", role: "status" });
  const saveEventButton = document.getElementById("saveEvent");
  const saveRow = saveEventButton ? saveEventButton.parentElement : null;
  if (saveRow && saveRow.parentElement) saveRow.after(formNote);

  const formTypeId = () => {
    const select = document.getElementById("eventTypeChoice");
    return select ? select.value : "";
  };
  const formMode = () => rules.tabletMode(formTypeId());
  const editedEvent = () => (setup.eventId ? findEvent(setup.eventId) : null);

  function refreshForm() {
    const mode = formMode();
    const edited = editedEvent();
    const chosen = sourceSelect ? sourceSelect.value : "";
    editButton.hidden = !(mode && chosen === "tablet" && !registrationActive(edited));
    editButton.textContent = mode === "field" ? "Fordel hold" : "Fordel skiver";
    let note = "";
    if (mode && chosen === "tablet") {
      const registration = edited && isPlainObject(edited.tabletRegistration) ? edited.tabletRegistration : null;
      if (setup.lastStatus) note = setup.lastStatus;
      else if (registration && registration.active === true) {
        note = registration.published ? "Resultater føres på nettbrett." : "Venter på bekreftelse fra nettbrettserveren. Lokal resultatføring er sperret.";
      } else if (setup.assignments.length) note = `${setup.assignments.length} nettbrett fordelt. Lagre stevnet for å ta i bruk fordelingen.`;
    }
    formNote.textContent = note;
  }

  function fill(event) {
    const record = isPlainObject(event) ? event : null;
    setup.eventId = record ? textOf(record.id) : "";
    const registration = record && isPlainObject(record.tabletRegistration) ? record.tabletRegistration : null;
    setup.assignments = registration && Array.isArray(registration.assignments)
      ? registration.assignments.filter(isPlainObject).map((row) => ({ deviceId: textOf(row.deviceId), from: row.from, to: row.to })) : [];
    setup.mode = modeOf(record) || formMode();
    refreshForm();
  }

  // ---- The distribution dialog ----
  const dialogTitle = element("h3", { id: "tabletAssignmentTitle" });
  const dialogHint = element("p", { className: "note" });
  const countSelect = element("select", { id: "tabletCount" });
  const dialogRows = element("div", { className: "tablet-assignment-rows" });
  const dialogError = element("p", { className: "tablet-assignment-error", role: "alert" });
  const cancelButton = element("button", { type: "button", className: "secondary", text: "Avbryt" });
  const applyButton = element("button", { type: "button", className: "primary", text: "Bruk fordeling" });
  const dialog = element("dialog", { id: "tabletAssignmentDialog", className: "tablet-assignment-dialog", "aria-labelledby": "tabletAssignmentTitle" }, [
    dialogTitle, dialogHint,
    element("label", { className: "tablet-count", htmlFor: "tabletCount" }, ["Antall nettbrett", countSelect]),
    dialogRows, dialogError,
    element("div", { className: "tablet-assignment-buttons" }, [cancelButton, applyButton]),
  ]);
  document.body.append(dialog);
  let dialogMode = "";

  function dialogSpan() {
    const edited = editedEvent();
    if (dialogMode === "field") return rules.assignmentSpan(edited || {}, "field");
    return rules.assignmentSpan(edited || {}, "hurtig");
  }

  function drawDialogRows() {
    const approved = approvedDevices();
    const count = Number(countSelect.value) || 0;
    const unit = dialogMode === "field" ? "hold" : "skive";
    const span = dialogSpan();
    const limit = dialogMode === "field" ? span : 100;
    const previous = [...dialogRows.children].map((row) => ({
      deviceId: row.querySelector("select").value, from: row.querySelectorAll("input")[0].value, to: row.querySelectorAll("input")[1].value,
    }));
    const rows = [];
    for (let index = 0; index < count; index += 1) {
      const preset = previous[index] || setup.assignments[index]
        || { deviceId: approved[index] ? textOf(approved[index].id) : "", from: index === 0 ? 1 : "", to: count === 1 && span ? span : "" };
      const device = element("select", { "aria-label": "Nettbrett" }, [element("option", { value: "", text: "Velg nettbrett" }),
        ...approved.map((entry) => element("option", { value: textOf(entry.id), text: textOf(entry.name) }))]);
      device.value = textOf(preset.deviceId);
      const from = element("input", { type: "number", min: 1, max: limit, step: 1, value: textOf(preset.from) });
      const to = element("input", { type: "number", min: 1, max: limit, step: 1, value: textOf(preset.to) });
      rows.push(element("div", { className: "tablet-assignment-row" }, [
        element("label", {}, ["Nettbrett", device]), element("label", {}, [`Fra ${unit}`, from]), element("label", {}, [`Til ${unit}`, to]),
      ]));
    }
    dialogRows.replaceChildren(...rows);
  }

  function drawDialog() {
    const approved = approvedDevices();
    const max = Math.min(10, approved.length);
    const preset = Math.max(1, Math.min(max, setup.assignments.length || 1));
    countSelect.replaceChildren(...Array.from({ length: max }, (_, index) => element("option", { value: String(index + 1), text: String(index + 1) })));
    countSelect.value = String(preset);
    countSelect.disabled = max === 0;
    dialogHint.textContent = approved.length ? "Fordelingen gjelder alle startlag i stevnet." : "Registrer et nettbrett under Innstillinger → Nettbrett først.";
    applyButton.disabled = approved.length === 0;
    dialogRows.replaceChildren();
    drawDialogRows();
  }

  async function openDialog() {
    dialogMode = formMode();
    dialogTitle.textContent = dialogMode === "field" ? "Fordel hold på nettbrett" : "Fordel skiver på nettbrett";
    dialogError.textContent = "";
    drawDialog();
    if (!dialog.open) dialog.showModal();
    try {
      await refreshDevices();
      drawDialog();
    } catch (failure) {
      dialogError.textContent = failureText(failure);
    }
  }

  function closeDialog() {
    if (dialog.open) dialog.close();
  }
  dialog.addEventListener("close", () => {
    if (!setup.assignments.length && sourceSelect && sourceSelect.value === "tablet") {
      sourceSelect.value = "manual";
      sourceSelect.dispatchEvent(new Event("change", { bubbles: true }));
    }
    refreshForm();
  });
  cancelButton.addEventListener("click", closeDialog);
  countSelect.addEventListener("change", drawDialogRows);
  applyButton.addEventListener("click", () => {
    const rows = [...dialogRows.children].map((row) => {
      const [from, to] = row.querySelectorAll("input");
      return { deviceId: row.querySelector("select").value, from: Number(from.value === "" ? NaN : from.value), to: Number(to.value === "" ? NaN : to.value) };
    });
    const refusal = rules.validate(rows, dialogSpan(), dialogMode, approvedDevices().map((device) => textOf(device.id)));
    if (refusal) {
      dialogError.textContent = refusal;
      return;
    }
    setup.assignments = rows;
    setup.mode = dialogMode;
    closeDialog();
  });
  editButton.addEventListener("click", openDialog);
  if (sourceSelect) {
    sourceSelect.addEventListener("change", () => {
      if (sourceSelect.value === "tablet" && formMode() && !registrationActive(editedEvent()) && !dialog.open) openDialog();
      refreshForm();
    });
  }
  document.addEventListener("change", (event) => {
    if (!(event.target instanceof Element) || event.target.id !== "eventTypeChoice") return;
    const mode = formMode();
    if (!registrationActive(editedEvent()) && mode !== setup.mode) {
      setup.assignments = [];
      if (sourceSelect && sourceSelect.value === "tablet") {
        sourceSelect.value = "manual";
        sourceSelect.dispatchEvent(new Event("change", { bubbles: true }));
      }
    }
    setup.mode = mode;
    refreshForm();
  });
  window.addEventListener(events.eventFormReset, () => {
    setup.eventId = "";
    setup.assignments = [];
    setup.mode = "";
    setup.lastStatus = "";
    refreshForm();
  });

  const showSaveError = (message) => {
    if (names.present("stevneShowEventSaveError")) names.call("stevneShowEventSaveError", message);
    else window.alert(message);
    return null;
  };

  // The field limits a tablet can take: every maximum of the profiles within the hold count 0 to 6.
  function fieldLimitsFit(snapshot) {
    if (!isPlainObject(snapshot)) return true;
    const holds = Number(snapshot.holdCount) || 10;
    for (const profile of ["standard", "special", "magnum"]) {
      const values = isPlainObject(snapshot[profile]) ? snapshot[profile] : {};
      for (const key of ["hits", "targets", "zones"]) {
        const limits = Array.isArray(values[key]) ? values[key].slice(0, holds) : [];
        if (limits.some((value) => Number(value) > 6 || Number(value) < 0)) return false;
      }
    }
    return true;
  }

  // The tablet part of the event being saved, {tabletRegistration}, or null after showing why not.
  function read(event, course, isActive, startGroups) {
    const existingEvent = isPlainObject(event) ? event : {};
    const type = isPlainObject(course) && course.courseTemplate !== undefined ? course.courseTemplate : existingEvent.courseTemplate;
    const mode = rules.tabletMode(type);
    if (!mode) return showSaveError("Nettbrettregistrering er tilgjengelig for Hurtig og Felt.");
    const existing = isPlainObject(existingEvent.tabletRegistration) ? existingEvent.tabletRegistration : null;
    if (existing && existing.active === true && !isActive) return { tabletRegistration: existing };
    const session = onlineSession();
    const account = accountOf(session);
    if (!session || !account || (deviceState.account && deviceState.account !== account)
      || (existing && textOf(existing.accountId) && textOf(existing.accountId) !== account)) {
      return showSaveError("Kontroller klubbinnloggingen og nettbrettene under Innstillinger → Nettbrett.");
    }
    const snapshot = isPlainObject(course) && course.courseSnapshot !== undefined ? course.courseSnapshot : existingEvent.courseSnapshot;
    if (mode === "field" && !fieldLimitsFit(snapshot)) {
      return showSaveError("Nettbrettregistrering i Felt krever at maksverdiene i løypa er mellom 0 og 6.");
    }
    const span = mode === "field" ? rules.assignmentSpan({ courseSnapshot: snapshot }, "field")
      : rules.assignmentSpan({ startGroups: existingEvent.startGroups }, "hurtig");
    const approved = deviceState.account === account ? approvedDevices().map((device) => textOf(device.id)) : null;
    const refusal = rules.validate(setup.assignments, span, mode, approved);
    if (refusal) return showSaveError(refusal);
    if (!startGroups) return showSaveError("Velg Ja under Startlag for nettbrettregistrering.");
    const registration = { ...(existing || {}) };
    registration.assignments = setup.assignments.map((row) => ({ deviceId: textOf(row.deviceId), from: Number(row.from), to: Number(row.to) }));
    registration.active = existing ? existing.active === true : false;
    registration.accountId = account;
    registration.owner = existing && textOf(existing.owner) ? textOf(existing.owner) : crypto.randomUUID();
    return { tabletRegistration: registration };
  }

  function mayRecord(id, showError = (message) => window.alert(message)) {
    if (registrationActive(findEvent(id))) {
      showError("Resultater føres på nettbrett for dette stevnet.");
      return false;
    }
    return true;
  }
  const active = (event) => registrationActive(eventOfArgument(event));
  const supports = (type) => Boolean(rules.tabletMode(type));

  // ---- The notes of "Registrer resultat" ----
  const resultsView = document.getElementById("results");
  const resultNote = element("p", { id: "tabletResultNote", className: "note tablet-result-note", role: "status", hidden: true });
  const receiptMessage = element("p", { role: "status" });
  const openAccountButton = element("button", { type: "button", className: "secondary", text: "Åpne Konto", hidden: true });
  const receiptNotice = element("div", { id: "tabletReceiptNotice", className: "tablet-receipt-notice", hidden: true }, [receiptMessage, openAccountButton]);
  const resultsIntro = resultsView ? resultsView.querySelector(".intro") : null;
  if (resultsIntro) resultsIntro.after(resultNote, receiptNotice);
  openAccountButton.addEventListener("click", () => {
    const nav = document.querySelector('header nav [data-view="settings"]');
    if (nav) nav.click();
    const entry = names.read("accountSettingsButton");
    if (entry && typeof entry.click === "function") entry.click();
  });

  const chosenRegistrationEvent = () => {
    const select = document.getElementById("eventNumber");
    return select ? findEvent(select.value) : null;
  };
  function refreshResultNote() {
    const event = chosenRegistrationEvent();
    if (!registrationActive(event)) {
      resultNote.hidden = true;
      resultNote.textContent = "";
      return;
    }
    resultNote.hidden = false;
    resultNote.textContent = modeOf(event) === "field"
      ? "Resultater føres på nettbrett. Utvid et startlag for å se hold, status og jurymerknader."
      : "Resultater føres på nettbrett. Utvid et startlag for å se serier, poeng og status.";
  }

  function refreshReceiptNotice() {
    refreshResultNote();
    const served = list("eventDatabase").filter((event) => isPlainObject(event) && event.active === true && !event.completed
      && registrationActive(event));
    let message = "";
    let accountButton = false;
    const session = currentSession();
    if (served.length) {
      if (navigator.onLine === false) message = "Nettbrettmottaket venter på internettforbindelse.";
      else if (!onlineSession()) {
        message = "Nettbrettmottaket er satt på pause. Logg inn på nett med klubbkontoen for å hente nye resultater.";
        accountButton = true;
      } else if (served.some((event) => textOf(event.tabletRegistration.accountId) !== accountOf(session))) {
        message = "Bruk klubbkontoen som aktiverte nettbrettregistreringen for å hente resultater fra alle stevnene.";
        accountButton = true;
      } else if (setup.lastStatus) message = `Kunne ikke hente nettbrettresultater. ${setup.lastStatus}`;
    }
    receiptNotice.hidden = !message;
    receiptMessage.textContent = message;
    openAccountButton.hidden = !(accountButton && navigator.onLine !== false);
  }
  window.addEventListener(events.participantsChanged, refreshReceiptNotice);
  window.addEventListener("offline", refreshReceiptNotice);
  document.addEventListener("change", (event) => {
    if (event.target instanceof Element && event.target.id === "eventNumber") refreshResultNote();
  });
