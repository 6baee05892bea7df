// NSF event calendar: the client of the web service's calendar proxy, the stored look-ups by
// competition number with their number index, the stored club calendars, the search for an
// event by its competition number, and the reading of NSF times (shown in Europe/Oslo).
// Everything fetched is kept in web storage, so a looked-up event and a club's calendar can be
// shown again without network. `rules` holds the parts that touch neither the network nor
// the document (validity, trimming, sorting, name matching), shared with the calendar panel.
// Publishes: stevneNsfEvents, nsfDateTime, parseNsfDate (on window).
(function () {
  "use strict";
  const names = quorvalindePage.takes("nsf-events.js", ["quorvalindeWebServiceUrl", "quorvalindeWebService"]);
  const { isPlainObject, textOf, events } = quorvalindePage;

  const servicePath = "/api/nsf-events.php";
  const cacheKey = "quorvalinde-nsf-events-v1";
  const indexKey = "quorvalinde-nsf-event-ids-v1";
  const calendarsKey = "quorvalinde-nsf-club-calendars-v1";
  const cacheLimit = 100;
  const indexLimit = 500;
  const lookaheadDays = 60;
  const scanPages = 5;
  const scanPageSize = 100;
  const detailBatchSize = 5;
  const timeouts = { listById: 7000, detail: 15000, scan: 25000, clubPage: 20000 };
  const unexpectedAnswer = "Terminlisten returnerte et uventet svar.";
  const candidateKeys = ["id", "title", "startDate", "organizationName", "facilityName", "competitionTypeName",
    "applicationType", "applicableForClassification"];
  const detailKeys = ["competitionNumber", "title", "startDate", "description", "applicationType",
    "applicableForClassification"];

  // --- times ---------------------------------------------------------------------------------
  const zoneSuffix = /(Z|[+-]\d{2}:?\d{2})$/i;
  // A Date for an NSF timestamp (one without a zone suffix is UTC), or null for no date
  // ("0001-…") or an unreadable value.
  function parseNsfDate(value) {
    if (value instanceof Date) return Number.isFinite(value.getTime()) ? new Date(value.getTime()) : null;
    const text = textOf(value).trim();
    if (!text || text.startsWith("0001-")) return null;
    const withZone = /^\d{4}-\d{2}-\d{2}T[\d:.]+$/.test(text) ? `${text}Z` : text;
    if (!/^\d{4}-\d{2}-\d{2}/.test(withZone)) return null;
    if (/T/.test(withZone) && !zoneSuffix.test(withZone)) return null;
    const parsed = new Date(withZone);
    return Number.isFinite(parsed.getTime()) ? parsed : null;
  }

  // Made on first use: the first time-zone formatter of a page costs the engine tens of
  // milliseconds, and the page's start shows no NSF time.
  let osloFormat = null;
  const osloParts = () => (osloFormat ||= new Intl.DateTimeFormat("en-GB", {
    timeZone: "Europe/Oslo", year: "numeric", month: "2-digit", day: "2-digit",
    hour: "2-digit", minute: "2-digit", hourCycle: "h23",
  }));
  function osloFields(date) {
    const parts = {};
    for (const part of osloParts().formatToParts(date)) parts[part.type] = part.value;
    return parts;
  }
  // {date DD.MM.YYYY, time HH:MM} of a timestamp in Oslo time; both empty when unreadable.
  function nsfDateTime(value) {
    const date = parseNsfDate(value);
    if (!date) return { date: "", time: "" };
    const parts = osloFields(date);
    return { date: `${parts.day}.${parts.month}.${parts.year}`, time: `${parts.hour}:${parts.minute}` };
  }
  // The calendar day in Oslo as YYYY-MM-DD (comparable as text).
  function osloDay(date) {
    const parts = osloFields(date);
    return `${parts.year}-${parts.month}-${parts.day}`;
  }

  // --- validity and trimming -----------------------------------------------------------------
  const isNumber = (value) => /^\d{1,12}$/.test(textOf(value));
  const readableTime = (value) => typeof value === "string" && Number.isFinite(Date.parse(value));
  const hasText = (value) => textOf(value).trim() !== "";

  function pick(source, keys) {
    const picked = {};
    if (!isPlainObject(source)) return picked;
    for (const key of keys) if (source[key] !== undefined) picked[key] = source[key];
    return picked;
  }

  function validEntry(entry) {
    return isPlainObject(entry) && isNumber(entry.number) && isPlainObject(entry.candidate)
      && hasText(entry.candidate.id) && isPlainObject(entry.details)
      && textOf(entry.details.competitionNumber).trim() === textOf(entry.number) && readableTime(entry.fetchedAt);
  }

  // The newest `limit` entries, in order of `fetchedAt` (oldest first; equal times keep their order).
  function trimEntries(entries, limit = cacheLimit) {
    const ordered = entries
      .map((entry, position) => ({ entry, position, at: Date.parse(entry.fetchedAt) }))
      .sort((a, b) => a.at - b.at || a.position - b.position)
      .map((item) => item.entry);
    return ordered.slice(Math.max(0, ordered.length - limit));
  }

  // Writes `entries` under `key`; while the storage refuses the text the oldest entry is dropped
  // and the write tried again, down to the empty list. Answers the list stored, or null when
  // even the empty list was refused.
  function storeShrinking(storage, key, entries) {
    let remaining = entries.slice();
    for (;;) {
      try {
        storage.setItem(key, JSON.stringify(remaining));
        return remaining;
      } catch (_) {
        if (remaining.length === 0) return null;
        remaining = remaining.slice(1);
      }
    }
  }

  function validCalendar(calendar) {
    if (!isPlainObject(calendar) || !/^\d{5}$/.test(textOf(calendar.clubId))) return false;
    if (typeof calendar.organizer !== "string" || !Array.isArray(calendar.items) || !readableTime(calendar.fetchedAt)) return false;
    if (calendar.organizer === "" && calendar.items.length > 0) return false;
    if (calendar.details !== undefined && !Array.isArray(calendar.details)) return false;
    return calendar.items.every((item) => isPlainObject(item) && typeof item.id === "string"
      && textOf(item.organizationId) === calendar.organizer);
  }

  // Detail pairs of `stored` and `incoming` together; a stored pair wins for the same event.
  function mergeDetailPairs(stored, incoming) {
    const merged = new Map();
    for (const pairs of [incoming, stored]) {
      for (const pair of Array.isArray(pairs) ? pairs : []) {
        if (Array.isArray(pair) && pair.length === 2 && typeof pair[0] === "string") merged.set(pair[0], pair[1]);
      }
    }
    return [...merged];
  }

  // An organizer's name as compared with the club's: trimmed, blanks collapsed, NFC, lower case.
  function organizerKey(name) {
    return textOf(name).trim().replace(/\s+/g, " ").normalize("NFC").toLocaleLowerCase("nb-NO");
  }

  const titleCollator = new Intl.Collator("nb-NO", { numeric: true, sensitivity: "base" });
  // The calendar's events in the order the panel shows them: upcoming (Oslo day of the start
  // is today or later) before past, upcoming by start ascending and past by start descending,
  // then by title and by id. Items without a readable start are left out. `view` is
  // "upcoming", "past" or "all".
  function sortCalendarItems(items, now, view = "all") {
    const today = osloDay(now);
    const rows = [];
    for (const item of Array.isArray(items) ? items : []) {
      const start = isPlainObject(item) ? parseNsfDate(item.startDate) : null;
      if (!start) continue;
      const upcoming = osloDay(start) >= today;
      if ((view === "upcoming" && !upcoming) || (view === "past" && upcoming)) continue;
      rows.push({ item, start: start.getTime(), upcoming });
    }
    rows.sort((a, b) => {
      if (a.upcoming !== b.upcoming) return a.upcoming ? -1 : 1;
      const byStart = a.upcoming ? a.start - b.start : b.start - a.start;
      return byStart || titleCollator.compare(textOf(a.item.title), textOf(b.item.title))
        || (textOf(a.item.id) < textOf(b.item.id) ? -1 : textOf(a.item.id) > textOf(b.item.id) ? 1 : 0);
    });
    return rows.map((row) => row.item);
  }

  // The registration method of an `applicationType` (0 to 3), or "" for another value.
  const applicationMethods = ["Arrangør håndterer påmelding", "Påmelding i SkytterAdmin", "Startlag i SkytterAdmin",
    "Skiver i SkytterAdmin"];
  function applicationMethod(type) {
    const number = typeof type === "string" && /^\d$/.test(type.trim()) ? Number(type) : type;
    return Number.isInteger(number) && applicationMethods[number] ? applicationMethods[number] : "";
  }

  // The plain text of an HTML text from the service: parsed into an inert document, where no
  // script, handler or image of it runs or loads; the text of scripts, styles and templates
  // is no reading text and is left out; blocks are parted by a space, white space collapsed.
  function plainText(html) {
    if (typeof html !== "string" || html.trim() === "") return "";
    const parsed = new DOMParser().parseFromString(html, "text/html");
    if (!parsed.body) return "";
    for (const hidden of parsed.body.querySelectorAll("script, style, template, noscript")) hidden.remove();
    // Blocks and line breaks part words as they do on screen.
    for (const block of parsed.body.querySelectorAll("br, p, div, li, tr, td, th, h1, h2, h3, h4, h5, h6, blockquote, section, article")) {
      block.after(parsed.createTextNode(" "));
    }
    return textOf(parsed.body.textContent).replace(/\s+/g, " ").trim();
  }

  // --- stored look-ups, index and calendars --------------------------------------------------
  const storage = () => window.localStorage;

  // The cache and the club calendars are held in the page's memory (storedSetting); their
  // web-storage copies keep what fits, so a full storage never shortens what is stored.
  function readCache() {
    return quorvalindePage.storedSetting(cacheKey).read([], Array.isArray).filter(validEntry);
  }

  function storeCache(entries) {
    const held = trimEntries(entries);
    quorvalindePage.storedSetting(cacheKey).hold(held);
    const stored = storeShrinking(storage(), cacheKey, held);
    window.dispatchEvent(new Event(events.nsfCacheChanged));
    return stored;
  }

  function cached(number) {
    const wanted = textOf(number).trim();
    const entry = readCache().find((item) => item.number === wanted);
    if (!entry) return null;
    return { candidate: entry.candidate, details: entry.details, fromCache: true, cachedAt: entry.fetchedAt };
  }

  function remember(number, found) {
    const wanted = textOf(number).trim();
    const details = found && found.details;
    const servedAt = isPlainObject(details) && isPlainObject(details._quorvalinde) ? details._quorvalinde.fetchedAt : null;
    const entry = {
      number: wanted,
      candidate: pick(found && found.candidate, candidateKeys),
      details: pick(details, detailKeys),
      fetchedAt: readableTime(servedAt) ? servedAt : new Date().toISOString(),
    };
    if (validEntry(entry)) storeCache([...readCache().filter((item) => item.number !== wanted), entry]);
    return found;
  }

  function exportCache() {
    return readCache();
  }

  function importCache(list) {
    const byNumber = new Map(readCache().map((entry) => [entry.number, entry]));
    for (const entry of Array.isArray(list) ? list : []) {
      if (!validEntry(entry)) continue;
      const held = byNumber.get(entry.number);
      if (!held || Date.parse(entry.fetchedAt) > Date.parse(held.fetchedAt)) byNumber.set(entry.number, entry);
    }
    return storeCache([...byNumber.values()]);
  }

  function readIndex() {
    return quorvalindePage.readStored(indexKey, [], Array.isArray)
      .filter((pair) => Array.isArray(pair) && pair.length === 2 && isNumber(pair[0]) && hasText(pair[1]))
      .map(([number, id]) => [textOf(number), textOf(id)]);
  }

  function storeIndex(pairs) {
    try {
      storage().setItem(indexKey, JSON.stringify(pairs.slice(Math.max(0, pairs.length - indexLimit))));
    } catch (_) {
      // The index only shortens later look-ups; a refused write loses nothing else.
    }
  }

  function readCalendars() {
    return quorvalindePage.storedSetting(calendarsKey).read([], Array.isArray).filter(validCalendar);
  }

  function storeCalendars(list) {
    quorvalindePage.storedSetting(calendarsKey).hold(list);
    try {
      storage().setItem(calendarsKey, JSON.stringify(list));
    } catch (_) {
      // A refused write keeps the calendars shown in this window; the next store tries again.
    }
  }

  function clubCalendar(clubId) {
    const wanted = textOf(clubId).trim();
    return readCalendars().find((calendar) => calendar.clubId === wanted) || null;
  }

  function saveClubCalendar(calendar) {
    if (!validCalendar(calendar)) return false;
    storeCalendars([...readCalendars().filter((held) => held.clubId !== calendar.clubId), calendar]);
    return true;
  }

  function exportCalendars() {
    return readCalendars();
  }

  function importCalendars(list) {
    const byClub = new Map(readCalendars().map((calendar) => [calendar.clubId, calendar]));
    for (const calendar of Array.isArray(list) ? list : []) {
      if (!validCalendar(calendar)) continue;
      const held = byClub.get(calendar.clubId);
      if (!held || Date.parse(calendar.fetchedAt) > Date.parse(held.fetchedAt)) {
        byClub.set(calendar.clubId, calendar);
      } else if (Date.parse(calendar.fetchedAt) === Date.parse(held.fetchedAt) && calendar.organizer === held.organizer) {
        byClub.set(calendar.clubId, { ...held, details: mergeDetailPairs(held.details, calendar.details) });
      }
    }
    storeCalendars([...byClub.values()]);
  }

  // --- the calendar service ------------------------------------------------------------------
  // One request of `action` with its parameters (in their order, after `action`).
  function ask(action, parameters, signal, timeoutMs) {
    const service = names.read("quorvalindeWebService");
    return service.request(servicePath, {
      query: { action, ...parameters }, signal, timeoutMs, credentials: "omit",
      failureText: (status) => `Stevneoppslaget svarte med HTTP ${status}`,
      timeoutText: "Stevneoppslaget svarte ikke i tide.",
    }).then((answer) => answer.body);
  }

  function requireItems(body) {
    if (!isPlainObject(body) || !Array.isArray(body.items)) throw new Error(unexpectedAnswer);
    return body;
  }

  // `parameters`: the list's parameters (pageIndex, pageSize, …) as a query string, URLSearchParams
  // or an object.
  async function list(parameters, signal, timeoutMs = timeouts.scan) {
    const entries = typeof parameters === "string" || parameters instanceof URLSearchParams
      ? Object.fromEntries(new URLSearchParams(parameters)) : { ...parameters };
    return requireItems(await ask("list", entries, signal, timeoutMs));
  }

  // The detail of one NSF event, or null when the service knows no such event.
  async function detail(id, signal, timeoutMs = timeouts.detail) {
    try {
      const body = await ask("detail", { id: textOf(id) }, signal, timeoutMs);
      return isPlainObject(body) ? body : {};
    } catch (error) {
      if (error && error.status === 404) return null;
      throw error;
    }
  }

  async function clubPage(organizationName, pageIndex, signal, timeoutMs = timeouts.clubPage) {
    const body = requireItems(await ask("club-list", { organizationName: textOf(organizationName), pageIndex }, signal, timeoutMs));
    const servedAt = isPlainObject(body._quorvalinde) ? body._quorvalinde.fetchedAt : null;
    if (typeof body.hasNextPage !== "boolean" || !readableTime(servedAt)) throw new Error(unexpectedAnswer);
    return body;
  }

  const isAbort = (error) => Boolean(error) && (error.name === "AbortError" || error.aborted === true);

  // Finds the event with competition number `number` among the events of the next 60 days:
  // answers {candidate, details} (also remembered), null when none has it, or fails.
  async function findByNumber(number, signal, onProgress = () => {}) {
    const wanted = textOf(number).trim();
    if (navigator.onLine === false) {
      const stored = cached(wanted);
      if (stored) return stored;
      throw new Error("Ingen lagrede stevneopplysninger for dette stevnenummeret.");
    }
    const today = new Date();
    today.setHours(0, 0, 0, 0);
    const cutoff = new Date(today.getTime());
    cutoff.setDate(cutoff.getDate() + lookaheadDays);
    const within = (start) => Boolean(start) && start >= today && start <= cutoff;
    const index = readIndex();
    let indexChanged = false;
    const noteNumber = (found, id) => {
      const position = index.findIndex((pair) => pair[0] === found);
      if (position >= 0) index.splice(position, 1);
      index.push([found, id]);
      indexChanged = true;
    };
    try {
      const knownPair = [...index].reverse().find((pair) => pair[0] === wanted);
      if (knownPair) {
        try {
          const [answer, known] = await Promise.all([
            list({ pageIndex: 0, pageSize: 1, id: `eq:${knownPair[1]}` }, signal, timeouts.listById),
            detail(knownPair[1], signal, timeouts.detail),
          ]);
          const item = answer.items.find((entry) => isPlainObject(entry) && textOf(entry.id) === knownPair[1]) || answer.items[0];
          if (isPlainObject(item) && isPlainObject(known) && textOf(known.competitionNumber).trim() === wanted
            && within(parseNsfDate(known.startDate) || parseNsfDate(item.startDate))) {
            return remember(wanted, { candidate: item, details: known });
          }
        } catch (error) {
          if (isAbort(error) || (signal && signal.aborted)) throw error;
        }
      }
      let checked = 0;
      let incomplete = false;
      for (let pageIndex = 0; pageIndex < scanPages; pageIndex += 1) {
        onProgress(checked);
        const page = await list({
          pageIndex, pageSize: scanPageSize, orderBy: "startDate:asc", startDate: `ge:${today.toISOString()}`,
        }, signal, timeouts.scan);
        const candidates = page.items.filter((item) => isPlainObject(item) && hasText(item.id)
          && (parseNsfDate(item.startDate) || Infinity) <= cutoff);
        for (let first = 0; first < candidates.length; first += detailBatchSize) {
          const batch = candidates.slice(first, first + detailBatchSize);
          const answers = await Promise.all(batch.map((item) => detail(textOf(item.id), signal, timeouts.detail)
            .catch((error) => {
              if (isAbort(error) || (signal && signal.aborted)) throw error;
              incomplete = true;
              return null;
            })));
          let hit = null;
          answers.forEach((answer, position) => {
            if (!isPlainObject(answer) || !isNumber(textOf(answer.competitionNumber).trim())) return;
            const found = textOf(answer.competitionNumber).trim();
            noteNumber(found, textOf(batch[position].id));
            if (found === wanted && !hit) hit = { candidate: batch[position], details: answer };
          });
          checked += batch.length;
          if (hit) return remember(wanted, hit);
          onProgress(checked);
        }
        const pastCutoff = page.items.some((item) => isPlainObject(item) && (parseNsfDate(item.startDate) || 0) > cutoff);
        if (page.items.length < scanPageSize || pastCutoff) break;
      }
      if (incomplete) throw new Error("Enkelte stevneoppslag hos NSF kunne ikke fullføres.");
      return null;
    } finally {
      if (indexChanged) storeIndex(index);
    }
  }

  // The event cache and the club calendars are stored with the local database's settings; a
  // load merges the stored ones into what this page holds.
  quorvalindePage.registerStored({
    order: 10,
    settings: {
      nsfEventCache: { at: 10, read: () => exportCache() },
      nsfClubCalendars: { at: 20, read: () => exportCalendars() },
    },
    restore({ settings }) {
      if (Array.isArray(settings.nsfEventCache)) importCache(settings.nsfEventCache);
      if (Array.isArray(settings.nsfClubCalendars)) importCalendars(settings.nsfClubCalendars);
    },
  });

  window.stevneNsfEvents = Object.freeze({
    endpoint: names.call("quorvalindeWebServiceUrl", servicePath),
    list, detail, clubPage, findByNumber,
    cached, remember, exportCache, importCache,
    clubCalendar, saveClubCalendar, exportCalendars, importCalendars,
    rules: Object.freeze({
      validEntry, trimEntries, storeShrinking, validCalendar, mergeDetailPairs, organizerKey, sortCalendarItems,
      osloDay, isNumber, applicationMethod, plainText,
    }),
  });
  window.nsfDateTime = nsfDateTime;
  window.parseNsfDate = parseNsfDate;
})();
