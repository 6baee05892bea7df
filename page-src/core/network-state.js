// Network state: whether the NSF services of the web service can be used now. The health
// endpoint is probed at load, every 45 s and on the browser's online/offline events; after
// every evaluation the controls that need those services follow the flag, the registration
// view's notice says so and `quorvalinde-network-changed` is dispatched on window.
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

// Reads a page global that a later feature script declares; absent (or not yet initialised)
// counts as the given fallback.
function readNetworkDependency(read, fallback) {
  try {
    return read();
  } catch (_) {
    return fallback;
  }
}

function updateNetworkFeatures() {
  const available = onlineServicesAvailable;

  const lookupButton = document.getElementById("nsfLookup");
  if (lookupButton) {
    const running = readNetworkDependency(() => Boolean(nsfLookupRequest), false);
    const numberField = document.getElementById("eventIdInput");
    const typedNumber = numberField ? numberField.value.trim() : "";
    const cachedLookup = window.stevneNsfEvents && typeof stevneNsfEvents.cached === "function"
      ? stevneNsfEvents.cached(typedNumber) : null;
    lookupButton.disabled = running || (!available && !cachedLookup);
  }

  const athleteSearch = document.getElementById("nsfAthleteSearch");
  if (athleteSearch) {
    athleteSearch.disabled = !readNetworkDependency(() => Boolean(nsfAthleteImportAvailable()), false);
  }

  const clubSearch = document.getElementById("accountClubSearch");
  if (clubSearch) {
    clubSearch.disabled = !(available && Array.isArray(window.quorvalindeNsfClubFixtures));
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

  window.dispatchEvent(new Event("quorvalinde-network-changed"));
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
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), healthProbeTimeoutMs);
  try {
    const response = await fetch(quorvalindeWebServiceUrl("/api/health.php"), {
      cache: "no-store",
      signal: controller.signal,
    });
    onlineServicesAvailable = response.ok;
  } catch (_) {
    onlineServicesAvailable = false;
  } finally {
    clearTimeout(timer);
  }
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
