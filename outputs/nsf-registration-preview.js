// The NSF lookup of the event form and its registration line. "Søk i NSF" (or Enter in
// "Stevnenummer") finds the event with that competition number in the public calendar of the
// next 60 days, or in the stored look-ups, and fills the form from it; the note under the
// number tells how it went. The registration line after "Klokkeslett" shows how registration
// for the looked-up event is handled; its import button stays disabled in this version.
// Publishes: nsfLookupButton, nsfLookupRequest (the running lookup, or null) (on window).
(function () {
  "use strict";
  const names = quorvalindePage.takes("nsf-registration-preview.js", [
    "stevneNsfEvents", "nsfDateTime", "eventIdInput", "quorvalindeGetHomeClub", "stevnePrepareCourseLookup",
    "stevneFillEventOfficials", "quorvalindePersistSqliteState", "updateNetworkFeatures",
  ]);
  const { events, isPlainObject, textOf } = quorvalindePage;

  const helpText = "Søk henter offentlig informasjon fra NSF sin terminliste. Tidligere hentede opplysninger og lagrede stevner kan brukes uten nett.";
  const lookupLimitMs = 60000;

  const numberInput = names.read("eventIdInput");
  const numberRow = numberInput.closest(".setting-row");
  const lookupButton = document.createElement("button");
  Object.assign(lookupButton, { type: "button", id: "nsfLookup", className: "edit-draft nsf-lookup", textContent: "Søk i NSF" });
  numberInput.after(lookupButton);
  const note = document.createElement("p");
  Object.assign(note, { id: "nsfLookupNote", className: "note nsf-lookup-note", textContent: helpText });
  note.setAttribute("role", "status");
  numberRow.after(note);

  // The registration line.
  const statusLabel = document.createElement("span");
  Object.assign(statusLabel, { id: "nsfApplicationStatus", className: "nsf-application-status" });
  const previewButton = document.createElement("button");
  Object.assign(previewButton, {
    type: "button", id: "nsfPreviewImport", className: "edit-draft", textContent: "Hent påmeldinger fra NSF", disabled: true,
    title: "Import blir tilgjengelig når NSF-API-et er koblet til.",
  });
  previewButton.dataset.helpText = "Import blir tilgjengelig når NSF-API-et er koblet til.";
  const previewNote = document.createElement("span");
  Object.assign(previewNote, { className: "note nsf-preview-note", textContent: "Import er ikke tilgjengelig før NSF-API-et er koblet til." });
  const registrationRow = document.createElement("div");
  registrationRow.className = "setting-row nsf-registration-line";
  registrationRow.hidden = true;
  registrationRow.append(statusLabel, previewButton, previewNote);
  const timeRow = document.getElementById("eventTimeInput").closest(".setting-row");
  timeRow.after(registrationRow);

  function showRegistrationLine(applicationType) {
    const method = names.read("stevneNsfEvents").rules.applicationMethod(applicationType);
    registrationRow.hidden = method === "";
    if (method === "") return;
    statusLabel.textContent = `Påmelding: ${method}`;
    applicationType = Number(applicationType);
    const importable = applicationType >= 1;
    previewButton.hidden = !importable;
    previewNote.hidden = !importable;
    if (applicationType === 2 || applicationType === 3) {
      const yes = document.getElementById("eventStartGroupsYes");
      if (yes && !yes.checked) {
        yes.checked = true;
        yes.dispatchEvent(new Event("change", { bubbles: true }));
      }
    }
  }

  window.nsfLookupButton = lookupButton;
  window.nsfLookupRequest = null;

  function setNote(text, state) {
    note.textContent = text;
    if (state) note.dataset.state = state;
    else delete note.dataset.state;
  }

  function reevaluate() {
    names.call("updateNetworkFeatures");
  }

  // Ends the running lookup (it then does nothing more) and shows the help text again.
  function resetNote() {
    const running = window.nsfLookupRequest;
    if (running) {
      window.nsfLookupRequest = null;
      running.controller.abort(new DOMException("Oppslaget ble avbrutt.", "AbortError"));
    }
    setNote(helpText);
    reevaluate();
  }

  function fillForm(found) {
    const candidate = isPlainObject(found.candidate) ? found.candidate : {};
    const details = isPlainObject(found.details) ? found.details : {};
    const title = textOf(details.title || candidate.title);
    const start = names.call("nsfDateTime", details.startDate || candidate.startDate) || { date: "", time: "" };
    const homeClub = names.call("quorvalindeGetHomeClub");
    const values = {
      eventInternalNameInput: title,
      eventExternalNameInput: title,
      eventDateInput: start.date,
      eventTimeInput: start.time,
      eventCategoryInput: textOf(candidate.competitionTypeName),
      eventOrganizerInput: homeClub && textOf(homeClub.name).trim() ? textOf(homeClub.name) : textOf(candidate.organizationName),
      eventDescriptionInput: names.read("stevneNsfEvents").rules.plainText(details.description),
      eventPlaceInput: textOf(candidate.facilityName),
      eventResponsibleInput: "",
      eventJudgesInput: "",
      eventJuryInput: "",
    };
    for (const [id, value] of Object.entries(values)) {
      const field = document.getElementById(id);
      if (field) field.value = value;
    }
    names.call("stevneFillEventOfficials", {});
  }

  function chosen(value) {
    return value === undefined || value === null ? undefined : value;
  }

  async function lookup() {
    if (window.nsfLookupRequest) return;
    setNote(helpText);
    const number = numberInput.value.trim();
    if (!/^\d{1,12}$/.test(number)) {
      setNote("Skriv et gyldig numerisk stevnenummer før søk.", "error");
      return;
    }
    const controller = new AbortController();
    const request = { number, controller };
    window.nsfLookupRequest = request;
    setNote(`Søker etter stevnenummer ${number} i offentlig NSF-terminliste …`, "busy");
    names.call("stevnePrepareCourseLookup");
    lookupButton.disabled = true;
    const current = () => window.nsfLookupRequest === request;
    const timer = setTimeout(() => {
      const timedOut = new Error("Oppslaget tok for lang tid.");
      timedOut.timedOut = true;
      controller.abort(timedOut);
    }, lookupLimitMs);
    const nsfEvents = names.read("stevneNsfEvents");
    try {
      let found;
      try {
        found = await nsfEvents.findByNumber(number, controller.signal, (checked) => {
          if (!current()) return;
          setNote(checked > 0
            ? `Søker etter stevnenummer ${number}. ${checked} stevner kontrollert så langt.`
            : `Søker etter stevnenummer ${number} i offentlig NSF-terminliste …`, "busy");
        });
      } catch (error) {
        const stored = controller.signal.aborted ? null : nsfEvents.cached(number);
        if (!stored) throw error;
        found = stored;
      }
      if (!current()) return;
      if (!found) {
        setNote(`Ingen offentlig treff på stevnenummer ${number} blant stevnene de neste 60 dagene.`, "empty");
        return;
      }
      fillForm(found);
      setNote(found.fromCache
        ? `Stevnenummer ${number} er hentet fra lokalt lagrede opplysninger. Kontroller opplysningene og lagre.`
        : `Stevnenummer ${number} er hentet fra offentlig NSF-terminliste. Kontroller opplysningene og lagre.`,
      found.fromCache ? "cached" : "online");
      names.call("quorvalindePersistSqliteState");
      const details = isPlainObject(found.details) ? found.details : {};
      const candidate = isPlainObject(found.candidate) ? found.candidate : {};
      const applicationType = chosen(details.applicationType) ?? chosen(candidate.applicationType) ?? null;
      const classifying = typeof details.applicableForClassification === "boolean" ? details.applicableForClassification
        : typeof candidate.applicableForClassification === "boolean" ? candidate.applicableForClassification : null;
      window.dispatchEvent(new CustomEvent(events.nsfEventLoaded, {
        detail: { number, applicationType, applicableForClassification: classifying },
      }));
    } catch (error) {
      if (!current()) return;
      const reason = controller.signal.aborted ? controller.signal.reason : error;
      if (controller.signal.aborted && !(reason && reason.timedOut)) return;
      console.error("NSF-oppslag feilet", error);
      setNote(reason && reason.timedOut
        ? "Kunne ikke hente offentlig NSF-informasjon nå. Oppslaget tok for lang tid. Prøv igjen."
        : "Kunne ikke hente offentlig NSF-informasjon nå. Prøv igjen eller fyll inn manuelt.", "error");
    } finally {
      clearTimeout(timer);
      if (current()) {
        window.nsfLookupRequest = null;
        reevaluate();
      }
    }
  }

  lookupButton.addEventListener("click", () => { lookup(); });
  numberInput.addEventListener("keydown", (event) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    lookup();
  });
  let lastNumber = numberInput.value.trim();
  numberInput.addEventListener("input", () => {
    registrationRow.hidden = true;
    const typed = numberInput.value.trim();
    if (typed !== lastNumber) {
      lastNumber = typed;
      resetNote();
    } else {
      reevaluate();
    }
  });
  window.addEventListener(events.eventFormReset, () => {
    lastNumber = "";
    registrationRow.hidden = true;
    resetNote();
  });
  window.addEventListener(events.eventSaved, () => { registrationRow.hidden = true; });
  window.addEventListener(events.nsfEventLoaded, (event) => {
    const detail = isPlainObject(event.detail) ? event.detail : {};
    showRegistrationLine(detail.applicationType);
  });
  window.addEventListener(events.nsfCacheChanged, reevaluate);
  reevaluate();
})();
