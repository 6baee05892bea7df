// The end of an event: completing it ("Sluttfør og lagre"), closing it ("Lukk stevne"),
// reopening it from the red menu, the report menu of a completed event, and the automatic
// archiving seven days after closing. The panel "Avslutt stevne" (`closeEvent`) of the Stevne
// view lists every event not yet archived with these actions, a status line
// (`eventClosureStatus`, which the exports also write to) and the archive table. The locks of
// read-only events on the result card and on the Påmelding view's add button are applied here.
// Drafts, tablets, the Norgesfelt self-service and the exports are reached through their
// published names; while one is absent there are no drafts, no active tablet registration,
// nothing to seal and no export to offer.
// Publishes: stevneCompleteEvent (on window). Offers the panel's rules to
// quorvalindePage.offerRules, so they also load without the page.
(function () {
  "use strict";

  const archiveDelayMs = 7 * 24 * 60 * 60 * 1000;
  const archiveDelayDays = 7;
  const draftsBlockText = "Alle lagrede kladder må sluttføres eller slettes under Resultatregistrering først.";
  const loadingText = "Vent til lokale data er ferdig lastet.";

  const { textOf, isPlainObject } = quorvalindePage;

  // "DD.MM.YYYY, HH:MM" in Europe/Oslo, or "" for a time that does not parse.
  // Made on first use: the first time-zone formatter of a page costs the engine tens of
  // milliseconds, and the page's start shows no closing time.
  let osloFormat = null;
  const osloParts = () => (osloFormat ||= new Intl.DateTimeFormat("nb-NO", {
    timeZone: "Europe/Oslo", day: "2-digit", month: "2-digit", year: "numeric",
    hour: "2-digit", minute: "2-digit", hourCycle: "h23",
  }));
  function osloDateTime(milliseconds) {
    if (!Number.isFinite(milliseconds)) return "";
    const parts = Object.fromEntries(osloParts().formatToParts(new Date(milliseconds)).map((part) => [part.type, part.value]));
    return `${parts.day}.${parts.month}.${parts.year}, ${parts.hour}:${parts.minute}`;
  }

  // When a closed event is archived: `closedAt` + 7 days, or NaN when `closedAt` does not parse.
  function archiveDueAt(event) {
    const closedAt = typeof event.closedAt === "string" ? Date.parse(event.closedAt) : NaN;
    return Number.isFinite(closedAt) ? closedAt + archiveDelayMs : NaN;
  }

  function dueForArchive(event, now) {
    if (!isPlainObject(event) || event.closed !== true || event.archived === true) return false;
    const due = archiveDueAt(event);
    return Number.isFinite(due) && now >= due;
  }

  function eventName(event) {
    return textOf(event.externalName) || textOf(event.internalName) || "Uten navn";
  }

  // The NSF number of an event that has one, else "".
  function nsfNumber(event) {
    const id = textOf(event.id);
    return event.localEvent !== true && /^\d+$/.test(id) ? id : "";
  }

  function numberText(event) {
    return nsfNumber(event) || "Internt stevne";
  }

  function panelLabel(event) {
    return `${eventName(event)} · ${numberText(event)}`;
  }

  const isClosed = (event) => event.closed === true || event.archived === true;

  function statusText(event) {
    if (isClosed(event)) return "Lukket";
    if (event.completed === true) return "Sluttført";
    if (event.active === true) return "Aktivt";
    return "Opprettet";
  }

  // The detail line of a row; `starts` is the number of finalized results of the event.
  function rowDetail(event, starts) {
    const parts = [statusText(event), textOf(event.date)];
    if (starts > 0) parts.push(`${starts} starter`);
    if (event.closed === true) {
      const deadline = osloDateTime(archiveDueAt(event));
      if (deadline) parts.push(`Arkiveres ${deadline}`);
    }
    return parts.filter(Boolean).join(" · ");
  }

  const plural = (count, one, many) => `${count} ${count === 1 ? one : many}`;

  // The state of a row's four buttons: {disabled, help} each. `context` holds `loaded` (the
  // stored data is in), `drafts` (any draft exists) and `openRegistrations` (of this event).
  function rowButtons(event, { loaded, drafts, openRegistrations }) {
    const closed = isClosed(event);
    const completed = event.completed === true;
    const first = (...checks) => checks.find(([applies]) => applies);
    const state = (blocked, help) => (blocked ? { disabled: true, help: blocked[1] } : { disabled: false, help });
    return {
      complete: state(first([!loaded, loadingText], [drafts, draftsBlockText], [closed, "Stevnet er lukket."],
        [completed, "Stevnet er allerede sluttført."]), "Kontroller uferdige påmeldinger og kladder, og sluttfør dette stevnet."),
      close: state(first([!loaded, loadingText], [drafts, draftsBlockText], [closed, "Stevnet er allerede lukket."],
        [!completed, "Trykk «Sluttfør og lagre» først."],
        [openRegistrations > 0, "Stevnet har uferdige påmeldinger. Gjenåpne og før ferdig resultatene først."]),
      "Lukk det sluttførte stevnet."),
      reopen: state(first([!completed && !closed, "Stevnet er allerede åpent."]), "Åpne meny for gjenåpning av stevnet."),
      report: state(first([!completed, "Sluttfør stevnet før du laster opp eller eksporterer resultater."]),
        "Last opp eller eksporter resultater for dette stevnet."),
    };
  }

  // The report menu's items for an event of the rapid-fire type or not, which the Norgesfelt
  // export accepts or not: {text, help, destination, shown}.
  function reportItems(hurtig, norgesfeltEligible) {
    return [
      { text: "Last opp til NSF", help: "NSF-opplasting venter på API-tilkobling.", destination: "nsf", shown: !hurtig },
      { text: "Eksporter NSF-resultater (JSON og PDF)", help: "Lagre begge filene på denne PC-en.", destination: "nsf-hurtig", shown: hurtig },
      { text: "Last opp til Norgesfelt", help: "Lager Excel-filen for Norgesfelt. Ingen direkte opplasting.", destination: "norgesfelt",
        shown: Boolean(norgesfeltEligible) },
    ];
  }

  // The archive table's cells of an archived event.
  function archiveRow(event) {
    const number = nsfNumber(event);
    return {
      cells: [textOf(event.internalName) || textOf(event.externalName) || "Uten navn", number || "—",
        textOf(event.date) || "—", textOf(event.externalName) || "—"],
      badge: number ? { text: "Approbert", help: "Stevnet har et NSF-stevnenummer." }
        : { text: "Lokalt stevne", help: "Stevnet har ikke NSF-stevnenummer." },
    };
  }

  function remainingRegistrationsText(label, count) {
    return `${label} kan ikke sluttføres ennå.\n\nDet finnes ${count} aktive påmelding${count === 1 ? "" : "er"} for dette stevnet. `
      + "Registrer eller fjern dem før stevnet sluttføres.";
  }

  function archivedText(count) {
    return `${count} ${count === 1 ? "stevne er" : "stevner er"} automatisk arkivert. Alle tilhørende data er beholdt.`;
  }

  // Where a menu of `size` opens for a button at `anchor` (both boxes in viewport pixels):
  // 6 px below, right-aligned with the button and at least 8 px inside the viewport; above the
  // button when it does not fit below.
  function placeMenu({ anchor, size, viewport }) {
    const gap = 6;
    const inset = 8;
    let top = anchor.bottom + gap;
    let side = "below";
    if (top + size.height > viewport.height - inset) {
      top = anchor.top - gap - size.height;
      side = "above";
    }
    top = Math.max(inset, top);
    const left = Math.max(inset, Math.min(anchor.right - size.width, viewport.width - inset - size.width));
    return { top, left, side };
  }

  const rules = Object.freeze({
    archiveDelayMs, osloDateTime, archiveDueAt, dueForArchive, panelLabel, rowDetail, rowButtons, reportItems,
    archiveRow, remainingRegistrationsText, archivedText, plural, placeMenu,
  });
  if (!quorvalindePage.offerRules("event-closure.js", rules)) return;

  // ---- The page ----------------------------------------------------------------------------

  const names = quorvalindePage.takes("event-closure.js", [
    "eventDatabase", "isEventReadOnly", "ensureEventWritable", "eventResultLabel", "persistEvents",
    "updateEventPresentation", "quorvalindePersistSqliteState", "quorvalindeStateReady", "quorvalindeStateLoaded",
    "registrationDatabase", "finalizedResults", "drafts", "ensureNoSavedDrafts", "renderDrafts", "reopenEvent",
    "stevneReportEvent", "stevneNorgesfeltExport", "stevneEventTypeId", "stevneSealNorgesfeltMobile", "stevneTablet", "currentResult",
    "drawWhenShown",
  ]);
  const { element, events } = quorvalindePage;
  const content = document.getElementById("eventAdminContent");
  if (!content) return;

  const list = (name) => {
    const value = names.read(name);
    return Array.isArray(value) ? value : [];
  };
  const findEvent = (id) => list("eventDatabase").find((event) => isPlainObject(event) && textOf(event.id) === textOf(id));
  const loaded = () => names.read("quorvalindeStateLoaded") === true;
  const draftsExist = () => list("drafts").length > 0;
  const openRegistrations = (id) => list("registrationDatabase")
    .filter((record) => isPlainObject(record) && textOf(record.eventId) === textOf(id)).length;
  const startsOf = (id) => list("finalizedResults")
    .filter((result) => isPlainObject(result) && textOf(result.eventId) === textOf(id)).length;
  const failureText = (failure) => (failure instanceof Error ? failure.message : textOf(failure)) || "ukjent feil";

  // The drafts check: without the drafts feature there is nothing to refuse.
  const noSavedDrafts = () => (names.present("ensureNoSavedDrafts") ? names.call("ensureNoSavedDrafts") !== false : true);
  const tablet = () => {
    const module = names.read("stevneTablet");
    return isPlainObject(module) ? module : null;
  };
  const tabletBlocksCompletion = (event) => {
    const module = tablet();
    if (!module || typeof module.active !== "function" || !module.active(textOf(event.id))) return false;
    return !(typeof module.resultsComplete === "function" && module.resultsComplete(event));
  };
  const norgesfeltEligible = (event) => {
    const exporter = names.read("stevneNorgesfeltExport");
    return Boolean(isPlainObject(exporter) && typeof exporter.eligible === "function" && exporter.eligible(event));
  };
  const liveResultsPending = (event) => isPlainObject(event.livePublication)
    && list("finalizedResults").some((result) => isPlainObject(result) && textOf(result.eventId) === textOf(event.id)
      && result.norgesfeltPublishPending);

  // ---- The panel's elements ----------------------------------------------------------------

  const draftsNotice = element("p", {
    className: "notice event-closure-drafts", hidden: true,
    text: "Lagrede kladder inneholder uferdige resultater. Sluttfør eller slett alle kladder under Resultatregistrering før du kan "
      + "sluttføre, lukke eller arkivere stevner.",
  });
  const registerHeading = element("h3", { text: "Stevneregister" });
  const registerRows = element("div", { className: "event-closure-rows" });
  const status = element("p", { id: "eventClosureStatus", className: "event-closure-status", role: "status", hidden: true });
  const archiveHeading = element("h3", { text: "Arkiv" });
  const archiveBody = element("tbody");
  const archiveTable = element("table", { className: "table event-closure-archive-table" }, [
    element("thead", {}, [element("tr", {}, ["Stevnenavn", "Stevnenummer", "Dato", "Eksternt navn", "Type"]
      .map((heading) => element("th", { scope: "col", text: heading })))]),
    archiveBody,
  ]);
  const panel = element("div", { id: "closeEvent", className: "event-panel event-closure", hidden: true }, [
    element("h2", { text: "Avslutt stevne" }),
    element("p", {
      className: "intro",
      text: "Før ferdig alle resultater og tøm Lagrede kladder. Trykk «Sluttfør og lagre» for å sperre nye påmeldinger og redigering. "
        + "Deretter kan du velge «Lukk stevne». Lukkede stevner flyttes automatisk fra Stevneregister til Arkiv 7 dager etter lukking. "
        + "Du kan gjenåpne et stevne via den røde treprikkmenyen fram til arkivering.",
    }),
    draftsNotice,
    element("section", { className: "event-closure-register" }, [registerHeading, registerRows]),
    status,
    element("section", { className: "event-closure-archive" }, [
      archiveHeading,
      element("p", { className: "note", text: "Arkiverte stevner kan ikke endres. Påmeldinger, kladder og resultater beholdes." }),
      archiveTable,
    ]),
  ]);
  content.append(panel);

  // The status line is hidden while empty, whoever writes to it.
  new MutationObserver(() => { status.hidden = status.textContent === ""; })
    .observe(status, { childList: true, characterData: true, subtree: true });
  const showStatus = (text) => { status.textContent = text; };

  // ---- Menus -------------------------------------------------------------------------------

  let openMenu = null; // { element, button }

  function closeMenu({ returnFocus = false } = {}) {
    if (!openMenu) return;
    const { element: menu, button } = openMenu;
    openMenu = null;
    menu.remove();
    button.setAttribute("aria-expanded", "false");
    if (returnFocus && button.isConnected) button.focus();
  }

  function positionMenu() {
    if (!openMenu) return;
    const { element: menu, button } = openMenu;
    const box = button.getBoundingClientRect();
    const placed = placeMenu({
      anchor: box, size: { width: menu.offsetWidth, height: menu.offsetHeight },
      viewport: { width: document.documentElement.clientWidth, height: window.innerHeight },
    });
    menu.style.top = `${placed.top}px`;
    menu.style.left = `${placed.left}px`;
    menu.dataset.side = placed.side;
  }

  const visibleItems = (menu) => [...menu.querySelectorAll('[role="menuitem"]')].filter((item) => !item.hidden);

  function showMenu(button, label, items) {
    if (openMenu && openMenu.button === button) {
      closeMenu({ returnFocus: true });
      return;
    }
    closeMenu();
    const menu = element("div", { className: "event-closure-menu", role: "menu", "aria-label": label });
    for (const item of items) {
      const entry = element("button", { type: "button", role: "menuitem", text: item.text, hidden: !item.shown, "data-help-text": item.help });
      entry.addEventListener("click", () => {
        closeMenu();
        item.choose();
      });
      menu.append(entry);
    }
    menu.addEventListener("keydown", (keyEvent) => {
      const entries = visibleItems(menu);
      const at = entries.indexOf(document.activeElement);
      if (keyEvent.key === "ArrowDown" || keyEvent.key === "ArrowUp") {
        keyEvent.preventDefault();
        const step = keyEvent.key === "ArrowDown" ? 1 : -1;
        if (entries.length) entries[(at + step + entries.length) % entries.length].focus();
      } else if (keyEvent.key === "Escape") {
        keyEvent.preventDefault();
        closeMenu({ returnFocus: true });
      } else if (keyEvent.key === "Tab") {
        closeMenu();
      }
    });
    document.body.append(menu);
    openMenu = { element: menu, button };
    button.setAttribute("aria-expanded", "true");
    positionMenu();
    const first = visibleItems(menu)[0];
    if (first) first.focus();
  }

  document.addEventListener("pointerdown", (pointerEvent) => {
    if (!openMenu) return;
    const target = pointerEvent.target;
    if (target instanceof Node && (openMenu.element.contains(target) || openMenu.button.contains(target))) return;
    closeMenu();
  }, true);
  document.addEventListener("scroll", () => closeMenu(), true);
  window.addEventListener("resize", positionMenu);
  window.addEventListener(events.eventPanelChanged, () => closeMenu());
  for (const viewButton of document.querySelectorAll("nav [data-view]")) viewButton.addEventListener("click", () => closeMenu());

  // ---- Completing --------------------------------------------------------------------------

  async function stateReady() {
    try {
      await names.read("quorvalindeStateReady");
      return true;
    } catch (_) {
      return false;
    }
  }

  async function completeEvent(id) {
    if (!(await stateReady())) return false;
    const event = findEvent(id);
    if (!event) {
      window.alert("Stevnet finnes ikke lenger i registeret.");
      return false;
    }
    if (!noSavedDrafts()) return false;
    if (!names.call("ensureEventWritable", textOf(id))) return false;
    if (tabletBlocksCompletion(event)) {
      window.alert("Nettbrettregistrering er aktiv. Vent til alle resultater er mottatt før du sluttfører.");
      return false;
    }
    const label = textOf(names.call("eventResultLabel", event));
    const remaining = openRegistrations(id);
    if (remaining > 0) {
      window.alert(remainingRegistrationsText(label, remaining));
      return false;
    }
    if (!window.confirm(`Sluttfør ${label}?\n\nStevnet markeres som komplett og nye påmeldinger blir sperret.`)) return false;
    if (names.present("stevneSealNorgesfeltMobile")) {
      try {
        await names.call("stevneSealNorgesfeltMobile", event);
      } catch (failure) {
        window.alert(failureText(failure));
        return false;
      }
    }
    const collection = list("eventDatabase");
    const index = collection.indexOf(findEvent(id));
    if (index < 0) {
      window.alert("Stevnet finnes ikke lenger i registeret.");
      return false;
    }
    collection[index] = { ...collection[index], completed: true, completedAt: new Date().toISOString() };
    names.call("persistEvents");
    names.call("updateEventPresentation");
    // The flag stays in memory when the save fails: the next write sends it again.
    const saved = await saveState();
    if (!saved.ok) {
      const text = `${label} er sluttført, men endringen kunne ikke lagres i den lokale databasen: ${saved.error} `
        + "Den lagres på nytt ved neste lagring.";
      showStatus(text);
      window.alert(text);
      return false;
    }
    showStatus(`${label} er sluttført og lagret.`);
    return true;
  }

  async function saveState() {
    try {
      await names.call("quorvalindePersistSqliteState", { throwOnError: true });
      return { ok: true };
    } catch (failure) {
      return { ok: false, error: failureText(failure) };
    }
  }

  // ---- Closing -----------------------------------------------------------------------------

  async function closeEvent(id) {
    if (!(await stateReady())) return;
    const event = findEvent(id);
    if (!event || isClosed(event)) {
      render();
      return;
    }
    const refuse = (text) => {
      if (text) window.alert(text);
      render();
    };
    if (!noSavedDrafts()) return refuse("");
    if (event.completed !== true) return refuse("Trykk «Sluttfør og lagre» før du lukker stevnet.");
    if (openRegistrations(id) > 0) {
      return refuse("Stevnet har uferdige påmeldinger. Gjenåpne stevnet og før ferdig resultatene før det sluttføres og lukkes.");
    }
    if (liveResultsPending(event)) {
      return refuse("Mobilresultater venter på publisering. Åpne Resultatliste og velg «Frigi mobilresultater til Live» før du lukker stevnet.");
    }
    const label = panelLabel(event);
    if (!window.confirm(`Lukk ${label}? Etter lukking kan du ikke legge til påmeldinger eller endre resultater. Stevnet fjernes fra `
      + `Opprett stevne og flyttes automatisk fra Stevneregister til Arkiv etter ${archiveDelayDays} dager. Før arkivering kan du `
      + "åpne det igjen via treprikkmenyen.")) return;
    const now = new Date().toISOString();
    Object.assign(event, { closed: true, closedAt: now, active: false, completed: true, completedAt: event.completedAt || now });
    names.call("persistEvents");
    names.call("updateEventPresentation");
    names.call("renderDrafts");
    render();
    const saved = await saveState();
    showStatus(saved.ok
      ? `${label} er lukket. Alle data er beholdt. Automatisk arkivering: ${osloDateTime(archiveDueAt(event))}.`
      : `${label} er lukket, men endringen kunne ikke lagres i den lokale databasen: ${saved.error} Den lagres på nytt ved neste lagring.`);
  }

  // ---- Reopening and reports ---------------------------------------------------------------

  async function reopenFromMenu(id) {
    const event = findEvent(id);
    const label = event ? panelLabel(event) : "";
    if (await names.call("reopenEvent", textOf(id)) !== true) {
      render();
      return;
    }
    render();
    showStatus(`${label} er åpnet igjen og finnes under Opprett stevne.`);
    const row = [...registerRows.children].find((child) => child.dataset.eventId === textOf(id));
    const complete = row && row.querySelector(".event-closure-complete");
    if (complete) complete.focus();
  }

  function report(id, destination) {
    names.call("stevneReportEvent", textOf(id), destination);
  }

  // ---- Rendering ---------------------------------------------------------------------------

  function actionButton(text, className, state, onClick, accessibleName) {
    const button = element("button", { type: "button", className, text, disabled: state.disabled, "data-help-text": state.help });
    if (accessibleName) {
      button.setAttribute("aria-label", accessibleName);
      button.setAttribute("aria-haspopup", "menu");
      button.setAttribute("aria-expanded", "false");
    }
    button.addEventListener("click", onClick);
    // A disabled button takes no pointer: its wrapper carries the reason as hover help.
    return element("span", { className: "event-closure-action", "data-help-text": state.help }, [button]);
  }

  function renderRow(event, context) {
    const id = textOf(event.id);
    const label = panelLabel(event);
    const buttons = rowButtons(event, { ...context, openRegistrations: context.openRegistrations(id) });
    const done = names.call("isEventReadOnly", id) || event.completed === true;
    const row = element("div", {
      className: `event-closure-row${done ? " done" : event.active === true ? " active" : ""}`,
      "data-event-id": id,
    }, [
      element("div", { className: "event-registry-text" }, [
        element("strong", { text: `${numberText(event)} · ${eventName(event)}` }),
        element("span", { text: rowDetail(event, context.startsOf(id)) }),
      ]),
      element("div", { className: "event-registry-actions" }, [
        actionButton("Sluttfør og lagre", "event-closure-complete", buttons.complete, () => { completeEvent(id).then(render); }),
        actionButton("Lukk stevne", "event-closure-close", buttons.close, () => { closeEvent(id); }),
        actionButton("⋮", "event-more event-closure-more event-closure-reopen-menu", buttons.reopen, (clickEvent) => {
          showMenu(clickEvent.currentTarget, `Flere valg for ${label}`, [
            { text: "Åpne stevnet igjen", help: "Gjør stevnet tilgjengelig for etterregistrering og korrigering.", shown: true,
              choose: () => reopenFromMenu(id) },
          ]);
        }, `Flere valg for ${label}`),
        actionButton("⋮", "event-upload event-closure-more event-closure-report-menu", buttons.report, (clickEvent) => {
          const current = findEvent(id) || event;
          showMenu(clickEvent.currentTarget, `Opplasting og eksport for ${label}`,
            reportItems(names.call("stevneEventTypeId", current) === "hurtig", norgesfeltEligible(current)).map((item) => ({ ...item, choose: () => report(id, item.destination) })));
        }, `Opplasting og eksport for ${label}`),
      ]),
    ]);
    return row;
  }

  // The button of the register that has the focus, by its event and its kind, so that a redraw
  // (another feature's change can ask for one at any time) leaves the focus where it was.
  function focusedButton() {
    const active = document.activeElement;
    if (!(active instanceof HTMLElement) || !registerRows.contains(active)) return null;
    const row = active.closest(".event-closure-row");
    const kind = [...active.classList].find((name) => name.startsWith("event-closure-"));
    return row && kind ? { id: row.dataset.eventId, kind } : null;
  }

  function refocus(button) {
    if (!button) return;
    const row = [...registerRows.children].find((child) => child.dataset.eventId === button.id);
    const again = row && row.querySelector(`.${button.kind}`);
    if (again) again.focus();
  }

  // The registers are drawn where they are seen (the shell's drawWhenShown): a redraw asked for
  // while the panel is not shown applies the locks at once and waits for the panel to be shown,
  // however that happens, once however often it was asked for meanwhile.
  function render() {
    closeMenu();
    if (!names.call("drawWhenShown", panel, drawRegisters)) applyLocks();
  }

  function drawRegisters() {
    const focused = focusedButton();
    const all = list("eventDatabase").filter(isPlainObject);
    // Each row's counts come from the lists grouped once, not from a search of them per event.
    const registrationsByEvent = quorvalindePage.recordsByEvent(list("registrationDatabase"));
    const resultsByEvent = quorvalindePage.recordsByEvent(list("finalizedResults"));
    const context = {
      loaded: loaded(),
      drafts: draftsExist(),
      openRegistrations: (id) => (registrationsByEvent.get(textOf(id)) || []).length,
      startsOf: (id) => (resultsByEvent.get(textOf(id)) || []).length,
    };
    draftsNotice.hidden = !context.drafts;
    const shown = all.filter((event) => event.archived !== true);
    registerHeading.textContent = `Stevneregister · ${plural(shown.length, "stevne", "stevner")}`;
    registerRows.replaceChildren(...(shown.length ? shown.map((event) => renderRow(event, context))
      : [element("p", { className: "note", text: "Ingen stevner i registeret." })]));
    const archived = all.filter((event) => event.archived === true);
    archiveHeading.textContent = `Arkiv · ${plural(archived.length, "stevne", "stevner")}`;
    archiveBody.replaceChildren(...(archived.length ? archived.map((event) => {
      const { cells, badge } = archiveRow(event);
      return element("tr", {}, [
        ...cells.map((cell) => element("td", { text: cell })),
        element("td", {}, [element("span", { className: "badge", text: badge.text, "data-help-text": badge.help })]),
      ]);
    }) : [element("tr", {}, [element("td", { colSpan: 5, className: "note", text: "Ingen arkiverte stevner ennå." })])]));
    refocus(focused);
    applyLocks();
  }

  // ---- Automatic archiving -----------------------------------------------------------------

  // A refresh asked for while one runs is run once more after it, never inside it.
  let refreshing = false;
  let refreshAgain = false;

  async function archiveDueEvents() {
    if (!loaded() || draftsExist()) return;
    const now = Date.now();
    const due = list("eventDatabase").filter((event) => dueForArchive(event, now));
    if (!due.length) return;
    const at = new Date(now).toISOString();
    for (const event of due) Object.assign(event, { archived: true, archivedAt: at, archivedAutomatically: true, active: false });
    names.call("persistEvents");
    names.call("updateEventPresentation");
    names.call("renderDrafts");
    const saved = await saveState();
    showStatus(saved.ok ? archivedText(due.length)
      : `${archivedText(due.length)} Endringen kunne ikke lagres i den lokale databasen: ${saved.error} Den lagres på nytt ved neste lagring.`);
  }

  async function refresh() {
    if (refreshing) {
      refreshAgain = true;
      return;
    }
    refreshing = true;
    try {
      do {
        refreshAgain = false;
        await archiveDueEvents();
        render();
      } while (refreshAgain);
    } finally {
      refreshing = false;
    }
  }

  // ---- Locks -------------------------------------------------------------------------------

  const lockedByUs = new Set();
  function setLocked(control, locked) {
    if (locked && !control.disabled) {
      control.disabled = true;
      lockedByUs.add(control);
    } else if (!locked && lockedByUs.has(control)) {
      control.disabled = false;
      lockedByUs.delete(control);
    }
  }

  function lockNote(id, text) {
    let note = document.getElementById(id);
    if (!note) note = element("p", { id, className: "notice event-lock-note", role: "status", hidden: true, text });
    return note;
  }

  function lockResultCard() {
    const rounds = document.getElementById("rounds");
    if (!rounds) return;
    const note = lockNote("resultCardLockNote", "Dette stevnet er sluttført, lukket eller arkivert. Resultatkortet kan ikke endres eller lagres.");
    if (note.nextElementSibling !== rounds) rounds.before(note);
    const card = names.read("currentResult");
    const locked = isPlainObject(card) && (!loaded() || Boolean(names.call("isEventReadOnly", textOf(card.eventId))));
    note.hidden = !locked;
    const controls = [...rounds.querySelectorAll("input, select, textarea, button"),
      ...["resultExerciseSelect", "save", "finish"].map((controlId) => document.getElementById(controlId)).filter(Boolean)];
    for (const control of controls) setLocked(control, locked);
    for (const control of [...lockedByUs]) {
      if (!control.isConnected) lockedByUs.delete(control);
    }
  }

  function lockAddButton() {
    const add = document.getElementById("add");
    if (!add) return;
    const note = lockNote("registrationLockNote",
      "Stevnet er sluttført eller lukket. Nye påmeldinger er sperret. Gjenåpne stevnet under Stevne → Avslutt stevne hvis du skal etterregistrere.");
    const holder = add.parentElement && add.parentElement.classList.contains("registration-actions") ? add.parentElement : add;
    if (note.nextElementSibling !== holder) holder.before(note);
    const select = document.getElementById("eventNumber");
    const chosen = select ? textOf(select.value) : "";
    const readOnly = chosen !== "" && Boolean(names.call("isEventReadOnly", chosen));
    const help = !loaded() ? loadingText : readOnly ? "Stevnet er sluttført eller lukket. Gjenåpne det før nye påmeldinger." : "";
    setLocked(add, help !== "");
    if (help) add.setAttribute("data-help-text", help);
    else add.removeAttribute("data-help-text");
    note.hidden = !(loaded() && readOnly);
  }

  function applyLocks() {
    lockResultCard();
    lockAddButton();
  }

  // The result card's rounds and shooter line are redrawn by the card inside its view; the lock
  // follows every redraw.
  function watchResultCard() {
    const view = document.getElementById("results");
    if (view) new MutationObserver(() => lockResultCard()).observe(view, { childList: true, subtree: true });
  }

  // ---- Triggers ----------------------------------------------------------------------------

  window.addEventListener(events.eventContextChanged, () => { refresh(); });
  window.addEventListener(events.draftsChanged, () => { refresh(); });
  window.addEventListener("focus", () => { refresh(); });
  document.addEventListener("visibilitychange", () => { if (document.visibilityState === "visible") refresh(); });
  window.addEventListener(events.eventPanelChanged, (panelEvent) => {
    if (panelEvent.detail && panelEvent.detail.panelId === "closeEvent") refresh();
  });
  document.addEventListener("change", (changeEvent) => {
    if (changeEvent.target instanceof Element && changeEvent.target.id === "eventNumber") lockAddButton();
  });
  document.addEventListener("DOMContentLoaded", () => {
    watchResultCard();
    applyLocks();
  });
  setInterval(() => { refresh(); }, 60 * 1000);
  Promise.resolve(names.read("quorvalindeStateReady")).then(
    () => { refresh(); },
    () => { console.warn("Automatisk arkivering venter på at lokale data er ferdig lastet."); },
  );

  window.stevneCompleteEvent = completeEvent;
  render();
})();
