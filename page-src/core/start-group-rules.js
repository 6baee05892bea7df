// Rules of the start groups, free of the document. The start-group views ask these functions
// and show their answers:
// - wall-clock start times: reading them, adding minutes, the minutes between two starts and
//   the display form (`dateLabel`), all on the plain text, so a start never moves with
//   daylight saving or the machine's time zone;
// - new groups from the form, groups appended after the last one, new times of the waiting
//   groups, each with the texts of its preview and its refusals;
// - the members of a group, the same athlete (`sameStartAthlete`), duplicate starts and their
//   collapsing (`uniqueStartEntries`), the Magnum rule and the pools, the places a
//   registration may take, overlapping starts and the state of a group;
// - the print layout of a start-list row per course (`printResultFields`), the layout of a
//   printed group, its pages of ten places and the texts of its heading and field key.
// Pure: every collection and page text a rule needs comes in as an argument (the heading gets
// the event number's text from its caller); only the rules of the event types are taken.
// Publishes: startGroupRules.

const startGroupRulesNames = quorvalindePage.takes("core/start-group-rules.js", [
  "stevneEventTypeId", "eventTypeCatalog", "stevnePpcExerciseName",
]);

const startGroupRules = (() => {
  const { isPlainObject, textOf } = quorvalindePage;
  const names = startGroupRulesNames;
  const listOf = (value) => (Array.isArray(value) ? value : []);
  const startPattern = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}$/;
  const minute = 60 * 1000;
  const intervalChanges = Object.freeze([-25, -20, -15, -10, -5, 5, 10, 15, 20, 25]);
  const texts = Object.freeze({
    twoPoolsCapacity: "Et lag med to puljer må ha minst to plasser.",
    startTaken: "Et startlag har allerede en av de foreslåtte starttidene.",
    addedInvalid: "Oppgi antall lag og et gyldig intervall i minutter.",
    unreadable: "Starttid eller lagnummer er ugyldig. Kontroller startlagene.",
    intervalOverlap: "Intervallet gir overlappende starttider eller en starttid før et annet lag. Velg et annet intervall.",
    twoPoolsMagnumOnly: "To puljer er for rene Magnum-lag. Flytt deltakere i andre øvelser først.",
    magnumNeighbours: "Flytt en av Magnum-utøverne. De må ha en deltaker mellom seg når de er i samme pulje.",
  });

  // A start as milliseconds of its text read as UTC; null unless it is a real date and time
  // of the form YYYY-MM-DDTHH:MM.
  function startTime(start) {
    const text = textOf(start);
    if (!startPattern.test(text)) return null;
    const time = Date.parse(`${text}Z`);
    return Number.isFinite(time) && new Date(time).toISOString().slice(0, 16) === text ? time : null;
  }

  // The start `minutes` later (or earlier); null for an unreadable start, a count that is not
  // a safe whole number or a result outside the years 0000-9999.
  function addMinutes(start, minutes) {
    const time = startTime(start);
    if (time === null || !Number.isSafeInteger(minutes)) return null;
    const moved = new Date(time + minutes * minute);
    if (!Number.isFinite(moved.getTime())) return null;
    const text = moved.toISOString().slice(0, 16);
    return startPattern.test(text) ? text : null;
  }

  function minutesBetween(earlier, later) {
    const from = startTime(earlier);
    const to = startTime(later);
    return from === null || to === null ? null : (to - from) / minute;
  }

  // "DD.MM.YYYY kl. HH.MM"; an unreadable start is shown as it stands.
  function dateLabel(start) {
    const text = textOf(start);
    if (startTime(text) === null) return text;
    return `${text.slice(8, 10)}.${text.slice(5, 7)}.${text.slice(0, 4)} kl. ${text.slice(11, 13)}.${text.slice(14, 16)}`;
  }

  // The form's defaults from an event: its date in the ISO form (a date written day.month.year
  // is turned round) and the first five characters of its time, else 10:00.
  function formDefaults(event) {
    const record = isPlainObject(event) ? event : {};
    const date = textOf(record.date).trim();
    const written = /^(\d{1,2})\.(\d{1,2})\.(\d{4})$/.exec(date);
    const pad = (value) => value.padStart(2, "0");
    return {
      date: written ? `${written[3]}-${pad(written[2])}-${pad(written[1])}` : date,
      time: textOf(record.time).trim().slice(0, 5) || "10:00",
    };
  }

  // Groups in the order they are shown: by start, then number. Starts are compared as texts
  // character by character (their fixed form sorts in time order), never by the machine's
  // collation.
  const byCharacters = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
  const inStartOrder = (groups) => listOf(groups).filter(isPlainObject).slice()
    .sort((a, b) => byCharacters(textOf(a.start), textOf(b.start)) || Number(a.number) - Number(b.number));

  const nextNumber = (groups) => Math.max(0, ...listOf(groups).filter(isPlainObject).map((group) => Number(group.number) || 0)) + 1;
  const isWaiting = (group) => !textOf(group.sentAt);

  const exerciseText = (group) => textOf(group.exercise) || (group.twoPulses ? "Magnum 1 og Magnum 2" : "Alle øvelser");
  const createdLine = (group) => `Lag ${group.number} · ${dateLabel(group.start)} · ${group.capacity} plasser · ${exerciseText(group)}`
    + (group.twoPulses ? " · Pulje A og B" : "");

  // The groups of the form "Opprett startlag": `count` groups from `first`, `interval` minutes
  // apart, numbered from `number`; refused for two pools of fewer than two places and for a
  // start another group (the edited one excepted) already has.
  function proposeGroups({ first, count, interval, capacity, exercise = "", twoPulses = false, number }, existing = [], editedNumber = null) {
    if (twoPulses && capacity < 2) return { error: texts.twoPoolsCapacity };
    const groups = [];
    for (let index = 0; index < count; index += 1) {
      const start = addMinutes(first, index * interval);
      if (start === null || !Number.isSafeInteger(number + index)) return { error: texts.unreadable };
      groups.push({ number: number + index, start, capacity, exercise: textOf(exercise), twoPulses: Boolean(twoPulses) });
    }
    const others = listOf(existing).filter((group) => isPlainObject(group) && group.number !== editedNumber);
    if (groups.some((group) => others.some((other) => other.start === group.start))) return { error: texts.startTaken };
    return { groups, lines: groups.map(createdLine) };
  }

  // The interval offered for groups appended after the last: the minutes between the last two
  // groups when that is a whole number from 1 to 1440, else none.
  function appendInterval(groups) {
    const ordered = inStartOrder(groups);
    if (ordered.length < 2) return null;
    const minutes = minutesBetween(ordered[ordered.length - 2].start, ordered[ordered.length - 1].start);
    return Number.isInteger(minutes) && minutes >= 1 && minutes <= 1440 ? minutes : null;
  }

  // `count` groups after the last one, `interval` minutes apart, set up as the last one.
  function proposeAppended(groups, count, interval) {
    const whole = (value, max) => Number.isInteger(value) && value >= 1 && value <= max;
    if (!whole(count, 100) || !whole(interval, 1440)) return { error: texts.addedInvalid };
    const ordered = inStartOrder(groups);
    const last = ordered[ordered.length - 1];
    if (!last) return { error: texts.unreadable };
    const highest = nextNumber(groups) - 1;
    const added = [];
    for (let index = 0; index < count; index += 1) {
      const start = addMinutes(last.start, (index + 1) * interval);
      const number = highest + 1 + index;
      if (start === null || !Number.isSafeInteger(number)) return { error: texts.unreadable };
      added.push({ number, start, capacity: last.capacity, exercise: textOf(last.exercise), twoPulses: Boolean(last.twoPulses) });
    }
    return { groups: added, lines: added.map((group) => `Lag ${group.number} · ${dateLabel(group.start)} · ${group.capacity} plasser`) };
  }

  const appendedMessage = (count) => (count === 1 ? "1 nytt startlag er lagt til." : `${count} nye startlag er lagt til.`);

  // New times of the waiting groups: the k-th waiting group in start order moves by k × change
  // minutes, sent groups keep theirs, and the starts must then rise strictly. Answers the groups
  // in their stored order; null for a change that is not offered.
  function retimeWaiting(groups, change) {
    if (!intervalChanges.includes(change)) return null;
    const moved = new Map();
    let waiting = 0;
    for (const group of inStartOrder(groups)) {
      if (!isWaiting(group)) continue;
      const start = addMinutes(group.start, waiting * change);
      if (start === null) return { error: texts.unreadable };
      moved.set(group, start);
      waiting += 1;
    }
    const startOf = (group) => (moved.has(group) ? moved.get(group) : group.start);
    const starts = inStartOrder(groups).map(startOf);
    if (starts.some((start, index) => index > 0 && !(start > starts[index - 1]))) return { error: texts.intervalOverlap };
    return {
      groups: listOf(groups).map((group) => (moved.has(group) ? { ...group, start: moved.get(group) } : group)),
      lines: inStartOrder(groups).filter(isWaiting)
        .map((group) => `Lag ${group.number} · ${dateLabel(group.start)} → ${dateLabel(moved.get(group))}`),
    };
  }

  // Members of the event's groups: its registrations (unfinished), then its finalized results
  // that carry a group (finished).
  function startEntries(registrations, results, eventId) {
    const ofEvent = (record) => isPlainObject(record) && textOf(record.eventId) === textOf(eventId);
    return [
      ...listOf(registrations).filter(ofEvent).map((record) => ({ record, finished: false })),
      ...listOf(results).filter((record) => ofEvent(record) && hasGroup(record)).map((record) => ({ record, finished: true })),
    ];
  }

  const hasGroup = (record) => record.startGroup !== undefined && record.startGroup !== null && record.startGroup !== "";
  const inGroup = (entry, number) => hasGroup(entry.record) && Number(entry.record.startGroup) === Number(number);
  const groupEntries = (entries, number) => listOf(entries).filter((entry) => inGroup(entry, number));

  const normalised = (value) => textOf(value).trim().replace(/\s+/g, " ").toLocaleLowerCase("nb-NO");

  // The same athlete: equal shooter ids when both have one; else equal athlete keys when both
  // have one and they agree; else equal non-empty names with equal clubs.
  function sameStartAthlete(a, b) {
    const first = isPlainObject(a) ? a : {};
    const second = isPlainObject(b) ? b : {};
    const ids = [normalised(first.id), normalised(second.id)];
    if (ids[0] && ids[1]) return ids[0] === ids[1];
    const keys = [normalised(first.athleteKey), normalised(second.athleteKey)];
    if (keys[0] && keys[0] === keys[1]) return true;
    const name = normalised(first.name);
    return Boolean(name) && name === normalised(second.name) && normalised(first.club) === normalised(second.club);
  }

  // Two different entries of one event in the same group, of the same athlete.
  function isDuplicateStart(a, b) {
    if (!a || !b || a === b || a.record === b.record) return false;
    const [first, second] = [a.record, b.record];
    return textOf(first.eventId) === textOf(second.eventId) && hasGroup(first) && hasGroup(second)
      && Number(first.startGroup) === Number(second.startGroup) && sameStartAthlete(first, second);
  }

  // One entry per duplicate set, in the order of the first: a finished entry replaces an
  // unfinished one, and between two of the same kind one known to the sync baseline replaces
  // one that is not. `knownInBaseline(table, id)` answers whether the baseline holds that row.
  function uniqueStartEntries(entries, knownInBaseline = () => false) {
    const known = (entry) => (entry.finished
      ? Boolean(knownInBaseline("results", textOf(entry.record.resultId)))
      : Boolean(knownInBaseline("registrations", textOf(entry.record.registrationId))));
    const kept = [];
    for (const entry of listOf(entries)) {
      const index = kept.findIndex((other) => isDuplicateStart(other, entry));
      if (index < 0) {
        kept.push(entry);
        continue;
      }
      const other = kept[index];
      if ((entry.finished && !other.finished) || (entry.finished === other.finished && known(entry) && !known(other))) {
        kept[index] = entry;
      }
    }
    return kept;
  }

  const entryExercise = (record) => textOf(record.registeredExercise) || textOf(record.exercise);
  const isMagnumEntry = (record) => /\bmagnum\s+[12]\b/i.test(entryExercise(isPlainObject(record) ? record : {}));
  const poolOf = (place, twoPulses) => (twoPulses ? (place % 2 === 1 ? "A" : "B") : "");
  const placeLabel = (place, twoPulses) => (twoPulses ? `${place} · ${poolOf(place, twoPulses)}` : String(place));
  const neighbours = (a, b, twoPulses) => Math.abs(a - b) === 1 && poolOf(a, twoPulses) === poolOf(b, twoPulses);

  // The Magnum rule of a group over its members; '' when it holds.
  function magnumPlacementIssue(group, entries) {
    const members = groupEntries(entries, group.number).map((entry) => entry.record);
    if (group.twoPulses && members.some((record) => !isMagnumEntry(record))) return texts.twoPoolsMagnumOnly;
    const places = members.filter(isMagnumEntry).map((record) => Number(record.startPlace));
    const close = places.some((place, index) => places.some((other, second) => second > index
      && neighbours(place, other, group.twoPulses)));
    return close ? texts.magnumNeighbours : "";
  }

  const othersInGroup = (group, entries, registration) => groupEntries(entries, group.number)
    .filter((entry) => entry.record !== registration);
  const capacityOf = (group) => (Number.isInteger(group.capacity) ? group.capacity : 0);

  // How many more members a group has room for besides the registration: its capacity less its
  // other members. Two members may share a place (seated on another PC); they count as two.
  const placeRoom = (group, entries, registration) => Math.max(0,
    capacityOf(group) - othersInGroup(group, entries, registration).length);

  // The free places of a group for a registration and those it may take. A group whose other
  // members fill its capacity allows no place, even while one of its places stands empty.
  function placeChoices(group, entries, registration) {
    const others = othersInGroup(group, entries, registration);
    const taken = new Set(others.map((entry) => Number(entry.record.startPlace)));
    const capacity = capacityOf(group);
    const free = Array.from({ length: Math.max(0, capacity) }, (_, index) => index + 1).filter((place) => !taken.has(place));
    const open = placeRoom(group, entries, registration) > 0 ? free : [];
    if (!isMagnumEntry(registration)) return { free, allowed: group.twoPulses ? [] : open };
    const magnumPlaces = others.filter((entry) => isMagnumEntry(entry.record)).map((entry) => Number(entry.record.startPlace));
    return { free, allowed: open.filter((place) => !magnumPlaces.some((other) => neighbours(place, other, group.twoPulses))) };
  }

  // Whether another entry of the same athlete sits in a group of the event starting when `group` does.
  function overlaps(group, groups, entries, registration) {
    const startOf = new Map(listOf(groups).filter(isPlainObject).map((item) => [Number(item.number), item.start]));
    return listOf(entries).some((entry) => entry.record !== registration && hasGroup(entry.record)
      && startOf.get(Number(entry.record.startGroup)) === group.start && sameStartAthlete(entry.record, registration));
  }

  // The option of a waiting group in the assignment form. Its count is never above the room
  // the group has left, so it agrees with the free places of the group table.
  function groupOption(group, groups, entries, registration) {
    const overlap = overlaps(group, groups, entries, registration);
    const { free, allowed } = placeChoices(group, entries, registration);
    const room = placeRoom(group, entries, registration);
    let label = `${Math.min(allowed.length, room)} ledige`;
    if (overlap) label = "samtidig start";
    else if (group.twoPulses && !isMagnumEntry(registration)) label = "kun Magnum";
    else if (room > 0 && free.length && !allowed.length) label = "ingen ledig Magnum-plass";
    return {
      text: `Lag ${group.number} · ${dateLabel(group.start)} · ${label}${group.twoPulses ? " · To puljer" : ""}`,
      disabled: overlap || !allowed.length,
      allowed,
    };
  }

  // The numbers of the group table: members (seated registrations and finished results),
  // free places and the status.
  function groupState(group, entries) {
    const members = groupEntries(entries, group.number);
    const capacity = Number(group.capacity) || 0;
    const status = isWaiting(group)
      ? (members.length === capacity ? "Fullt" : "Åpent")
      : (members.some((entry) => !entry.finished) ? "Sendt ut" : "Ferdig");
    return { members: members.length, free: Math.max(0, capacity - members.length), status };
  }

  const totalSeries = (phases) => listOf(phases).reduce((sum, phase) => sum + (Number(phase && phase.series) || 0), 0);
  const numbered = (prefix, count) => Array.from({ length: count }, (_, index) => `${prefix}${index + 1}`);

  // The print layout of one row: a label per hold, series or part and the fields written
  // under each label, for the event's course and the member's exercise.
  function printResultFields(event, exercise) {
    const record = isPlainObject(event) ? event : {};
    const found = names.read("stevneEventTypeId")(record);
    const typeId = found === "classifying-field" ? "field" : found;
    const type = names.read("eventTypeCatalog").byId(typeId) || {};
    const snapshot = isPlainObject(record.courseSnapshot) ? record.courseSnapshot : {};
    const wanted = textOf(exercise);
    if (typeId === "ppc") {
      const programs = Array.isArray(snapshot.programs) ? snapshot.programs : listOf(type.programs);
      const program = programs.find((item) => isPlainObject(item)
        && listOf(item.exercises).some((entry) => names.read("stevnePpcExerciseName")(entry) === wanted));
      const labels = program ? listOf(program.parts).map((part) => textOf(part[0])) : [];
      return { labels: labels.length ? labels : ["Resultat"], fields: ["Poeng", "X"] };
    }
    if (Array.isArray(type.seriesVariants)) {
      const variantOf = (list) => listOf(list).find((variant) => isPlainObject(variant) && variant.exercise === wanted);
      const variant = variantOf(snapshot.seriesVariants) || variantOf(type.seriesVariants);
      return { labels: numbered("S", variant ? totalSeries(variant.phases) : 0), fields: ["Poeng"] };
    }
    const hasPhases = Array.isArray(type.phases);
    let count = 8;
    if (Number.isInteger(snapshot.holdCount) && snapshot.holdCount > 0) count = snapshot.holdCount;
    else if (Number.isInteger(type.holds) && type.holds > 0) count = type.holds;
    else if (hasPhases && totalSeries(type.phases) > 0) count = totalSeries(type.phases);
    let fields = ["Treff", "Skiver", "Soner"];
    if (typeId === "t-96") fields = ["Treff", "Figurer", "Inner"];
    else if (hasPhases || typeId === "mix-200") fields = ["Poeng"];
    return { labels: numbered(hasPhases || typeId === "t-96" ? "S" : "H", count), fields };
  }

  // The layout of a printed group: the member layout with the most labels (the first such),
  // else the layout of the group's exercise; labels "Del n" when members' labels differ; one
  // grid line up to ten labels, else two.
  function groupPrintLayout(memberLayouts, exerciseLayout) {
    const layouts = listOf(memberLayouts);
    const base = layouts.reduce((best, layout) => (!best || layout.labels.length > best.labels.length ? layout : best), null)
      || exerciseLayout;
    const differs = layouts.some((layout) => layout.labels.some((label, index) => label !== base.labels[index]));
    const labels = differs ? base.labels.map((_, index) => `Del ${index + 1}`) : base.labels.slice();
    return { labels, fields: base.fields.slice(), columns: labels.length <= 10 ? labels.length : Math.ceil(labels.length / 2) };
  }

  // Places 1 to max(capacity, the highest occupied place) in pages of ten; at least one page.
  function printPages(capacity, occupiedPlaces) {
    const last = Math.max(Number.isInteger(capacity) ? capacity : 0,
      ...listOf(occupiedPlaces).map(Number).filter(Number.isInteger));
    const places = Array.from({ length: Math.max(0, last) }, (_, index) => index + 1);
    const pages = [];
    for (let index = 0; index < places.length; index += 10) pages.push(places.slice(index, index + 10));
    return pages.length ? pages : [[]];
  }

  const fieldKey = (fields) => (fields.length === 3
    ? `${fields[0]} til venstre · ${fields[1]} til høyre · ${fields[2]} under` : fields.join(" / "));

  // The heading of a printed group and its line of details; `numberText` is the text the page
  // shows for the event's number ("Stevnenummer …" or "Internt stevne").
  function printHeading(event, group, numberText) {
    const record = isPlainObject(event) ? event : {};
    const name = textOf(record.externalName) || textOf(record.internalName) || textOf(record.id);
    const details = [dateLabel(group.start), textOf(numberText), textOf(group.exercise),
      textOf(record.place), group.twoPulses ? "Pulje A først, deretter B" : ""].filter((part) => part.trim() !== "");
    return { title: `${name} · Startlag ${group.number}`, details: details.join(" · ") };
  }

  return Object.freeze({
    printResultFields, groupPrintLayout, printPages, fieldKey, printHeading,
    texts, intervalChanges, startTime, addMinutes, minutesBetween, dateLabel, formDefaults, inStartOrder, nextNumber,
    isWaiting, proposeGroups, appendInterval, proposeAppended, appendedMessage, retimeWaiting, startEntries,
    sameStartAthlete, isDuplicateStart, uniqueStartEntries, entryExercise, isMagnumEntry, poolOf, placeLabel,
    magnumPlacementIssue, placeChoices, placeRoom, overlaps, groupOption, groupState, groupEntries,
  });
})();
