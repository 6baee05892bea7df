// Rules of the shot editor of a series, free of the document. The editor's view reads its
// selects and fields, asks these functions and shows their answers:
// - which series of a card can be corrected, with their titles, shot counts and maxima;
// - whether a list of shots is complete and valid (`validShots`);
// - the state a series opens with, the options of a shot and the editor's texts;
// - reading the editor (the first failing rule gives the message), the changed and corrected
//   marks of shots and sum, and applying a correction to the card's series entries and its
//   inner tens.
// Publishes: seriesShotRules.

const seriesShotRules = (() => {
  const { isPlainObject, textOf } = quorvalindePage;
  const listOf = (value) => (Array.isArray(value) ? value : []);
  const copy = (value) => JSON.parse(JSON.stringify(value));
  const isShot = (shot) => shot === "X" || (Number.isInteger(shot) && shot >= 0 && shot <= 10);
  const shotPoints = (shot) => (shot === "X" ? 10 : Number(shot));
  const entered = (shot) => shot !== "" && shot !== null && shot !== undefined;
  const wholeText = (text) => {
    const typed = textOf(text).trim();
    return /^\d+$/.test(typed) ? Number(typed) : null;
  };

  // Exactly `count` shots, each 0-10 or 'X'.
  const validShots = (shots, count) => Array.isArray(shots) && shots.length === count && shots.every(isShot);

  // The correctable series of an open card: none when blocked (no card, a Megalink card or
  // event, a read-only event, DNS or DSQ, a tally card); one per part of a PPC part card; one
  // per series of each phase of a points-only card with phases.
  function correctableSeries(limits, { blocked = false, shotsPerSeries } = {}) {
    if (blocked || !isPlainObject(limits)) return [];
    if (limits.scoring === "ppc") {
      return listOf(limits.parts).map((part, index) => ({ index, title: textOf(part[0]), label: textOf(part[0]), shots: part[1],
        max: part[1] * 10, ppc: true }));
    }
    if (limits.scoring !== "points" || !listOf(limits.phases).length) return [];
    const series = [];
    limits.phases.forEach((phase, phaseIndex) => {
      const label = `Del ${phaseIndex + 1} · ${textOf(phase.label) || `${phase.seconds} sekunder`}`;
      const shots = phase.shotsPerSeries || shotsPerSeries || 5;
      for (let count = 0; count < phase.series; count += 1) {
        const index = series.length;
        series.push({ index, title: `Serie ${index + 1}`, label, shots, max: phase.maxPerSeries, ppc: false });
      }
    });
    return series;
  }

  const innerWord = (series) => (series.ppc ? "X" : "innertreff");

  // The state a series opens with: the recorded shots (the entry's when valid, else empty
  // ones), the total, the raw sum, the inner tens, whether a total existed, the earlier marks
  // and the editor's texts and field values.
  function openSeries(series, entry, { pointsText = "", xText = "" } = {}) {
    const saved = isPlainObject(entry) ? entry : {};
    const recordedValid = validShots(saved.shots, series.shots);
    const shots = recordedValid ? saved.shots.slice() : Array(series.shots).fill("");
    const typed = textOf(pointsText).trim();
    const total = typed !== "" ? Number(typed) || 0 : (Number.isFinite(saved.points) ? saved.points : 0);
    const raw = recordedValid ? shots.reduce((sum, shot) => sum + shotPoints(shot), 0) : total;
    let inner;
    if (recordedValid) inner = shots.filter((shot) => shot === "X").length;
    else if (series.ppc) inner = Number(textOf(xText).trim()) || 0;
    else inner = Number.isFinite(saved.inner) ? saved.inner : 0;
    const marks = isPlainObject(saved.correctionMarks) ? copy(saved.correctionMarks) : { shots: [], total: false };
    return {
      before: { shots: shots.slice(), total, inner, hadTotal: typed !== "" || Number.isFinite(saved.points), marks,
        note: textOf(saved.correctionNote), hadValidShots: recordedValid },
      fields: { shots, sumOnly: String(raw), innerOnly: String(inner), adjustment: String(total - raw), note: textOf(saved.correctionNote),
        adjustmentOpen: total - raw !== 0 },
      texts: {
        heading: `${series.title} · Korriger enkeltskudd`,
        series: series.ppc ? `${series.shots} skudd` : series.label,
        before: `Før: ${total} poeng · ${inner} ${innerWord(series)}`,
        legend: series.ppc ? "X = innertreff. Bom gir null poeng."
          : "Samme visning som i appen: X = tier, 0 = innertreff. Bom gir null poeng.",
      },
    };
  }

  // The options of one shot select: value and text.
  const shotOptions = (series) => [["", "Ikke registrert"], ["0", "Bom"],
    ...Array.from({ length: 9 }, (_, index) => [String(index + 1), String(index + 1)]),
    ["10", series.ppc ? "10" : "10 poeng (X)"], ["X", series.ppc ? "X (innertreff)" : "Innertreff (0)"]];

  // Reads the editor's values; the first failing rule gives the error.
  function readDraft(series, fields) {
    const shots = listOf(fields.shots).map((shot) => (shot === "X" || shot === "" ? shot : Number(shot)));
    const count = shots.filter(entered).length;
    const complete = count === series.shots && shots.length === series.shots;
    const base = complete ? shots.reduce((sum, shot) => sum + shotPoints(shot), 0) : wholeText(fields.sumOnly);
    const inner = complete ? shots.filter((shot) => shot === "X").length : wholeText(fields.innerOnly);
    const adjustmentText = textOf(fields.adjustment).trim().replace(/^\u2212/, "-");
    const signed = /^[-+]?\d+$/.test(adjustmentText) ? Number(adjustmentText) : null;
    const total = base === null || signed === null ? null : base + signed;
    const result = { shots, complete, entered: count, base, inner, adjustment: signed, total, error: "" };
    if (count > 0 && !complete) {
      result.error = `Fyll inn alle ${series.shots} skuddene, eller velg «Ikke registrert» for alle og før bare summen.`;
    } else if (base === null || base > series.max) {
      result.error = `Oppgi en heltallssum fra 0 til ${series.max}.`;
    } else if (inner === null || inner > series.shots || inner * 10 > base) {
      result.error = `Kontroller antall ${innerWord(series)} (0–${series.shots}).`;
    } else if (total === null || total < 0 || total > series.max) {
      result.error = `Etter justering må summen være et heltall fra 0 til ${series.max}.`;
    }
    return result;
  }

  // Per shot: changed from the value before editing, and corrected (before, or changed from an
  // entered value); the sum is corrected when it was, or when a total existed and the valid new
  // total differs.
  function marks(before, draft) {
    const earlier = new Set(listOf(before.marks.shots));
    const shots = draft.shots.map((shot, index) => {
      const changed = String(shot) !== String(before.shots[index]);
      return { changed, corrected: earlier.has(index) || (changed && entered(before.shots[index])) };
    });
    const total = before.marks.total === true || (before.hadTotal && !draft.error && draft.total !== before.total);
    return { shots, total };
  }

  // Whether the open editor holds changes (shots, total, inner or note).
  const isChanged = (before, draft, note) => draft.shots.some((shot, index) => String(shot) !== String(before.shots[index]))
    || draft.total !== before.total || draft.inner !== before.inner || textOf(note) !== before.note;

  // Applies a valid draft: the new entry, the card's new series list and inner tens, and the
  // status text. Nothing is stored here.
  function apply(series, { entries, innerTens }, before, draft, note) {
    const list = listOf(entries);
    const earlier = list.find((item) => isPlainObject(item) && item.series === series.index) || null;
    const entry = { ...(earlier ? copy(earlier) : {}), series: series.index, points: draft.total, inner: draft.inner,
      adjustment: draft.adjustment, correctionNote: textOf(note).trim() };
    const corrected = new Set(listOf(before.marks.shots));
    if (draft.complete && before.hadValidShots) {
      draft.shots.forEach((shot, index) => { if (String(shot) !== String(before.shots[index])) corrected.add(index); });
    }
    const totalCorrected = before.marks.total === true || (before.hadTotal && draft.total !== before.total);
    if (corrected.size || totalCorrected) entry.correctionMarks = { shots: [...corrected].sort((a, b) => a - b), total: totalCorrected };
    delete entry.positions;
    if (draft.complete) entry.shots = draft.shots.slice();
    else delete entry.shots;
    const replaced = list.map((item) => (item === earlier ? entry : copy(item)));
    if (!earlier) replaced.push(entry);
    const start = typeof innerTens === "number"
      ? innerTens : list.reduce((sum, item) => sum + (isPlainObject(item) && Number.isFinite(item.inner) ? item.inner : 0), 0);
    const earlierInner = earlier && Number.isFinite(earlier.inner) ? earlier.inner : 0;
    return {
      entry,
      entries: replaced,
      innerTens: Math.max(0, start - earlierInner + draft.inner),
      status: `${series.title}: ${draft.total} poeng · ${draft.inner} ${innerWord(series)}. `
        + (draft.complete ? "Enkeltskuddene er beholdt. " : "") + "Lagre kladd eller sluttfør resultatet for å lagre endringen.",
    };
  }

  return Object.freeze({ validShots, correctableSeries, openSeries, shotOptions, readDraft, marks, isChanged, apply });
})();
