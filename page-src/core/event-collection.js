// The page's event collection: the events in register order (`eventDatabase`), the active
// event (`activeEventId`), the shared questions other features ask about an event (which is
// active, whether it may still change, how it is labelled), the two web-storage mirrors and
// the refresh of everything that shows the active event, which ends with the DOM event
// `quorvalinde-event-context-changed`. The database copy is kept by the persistence script.
// "Velg stevne" and "Maks antall aktive stevner" are written to the database as soon as they
// change; a change the database refuses is taken back and the user is told.
// Publishes: eventDatabase, activeEventId, setActiveEventId (the one way other scripts change
//   it), activeEvent, eventNumberText, eventResultLabel,
//   isEventLocked, isEventReadOnly, ensureEventWritable, activeEvents, persistEvents,
//   updateEventChoices, updateEventPresentation, storeEventChange.
const eventCollectionNames = quorvalindePage.takes("core/event-collection.js", [
  "quorvalindeStateLoaded", "quorvalindePersistSqliteState", "quorvalindeRefreshResultBoard",
  "organizerInitials", "renderActiveRegistrations", "renderRecentResults", "renderResultBoard",
  "updateParticipantCounts", "renderEventRegistry", "sqliteWritesRefusal",
]);

const eventsMirrorKey = "quorvalinde-events-v1";
const activeEventMirrorKey = "quorvalinde-active-event-v1";
const eventReadOnlyMessage = "Stevnet er sluttført, lukket eller arkivert. Påmeldinger og resultater kan ikke endres. "
  + "Gjenåpne stevnet først dersom det skal korrigeres.";
const eventStillLoadingMessage = "Vent til lokale data er ferdig lastet før du gjør endringer.";
// Elements of the result display's header that show the organizer and the active event.
const eventPresentationIds = {
  clubLogo: "displayClubLogo",
  organizerName: "displayOrganizerName",
  organizerContact: "displayOrganizerContact",
  eventName: "displayEventName",
  eventDateTime: "displayEventDateTime",
  eventPlace: "displayEventPlace",
  eventLeader: "displayEventLeader",
};

// The mirrored events, normalised: names from the legacy `title`, empty organizer and time,
// and in an old list without `active` flags the first event active.
function readMirroredEvents() {
  const stored = quorvalindePage.readStored(eventsMirrorKey, [], Array.isArray);
  return stored.filter(quorvalindePage.isPlainObject).map((record, index) => Object.assign(record, {
    internalName: quorvalindePage.textOf(record.internalName || record.title),
    externalName: quorvalindePage.textOf(record.externalName || record.title),
    organizer: quorvalindePage.textOf(record.organizer),
    time: quorvalindePage.textOf(record.time),
    active: "active" in record ? Boolean(record.active) : index === 0,
  }));
}

const eventDatabase = readMirroredEvents();

let activeEventId = (() => {
  const stored = quorvalindePage.readStoredText(activeEventMirrorKey);
  const firstActive = eventDatabase.find((event) => event.active === true);
  const chosen = stored || (firstActive ? quorvalindePage.textOf(firstActive.id) : "");
  const named = eventDatabase.find((event) => quorvalindePage.textOf(event.id) === chosen);
  if (named && named.active === true) return chosen;
  return firstActive ? quorvalindePage.textOf(firstActive.id) : "";
})();

// Makes `id` (as text) the active event's id; nothing else is redrawn or stored.
function setActiveEventId(id) {
  activeEventId = quorvalindePage.textOf(id);
}

function findEvent(id) {
  const wanted = quorvalindePage.textOf(id);
  return eventDatabase.find((event) => quorvalindePage.isPlainObject(event) && quorvalindePage.textOf(event.id) === wanted);
}

function activeEvent() {
  return findEvent(activeEventId) || {
    id: "", internalName: "", externalName: "", date: "", time: "", type: "", organizer: "",
    description: "", place: "", responsible: "", judges: "", jury: "", active: false,
  };
}

function eventDisplayName(event, fallback) {
  return quorvalindePage.textOf(event.externalName) || quorvalindePage.textOf(event.internalName) || fallback;
}

function eventNumberText(id) {
  const event = findEvent(id);
  return event && event.localEvent ? "Internt stevne" : `Stevnenummer ${quorvalindePage.textOf(id)}`;
}

function eventResultLabel(event) {
  const record = quorvalindePage.isPlainObject(event) ? event : {};
  const name = eventDisplayName(record, "Uten navn");
  return quorvalindePage.textOf(record.id) ? `${name} · ${eventNumberText(record.id)}` : name;
}

function isEventLocked(id) {
  const event = findEvent(id);
  return Boolean(event && (event.closed || event.archived));
}

function isEventReadOnly(id) {
  const event = findEvent(id);
  return Boolean(event && (event.completed || event.closed || event.archived));
}

