// The settings panel "Synkronisering": the PC-sync section (filled by the PC-sync client) and
// the overview of the local queue of operations meant for NSF (how many wait, how many failed,
// the newest ones). Opening the panel refreshes the overview and fires
// `quorvalinde-sync-panel-opened` on window. Every value from the queue is shown as text.
// Publishes nothing.
(function buildSyncPanel() {
  "use strict";
  const names = quorvalindePage.takes("inline/sync-panel.js", ["showOnlySettingsPanel"]);
  const menu = document.querySelector(".settings-menu");
  const card = document.querySelector(".settings-layout article.card");
  if (!menu || !card) return;

  const element = (tag, properties = {}) => Object.assign(document.createElement(tag), properties);

  const menuButton = element("button", { type: "button", textContent: "Synkronisering" });
  menuButton.dataset.setting = "sync";
  const backupButton = menu.querySelector('[data-setting="backup"]');
  if (backupButton) backupButton.after(menuButton);
  else menu.append(menuButton);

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
})();
