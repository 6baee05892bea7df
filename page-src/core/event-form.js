// The panel "Opprett stevne": the event form and the register "Stevneregister" beside it.
// The form is filled with an event or cleared (firing `quorvalinde-event-form-reset`) and its
// save joins the type and course part, the officials, the text fields, the flags and the
// result source into one `EventRecord`: a new record receives its keys in a fixed order, an
// edited one keeps its own order and every key the form does not set; the save fires
// `quorvalinde-event-saved` ({id}). The register shows one row per event that is neither
// closed nor archived, with its status, badges, help line and actions: activating and
// deactivating within "Maks antall aktive stevner", editing, reopening a completed event and
// deleting an event with its registrations and finalized results. The save and each of these
// actions wait for the database's answer before they report anything; a change the database
// refuses is taken back (the register, the form as the user left it, the active event) and the
// refusal is shown: the save's in its error line, the register's as a message. Tablets, Live, the Norgesfelt
// self-service, start groups, registrations and results are reached through their published
// names; while one is absent it has nothing pending, nothing active and nothing to remove.
// Publishes: loadedEventId, eventForm, eventIdInput, fillEventForm, resetEventForm,
//   renderEventRegistry, ensureEventRegistry (the register's list, drawn first when its drawing
//   waits for the list to be shown), reopenEvent (also used by the panel "Avslutt stevne");
//   stevneShowEventSaveError and stevneRenderEventRegistry on window.
const eventFormNames = quorvalindePage.takes("core/event-form.js", [
  "eventDatabase", "activeEventId", "setActiveEventId", "activeEvent", "eventResultLabel", "isEventLocked", "isEventReadOnly",
  "ensureEventWritable", "activeEvents", "persistEvents", "updateEventPresentation", "eventSettingsPanel",
  "stevneFillCourseChoice", "stevneReadEventCourse", "stevneResolveEventId", "stevneHasValidSavedEventCourse",
  "stevneFillEventStartGroups", "stevneReadEventStartGroups", "stevneResultSource", "stevneEventPreview",
  "stevneFillEventOfficials", "stevneReadEventOfficials", "stevneMissingEventFields",
  "stevneRefreshRequiredEventFields", "quorvalindeGetHomeClub",
  "registrationDatabase", "persistRegistrations", "finalizedResults", "persistFinalizedResults", "renderDrafts",
  "stevneStartGroups", "stevneTablet", "stevneLiveEvents", "stevneLiveScoreboard", "stevneNorgesfeltMobileEvent",
  "stevneReopenNorgesfeltMobile", "quorvalindeWebServiceUrl", "shownDrawing", "storeEventChange",
]);

// After a load has put the events back, the form shows the active event (order 150), and
// once the load has gone through the event register is drawn again: drawn while the load still
// counted as pending it said to wait; drawn again (at once when shown, else once it is shown),
// its rows offer what the loaded state allows.
quorvalindePage.registerStored({
  order: 150,
  restore() {
    const active = eventFormNames.call("activeEvent");
    if (active !== undefined) fillEventForm(active);
  },
  afterLoad() {
    try {
      renderEventRegistry();
    } catch (error) {
      console.warn("Kunne ikke tegne stevneregisteret.", error);
    }
  },
});

let loadedEventId = null;
const eventForm = document.createElement("div");
eventForm.id = "eventForm";
eventForm.className = "event-form demo-event-fields";
const eventIdInput = document.createElement("input");
Object.assign(eventIdInput, { id: "eventIdInput", type: "text", inputMode: "numeric", maxLength: 12, autocomplete: "off", placeholder: "Valgfritt" });

