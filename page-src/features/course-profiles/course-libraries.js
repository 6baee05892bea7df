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
