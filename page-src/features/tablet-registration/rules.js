  // ---- Rules free of the document and the network -----------------------------------------
  const seriesPerCard = 12;
  const passwordRule = "Minst åtte bokstaver, derav én stor, og minst ett tall.";
  const { isPlainObject: isObject, textOf: text } = quorvalindePage;
  const listOf = (value) => (Array.isArray(value) ? value : []);
  const utf8Length = (value) => new TextEncoder().encode(value).length;

  // The tablet mode of a course type: "field", "hurtig" or "" (no tablets).
  function tabletMode(type) {
    const kind = text(type);
    if (kind === "field" || kind === "classifying-field") return "field";
    return kind === "hurtig" ? "hurtig" : "";
  }

  // How many holds (field) or targets (hurtig) the assignments must cover.
  function assignmentSpan(event, mode = tabletMode(isObject(event) ? event.courseTemplate : "")) {
    const record = isObject(event) ? event : {};
    if (mode === "field") {
      const count = Number(isObject(record.courseSnapshot) ? record.courseSnapshot.holdCount : NaN);
      return Number.isInteger(count) && count > 0 ? count : 10;
    }
    if (mode === "hurtig") {
      return listOf(record.startGroups).reduce((most, group) => {
        const capacity = Number(isObject(group) ? group.capacity : 0);
        return Number.isFinite(capacity) && capacity > most ? capacity : most;
      }, 0);
    }
    return 0;
  }

  // The refusal of a new staff password, or "" when it may be sent.
  function passwordIssue(password) {
    const value = text(password);
    const letters = (value.match(/\p{L}/gu) || []).length;
    const fits = letters >= 8 && /\p{Lu}/u.test(value) && /[0-9]/.test(value) && utf8Length(value) <= 72 && !value.includes("\u0000");
    return fits ? "" : `${passwordRule} Maks 72 byte.`;
  }

  // The start-page pill from a `presence` answer: {count, online}.
  function presenceText(answer) {
    const online = isObject(answer) ? answer.online : undefined;
    const registered = isObject(answer) ? answer.registered : undefined;
    if (Number.isInteger(online) && Number.isInteger(registered) && online >= 0 && registered >= online) {
      return { count: `${online} av ${registered}`, online: true };
    }
    return { count: "–", online: false };
  }

  // "{name} #{key}" when the key is all digits, else the name.
  function eventLabel(entry) {
    const key = text(isObject(entry) ? entry.key : "");
    const name = text(isObject(entry) ? entry.name : "");
    return /^\d+$/.test(key) ? `${name} #${key}` : name;
  }

  const eventName = (event) => text(event.externalName) || text(event.internalName);
  const registrationOf = (event) => (isObject(event) && isObject(event.tabletRegistration) ? event.tabletRegistration : null);
  const isOpenEvent = (event) => isObject(event) && event.active === true && !event.completed && !event.closed && !event.archived;

  // The events of one device: its `assignedEvents`, or the open events of this account whose
  // active registration assigns it; its `currentEvent` first.
  function deviceEvents(device, events, accountId) {
    let found = Array.isArray(device.assignedEvents)
      ? device.assignedEvents.filter(isObject).map((entry) => ({ key: text(entry.key), name: text(entry.name) }))
      : listOf(events).filter((event) => {
        const registration = registrationOf(event);
        return isOpenEvent(event) && registration && registration.active === true && text(registration.accountId) === text(accountId)
          && listOf(registration.assignments).some((row) => isObject(row) && text(row.deviceId) === text(device.id));
      }).map((event) => ({ key: text(event.id), name: eventName(event) }));
    if (isObject(device.currentEvent)) {
      const current = { key: text(device.currentEvent.key), name: text(device.currentEvent.name) };
      found = [current, ...found.filter((entry) => entry.key !== current.key)];
    }
    return found;
  }

  // The drawn rows of the device table.
  function deviceRows(devices, events, accountId) {
    return listOf(devices).filter(isObject).map((device) => {
      const approved = device.approved === true;
      const linked = approved ? deviceEvents(device, events, accountId) : [];
      let eventText = "–";
      if (approved) {
        if (isObject(device.currentEvent)) eventText = eventLabel(linked[0]);
        else if (linked.length) eventText = `Tildelt · ${linked.map(eventLabel).join(", ")}`;
        else eventText = "Ingen tilkobling til stevne";
      }
      return {
        id: text(device.id), name: text(device.name), approved,
        status: approved ? "Registrert" : "Venter på godkjenning", eventText, events: linked,
      };
    });
  }

  // The first refusal of a set of assignment rows, or "" when they are valid. `max` is the span
  // (holds for field, targets for hurtig); `approved` the ids of the approved devices (null: any id).
  function validate(rows, max, mode, approved = null) {
    const field = mode === "field";
    const list = listOf(rows).map((row) => (isObject(row) ? row : {}));
    const known = approved ? new Set([...approved].map(text)) : null;
    if (list.some((row) => !text(row.deviceId) || (known && !known.has(text(row.deviceId))))) {
      return "Velg et registrert nettbrett på hver rad.";
    }
    if (new Set(list.map((row) => text(row.deviceId))).size !== list.length) return "Hvert nettbrett kan bare tildeles én gang.";
    const limit = field ? max : 100;
    const bounds = field ? `Bruk holdnumre fra 1 til ${max}.` : "Bruk gyldige skivenumre fra 1 til 100.";
    const unit = field ? "Hold" : "Skive";
    const sorted = list.map((row) => ({ from: Number(row.from), to: Number(row.to) })).sort((a, b) => a.from - b.from);
    let next = 1;
    for (const row of sorted) {
      if (!Number.isInteger(row.from) || !Number.isInteger(row.to) || row.from < 1 || row.to < row.from || row.to > limit) return bounds;
      if (row.from < next) return "Intervallene overlapper.";
      if (row.from > next) return `${unit} ${next} mangler tildeling.`;
      next = row.to + 1;
    }
    if (next <= max) return `${unit} ${next} til ${max} mangler tildeling.`;
    return "";
  }

  // ---- Shots, deviations and complete cards ----
  const validShot = (value) => value === "X" || (Number.isInteger(value) && value >= 0 && value <= 10);
  const shotRank = (value) => (value === "X" ? 11 : value);
  function validShots(shots) {
    return Array.isArray(shots) && shots.length > 0 && shots.every(validShot) ? shots.slice() : null;
  }
  const sortedShots = (shots) => shots.slice().sort((a, b) => shotRank(a) - shotRank(b));
  // A shot as the tablets' app shows it.
  function shotLabel(value) {
    if (value === "X") return "0";
    if (value === 10) return "X";
    if (value === 0) return "Bom";
    return String(value);
  }
  const shotsText = (shots, label = shotLabel) => shots.map(label).join(" · ");
  const number = (value) => (Number.isFinite(Number(value)) ? Number(value) : 0);

  function deviationOf(item) {
    const deduction = number(item.deduction);
    const note = text(item.note).trim();
    return deduction || note ? { deduction, note, points: number(item.points) } : null;
  }
  // The description of a deviation; `current` the points the page holds now (when known).
  function deviationText(deviation, current = null) {
    if (!isObject(deviation)) return "";
    const points = number(deviation.points);
    const deduction = number(deviation.deduction);
    const parts = [deduction ? `${points + deduction} → ${points} poeng (−${deduction})` : `${points} poeng`, text(deviation.note).trim()];
    if (current !== null && current !== undefined && current !== "" && Number(current) !== points) {
      parts.push(`Korrigert i Quorvalinde til ${Number(current)} poeng`);
    }
    return parts.filter(Boolean).join(" · ");
  }

  // The quick-pistol items of one competitor folded: the latest item per series (shots
  // normalised and sorted) and the latest status item.
  function foldSeries(items) {
    const series = new Map();
    let status = null;
    for (const item of items) {
      if (item.series === null || item.series === undefined) {
        if (["DNF", "DNS", "DSQ"].includes(text(item.status))) status = item;
        continue;
      }
      const index = Number(item.series);
      if (!Number.isInteger(index) || index < 0 || index >= seriesPerCard) continue;
      const shots = validShots(item.shots);
      series.set(index, { ...item, series: index, shots: shots ? sortedShots(shots) : null });
    }
    return { series, status };
  }

  const laneText = (record) => `Lag ${text(record.startGroup)} / ${text(record.startPlace)}`;

  // What an import of quick-pistol items does: the progress rows and the results to create
  // (each with the registration it replaces). Pure: the caller applies it.
  function planHurtigImport(event, submitted, registrations, results) {
    const eventId = text(event.id);
    const byRegistration = new Map();
    for (const item of listOf(submitted)) {
      if (!isObject(item) || !text(item.registrationId)) continue;
      const id = text(item.registrationId);
      if (!byRegistration.has(id)) byRegistration.set(id, []);
      byRegistration.get(id).push(item);
    }
    const progress = [];
    const created = [];
    for (const [id, items] of byRegistration) {
      const registration = listOf(registrations).find((record) => isObject(record) && text(record.eventId) === eventId
        && text(record.registrationId) === id);
      if (!registration) continue;
      if (listOf(results).some((record) => isObject(record) && text(record.eventId) === eventId && text(record.registrationId) === id)) continue;
      const { series, status } = foldSeries(items);
      const scores = Array.from({ length: seriesPerCard }, (_, index) => (series.has(index) ? number(series.get(index).points) : null));
      const inner = [...series.values()].reduce((sum, item) => sum + number(item.inner), 0);
      if (!status && series.size !== seriesPerCard) {
        const deviations = {};
        for (const [index, item] of series) {
          const deviation = deviationOf(item);
          if (deviation) deviations[index] = deviation;
        }
        const row = {
          registrationId: id, eventName: eventName(event), athlete: text(registration.name), lane: laneText(registration),
          exercise: text(registration.exercise), scores,
          shotValues: Array.from({ length: seriesPerCard }, (_, index) => (series.has(index) ? series.get(index).shots : null)),
        };
        if (Object.keys(deviations).length) row.deviations = deviations;
        Object.assign(row, { received: series.size, total: scores.reduce((sum, value) => sum + (value ?? 0), 0), inner });
        progress.push(row);
        continue;
      }
      const statusText = status ? text(status.status) : "";
      const tabletSeries = [...series.values()].sort((a, b) => a.series - b.series);
      if (status) tabletSeries.push(status);
      const result = {
        ...registration,
        scoring: "points",
        values: { points: scores.map((value) => String(value ?? 0)) },
        status: statusText,
        dsqCause: statusText === "DSQ" ? text(status.note) : "",
        points: statusText === "DSQ" || statusText === "DNS" ? 0 : scores.reduce((sum, value) => sum + (value ?? 0), 0),
        zones: 0,
        tabletInnerTens: inner,
        tabletSeries,
      };
      created.push({ registration, result });
    }
    return { progress, created };
  }

  // What an import of field entries does: the results to create. `closing`: a competitor with a
  // status is finalized with whatever holds arrived.
  function planFieldImport(event, entries, registrations, results, athleteKey, closing = false) {
    const eventId = text(event.id);
    const holdCount = Number(isObject(event.courseSnapshot) ? event.courseSnapshot.holdCount : 0) || 0;
    const list = listOf(entries).filter(isObject);
    const created = [];
    const own = listOf(registrations).filter((record) => isObject(record) && text(record.eventId) === eventId);
    for (let at = own.length - 1; at >= 0; at -= 1) {
      const registration = own[at];
      const id = text(registration.registrationId);
      if (!text(registration.startGroup) || !text(registration.startPlace)) continue;
      if (listOf(results).some((record) => isObject(record) && text(record.eventId) === eventId && text(record.registrationId) === id)) continue;
      const key = text(athleteKey(registration));
      const statusEntry = list.filter((entry) => entry.kind === "status" && key && text(entry.athleteId) === key).pop() || null;
      const counted = statusEntry ? Math.max(0, number(statusEntry.hold) - 1) : holdCount;
      const holds = new Map();
      for (const entry of list) {
        if (entry.kind === "hold" && text(entry.registrationId) === id) holds.set(number(entry.hold), entry);
      }
      const allThere = Array.from({ length: counted }, (_, index) => holds.has(index + 1)).every(Boolean);
      if (!statusEntry && !(counted > 0 && allThere)) continue;
      if (statusEntry && !closing && !allThere) continue;
      const status = statusEntry ? text(statusEntry.status) : "";
      const span = Math.max(holdCount, counted);
      const values = { hits: [], targets: [], zones: [] };
      const deductions = [];
      let points = 0;
      let zones = 0;
      for (let hold = 1; hold <= span; hold += 1) {
        const entry = hold <= counted ? holds.get(hold) : undefined;
        values.hits.push(entry ? String(number(entry.hits)) : "");
        values.targets.push(entry ? String(number(entry.targets)) : "");
        values.zones.push(entry ? String(number(entry.zones)) : "");
        deductions.push(entry ? number(entry.deduction) : 0);
        if (entry) {
          points += number(entry.points);
          zones += number(entry.zones);
        }
      }
      const nothing = status === "DSQ" || status === "DNS";
      const result = {
        ...registration, values, status, dsqCause: status === "DSQ" ? text(statusEntry.note) : "",
        points: nothing ? 0 : points, zones: nothing ? 0 : zones, fieldDeductions: deductions,
      };
      created.push({ registration, result });
    }
    return { created };
  }

  // The shot labels of a finalized tablet result per series, or null.
  function shotLabelsOf(record, ppc = false) {
    if (!isObject(record) || !Array.isArray(record.tabletSeries) || ["DNS", "DSQ"].includes(text(record.status))) return null;
    const label = ppc ? (value) => (value === "X" ? "X" : value === 0 ? "Bom" : String(value)) : shotLabel;
    return Array.from({ length: seriesPerCard }, (_, index) => {
      const item = record.tabletSeries.filter((entry) => isObject(entry) && entry.series !== null && Number(entry.series) === index).pop();
      const shots = item ? validShots(item.shots) : null;
      return shots ? shotsText(shots, label) : "";
    });
  }

  // The receipt boxes of one quick-pistol competitor: {scores, shots, deviations, unshot, received, total, inner}.
  function hurtigReceipt(record, progress) {
    const boxes = Array.from({ length: seriesPerCard }, () => ({ score: null, shots: null, deviation: "", unshot: "" }));
    if (isObject(record) && isObject(record.values)) {
      const stored = listOf(record.tabletSeries).filter((entry) => isObject(entry) && entry.series !== null && entry.series !== undefined);
      const status = text(record.status);
      const megalink = text(record.resultSource) === "megalink";
      let received = 0;
      for (let index = 0; index < seriesPerCard; index += 1) {
        const raw = listOf(record.values.points)[index];
        const score = raw === undefined || raw === null || text(raw).trim() === "" ? null : Number(raw);
        const item = stored.filter((entry) => Number(entry.series) === index).pop();
        if (item) received += 1;
        const box = boxes[index];
        if (status && (score === null || (score === 0 && !item))) {
          box.score = 0;
          box.unshot = `0 poeng · ingen serie mottatt (${status})`;
          continue;
        }
        box.score = score;
        const shots = item ? validShots(item.shots) : null;
        if (item && score !== null && shots && (!megalink || number(item.points) === score)) box.shots = shots;
        const deviation = item ? deviationOf(item) : null;
        if (deviation) box.deviation = deviationText(deviation, score);
      }
      return { boxes, received, total: number(record.points), inner: typeof record.tabletInnerTens === "number" ? record.tabletInnerTens : null, status };
    }
    if (isObject(progress)) {
      for (let index = 0; index < seriesPerCard; index += 1) {
        const score = listOf(progress.scores)[index];
        boxes[index].score = score === undefined ? null : score;
        boxes[index].shots = validShots(listOf(progress.shotValues)[index]);
        const deviation = isObject(progress.deviations) ? progress.deviations[index] : null;
        if (deviation) boxes[index].deviation = deviationText(deviation, score);
      }
      return { boxes, received: number(progress.received), total: number(progress.total), inner: number(progress.inner), status: "" };
    }
    return { boxes, received: 0, total: null, inner: null, status: "" };
  }

  // The receipt boxes of one field competitor over the holds of the course.
  function fieldReceipt(registration, record, entries, holdCount, athleteKey) {
    const id = text(registration.registrationId);
    const key = text(athleteKey(registration));
    const list = listOf(entries).filter(isObject);
    const statusEntry = list.filter((entry) => entry.kind === "status" && key && text(entry.athleteId) === key).pop() || null;
    const holds = new Map();
    for (const entry of list) if (entry.kind === "hold" && text(entry.registrationId) === id) holds.set(number(entry.hold), entry);
    const boxes = [];
    let received = 0;
    let total = 0;
    let inner = 0;
    const statusHold = statusEntry ? number(statusEntry.hold) : Infinity;
    const status = statusEntry ? text(statusEntry.status) : "";
    for (let hold = 1; hold <= holdCount; hold += 1) {
      if (hold === statusHold) {
        const note = text(statusEntry.note).trim();
        boxes.push({ score: 0, status, unshot: `0 poeng · ${status} fra nettbrett${note ? ` · ${note}` : ""}`, deviation: "" });
      } else if (hold > statusHold) {
        boxes.push({ score: 0, unshot: `0 poeng · låst etter ${status} på hold ${statusHold}`, deviation: "" });
      } else if (holds.has(hold)) {
        const entry = holds.get(hold);
        received += 1;
        total += number(entry.points);
        inner += number(entry.zones);
        const deviation = deviationOf(entry);
        boxes.push({
          score: number(entry.points), unshot: "", deviation: deviation ? deviationText(deviation) : "",
          detail: `${number(entry.hits)} treff · ${number(entry.targets)} skiver · ${number(entry.zones)} innertreff`,
        });
      } else {
        boxes.push({ score: null, unshot: "", deviation: "" });
      }
    }
    return {
      boxes, received, total: received ? total : null, inner: received ? inner : null,
      status: isObject(record) ? text(record.status) || status : status,
    };
  }

  // The list "Avvik og jurymerknader" of a field group, newest first.
  function fieldNotes(entries, group) {
    return listOf(entries).filter((entry) => isObject(entry) && text(entry.group) === text(group)
      && (entry.kind === "status" || entry.kind === "jury" || (entry.kind === "hold" && (number(entry.deduction) || text(entry.note).trim()))))
      .reverse().map((entry) => {
        const kind = entry.kind === "jury" ? "Protest / jury" : entry.kind === "status" ? text(entry.status)
          : number(entry.deduction) ? `Trekk −${number(entry.deduction)}` : "Merknad";
        return {
          status: entry.kind === "status",
          text: [`Hold ${text(entry.hold)} · Skive ${text(entry.lane)}`, text(entry.name), kind, text(entry.note).trim()].filter(Boolean).join(" · "),
        };
      });
  }

  // ---- The Live board's series detail ----

  // The series of an exercise: those of its variant (the event's course snapshot first, else the
  // type's), else of the type's phases, else twelve.
  function liveSeriesCount(type, courseSnapshot, exercise) {
    const record = isObject(type) ? type : {};
    const seriesOf = (phases) => listOf(phases).reduce((sum, phase) => sum + (isObject(phase) ? number(phase.series) : 0), 0);
    if (Array.isArray(record.seriesVariants)) {
      const own = isObject(courseSnapshot) && Array.isArray(courseSnapshot.seriesVariants) ? courseSnapshot.seriesVariants : [];
      const variant = [...own, ...record.seriesVariants].find((item) => isObject(item) && text(item.exercise) === text(exercise));
      return variant ? seriesOf(variant.phases) || null : null;
    }
    return seriesOf(record.phases) || seriesPerCard;
  }

  const finiteOrNull = (value) => (typeof value === "number" && Number.isFinite(value) ? value : null);
  const scoreOf = (value) => (value === undefined || value === null || text(value).trim() === "" || !Number.isFinite(Number(value))
    ? null : Number(value));
  // Electronic shots as recorded: slots may be empty, and at least one holds a shot.
  const recordedShots = (shots) => (Array.isArray(shots) && shots.some(validShot) ? shots.map((shot) => (validShot(shot) ? shot : null)) : null);

  // Positions of one series as [x, y, timeSeconds], when every shot has one and some position
  // says something (both coordinates, a time, or a shot not to be drawn on the target).
  function shotDetailOf(shots, positions) {
    if (!shots || !Array.isArray(positions)) return null;
    const marks = [];
    for (let slot = 0; slot < shots.length; slot += 1) {
      if (shots[slot] !== null && !isObject(positions[slot])) return null;
    }
    const details = shots.map((_, slot) => {
      const at = isObject(positions[slot]) ? positions[slot] : {};
      if (at.showOnTarget === false) marks.push(slot);
      return [finiteOrNull(at.x), finiteOrNull(at.y), finiteOrNull(at.timeSeconds)];
    });
    const telling = marks.length > 0 || details.some(([x, y, time]) => (x !== null && y !== null) || time !== null);
    return telling ? { details, marks: marks.length ? marks : null } : null;
  }

  // One row of the series detail: from a result (its scores and its tablet series), from the
  // tablets' progress, or from a Megalink receipt (electronic, shots in recorded order).
  // `base` holds the row's id and the competitor's texts.
  function liveDetailRow(base, { count, result = null, progress = null, receipt = null }) {
    const places = Array.from({ length: count }, () => null);
    const entries = places.slice();
    let electronic = false;
    let sum = null;
    let inner = null;
    let status = "";
    let series = places.slice();
    if (isObject(result)) {
      electronic = text(result.resultSource) === "megalink";
      status = text(result.status);
      const points = isObject(result.values) ? listOf(result.values.points) : [];
      series = places.map((_, index) => scoreOf(points[index]));
      for (const item of listOf(result.tabletSeries)) {
        const index = isObject(item) ? Number(item.series) : NaN;
        if (Number.isInteger(index) && index >= 0 && index < count) entries[index] = item;
      }
      sum = number(result.points);
      inner = typeof result.tabletInnerTens === "number" ? result.tabletInnerTens : null;
    } else if (isObject(receipt)) {
      electronic = true;
      status = text(receipt.status);
      const received = listOf(receipt.series);
      for (let index = 0; index < count; index += 1) {
        if (isObject(received[index])) entries[index] = received[index];
      }
      series = entries.map((item) => (item ? scoreOf(item.points) : null));
      if (status || entries.some(Boolean)) {
        sum = number(receipt.points);
        inner = typeof receipt.inner === "number" ? receipt.inner : null;
      }
    } else if (isObject(progress)) {
      series = places.map((_, index) => scoreOf(listOf(progress.scores)[index]));
      const shotValues = listOf(progress.shotValues);
      for (let index = 0; index < count; index += 1) entries[index] = { shots: shotValues[index] };
      if (number(progress.received) > 0) sum = number(progress.total);
      inner = Number.isFinite(Number(progress.inner)) ? Number(progress.inner) : null;
    }
    const row = { ...base, series, sum, inner, status };
    if (status === "DNS" || status === "DSQ") return row;
    const shots = entries.map((item, index) => {
      if (!item) return null;
      const values = electronic ? recordedShots(item.shots) : validShots(item.shots);
      // An approved electronic series whose points were changed no longer matches its shots.
      if (values && isObject(result) && electronic && (series[index] === null || number(item.points) !== series[index])) return null;
      return values;
    });
    if (!shots.some(Boolean)) return row;
    row.shots = shots;
    if (electronic) row.shotOrder = "recorded";
    const details = shots.map((values, index) => (values ? shotDetailOf(values, entries[index].positions) : null));
    if (details.some(Boolean)) {
      row.shotDetails = details.map((item) => (item ? item.details : null));
      row.hiddenShotMarkers = details.map((item) => (item ? item.marks : null));
    }
    const marks = isObject(result) && Array.isArray(result.correctionMarks) ? result.correctionMarks
      : entries.map((item) => (item && isObject(item.correctionMarks) ? item.correctionMarks : null));
    if (marks.some(Boolean)) row.correctionMarks = marks;
    return row;
  }

  const rules = Object.freeze({
    seriesPerCard, passwordRule, tabletMode, assignmentSpan, passwordIssue, presenceText, eventLabel, deviceEvents,
    deviceRows, validate, validShots, shotLabel, shotsText, deviationOf, deviationText, planHurtigImport,
    planFieldImport, resultShotLabels: shotLabelsOf, hurtigReceipt, liveSeriesCount, liveDetailRow, fieldReceipt, fieldNotes, isOpenEvent, eventName,
  });
