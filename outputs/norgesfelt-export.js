// The Norgesfelt workbook's data on the page: which events the workbook is for, and the rows
// built from an event's finalized results (event date as DD.MM.YYYY, event number, exercise,
// name, club, points, inner hits and the remark gathered from status, DSQ cause, remark or
// note and the self-service adjustments). The desktop program checks the rows again and
// writes the file (export_norgesfelt_xlsx); the report menu's entry asks and tells the outcome.
// Publishes: stevneNorgesfeltExport (on window: headers, eligible, build).
(function () {
  "use strict";
  const { isPlainObject, textOf } = quorvalindePage;

  const headers = Object.freeze(["Dato", "Stevnenummer", "Ovelse", "Navn", "Forening", "Poeng", "Innertreff", "Merknad"]);
  const texts = Object.freeze({
    notNorgesfelt: "Denne Excel-malen gjelder Norgesfelt.",
    notCompleted: "Sluttfør Norgesfelt-stevnet før eksport.",
    eventNumber: "Oppgi et gyldig stevnenummer før eksport til Norgesfelt.",
    missingText: "En resultatlinje mangler øvelse, navn eller klubb.",
    numbers: (name) => `Kontroller poeng og innertreff for ${name}.`,
    noResults: "Stevnet har ingen sluttførte resultater å eksportere.",
    date: "Oppgi en gyldig stevnedato på formatet DD.MM.ÅÅÅÅ før eksport.",
  });
  const monthNames = ["januar", "februar", "mars", "april", "mai", "juni", "juli", "august", "september",
    "oktober", "november", "desember"];
  const remarkSeparator = " · ";

  const trimmed = (value) => textOf(value).trim();

  // Events without a course template were made before templates existed: all Norgesfelt.
  function eligible(event) {
    if (!isPlainObject(event)) return false;
    return !event.courseTemplate || event.courseTemplate === "norgesfelt";
  }

  // The day as DD.MM.YYYY, or null when the text names no day of the years 1900 to 9999.
  function exportDate(value) {
    const text = trimmed(value);
    let parts = /^(\d{4})-(\d{1,2})-(\d{1,2})(?:[T\s].*)?$/.exec(text);
    let day, month, year;
    if (parts) {
      [year, month, day] = parts.slice(1).map(Number);
    } else if ((parts = /^(\d{1,2})([./-])(\d{1,2})\2(\d{4})$/.exec(text))) {
      [day, month, year] = [parts[1], parts[3], parts[4]].map(Number);
    } else if ((parts = /^(\d{1,2})\.?\s+(\S+)\s+(\d{4})$/u.exec(text))) {
      day = Number(parts[1]);
      month = monthNames.indexOf(parts[2].toLowerCase()) + 1;
      year = Number(parts[3]);
    } else {
      return null;
    }
    if (year < 1900 || year > 9999 || month < 1 || month > 12 || day < 1) return null;
    const calendar = new Date(Date.UTC(year, month - 1, day));
    if (calendar.getUTCMonth() !== month - 1 || calendar.getUTCDate() !== day) return null;
    return `${String(day).padStart(2, "0")}.${String(month).padStart(2, "0")}.${year}`;
  }

  // A whole number of at least 0 within the safe range, from a number or a text of decimal
  // digits only (no blank, sign, exponent or other base); else null.
  function wholeCount(value) {
    if (typeof value === "string" && !/^[0-9]+$/.test(value)) return null;
    if (typeof value !== "number" && typeof value !== "string") return null;
    const number = Number(value);
    return Number.isSafeInteger(number) && number >= 0 ? number : null;
  }

  // The distinct non-empty texts of status, DSQ cause, remark (else note) and the reasons of
  // the self-service adjustments, in that order.
  function remarkOf(result) {
    const status = trimmed(result.status);
    const adjustments = Array.isArray(result.norgesfeltAdjustments) ? result.norgesfeltAdjustments : [];
    const candidates = [
      status,
      status === "DSQ" ? trimmed(result.dsqCause) : "",
      trimmed(result.remark) || trimmed(result.note),
      ...adjustments.map((adjustment) => (isPlainObject(adjustment) ? trimmed(adjustment.reason) : "")),
    ];
    return [...new Set(candidates.filter((text) => text !== ""))].join(remarkSeparator);
  }

  // The command's argument for the event, from its finalized results in list order; throws
  // an Error with the user's message when the event or a result does not allow the export.
  function build(event, results) {
    if (!eligible(event)) throw new Error(texts.notNorgesfelt);
    if (!event.completed || event.archived) throw new Error(texts.notCompleted);
    const eventNumber = trimmed(event.id);
    if (!/^\d{1,12}$/.test(eventNumber)) throw new Error(texts.eventNumber);

    const rows = [];
    for (const result of Array.isArray(results) ? results : []) {
      if (!isPlainObject(result) || textOf(result.eventId) !== textOf(event.id)) continue;
      const exercise = trimmed(result.exercise);
      const name = trimmed(result.name);
      const club = trimmed(result.club);
      if (!exercise || !name || !club) throw new Error(texts.missingText);
      const points = wholeCount(result.points);
      const innerHits = wholeCount(result.zones);
      if (points === null || innerHits === null) throw new Error(texts.numbers(name));
      rows.push({ exercise, name, club, points, innerHits, remark: remarkOf(result) });
    }
    if (rows.length === 0) throw new Error(texts.noResults);

    const eventDate = exportDate(event.date);
    if (eventDate === null) throw new Error(texts.date);
    return { eventDate, eventNumber, rows };
  }

  window.stevneNorgesfeltExport = Object.freeze({ headers, eligible, build });
})();
