// The files exchanged with ML-Leder, Megalink's control program: the start list the program writes
// for one start group, the check of a start list found in the exchange folder, and the reading of
// ML-Leder's result files into series of shots with every check that makes a score card
// trustworthy. Pure: no DOM, no storage; it runs in the page and under node alike.
//
// Offers: MEGALINK_PROGRAMS, megalinkProgramForExercise, startList, startListFileName, verifyStartList,
// readResults, readScoreCard, readShot, trackSeriesCorrections, decodeFileText, cleanText,
// readInteger, MegalinkFormatError, and the stage texts STAGE_JSON, STAGE_CARDS, STAGE_START_LIST.

export const STAGE_JSON = "Tolking av JSON";
export const STAGE_CARDS = "Kontroll av skytekort";
export const STAGE_START_LIST = "Kontroll av startliste";

const TEXT_LIMIT = 160;

const TEXTS = Object.freeze({
  airPistolVariant: "Velg Luftpistol 40 eller Luftpistol 60 på påmeldingen.",
  relay: "Filens øvelses-ID eller startlag stemmer ikke med valget i Quorvalinde.",
  startListDiffers: "Startlista i mappen avviker fra det klargjorte laget. Kontroller øvelses-ID og mappe.",
  noCards: "Resultatfila mangler skytekort.",
  targetType: "Skytekortet gjelder en annen skivetype. Kontroller disiplinen i ML-Leder.",
  remark: "ML-Leder sendte en ukjent resultatstatus. Kontroller skytekortet.",
  shotValue: "Resultatfila inneholder en ukjent skuddverdi.",
  seriesSum: "Seriesum eller innertreff i ML-Leder stemmer ikke med skuddverdiene.",
  total: "Totalsummen fra ML-Leder avviker fra seriesummene. Kontroller skytekortet.",
  exportGroup: "Skytekortet inneholder en ukjent eksportgruppe eller en tvetydig skuddrekkefølge.",
  groupDeduction: "Poengtrekket i eksportgruppa kan ikke knyttes til én serie. Kontroller skytekortet i ML-Leder.",
  ambiguous: "Skytekortet har tvetydige serier og mangler en sammenhengende skuddrekkefølge.",
  orderDeduction: "Kontroller trekk og totalsum i ML-Leder før skytekortet kan fordeles på femskuddsserier.",
  invalidJson: "Fila inneholder ikke gyldig JSON.",
  invalidBase64: "Filinnholdet kunne ikke dekodes.",
  notStartList: "Fila er ikke en startliste fra Quorvalinde.",
});

export const MEGALINK_TEXTS = TEXTS;

// A failure of the format with its text; `stage` and `diagnostic` when known.
export class MegalinkFormatError extends Error {
  constructor(message, { stage = STAGE_CARDS, diagnostic = "", context = "" } = {}) {
    super(message);
    this.context = context;
    this.name = "MegalinkFormatError";
    this.kind = "megalink-format";
    this.stage = stage;
    this.diagnostic = diagnostic;
  }
}

const fail = (message, options) => { throw new MegalinkFormatError(message, options); };

function programme(id, seriesCount, shotsPerSeries, seriesPerGroup, targetType, disciplines) {
  return Object.freeze({ id, seriesCount, shotsPerSeries, seriesPerGroup, targetType, disciplines: Object.freeze(disciplines) });
}

export const MEGALINK_PROGRAMS = Object.freeze({
  hurtig: programme("hurtig", 12, 5, 0, "", { Fin: "60 skudd fin", Grov: "60 skudd grov" }),
  nais: programme("nais", 6, 5, 2, "", { Fin: "30 skudd Fin", Grov: "30 skudd Grov" }),
  "fin-grov-vm": programme("fin-grov-vm", 12, 5, 2, "", { Fin: "25m Prec+Rapid", Grov: "Center Prec+Rapid" }),
  standardpistol: programme("standardpistol", 12, 5, 2, "", { Standardpistol: "60 shot" }),
  silhuett: programme("silhuett", 12, 5, 2, "ISSF25RF", { Silhuettpistol: "30+30 skudd" }),
  fripistol: programme("fripistol", 6, 10, 0, "ISSF50P", { Fripistol: "60 Pistol" }),
  luftpistol: programme("luftpistol", 6, 10, 0, "ISSF10P", { "Luftpistol 40": "40 Pistol", "Luftpistol 60": "60 Pistol" }),
});

