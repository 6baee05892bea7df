// The page's event collection: the events in register order (`eventDatabase`), the active
// event (`activeEventId`), the shared questions other features ask about an event (which is
// active, whether it may still change, how it is labelled), the two web-storage mirrors and
// the refresh of everything that shows the active event, which ends with the DOM event
// `quorvalinde-event-context-changed`. The database copy is kept by the persistence script.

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

function isEventObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function eventText(value) {
  return value === undefined || value === null ? "" : String(value);
}

// The mirrored events, normalised: names from the legacy `title`, empty organizer and time,
// and in an old list without `active` flags the first event active.
function readMirroredEvents() {
  let stored = [];
  try {
    const parsed = JSON.parse(localStorage.getItem(eventsMirrorKey) ?? "[]");
    if (Array.isArray(parsed)) stored = parsed;
  } catch (_) {
    stored = [];
  }
  return stored.filter(isEventObject).map((record, index) => Object.assign(record, {
    internalName: eventText(record.internalName || record.title),
    externalName: eventText(record.externalName || record.title),
    organizer: eventText(record.organizer),
    time: eventText(record.time),
    active: "active" in record ? Boolean(record.active) : index === 0,
  }));
}

const eventDatabase = readMirroredEvents();

let activeEventId = (() => {
  let stored = null;
  try {
    stored = localStorage.getItem(activeEventMirrorKey);
  } catch (_) {
    stored = null;
  }
  const firstActive = eventDatabase.find((event) => event.active === true);
  const chosen = stored || (firstActive ? eventText(firstActive.id) : "");
  const named = eventDatabase.find((event) => eventText(event.id) === chosen);
  if (named && named.active === true) return chosen;
  return firstActive ? eventText(firstActive.id) : "";
})();

function findEvent(id) {
  const wanted = eventText(id);
  return eventDatabase.find((event) => isEventObject(event) && eventText(event.id) === wanted);
}

function activeEvent() {
  return findEvent(activeEventId) || {
    id: "", internalName: "", externalName: "", date: "", time: "", type: "", organizer: "",
    description: "", place: "", responsible: "", judges: "", jury: "", active: false,
  };
}

function eventDisplayName(event, fallback) {
  return eventText(event.externalName) || eventText(event.internalName) || fallback;
}

function eventNumberText(id) {
  const event = findEvent(id);
  return event && event.localEvent ? "Internt stevne" : `Stevnenummer ${eventText(id)}`;
}

function eventResultLabel(event) {
  const record = isEventObject(event) ? event : {};
  const name = eventDisplayName(record, "Uten navn");
  return eventText(record.id) ? `${name} · ${eventNumberText(record.id)}` : name;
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
  if (!window.quorvalindeStateLoaded) {
    showError(eventStillLoadingMessage);
    return false;
  }
  if (isEventReadOnly(id)) {
    showError(eventReadOnlyMessage);
    return false;
  }
  return true;
}

function activeEvents() {
  return eventDatabase.filter((event) => isEventObject(event) && event.active === true && !isEventLocked(event.id));
}

function persistEvents() {
  try {
    localStorage.setItem(eventsMirrorKey, JSON.stringify(eventDatabase));
    localStorage.setItem(activeEventMirrorKey, activeEventId);
  } catch (_) {
    // Full storage: the database stays the authoritative copy.
  }
}

function updateEventChoices() {
  const selectable = activeEvents();
  const before = activeEventId;
  if (!selectable.some((event) => eventText(event.id) === activeEventId)) {
    activeEventId = selectable.length ? eventText(selectable[0].id) : "";
  }
  const select = document.getElementById("eventNumber");
  if (select) {
    const options = selectable.map((event) => {
      const option = document.createElement("option");
      const name = eventDisplayName(event, "Uten navn");
      option.value = eventText(event.id);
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
  if (typeof organizerInitials === "function") return organizerInitials(name);
  const letters = eventText(name).trim().split(/\s+/).filter(Boolean).slice(0, 3).map((word) => word[0]);
  return letters.length ? letters.join("").toLocaleUpperCase("nb-NO") : "—";
}

function setEventPresentationText(id, text) {
  const element = document.getElementById(id);
  if (element) element.textContent = text;
}

function callEventRenderer(renderer) {
  if (typeof renderer === "function") renderer();
}

function updateEventPresentation() {
  updateEventChoices();
  const event = activeEvent();
  const hasEvent = Boolean(findEvent(activeEventId));
  const eventName = eventDisplayName(event, "Ingen aktivt stevne");
  const dateTime = [eventText(event.date), eventText(event.time)].filter(Boolean).join(" · ");
  const organizer = eventText(event.organizer);

  const eyebrow = document.querySelector("#registration > .eyebrow");
  if (eyebrow) eyebrow.textContent = hasEvent ? `Stevne ${eventText(event.id)} · ${eventName}` : "Ingen aktivt stevne valgt";
  const ids = eventPresentationIds;
  setEventPresentationText(ids.clubLogo, organizer ? eventOrganizerInitials(organizer) : "—");
  setEventPresentationText(ids.organizerName, organizer || "Arrangør ikke angitt");
  setEventPresentationText(ids.organizerContact,
    organizer ? "Kontaktopplysninger legges inn senere" : "Opprett eller velg et aktivt stevne");
  setEventPresentationText(ids.eventName, hasEvent ? `${eventName} · ${eventNumberText(event.id)}` : "Ingen aktivt stevne");
  setEventPresentationText(ids.eventDateTime, dateTime || "Dato ikke angitt");
  setEventPresentationText(ids.eventPlace, eventText(event.place) || "Sted ikke angitt");
  setEventPresentationText(ids.eventLeader, `Stevneleder: ${eventText(event.responsible) || "Ikke angitt"}`);

  // Features that show the active event; each is present only once its script has loaded.
  callEventRenderer(typeof renderActiveRegistrations === "undefined" ? undefined : renderActiveRegistrations);
  callEventRenderer(typeof renderRecentResults === "undefined" ? undefined : renderRecentResults);
  callEventRenderer(typeof renderResultBoard === "undefined" ? undefined : renderResultBoard);
  callEventRenderer(typeof updateParticipantCounts === "undefined" ? undefined : updateParticipantCounts);
  callEventRenderer(typeof renderEventRegistry === "undefined" ? undefined : renderEventRegistry);
  window.dispatchEvent(new Event("quorvalinde-event-context-changed"));
}

// The maximum of active events stored with the course configuration, applied at start.
(function applyStoredEventCount() {
  let stored = null;
  try {
    stored = JSON.parse(localStorage.getItem("quorvalinde-course-config-v1") ?? "null");
  } catch (_) {
    stored = null;
  }
  const input = document.getElementById("eventCount");
  if (!isEventObject(stored) || !stored.eventCount || !input) return;
  const count = Number(stored.eventCount);
  input.value = String(Math.min(10, Math.max(1, Number.isFinite(count) && count > 0 ? count : 3)));
  updateEventChoices();
})();

// "Velg stevne" and "Maks antall aktive stevner"; listened to on the document, since the
// registration view may build its select after this script has run.
document.addEventListener("change", (changeEvent) => {
  const target = changeEvent.target;
  if (!(target instanceof Element)) return;
  if (target.id === "eventNumber") {
    activeEventId = target.value;
    persistEvents();
    updateEventPresentation();
    if (typeof window.quorvalindePersistSqliteState === "function") window.quorvalindePersistSqliteState();
  } else if (target.id === "eventCount") {
    updateEventChoices();
    if (typeof window.quorvalindeRefreshResultBoard === "function") window.quorvalindeRefreshResultBoard();
  }
});

updateEventPresentation();
