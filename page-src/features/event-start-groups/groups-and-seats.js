  // The start groups' part: adding, re-timing and deleting groups, and the seats (a section of outputs/event-start-groups.js, put into it when
  // the program is built; it shares the script's scope).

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
    const storage = names.read("stevnePcSyncStorage");
    const meta = storage && typeof storage.meta === "function" ? storage.meta() : null;
    const baseline = isPlainObject(meta) && isPlainObject(meta.baseline) ? meta.baseline : null;
    return (table, id) => Boolean(baseline && isPlainObject(baseline[table]) && baseline[table][id] !== undefined);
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
