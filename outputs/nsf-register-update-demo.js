// The settings panel "NSF-registerdemo" (under "Lokale utøvere"): a register update of
// districts, clubs and persons run against fictional example data inside this window. The
// organisation list and every person are "looked up" with simulated delays; two persons fail
// on their first attempt, and the failed lookups can be tried again. The demo never touches
// the athlete register and starts again from the example values on every page load; the panel
// is drawn the first time it is shown.
// Publishes nothing.
(function () {
  "use strict";
  const names = quorvalindePage.takes("nsf-register-update-demo.js", ["showOnlySettingsPanel", "drawWhenShown"]);
  const { element } = quorvalindePage;

  const submenu = document.getElementById("localAthletesSubmenu");
  const settingsCard = document.querySelector(".settings-layout article.card");
  if (!submenu || !settingsCard) return;

  const delays = { organisationList: 380, afterOrganisation: 235, person: 320 };
  const stages = [
    { kind: "district", title: "Kretser" },
    { kind: "club", title: "Klubber" },
    { kind: "person", title: "Personer" },
  ];
  const stateLabels = { queued: "Venter", requesting: "Pågår", updated: "Oppdatert", unchanged: "Uendret", failed: "Mislyktes" };
  // kind, id, name, value before, value after, failure of the first lookup.
  const exampleRecords = [
    ["district", "K01", "Fjordbygda skytterkrets", "Fjordbygda krets", "Fjordbygda skytterkrets"],
    ["district", "K02", "Åsland skytterkrets", "Åsland krets", "Åsland skytterkrets"],
    ["district", "K03", "Kystvika skytterkrets", "Kystvika skytterkrets", "Kystvika skytterkrets"],
    ["club", "C01", "Bergli Pistolklubb", "Krets mangler", "Åsland skytterkrets"],
    ["club", "C02", "Fjordbyen Pistollag", "Fjordbygda skytterkrets", "Fjordbygda skytterkrets"],
    ["club", "C03", "Strandvik Pistolklubb", "Krets mangler", "Kystvika skytterkrets"],
    ["club", "C04", "Varden Pistollag", "Åsland skytterkrets", "Åsland skytterkrets"],
    ["person", "DEMO-001", "Anna Solvik", "Bergli Pistolklubb · Fin C", "Bergli Pistolklubb · Fin B"],
    ["person", "DEMO-002", "Jon Berg", "Fjordbyen Pistollag · Grov B", "Fjordbyen Pistollag · Grov B"],
    ["person", "DEMO-003", "Siv Nilsen", "Strandvik Pistolklubb · Revolver B", "Varden Pistollag · Revolver B", "Tidsavbrudd under personoppslag."],
    ["person", "DEMO-004", "Ola Strand", "Varden Pistollag · Fin B", "Varden Pistollag · Fin B"],
    ["person", "DEMO-005", "Lina Elvebakken", "Fjordbyen Pistollag · Klasse mangler", "Fjordbyen Pistollag · Fin A"],
    ["person", "DEMO-006", "Emil Bakke", "Strandvik Pistolklubb · Grov C", "Strandvik Pistolklubb · Grov B", "Personoppslaget svarte med en midlertidig tjenestefeil (503)."],
    ["person", "DEMO-007", "Ada Lundby", "Bergli Pistolklubb · Fin B", "Bergli Pistolklubb · Fin B"],
    ["person", "DEMO-008", "Magnus Helle", "Varden Pistollag · Revolver C", "Varden Pistollag · Revolver C"],
  ].map(([kind, id, name, before, after, firstFailure = ""]) => Object.freeze({ kind, id, name, before, after, firstFailure }));

  // --- state ---------------------------------------------------------------------------------
  let rows = [];
  const demoRegister = new Map();
  let running = false;
  let runningStage = null;
  let retried = null; // ids of the rows of the running retry, listed under "Mislykkede" meanwhile
  let summary = "";
  const finished = (row) => row.state === "updated" || row.state === "unchanged" || row.state === "failed";
  const wait = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

  // --- layout --------------------------------------------------------------------------------
  const startButton = element("button", { type: "button", className: "primary", text: "Start oppdatering" });
  const resetButton = element("button", { type: "button", className: "edit-draft", text: "Nullstill demo" });
  const retryButton = element("button", { type: "button", className: "edit-draft", text: "Prøv mislykkede på nytt" });
  const summaryLine = element("p", { className: "nsf-demo-summary", role: "status" });
  const progressText = element("span", { className: "nsf-demo-progress-text" });
  const progressBar = element("progress", { className: "nsf-demo-progress-bar", max: exampleRecords.length, value: 0 });
  const stageCards = stages.map((stage) => {
    const count = element("span", { className: "nsf-demo-stage-count" });
    const result = element("p", { className: "nsf-demo-stage-result" });
    const card = element("div", { className: "nsf-demo-stage" }, [
      element("div", { className: "nsf-demo-stage-head" }, [element("strong", { text: stage.title }), count]), result,
    ]);
    return { stage, card, count, result };
  });
  const filterSelect = element("select", { id: "nsfDemoFilter" }, [
    element("option", { value: "all", text: "Alle oppslag" }),
    element("option", { value: "failed", text: "Mislykkede" }),
    element("option", { value: "changed", text: "Endrede" }),
  ]);
  const logBody = element("tbody");
  const logTable = element("table", { className: "table nsf-demo-log" }, [
    element("thead", {}, [element("tr", {}, ["Oppslag", "Status", "Endring eller feilmelding"].map((text) => element("th", { scope: "col", text })))]),
    logBody,
  ]);
  const emptyLog = element("p", { className: "nsf-demo-empty", text: "Ingen oppslag i denne visningen.", hidden: true });

  const panel = element("div", { id: "nsfRegisterUpdateDemo", className: "setting-panel hidden nsf-register-demo", hidden: true }, [
    element("h2", { text: "Oppdater kretser, klubber og personer" }),
    element("p", { className: "note nsf-demo-note", text: "Demo med fiktive data. Oppslag og endringer simuleres lokalt i dette vinduet." }),
    element("section", { className: "nsf-demo-section", "aria-label": "Registeroppdatering" }, [
      element("h3", { text: "Registeroppdatering" }),
      element("div", { className: "nsf-demo-actions" }, [resetButton, startButton, retryButton]),
      summaryLine,
      element("div", { className: "nsf-demo-progress" }, [element("span", { className: "nsf-demo-progress-label", text: "Totalt" }), progressText, progressBar]),
      element("div", { className: "nsf-demo-stages" }, stageCards.map((entry) => entry.card)),
    ]),
    element("section", { className: "nsf-demo-section", "aria-label": "Oppslagslogg" }, [
      element("h3", { text: "Oppslagslogg" }),
      element("div", { className: "nsf-demo-filter" }, [element("label", { htmlFor: filterSelect.id, text: "Vis" }), filterSelect]),
      logTable, emptyLog,
    ]),
  ]);
  settingsCard.append(panel);
  const entry = element("button", { type: "button", text: "NSF-registerdemo" });
  entry.dataset.setting = "nsfRegisterUpdateDemo";
  entry.addEventListener("click", () => names.call("showOnlySettingsPanel", panel, entry));
  submenu.append(entry);

  // --- drawing -------------------------------------------------------------------------------
  function loggedRows() {
    const filter = filterSelect.value;
    if (filter === "failed") return rows.filter((row) => (retried ? retried.has(row.id) : row.state === "failed"));
    if (filter === "changed") return rows.filter((row) => row.state === "updated");
    return rows;
  }

  function stageState(kind, stageRows) {
    if (runningStage === kind) return "requesting";
    if (stageRows.some((row) => !finished(row))) return "queued";
    return stageRows.some((row) => row.state === "failed") ? "failed" : "updated";
  }

  function draw() {
    summaryLine.textContent = summary;
    const done = rows.filter(finished).length;
    progressText.textContent = `${done} av ${rows.length} behandlet`;
    progressBar.value = done;
    for (const { stage, card, count, result } of stageCards) {
      const stageRows = rows.filter((row) => row.kind === stage.kind);
      const ended = stageRows.filter(finished);
      count.textContent = `${ended.length} / ${stageRows.length}`;
      const tally = (state) => ended.filter((row) => row.state === state).length;
      const parts = [`${tally("updated")} oppdatert`, `${tally("unchanged")} uendret`];
      if (tally("failed")) parts.push(`${tally("failed")} mislykket`);
      result.textContent = ended.length ? parts.join(" · ") : "Venter";
      card.dataset.state = stageState(stage.kind, stageRows);
    }
    const failedCount = rows.filter((row) => row.state === "failed").length;
    startButton.disabled = running;
    resetButton.disabled = running;
    retryButton.disabled = running || failedCount === 0;
    retryButton.textContent = failedCount ? `Prøv mislykkede på nytt (${failedCount})` : "Prøv mislykkede på nytt";
    const shown = loggedRows();
    logBody.replaceChildren(...shown.map((row) => {
      const status = element("td", {}, [element("span", { className: "nsf-demo-state", text: stateLabels[row.state] })]);
      status.dataset.state = row.state;
      return element("tr", {}, [
        element("td", {}, [
          element("strong", { text: row.name }),
          element("span", { className: "nsf-demo-id", text: row.attempts > 1 ? `${row.id} · ${row.attempts} forsøk` : row.id }),
        ]),
        status,
        element("td", { text: row.detail || "–" }),
      ]);
    }));
    logTable.hidden = shown.length === 0;
    emptyLog.hidden = shown.length > 0;
  }

  // --- reset and runs ------------------------------------------------------------------------
  function reset() {
    if (running) return;
    rows = exampleRecords.map((record) => ({ ...record, state: "queued", detail: "", attempts: 0 }));
    demoRegister.clear();
    for (const record of exampleRecords) demoRegister.set(record.id, record.before);
    retried = null;
    filterSelect.value = "all";
    summary = "Klar til å kontrollere det lokale demoregisteret.";
    // The start shows another view: the panel is drawn the first time it is shown.
    names.call("drawWhenShown", panel, draw);
  }

  async function lookUp(row, organisationList) {
    if (row.kind === "person") {
      await wait(delays.person);
      if (row.attempts === 1 && row.firstFailure) throw new Error(row.firstFailure);
      return row.after;
    }
    const value = organisationList.get(row.id);
    await wait(delays.afterOrganisation);
    if (value === undefined) throw new Error("Oppslaget mangler i organisasjonslista.");
    return value;
  }

  async function run(retry) {
    if (running) return;
    const batch = retry ? rows.filter((row) => row.state === "failed") : rows;
    if (!batch.length) return;
    running = true;
    for (const row of batch) {
      row.state = "queued";
      row.detail = "";
    }
    retried = retry ? new Set(batch.map((row) => row.id)) : null;
    filterSelect.value = retry ? "failed" : "all";
    summary = retry ? `Prøver ${batch.length} mislykkede oppslag på nytt.` : "Henter organisasjonslista …";
    draw();
    let organisationList = new Map();
    if (batch.some((row) => row.kind !== "person")) {
      await wait(delays.organisationList);
      organisationList = new Map(exampleRecords.filter((record) => record.kind !== "person").map((record) => [record.id, record.after]));
    }
    let kind = null;
    for (const row of batch) {
      if (row.kind !== kind) {
        kind = row.kind;
        runningStage = kind;
        const stage = stages.find((entry) => entry.kind === kind);
        if (!retry) summary = `Kontrollerer ${stage.title.toLocaleLowerCase("nb-NO")} …`;
      }
      row.state = "requesting";
      row.attempts += 1;
      draw();
      try {
        const value = await lookUp(row, organisationList);
        const held = demoRegister.get(row.id);
        if (held === value) {
          row.state = "unchanged";
          row.detail = value;
        } else {
          row.state = "updated";
          row.detail = `${held} → ${value}`;
          demoRegister.set(row.id, value);
        }
      } catch (error) {
        row.state = "failed";
        row.detail = error.message;
      }
      draw();
    }
    runningStage = null;
    running = false;
    retried = null;
    const count = (state) => batch.filter((row) => row.state === state).length;
    const parts = [retry ? `${batch.length} oppslag prøvd på nytt` : "Oppdateringen er ferdig", `${count("updated")} oppdatert`, `${count("unchanged")} uendret`];
    if (count("failed")) parts.push(`${count("failed")} mislyktes`);
    summary = `${parts.join(" · ")}.`;
    filterSelect.value = count("failed") ? "failed" : "all";
    draw();
  }

  startButton.addEventListener("click", () => { run(false); });
  retryButton.addEventListener("click", () => { run(true); });
  resetButton.addEventListener("click", reset);
  filterSelect.addEventListener("change", draw);
  reset();
})();
