// Scoring rules of the score card, free of the document. The card view reads the texts of its
// inputs, asks these functions and writes their answers back:
// - the limits of a card (the event's course snapshot, else the historic Norgesfelt tables),
//   its layout and data attributes, the limit of one input and the card label;
// - reading one typed value against its limit (`limitToExercise`) and the points of a hold
//   (`fieldHoldPoints`);
// - `scoreCardRules.score`: per layout (field, T-96, points-only with or without phases, PPC
//   per part, PPC tallies) the per-hold results, the totals, every issue with the input it
//   marks, the first issue's message and the values the card stores;
// - the Norgesfelt deductions per hold, the values a status leaves on the card, the texts a
//   stored record puts back, the captured card and the key under which at most one draft of
//   a card is kept (`currentResultKey`).
// Pure: no page state is read. The course limits come from the caller (`limitsFor`'s
// `courses`); only the rules of the event types and of the PPC paper card are taken.
// Publishes: fieldHoldPoints, limitToExercise, currentResultKey, scoreCardRules.

const scoreCardRulesNames = quorvalindePage.takes("core/score-card-rules.js", [
  "stevneEventTypeId", "eventTypeCatalog", "stevnePpcPaperCard",
]);

// Hits and targets count on every field hold; the zones count only on a T-96 series.
function fieldHoldPoints(hits, targets, zones, t96) {
  const number = (value) => Number(value) || 0;
  return number(hits) + number(targets) + (t96 ? number(zones) : 0);
}

// One typed value against its limit: valid when empty, or all digits and not above the limit.
// The value counted is min(limit, number) for digit text and 0 otherwise, so an entry over the
// limit counts as the limit while it is marked. A limit that is not a number allows only 0.
function limitToExercise(text, limit) {
  const typed = quorvalindePage.textOf(text).trim();
  const max = Number.isFinite(Number(limit)) ? Number(limit) : 0;
  const isNumber = /^[0-9]+$/.test(typed);
  return {
    text: typed,
    isNumber,
    valid: typed === "" || (isNumber && Number(typed) <= max),
    value: isNumber ? Math.min(max, Number(typed)) : 0,
    limit: max,
  };
}

// The key at most one draft of a card is kept under. A card opened from a registration is
// keyed on that registration, so two athletes without shooter ids in the same exercise and
// event keep a draft each; otherwise on the shooter id, exercise and event name, and on the
// name as well when there is no shooter id.
function currentResultKey(record) {
  const card = quorvalindePage.isPlainObject(record) ? record : {};
  const text = (value) => quorvalindePage.textOf(value);
  const registrationId = text(card.registrationId);
  if (registrationId) return JSON.stringify(["registration", registrationId]);
  const id = text(card.id);
  return JSON.stringify(["card", id, text(card.exercise), text(card.event), id ? "" : text(card.name)]);
}

