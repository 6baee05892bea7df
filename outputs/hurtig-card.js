// Rapid-fire athlete card (read-only): the texts it shows for an athlete's twelve series in
// three phases of four, 10, 8 and 6 seconds. The header line and the score line without
// their empty parts, the totals (the athlete's total, else the sum of the series received,
// else "–"), the phase headings and totals, the label of each shot (the tablets' own way:
// an inner ten 'X' reads "0", a 10 reads "X", a miss "Bom", a missing shot "–") and the
// hover help of a series that deviates from the tablet. Pure: loads as a plain script in the
// page and under node; the card view draws these texts.
// Publishes: module.exports where there is no window (the page's drawing of the card
// publishes stevneHurtigCard).
(function (root) {
  "use strict";

  const phaseSeconds = Object.freeze([10, 8, 6]);
  const seriesPerPhase = 4;
  const dash = "–";

  const textOf = (value) => (value === undefined || value === null ? "" : String(value));
  const isReceived = (score) => score !== null && score !== undefined && score !== "" && Number.isFinite(Number(score));
  const seriesOf = (athlete) => (athlete && Array.isArray(athlete.scores) ? athlete.scores : []);

  // "{club} · Skive {lane} · {exercise} · Klasse {classCode}" without its empty parts.
  function headerLine(athlete) {
    const item = athlete || {};
    const lane = textOf(item.lane).trim();
    const classCode = textOf(item.classCode).trim();
    return [textOf(item.club).trim(), lane && `Skive ${lane}`, textOf(item.exercise).trim(), classCode && `Klasse ${classCode}`]
      .filter(Boolean).join(" · ");
  }

  // The sum of the received series among `scores`, or "–" when none was received.
  function receivedSum(scores) {
    const received = scores.filter(isReceived);
    return received.length ? String(received.reduce((sum, score) => sum + Number(score), 0)) : dash;
  }

  function totalText(athlete) {
    const total = athlete ? athlete.total : undefined;
    return isReceived(total) ? String(total) : receivedSum(seriesOf(athlete));
  }

  // "{status} · {total} poeng · {inner} innertreff" without an empty status.
  function scoreLine(athlete) {
    const item = athlete || {};
    const status = textOf(item.status).trim();
    const inner = isReceived(item.inner) ? String(item.inner) : dash;
    return [status, `${totalText(item)} poeng`, `${inner} innertreff`].filter(Boolean).join(" · ");
  }

  // The three phases: heading, duration and the sum of their received series.
  function phases(athlete) {
    const scores = seriesOf(athlete);
    return phaseSeconds.map((seconds, index) => ({
      heading: `Del ${index + 1} `,
      duration: `${seconds} sekunder`,
      first: index * seriesPerPhase,
      total: receivedSum(scores.slice(index * seriesPerPhase, (index + 1) * seriesPerPhase)),
    }));
  }

  function shotLabel(shot) {
    if (shot === null || shot === undefined || textOf(shot).trim() === "") return dash;
    if (textOf(shot).trim().toUpperCase() === "X") return "0";
    const value = Number(shot);
    if (value === 10) return "X";
    if (value === 0) return "Bom";
    return textOf(shot).trim();
  }

  // The hover help of a series (0-based in its phase) that deviates from the tablet.
  const deviationTitle = (phase, series, deviation) =>
    `Serie ${phase * seriesPerPhase + series + 1} · Avvik fra nettbrett · ${textOf(deviation)}`;

  const texts = Object.freeze({
    phaseSeconds, headerLine, scoreLine, totalText, phases, shotLabel, deviationTitle,
    correctedShotTitle: "Korrigert skuddverdi", correctedSumTitle: "Korrigert seriesum",
  });
  if (!(root && typeof root.document !== "undefined") && typeof module === "object" && module) module.exports = texts;
})(typeof window === "undefined" ? null : window);
