// The course part of the event form: the chosen type and course ("Løype"), the course snapshot
// an event receives when it is saved (a deep copy, so later changes of a profile or of the
// live limits never reach a saved event), the event id rule, the course check before result
// entry and the score-card limits of a result. Until the event form is on the page the type
// row and the course select stand at the top of the "Opprett stevne" panel.
// Publishes: stevneFillCourseChoice, stevneReadEventCourse, stevneResolveEventId,
// stevneHasValidSavedEventCourse, stevneEnsureEventCourse, stevneCourseForResult,
// stevnePrepareCourseLookup, stevneSelectEventTemplate, stevneGetCurrentEventKind (on window).
(function () {
  "use strict";

  const names = quorvalindePage.takes("event-course-templates.js", [
    "eventCourseRules", "eventTypeCatalog", "stevneEventTypeId", "stevneEventPreview", "readCourseConfig",
    "standardCourseLimits", "specialCourseLimits", "eventDatabase", "activeEvent", "persistEvents", "eventSettingsPanel",
    "registrationDatabase", "drafts", "finalizedResults", "stevneShowEventSaveError", "fillEventForm",
    "stevneResultSource", "stevneSelectCourseProfile", "quorvalindeRefreshResultBoard", "quorvalindeStateReady",
    "quorvalindePersistSqliteState",
    "stevneClassificationExtensions",
  ]);
  const { events, isPlainObject, textOf } = quorvalindePage;
  const eventTypeCatalog = names.read("eventTypeCatalog");
  const stevneEventTypeId = names.read("stevneEventTypeId");
  const readCourseConfig = names.read("readCourseConfig");
  const eventDatabase = names.read("eventDatabase");
  const listOf = (name) => {
    const list = names.read(name);
    return Array.isArray(list) ? list : [];
  };

  const rules = names.read("eventCourseRules");
  const isObject = isPlainObject;
  const usesCourseChoice = (typeId) => typeId === "custom" || eventTypeCatalog.isField(typeId);

  // Form state.
  let chosenType = "";
  let nsfValue = null;
  let nsfNumber = null;
  let loadedEvent = null;
  // The full-course confirmation that the classification feature adds to the type row, once
  // its script has run (it loads after this one).
  let fullCourse = null;

  const courseSelect = document.createElement("select");
  courseSelect.id = "eventCourseSelect";
  const row = document.createElement("div");
  const errorLine = document.createElement("p");
  errorLine.className = "validation-message hidden";
  errorLine.setAttribute("role", "alert");
  const holder = document.createElement("div");
  holder.className = "event-course-part";
  holder.append(row, errorLine);
  const panelHeading = document.querySelector("#createEvent > h2");
  if (panelHeading) panelHeading.after(holder);
  else names.read("eventSettingsPanel").prepend(holder);
  const typeRow = names.read("stevneEventPreview").mount(row, courseSelect, chooseType);

  function showError(message, focus) {
    if (names.present("stevneShowEventSaveError")) {
      names.call("stevneShowEventSaveError", message);
    } else {
      errorLine.textContent = message;
      errorLine.classList.remove("hidden");
    }
    if (focus) focus.focus();
  }
  function clearError() {
    errorLine.textContent = "";
    errorLine.classList.add("hidden");
  }

  function typedNumber() {
    const input = document.getElementById("eventIdInput");
    return input ? input.value.trim() : "";
  }

  const storedConfig = () => readCourseConfig();
  const libraryOf = (typeId, config) => {
    const list = config[eventTypeCatalog.isField(typeId) ? "fieldTemplates" : "customTemplates"];
    return Array.isArray(list) ? list.filter((course) => isObject(course) && typeof course.id === "string") : [];
  };
  const workingProfile = (typeId, config) => {
    const profiles = isObject(config.profiles) ? config.profiles : {};
    const profile = profiles[eventTypeCatalog.isField(typeId) ? "field" : typeId];
    return isObject(profile) ? profile : null;
  };
  const sameType = (event, typeId) => Boolean(event) && stevneEventTypeId(event) === typeId;

  function rebuildCourseChoices() {
    const previous = courseSelect.value;
    const options = [];
    if (usesCourseChoice(chosenType)) {
      const config = storedConfig();
      const library = libraryOf(chosenType, config);
      const field = eventTypeCatalog.isField(chosenType);
      const loadedHere = sameType(loadedEvent, chosenType) ? loadedEvent : null;
      if (field || !library.length || (loadedHere && !loadedHere.courseCustomId)) {
        let text = loadedHere && loadedHere.courseSnapshot ? "Lagret løype for dette stevnet" : "Egendefinert løype";
        if (field) text = "Gjeldende feltkonfigurasjon";
        options.push(new Option(text, ""));
      }
      for (const course of library) options.push(new Option(String(course.name), course.id));
      const reference = loadedHere ? String(loadedHere.courseCustomId || "") : "";
      if (reference && loadedHere.courseSnapshot && !library.some((course) => course.id === reference)) {
        options.push(new Option("Lagret løype for dette stevnet", reference));
      }
      courseSelect.replaceChildren(...options);
      const values = options.map((option) => option.value);
      if (values.includes(previous)) courseSelect.value = previous;
      else if (chosenType === "custom" && values.includes(config.customProfileTemplateId)) courseSelect.value = config.customProfileTemplateId;
      else courseSelect.selectedIndex = options.length ? 0 : -1;
    } else {
      courseSelect.replaceChildren();
    }
  }

  // The snapshot a save would take now for the chosen type; null when there is none.
  function candidateSnapshot(typeId = chosenType) {
    if (!typeId) return null;
    const fromTable = rules.fromTypeTable(typeId);
    if (fromTable) return fromTable;
    if (typeId === "norgesfelt") {
      return { holdCount: 8, standard: rules.copy(names.read("standardCourseLimits")), special: rules.copy(names.read("specialCourseLimits")) };
    }
    const config = storedConfig();
    if (usesCourseChoice(typeId) && courseSelect.value) {
      const course = libraryOf(typeId, config).find((item) => item.id === courseSelect.value);
      if (eventTypeCatalog.isField(typeId)) return course ? rules.fromProfile(typeId, course.config) : null;
      return course ? rules.copy(isObject(course.config) ? course.config : {}) : {};
    }
    if (["field", "classifying-field", "custom", "mini-mag", "mix-200"].includes(typeId)) {
      return rules.fromProfile(typeId, workingProfile(typeId, config));
    }
    return null;
  }

  // Whether `event` keeps its own course under the current choice.
  function keepsCourse(event) {
    if (!sameType(event, chosenType)) return false;
    return !usesCourseChoice(chosenType) || String(event.courseCustomId || "") === courseSelect.value;
  }

  function judgedSnapshot(event) {
    return event && keepsCourse(event) ? rules.normaliseStored(chosenType, event.courseSnapshot) : candidateSnapshot();
  }

  function render() {
    const kept = loadedEvent && keepsCourse(loadedEvent) ? loadedEvent : null;
    const ready = rules.isComplete(chosenType, judgedSnapshot(loadedEvent));
    typeRow.render(chosenType, nsfValue, kept, ready);
    if (fullCourse) fullCourse.refresh();
    const source = names.read("stevneResultSource");
    if (source && typeof source.refresh === "function") source.refresh();
    const input = document.getElementById("eventIdInput");
    if (input) {
      const type = eventTypeCatalog.byId(chosenType);
      const required = Boolean(type && type.requiresNsfNumber);
      input.required = required;
      input.placeholder = required ? "16145" : "Valgfritt";
    }
  }

  function showProfile() {
    names.call("stevneSelectCourseProfile", chosenType || "norgesfelt");
  }

  function chooseType(id) {
    if (id === "field" || id === "classifying-field") {
      if (nsfValue !== null) typeRow.classification.value = nsfValue ? "ja" : "nei";
      chosenType = typeRow.classification.value === "ja" ? "classifying-field" : "field";
    } else {
      chosenType = id || "";
      typeRow.classification.value = "";
    }
    rebuildCourseChoices();
    render();
    showProfile();
  }

  function stevneFillCourseChoice(event) {
    const record = isObject(event) ? event : {};
    const empty = !record.id && !record.courseTemplate && !record.eventKind;
    loadedEvent = record.id ? record : null;
    nsfValue = typeof record.nsfApplicableForClassification === "boolean" ? record.nsfApplicableForClassification : null;
    nsfNumber = nsfValue !== null ? String(record.id ?? "") : null;
    chosenType = empty ? "" : stevneEventTypeId(record);
    typeRow.classification.value = chosenType === "classifying-field" ? "ja" : chosenType === "field" ? "nei" : "";
    if (nsfValue !== null && eventTypeCatalog.isField(chosenType)) {
      typeRow.classification.value = nsfValue ? "ja" : "nei";
      chosenType = nsfValue ? "classifying-field" : "field";
    }
    courseSelect.value = "";
    rebuildCourseChoices();
    if (record.courseCustomId && [...courseSelect.options].some((option) => option.value === record.courseCustomId)) {
      courseSelect.value = record.courseCustomId;
    }
    clearError();
    if (fullCourse) fullCourse.fill(record);
    render();
    showProfile();
  }

  const hasEventData = (id) => ["registrationDatabase", "drafts", "finalizedResults"]
    .some((name) => listOf(name).some((record) => isObject(record) && textOf(record.eventId) === id));

  function stevneReadEventCourse() {
    clearError();
    if (!chosenType) {
      showError("Velg stevnetype før du lagrer.", typeRow.select);
      return null;
    }
    if (chosenType === "field" && !typeRow.classification.value) {
      showError("Velg Ja eller Nei for klasseførende feltstevne.", typeRow.classification);
      return null;
    }
    const number = typedNumber();
    const byNumber = number ? eventDatabase.find((event) => isObject(event) && String(event.id) === number) : null;
    let reference = byNumber || null;
    if (!reference && loadedEvent && ((loadedEvent.localEvent && !number) || String(loadedEvent.id) === number)) reference = loadedEvent;
    if (reference && hasEventData(String(reference.id)) && !keepsCourse(reference)) {
      showError("Stevnet har påmeldinger eller resultater. Tabellmalen kan ikke byttes mens disse finnes.");
      return null;
    }
    const snapshot = reference && keepsCourse(reference)
      ? rules.copy(rules.normaliseStored(chosenType, reference.courseSnapshot)) : candidateSnapshot();
    const type = eventTypeCatalog.byId(chosenType);
    const digits = /^\d{1,12}$/.test(number);
    if (type && type.requiresNsfNumber && !digits) {
      showError(`Oppgi et gyldig NSF-stevnenummer for ${type.title}. Bruk bare tall.`, document.getElementById("eventIdInput"));
      return null;
    }
    if (number && !digits) {
      showError("NSF-stevnenummer må bestå av tall. La feltet stå tomt for et internt stevne.", document.getElementById("eventIdInput"));
      return null;
    }
    return {
      courseTemplate: chosenType,
      courseSnapshot: rules.isComplete(chosenType, snapshot) ? snapshot : null,
      courseCustomId: usesCourseChoice(chosenType) ? courseSelect.value : "",
      localEvent: number === "",
      nsfApplicableForClassification: nsfValue,
      ...(fullCourse ? { fullCourseVerified: fullCourse.read() } : {}),
    };
  }

  function stevneResolveEventId(coursePart) {
    const number = typedNumber();
    if (number) return number;
    if (isObject(coursePart) && coursePart.localEvent && loadedEvent && loadedEvent.localEvent) return String(loadedEvent.id);
    return `lokal-${crypto.randomUUID()}`;
  }

  function stevneHasValidSavedEventCourse(event) {
    if (!isObject(event)) return false;
    const typeId = stevneEventTypeId(event);
    return rules.isComplete(typeId, rules.normaliseStored(typeId, event.courseSnapshot));
  }

  function stevneEnsureEventCourse(id) {
    const event = eventDatabase.find((item) => isObject(item) && String(item.id) === String(id));
    if (!event) return false;
    const typeId = stevneEventTypeId(event);
    const fromTable = event.courseTemplate ? rules.fromTypeTable(typeId) : null;
    if (fromTable) {
      if (!isObject(event.courseSnapshot)) {
        // The type's own course, filled into the event in place: written to the database as
        // the event's change, since no later click writes what it did not change itself.
        event.courseSnapshot = fromTable;
        names.call("persistEvents");
        names.call("quorvalindePersistSqliteState", { changed: [event] });
      }
      return true;
    }
    if (!event.courseTemplate && event.eventKind === "classifying-field") {
      window.alert("Det er ingen løypebeskrivelse for denne stevnetypen ennå.");
      return false;
    }
    if (eventTypeCatalog.isField(typeId)) {
      if (stevneHasValidSavedEventCourse(event)) return true;
      window.alert("Fyll inn feltløypa under Innstillinger → Stevnekonfigurasjon og lagre stevnet før resultatføring.");
      return false;
    }
    if (!event.courseTemplate || isObject(event.courseSnapshot)) return true;
    window.alert("Lagre stevnet med en ferdig løype før resultatføring.");
    return false;
  }

  function stevneCourseForResult(record, exercise) {
    const eventId = isObject(record) ? String(record.eventId ?? "") : "";
    const event = eventDatabase.find((item) => isObject(item) && String(item.id) === eventId);
    return rules.limitsFor(event, exercise, { standard: names.read("standardCourseLimits"), special: names.read("specialCourseLimits") });
  }

  function stevnePrepareCourseLookup() {
    nsfValue = null;
    nsfNumber = null;
    render();
  }

  function stevneSelectEventTemplate(id) {
    typeRow.select.value = eventTypeCatalog.isField(id) ? "field" : id;
    chooseType(id);
  }

  function stevneGetCurrentEventKind() {
    return chosenType === "classifying-field" ? "classifying-field" : "non-classifying";
  }

  window.addEventListener(events.nsfEventLoaded, (event) => {
    const detail = isObject(event.detail) ? event.detail : {};
    nsfNumber = detail.number === undefined || detail.number === null ? null : String(detail.number);
    nsfValue = typeof detail.applicableForClassification === "boolean" ? detail.applicableForClassification : null;
    if (eventTypeCatalog.isField(chosenType)) chooseType("field");
    else render();
  });
  document.addEventListener("input", (event) => {
    if (!(event.target instanceof Element) || event.target.id !== "eventIdInput" || nsfNumber === null) return;
    if (event.target.value.trim() === nsfNumber) return;
    const fieldFromNsf = eventTypeCatalog.isField(chosenType) && nsfValue !== null;
    nsfValue = null;
    nsfNumber = null;
    if (fieldFromNsf) {
      typeRow.classification.value = "";
      chosenType = "field";
    }
    render();
  });
  courseSelect.addEventListener("focus", () => { rebuildCourseChoices(); render(); });
  courseSelect.addEventListener("change", render);
  for (const name of [events.courseLibraryChanged, events.courseConfigLoaded]) {
    window.addEventListener(name, () => { rebuildCourseChoices(); render(); });
  }

  Object.assign(window, {
    stevneFillCourseChoice, stevneReadEventCourse, stevneResolveEventId, stevneHasValidSavedEventCourse,
    stevneEnsureEventCourse, stevneCourseForResult, stevnePrepareCourseLookup, stevneSelectEventTemplate,
    stevneGetCurrentEventKind,
  });

  document.addEventListener("DOMContentLoaded", () => {
    const extensions = names.read("stevneClassificationExtensions");
    if (!extensions || typeof extensions.fullCourseConfirmation !== "function") return;
    fullCourse = extensions.fullCourseConfirmation(row, () => chosenType);
    fullCourse.fill(loadedEvent || {});
  });

  // At start the course part shows the active event; the event form refills it after the
  // stored data has loaded, and so does this part while the form is not on the page.
  stevneFillCourseChoice(names.call("activeEvent"));
  names.call("quorvalindeRefreshResultBoard");
  Promise.resolve(names.read("quorvalindeStateReady")).then(() => {
    if (!names.present("fillEventForm")) stevneFillCourseChoice(names.call("activeEvent"));
  });
})();
