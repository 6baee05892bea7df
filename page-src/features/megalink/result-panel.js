  // ---- the result panel "Mottak fra Megalink" and the recovery list ---------------------------

  const PANEL = Object.freeze({
    secondary: "Mottaket kjøres på primær-PC-en.",
    notExported: "Eksporter startlaget under Stevne → Startlag.",
    noPaused: "Ingen resultatfiler er satt på pause.",
  });
  const panel = { event: "", group: "", expanded: "", signature: "" };

  ui.resultEvent = element("select", { id: "megalinkResultEvent" });
  ui.resultGroup = element("select", { id: "megalinkResultGroup" });
  ui.fetchButton = button("Hent nye resultater", { id: "megalinkFetchResults" });
  ui.approveButton = button("Godkjenn ferdige resultater", { id: "megalinkApprove", className: "primary" });
  ui.correctionsButton = button("Hent rettelser fra ML-Leder", { id: "megalinkCorrections" });
  ui.resultNotice = element("p", { id: "megalinkResultNotice", className: "note ml-result-notice", role: "status" });
  ui.receiptBody = element("tbody");
  ui.receiptTable = element("table", { className: "ml-receipt-table" }, [
    element("thead", {}, [element("tr", {}, ["Skive", "Utøver", "Øvelse", "Klasse", "Mottatt", "Poeng", "Innertreff", "Status"]
      .map((text) => element("th", { scope: "col", text })))]),
    ui.receiptBody,
  ]);
  ui.resultPanel = element("section", { id: "megalinkResults", className: "card ml-results", hidden: true, "aria-labelledby": "megalinkResultsHeading" }, [
    element("h2", { id: "megalinkResultsHeading", text: "Mottak fra Megalink" }),
    element("div", { className: "ml-result-choices" }, [
      element("label", { className: "ml-field", htmlFor: "megalinkResultEvent" }, [element("span", { text: "Stevne" }), ui.resultEvent]),
      element("label", { className: "ml-field", htmlFor: "megalinkResultGroup" }, [element("span", { text: "Startlag" }), ui.resultGroup]),
      element("div", { className: "detail-actions" }, [ui.fetchButton]),
    ]),
    element("div", { className: "ml-receipt-scroll" }, [ui.receiptTable]),
    element("div", { className: "detail-actions ml-result-actions" }, [ui.approveButton, ui.correctionsButton]),
    ui.resultNotice,
  ]);
  {
    const intro = document.querySelector("#results .intro");
    if (intro) intro.after(ui.resultPanel);
  }

  ui.recoveryList = element("ul", { className: "ml-recovery-list" });
  ui.recoveryStatus = element("p", { id: "megalinkRecoveryStatus", className: "note", role: "status" });
  ui.reading.append(
    element("p", { className: "note", text: "Ved filfeil beholdes sist gyldige resultat. Appen prøver igjen automatisk. Du kan også velge «Les fil på nytt»." }),
    ui.recoveryList, ui.recoveryStatus,
  );

  const eligibleEvents = () => listOf(names.read("eventDatabase")).filter(isEligible);

  function chosenResultEvent() {
    const events = eligibleEvents();
    const found = events.find((event) => textOf(event.id) === panel.event);
    if (found) return found;
    const active = activeEligible();
    const event = active || events[0] || null;
    panel.event = event ? textOf(event.id) : "";
    return event;
  }

  function chosenResultGroup(event) {
    const groups = listOf(event.startGroups).filter(isPlainObject).sort((a, b) => Number(a.number) - Number(b.number));
    if (!groups.some((group) => String(group.number) === panel.group)) {
      const exported = groups.find((group) => bindingOf(event, group.number)?.exported === true);
      panel.group = exported ? String(exported.number) : (groups[0] ? String(groups[0].number) : "");
    }
    return { groups, number: panel.group };
  }

  function classText(person, record) {
    if (!record) return textOf(person.skillClass) || RECEIPT_TEXTS.noClass;
    const found = names.present("stevneClassForRecord") ? textOf(names.call("stevneClassForRecord", record)) : "";
    if (found) return found;
    if (!textOf(record.skillClass)) return textOf(person.skillClass) || RECEIPT_TEXTS.noClass;
    return RECEIPT_TEXTS.noClass;
  }

  function rowOf(event, number, person, resultsById, registrationsById) {
    const id = textOf(person.registrationId);
    const result = approvedResultOf(event, number, person, resultsById);
    const receipt = isPlainObject(receiptsOf(event, number)[id]) ? receiptsOf(event, number)[id] : null;
    const registration = registrationsById.get(id) || null;
    const source = result || receipt;
    return {
      id, person, result, receipt,
      cells: [
        String(person.lane),
        textOf(person.name),
        textOf((result || registration || person).exercise),
        classText(person, result || registration),
        `${receivedCount(result, receipt)} av ${seriesCountOf(event, person)}`,
        source ? String(result ? result.points : receipt.points) : "–",
        source ? String(result ? (result.tabletInnerTens ?? 0) : receipt.inner) : "–",
        receiptStatusText(result, receipt),
      ],
      club: textOf(person.club),
    };
  }

  // Rows are kept per person and built again only when what they show changed, so a poll that
  // brings one card redraws one row; the detail row is built again when its person's card changed.
  const rowCache = { scope: "", rows: new Map(), shown: null };

  function receiptRow(row, expanded) {
    const nameButton = button(row.cells[1], { className: "ml-person" });
    nameButton.setAttribute("aria-expanded", String(expanded));
    const toggle = () => {
      panel.expanded = expanded ? "" : row.id;
      drawResultPanel();
    };
    nameButton.addEventListener("click", toggle);
    const kind = row.result ? "approved" : row.receipt ? (scoreIsReady(row.receipt) ? "ready" : "running") : "waiting";
    const tr = element("tr", { className: `ml-receipt-row${expanded ? " ml-expanded" : ""}` }, [
      element("td", { className: "ml-lane", text: row.cells[0] }),
      element("td", { className: "ml-name" }, [nameButton, element("span", { className: "ml-club", text: row.club })]),
      ...row.cells.slice(2, 7).map((text, at) => element("td", { className: at >= 2 ? "ml-number" : "", text })),
      element("td", {}, [element("span", { className: `ml-status ml-status-${kind}`, text: row.cells[7] })]),
    ]);
    tr.addEventListener("click", (click) => { if (!click.target.closest("button")) toggle(); });
    return tr;
  }

  function detailRow(event, row) {
    const cell = element("td", { colSpan: 8, className: "ml-detail-cell" });
    const fill = () => {
      const detail = seriesDetail(event, row.person, row.receipt, row.result, fill);
      cell.replaceChildren(detail);
      return detail;
    };
    fill();
    return element("tr", { className: "ml-detail-row" }, [cell]);
  }

  function drawReceiptRows(event, number, rows) {
    const expandedRow = rows.find((row) => row.id === panel.expanded) || null;
    const signature = JSON.stringify([textOf(event.id), number, rows.map((row) => [row.cells, row.club]), panel.expanded,
      expandedRow ? [expandedRow.result, expandedRow.receipt] : null]);
    if (signature === panel.signature) return;
    panel.signature = signature;
    const focusedSeries = document.activeElement && document.activeElement.id === "megalinkPlacementSeries";
    if (!expandedRow) closeSeriesDetail();
    const scope = JSON.stringify([textOf(event.id), number]);
    if (rowCache.scope !== scope) {
      rowCache.scope = scope;
      rowCache.rows.clear();
      rowCache.shown = null;
    }
    const nodes = [];
    const kept = new Set();
    for (const row of rows) {
      const expanded = row.id === panel.expanded;
      const key = JSON.stringify([row.cells, row.club, expanded]);
      let held = rowCache.rows.get(row.id);
      if (!held || held.key !== key) {
        held = { key, tr: receiptRow(row, expanded), detailKey: "", detail: null };
        rowCache.rows.set(row.id, held);
      }
      kept.add(row.id);
      nodes.push(held.tr);
      if (expanded) {
        const detailKey = JSON.stringify([row.result, row.receipt]);
        if (!held.detail || held.detailKey !== detailKey) {
          held.detail = detailRow(event, row);
          held.detailKey = detailKey;
        }
        nodes.push(held.detail);
      } else {
        held.detail = null;
      }
    }
    for (const id of [...rowCache.rows.keys()]) if (!kept.has(id)) rowCache.rows.delete(id);
    if (!nodes.length) {
      rowCache.empty ??= element("tr", {}, [element("td", { colSpan: 8, className: "note", text: "Ingen utøvere i startlaget." })]);
      nodes.push(rowCache.empty);
    }
    quorvalindePage.arrangeChildren(ui.receiptBody, nodes, rowCache.shown);
    rowCache.shown = nodes;
    if (focusedSeries) document.getElementById("megalinkPlacementSeries")?.focus({ preventScroll: true });
  }

  function resultNotice(event, number, binding) {
    if (!readerOn(event)) return { text: TEXTS.stoppedReader, error: false };
    const issue = number ? state.issues.get(groupKey(event, number)) : null;
    if (issue && issue.action) return { text: issue.action, error: Boolean(issue.actionError) };
    if (issue && issue.read) return { text: issue.read, error: Boolean(issue.readError) };
    if (isSecondaryPc()) return { text: PANEL.secondary, error: false };
    if (!state.folder) return { text: TEXTS.chooseFolder, error: false };
    if (binding?.exported !== true) return { text: PANEL.notExported, error: false };
    return { text: RECEIPT.waiting, error: false };
  }

  function drawResultPanel() {
    const events = eligibleEvents();
    ui.resultPanel.hidden = events.length === 0;
    if (!events.length) {
      closeSeriesDetail();
      return;
    }
    const event = chosenResultEvent();
    const label = (item) => textOf(names.call("eventResultLabel", item)) || textOf(item.internalName) || textOf(item.id);
    const eventOptions = events.map((item) => element("option", { value: textOf(item.id), text: label(item) }));
    if (JSON.stringify(eventOptions.map((option) => [option.value, option.textContent]))
      !== JSON.stringify([...ui.resultEvent.options].map((option) => [option.value, option.textContent]))) {
      ui.resultEvent.replaceChildren(...eventOptions);
    }
    ui.resultEvent.value = panel.event;
    const { groups, number } = chosenResultGroup(event);
    const groupOptions = groups.map((group) => element("option", { value: String(group.number), text: `Lag ${group.number} · ${startText(group)}` }));
    if (JSON.stringify(groupOptions.map((option) => [option.value, option.textContent]))
      !== JSON.stringify([...ui.resultGroup.options].map((option) => [option.value, option.textContent]))) {
      ui.resultGroup.replaceChildren(...groupOptions);
    }
    ui.resultGroup.value = number;
    const binding = number ? bindingOf(event, number) : null;
    const roster = listOf(binding?.roster);
    const resultsById = eventResultsById(event);
    const registrationsById = new Map();
    if (roster.length) {
      for (const record of listOf(names.read("registrationDatabase"))) {
        if (isPlainObject(record) && textOf(record.eventId) === textOf(event.id)) registrationsById.set(textOf(record.registrationId), record);
      }
    }
    const rows = roster.map((person) => rowOf(event, number, person, resultsById, registrationsById));
    const busy = state.operating || state.folderChangePending;
    const reader = readerOn(event);
    const key = number ? groupKey(event, number) : "";
    const paused = key ? Object.keys(pausedOf(key)).length > 0 : false;
    const readyLeft = rows.some((row) => !resultsById.has(row.id) && scoreIsReady(row.receipt));
    const fetchBlocked = busy || !state.folder || !number || binding?.exported !== true || isSecondaryPc() || !reader;
    ui.fetchButton.disabled = fetchBlocked;
    ui.approveButton.disabled = busy || isSecondaryPc() || !state.folder || !reader || paused || !readyLeft;
    ui.correctionsButton.disabled = fetchBlocked || !rows.some((row) => row.result);
    const notice = resultNotice(event, number, binding);
    ui.resultNotice.textContent = notice.text;
    ui.resultNotice.classList.toggle("ml-error", notice.error);
    drawReceiptRows(event, number, rows);
  }

  function drawRecovery() {
    const entries = [];
    for (const event of eligibleEvents()) {
      const exports = isPlainObject(event.megalinkExports) ? event.megalinkExports : {};
      for (const number of Object.keys(exports)) {
        for (const entry of Object.values(pausedOf(groupKey(event, number)))) entries.push({ event, number, entry });
      }
    }
    const items = entries.map(({ event, number, entry }) => {
      const reread = button("Les fil på nytt", { className: "ml-reread", "aria-label": `Les fil på nytt: ${entry.name}` });
      reread.disabled = state.operating || state.folderChangePending || isSecondaryPc() || !readerOn(event);
      reread.addEventListener("click", () => { rereadFile(event, number, entry.name); });
      const label = textOf(names.call("eventResultLabel", event)) || textOf(event.internalName);
      return element("li", { className: "ml-recovery-entry" }, [
        element("strong", { className: "ml-recovery-name", text: entry.name }),
        element("span", { className: "ml-recovery-line", text: `${label} · Startlag ${number} · På pause` }),
        element("span", { className: "ml-recovery-message", text: entry.message }),
        ...(entry.stage ? [element("span", { className: "ml-recovery-stage note", text: `Stoppet ved ${entry.stage}` })] : []),
        element("div", { className: "detail-actions" }, [reread]),
      ]);
    });
    ui.recoveryList.replaceChildren(...items);
    ui.recoveryList.hidden = items.length === 0;
    ui.recoveryStatus.textContent = state.recovery || (items.length ? "" : PANEL.noPaused);
  }

  async function panelOperation(kind, work) {
    const event = chosenResultEvent();
    const number = panel.group;
    if (!event || !number) return;
    await runOperation(kind, event, Number(number), () => work(event, Number(number))).catch(() => {});
  }

  ui.resultEvent.addEventListener("change", () => { panel.event = ui.resultEvent.value; panel.group = ""; panel.expanded = ""; redraw(); });
  ui.resultGroup.addEventListener("change", () => { panel.group = ui.resultGroup.value; panel.expanded = ""; redraw(); });
  ui.fetchButton.addEventListener("click", () => panelOperation("read", (event, number) => receiveGroup(event, number, { fresh: true })));
  ui.approveButton.addEventListener("click", () => panelOperation("action", approveGroup));
  ui.correctionsButton.addEventListener("click", () => panelOperation("action", importCorrections));