const AIR_PISTOL_VARIANTS = Object.freeze({ "Luftpistol 40": 4, "Luftpistol 60": 6 });

export function isMegalinkProgram(programId) {
  return typeof programId === "string" && Object.hasOwn(MEGALINK_PROGRAMS, programId);
}

// The programme a registration shoots: the table row, and for air pistol the variant of its exercise.
export function megalinkProgramForExercise(programId, exercise) {
  const id = programId || "hurtig";
  const row = MEGALINK_PROGRAMS[id];
  if (!row) return null;
  const name = cleanText(exercise);
  if (id !== "luftpistol") {
    return { ...row, discipline: Object.hasOwn(row.disciplines, name) ? row.disciplines[name] : "" };
  }
  if (!Object.hasOwn(AIR_PISTOL_VARIANTS, name)) fail(TEXTS.airPistolVariant);
  return { ...row, seriesCount: AIR_PISTOL_VARIANTS[name], shotsPerSeries: 10, seriesPerGroup: 0, discipline: row.disciplines[name] };
}

// ---- values ---------------------------------------------------------------------------------

export function readInteger(value) {
  if (typeof value === "number") return Number.isSafeInteger(value) ? value : null;
  if (typeof value === "string") {
    const text = value.trim();
    if (/^[0-9]+$/.test(text)) {
      const number = Number(text);
      return Number.isSafeInteger(number) ? number : null;
    }
  }
  return null;
}

export function cleanText(value) {
  if (typeof value !== "string" && typeof value !== "number") return "";
  return String(value).replace(/[\u0000-\u001F\u007F]/g, " ").trim().slice(0, TEXT_LIMIT);
}

const identity = (value) => cleanText(value).toUpperCase();

function readDecimal(value) {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value === "string") {
    const text = value.trim().replace(",", ".");
    if (/^[+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)$/.test(text)) return Number(text);
  }
  return null;
}

const pad = (number, width = 2) => String(number).padStart(width, "0");

// The start list's file name: the group with at least two digits.
export function startListFileName(exchangeId, group) {
  return `S-${exchangeId}---R${pad(group)}.txt`;
}

// ---- file bytes -----------------------------------------------------------------------------

function base64Bytes(content) {
  let binary;
  try {
    binary = atob(String(content));
  } catch {
    fail(TEXTS.invalidBase64, { stage: STAGE_JSON });
  }
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
  return bytes;
}

// The text and byte count of a base64 file content: strict UTF-8, else Windows-1252; a leading
// byte-order mark dropped.
export function decodeFileText(content) {
  const bytes = base64Bytes(content);
  let text;
  try {
    text = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    text = new TextDecoder("windows-1252").decode(bytes);
  }
  if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
  return { text, bytes: bytes.length };
}

function fileText(file) {
  if (typeof file === "string") return decodeFileText(file).text;
  if (file && typeof file.text === "string") return file.text.charCodeAt(0) === 0xfeff ? file.text.slice(1) : file.text;
  if (file && typeof file.content === "string") return decodeFileText(file.content).text;
  return fail(TEXTS.invalidJson, { stage: STAGE_JSON });
}

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return fail(TEXTS.invalidJson, { stage: STAGE_JSON });
  }
}

// ---- the start list -------------------------------------------------------------------------

function localDate(time) {
  return `${pad(time.getFullYear(), 4)}.${pad(time.getMonth() + 1)}.${pad(time.getDate())}`;
}

function localTime(time) {
  return `${pad(time.getHours())}:${pad(time.getMinutes())}:${pad(time.getSeconds())}`;
}

