  // The start groups' part: the names it takes, its texts and the page state the surfaces share (a section of outputs/event-start-groups.js, put into it when
  // the program is built; it shares the script's scope).

  const names = quorvalindePage.takes("event-start-groups.js", [
    "eventDatabase", "ensureEventWritable", "isEventReadOnly", "eventNumberText", "eventExercises", "fieldExercises",
    "stevneEventTypeId", "registrationDatabase", "persistRegistrations", "persistEvents", "renderActiveRegistrations",
    "askRemoveRegistration", "openRegistrationResult", "quorvalindePersistSqliteState", "quorvalindeStateReady",
    "startGroupRules", "drafts", "finalizedResults", "stevneLiveScoreboard", "stevneMegalink", "stevneTablet",
    "stevneResultSource", "stevnePcSyncStorage", "stevneClassForRecord", "loadDraft", "currentResult", "activeExercise",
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