function ensureEventWritable(id, showError = (message) => window.alert(message)) {
  if (!eventCollectionNames.read("quorvalindeStateLoaded")) {
    showError(eventStillLoadingMessage);
    return false;
  }
  // A page whose stored data could not be read keeps nothing: it refuses edits for good.
  const refusal = eventCollectionNames.call("sqliteWritesRefusal");
  if (refusal) {
    showError(refusal);
    return false;
  }
  if (isEventReadOnly(id)) {
    showError(eventReadOnlyMessage);
    return false;
  }
  return true;
}

function activeEvents() {
  return eventDatabase.filter((event) => quorvalindePage.isPlainObject(event) && event.active === true && !isEventLocked(event.id));
}

function persistEvents() {
  // Full storage drops a copy: the database stays the authoritative one.
  quorvalindePage.writeStored(eventsMirrorKey, eventDatabase);
  quorvalindePage.writeStoredText(activeEventMirrorKey, String(activeEventId));
}

function updateEventChoices() {
  const selectable = activeEvents();
  const before = activeEventId;
  if (!selectable.some((event) => quorvalindePage.textOf(event.id) === activeEventId)) {
    activeEventId = selectable.length ? quorvalindePage.textOf(selectable[0].id) : "";
  }
  const select = document.getElementById("eventNumber");
  if (select) {
    const options = selectable.map((event) => {
      const option = document.createElement("option");
      const name = eventDisplayName(event, "Uten navn");
      option.value = quorvalindePage.textOf(event.id);
      option.dataset.slot = name;
      option.textContent = `${name} · ${eventNumberText(event.id)}${event.completed ? " · Sluttført" : ""}`;
      return option;
    });
    select.replaceChildren(...options);
    select.value = activeEventId;
  }
  if (activeEventId !== before) persistEvents();
}

function eventOrganizerInitials(name) {
  if (eventCollectionNames.present("organizerInitials")) return eventCollectionNames.call("organizerInitials", name);
  const letters = quorvalindePage.textOf(name).trim().split(/\s+/).filter(Boolean).slice(0, 3).map((word) => word[0]);
  return letters.length ? letters.join("").toLocaleUpperCase("nb-NO") : "—";
}

function setEventPresentationText(id, text) {
  const element = document.getElementById(id);
  if (element) element.textContent = text;
}

function updateEventPresentation() {
  updateEventChoices();
  const event = activeEvent();
  const hasEvent = Boolean(findEvent(activeEventId));
  const eventName = eventDisplayName(event, "Ingen aktivt stevne");
  const dateTime = [quorvalindePage.textOf(event.date), quorvalindePage.textOf(event.time)].filter(Boolean).join(" · ");
  const organizer = quorvalindePage.textOf(event.organizer);

  const eyebrow = document.querySelector("#registration > .eyebrow");
  if (eyebrow) eyebrow.textContent = hasEvent ? `Stevne ${quorvalindePage.textOf(event.id)} · ${eventName}` : "Ingen aktivt stevne valgt";
  const ids = eventPresentationIds;
  setEventPresentationText(ids.clubLogo, organizer ? eventOrganizerInitials(organizer) : "—");
  setEventPresentationText(ids.organizerName, organizer || "Arrangør ikke angitt");
  setEventPresentationText(ids.organizerContact,
    organizer ? "Kontaktopplysninger legges inn senere" : "Opprett eller velg et aktivt stevne");
  setEventPresentationText(ids.eventName, hasEvent ? `${eventName} · ${eventNumberText(event.id)}` : "Ingen aktivt stevne");
  setEventPresentationText(ids.eventDateTime, dateTime || "Dato ikke angitt");
  setEventPresentationText(ids.eventPlace, quorvalindePage.textOf(event.place) || "Sted ikke angitt");
  setEventPresentationText(ids.eventLeader, `Stevneleder: ${quorvalindePage.textOf(event.responsible) || "Ikke angitt"}`);

  // Features that show the active event; each is present only once its script has loaded.
  for (const renderer of ["renderActiveRegistrations", "renderRecentResults", "renderResultBoard",
    "updateParticipantCounts", "renderEventRegistry"]) {
    eventCollectionNames.call(renderer);
  }
  quorvalindePage.announce(quorvalindePage.events.eventContextChanged);
}

// The maximum of active events stored with the course configuration, applied at start.
(function applyStoredEventCount() {
  const stored = quorvalindePage.storedSetting("quorvalinde-course-config-v1").read(null,
    (value) => value === null || quorvalindePage.isPlainObject(value));
  const input = document.getElementById("eventCount");
  if (!stored || !stored.eventCount || !input) return;
  input.value = String(quorvalindePage.limitEventCount(stored.eventCount, 3));
  updateEventChoices();
})();