export function startList(exchangeId, group, roster, time = new Date(), programId = "hurtig") {
  const when = time instanceof Date ? time : new Date(time ?? Date.now());
  const names = (roster || []).map((person) => {
    const program = megalinkProgramForExercise(programId || "hurtig", person.exercise);
    return {
      FP: String(person.lane),
      Rel: group,
      Snr: person.number,
      Giv: person.firstName ?? "",
      Fam: person.lastName ?? "",
      Nam: person.name ?? "",
      Clb: person.club ?? "",
      Cla: person.skillClass ?? "",
      Dis: program ? program.discipline : "",
    };
  });
  return {
    Typ: "StartList",
    Ver: "1.0",
    Dat: localDate(when),
    Tim: localTime(when),
    Event: [{ Ecd: exchangeId, Eva: "", Pha: "", Stg: "", Relay: [{ Rel: group, Name: names }] }],
  };
}

// The code of an event in a file: the non-empty cleaned parts of Ecd, Eva, Pha and Stg joined by "-".
export function eventCode(event) {
  return [event?.Ecd, event?.Eva, event?.Pha, event?.Stg].map(cleanText).filter(Boolean).join("-");
}

function eventsOf(document) {
  return Array.isArray(document?.Event) ? document.Event.filter((event) => event && typeof event === "object") : [];
}

function matchingEvents(document, exchangeId) {
  const wanted = identity(exchangeId);
  return eventsOf(document).filter((event) => identity(eventCode(event)) === wanted);
}

function findRelay(document, exchangeId, group) {
  const relays = matchingEvents(document, exchangeId)
    .flatMap((event) => (Array.isArray(event.Relay) ? event.Relay : []))
    .filter((relay) => relay && typeof relay === "object" && readInteger(relay.Rel) === group);
  if (relays.length !== 1) fail(TEXTS.relay);
  return relays[0];
}

export function verifyStartList(start, exchangeId, group, roster, programId = "hurtig") {
  const document = parseJson(fileText(start));
  let relay;
  try {
    relay = findRelay(document, exchangeId, group);
  } catch (error) {
    error.stage = STAGE_START_LIST;
    throw error;
  }
  const differs = () => fail(TEXTS.startListDiffers, { stage: STAGE_START_LIST });
  const rows = relay.Name;
  if (!Array.isArray(rows) || rows.length !== (roster || []).length) differs();
  const hurtig = (programId || "hurtig") === "hurtig";
  for (const person of roster) {
    const discipline = hurtig ? "" : identity(megalinkProgramForExercise(programId, person.exercise)?.discipline);
    const found = rows.some((row) => row && typeof row === "object"
      && readInteger(row.Snr) === person.number
      && readInteger(row.FP) === person.lane
      && cleanText(row.Nam) === cleanText(person.name)
      && (hurtig || identity(row.Dis) === discipline));
    if (!found) differs();
  }
  return true;
}

// ---- shots and series -----------------------------------------------------------------------

export function readShot(shot) {
  if (!shot || typeof shot !== "object") fail(TEXTS.shotValue);
  const nr = readInteger(shot.Nr);
  if (nr === null || nr < 1) fail(TEXTS.shotValue);
  const mark = typeof shot.Vm === "string" ? shot.Vm.trim().toUpperCase() : "";
  const integer = readInteger(shot.Vm);
  let value;
  let markedInner = false;
  if (integer !== null) value = integer;
  else if (mark === "M") value = 0;
  else if (mark === "X" || mark === "10*") { value = 10; markedInner = true; }
  else fail(TEXTS.shotValue);
  if (value < 0 || value > 10) fail(TEXTS.shotValue);
  const centre = readInteger(shot.C);
  if (centre !== null && centre > 1) fail(TEXTS.shotValue);
  const read = {
    nr,
    idx: readInteger(shot.Idx),
    value,
    inner: value === 10 && (centre === 1 || markedInner),
    x: readDecimal(shot.X),
    y: readDecimal(shot.Y),
    showOnTarget: !(integer === 0 && readDecimal(shot.Vd) === 10.99),
  };
  if (typeof shot.T === "number" && Number.isFinite(shot.T)) read.timeSeconds = shot.T;
  return read;
}

const valueSum = (shots) => shots.reduce((sum, shot) => sum + (shot ? shot.value : 0), 0);
const innerCount = (shots) => shots.reduce((count, shot) => count + (shot && shot.inner ? 1 : 0), 0);

