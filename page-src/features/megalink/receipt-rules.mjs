// The rules of the Megalink receipt that need no page: when a score card is ready for approval,
// which scores a receipt may take while files are paused, the approved result made from a
// registration and its card, whether an approved result still matches its card, and the texts
// of the receipt table. Pure; the connection module serves it, and node loads it on its own.

export const RECEIPT_TEXTS = Object.freeze({
  waiting: "Venter",
  running: "Pågår",
  ready: "Klar til godkjenning",
  approved: "Godkjent",
  noClass: "Ikke oppgitt",
});

const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);
const listOf = (value) => (Array.isArray(value) ? value : []);
const text = (value) => (value === undefined || value === null ? "" : String(value));

// A score is ready when it carries a status, or when it has series and every one is complete.
export function scoreIsReady(score) {
  if (!isObject(score)) return false;
  if (text(score.status)) return true;
  const series = listOf(score.series);
  return series.length > 0 && series.every((entry) => isObject(entry) && entry.complete === true);
}

// The lane a result file is for: the number of its name's end "#{lane}.txt", else null.
export function laneOfFileName(name) {
  const found = /#([0-9]+)\.txt$/i.exec(text(name));
  return found ? Number(found[1]) : null;
}

// The scores a receipt may take while `pausedNames` are set aside: none at all while a paused
// file has no lane (it may hold any lane's card), else all but those of the paused lanes.
export function scoresPastPausedFiles(scores, pausedNames, roster) {
  const lanes = [];
  for (const name of listOf(pausedNames)) {
    const lane = laneOfFileName(name);
    if (lane === null) return {};
    lanes.push(lane);
  }
  const blocked = new Set(listOf(roster).filter((person) => lanes.includes(Number(person.lane)))
    .map((person) => text(person.registrationId)));
  return Object.fromEntries(Object.entries(isObject(scores) ? scores : {}).filter(([id]) => !blocked.has(id)));
}

// An approved result's series (a list without empty entries) as one entry or null per series
// index, the shape the card's reading gives and the correction tracking compares.
export function seriesByIndex(list, count) {
  const series = Array.from({ length: Math.max(0, Number(count) || 0) }, () => null);
  for (const entry of listOf(list)) {
    if (!isObject(entry) || !Number.isInteger(entry.series) || entry.series < 0) continue;
    while (series.length <= entry.series) series.push(null);
    series[entry.series] = entry;
  }
  return series;
}

const pointsStatus = (status) => status === "DNS" || status === "DSQ";

// The score part of an approved result: what approval writes and what a correction compares.
export function approvedScore(score, seriesCount) {
  const status = text(score.status);
  const dsqCause = status === "DSQ" ? text(score.note) : "";
  const series = listOf(score.series);
  const count = Math.max(Number(seriesCount) || 0, series.length);
  const approved = {
    scoring: "points",
    status,
    dsqCause,
    values: { points: Array.from({ length: count }, (_, index) => (isObject(series[index]) ? String(series[index].points) : "")) },
    points: pointsStatus(status) ? 0 : Number(score.points) || 0,
    zones: 0,
    tabletInnerTens: Number(score.inner) || 0,
    tabletSeries: series.filter(isObject),
    megalinkApprovedStatus: [status, dsqCause],
  };
  if (isObject(score.megalinkCorrections) && Object.keys(score.megalinkCorrections).length) {
    approved.megalinkCorrections = score.megalinkCorrections;
  }
  return approved;
}

// The result of a registration approved from its card: the registration, then the result's
// identity and source, then the approved score.
export function approvedResult(registration, score, seriesCount) {
  const result = { ...registration };
  result.resultId = `megalink-${text(registration.registrationId)}`;
  result.resultSource = "megalink";
  return Object.assign(result, approvedScore(score, seriesCount));
}

// Whether an approved result still stands for `approved` (a fresh approved score): the same
// series and the same approved status. A result without the approved status is compared by its
// own status and DSQ cause.
export function approvedScoreUnchanged(result, approved) {
  const status = Array.isArray(result.megalinkApprovedStatus)
    ? result.megalinkApprovedStatus : [text(result.status), text(result.status) === "DSQ" ? text(result.dsqCause) : ""];
  return JSON.stringify(listOf(result.tabletSeries)) === JSON.stringify(approved.tabletSeries)
    && JSON.stringify(status) === JSON.stringify(approved.megalinkApprovedStatus);
}

// The received series of a row: complete series of the approved result, else of the receipt.
export function receivedCount(result, receipt) {
  if (isObject(result)) return listOf(result.tabletSeries).filter((entry) => isObject(entry) && entry.complete === true).length;
  if (isObject(receipt)) return Number(receipt.received) || 0;
  return 0;
}

// The status column: an approved result's status or "Godkjent"; else the receipt's status,
// ready, running, or waiting without a receipt.
export function receiptStatusText(result, receipt) {
  if (isObject(result)) return text(result.status) || RECEIPT_TEXTS.approved;
  if (!isObject(receipt)) return RECEIPT_TEXTS.waiting;
  if (text(receipt.status)) return text(receipt.status);
  return scoreIsReady(receipt) ? RECEIPT_TEXTS.ready : RECEIPT_TEXTS.running;
}

// The action text after approval of `count` results.
export const approvalText = (count) => (count === 1
  ? "Ett godkjent resultat er lagret i Resultatliste."
  : `${count} godkjente resultater er lagret i Resultatliste.`);

// The action text after corrections were brought over.
export function correctionText(updated, incompleteTargets, filesPaused) {
  let sentence = updated === 0 ? "Ingen nye rettelser for godkjente resultater i laget."
    : updated === 1 ? "Ett godkjent resultat er oppdatert fra ML-Leder."
      : `${updated} godkjente resultater er oppdatert fra ML-Leder.`;
  if (listOf(incompleteTargets).length) sentence += ` Skytekort på skive ${incompleteTargets.join(", ")} er fortsatt ufullstendige.`;
  if (filesPaused) sentence += " Se gjenværende filfeil under Innstillinger → Megalink.";
  return sentence;
}
