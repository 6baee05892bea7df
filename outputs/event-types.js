// Event types: the master table of event types with their exercises, phases, holds, tables,
// groups, series variants and PPC programmes; the type labels and the "Stevnetype" menu; the
// range programmes and the types that can take Megalink results. Besides the table this script
// holds the rules that depend on nothing but a record: an event's type and exercises, the
// maximum of a field course, the Megalink exercise id's form, and the course rules per type
// (the course snapshot taken from the table, whether a snapshot is complete, the mix-200
// normalisation and the score-card limits of a result). Loaded before every other feature
// script; touches neither the document nor web storage.
// Published: fieldExercises, stevneEventTypes, stevneEventTypeId, stevnePpcExerciseName,
// stevneFieldMaxPoints, eventExercises, eventTypeCatalog, eventCourseRules.

"use strict";
const fieldExercises = [
  "Fin", "Grov", "Militær", "Revolver", "Spesialpistol", "Spesialrevolver",
  "Rødpunkt Militær", "Rødpunkt Revolver", "Magnum 1", "Magnum 2",
];

const stevneEventTypes = (() => {
  const withoutMagnum = fieldExercises.slice(0, 8);
  const magnum = fieldExercises.slice(8);
  const points = (seconds, series, maxPerSeries, extra = {}) => ({ seconds, series, maxPerSeries, ...extra });
  const airVariant = (shots, series) => ({
    exercise: `Luftpistol ${shots}`,
    shots,
    phases: [{ label: `${shots} skudd`, series, maxPerSeries: 100, target: "air-pistol", shotsPerSeries: 10 }],
  });
  const halfMatch = (half, seconds) => ({ label: `Halvmatch ${half} · ${seconds} sekunder`, series: 2, maxPerSeries: 50 });
  const ppcExercise = (code, name) => ({ code, name });
  return [
    { id: "classifying-field", title: "Felt (klasseførende feltstevne)", blank: true, exercises: fieldExercises.slice() },
    {
      id: "field", title: "Felt (ikke klasseførende)", blank: true, holds: 10, exercises: fieldExercises.slice(),
      tables: [{ key: "standard", title: "Vanlig klasse" }, { key: "special", title: "Spesialklasse" },
        { key: "magnum", title: "Magnum" }],
    },
    { id: "norgesfelt", title: "Norgesfelt", requiresNsfNumber: true, holds: 8, exercises: withoutMagnum.slice() },
    {
      id: "luftpistol", title: "10m Luftpistol", blank: true, shotsPerSeries: 10,
      seriesVariants: [airVariant(40, 4), airVariant(60, 6)],
    },
    {
      id: "hurtig", title: "Hurtig", blank: true,
      exercises: ["Fin", "Grov", "Militær", "Revolver", "Spesialpistol", "Spesialrevolver"], shotsPerSeries: 5,
      phases: [points(10, 4, 50), points(8, 4, 50), points(6, 4, 50)],
    },
    {
      id: "fin-grov-vm", title: "25m Fin/Grov (VM)", blank: true, exercises: ["Fin", "Grov"], shotsPerSeries: 5,
      phases: [
        { label: "Presisjon", seconds: 240, series: 6, maxPerSeries: 50, target: "precision" },
        { label: "Duell", series: 6, maxPerSeries: 50 },
      ],
    },
    {
      id: "standardpistol", title: "25m Standardpistol", blank: true, exercises: ["Standardpistol"], shotsPerSeries: 5,
      phases: [150, 20, 10].map((seconds) => points(seconds, 4, 50, { target: "precision" })),
    },
    {
      id: "silhuett", title: "25m Siluettpistol", blank: true, exercises: ["Silhuettpistol"], shotsPerSeries: 5,
      phases: [1, 2].flatMap((half) => [8, 6, 4].map((seconds) => halfMatch(half, seconds))),
    },
    {
      id: "fripistol", title: "50m Fripistol", blank: true, exercises: ["Fripistol"], shotsPerSeries: 10,
      phases: [{ label: "Presisjon", series: 6, maxPerSeries: 100, target: "precision", shotsPerSeries: 10 }],
    },
    {
      id: "nais", title: "NAIS", blank: true, exercises: ["Fin", "Grov"], shotsPerSeries: 5,
      phases: [points(150, 2, 50), { label: "Duell", series: 2, maxPerSeries: 50 }, points(20, 1, 50), points(10, 1, 50)],
    },
    {
      id: "t-96", title: "T-96", blank: true, holds: 16, maxFigures: 5,
      groups: [
        { key: "standard", exercises: ["Fin", "Grov", "Militær", "Revolver"], maxHits: 6 },
        { key: "special", exercises: ["Spesialpistol", "Spesialrevolver", "Magnum 1", "Magnum 2"], maxHits: 5 },
      ],
    },
    {
      id: "ppc", title: "PPC", blank: true,
      programs: [
        {
          shots: 150,
          parts: [["Match 1", 24], ["Match 2", 18], ["Match 3", 24], ["Match 4", 24],
            ["Match 5 · del 1–2", 30], ["Match 5 · del 3–4", 30]],
          exercises: [ppcExercise("P1", "Revolver 1500"), ppcExercise("P2", "Pistol 1500"),
            ppcExercise("P10", "Revolver 1500 med optisk sikte"), ppcExercise("P12", "Pistol 1500 med optisk sikte")],
        },
        {
          shots: 60,
          parts: [["Del 1–2", 30], ["Del 3–4", 30]],
          exercises: [ppcExercise("P3", "Open Match"), ppcExercise("P4", "Standard revolver 6″"),
            ppcExercise("P5", "Standard pistol 5″")],
        },
        {
          shots: 48,
          parts: [["Del 1–2", 18], ["Del 3–4", 30]],
          exercises: [ppcExercise("P6", "Standard revolver 4″"), ppcExercise("P7", "Standard revolver 2,75″"),
            ppcExercise("P9", "Standard pistol FS"), ppcExercise("P11", "Standard pistol FS 3,65″")],
        },
        {
          shots: 40,
          parts: [["Del 1–2", 15], ["Del 3–4", 25]],
          exercises: [ppcExercise("P8", "Standard revolver 2,75″ (5-skuddsvariant)")],
        },
      ],
    },
    {
      id: "mini-mag", title: "Mini-Mag", requiresNsfNumber: true, holds: 5,
      tables: [{ key: "special", title: "Spesialklasse" }], exercises: magnum.slice(),
    },
    {
      id: "mix-200", title: "MIX-200", holds: 8, tables: [{ key: "all", title: "Alle klasser" }],
      exercises: withoutMagnum.slice(),
    },
    {
      id: "custom", title: "Egendefinert", holds: 8,
      tables: [{ key: "standard", title: "Vanlig klasse" }, { key: "special", title: "Spesialklasse" }],
    },
  ];
})();