function reportedSeries(card) {
  const list = Array.isArray(card.Series) ? card.Series : [];
  const reported = [];
  for (const raw of list) {
    if (!raw || typeof raw !== "object") continue;
    const number = readInteger(raw.Ser);
    if (number === 0) continue;
    if (!Array.isArray(raw.Shots) || raw.Shots.length === 0) continue;
    const shots = raw.Shots.map(readShot).sort((a, b) => a.nr - b.nr);
    const sum = valueSum(shots);
    const reportedPoints = readInteger(raw.Pts);
    const points = reportedPoints ?? sum;
    const centres = readInteger(raw.Cen);
    if (points > sum || (centres !== null && centres !== innerCount(shots))) fail(TEXTS.seriesSum);
    reported.push({ number, shots, points, sum });
  }
  return reported;
}

function seriesEntry(index, slots, points) {
  const positions = slots.map((shot) => shot || null);
  return {
    series: index,
    points,
    inner: innerCount(positions),
    shots: positions.map((shot) => (shot ? (shot.inner ? "X" : shot.value) : null)),
    positions,
    complete: Boolean(positions[positions.length - 1]),
  };
}

// The shots in programme order from their numbers, or null; positions left empty are null.
function numberedShotOrder(reported, program, allowGaps) {
  const shots = reported.flatMap((series) => series.shots.map((shot) => ({ shot, series })));
  shots.sort((a, b) => (a.shot.idx ?? -1) - (b.shot.idx ?? -1));
  for (let index = 0; index < shots.length; index += 1) {
    const idx = shots[index].shot.idx;
    if (idx === null || idx < 0) return null;
    if (index > 0 && shots[index - 1].shot.idx === idx) return null;
  }
  const numbers = shots.map((entry) => entry.shot.nr).sort((a, b) => a - b);
  const consecutive = numbers.every((nr, index) => nr === index + 1);
  const first = shots.find((entry) => entry.shot.nr === 1);
  if (consecutive && first && first.series.number === 1) {
    return [...shots].sort((a, b) => a.shot.nr - b.shot.nr).map((entry) => entry.shot);
  }
  if (!reported.length || reported[0].number !== 1) return null;
  const size = program.shotsPerSeries;
  const total = program.seriesCount * size;
  const order = [];
  let previousSmallest = -Infinity;
  for (const series of reported) {
    if (series.number === null || series.number < 1 || series.number > program.seriesCount) return null;
    const byIdx = [...series.shots].sort((a, b) => a.idx - b.idx);
    const smallest = byIdx[0].idx;
    if (!(smallest > previousSmallest)) return null;
    previousSmallest = smallest;
    if (new Set(byIdx.map((shot) => shot.nr)).size !== byIdx.length) return null;
    let placeInSeries = 0;
    for (const shot of byIdx) {
      if (shot.nr === placeInSeries + 1 || shot.nr === order.length + 1) {
        order.push(shot);
      } else {
        const nextSeriesStart = (Math.floor(order.length / size) + 1) * size;
        if (!(allowGaps && shot.nr - 1 === nextSeriesStart && shot.nr - 1 < total)) return null;
        while (order.length < shot.nr - 1) order.push(null);
        order.push(shot);
      }
      placeInSeries += 1;
    }
  }
  return order;
}

function isStructured(reported, program) {
  const numbers = new Set();
  let spans = false;
  for (const series of reported) {
    if (series.number === null || series.number < 1 || series.number > program.seriesCount) return { structured: false, spans };
    if (series.shots.length > program.shotsPerSeries) return { structured: false, spans };
    if (new Set(series.shots.map((shot) => shot.nr)).size !== series.shots.length) return { structured: false, spans };
    if (numbers.has(series.number)) return { structured: false, spans };
    numbers.add(series.number);
    if (series.shots.some((shot) => shot.nr > series.number * program.shotsPerSeries)) spans = true;
  }
  if (spans && program.id !== "hurtig") return { structured: false, spans };
  return { structured: true, spans };
}

