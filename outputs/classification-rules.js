// Classification rules: the class vocabulary, the exercise keys of the field exercises, which
// classes an event type and exercise offer in a year, and the class requirement a result
// reaches (field events against the best result, silhouette and free pistol against fixed
// minimums), each decided in one place: `isClassifyingEvent` and `requirement`. Every threshold
// is an integer comparison (points × 100 against best × percent).
// Pure: no page state is read; it loads as a plain script in the page and under node.
// Publishes: stevneClassificationRules (on window, also where the scripts load without the page).
(function () {
  "use strict";

  const classes = Object.freeze([
    "A", "B", "C", "D", "U16", "U14", "U12", "ÅR", "Jr", "V55", "V65", "V73", "Åpen", "Åpen-2", "Sr",
    "SH1", "SH1-P1-Jr", "SH1-P1", "SH1-P2", "SH1-P3-Jr", "SH1-P3", "SH1-P4", "SH1-P5", "SH-Åpen",
  ]);

  // Field exercise keys and the names that lead to them.
  const exerciseAliases = [
    ["fin", ["fin", "finfelt", "felt fin", "1f"]],
    ["grov", ["grov", "grovfelt", "felt grov", "1g"]],
    ["militær", ["militær", "militaer", "militærfelt", "militaerfelt", "felt militær", "1m"]],
    ["revolver", ["revolver", "revolverfelt", "felt revolver", "1r"]],
    ["rødpunkt militær", ["rødpunkt militær", "militærfelt med rødpunkt", "militærfelt - rødpunkt", "militærfelt-rp", "1m-r"]],
    ["rødpunkt revolver", ["rødpunkt revolver", "revolverfelt med rødpunkt", "revolverfelt - rødpunkt", "revolverfelt-rp", "1r-r"]],
    ["spesialpistol", ["spesialpistol", "spesialpistol felt", "felt spesialpistol", "1sp"]],
    ["spesialrevolver", ["spesialrevolver", "spesialrevolver felt", "felt spesialrevolver", "1sr"]],
    ["magnum 1", ["magnum 1", "magnum 1 felt", "felt magnum 1", "1m1"]],
    ["magnum 2", ["magnum 2", "magnum 2 felt", "felt magnum 2", "1m2"]],
  ];
  const keyByAlias = new Map(exerciseAliases.flatMap(([key, names]) => names.map((name) => [name, key])));

  // The one year these rules and class lists hold for.
  const rulesYear = 2026;
  const youthOpen = ["A", "B", "C", "D", "U14", "U16"];
  const fourClasses = ["A", "B", "C", "D"];
  const fieldClassesByKey = {
    fin: youthOpen,
    revolver: youthOpen,
    grov: fourClasses,
    militær: fourClasses,
    "rødpunkt militær": ["Åpen"],
    "rødpunkt revolver": ["Åpen"],
    spesialpistol: ["A", "U14", "U16"],
    spesialrevolver: ["A", "U14", "U16"],
    "magnum 1": ["A"],
    "magnum 2": ["A"],
  };
  const hurtigYouth = ["A", "B", "C", "D", "U16", "U14"];
  const hurtigClassesByKey = {
    fin: [...hurtigYouth, "SH1"],
    grov: fourClasses,
    militær: fourClasses,
    revolver: hurtigYouth,
    spesialpistol: hurtigYouth,
    spesialrevolver: hurtigYouth,
  };
  const t96Youth = ["A", "U16", "U14"];
  const t96ClassesByKey = {
    fin: t96Youth,
    revolver: t96Youth,
    spesialpistol: t96Youth,
    spesialrevolver: t96Youth,
    grov: ["A"],
    militær: ["A"],
    "magnum 1": ["A"],
    "magnum 2": ["A"],
  };
  const pistolRuleTable = {
    silhuett: { classes: ["A", "B", "C", "D", "U16", "U14"], series: 12, promotion: [["A", 550], ["B", 520]] },
    fripistol: { classes: ["A", "B", "C", "D", "U16", "U14", "SH1"], series: 6, promotion: [["A", 525], ["B", 495]] },
  };
  // The four field exercises whose requirement is measured against the event's best result.
  const measuredFieldKeys = new Set(["fin", "grov", "militær", "revolver"]);
  const ppcExercise = /^p(1[0-2]|[1-9])( |·|$)/i;

  const { textOf: text, isPlainObject } = quorvalindePage;

  // Trimmed, lower case by Norwegian rules, runs of white space as one blank.
  function normalise(value) {
    return text(value).trim().replace(/\s+/g, " ").toLocaleLowerCase("nb-NO");
  }

  function exerciseKey(name) {
    return keyByAlias.get(normalise(name)) || "";
  }

  function fieldClasses(exercise) {
    return [...(fieldClassesByKey[exerciseKey(exercise)] || [])];
  }

  function pistolRules(type, year) {
    const rule = Object.prototype.hasOwnProperty.call(pistolRuleTable, type) ? pistolRuleTable[type] : null;
    if (!rule || Number(year) !== rulesYear) return null;
    return {
      classes: [...rule.classes],
      series: rule.series,
      promotion: rule.promotion.map(([className, points]) => ({ class: className, points })),
    };
  }

  function classesFor(type, exercise, year) {
    if (type === "norgesfelt") return ["Åpen"];
    if (Number(year) !== rulesYear) return [];
    const key = exerciseKey(exercise);
    switch (type) {
      case "classifying-field": return fieldClasses(exercise);
      case "silhuett":
      case "fripistol": return pistolRules(type, year).classes;
      case "hurtig": return [...(hurtigClassesByKey[key] || [])];
      case "t-96": return [...(t96ClassesByKey[key] || [])];
      case "ppc": return ppcExercise.test(text(exercise)) ? ["Åpen"] : [];
      default: return [];
    }
  }

  // The vocabulary's spelling of a class text, or the empty text when it names no class.
  function canonicalClass(value) {
    const wanted = normalise(value);
    return classes.find((entry) => normalise(entry) === wanted) || "";
  }

  // The year of an event: the first four-digit number 2000 to 2099 in its date with no digit
  // directly before or after it; null when there is none.
  function eventYear(event) {
    const match = /(?<!\d)20\d\d(?!\d)/.exec(text(event && event.date));
    return match ? Number(match[0]) : null;
  }

  function hasStatus(result) {
    return text(result && result.status) !== "";
  }

  function isProvisional(event) {
    return !(event.completed || event.closed);
  }

  function pointsWithin(points, maximum) {
    return typeof points === "number" && Number.isFinite(points) && points >= 0 && points <= maximum;
  }

  const notApplicable = () => ({ status: "not-applicable" });
  const unknown = (reason) => (reason ? { status: "unknown", reason } : { status: "unknown" });

  // The requirement a result reaches in a classifying field event, measured against the best
  // result of the same exercise in that event. `results` are the finalized results (of any
  // event; those of this event count), `maxPoints` the maximum of the event's standard table.
  function fieldRequirement(event, result, { results = [], maxPoints = null } = {}) {
    const record = event || {};
    const key = exerciseKey(result && result.exercise);
    if (record.courseTemplate !== "classifying-field" || !measuredFieldKeys.has(key)) return notApplicable();
    if (eventYear(record) !== rulesYear) return unknown("rules-year-unavailable");
    if (record.fullCourseVerified !== true) return unknown("full-course-unverified");
    if (!(typeof maxPoints === "number" && maxPoints > 0)) return unknown("maximum-unknown");
    if (hasStatus(result)) return notApplicable();
    const eventId = text(record.id);
    const compared = (Array.isArray(results) ? results : []).filter((other) => other
      && text(other.eventId) === eventId
      && exerciseKey(other.exercise) === key
      && !hasStatus(other)
      && pointsWithin(other.points, maxPoints));
    if (!compared.length || !pointsWithin(result.points, maxPoints)) return unknown("result-unknown");
    const best = Math.max(...compared.map((other) => other.points));
    if (best * 100 < maxPoints * 85) return unknown("minimum-not-met");
    const scaled = result.points * 100;
    const requirement = scaled >= best * 97 ? "A" : scaled >= best * 85 ? "B" : "C";
    return {
      status: "calculated", requirement, provisional: isProvisional(record), best, percent: (result.points / best) * 100,
    };
  }

  // The requirement of a silhouette or free-pistol result against the year's fixed minimums.
  function pistolRequirement(event, result) {
    const record = event || {};
    const rule = pistolRules(record.courseTemplate, eventYear(record));
    if (!rule) return notApplicable();
    const series = result && result.values && result.values.points;
    if (hasStatus(result) || !pointsWithin(result && result.points, 600)
      || !Array.isArray(series) || series.length !== rule.series) return unknown();
    const reached = rule.promotion.find((step) => result.points >= step.points);
    if (!reached) return { status: "not-met" };
    return { status: "calculated", requirement: reached.class, provisional: isProvisional(record) };
  }

  // A Norgesfelt event: its course template is Norgesfelt or it has none.
  function isNorgesfeltEvent(event) {
    return !event.courseTemplate || event.courseTemplate === "norgesfelt";
  }

  // Whether an event classifies its results: an event that is not Norgesfelt, and either a
  // classifying field event or one NSF lists as applicable for classification.
  function isClassifyingEvent(event) {
    if (!isPlainObject(event) || isNorgesfeltEvent(event)) return false;
    return event.courseTemplate === "classifying-field" || event.nsfApplicableForClassification === true;
  }

  // The one entry point of the class requirement a result reaches in its event: the field rule
  // for a classifying field event (against `results` with the event's standard-table maximum
  // `maxPoints`), the fixed minimums of silhouette and free pistol otherwise.
  function requirement(event, result, { results = [], maxPoints = null } = {}) {
    if (!isPlainObject(event) || !isPlainObject(result)) return notApplicable();
    if (event.courseTemplate === "classifying-field") return fieldRequirement(event, result, { results, maxPoints });
    return pistolRequirement(event, result);
  }

  const rules = Object.freeze({
    exerciseKey, fieldRequirement, fieldClasses, classesFor, classes, canonicalClass, pistolRules, pistolRequirement,
    eventYear, isNorgesfeltEvent, isClassifyingEvent, requirement,
  });
  window.stevneClassificationRules = rules;
})();
