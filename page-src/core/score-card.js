// The score card of the view "Registrer resultat": the open card's working record, the grid of
// the card's layout (field, T-96, points-only with or without phases, PPC per part, PPC
// tallies) built from the course limits of the record's event, reading and marking the
// inputs, the totals and the first validation message on every keystroke, the Norgesfelt
// deductions per hold, the header with the athlete's identity, the exercise choice and the
// event context. The scoring itself is scoreCardRules'; saving, statuses and finalizing are
// the drafts part's.
// Publishes: currentResult, activeExercise, editingFinalizedIndex, activeCourseLimits,
//   allowedLimit, refreshResultLimits, applyExerciseLimit, updateResultIdentity, openResultCard,
//   calc, isNorgesfeltResult, stevneRefreshNorgesfeltDeductions, updateResultExerciseOptions,
//   cardLimits (the limits a card of a record has for an exercise, from the page's course
//   service and course tables: the one place that hands the page's courses to the card rules); and
//   for the drafts part scoreCardEventOf (a record's event), scoreCardShowView and
//   setOpenCard (sets the open card's working record, exercise and the index of the result
//   it edits; the other parts change them only through it).
const scoreCardNames = quorvalindePage.takes("core/score-card.js", [
  "eventDatabase", "activeEventId", "ensureEventWritable", "eventNumberText", "eventResultLabel", "eventExercises",
  "stevneEventTypeId", "stevneResultSource", "stevneEnsureEventCourse", "stevneClassLabel", "stevnePpcPaperCard",
  "stevneStartGroups", "stevneShotCorrections", "registrationDatabase", "resetResultCard", "resultStatus",
  "isEventReadOnly", "scoreCardRules", "stevneCourseForResult", "standardCourseLimits", "specialCourseLimits",
]);

let currentResult = null;
let activeExercise = "Fin";
let editingFinalizedIndex = null;

// Sets the members of the open card that `changes` names (currentResult, activeExercise,
// editingFinalizedIndex).
function setOpenCard(changes) {
  if ("currentResult" in changes) currentResult = changes.currentResult;
  if ("activeExercise" in changes) activeExercise = changes.activeExercise;
  if ("editingFinalizedIndex" in changes) editingFinalizedIndex = changes.editingFinalizedIndex;
}

// The event a record belongs to, or null.
function scoreCardEventOf(record) {
  const { isPlainObject, textOf } = quorvalindePage;
  const id = isPlainObject(record) ? textOf(record.eventId) : "";
  if (!id) return null;
  return (scoreCardNames.read("eventDatabase") || []).find((event) => isPlainObject(event) && textOf(event.id) === id) || null;
}

// The event chosen under Påmelding ("Velg stevne"), else the active event.
function scoreCardSelectedEventId() {
  const select = document.getElementById("eventNumber");
  return select && select.value ? select.value : quorvalindePage.textOf(scoreCardNames.read("activeEventId"));
}

function cardLimits(record, exercise) {
  return scoreCardNames.read("scoreCardRules").limitsFor(record, exercise, {
    forResult: scoreCardNames.read("stevneCourseForResult"),
    standard: scoreCardNames.read("standardCourseLimits"),
    special: scoreCardNames.read("specialCourseLimits"),
  });
}

function activeCourseLimits() {
  const record = currentResult || { eventId: scoreCardSelectedEventId() };
  return cardLimits(record, activeExercise);
}

function allowedLimit(input) {
  return scoreCardNames.read("scoreCardRules").limitAt(activeCourseLimits(), input.dataset.metric, Number(input.dataset.hold));
}

// The source of results of the open card's event: its tally choice depends on it.
function scoreCardResultSource() {
  const event = scoreCardEventOf(currentResult || { eventId: scoreCardSelectedEventId() });
  const service = scoreCardNames.read("stevneResultSource");
  if (event && service && typeof service.sourceFor === "function") return service.sourceFor(event);
  return event && event.resultSource ? String(event.resultSource) : "manual";
}

// Shows the view `id` and marks its navigation button, without the navigation's own side
// effects (pressing "Resultatregistrering" closes the open card).
function scoreCardShowView(id) {
  for (const button of document.querySelectorAll("nav [data-view]")) button.classList.toggle("active", button.dataset.view === id);
  for (const view of document.querySelectorAll(".view")) view.classList.toggle("active", view.id === id);
}

