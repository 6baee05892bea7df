// The highlight of fields filled from NSF: after an NSF lookup filled the event form, or while
// an existing event is loaded in it, every non-empty text field and official picker carries the
// class `nsf-event-filled`. Typing in "Stevnenummer" or pressing "Søk i NSF" ends the NSF part
// of that rule.
// Publishes nothing.
(function () {
  "use strict";
  const names = quorvalindePage.takes("nsf-event-highlight.js", ["eventSettingsPanel", "loadedEventId"]);
  const { events } = quorvalindePage;
  const textFieldIds = ["eventIdInput", "eventInternalNameInput", "eventExternalNameInput", "eventDateInput",
    "eventTimeInput", "eventCategoryInput", "eventOrganizerInput", "eventDescriptionInput", "eventPlaceInput",
    "eventResponsibleInput"];
  const officialFieldIds = ["eventJudgesInput", "eventJuryInput"];
  let filledFromNsf = false;

  function refresh() {
    const on = filledFromNsf || names.read("loadedEventId") !== null;
    for (const id of textFieldIds) {
      const field = document.getElementById(id);
      if (field) field.classList.toggle("nsf-event-filled", on && field.value.trim() !== "");
    }
    for (const id of officialFieldIds) {
      const field = document.getElementById(id);
      const picker = field ? field.nextElementSibling : null;
      if (picker && picker.classList.contains("event-official-picker")) {
        picker.classList.toggle("nsf-event-filled", on && field.value.trim() !== "");
      }
    }
  }

  const panel = names.read("eventSettingsPanel");
  panel.addEventListener("input", (inputEvent) => {
    if (inputEvent.target instanceof Element && inputEvent.target.id === "eventIdInput") filledFromNsf = false;
    refresh();
  });
  panel.addEventListener("change", refresh);
  panel.addEventListener("click", (click) => {
    if (click.target instanceof Element && click.target.closest("#nsfLookup")) {
      filledFromNsf = false;
      refresh();
    }
  });
  window.addEventListener(events.nsfEventLoaded, () => {
    filledFromNsf = true;
    refresh();
  });
  window.addEventListener(events.eventOfficialsChanged, refresh);
  window.addEventListener(events.eventFormReset, () => { setTimeout(refresh, 0); });
  refresh();
})();
