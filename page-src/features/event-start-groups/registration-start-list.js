  // The start groups' part: the start list on the view Påmelding and its notices (a section of outputs/event-start-groups.js, put into it when
  // the program is built; it shares the script's scope).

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
    // Only a waiting group gets a notice: the events without one are passed over.
    const events = activeStartGroupEvents().filter((event) => eventUsesStartGroups(event) && groupsOf(event).some(rules().isWaiting));
    // The records of these events grouped by event once, and only when an event has such groups:
    // each event's entries are then taken from its own records.
    const ids = new Set(events.map((event) => textOf(event.id)));
    const registrationsByEvent = events.length ? quorvalindePage.recordsByEvent(registrations(), ids) : new Map();
    const resultsByEvent = events.length ? quorvalindePage.recordsByEvent(listOf(names.read("finalizedResults")), ids) : new Map();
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