const { refreshResultLimits, calc, stevneRefreshNorgesfeltDeductions, updateResultIdentity, updateResultExerciseOptions,
  openResultCard } = (function buildScoreCard() {
  "use strict";
  const { element, events, isPlainObject, textOf } = quorvalindePage;
  const names = scoreCardNames;
  const rounds = document.getElementById("rounds");
  const card = document.getElementById("scoreCard");
  const message = document.getElementById("resultValidation");
  const totalPoints = document.getElementById("totalPoints");
  const totalZones = document.getElementById("totalZones");
  const totalZonesLabel = document.getElementById("totalZonesLabel");
  const totalZonesBlock = document.getElementById("totalZonesBlock");
  const badge = document.getElementById("activeState");
  const exerciseSelect = document.getElementById("resultExerciseSelect");
  const deduction = document.getElementById("norgesfeltDeduction");
  const deductionHold = document.getElementById("norgesfeltDeductionHold");
  const deductionPoints = document.getElementById("norgesfeltDeductionPoints");
  const exerciseOrder = ["Fin", "Grov", "Militær", "Revolver", "Spesialrevolver", "Spesialpistol",
    "Rødpunkt Militær", "Rødpunkt Revolver", "Magnum 1", "Magnum 2"];
  const programmeTemplates = new Set(["ppc", "standardpistol", "luftpistol", "silhuett", "fripistol"]);
  const metricOrder = { points: 0, hits: 1, targets: 2, zones: 3 };

  for (let hold = 1; hold <= 8; hold += 1) deductionHold.append(new Option(String(hold), String(hold - 1)));

  const cell = element;
  const scoreInput = (metric, hold, label, className = metric) => element("input", {
    type: "text", inputMode: "numeric", pattern: "[0-9]*", autocomplete: "off", className,
    "data-metric": metric, "data-hold": String(hold), "aria-label": label,
  });
  const pointsCell = (hold) => cell("td", { className: "points", "data-hold": String(hold), text: "0" });

  // ---- Layouts --------------------------------------------------------------------------

  function renderField(count) {
    const numbers = Array.from({ length: count }, (_, hold) => cell("th", { scope: "col", text: String(hold + 1) }));
    const row = (title, cells) => cell("tr", {}, [cell("th", { scope: "row", text: title }), ...cells]);
    const pair = (hold) => cell("td", {}, [cell("div", { className: "score-inputs" }, [
      cell("label", { text: "Treff" }), cell("label", { text: "Skiver" }),
      scoreInput("hits", hold, `Treff, hold ${hold + 1}`), scoreInput("targets", hold, `Skiver, hold ${hold + 1}`),
    ])]);
    const holds = Array.from({ length: count }, (_, hold) => hold);
    return [cell("table", { className: "result-card-table field-result-card" }, [
      cell("thead", {}, [cell("tr", {}, [cell("th", { scope: "col", text: "Hold" }), ...numbers])]),
      cell("tbody", {}, [
        row("Treff / skiver", holds.map(pair)),
        row("Soner", holds.map((hold) => cell("td", {}, [scoreInput("zones", hold, `Soner, hold ${hold + 1}`)]))),
        row("Poeng", holds.map(pointsCell)),
      ]),
    ])];
  }

  function renderT96(count) {
    const head = ["Serie", "Treff", "Figurer", "Innertreff", "Poeng"].map((text) => cell("th", { scope: "col", text }));
    const rows = Array.from({ length: count }, (_, hold) => cell("tr", {}, [
      cell("th", { scope: "row", text: String(hold + 1) }),
      ...[["hits", "Treff"], ["targets", "Figurer"], ["zones", "Innertreff"]]
        .map(([metric, label]) => cell("td", {}, [scoreInput(metric, hold, `${label}, serie ${hold + 1}`)])),
      pointsCell(hold),
    ]));
    return [cell("table", { className: "result-card-table t96-result-card" }, [
      cell("thead", {}, [cell("tr", {}, head)]), cell("tbody", {}, rows),
    ])];
  }

  function renderPoints(count, phases) {
    const phased = Array.isArray(phases) && phases.length > 0;
    const unit = phased ? "Serie" : "Hold";
    const starts = new Set();
    const table = cell("table", { className: `result-card-table ${phased ? "phase-result-table" : "points-result-card"}` });
    const thead = cell("thead");
    // The phases' headings and empty footers, as the rules give them for an empty card.
    const empty = phased ? scoreCardNames.read("scoreCardRules").score({ limits: { points: Array(count).fill(0), phases }, layout: "series" }).phases : [];
    if (phased) {
      const phaseRow = cell("tr", {}, [cell("th", { scope: "row", className: "phase-result-label", text: "Fase" })]);
      empty.forEach((phase, index) => {
        if (index > 0) starts.add(phase.first);
        phaseRow.append(cell("th", { scope: "colgroup", colSpan: Math.max(1, phase.series), className: index > 0 ? "phase-start" : "", text: phase.heading }));
      });
      thead.append(phaseRow);
    }
    const mark = (hold) => (starts.has(hold) ? "phase-start" : "");
    thead.append(cell("tr", {}, [cell("th", { scope: "row", className: "phase-result-label", text: unit }),
      ...Array.from({ length: count }, (_, hold) => cell("th", { scope: "col", className: mark(hold), text: String(hold + 1) }))]));
    table.append(thead, cell("tbody", {}, [cell("tr", {}, [cell("th", { scope: "row", className: "phase-result-label", text: "Poengsum" }),
      ...Array.from({ length: count }, (_, hold) => cell("td", { className: mark(hold) },
        [scoreInput("points", hold, `Poengsum, ${unit.toLowerCase()} ${hold + 1}`, "hold-points")]))])]));
    if (phased) {
      const foot = cell("tr", {}, [cell("th", { scope: "row", className: "phase-result-label", text: "Delsum" })]);
      empty.forEach((phase, index) => {
        foot.append(cell("td", { colSpan: Math.max(1, phase.series), className: `phase-total ${index > 0 ? "phase-start" : ""}`,
          "data-phase": String(index), text: phase.footer }));
      });
      table.append(cell("tfoot", {}, [foot]));
    }
    return [table];
  }

  function renderPpcParts(limits) {
    const parts = Array.isArray(limits.parts) ? limits.parts : [];
    const shots = Number(limits.shots) || 0;
    const rows = parts.map((part, hold) => {
      const title = textOf(part[0]);
      const partShots = Number(part[1]) || 0;
      return cell("tr", {}, [
        cell("th", { scope: "row", text: title }), cell("td", { text: String(partShots) }), cell("td", { text: String(partShots * 10) }),
        cell("td", {}, [scoreInput("points", hold, `Poeng, ${title}`, "hold-points")]),
        cell("td", {}, [scoreInput("zones", hold, `X, ${title}`, "zones")]),
      ]);
    });
    return [
      cell("p", { className: "ppc-program-total", text: `${shots} skudd · maks ${shots * 10} poeng` }),
      cell("table", { className: "result-card-table ppc-result-card" }, [
        cell("thead", {}, [cell("tr", {}, ["Del", "Skudd", "Maks poeng", "Poeng", "X"].map((text) => cell("th", { scope: "col", text })))]),
        cell("tbody", {}, rows),
      ]),
    ];
  }

  function renderRounds(info, limits) {
    if (info.layout === "ppc" && info.ppcTallies === "true") {
      names.read("stevnePpcPaperCard").render(rounds, limits.parts, limits.shots);
    } else if (info.layout === "ppc") {
      rounds.replaceChildren(...renderPpcParts(limits));
    } else if (info.layout === "series" || info.layout === "points") {
      rounds.replaceChildren(...renderPoints(info.count, limits.phases));
    } else if (info.layout === "t96") {
      rounds.replaceChildren(...renderT96(info.count));
    } else {
      rounds.replaceChildren(...renderField(info.count));
    }
    for (const key of ["layout", "scoring", "phaseKey", "ppcKey", "ppcTallies"]) rounds.dataset[key] = info[key];
    rounds.dataset.count = String(info.count);
    totalZonesBlock.hidden = !info.zonesShown;
    totalZonesLabel.textContent = info.zoneLabel;
  }

  const layoutFor = (limits) => scoreCardNames.read("scoreCardRules").layoutOf(limits, { record: currentResult, source: scoreCardResultSource() });
  const isTallyGrid = () => rounds.dataset.layout === "ppc" && rounds.dataset.ppcTallies === "true";
  const scoreInputs = () => [...rounds.querySelectorAll("input[data-metric]")];

  function refreshResultLimits() {
    const limits = activeCourseLimits();
    const info = layoutFor(limits);
    const shown = ["layout", "scoring", "phaseKey", "ppcKey", "ppcTallies"].every((key) => rounds.dataset[key] === info[key])
      && rounds.dataset.count === String(info.count);
    if (!shown) renderRounds(info, limits);
    for (const input of scoreInputs()) {
      const limit = scoreCardNames.read("scoreCardRules").limitAt(limits, input.dataset.metric, Number(input.dataset.hold));
      input.max = limit === undefined ? "" : String(limit);
    }
  }

  // ---- Norgesfelt deductions ------------------------------------------------------------

  let deductionCard = null;
  function stevneRefreshNorgesfeltDeductions(reset = false) {
    if (!isNorgesfeltResult()) {
      deduction.hidden = true;
      deductionCard = null;
      return null;
    }
    deduction.hidden = false;
    if (reset || deductionCard !== currentResult) {
      deductionCard = currentResult;
      deductionHold.value = "0";
      deductionPoints.value = scoreCardNames.read("scoreCardRules").deductionAmountText(currentResult.fieldDeductions, 0);
    }
    return { holdSelect: deductionHold, amountField: deductionPoints, hold: Number(deductionHold.value), amount: deductionPoints.value };
  }

  deductionHold.addEventListener("change", () => {
    if (!currentResult) return;
    deductionPoints.value = scoreCardNames.read("scoreCardRules").deductionAmountText(currentResult.fieldDeductions, Number(deductionHold.value));
    calc();
  });
  deductionPoints.addEventListener("input", () => {
    if (!isNorgesfeltResult() || names.call("isEventReadOnly", currentResult.eventId)) return;
    const next = scoreCardNames.read("scoreCardRules").withDeductionAmount(currentResult.fieldDeductions, Number(deductionHold.value), deductionPoints.value);
    if (next.changed) {
      if (next.deductions) currentResult.fieldDeductions = next.deductions;
      else delete currentResult.fieldDeductions;
    }
    calc();
  });

  // ---- Reading and scoring --------------------------------------------------------------

  function typedTexts() {
    const typed = {};
    for (const input of scoreInputs()) {
      const list = typed[input.dataset.metric] || (typed[input.dataset.metric] = []);
      list[Number(input.dataset.hold)] = input.value;
    }
    for (const list of Object.values(typed)) for (let index = 0; index < list.length; index += 1) list[index] ??= "";
    return typed;
  }

  function writeHold(hold, result, controls) {
    const target = rounds.querySelector(`td.points[data-hold="${hold}"]`);
    if (!target) return;
    target.replaceChildren(String(result.points));
    if (controls && result.deduction) {
      target.dataset.deduction = String(result.deduction);
      target.append(element("span", { className: "deduction-mark", text: result.deductionText }));
    } else {
      delete target.dataset.deduction;
    }
  }

  function showCardState() {
    const status = textOf(names.read("resultStatus"));
    if (!currentResult) badge.textContent = "Ingen valgt";
    else if (status) badge.textContent = status;
    else badge.textContent = scoreCardNames.read("scoreCardRules").cardLabel(rounds.dataset.layout, activeExercise, scoreCardEventOf(currentResult));
  }

  // Recomputes the open grid; answers the score (scoreCardNames.read("scoreCardRules").score) with the totals shown.
  function calc() {
    const limits = activeCourseLimits();
    const layout = rounds.dataset.layout || "field";
    const tallies = isTallyGrid();
    const deductionControls = stevneRefreshNorgesfeltDeductions();
    const controls = layout === "field" || layout === "t96" ? deductionControls : null;
    let scored;
    if (tallies) {
      const read = names.read("stevnePpcPaperCard").update(rounds, limits.parts, limits.shots);
      scored = scoreCardNames.read("scoreCardRules").score({ limits, layout, tallies: true, typed: { counts: read.parts.map((part) => part.counts) } });
    } else {
      scored = scoreCardNames.read("scoreCardRules").score({
        limits, layout, typed: typedTexts(), exercise: activeExercise,
        deductions: currentResult ? currentResult.fieldDeductions : null, controls,
        tabletSeries: currentResult ? currentResult.tabletSeries : null,
      });
      for (const input of scoreInputs()) {
        const hold = scored.holds[Number(input.dataset.hold)];
        input.classList.toggle("invalid", Boolean(hold && hold.invalid && hold.invalid[input.dataset.metric]));
      }
      if (layout === "field" || layout === "t96") {
        scored.holds.forEach((hold, index) => writeHold(index, hold, controls));
        if (controls) {
          deductionPoints.max = scored.amountMax === null ? "" : String(scored.amountMax);
          deductionPoints.classList.toggle("invalid", scored.amountInvalid);
        }
      }
      for (const phase of scored.phases || []) {
        const footer = rounds.querySelector(`.phase-total[data-phase="${scored.phases.indexOf(phase)}"]`);
        if (footer) footer.textContent = phase.footer;
      }
    }
    message.textContent = scored.message;
    message.classList.toggle("hidden", !scored.message);
    totalPoints.textContent = scoreCardNames.read("scoreCardRules").totalText(textOf(names.read("resultStatus")), scored.totalPoints);
    totalZones.textContent = String(scored.totalZones);
    showCardState();
    const corrections = names.read("stevneShotCorrections");
    if (!tallies && corrections && typeof corrections.refresh === "function") corrections.refresh();
    return scored;
  }

  // Tab and Shift+Tab move through the score inputs by hold and, within a hold, points, hits,
  // targets, zones; at either end the browser's own order takes over.
  rounds.addEventListener("keydown", (keyEvent) => {
    if (keyEvent.key !== "Tab" || !(keyEvent.target instanceof HTMLInputElement) || !keyEvent.target.dataset.metric) return;
    const ordered = scoreInputs().sort((a, b) => Number(a.dataset.hold) - Number(b.dataset.hold)
      || metricOrder[a.dataset.metric] - metricOrder[b.dataset.metric]);
    const next = ordered[ordered.indexOf(keyEvent.target) + (keyEvent.shiftKey ? -1 : 1)];
    if (!next) return;
    keyEvent.preventDefault();
    next.focus();
    next.select();
  });
  rounds.addEventListener("input", () => { calc(); });

  // ---- Header, exercise choice, event context -------------------------------------------

  const contextSelected = document.getElementById("resultEventSelected");
  const contextCard = document.getElementById("resultEventCard");
  function renderEventContext() {
    const selected = scoreCardEventOf({ eventId: scoreCardSelectedEventId() });
    contextSelected.textContent = selected
      ? `${names.call("eventResultLabel", selected)}${selected.completed ? " · Sluttført" : ""}` : "Ingen stevne valgt";
    const own = currentResult ? scoreCardEventOf(currentResult) : null;
    const other = own && (!selected || textOf(own.id) !== textOf(selected.id));
    contextCard.hidden = !other;
    contextCard.textContent = other ? `Resultatkortet gjelder ${names.call("eventResultLabel", own)}. `
      + "Kortet beholder denne stevnetilknytningen uavhengig av valget under Påmelding." : "";
  }
  window.addEventListener(events.eventContextChanged, renderEventContext);
  const eventChoice = document.getElementById("eventNumber");
  if (eventChoice) eventChoice.addEventListener("change", () => { renderEventContext(); if (!currentResult) updateResultExerciseOptions(); });

  function updateResultIdentity() {
    const shooter = document.getElementById("activeShooter");
    const classLine = document.getElementById("activeShooterClass");
    const info = document.getElementById("activeShooterInfo");
    if (!currentResult) {
      shooter.textContent = "Ingen skytter valgt";
      classLine.textContent = "";
      info.textContent = "Velg «Registrer resultat» fra en aktiv påmelding.";
    } else {
      shooter.textContent = textOf(currentResult.name);
      const label = names.present("stevneClassLabel") ? textOf(names.call("stevneClassLabel", currentResult)) : "";
      classLine.textContent = label || "Klasse: Ikke oppgitt";
      const event = textOf(currentResult.event);
      info.textContent = `${textOf(currentResult.id) || "Ingen skytter-ID"} · ${textOf(currentResult.club)} · ${activeExercise}`
        + (event ? ` · ${event}` : "")
        + ` · ${names.call("eventNumberText", textOf(currentResult.eventId) || textOf(names.read("activeEventId")))}`;
    }
    card.classList.toggle("is-editing", Boolean(currentResult) && editingFinalizedIndex !== null);
    renderEventContext();
  }

  function updateResultExerciseOptions() {
    const event = scoreCardEventOf(currentResult || { eventId: scoreCardSelectedEventId() });
    const offered = event ? names.call("eventExercises", event) : null;
    const own = Array.isArray(offered) ? offered.map(textOf) : [];
    const template = event ? textOf(names.call("stevneEventTypeId", event)) : "";
    const fixed = programmeTemplates.has(template);
    const listed = fixed ? own.slice() : exerciseOrder.slice();
    if (currentResult && activeExercise && !listed.includes(activeExercise)) listed.push(activeExercise);
    if (![...exerciseSelect.options].map((option) => option.value).every((value, index) => value === listed[index])
      || exerciseSelect.options.length !== listed.length) {
      exerciseSelect.replaceChildren(...listed.map((exercise) => new Option(exercise, exercise)));
    }
    for (const option of exerciseSelect.options) {
      const hide = !fixed && own.length > 0 && !own.includes(option.value) && option.value !== activeExercise;
      option.hidden = option.disabled = hide;
    }
    exerciseSelect.disabled = fixed;
    exerciseSelect.value = activeExercise;
  }

  exerciseSelect.addEventListener("change", () => {
    if (!currentResult) {
      exerciseSelect.value = activeExercise;
      return;
    }
    currentResult.exercise = exerciseSelect.value;
    activeExercise = exerciseSelect.value;
    updateResultIdentity();
    applyExerciseLimit(exerciseSelect.value);
  });

  function openResultCard(button) {
    const data = button && button.dataset ? button.dataset : {};
    const eventId = textOf(data.eventId);
    const source = names.read("stevneResultSource");
    if (source && typeof source.mayRecord === "function" && source.mayRecord(eventId) === false) return;
    if (!names.call("ensureEventWritable", eventId)) return;
    if (names.present("stevneEnsureEventCourse") && names.call("stevneEnsureEventCourse", eventId) === false) return;
    const registrationId = textOf(data.registrationId);
    const registration = registrationId ? (names.read("registrationDatabase") || [])
      .find((entry) => isPlainObject(entry) && textOf(entry.registrationId) === registrationId) : null;
    const exercise = textOf(data.exercise);
    editingFinalizedIndex = null;
    currentResult = {
      championshipEntry: registration && isPlainObject(registration.championshipEntry) ? registration.championshipEntry : null,
      registrationId, name: textOf(data.name), id: textOf(data.id), club: textOf(data.club),
      clubId: textOf(data.clubId), circuitId: textOf(data.circuitId), exercise, registeredExercise: exercise,
      event: textOf(data.event), eventId,
    };
    activeExercise = exercise;
    updateResultIdentity();
    applyExerciseLimit(exercise);
    names.call("resetResultCard");
    scoreCardShowView("results");
    const groups = names.read("stevneStartGroups");
    if (groups && typeof groups.renderResults === "function") groups.renderResults({ openActive: true });
  }

  return { refreshResultLimits, calc, stevneRefreshNorgesfeltDeductions, updateResultIdentity, updateResultExerciseOptions,
    openResultCard };
})();

// Once a load has restored a course configuration (the course configuration's part, order 40),
// the card takes its limits and counts again.
quorvalindePage.registerStored({
  order: 41,
  restore({ settings }) {
    if (settings.courseConfig === undefined || settings.courseConfig === null) return;
    refreshResultLimits();
    calc();
  },
});

function isNorgesfeltResult() {
  return Boolean(currentResult) && scoreCardNames.read("scoreCardRules").isNorgesfeltCard(currentResult, scoreCardEventOf(currentResult));
}

function applyExerciseLimit(exercise) {
  activeExercise = quorvalindePage.textOf(exercise) || "Fin";
  updateResultExerciseOptions();
  refreshResultLimits();
  return calc();
}
