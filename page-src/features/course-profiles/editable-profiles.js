  // ---- Editable profiles ---------------------------------------------------------------------

  const profileShapes = {
    field: { title: "Felt", keys: ["standard", "special", "magnum"], metrics: ["hits", "targets", "zones"], columns: 10, fixedHolds: 10 },
    "mini-mag": { title: "Mini-Mag", keys: ["special"], metrics: ["hits", "targets", "zones"], columns: 5 },
    "mix-200": { title: "MIX-200", keys: ["all"], metrics: ["points"], columns: 8 },
    custom: { title: "Egendefinert", keys: ["standard", "special"], metrics: ["hits", "targets", "zones"], columns: 10, holdCountField: true },
  };

  function buildProfile(typeId) {
    const shape = profileShapes[typeId];
    const section = el("section", { className: "course-config" });
    const heading = el("h3", { text: `Løypebeskrivelse · ${shape.title}` });
    const holdInput = shape.holdCountField ? el("input", { type: "number", min: "1", max: "10", step: "1", disabled: true, id: "customProfileHoldCount" }) : null;
    const head = holdInput ? el("div", { className: "course-profile-head" }, [heading,
      el("label", { className: "course-hold-count", htmlFor: "customProfileHoldCount" }, ["Antall hold (1–10)", holdInput])]) : heading;
    const line = el("p", { className: "intro" });
    const grid = holdTables({ keys: shape.keys, metrics: shape.metrics, columns: shape.columns });
    const unlock = el("button", { type: "button", text: "Endre konfigurasjon" });
    const save = el("button", { type: "button", className: "primary", text: "Lagre konfigurasjon", disabled: true });
    const status = statusLine();
    const groupTotals = {};
    section.append(head, line, grid.element, el("div", { className: "detail-actions" }, [unlock, save]));
    if (typeId === "field") {
      const group = el("div", { className: "course-group-totals" }, [el("strong", { text: "Maks poeng:" })]);
      shape.keys.forEach((key, index) => {
        groupTotals[key] = el("output", { "aria-label": `Gruppe ${index + 1}` });
        group.append(el("span", { "data-help-text": tableTitles[key] }, [`Gruppe ${index + 1}: `, groupTotals[key]]));
      });
      section.append(group);
    }
    section.append(status);
    let holdCount = shape.fixedHolds ?? shape.columns;
    let locked = true;
    const allInputs = () => shape.keys.flatMap((key) => shape.metrics.flatMap((metric) => grid.inputs[key][metric]));
    const visibleInputs = () => shape.keys.flatMap((key) => shape.metrics.flatMap((metric) => grid.inputs[key][metric].slice(0, holdCount)));

    function describeHolds() {
      line.textContent = typeId === "field"
        ? `Felt har ${holdCount} faste hold. Fyll inn verdiene for hver klasse.`
        : `Konfigurer ${holdCount} hold. Verdiene lagres separat for ${shape.title}.`;
    }
    function layout() {
      for (const table of grid.element.querySelectorAll("table")) {
        for (const row of table.rows) {
          [...row.cells].forEach((cell, index) => { cell.hidden = index > holdCount; });
        }
      }
      for (const input of allInputs()) input.disabled = true;
      if (!locked) for (const input of visibleInputs()) input.disabled = false;
      describeHolds();
    }
    function setLocked(value) {
      locked = value;
      if (holdInput) holdInput.disabled = value;
      unlock.disabled = !value;
      save.disabled = value;
      layout();
    }
    function summarise() {
      for (const key of shape.keys) {
        const values = Object.fromEntries(shape.metrics.map((metric) => [metric,
          grid.inputs[key][metric].slice(0, holdCount).map(inputNumber)]));
        const complete = Object.values(values).every((list) => list.every(isCount));
        if (groupTotals[key]) groupTotals[key].textContent = "";
        if (!complete) {
          grid.summaries[key].textContent = "Ikke ferdig konfigurert";
          continue;
        }
        const sum = (list) => list.reduce((total, value) => total + value, 0);
        if (typeId === "mix-200") {
          grid.summaries[key].textContent = `Maks poengsum: ${sum(values.points)}`;
          continue;
        }
        const maxPoints = typeId === "field"
          ? stevneFieldMaxPoints(values.hits, values.targets, holdCount)
          : sum(values.hits) + sum(values.targets);
        if (groupTotals[key]) groupTotals[key].textContent = maxPoints === null ? "" : String(maxPoints);
        grid.summaries[key].textContent = `Maks poengsum: ${maxPoints === null ? "–" : maxPoints}   Maks soner: ${sum(values.zones)}`;
      }
    }
    function restore() {
      const config = readCourseConfig();
      const profile = config.profiles && typeof config.profiles === "object" ? config.profiles[typeId] : undefined;
      const stored = profile !== null && typeof profile === "object" ? profile : null;
      if (holdInput) {
        holdCount = stored && Number.isInteger(stored.holdCount) && stored.holdCount >= 1 && stored.holdCount <= 10 ? stored.holdCount : 8;
        holdInput.value = String(holdCount);
      }
      for (const key of shape.keys) {
        const table = stored && stored[key] && typeof stored[key] === "object" ? stored[key] : {};
        for (const metric of shape.metrics) {
          let list = Array.isArray(table[metric]) ? table[metric] : [];
          if (typeId === "mix-200" && !Array.isArray(table.points) && Array.isArray(table.hits)) list = table.hits;
          grid.inputs[key][metric].forEach((input, column) => {
            input.value = isCount(list[column]) ? String(list[column]) : "";
          });
        }
      }
      setLocked(true);
      summarise();
      status.textContent = stored ? "Lagret konfigurasjon. Trykk Endre konfigurasjon for å redigere."
        : "Ingen verdier lagret. Trykk Endre konfigurasjon for å fylle inn løypen.";
    }
    // The profile as typed, or {error, input} naming what is wrong.
    function collect() {
      if (holdInput) {
        const count = inputNumber(holdInput);
        if (!Number.isInteger(count) || count < 1 || count > 10) return { error: "Antall hold må være et helt tall mellom 1 og 10.", input: holdInput };
      }
      const bad = visibleInputs().find((input) => !isCount(inputNumber(input)));
      if (bad) return { error: "Fyll inn hele, positive tall eller 0 i alle feltene.", input: bad };
      const profile = {};
      if (shape.fixedHolds || holdInput) profile.holdCount = holdCount;
      for (const key of shape.keys) {
        profile[key] = Object.fromEntries(shape.metrics.map((metric) => [metric, grid.inputs[key][metric].map((input) => {
          const value = inputNumber(input);
          return isCount(value) ? value : null;
        })]));
      }
      return { profile };
    }
    // Shows a collect failure on the input it names; `showText` false leaves the status line
    // to the caller.
    function pointOut(failure, showText = true) {
      if (showText) status.textContent = failure.error;
      if (failure.input && !failure.input.disabled) failure.input.focus();
    }

    section.addEventListener("input", (event) => {
      if (event.target === holdInput) {
        const count = inputNumber(holdInput);
        if (!Number.isInteger(count) || count < 1 || count > 10) {
          status.textContent = "Antall hold må være et helt tall mellom 1 og 10.";
          return;
        }
        holdCount = count;
        layout();
        status.textContent = "Antall hold er endret. Lagre konfigurasjon for å beholde endringen.";
      }
      summarise();
    });
    unlock.addEventListener("click", () => {
      setLocked(false);
      status.textContent = "Redigering åpnet. Lagre når alle verdiene er fylt inn.";
      const first = visibleInputs()[0];
      if (first) first.focus();
    });
    save.addEventListener("click", async () => {
      const collected = collect();
      if (collected.error) {
        pointOut(collected);
        return;
      }
      save.disabled = true;
      try {
        await commitCourseConfig((config) => {
          config.profiles = config.profiles && typeof config.profiles === "object" ? config.profiles : {};
          config.profiles[typeId] = collected.profile;
        });
        setLocked(true);
        libraryChanged();
        status.textContent = `Konfigurasjonen for ${shape.title} er lagret. Feltene er låst igjen.`;
      } catch (error) {
        save.disabled = false;
        console.warn("Kunne ikke lagre konfigurasjonen.", error);
        status.textContent = saveFailed;
      }
    });

    return {
      section, restore, collect, pointOut, setLocked,
      isUnlocked: () => !locked,
      setStatus: (text) => { status.textContent = text; },
    };
  }
