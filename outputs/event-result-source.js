// The result source of an event: "Papir / manuell", "Nettbrett" or "Elektronikk · Megalink",
// with the exercise id the same competition has in ML-Leder. Fills the form's row from an
// event, keeps the choices that the type, "Startlag" and the page allow, reads the
// result-source part of the record being saved with its refusals, and answers whether manual
// result entry is allowed for an event.
// Publishes: stevneResultSource {fill, read, refresh, mayRecord, sourceFor} (on window).
(function () {
  "use strict";

  const names = quorvalindePage.takes("event-result-source.js", [
    "eventTypeCatalog", "eventDatabase", "activeEvent", "finalizedResults", "pcSyncMeta", "stevneTablet",
    "stevneShowEventSaveError", "stevneReadEventStartGroups", "fillEventForm", "quorvalindeStateReady",
  ]);
  const { isPlainObject, textOf } = quorvalindePage;
  const eventTypeCatalog = names.read("eventTypeCatalog");
  const eventDatabase = names.read("eventDatabase");
  const isObject = isPlainObject;
  const sources = ["manual", "tablet", "megalink"];
  // The page runs in the desktop program when the command bridge is there.
  const inDesktopShell = quorvalindePage.hasDesktop;

  // The tablet module's answer, or `neutral` while the module is not on the page.
  function askTablet(member, neutral, ...args) {
    const module = names.read("stevneTablet");
    return module && typeof module[member] === "function" ? module[member](...args) : neutral;
  }
  const tablet = {
    fill: (event) => askTablet("fill", undefined, event),
    read: (...args) => askTablet("read", null, ...args),
    supports: (type) => askTablet("supports", false, type) === true,
    mayRecord: (id, showError) => askTablet("mayRecord", true, id, showError),
  };

  const select = document.createElement("select");
  select.id = "eventResultSource";
  for (const [value, text] of [["manual", "Papir / manuell"], ["tablet", "Nettbrett"], ["megalink", "Elektronikk · Megalink"]]) {
    select.append(new Option(text, value));
  }
  const idInput = document.createElement("input");
  Object.assign(idInput, { id: "megalinkEventId", type: "text", maxLength: 32, autocomplete: "off", spellcheck: false });
  idInput.setAttribute("autocapitalize", "off");
  const sourceField = document.createElement("div");
  sourceField.className = "event-type-field";
  const sourceLabel = document.createElement("label");
  sourceLabel.htmlFor = select.id;
  sourceLabel.textContent = "Resultatkilde";
  sourceField.append(sourceLabel, select);
  const idField = document.createElement("div");
  idField.className = "event-type-field";
  const idLabel = document.createElement("label");
  idLabel.htmlFor = idInput.id;
  idLabel.textContent = "Øvelses-ID i ML-Leder";
  idField.append(idLabel, idInput);
  const row = document.createElement("div");
  row.className = "event-result-source-row";
  row.append(sourceField, idField);
  const save = document.getElementById("saveEvent");
  const part = document.querySelector(".event-course-part");
  if (save) save.before(row);
  else if (part) part.lastElementChild.before(row);

  let filledEvent = null;

  const registrationActive = (event) => isObject(event) && isObject(event.tabletRegistration) && event.tabletRegistration.active === true;
  const hasAssignments = (event) => isObject(event) && isObject(event.tabletRegistration)
    && Array.isArray(event.tabletRegistration.assignments) && event.tabletRegistration.assignments.length > 0;
  const hasPreparedStartLists = (event) => isObject(event) && (Array.isArray(event.megalinkExports)
    ? event.megalinkExports.length > 0 : isObject(event.megalinkExports) && Object.keys(event.megalinkExports).length > 0);

  function sourceFor(event) {
    if (registrationActive(event)) return "tablet";
    if (isObject(event) && sources.includes(event.resultSource)) return event.resultSource;
    if (hasAssignments(event)) return "tablet";
    return "manual";
  }

  const chosenTypeId = () => {
    const typeSelect = document.getElementById("eventTypeChoice");
    if (!typeSelect || !typeSelect.value) return "";
    if (typeSelect.value !== "field") return typeSelect.value;
    const classification = document.getElementById("eventFieldClassification");
    return classification && classification.value === "ja" ? "classifying-field" : "field";
  };
  const startGroupsChosen = () => {
    return names.call("stevneReadEventStartGroups") === true;
  };

  function refresh() {
    const type = chosenTypeId();
    select.options[1].disabled = !tablet.supports(type);
    select.options[2].disabled = !(inDesktopShell() && eventTypeCatalog.megalinkTypes.includes(type) && startGroupsChosen());
    idInput.readOnly = hasPreparedStartLists(filledEvent);
    select.disabled = registrationActive(filledEvent) || idInput.readOnly;
    idField.hidden = select.value !== "megalink";
  }

  function fill(event) {
    filledEvent = isObject(event) && event.id ? event : null;
    select.value = sourceFor(event);
    idInput.value = isObject(event) && event.megalinkEventId ? String(event.megalinkEventId) : "";
    refresh();
    tablet.fill(event);
  }

  function showError(message) {
    if (names.present("stevneShowEventSaveError")) {
      names.call("stevneShowEventSaveError", message);
      return;
    }
    const line = part ? part.querySelector('[role="alert"]') : null;
    if (line) {
      line.textContent = message;
      line.classList.remove("hidden");
    } else {
      window.alert(message);
    }
  }

  // The result-source part of the record being saved, or null after showing why not.
  function read(event, course, isActive, startGroups) {
    const existing = isObject(event) ? event : {};
    const id = String(existing.id ?? "");
    if (existing.megalinkFileTest && (names.read("finalizedResults") || []).some((result) => isObject(result)
      && String(result.eventId ?? "") === id && result.megalinkFileTest)) {
      showError("Dette stevnet inneholder simulerte resultater. Opprett et eget stevne for ordinær resultatføring.");
      return null;
    }
    const chosen = select.value;
    if (chosen === "tablet") {
      const tabletPart = tablet.read(event, course, isActive, startGroups);
      if (!tabletPart) return null;
      return { ...tabletPart, resultSource: "tablet", megalinkFileTest: false };
    }
    if (registrationActive(existing)) {
      showError("Stopp nettbrettregistreringen under Innstillinger → Nettbrett før du bytter resultatkilde.");
      return null;
    }
    if (chosen === "megalink") {
      const type = isObject(course) ? String(course.courseTemplate ?? "") : chosenTypeId();
      const megalinkId = idInput.value.trim();
      if (!startGroups) {
        showError("Velg Ja under Startlag for å bruke Megalink.");
        return null;
      }
      if (!inDesktopShell() || !eventTypeCatalog.megalinkTypes.includes(type)) {
        showError("Velg en stevnetype med Megalink-støtte og bruk startlag i skrivebordsappen.");
        return null;
      }
      if (!eventTypeCatalog.isMegalinkEventId(megalinkId)) {
        showError("Oppgi samme øvelses-ID som i ML-Leder. Bruk opptil 32 bokstaver (A–Z), tall, bindestreker eller understreker.");
        return null;
      }
      const folded = megalinkId.toLowerCase();
      if (eventDatabase.some((other) => isObject(other) && String(other.id) !== id
        && String(other.megalinkEventId ?? "").toLowerCase() === folded)) {
        showError("Øvelses-ID-en er allerede i bruk. Velg en unik ID for dette stevnet i ML-Leder.");
        return null;
      }
      if (hasPreparedStartLists(existing) && String(existing.megalinkEventId ?? "") !== megalinkId) {
        showError("Øvelses-ID-en er låst fordi en startliste er klargjort for ML-Leder.");
        return null;
      }
      return { resultSource: "megalink", tabletRegistration: null, megalinkFileTest: false, megalinkEventId: megalinkId };
    }
    return { resultSource: "manual", tabletRegistration: null, megalinkFileTest: false, megalinkEventId: null };
  }

  function mayRecord(id) {
    const event = eventDatabase.find((item) => isObject(item) && String(item.id) === String(id));
    const source = event ? sourceFor(event) : "manual";
    if (source === "megalink") {
      window.alert("Resultater hentes fra Megalink for dette stevnet.");
      return false;
    }
    if (source === "tablet" && !registrationActive(event) && names.read("pcSyncMeta") !== null && names.read("pcSyncMeta") !== undefined) {
      window.alert("Resultater føres på nettbrett for dette stevnet. Nettbrettregistreringen administreres på PC-en som satte den opp.");
      return false;
    }
    return tablet.mayRecord(id, (message) => window.alert(message));
  }

  select.addEventListener("change", refresh);
  document.addEventListener("change", (event) => {
    if (event.target instanceof Element && (event.target.id === "eventTypeChoice" || event.target.name === "eventStartGroups"
      || event.target.id === "eventFieldClassification")) refresh();
  });

  window.stevneResultSource = { fill, read, refresh, mayRecord, sourceFor };
  // The event form fills the row with the active event after the stored data has loaded; while
  // the form is not on the page the row does so itself.
  fill(names.call("activeEvent"));
  Promise.resolve(names.read("quorvalindeStateReady")).then(() => {
    if (!names.present("fillEventForm")) fill(names.call("activeEvent"));
  });
})();
