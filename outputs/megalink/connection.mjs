// The Megalink connection of the page: the settings panel "Megalink" (exchange folder, remembering,
// test, clearing, the programme catalog), which events take part, the reading switch per event,
// the export of a start group's start list to ML-Leder in two steps, the one operation at a time,
// and the poll of the exchange folder every two seconds. Loaded last, and only with the desktop
// program. Export, polling and reading run only in the window labelled "main": the big-screen
// window stays passive, so two windows never write one event row through two baselines.
//
// Also the receipt of a group's result files into the event's receipts (with paused files and
// their recovery list "Lesing av resultatfiler"), the approval of finished cards into results,
// the corrections of approved results from ML-Leder, the result panel "Mottak fra Megalink" of
// the results view, and the series detail of a person with its shot placement.
//
// Publishes: stevneMegalink { exportStartGroup(event, group) } (on window).
// Offers: megalinkConnection (its state and operations), and the receipt's pure rules below.

import {
  startList, startListFileName, verifyStartList, isMegalinkProgram, cleanText, MEGALINK_PROGRAMS,
  megalinkProgramForExercise, trackSeriesCorrections,
} from "./format.mjs";
import { createFileJournal, inspectExchange, journalScope } from "./file-journal.mjs";
import { mountFolderMonitor } from "./folder-monitor.mjs";
import { mountFileLog } from "./file-log.mjs";
import { stevneShotReplay, shotTimeText, targetKind } from "./shot-replay.js";

@@inline:features/megalink/receipt-rules.mjs@@

const TEXTS = Object.freeze({
  stoppedReader: "Lesing er stoppet. Velg «Start les» under Innstillinger → Megalink for dette stevnet.",
  chooseFolder: "Velg utvekslingsmappe under Innstillinger → Megalink.",
  busy: "Megalink er opptatt. Prøv igjen.",
  notExported: "Startlaget er ikke eksportert. Prøv igjen.",
  notEligible: "Velg et aktivt stevne med Megalink.",
  secondary: "Bruk primær-PC-en for eksport og mottak.",
  groupGone: "Startlaget finnes ikke lenger.",
  emptyGroup: "Tildel minst én utøver en skive før eksport.",
  lanes: "Kontroller at hver påmelding er tildelt en egen skive i laget.",
  startListPresent: "Mappen inneholder en eksisterende startliste for samme ID og lag.",
  resultsPresent: "Det ligger allerede resultatfiler for denne øvelses-ID-en og dette laget i utvekslingsmappen.",
  sendFailed: "Kunne ikke sende ut startlaget. Kontroller påmeldinger og skivetildeling.",
  rosterChanged: "Startlaget er endret etter at eksporten ble klargjort.",
  folderOk: "Mappen kan leses og skrives.",
  noFolder: "Velg utvekslingsmappe for å koble til ML-Leder.",
  cleared: "Mappen er tømt.",
  mainWindowOnly: "Eksport til ML-Leder kjøres i hovedvinduet.",
  connectFirst: "Koble til Megalink under Innstillinger før du sender ut laget.",
  exportFromPrimary: "Eksporter fra primær-PC-en.",
  exportLocks: "Eksport låser skivetildelingen og sender ut startlaget.",
  storeFailed: "Eksporten kunne ikke lagres. Prøv igjen.",
});

const CHANNEL_GRACE_MS = 10_000;

export const STOPPED_READERS_KEY = "quorvalinde-megalink-stopped-readers-v1";

const errorText = (failure) => cleanText(typeof failure === "string" ? failure : failure?.message ?? String(failure))
  || "Ukjent feil.";

export let megalinkConnection = null;

// Without the desktop program (or its settings menu) the tree stops here: no menu entry, and a
// start group of a Megalink event cannot be sent out from this page.
function publishUnavailable(text) {
  window.stevneMegalink = Object.freeze({ exportStartGroup: async () => { throw new Error(text); } });
}