function cutIntoSeries(order, program, pointsOf) {
  const size = program.shotsPerSeries;
  const series = Array.from({ length: program.seriesCount }, () => null);
  for (let index = 0; index < program.seriesCount; index += 1) {
    const slots = order.slice(index * size, (index + 1) * size);
    if (!slots.some(Boolean)) continue;
    while (slots.length < size) slots.push(null);
    series[index] = seriesEntry(index, slots, pointsOf(index, slots));
  }
  return series;
}

function groupedReading(reported, program) {
  const size = program.shotsPerSeries;
  const groupSize = program.seriesPerGroup * size;
  const total = program.seriesCount * size;
  let nominal = true;
  let previousStart = -1;
  for (const group of reported) {
    const start = group.number === null ? -1 : (group.number - 1) * groupSize;
    if (start < 0 || start >= total || group.shots.length > groupSize || start <= previousStart) { nominal = false; break; }
    previousStart = start;
    if (!group.shots.every((shot, index) => shot.nr === index + 1 || shot.nr === start + index + 1)) { nominal = false; break; }
  }
  const mixed = !nominal || reported.some((group, index) => index < reported.length - 1
    && group.shots.length < groupSize && group.shots.some((shot, place) => shot.nr !== place + 1));
  const positions = new Map();
  if (mixed) {
    const order = numberedShotOrder(reported, program, false);
    if (!order) fail(TEXTS.exportGroup);
    order.forEach((shot, position) => { if (shot) positions.set(shot, position); });
  } else {
    for (const group of reported) {
      const start = (group.number - 1) * groupSize;
      group.shots.forEach((shot, index) => positions.set(shot, start + index));
    }
  }
  const slots = Array.from({ length: total }, () => null);
  const deductions = Array.from({ length: program.seriesCount }, () => 0);
  for (const group of reported) {
    const places = group.shots.map((shot) => positions.get(shot));
    if (places.some((place) => place === undefined || place >= total)) fail(TEXTS.exportGroup);
    group.shots.forEach((shot, index) => { slots[places[index]] = shot; });
    const deduction = group.sum - group.points;
    if (deduction > 0) {
      const seriesOfGroup = new Set(places.map((place) => Math.floor(place / size)));
      if (seriesOfGroup.size > 1) fail(TEXTS.groupDeduction);
      deductions[Math.floor(Math.min(...places) / size)] += deduction;
    }
  }
  return cutIntoSeries(slots, program, (index, seriesSlots) => valueSum(seriesSlots) - deductions[index]);
}

function structuredReading(reported, program) {
  const series = Array.from({ length: program.seriesCount }, () => null);
  for (const entry of reported) {
    const slots = entry.shots.slice();
    while (slots.length < program.shotsPerSeries) slots.push(null);
    series[entry.number - 1] = seriesEntry(entry.number - 1, slots, entry.points);
  }
  return series;
}

function orderDiagnostic(entry, reason) {
  const series = entry?.series?.number ?? "ukjent";
  const nr = entry?.shot?.nr ?? "ukjent";
  const idx = entry?.shot?.idx ?? "mangler";
  return `Serie ${series}, skudd ${nr} (Idx ${idx}). ${reason}`;
}

