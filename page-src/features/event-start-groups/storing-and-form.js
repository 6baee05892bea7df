  // The start groups' part: storing a change (undone exactly when the write fails) and the form "Opprett startlag" (a section of outputs/event-start-groups.js, put into it when
  // the program is built; it shares the script's scope).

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