function startConnection() {
  const desktop = window.quorvalindeDesktop;
  if (!desktop || typeof desktop.invoke !== "function") {
    publishUnavailable(TEXTS.connectFirst);
    return;
  }
  const { element, textOf, isPlainObject, events } = window.quorvalindePage;
  const invoke = (command, args) => desktop.invoke(command, args);
  const isMainWindow = desktop.windowLabel === "main";
  const menu = document.querySelector(".settings-menu");
  const settingsCard = document.querySelector(".settings-layout article.card");

  if (!isMainWindow) {
    // Passive: nothing is exported, polled or read from this window.
    publishUnavailable(TEXTS.mainWindowOnly);
    return;
  }
  if (!menu || !settingsCard) {
    publishUnavailable(TEXTS.connectFirst);
    return;
  }

  const names = window.quorvalindePage.takes("megalink/connection.mjs", [
    "activeEvent", "eventDatabase", "isEventReadOnly", "ensureEventWritable", "persistEvents",
    "quorvalindePersistSqliteState", "quorvalindeStateReady", "showOnlySettingsPanel", "stevneStartGroups",
    "registrationDatabase", "finalizedResults", "stevnePcSyncRole", "startGroupRules",
    "persistRegistrations", "persistFinalizedResults", "renderActiveRegistrations", "showRemovedRegistrations",
    "renderRecentResults", "syncFinalizedBoard", "renderResultBoard", "updateParticipantCounts", "eventResultLabel",
    "stevneClassForRecord", "stevneEventTypes",
  ]);
  const listOf = (value) => (Array.isArray(value) ? value : []);

  const state = {
    folder: "",
    remember: null,
    folderError: "",
    folderStatus: "",
    folderStatusIsTest: false,
    requestNumber: 0,
    folderChangePending: false,
    context: "",
    operating: false,
    poll: null,
    pollAgain: false,
    ready: false,
    issues: new Map(),
    pausedFiles: new Map(),
    fileCaches: new Map(),
    recovery: "",
    catalogRunning: false,
    catalogStatus: "",
    startListGroup: "",
  };

  // ---- which events take part ------------------------------------------------------------

  const isSecondaryPc = () => textOf(names.call("stevnePcSyncRole")) === "secondary";
  function isEligible(event) {
    return isPlainObject(event) && event.active === true && event.resultSource === "megalink"
      && isMegalinkProgram(event.courseTemplate) && Boolean(textOf(event.megalinkEventId))
      && event.megalinkFileTest !== true && !names.call("isEventReadOnly", event.id);
  }
  const activeEligible = () => {
    const event = names.call("activeEvent");
    return isEligible(event) ? event : null;
  };
  const groupKey = (event, group) => JSON.stringify([state.folder, textOf(event.id), textOf(event.megalinkEventId), Number(group)]);
  const readerKey = (event) => JSON.stringify([textOf(event.id), textOf(event.megalinkEventId)]);

  function stoppedReaders() {
    let list;
    try {
      list = JSON.parse(localStorage.getItem(STOPPED_READERS_KEY) || "[]");
    } catch {
      list = [];
    }
    return new Set(listOf(list).filter((key) => typeof key === "string"));
  }
  const readerOn = (event) => !stoppedReaders().has(readerKey(event));

  function issueOf(key) {
    if (!state.issues.has(key)) state.issues.set(key, { action: "", read: "", readError: "", export: "", exportError: "" });
    return state.issues.get(key);
  }
  function setIssue(key, kind, text, failure) {
    const issue = issueOf(key);
    issue[kind] = text;
    issue[`${kind}Error`] = failure ? text : "";
  }

  function selectedContext() {
    const event = names.call("activeEvent");
    return JSON.stringify([textOf(event?.id), textOf(event?.resultSource), isEligible(event)]);
  }

  function forgetFolderCaches() {
    state.issues.clear();
    state.pausedFiles.clear();
    state.fileCaches.clear();
    state.recovery = "";
    state.folderError = "";
  }

  // ---- the panel -------------------------------------------------------------------------

  const button = (text, props = {}) => element("button", { type: "button", text, ...props });
  const ui = {};
  ui.folderField = element("input", { id: "megalinkFolder", type: "text", readOnly: true, placeholder: "Ingen mappe valgt" });
  ui.rememberButton = button("Husk filsti", { id: "megalinkRemember" });
  ui.rememberStatus = element("span", { id: "megalinkRememberStatus", className: "ml-remember-status" });
  ui.chooseButton = button("Velg mappe", { id: "megalinkChooseFolder", className: "primary" });
  ui.testButton = button("Test mappen", { id: "megalinkTestFolder" });
  ui.clearButton = button("Tøm mappe", { id: "megalinkClearFolder", className: "danger" });
  ui.folderStatus = element("p", { id: "megalinkFolderStatus", className: "note ml-folder-status", role: "status" });
  ui.folderBox = element("section", { className: "ml-box ml-folder-box", "aria-label": "Utvekslingsmappe" }, [
    element("h3", { text: "Utvekslingsmappe" }),
    element("p", { className: "note", text: "Velg mappen som er satt under Fil → Grensesnitt → Sekretariat i ML-Leder. Velg Megalink (MLRes) som resultatprogram der." }),
    element("label", { className: "ml-field", htmlFor: "megalinkFolder" }, [element("span", { text: "Mappe" }), ui.folderField]),
    element("div", { className: "ml-remember" }, [ui.rememberButton, ui.rememberStatus]),
    element("div", { className: "detail-actions ml-folder-actions" }, [ui.chooseButton, ui.testButton, ui.clearButton]),
    ui.folderStatus,
  ]);
  ui.resultsBox = element("section", { className: "ml-box", "aria-label": "Resultater fra ML-Leder" }, [
    element("h3", { text: "Resultater fra ML-Leder" }),
    element("p", { className: "note", text: "Velg Megalink som resultatkilde når du oppretter et støttet stevne med startlag. Bruk en unik øvelses-ID som er lik i begge programmene." }),
    element("p", { className: "note", text: "Eksporter laget under Stevne → Startlag. Kontroller disiplin per skive i ML-Leder og velg «Skudd» under Send resultater. Godkjenn ferdige skytekort under Resultatregistrering." }),
  ]);
  ui.catalogButton = button("Eksporter programkatalog", { id: "megalinkExportCatalog" });
  ui.catalogStatus = element("p", { id: "megalinkCatalogStatus", className: "note", role: "status" });
  ui.catalog = element("section", { className: "ml-box", "aria-label": "Programkatalog for ML-Leder" }, [
    element("h3", { text: "Programkatalog for ML-Leder" }),
    element("p", { className: "note", text: "Importer fila i ML-Leder under Fil → Skyteprogram → Organisasjon → Importer. Velg _Quorvalinde når du oppretter en ny øvelse." }),
    element("div", { className: "detail-actions" }, [ui.catalogButton]),
    ui.catalogStatus,
  ]);
  ui.reading = element("section", { id: "megalinkReading", className: "ml-box ml-reading", "aria-label": "Lesing av resultatfiler" }, [
    element("h3", { text: "Lesing av resultatfiler" }),
  ]);
  ui.panel = element("div", { id: "megalink", className: "setting-panel hidden ml-settings" }, [
    element("h2", { text: "Megalink" }), ui.folderBox, ui.resultsBox, ui.catalog, ui.reading,
  ]);
  settingsCard.append(ui.panel);

  ui.menuButton = button("Megalink");
  ui.menuButton.dataset.setting = "megalink";
  const tabletEntry = menu.querySelector('[data-setting="tablet"]');
  const backupEntry = menu.querySelector('[data-setting="backup"]');
  if (tabletEntry) tabletEntry.after(ui.menuButton);
  else if (backupEntry) backupEntry.before(ui.menuButton);
  else menu.append(ui.menuButton);

  // The journal, the folder monitor inside the folder box and the log after it.
  const monitor = mountFolderMonitor(ui.folderBox, invoke, (on) => switchReader(on));
  const log = mountFileLog(ui.folderBox);
  // The recovery list stands between the folder box and the log.
  ui.folderBox.after(ui.reading);
  const journal = createFileJournal((entries) => {
    log.update(entries);
    monitor.activity(entries);
  });

  // ---- drawing ---------------------------------------------------------------------------

  function rememberStatusText() {
    if (state.remember === null) return "";
    if (!state.remember) return "Kun denne økten";
    return state.folder ? "Huskes etter omstart og oppdatering" : "Filstien lagres når du velger en mappe";
  }

  function problemsOfPage() {
    const lines = [];
    if (state.folderError) lines.push(state.folderError);
    for (const [key, issue] of state.issues) {
      const group = JSON.parse(key)[3];
      for (const text of [issue.readError, issue.exportError]) {
        for (const line of text.split("\n")) if (line) lines.push(`Startlag ${group} · ${line}`);
      }
    }
    return lines;
  }

  function redraw() {
    const context = selectedContext();
    if (context !== state.context) {
      state.context = context;
      if (state.folderStatusIsTest) {
        state.folderStatus = "";
        state.folderStatusIsTest = false;
      }
    }
    const event = activeEligible();
    const active = names.call("activeEvent");
    const pending = state.folderChangePending;
    ui.folderField.value = state.folder;
    ui.rememberButton.textContent = state.remember === false ? "Bruk bare i denne økten" : "Husk filsti";
    ui.rememberButton.setAttribute("aria-pressed", String(state.remember === true));
    ui.rememberButton.disabled = pending || state.remember === null;
    ui.rememberStatus.textContent = rememberStatusText();
    ui.rememberStatus.classList.toggle("ml-ok", state.remember === true && Boolean(state.folder));
    ui.chooseButton.disabled = pending;
    ui.testButton.disabled = pending || !state.folder || (active?.active === true && !event);
    ui.clearButton.disabled = pending || !state.folder || state.operating;
    ui.folderStatus.textContent = state.folderError || state.folderStatus || (state.folder ? "" : TEXTS.noFolder);
    ui.folderStatus.classList.toggle("ml-error", Boolean(state.folderError));
    ui.catalogButton.disabled = state.catalogRunning;
    ui.catalogStatus.textContent = state.catalogStatus;
    drawRecovery();
    const scope = event && state.folder ? journalScope(state.folder, textOf(event.id), textOf(event.megalinkEventId)) : null;
    if (journal.selected() !== scope) {
      log.context(scope);
      journal.select(scope);
    }
    monitor.update({
      scope,
      exchangeId: event ? textOf(event.megalinkEventId) : "",
      eligible: Boolean(event),
      hasFolder: Boolean(state.folder),
      problems: problemsOfPage(),
    });
    monitor.updateReader({
      available: Boolean(event && state.folder && !isSecondaryPc()),
      on: event ? readerOn(event) : false,
      busy: pending || state.operating,
    });
    drawStartListBox();
    drawResultPanel();
  }

  // ---- folder actions --------------------------------------------------------------------

  async function folderAction(command, { test = false, remember = state.remember !== false } = {}) {
    if (state.folderChangePending) return;
    if (command !== "megalink_folder_status") {
      state.folderChangePending = true;
      redraw();
    }
    const number = ++state.requestNumber;
    const contextAtCall = state.context;
    try {
      const answer = await invoke(command, { test, remember: Boolean(remember) });
      if (number !== state.requestNumber || (test && contextAtCall !== selectedContext())) return;
      const folder = textOf(answer?.folder);
      if (folder !== state.folder) forgetFolderCaches();
      state.folder = folder;
      state.remember = answer?.remember === true;
      if (test || command === "choose_megalink_folder") state.folderError = "";
      state.folderStatus = !state.folderError && folder && test ? TEXTS.folderOk : "";
      state.folderStatusIsTest = Boolean(state.folderStatus);
    } catch (failure) {
      if (number !== state.requestNumber) return;
      state.folderError = errorText(failure);
      state.folderStatus = "";
    } finally {
      if (command !== "megalink_folder_status") state.folderChangePending = false;
      redraw();
      monitor.refresh();
    }
  }

  async function clearFolder() {
    if (state.folderChangePending || !state.folder || state.operating) return;
    state.folderChangePending = true;
    const number = ++state.requestNumber;
    redraw();
    try {
      if (state.poll) await state.poll;
      const cleared = await invoke("clear_megalink_folder", { expectedFolder: state.folder });
      if (cleared === true && number === state.requestNumber) {
        forgetFolderCaches();
        state.folderStatus = TEXTS.cleared;
        state.folderStatusIsTest = false;
      }
    } catch (failure) {
      state.folderError = errorText(failure);
      state.folderStatus = "";
    } finally {
      state.folderChangePending = false;
      redraw();
      monitor.refresh();
    }
  }

  async function exportCatalog() {
    if (state.catalogRunning) return;
    state.catalogRunning = true;
    state.catalogStatus = "";
    redraw();
    try {
      const path = await invoke("export_megalink_catalog", {});
      state.catalogStatus = path ? `Programkatalogen er lagret i ${textOf(path)}.` : "";
    } catch (failure) {
      state.catalogStatus = errorText(failure);
    } finally {
      state.catalogRunning = false;
      redraw();
    }
  }

  // ---- the reading switch ----------------------------------------------------------------

  function switchReader(on) {
    const event = activeEligible();
    if (!event || !state.folder || isSecondaryPc() || state.folderChangePending || state.operating) return;
    const stopped = stoppedReaders();
    const key = readerKey(event);
    if (stopped.has(key) === !on) return;
    if (on) stopped.delete(key);
    else stopped.add(key);
    try {
      localStorage.setItem(STOPPED_READERS_KEY, JSON.stringify([...stopped]));
    } catch {
      // Not kept past this session; the switch still holds in this window.
    }
    redraw();
    if (on) {
      if (state.poll) state.pollAgain = true;
      else poll();
    }
  }

  // ---- rosters, bindings and the exchange ------------------------------------------------

  function rosterOf(event, number) {
    const ofGroup = (record) => isPlainObject(record) && textOf(record.eventId) === textOf(event.id)
      && record.startGroup !== undefined && record.startGroup !== null && record.startGroup !== ""
      && Number(record.startGroup) === Number(number);
    const records = [...listOf(names.read("registrationDatabase")), ...listOf(names.read("finalizedResults"))].filter(ofGroup);
    records.sort((a, b) => Number(a.startPlace) - Number(b.startPlace));
    const lanes = new Set();
    return records.map((record) => {
      const lane = Number(record.startPlace);
      if (!textOf(record.registrationId) || !Number.isInteger(lane) || lane < 1 || lane > 100 || lanes.has(lane)) {
        throw new Error(TEXTS.lanes);
      }
      lanes.add(lane);
      const name = textOf(record.name).trim();
      const cut = name.lastIndexOf(" ");
      return {
        registrationId: textOf(record.registrationId),
        lane,
        number: Number(number) * 100 + lane,
        firstName: cut < 0 ? "" : name.slice(0, cut),
        lastName: cut < 0 ? name : name.slice(cut + 1),
        name,
        club: textOf(record.club),
        skillClass: textOf(record.skillClass),
        exercise: textOf(record.exercise),
      };
    });
  }

  function checkWritable(event) {
    if (!isEligible(event)) throw new Error(TEXTS.notEligible);
    if (isSecondaryPc()) throw new Error(TEXTS.secondary);
    let reason = "";
    if (names.call("ensureEventWritable", event.id, (message) => { reason = message; }) !== true) {
      throw new Error(reason || TEXTS.notEligible);
    }
  }

  const bindingOf = (event, number) => (isPlainObject(event.megalinkExports) && isPlainObject(event.megalinkExports[String(number)])
    ? event.megalinkExports[String(number)] : null);

  async function storeBinding(event, number, binding) {
    const before = event.megalinkExports;
    event.megalinkExports = { ...(isPlainObject(before) ? before : {}), [String(number)]: binding };
    try {
      await names.read("quorvalindePersistSqliteState")({ throwOnError: true, changed: [event] });
    } catch (failure) {
      if (before === undefined) delete event.megalinkExports;
      else event.megalinkExports = before;
      throw new Error(failure?.message ? `${TEXTS.storeFailed} ${errorText(failure)}` : TEXTS.storeFailed);
    }
    names.call("persistEvents");
  }

  // One exchange call; the file events it streams go into the journal under the call's scope.
  async function exchange(event, number, roster, purpose, content, extra = {}) {
    const exchangeId = textOf(event.megalinkEventId);
    const inspection = extra.inspection || inspectExchange(exchangeId, Number(number), roster, purpose, textOf(event.courseTemplate));
    const folderAtCall = state.folder;
    const channel = new desktop.Channel();
    channel.onmessage = (fileEvent) => {
      if (!isPlainObject(fileEvent)) return;
      const scope = journalScope(textOf(fileEvent.folder) || folderAtCall, textOf(event.id), exchangeId);
      journal.record(scope, inspection.describe(fileEvent));
    };
    try {
      const answer = await invoke("megalink_exchange", {
        exchangeId, group: Number(number), content, knownFiles: extra.knownFiles || {},
        ...(extra.pausedFiles ? { pausedFiles: extra.pausedFiles } : {}),
        onFile: channel,
      });
      return { answer: isPlainObject(answer) ? answer : {}, inspection };
    } finally {
      // The bridge keeps every channel it made; the handler (and the file contents its inspection
      // holds) is let go once the call's last file events have had time to arrive.
      setTimeout(() => { channel.onmessage = null; }, CHANNEL_GRACE_MS);
    }
  }

  async function exportGroup(event, number) {
    checkWritable(event);
    const group = listOf(event.startGroups).find((candidate) => isPlainObject(candidate) && Number(candidate.number) === Number(number));
    if (!group) throw new Error(TEXTS.groupGone);
    const roster = rosterOf(event, number);
    if (!roster.length) throw new Error(TEXTS.emptyGroup);
    const key = groupKey(event, number);
    const binding = bindingOf(event, number);
    const { answer } = await exchange(event, number, roster, binding ? "resume-export" : "new-export", null);
    const hasStart = typeof answer.start === "string" && answer.start !== "";
    if (hasStart && !binding) throw new Error(TEXTS.startListPresent);
    if (hasStart) verifyStartList(answer.start, textOf(event.megalinkEventId), Number(number), binding.roster, textOf(event.courseTemplate));
    if (!binding && listOf(answer.results).length) throw new Error(TEXTS.resultsPresent);
    if (!group.sentAt) {
      const sent = await names.read("stevneStartGroups").sendMegalinkGroup(event, Number(number));
      if (!sent) throw new Error(TEXTS.sendFailed);
    }
    if (!binding) await storeBinding(event, number, { roster, exported: false });
    else if (JSON.stringify(binding.roster) !== JSON.stringify(roster)) throw new Error(TEXTS.rosterChanged);
    if (!hasStart) {
      const text = JSON.stringify(startList(textOf(event.megalinkEventId), Number(number), roster, new Date(), textOf(event.courseTemplate)), null, 2);
      await exchange(event, number, roster, "write", text);
    }
    await storeBinding(event, number, { roster, exported: true });
    setIssue(key, "export", "", false);
  }

  // ---- operations and polling ------------------------------------------------------------

  async function runOperation(kind, event, number, work, { rereadFile: reread = "" } = {}) {
    if (state.poll) await state.poll;
    if (state.operating || state.folderChangePending || !event || number === undefined || number === null) return;
    if (!readerOn(event)) return;
    const key = groupKey(event, number);
    state.operating = true;
    setIssue(key, "action", "", false);
    if (reread) state.recovery = `Leser ${reread} på nytt …`;
    redraw();
    try {
      await work();
      if (reread && groupKey(event, number) === key) {
        state.recovery = (state.pausedFiles.get(key) || {})[reread.toLowerCase()]
          ? `${reread} er fortsatt på pause.` : `${reread} er lest på nytt. Automatisk lesing er gjenopptatt for fila.`;
      }
    } catch (failure) {
      setIssue(key, kind, errorText(failure), true);
      if (reread) state.recovery = `Innlesing mislyktes: ${errorText(failure)}`;
      throw failure;
    } finally {
      state.operating = false;
      redraw();
    }
  }

  function groupsToPoll(event) {
    const exports = isPlainObject(event.megalinkExports) ? event.megalinkExports : {};
    const finished = new Set(listOf(names.read("finalizedResults")).filter((record) => isPlainObject(record)
      && textOf(record.eventId) === textOf(event.id)).map((record) => textOf(record.registrationId)));
    return Object.entries(exports).filter(([, binding]) => isPlainObject(binding) && binding.exported === true
      && listOf(binding.roster).some((person) => !finished.has(textOf(person.registrationId)))).map(([number]) => number);
  }

  function poll() {
    if (!state.ready || !state.folder || state.operating || state.folderChangePending || state.poll || isSecondaryPc()) return;
    state.poll = (async () => {
      const polled = new Set();
      for (const event of listOf(names.read("eventDatabase")).filter(isEligible)) {
        if (!readerOn(event)) continue;
        for (const number of groupsToPoll(event)) {
          const key = groupKey(event, number);
          polled.add(key);
          try {
            await receiveGroup(event, number);
          } catch (failure) {
            setIssue(key, "read", errorText(failure), true);
          }
        }
      }
      for (const key of [...state.fileCaches.keys()]) if (!polled.has(key)) state.fileCaches.delete(key);
    })().finally(() => {
      state.poll = null;
      redraw();
      if (state.pollAgain) {
        state.pollAgain = false;
        poll();
      }
    });
    return state.poll;
  }

  async function exportStartGroup(event, number) {
    checkWritable(event);
    if (state.poll) await state.poll;
    if (!state.folder) throw new Error(TEXTS.chooseFolder);
    if (!readerOn(event)) throw new Error(TEXTS.stoppedReader);
    if (state.operating || state.folderChangePending) throw new Error(TEXTS.busy);
    let failure = null;
    await runOperation("export", event, number, () => exportGroup(event, number)).catch((error) => { failure = error; });
    if (failure) throw failure;
    if (bindingOf(event, number)?.exported !== true) throw new Error(TEXTS.notExported);
  }

  // ---- the start-list box of the start-group view ----------------------------------------

  ui.startGroupChoice = element("select", { id: "megalinkStartGroup" });
  ui.startListButton = button("Eksporter startliste", { id: "megalinkExportStartList", className: "primary" });
  ui.startListNotice = element("p", { id: "megalinkStartListNotice", className: "note", role: "status" });
  ui.startListBox = element("section", { id: "megalinkStartList", className: "ml-box ml-start-list", hidden: true }, [
    element("h3", { text: "Eksporter startliste til ML-Leder" }),
    element("label", { className: "ml-field", htmlFor: "megalinkStartGroup" }, [element("span", { text: "Startlag" }), ui.startGroupChoice]),
    element("div", { className: "detail-actions" }, [ui.startListButton]),
    ui.startListNotice,
  ]);

  // The box stands before the start-group view's toolbar and follows the event chosen there: the
  // view redraws its event choice, and the box with it.
  let watchedChoice = null;
  function placeStartListBox() {
    const choice = document.getElementById("startGroupEvent");
    if (choice && choice !== watchedChoice) {
      watchedChoice = choice;
      new MutationObserver(() => drawStartListBox()).observe(choice, { childList: true });
    }
    if (ui.startListBox.isConnected) return true;
    const toolbar = document.querySelector("#startGroupListModule .start-group-toolbar");
    if (!toolbar) return false;
    toolbar.before(ui.startListBox);
    return true;
  }

  const startGroupEvent = () => {
    const select = document.getElementById("startGroupEvent");
    const id = select ? select.value : "";
    return listOf(names.read("eventDatabase")).find((event) => isPlainObject(event) && textOf(event.id) === id) || null;
  };

  function startListNotice(event, group) {
    const binding = group ? bindingOf(event, group.number) : null;
    const exported = binding?.exported === true;
    const issue = group ? state.issues.get(groupKey(event, group.number)) : null;
    if (!exported && !readerOn(event)) return TEXTS.stoppedReader;
    if (issue && issue.export) return issue.export;
    if (isSecondaryPc()) return TEXTS.exportFromPrimary;
    if (!state.folder) return TEXTS.chooseFolder;
    if (exported) return `Startlista er eksportert til ${startListFileName(textOf(event.megalinkEventId), Number(group.number))}.`;
    if (group && !group.sentAt) return TEXTS.exportLocks;
    return `Øvelses-ID i ML-Leder · ${textOf(event.megalinkEventId)}`;
  }

  function drawStartListBox() {
    if (!placeStartListBox()) return;
    const event = startGroupEvent();
    const shown = isEligible(event);
    ui.startListBox.hidden = !shown;
    if (!shown) return;
    const groups = listOf(event.startGroups).filter(isPlainObject).sort((a, b) => Number(a.number) - Number(b.number));
    const chosen = groups.some((group) => String(group.number) === state.startListGroup) ? state.startListGroup
      : (groups[0] ? String(groups[0].number) : "");
    state.startListGroup = chosen;
    const options = groups.map((group) => element("option", { value: String(group.number), text: `Lag ${group.number} · ${startText(group)}` }));
    ui.startGroupChoice.replaceChildren(...options);
    ui.startGroupChoice.value = chosen;
    const group = groups.find((candidate) => String(candidate.number) === chosen) || null;
    ui.startListButton.disabled = state.operating || state.folderChangePending || !state.folder || !group || isSecondaryPc()
      || !readerOn(event) || bindingOf(event, group.number)?.exported === true;
    ui.startListNotice.textContent = startListNotice(event, group);
  }

  const startText = (group) => textOf(names.read("startGroupRules")?.dateLabel?.(group.start) ?? group.start);

  ui.startGroupChoice.addEventListener("change", () => { state.startListGroup = ui.startGroupChoice.value; redraw(); });
  ui.startListButton.addEventListener("click", async () => {
    const event = startGroupEvent();
    const number = Number(state.startListGroup);
    if (!event) return;
    try {
      checkWritable(event);
      await runOperation("export", event, number, () => exportGroup(event, number));
    } catch (failure) {
      setIssue(groupKey(event, number), "export", errorText(failure), true);
      redraw();
    }
    names.read("stevneStartGroups")?.refresh?.();
  });

@@inline:features/megalink/receipts.js@@

@@inline:features/megalink/series-detail.js@@

@@inline:features/megalink/result-panel.js@@

  // ---- start ---------------------------------------------------------------------------

  ui.menuButton.addEventListener("click", () => {
    names.call("showOnlySettingsPanel", ui.panel, ui.menuButton);
    folderAction("megalink_folder_status", { test: false });
  });
  ui.chooseButton.addEventListener("click", () => folderAction("choose_megalink_folder"));
  ui.rememberButton.addEventListener("click", () => {
    if (state.remember === null) return;
    folderAction("set_megalink_remember_folder", { remember: !state.remember });
  });
  ui.testButton.addEventListener("click", () => folderAction("megalink_folder_status", { test: true }));
  ui.clearButton.addEventListener("click", () => clearFolder());
  ui.catalogButton.addEventListener("click", () => exportCatalog());
  for (const type of [events.eventSaved, events.eventContextChanged, events.participantsChanged, events.pcRoleChanged]) {
    window.addEventListener(type, () => redraw());
  }
  document.addEventListener("change", (event) => { if (event.target && event.target.id === "startGroupEvent") redraw(); });

  window.stevneMegalink = Object.freeze({ exportStartGroup });
  megalinkConnection = Object.freeze({
    state: () => ({ folder: state.folder, remember: state.remember, operating: state.operating, pending: state.folderChangePending }),
    poll, redraw, journal, monitor, log, runOperation, checkWritable, issues: state.issues, groupKey,
    receiveGroup, approveGroup, importCorrections, pausedFiles: (event, number) => ({ ...pausedOf(groupKey(event, number)) }),
  });

  redraw();
  Promise.resolve(names.read("quorvalindeStateReady")).then(async () => {
    state.ready = true;
    await folderAction("megalink_folder_status", { test: false });
    poll();
    setInterval(poll, 2000);
  });
}

startConnection();
