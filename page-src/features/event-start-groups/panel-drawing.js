  // The start groups' part: sending a group out, drawing the panel and the closed events' groups (a section of outputs/event-start-groups.js, put into it when
  // the program is built; it shares the script's scope).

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
