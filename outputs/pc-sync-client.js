// Sharing club data between PCs, the network side: the section "Del klubbdata mellom PC-er" of
// the settings panel "Synkronisering". It connects this PC to the club's shared register on the
// web service (after a preview of the differences), pulls new shared records and pushes local
// changes automatically while the program is open, shows the records that need the user's choice
// (conflicts) and settles them, and lets the club choose its primary PC. Every request is signed
// by the program (`sign_pc_sync_request`) and carries the club session's token; the merge and
// the local writes are the PC-sync model's and storage's. One piece of work runs at a time, and
// every request checks before and after each await that the session and the local database are
// still those it started with. Text from other PCs and from the service is set as text.
// Publishes: stevnePcSyncRole (on window): "primary", "secondary" or null; fires
//   quorvalinde-pc-role-changed on window when the known roles change.
(function () {
  "use strict";
  const names = quorvalindePage.takes("pc-sync-client.js", [
    "stevnePcSyncModel", "stevnePcSyncStorage", "quorvalindeClubSession", "quorvalindeStateReady", "quorvalindeWebService",
  ]);
  const { events, element, isPlainObject, textOf } = quorvalindePage;

  const pollMs = 3000;
  const hiddenPollMs = 15000;
  const pushDelayMs = 250;
  const roleRefreshMs = 10000;
  const batchChanges = 30;
  const batchBytes = 1500000;
  const retryBaseMs = 3000;
  const retryMaxMs = 60000;
  const requestTimeoutMs = 20000;

  const texts = Object.freeze({
    desktopOnly: "Tilgjengelig i skrivebordsappen.",
    changedSession: "Klubbøkten eller den lokale databasen er endret.",
    unavailable: "PC-synkronisering er utilgjengelig på serveren.",
    changedMeanwhile: "Delte data har endret seg. Åpne forhåndsvisningen på nytt.",
    cancelled: "Tilkoblingen ble avbrutt.",
    synced: "Klubbdata er synkronisert.",
    failed: "Synkronisering feilet.",
    running: "Synkroniserer …",
    offline: "Frakoblet. Endringene blir på denne PC-en til forbindelsen er tilbake.",
    signIn: "Logg inn på nett med klubbkontoen under Konto.",
    paused: "Synkronisering er satt på pause på denne PC-en.",
    automatic: "Automatisk synkronisering er aktivert.",
    notConnected: "Forhåndsvis forskjellene før du kobler til.",
    previewButton: "Forhåndsvis tilkobling",
    resumeButton: "Fortsett synkronisering",
    syncButton: "Synkroniser nå",
    connectButton: "Koble til og synkroniser",
    introShared: "Koble til klubbens delte data. Oppføringer med ulike versjoner kan avklares etter tilkobling.",
    introEmpty: "Denne PC-en oppretter klubbens delte register med de lokale oppføringene.",
    roleSaving: "Lagrer PC-rolle …",
    roleSignIn: "Koble til og logg inn med klubbkontoen for å velge PC-rolle.",
    roleFetching: "Henter godkjente PC-er …",
    roleChoose: "Ingen PC er valgt som primær for klubben ennå. Velg hvilken PC som skal være primær.",
    rolePrimary: "Denne PC-en er primær.",
    roleServerOld: "Serveren må oppdateres før PC-rollen kan velges.",
  });
  const kindLabels = Object.freeze({ athletes: "Utøver", events: "Stevne", registrations: "Påmelding", results: "Resultat" });
  const reasonTexts = Object.freeze({
    changed: "Oppføringen er endret begge steder.",
    seat: "Skiven er allerede tildelt en annen utøver.",
    duplicate_result: "Det finnes allerede et ferdig resultat for denne påmeldingen.",
    duplicate_start: "Utøveren har allerede en plass i dette startlaget.",
    missing_event: "Stevnet mangler i det delte registeret.",
    event_in_use: "Stevnet har fortsatt påmeldinger eller resultater i det delte registeret.",
  });
  const fieldLabels = Object.freeze({
    externalName: "Eksternt navn", internalName: "Internt navn", firstName: "Fornavn", lastName: "Etternavn",
    startGroup: "Startlag", startPlace: "Skive", total: "Poeng", exercise: "Øvelse", place: "Sted", date: "Dato",
    time: "Klokkeslett", club: "Klubb", rounds: "Resultatverdier",
  });

  // ---- state ------------------------------------------------------------------------------

  let stateReady = false;
  let busy = false;
  let message = "";
  let failures = 0;
  let retryAt = 0;
  let timer = null;
  let timerAt = 0;
  let preview = null;       // { workspace, revision, cursor, records } while the preview shows
  let roles = null;         // { devices, primaryDeviceId, currentDeviceId, workspace } once known
  let rolesText = null;     // the JSON text of `roles`, to tell a change
  let roleMessage = null;   // { text, session } of the last role failure
  let roleSaving = null;    // the marker of the role save under way
  let roleEpoch = 0;        // counts role changes started (session changes, role saves)

  function stevnePcSyncRole() {
    if (!roles || !roles.primaryDeviceId) return null;
    return roles.primaryDeviceId === roles.currentDeviceId ? "primary" : "secondary";
  }
  window.stevnePcSyncRole = stevnePcSyncRole;

  const panel = document.getElementById("pcSyncPanel");
  const model = names.read("stevnePcSyncModel");
  const storage = names.read("stevnePcSyncStorage");
  if (!panel || !model || !storage) return;

  // ---- markup -----------------------------------------------------------------------------

  const ui = {
    start: element("button", { type: "button", id: "pcSyncStart", className: "primary", text: texts.previewButton }),
    pause: element("button", { type: "button", id: "pcSyncPause", className: "edit-draft", text: "Sett på pause", hidden: true }),
    status: element("p", { id: "pcSyncStatus", className: "note", role: "status" }),
    review: element("div", { id: "pcSyncReview", className: "pc-sync-review", hidden: true }),
    conflicts: element("div", { id: "pcSyncConflicts", className: "pc-sync-conflicts" }),
    roleStatus: element("p", { id: "pcRoleStatus", className: "note", role: "status" }),
    roleForm: element("form", { id: "pcRoleForm", className: "pc-role-form", hidden: true }),
    primary: element("select", { id: "pcPrimaryDevice" }),
    roleSave: element("button", { type: "submit", id: "pcRoleSave", text: "Lagre PC-rolle" }),
    devices: element("ul", { id: "pcRoleDevices", className: "pc-role-devices" }),
  };
  const actions = element("div", { className: "detail-actions" }, [ui.start, ui.pause]);
  const primaryLabel = element("label", { htmlFor: "pcPrimaryDevice", text: "Primær-PC" });
  ui.roleForm.append(primaryLabel, ui.primary, ui.roleSave);
  const rolesSection = element("section", { className: "pc-role-section" }, [
    element("h4", { text: "Primær og sekundær PC" }), ui.roleStatus, ui.roleForm, ui.devices,
  ]);
  panel.replaceChildren(
    element("h3", { text: "Del klubbdata mellom PC-er" }),
    element("p", {
      className: "intro",
      text: "Klubbens godkjente PC-er sender endringene sine automatisk når de lagres, og henter endringene fra de andre PC-ene fortløpende mens programmet er åpent.",
    }),
    actions, ui.status, ui.review, ui.conflicts, rolesSection,
  );

  // ---- conditions ---------------------------------------------------------------------------

  const clubSession = () => {
    const owner = names.read("quorvalindeClubSession");
    return owner && typeof owner.get === "function" ? owner.get() : null;
  };
  const onlineWithToken = (session) => Boolean(session && session.online === true && session.token);
  const isOnline = () => navigator.onLine !== false;
  const hasDesktop = () => quorvalindePage.hasDesktop();
  const available = () => hasDesktop() && onlineWithToken(clubSession()) && isOnline();
  const panelVisible = () => panel.isConnected && panel.getClientRects().length > 0;
  const connected = () => isPlainObject(storage.meta());
  const errorText = (error) => textOf(error && typeof error === "object" ? error.message : error).trim();
  const nowText = () => new Date().toISOString();

  // ---- requests -----------------------------------------------------------------------------

  function requireSame(session) {
    if (!storage.ready() || clubSession() !== session) throw new Error(texts.changedSession);
  }

  function makeNonce() {
    const bytes = new Uint8Array(16);
    crypto.getRandomValues(bytes);
    return [...bytes].map((byte) => byte.toString(16).padStart(2, "0")).join("");
  }

  // Sends one action for `session` and answers the parsed answer. `roleSave` marks the
  // request of a role save, whose roles are shown although a save runs.
  async function send(session, action, { roleSave = false } = {}) {
    const epoch = roleEpoch;
    requireSame(session);
    const payload = JSON.stringify(action);
    const timestamp = Math.floor(Date.now() / 1000);
    const nonce = makeNonce();
    const call = quorvalindePage.invoke("sign_pc_sync_request", { timestamp, nonce, payload });
    if (!call) throw new Error(texts.desktopOnly);
    const signed = await call;
    requireSame(session);
    const service = names.read("quorvalindeWebService");
    const answer = await service.request("/api/pc-sync.php", {
      method: "POST",
      session,
      body: { fingerprint: signed.fingerprint, signature: signed.signature, timestamp, nonce, payload },
      timeoutMs: requestTimeoutMs,
      credentials: "omit",
      redirect: "error",
      failureText: () => texts.unavailable,
    });
    requireSame(session);
    const body = isPlainObject(answer.body) ? answer.body : {};
    if (isPlainObject(body.pcRoles) && epoch === roleEpoch && (!roleSaving || roleSave)) {
      showRoles(body.pcRoles, textOf(body.workspace) || textOf(action.workspace));
    }
    return body;
  }

  const unavailable = () => new Error(texts.unavailable);

  async function askStatus(session, includeRoles = false) {
    const body = await send(session, includeRoles ? { action: "status", includeRoles: true } : { action: "status" });
    if (typeof body.workspace !== "string" || body.workspace === "" || !Number.isFinite(body.revision)) throw unavailable();
    return body;
  }

  // Pulls the records after revision `after`, page by page, handing each page and its last
  // revision to `apply`; answers the last revision pulled.
  async function pull(session, workspace, after, apply, withRoles) {
    let first = true;
    let cursor = after;
    for (;;) {
      const body = await send(session, { action: "pull", workspace, after: cursor, includeRoles: first && withRoles });
      first = false;
      if (!Array.isArray(body.records)) throw unavailable();
      if (!body.records.length) return cursor;
      const last = body.records[body.records.length - 1];
      const revision = isPlainObject(last) && Number.isFinite(last.revision) ? last.revision : NaN;
      // A page that does not move the cursor on would be asked for again and again.
      if (!(revision > cursor)) throw unavailable();
      cursor = revision;
      await apply(body.records, cursor);
      requireSame(session);
      if (body.more !== true) return cursor;
    }
  }

  // ---- pending changes ----------------------------------------------------------------------

  let pendingMemo = { meta: null, entries: null, changes: [] };
  function pendingChanges() {
    const meta = storage.meta();
    if (!isPlainObject(meta)) return [];
    const entries = storage.savedEntries() || model.collect(storage.snapshot());
    if (pendingMemo.meta !== meta || pendingMemo.entries !== entries) {
      pendingMemo = { meta, entries, changes: model.pending(meta, entries) };
    }
    return pendingMemo.changes;
  }

  const encoder = new TextEncoder();
  // The front of the pending changes that one push takes: at most 30 changes and 1,500,000
  // bytes of change JSON, the first change always.
  function takeBatch(changes) {
    const batch = [changes[0]];
    let bytes = encoder.encode(JSON.stringify(changes[0])).length;
    for (let index = 1; index < changes.length && batch.length < batchChanges; index += 1) {
      const size = encoder.encode(JSON.stringify(changes[index])).length;
      if (bytes + size > batchBytes) break;
      bytes += size;
      batch.push(changes[index]);
    }
    return batch;
  }

  // ---- the work -------------------------------------------------------------------------------

  const recordsByRevision = (records) => records.slice().sort((a, b) => (a.revision || 0) - (b.revision || 0));

  async function synchronise(session) {
    const meta = storage.meta();
    if (!isPlainObject(meta) || meta.paused === true || !onlineWithToken(session) || !isOnline()) return;
    await pull(session, meta.workspace, Number.isFinite(meta.cursor) ? meta.cursor : 0, (records, last) => storage.commit((step, entries) => {
      step.cursor = last;
      step.lastSync = nowText();
      return { meta: step, operations: model.receive(step, entries, records, false, storage.isEditing) };
    }), panelVisible());

    const held = storage.meta();
    const deferred = isPlainObject(held && held.deferred) ? Object.values(held.deferred) : [];
    if (deferred.some((record) => !storage.isEditing(record))) {
      await storage.commit((step, entries) => ({
        meta: step,
        operations: model.receive(step, entries, recordsByRevision(Object.values(step.deferred || {})), false, storage.isEditing),
      }));
      requireSame(session);
    }

    while (storage.ready()) {
      const changes = pendingChanges();
      if (!changes.length) break;
      const batch = takeBatch(changes);
      const body = await send(session, { action: "push", workspace: storage.meta().workspace, changes: batch });
      const accepted = Array.isArray(body.accepted) ? body.accepted : null;
      const conflicts = Array.isArray(body.conflicts) ? body.conflicts : null;
      if (!accepted && !conflicts) throw unavailable();
      // An answer that settles none of the changes sent would have them sent again forever.
      const sent = new Set(batch.map((change) => model.keyOf(change)));
      const answered = [...(accepted || []), ...(conflicts || [])]
        .some((item) => isPlainObject(item) && sent.has(model.keyOf(item)));
      if (!answered) throw unavailable();
      await storage.commit((step) => {
        model.acknowledge(step, accepted || [], conflicts || []);
        step.lastSync = nowText();
        return { meta: step };
      });
      requireSame(session);
    }
    const after = storage.meta();
    if (isPlainObject(after) && !after.lastSync) {
      await storage.commit((step) => {
        step.lastSync = nowText();
        return { meta: step };
      });
    }
    message = texts.synced;
  }

  async function openPreview(session) {
    const status = await askStatus(session);
    const records = [];
    const cursor = await pull(session, status.workspace, 0, async (page) => { records.push(...page); }, false);
    preview = { workspace: status.workspace, revision: status.revision, cursor, records };
  }

  const clubNameOf = (session) => textOf(session.clubName) || textOf(isPlainObject(session.club) ? session.club.name : "");

  async function connect(session) {
    const held = preview;
    if (!held) return;
    const status = await askStatus(session);
    if (status.workspace !== held.workspace || status.revision !== held.revision || status.revision !== held.cursor) {
      preview = null;
      throw new Error(texts.changedMeanwhile);
    }
    await storage.commit((_, entries) => {
      const { local } = model.review(entries, held.records);
      const club = clubNameOf(session);
      const question = `Koble denne PC-en til det delte registeret${club ? ` for ${club}` : ""}? `
        + `${local} lokale oppføringer blir tilgjengelige for klubbens godkjente PC-er.`;
      if (!window.confirm(question)) throw new Error(texts.cancelled);
      const meta = model.create(held.workspace);
      meta.cursor = held.cursor;
      return { meta, operations: model.receive(meta, entries, held.records, true) };
    });
    requireSame(session);
    preview = null;
    await synchronise(session);
  }

  // A record's data with the seat members left out, as canonical JSON.
  function withoutSeat(entry) {
    const record = JSON.parse(entry.data);
    delete record.startGroup;
    delete record.startPlace;
    delete record.startAssignedAt;
    return model.canonicalJson(record);
  }

  function sharedOf(item) {
    return isPlainObject(item) ? {
      kind: textOf(item.kind), id: textOf(item.id), data: typeof item.data === "string" ? item.data : null,
      revision: Number.isFinite(item.revision) ? item.revision : 0,
      ...(item.writer !== undefined && item.writer !== null ? { writer: textOf(item.writer) } : {}),
    } : null;
  }

  async function settle(session, key, choice) {
    await storage.commit((meta, entries) => {
      const conflict = isPlainObject(meta.conflicts) ? meta.conflicts[key] : undefined;
      if (!conflict) return { meta };
      delete meta.conflicts[key];
      const [kind, id] = JSON.parse(key);
      const base = isPlainObject(meta.baseline) ? meta.baseline[key] : undefined;
      const shared = base ? sharedOf(base) : { kind, id, data: null, revision: 0 };
      const local = entries.get(key);
      const occupant = sharedOf(conflict.occupant);
      if (conflict.reason === "duplicate_result" && occupant && occupant.id !== id) {
        const occupantKey = model.keyOf(occupant);
        if (!isPlainObject(meta.baseline)) meta.baseline = {};
        if (!meta.baseline[occupantKey]) meta.baseline[occupantKey] = occupant;
        const operations = [{ kind, id, data: null }];
        if (choice === "shared") operations.push(occupant);
        else if (choice === "local" && local) {
          const record = JSON.parse(local.data);
          record[model.idKeys[occupant.kind]] = occupant.id;
          operations.push({ kind: occupant.kind, id: occupant.id, data: model.canonicalJson(record) });
        }
        return { meta, operations };
      }
      if (choice === "shared") return { meta, operations: [shared] };
      if (choice === "unassign" && local) return { meta, operations: [{ kind, id, data: withoutSeat(local) }] };
      return { meta };
    });
    requireSame(session);
    await synchronise(session);
  }

  // Runs one piece of work for the current session; `background` work counts its failures and
  // waits longer after each before the next try.
  async function run(work, { background = false } = {}) {
    if (busy || !storage.ready()) return;
    busy = true;
    message = "";
    const session = clubSession();
    if (!background) draw();
    try {
      await work(session);
      failures = 0;
      retryAt = 0;
    } catch (error) {
      // A session that changed meanwhile has reset the client; its text no longer applies.
      if (clubSession() === session) message = errorText(error) || texts.failed;
      if (background) {
        failures += 1;
        retryAt = Date.now() + Math.min(retryMaxMs, retryBaseMs * 2 ** Math.min(failures, 5));
      }
    } finally {
      busy = false;
    }
    if (!background || panelVisible()) draw();
    const meta = storage.meta();
    if (isPlainObject(meta) && meta.paused !== true) schedule(document.hidden ? hiddenPollMs : pollMs);
  }

  // ---- scheduling -----------------------------------------------------------------------------

  function schedule(delay) {
    if (!stateReady) return;
    const at = Math.max(Date.now() + delay, retryAt);
    if (timer !== null && timerAt <= at) return;
    if (timer !== null) clearTimeout(timer);
    timerAt = at;
    timer = setTimeout(fire, Math.max(0, at - Date.now()));
  }

  function fire() {
    timer = null;
    if (busy || !storage.ready()) {
      schedule(pollMs);
      return;
    }
    const meta = storage.meta();
    const session = clubSession();
    if (isPlainObject(meta) && meta.paused !== true && onlineWithToken(session) && isOnline()) {
      run(synchronise, { background: true });
      return;
    }
    if (panelVisible()) {
      draw();
      if (onlineWithToken(session)) {
        refreshRoles();
        schedule(roleRefreshMs);
      }
    }
  }

  // ---- roles ----------------------------------------------------------------------------------

  function showRoles(pcRoles, workspace) {
    const devices = (Array.isArray(pcRoles.devices) ? pcRoles.devices : [])
      .filter(isPlainObject).map((device) => ({ id: textOf(device.id), name: textOf(device.name) }))
      .filter((device) => device.id !== "");
    const next = {
      devices,
      primaryDeviceId: textOf(pcRoles.primaryDeviceId),
      currentDeviceId: textOf(pcRoles.currentDeviceId),
      workspace: workspace || (roles ? roles.workspace : ""),
    };
    const nextText = JSON.stringify(next);
    if (nextText === rolesText) return;
    const primaryChanged = !roles || roles.primaryDeviceId !== next.primaryDeviceId;
    roles = next;
    rolesText = nextText;
    roleMessage = null;
    fillRoleChoice(primaryChanged);
    window.dispatchEvent(new Event(events.pcRoleChanged));
    drawRoles();
  }

  function forgetRoles() {
    const known = roles !== null;
    roles = null;
    rolesText = null;
    roleMessage = null;
    ui.primary.replaceChildren();
    if (known) window.dispatchEvent(new Event(events.pcRoleChanged));
  }

  const deviceName = (id) => {
    const device = roles && roles.devices.find((candidate) => candidate.id === id);
    return device && device.name ? device.name : id;
  };

  function fillRoleChoice(primaryChanged) {
    const chosen = ui.primary.value;
    const placeholder = element("option", { value: "", text: "Velg godkjent PC", disabled: true });
    const options = roles.devices.map((device) => element("option", {
      value: device.id,
      text: `${device.name || device.id}${device.id === roles.currentDeviceId ? " · denne PC-en" : ""}`,
    }));
    ui.primary.replaceChildren(placeholder, ...options);
    const keep = !primaryChanged && chosen !== "" && roles.devices.some((device) => device.id === chosen);
    const wanted = keep ? chosen : roles.primaryDeviceId;
    ui.primary.value = roles.devices.some((device) => device.id === wanted) ? wanted : "";
    ui.devices.replaceChildren(...roles.devices.map((device) => {
      const role = !roles.primaryDeviceId ? "Rolle ikke valgt" : device.id === roles.primaryDeviceId ? "Primær" : "Sekundær";
      return element("li", {
        text: `${device.name || device.id}${device.id === roles.currentDeviceId ? " (denne PC-en)" : ""} · ${role}`,
      });
    }));
  }

  async function refreshRoles() {
    const session = clubSession();
    if (!hasDesktop() || !onlineWithToken(session) || !isOnline() || roleSaving) return;
    const epoch = roleEpoch;
    const current = () => epoch === roleEpoch && clubSession() === session && !roleSaving;
    try {
      const body = await askStatus(session, true);
      if (!current()) return;
      roleMessage = isPlainObject(body.pcRoles) ? null : { text: texts.roleServerOld, session };
    } catch (error) {
      if (!current()) return;
      roleMessage = { text: errorText(error) || texts.unavailable, session };
    }
    drawRoles();
  }

  async function saveRole() {
    const session = clubSession();
    const chosen = ui.primary.value;
    if (!roles || !chosen || chosen === roles.primaryDeviceId || roleSaving || !onlineWithToken(session)) return;
    const marker = {};
    roleSaving = marker;
    roleEpoch += 1;
    roleMessage = null;
    drawRoles();
    try {
      const meta = storage.meta();
      const workspace = roles.workspace || (isPlainObject(meta) ? meta.workspace : "");
      const body = await send(session, {
        action: "set_primary_pc", workspace, primaryDeviceId: chosen, expectedPrimaryDeviceId: roles.primaryDeviceId,
      }, { roleSave: true });
      if (!isPlainObject(body.pcRoles)) throw unavailable();
    } catch (error) {
      if (clubSession() === session) roleMessage = { text: errorText(error) || texts.unavailable, session };
    } finally {
      if (roleSaving === marker) roleSaving = null;
      drawRoles();
    }
  }

  function roleStatusText() {
    if (roleSaving) return texts.roleSaving;
    if (roleMessage && roleMessage.session === clubSession()) return roleMessage.text;
    if (!hasDesktop()) return texts.desktopOnly;
    if (!onlineWithToken(clubSession())) return texts.roleSignIn;
    if (!roles) return texts.roleFetching;
    if (!roles.primaryDeviceId) return texts.roleChoose;
    if (roles.primaryDeviceId === roles.currentDeviceId) return texts.rolePrimary;
    return `Denne PC-en er sekundær. ${deviceName(roles.primaryDeviceId)} er primær.`;
  }

  function drawRoles() {
    ui.roleStatus.textContent = roleStatusText();
    const known = Boolean(roles && roles.devices.length);
    ui.roleForm.hidden = !known;
    if (!known) ui.devices.replaceChildren();
    const signedIn = onlineWithToken(clubSession());
    ui.primary.disabled = !signedIn || Boolean(roleSaving);
    ui.roleSave.disabled = ui.primary.disabled || ui.primary.value === "" || Boolean(roles && ui.primary.value === roles.primaryDeviceId);
  }

  // ---- drawing --------------------------------------------------------------------------------

  function statusText() {
    const meta = storage.meta();
    let text;
    if (busy) text = texts.running;
    else if (message) text = message;
    else if (!hasDesktop()) text = texts.desktopOnly;
    else if (!isOnline()) text = texts.offline;
    else if (!onlineWithToken(clubSession())) text = texts.signIn;
    else if (isPlainObject(meta) && meta.paused === true) text = texts.paused;
    else if (isPlainObject(meta)) text = texts.automatic;
    else text = texts.notConnected;
    if (!isPlainObject(meta)) return text;
    const conflicts = isPlainObject(meta.conflicts) ? Object.keys(meta.conflicts).length : 0;
    text += ` ${pendingChanges().length} lokale endringer venter. ${conflicts} konflikter.`;
    const deferred = isPlainObject(meta.deferred) ? Object.keys(meta.deferred).length : 0;
    if (deferred) text += ` ${deferred} endringer venter til redigeringen er ferdig.`;
    if (meta.lastSync) {
      const when = new Date(meta.lastSync);
      if (!Number.isNaN(when.getTime())) {
        text += ` Siste datautveksling ${when.toLocaleString("nb-NO", { timeZone: "Europe/Oslo", dateStyle: "short", timeStyle: "short" })}.`;
      }
    }
    return text;
  }

  function drawButtons() {
    const meta = storage.meta();
    const isConnected = isPlainObject(meta);
    const paused = isConnected && meta.paused === true;
    ui.start.textContent = !isConnected ? texts.previewButton : paused ? texts.resumeButton : texts.syncButton;
    ui.start.disabled = busy || !available();
    ui.pause.hidden = !isConnected || paused;
    ui.pause.disabled = busy;
  }

  function drawPreview() {
    if (!preview || connected()) {
      ui.review.hidden = true;
      ui.review.replaceChildren();
      return;
    }
    const entries = storage.savedEntries() || model.collect(storage.snapshot());
    const counts = model.review(entries, preview.records);
    const hasRecords = preview.records.some((record) => isPlainObject(record) && typeof record.data === "string");
    const button = element("button", { type: "button", id: "pcSyncConnect", className: "primary", text: texts.connectButton });
    button.disabled = busy || !available();
    button.addEventListener("click", () => { run(connect); });
    ui.review.replaceChildren(
      element("p", { text: hasRecords ? texts.introShared : texts.introEmpty }),
      element("p", {
        className: "pc-sync-counts",
        text: `${counts.local} kun på denne PC-en · ${counts.shared} kun på serveren · ${counts.matching} like · ${counts.different} må avklares.`,
      }),
      element("div", { className: "detail-actions" }, [button]),
    );
    ui.review.hidden = false;
  }

  // ---- conflict cards ---------------------------------------------------------------------------

  const parsed = (data) => {
    if (typeof data !== "string") return null;
    try {
      const value = JSON.parse(data);
      return isPlainObject(value) ? value : null;
    } catch {
      return null;
    }
  };

  function describe(data, id) {
    const record = parsed(data);
    if (!record) return "Slettet eller mangler";
    const person = [textOf(record.firstName), textOf(record.lastName)].filter(Boolean).join(" ");
    const name = [record.externalName, record.internalName, record.name].map(textOf).find((text) => text.trim() !== "")
      || person || textOf(id);
    const parts = [name];
    if (textOf(record.exercise)) parts.push(textOf(record.exercise));
    if (textOf(record.startGroup) && textOf(record.startPlace)) parts.push(`Lag ${textOf(record.startGroup)}, skive ${textOf(record.startPlace)}`);
    return parts.join(" · ");
  }

  function differenceText(localData, sharedData) {
    const local = parsed(localData) || {};
    const shared = parsed(sharedData) || {};
    const keys = [...new Set([...Object.keys(local), ...Object.keys(shared)])];
    const shownValue = (record, key) => (Object.prototype.hasOwnProperty.call(record, key) ? JSON.stringify(record[key]) : "–");
    return keys.filter((key) => shownValue(local, key) !== shownValue(shared, key))
      .map((key) => `${fieldLabels[key] || key}\nDenne PC-en: ${shownValue(local, key)}\nDelt: ${shownValue(shared, key)}`)
      .join("\n\n");
  }

  const openCards = new Set();
  let shownItems = null;

  // The items a drawn list stands for: each conflict's key, reason text, local and shared data.
  const sameItems = (a, b) => Boolean(a && b) && a.length === b.length
    && a.every((item, index) => item.key === b[index].key && item.conflictText === b[index].conflictText
      && item.localData === b[index].localData && item.baseData === b[index].baseData);

  function conflictButtons(key, reason, isRegistration, disabled) {
    const button = (text, choice, className) => {
      const node = element("button", { type: "button", className, text });
      node.dataset.choice = choice;
      node.disabled = disabled;
      node.addEventListener("click", () => { run((session) => settle(session, key, choice)); });
      return node;
    };
    const list = [button(reason === "duplicate_start" ? "Bruk felles påmelding" : "Bruk delt versjon", "shared", "primary")];
    if (reason === "seat" && isRegistration) list.push(button("Behold påmeldingen uten skive", "unassign", "edit-draft"));
    if (reason !== "seat" && reason !== "duplicate_start") {
      const keepText = reason === "missing_event" || reason === "event_in_use" ? "Prøv lokal endring på nytt" : "Behold denne PC-ens versjon";
      list.push(button(keepText, "local", "edit-draft"));
    }
    return element("div", { className: "detail-actions" }, list);
  }

  // One card: its title at once, its text, difference and buttons when it is first opened (a
  // long list of closed cards shows only their titles).
  function conflictCard(item, baseline) {
    const { key, conflict, localData } = item;
    const [kind, id] = JSON.parse(key);
    const reason = textOf(conflict && conflict.reason);
    const occupant = isPlainObject(conflict.occupant) ? conflict.occupant : null;
    const sharedRecord = reason === "duplicate_result" ? occupant : baseline[key] || null;
    const sharedData = sharedRecord && typeof sharedRecord.data === "string" ? sharedRecord.data : null;
    const localText = describe(localData, id);
    const card = element("details", { className: "pc-sync-conflict" });
    card.dataset.key = key;
    let filled = false;
    const fill = () => {
      if (filled) return;
      filled = true;
      const sharedText = describe(sharedData, sharedRecord ? sharedRecord.id : id);
      const writer = sharedRecord && textOf(sharedRecord.writer);
      let text = `${reasonTexts[reason] || reasonTexts.changed} Denne PC-en: ${localText}. Delt: ${sharedText}`;
      if (writer) text += ` (${writer})`;
      text += ".";
      if (occupant) text += ` Tildelt ${describe(occupant.data, occupant.id)}.`;
      const difference = differenceText(localData, sharedData);
      card.append(
        element("p", { text }),
        ...(difference ? [element("pre", { className: "pc-sync-difference", text: difference })] : []),
        conflictButtons(key, reason, kind === "registrations" && localData !== null, busy || !available()),
      );
    };
    const title = localData !== null ? localText : describe(sharedData, sharedRecord ? sharedRecord.id : id);
    card.append(element("summary", { text: `${kindLabels[kind] || kind} · ${title}` }));
    card.addEventListener("toggle", () => {
      if (card.open) {
        openCards.add(key);
        fill();
      } else {
        openCards.delete(key);
      }
    });
    if (openCards.has(key)) {
      fill();
      card.open = true;
    }
    return card;
  }

  function drawConflicts() {
    const meta = storage.meta();
    const conflicts = isPlainObject(meta) && isPlainObject(meta.conflicts) ? meta.conflicts : {};
    const baseline = isPlainObject(meta) && isPlainObject(meta.baseline) ? meta.baseline : {};
    const keys = Object.keys(conflicts);
    const entries = keys.length ? storage.savedEntries() || model.collect(storage.snapshot()) : new Map();
    const items = keys.map((key) => {
      const entry = entries.get(key);
      const base = baseline[key];
      return {
        key, conflict: conflicts[key], conflictText: JSON.stringify(conflicts[key]),
        localData: entry ? entry.data : null, baseData: base ? base.data : null,
      };
    });
    const disabled = busy || !available();
    if (sameItems(items, shownItems)) {
      for (const button of ui.conflicts.querySelectorAll("button")) button.disabled = disabled;
      return;
    }
    shownItems = items;
    for (const key of [...openCards]) if (!Object.prototype.hasOwnProperty.call(conflicts, key)) openCards.delete(key);
    ui.conflicts.replaceChildren(...items.map((item) => conflictCard(item, baseline)));
  }

  function draw() {
    ui.status.textContent = statusText();
    drawButtons();
    drawPreview();
    drawConflicts();
    drawRoles();
  }

  // ---- controls and triggers --------------------------------------------------------------------

  ui.start.addEventListener("click", () => {
    if (!connected()) {
      run(openPreview);
      return;
    }
    run(async (session) => {
      const meta = storage.meta();
      if (isPlainObject(meta) && meta.paused === true) {
        await storage.commit((step) => {
          step.paused = false;
          return { meta: step };
        });
        requireSame(session);
      }
      await synchronise(session);
    });
  });
  ui.pause.addEventListener("click", () => {
    run(() => storage.commit((step) => {
      step.paused = true;
      return { meta: step };
    }));
  });
  ui.primary.addEventListener("change", drawRoles);
  ui.roleForm.addEventListener("submit", (submit) => {
    submit.preventDefault();
    saveRole();
  });

  window.addEventListener(events.localDataSaved, () => { schedule(pushDelayMs); });
  window.addEventListener("focus", () => { schedule(0); });
  window.addEventListener("online", () => {
    failures = 0;
    retryAt = 0;
    schedule(0);
    if (panelVisible()) refreshRoles();
  });
  window.addEventListener("offline", () => {
    message = "";
    draw();
  });
  window.addEventListener(events.syncPanelOpened, () => {
    draw();
    refreshRoles();
    schedule(roleRefreshMs);
  });
  window.addEventListener(events.clubSessionChanged, () => {
    forgetRoles();
    roleEpoch += 1;
    preview = null;
    message = "";
    failures = 0;
    retryAt = 0;
    schedule(0);
    draw();
  });

  draw();
  Promise.resolve(names.read("quorvalindeStateReady")).then(() => {
    stateReady = true;
    draw();
    schedule(0);
    if (panelVisible()) refreshRoles();
  });
})();
