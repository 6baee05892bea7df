// The Live scoreboard: the whole result board of every published active event, sent to the
// web service's Live page whenever it changes. The board (`snapshot`) holds the result groups
// (the main list, split by class in a classifying event; the club championship; KM and DM per
// class), the counts, the start lists, the series detail and tablet count of quick-pistol and
// pistol-series events, the field progress of field events and the course profile of
// custom and Norgesfelt courses. A board whose text equals the last one sent for that account
// and event is not sent again; passes are coalesced (a call while one runs asks for one more
// pass after it). Each attempt dispatches `quorvalinde-live-results-status`; `status` gives
// the register's line for a published event. Personal data is shared only after
// `confirmSharing`; every text sent is cleaned (control characters to spaces, at most 240
// characters). Results held back for Norgesfelt mobile release are not on the board.
// Publishes: stevneLiveScoreboard (on window).
(function () {
  "use strict";
  const names = quorvalindePage.takes("live-scoreboard.js", [
    "eventDatabase", "finalizedResults", "registrationDatabase", "persistEvents", "storeEventChange",
    "quorvalindeStateReady", "quorvalindeStateLoaded", "quorvalindeClubSession", "quorvalindeWebService",
    "stevneEventTypeId", "eventTypeCatalog", "resultDisplayRow", "resultListRules", "stevneChampionshipResultGroups",
    "fieldMaxPoints", "fieldMaxHits", "quorvalindeGetHomeClub", "stevneClassForRecord", "stevneIsClassifyingResult",
    "stevneClassRequirement", "stevneStartGroups", "stevneTablet", "cardLimits", "resultListSources", "fieldHoldPoints",
    "stevneFieldMaxPoints", "standardCourseLimits", "specialCourseLimits",
  ]);
  const { events, isPlainObject, textOf } = quorvalindePage;

  const endpoint = "/api/live-results.php";
  const requestTimeoutMs = 12000;
  const periodMs = 30000;
  const debounceMs = 400;
  const texts = Object.freeze({
    confirm: "Vis stevnet, startlistene og resultatene på den offentlige Live-siden? Startlistene viser skytterens navn, klubb, "
      + "klasse, øvelse og skiveplass. Nye resultater og startlister sendes automatisk. Det avsluttede stevnet blir liggende i "
      + "Live-historikken.",
    failed: "Kunne ikke oppdatere resultatlisten på nett.",
    enableSignIn: "Logg inn på nett med kontoen som publiserte stevnet.",
    finishSignIn: "Logg inn med publiseringskontoen for å lagre Live-resultatene.",
    factsOnly: "Stevneinformasjonen vises nå på Live-siden.",
    waiting: "Live-oppdateringer venter til publiseringskontoen er på nett.",
    sending: "Sender oppdatering til Live …",
    startLists: "Startlister vises nå på Live-siden.",
    both: "Stevneresultater og startlister vises nå på Live-siden.",
    results: "Stevneresultater vises nå på Live-siden.",
  });
  const innerTenCourses = new Set(["hurtig", "nais", "fin-grov-vm", "standardpistol", "luftpistol", "silhuett", "fripistol"]);
  const pointsWithoutHits = new Set(["hurtig", "ppc", "nais", "fin-grov-vm", "standardpistol", "luftpistol", "silhuett", "fripistol"]);
  const statuses = new Set(["DNF", "DNS", "DSQ"]);
  const classLetters = ["A", "B", "C", "D"];
  const publicIdPattern = /^[A-Za-z0-9-]{1,64}$/;
  const collator = new Intl.Collator("nb-NO");

  const displayText = (value) => textOf(value).replace(/[\u0000-\u001f\u007f]/g, " ").slice(0, 240);
  const listOf = (value) => (Array.isArray(value) ? value : []);
  const list = (name) => listOf(names.read(name));
  const number = (value) => Number(value) || 0;
  const recorded = (value) => value !== null && value !== undefined && textOf(value).trim() !== "";
  const rules = () => names.read("resultListRules");
  const isOver = (event) => Boolean(event.completed || event.closed || event.archived);
  const typeOf = (event) => textOf(names.call("stevneEventTypeId", event));
  const isFieldType = (type) => listOf(names.read("eventTypeCatalog").fieldTypes).includes(type);
  const publicId = (value) => (publicIdPattern.test(textOf(value)) ? textOf(value) : "");
  const tablet = () => (isPlainObject(names.read("stevneTablet")) ? names.read("stevneTablet") : null);

  // ---- The board -------------------------------------------------------------------------------

  // One board is built in one pass over the collections: the result-list rules index the events
  // and athletes once, the class lookups share one pass of their own and the course limits are
  // looked up once per exercise.
  let boardPass = null;
  // The page's collections for the result-list rules: once per board.
  const listSources = () => (boardPass ? boardPass.sources : names.call("resultListSources"));
  const isClassifying = (event) => Boolean(names.call("stevneIsClassifyingResult", { eventId: textOf(event.id) }));
  const classOf = (record) => textOf(names.call("stevneClassForRecord", record, boardPass ? boardPass.classes : null)).trim();
  function limitsOf(result) {
    const exercise = textOf(result.exercise);
    const look = () => names.call("cardLimits", result, exercise);
    if (!boardPass) return look();
    if (!boardPass.limits.has(exercise)) boardPass.limits.set(exercise, look());
    return boardPass.limits.get(exercise);
  }

  // The results the board shows: finalized, of the event, of its exercises, not held back.
  function boardResults(event, exercises) {
    const id = textOf(event.id);
    const rows = [];
    const sources = listSources();
    list("finalizedResults").forEach((result, index) => {
      if (!isPlainObject(result) || textOf(result.eventId) !== id || result.norgesfeltPublishPending) return;
      if (!exercises.includes(textOf(result.exercise))) return;
      const row = names.call("resultDisplayRow", result, sources);
      row[rules().at.index] = index;
      rows.push({ row, result });
    });
    return rows;
  }

  function holdDetail(result, template, holdCount, event) {
    const status = textOf(result.status);
    if (status === "DNS" || status === "DSQ" || holdCount < 1) return undefined;
    const values = isPlainObject(result.values) ? result.values : {};
    const at = (metric, hold) => listOf(values[metric])[hold];
    const byPoints = Array.isArray(values.points) || template === "mix-200"
      || (!Array.isArray(values.hits) && pointsWithoutHits.has(template));
    const unit = template === "ppc" ? "Del" : template === "t-96" || innerTenCourses.has(template) ? "Serie" : "Hold";
    const limits = limitsOf(result);
    const entries = listOf(event.tabletFieldEntries);
    const deductions = listOf(result.fieldDeductions);
    const holdPoints = names.read("fieldHoldPoints");
    const series = Array.from({ length: holdCount }, (_, hold) => {
      if (byPoints) {
        const points = Array.isArray(values.points) ? number(at("points", hold))
          : holdPoints(number(at("hits", hold)), number(at("targets", hold)), 0, false);
        const entry = { points };
        if (template === "ppc" && recorded(at("zones", hold))) entry.zones = number(at("zones", hold));
        return entry;
      }
      const entry = { hits: number(at("hits", hold)), targets: number(at("targets", hold)) };
      const received = entries.findIndex((item) => isPlainObject(item) && item.kind === "hold"
        && textOf(item.registrationId) !== "" && textOf(item.registrationId) === textOf(result.registrationId)
        && Number(item.hold) === hold + 1);
      if (received >= 0) entry.receivedOrder = received + 1;
      const hasZones = recorded(at("zones", hold));
      if (hasZones) entry.zones = number(at("zones", hold));
      const deduction = number(deductions[hold]);
      if (template !== "t-96" || hasZones) {
        const points = holdPoints(entry.hits, entry.targets, hasZones ? entry.zones : 0, template === "t-96");
        entry.points = deduction > 0 ? Math.max(0, points - deduction) : points;
      }
      if (deduction > 0) entry.deduction = deduction;
      const maxHits = isPlainObject(limits) ? Number(listOf(limits.hits)[hold]) : 0;
      if (maxHits > 0) entry.maxHits = maxHits;
      return entry;
    });
    return { unit, series };
  }

  // The class requirement column and the promotion of a classifying event's row.
  function requirementOf(event, result, fieldEvent) {
    const answer = names.call("stevneClassRequirement", event, result);
    if (!isPlainObject(answer) || answer.status !== "calculated") return { classRequirement: "—" };
    const requirement = textOf(answer.requirement);
    const out = { classRequirement: answer.provisional ? `${requirement}*` : requirement };
    const own = classOf(result);
    const ownRank = classLetters.indexOf(own);
    const reachedRank = classLetters.indexOf(requirement);
    if (fieldEvent && ownRank >= 0 && reachedRank >= 0 && reachedRank < ownRank) out.promotion = `${own} → ${requirement}`;
    return out;
  }

  function boardRows(event, entries, { main, classifying, template, fieldEvent }) {
    const at = rules().at;
    const pointsOnly = rules().isPointsCourse(template);
    const byRow = new Map(entries.map((entry) => [entry.row, entry.result]));
    const ranked = rules().rank(entries.map((entry) => entry.row), pointsOnly);
    let place = 0;
    return ranked.map((row) => {
      const result = byRow.get(row);
      const status = statuses.has(textOf(row[at.status])) ? textOf(row[at.status]) : "";
      if (!status) place += 1;
      const holds = listOf(row[at.holds]).map((value) => displayText(value));
      const innerValue = innerTenCourses.has(template) ? result.tabletInnerTens : row[at.zones];
      const out = {
        place: status ? "" : String(place),
        name: displayText(row[at.name]),
        club: displayText(row[at.club]),
        status,
        skillClass: displayText(classOf(result)),
        holds,
        inner: status === "DSQ" || !recorded(innerValue) ? "—" : displayText(innerValue),
        total: status === "DSQ" ? "DSQ" : displayText(row[at.points]),
      };
      if (main) {
        const detail = holdDetail(result, template, holds.length, event);
        if (detail) out.detail = detail;
      }
      if (fieldEvent && publicId(result.registrationId)) out.publicAthleteId = publicId(result.registrationId);
      if (classifying) Object.assign(out, requirementOf(event, result, fieldEvent));
      return out;
    });
  }

  function exerciseEntry(event, name, entries, options, split = false) {
    const rows = boardRows(event, entries, options);
    const inner = innerTenCourses.has(options.template) || !rules().isPointsCourse(options.template);
    return { name: displayText(name), holds: rows.length ? rows[0].holds.length : 0, inner, classifying: split, rows };
  }

  function mainGroup(event, exercises, entries, options) {
    const ofExercise = (exercise) => entries.filter((entry) => textOf(entry.result.exercise) === exercise);
    if (!options.classifying) {
      return { title: "", exercises: exercises.map((exercise) => exerciseEntry(event, exercise, ofExercise(exercise),
        { ...options, main: true })) };
    }
    const out = [];
    for (const exercise of exercises) {
      const byClass = new Map();
      for (const entry of ofExercise(exercise)) {
        const found = classOf(entry.result) || "Ikke angitt";
        if (!byClass.has(found)) byClass.set(found, []);
        byClass.get(found).push(entry);
      }
      for (const found of [...byClass.keys()].sort((a, b) => collator.compare(a, b))) {
        const title = found === "Ikke angitt" ? `${exercise} · Klasse ikke angitt` : `${exercise} · Klasse ${found}`;
        out.push(exerciseEntry(event, title, byClass.get(found), { ...options, main: true }, true));
      }
    }
    return { title: "", exercises: out };
  }

  function clubGroup(event, exercises, entries, options) {
    const homeClub = names.call("quorvalindeGetHomeClub");
    const clubName = isPlainObject(homeClub) ? textOf(homeClub.name).trim() : "";
    const homeRows = new Set(rules().homeClubRows(entries.map((entry) => entry.row), homeClub));
    const own = entries.filter((entry) => homeRows.has(entry.row));
    return {
      title: displayText(`Klubbmesterskap · ${clubName || "Hjemmeklubb ikke valgt"}`),
      exercises: exercises.map((exercise) => exerciseEntry(event, exercise,
        own.filter((entry) => textOf(entry.result.exercise) === exercise), { ...options, main: false })),
    };
  }

  function championshipGroups(event, exercises, entries, options, kind, heading) {
    const byRow = new Map(entries.map((entry) => [entry.row, entry]));
    const groups = listOf(names.call("stevneChampionshipResultGroups", entries.map((entry) => entry.row), kind));
    const classes = [...new Set(groups.map((group) => textOf(group.className)))].sort((a, b) => collator.compare(a, b));
    return classes.map((className) => ({
      title: displayText(`${heading} · ${className}`),
      exercises: exercises.map((exercise) => {
        const group = groups.find((item) => textOf(item.className) === className && textOf(item.exercise) === exercise);
        const own = group ? listOf(group.rows).map((row) => byRow.get(row)).filter(Boolean) : [];
        return exerciseEntry(event, exercise, own, { ...options, main: false });
      }),
    }));
  }

  // The progress of a field event's competitors still without a result, from the tablets'
  // received entries.
  function fieldProgress(event, classifying) {
    const snapshot = isPlainObject(event.courseSnapshot) ? event.courseSnapshot : {};
    const holdCount = Number.isInteger(snapshot.holdCount) && snapshot.holdCount > 0 ? snapshot.holdCount : 10;
    const id = textOf(event.id);
    const entries = listOf(event.tabletFieldEntries);
    const finished = new Set(list("finalizedResults").filter((result) => isPlainObject(result) && textOf(result.eventId) === id
      && textOf(result.registrationId)).map((result) => textOf(result.registrationId)));
    const rows = list("registrationDatabase").filter((record) => isPlainObject(record) && textOf(record.eventId) === id
      && !finished.has(textOf(record.registrationId))).map((record) => {
      const registrationId = textOf(record.registrationId);
      const statusEntry = entries.filter((item) => isPlainObject(item) && item.kind === "status" && textOf(item.athleteId) !== ""
        && textOf(item.athleteId) === textOf(record.athleteKey)).pop();
      const statusHold = statusEntry && Number.isInteger(Number(statusEntry.hold)) ? Number(statusEntry.hold) : Infinity;
      const found = classOf(record);
      const exercise = textOf(record.exercise);
      const series = Array.from({ length: holdCount }, (_, hold) => {
        if (hold + 1 >= statusHold) return null;
        const index = entries.findIndex((item) => isPlainObject(item) && item.kind === "hold" && registrationId !== ""
          && textOf(item.registrationId) === registrationId && Number(item.hold) === hold + 1);
        if (index < 0) return null;
        const item = entries[index];
        return { hits: number(item.hits), targets: number(item.targets), zones: number(item.zones), points: number(item.points),
          deduction: number(item.deduction), receivedOrder: index + 1 };
      });
      return {
        id: publicId(registrationId),
        name: displayText(record.name),
        club: displayText(record.club),
        skillClass: displayText(found || record.skillClass),
        exercise: displayText(classifying ? `${exercise} · ${found ? `Klasse ${found}` : "Klasse ikke angitt"}` : exercise),
        status: displayText(statusEntry ? statusEntry.status : ""),
        series,
      };
    });
    const out = { holdCount, rows };
    const maxHits = names.call("fieldMaxHits", event);
    if (Array.isArray(maxHits) && maxHits.length) out.maxHits = maxHits;
    return out;
  }

  // {holdCount, standard, special} of a custom or Norgesfelt course; null when the hold
  // count is not 1 to 10 or any value is not a whole number of at least 0.
  function courseProfiles(holdCount, standard, special) {
    if (!Number.isInteger(holdCount) || holdCount < 1 || holdCount > 10) return null;
    const maxPoints = names.read("stevneFieldMaxPoints");
    const profile = (table) => {
      if (!isPlainObject(table)) return null;
      const holds = [];
      for (let hold = 0; hold < holdCount; hold += 1) {
        const [hits, targets, zones] = ["hits", "targets", "zones"].map((metric) => listOf(table[metric])[hold]);
        if (![hits, targets, zones].every((value) => Number.isInteger(value) && value >= 0)) return null;
        holds.push({ hits, targets, zones, points: maxPoints([hits], [targets], 1) });
      }
      return holds;
    };
    const standardProfile = profile(standard);
    const specialProfile = profile(special);
    return standardProfile && specialProfile ? { holdCount, standard: standardProfile, special: specialProfile } : null;
  }

  function snapshot(event) {
    const outer = boardPass;
    boardPass = outer || { classes: {}, limits: new Map(), sources: names.call("resultListSources") };
    try {
      return rules().duringOnePass(() => boardOf(event));
    } finally {
      boardPass = outer;
    }
  }

  function boardOf(event) {
    const record = isPlainObject(event) ? event : {};
    const publication = isPlainObject(record.livePublication) ? record.livePublication : null;
    const shares = Boolean(publication && publication.results === true);
    const template = typeOf(record);
    const fieldEvent = isFieldType(template);
    const classifying = isClassifying(record);
    const exercises = rules().slotContent(record, [], listSources()).exercises.map(textOf);
    const entries = boardResults(record, exercises);
    const options = { classifying, template, fieldEvent };
    const groups = [];
    if (shares) {
      groups.push(mainGroup(record, exercises, entries, options));
      if (record.clubChampionship || record.clubCompetition) groups.push(clubGroup(record, exercises, entries, options));
      if (record.championship) groups.push(...championshipGroups(record, exercises, entries, options, "km", "Kretsmesterskap"));
      if (record.districtChampionship) {
        groups.push(...championshipGroups(record, exercises, entries, options, "dm", "Distriktsmesterskap"));
      }
    }
    const counts = rules().participantCounts(list("registrationDatabase"), list("finalizedResults"), [textOf(record.id)]);
    const startGroups = names.read("stevneStartGroups");
    const startList = publication && isPlainObject(startGroups) && typeof startGroups.startListSnapshot === "function"
      ? startGroups.startListSnapshot(record) : null;
    const maxPoints = names.call("fieldMaxPoints", record);
    const board = {
      groups,
      participants: counts.participants,
      starts: shares ? entries.length : 0,
      t96: template === "t-96",
      pointsOnly: rules().isPointsCourse(template),
      maxPoints: Array.isArray(maxPoints) ? maxPoints : null,
      startLists: isPlainObject(startList) ? listOf(startList.groups) : [],
      activeRegistrations: isPlainObject(startList) ? number(startList.activeRegistrations) : 0,
    };
    const module = tablet();
    const tabletCount = () => {
      const count = module && typeof module.activeTablets === "function" ? module.activeTablets(record) : 0;
      return count === null || count === undefined ? null : number(count);
    };
    if (shares && innerTenCourses.has(template)) {
      const detail = module && typeof module.liveDetailSnapshot === "function" ? module.liveDetailSnapshot(record) : null;
      board.hurtig = isPlainObject(detail) ? detail : null;
      board.activeTablets = tabletCount();
    } else if (shares && fieldEvent) {
      board.field = fieldProgress(record, classifying);
      board.activeTablets = tabletCount();
    }
    const course = isPlainObject(record.courseSnapshot) ? record.courseSnapshot : {};
    if (template === "custom") {
      const profiles = courseProfiles(course.holdCount, course.standard, course.special);
      if (profiles) board.customCourse = profiles;
    } else if (template === "norgesfelt") {
      const type = names.read("eventTypeCatalog").byId("norgesfelt");
      const standard = isPlainObject(course.standard) ? course.standard : names.read("standardCourseLimits");
      const special = isPlainObject(course.special) ? course.special : names.read("specialCourseLimits");
      const profiles = courseProfiles(type ? type.holds : 8, standard, special);
      if (profiles) board.norgesfeltCourse = profiles;
    }
    return board;
  }

  // ---- Sending -------------------------------------------------------------------------------

  const sent = new Map();  // "{accountId}:{eventId}" -> {board, failure}
  const keyOf = (accountId, eventId) => `${textOf(accountId)}:${textOf(eventId)}`;
  const stateOf = (accountId, eventId) => sent.get(keyOf(accountId, eventId)) || { board: "", failure: "" };

  const session = () => {
    const client = names.read("quorvalindeClubSession");
    return client && typeof client.get === "function" ? client.get() : null;
  };
  // The session of the account that published the event, when it is online with a token and
  // the page has a network connection.
  function publishingSession(publication) {
    const current = session();
    return current && current.online === true && textOf(current.token) && textOf(current.accountId)
      && textOf(current.accountId) === textOf(publication.accountId) && navigator.onLine !== false ? current : null;
  }

  async function sendBoard(account, event, text) {
    const key = keyOf(account.accountId, event.id);
    try {
      const { body } = await names.read("quorvalindeWebService").request(endpoint, {
        method: "POST", body: { eventKey: textOf(event.id), board: JSON.parse(text) }, session: account,
        timeoutMs: requestTimeoutMs, credentials: "omit", failureText: () => texts.failed,
      });
      if (!(isPlainObject(body) && body.shared === true)) {
        throw new Error(isPlainObject(body) && typeof body.error === "string" && body.error.trim() ? body.error.trim() : texts.failed);
      }
      sent.set(key, { board: text, failure: "" });
    } catch (failure) {
      const message = textOf(failure && failure.message ? failure.message : failure).trim() || texts.failed;
      sent.set(key, { board: stateOf(account.accountId, event.id).board, failure: message });
      throw failure;
    } finally {
      window.dispatchEvent(new CustomEvent(events.liveResultsStatus, { detail: { eventId: textOf(event.id) } }));
    }
  }

  async function onePass() {
    if (!names.read("quorvalindeStateLoaded")) return;
    for (const event of list("eventDatabase").slice()) {
      if (!isPlainObject(event) || event.active !== true || isOver(event) || !isPlainObject(event.livePublication)) continue;
      const account = publishingSession(event.livePublication);
      if (!account) continue;
      const text = JSON.stringify(snapshot(event));
      if (text === stateOf(account.accountId, event.id).board) continue;
      try {
        await sendBoard(account, event, text);
      } catch (failure) {
        console.warn("Live-resultatlisten ble ikke sendt.", failure);
      }
    }
  }

  let passing = null;
  let passAgain = false;
  function sync() {
    if (passing) {
      passAgain = true;
      return passing;
    }
    passing = (async () => {
      do {
        passAgain = false;
        await onePass();
      } while (passAgain);
    })().finally(() => { passing = null; });
    return passing;
  }

  let debounce = null;
  function syncSoon() {
    clearTimeout(debounce);
    debounce = setTimeout(() => { sync(); }, debounceMs);
  }

  // ---- The members ---------------------------------------------------------------------------

  function confirmSharing() {
    return window.confirm(texts.confirm);
  }

  function invalidate(accountId, eventId) {
    sent.delete(keyOf(accountId, eventId));
  }

  async function enable(event) {
    const publication = isPlainObject(event) && isPlainObject(event.livePublication) ? event.livePublication : null;
    if (!publication || !publishingSession(publication)) throw new Error(texts.enableSignIn);
    if (publication.results === true) return false;
    if (!confirmSharing()) return false;
    const before = publication;
    event.livePublication = { ...publication, results: true };
    names.call("persistEvents");
    const refused = await names.call("storeEventChange", [event], () => {
      event.livePublication = before;
      names.call("persistEvents");
    }, "Resultatdelingen er ikke lagret");
    if (refused) throw new Error(refused);
    invalidate(publication.accountId, event.id);
    sync();
    return true;
  }

  function status(event) {
    const publication = isPlainObject(event) && isPlainObject(event.livePublication) ? event.livePublication : null;
    const withStartGroups = Boolean(publication) && quorvalindePage.eventUsesStartGroups(event);
    if (!publication || (publication.results !== true && !withStartGroups)) return texts.factsOnly;
    if (!publishingSession(publication)) return texts.waiting;
    const state = stateOf(publication.accountId, event.id);
    if (state.failure) return `${state.failure} Prøver igjen automatisk.`;
    if (!state.board) return texts.sending;
    if (publication.results !== true) return texts.startLists;
    return withStartGroups ? texts.both : texts.results;
  }

  async function finish(event) {
    const publication = isPlainObject(event) && isPlainObject(event.livePublication) ? event.livePublication : null;
    if (!publication) return;
    await sync();
    const account = publishingSession(publication);
    if (!account) throw new Error(texts.finishSignIn);
    await sendBoard(account, event, JSON.stringify(snapshot(event)));
  }

  window.addEventListener(events.eventContextChanged, syncSoon);
  window.addEventListener(events.clubSessionChanged, syncSoon);
  window.addEventListener("online", syncSoon);
  window.addEventListener(events.participantsChanged, () => { sync(); });
  Promise.resolve(names.read("quorvalindeStateReady")).then(syncSoon, () => {});
  setInterval(() => { sync(); }, periodMs);

  window.stevneLiveScoreboard = Object.freeze({ enable, confirmSharing, invalidate, sync, status, snapshot, finish });
})();
