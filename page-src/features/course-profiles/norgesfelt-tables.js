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