// Labels, the menu and the groups of types that other parts of the page ask about.
const eventTypeCatalog = (() => {
  const byId = new Map(stevneEventTypes.map((type) => [type.id, type]));
  const menu = [
    { label: "10m Luftpistol", id: "luftpistol" },
    { label: "25m Fin/Grov (VM)", id: "fin-grov-vm" },
    { label: "25m Standardpistol", id: "standardpistol" },
    { label: "25m Siluettpistol", id: "silhuett" },
    { label: "25m Hurtigpistol", id: "hurtig" },
    { label: "50m Fripistol", id: "fripistol" },
    { label: "Feltpistol", id: "field" },
    { label: "Norgesfelt", id: "norgesfelt" },
    { label: "PPC1500", id: "ppc" },
    { label: "T96", id: "t-96" },
    { label: "NAIS", id: "nais" },
    { label: "Magnumfelt", id: null },
    { label: "Mini-Mag", id: "mini-mag" },
    { label: "Mix200", id: "mix-200" },
    { label: "Egendefinert", id: "custom" },
  ];
  const phaseTypes = ["hurtig", "fin-grov-vm", "standardpistol", "silhuett", "fripistol", "nais"];
  const fieldTypes = ["field", "classifying-field"];
  function typeLabel(id) {
    if (fieldTypes.includes(id)) return "Felt";
    if (id === "ppc") return "PPC1500";
    const type = byId.get(id);
    return type ? type.title : "";
  }
  // The label the form shows for a type: its menu entry's label (both field types share
  // "Feltpistol"), else its type label.
  function formLabel(id) {
    const wanted = fieldTypes.includes(id) ? "field" : id;
    const entry = menu.find((item) => item.id === wanted);
    return entry ? entry.label : typeLabel(id);
  }
  return {
    byId: (id) => byId.get(id) || null,
    menu,
    typeLabel,
    formLabel,
    rangePrograms: ["luftpistol", "fin-grov-vm", "standardpistol", "silhuett", "hurtig", "fripistol", "nais", "t-96", "ppc"],
    megalinkTypes: ["hurtig", "nais", "fin-grov-vm", "standardpistol", "luftpistol", "silhuett", "fripistol"],
    phaseTypes,
    fieldTypes,
    isField: (id) => fieldTypes.includes(id),
    isPhaseType: (id) => phaseTypes.includes(id),
    // The exercise id a competition has in ML-Leder: 1 to 32 characters, a letter or digit
    // first, then letters A–Z, digits, hyphens or underscores.
    isMegalinkEventId: (text) => /^[A-Za-z0-9][A-Za-z0-9_-]{0,31}$/.test(String(text)),
  };
})();

