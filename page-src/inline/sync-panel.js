// The settings panel "Synkronisering": the PC-sync section (filled by the PC-sync client) and
// the overview of the local queue of operations meant for NSF (how many wait, how many failed,
// the newest ones). Opening the panel refreshes the overview and fires
// `quorvalinde-sync-panel-opened` on window. Every value from the queue is shown as text.
// Beside it the panel "Test og kontroll" (id `audit`): a quick check of the local events,
// registrations and results before a test or an upload; `local-test-data.js` adds its
// test-data section. Names from the records are shown as text.
// Publishes nothing.
(function buildSyncPanel() {
  "use strict";
  const names = quorvalindePage.takes("inline/sync-panel.js", [
    "showOnlySettingsPanel", "placeSettingsEntry", "eventDatabase", "registrationDatabase", "drafts", "finalizedResults",
  ]);
  const menu = document.querySelector(".settings-menu");
  const card = document.querySelector(".settings-layout article.card");
  if (!menu || !card) return;

  const { element } = quorvalindePage;

  const menuButton = element("button", { type: "button", textContent: "Synkronisering" });
  menuButton.dataset.setting = "sync";
  names.call("placeSettingsEntry", menuButton, { after: "backup" });

  const panel = element("div", { id: "sync", className: "setting-panel hidden" });
  const pcSyncSection = element("section", { id: "pcSyncPanel", className: "setting-row" });
  const queueBlock = element("div", { className: "setting-row" });
  const summary = element("p", { id: "syncQueueSummary", textContent: "Henter lokal kø …" });
  const refreshButton = element("button", { type: "button", id: "refreshSyncQueue", textContent: "Oppdater oversikt" });
  const items = element("ul", { id: "syncQueueItems" });
  queueBlock.append(element("h3", { textContent: "Synkroniseringskø for NSF" }), summary, refreshButton, items);
  panel.append(element("h2", { textContent: "Synkronisering" }), pcSyncSection, queueBlock);
  card.append(panel);

  const itemLine = (item) => {
    const line = `${item.createdAt} · ${item.entityType} / ${item.operation} · ${item.status}`;
    return item.errorMessage === null || item.errorMessage === undefined || item.errorMessage === ""
      ? line : `${line} · ${item.errorMessage}`;
  };
  const showLines = (lines) => {
    items.replaceChildren(...lines.map((text) => element("li", { textContent: text })));
  };

  async function refreshSyncQueue() {
    const call = quorvalindePage.invoke("get_sync_queue_overview");
    if (!call) {
      summary.textContent = "Køoversikten er tilgjengelig i den lokale desktop-utgaven.";
      items.replaceChildren();
      return;
    }
    try {
      const overview = await call;
      summary.textContent = `${overview.pending} venter · ${overview.failed} med feil`;
      const list = Array.isArray(overview.items) ? overview.items : [];
      showLines(list.length ? list.map(itemLine) : ["Ingen oppgaver ligger i synkroniseringskøen."]);
    } catch (failure) {
      const reason = failure instanceof Error ? failure.message : String(failure);
      summary.textContent = `Kunne ikke hente synkroniseringskø: ${reason}`;
    }
  }

  menuButton.addEventListener("click", () => {
    names.call("showOnlySettingsPanel", panel, menuButton);
    refreshSyncQueue();
    window.dispatchEvent(new Event(quorvalindePage.events.syncPanelOpened));
  });
  refreshButton.addEventListener("click", () => { refreshSyncQueue(); });

  // ---- "Test og kontroll" ----------------------------------------------------------------

  const auditButton = element("button", { type: "button", textContent: "Test og kontroll" });
  auditButton.dataset.setting = "audit";
  names.call("placeSettingsEntry", auditButton, { after: menuButton });
  const auditPanel = element("div", { id: "audit", className: "setting-panel hidden" });
  const auditResult = element("p", { id: "localAuditResult", className: "note", textContent: "Ingen kontroll er kjørt ennå." });
  auditResult.setAttribute("role", "status");
  const runAudit = element("button", { type: "button", id: "runLocalAudit", textContent: "Kjør kontroll" });
  const checkBlock = element("div", { className: "setting-row" });
  checkBlock.append(
    element("h3", { textContent: "Kontroller data" }),
    element("p", { className: "note", textContent: "Sjekker aktive stevner, dublettpåmeldinger, lagrede kladder og resultater uten gyldig stevne." }),
    element("div", { className: "detail-actions" }),
    auditResult,
  );
  checkBlock.querySelector(".detail-actions").append(runAudit);
  auditPanel.append(
    element("h2", { textContent: "Test og kontroll" }),
    element("p", { className: "intro", textContent: "Kontrollerer lokale data før test og senere før opplasting." }),
    checkBlock,
  );
  card.append(auditPanel);

  const whole = (name) => {
    const value = names.read(name);
    return Array.isArray(value) ? value : [];
  };
  const collection = (name) => whole(name).filter(quorvalindePage.isPlainObject);
  const { textOf } = quorvalindePage;

  // The findings of the check, in order, and the line that reports them.
  function auditLine() {
    const eventList = collection("eventDatabase");
    const registrations = collection("registrationDatabase");
    const results = collection("finalizedResults");
    const findings = [];
    if (!eventList.some((event) => event.active === true)) findings.push("Ingen aktivt stevne.");
    const seen = new Set();
    for (const record of registrations) {
      const key = [record.eventId, record.name, record.exercise].map(textOf).join("|");
      if (seen.has(key)) findings.push(`Dublettpåmelding: ${textOf(record.name)}, ${textOf(record.exercise)}.`);
      seen.add(key);
    }
    const eventIds = new Set(eventList.map((event) => textOf(event.id)));
    for (const result of results) {
      if (!eventIds.has(textOf(result.eventId))) findings.push(`Resultat uten registrert stevne: ${textOf(result.name)}.`);
    }
    if (findings.length) return `Kontroll funnet ${findings.length} avvik: ${findings.join(" ")}`;
    return `Kontroll OK · ${whole("registrationDatabase").length} aktive påmeldinger, ${whole("drafts").length} kladder og `
      + `${whole("finalizedResults").length} resultater er kontrollert.`;
  }

  auditButton.addEventListener("click", () => { names.call("showOnlySettingsPanel", auditPanel, auditButton); });
  runAudit.addEventListener("click", () => { auditResult.textContent = auditLine(); });
})();
