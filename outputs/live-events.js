// Live events: an event's facts (date, time, name, organizer, place, type) on the public Live
// page of the web service. The register's "Vis Live" publishes or withdraws an event
// (`toggle`); a deleted event's publication is queued for withdrawal (`remove`, kept in web
// storage under `quorvalinde-live-removals-v1` until the service has taken it); and a sync,
// every 30 seconds and when the events, the session or the network change, keeps every
// publication of the signed-in account in step: changed facts are published again, a
// completed, closed or archived event gets its final board and is finished, an event that is
// no longer active is withdrawn, and a publication the service has lost is made again.
// One request per account and event at a time. Every text sent is cleaned (control
// characters to spaces, at most 240 characters).
// Publishes: stevneLiveEvents (on window). Offers the rules free of the page
// (displayText, eventFacts, answer checks) to quorvalindePage.offerRules.
(function () {
  "use strict";

  const removalsKey = "quorvalinde-live-removals-v1";
  const endpoint = "/api/live-events.php";
  const requestTimeoutMs = 12000;
  const syncPeriodMs = 30000;
  const restorePeriodMs = 30000;
  const texts = Object.freeze({
    fileTest: "Megalink-filtesten bruker lokal resultatvisning.",
    signIn: "Logg inn på nett under Innstillinger → Konto for å endre Live-valget.",
    otherAccount: "Logg inn med kontoen som publiserte stevnet for å endre Live-valget.",
    running: "Venter på svar fra Live-siden. Prøv igjen om litt.",
    failed: "Live-valget kunne ikke oppdateres på nett.",
  });

  const { textOf, isPlainObject } = quorvalindePage;

  // Every text sent to Live: control characters (0–31 and 127) become spaces, at most 240
  // characters are kept.
  function displayText(value) {
    return textOf(value).replace(/[\u0000-\u001f\u007f]/g, " ").slice(0, 240);
  }

  // A local date day.month.year becomes year-month-day; anything else is sent trimmed.
  function liveDate(value) {
    const text = textOf(value).trim();
    const match = /^(\d{1,2})\.(\d{1,2})\.(\d{4})$/.exec(text);
    return match ? `${match[3]}-${match[2].padStart(2, "0")}-${match[1].padStart(2, "0")}` : text;
  }

  // One hour digit, a colon and two minute digits get a leading zero; anything else is trimmed.
  function liveTime(value) {
    const text = textOf(value).trim();
    return /^\d:\d\d$/.test(text) ? `0${text}` : text;
  }

  // The facts of an event as Live shows them, keys in this order. `typeLabel` names the
  // event's type (the form's type menu label, else the type's title, else empty).
  function eventFacts(event, typeLabel = "") {
    const record = isPlainObject(event) ? event : {};
    return {
      date: displayText(liveDate(record.date)),
      time: displayText(liveTime(record.time)),
      name: displayText(textOf(record.externalName).trim()),
      organizer: displayText(textOf(record.organizer).trim()),
      place: displayText(textOf(record.place).trim()),
      eventType: displayText(textOf(typeLabel).trim()),
    };
  }

  // Whether an answer of the service is the one each request needs.
  const answerFits = Object.freeze({
    publish: (body) => isPlainObject(body) && body.published === true,
    withdraw: (body) => isPlainObject(body) && body.published === false,
    finish: (body) => isPlainObject(body) && body.published === true && body.finished === true,
    restore: (body) => isPlainObject(body) && body.published === true && typeof body.restored === "boolean",
  });

  // The removal queue as stored: a list of {accountId, eventId}; anything unreadable is empty.
  function readRemovals(text) {
    let parsed;
    try {
      parsed = JSON.parse(textOf(text));
    } catch (_) {
      return [];
    }
    if (!Array.isArray(parsed)) return [];
    return parsed.filter((entry) => isPlainObject(entry) && textOf(entry.accountId) && textOf(entry.eventId))
      .map((entry) => ({ accountId: textOf(entry.accountId), eventId: textOf(entry.eventId) }));
  }

  const rules = Object.freeze({ texts, displayText, liveDate, liveTime, eventFacts, answerFits, readRemovals });
  if (!quorvalindePage.offerRules("live-events.js", rules)) return;

  // ---- The page ----------------------------------------------------------------------------

  const names = quorvalindePage.takes("live-events.js", [
    "eventDatabase", "findEvent", "persistEvents", "storeEventChange", "updateEventPresentation", "quorvalindeStateReady",
    "quorvalindeStateLoaded", "quorvalindeClubSession", "quorvalindeWebService", "stevneLiveScoreboard", "stevneEventTypeId",
    "eventTypeCatalog",
  ]);
  const { events } = quorvalindePage;

  const running = new Set();
  const keyOf = (accountId, eventId) => `${textOf(accountId)}:${textOf(eventId)}`;
  let syncing = null;
  let lastRestoreCheck = { session: null, at: -Infinity };

  const session = () => {
    const client = names.read("quorvalindeClubSession");
    return client && typeof client.get === "function" ? client.get() : null;
  };
  const onlineSession = () => {
    const current = session();
    return current && current.online === true && textOf(current.accountId) && textOf(current.token) && navigator.onLine !== false
      ? current : null;
  };
  const scoreboard = () => {
    const board = names.read("stevneLiveScoreboard");
    return isPlainObject(board) ? board : null;
  };
  const listOfEvents = () => (Array.isArray(names.read("eventDatabase")) ? names.read("eventDatabase") : []);
  const currentEvent = (id) => names.call("findEvent", textOf(id)) || null;

  function typeLabelOf(event) {
    const catalog = names.read("eventTypeCatalog");
    const id = textOf(names.call("stevneEventTypeId", event));
    if (!catalog) return "";
    const label = typeof catalog.formLabel === "function" ? textOf(catalog.formLabel(id)) : "";
    if (label) return label;
    const type = typeof catalog.byId === "function" ? catalog.byId(id) : null;
    return type ? textOf(type.title) : "";
  }
  const factsOf = (event) => eventFacts(event, typeLabelOf(event));

  async function send(account, body, fits) {
    const service = names.read("quorvalindeWebService");
    const { body: answer } = await service.request(endpoint, {
      method: "POST", body, session: account, timeoutMs: requestTimeoutMs, credentials: "omit", failureText: () => texts.failed,
    });
    if (!fits(answer)) {
      throw new Error(isPlainObject(answer) && typeof answer.error === "string" && answer.error.trim() ? answer.error.trim() : texts.failed);
    }
    return answer;
  }
  const publishRequest = (account, event, facts) => send(account, { eventKey: textOf(event.id), published: true, fields: facts },
    answerFits.publish);
  const withdrawRequest = (account, eventId) => send(account, { eventKey: textOf(eventId), published: false }, answerFits.withdraw);
  const finishRequest = (account, eventId) => send(account, { eventKey: textOf(eventId), published: true, finished: true },
    answerFits.finish);
  const restoreRequest = (account, event, facts) => send(account, { eventKey: textOf(event.id), action: "restore-missing",
    fields: facts }, answerFits.restore);

  // ---- The removal queue ---------------------------------------------------------------------

  const removals = () => readRemovals(quorvalindePage.readStoredText(removalsKey));
  function writeRemovals(list) {
    quorvalindePage.writeStored(removalsKey, list);
  }
  function queueRemoval(accountId, eventId) {
    const list = removals();
    if (!list.some((entry) => entry.accountId === textOf(accountId) && entry.eventId === textOf(eventId))) {
      list.push({ accountId: textOf(accountId), eventId: textOf(eventId) });
      writeRemovals(list);
    }
  }
  function dropRemoval(accountId, eventId) {
    const list = removals();
    const kept = list.filter((entry) => !(entry.accountId === textOf(accountId) && entry.eventId === textOf(eventId)));
    if (kept.length !== list.length) writeRemovals(kept);
  }
  const removalQueued = (accountId, eventId) => removals()
    .some((entry) => entry.accountId === textOf(accountId) && entry.eventId === textOf(eventId));

  // ---- Storing a publication -------------------------------------------------------------------

  // Sets (or, with null, removes) the event's publication and writes it; a refused write puts
  // the record back and answers the refusal's text. A change the sync made is shown in the
  // register once it is stored (the register's own toggle redraws the row itself).
  async function storePublication(event, publication, { redraw = true } = {}) {
    const before = { had: Object.prototype.hasOwnProperty.call(event, "livePublication"), publication: event.livePublication,
      hadEnabled: Object.prototype.hasOwnProperty.call(event, "liveEnabled"), enabled: event.liveEnabled };
    event.livePublication = publication;
    event.liveEnabled = Boolean(publication);
    names.call("persistEvents");
    const refused = await names.call("storeEventChange", [event], () => {
      if (before.had) event.livePublication = before.publication;
      else delete event.livePublication;
      if (before.hadEnabled) event.liveEnabled = before.enabled;
      else delete event.liveEnabled;
      names.call("persistEvents");
    }, "Live-valget er ikke lagret");
    if (!refused && redraw) names.call("updateEventPresentation");
    return refused;
  }

  // ---- toggle and remove ---------------------------------------------------------------------

  async function toggle(event) {
    if (!isPlainObject(event)) throw new Error(texts.failed);
    const publication = isPlainObject(event.livePublication) ? event.livePublication : null;
    if (event.megalinkFileTest && !publication) throw new Error(texts.fileTest);
    const account = onlineSession();
    if (!account) throw new Error(texts.signIn);
    if (publication && textOf(publication.accountId) !== textOf(account.accountId)) throw new Error(texts.otherAccount);
    const id = textOf(event.id);
    const key = keyOf(account.accountId, id);
    if (running.has(key)) throw new Error(texts.running);
    if (!publication) {
      const board = scoreboard();
      const yes = board && typeof board.confirmSharing === "function" ? await board.confirmSharing() : false;
      if (!yes) return false;
    }
    running.add(key);
    let stored = false;
    try {
      const facts = factsOf(event);
      if (publication) await withdrawRequest(account, id);
      else await publishRequest(account, event, facts);
      const board = scoreboard();
      if (board && typeof board.invalidate === "function") board.invalidate(account.accountId, id);
      const next = publication ? null : { accountId: textOf(account.accountId), snapshot: JSON.stringify(facts), results: true };
      const still = currentEvent(id);
      if (!still) {
        if (next) queueRemoval(next.accountId, id);
      } else {
        const refused = await storePublication(still, next, { redraw: false });
        if (refused) {
          // The service holds what the page could not keep: a publication it no longer knows
          // of is withdrawn later; a withdrawal not kept is published again by the next sync.
          if (next) queueRemoval(next.accountId, id);
          throw new Error(refused);
        }
        dropRemoval(account.accountId, id);
      }
      stored = true;
    } finally {
      running.delete(key);
      syncLater();
    }
    if (stored) {
      const board = scoreboard();
      if (board && typeof board.sync === "function") Promise.resolve(board.sync()).catch(() => {});
    }
    return stored;
  }

  function remove(event, publication = isPlainObject(event) ? event.livePublication : null) {
    if (!isPlainObject(event) || !isPlainObject(publication) || !textOf(publication.accountId)) return;
    queueRemoval(publication.accountId, event.id);
    syncLater();
  }

  // ---- The sync ------------------------------------------------------------------------------

  const isOver = (event) => Boolean(event.completed || event.closed || event.archived);

  async function syncPublications(account) {
    const accountId = textOf(account.accountId);
    const candidates = [];
    for (const event of listOfEvents().slice()) {
      if (!isPlainObject(event) || !isPlainObject(event.livePublication)) continue;
      if (textOf(event.livePublication.accountId) !== accountId) continue;
      const id = textOf(event.id);
      const key = keyOf(accountId, id);
      if (running.has(key)) continue;
      running.add(key);
      try {
        if (isOver(event)) {
          const board = scoreboard();
          if (board && typeof board.finish === "function") await board.finish(event);
          await finishRequest(account, id);
          const still = currentEvent(id);
          if (still && isPlainObject(still.livePublication)) await storePublication(still, null);
        } else if (event.active !== true) {
          await withdrawRequest(account, id);
          const board = scoreboard();
          if (board && typeof board.invalidate === "function") board.invalidate(accountId, id);
          const still = currentEvent(id);
          if (still && isPlainObject(still.livePublication)) await storePublication(still, null);
        } else {
          const facts = factsOf(event);
          const text = JSON.stringify(facts);
          if (text === textOf(event.livePublication.snapshot)) {
            candidates.push(id);
          } else {
            await publishRequest(account, event, facts);
            const still = currentEvent(id);
            if (still && isPlainObject(still.livePublication)) {
              await storePublication(still, { ...still.livePublication, snapshot: text });
            }
          }
        }
      } catch (failure) {
        // Silent: the publication is unchanged, so the next sync tries again.
        console.warn("Live-synkroniseringen av et stevne feilet.", failure);
      } finally {
        running.delete(key);
      }
    }
    for (const entry of removals().filter((item) => item.accountId === accountId)) {
      const key = keyOf(accountId, entry.eventId);
      if (running.has(key)) continue;
      running.add(key);
      try {
        await withdrawRequest(account, entry.eventId);
        dropRemoval(accountId, entry.eventId);
      } catch (failure) {
        console.warn("Live-fjerningen av et slettet stevne venter.", failure);
      } finally {
        running.delete(key);
      }
    }
    await restoreCheck(account, candidates);
  }

  async function restoreCheck(account, candidates) {
    const now = Date.now();
    if (lastRestoreCheck.session === account && now - lastRestoreCheck.at < restorePeriodMs) return;
    lastRestoreCheck = { session: account, at: now };
    const accountId = textOf(account.accountId);
    let restored = false;
    for (const id of candidates) {
      const event = currentEvent(id);
      if (!event || event.active !== true || isOver(event) || !isPlainObject(event.livePublication)) continue;
      if (textOf(event.livePublication.accountId) !== accountId || removalQueued(accountId, id)) continue;
      const facts = factsOf(event);
      if (JSON.stringify(facts) !== textOf(event.livePublication.snapshot)) continue;
      const key = keyOf(accountId, id);
      if (running.has(key)) continue;
      running.add(key);
      try {
        const answer = await restoreRequest(account, event, facts);
        if (answer.restored === true) {
          const board = scoreboard();
          if (board && typeof board.invalidate === "function") board.invalidate(accountId, id);
          restored = true;
        }
      } catch (failure) {
        console.warn("Live-kontrollen av publiserte stevner stanset.", failure);
        break;
      } finally {
        running.delete(key);
      }
    }
    if (restored) {
      const board = scoreboard();
      if (board && typeof board.sync === "function") Promise.resolve(board.sync()).catch(() => {});
    }
  }

  // One sync at a time; a call while one runs answers that one and asks for one more pass after
  // it (a removal queued meanwhile is then sent without waiting for the next period).
  let syncAgain = false;
  function sync() {
    if (syncing) {
      syncAgain = true;
      return syncing;
    }
    if (!onlineSession() || !names.read("quorvalindeStateLoaded")) return Promise.resolve();
    syncing = (async () => {
      do {
        syncAgain = false;
        const account = onlineSession();
        if (!account) break;
        await syncPublications(account);
      } while (syncAgain);
    })().catch((failure) => {
      console.warn("Live-synkroniseringen feilet.", failure);
    }).finally(() => { syncing = null; });
    return syncing;
  }
  function syncLater() {
    Promise.resolve().then(sync);
  }

  window.addEventListener(events.eventContextChanged, syncLater);
  window.addEventListener(events.clubSessionChanged, syncLater);
  window.addEventListener("online", () => {
    lastRestoreCheck = { session: null, at: -Infinity };
    syncLater();
  });
  Promise.resolve(names.read("quorvalindeStateReady")).then(syncLater, () => {});
  setInterval(sync, syncPeriodMs);

  window.stevneLiveEvents = Object.freeze({ toggle, remove });
})();