// The events are stored in the database's event rows, the active event and "Maks antall aktive
// stevner" with its settings. A load clears the demo publications of the loaded events, takes
// the active event from the stored id (else the first active event), and once everything else
// is restored sets the stored maximum (order 140) and draws what shows the active event
// (order 160).
quorvalindePage.registerStored({
  order: 90,
  table: "events",
  list: () => eventDatabase,
  settings: {
    activeEventId: { at: 40, read: () => quorvalindePage.textOf(activeEventId) },
    eventCount: {
      at: 140,
      read() {
        const input = document.getElementById("eventCount");
        const count = Number(input ? input.value : NaN);
        return Number.isFinite(count) && count !== 0 ? count : 1;
      },
    },
  },
  restore({ settings, changed }) {
    for (const event of eventDatabase) {
      const publication = quorvalindePage.isPlainObject(event) ? event.livePublication : null;
      if (quorvalindePage.isPlainObject(publication) && publication.demo) {
        event.livePublication = null;
        event.liveEnabled = false;
        changed.add(event);
      }
    }
    const firstActive = eventDatabase.find((event) => quorvalindePage.isPlainObject(event) && event.active === true);
    setActiveEventId(quorvalindePage.textOf(settings.activeEventId) || (firstActive ? quorvalindePage.textOf(firstActive.id) : ""));
    persistEvents();
  },
  // Synced events that no longer hold the active one leave no event active.
  afterSync(state) {
    const active = quorvalindePage.textOf(state.settings.activeEventId);
    if (active !== "" && !state.events.some((event) => quorvalindePage.textOf(event && event.id) === active)) {
      state.settings.activeEventId = "";
    }
  },
});
quorvalindePage.registerStored({
  order: 140,
  restore({ settings }) {
    if (!settings.eventCount) return;
    const input = document.getElementById("eventCount");
    if (input) input.value = String(quorvalindePage.limitEventCount(settings.eventCount, 1));
  },
});
// The event presentation draws the active events' registrations, recent results, result board
// (published with its counts) and event register from the restored state.
quorvalindePage.registerStored({ order: 160, restore: () => updateEventPresentation() });

// Sends what was just changed on the page to the database and waits for its answer: null when
// it is stored, else the text to show, "{refused} fordi den lokale databasen ikke tok imot
// endringen…". `changed` names the records changed in place (as the persistence script takes
// them; added, removed and replaced records and the settings are found without it). A refused
// change is undone by `undo` at once, before any write queued after it looks at the page, so
// that no later write sends it again.
async function storeEventChange(changed, undo, refused) {
  try {
    await eventCollectionNames.call("quorvalindePersistSqliteState", { throwOnError: true, changed });
    return null;
  } catch (failure) {
    undo();
    console.warn(`${refused}: den lokale databasen tok ikke imot endringen.`, failure);
    const reason = quorvalindePage.textOf(failure && typeof failure.message === "string" ? failure.message : failure)
      .trim().replace(/[.\s]+$/, "");
    return `${refused} fordi den lokale databasen ikke tok imot endringen${reason ? `: ${reason}` : ""}. Prøv igjen.`;
  }
}

// A setting of this script that is written as soon as it changes. `show(value)` puts a value on
// the page. A refused change goes back to the value before it, unless the setting has changed
// again meanwhile: the later change, still waiting for its own answer, then goes back to where
// the refused one started should it be refused too.
function eventSettingWrites(current, show, refused) {
  const waiting = [];
  return function written(before) {
    const entry = { before, value: current() };
    waiting.push(entry);
    storeEventChange([], () => {
      const at = waiting.indexOf(entry);
      waiting.splice(at, 1);
      if (at < waiting.length) waiting[at].before = entry.before;
      else if (current() === entry.value) show(entry.before);
    }, refused).then((text) => {
      if (!text) waiting.splice(waiting.indexOf(entry), 1);
      else window.alert(text);
    });
  };
}

const eventChoiceWritten = eventSettingWrites(() => activeEventId, (id) => {
  activeEventId = id;
  persistEvents();
  updateEventPresentation();
}, "Valget av stevne er ikke lagret");

// The value "Maks antall aktive stevner" had before its change: the one the page set or the
// user last changed it to, or, when a script set it since, what it held as it took the focus.
let eventCountBefore = null;
const eventCountInput = () => document.getElementById("eventCount");
const eventCountWritten = eventSettingWrites(() => eventCountInput().value, (value) => {
  eventCountInput().value = value;
  eventCountBefore = value;
  updateEventChoices();
  eventCollectionNames.call("quorvalindeRefreshResultBoard");
}, "«Maks antall aktive stevner» er ikke endret");

// "Velg stevne" and "Maks antall aktive stevner"; listened to on the document, since the
// registration view may build its select after this script has run.
document.addEventListener("focusin", (focusEvent) => {
  if (focusEvent.target instanceof Element && focusEvent.target.id === "eventCount") eventCountBefore = focusEvent.target.value;
});
document.addEventListener("change", (changeEvent) => {
  const target = changeEvent.target;
  if (!(target instanceof Element)) return;
  if (target.id === "eventNumber") {
    const before = activeEventId;
    activeEventId = target.value;
    persistEvents();
    updateEventPresentation();
    eventChoiceWritten(before);
  } else if (target.id === "eventCount") {
    const before = eventCountBefore ?? target.defaultValue;
    eventCountBefore = target.value;
    updateEventChoices();
    eventCollectionNames.call("quorvalindeRefreshResultBoard");
    eventCountWritten(before);
  }
});

updateEventPresentation();
