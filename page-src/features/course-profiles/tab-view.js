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