function stevneEventTypeId(event) {
  const record = event !== null && typeof event === "object" ? event : {};
  if (record.courseTemplate) return String(record.courseTemplate);
  if (record.eventKind === "classifying-field") return "classifying-field";
  return "norgesfelt";
}

function stevnePpcExerciseName(exercise) {
  const item = exercise !== null && typeof exercise === "object" ? exercise : {};
  return `${item.code ?? ""} · ${item.name ?? ""}`;
}

// The maximum of a field course: over the first holdCount holds, the hits plus the figures
// that can count (a figure counts only with at least one hit, so never more than the hits).
function stevneFieldMaxPoints(maxHits, maxTargets, holdCount) {
  if (!Number.isInteger(holdCount) || holdCount < 1) return null;
  if (!Array.isArray(maxHits) || !Array.isArray(maxTargets)) return null;
  if (maxHits.length < holdCount || maxTargets.length < holdCount) return null;
  let sum = 0;
  for (let hold = 0; hold < holdCount; hold += 1) {
    const hits = maxHits[hold];
    const targets = maxTargets[hold];
    if (!Number.isInteger(hits) || hits < 0 || !Number.isInteger(targets) || targets < 0) return null;
    sum += hits + Math.min(hits, targets);
    if (!Number.isSafeInteger(sum)) return null;
  }
  return sum;
}

function eventExercises(event) {
  if (event === null || typeof event !== "object") return null;
  const type = eventTypeCatalog.byId(stevneEventTypeId(event));
  if (!type) return null;
  if (type.seriesVariants) return type.seriesVariants.map((variant) => variant.exercise);
  if (type.id === "ppc") {
    const frozen = event.courseSnapshot && Array.isArray(event.courseSnapshot.programs) ? event.courseSnapshot.programs : null;
    const programs = frozen || type.programs;
    const number = (exercise) => Number(String(exercise.code ?? "").slice(1));
    return programs
      .flatMap((program) => (program && Array.isArray(program.exercises) ? program.exercises : []))
      .filter((exercise) => exercise !== null && typeof exercise === "object")
      .sort((a, b) => number(a) - number(b))
      .map(stevnePpcExerciseName);
  }
  if (type.exercises) return type.exercises.slice();
  if (type.groups) return type.groups.flatMap((group) => group.exercises);
  return null;
}

