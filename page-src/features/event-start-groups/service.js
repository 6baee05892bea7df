  // The start groups' part: the service the other features ask (stevneStartGroups) (a section of outputs/event-start-groups.js, put into it when
  // the program is built; it shares the script's scope).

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