function orderedReading(card, reported, program) {
  const size = program.shotsPerSeries;
  const total = program.seriesCount * size;
  let order = numberedShotOrder(reported, program, program.id === "hurtig");
  if (!order) {
    const entries = reported.flatMap((series) => series.shots.map((shot) => ({ shot, series })));
    const missing = entries.find((entry) => entry.shot.idx === null || entry.shot.idx < 0);
    const ambiguous = (entry, reason) => fail(TEXTS.ambiguous, { diagnostic: orderDiagnostic(entry, reason) });
    if (missing) ambiguous(missing, "Skuddet mangler en gyldig Idx.");
    entries.sort((a, b) => a.shot.idx - b.shot.idx);
    const seriesStarts = new Set(reported.map((series) => Math.min(...series.shots.map((shot) => shot.idx))));
    if (entries.length) {
      const first = entries[0];
      if (first.shot.nr !== 1 || first.series.number !== 1) ambiguous(first, "Første tellende skudd må kunne knyttes til skudd 1 i serie 1.");
    }
    for (let index = 1; index < entries.length; index += 1) {
      const previous = entries[index - 1].shot;
      const entry = entries[index];
      if (entry.shot.idx === previous.idx) ambiguous(entry, `Skudd ${previous.nr} har også Idx ${previous.idx}.`);
      if (entry.shot.idx === previous.idx + 1) continue;
      if (entry.shot.nr === index + 1) continue;
      if (index % size === 0 && entry.shot.nr === 1 && seriesStarts.has(entry.shot.idx)) continue;
      ambiguous(entry, `Etter Idx ${previous.idx} kan neste skudd ikke plasseres sikkert.`);
    }
    order = entries.map((entry) => entry.shot);
  }
  if (order.length > total) fail(`ML-Leder har sendt skudd utenfor de ${total} plassene i skyteprogrammet.`);
  const shots = order.filter(Boolean);
  const sum = valueSum(shots);
  const reportedPoints = reported.reduce((points, series) => points + series.points, 0);
  const cardPoints = readInteger(card.Pts);
  const cardCentres = readInteger(card.Cen);
  const full = shots.length === total;
  if (sum !== reportedPoints
    || (cardPoints !== null && cardPoints !== sum)
    || (cardCentres !== null && cardCentres !== innerCount(shots))
    || (full && (cardPoints === null || cardCentres === null))) fail(TEXTS.orderDeduction);
  return cutIntoSeries(order, program, (index, slots) => valueSum(slots));
}

const STATUSES = new Set(["DNS", "DNF", "DSQ"]);
const PLAIN_REMARKS = new Set(["", "NONE", "0"]);

// One score card read with the programme of its person.
export function readScoreCard(card, program) {
  if (program.targetType) {
    const target = identity(card.Tgt);
    if (target && target !== identity(program.targetType)) fail(TEXTS.targetType);
  }
  const remark = identity(card.Rem);
  if (!PLAIN_REMARKS.has(remark) && !STATUSES.has(remark)) fail(TEXTS.remark);
  const status = STATUSES.has(remark) ? remark : "";
  const reported = reportedSeries(card);
  const shotCount = reported.reduce((count, series) => count + series.shots.length, 0);
  const max = program.seriesCount * program.shotsPerSeries;
  if (shotCount > max) fail(`ML-Leder har sendt flere enn ${max} tellende skudd.`);
  let series;
  if (program.seriesPerGroup > 0) {
    series = groupedReading(reported, program);
  } else {
    const { structured, spans } = isStructured(reported, program);
    const numbered = structured && spans ? numberedShotOrder(reported, program, program.id === "hurtig") : null;
    if (structured && !(spans && numbered && numbered.length > shotCount)) series = structuredReading(reported, program);
    else series = orderedReading(card, reported, program);
  }
  const points = series.reduce((sum, entry) => sum + (entry ? entry.points : 0), 0);
  const allComplete = series.every((entry) => entry && entry.complete);
  const cardPoints = readInteger(card.Pts);
  if (!status && allComplete && cardPoints !== null && cardPoints !== points) fail(TEXTS.total);
  return {
    status,
    note: cleanText(card.Com),
    series,
    received: series.filter((entry) => entry && entry.complete).length,
    points,
    inner: series.reduce((sum, entry) => sum + (entry ? entry.inner : 0), 0),
    shotCount,
  };
}

// ---- result files ---------------------------------------------------------------------------

function laneOf(card, silhouette) {
  if (silhouette && typeof card.FP === "string" && /^[A-Za-z]$/.test(card.FP.trim())) {
    return card.FP.trim().toUpperCase().charCodeAt(0) - 64;
  }
  return readInteger(card.FP) ?? readInteger(card.Lan);
}

const hasShots = (card) => Array.isArray(card.Series) && card.Series.some((series) => series && Array.isArray(series.Shots) && series.Shots.length > 0);

function cardContext(group, lane, number) {
  return `Startlag ${group}, skive ${lane ?? "ukjent"}, startnummer ${number ?? "ukjent"}.`;
}