const scoreCardRules = (() => {
  const { isPlainObject, textOf } = quorvalindePage;
  const names = scoreCardRulesNames;
  const copy = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
  const listOf = (value) => (Array.isArray(value) ? value : []);
  const sum = (list) => list.reduce((total, value) => total + value, 0);
  const statuses = ["", "DNF", "DNS", "DSQ"];
  const deductionHolds = 8;
  const minus = "\u2212";

  // The limits of a card for `exercise`, from the page's `courses`: the course service's answer
  // for the record's event (`courses.forResult(record, exercise)`); while the page has no such
  // service, the historic Norgesfelt tables `courses.standard` and `courses.special` (special
  // for the two special exercises).
  function limitsFor(record, exercise, courses) {
    const { forResult, standard, special } = isPlainObject(courses) ? courses : {};
    if (typeof forResult === "function") return forResult(record, exercise);
    const table = exercise === "Spesialpistol" || exercise === "Spesialrevolver" ? special : standard;
    return { hits: table.hits.slice(), targets: table.targets.slice(), zones: table.zones.slice() };
  }

  // The limit of one input: the limits' list named by its metric, at its 0-based hold.
  function limitAt(limits, metric, hold) {
    const list = isPlainObject(limits) ? limits[metric] : undefined;
    return Array.isArray(list) ? list[hold] : undefined;
  }

  const hasPhases = (limits) => Array.isArray(limits.phases) && limits.phases.length > 0;

  // The layout of the grid and the data attributes it carries; the grid is rebuilt when any
  // of layout, scoring, phaseKey, ppcKey, ppcTallies or count differs from the one shown.
  function layoutOf(limits, { record = null, source = "manual" } = {}) {
    const course = isPlainObject(limits) ? limits : {};
    const count = Array.isArray(course.points) ? course.points.length : listOf(course.hits).length;
    const layout = hasPhases(course) ? "series" : textOf(course.scoring) || "field";
    const pointsOnly = layout === "series" || layout === "points";
    const tallies = layout === "ppc" && names.read("stevnePpcPaperCard").usesTallies(record, source);
    return {
      layout,
      scoring: pointsOnly ? "points" : layout,
      phaseKey: hasPhases(course) ? JSON.stringify(course.phases) : "null",
      ppcKey: layout === "ppc" ? JSON.stringify(course.parts ?? null) : "null",
      ppcTallies: tallies ? "true" : "false",
      count,
      zonesShown: !pointsOnly,
      zoneLabel: layout === "ppc" ? "Totalt X" : layout === "t96" ? "Totalt innertreff" : "Totalt soner",
    };
  }

  // The badge text of a card without a status.
  function cardLabel(layout, exercise, event) {
    const name = textOf(exercise);
    if (layout === "ppc") return `PPC1500 · ${name.split(" · ")[0]}`;
    if (layout === "t96") return `T-96 · ${name}`;
    if (layout !== "series") return `Felt: ${name}`;
    const type = isPlainObject(event) ? names.read("eventTypeCatalog").byId(names.read("stevneEventTypeId")(event)) : null;
    return `${type && type.title ? type.title : "Hurtig"} · ${name}`;
  }

  // A Norgesfelt card: an open card whose event's course template is Norgesfelt.
  function isNorgesfeltCard(record, event) {
    return isPlainObject(record) && isPlainObject(event) && names.read("stevneEventTypeId")(event) === "norgesfelt";
  }

  const deductionAt = (deductions, hold) => {
    const value = Array.isArray(deductions) ? deductions[hold] : 0;
    return Number.isInteger(value) && value >= 0 ? value : 0;
  };

  // The text of the deduction amount field for a hold: empty when the hold has none.
  function deductionAmountText(deductions, hold) {
    const value = deductionAt(deductions, hold);
    return value ? String(value) : "";
  }

  // Whether the amount field's own constraints (a whole number from 0 to `max`) hold; an
  // empty field holds them.
  function deductionAmountFits(text, max) {
    const typed = textOf(text).trim();
    if (typed === "") return true;
    const amount = Number(typed);
    return Number.isInteger(amount) && amount >= 0 && amount <= max;
  }

  // The card's deductions after `amountText` was typed for `hold`: an array of the eight holds
  // with this one set, or null when all are 0 (the card then has none). Anything but a whole
  // number ≥ 0 leaves them as they were.
  function withDeductionAmount(deductions, hold, amountText) {
    const kept = Array.isArray(deductions) ? deductions.slice() : null;
    const typed = textOf(amountText).trim();
    const amount = typed === "" ? NaN : Number(typed);
    if (!Number.isInteger(amount) || amount < 0 || !Number.isInteger(hold) || hold < 0 || hold >= deductionHolds) {
      return { changed: false, deductions: kept };
    }
    const next = Array.from({ length: deductionHolds }, (_, index) => deductionAt(deductions, index));
    next[hold] = amount;
    return { changed: true, deductions: next.some((value) => value > 0) ? next : null };
  }

  const deductionText = (deduction) => ` (${minus}${deduction})`;

  // Field and T-96 cards. `controls` is null without deduction controls, else {hold (0-based),
  // amount (the amount field's text)}.
  function scoreHolds(limits, typed, { t96, deductions, controls, exercise }) {
    const metricNames = t96 ? { hits: "Treff", targets: "Figurer", zones: "Innertreff" }
      : { hits: "Treff", targets: "Skiver", zones: "Soner" };
    const unit = t96 ? "serie" : "hold";
    const issues = [];
    let amountInvalid = false;
    let amountMax = null;
    const holds = listOf(limits.hits).map((_, hold) => {
      const read = {};
      const invalid = {};
      for (const metric of ["hits", "targets", "zones"]) {
        read[metric] = limitToExercise(listOf(typed[metric])[hold], limitAt(limits, metric, hold));
        invalid[metric] = !read[metric].valid;
        if (invalid[metric]) {
          issues.push({ kind: read[metric].isNumber ? "limit" : "digits", hold, metric, limit: read[metric].limit });
        }
      }
      for (const metric of ["targets", "zones"]) {
        if (!invalid.hits && !invalid[metric] && read[metric].value > read.hits.value) {
          invalid[metric] = true;
          issues.push({ kind: "relation", hold, metric, limit: read.hits.value });
        }
      }
      const raw = fieldHoldPoints(read.hits.value, read.targets.value, read.zones.value, t96);
      const requested = deductionAt(deductions, hold);
      const applied = Math.min(raw, requested);
      const points = raw - applied;
      const mark = controls && requested > 0 ? requested : null;
      if (controls) {
        if (requested > raw) {
          invalid.hits = true;
          issues.push({ kind: "deduction", hold, metric: "hits", limit: raw });
        }
        if (controls.hold === hold) {
          amountMax = raw;
          if (!deductionAmountFits(controls.amount, raw)) {
            amountInvalid = true;
            invalid.hits = true;
            issues.push({ kind: "deduction", hold, metric: "hits", limit: raw });
          }
        }
      }
      return {
        hits: read.hits.value, targets: read.targets.value, zones: read.zones.value, raw, requested, applied, points,
        deduction: mark, deductionText: mark ? deductionText(mark) : "", invalid,
      };
    });
    const message = (issue) => {
      const n = issue.hold + 1;
      const metric = metricNames[issue.metric];
      if (issue.kind === "deduction") return `Oppgi et helt poengtrekk mellom 0 og ${issue.limit} på hold ${n}.`;
      if (issue.kind === "relation") return `Ugyldig verdi på ${unit} ${n}. ${metric} kan ikke være høyere enn Treff.`;
      if (issue.kind === "limit") return `Ugyldig verdi på ${unit} ${n} (${metric}). Maksverdien er ${issue.limit} for ${textOf(exercise)}.`;
      return `Ugyldig tegn på ${unit} ${n} (${metric}). Bruk bare hele tall.`;
    };
    const count = holds.length;
    const stored = (metric) => Array.from({ length: count }, (_, hold) => textOf(listOf(typed[metric])[hold]));
    return {
      holds,
      totalPoints: sum(holds.map((hold) => hold.points)),
      totalZones: sum(holds.map((hold) => hold.zones)),
      issues,
      message: issues.length ? message(issues[0]) : "",
      amountInvalid,
      amountMax,
      values: { hits: stored("hits"), targets: stored("targets"), zones: stored("zones") },
    };
  }

  // Points-only cards; with phases each phase carries its heading and its footer text.
  function scorePoints(limits, typed) {
    const phased = hasPhases(limits);
    const unit = phased ? "serie" : "hold";
    const issues = [];
    const series = listOf(limits.points).map((limit, index) => {
      const read = limitToExercise(listOf(typed.points)[index], limit);
      if (!read.valid) issues.push({ kind: read.isNumber ? "limit" : "digits", hold: index, metric: "points", limit: read.limit });
      return { points: read.value, invalid: { points: !read.valid } };
    });
    let first = 0;
    const phases = phased ? limits.phases.map((phase, index) => {
      const count = Number.isInteger(phase && phase.series) && phase.series > 0 ? phase.series : 0;
      const own = series.slice(first, first + count);
      const max = count * (Number(phase && phase.maxPerSeries) || 0);
      const name = phase && phase.label ? textOf(phase.label) : phase && phase.seconds !== undefined ? `${phase.seconds} sek` : "";
      const entry = {
        heading: name ? `Del ${index + 1} · ${name}` : `Del ${index + 1}`,
        first,
        series: count,
        sum: sum(own.map((item) => item.points)),
        max,
      };
      entry.footer = `${entry.sum} / ${max}`;
      first += count;
      return entry;
    }) : [];
    const message = (issue) => (issue.kind === "limit"
      ? `Ugyldig poengsum på ${unit} ${issue.hold + 1}. Maksverdien er ${issue.limit}.`
      : `Ugyldig tegn på ${unit} ${issue.hold + 1}. Bruk bare hele tall.`);
    return {
      holds: series,
      phases,
      totalPoints: sum(series.map((item) => item.points)),
      totalZones: 0,
      issues,
      message: issues.length ? message(issues[0]) : "",
      values: { points: series.map((_, index) => textOf(listOf(typed.points)[index])) },
    };
  }

  // The adjustment of the tablet series entry of a part whose points equal the entered points.
  function partAdjustment(tabletSeries, part, points) {
    const entry = listOf(tabletSeries).find((item) => isPlainObject(item) && Number(item.series) === part
      && item.points !== null && item.points !== "" && Number(item.points) === points);
    const adjustment = entry ? Number(entry.adjustment) : 0;
    return Number.isFinite(adjustment) ? adjustment : 0;
  }

  // PPC per part: points and X per part; the X may not exceed what the points leave room for.
  function scorePpcParts(limits, typed, tabletSeries) {
    const issues = [];
    const parts = listOf(limits.parts).map((part, index) => {
      const points = limitToExercise(listOf(typed.points)[index], limitAt(limits, "points", index));
      const x = limitToExercise(listOf(typed.zones)[index], limitAt(limits, "zones", index));
      const invalid = { points: !points.valid, zones: !x.valid };
      const title = Array.isArray(part) ? textOf(part[0]) : "";
      if (invalid.points) issues.push({ kind: points.isNumber ? "limit" : "digits", hold: index, metric: "points", limit: points.limit, title });
      if (invalid.zones) issues.push({ kind: x.isNumber ? "limit" : "digits", hold: index, metric: "zones", limit: x.limit, title });
      const adjustment = partAdjustment(tabletSeries, index, points.value);
      if (points.text !== "" && !invalid.points && !invalid.zones && x.value * 10 > points.value - adjustment) {
        invalid.zones = true;
        issues.push({ kind: "relation", hold: index, metric: "zones", limit: points.value - adjustment, title });
      }
      return { title, points: points.value, zones: x.value, adjustment, invalid };
    });
    const message = (issue) => {
      const metric = issue.metric === "points" ? "poeng" : "X";
      if (issue.kind === "relation") return `${issue.title}: Antall X kan ikke være høyere enn det poengsummen gir rom for.`;
      if (issue.kind === "limit") return `${issue.title}: Maks ${issue.limit} ${metric}.`;
      return `${issue.title}: Bruk hele tall for ${metric}.`;
    };
    const stored = (metric) => parts.map((_, index) => textOf(listOf(typed[metric])[index]));
    return {
      holds: parts,
      totalPoints: sum(parts.map((part) => part.points)),
      totalZones: sum(parts.map((part) => part.zones)),
      issues,
      message: issues.length ? message(issues[0]) : "",
      values: { points: stored("points"), zones: stored("zones") },
    };
  }

  function scorePpcTallies(limits, typed) {
    const paper = names.read("stevnePpcPaperCard");
    const read = paper.tally(limits.parts, typed.counts, limits.shots);
    return {
      tally: read,
      totalPoints: read.total,
      totalZones: read.xTotal,
      issues: read.invalid.map((cell) => ({ kind: "count", hold: cell.part, metric: cell.row })),
      message: read.error,
      values: paper.capturedValues(read),
    };
  }

  // Scores a card. `typed` holds the inputs' texts by metric in hold order ({hits, targets,
  // zones} for field and T-96, {points} for points-only, {points, zones} for PPC parts) or,
  // for a tally card, {counts} (per part an object from row label to text). Answers the
  // layout, the per-hold results, totals, issues, the message ('' without an issue), the
  // stored `values` and the `scoring` key the captured card carries (undefined for field
  // and T-96 cards).
  function score({ limits, layout, tallies = false, typed = {}, deductions = null, controls = null, tabletSeries = null,
    exercise = "" }) {
    const course = isPlainObject(limits) ? limits : {};
    const chosen = layout || layoutOf(course).layout;
    const entered = isPlainObject(typed) ? typed : {};
    let scored;
    let scoring;
    if (chosen === "ppc") {
      scored = tallies ? scorePpcTallies(course, entered) : scorePpcParts(course, entered, tabletSeries);
      scoring = "ppc";
    } else if (chosen === "series" || chosen === "points") {
      scored = scorePoints(course, entered);
      scoring = "points";
    } else {
      scored = scoreHolds(course, entered, { t96: chosen === "t96", deductions, controls, exercise });
    }
    return { layout: chosen, scoring, ...scored };
  }

  // Before a PPC card without status is finalized: every part counted out, or every input
  // of a part card filled. With a status (DNF, DNS, DSQ) a tally card may be short of shots,
  // but a part counted past its shots is refused all the same.
  function ppcFinalizeRefusal(scored, status = "") {
    if (!isPlainObject(scored) || scored.layout !== "ppc") return "";
    if (scored.tally) return names.read("stevnePpcPaperCard").finalizeRefusal(scored.tally, textOf(status) !== "");
    if (textOf(status) !== "") return "";
    const values = scored.values;
    const empty = [...listOf(values.points), ...listOf(values.zones)].some((text) => textOf(text).trim() === "");
    return empty ? "Fyll inn poeng og X for alle delene før du sluttfører. Bruk 0 når det ikke er registrert poeng eller X." : "";
  }

  // The total shown for a card: "DSQ" for a disqualified card, else the points.
  const totalText = (status, totalPoints) => (status === "DSQ" ? "DSQ" : String(totalPoints));

  // DNS is confirmed first while any input holds a value above 0.
  const needsDnsConfirmation = (texts) => listOf(texts).some((text) => Number(textOf(text).trim()) > 0);

  // The texts the inputs hold after a status was set: DNS puts "0" everywhere, DNF fills the
  // empty ones with "0", DSQ and no status leave them. (DNS also removes the deductions.)
  function valuesAfterStatus(status, texts) {
    if (status === "DNS") return listOf(texts).map(() => "0");
    if (status === "DNF") return listOf(texts).map((text) => (textOf(text).trim() === "" ? "0" : text));
    return listOf(texts).slice();
  }

  // The captured card: every key of the working record, then the status, the cause (the
  // trimmed paragraph for DSQ) and the score of `scored`; a key already present keeps its
  // place. A disqualified card stores 0 points and 0 zones.
  function capture(record, { status = "", dsqCause = "", scored }) {
    const card = isPlainObject(record) ? { ...record } : {};
    const kept = statuses.includes(status) ? status : "";
    card.status = kept;
    card.dsqCause = kept === "DSQ" ? textOf(dsqCause).trim() : "";
    if (scored.scoring) card.scoring = scored.scoring;
    card.values = copy(scored.values);
    card.points = kept === "DSQ" ? 0 : scored.totalPoints;
    card.zones = kept === "DSQ" ? 0 : scored.totalZones;
    return card;
  }

  // The texts a stored record puts back into a card of `layout` (from `layoutOf`), in the
  // shape `score` reads. A points-only card restores a record saved with hits and targets as
  // their sum per hold (empty when both are empty). Missing entries are empty.
  function restoredTexts(layout, values) {
    const saved = isPlainObject(values) ? values : {};
    const info = isPlainObject(layout) ? layout : {};
    const count = Number.isInteger(info.count) ? info.count : 0;
    const texts = (list) => Array.from({ length: count }, (_, index) => textOf(listOf(list)[index]));
    if (info.layout === "ppc" && info.ppcTallies === "true") {
      return { counts: names.read("stevnePpcPaperCard").restoredCounts(saved, count) };
    }
    if (info.layout === "ppc") return { points: texts(saved.points), zones: texts(saved.zones) };
    if (info.layout === "series" || info.layout === "points") {
      if (Array.isArray(saved.points) || !Array.isArray(saved.hits)) return { points: texts(saved.points) };
      const hits = texts(saved.hits);
      const targets = texts(saved.targets);
      return {
        points: hits.map((hit, index) => {
          if (hit.trim() === "" && targets[index].trim() === "") return "";
          return String((Number(hit) || 0) + (Number(targets[index]) || 0));
        }),
      };
    }
    return { hits: texts(saved.hits), targets: texts(saved.targets), zones: texts(saved.zones) };
  }

  return Object.freeze({
    restoredTexts, limitsFor, limitAt, layoutOf, cardLabel, isNorgesfeltCard, deductionAmountText, deductionAmountFits,
    withDeductionAmount, score, ppcFinalizeRefusal, totalText, needsDnsConfirmation, valuesAfterStatus, capture,
  });
})();
