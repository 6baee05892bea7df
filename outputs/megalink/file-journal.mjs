// The file journal of the Megalink exchange, kept in this window's memory only: one entry per
// file read or written, with its decoded content and what was wrong with it, and the inspection
// of one exchange call that turns the native side's file events into such entries with the same
// checks as the import.
//
// Offers: createFileJournal(showEntries) -> { select(scope), record(scope, entry), entries(), selected() },
// inspectExchange(exchangeId, group, roster, purpose, programId) -> { describe(event), parse(files) },
// journalScope(folder, eventId, exchangeId), and the limits JOURNAL_LIMIT and OK_LIFETIME_MS.

import {
  decodeFileText, readResultFile, verifyStartList, cleanText, STAGE_JSON, STAGE_CARDS, STAGE_START_LIST,
} from "./format.mjs";

export const JOURNAL_LIMIT = 60;
export const OK_LIFETIME_MS = 60_000;

const TEXTS = Object.freeze({
  startListPresent: "Mappen inneholder en eksisterende startliste for samme ID og lag.",
  resultsPresent: "Det ligger allerede resultatfiler for denne øvelses-ID-en og dette laget i utvekslingsmappen.",
  beforeExport: "Kontroll før eksport",
  undecodable: "Filinnholdet kunne ikke dekodes.",
});

export const journalScope = (folder, eventId, exchangeId) => JSON.stringify([folder, eventId, exchangeId]);

const isStartListName = (name) => /^s-/i.test(String(name || ""));

export function createFileJournal(showEntries) {
  let entries = [];
  let nextId = 1;
  let selectedScope = null;
  let timer = null;

  const ofScope = (scope) => entries.filter((entry) => entry.scope === scope);
  const show = () => { if (typeof showEntries === "function") showEntries(ofScope(selectedScope)); };

  function expire() {
    timer = null;
    const limit = Date.now() - OK_LIFETIME_MS;
    const before = entries.length;
    const shownBefore = ofScope(selectedScope).length;
    entries = entries.filter((entry) => !entry.ok || entry.at > limit);
    if (entries.length !== before && ofScope(selectedScope).length !== shownBefore) show();
    schedule();
  }

  function schedule() {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    const oks = entries.filter((entry) => entry.ok);
    if (!oks.length) return;
    const oldest = Math.min(...oks.map((entry) => entry.at));
    timer = setTimeout(expire, Math.max(0, oldest + OK_LIFETIME_MS - Date.now() + 1));
  }

  function sameProblem(a, b) {
    return !a.ok && !b.ok && a.raw === b.raw && a.message === b.message && a.stage === b.stage && a.context === b.context;
  }

  function record(scope, entry) {
    if (entry.ok && Date.now() - entry.at > OK_LIFETIME_MS) return null;
    if (!entry.ok) {
      const newest = entries.find((other) => other.scope === scope && other.name === entry.name && other.type === entry.type);
      if (newest && sameProblem(newest, entry)) return null;
    }
    const made = Object.freeze({ ...entry, id: nextId++, scope });
    entries.unshift(made);
    let dropped = null;
    if (entries.length > JOURNAL_LIMIT) dropped = entries.pop();
    if (scope === selectedScope || (dropped && dropped.scope === selectedScope)) show();
    schedule();
    return made;
  }

  function select(scope) {
    selectedScope = scope;
    show();
  }

  return Object.freeze({ select, record, entries: () => ofScope(selectedScope), selected: () => selectedScope });
}

function problemOf(error, fallbackStage) {
  return {
    message: error instanceof Error ? error.message : String(error),
    stage: error && error.stage === STAGE_JSON ? STAGE_JSON : fallbackStage,
    context: error && (error.context || error.diagnostic) ? `${error.context || ""} ${error.diagnostic || ""}`.trim() : "",
  };
}

// The inspection of one exchange call. It keeps one read card per file name and reuses it while
// the content is the same, so the file events and the import never parse the same bytes twice.
export function inspectExchange(exchangeId, group, roster, purpose, programId) {
  const cards = new Map();

  function readCard(name, content) {
    const known = cards.get(name);
    if (known && known.content === content) return known;
    let made;
    try {
      const { scores } = readResultFile({ name, content }, exchangeId, group, roster, programId);
      made = { content, scores, problem: null };
    } catch (error) {
      made = { content, scores: {}, problem: problemOf(error, STAGE_CARDS) };
    }
    cards.set(name, made);
    return made;
  }

  function describe(event) {
    const name = cleanText(event.name);
    let raw = null;
    let bytes = null;
    let problem = null;
    if (typeof event.content === "string") {
      try {
        ({ text: raw, bytes } = decodeFileText(event.content));
      } catch {
        problem = { message: TEXTS.undecodable, stage: cleanText(event.stage), context: "" };
      }
    }
    if (event.error) {
      problem = { message: String(event.error), stage: cleanText(event.stage), context: "" };
    } else if (!problem && event.type === "read" && purpose === "new-export" && raw !== null) {
      problem = { message: isStartListName(name) ? TEXTS.startListPresent : TEXTS.resultsPresent, stage: TEXTS.beforeExport, context: "" };
    } else if (!problem && event.type === "read" && isStartListName(name) && raw !== null) {
      try {
        verifyStartList({ text: raw }, exchangeId, group, roster || [], programId);
      } catch (error) {
        problem = problemOf(error, STAGE_START_LIST);
      }
    } else if (!problem && event.type === "read" && purpose === "receive" && typeof event.content === "string") {
      problem = readCard(name, event.content).problem;
    }
    let rawLabel = "Filinnhold ved lesing";
    if (event.type === "write") rawLabel = event.transferred ? "Filinnhold ved skriving" : "Innhold forsøkt skrevet";
    return Object.freeze({
      at: Number(event.at) || Date.now(),
      name,
      type: event.type === "write" ? "write" : "read",
      transferred: event.transferred === true,
      raw,
      bytes,
      rawLabel,
      ok: !problem,
      stage: problem ? problem.stage : cleanText(event.stage),
      message: problem ? problem.message : "",
      context: problem && problem.context ? problem.context : `Startlag ${group}.`,
    });
  }

  // Result files in order: their scores merged (a later file wins) and the problems of failing files.
  function parse(files) {
    const names = new Set((files || []).map((file) => cleanText(file.name)));
    for (const name of [...cards.keys()]) if (!names.has(name)) cards.delete(name);
    const scores = {};
    const problems = [];
    for (const file of files || []) {
      const name = cleanText(file.name);
      const card = readCard(name, file.content);
      if (card.problem) problems.push({ name, ...card.problem });
      else Object.assign(scores, card.scores);
    }
    return { scores, problems, errors: problems.map((problem) => `${problem.name} – ${problem.message}`) };
  }

  return Object.freeze({ describe, parse, purpose });
}
