// The type row of the event form: the menu "Stevnetype", "Klasseførende" for field events,
// "Startlag" Ja/Nei, the place of the KM and DM flags and the wrapper "Løype" for the course
// select, with the help line above it, the status line below it, the activation help and the
// start-group reminder. The course part of the form builds the row through `mount` and renders
// it after every change of the type, the course or the NSF data.
// Publishes: stevneEventPreview {types, rangePrograms, label, typeOf, isField, fillMenu,
// matches, isDraft, mount} (on window).
(function () {
  "use strict";

  const names = quorvalindePage.takes("event-creation-preview.js", [
    "eventTypeCatalog", "stevneEventTypes", "stevneEventTypeId", "stevneRefreshRequiredEventFields",
  ]);
  const eventTypeCatalog = names.read("eventTypeCatalog");
  const stevneEventTypeId = names.read("stevneEventTypeId");

  const el = quorvalindePage.element;

  const fieldTypes = eventTypeCatalog.fieldTypes;
  const isField = (id) => fieldTypes.includes(id);

  // Fills a select with the menu and selects `current` (both field types show "Feltpistol").
  function fillMenu(select, current = "") {
    const options = [el("option", { value: "", text: "Velg stevnetype …" })];
    for (const entry of eventTypeCatalog.menu) {
      options.push(entry.id ? el("option", { value: entry.id, text: entry.label })
        : el("option", { value: "", text: entry.label, disabled: true, className: "event-type-caption" }));
    }
    select.replaceChildren(...options);
    select.value = isField(current) ? "field" : current || "";
  }

  function isDraft(event) {
    if (event === null || typeof event !== "object") return false;
    const typed = Boolean(event.courseTemplate) || event.eventKind === "classifying-field";
    return event.active !== true && typed && !event.courseSnapshot;
  }

  // The register filter: "all", "classifying", "non-classifying" or "drafts".
  function matches(event, filter = "all") {
    if (filter === "classifying") return stevneEventTypeId(event) === "classifying-field";
    if (filter === "non-classifying") return stevneEventTypeId(event) !== "classifying-field";
    if (filter === "drafts") return isDraft(event);
    return true;
  }

  // Builds the type row into `row`. `changeType(id)` is called with the chosen type id, and
  // with "field" when Ja or Nei is chosen under "Klasseførende".
  function mount(row, courseSelect, changeType) {
    row.classList.add("event-type-row");
    const select = el("select", { id: "eventTypeChoice", required: true });
    fillMenu(select);
    const classification = el("select", { id: "eventFieldClassification" }, [
      el("option", { value: "", text: "Velg Ja eller Nei …" }),
      el("option", { value: "ja", text: "Ja" }),
      el("option", { value: "nei", text: "Nei" }),
    ]);
    const classificationField = el("div", { className: "event-type-field" }, [
      el("label", { htmlFor: "eventFieldClassification", text: "Klasseførende" }), classification]);
    const startGroups = el("fieldset", { className: "event-start-group-choice" }, [
      el("legend", { text: "Startlag" }),
      el("label", {}, [el("input", { type: "radio", name: "eventStartGroups", value: "ja", id: "eventStartGroupsYes" }), "Ja"]),
      el("label", {}, [el("input", { type: "radio", name: "eventStartGroups", value: "nei", id: "eventStartGroupsNo", checked: true }), "Nei"]),
    ]);
    // The place of the form's flags "KM" and "DM" in the type row.
    const flags = el("div", { className: "event-type-flags" });
    const course = el("div", { className: "event-type-field event-course-field" }, [
      el("label", { htmlFor: courseSelect.id || "eventCourseSelect", text: "Løype" }), courseSelect]);
    row.append(
      el("div", { className: "event-type-field" }, [el("label", { htmlFor: "eventTypeChoice", text: "Stevnetype" }), select]),
      classificationField, startGroups, flags, course);
    const help = el("p", { id: "eventTypeHelp", className: "note" });
    const status = el("p", { className: "note event-type-status", role: "status", hidden: true });
    const activationHelp = el("p", { id: "eventActivationHelp", className: "note" });
    const goToStartGroups = el("button", { type: "button", text: "Gå til Startlag" });
    const reminder = el("p", { className: "note event-start-group-reminder", hidden: true },
      ["Husk å opprette startlag etter at stevnet er lagret. ", goToStartGroups]);
    row.before(help);
    row.after(status);
    status.after(activationHelp, reminder);

    select.addEventListener("change", () => changeType(select.value));
    classification.addEventListener("change", () => changeType("field"));
    goToStartGroups.addEventListener("click", () => {
      const view = document.querySelector('nav [data-view="events"]');
      if (view) view.click();
      const entry = [...document.querySelectorAll(".events-menu button")].find((button) => button.textContent.trim() === "Startlag");
      if (entry) entry.click();
    });

    function render(typeId, fromNsf, loadedEvent, ready) {
      const field = isField(typeId);
      select.value = field ? "field" : typeId || "";
      classificationField.hidden = !field;
      classification.disabled = fromNsf !== null && fromNsf !== undefined;
      const hasChoice = [...courseSelect.options].some((option) => option.value !== "");
      course.hidden = !((typeId === "custom" || field) && hasChoice);
      const pending = Boolean(typeId) && !ready;
      const save = document.getElementById("saveEvent");
      if (save) save.textContent = pending ? "Lagre som kladd" : "Lagre stevne";
      names.call("stevneRefreshRequiredEventFields");
      help.textContent = typeId ? "" : "Velg en stevnetype for å kunne aktivere stevnet.";
      help.hidden = Boolean(typeId);
      if (typeId === "field" && !classification.value) {
        activationHelp.textContent = "Velg Ja eller Nei under «Klasseførende» før du aktiverer feltstevnet.";
      } else if (pending) {
        activationHelp.textContent = `Løypa for ${eventTypeCatalog.formLabel(typeId)} er ufullstendig. Fyll inn og lagre løypa under `
          + `Innstillinger → Stevnekonfigurasjon → ${eventTypeCatalog.typeLabel(typeId)}. Du kan lagre stevnet som kladd i mellomtiden.`;
      } else {
        activationHelp.textContent = "";
      }
      activationHelp.hidden = !activationHelp.textContent;
      const known = fromNsf !== null && fromNsf !== undefined;
      const lines = [];
      if (field && known) lines.push("Klasseførende er hentet fra NSF.");
      const warning = typeId === "norgesfelt" && fromNsf === true;
      if (warning) lines.push("NSF oppgir klasseførende. Norgesfelt er ikke klasseførende. Kontroller stevnetypen.");
      if (ready && loadedEvent && loadedEvent.courseSnapshot) lines.push("Stevnet har en egen lagret løype.");
      status.textContent = lines.join(" ");
      status.hidden = lines.length === 0;
      status.classList.toggle("warning", warning);
    }

    return { select, classification, render, reminder, flags };
  }

  window.stevneEventPreview = {
    types: names.read("stevneEventTypes").filter((type) => type.id !== "classifying-field"),
    rangePrograms: eventTypeCatalog.rangePrograms.slice(),
    label: eventTypeCatalog.typeLabel,
    typeOf: stevneEventTypeId,
    isField,
    fillMenu,
    matches,
    isDraft,
    mount,
  };
})();