// The scores of one result file by registration id; throws with stage and context on a failure.
export function readResultFile(file, exchangeId, group, roster, programId = "hurtig") {
  const document = parseJson(fileText(file));
  const scores = {};
  if (identity(document?.Typ) === "RESULTS") {
    const events = matchingEvents(document, exchangeId);
    if (eventsOf(document).length === 1 && events.length === 1 && (!Array.isArray(events[0].Relay) || events[0].Relay.length === 0)) {
      return { scores, empty: true };
    }
  }
  const relay = findRelay(document, exchangeId, group);
  if (!Array.isArray(relay.Score)) fail(TEXTS.noCards);
  const silhouette = programId === "silhuett";
  const seenLanes = new Set();
  for (const card of relay.Score) {
    if (!card || typeof card !== "object") continue;
    const lane = laneOf(card, silhouette);
    const number = readInteger(card.Snr);
    const status = STATUSES.has(identity(card.Rem));
    if (number === null && !hasShots(card) && !status) continue;
    if (silhouette && lane !== null && number === null && !status && identity(card.Tgt) === "ISSF25RF"
      && !cleanText(card.Nam) && !cleanText(card.Giv) && !cleanText(card.Fam)) continue;
    const context = cardContext(group, lane, number);
    const person = (roster || []).find((candidate) => candidate.lane === lane && candidate.number === number);
    if (!person || lane === null || seenLanes.has(lane)) {
      fail(`Skive ${lane ?? "ukjent"} og startnummer ${number ?? "ukjent"} matcher ikke startlista.`, { context });
    }
    seenLanes.add(lane);
    try {
      scores[person.registrationId] = readScoreCard(card, megalinkProgramForExercise(programId, person.exercise));
    } catch (error) {
      if (error instanceof MegalinkFormatError) error.context = context;
      throw error;
    }
  }
  return { scores, empty: false };
}

function failureContext(error) {
  const base = error.context || "";
  return error.diagnostic ? `${base} ${error.diagnostic}`.trim() : base;
}

// Every result file of one relay in order; a failing file is set aside and reported.
export function readResults(files, exchangeId, group, roster, onError, programId = "hurtig") {
  const scores = {};
  const errors = [];
  for (const file of files || []) {
    try {
      Object.assign(scores, readResultFile(file, exchangeId, group, roster, programId).scores);
    } catch (error) {
      const message = error instanceof Error ? error.message : String(error);
      const name = cleanText(file?.name);
      errors.push(`${name} – ${message}`);
      if (typeof onError === "function") {
        onError({
          name,
          message,
          context: failureContext(error),
          stage: error?.stage === STAGE_JSON ? STAGE_JSON : STAGE_CARDS,
        });
      }
    }
  }
  return { scores, errors };
}

// ---- corrections ----------------------------------------------------------------------------

const bothNumbers = (a, b) => typeof a === "number" && typeof b === "number";

function shotChanged(before, after) {
  if (!before) return false;
  if (!after) return true;
  if (before.value !== after.value || Boolean(before.inner) !== Boolean(after.inner)) return true;
  for (const key of ["idx", "x", "y", "timeSeconds"]) {
    if (bothNumbers(before[key], after[key]) && before[key] !== after[key]) return true;
  }
  return (before.showOnTarget === false) !== (after.showOnTarget === false);
}

const deductionOf = (entry) => (entry ? valueSum(entry.positions || []) - entry.points : 0);

export function trackSeriesCorrections(previous, next, known) {
  const record = {};
  for (const [key, value] of Object.entries(known || {})) {
    record[key] = { ...value, shots: { ...(value?.shots || {}) } };
  }
  (previous || []).forEach((before, index) => {
    if (!before) return;
    const after = (next || [])[index] || null;
    const shots = { ...(record[index]?.shots || {}) };
    let corrected = false;
    (before.positions || []).forEach((shot, slot) => {
      if (shotChanged(shot, after?.positions?.[slot] || null)) {
        shots[slot] = shot;
        corrected = true;
      }
    });
    if (corrected || deductionOf(before) !== deductionOf(after)) {
      record[index] = { points: before.points, pointsAfter: after ? after.points : null, shots };
    }
  });
  return record;
}
