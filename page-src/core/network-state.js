// Network state: whether the NSF services of the web service can be used now. The health
// endpoint is probed at load, every 45 s and on the browser's online/offline events; after
// every evaluation the controls that need those services follow the flag, the registration
// view's notice says so and `quorvalinde-network-changed` is dispatched on window.
// Publishes: nsfServicesAvailable, updateNetworkFeatures, checkProgramConnection,
//   connectionStatus (the notice element), onlineServicesAvailable.
const networkStateNames = quorvalindePage.takes("core/network-state.js", [
  "nsfLookupRequest", "nsfAthleteImportAvailable", "stevneNsfEvents", "quorvalindeNsfClubFixtures",
  "quorvalindeWebServiceUrl",
]);

let onlineServicesAvailable = false;

const connectionStatus = document.createElement("div");
connectionStatus.className = "connection-status checking";
connectionStatus.textContent = "Kontrollerer internettforbindelse …";
(function placeConnectionNotice() {
  const intro = document.querySelector("#registration .intro");
  if (!intro) return;
  const row = document.createElement("div");
  row.className = "registration-info-row";
  intro.replaceWith(row);
  row.append(intro, connectionStatus);
})();

function nsfServicesAvailable() {
  return onlineServicesAvailable;
}

function updateNetworkFeatures() {
  const available = onlineServicesAvailable;

  const lookupButton = document.getElementById("nsfLookup");
  if (lookupButton) {
    const running = Boolean(networkStateNames.read("nsfLookupRequest"));
    const numberField = document.getElementById("eventIdInput");
    const typedNumber = numberField ? numberField.value.trim() : "";
    const nsfEvents = networkStateNames.read("stevneNsfEvents");
    const cachedLookup = nsfEvents && typeof nsfEvents.cached === "function" ? nsfEvents.cached(typedNumber) : null;
    lookupButton.disabled = running || (!available && !cachedLookup);
  }

  const athleteSearch = document.getElementById("nsfAthleteSearch");
  if (athleteSearch) {
    athleteSearch.disabled = !networkStateNames.call("nsfAthleteImportAvailable");
  }

  const clubSearch = document.getElementById("accountClubSearch");
  if (clubSearch) {
    clubSearch.disabled = !(available && Array.isArray(networkStateNames.read("quorvalindeNsfClubFixtures")));
  }

  const importButton = document.getElementById("importNsfAthlete");
  if (importButton) {
    const selection = document.querySelector(".nsf-import-selection");
    const athleteChosen = Boolean(selection && !selection.hidden && selection.childNodes.length > 0 &&
      selection.textContent.trim() !== "");
    importButton.disabled = !(available && athleteChosen);
  }
  watchNsfImportSelection();

  if (available) {
    connectionStatus.className = "connection-status online";
    connectionStatus.textContent = "Tilkoblet · Terminliste og nettjenester er tilgjengelige.";
  } else {
    connectionStatus.className = "connection-status offline";
    connectionStatus.textContent = "Offline-modus · Nettjenester er utilgjengelige.";
  }

  window.dispatchEvent(new Event(quorvalindePage.events.networkChanged));
}

// The NSF import's selection box is created by the athletes feature; it is watched from the
// first evaluation that finds it, so the import button follows the chosen athlete.
let watchedNsfImportSelection = null;
function watchNsfImportSelection() {
  const selection = document.querySelector(".nsf-import-selection");
  if (!selection || selection === watchedNsfImportSelection) return;
  watchedNsfImportSelection = selection;
  new MutationObserver(() => updateNetworkFeatures())
    .observe(selection, { childList: true, subtree: true, characterData: true });
}

const healthProbeTimeoutMs = 4500;
const healthProbePeriodMs = 45000;

async function checkProgramConnection() {
  if (!navigator.onLine) {
    onlineServicesAvailable = false;
    updateNetworkFeatures();
    return;
  }
  const health = await quorvalindePage.probe(networkStateNames.call("quorvalindeWebServiceUrl", "/api/health.php"),
    { timeoutMs: healthProbeTimeoutMs });
  onlineServicesAvailable = health.ok;
  updateNetworkFeatures();
}

// While the services cannot be reached, the NSF import button and Enter in the NSF number
// fields do nothing; these run in the capture phase, before the controls' own handlers.
document.addEventListener("click", (event) => {
  if (onlineServicesAvailable) return;
  const importButton = document.getElementById("importNsfAthlete");
  if (importButton && event.target instanceof Node && importButton.contains(event.target)) {
    event.preventDefault();
    event.stopImmediatePropagation();
  }
}, true);

document.addEventListener("keydown", (event) => {
  if (onlineServicesAvailable || event.key !== "Enter") return;
  const target = event.target;
  if (target && (target.id === "nsfAthleteLookup" || target.id === "accountClubId")) {
    event.preventDefault();
    event.stopImmediatePropagation();
  }
}, true);

window.addEventListener("online", () => { checkProgramConnection(); });
window.addEventListener("offline", () => { checkProgramConnection(); });
setInterval(() => { checkProgramConnection(); }, healthProbePeriodMs);
checkProgramConnection();
