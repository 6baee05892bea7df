// Classes on the page: which events are classifying, the class snapshot (`ClassCapture`: the
// keys skillClass, skillClassSource, skillClassYear, skillClassProgramKey,
// skillClassDisciplineId) captured on registrations, drafts and results, the class shown for a
// record, the class requirement a result reaches, the result tables split by class, and the
// dialog "Endre klasse for resultatet" that sets a result's class by hand.
//
// Result entry and the result list call in through stevneClassificationExtensions:
// - captureResult(captured, {editedResult, currentRecord}): the captured card with its class
//   keys (from the result being edited, else the card's record, else the registration), called
//   by the result capture before the card becomes a draft or a result;
// - loadDraft(draft, card): puts a loaded draft's class keys on the card; answers true when it
//   did, and the caller then rewrites the card's identity line;
// - resultTable(html, rankedRows, slot): the markup of one result table with the column
//   "Klassekrav" and the provisional note added for a classifying event; rankedRows are the
//   display rows in the order the table shows them;
// - fullCourseConfirmation(container, currentType): the checkbox of the event form's type row
//   that confirms a full field course (below).
// Publishes (on window): stevneIsClassifyingResult, stevneClassificationCapture,
//   stevneClassForRecord, stevneClassLabel, stevneClassRequirement,
//   stevneRenderClassifiedResults, stevneEditResultClass, stevneClassificationExtensions.
(function () {
  "use strict";
  const names = quorvalindePage.takes("classification-integration.js", [
    "eventDatabase", "activeEvents", "eventResultLabel", "isEventReadOnly", "quorvalindePersistSqliteState",
    "quorvalindeStateReady", "finalizedResults", "persistFinalizedResults", "registrationDatabase", "athleteRecords",
    "renderActiveRegistrations", "quorvalindeRefreshResultBoard", "resultTableHtml", "stevneFieldMaxPoints",
    "stevneClassificationRules", "stevneAthleteProgramClasses",
  ]);
  const { isPlainObject, textOf, element } = quorvalindePage;
  const rules = names.read("stevneClassificationRules");
  const programs = names.read("stevneAthleteProgramClasses");

  const captureKeys = ["skillClass", "skillClassSource", "skillClassYear", "skillClassProgramKey", "skillClassDisciplineId"];
  const fieldTables = ["standard", "special", "magnum"];
  const leadingGroups = ["A", "B", "C", "D"];
  const noClassGroup = "Ikke angitt";
  const collator = new Intl.Collator("nb-NO");
  const saveFailedText = "Klassen ble ikke lagret. Prøv igjen.";

  function list(name) {
    const value = names.read(name);
    return Array.isArray(value) ? value : [];
  }

  function has(record, key) {
    return Object.prototype.hasOwnProperty.call(record, key);
  }

  // A pass over many records of unchanged collections (drawing a list) hands in one plain object
  // of its own, `pass`; the lookups below then index each collection once in it instead of
  // searching the whole collection for every record. Anything else searches afresh.
  const passOf = (pass) => (isPlainObject(pass) ? pass : null);

  // The records of `name` grouped by the key `keyOf` gives each, in list order.
  function groupedBy(name, keyOf) {
    const groups = new Map();
    for (const entry of list(name)) {
      if (!isPlainObject(entry)) continue;
      const key = keyOf(entry);
      const group = groups.get(key);
      if (group) group.push(entry);
      else groups.set(key, [entry]);
    }
    return groups;
  }

  function indexed(pass, member, name, keyOf) {
    if (!pass[member]) pass[member] = groupedBy(name, keyOf);
    return pass[member];
  }

  const athleteNameKey = (name, club) => JSON.stringify([textOf(name), textOf(club)]);

  function eventOf(record, pass = null) {
    const id = textOf(record && record.eventId);
    const shared = passOf(pass);
    if (shared) {
      const found = indexed(shared, "eventsById", "eventDatabase", (event) => textOf(event.id)).get(id);
      return found ? found[0] : null;
    }
    return list("eventDatabase").find((event) => isPlainObject(event) && textOf(event.id) === id) || null;
  }

  const isNorgesfeltEvent = (event) => rules.isNorgesfeltEvent(event);
  const isClassifyingEvent = (event) => rules.isClassifyingEvent(event);

  function stevneIsClassifyingResult(result) {
    return isClassifyingEvent(eventOf(result));
  }

  // The programme key a class of this record must carry in its event: "norgesfelt" for
  // Norgesfelt events, else the catalogue key of the event type and the record's exercise.
  function expectedProgramKey(event, record) {
    if (isNorgesfeltEvent(event)) return "norgesfelt";
    const program = programs.programFor(event.courseTemplate, record.exercise);
    return program ? program.key : "";
  }

  // Whether the class keys of `capture` (taken for a record of `exercise`) belong to `record`.
  function captureBelongs(capture, captureExercise, record, event) {
    const key = textOf(capture.skillClassProgramKey);
    if (!key) return textOf(captureExercise) === textOf(record.exercise);
    return Boolean(event) && key === expectedProgramKey(event, record);
  }

  function withoutCapture(record) {
    const copy = { ...record };
    for (const key of captureKeys) delete copy[key];
    return copy;
  }

  function withCaptureOf(record, source) {
    const copy = withoutCapture(record);
    for (const key of captureKeys) if (has(source, key)) copy[key] = source[key];
    return copy;
  }

  function athleteOf(record, pass = null) {
    const id = textOf(record.id);
    const shared = passOf(pass);
    let matches;
    if (shared) {
      matches = id
        ? indexed(shared, "athletesById", "athleteRecords", (athlete) => textOf(athlete.id) || textOf(athlete.nsfId)).get(id)
        : indexed(shared, "athletesByName", "athleteRecords",
          (athlete) => athleteNameKey(`${textOf(athlete.firstName)} ${textOf(athlete.lastName)}`, athlete.club))
          .get(athleteNameKey(record.name, record.club));
      matches = matches || [];
    } else {
      // One pass over the register, ending at a second match (which makes the answer none).
      const name = textOf(record.name);
      const club = textOf(record.club);
      const matching = id
        ? (athlete) => (textOf(athlete.id) || textOf(athlete.nsfId)) === id
        : (athlete) => textOf(athlete.club) === club && `${textOf(athlete.firstName)} ${textOf(athlete.lastName)}` === name;
      matches = [];
      for (const athlete of list("athleteRecords")) {
        if (!isPlainObject(athlete) || !matching(athlete)) continue;
        matches.push(athlete);
        if (matches.length > 1) break;
      }
    }
    return matches.length === 1 ? matches[0] : null;
  }

  function stevneClassificationCapture(record, pass = null) {
    if (!isPlainObject(record)) return record;
    const event = eventOf(record, pass);
    if (!event) return record;
    const year = rules.eventYear(event);
    if (isNorgesfeltEvent(event)) {
      return {
        ...withoutCapture(record), skillClass: "Åpen", skillClassSource: "program", skillClassYear: year,
        skillClassProgramKey: "norgesfelt", skillClassDisciplineId: null,
      };
    }
    if (has(record, "skillClass")) {
      if (!textOf(record.skillClassProgramKey) || captureBelongs(record, record.exercise, record, event)) return { ...record };
    }
    const fresh = withoutCapture(record);
    const answer = programs.lookup(athleteOf(record, pass), event.courseTemplate, record.exercise, year);
    if (!answer.program) return fresh;
    const found = answer.status === "found";
    return {
      ...fresh,
      skillClass: found ? answer.classification : null,
      skillClassSource: found ? answer.source : "unknown",
      skillClassYear: answer.periodYear,
      skillClassProgramKey: answer.program.key,
      skillClassDisciplineId: answer.program.disciplineId,
    };
  }

  function registrationOf(record, { sameExercise = false } = {}, pass = null) {
    const id = textOf(record.registrationId);
    if (!id) return null;
    const shared = passOf(pass);
    const candidates = shared
      ? indexed(shared, "registrationsById", "registrationDatabase", (entry) => textOf(entry.registrationId)).get(id) || []
      : list("registrationDatabase");
    return candidates.find((entry) => isPlainObject(entry)
      && textOf(entry.registrationId) === id
      && textOf(entry.eventId) === textOf(record.eventId)
      && (!sameExercise || textOf(entry.exercise) === textOf(record.exercise))) || null;
  }

  // The record with the class seen at registration when its own class does not belong to it.
  // A record whose own class belongs to it keeps it, so its registration is looked up only
  // otherwise (the lookup searches every registration when no pass indexes them).
  function recordWithRegisteredClass(record, pass = null) {
    const event = eventOf(record, pass);
    if (has(record, "skillClass") && captureBelongs(record, record.exercise, record, event)) return record;
    const registration = registrationOf(record, {}, pass);
    if (registration && has(registration, "skillClass") && captureBelongs(registration, registration.exercise, record, event)) {
      return withCaptureOf(record, registration);
    }
    return record;
  }

  // `pass`: see passOf.
  function stevneClassForRecord(record, pass = null) {
    if (!isPlainObject(record)) return "";
    const captured = stevneClassificationCapture(recordWithRegisteredClass(record, pass), pass);
    return programs.canonicalClass(captured && captured.skillClass);
  }

  function stevneClassLabel(record, pass = null) {
    const found = stevneClassForRecord(record, pass);
    return `Klasse: ${found || "Ikke oppgitt"}`;
  }

  // The maximum of the event's standard field table; none when any of its three field tables
  // has no complete maximum.
  function standardFieldMaximum(event) {
    const snapshot = event.courseSnapshot;
    if (!isPlainObject(snapshot) || !names.present("stevneFieldMaxPoints")) return null;
    const totals = fieldTables.map((table) => {
      const limits = isPlainObject(snapshot[table]) ? snapshot[table] : {};
      return names.call("stevneFieldMaxPoints", limits.hits, limits.targets, snapshot.holdCount);
    });
    return totals.every((total) => typeof total === "number") ? totals[0] : null;
  }

  function stevneClassRequirement(event, result) {
    if (!isPlainObject(event) || !isPlainObject(result)) return { status: "not-applicable" };
    const maxPoints = event.courseTemplate === "classifying-field" ? standardFieldMaximum(event) : null;
    return rules.requirement(event, result, { results: list("finalizedResults"), maxPoints });
  }

  function resultOfRow(row) {
    const index = Array.isArray(row) ? row[12] : null;
    const results = list("finalizedResults");
    return Number.isInteger(index) && isPlainObject(results[index]) ? results[index] : null;
  }

  function compareGroups(a, b) {
    const rank = (name) => (leadingGroups.includes(name) ? leadingGroups.indexOf(name) : leadingGroups.length);
    return rank(a) - rank(b) || collator.compare(a, b);
  }

  // `sources` are the page's collections the result list's rules take (resultListSources()).
  function tableMarkup(title, rows, slot, sources) {
    return textOf(names.call("resultTableHtml", title, rows, slot, true, sources));
  }

  function stevneRenderClassifiedResults(event, exercise, rows, slot, sources) {
    if (!isClassifyingEvent(event)) return null;
    const title = textOf(exercise);
    if (!Array.isArray(rows) || !rows.length) return tableMarkup(title, [], slot, sources);
    const groups = new Map();
    for (const row of rows) {
      const result = resultOfRow(row);
      const group = (result && stevneClassForRecord(result)) || noClassGroup;
      if (!groups.has(group)) groups.set(group, []);
      groups.get(group).push(row);
    }
    return [...groups.keys()].sort(compareGroups).map((group) => tableMarkup(
      group === noClassGroup ? `${title} · Klasse ikke angitt` : `${title} · Klasse ${group}`, groups.get(group), slot, sources,
    )).join("");
  }

  // The column "Klassekrav" of one table: a cell per ranked row, and whether the note on
  // provisional requirements goes before the table.
  function requirementColumn(event, rankedRows) {
    const cells = rankedRows.map((row) => {
      const result = resultOfRow(row);
      const answer = result ? stevneClassRequirement(event, result) : { status: "unknown" };
      if (answer.status !== "calculated") return { text: "—", help: "Ikke nok opplysninger til å beregne klassekrav" };
      return answer.provisional
        ? { text: `${answer.requirement}*`, help: "Foreløpig krav i stevnet; kan endres når nye resultater kommer." }
        : { text: answer.requirement, help: "Oppnådd krav i dette stevnet" };
    });
    return { cells, provisional: !(event.completed || event.closed) };
  }

  function requirementCell(tag, text, help) {
    const cell = document.createElement(tag);
    cell.className = "class-requirement";
    cell.textContent = text;
    cell.dataset.helpText = help;
    return cell;
  }

  function resultTable(html, rankedRows, slot) {
    const markup = textOf(html);
    if (!Array.isArray(rankedRows) || !rankedRows.length) return markup;
    const active = names.call("activeEvents");
    const event = (Array.isArray(active) ? active : []).find((candidate) => names.call("eventResultLabel", candidate) === slot);
    if (!isClassifyingEvent(event)) return markup;
    const template = document.createElement("template");
    template.innerHTML = markup;
    const table = template.content.querySelector("table");
    if (!table) return markup;
    const column = requirementColumn(event, rankedRows);
    table.classList.add("classified-results-table");
    const headerRow = table.tHead && table.tHead.rows[0];
    if (headerRow) {
      if (headerRow.lastElementChild) headerRow.lastElementChild.classList.add("classification-total-header");
      headerRow.append(requirementCell("th", "Klassekrav", "Oppnådd krav i dette stevnet, ikke endelig klasseføring"));
    }
    const bodyRows = [...table.tBodies].flatMap((body) => [...body.rows]);
    bodyRows.forEach((row, index) => {
      const cell = column.cells[index] || { text: "—", help: "Ikke nok opplysninger til å beregne klassekrav" };
      row.append(requirementCell("td", cell.text, cell.help));
    });
    if (column.provisional) {
      const note = document.createElement("p");
      note.className = "note class-requirement-note";
      note.textContent = "* Foreløpig klassekrav. Det kan endres når flere resultater registreres.";
      (table.closest(".results-wrap") || table).before(note);
    }
    return template.innerHTML;
  }

  // Class keys for a newly captured card: those of the result being edited when they belong,
  // else of the card's record, else of its registration; then captured.
  function captureResult(captured, { editedResult = null, currentRecord = null } = {}) {
    if (!isPlainObject(captured)) return captured;
    const event = eventOf(captured);
    const registration = registrationOf(captured, { sameExercise: true });
    const source = [editedResult, currentRecord, registration].find((candidate) => isPlainObject(candidate)
      && has(candidate, "skillClass") && captureBelongs(candidate, candidate.exercise, captured, event));
    return stevneClassificationCapture(source ? withCaptureOf(captured, source) : withoutCapture(captured));
  }

  function loadDraft(draft, card) {
    if (!isPlainObject(draft) || !isPlainObject(card) || !has(draft, "skillClass")) return false;
    const captured = stevneClassificationCapture(draft);
    for (const key of captureKeys) {
      if (has(captured, key)) card[key] = captured[key];
      else delete card[key];
    }
    return true;
  }

  // The full-course confirmation of the event form's type row: shown while the classifying
  // field type is chosen (`currentType()` answers the chosen type id). The row calls fill(event)
  // when it loads an event, refresh() on every change of the type or of Ja/Nei, and read() for
  // the `fullCourseVerified` of the record's course part.
  function fullCourseConfirmation(container, currentType) {
    const label = element("label", { className: "full-course-verified" });
    const box = element("input");
    box.type = "checkbox";
    box.id = "eventFullCourseVerified";
    label.append(box, " Full feltløype er kontrollert og oppfyller kravene til klasseføring.");
    container.append(label);
    const classifying = () => currentType() === "classifying-field";
    function refresh() {
      label.hidden = !classifying();
    }
    function fill(event) {
      box.checked = isPlainObject(event) && event.fullCourseVerified === true;
      refresh();
    }
    window.addEventListener(quorvalindePage.events.nsfEventLoaded, refresh);
    refresh();
    return { fill, refresh, read: () => classifying() && box.checked };
  }

  // The class dialog ------------------------------------------------------------------------

  function option(value, label, { disabled = false } = {}) {
    const element = document.createElement("option");
    element.value = value;
    element.textContent = label;
    element.disabled = disabled;
    return element;
  }

  function optionGroup(label, classes) {
    const group = document.createElement("optgroup");
    group.label = label;
    group.append(...classes.map((name) => option(name, name)));
    return group;
  }

  function classChoices(select, event, result) {
    const year = rules.eventYear(event);
    const official = rules.classesFor(event.courseTemplate, result.exercise, year);
    const offered = [...official];
    select.append(option("", noClassGroup));
    if (official.length) select.append(optionGroup("Klasser for øvelsen ifølge NSF 2026", official));
    if (!(event.courseTemplate === "classifying-field" && official.length)) {
      const others = rules.classes.filter((name) => !official.includes(name));
      select.append(optionGroup("Øvrige klasser – kontroller øvelsen", others));
      offered.push(...others);
    }
    const current = stevneClassForRecord(result);
    const canonical = rules.canonicalClass(current);
    if (canonical && offered.includes(canonical)) select.value = canonical;
    else if (current) {
      const kept = option(current, `${current} · tidligere lagret`, { disabled: true });
      select.append(kept);
      kept.selected = true;
    } else select.value = "";
  }

  function classDialog(event, result) {
    const dialog = element("dialog", { className: "result-class-dialog" });
    dialog.setAttribute("aria-labelledby", "resultClassDialogTitle");
    Object.assign(dialog.style, {
      width: "min(480px, calc(100% - 32px))", padding: "16px 18px", borderWidth: "1px", borderStyle: "solid", borderRadius: "8px",
    });
    const title = element("h2", { text: "Endre klasse for resultatet" });
    title.id = "resultClassDialogTitle";
    const subject = element("p", { className: "result-class-subject" });
    subject.append(element("strong", { text: [textOf(result.name), textOf(result.exercise)].join(" · ") }));
    const notice = element("p", {
      className: "note",
      text: "Endringen gjelder bare dette resultatet. Opplysninger fra NSF og andre stevner endres ikke. "
        + "Kontroller om øvrige klasser er tillatt for øvelsen.",
    });
    const label = element("label", { text: "Klasse" });
    const select = element("select");
    select.id = "resultClassChoice";
    label.htmlFor = select.id;
    classChoices(select, event, result);
    const error = element("p", { className: "validation-message hidden" });
    error.setAttribute("role", "alert");
    error.style.margin = "10px 0 0";
    const actions = element("div", { className: "result-class-actions" });
    Object.assign(actions.style, {
      display: "flex", alignItems: "center", justifyContent: "flex-end", gap: "8px", marginTop: "14px",
    });
    const cancel = element("button", { text: "Avbryt" });
    const save = element("button", { className: "primary", text: "Lagre klasse" });
    for (const button of [cancel, save]) {
      button.type = "button";
      Object.assign(button.style, {
        height: "34px", minHeight: "0", padding: "0 14px", margin: "0", borderWidth: "1px", borderStyle: "solid", borderRadius: "4px",
        fontSize: "13px", fontWeight: "700", cursor: "pointer",
      });
    }
    actions.append(cancel, save);
    dialog.append(title, subject, notice, label, select, error, actions);
    return { dialog, select, error, cancel, save };
  }

  // Sets the chosen class on the result and waits for the write; a failed write puts the
  // three keys back as they were and keeps the dialog open with the error line.
  async function saveClass(parts, event, result) {
    const previous = ["skillClass", "skillClassSource", "skillClassYear"]
      .map((key) => [key, has(result, key), result[key]]);
    parts.save.disabled = true;
    parts.cancel.disabled = true;
    parts.error.classList.add("hidden");
    result.skillClass = parts.select.value || null;
    result.skillClassSource = "manual";
    result.skillClassYear = rules.eventYear(event);
    try {
      names.call("persistFinalizedResults");
      const persist = names.read("quorvalindePersistSqliteState");
      if (typeof persist === "function") await persist({ throwOnError: true });
    } catch (failure) {
      for (const [key, present, value] of previous) {
        if (present) result[key] = value;
        else delete result[key];
      }
      names.call("persistFinalizedResults");
      console.warn(saveFailedText, failure);
      parts.error.textContent = saveFailedText;
      parts.error.classList.remove("hidden");
      parts.save.disabled = false;
      parts.cancel.disabled = false;
      return;
    }
    parts.dialog.close();
    names.call("quorvalindeRefreshResultBoard");
  }

  function stevneEditResultClass(result) {
    if (!isPlainObject(result)) return;
    const event = eventOf(result);
    if (!event || names.call("isEventReadOnly", result.eventId)) return;
    const parts = classDialog(event, result);
    parts.cancel.addEventListener("click", () => parts.dialog.close());
    parts.save.addEventListener("click", () => { saveClass(parts, event, result); });
    parts.dialog.addEventListener("cancel", (cancelled) => {
      if (parts.save.disabled) cancelled.preventDefault();
    });
    parts.dialog.addEventListener("close", () => parts.dialog.remove());
    document.body.append(parts.dialog);
    parts.dialog.showModal();
    parts.select.focus();
  }

  Object.assign(window, {
    stevneIsClassifyingResult,
    stevneClassificationCapture,
    stevneClassForRecord,
    stevneClassLabel,
    stevneClassRequirement,
    stevneRenderClassifiedResults,
    stevneEditResultClass,
    stevneClassificationExtensions: Object.freeze({ captureResult, loadDraft, resultTable, fullCourseConfirmation }),
  });

  // Once the stored data has loaded, the lists that show classes are asked for again: drawn at
  // once where they are seen, else once their view is shown.
  Promise.resolve(names.read("quorvalindeStateReady")).then(() => {
    names.call("renderActiveRegistrations");
    names.call("quorvalindeRefreshResultBoard");
  });
})();
