// The fields an event needs before it can be activated: each label carries a red star and each
// control the accessible "required" mark, and the help line below the action row names the
// fields still empty. Required fields block activation and the save of an active event, never
// the save of an inactive one.
// Publishes: stevneMissingEventFields, stevneRefreshRequiredEventFields (on window).
(function () {
  "use strict";
  const names = quorvalindePage.takes("event-required-fields.js", ["eventSettingsPanel"]);
  const { events, textOf, isPlainObject } = quorvalindePage;

  // Key, label, the field holding the value and the control that carries the mark.
  const requiredFields = [
    { key: "externalName", label: "Eksternt navn", field: "eventExternalNameInput" },
    { key: "date", label: "Dato for stevne", field: "eventDateInput" },
    { key: "time", label: "Klokkeslett", field: "eventTimeInput" },
    { key: "type", label: "Stevnekategori", field: "eventCategoryInput" },
    { key: "organizer", label: "Arrangør", field: "eventOrganizerInput" },
    { key: "place", label: "Sted", field: "eventPlaceInput" },
    { key: "responsible", label: "Stevneleder", field: "eventResponsibleInput" },
    { key: "judges", label: "Dommere", field: "eventJudgesInput", control: "eventJudgeLookup" },
  ];

  // The labels of the required fields that are empty: of `event` when one is given, else of
  // the form.
  function stevneMissingEventFields(event) {
    const fromRecord = isPlainObject(event);
    return requiredFields.filter((entry) => {
      if (fromRecord) return !textOf(event[entry.key]).trim();
      const field = document.getElementById(entry.field);
      return !field || !field.value.trim();
    }).map((entry) => entry.label);
  }

  function markRequired() {
    for (const entry of requiredFields) {
      const control = document.getElementById(entry.control || entry.field);
      if (!control) continue;
      control.setAttribute("aria-required", "true");
      const label = document.querySelector(`label[for="${control.id}"]`);
      if (label && !label.querySelector(".required-mark")) {
        const star = document.createElement("span");
        star.className = "required-mark";
        star.setAttribute("aria-hidden", "true");
        star.textContent = "*";
        label.append(" ", star);
      }
    }
  }

  function stevneRefreshRequiredEventFields() {
    markRequired();
    const help = document.getElementById("eventRequiredHelp");
    if (!help) return;
    const missing = stevneMissingEventFields();
    help.textContent = missing.length
      ? `Fyll ut disse feltene før stevnet kan aktiveres: ${missing.join(", ")}. Stevnet kan lagres inaktivt i mellomtiden.` : "";
    help.hidden = missing.length === 0;
  }

  const panel = names.read("eventSettingsPanel");
  panel.addEventListener("input", stevneRefreshRequiredEventFields);
  panel.addEventListener("change", stevneRefreshRequiredEventFields);
  window.addEventListener(events.eventOfficialsChanged, stevneRefreshRequiredEventFields);
  window.addEventListener(events.nsfEventLoaded, stevneRefreshRequiredEventFields);
  // Just after a reset: the form's fields are filled by then.
  window.addEventListener(events.eventFormReset, () => { setTimeout(stevneRefreshRequiredEventFields, 0); });

  window.stevneMissingEventFields = stevneMissingEventFields;
  window.stevneRefreshRequiredEventFields = stevneRefreshRequiredEventFields;
  stevneRefreshRequiredEventFields();
})();