// Course rules per type, on plain data: the course snapshot taken from the type table, the
// snapshot made from a profile, whether a snapshot is complete, and the score-card limits.
const eventCourseRules = (() => {
  const copy = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
  const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);
  const isCount = (value) => Number.isInteger(value) && value >= 0;
  const repeat = (count, value) => Array.from({ length: count }, () => value);
  const emptyLimits = () => ({ hits: [], targets: [], zones: [] });
  const fieldTypes = eventTypeCatalog.fieldTypes;
  const totalSeries = (phases) => phases.reduce((sum, phase) => sum + phase.series, 0);
  const seriesMaxima = (phases) => phases.flatMap((phase) => repeat(phase.series, phase.maxPerSeries));

  // Table keys and metrics of the hold-based types.
  function tableKeys(typeId) {
    if (fieldTypes.includes(typeId)) return ["standard", "special", "magnum"];
    if (typeId === "mini-mag") return ["special"];
    if (typeId === "mix-200") return ["all"];
    return ["standard", "special"];
  }
  const metrics = (typeId) => (typeId === "mix-200" ? ["points"] : ["hits", "targets", "zones"]);

  // The snapshot of a type whose course stands in the type table (phase types, luftpistol,
  // t-96, ppc); null for the others.
  function fromTypeTable(typeId) {
    const type = eventTypeCatalog.byId(typeId);
    if (!type) return null;
    if (eventTypeCatalog.isPhaseType(typeId)) {
      return { holdCount: totalSeries(type.phases), scoring: "points", all: { points: seriesMaxima(type.phases) },
        phases: copy(type.phases) };
    }
    if (typeId === "luftpistol") return { scoring: "points", seriesVariants: copy(type.seriesVariants) };
    if (typeId === "t-96") {
      const table = (group) => ({ hits: repeat(type.holds, group.maxHits), targets: repeat(type.holds, type.maxFigures),
        zones: repeat(type.holds, group.maxHits) });
      return { holdCount: type.holds, scoring: "t96", standard: table(type.groups[0]), special: table(type.groups[1]) };
    }
    if (typeId === "ppc") return { scoring: "ppc", programs: copy(type.programs) };
    return null;
  }

  // The points of a mix-200 course: `all.points` when present; else, from the older layout,
  // each hold's hits plus (for a snapshot already stored in an event) its figures.
  function mix200Points(course, stored) {
    const all = isObject(course) && isObject(course.all) ? course.all : {};
    if (Array.isArray(all.points)) return all.points.slice();
    const hits = Array.isArray(all.hits) ? all.hits : [];
    const targets = Array.isArray(all.targets) ? all.targets : [];
    return hits.map((value, hold) => {
      const total = stored ? value + targets[hold] : value;
      return isCount(total) ? total : null;
    });
  }

  // A stored mix-200 snapshot as it is judged and used; other snapshots unchanged.
  function normaliseStored(typeId, snapshot) {
    if (typeId !== "mix-200" || !isObject(snapshot)) return snapshot;
    return { ...copy(snapshot), all: { points: mix200Points(snapshot, true) } };
  }

  // The snapshot taken from a working profile or a named course's config.
  function fromProfile(typeId, profile) {
    if (!isObject(profile)) return null;
    const snapshot = copy(profile);
    if (fieldTypes.includes(typeId)) snapshot.holdCount = 10;
    else if (typeId === "mini-mag") snapshot.holdCount = 5;
    else if (typeId === "mix-200") {
      snapshot.holdCount = 8;
      snapshot.scoring = "points";
      snapshot.all = { points: mix200Points(profile, false) };
    }
    return snapshot;
  }

  function isComplete(typeId, snapshot) {
    if (!isObject(snapshot)) return false;
    const type = eventTypeCatalog.byId(typeId);
    if (typeId === "luftpistol") {
      if (snapshot.scoring !== "points" || !Array.isArray(snapshot.seriesVariants)) return false;
      return type.seriesVariants.every((variant) => snapshot.seriesVariants.some((saved) => isObject(saved)
        && saved.exercise === variant.exercise && saved.shots === variant.shots
        && Array.isArray(saved.phases) && saved.phases.length === 1 && isObject(saved.phases[0])
        && saved.phases[0].series === variant.phases[0].series && saved.phases[0].maxPerSeries === 100
        && saved.phases[0].shotsPerSeries === 10));
    }
    if (eventTypeCatalog.isPhaseType(typeId)) {
      return Array.isArray(snapshot.phases) && isObject(snapshot.all) && Array.isArray(snapshot.all.points)
        && snapshot.all.points.length === totalSeries(type.phases);
    }
    if (typeId === "ppc") return snapshot.scoring === "ppc" && Array.isArray(snapshot.programs) && snapshot.programs.length > 0;
    const holdCount = snapshot.holdCount;
    const fixed = { "t-96": 16, norgesfelt: 8, field: 10, "classifying-field": 10 }[typeId];
    if (fixed !== undefined ? holdCount !== fixed : !(Number.isInteger(holdCount) && holdCount >= 1 && holdCount <= 10)) {
      return false;
    }
    return tableKeys(typeId).every((key) => isObject(snapshot[key]) && metrics(typeId).every((metric) => {
      const list = snapshot[key][metric];
      return Array.isArray(list) && list.length >= holdCount && list.slice(0, holdCount).every(isCount);
    }));
  }

  const isSpecialExercise = (exercise) => exercise === "Spesialpistol" || exercise === "Spesialrevolver";

  // The score-card limits for an exercise of an event. `event` may be missing (an unknown
  // event id); `live` holds the live Norgesfelt limits {standard, special}.
  function limitsFor(event, exercise, live) {
    const record = isObject(event) ? event : {};
    const typeId = stevneEventTypeId(record);
    const type = eventTypeCatalog.byId(typeId);
    const snapshot = isObject(record.courseSnapshot) ? record.courseSnapshot : null;
    if (typeId === "luftpistol") {
      const variants = snapshot && Array.isArray(snapshot.seriesVariants) ? snapshot.seriesVariants : type.seriesVariants;
      const variant = variants.find((item) => isObject(item) && item.exercise === exercise)
        || (snapshot ? type.seriesVariants.find((item) => item.exercise === exercise) : null);
      if (!variant || !Array.isArray(variant.phases)) return emptyLimits();
      return { scoring: "points", points: seriesMaxima(variant.phases), phases: copy(variant.phases) };
    }
    if (eventTypeCatalog.isPhaseType(typeId)) {
      const course = snapshot || fromTypeTable(typeId);
      return { scoring: "points", points: copy(course.all && course.all.points) || [], phases: copy(course.phases) || [] };
    }
    if (typeId === "t-96") {
      const course = snapshot || fromTypeTable(typeId);
      const group = type.groups.find((item) => item.exercises.includes(exercise));
      const table = course[group ? group.key : "standard"];
      return { ...(isObject(table) ? copy(table) : emptyLimits()), scoring: "t96" };
    }
    if (typeId === "ppc") {
      const programs = snapshot && Array.isArray(snapshot.programs) ? snapshot.programs : type.programs;
      const program = programs.find((item) => isObject(item) && Array.isArray(item.exercises)
        && item.exercises.some((entry) => stevnePpcExerciseName(entry) === exercise));
      if (!program || !Array.isArray(program.parts)) return emptyLimits();
      return {
        scoring: "ppc",
        parts: copy(program.parts),
        shots: program.shots,
        points: program.parts.map((part) => part[1] * 10),
        zones: program.parts.map((part) => part[1]),
      };
    }
    if (eventTypeCatalog.isField(typeId) && !snapshot) return emptyLimits();
    if (!snapshot) {
      const table = isSpecialExercise(exercise) ? live.special : live.standard;
      return { hits: table.hits.slice(), targets: table.targets.slice(), zones: table.zones.slice() };
    }
    if (typeId === "mix-200") return { scoring: "points", points: mix200Points(snapshot, true).slice(0, 8) };
    let key = "standard";
    if (eventTypeCatalog.isField(typeId) && (exercise === "Magnum 1" || exercise === "Magnum 2")) key = "magnum";
    else if (typeId === "mini-mag" || isSpecialExercise(exercise)) key = "special";
    const table = isObject(snapshot[key]) ? snapshot[key] : {};
    const holdCount = Number.isInteger(snapshot.holdCount) ? snapshot.holdCount : 0;
    const cut = (list) => (Array.isArray(list) ? list.slice(0, holdCount) : []);
    return { hits: cut(table.hits), targets: cut(table.targets), zones: cut(table.zones) };
  }

  return { copy, fromTypeTable, fromProfile, normaliseStored, mix200Points, isComplete, limitsFor, tableKeys, metrics };
})();

window.stevneEventTypes = stevneEventTypes;
window.stevneEventTypeId = stevneEventTypeId;
window.stevnePpcExerciseName = stevnePpcExerciseName;
window.stevneFieldMaxPoints = stevneFieldMaxPoints;
