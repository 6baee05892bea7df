// The online backup of the backup panel ("Nettbackup"): a login to the web service of its own
// (the token held in this page's memory only), the upload of a fresh complete copy of the
// database or of the file the user saved last, the list of the club's online backups, and the
// download of one, checked against its SHA-256 and saved where the user chooses for a later
// "Gjenopprett sikkerhetskopi" (an online backup is never restored directly). The service is
// probed every 30 seconds while logged in, and on focus and when the network comes and goes;
// only the newest probe sets the state. Replies that arrive after the login changed are dropped.
// Before a full local reset the same upload runs in a required mode that also rejects.
// Publishes: quorvalindeUploadResetBackup (on window).
(function () {
  "use strict";
  const names = quorvalindePage.takes("cloud-backup-client.js", [
    "backupPanel", "quorvalindeClubSession", "quorvalindeCreateCloudBackup", "quorvalindeWebService",
  ]);
  const { element, textOf, isPlainObject, lowerCase } = quorvalindePage;

  const onlineLimitBytes = 8388608;
  const probeTimeoutMs = 5000;
  const probePeriodMs = 30000;
  const uploadTimeoutMs = 90000;
  // Login, list and download wait as long as the service takes (the longest timer a page has).
  const noTimeLimitMs = 2147483647;
  // Pieces of a multiple of three bytes encode to base64 without padding inside the text.
  const base64PieceBytes = 32766;
  const fallbackFileName = "Quorvalinde-backup.db";
  const texts = {
    intro: "«Last opp nettbackup» lager en komplett sikkerhetskopi og laster den opp til innlogget nettbackupkonto. Opplasting skjer bare når du trykker på en opplastingsknapp. Du kan fortsatt lagre en lokal sikkerhetskopi og laste opp den lagrede kopien separat. Inntil ti nettbackuper på maksimalt 8 MB hver.",
    loggedOut: "Logg inn for å laste opp og hente nettbackuper.",
    online: "Tilkoblet nettbackup.",
    checking: "Kontrollerer tilkoblingen til nettbackup …",
    offline: "Ingen forbindelse til nettbackup. Opplasting er deaktivert. Du kan fortsatt lagre sikkerhetskopi lokalt.",
    helpOffline: "Opplasting krever forbindelse til nettbackup.",
    helpOnline: "Lag en komplett kopi og last opp til innlogget konto.",
    cancelled: "Lagringen ble avbrutt. Ingen fil ble lagret.",
  };

  // --- the row -------------------------------------------------------------------------------

  function button(id, text, className = "") {
    const node = element("button", { id, className, text });
    node.type = "button";
    return node;
  }

  function statusLine(id, className = "note") {
    return element("p", { id, className, role: "status" });
  }

  function labelled(text, input) {
    const label = element("label", { text });
    label.append(input);
    return label;
  }

  function buildRow() {
    const email = element("input", { name: "email", type: "email", required: true, autocomplete: "username" });
    const password = element("input", { name: "password", type: "password", required: true, autocomplete: "current-password" });
    const submit = element("button", { className: "primary", text: "Logg inn for nettbackup" });
    submit.type = "submit";
    const form = element("form", { id: "cloudBackupLogin", className: "cloud-backup-login" });
    form.append(labelled("E-postadresse", email), labelled("Passord", password), submit);

    const uploadSaved = button("uploadCloudBackup", "Last opp sikkerhetskopi", "primary");
    const uploadCurrent = button("uploadCurrentCloudBackup", "Last opp nettbackup", "primary");
    const refresh = button("refreshCloudBackups", "Oppdater nettlisten", "edit-draft");
    const logout = button("cloudBackupLogout", "Logg ut av nettbackup", "edit-draft");
    const actions = element("div", { id: "cloudBackupActions", className: "cloud-backup-actions" });
    actions.append(uploadCurrent, refresh, logout);

    const success = statusLine("cloudBackupSuccess", "cloud-backup-success");
    success.setAttribute("aria-live", "polite");

    const row = element("div", { className: "setting-row cloud-backup-row" });
    const parts = {
      row, form, email, password, submit, uploadSaved, uploadCurrent, refresh, logout, success,
      account: element("p", { id: "cloudBackupAccount", className: "cloud-backup-account" }),
      confirmation: statusLine("savedBackupConfirmation"),
      connectivity: statusLine("cloudBackupConnectivity"),
      status: statusLine("cloudBackupStatus"),
      list: element("ul", { id: "cloudBackupList", className: "backup-list cloud-backup-list" }),
    };
    row.append(
      element("h3", { text: "Nettbackup" }), element("p", { className: "id", text: texts.intro }),
      form, parts.account, parts.confirmation, uploadSaved, actions, parts.connectivity, success,
      parts.status, parts.list,
    );
    return parts;
  }

  // Row 5 of the panel: after the row of "Lagre sikkerhetskopi", before the automatic copies.
  function placeRow(row) {
    const panel = names.read("backupPanel");
    const exportRow = document.getElementById("exportLocalBackup")?.closest(".setting-row");
    if (exportRow && exportRow.parentNode) exportRow.after(row);
    else if (panel) panel.append(row);
  }

  const ui = buildRow();
  placeRow(ui.row);
  if (!document.getElementById("uploadCloudBackup") || !document.getElementById("refreshCloudBackups")
    || !document.getElementById("cloudBackupStatus") || !document.getElementById("cloudBackupList")) return;

  // --- state ---------------------------------------------------------------------------------

  let token = "";
  let accountEmail = "";
  let savedPath = "";
  let busy = false;
  let networkState = navigator.onLine === false ? "offline" : "checking";
  let networkRevision = 0;
  // Changes with every login and logout: a reply made for an earlier login is dropped.
  let loginRevision = 0;
  let runningProbe = null;

  const loggedIn = () => token !== "";
  const offline = () => navigator.onLine === false || networkState !== "online";
  const errorText = (failure) => (typeof failure === "string" ? failure : textOf(failure?.message ?? failure));
  const show = (text) => { ui.status.textContent = text; };
  const setHidden = (node, hidden) => { node.hidden = hidden; };

  function hideSuccess() {
    ui.success.textContent = "";
    setHidden(ui.success, true);
  }

  function updateActions() {
    const off = offline();
    for (const control of [ui.uploadSaved, ui.uploadCurrent, ui.refresh]) control.disabled = busy || off;
    ui.logout.disabled = busy;
    for (const id of ["exportLocalBackup", "importLocalBackup"]) {
      const control = document.getElementById(id);
      if (control) control.disabled = busy;
    }
    ui.connectivity.textContent = networkState === "online" && !off ? texts.online
      : networkState === "checking" && navigator.onLine !== false ? texts.checking : texts.offline;
    setHidden(ui.connectivity, !loggedIn());
    ui.uploadCurrent.dataset.helpText = off ? texts.helpOffline : texts.helpOnline;
  }

  function setNetworkState(state) {
    networkState = state;
    updateActions();
  }

  // --- the service -----------------------------------------------------------------------------

  function service() {
    return names.read("quorvalindeWebService");
  }

  function call(path, options = {}) {
    return service().request(path, {
      timeoutMs: noTimeLimitMs,
      failureText: (status) => `Serveren svarte med ${status}.`,
      ...options,
    });
  }

  async function probeNetwork() {
    networkRevision += 1;
    const revision = networkRevision;
    runningProbe?.abort();
    runningProbe = null;
    if (navigator.onLine === false) {
      setNetworkState("offline");
      return;
    }
    setNetworkState("checking");
    const controller = new AbortController();
    runningProbe = controller;
    let reachable = false;
    try {
      const reply = await service().request("/api/health.php", {
        timeoutMs: probeTimeoutMs, signal: controller.signal, credentials: "omit",
      });
      reachable = isPlainObject(reply.body) && reply.body.status === "ok";
    } catch (_) {
      reachable = false;
    }
    if (revision !== networkRevision) return;
    runningProbe = null;
    setNetworkState(reachable ? "online" : "offline");
  }

  // --- login and logout --------------------------------------------------------------------------

  async function login(event) {
    event.preventDefault();
    if (busy) return;
    ui.submit.disabled = true;
    hideSuccess();
    try {
      const reply = await call("/api/login.php", {
        method: "POST", credentials: "omit",
        body: { email: ui.email.value.trim(), password: ui.password.value },
      });
      const body = isPlainObject(reply.body) ? reply.body : {};
      if (typeof body.token !== "string" || body.token === "") throw new Error("Innloggingen manglet en gyldig økt.");
      const account = isPlainObject(body.account) ? body.account : {};
      token = body.token;
      accountEmail = textOf(account.email).trim() || ui.email.value.trim();
      loginRevision += 1;
      ui.account.textContent = `Nettbackupkonto: ${textOf(account.name)} (${accountEmail})`;
      ui.form.reset();
      setHidden(ui.form, true);
      setHidden(ui.logout, false);
      setHidden(ui.uploadCurrent, false);
      updateActions();
      await probeNetwork();
      if (loggedIn() && !offline()) await loadList();
    } catch (failure) {
      show(errorText(failure));
    } finally {
      ui.password.value = "";
      ui.submit.disabled = false;
    }
  }

  function logout() {
    if (busy) return;
    token = "";
    accountEmail = "";
    loginRevision += 1;
    ui.account.textContent = "";
    setHidden(ui.form, false);
    setHidden(ui.logout, true);
    setHidden(ui.uploadCurrent, true);
    hideSuccess();
    ui.list.replaceChildren();
    show("Logget ut av nettbackup.");
    updateActions();
  }

  // --- the list and the download ----------------------------------------------------------------

  const megabytes = (sizeBytes) => (Number(sizeBytes) / 1048576)
    .toLocaleString("nb-NO", { minimumFractionDigits: 2, maximumFractionDigits: 2 });

  async function loadList() {
    if (!loggedIn()) {
      show("Logg inn for å vise nettbackuper.");
      return;
    }
    const revision = loginRevision;
    try {
      const reply = await call("/api/backups.php", { session: { token } });
      if (revision !== loginRevision) return;
      const entries = isPlainObject(reply.body) && Array.isArray(reply.body.backups) ? reply.body.backups : [];
      ui.list.replaceChildren(...entries.map((entry) => listRow(isPlainObject(entry) ? entry : {}, revision)));
      show(`${entries.length} nettbackuper lagret. Sletting kan gjøres i brukerportalen.`);
    } catch (failure) {
      if (revision === loginRevision) show(errorText(failure));
    }
  }

  function listRow(entry, revision) {
    const row = element("li", { text: `${textOf(entry.filename)} · ${megabytes(entry.size_bytes)} MB ` });
    const download = button(undefined, "Last ned for gjenoppretting", "edit-draft");
    download.addEventListener("click", () => { downloadEntry(entry, download, revision); });
    row.append(download);
    return row;
  }

  async function sha256Hex(bytes) {
    const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
    return Array.from(digest, (byte) => byte.toString(16).padStart(2, "0")).join("");
  }

  function base64Of(bytes) {
    const pieces = [];
    for (let start = 0; start < bytes.length; start += base64PieceBytes) {
      const piece = bytes.subarray(start, start + base64PieceBytes);
      let binary = "";
      for (let index = 0; index < piece.length; index += 1) binary += String.fromCharCode(piece[index]);
      pieces.push(btoa(binary));
    }
    return pieces.join("");
  }

  function bytesOf(base64) {
    let binary;
    try {
      binary = atob(base64);
    } catch (_) {
      throw new Error("Sikkerhetskopien kunne ikke leses.");
    }
    const bytes = new Uint8Array(binary.length);
    for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
    return bytes;
  }

  // Without the desktop program the bytes go to the browser: its save picker where it has one,
  // else a plain download.
  async function saveInBrowser(bytes, filename) {
    const blob = new Blob([bytes], { type: "application/octet-stream" });
    if (typeof window.showSaveFilePicker === "function") {
      const handle = await window.showSaveFilePicker({
        suggestedName: filename,
        types: [{ description: "Quorvalinde-backup", accept: { "application/octet-stream": [".db"] } }],
      });
      const writable = await handle.createWritable();
      await writable.write(blob);
      await writable.close();
      return `Sikkerhetskopien er lagret som ${textOf(handle.name)}. Databasen er ikke gjenopprettet eller endret.`;
    }
    const address = URL.createObjectURL(blob);
    const link = element("a", { href: address, download: filename });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(address), 60000);
    return "Nedlasting er sendt til nettleseren. I desktop-utgaven velger du lagringssted i et eget vindu.";
  }

  async function downloadEntry(entry, control, revision) {
    if (busy || revision !== loginRevision) return;
    busy = true;
    control.disabled = true;
    updateActions();
    const filename = textOf(entry.filename);
    try {
      const id = Number(entry.id);
      if (!Number.isSafeInteger(id)) throw new Error("Nettbackupen mangler en gyldig id.");
      const reply = await call("/api/backups.php", { query: { id }, session: { token }, readBytes: true });
      const bytes = reply.body instanceof Uint8Array ? reply.body : new Uint8Array(0);
      if ((await sha256Hex(bytes)) !== textOf(entry.sha256)) throw new Error("Kontrollsummen stemmer ikke. Nedlasting stoppet.");
      if (revision !== loginRevision) return;
      if (!quorvalindePage.hasDesktop()) {
        show(await saveInBrowser(bytes, filename));
        return;
      }
      show("Velg hvor du vil lagre sikkerhetskopien …");
      const path = await quorvalindePage.invoke("save_downloaded_backup", {
        filename, dataBase64: base64Of(bytes), sha256: textOf(entry.sha256),
      });
      if (path === null || path === undefined) show(texts.cancelled);
      else show(`Sikkerhetskopien er lagret: ${path}. Velg «Gjenopprett sikkerhetskopi» over og åpne denne filen når du vil gjenopprette. Dagens database er ikke endret.`);
    } catch (failure) {
      if (revision !== loginRevision) return;
      show(failure?.name === "AbortError" ? texts.cancelled : errorText(failure));
    } finally {
      busy = false;
      control.disabled = false;
      updateActions();
    }
  }

  // --- the upload --------------------------------------------------------------------------------

  function sameEmail(left, right) {
    return lowerCase(textOf(left).trim()) === lowerCase(textOf(right).trim());
  }

  function refusalBeforeUpload(fresh, required) {
    if (busy) return "En annen sikkerhetskopiering pågår. Vent til den er ferdig.";
    if (!loggedIn()) return "Logg inn for nettbackup først.";
    if (required) {
      const session = names.read("quorvalindeClubSession")?.get?.();
      if (!session || !sameEmail(session.email, accountEmail)) {
        return "Logg inn på nettbackup med samme e-postadresse som klubbkontoen før nullstilling.";
      }
    }
    if (offline()) return "Ingen forbindelse til nettbackup. Lagre sikkerhetskopien lokalt, eller vent til forbindelsen er tilbake.";
    if (!fresh && !savedPath) return "Lagre sikkerhetskopien først.";
    return "";
  }

  async function takeCopy(fresh) {
    if (fresh) {
      show("Lager en komplett sikkerhetskopi …");
      const copy = await names.call("quorvalindeCreateCloudBackup");
      if (!isPlainObject(copy) || !copy.path || typeof copy.dataBase64 !== "string") {
        throw new Error("Kunne ikke hente en komplett sikkerhetskopi. Oppdater desktop-utgaven.");
      }
      return { base64: copy.dataBase64, filename: textOf(copy.filename) || fallbackFileName, localPath: textOf(copy.path) };
    }
    show("Henter den lagrede sikkerhetskopien …");
    const localPath = savedPath;
    const pending = quorvalindePage.invoke("read_saved_backup_for_upload", {});
    if (!pending) throw new Error("Henting av den lagrede filen krever desktop-utgaven.");
    return { base64: await pending, filename: fallbackFileName, localPath };
  }

  async function sendBackup(fresh, { required = false } = {}) {
    // A refusal before anything is copied is shown, and in the required mode also rejected.
    const refusal = refusalBeforeUpload(fresh, required);
    if (refusal) {
      show(refusal);
      if (required) throw new Error(refusal);
      return undefined;
    }
    const usedToken = token;
    const usedEmail = accountEmail;
    const revision = loginRevision;
    // The saved export's path is known from the start; a fresh copy's once the program made it.
    let localPath = fresh ? "" : savedPath;
    busy = true;
    hideSuccess();
    updateActions();
    try {
      const copy = await takeCopy(fresh);
      localPath = copy.localPath;
      const bytes = bytesOf(textOf(copy.base64));
      if (bytes.length > onlineLimitBytes) throw new Error("Sikkerhetskopien er større enn nettgrensen på 8 MB.");
      if (revision !== loginRevision) throw new Error("Nettbackupkontoen er endret. Logg inn på nytt før opplasting.");
      if (offline()) throw new Error("Nettforbindelsen ble brutt før opplasting.");
      show(`Laster opp sikkerhetskopien til ${usedEmail} …`);
      const form = new FormData();
      form.append("backup", new Blob([bytes], { type: "application/octet-stream" }), copy.filename);
      form.append("upload_source", fresh ? "desktop_snapshot" : "manual");
      const reply = await call("/api/backups.php", {
        method: "POST", form, session: { token: usedToken }, timeoutMs: uploadTimeoutMs,
        timeoutText: "Opplastingen tok for lang tid. Kontroller nettforbindelsen.",
      });
      if (!isPlainObject(reply.body) || reply.body.ok !== true) {
        throw new Error("Serveren bekreftet ikke at sikkerhetskopien ble lagret.");
      }
      if (!fresh) {
        savedPath = "";
        setHidden(ui.uploadSaved, true);
        ui.confirmation.textContent = "";
      }
      ui.success.textContent = `Nettbackup fullført. En komplett sikkerhetskopi er lastet opp til ${usedEmail} og er tilgjengelig i brukerportalen og administratorens backupoversikt.`;
      setHidden(ui.success, false);
      busy = false;
      updateActions();
      await loadList();
      return { email: usedEmail, filename: copy.filename };
    } catch (failure) {
      const message = errorText(failure);
      show(`Kunne ikke fullføre nettbackup: ${message}${localPath ? ` Lokal kopi er beholdt: ${localPath}` : ""}`);
      if (required) throw failure instanceof Error ? failure : new Error(message);
      return undefined;
    } finally {
      busy = false;
      if (navigator.onLine === false) networkState = "offline";
      updateActions();
    }
  }

  // --- the exports of this page --------------------------------------------------------------------

  window.addEventListener(quorvalindePage.events.backupSaving, () => {
    savedPath = "";
    setHidden(ui.uploadSaved, true);
    ui.confirmation.textContent = "";
    hideSuccess();
  });
  window.addEventListener(quorvalindePage.events.backupSaved, (event) => {
    savedPath = textOf(event.detail?.path);
    ui.confirmation.textContent = `Sikkerhetskopien er laget og lagret: ${savedPath}. Du kan nå velge å laste den opp.`;
    setHidden(ui.uploadSaved, false);
    updateActions();
  });

  // --- network triggers --------------------------------------------------------------------------

  window.addEventListener("online", () => { probeNetwork(); });
  window.addEventListener("offline", () => {
    networkRevision += 1;
    runningProbe?.abort();
    runningProbe = null;
    setNetworkState("offline");
  });
  window.addEventListener("focus", () => {
    if (loggedIn() && !busy) probeNetwork();
  });
  setInterval(() => {
    if (loggedIn() && !busy && document.visibilityState === "visible") probeNetwork();
  }, probePeriodMs);

  // --- controls ----------------------------------------------------------------------------------

  ui.form.addEventListener("submit", (event) => { login(event); });
  ui.logout.addEventListener("click", logout);
  ui.refresh.addEventListener("click", () => { if (!busy) loadList(); });
  ui.uploadCurrent.addEventListener("click", () => { sendBackup(true); });
  ui.uploadSaved.addEventListener("click", () => { sendBackup(false); });

  setHidden(ui.uploadSaved, true);
  setHidden(ui.uploadCurrent, true);
  setHidden(ui.logout, true);
  hideSuccess();
  show(texts.loggedOut);
  updateActions();

  window.quorvalindeUploadResetBackup = () => sendBackup(true, { required: true });
})();
