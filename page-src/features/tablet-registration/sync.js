  // ---- Publishing, polling and closing ------------------------------------------------------
  const closeQueueKey = "quorvalinde-tablet-closures-v1";
  const syncPeriodMs = 4000;
  const syncState = { running: null, disconnecting: false, published: new Map(), snapshots: new Map(), awaitingSave: new Set(), counts: new Map() };

  function forgetSyncState() {
    syncState.published.clear();
    syncState.snapshots.clear();
    syncState.awaitingSave.clear();
    syncState.counts.clear();
  }
  function forgetEvent(id) {
    syncState.published.delete(id);
    syncState.snapshots.delete(id);
    syncState.awaitingSave.delete(id);
    syncState.counts.delete(id);
  }

  const validEntry = (entry) => isPlainObject(entry) && textOf(entry.key) && textOf(entry.owner) && textOf(entry.accountId);
  const sameEntry = (a, b) => textOf(a.key) === textOf(b.key) && textOf(a.owner) === textOf(b.owner) && textOf(a.accountId) === textOf(b.accountId);
  const readQueue = () => quorvalindePage.readStored(closeQueueKey, [], Array.isArray).filter(validEntry)
    .map((entry) => ({ key: textOf(entry.key), owner: textOf(entry.owner), accountId: textOf(entry.accountId) }));

  // The queued closes followed by one for each given event with an active or published registration.
  function closureQueue(eventList) {
    const queue = readQueue();
    for (const event of Array.isArray(eventList) ? eventList : []) {
      const registration = isPlainObject(event) && isPlainObject(event.tabletRegistration) ? event.tabletRegistration : null;
      if (!registration || !textOf(registration.owner) || !textOf(registration.accountId)) continue;
      if (registration.active !== true && registration.published !== true) continue;
      const entry = { key: textOf(event.id), owner: textOf(registration.owner), accountId: textOf(registration.accountId) };
      if (!queue.some((queued) => sameEntry(queued, entry))) queue.push(entry);
    }
    return queue;
  }
  function queueClose(event) {
    const before = readQueue().length;
    const queue = closureQueue([event]);
    if (queue.length > before) quorvalindePage.writeStored(closeQueueKey, queue);
    return queue.length > before;
  }
  function unqueue(entry) {
    quorvalindePage.writeStored(closeQueueKey, readQueue().filter((queued) => !sameEntry(queued, entry)));
  }

  const saveState = () => Promise.resolve(names.call("quorvalindePersistSqliteState", { throwOnError: true }));
  const redrawResults = () => {
    const groups = names.read("stevneStartGroups");
    if (groups && typeof groups.renderResults === "function") groups.renderResults();
  };
  const redrawAfterImport = () => {
    names.call("persistRegistrations");
    names.call("persistFinalizedResults");
    names.call("renderActiveRegistrations");
    names.call("renderRecentResults");
    names.call("renderResultBoard");
  };
  const syncLive = () => {
    const live = names.read("stevneLiveScoreboard");
    if (live && typeof live.sync === "function") Promise.resolve().then(() => live.sync()).catch(() => {});
  };

  // The event snapshot sent with `publish`.
  function eventSnapshot(event) {
    const registration = event.tabletRegistration;
    const mode = modeOf(event);
    const snapshot = { key: textOf(event.id), name: textOf(event.externalName), active: true, owner: textOf(registration.owner) };
    if (mode === "field") {
      snapshot.program = "field";
      snapshot.course = event.courseSnapshot ?? null;
    }
    snapshot.assignments = (Array.isArray(registration.assignments) ? registration.assignments : [])
      .filter(isPlainObject).map((row) => ({ deviceId: textOf(row.deviceId), from: Number(row.from), to: Number(row.to) }));
    const own = (record) => isPlainObject(record) && textOf(record.eventId) === textOf(event.id)
      && textOf(record.registrationId) && textOf(record.startGroup) && textOf(record.startPlace);
    const results = resultsOf(event);
    const finished = new Set(results.map((result) => textOf(result.registrationId)));
    const seen = new Set();
    const records = [...list("registrationDatabase").filter(own),
      ...results.filter(own).filter((result) => mode === "field" || Array.isArray(result.tabletSeries))]
      .filter((record) => !seen.has(textOf(record.registrationId)) && seen.add(textOf(record.registrationId)));
    snapshot.groups = (Array.isArray(event.startGroups) ? event.startGroups : []).filter(isPlainObject).map((group) => ({
      number: group.number, start: group.start, capacity: group.capacity, sent: Boolean(group.sentAt),
      participants: records.filter((record) => Number(record.startGroup) === Number(group.number)).map((record) => {
        const participant = {
          id: textOf(record.registrationId), name: textOf(record.name), club: textOf(record.club), lane: record.startPlace,
          exercise: textOf(record.exercise), skill: textOf(record.skillClass), finished: finished.has(textOf(record.registrationId)),
        };
        if (mode === "field") participant.athleteId = athleteKey(record);
        return participant;
      }),
    }));
    return snapshot;
  }
  function snapshotReady(event, snapshot) {
    const mode = modeOf(event);
    if (rules.validate(snapshot.assignments, rules.assignmentSpan(event, mode), mode)) return false;
    if (mode === "field" && !isPlainObject(event.courseSnapshot)) return false;
    return snapshot.groups.some((group) => group.participants.length > 0);
  }
  const hasDrafts = (event) => list("drafts").some((draft) => isPlainObject(draft) && textOf(draft.eventId) === textOf(event.id));

  // Applies a close answer to the event it belongs to: final results in, registration out.
  async function applyClose(key, owner, answer) {
    const event = findEvent(key);
    if (!event || !isPlainObject(event.tabletRegistration) || textOf(event.tabletRegistration.owner) !== textOf(owner)) return false;
    if (modeOf(event) === "field") importField(event, answer.fieldEntries, true);
    else importResults(event, Array.isArray(answer.results) ? answer.results : []);
    event.tabletRegistration = null;
    event.resultSource = "manual";
    forgetEvent(textOf(event.id));
    refreshReceiptNotice();
    redrawAfterImport();
    names.call("persistEvents");
    names.call("updateEventPresentation");
    await saveState();
    if (setup.eventId === textOf(event.id)) {
      const source = names.read("stevneResultSource");
      if (source && typeof source.fill === "function") source.fill(event);
    }
    return true;
  }

  async function syncRun() {
    const session = onlineSession();
    const account = accountOf(session);
    const accountHolds = () => accountOf(currentSession()) === account;
    let failure = "";
    for (const entry of readQueue().filter((queued) => queued.accountId === account)) {
      if (!accountHolds()) break;
      try {
        const answer = await tabletRequest("close", { key: entry.key, owner: entry.owner });
        if (!accountHolds()) break;
        await applyClose(entry.key, entry.owner, answer);
        unqueue(entry);
      } catch (error) {
        failure = `Nettbrettfrakobling venter. ${failureText(error)}`;
      }
    }
    const queued = readQueue();
    const served = list("eventDatabase").filter((event) => rules.isOpenEvent(event) && isPlainObject(event.tabletRegistration)
      && textOf(event.tabletRegistration.accountId) === account && !queued.some((entry) => entry.key === textOf(event.id)));
    if (panelShown() || dialog.open || (served.length && (!approvedDevices().length || deviceState.account !== account))) {
      try {
        await refreshDevices();
      } catch (error) {
        failure = failure || failureText(error);
      }
    }
    try {
      for (const event of served) {
        const id = textOf(event.id);
        const registration = event.tabletRegistration;
        const mode = modeOf(event);
        const snapshot = eventSnapshot(event);
        const ready = snapshotReady(event, snapshot);
        if (!ready && registration.active !== true) continue;
        const text = JSON.stringify(snapshot);
        let republished = false;
        if (ready && text !== syncState.published.get(id)) {
          if (registration.active !== true && hasDrafts(event)) continue;
          const justActive = registration.active !== true;
          if (justActive) {
            registration.active = true;
            names.call("renderEventRegistry");
          }
          names.call("persistEvents");
          try {
            await saveState();
          } catch (error) {
            if (justActive) {
              registration.active = false;
              names.call("persistEvents");
              names.call("renderEventRegistry");
            }
            throw new Error("Kunne ikke lagre nettbrettlåsen lokalt. Nettbrettene er ikke oppdatert.");
          }
          try {
            await tabletRequest("publish", { event: snapshot });
          } catch (error) {
            if (error.status === 422) refreshDevices().catch(() => {});
            if (mode === "field" && justActive && (error.status === 403 || error.status === 422)) {
              registration.active = false;
              names.call("renderEventRegistry");
              names.call("persistEvents");
              await saveState().catch(() => {});
            }
            throw error;
          }
          if (registration.published !== true) registration.published = true;
          names.call("persistEvents");
          await saveState();
          syncState.published.set(id, text);
          republished = true;
          if (justActive) redrawResults();
        }
        if (registration.active !== true) continue;
        const previous = syncState.snapshots.get(id);
        const usable = previous && previous.owner === textOf(registration.owner) && previous.accountId === account ? previous : null;
        const fields = { key: id, owner: textOf(registration.owner) };
        if (usable) fields.cursor = usable.cursor;
        const answer = await tabletRequest("results", fields);
        const current = findEvent(id);
        if (!current || !isPlainObject(current.tabletRegistration) || textOf(current.tabletRegistration.owner) !== fields.owner || !accountHolds()) continue;
        const count = Number.isInteger(answer.activeTablets) ? answer.activeTablets : null;
        const countChanged = syncState.counts.get(id) !== count;
        syncState.counts.set(id, count);
        const raw = Array.isArray(mode === "field" ? answer.fieldEntries : answer.results) ? (mode === "field" ? answer.fieldEntries : answer.results) : [];
        let entries = raw;
        let nothingNew = false;
        if (answer.delta && usable) {
          if (answer.cursor === usable.cursor && raw.length === 0) {
            nothingNew = true;
            entries = usable.entries;
          } else entries = usable.entries.concat(raw);
        }
        if (!nothingNew || republished) {
          const changed = mode === "field" ? importField(current, entries) : importResults(current, entries);
          if (changed) {
            redrawAfterImport();
            redrawResults();
            syncState.awaitingSave.add(id);
          }
        }
        let saved = false;
        if (syncState.awaitingSave.has(id)) {
          await saveState();
          syncState.awaitingSave.delete(id);
          saved = true;
        }
        if (typeof answer.cursor === "string") syncState.snapshots.set(id, { owner: fields.owner, accountId: account, cursor: answer.cursor, entries });
        if (countChanged || saved) syncLive();
      }
    } catch (error) {
      failure = failureText(error);
    }
    setup.lastStatus = failure;
    if (failure) say(failure);
  }

  async function sync() {
    refreshReceiptNotice();
    if (!names.read("quorvalindeStateLoaded")) return;
    const storage = names.read("stevnePcSyncStorage");
    if (isPlainObject(storage) && typeof storage.ready === "function" && storage.ready() === false) return;
    for (const event of list("eventDatabase")) if (isPlainObject(event) && !rules.isOpenEvent(event)) queueClose(event);
    if (syncState.running || syncState.disconnecting || !onlineSession()) return;
    syncState.running = syncRun().catch(() => {}).finally(() => {
      syncState.running = null;
      refreshReceiptNotice();
      refreshForm();
    });
    await syncState.running;
  }
  const requestSync = () => { sync().catch(() => {}); };

  function resultsComplete(value) {
    const event = eventOfArgument(value);
    if (!registrationActive(event) || !names.read("quorvalindeStateLoaded")) return false;
    const own = (record) => isPlainObject(record) && textOf(record.eventId) === textOf(event.id);
    return resultsOf(event).some((result) => textOf(result.startGroup)) && !list("registrationDatabase").some(own);
  }

  async function disconnect(eventId, { onlyComplete = false } = {}) {
    await names.read("quorvalindeStateReady");
    if (syncState.disconnecting) throw new Error("En nettbrettfrakobling pågår. Prøv igjen om litt.");
    syncState.disconnecting = true;
    try {
      if (syncState.running) await syncState.running;
      const event = findEvent(eventId);
      if (!registrationActive(event)) throw new Error("Stevnet har ingen aktiv nettbrettregistrering.");
      if (onlyComplete && !resultsComplete(event)) throw new Error("Stevnet venter fortsatt på resultater.");
      const registration = event.tabletRegistration;
      if (textOf(registration.accountId) !== accountOf(currentSession())) throw new Error("Logg inn med klubben som aktiverte nettbrettregistreringen.");
      const name = rules.eventName(event);
      const question = onlyComplete ? `Koble fra nettbrett for «${name}»?`
        : `Stopp nettbrettregistrering for «${name}»? Kontroller sendekøen på nettbrettene først.`;
      if (!window.confirm(question)) return false;
      const owner = textOf(registration.owner);
      const answer = await tabletRequest("close", { key: textOf(event.id), owner });
      await applyClose(textOf(event.id), owner, answer);
      say(`Nettbrettregistrering er stoppet for ${name}.`);
      return true;
    } finally {
      syncState.disconnecting = false;
    }
  }
  stopButton.addEventListener("click", async () => {
    const select = document.getElementById("eventNumber");
    try {
      await disconnect(select ? select.value : "");
    } catch (failure) {
      say(failureText(failure));
    }
  });

  async function publishStartGroup(value, groupNumber) {
    const event = eventOfArgument(value);
    const id = isPlainObject(event) ? textOf(event.id) : textOf(value);
    if (syncState.running) await syncState.running;
    await sync();
    const text = syncState.published.get(id);
    if (!text) return false;
    const snapshot = JSON.parse(text);
    return snapshot.groups.some((group) => Number(group.number) === Number(groupNumber) && group.sent === true);
  }

  function activeTablets(value) {
    const event = eventOfArgument(value);
    if (!registrationActive(event)) return 0;
    const id = textOf(event.id);
    return syncState.counts.has(id) ? syncState.counts.get(id) : null;
  }
