// Rules of the result list, free of the document. The list view builds its rows and tables
// with these functions and writes their answers into the page:
// - the display row of one result (`resultDisplayRow`) and its hold texts (`resultHoldValues`);
// - the course kinds of a slot (`isPointsCourse`, `isPointsEventSlot`) and the ranking with
//   its tie-breaks (`rankResultRows`);
// - one result table as escaped markup (`resultTableHtml`);
// - the championship groups (`stevneChampionshipResultGroups`), the club-championship rows,
//   the slot order, the rows of a slot, the participant counts, the repeated header texts and
//   the field maximum points (`fieldMaxPoints`, `fieldMaxHits`, `organizerInitials`), the
//   unnamed ones under `resultListRules`.
// Pure: the rules read no page state. What a rule needs of the page comes in as its last
// argument, `sources` (the list's view makes it, `resultListSources()`):
// - `events`: the event collection; `activeEvents`: the active events in order;
// - `athletes`: the athlete register; `results`: the finalized results a row's index points into;
// - `label(event)`: the event's result label; `limitsFor(result, exercise)`: a card's course limits;
// - `escape(value)`: the page's escaping of a text for markup;
// - optional: `shotLabels(result)` (the tablet's shot labels of a result), `classLabel(result,
//   pass)` (the class shown under a name) and `classifiedTable(markup, rankedRows, slot)` (a
//   classifying event's table with its column "Klassekrav").
// Only the rules of the event types and the score card's `fieldHoldPoints` are taken.
// Publishes: resultDisplayRow, resultHoldValues, rankResultRows, resultTableHtml,
// stevneChampionshipResultGroups, fieldMaxPoints, fieldMaxHits, organizerInitials,
// isPointsCourse, isPointsEventSlot, resultListRules.

const resultListRulesNames = quorvalindePage.takes("core/result-list-rules.js", [
  "stevneEventTypeId", "eventTypeCatalog", "eventCourseRules", "eventExercises", "stevneFieldMaxPoints", "fieldHoldPoints",
]);

