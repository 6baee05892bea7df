// Program updates on the page: the maker's manifest `/appz/latest.json` is checked at load,
// every 30 seconds while online and at each "online" event; a newer version is offered in the
// header notice and the settings panel "Last ned oppdatering"; the download (native
// `download_app_update`) shows its progress in a dialog, and the installation (native
// `install_downloaded_app_update`, after the page's state is saved) is asked for in a
// confirmation dialog. Both windows run it and check on their own.
// Publishes: quorvalindeUpdateCheckReady (on window; the first check). Offers its rules
// { parseVersion, isNewerVersion, acceptManifest, formatSizeMb, progressPercent, manifestByteLimit,
// manifestTimeoutMs } to quorvalindePage.offerRules, so they also load without the page.
(function () {
  "use strict";

  const manifestPath = "/appz/latest.json";
  const manifestByteLimit = 16384;
  const manifestTimeoutMs = 7000;
  const checkPeriodMs = 30000;
  const sizeMin = 64;
  const sizeMax = 536870912;
  const progressEvent = "app-update-download-progress";

  // "1.2", "v1.2.3": two or three numbers, each 0 or without leading zeros; [major, minor, patch].
  function parseVersion(text) {
    if (typeof text !== "string") return null;
    const match = /^v?(0|[1-9]\d*)\.(0|[1-9]\d*)(?:\.(0|[1-9]\d*))?$/.exec(text);
    if (!match) return null;
    const numbers = [match[1], match[2], match[3] === undefined ? "0" : match[3]].map(Number);
    return numbers.every(Number.isSafeInteger) ? numbers : null;
  }

  function isNewerVersion(candidate, running) {
    const a = parseVersion(candidate);
    const b = parseVersion(running);
    if (!a || !b) return false;
    for (let i = 0; i < 3; i += 1) {
      if (a[i] !== b[i]) return a[i] > b[i];
    }
    return false;
  }

  const fileNamePattern = /^Quorvalinde[A-Za-z0-9 ._()-]*-setup\.exe$/;

  // The manifest as a frozen offer when every rule holds for the web service's origin; else null.
  function acceptManifest(manifest, origin) {
    if (!manifest || typeof manifest !== "object" || Array.isArray(manifest)) return null;
    const { version, downloadUrl, sizeBytes, sha256 } = manifest;
    if (!parseVersion(version) || typeof downloadUrl !== "string") return null;
    if (!Number.isSafeInteger(sizeBytes) || sizeBytes < sizeMin || sizeBytes > sizeMax) return null;
    if (typeof sha256 !== "string" || !/^[0-9a-fA-F]{64}$/.test(sha256)) return null;
    let address;
    try {
      address = new URL(downloadUrl);
    } catch (_) {
      return null;
    }
    if (address.origin !== origin || address.username || address.password) return null;
    if (address.search || address.hash || downloadUrl.includes("?") || downloadUrl.includes("#")) return null;
    if (!address.pathname.startsWith("/appz/")) return null;
    let fileName;
    try {
      fileName = decodeURIComponent(address.pathname.slice("/appz/".length));
    } catch (_) {
      return null;
    }
    if (fileName.length > 180 || fileName.includes("..") || !fileNamePattern.test(fileName)) return null;
    return Object.freeze({ version, downloadUrl, sizeBytes, sha256 });
  }

  function formatSizeMb(bytes) {
    return `${(bytes / 1048576).toLocaleString("nb-NO", { maximumFractionDigits: 1 })} MB`;
  }

  // The percent a progress payload stands for, or null when it does not belong to this download.
  function progressPercent(payload, offeredSize) {
    if (!payload || typeof payload !== "object") return null;
    const received = Number(payload.received);
    const total = Number(payload.total);
    if (!Number.isSafeInteger(received) || received < 0 || total !== offeredSize || received > total) return null;
    return { received, total, percent: Math.min(99, Math.floor((received * 100) / total)) };
  }

  const offered = { parseVersion, isNewerVersion, acceptManifest, formatSizeMb, progressPercent, manifestByteLimit, manifestTimeoutMs };
  if (!quorvalindePage.offerRules("app-updates.js", offered)) return;

  const names = quorvalindePage.takes("app-updates.js", [
    "showOnlySettingsPanel", "placeSettingsEntry", "formatAppVersion", "quorvalindePersistSqliteState",
    "quorvalindeWebServiceOrigin",
  ]);
  const { element, textOf } = quorvalindePage;

  // --- the page's state ------------------------------------------------------------------------

  let checking = false;
  let downloading = false;
  let installing = false;
  let available = null;
  let readyPath = null;
  let revision = 0;

  const menu = document.querySelector(".settings-menu");
  const auditEntry = menu && menu.querySelector('[data-setting="audit"]');
  const card = document.querySelector(".settings-layout article.card");
  if (!auditEntry || !card) {
    window.quorvalindeUpdateCheckReady = Promise.resolve();
    return;
  }

  const origin = names.read("quorvalindeWebServiceOrigin");
  const host = new URL(origin).hostname;
  const desktop = window.quorvalindeDesktop;
  const hasVersionApi = Boolean(desktop && typeof desktop.getVersion === "function");
  const shownVersion = (version) => textOf(names.call("formatAppVersion", version));
  const offline = () => navigator.onLine === false;

  // --- markup ----------------------------------------------------------------------------------

  const entry = element("button", { type: "button", text: "Last ned oppdatering", "data-setting": "softwareUpdates" });
  const installedLine = element("p", { id: "installedUpdateVersion", className: "note", text: "Henter installert versjon …" });
  const statusLine = element("p", {
    id: "updateCheckStatus", className: "update-check-status", role: "status", "aria-live": "polite",
    text: "Ingen ny oppdatering tilgjengelig.",
  });
  const checkButton = element("button", { type: "button", id: "checkForUpdates", text: "Se etter oppdateringer" });
  const downloadButton = element("button", {
    type: "button", id: "updateDownload", className: "primary", text: "Last ned og installer", hidden: true,
  });
  const panel = element("div", { id: "softwareUpdates", className: "setting-panel hidden software-updates" }, [
    element("h3", { text: "Last ned oppdatering" }),
    element("p", { className: "note", text: `Appen sjekker ${host} for oppdateringer hvert 30. sekund når du er på nett.` }),
    installedLine,
    statusLine,
    element("div", { className: "software-update-actions" }, [checkButton, downloadButton]),
  ]);
  panel.hidden = true;
  panel.style.display = "none";
  names.call("placeSettingsEntry", entry, { before: auditEntry });
  card.append(panel);

  const noticeLabel = element("small", { className: "app-update-notice-version" });
  const noticeButton = element("button", { type: "button", className: "app-update-notice-button" }, [
    element("span", { text: "Ny oppdatering tilgjengelig" }), noticeLabel,
  ]);
  const notice = element("div", { id: "appUpdateNotice", className: "app-update-notice", role: "status", hidden: true }, [noticeButton]);
  const headerArea = element("div", { className: "app-update-area" }, [notice]);
  const versionTools = document.querySelector("header .version-tools");
  if (versionTools) versionTools.before(headerArea);
  else (document.querySelector("header") || document.body).append(headerArea);

  const confirmNo = element("button", { type: "button", className: "update-confirm-no", text: "Nei" });
  const confirmYes = element("button", { type: "button", className: "primary update-confirm-yes", text: "Ja" });
  const confirmText = element("p", {
    className: "update-confirm-text",
    text: "Oppdateringen er lastet ned og kontrollert. Quorvalinde lagrer stevnedata, tar en lokal sikkerhetskopi og starter på nytt etter installasjonen.",
  });
  const confirmation = element("dialog", {
    id: "updateConfirmation", className: "update-dialog", "aria-labelledby": "updateConfirmationTitle",
  }, [
    element("h3", { id: "updateConfirmationTitle", text: "Installere oppdateringen nå?" }),
    confirmText,
    element("div", { className: "update-dialog-actions" }, [confirmNo, confirmYes]),
  ]);

  const progressVersion = element("p", { className: "update-progress-version" });
  const progressState = element("span", { className: "update-progress-state", text: "Laster ned …" });
  const progressPercentText = element("span", { className: "update-progress-percent", text: "0 %" });
  const progressBar = element("progress", { className: "update-progress-bar", max: 100, value: 0, "aria-label": "Nedlastingsfremdrift" });
  const progressDetail = element("p", { className: "note update-progress-detail" });
  const closeButton = element("button", { type: "button", className: "update-progress-close", text: "Lukk", disabled: true });
  const installButton = element("button", { type: "button", className: "primary update-progress-install", text: "Installer", disabled: true });
  const progressDialog = element("dialog", {
    id: "updateProgressDialog", className: "update-dialog", "aria-labelledby": "updateProgressTitle",
  }, [
    element("h3", { id: "updateProgressTitle", text: "Laster ned oppdatering" }),
    progressVersion,
    element("div", { className: "update-progress-line" }, [progressState, progressPercentText]),
    progressBar,
    progressDetail,
    element("div", { className: "update-dialog-actions" }, [closeButton, installButton]),
  ]);
  document.body.append(confirmation, progressDialog);

  // --- views of the state ----------------------------------------------------------------------

  function resetToNeutral() {
    available = null;
    downloadButton.hidden = true;
    notice.hidden = true;
    statusLine.textContent = "Ingen ny oppdatering tilgjengelig.";
  }

  function showOffer(offer, running) {
    available = offer;
    const shown = shownVersion(offer.version);
    statusLine.textContent = `Ny versjon ${shown} er tilgjengelig. Du har ${shownVersion(running)}.`;
    noticeLabel.textContent = `Versjon ${shown} →`;
    downloadButton.hidden = false;
    downloadButton.disabled = false;
    notice.hidden = false;
  }

  function settleButtons() {
    checkButton.disabled = checking || downloading || installing || Boolean(readyPath);
    if (!readyPath && offline()) downloadButton.disabled = true;
  }

  function messageOf(failure) {
    if (typeof failure === "string") return failure;
    if (failure && typeof failure.message === "string" && failure.message) return failure.message;
    return textOf(failure);
  }

  // --- the check -------------------------------------------------------------------------------

  async function readVersion() {
    if (!hasVersionApi) return null;
    try {
      const version = await desktop.getVersion();
      return typeof version === "string" && version ? version : null;
    } catch (_) {
      return null;
    }
  }

  // The manifest's JSON, read without cache or credentials, cut off past the byte limit; null on
  // any failure.
  async function fetchManifest() {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), manifestTimeoutMs);
    try {
      const response = await fetch(origin + manifestPath, { cache: "no-store", credentials: "omit", signal: controller.signal });
      if (!response.ok || !response.body) return null;
      const reader = response.body.getReader();
      const pieces = [];
      let length = 0;
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        length += value.byteLength;
        if (length > manifestByteLimit) {
          reader.cancel().catch(() => {});
          return null;
        }
        pieces.push(value);
      }
      const bytes = new Uint8Array(length);
      let at = 0;
      for (const piece of pieces) {
        bytes.set(piece, at);
        at += piece.byteLength;
      }
      return JSON.parse(new TextDecoder().decode(bytes));
    } catch (_) {
      return null;
    } finally {
      clearTimeout(timer);
    }
  }

  async function checkUpdate(background) {
    if (checking || downloading || readyPath) return;
    checking = true;
    checkButton.disabled = true;
    revision += 1;
    const run = revision;
    let found = false;
    try {
      const running = await readVersion();
      installedLine.textContent = running ? `Installert versjon: ${shownVersion(running)}` : "Installert versjon vises i Windows-appen.";
      if (!running || offline()) return;
      if (!background) statusLine.textContent = "Kontrollerer oppdateringer …";
      const manifest = await fetchManifest();
      if (run !== revision || offline()) return;
      const offer = acceptManifest(manifest, origin);
      if (!offer || !isNewerVersion(offer.version, running)) return;
      showOffer(offer, running);
      found = true;
    } catch (_) {
      // A failed check is silent.
    } finally {
      if (run === revision && !found && !downloading && !readyPath) resetToNeutral();
      checking = false;
      settleButtons();
    }
  }

  // --- the download ----------------------------------------------------------------------------

  function showProgressDialog() {
    if (!progressDialog.open) progressDialog.showModal();
  }

  async function listenToProgress(offer) {
    if (!desktop || typeof desktop.listen !== "function") return null;
    try {
      return await desktop.listen(progressEvent, (message) => {
        if (!downloading) return;
        const step = progressPercent(message && message.payload, offer.sizeBytes);
        if (!step) return;
        progressBar.value = step.percent;
        progressPercentText.textContent = `${step.percent} %`;
        progressDetail.textContent = `${formatSizeMb(step.received)} av ${formatSizeMb(step.total)}`;
        if (step.received === step.total) progressState.textContent = "Kontrollerer filen …";
      });
    } catch (_) {
      return null;
    }
  }

  async function startDownload() {
    if (downloading || installing) return;
    if (readyPath) {
      showProgressDialog();
      return;
    }
    const offer = available;
    if (!offer) return;
    if (offline()) {
      resetToNeutral();
      settleButtons();
      return;
    }
    if (!quorvalindePage.hasDesktop()) {
      statusLine.textContent = "Lagringsdialogen er tilgjengelig i den oppdaterte Windows-appen.";
      return;
    }
    revision += 1;
    downloading = true;
    checkButton.disabled = true;
    downloadButton.disabled = true;
    const size = formatSizeMb(offer.sizeBytes);
    progressVersion.textContent = `Quorvalinde versjon ${shownVersion(offer.version)} lastes ned til denne PC-en.`;
    progressState.textContent = "Laster ned …";
    progressPercentText.textContent = "0 %";
    progressBar.value = 0;
    progressDetail.textContent = `0 MB av ${size}`;
    closeButton.disabled = true;
    installButton.disabled = true;
    showProgressDialog();
    statusLine.textContent = "Laster ned og kontrollerer oppdateringen …";
    const unlisten = await listenToProgress(offer);
    if (!unlisten) {
      progressBar.removeAttribute("value");
      progressPercentText.textContent = "";
      progressState.textContent = "Laster ned og kontrollerer filen …";
    }
    try {
      const path = await quorvalindePage.invoke("download_app_update", {
        downloadUrl: offer.downloadUrl, sha256: offer.sha256, sizeBytes: offer.sizeBytes,
      });
      readyPath = textOf(path);
      progressBar.value = 100;
      progressPercentText.textContent = "100 %";
      progressState.textContent = "Nedlastingen er fullført";
      progressDetail.textContent = `${size} av ${size} · kontrollert og klar til installasjon`;
      installButton.disabled = false;
      downloadButton.textContent = "Vis nedlastet oppdatering";
      downloadButton.disabled = false;
      statusLine.textContent = "Oppdateringen er lastet ned og kontrollert. Velg Installer når du er klar.";
    } catch (failure) {
      const detail = messageOf(failure);
      statusLine.textContent = `Kunne ikke laste ned oppdateringen: ${detail}`;
      progressState.textContent = "Nedlastingen feilet";
      progressDetail.textContent = detail;
      installButton.disabled = true;
      downloadButton.disabled = false;
    } finally {
      if (unlisten) Promise.resolve().then(unlisten).catch(() => {});
      downloading = false;
      closeButton.disabled = false;
      settleButtons();
    }
  }

  // --- the installation --------------------------------------------------------------------------

  function askToInstall() {
    return new Promise((resolve) => {
      const answer = (value) => {
        confirmYes.removeEventListener("click", onYes);
        confirmNo.removeEventListener("click", onNo);
        confirmation.removeEventListener("close", onClose);
        if (confirmation.open) confirmation.close();
        resolve(value);
      };
      const onYes = () => answer(true);
      const onNo = () => answer(false);
      const onClose = () => answer(false);
      confirmYes.addEventListener("click", onYes);
      confirmNo.addEventListener("click", onNo);
      confirmation.addEventListener("close", onClose);
      confirmation.showModal();
      confirmNo.focus();
    });
  }

  async function install() {
    if (!readyPath || downloading || installing) return;
    const path = readyPath;
    if (!(await askToInstall())) return;
    if (!readyPath || downloading || installing) return;
    installing = true;
    installButton.disabled = true;
    closeButton.disabled = true;
    progressState.textContent = "Lagrer og tar sikkerhetskopi …";
    statusLine.textContent = "Lagrer og tar sikkerhetskopi …";
    try {
      await names.call("quorvalindePersistSqliteState", { throwOnError: true });
      await quorvalindePage.invoke("install_downloaded_app_update", {});
    } catch (failure) {
      const detail = messageOf(failure);
      readyPath = null;
      downloadButton.textContent = "Last ned og installer";
      downloadButton.disabled = offline();
      progressState.textContent = "Kunne ikke starte installasjonen";
      const text = `${detail} Installasjonsfilen er lagret her: ${path}.`;
      progressDetail.textContent = text;
      statusLine.textContent = text;
    } finally {
      installing = false;
      closeButton.disabled = false;
      settleButtons();
    }
  }

  // --- controls, timers and events ---------------------------------------------------------------

  entry.addEventListener("click", () => {
    names.call("showOnlySettingsPanel", panel, entry);
    window.scrollTo(0, 0);
  });
  noticeButton.addEventListener("click", () => {
    const settingsView = document.querySelector('nav [data-view="settings"]');
    if (settingsView) settingsView.click();
    names.call("showOnlySettingsPanel", panel, entry);
    window.scrollTo(0, 0);
    downloadButton.focus();
  });
  checkButton.addEventListener("click", () => { checkUpdate(false); });
  downloadButton.addEventListener("click", () => { startDownload(); });
  installButton.addEventListener("click", () => { install(); });
  closeButton.addEventListener("click", () => {
    if (!downloading && !installing && progressDialog.open) progressDialog.close();
  });
  progressDialog.addEventListener("cancel", (event) => {
    if (downloading || installing) event.preventDefault();
  });

  if (hasVersionApi) {
    setInterval(() => { if (!offline()) checkUpdate(true); }, checkPeriodMs);
    window.addEventListener("online", () => { checkUpdate(true); });
  }
  window.addEventListener("offline", () => {
    revision += 1;
    notice.hidden = true;
    if (!downloading && !readyPath) resetToNeutral();
    if (!readyPath) downloadButton.disabled = true;
  });

  window.quorvalindeUpdateCheckReady = checkUpdate(true);
})();
