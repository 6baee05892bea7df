// Start page connection tiles: the network state, the Megalink exchange folder, the NSF
// calendar through the web service and the web service's health check. The two probed tiles
// refresh only while the start view is shown and the page is visible.
// Publishes nothing.
(function () {
  "use strict";
  const names = quorvalindePage.takes("start-connections.js", [
    "connectionStatus", "nsfServicesAvailable", "stevneNsfEvents", "quorvalindeWebServiceUrl",
  ]);
  const probeTimeoutMs = 5000;
  const refreshPeriodMs = 30000;
  const networkTile = document.getElementById("startNetworkStatus");
  const megalinkTile = document.getElementById("startMegalinkStatus");
  const calendarTile = document.getElementById("startSkytterAdminStatus");
  const domainTile = document.getElementById("startDomainStatus");
  const startView = document.getElementById("start");
  if (!networkTile || !megalinkTile || !calendarTile || !domainTile || !startView) return;

  function writeTile(tile, text, state) {
    if (tile.textContent !== text) tile.textContent = text;
    tile.setAttribute("data-state", state);
  }

  function networkEvaluated() {
    const notice = names.read("connectionStatus");
    return Boolean(notice) && !notice.classList.contains("checking");
  }

  function updateNetworkTile() {
    if (!networkEvaluated()) return;
    const online = navigator.onLine && Boolean(names.call("nsfServicesAvailable"));
    if (online) writeTile(networkTile, "Tilkoblet", "online");
    else writeTile(networkTile, "Frakoblet", "offline");
  }

  const megalinkStates = {
    ok: ["Mappe OK", "online"],
    error: ["Ingen kontakt", "offline"],
    off: ["Inaktiv", "unknown"],
    waiting: ["Kontrollerer …", "unknown"],
  };
  window.addEventListener(quorvalindePage.events.megalinkConnectionChanged, (event) => {
    const state = event && event.detail ? event.detail.state : undefined;
    if (typeof state === "string" && Object.prototype.hasOwnProperty.call(megalinkStates, state)) {
      const [text, tileState] = megalinkStates[state];
      writeTile(megalinkTile, text, tileState);
    }
  });

  async function probeTile(tile, address, test, readyText) {
    const answer = await quorvalindePage.probe(address, { timeoutMs: probeTimeoutMs, readJson: true });
    const ready = answer.ok && Boolean(test(answer.body)) && navigator.onLine;
    if (ready) writeTile(tile, readyText, "online");
    else writeTile(tile, "Ingen kontakt", "offline");
  }

  function calendarAddress() {
    const nsfEvents = names.read("stevneNsfEvents");
    const endpoint = nsfEvents && nsfEvents.endpoint;
    return String(endpoint) + "?action=list&pageIndex=0&pageSize=1";
  }

  let refreshRunning = false;
  async function refresh() {
    if (!startView.classList.contains("active") || document.hidden) return;
    if (!navigator.onLine) {
      writeTile(calendarTile, "Ingen kontakt", "offline");
      writeTile(domainTile, "Ingen kontakt", "offline");
      return;
    }
    if (refreshRunning) return;
    refreshRunning = true;
    try {
      await Promise.all([
        probeTile(calendarTile, calendarAddress(), (body) => body && Array.isArray(body.items), "Terminliste OK"),
        probeTile(domainTile, names.call("quorvalindeWebServiceUrl", "/api/health.php"),
          (body) => body && body.status === "ok", "Svar OK"),
      ]);
    } finally {
      refreshRunning = false;
    }
  }

  updateNetworkTile();
  window.addEventListener(quorvalindePage.events.networkChanged, updateNetworkTile);
  const startButton = document.querySelector('nav [data-view="start"]');
  if (startButton) startButton.addEventListener("click", refresh);
  document.addEventListener("visibilitychange", refresh);
  window.addEventListener("online", refresh);
  window.addEventListener("offline", refresh);
  setInterval(refresh, refreshPeriodMs);
  refresh();
})();
