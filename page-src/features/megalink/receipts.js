  // ---- receipt of result files --------------------------------------------------------------
  //
  // Every poll and every "Hent nye resultater" reads a group's result files through the
  // exchange, keeps each person's latest score on the event (`megalinkReceipts`), sets aside
  // files that fail (retried ten seconds later, or at once when rewritten), and records what
  // ML-Leder changed on a card already read. Approval turns ready cards into results; the
  // corrections of approved results come over on demand.

  const RECEIPT = Object.freeze({
    retryMs: 10_000,
    readAgain: "Resultatfila må leses på nytt.",
    fileGone: "Fila finnes ikke i utvekslingsmappen.",
    updated: "Mottak fra ML-Leder er oppdatert.",
    waiting: "Venter på resultatfiler fra ML-Leder.",
    checkFile: "Kontroller resultatfila før du godkjenner laget.",
    registrationDiffers: "Påmeldingen avviker fra den eksporterte startlista.",
    nothingReady: "Ingen nye ferdige skytekort er klare til godkjenning.",
    readFileAgain: "Kontroller eller les resultatfila på nytt under Innstillinger → Megalink.",
    changedMeanwhile: "Stevnet eller utvekslingsmappen ble endret under innlesingen. Hent rettelsen på nytt.",
    receiptStoreFailed: "Mottaket ble ikke lagret i den lokale databasen. Forrige mottak gjelder fortsatt.",
    approvalStoreFailed: "Godkjenningen ble ikke lagret i den lokale databasen. Påmeldingene og resultatlisten er som før.",
    correctionStoreFailed: "Rettelsene ble ikke lagret i den lokale databasen. De godkjente resultatene er som før.",
  });

  const lower = (name) => textOf(name).toLowerCase();
  const stillCurrent = (event, key) => groupKey(event, key.group) === key.text && readerOn(event) && isEligible(event)
    && listOf(names.read("eventDatabase")).includes(event);

  function programOf(event, exercise) {
    try {
      return megalinkProgramForExercise(textOf(event.courseTemplate), exercise);
    } catch {
      return MEGALINK_PROGRAMS[textOf(event.courseTemplate)] || MEGALINK_PROGRAMS.hurtig;
    }
  }
  const seriesCountOf = (event, person) => programOf(event, person?.exercise).seriesCount;

  const receiptsOf = (event, number) => (isPlainObject(event.megalinkReceipts) && isPlainObject(event.megalinkReceipts[String(number)])
    ? event.megalinkReceipts[String(number)] : {});

  // The results of the event by registration id, a Megalink result before any other: read once
  // per receipt or drawing, so a club with many results is gone through once, not per person.
  function eventResultsById(event) {
    const byId = new Map();
    for (const record of listOf(names.read("finalizedResults"))) {
      if (!isPlainObject(record) || textOf(record.eventId) !== textOf(event.id)) continue;
      const id = textOf(record.registrationId);
      const held = byId.get(id);
      if (!held || (textOf(held.resultSource) !== "megalink" && textOf(record.resultSource) === "megalink")) byId.set(id, record);
    }
    return byId;
  }
  // The approved Megalink result of a person on this group and target.
  function approvedResultOf(event, number, person, byId = eventResultsById(event)) {
    const result = byId.get(textOf(person.registrationId)) || null;
    return result && textOf(result.resultSource) === "megalink" && Number(result.startGroup) === Number(number)
      && Number(result.startPlace) === Number(person.lane) ? result : null;
  }

  const pausedOf = (key) => state.pausedFiles.get(key) || {};
  function storePaused(key, paused) {
    if (Object.keys(paused).length) state.pausedFiles.set(key, paused);
    else state.pausedFiles.delete(key);
  }

  // Receives one group: answers the map of new scores, or null when nothing was received.
  async function receiveGroup(event, number, { reread = "", fresh = false } = {}) {
    const binding = bindingOf(event, number);
    if (!binding || binding.exported !== true || !readerOn(event) || !isEligible(event)) return null;
    const exchangeId = textOf(event.megalinkEventId);
    const programId = textOf(event.courseTemplate);
    const key = { text: groupKey(event, number), group: number };
    const roster = listOf(binding.roster);
    const rereadName = lower(reread);
    const paused = { ...pausedOf(key.text) };
    const held = state.fileCaches.get(key.text);
    const cache = held && held.binding === binding && !fresh ? held : null;
    const startName = lower(startListFileName(exchangeId, Number(number)));

    const knownFiles = {};
    if (cache) {
      for (const [name, file] of cache.files) if (name !== rereadName && !paused[name]) knownFiles[name] = file.fingerprint;
      if (cache.startFingerprint) knownFiles[startName] = cache.startFingerprint;
    }
    const pausedFiles = {};
    if (!fresh) {
      const now = Date.now();
      for (const [name, entry] of Object.entries(paused)) {
        if (name !== rereadName && entry.fingerprint && entry.retryAt > now) pausedFiles[name] = entry.fingerprint;
      }
    }

    let answer;
    let inspection;
    let files;
    let parsed;
    try {
      ({ answer, inspection } = await exchange(event, number, roster, "receive", null,
        { knownFiles, pausedFiles, inspection: cache ? cache.inspection : null }));
      if (!stillCurrent(event, key)) return null;
      if (typeof answer.start === "string" && answer.start !== "") verifyStartList(answer.start, exchangeId, Number(number), roster, programId);
      files = listOf(answer.results).filter(isPlainObject).map((file) => {
        if (typeof file.content === "string") return { name: textOf(file.name), content: file.content, fingerprint: textOf(file.fingerprint) };
        const known = cache && cache.files.get(lower(file.name));
        if (!known || known.fingerprint !== textOf(file.fingerprint)) throw new Error(RECEIPT.readAgain);
        return { name: textOf(file.name), content: known.content, fingerprint: known.fingerprint };
      });
      parsed = inspection.parse(files);
    } catch (failure) {
      if (readerOn(event)) {
        state.fileCaches.delete(key.text);
        setIssue(key.text, "read", errorText(failure), true);
      }
      throw failure;
    }

    // Files that came back leave the paused list; every failure is paused again.
    const cameBack = new Set(files.map((file) => lower(file.name)));
    const fingerprints = new Map(files.map((file) => [lower(file.name), file.fingerprint]));
    let released = false;
    for (const name of Object.keys(paused)) {
      if (cameBack.has(name)) {
        delete paused[name];
        released = true;
      }
    }
    const failures = [
      ...parsed.problems.map((problem) => ({ name: problem.name, message: problem.message, stage: problem.stage, context: problem.context })),
      ...listOf(answer.resultErrors).filter(isPlainObject).map((item) => ({ name: cleanText(item.name), message: cleanText(item.message) })),
    ];
    const retryAt = Date.now() + RECEIPT.retryMs;
    for (const failure of failures) {
      const name = lower(failure.name);
      paused[name] = {
        name: failure.name, message: failure.message,
        ...(failure.stage ? { stage: failure.stage } : {}), ...(failure.context ? { context: failure.context } : {}),
        fingerprint: fingerprints.get(name) || null, retryAt,
      };
    }
    if (!rereadName && released) state.recovery = "";
    if (rereadName && !cameBack.has(rereadName) && !failures.some((failure) => lower(failure.name) === rereadName)) {
      storePaused(key.text, paused);
      throw new Error(RECEIPT.fileGone);
    }

    // The scores this receipt may take, with what ML-Leder changed on cards already read.
    const allowed = scoresPastPausedFiles(parsed.scores, Object.values(paused).map((entry) => entry.name), roster);
    const before = receiptsOf(event, number);
    const newScores = {};
    const resultsById = eventResultsById(event);
    for (const person of roster) {
      const id = textOf(person.registrationId);
      let score = allowed[id];
      if (!isPlainObject(score)) continue;
      const approved = approvedResultOf(event, number, person, resultsById);
      if (approved && !scoreIsReady(score)) continue;
      const previous = approved
        ? { series: seriesByIndex(approved.tabletSeries, seriesCountOf(event, person)), corrections: approved.megalinkCorrections }
        : { series: listOf(before[id]?.series), corrections: before[id]?.megalinkCorrections };
      const record = trackSeriesCorrections(previous.series, score.series,
        isPlainObject(previous.corrections) ? previous.corrections : {});
      if (Object.keys(record).length) score = { ...score, megalinkCorrections: record };
      newScores[id] = score;
    }

    const merged = { ...before, ...newScores };
    let changed = false;
    try {
      if (Object.keys(newScores).length && JSON.stringify(merged) !== JSON.stringify(before)) {
        checkWritable(event);
        if (!stillCurrent(event, key)) return null;
        const previousReceipts = event.megalinkReceipts;
        event.megalinkReceipts = { ...(isPlainObject(previousReceipts) ? previousReceipts : {}), [String(number)]: merged };
        try {
          await names.read("quorvalindePersistSqliteState")({ throwOnError: true, changed: [event] });
        } catch (failure) {
          if (previousReceipts === undefined) delete event.megalinkReceipts;
          else event.megalinkReceipts = previousReceipts;
          const message = `${RECEIPT.receiptStoreFailed} ${errorText(failure)}`;
          if (rereadName && !paused[rereadName]) {
            paused[rereadName] = { name: reread, message, fingerprint: fingerprints.get(rereadName) || null, retryAt };
          }
          throw new Error(message);
        }
        changed = true;
      }
    } finally {
      storePaused(key.text, paused);
    }

    state.fileCaches.set(key.text, {
      binding, inspection, startFingerprint: textOf(answer.startFingerprint),
      files: new Map(files.filter((file) => !paused[lower(file.name)]).map((file) => [lower(file.name), file])),
    });
    if (changed) {
      names.call("persistEvents");
      names.call("updateParticipantCounts");
    }
    const problems = Object.values(paused).map((entry) => `${entry.name} – ${entry.message}`);
    if (problems.length) setIssue(key.text, "read", problems.join("\n"), true);
    else setIssue(key.text, "read", Object.keys(receiptsOf(event, number)).length ? RECEIPT.updated : RECEIPT.waiting, false);
    return newScores;
  }

  // ---- approval ----------------------------------------------------------------------------

  const finishedIds = (event) => new Set(listOf(names.read("finalizedResults")).filter((record) => isPlainObject(record)
    && textOf(record.eventId) === textOf(event.id)).map((record) => textOf(record.registrationId)));

  function redrawResults(leftRegistrations) {
    names.call("persistRegistrations");
    names.call("persistFinalizedResults");
    if (leftRegistrations && names.present("showRemovedRegistrations")) {
      if (leftRegistrations.length) names.call("showRemovedRegistrations", leftRegistrations);
    } else {
      names.call("renderActiveRegistrations");
    }
    names.call("renderRecentResults");
    if (names.present("syncFinalizedBoard")) names.call("syncFinalizedBoard");
    else names.call("renderResultBoard");
  }

  async function approveGroup(event, number) {
    checkWritable(event);
    const key = groupKey(event, number);
    const received = await receiveGroup(event, number);
    if (!received || Object.keys(pausedOf(key)).length) throw new Error(RECEIPT.checkFile);
    checkWritable(event);
    const binding = bindingOf(event, number);
    const finished = finishedIds(event);
    const registrations = listOf(names.read("registrationDatabase"));
    const approvals = [];
    for (const person of listOf(binding?.roster)) {
      const id = textOf(person.registrationId);
      const score = received[id];
      if (finished.has(id) || !scoreIsReady(score)) continue;
      const index = registrations.findIndex((record) => isPlainObject(record) && textOf(record.eventId) === textOf(event.id)
        && textOf(record.registrationId) === id && Number(record.startGroup) === Number(number)
        && Number(record.startPlace) === Number(person.lane));
      if (index < 0) throw new Error(RECEIPT.registrationDiffers);
      approvals.push({ index, registration: registrations[index],
        result: approvedResult(registrations[index], score, seriesCountOf(event, person)) });
    }
    if (!approvals.length) throw new Error(RECEIPT.nothingReady);
    const results = names.read("finalizedResults");
    const added = approvals.map((approval) => approval.result);
    results.push(...added);
    const removed = [...approvals].sort((a, b) => b.index - a.index);
    for (const approval of removed) registrations.splice(approval.index, 1);
    try {
      await names.read("quorvalindePersistSqliteState")({ throwOnError: true, changed: [] });
    } catch (failure) {
      for (const approval of [...removed].reverse()) registrations.splice(Math.min(approval.index, registrations.length), 0, approval.registration);
      for (const result of added) {
        const at = results.indexOf(result);
        if (at >= 0) results.splice(at, 1);
      }
      redrawResults(null);
      throw new Error(`${RECEIPT.approvalStoreFailed} ${errorText(failure)}`);
    }
    redrawResults(approvals.map((approval) => approval.registration));
    setIssue(key, "action", approvalText(approvals.length), false);
  }

  // ---- corrections of approved results -----------------------------------------------------

  async function importCorrections(event, number) {
    checkWritable(event);
    const key = { text: groupKey(event, number), group: number };
    const received = await receiveGroup(event, number, { fresh: true });
    if (!received) throw new Error(RECEIPT.readFileAgain);
    checkWritable(event);
    if (!stillCurrent(event, key)) throw new Error(RECEIPT.changedMeanwhile);
    const binding = bindingOf(event, number);
    const results = names.read("finalizedResults");
    const replaced = [];
    const incomplete = [];
    const resultsById = eventResultsById(event);
    for (const person of listOf(binding?.roster)) {
      const result = approvedResultOf(event, number, person, resultsById);
      const score = received[textOf(person.registrationId)];
      if (!result || !isPlainObject(score)) continue;
      if (!scoreIsReady(score)) {
        incomplete.push(person.lane);
        continue;
      }
      const approved = approvedScore(score, seriesCountOf(event, person));
      if (approvedScoreUnchanged(result, approved)) continue;
      const index = results.indexOf(result);
      if (index < 0) continue;
      const next = { ...result, ...approved };
      if (!approved.megalinkCorrections) delete next.megalinkCorrections;
      results[index] = next;
      replaced.push({ before: result, after: next });
    }
    if (replaced.length) {
      try {
        await names.read("quorvalindePersistSqliteState")({ throwOnError: true, changed: [] });
      } catch (failure) {
        for (const { before, after } of replaced) {
          const at = results.indexOf(after);
          if (at >= 0) results[at] = before;
        }
        throw new Error(`${RECEIPT.correctionStoreFailed} ${errorText(failure)}`);
      }
      names.call("persistFinalizedResults");
      names.call("renderRecentResults");
      if (names.present("syncFinalizedBoard")) names.call("syncFinalizedBoard");
      else names.call("renderResultBoard");
    }
    setIssue(key.text, "action", correctionText(replaced.length, incomplete, Object.keys(pausedOf(key.text)).length > 0), false);
  }

  // ---- re-reading one paused file ------------------------------------------------------------

  async function rereadFile(event, number, name) {
    if (state.poll) await state.poll;
    const key = groupKey(event, number);
    if (!pausedOf(key)[lower(name)]) return;
    await runOperation("read", event, number, () => receiveGroup(event, number, { reread: name }), { rereadFile: name })
      .catch(() => {});
  }
