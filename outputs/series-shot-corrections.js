// Shot corrections on the score card: every correctable series of the open card (the parts of
// a PPC part card, the phase series of a points-only card) gets a button beside its points
// input that opens the shot editor of that series: one select per shot, the sum-only fields
// for a series typed by hand, an adjustment with a note, and "Bruk korrigering", which writes
// the corrected series entry with its correction marks into the card. Nothing is stored here:
// the card's "Lagre kladd" and "Sluttfør resultat" store it, and ask `canSave` first.
// The rules (which series, reading, marking, applying) are `seriesShotRules`.
// Publishes: stevneShotCorrections (on window).
(function () {
  "use strict";
  const names = quorvalindePage.takes("series-shot-corrections.js", [
    "seriesShotRules", "cardLimits", "currentResult", "activeExercise", "eventDatabase", "isEventReadOnly",
    "stevneResultSource", "stevneEventTypeId", "stevneEventTypes", "calc",
  ]);
  const { isPlainObject, textOf } = quorvalindePage;
  const rules = names.read("seriesShotRules");
  const readOnlyTitle = "Klikk for å korrigere enkeltskudd eller justere summen.";
  const unsavedText = "Bruk korrigeringen eller avbryt før du lagrer resultatet.";
  const otherOpenText = "Bruk korrigeringen eller avbryt før du åpner en annen serie.";

  // The editor and the status line, placed after the card's grid once it is on the page.
  const editor = document.createElement("section");
  editor.className = "shot-correction-editor";
  editor.id = "shotCorrectionEditor";
  editor.setAttribute("aria-label", "Korriger enkeltskudd");
  editor.hidden = true;
  const statusLine = document.createElement("p");
  statusLine.className = "note shot-correction-status";
  statusLine.id = "shotCorrectionStatus";
  statusLine.setAttribute("role", "status");
  statusLine.hidden = true;

  let open = null; // { series, input, xInput, state, parts }
  let shownCard = null;
  let shownExercise = null;

  const grid = () => document.getElementById("rounds");
  const card = () => {
    const record = names.read("currentResult");
    return isPlainObject(record) ? record : null;
  };

  function eventOf(record) {
    const events = names.read("eventDatabase");
    return (Array.isArray(events) ? events : [])
      .find((event) => isPlainObject(event) && textOf(event.id) === textOf(record.eventId)) || null;
  }

  function sourceOf(event) {
    const service = names.read("stevneResultSource");
    if (isPlainObject(service) && typeof service.sourceFor === "function") return service.sourceFor(event);
    return textOf(event.resultSource);
  }

  function shotsPerSeries(event) {
    const id = textOf(names.call("stevneEventTypeId", event));
    const types = names.read("stevneEventTypes");
    const type = (Array.isArray(types) ? types : []).find((candidate) => candidate && candidate.id === id);
    return type && Number.isInteger(type.shotsPerSeries) ? type.shotsPerSeries : undefined;
  }

  // The correctable series of the open card, none when the card may not be corrected. The
  // card's status is the one its status buttons show (the open record carries none of its own).
  function correctable(record) {
    if (!record) return [];
    const event = eventOf(record) || {};
    const shown = document.querySelector("#scoreCard .result-status.active:not(.result-status-clear)");
    const status = shown ? textOf(shown.dataset.status) : "";
    const rounds = grid();
    const blocked = textOf(record.resultSource) === "megalink" || sourceOf(event) === "megalink"
      || names.call("isEventReadOnly", record.eventId) === true || status === "DNS" || status === "DSQ"
      || Boolean(rounds && rounds.dataset.ppcTallies === "true");
    const exercise = textOf(names.read("activeExercise")) || textOf(record.exercise);
    const limits = names.call("cardLimits", record, exercise);
    return rules.correctableSeries(limits, { blocked, shotsPerSeries: shotsPerSeries(event) });
  }

  const entryOf = (record, index) => (Array.isArray(record.tabletSeries) ? record.tabletSeries : [])
    .find((entry) => isPlainObject(entry) && entry.series === index) || null;

  const pointsInput = (index) => {
    const rounds = grid();
    return rounds ? rounds.querySelector(`input.hold-points[data-metric="points"][data-hold="${index}"]`) : null;
  };
  const xInput = (index) => {
    const rounds = grid();
    return rounds ? rounds.querySelector(`input.zones[data-metric="zones"][data-hold="${index}"]`) : null;
  };

  function showStatus(text) {
    statusLine.textContent = text;
    statusLine.hidden = !text;
  }

  function place() {
    const rounds = grid();
    if (rounds && editor.parentElement !== rounds.parentElement) rounds.after(editor, statusLine);
  }

  function clearControls() {
    const rounds = grid();
    if (!rounds) return;
    for (const button of rounds.querySelectorAll(".shot-correction-trigger")) button.remove();
    for (const input of rounds.querySelectorAll("input[data-shot-correction]")) {
      input.readOnly = false;
      input.removeAttribute("title");
      input.classList.remove("corrected-total");
      delete input.dataset.shotCorrection;
    }
  }

  function closeEditor() {
    open = null;
    editor.hidden = true;
    editor.replaceChildren();
  }

  // Redraws the series controls of the open card.
  function refresh() {
    place();
    const record = card();
    const exercise = textOf(names.read("activeExercise"));
    const series = correctable(record);
    if (record !== shownCard || exercise !== shownExercise || !series.length) {
      if (open) closeEditor();
      showStatus("");
    }
    shownCard = record;
    shownExercise = exercise;
    clearControls();
    for (const item of series) {
      const input = pointsInput(item.index);
      if (!input) continue;
      const entry = entryOf(record, item.index);
      const hasShots = Boolean(entry) && rules.validShots(entry.shots, item.shots);
      input.dataset.shotCorrection = String(item.index);
      input.readOnly = hasShots;
      if (hasShots) input.title = readOnlyTitle;
      const x = item.ppc ? xInput(item.index) : null;
      if (x) {
        x.dataset.shotCorrection = String(item.index);
        x.readOnly = hasShots;
      }
      input.classList.toggle("corrected-total", Boolean(entry && isPlainObject(entry.correctionMarks)
        && entry.correctionMarks.total === true));
      const button = document.createElement("button");
      button.type = "button";
      button.className = "shot-correction-trigger";
      button.dataset.series = String(item.index);
      button.textContent = hasShots ? "Enkeltskudd" : "Før enkeltskudd";
      button.setAttribute("aria-label", `Korriger enkeltskudd · ${item.title}`);
      input.after(button);
    }
  }

  function field(labelText, control) {
    const label = document.createElement("label");
    label.className = "shot-correction-field";
    const caption = document.createElement("span");
    caption.textContent = labelText;
    label.append(caption, control);
    return label;
  }

  function numberInput(value, { min, max, signed = false } = {}) {
    const input = document.createElement("input");
    input.type = "text";
    input.inputMode = signed ? "text" : "numeric";
    input.autocomplete = "off";
    input.value = value;
    if (min !== undefined) input.dataset.min = String(min);
    if (max !== undefined) input.dataset.max = String(max);
    return input;
  }

  function textLine(className, text) {
    const line = document.createElement("p");
    line.className = className;
    line.textContent = text;
    return line;
  }

  function fieldValues(parts) {
    return {
      shots: parts.selects.map((select) => select.value),
      sumOnly: parts.sumOnly.value,
      innerOnly: parts.innerOnly.value,
      adjustment: parts.adjustment.value,
    };
  }

  // The editor's lines after every change.
  function update() {
    if (!open) return null;
    const { series, state, parts } = open;
    const draft = rules.readDraft(series, fieldValues(parts));
    const marks = rules.marks(state.before, draft);
    parts.error.textContent = draft.error;
    parts.error.hidden = !draft.error;
    parts.sum.textContent = draft.error ? "–" : String(draft.total);
    parts.sum.classList.toggle("corrected-total", marks.total);
    parts.inner.textContent = draft.error ? "" : `${draft.inner} ${series.ppc ? "X" : "innertreff"}`;
    parts.apply.disabled = Boolean(draft.error);
    parts.sumOnlyFields.hidden = draft.entered > 0;
    parts.selects.forEach((select, index) => {
      select.classList.toggle("shot-changed", marks.shots[index].changed);
      select.classList.toggle("shot-corrected", marks.shots[index].corrected);
    });
    return draft;
  }

  function openEditor(index) {
    const record = card();
    const item = correctable(record).find((candidate) => candidate.index === index);
    if (!record || !item) return;
    if (open && open.series.index !== index && changed()) {
      open.parts.error.textContent = otherOpenText;
      open.parts.error.hidden = false;
      return;
    }
    const input = pointsInput(index);
    const x = item.ppc ? xInput(index) : null;
    const state = rules.openSeries(item, entryOf(record, index), { pointsText: input ? input.value : "", xText: x ? x.value : "" });
    const heading = document.createElement("h3");
    heading.textContent = state.texts.heading;
    const closeButton = document.createElement("button");
    closeButton.type = "button";
    closeButton.className = "shot-correction-close";
    closeButton.textContent = "Lukk";
    const top = document.createElement("div");
    top.className = "shot-correction-top";
    top.append(heading, closeButton);
    const options = rules.shotOptions(item);
    const selects = state.fields.shots.map((shot, shotIndex) => {
      const select = document.createElement("select");
      for (const [value, text] of options) {
        const option = document.createElement("option");
        option.value = value;
        option.textContent = text;
        select.append(option);
      }
      select.value = textOf(shot);
      select.dataset.shot = String(shotIndex);
      return select;
    });
    const shotGrid = document.createElement("div");
    shotGrid.className = "shot-correction-shots";
    shotGrid.append(...selects.map((select, shotIndex) => field(`Skudd ${shotIndex + 1}`, select)));
    const sumOnly = numberInput(state.fields.sumOnly, { min: 0, max: item.max });
    const innerOnly = numberInput(state.fields.innerOnly, { min: 0, max: item.shots });
    const sumOnlyFields = document.createElement("div");
    sumOnlyFields.className = "shot-correction-sum-only";
    sumOnlyFields.append(field("Sum uten enkeltskudd", sumOnly), field(item.ppc ? "X" : "Innertreff", innerOnly));
    const adjustment = numberInput(state.fields.adjustment, { signed: true });
    const note = document.createElement("input");
    note.type = "text";
    note.maxLength = 240;
    note.value = state.fields.note;
    const details = document.createElement("details");
    details.className = "shot-correction-adjustment";
    details.open = state.fields.adjustmentOpen;
    const summary = document.createElement("summary");
    summary.textContent = "Justering eller trekk";
    details.append(summary, field("Justering i poeng", adjustment), field("Merknad (valgfritt)", note));
    const sum = document.createElement("strong");
    const inner = document.createElement("span");
    const result = document.createElement("p");
    result.className = "shot-correction-result";
    result.append("Ny sum: ", sum, " · ", inner);
    const error = textLine("error shot-correction-error", "");
    error.setAttribute("role", "alert");
    error.hidden = true;
    const apply = document.createElement("button");
    apply.type = "button";
    apply.className = "primary";
    apply.textContent = "Bruk korrigering";
    const cancel = document.createElement("button");
    cancel.type = "button";
    cancel.textContent = "Avbryt";
    const actions = document.createElement("div");
    actions.className = "shot-correction-actions";
    actions.append(cancel, apply);
    editor.replaceChildren(top, textLine("shot-correction-series", state.texts.series),
      textLine("shot-correction-before", state.texts.before), textLine("legend", state.texts.legend), shotGrid,
      sumOnlyFields, details, result, error, actions,
      textLine("note", "Endringene lagres med «Lagre kladd» eller «Sluttfør resultat»."));
    const parts = { selects, sumOnly, innerOnly, sumOnlyFields, adjustment, note, sum, inner, error, apply };
    open = { series: item, input, xInput: x, state, parts };
    editor.hidden = false;
    closeButton.addEventListener("click", closeEditor);
    cancel.addEventListener("click", closeEditor);
    apply.addEventListener("click", applyCorrection);
    editor.oninput = update;
    editor.onchange = update;
    update();
    (selects[0] || sumOnly).focus();
  }

  function changed() {
    if (!open) return false;
    const draft = rules.readDraft(open.series, fieldValues(open.parts));
    return rules.isChanged(open.state.before, draft, open.parts.note.value);
  }

  function applyCorrection() {
    const draft = update();
    const record = card();
    if (!open || !draft || draft.error || !record) return;
    const { series, state, parts, input, xInput: x } = open;
    const applied = rules.apply(series, { entries: record.tabletSeries, innerTens: record.tabletInnerTens }, state.before, draft,
      parts.note.value);
    record.tabletSeries = applied.entries;
    record.tabletInnerTens = applied.innerTens;
    if (input) input.value = String(draft.total);
    if (x) x.value = String(draft.inner);
    closeEditor();
    names.call("calc");
    refresh();
    showStatus(applied.status);
  }

  // Before the card is saved: an unchanged open editor closes; a changed one keeps the card
  // unsaved and says why.
  function canSave() {
    if (!open) return true;
    if (changed()) {
      open.parts.error.textContent = unsavedText;
      open.parts.error.hidden = false;
      return false;
    }
    closeEditor();
    return true;
  }

  document.addEventListener("click", (click) => {
    const target = click.target instanceof Element ? click.target : null;
    if (!target || !target.closest("#rounds")) return;
    const trigger = target.closest(".shot-correction-trigger");
    if (trigger) {
      openEditor(Number(trigger.dataset.series));
      return;
    }
    const input = target.closest("input[data-shot-correction]");
    if (input && input.readOnly) openEditor(Number(input.dataset.shotCorrection));
  });
  document.addEventListener("keydown", (key) => {
    const target = key.target instanceof Element ? key.target : null;
    if (!target) return;
    if (key.key === "Escape" && open && editor.contains(target)) {
      key.preventDefault();
      const input = open.input;
      closeEditor();
      if (input) input.focus();
      return;
    }
    if (key.key === "Enter" && target.matches("#rounds input[data-shot-correction]") && target.readOnly) {
      key.preventDefault();
      openEditor(Number(target.dataset.shotCorrection));
    }
  });

  window.stevneShotCorrections = Object.freeze({ refresh, canSave, validShots: rules.validShots });
})();
