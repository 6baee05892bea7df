// The panel "NSF-terminliste" of the Stevne view: the public NSF calendar of the signed-in
// club. The club's stored calendar is shown at once (a stored view); when the network is
// there the calendar is fetched page by page for the club's name, limited to one organizer,
// stored and shown with the details of the visible events, fetched in batches. Rows expand to
// the event's facts, its exercises and its description as plain text; "Vis" chooses upcoming,
// past or all events, 15 more rows show per "Vis flere stevner".
// Publishes nothing.
(function () {
  "use strict";
  const names = quorvalindePage.takes("nsf-club-calendar.js", [
    "stevneNsfEvents", "nsfDateTime", "parseNsfDate", "quorvalindeClubSession", "stevneAthleteProgramClasses",
    "quorvalindePersistSqliteState",
  ]);
  const { events, element, isPlainObject, textOf } = quorvalindePage;

  const pageStep = 15;
  const clubPageLimit = 100;
  const detailBatchSize = 5;
  const detailTimeoutMs = 20000;
  const panelId = "nsfClubCalendar";

  const nsf = () => names.read("stevneNsfEvents");
  const rules = () => nsf().rules;

  // --- layout --------------------------------------------------------------------------------
  const clubLine = element("p", { className: "nsf-calendar-club" });
  const viewSelect = element("select", { id: "nsfCalendarView" }, [
    element("option", { value: "upcoming", text: "Kommende stevner" }),
    element("option", { value: "past", text: "Tidligere stevner" }),
    element("option", { value: "all", text: "Alle stevner" }),
  ]);
  const refreshButton = element("button", { type: "button", id: "nsfCalendarRefresh", className: "edit-draft", text: "Oppdater" });
  const statusLine = element("p", { id: "nsfCalendarStatus", className: "nsf-calendar-status", role: "status" });
  const list = element("div", { id: "nsfCalendarList", className: "nsf-calendar-list" });
  const moreButton = element("button", { type: "button", id: "nsfCalendarMore", className: "edit-draft", text: "Vis flere stevner", hidden: true });
  const panel = element("div", { id: panelId, className: "event-panel nsf-club-calendar", hidden: true }, [
    element("div", { className: "nsf-calendar-heading" }, [element("h2", { text: "NSF-terminliste" }), clubLine]),
    element("div", { className: "nsf-calendar-controls" }, [
      element("label", { htmlFor: viewSelect.id, text: "Vis" }), viewSelect, refreshButton,
    ]),
    statusLine, list, moreButton,
  ]);
  const content = document.getElementById("eventAdminContent");
  if (content) content.append(panel);

  // --- state ---------------------------------------------------------------------------------
  let loadedClubId = null;      // the club whose calendar is loaded, null when none is
  let calendar = null;          // the calendar shown: {clubId, items, organizer, fetchedAt, details}
  let detailsById = new Map();  // known details of the shown calendar by NSF event id
  let storedView = false;       // shown from storage, not fetched in this run
  let withDetails = false;      // details of visible rows are fetched
  let revalidateNext = false;   // the next render asks again for every visible row's detail
  let failedDetails = new Set();
  let shownCount = pageStep;
  const openIds = new Set();
  let loadToken = 0;
  let detailRun = null;         // AbortController of the running detail fetching

  const offline = () => navigator.onLine === false;
  const isShown = () => !panel.hidden;
  const session = () => {
    const clubSession = names.read("quorvalindeClubSession");
    const current = clubSession && typeof clubSession.get === "function" ? clubSession.get() : null;
    return isPlainObject(current) ? current : null;
  };

  function setStatus(text, state) {
    statusLine.textContent = text;
    if (state) statusLine.dataset.state = state;
    else delete statusLine.dataset.state;
  }

  function clearList() {
    if (detailRun) detailRun.abort();
    detailRun = null;
    list.replaceChildren();
    moreButton.hidden = true;
  }

  // --- fetching ------------------------------------------------------------------------------
  // The club's calendar from the service: every page for the club's name, the items of the one
  // organizer with that name. Answers {items, organizer, fetchedAt, stale}.
  async function fetchCalendar(clubName, signal) {
    const wanted = rules().organizerKey(clubName);
    const items = [];
    const organizers = new Set();
    let oldest = null;
    let stale = false;
    for (let pageIndex = 0; pageIndex < clubPageLimit; pageIndex += 1) {
      const page = await nsf().clubPage(clubName, pageIndex, signal, detailTimeoutMs);
      const servedAt = page._quorvalinde.fetchedAt;
      if (oldest === null || Date.parse(servedAt) < Date.parse(oldest)) oldest = servedAt;
      if (page._quorvalinde.stale === true) stale = true;
      for (const item of page.items) {
        if (!isPlainObject(item) || rules().organizerKey(item.organizationName) !== wanted) continue;
        if (textOf(item.organizationId).trim() === "" || textOf(item.id).trim() === "") continue;
        organizers.add(textOf(item.organizationId));
        items.push({ ...item, id: textOf(item.id), organizationId: textOf(item.organizationId) });
      }
      if (!page.hasNextPage) {
        if (organizers.size > 1) throw new Error("NSF har flere arrangører med samme klubbnavn. Terminlista kunne ikke avgrenses.");
        return { items, organizer: organizers.size ? [...organizers][0] : "", fetchedAt: oldest, stale };
      }
    }
    throw new Error("Terminlisten ble ikke hentet ferdig. Prøv igjen.");
  }

  function storeCalendar() {
    if (!calendar) return;
    nsf().saveClubCalendar({ ...calendar, details: [...detailsById] });
  }

  async function load({ revalidate = false } = {}) {
    const token = ++loadToken;
    const current = session();
    const clubId = textOf(current && current.clubId).trim();
    if (!/^\d{5}$/.test(clubId)) {
      loadedClubId = null;
      calendar = null;
      clubLine.textContent = "";
      refreshButton.disabled = true;
      clearList();
      setStatus("Logg inn med en klubbkonto med NSF-klubbID under Innstillinger → Konto.", "info");
      return;
    }
    const clubName = textOf(current.clubName).trim();
    clubLine.textContent = `${clubName || "Klubbkonto"} · NSF-klubbID ${clubId}`;
    if (clubId !== loadedClubId) {
      loadedClubId = clubId;
      calendar = nsf().clubCalendar(clubId);
      detailsById = new Map(calendar && Array.isArray(calendar.details) ? calendar.details : []);
      storedView = Boolean(calendar);
      withDetails = false;
      failedDetails = new Set();
      shownCount = pageStep;
      openIds.clear();
      if (calendar) render();
    }
    refreshButton.disabled = offline();
    if (offline()) {
      if (!calendar) {
        clearList();
        setStatus("Ingen terminliste er lagret for denne klubben ennå.", "info");
      } else {
        render();
      }
      return;
    }
    if (!clubName) {
      if (!calendar) clearList();
      setStatus("Klubbnavn mangler på klubbkontoen.", "error");
      return;
    }
    if (!calendar) {
      clearList();
      setStatus("Henter offentlig terminliste fra NSF …", "busy");
    }
    refreshButton.disabled = true;
    try {
      const fetched = await fetchCalendar(clubName, undefined);
      if (token !== loadToken) return;
      const older = calendar && Date.parse(fetched.fetchedAt) < Date.parse(calendar.fetchedAt);
      if (!(fetched.stale && older)) {
        if (!calendar || calendar.organizer !== fetched.organizer) detailsById = new Map();
        calendar = { clubId, items: fetched.items, organizer: fetched.organizer, fetchedAt: fetched.fetchedAt, details: [] };
        storeCalendar();
      }
      storedView = false;
      withDetails = true;
      revalidateNext = revalidate;
      failedDetails = new Set();
      render();
    } catch (error) {
      if (token !== loadToken) return;
      console.error("NSF-terminliste feilet", error);
      if (!calendar) setStatus(textOf(error && error.message) || "Kunne ikke hente terminlisten.", "error");
    } finally {
      if (token === loadToken) refreshButton.disabled = offline();
    }
  }

  // --- rendering -----------------------------------------------------------------------------
  function at(value) {
    const shown = names.call("nsfDateTime", value) || { date: "", time: "" };
    return shown.date ? `${shown.date} kl. ${shown.time}` : "";
  }

  const organizerItems = () => (calendar ? calendar.items.filter((item) => isPlainObject(item)
    && textOf(item.organizationId) === calendar.organizer) : []);

  function exercisesText(disciplineIds) {
    const classes = names.read("stevneAthleteProgramClasses");
    const programs = classes && Array.isArray(classes.programs) ? classes.programs : [];
    const ids = [...new Set((Array.isArray(disciplineIds) ? disciplineIds : []).map((id) => textOf(id).trim().toLowerCase()).filter(Boolean))];
    const known = [];
    let unknown = 0;
    for (const id of ids) {
      const program = programs.find((entry) => textOf(entry.disciplineId).toLowerCase() === id);
      if (program) known.push(program);
      else unknown += 1;
    }
    const parts = known.sort((a, b) => a.code - b.code).map((program) => (program.type === "field" ? program.exercise : program.name));
    if (unknown) parts.push(`Navn mangler for ${unknown} ${unknown === 1 ? "øvelse" : "øvelser"}`);
    return parts.join(" · ");
  }

  function facts(item, detail) {
    const from = (key) => (detail && detail[key] !== undefined && detail[key] !== null ? detail[key] : item[key]);
    const start = names.call("parseNsfDate", from("startDate"));
    const rows = [];
    const add = (label, value) => { if (textOf(value).trim() !== "") rows.push([label, textOf(value)]); };
    add("Påmelding", rules().applicationMethod(from("applicationType")));
    add("Stevnekategori", item.competitionTypeName);
    add("Arrangør", item.organizationName);
    const classifying = from("applicableForClassification");
    if (typeof classifying === "boolean") add("Klasseførende", classifying ? "Ja" : "Nei");
    for (const [label, key] of [["Påmelding åpner", "registrationStartDate"], ["Påmeldingsfrist", "registrationEndDate"], ["Slutter", "endDate"]]) {
      const moment = names.call("parseNsfDate", from(key));
      if (moment && !(start && moment.getTime() === start.getTime())) add(label, at(from(key)));
    }
    if (detail) add("Øvelser", exercisesText(detail.disciplineIds));
    return rows;
  }

  function rowBody(item, detail) {
    const body = element("div", { className: "nsf-calendar-details" });
    const factList = element("dl", { className: "nsf-calendar-facts" });
    for (const [label, value] of facts(item, detail)) factList.append(element("dt", { text: label }), element("dd", { text: value }));
    body.append(factList);
    const description = rules().plainText(detail && detail.description);
    if (description) body.append(element("p", { className: "nsf-calendar-description", text: description }));
    return body;
  }

  function rowFor(item) {
    const detail = detailsById.get(item.id) || null;
    const when = names.call("nsfDateTime", item.startDate) || { date: "", time: "" };
    const number = detail && rules().isNumber(textOf(detail.competitionNumber).trim()) ? textOf(detail.competitionNumber).trim() : "–";
    const summary = element("summary", { className: "nsf-calendar-cells" }, [
      element("span", { className: "nsf-calendar-number", text: number }),
      element("span", { className: "nsf-calendar-title", text: textOf(item.title).trim() || "Uten navn", title: textOf(item.title).trim() }),
      element("span", { text: when.date }),
      element("span", { text: when.time }),
      element("span", { className: "nsf-calendar-place", text: textOf(item.facilityName).trim() || "–" }),
    ]);
    const expandable = element("details", { className: "nsf-calendar-event" }, [summary, rowBody(item, detail)]);
    expandable.open = openIds.has(item.id);
    expandable.addEventListener("toggle", () => {
      if (expandable.open) openIds.add(item.id);
      else openIds.delete(item.id);
    });
    const fetchButton = element("button", {
      type: "button", className: "edit-draft nsf-calendar-fetch", text: "Hent stevne", disabled: true,
      title: "Hent stevne blir tilgjengelig når NSF-API-et for import er klart.",
    });
    const row = element("div", { className: "nsf-calendar-row" }, [expandable, fetchButton]);
    row.dataset.eventId = item.id;
    return row;
  }

  function statusText(total, shown) {
    let text = total === 0 ? "Ingen stevner i denne visningen." : `${total} ${total === 1 ? "stevne" : "stevner"}`;
    if (total > 0 && shown < total) text += ` · viser ${shown}`;
    if (storedView || offline() || !withDetails) {
      const fetched = names.call("nsfDateTime", calendar.fetchedAt) || { date: "", time: "" };
      if (fetched.date) text += ` · Lagret visning fra ${fetched.date} kl. ${fetched.time}`;
    }
    const missing = [...failedDetails].filter((id) => !detailsById.has(id)).length;
    if (missing) text += ` · mangler stevnenummer på ${missing}`;
    return text;
  }

  function render() {
    if (detailRun) detailRun.abort();
    detailRun = null;
    if (!calendar) return;
    const rows = rules().sortCalendarItems(organizerItems(), new Date(), viewSelect.value);
    const visible = rows.slice(0, shownCount);
    const head = element("div", { className: "nsf-calendar-head", "aria-hidden": "true" }, [
      "Stevnenummer", "Eksternt navn", "Dato", "Kl.", "Lokasjon"].map((text) => element("span", { text })));
    list.replaceChildren(...(rows.length ? [head] : []), ...visible.map(rowFor));
    moreButton.hidden = visible.length >= rows.length;
    setStatus(statusText(rows.length, visible.length), storedView ? "stored" : "");
    if (withDetails && !offline()) fetchDetails(visible, revalidateNext, rows.length);
    revalidateNext = false;
  }

  function acceptedDetail(detail) {
    return isPlainObject(detail) && textOf(detail.organizationId) === calendar.organizer
      && rules().isNumber(textOf(detail.competitionNumber).trim());
  }

  async function fetchDetails(visible, revalidate, total) {
    const wanted = visible.filter((item) => revalidate || !detailsById.has(item.id));
    if (!wanted.length) return;
    const run = new AbortController();
    detailRun = run;
    for (let first = 0; first < wanted.length; first += detailBatchSize) {
      const batch = wanted.slice(first, first + detailBatchSize);
      const answers = await Promise.all(batch.map((item) => nsf().detail(item.id, run.signal, detailTimeoutMs)
        .then((detail) => (acceptedDetail(detail) ? detail : null), () => null)));
      if (run.signal.aborted) return;
      let succeeded = false;
      answers.forEach((detail, position) => {
        const item = batch[position];
        if (!detail) {
          failedDetails.add(item.id);
          return;
        }
        succeeded = true;
        failedDetails.delete(item.id);
        detailsById.set(item.id, detail);
        const row = [...list.querySelectorAll(".nsf-calendar-row")].find((node) => node.dataset.eventId === item.id);
        if (row) row.replaceWith(rowFor(item));
      });
      if (succeeded) {
        storeCalendar();
        names.call("quorvalindePersistSqliteState");
      }
      setStatus(statusText(total, visible.length), "");
    }
    if (detailRun === run) detailRun = null;
  }

  // --- wiring --------------------------------------------------------------------------------
  viewSelect.addEventListener("change", () => {
    shownCount = pageStep;
    render();
  });
  moreButton.addEventListener("click", () => {
    shownCount += pageStep;
    render();
  });
  refreshButton.addEventListener("click", () => { load({ revalidate: true }); });
  window.addEventListener(events.eventPanelChanged, (event) => {
    const chosen = isPlainObject(event.detail) ? event.detail.panelId : null;
    if (chosen === panelId && loadedClubId === null) load();
  });
  window.addEventListener(events.clubSessionChanged, () => {
    if (isShown()) {
      load();
    } else {
      loadToken += 1;
      loadedClubId = null;
      calendar = null;
      clearList();
    }
  });
  for (const name of ["online", "offline"]) window.addEventListener(name, () => { if (isShown()) load(); });
})();