const resultListRules = (() => {
  const { isPlainObject, textOf } = quorvalindePage;
  const names = resultListRulesNames;
  const collator = new Intl.Collator("nb");
  const norwegian = new Intl.Collator("nb-NO");
  const listOf = (value) => (Array.isArray(value) ? value : []);
  const sourcesOf = (sources) => (isPlainObject(sources) ? sources : {});
  const labelOf = (sources, event) => {
    const { label } = sourcesOf(sources);
    return typeof label === "function" ? textOf(label(event)) : "";
  };
  const trimmed = (value) => textOf(value).trim();
  const statusRank = new Map([["", 0], ["DNF", 1], ["DNS", 2], ["DSQ", 3]]);
  const withStatus = new Set(["DNF", "DNS", "DSQ"]);
  const innerTenCourses = new Set(["hurtig", "nais", "fin-grov-vm", "standardpistol", "luftpistol", "silhuett", "fripistol"]);
  const pointsCourses = new Set(["mix-200", ...innerTenCourses]);
  const pointsTextCourses = new Set(["hurtig", "ppc", "nais", "fin-grov-vm", "standardpistol", "luftpistol", "silhuett",
    "fripistol"]);
  const fieldExercisesOfList = ["Fin", "Grov", "Militær", "Revolver", "Spesialpistol", "Spesialrevolver",
    "Rødpunkt Militær", "Rødpunkt Revolver", "Magnum 1", "Magnum 2"];

  // Slot positions of a display row.
  const at = Object.freeze({
    exercise: 0, name: 1, club: 2, holds: 3, zones: 4, points: 5, label: 6, shooterId: 7, clubId: 8, circuitId: 9,
    status: 10, dsqCause: 11, index: 12, championship: 13, innerTens: 14, shotLabels: 15,
  });

  // One drawing of many rows over collections that do not change meanwhile: the events and
  // athletes are indexed once for it (per collection handed in), and the class lookups share
  // one pass of their own.
  let drawingPass = null;
  function duringOnePass(draw) {
    const outer = drawingPass;
    drawingPass = outer || {};
    try {
      return draw();
    } finally {
      drawingPass = outer;
    }
  }

  function indexedOnce(member, collection, build) {
    if (!drawingPass) return null;
    const kept = drawingPass[member];
    if (kept && kept.of === collection) return kept.index;
    const index = build();
    drawingPass[member] = { of: collection, index };
    return index;
  }

  function eventOf(result, sources) {
    const id = textOf(isPlainObject(result) ? result.eventId : "");
    if (!id) return null;
    const events = listOf(sourcesOf(sources).events);
    const byId = indexedOnce("eventsById", events, () => {
      const index = new Map();
      for (const event of events) {
        if (isPlainObject(event) && !index.has(textOf(event.id))) index.set(textOf(event.id), event);
      }
      return index;
    });
    if (byId) return byId.get(id) || null;
    return events.find((event) => isPlainObject(event) && textOf(event.id) === id) || null;
  }

  const templateOfEvent = (event) => names.read("stevneEventTypeId")(event);

  // The athlete of a result: the same shooter id, club and full name; else the same full name
  // and club. A result without shooter id is matched by name and club alone.
  function athleteOf(result, sources) {
    const fullName = (athlete) => `${textOf(athlete.firstName)} ${textOf(athlete.lastName)}`.trim();
    const name = trimmed(result.name);
    const club = trimmed(result.club);
    const key = (athleteName, athleteClub) => JSON.stringify([athleteName, athleteClub]);
    const register = listOf(sourcesOf(sources).athletes);
    const byNameAndClub = indexedOnce("athletesByNameAndClub", register, () => {
      const index = new Map();
      for (const athlete of register) {
        if (!isPlainObject(athlete)) continue;
        const athleteKey = key(fullName(athlete), trimmed(athlete.club));
        if (index.has(athleteKey)) index.get(athleteKey).push(athlete);
        else index.set(athleteKey, [athlete]);
      }
      return index;
    });
    const athletes = byNameAndClub ? byNameAndClub.get(key(name, club)) || []
      : register.filter((athlete) => isPlainObject(athlete)
        && fullName(athlete) === name && trimmed(athlete.club) === club);
    const id = trimmed(result.id);
    return (id && athletes.find((athlete) => trimmed(athlete.id) === id)) || athletes[0] || null;
  }

  // The number of holds the course of a result has: 12 for a rapid-fire course, else the
  // length of the course limits' points or hits, else the snapshot's count, else 0.
  function courseHoldCount(result, event, template, sources) {
    if (template === "hurtig") return 12;
    const { limitsFor } = sourcesOf(sources);
    const limits = typeof limitsFor === "function" ? limitsFor(result, textOf(result.exercise)) : null;
    const lengthOf = (metric) => (isPlainObject(limits) && Array.isArray(limits[metric]) ? limits[metric].length : 0);
    const snapshot = event && isPlainObject(event.courseSnapshot) ? event.courseSnapshot : {};
    const fromSnapshot = Number.isInteger(snapshot.holdCount) && snapshot.holdCount > 0 ? snapshot.holdCount : 0;
    return lengthOf("points") || lengthOf("hits") || fromSnapshot;
  }

  // The text of each hold of a result, as the list shows it.
  function holdValues(result, sources) {
    const record = isPlainObject(result) ? result : {};
    const event = eventOf(record, sources);
    const template = templateOfEvent(event || {});
    const status = textOf(record.status);
    const values = isPlainObject(record.values) ? record.values : {};
    const saved = Math.max(0, ...["points", "hits", "targets", "zones"].map((metric) => listOf(values[metric]).length));
    const count = withStatus.has(status) ? Math.max(saved, courseHoldCount(record, event, template, sources)) : saved;
    // A missing or empty value counts as 0; a DNS result shows 0 everywhere.
    const value = (metric, hold) => {
      const text = textOf(listOf(values[metric])[hold]).trim();
      return status === "DNS" || text === "" ? "0" : text;
    };
    const number = (metric, hold) => Number(value(metric, hold)) || 0;
    const usesPoints = Array.isArray(values.points) || (!Array.isArray(values.hits) && pointsTextCourses.has(template));
    return Array.from({ length: count }, (_, hold) => {
      if (usesPoints) return value("points", hold);
      if (template === "t-96") return `${number("hits", hold)}/${number("targets", hold)}/${number("zones", hold)}`;
      if (template === "mix-200") {
        return String(names.read("fieldHoldPoints")(number("hits", hold), number("targets", hold), 0, false));
      }
      return `${value("hits", hold)}/${value("targets", hold)}`;
    });
  }

  function displayRow(result, sources) {
    const record = isPlainObject(result) ? result : {};
    const event = eventOf(record, sources);
    const label = labelOf(sources, event || { externalName: textOf(record.event), id: textOf(record.eventId) });
    const athlete = athleteOf(record, sources);
    const fromAthlete = (key) => textOf(record[key]) || (athlete ? textOf(athlete[key]) : "");
    const { shotLabels: labelsOfShots } = sourcesOf(sources);
    const shotLabels = typeof labelsOfShots === "function" ? labelsOfShots(record) : null;
    return [
      textOf(record.exercise), textOf(record.name), textOf(record.club), holdValues(record, sources), record.zones, record.points,
      label, textOf(record.id), fromAthlete("clubId"), fromAthlete("circuitId"), textOf(record.status),
      textOf(record.dsqCause), null, isPlainObject(record.championshipEntry) ? record.championshipEntry : null,
      typeof record.tabletInnerTens === "number" ? record.tabletInnerTens : null, shotLabels ?? null,
    ];
  }

  const isPointsCourse = (template) => pointsCourses.has(textOf(template));
  const isInnerTenCourse = (template) => innerTenCourses.has(textOf(template));

  // The active event a slot label stands for, and its course template.
  function slotEvent(slot, sources) {
    const events = listOf(sourcesOf(sources).activeEvents);
    return events.find((event) => labelOf(sources, event) === textOf(slot)) || null;
  }
  const slotTemplate = (slot, sources) => {
    const event = slotEvent(slot, sources);
    return event ? templateOfEvent(event) : "";
  };

  // A sorted copy: no status first, then DNF, DNS, DSQ; more points first; more zones first
  // unless the slot counts points alone; then the name by the Norwegian collation.
  function rank(rows, pointsOnly) {
    const number = (value) => Number(value) || 0;
    const rankOf = (row) => statusRank.get(textOf(row[at.status])) ?? 0;
    return listOf(rows).slice().sort((a, b) => rankOf(a) - rankOf(b)
      || number(b[at.points]) - number(a[at.points])
      || (pointsOnly ? 0 : number(b[at.zones]) - number(a[at.zones]))
      || collator.compare(textOf(a[at.name]), textOf(b[at.name])));
  }

  // Places of ranked rows: 1, 2, 3 … in order; a row with a status has none ("—").
  const placeTexts = (ranked) => listOf(ranked).map((row, index) => (textOf(row[at.status]) ? "—" : String(index + 1)));

  function championshipGroups(rows, kind) {
    const groups = new Map();
    for (const row of listOf(rows)) {
      const entry = isPlainObject(row[at.championship]) ? row[at.championship][kind] : null;
      const className = isPlainObject(entry) && entry.participates === true ? trimmed(entry.className) : "";
      if (!className) continue;
      const exercise = textOf(row[at.exercise]);
      const key = JSON.stringify([exercise, className]);
      if (!groups.has(key)) groups.set(key, { exercise, className, title: `${exercise} · ${className}`, rows: [] });
      groups.get(key).rows.push(row);
    }
    return [...groups.values()].sort((a, b) => norwegian.compare(a.exercise, b.exercise)
      || norwegian.compare(a.className, b.className));
  }

  // The rows of the home club: equal non-empty club ids, or else equal club names after
  // trimming and lower-casing.
  function homeClubRows(rows, homeClub) {
    if (!isPlainObject(homeClub)) return [];
    const id = trimmed(homeClub.id);
    const name = trimmed(homeClub.name).toLocaleLowerCase("nb-NO");
    return listOf(rows).filter((row) => {
      const rowId = trimmed(row[at.clubId]);
      return (Boolean(rowId) && rowId === id) || (Boolean(name) && trimmed(row[at.club]).toLocaleLowerCase("nb-NO") === name);
    });
  }

  // The events of the slots in order: the active events; when any of them is a field event
  // with a course snapshot, the event selected under Påmelding goes first.
  function slotEvents(events, selectedEventId) {
    const list = listOf(events).filter(isPlainObject);
    const fieldTypes = names.read("eventTypeCatalog").fieldTypes;
    const anyField = list.some((event) => fieldTypes.includes(templateOfEvent(event)) && isPlainObject(event.courseSnapshot));
    const selected = anyField ? list.find((event) => textOf(event.id) === textOf(selectedEventId)) : null;
    return selected ? [selected, ...list.filter((event) => event !== selected)] : list;
  }

  // The slot labels in that order.
  const slots = (events, selectedEventId, sources) => slotEvents(events, selectedEventId).map((event) => labelOf(sources, event));

  // Whether a display row belongs to the event of a slot: its stored result names the event's
  // id (two events may share a label). A row made from no stored result has only its label.
  function rowOfEvent(row, event, label, sources) {
    const result = resultOfRow(row, sources);
    return result ? textOf(result.eventId) === textOf(event.id) : row[at.label] === label;
  }

  // The exercises of a slot's tables and its rows: the event's exercises (the ten field
  // exercises without them); rows of the event, and of those exercises when the event lists any.
  function slotContent(event, rows, sources) {
    const listed = isPlainObject(event) ? names.read("eventExercises")(event) : null;
    const label = isPlainObject(event) ? labelOf(sources, event) : "";
    const exercises = Array.isArray(listed) && listed.length ? listed.map(textOf) : fieldExercisesOfList.slice();
    const slotRows = listOf(rows).filter((row) => isPlainObject(event) && rowOfEvent(row, event, label, sources)
      && (!(Array.isArray(listed) && listed.length) || exercises.includes(textOf(row[at.exercise]))));
    return { exercises, rows: slotRows };
  }

  // Participants: distinct "{id}-{name}" keys over the registrations and results; started:
  // the number of results. Both taken over the records of the given events.
  // One pass over each list without copies of it: every add and result counts them again.
  function participantCounts(registrations, results, eventIds) {
    const ids = new Set(listOf(eventIds).map(textOf));
    const keys = new Set();
    const count = (list) => {
      let counted = 0;
      for (const record of listOf(list)) {
        if (!isPlainObject(record) || !ids.has(textOf(record.eventId))) continue;
        keys.add(`${textOf(record.id)}-${textOf(record.name)}`);
        counted += 1;
      }
      return counted;
    };
    count(registrations);
    const started = count(results);
    return { participants: keys.size, started };
  }

  const countTexts = ({ participants, started }) => ({ participants: `${participants} deltakere`, started: `${started} startet` });

  function organizerInitials(name) {
    const initials = trimmed(name).split(/\s+/).filter(Boolean).slice(0, 3)
      .map((word) => word[0].toLocaleUpperCase("nb-NO")).join("");
    return initials || "—";
  }

  // The texts of the repeated header block of a further slot.
  function slotHeader(event, slotRows, sources) {
    const record = isPlainObject(event) ? event : {};
    const organizer = trimmed(record.organizer);
    const when = [trimmed(record.date), trimmed(record.time)].filter(Boolean).join(" · ");
    const rows = listOf(slotRows);
    return {
      initials: organizer ? organizerInitials(organizer) : "—",
      organizer: organizer || "Arrangør ikke angitt",
      contact: organizer ? "Kontaktopplysninger legges inn senere" : "Opprett eller velg et aktivt stevne",
      label: labelOf(sources, record),
      dateTime: when || "Dato ikke angitt",
      place: trimmed(record.place) || "Sted ikke angitt",
      leader: `Stevneleder: ${trimmed(record.responsible) || "Ikke angitt"}`,
      ...countTexts({ participants: new Set(rows.map((row) => textOf(row[at.name]))).size, started: rows.length }),
    };
  }

  // Per table of a field event with a course snapshot, the given sum over the snapshot's hold
  // count; null when the event is not such an event or any table has no total.
  function fieldTotals(event, total) {
    if (!isPlainObject(event) || !isPlainObject(event.courseSnapshot)) return null;
    const template = templateOfEvent(event);
    if (!names.read("eventTypeCatalog").fieldTypes.includes(template)) return null;
    const snapshot = event.courseSnapshot;
    const totals = names.read("eventCourseRules").tableKeys(template).map((key) => {
      const table = isPlainObject(snapshot[key]) ? snapshot[key] : {};
      return total(table, snapshot.holdCount);
    });
    if (totals.some((value) => value === null)) return null;
    return totals.map((value, index) => ({ group: index + 1, total: value }));
  }

  const fieldMaxPoints = (event) => fieldTotals(event,
    (table, holdCount) => names.read("stevneFieldMaxPoints")(table.hits, table.targets, holdCount));

  const fieldMaxHits = (event) => fieldTotals(event, (table, holdCount) => {
    if (!Number.isInteger(holdCount) || holdCount < 1 || !Array.isArray(table.hits) || table.hits.length < holdCount) return null;
    const hits = table.hits.slice(0, holdCount);
    if (!hits.every((value) => Number.isInteger(value) && value >= 0)) return null;
    const sum = hits.reduce((total, value) => total + value, 0);
    return Number.isSafeInteger(sum) ? sum : null;
  });

  // One result table as markup. Every text from records goes through the page's escaping,
  // attributes included.
  function tableHtml(title, rows, slot, showEmpty, sources) {
    const { escape, classLabel: classLabelOf, classifiedTable } = sourcesOf(sources);
    const heading = `<h3>${escape(title)}</h3>`;
    const list = listOf(rows);
    if (!list.length) {
      return showEmpty ? `<section class="exercise-section">${heading}<p class="empty-results">Ingen ferdigregistrerte resultater.</p></section>` : "";
    }
    const ranked = rank(list, isPointsEventSlot(slot, sources));
    const template = slotTemplate(slot, sources);
    const innerTens = isInnerTenCourse(template);
    const innerColumn = innerTens || !isPointsCourse(template);
    const holdCount = listOf(ranked[0][at.holds]).length;
    const holdHeaders = Array.from({ length: holdCount }, (_, hold) => `<th class="hold">${hold + 1}</th>`).join("");
    const innerHeader = !innerColumn ? ""
      : innerTens ? '<th class="inner" data-help-text="0 = innertreff">Innertreff</th>' : '<th class="inner">IX</th>';
    const places = placeTexts(ranked);
    const body = ranked.map((row, position) => {
      const status = textOf(row[at.status]);
      const result = resultOfRow(row, sources);
      const cause = status === "DSQ" && trimmed(row[at.dsqCause]) ? ` (${trimmed(row[at.dsqCause])})` : "";
      const classPass = drawingPass ? (drawingPass.classes ??= {}) : null;
      const classLabel = (typeof classLabelOf === "function" ? textOf(classLabelOf(result || {}, classPass)) : "")
        || "Klasse: Ikke oppgitt";
      const index = row[at.index] === null || row[at.index] === undefined ? "" : textOf(row[at.index]);
      const shotLabels = Array.isArray(row[at.shotLabels]) ? row[at.shotLabels] : [];
      const series = result ? listOf(result.tabletSeries) : [];
      const holds = listOf(row[at.holds]).map((text, hold) => {
        const labels = textOf(shotLabels[hold]);
        const help = labels ? ` data-help-text="${escape(`Serie ${hold + 1} · ${labels}`)}"` : "";
        const entry = series.find((item) => isPlainObject(item) && item.series === hold);
        const corrected = !status && entry && isPlainObject(entry.correctionMarks) && entry.correctionMarks.total === true;
        const content = corrected ? `<span class="corrected-total" title="Korrigert seriesum">${escape(text)}</span>` : escape(text);
        return `<td class="hold"${help}>${content}</td>`;
      }).join("");
      const innerValue = innerTens ? row[at.innerTens] : row[at.zones];
      const innerText = status === "DSQ" || innerValue === null || innerValue === undefined || innerValue === "" ? "—" : textOf(innerValue);
      return `<tr><td class="place">${places[position]}</td>`
        + `<td class="name">${escape(row[at.name])}${escape(cause)}<br><small class="result-class">${escape(classLabel)}</small></td>`
        + `<td class="club">${escape(row[at.club])}</td>`
        + `<td class="result-edit-cell"><button type="button" class="result-edit-trigger" data-result-index="${escape(index)}"`
        + ` aria-label="Valg for resultat">⋮</button></td>`
        + holds
        + (innerColumn ? `<td class="inner">${escape(innerText)}</td>` : "")
        + `<td class="score">${escape(status || textOf(row[at.points]))}</td></tr>`;
    }).join("");
    const markup = `<section class="exercise-section">${heading}<div class="results-wrap"><table class="results-table">`
      + '<thead><tr><th class="place">Pl.</th><th class="name">Navn</th><th class="club">Klubb</th>'
      + `<th class="result-edit-cell" aria-label="Rediger resultat"></th>${holdHeaders}${innerHeader}`
      + `<th class="score">Sum</th></tr></thead><tbody>${body}</tbody></table></div></section>`;
    // A classifying event adds its column "Klassekrav" to the table.
    return typeof classifiedTable === "function" ? textOf(classifiedTable(markup, ranked, slot)) : markup;
  }

  // The stored result a display row was made from, by its index in the result list.
  function resultOfRow(row, sources) {
    const index = row[at.index];
    if (!Number.isInteger(index)) return null;
    const result = listOf(sourcesOf(sources).results)[index];
    return isPlainObject(result) ? result : null;
  }

  function isPointsEventSlot(slot, sources) {
    return isPointsCourse(slotTemplate(slot, sources));
  }

  return Object.freeze({
    at, holdValues, displayRow, isPointsCourse, isInnerTenCourse, isPointsEventSlot, rank, placeTexts, championshipGroups,
    homeClubRows, resultSlots: slots, slotEvents, slotContent, participantCounts, countTexts, organizerInitials, slotHeader,
    fieldMaxPoints, fieldMaxHits, tableHtml, duringOnePass,
  });
})();

const resultDisplayRow = resultListRules.displayRow;
const resultHoldValues = resultListRules.holdValues;
const rankResultRows = resultListRules.rank;
const resultTableHtml = resultListRules.tableHtml;
const stevneChampionshipResultGroups = resultListRules.championshipGroups;
const fieldMaxPoints = resultListRules.fieldMaxPoints;
const fieldMaxHits = resultListRules.fieldMaxHits;
const organizerInitials = resultListRules.organizerInitials;
const isPointsCourse = resultListRules.isPointsCourse;
const isPointsEventSlot = resultListRules.isPointsEventSlot;
