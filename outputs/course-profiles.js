// Innstillinger → Stevnekonfigurasjon: the course-profile view "Løypebeskrivelser" with one tab
// per event type, the read-only result layouts of the range programmes, the Norgesfelt tables
// "Løypebeskrivelse" (locked until "Endre konfigurasjon"), the four editable profiles (field,
// Mini-Mag, MIX-200, custom) and the two libraries of named courses. Every stored change goes
// through the shared course configuration and is reported only once the state is saved.
// The view is built the first time its panel is shown, or when ensureCourseProfileView() asks for it.
// Publishes: stevneSelectCourseProfile, ensureCourseProfileView (on window). Fires quorvalinde-course-library-changed; handles
// quorvalinde-course-config-loaded.
(function () {
  "use strict";

  const names = quorvalindePage.takes("course-profiles.js", [
    "eventTypeCatalog", "stevneFieldMaxPoints", "stevnePpcExerciseName", "standardCourseLimits", "specialCourseLimits",
    "courseLimitMaxima", "courseSummary", "readCourseConfig", "commitCourseConfig", "restoreCourseLimits",
    "refreshResultLimits", "calc", "stevneClassificationRules", "quorvalindeStateReady", "drawWhenShown",
  ]);
  const { events } = quorvalindePage;
  const eventTypeCatalog = names.read("eventTypeCatalog");
  const stevneFieldMaxPoints = names.read("stevneFieldMaxPoints");
  const stevnePpcExerciseName = names.read("stevnePpcExerciseName");
  const courseLimitMaxima = names.read("courseLimitMaxima");
  const courseSummary = names.read("courseSummary");
  const readCourseConfig = names.read("readCourseConfig");
  const commitCourseConfig = names.read("commitCourseConfig");
  const restoreCourseLimits = names.read("restoreCourseLimits");

  const panel = document.getElementById("eventConfig");
  if (!panel) return;

  const metricLabels = { hits: "Maks treff", targets: "Maks skiver", zones: "Maks soner", points: "Poengsum" };
  const tableTitles = { standard: "Vanlig klasse", special: "Spesialklasse", magnum: "Magnum", all: "Alle klasser" };
  const libraryChanged = () => window.dispatchEvent(new Event(events.courseLibraryChanged));
  const saveFailed = "Kunne ikke lagre konfigurasjonen. Prøv igjen.";

  const el = quorvalindePage.element;
  const statusLine = () => el("p", { className: "note", role: "status" });
  const isCount = (value) => Number.isInteger(value) && value >= 0;
  const inputNumber = (input) => (input.value.trim() === "" ? NaN : Number(input.value));

  // A grid of whole-number inputs: one table per table key, one row per metric, one column
  // per hold. Answers {element, inputs[key][metric][column], summaries[key]}.
  function holdTables({ keys, metrics, columns, max, prefixTitle = true }) {
    const inputs = {};
    const summaries = {};
    const element = el("div");
    for (const key of keys) {
      inputs[key] = {};
      const head = el("tr", {}, [el("th", { text: "Maksverdi", scope: "col" })]);
      for (let column = 1; column <= columns; column += 1) head.append(el("th", { text: `Hold ${column}`, scope: "col" }));
      const body = el("tbody");
      for (const metric of metrics) {
        inputs[key][metric] = [];
        const row = el("tr", {}, [el("th", { text: metricLabels[metric], scope: "row" })]);
        for (let column = 0; column < columns; column += 1) {
          const input = el("input", {
            type: "number", min: "0", step: "1", inputMode: "numeric", required: true, disabled: true,
            "aria-label": `${tableTitles[key]}, hold ${column + 1}, ${metricLabels[metric]}`,
          });
          if (max !== undefined) input.max = String(max[key]);
          inputs[key][metric].push(input);
          row.append(el("td", {}, [input]));
        }
        body.append(row);
      }
      summaries[key] = el("div", { className: "course-table-summary" });
      element.append(
        prefixTitle ? el("h4", { text: tableTitles[key] }) : document.createTextNode(""),
        summaries[key],
        el("div", { className: "course-table-wrap" }, [el("table", { className: "course-table" }, [el("thead", {}, [head]), body])]),
      );
    }
    return { element, inputs, summaries };
  }

  // ---- Norgesfelt tables -------------------------------------------------------------------

  function buildNorgesfeltTables() {
    const section = el("section", { className: "course-config" });
    const notes = {
      standard: "Fin, Grov, Militær, Revolver, Rødpunkt Militær og Rødpunkt Revolver",
      special: "Spesialpistol og Spesialrevolver",
    };
    const grid = holdTables({ keys: ["standard", "special"], metrics: ["hits", "targets", "zones"], columns: 8,
      max: courseLimitMaxima, prefixTitle: false });
    section.append(
      el("h3", { text: "Løypebeskrivelse" }),
      el("p", { className: "intro", text: "Gjeldende løype er låst for redigering. Bruk Endre konfigurasjon når løypen skal oppdateres. Lagrede verdier beholdes ved omstart og oppdatering." }),
    );
    for (const key of ["standard", "special"]) {
      const table = grid.summaries[key].nextSibling;
      section.append(el("h4", { text: tableTitles[key] }), el("p", { className: "note", text: notes[key] }),
        grid.summaries[key], table);
    }
    const unlock = el("button", { type: "button", text: "Endre konfigurasjon" });
    const save = el("button", { type: "button", className: "primary", text: "Lagre konfigurasjon", disabled: true });
    const status = statusLine();
    section.append(el("div", { className: "detail-actions" }, [unlock, save]), status);
    const all = () => Object.values(grid.inputs).flatMap((table) => Object.values(table).flat());
    const liveTables = { standard: names.read("standardCourseLimits"), special: names.read("specialCourseLimits") };

    function summarise() {
      for (const key of ["standard", "special"]) {
        const values = {};
        for (const metric of ["hits", "targets", "zones"]) values[metric] = grid.inputs[key][metric].map((input) => Number(input.value) || 0);
        grid.summaries[key].textContent = courseSummary(values);
      }
    }
    function lock(locked) {
      for (const input of all()) input.disabled = locked;
      unlock.disabled = !locked;
      save.disabled = locked;
    }
    function show() {
      for (const key of ["standard", "special"]) {
        for (const metric of ["hits", "targets", "zones"]) {
          grid.inputs[key][metric].forEach((input, hold) => { input.value = String(liveTables[key][metric][hold]); });
        }
      }
      summarise();
      lock(true);
    }
    section.addEventListener("input", summarise);
    unlock.addEventListener("click", () => {
      lock(false);
      status.textContent = "Redigering åpnet. Endringene tas i bruk når du trykker Lagre konfigurasjon.";
    });
    save.addEventListener("click", async () => {
      const invalid = all().find((input) => !input.checkValidity());
      if (invalid) {
        invalid.reportValidity();
        status.textContent = "Fyll inn gyldige heltall for alle hold før lagring.";
        return;
      }
      const read = (key) => Object.fromEntries(["hits", "targets", "zones"].map((metric) => [metric,
        grid.inputs[key][metric].map((input) => Number(input.value))]));
      const eventCountInput = document.getElementById("eventCount");
      save.disabled = true;
      try {
        const config = await commitCourseConfig((stored) => {
          stored.standard = read("standard");
          stored.special = read("special");
          stored.eventCount = Number(eventCountInput ? eventCountInput.value : 3);
          stored.holdFiveZonesRevision = 1;
        });
        restoreCourseLimits(config);
        names.call("refreshResultLimits");
        names.call("calc");
        show();
        status.textContent = "Konfigurasjonen er lagret. Feltene er låst igjen.";
      } catch (error) {
        save.disabled = false;
        console.warn("Kunne ikke lagre konfigurasjonen.", error);
        status.textContent = saveFailed;
      }
    });
    show();
    return { section, show };
  }

  // ---- Read-only panels ----------------------------------------------------------------------

  function readOnlyTable(headers, rows, footer) {
    const table = el("table", { className: "course-table" }, [
      el("thead", {}, [el("tr", {}, headers.map((text) => el("th", { text, scope: "col" })))]),
      el("tbody", {}, rows.map((cells) => el("tr", {}, cells.map((cell, index) => (index === 0
        ? el("th", { scope: "row" }, [cell])
        : el("td", {}, [typeof cell === "string" || typeof cell === "number" ? String(cell) : cell])))))),
    ]);
    if (footer) table.append(el("tfoot", {}, [el("tr", {}, footer.map((text, index) => (index === 0
      ? el("th", { text, scope: "row" }) : el("td", { text: String(text) }))))]));
    return el("div", { className: "course-table-wrap" }, [table]);
  }

  const phaseDescriptions = {
    nais: "25 m · Fin (8F) og Grov (8G) · 30 tellende skudd",
    "fin-grov-vm": "Finpistol (6F) og Grovpistol (6G) · 60 tellende skudd",
    standardpistol: "Øvelse 5 · 60 tellende skudd",
    silhuett: "Øvelse 4 · 60 tellende skudd · To halvmatcher à 30 skudd",
    fripistol: "Øvelse 2A · 60 tellende skudd · 90 minutter på elektronikk, 105 minutter på papir",
  };

  // The class line of the pistol rules, when the classification rules are on the page.
  function classLine(typeId) {
    const rules = names.read("stevneClassificationRules");
    const pistol = rules && typeof rules.pistolRules === "function" ? rules.pistolRules(typeId, 2026) : null;
    if (!pistol || !Array.isArray(pistol.classes)) return null;
    const promotions = Array.isArray(pistol.promotion) ? pistol.promotion : [];
    const line = el("p", { className: "note" });
    line.append(`NSF-klasser 2026 · ${pistol.classes.join(", ")}`);
    if (promotions.length) {
      line.append(el("br"), `Opprykkskrav · ${promotions.map((item) => `${item.class} ${item.points} poeng`).join(" · ")}`);
    }
    return line;
  }

  function readOnlyPanel(type) {
    const title = eventTypeCatalog.typeLabel(type.id);
    const body = el("section", { className: "course-config" });
    if (type.seriesVariants) {
      body.append(el("h3", { text: `Resultatmal · ${title}` }),
        el("p", { className: "intro", text: "Øvelse 3A. Velg 40 eller 60 skudd ved påmelding." }),
        readOnlyTable(["Øvelse", "Serier", "Skudd per serie", "Maks per serie", "Maks poeng"], type.seriesVariants.map((variant) => {
          const phase = variant.phases[0];
          return [variant.exercise, phase.series, phase.shotsPerSeries, phase.maxPerSeries, phase.series * phase.maxPerSeries];
        })));
    } else if (type.phases) {
      body.append(el("h3", { text: `Resultatmal · ${title}` }));
      if (phaseDescriptions[type.id]) body.append(el("p", { className: "intro", text: phaseDescriptions[type.id] }));
      const classes = type.id === "silhuett" || type.id === "fripistol" ? classLine(type.id) : null;
      if (classes) body.append(classes);
      let total = 0;
      const rows = type.phases.map((phase, index) => {
        const timing = phase.seconds !== undefined ? `${phase.seconds} sek` : "";
        const head = [phase.label, timing].filter(Boolean).join(" · ");
        total += phase.series * phase.maxPerSeries;
        return [`Del ${index + 1} · ${head}`, phase.series, phase.shotsPerSeries ?? type.shotsPerSeries, phase.maxPerSeries,
          phase.series * phase.maxPerSeries];
      });
      body.append(readOnlyTable(["Fase", "Serier", "Skudd per serie", "Maks per serie", "Maks per fase"], rows,
        ["Maks poengsum", "", "", "", total]));
    } else if (type.groups) {
      body.append(el("h3", { text: `Poengtabell · ${title}` }),
        el("p", { className: "intro", text: `${type.holds} serier. Seriesummen er treff + trufne figurer + innertreff.` }),
        readOnlyTable(["Øvelser", "Maks treff", "Maks figurer", "Maks innertreff", "Maks per serie", "Maks totalt"],
          type.groups.map((group) => {
            const perSeries = group.maxHits + type.maxFigures + group.maxHits;
            return [group.exercises.join(", "), group.maxHits, type.maxFigures, group.maxHits, perSeries, perSeries * type.holds];
          })));
    } else if (type.programs) {
      body.append(el("h3", { text: `Skyteprogrammer · ${title}` }),
        readOnlyTable(["Programlengde", "NSF-øvelser"], type.programs.map((program) => [`${program.shots} skudd`,
          el("ul", { className: "course-program-list" }, program.exercises.map((exercise) => el("li", {
            text: stevnePpcExerciseName(exercise) })))])));
    }
    return body;
  }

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

  // ---- Libraries of named courses ------------------------------------------------------------

  const libraryShapes = {
    field: { listKey: "fieldTemplates", activeKey: "fieldProfileTemplateId", heading: "Mine feltløyper",
      picker: "Velg lagret feltløype", placeholder: "For eksempel klubbens feltløype" },
    custom: { listKey: "customTemplates", activeKey: "customProfileTemplateId", heading: "Mine egendefinerte stevner",
      picker: "Velg lagret egendefinert stevne", placeholder: "For eksempel 7-felt" },
  };
  let libraryBusy = false;

  function storedCourses(config, shape) {
    const list = config[shape.listKey];
    return Array.isArray(list) ? list.filter((course) => course && typeof course === "object" && typeof course.id === "string") : [];
  }
  const newId = () => (crypto.randomUUID ? crypto.randomUUID() : `${Date.now()}-${Math.random().toString(16).slice(2)}`);
  const folded = (text) => String(text).trim().toLocaleLowerCase("nb-NO");

  function buildLibrary(typeId, profile, showTab, view) {
    const shape = libraryShapes[typeId];
    const nameId = `${typeId}CourseName`;
    const name = el("input", { type: "text", id: nameId, maxLength: 100, placeholder: shape.placeholder, autocomplete: "off" });
    const saveAs = el("button", { type: "button", className: "primary", text: "Lagre som eget stevne" });
    const status = statusLine();
    const list = el("div", { className: "course-library-list" });
    const section = el("section", { className: "course-config course-library" }, [
      el("h4", { text: shape.heading }),
      el("p", { className: "note", text: "Lagre løypen med et navn for å hente den frem senere." }),
      el("div", { className: "setting-row" }, [el("label", { htmlFor: nameId, text: "Navn på løypen" }), name]),
      el("div", { className: "detail-actions" }, [saveAs]),
      status, list,
    ]);
    const picker = el("select", { "aria-label": shape.picker, className: "course-library-picker" });
    const pickerWrap = el("label", { className: "course-library-pick", hidden: true }, [shape.picker, picker]);

    const read = () => readCourseConfig();
    function render() {
      const config = read();
      const courses = storedCourses(config, shape);
      const activeId = courses.some((course) => course.id === config[shape.activeKey]) ? config[shape.activeKey] : "";
      picker.replaceChildren(el("option", { value: "", text: "Velg lagret eget stevne" }),
        ...courses.map((course) => el("option", { value: course.id, text: String(course.name) })));
      picker.value = activeId;
      pickerWrap.dataset.courses = String(courses.length);
      if (!courses.length) {
        list.replaceChildren(el("p", { className: "note", text: "Ingen egne stevner lagret ennå." }));
        return;
      }
      list.replaceChildren(...courses.map((course) => {
        const holds = course.config && Number.isInteger(course.config.holdCount) ? course.config.holdCount : 10;
        const load = el("button", { type: "button", className: "course-library-load", text: `${course.name} · ${holds} hold` });
        const remove = el("button", { type: "button", className: "course-library-delete", text: "×", "aria-label": `Slett malen ${course.name}`, title: `Slett malen ${course.name}` });
        load.addEventListener("click", () => loadCourse(course.id));
        remove.addEventListener("click", () => deleteCourse(course.id));
        return el("div", { className: "course-library-item" }, [load, remove]);
      }));
    }

    async function saveNamed() {
      if (libraryBusy) return;
      const wanted = name.value.trim();
      if (!wanted) {
        status.textContent = "Skriv inn et navn på løypen.";
        name.focus();
        return;
      }
      const collected = profile.collect();
      if (collected.error) {
        profile.pointOut(collected, false);
        status.textContent = "Fyll inn gyldige verdier i alle tabellene før du lagrer løypen.";
        return;
      }
      const existing = storedCourses(read(), shape).find((course) => folded(course.name) === folded(wanted));
      if (existing && !window.confirm(`En løype med navnet «${wanted}» finnes allerede. Vil du erstatte den?`)) return;
      libraryBusy = true;
      try {
        const id = existing ? existing.id : newId();
        await commitCourseConfig((config) => {
          const courses = Array.isArray(config[shape.listKey]) ? config[shape.listKey] : [];
          const course = { id, name: wanted, config: collected.profile };
          const at = courses.findIndex((item) => item && item.id === id);
          if (at >= 0) courses[at] = course;
          else courses.push(course);
          config[shape.listKey] = courses;
          config.profiles = config.profiles && typeof config.profiles === "object" ? config.profiles : {};
          config.profiles[typeId] = JSON.parse(JSON.stringify(collected.profile));
          config[shape.activeKey] = id;
        });
        profile.setLocked(true);
        render();
        libraryChanged();
        status.textContent = `«${wanted}» er lagret og kan hentes fra listen eller valget øverst.`;
        profile.setStatus("Konfigurasjonen er lagret. Feltene er låst igjen.");
      } catch (error) {
        console.warn("Kunne ikke lagre løypen.", error);
        status.textContent = "Kunne ikke lagre løypen. Prøv igjen.";
      } finally {
        libraryBusy = false;
      }
    }

    async function loadCourse(id) {
      if (libraryBusy) return;
      const course = storedCourses(read(), shape).find((item) => item.id === id);
      if (!course) return;
      if (profile.isUnlocked() && !window.confirm("Hente lagret løype? Ulagrede endringer i tabellene blir erstattet.")) {
        render();
        return;
      }
      libraryBusy = true;
      try {
        await commitCourseConfig((config) => {
          config.profiles = config.profiles && typeof config.profiles === "object" ? config.profiles : {};
          config.profiles[typeId] = JSON.parse(JSON.stringify(course.config ?? {}));
          config[shape.activeKey] = course.id;
        });
        profile.restore();
        showTab(typeId);
        render();
        libraryChanged();
        name.value = String(course.name);
        status.textContent = `«${course.name}» er hentet frem.`;
      } catch (error) {
        console.warn("Kunne ikke hente løypen.", error);
        render();
        status.textContent = "Kunne ikke hente løypen. Prøv igjen.";
      } finally {
        libraryBusy = false;
      }
    }

    async function deleteCourse(id) {
      if (libraryBusy) return;
      libraryBusy = true;
      view.inert = true;
      try {
        await names.read("quorvalindeStateReady");
        const config = read();
        const course = storedCourses(config, shape).find((item) => item.id === id);
        if (!course) return;
        if (!window.confirm(`Slette malen «${course.name}» og dens lagrede løypeinnstillinger? Stevner som allerede er opprettet, beholder sitt lagrede løypeoppsett.`)) return;
        const working = config.profiles && typeof config.profiles === "object" ? config.profiles[typeId] : undefined;
        const activeId = config[shape.activeKey];
        const current = activeId ? activeId === id
          : working !== undefined && JSON.stringify(working) === JSON.stringify(course.config);
        try {
          await commitCourseConfig((stored) => {
            stored[shape.listKey] = (Array.isArray(stored[shape.listKey]) ? stored[shape.listKey] : [])
              .filter((item) => !(item && item.id === id));
            if (current) {
              if (stored.profiles && typeof stored.profiles === "object") delete stored.profiles[typeId];
              delete stored[shape.activeKey];
            }
          });
        } catch (error) {
          console.warn("Kunne ikke slette malen.", error);
          status.textContent = "Kunne ikke slette malen. Ingen mal er fjernet. Prøv igjen.";
          return;
        }
        if (current) profile.restore();
        render();
        libraryChanged();
        status.textContent = `Malen «${course.name}» og dens lagrede løypeinnstillinger er slettet.`;
        view.inert = false;
        const next = list.querySelector(".course-library-delete");
        (next || name).focus();
      } finally {
        view.inert = false;
        libraryBusy = false;
      }
    }

    saveAs.addEventListener("click", saveNamed);
    picker.addEventListener("change", () => {
      if (picker.value) loadCourse(picker.value);
    });
    render();
    return { section, pickerWrap, render, hasCourses: () => Number(pickerWrap.dataset.courses) > 0 };
  }

  // ---- The tab view --------------------------------------------------------------------------

  const rangeLabels = { hurtig: "25m Hurtigpistol", nais: "NAIS", "t-96": "T96", ppc: "PPC1500" };
  const fieldTabs = [["field", "Feltpistol"], ["norgesfelt", "Norgesfelt"], ["mini-mag", "Mini-Mag"], ["mix-200", "MIX-200"], ["custom", "Egendefinert"]];
  const tabIds = new Set([...eventTypeCatalog.rangePrograms, ...fieldTabs.map(([typeId]) => typeId)]);
  // The tab chosen, kept while the view is not built yet and shown once it is.
  let selectedType = "norgesfelt";

  // The whole view with its tabs, tables and libraries, appended to the panel and filled from
  // the stored configuration. Answers {showPickers, showTab, reloadAll}.
  function buildView() {
    const view = el("div", { className: "course-profile-view" });
    const tabList = el("div", { role: "tablist", "aria-label": "Løypebeskrivelser", className: "course-profile-tabs" });
    const panels = el("div", { className: "course-profile-panels" });
    const rangeRow = el("div", { className: "course-tabs", role: "presentation" }, [el("span", { className: "course-tabs-label", text: "Baneprogram" })]);
    const fieldRow = el("div", { className: "course-tabs", role: "presentation" }, [el("span", { className: "course-tabs-label", text: "Feltprogram" })]);
    tabList.append(rangeRow, fieldRow);
    view.append(el("h3", { text: "Løypebeskrivelser" }), tabList, panels);

    const tabs = new Map();
    function addTab(row, typeId, label, content) {
      const tab = el("button", { type: "button", role: "tab", id: `courseTab-${typeId}`, "aria-selected": "false",
        "aria-controls": `courseProfile-${typeId}`, tabIndex: -1, text: label });
      const tabPanel = el("div", { role: "tabpanel", id: `courseProfile-${typeId}`, "aria-labelledby": tab.id, hidden: true }, [content]);
      row.append(tab);
      panels.append(tabPanel);
      tabs.set(typeId, { tab, panel: tabPanel });
      tab.addEventListener("click", () => stevneSelectCourseProfile(typeId));
    }

    for (const typeId of eventTypeCatalog.rangePrograms) {
      const type = eventTypeCatalog.byId(typeId);
      addTab(rangeRow, typeId, rangeLabels[typeId] || type.title, readOnlyPanel(type));
    }
    const norgesfelt = buildNorgesfeltTables();
    const profiles = {};
    const libraries = {};
    for (const [typeId, label] of fieldTabs) {
      if (typeId === "norgesfelt") {
        addTab(fieldRow, typeId, label, norgesfelt.section);
        continue;
      }
      profiles[typeId] = buildProfile(typeId);
      const content = el("div", {}, [profiles[typeId].section]);
      if (libraryShapes[typeId]) {
        libraries[typeId] = buildLibrary(typeId, profiles[typeId], (id) => stevneSelectCourseProfile(id), view);
        content.append(libraries[typeId].section);
      }
      addTab(fieldRow, typeId, label, content);
    }
    for (const library of Object.values(libraries)) fieldRow.append(library.pickerWrap);

    function showPickers() {
      for (const [typeId, library] of Object.entries(libraries)) library.pickerWrap.hidden = !(typeId === selectedType && library.hasCourses());
    }
    function showTab() {
      for (const [id, { tab, panel: tabPanel }] of tabs) {
        const chosen = id === selectedType;
        tab.setAttribute("aria-selected", String(chosen));
        tab.classList.toggle("active", chosen);
        tab.tabIndex = chosen ? 0 : -1;
        tabPanel.hidden = !chosen;
      }
      showPickers();
    }

    tabList.addEventListener("keydown", (event) => {
      const order = [...tabs.values()].map((entry) => entry.tab).filter((tab) => !tab.disabled);
      const at = order.indexOf(document.activeElement);
      if (at < 0) return;
      const moves = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: order.length - 1 };
      if (!(event.key in moves)) return;
      event.preventDefault();
      const next = order[(moves[event.key] + order.length) % order.length];
      next.focus();
      next.click();
    });

    function reloadAll() {
      norgesfelt.show();
      for (const profile of Object.values(profiles)) profile.restore();
      for (const library of Object.values(libraries)) library.render();
      showPickers();
    }

    panel.append(view);
    reloadAll();
    showTab();
    return { showPickers, showTab, reloadAll };
  }

  // The view is built the first time its panel is shown (or a reader asks for it before that),
  // since the start shows another view; it then follows every change as it is made.
  let built = null;
  function ensureCourseProfileView() {
    if (!built) {
      built = buildView();
      names.call("drawWhenShown", panel, null);
    }
    return built;
  }

  function stevneSelectCourseProfile(typeId) {
    const wanted = typeId === "classifying-field" ? "field" : typeId;
    if (!tabIds.has(wanted)) return;
    selectedType = wanted;
    if (built) built.showTab();
  }

  window.addEventListener(events.courseLibraryChanged, () => { if (built) built.showPickers(); });
  window.addEventListener(events.courseConfigLoaded, () => { if (built) built.reloadAll(); });

  names.call("drawWhenShown", panel, ensureCourseProfileView);
  window.stevneSelectCourseProfile = stevneSelectCourseProfile;
  window.ensureCourseProfileView = ensureCourseProfileView;
})();
