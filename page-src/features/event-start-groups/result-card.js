  // The start groups' part: the result view's card "Startlag" (a section of outputs/event-start-groups.js, put into it when
  // the program is built; it shares the script's scope).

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
