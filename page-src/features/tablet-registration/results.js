  // ---- Results from tablets: import, receipt tables and shot labels ---------------------------
  const sameJson = (a, b) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);

  // Appends each planned result (with a result id of its own) and takes its registration out.
  function applyCreated(created) {
    const results = list("finalizedResults");
    const registrations = list("registrationDatabase");
    for (const { registration, result } of created) {
      result.resultId = `r-${crypto.randomUUID()}`;
      results.push(result);
      const at = registrations.indexOf(registration);
      if (at >= 0) registrations.splice(at, 1);
    }
    return created.length > 0;
  }

  // Quick-pistol items: progress rows on the event, complete cards made results. Answers
  // whether anything changed.
  function importResults(event, submitted) {
    const plan = rules.planHurtigImport(event, submitted, list("registrationDatabase"), list("finalizedResults"));
    let changed = applyCreated(plan.created);
    if (!sameJson(event.tabletSeriesProgress || [], plan.progress)) {
      event.tabletSeriesProgress = plan.progress;
      names.call("persistEvents");
      changed = true;
    }
    return changed;
  }

  // Field entries: the latest full list on the event, complete cards made results.
  function importField(event, submitted, closing = false) {
    const entries = Array.isArray(submitted) ? submitted.filter(isPlainObject) : [];
    let changed = false;
    if (!sameJson(event.tabletFieldEntries, entries)) {
      event.tabletFieldEntries = entries;
      names.call("persistEvents");
      changed = true;
    }
    const plan = rules.planFieldImport(event, entries, list("registrationDatabase"), list("finalizedResults"), athleteKey, closing);
    return applyCreated(plan.created) || changed;
  }

  const resultsOf = (event) => list("finalizedResults").filter((result) => isPlainObject(result) && textOf(result.eventId) === textOf(event.id));

  function resultProgram(value) {
    const event = eventOfArgument(value);
    if (!isPlainObject(event)) return "";
    const source = names.read("stevneResultSource");
    const sourceOf = source && typeof source.sourceFor === "function" ? source.sourceFor(event) : textOf(event.resultSource);
    if (sourceOf === "megalink") return "";
    const mode = modeOf(event);
    if (registrationActive(event)) return mode;
    if (mode === "field" && Array.isArray(event.tabletFieldEntries) && event.tabletFieldEntries.length) return "field";
    if (mode === "hurtig" && ((Array.isArray(event.tabletSeriesProgress) && event.tabletSeriesProgress.length)
      || resultsOf(event).some((result) => Array.isArray(result.tabletSeries)))) return "hurtig";
    return "";
  }

  function resultShotLabels(record) {
    if (!isPlainObject(record)) return null;
    const event = findEvent(record.eventId);
    return rules.resultShotLabels(record, Boolean(event && /^ppc/.test(textOf(event.courseTemplate))));
  }

  // The open quick-pistol row across the page: "{event}/{group}/{registration or @place}".
  let openRowKey = "";
  const rowKey = (event, group, record) => [textOf(event.id), textOf(group.number),
    textOf(record.registrationId) || `@${textOf(record.startPlace)}`].map(encodeURIComponent).join("/");

  function scoreBox(box, index, unit) {
    const help = [`${unit} ${index + 1}`];
    let shown = "";
    const classes = ["tablet-score"];
    if (box.unshot) {
      help.push(box.unshot);
      shown = box.status || String(box.score ?? 0);
      classes.push(box.status ? "with-status" : "zero-status");
    } else if (box.score !== null && box.score !== undefined) {
      help.push(`${box.score} poeng`);
      shown = String(box.score);
      classes.push("received");
    } else help.push("ikke mottatt");
    const detail = box.detail || (Array.isArray(box.shots) ? rules.shotsText(box.shots) : "");
    if (detail && !box.unshot) help.push(detail);
    let text = help.join(" · ");
    if (box.deviation) {
      text += ` · Avvik fra nettbrett · ${box.deviation}`;
      classes.push("with-deviation");
    }
    return { node: element("span", { className: classes.join(" "), title: text, text: shown }), help: text };
  }

  // The receipt table of one start group as a document fragment.
  function resultRoster(value, group, members, createAction) {
    const event = eventOfArgument(value);
    const fragment = document.createDocumentFragment();
    if (!isPlainObject(event) || !isPlainObject(group)) return fragment;
    const field = modeOf(event) === "field" || resultProgram(event) === "field";
    const count = field ? rules.assignmentSpan(event, "field") : rules.seriesPerCard;
    const unit = field ? "Hold" : "Serie";
    const progressRows = new Map((Array.isArray(event.tabletSeriesProgress) ? event.tabletSeriesProgress : [])
      .filter(isPlainObject).map((row) => [textOf(row.registrationId), row]));
    const table = element("table", { className: "tablet-receipt-table",
      "aria-label": `${field ? "Holdresultater" : "Serieresultater"} · ${rules.eventName(event)}` });
    table.style.setProperty("--tablet-boxes", String(count));
    const strip = element("span", { className: "tablet-score-strip tablet-score-numbers", "aria-hidden": "true" },
      Array.from({ length: count }, (_, index) => element("span", { text: String(index + 1) })));
    const headings = ["Utøver / klubb", "Startlag / skive", "Øvelse", null, "Mottatt", "Poeng så langt", "Innertreff", "Status"];
    if (typeof createAction === "function") headings.push("Registrering");
    table.append(element("thead", {}, [element("tr", {}, headings.map((title) => (title === null
      ? element("th", { scope: "col" }, [field ? "Hold" : "Serier", strip]) : element("th", { scope: "col", text: title }))))]));
    const body = element("tbody");
    for (const member of Array.isArray(members) ? members : []) {
      const record = isPlainObject(member) && isPlainObject(member.record) ? member.record : {};
      const finished = Boolean(member.finished);
      const receipt = field
        ? rules.fieldReceipt(record, finished ? record : null, event.tabletFieldEntries, count, athleteKey)
        : rules.hurtigReceipt(finished ? record : null, progressRows.get(textOf(record.registrationId)));
      const boxes = receipt.boxes.map((box, index) => scoreBox(box, index, unit));
      const received = field ? receipt.received : receipt.received;
      const statusText = finished && textOf(record.status) ? textOf(record.status)
        : receipt.status || (finished ? "Fullført" : received > 0 ? "Pågår" : "Venter");
      const key = rowKey(event, group, record);
      const open = !field && key === openRowKey;
      const nameCell = element("td", { className: "tablet-receipt-name" });
      const club = element("small", { text: textOf(record.club) });
      if (field) nameCell.append(element("strong", { text: textOf(record.name) }), club);
      else {
        const toggle = element("button", { type: "button", className: "tablet-row-toggle", "aria-expanded": String(open), text: textOf(record.name) });
        toggle.dataset.rowKey = key;
        toggle.addEventListener("click", (click) => {
          click.stopPropagation();
          openRowKey = openRowKey === key ? "" : key;
          const groups = names.read("stevneStartGroups");
          if (groups && typeof groups.renderResults === "function") groups.renderResults();
          const again = [...document.querySelectorAll(".tablet-row-toggle")].find((node) => node.dataset.rowKey === key);
          if (again) again.focus();
        });
        nameCell.append(toggle, club);
      }
      const scoreCell = element("td", { "aria-label": boxes.map((box) => box.help).join(", ") },
        [element("span", { className: "tablet-score-strip" }, boxes.map((box) => box.node))]);
      const row = element("tr", { className: open ? "tablet-receipt-row open" : "tablet-receipt-row" }, [
        nameCell, element("td", { text: `Lag ${textOf(record.startGroup)} / ${textOf(record.startPlace)}` }),
        element("td", { text: textOf(record.exercise) }), scoreCell,
        element("td", { text: `${received} av ${count} ${field ? "hold" : "serier"}` }),
        element("td", { text: receipt.total === null || receipt.total === undefined ? "–" : String(receipt.total) }),
        element("td", { text: receipt.inner === null || receipt.inner === undefined ? "–" : String(receipt.inner) }),
        element("td", { text: statusText }),
      ]);
      if (typeof createAction === "function") {
        const action = finished ? null : createAction(member.record);
        row.append(element("td", {}, action ? [action] : []));
      }
      if (!field) {
        row.addEventListener("click", (click) => {
          if (click.target instanceof Element && click.target.closest("button, a, input, select")) return;
          const toggle = row.querySelector(".tablet-row-toggle");
          if (toggle) toggle.click();
        });
      }
      body.append(row);
      if (open) body.append(openCardRow(record, receipt, headings.length));
    }
    table.append(body);
    fragment.append(table);
    if (field) {
      const notes = rules.fieldNotes(event.tabletFieldEntries, group.number);
      fragment.append(element("h4", { className: "tablet-notes-heading", text: "Avvik og jurymerknader" }));
      fragment.append(element("ul", { className: "tablet-field-notes" }, notes.length
        ? notes.map((note) => element("li", { className: note.status ? "status" : "", text: note.text }))
        : [element("li", { className: "empty", text: "Ingen avvik eller merknader." })]));
    }
    return fragment;
  }

  function openCardRow(record, receipt, span) {
    const region = element("div", { role: "region", className: "tablet-card-region", "aria-label": `Resultatkort for ${textOf(record.name)}` });
    const status = textOf(record.status);
    const nothing = status === "DNS" || status === "DSQ";
    const card = element("div", { className: "tablet-card" });
    region.append(card);
    const renderer = names.read("stevneHurtigCard");
    if (renderer && typeof renderer.render === "function") {
      renderer.render(card, {
        name: textOf(record.name), club: textOf(record.club), exercise: textOf(record.exercise), classCode: textOf(record.skillClass),
        lane: textOf(record.startPlace), total: receipt.total, inner: receipt.inner, status,
        scores: receipt.boxes.map((box) => box.score), shots: nothing ? [] : receipt.boxes.map((box) => box.shots || null),
        deviations: receipt.boxes.map((box) => box.deviation), unshot: receipt.boxes.map((box) => box.unshot),
        correctionMarks: nothing ? [] : Array.isArray(record.correctionMarks) ? record.correctionMarks
          : receipt.boxes.map((_, index) => {
            const item = Array.isArray(record.tabletSeries) ? record.tabletSeries.find((entry) => isPlainObject(entry) && entry.series !== null && Number(entry.series) === index) : null;
            return item && item.correctionMarks ? item.correctionMarks : null;
          }),
      });
    }
    return element("tr", { className: "tablet-card-row" }, [element("td", { colSpan: span }, [region])]);
  }

  // The series detail of a quick-pistol or pistol-series event for the Live board: one row per
  // registration (its tablet progress, or its Megalink receipt in a Megalink event) and result.
  function liveDetailSnapshot(value) {
    const event = eventOfArgument(value);
    if (!isPlainObject(event)) return null;
    const type = list("stevneEventTypes").find((item) => isPlainObject(item) && item.id === textOf(event.courseTemplate)) || null;
    const source = names.read("stevneResultSource");
    const megalink = (source && typeof source.sourceFor === "function" ? source.sourceFor(event) : textOf(event.resultSource)) === "megalink";
    const progressRows = Array.isArray(event.tabletSeriesProgress) ? event.tabletSeriesProgress : [];
    const receipts = isPlainObject(event.megalinkReceipts) ? event.megalinkReceipts : {};
    // A registration's receipt: in its own start group, else in the group that read it.
    const receiptOf = (record) => {
      const id = textOf(record.registrationId);
      const own = receipts[textOf(record.startGroup)];
      if (isPlainObject(own) && isPlainObject(own[id])) return own[id];
      const other = Object.values(receipts).find((group) => isPlainObject(group) && isPlainObject(group[id]));
      return other ? other[id] : null;
    };
    const own = (record) => isPlainObject(record) && textOf(record.eventId) === textOf(event.id);
    const records = [...list("registrationDatabase").filter(own).map((record) => ({ record, finished: false })),
      ...resultsOf(event).map((record) => ({ record, finished: true }))];
    const rows = [];
    records.forEach(({ record, finished }, index) => {
      const count = rules.liveSeriesCount(type, event.courseSnapshot, record.exercise);
      if (!count) return;
      const id = textOf(record.registrationId);
      const whole = (field) => (Number.isFinite(Number(record[field])) && textOf(record[field]) ? Number(record[field]) : null);
      const base = {
        id: /^[A-Za-z0-9-]{1,64}$/.test(id) ? `r-${id}` : String(index + 1), name: textOf(record.name), club: textOf(record.club),
        exercise: textOf(record.exercise), group: whole("startGroup"), lane: whole("startPlace"), classCode: textOf(record.skillClass),
      };
      rows.push(rules.liveDetailRow(base, finished ? { count, result: record }
        : megalink ? { count, receipt: receiptOf(record) }
          : { count, progress: progressRows.find((row) => textOf(row.registrationId) === id) || null }));
    });
    const groups = new Set(rows.map((row) => row.group).filter((group) => group !== null));
    const snapshot = { rows, skiver: rules.assignmentSpan(event, "hurtig"), groups: groups.size };
    if (type && type.id !== "hurtig" && (Array.isArray(type.phases) || Array.isArray(type.seriesVariants))) snapshot.program = type.id;
    if (megalink) snapshot.resultSource = "megalink";
    return snapshot;
  }