const { fillEventForm, resetEventForm, renderEventRegistry, ensureEventRegistry, reopenEvent } = (function () {
  "use strict";
  const eventFormPanel = eventFormNames.read("eventSettingsPanel");

  // The event of the collection with this id, or undefined.
  function eventFormFind(id) {
    const wanted = quorvalindePage.textOf(id);
    return eventFormNames.read("eventDatabase")
      .find((event) => quorvalindePage.isPlainObject(event) && quorvalindePage.textOf(event.id) === wanted);
  }
  // The event whose activation or save waits for the Norgesfelt self-service (empty otherwise);
  // while it is set every other activation and save is refused.
  let pendingEventChangeId = "";

  // The text fields of the form: record key, id, label, placeholder, and how the input is made.
  const eventTextFields = [
    { key: "internalName", id: "eventInternalNameInput", label: "Internt navn", placeholder: "Navn brukt internt" },
    { key: "externalName", id: "eventExternalNameInput", label: "Eksternt navn", placeholder: "Navn som vises utad" },
    { key: "date", id: "eventDateInput", label: "Dato for stevne", placeholder: "14.10.2026" },
    { key: "time", id: "eventTimeInput", label: "Klokkeslett", type: "time" },
    { key: "type", id: "eventCategoryInput", label: "Stevnekategori", placeholder: "For eksempel Åpent stevne" },
    { key: "organizer", id: "eventOrganizerInput", label: "Arrangør", placeholder: "Klubb eller arrangør" },
    { key: "description", id: "eventDescriptionInput", label: "Beskrivelse", placeholder: "Beskrivelse av stevnet", multiline: true },
    { key: "place", id: "eventPlaceInput", label: "Sted", placeholder: "Skytebane eller sted" },
    { key: "responsible", id: "eventResponsibleInput", label: "Stevneleder", placeholder: "Navn" },
    { key: "judges", id: "eventJudgesInput", label: "Dommere", official: true },
    { key: "jury", id: "eventJuryInput", label: "Jury", official: true },
  ];
  // The four flags: record key, checkbox id, label and help.
  const eventFlagFields = [
    { key: "teamsAllowed", id: "eventTeamsAllowedInput", label: "Lag tillatt" },
    { key: "clubChampionship", id: "eventClubCompetitionInput", label: "Klubbmesterskap" },
    { key: "championship", id: "eventChampionshipInput", label: "KM", help: "Kretsmesterskap" },
    { key: "districtChampionship", id: "eventDistrictChampionshipInput", label: "DM", help: "Distriktsmesterskap" },
  ];

  const eventFormElement = quorvalindePage.element;

  const eventSaveButton = eventFormElement("button", {
    type: "button", id: "saveEvent", className: "primary", text: "Lagre stevne", "aria-describedby": "eventSaveError",
  });
  const eventSaveErrorLine = eventFormElement("p", { id: "eventSaveError", className: "validation-message hidden", role: "alert" });

  (function buildEventForm() {
    const flagLabel = (flag) => eventFormElement("label", flag.help ? { "data-help-text": flag.help } : {},
      [flag.label, eventFormElement("input", { type: "checkbox", id: flag.id })]);
    const [teams, club, km, dm] = eventFlagFields.map(flagLabel);
    const numberRow = eventFormElement("div", { className: "setting-row event-number-row" }, [
      eventFormElement("label", { htmlFor: eventIdInput.id, text: "Stevnenummer" }), eventIdInput,
      eventFormElement("div", { className: "event-championship-flags" }, [teams, club]),
    ]);
    // KM and DM stand in the type row; they wait here until the type row takes them.
    const championshipFlags = eventFormElement("div", { className: "event-championship-flags" }, [km, dm]);
    const textRows = eventTextFields.map((field) => {
      const control = field.multiline
        ? eventFormElement("textarea", { id: field.id, placeholder: field.placeholder, rows: 3 })
        : eventFormElement("input", { id: field.id, type: field.type || "text", placeholder: field.placeholder || "", autocomplete: "off" });
      return eventFormElement("div", { className: `setting-row${field.official ? " event-official-row" : ""}` },
        [eventFormElement("label", { htmlFor: field.id, text: field.label }), control]);
    });
    const [internalRow, externalRow, dateRow, timeRow, categoryRow, organizerRow, ...restRows] = textRows;
    const pairRow = eventFormElement("div", { className: "setting-row event-field-pair" }, [
      eventFormElement("div", {}, [...categoryRow.childNodes]), eventFormElement("div", {}, [...organizerRow.childNodes]),
    ]);
    const actionRow = eventFormElement("div", { className: "setting-row event-active-row" }, [eventSaveButton]);
    const requiredHelp = eventFormElement("p", { id: "eventRequiredHelp", className: "note event-required-help", hidden: true });
    eventForm.append(
      championshipFlags, numberRow,
      eventFormElement("hr", { className: "event-form-divider" }),
      internalRow, externalRow, dateRow, timeRow, pairRow, ...restRows,
      eventFormElement("hr", { className: "event-form-divider" }),
      actionRow, requiredHelp, eventSaveErrorLine,
    );
    const intro = eventFormElement("p", {
      className: "intro",
      text: "Opprett stevnet manuelt, eller hent offentlig stevninformasjon fra NSF med stevnenummer. Du kan kun søke 60 dager frem i tid.",
    });
    const launcher = eventFormElement("div", { className: "event-guide-launcher" }, [
      eventFormElement("button", { type: "button", id: "newEvent", className: "edit-draft", text: "Nytt stevne" }),
    ]);
    const heading = eventFormPanel.querySelector(":scope > h2");
    heading.after(intro, launcher, eventForm);
  })();

  function eventFormInput(key) {
    const field = eventTextFields.find((entry) => entry.key === key);
    return document.getElementById(field.id);
  }

  function stevneShowEventSaveError(message) {
    eventSaveErrorLine.textContent = quorvalindePage.textOf(message);
    eventSaveErrorLine.classList.toggle("hidden", !eventSaveErrorLine.textContent);
  }

  function clearEventSaveError() {
    stevneShowEventSaveError("");
  }

  function homeClubName() {
    const club = eventFormNames.call("quorvalindeGetHomeClub");
    return club && club.name ? quorvalindePage.textOf(club.name) : "";
  }

  // Hands `event` to the parts of the form that other scripts own.
  function fillEventFormParts(event) {
    eventFormNames.call("stevneFillCourseChoice", event);
    eventFormNames.call("stevneFillEventOfficials", event);
    eventFormNames.call("stevneFillEventStartGroups", event);
    const source = eventFormNames.read("stevneResultSource");
    if (source && typeof source.fill === "function") source.fill(event);
  }

  function fillEventForm(event = eventFormNames.call("activeEvent")) {
    const record = quorvalindePage.isPlainObject(event) ? event : {};
    window.dispatchEvent(new Event(quorvalindePage.events.eventFormReset));
    clearEventSaveError();
    const id = quorvalindePage.textOf(record.id);
    loadedEventId = id || null;
    eventIdInput.value = record.localEvent ? "" : id;
    for (const field of eventTextFields) {
      if (field.official) continue;
      eventFormInput(field.key).value = quorvalindePage.textOf(record[field.key]);
    }
    if (!eventFormInput("organizer").value.trim()) eventFormInput("organizer").value = homeClubName();
    document.getElementById("eventTeamsAllowedInput").checked = Boolean(record.teamsAllowed);
    document.getElementById("eventClubCompetitionInput").checked = Boolean(record.clubChampionship || record.clubCompetition);
    document.getElementById("eventChampionshipInput").checked = Boolean(record.championship);
    document.getElementById("eventDistrictChampionshipInput").checked = Boolean(record.districtChampionship);
    renderEventRegistry();
    fillEventFormParts(record);
    eventFormNames.call("stevneRefreshRequiredEventFields");
  }

  function resetEventForm() {
    window.dispatchEvent(new Event(quorvalindePage.events.eventFormReset));
    clearEventSaveError();
    loadedEventId = null;
    eventIdInput.value = "";
    for (const field of eventTextFields) {
      if (!field.official) eventFormInput(field.key).value = "";
    }
    eventFormInput("organizer").value = homeClubName();
    for (const flag of eventFlagFields) document.getElementById(flag.id).checked = false;
    fillEventFormParts({});
    eventFormNames.call("stevneRefreshRequiredEventFields");
  }

  // Whether the event has participants sent out from start groups (none while start groups are
  // not on the page).
  function eventHasDispatchedParticipants(event) {
    const startGroups = eventFormNames.read("stevneStartGroups");
    return Boolean(event && startGroups && typeof startGroups.hasDispatchedParticipants === "function"
      && startGroups.hasDispatchedParticipants(event));
  }

  // The Norgesfelt self-service's answer to a change of `existing` into `next`: null when it
  // need not be told (always while the self-service is not on the page), else a promise.
  function eventSelfServiceUpdate(existing, next) {
    const selfService = eventFormNames.read("stevneNorgesfeltMobileEvent");
    if (!selfService || typeof selfService.update !== "function") return null;
    return selfService.update(existing || null, next);
  }

  function eventSelfServiceChoice(coursePart, existing) {
    const selfService = eventFormNames.read("stevneNorgesfeltMobileEvent");
    if (selfService && typeof selfService.read === "function") return Boolean(selfService.read(coursePart));
    return Boolean(existing && existing.norgesfeltMobileEnabled);
  }

  function eventFormText(key) {
    return eventFormInput(key).value.trim();
  }

  // What the user typed and ticked in the form, as the form holds it (the parts other scripts
  // own are filled again from the record built of them).
  function eventFormTyped() {
    return {
      loadedEventId,
      number: eventIdInput.value,
      texts: eventTextFields.filter((field) => !field.official).map((field) => [field.key, eventFormInput(field.key).value]),
      flags: eventFlagFields.map((flag) => [flag.id, document.getElementById(flag.id).checked]),
    };
  }

  // Puts the form back as it stood before a save that the database refused: the parts of other
  // scripts from `record`, what the user typed from `typed`.
  function restoreEventFormTyped(record, typed) {
    fillEventForm(record);
    loadedEventId = typed.loadedEventId;
    eventIdInput.value = typed.number;
    for (const [key, value] of typed.texts) eventFormInput(key).value = value;
    for (const [flagId, checked] of typed.flags) document.getElementById(flagId).checked = checked;
    eventFormNames.call("stevneRefreshRequiredEventFields");
  }

  // The save of "Lagre stevne", in its ordered steps; each refusal stands in the error line and
  // changes nothing. Answers the saved id, or null.
  async function saveEventForm() {
    clearEventSaveError();
    if (pendingEventChangeId) {
      stevneShowEventSaveError("Vent til pågående stevneendring er ferdig før du lagrer.");
      return null;
    }
    if (!eventFormNames.call("ensureEventWritable", loadedEventId, stevneShowEventSaveError)) return null;
    const coursePart = eventFormNames.call("stevneReadEventCourse");
    if (!coursePart) return null;
    const loaded = loadedEventId ? eventFormFind(loadedEventId) : undefined;
    if (loaded && Array.isArray(loaded.startGroups) && loaded.startGroups.length > 0
      && quorvalindePage.textOf(coursePart.courseTemplate) !== quorvalindePage.textOf(loaded.courseTemplate)) {
      stevneShowEventSaveError("Stevnetypen kan ikke endres når stevnet har startlag.");
      return null;
    }
    const officials = eventFormNames.call("stevneReadEventOfficials");
    if (!officials) return null;
    const id = quorvalindePage.textOf(eventFormNames.call("stevneResolveEventId", coursePart));
    const existing = eventFormFind(id);
    if (existing && existing !== loaded) {
      stevneShowEventSaveError(`Stevnenummer ${id} finnes allerede. Åpne det med «Rediger» i Stevneregister hvis du vil endre det.`);
      return null;
    }
    const isActive = Boolean(existing && existing.active === true);
    if (isActive) {
      const missing = eventFormNames.call("stevneMissingEventFields") || [];
      if (missing.length) {
        stevneShowEventSaveError(`Fyll ut feltene ${missing.join(", ")} før du lagrer et aktivt stevne.`);
        return null;
      }
      if (!coursePart.courseSnapshot) {
        stevneShowEventSaveError("Løypa må være ferdig for et aktivt stevne.");
        return null;
      }
    }
    const useStartGroups = eventFormNames.present("stevneReadEventStartGroups")
      ? Boolean(eventFormNames.call("stevneReadEventStartGroups"))
      : Boolean(existing && existing.startGroupsEnabled);
    if ((!isActive || !useStartGroups) && eventHasDispatchedParticipants(existing)) {
      stevneShowEventSaveError("Før ferdig resultatene for utsendte startlag før du deaktiverer stevnet eller startlag.");
      return null;
    }
    const source = eventFormNames.read("stevneResultSource");
    const sourcePart = source && typeof source.read === "function"
      ? source.read(existing || null, coursePart, isActive, useStartGroups)
      : { resultSource: "manual", tabletRegistration: null, megalinkFileTest: false, megalinkEventId: null };
    if (!sourcePart) return null;

    const record = {
      ...(existing || {}),
      ...coursePart,
      ...sourcePart,
      norgesfeltMobileEnabled: eventSelfServiceChoice(coursePart, existing),
      eventKind: coursePart.courseTemplate === "classifying-field" ? "classifying-field" : "non-classifying",
      id,
      internalName: eventFormText("internalName") || "Uten navn",
      externalName: eventFormText("externalName"),
      date: eventFormText("date"),
      time: eventFormText("time"),
      type: eventFormText("type"),
      organizer: eventFormText("organizer") || homeClubName(),
      description: eventFormText("description"),
      place: eventFormText("place"),
      responsible: eventFormText("responsible"),
      judges: officials.judges,
      jury: officials.jury,
      judgeRefs: officials.judgeRefs,
      judgesLegacyText: officials.judgesLegacyText,
      juryRefs: officials.juryRefs,
      juryLegacyText: officials.juryLegacyText,
      startGroupsEnabled: useStartGroups,
      teamsAllowed: document.getElementById("eventTeamsAllowedInput").checked,
      clubChampionship: document.getElementById("eventClubCompetitionInput").checked,
      championship: document.getElementById("eventChampionshipInput").checked,
      districtChampionship: document.getElementById("eventDistrictChampionshipInput").checked,
      active: isActive,
    };
    delete record.clubCompetition;

    const told = eventSelfServiceUpdate(existing, record);
    if (told) {
      pendingEventChangeId = id;
      eventSaveButton.disabled = true;
      try {
        await told;
      } catch (failure) {
        stevneShowEventSaveError(failure && failure.message ? failure.message : quorvalindePage.textOf(failure));
        return null;
      } finally {
        pendingEventChangeId = "";
        eventSaveButton.disabled = false;
      }
    }

    const collection = eventFormNames.read("eventDatabase");
    const index = collection.indexOf(existing);
    const formBefore = eventFormTyped();
    // Until the database has answered, no other save or activation starts (the register shows
    // this event's activation disabled meanwhile). Listeners of the saved event add their own
    // keys to the record before the write; `stored` tells those that speak of the saved event
    // when it is stored (true) or was refused (false).
    pendingEventChangeId = id;
    eventSaveButton.disabled = true;
    if (index >= 0) collection[index] = record;
    else collection.push(record);
    eventFormNames.call("persistEvents");
    resetEventForm();
    eventFormNames.call("updateEventPresentation");
    let answerStored;
    const stored = new Promise((resolve) => { answerStored = resolve; });
    window.dispatchEvent(new CustomEvent(quorvalindePage.events.eventSaved, { detail: { id, stored } }));
    const refused = await eventFormNames.call("storeEventChange", [], () => {
      // The register as it was, and the form as the user left it.
      const at = collection.indexOf(record);
      if (at >= 0 && existing) collection[at] = existing;
      else if (at >= 0) collection.splice(at, 1);
      eventFormNames.call("persistEvents");
      restoreEventFormTyped(record, formBefore);
      eventFormNames.call("updateEventPresentation");
    }, existing ? "Endringene i stevnet er ikke lagret" : "Stevnet er ikke lagret");
    pendingEventChangeId = "";
    eventSaveButton.disabled = false;
    renderEventRegistry();
    answerStored(!refused);
    if (refused) {
      stevneShowEventSaveError(refused);
      return null;
    }

    const what = record.localEvent ? "Internt stevne" : `Stevne ${id}`;
    const typed = Boolean(record.courseTemplate);
    const draft = !record.active && typed && !record.courseSnapshot ? " som kladd" : "";
    let note = "";
    if (typed && !record.courseSnapshot) {
      note = record.courseTemplate === "hurtig"
        ? " Åpne stevnet fra registeret og lagre på nytt for å ta i bruk Hurtig-malen."
        : " Løypen må konfigureres under Stevnekonfigurasjon før resultatføring.";
    }
    window.alert(`${what} er lagret${draft}.${note}`);
    return id;
  }

  eventSaveButton.addEventListener("click", () => { saveEventForm(); });
  document.getElementById("newEvent").addEventListener("click", () => {
    resetEventForm();
    const typeChoice = document.getElementById("eventTypeChoice");
    if (typeChoice) typeChoice.focus();
  });
  // Any input in the form and any change of "Maks antall aktive stevner" clears the error line.
  eventFormPanel.addEventListener("input", clearEventSaveError);
  eventFormPanel.addEventListener("change", (changeEvent) => {
    if (changeEvent.target instanceof Element && changeEvent.target.closest(".event-form")) clearEventSaveError();
  });
  document.addEventListener("change", (changeEvent) => {
    if (changeEvent.target instanceof Element && changeEvent.target.id === "eventCount") clearEventSaveError();
  });

  // Once every script has run, the type and course part takes its place first in the form, its
  // activation help and start-group reminder go below the action row, and the form shows the
  // active event.
  document.addEventListener("DOMContentLoaded", () => {
    const coursePart = eventFormPanel.querySelector(".event-course-part");
    if (coursePart) eventForm.prepend(coursePart);
    for (const selector of ["#eventActivationHelp", ".event-start-group-reminder"]) {
      const line = eventFormPanel.querySelector(selector);
      if (line) eventSaveErrorLine.before(line);
    }
    // KM and DM stand in the type row, at the place it keeps for them.
    const championshipFlags = eventForm.querySelector(":scope > .event-championship-flags");
    const typeRowFlags = eventForm.querySelector(".event-type-flags");
    if (championshipFlags && typeRowFlags) {
      typeRowFlags.append(...championshipFlags.children);
      championshipFlags.remove();
    }
    fillEventForm(eventFormNames.call("activeEvent"));
  });

  const eventRegisterFilters = [
    ["all", "Alle stevner"],
    ["classifying", "Klasseførende"],
    ["non-classifying", "Ikke klasseførende"],
    ["drafts", "Kladder uten ferdig løype"],
  ];
  const eventRegisterHeading = document.createElement("h3");
  const eventRegisterFilter = document.createElement("select");
  const eventRegisterList = document.createElement("div");
  eventRegisterList.className = "event-registry-list";
  (function buildEventRegister() {
    const registry = eventFormPanel.querySelector(".event-registry");
    registry.replaceChildren();
    eventRegisterFilter.id = "eventRegistryFilter";
    for (const [value, text] of eventRegisterFilters) eventRegisterFilter.append(new Option(text, value));
    const filterLabel = document.createElement("label");
    filterLabel.className = "event-registry-filter";
    filterLabel.append("Vis", eventRegisterFilter);
    const head = document.createElement("div");
    head.className = "event-registry-head";
    head.append(eventRegisterHeading, filterLabel);
    registry.append(head, eventRegisterList);
    eventRegisterFilter.addEventListener("change", () => renderEventRegistry());
  })();

  function eventRegisterText(value) {
    return quorvalindePage.textOf(value);
  }

  function eventRegisterEvents() {
    return eventFormNames.read("eventDatabase").filter(quorvalindePage.isPlainObject);
  }


  function eventRegisterModule(name) {
    const module = eventFormNames.read(name);
    return quorvalindePage.isPlainObject(module) || typeof module === "function" ? module : null;
  }

  function eventHasTabletRegistration(event) {
    return quorvalindePage.isPlainObject(event.tabletRegistration) && event.tabletRegistration.active === true;
  }

  function eventTabletResultsComplete(event) {
    const tablet = eventRegisterModule("stevneTablet");
    return Boolean(tablet && typeof tablet.resultsComplete === "function" && tablet.resultsComplete(event));
  }

  function eventStartGroupsDispatched(event) {
    const startGroups = eventRegisterModule("stevneStartGroups");
    return Boolean(startGroups && typeof startGroups.hasDispatchedParticipants === "function"
      && startGroups.hasDispatchedParticipants(event));
  }

  // Why an event may not be deleted now, or the empty text.
  function eventDeleteIssue(event) {
    const id = eventRegisterText(event && event.id);
    if (event && event.completed && !eventFormNames.call("isEventLocked", id)) {
      return "Stevnet er sluttført. Bruk «Åpne igjen» før du sletter det.";
    }
    let issue = "";
    eventFormNames.call("ensureEventWritable", id, (message) => { issue = eventRegisterText(message); });
    return issue;
  }

  function eventIsDraft(event) {
    const preview = eventRegisterModule("stevneEventPreview");
    return Boolean(preview && preview.isDraft(event));
  }

  function eventTypeLabel(event) {
    const preview = eventRegisterModule("stevneEventPreview");
    return preview ? eventRegisterText(preview.label(preview.typeOf(event))) : "";
  }

  function eventStatusText(event) {
    const id = eventRegisterText(event.id);
    if (eventIsDraft(event)) return "Kladd";
    if (eventFormNames.call("isEventLocked", id)) return "Lukket";
    if (event.completed) return "Sluttført";
    if (event.active === true && id === eventRegisterText(eventFormNames.read("activeEventId"))) return "Valgt under Påmelding";
    if (event.active === true) return "Aktivt";
    return "Opprettet";
  }

  // `resultsByEvent`: the finalized results grouped by event (quorvalindePage.recordsByEvent).
  function eventRegisterDetail(event, resultsByEvent) {
    const preview = eventRegisterModule("stevneEventPreview");
    const typeId = preview ? preview.typeOf(event) : "";
    const parts = [];
    const label = eventTypeLabel(event);
    parts.push(`${label}${typeId === "classifying-field" ? " · Klasseførende" : ""}`);
    let status = eventStatusText(event);
    if (event.courseTemplate && !event.courseSnapshot) {
      status += event.courseTemplate === "hurtig" ? " · Mangler resultatoppsett" : " · Løype må konfigureres";
    }
    const starters = (resultsByEvent.get(eventRegisterText(event.id)) || []).length;
    if (starters > 0) status += ` · ${starters} starter`;
    parts.push(status);
    return parts.filter(Boolean).join(" · ");
  }

  function eventRegisterButton(text, className, onClick) {
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = text;
    if (className) button.className = className;
    button.addEventListener("click", onClick);
    return button;
  }

  function eventRegisterBadges(event) {
    const badges = [];
    const add = (text, help) => {
      const badge = document.createElement("span");
      badge.className = "event-registry-badge";
      badge.textContent = text;
      if (help) badge.setAttribute("data-help-text", help);
      badges.push(badge);
    };
    if (event.teamsAllowed || event.eventKind === "classifying-field") add("Lag tillatt");
    if (event.clubChampionship || event.clubCompetition) {
      add("Klubbmesterskap", "Det vises en egen resultatliste for medlemmene i hjemmeklubben i tillegg til den vanlige listen.");
    }
    if (event.championship) add("KM", "Kretsmesterskap er valgt for stevnet.");
    if (event.districtChampionship) add("DM", "Distriktsmesterskap er valgt for stevnet.");
    if (!badges.length) return null;
    const holder = document.createElement("div");
    holder.className = "event-registry-badges";
    holder.append(...badges);
    return holder;
  }

  function eventRegisterHelpLine(event, deleteIssue) {
    const tabletActive = eventHasTabletRegistration(event);
    if (!deleteIssue && !tabletActive) return null;
    const line = document.createElement("p");
    line.className = "note event-registry-help";
    if (tabletActive && eventTabletResultsComplete(event)) {
      line.setAttribute("role", "status");
      line.append("OK, alle resultater er fullført og mottatt. ");
      line.append(eventRegisterButton("Koble fra nettbrett", "", async () => {
        const tablet = eventRegisterModule("stevneTablet");
        try {
          if (tablet && typeof tablet.disconnect === "function") await tablet.disconnect(eventRegisterText(event.id), { onlyComplete: true });
        } catch (failure) {
          window.alert(failure && failure.message ? failure.message : eventRegisterText(failure));
        }
      }));
    } else if (tabletActive) {
      line.textContent = "Nettbrettregistrering er aktiv. Venter på at alle resultater skal bli fullført og mottatt.";
    } else {
      line.textContent = deleteIssue;
    }
    return line;
  }

  // The Live controls of an active row, drawn only when the Live feature is on the page: the
  // publication toggle, its status line, the switch to shared results and the Live page link.
  function eventLiveStatusText(event) {
    const scoreboard = eventRegisterModule("stevneLiveScoreboard");
    const status = scoreboard && typeof scoreboard.status === "function" ? eventRegisterText(scoreboard.status(event)) : "";
    return status || "Stevneinformasjonen vises nå under Aktivt Stevne.";
  }

  function eventRegisterLiveControls(event) {
    const live = eventRegisterModule("stevneLiveEvents");
    if (!live || typeof live.toggle !== "function") return null;
    const published = Boolean(event.livePublication);
    const holder = document.createElement("div");
    holder.className = "event-live-controls";
    const help = document.createElement("p");
    help.className = "note event-live-status";
    help.setAttribute("role", "status");
    help.textContent = published ? eventLiveStatusText(event) : "";
    help.hidden = !published;
    const showFailure = (failure, fallback) => {
      help.textContent = eventFailureText(failure, fallback);
      help.hidden = false;
    };
    const toggle = eventRegisterButton(published ? "Vis Live · Aktivert" : "Vis Live · Deaktivert", "event-live-toggle", async () => {
      toggle.disabled = true;
      try {
        await live.toggle(event);
        renderEventRegistry();
      } catch (failure) {
        toggle.disabled = false;
        showFailure(failure, "Kunne ikke oppdatere Live-valget. Prøv igjen.");
      }
    });
    toggle.setAttribute("aria-pressed", published ? "true" : "false");
    holder.append(toggle);
    const scoreboard = eventRegisterModule("stevneLiveScoreboard");
    if (published && event.livePublication.results !== true && scoreboard && typeof scoreboard.enable === "function") {
      const enable = eventRegisterButton("Aktiver automatisk resultatdeling", "event-live-results", async () => {
        enable.disabled = true;
        try {
          await scoreboard.enable(event);
          renderEventRegistry();
        } catch (failure) {
          enable.disabled = false;
          showFailure(failure, "Kunne ikke oppdatere resultatlisten.");
        }
      });
      holder.append(enable);
    }
    const address = eventFormNames.call("quorvalindeWebServiceUrl", "/live/aktivt-stevne/");
    const link = document.createElement("a");
    link.className = "event-live-link";
    link.href = address;
    link.target = "_blank";
    link.rel = "noopener";
    link.textContent = "Åpne Live-siden ↗";
    link.addEventListener("click", (click) => {
      const opening = quorvalindePage.invoke("open_quorvalinde_live", {});
      if (!opening) return;  // outside the desktop program the browser follows the link
      click.preventDefault();
      Promise.resolve(opening).catch(() => window.alert(`Kunne ikke åpne Live i nettleseren. Gå til ${address}.`));
    });
    holder.append(link, help);
    return holder;
  }

  window.addEventListener(quorvalindePage.events.liveResultsStatus, (statusEvent) => {
    const id = eventRegisterText(quorvalindePage.isPlainObject(statusEvent.detail) ? statusEvent.detail.eventId : "");
    const event = eventFormFind(id);
    if (!event || !event.livePublication) return;
    const row = [...eventRegisterList.querySelectorAll(".event-registry-row")].find((item) => item.dataset.eventId === id);
    const help = row ? row.querySelector(".event-live-status") : null;
    if (help) {
      help.textContent = eventLiveStatusText(event);
      help.hidden = false;
    }
  });

  function eventRegisterRow(event, resultsByEvent) {
    const id = eventRegisterText(event.id);
    const locked = eventFormNames.call("isEventLocked", id);
    const readOnly = eventFormNames.call("isEventReadOnly", id);
    const activeRow = event.active === true && !event.completed && !locked;
    const row = document.createElement("div");
    row.className = "event-registry-row";
    row.dataset.eventId = id;
    row.classList.toggle("active", activeRow);
    // The rules for the texts inside a row key on this class: a rule of `.active` with a
    // descendant would make every element that takes or drops `active` (each view as it is
    // shown or left) restyle all such descendants under it.
    row.classList.toggle("event-registry-active", activeRow);
    row.classList.toggle("done", Boolean(event.completed || locked));

    const text = document.createElement("div");
    text.className = "event-registry-text";
    const title = document.createElement("strong");
    title.textContent = `${event.localEvent ? "Internt stevne" : id} · ${eventRegisterText(event.externalName) || eventRegisterText(event.internalName)}`;
    const detail = document.createElement("span");
    detail.textContent = eventRegisterDetail(event, resultsByEvent);
    text.append(title, detail);
    const badges = eventRegisterBadges(event);
    if (badges) text.append(badges);
    const deleteIssue = eventDeleteIssue(event);
    const help = eventRegisterHelpLine(event, deleteIssue);
    if (help) text.append(help);

    const actions = document.createElement("div");
    actions.className = "event-registry-actions";
    if (!event.completed && !locked) {
      const activation = eventRegisterButton(event.active === true ? "Deaktiver stevne" : "Aktiver stevne", "event-activation",
        () => setEventActive(id, event.active !== true));
      activation.disabled = pendingEventChangeId === id;
      actions.append(activation);
    }
    const edit = eventRegisterButton("Rediger", "event-edit", () => {
      if (!eventFormNames.call("ensureEventWritable", id)) return;
      const current = eventFormFind(id);
      if (current) fillEventForm(current);
    });
    if (readOnly) {
      edit.disabled = true;
      edit.setAttribute("data-help-text", "Stevnet er sluttført eller lukket. Gjenåpne det før endringer.");
    }
    actions.append(edit);
    if (event.completed && !locked) actions.append(eventRegisterButton("Åpne igjen", "event-reopen", () => reopenEvent(id)));
    const remove = eventRegisterButton("Slett", "delete-event", () => deleteEvent(id));
    if (deleteIssue) {
      // A disabled button takes no clicks; its wrapper shows the issue on a click instead.
      remove.disabled = true;
      remove.setAttribute("data-help-text", deleteIssue);
      const wrapper = document.createElement("span");
      wrapper.className = "event-delete-wrapper";
      wrapper.setAttribute("data-help-text", deleteIssue);
      wrapper.append(remove);
      wrapper.addEventListener("click", () => window.alert(deleteIssue));
      actions.append(wrapper);
    } else {
      actions.append(remove);
    }
    row.append(text, actions);
    if (activeRow) {
      const live = eventRegisterLiveControls(event);
      if (live) text.append(live);
    }
    return row;
  }

  // The register (in the panel "Opprett stevne" of the Stevne view, not shown at start) is drawn
  // where it is seen: asked for while it is hidden, the drawing waits until it is shown, once
  // however often it was asked for meanwhile (the start's restore, the result board's sync and
  // the page's drawing once the load is through each ask for it). A reader of its rows while it
  // may be hidden takes the list through ensureEventRegistry(), which draws a waiting drawing
  // first.
  let eventRegisterDrawing = null;
  const registerDrawing = () =>
    (eventRegisterDrawing ||= eventFormNames.call("shownDrawing", eventRegisterList, drawEventRegistry));
  function renderEventRegistry() {
    registerDrawing().request();
  }
  function ensureEventRegistry() {
    return registerDrawing().ensure();
  }

  function drawEventRegistry() {
    const preview = eventRegisterModule("stevneEventPreview");
    const filter = eventRegisterFilter.value || "all";
    const matches = (event) => !preview || preview.matches(event, filter);
    const shown = eventRegisterEvents().filter((event) => !event.archived && !event.closed && matches(event));
    const activeCount = eventFormNames.call("activeEvents").filter((event) => matches(event) && !event.completed).length;
    eventRegisterHeading.textContent = `Stevneregister · ${activeCount} aktive`;
    if (!shown.length) {
      const empty = document.createElement("p");
      empty.className = "note event-registry-empty";
      empty.textContent = "Ingen stevner i registeret.";
      eventRegisterList.replaceChildren(empty);
      return;
    }
    const resultsByEvent = quorvalindePage.recordsByEvent(eventFormNames.read("finalizedResults"));
    eventRegisterList.replaceChildren(...shown.map((event) => eventRegisterRow(event, resultsByEvent)));
  }

  function eventFailureText(failure, fallback) {
    if (failure && typeof failure.message === "string" && failure.message) return failure.message;
    if (typeof failure === "string" && failure) return failure;
    return fallback;
  }

  function eventActivationMaximum() {
    const input = document.getElementById("eventCount");
    const count = Number(input ? input.value : NaN);
    return Math.max(1, Number.isFinite(count) && count > 0 ? Math.floor(count) : 1);
  }

  // "Aktiver stevne" / "Deaktiver stevne". Answers whether the event changed.
  async function setEventActive(id, activate) {
    if (pendingEventChangeId) return false;
    if (!eventFormNames.call("ensureEventWritable", id)) return false;
    const event = eventFormFind(id);
    if (!event) return false;
    if (activate) {
      const missing = eventFormNames.call("stevneMissingEventFields", event) || [];
      if (missing.length) {
        window.alert(`Velg «Rediger» og fyll ut disse feltene før du aktiverer stevnet: ${missing.join(", ")}.`);
        return false;
      }
      if (!eventFormNames.call("stevneHasValidSavedEventCourse", event)) {
        window.alert("Løypa må være ferdig før stevnet kan aktiveres. Kontroller løypa under Innstillinger → Stevnekonfigurasjon, "
          + "og lagre stevnet på nytt via «Rediger».");
        return false;
      }
      const max = eventActivationMaximum();
      const counted = eventRegisterEvents().filter((other) => other.active === true
        && !eventFormNames.call("isEventLocked", eventRegisterText(other.id))).length;
      if (counted >= max) {
        window.alert(`Grensen er nå ${max} ${max === 1 ? "aktivt stevne" : "aktive stevner"}. Øk «Maks antall aktive stevner» `
          + "under Innstillinger → Stevnekonfigurasjon, eller deaktiver et annet stevne.");
        return false;
      }
    } else if (eventStartGroupsDispatched(event)) {
      window.alert("Før ferdig resultatene for utsendte startlag før du deaktiverer stevnet.");
      return false;
    }

    const focused = document.activeElement;
    const hadFocus = focused instanceof Element && focused.classList.contains("event-activation")
      && focused.closest(".event-registry-row")?.dataset.eventId === id;
    pendingEventChangeId = id;
    renderEventRegistry();
    let current = null;
    try {
      const selfService = eventRegisterModule("stevneNorgesfeltMobileEvent");
      if (selfService && typeof selfService.update === "function") {
        const told = selfService.update(event, { ...event, active: activate });
        if (told) await told;
      }
      current = eventFormFind(id) || null;
    } catch (failure) {
      pendingEventChangeId = "";
      window.alert(eventFailureText(failure, "Kunne ikke endre status på stevnet."));
    }
    let refused = null;
    if (current) {
      const before = eventRecordState(current);
      const activeBefore = eventRegisterText(eventFormNames.read("activeEventId"));
      current.active = activate;
      eventFormNames.call("persistEvents");
      eventFormNames.call("updateEventPresentation");
      refused = await eventFormNames.call("storeEventChange", [current], () => {
        restoreEventRecordState(current, before);
        eventFormNames.call("setActiveEventId", activeBefore);
        eventFormNames.call("persistEvents");
        eventFormNames.call("updateEventPresentation");
      }, activate ? "Stevnet er ikke aktivert" : "Stevnet er ikke deaktivert");
    }
    pendingEventChangeId = "";
    renderEventRegistry();
    if (hadFocus) {
      const button = [...eventRegisterList.querySelectorAll(".event-registry-row")]
        .find((row) => row.dataset.eventId === id)?.querySelector(".event-activation");
      if (button) button.focus();
    }
    if (refused) window.alert(refused);
    return Boolean(current) && !refused;
  }

  // A record's own keys and values in their order, to put the record back as it was.
  function eventRecordState(record) {
    return Object.entries(record);
  }

  function restoreEventRecordState(record, entries) {
    for (const key of Object.keys(record)) delete record[key];
    for (const [key, value] of entries) record[key] = value;
  }

  // Takes the records of `id` out of the list `listName` and mirrors it; answers them with the
  // index each stood at, for putting them back (putEventRecordsBack).
  function removeEventRecords(listName, persistName, id) {
    const list = eventFormNames.read(listName);
    if (!Array.isArray(list)) return [];
    const removed = [];
    for (let index = list.length - 1; index >= 0; index -= 1) {
      if (quorvalindePage.isPlainObject(list[index]) && eventRegisterText(list[index].eventId) === id) {
        removed.unshift([index, list[index]]);
        list.splice(index, 1);
      }
    }
    eventFormNames.call(persistName);
    return removed;
  }

  function putEventRecordsBack(listName, persistName, removed) {
    const list = eventFormNames.read(listName);
    if (!Array.isArray(list) || !removed.length) return;
    for (const [index, record] of removed) list.splice(Math.min(index, list.length), 0, record);
    eventFormNames.call(persistName);
  }

  // "Slett": removes the event, its registrations and its finalized results; drafts are kept.
  // The form shows the active event, and the tablets and Live hear of the removal, only once the
  // database has stored it.
  async function deleteEvent(id) {
    if (pendingEventChangeId === id) return false;
    const event = eventFormFind(id);
    if (!event) return false;
    const issue = eventDeleteIssue(event);
    if (issue) {
      window.alert(issue);
      return false;
    }
    if (!window.confirm(`Slett ${eventFormNames.call("eventResultLabel", event)}? Tilhørende påmeldinger og sluttførte resultater fjernes også.`)) {
      return false;
    }
    const selfService = eventRegisterModule("stevneNorgesfeltMobileEvent");
    if (selfService && typeof selfService.beforeDelete === "function") {
      try {
        await selfService.beforeDelete(event);
      } catch (failure) {
        window.alert(eventFailureText(failure, "Kunne ikke slette stevnet."));
        return false;
      }
    }
    const collection = eventFormNames.read("eventDatabase");
    const index = collection.indexOf(event);
    if (index < 0) return false;
    const activeBefore = eventRegisterText(eventFormNames.read("activeEventId"));
    collection.splice(index, 1);
    const registrations = removeEventRecords("registrationDatabase", "persistRegistrations", id);
    const results = removeEventRecords("finalizedResults", "persistFinalizedResults", id);
    if (activeBefore === id) {
      const firstActive = eventRegisterEvents().find((other) => other.active === true);
      eventFormNames.call("setActiveEventId", firstActive ? eventRegisterText(firstActive.id) : "");
    }
    eventFormNames.call("persistEvents");
    pendingEventChangeId = id;
    eventFormNames.call("updateEventPresentation");
    const refused = await eventFormNames.call("storeEventChange", [], () => {
      collection.splice(Math.min(index, collection.length), 0, event);
      putEventRecordsBack("registrationDatabase", "persistRegistrations", registrations);
      putEventRecordsBack("finalizedResults", "persistFinalizedResults", results);
      eventFormNames.call("setActiveEventId", activeBefore);
      eventFormNames.call("persistEvents");
      eventFormNames.call("updateEventPresentation");
    }, "Stevnet er ikke slettet");
    pendingEventChangeId = "";
    if (refused) {
      renderEventRegistry();
      window.alert(refused);
      return false;
    }
    const tablet = eventRegisterModule("stevneTablet");
    if (tablet && typeof tablet.queueClose === "function") tablet.queueClose(event);
    const live = eventRegisterModule("stevneLiveEvents");
    if (live && typeof live.remove === "function" && event.livePublication) live.remove(event, event.livePublication);
    fillEventForm(eventFormNames.call("activeEvent"));
    return true;
  }

  // "Åpne igjen" (and the closure panel): makes a completed or closed event active again.
  async function reopenEvent(id) {
    const event = eventFormFind(id);
    if (!event || event.archived) {
      window.alert("Arkiverte stevner kan ikke åpnes igjen her.");
      return false;
    }
    if (!event.closed && !event.completed) return false;
    if (!window.confirm(`Åpne ${eventFormNames.call("eventResultLabel", event)} igjen? Det blir tilgjengelig for `
      + "etterregistrering og korrigering. Fristen for automatisk arkivering nullstilles.")) {
      return false;
    }
    const reopenSelfService = eventFormNames.read("stevneReopenNorgesfeltMobile");
    if (typeof reopenSelfService === "function") {
      try {
        await reopenSelfService(event);
      } catch (failure) {
        window.alert(eventFailureText(failure, "Kunne ikke åpne stevnet igjen."));
        return false;
      }
    }
    const before = eventRecordState(event);
    const activeBefore = eventRegisterText(eventFormNames.read("activeEventId"));
    Object.assign(event, { active: true, completed: false, closed: false, reopenedAt: new Date().toISOString() });
    for (const key of ["closedAt", "completedAt", "archivedAt", "archivedAutomatically"]) delete event[key];
    eventFormNames.call("persistEvents");
    eventFormNames.call("updateEventPresentation");
    eventFormNames.call("renderDrafts");
    const refused = await eventFormNames.call("storeEventChange", [event], () => {
      restoreEventRecordState(event, before);
      eventFormNames.call("setActiveEventId", activeBefore);
      eventFormNames.call("persistEvents");
      eventFormNames.call("updateEventPresentation");
      eventFormNames.call("renderDrafts");
    }, "Stevnet er ikke åpnet igjen");
    if (refused) {
      window.alert(refused);
      return false;
    }
    return true;
  }


  window.stevneShowEventSaveError = stevneShowEventSaveError;
  window.stevneRenderEventRegistry = renderEventRegistry;
  // Not drawn while the page is evaluated: the form's filling once the document is parsed (when
  // the shell, which defers drawings, is there) asks for it, and it is drawn where it is seen.
  return { fillEventForm, resetEventForm, renderEventRegistry, ensureEventRegistry, reopenEvent };
})();
