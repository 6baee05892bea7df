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
