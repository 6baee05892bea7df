// The register's views: the view "Utøverregister" (list with tags, search and the details panel
// with edit, save, reset and delete) and the settings panel "Lokale utøvere" (creating manual
// athletes and the list of local ones). The data and the operations are the register's.
// Both lists stand where the start does not show them and are drawn where they are seen.
// Publishes: rebuildAthleteList, ensureAthleteList and ensureLocalAthleteList (each list, drawn
//   first when its drawing waits, for a reader that may find it hidden), selectedAthlete,
//   editingAthlete.
const athleteRegisterViewNames = quorvalindePage.takes("core/athlete-register-view.js", [
  "peopleSettingsPanel", "quorvalindeConfirmDeleteAthlete", "stevneAthleteProgramClasses", "shownDrawing",
  "athleteRegisterOperations", "athleteRecords", "athleteOverrides",
]);

let selectedAthlete = null;
let editingAthlete = false;

const athleteRegisterView = (function buildAthleteRegisterView() {
  const { textOf, isPlainObject } = quorvalindePage;
  const operations = athleteRegisterViewNames.read("athleteRegisterOperations");
  // The register's arrays, each one object for the life of the page.
  const athleteRecords = athleteRegisterViewNames.read("athleteRecords");
  const athleteOverrides = athleteRegisterViewNames.read("athleteOverrides");
  const collator = new Intl.Collator("nb-NO");
  const detailFields = [
    ["Fornavn", "firstName"], ["Etternavn", "lastName"], ["Skytter-ID", "id"], ["Fødselsdato", "birthDate"],
    ["Adresse", "address"], ["Postnummer", "postcode"], ["Sted", "place"], ["Klubb", "club"], ["Telefonnummer", "phone"],
  ];
  const optionalFields = [["Kjønn", "gender"], ["NSF-klubbID", "clubId"], ["E-post", "email"]];
  const readOnlyInEdit = new Set(["clubId", "gender", "ageClass"]);
  const manualInputs = [
    ["Fornavn", "firstName"], ["Etternavn", "lastName"], ["Skytter-ID", "id"], ["Fødselsdato", "birthDate"],
    ["Adresse", "address"], ["Postnummer", "postcode"], ["Sted", "place"], ["Klubb", "club"],
    ["Telefonnummer", "phone"], ["E-postadresse", "email"],
  ];

  const { element } = quorvalindePage;

  function button(text, { id, className } = {}) {
    const node = element("button", className, text);
    node.type = "button";
    if (id) node.id = id;
    return node;
  }

  const isReportable = (athlete) => textOf(athlete.id) !== "" && athlete.manual !== true;
  const idLine = (athlete) => `${textOf(athlete.id) || "Ingen skytter-ID"} · ${textOf(athlete.club)}`;
  const rowName = (athlete) => `${textOf(athlete.lastName)}, ${textOf(athlete.firstName)}`;

  // --- the view "Utøverregister" -------------------------------------------------------------
  const navButton = button("Utøverregister");
  navButton.dataset.view = "athletes";
  const eventsNavButton = document.querySelector('header nav [data-view="events"]');
  if (eventsNavButton) eventsNavButton.before(navButton);
  else document.querySelector("header nav").append(navButton);

  const view = element("section", "view");
  view.id = "athletes";
  view.setAttribute("aria-label", "Utøverregister");
  const settingsView = document.getElementById("settings");
  settingsView.before(view);
  navButton.addEventListener("click", () => {
    for (const other of document.querySelectorAll("nav [data-view]")) other.classList.remove("active");
    for (const other of document.querySelectorAll(".view")) other.classList.remove("active");
    navButton.classList.add("active");
    view.classList.add("active");
    // A waiting drawing of the list is made before the click returns, so that a script that
    // shows the view and reads the list at once finds it drawn.
    ensureList();
  });

  const importColumn = element("div", "athlete-column");
  importColumn.id = "athleteImportColumn";
  const card = element("article", "card athlete-register-card");
  const searchLabel = element("label", "", "Søk etter navn eller skytter-ID");
  const search = element("input");
  search.id = "athleteSearch";
  search.type = "search";
  search.placeholder = "Skriv for å filtrere utøverlista";
  search.autocomplete = "off";
  searchLabel.htmlFor = search.id;
  const syncButton = button("Synkroniser liste med NSF", { className: "nsf-sync" });
  syncButton.disabled = true;
  const syncRow = element("p", "registry-sync");
  syncRow.append(syncButton, element("span", "note", " API-tilkobling kommer senere."));
  const deletionStatus = element("p", "athlete-deletion-status");
  deletionStatus.id = "athleteDeletionStatus";
  deletionStatus.setAttribute("role", "status");
  deletionStatus.hidden = true;
  const list = element("ul", "athlete-list");
  list.id = "athleteList";
  const emptyLine = element("p", "athlete-list-empty", "Ingen utøvere registrert.");

  const details = element("div", "athlete-details-panel");
  details.id = "athleteDetails";
  details.hidden = true;
  const editButton = button("Rediger utøver", { id: "editAthlete" });
  const saveButton = button("Lagre endringer", { id: "saveAthlete", className: "primary" });
  const resetButton = button("Nullstill bruker", { id: "resetAthlete" });
  const deleteButton = button("Slett utøver", { id: "deleteAthlete", className: "danger" });
  const actions = element("div", "detail-actions");
  actions.append(editButton, saveButton, resetButton, deleteButton);
  const notice = element("p", "override-notice");
  const fieldGrid = element("div", "detail-grid");
  const classes = element("div", "athlete-classes");
  const detailBody = element("div", "athlete-details");
  detailBody.append(fieldGrid, classes);
  details.append(actions, notice, detailBody);

  const tools = element("div", "athlete-register-tools");
  tools.append(searchLabel, search, syncRow, deletionStatus);
  card.append(element("h2", "", "Utøvere registrert i Quorvalinde"), tools, list, emptyLine, details);
  const layout = element("div", "registry-layout");
  layout.append(importColumn, card);
  view.append(element("p", "eyebrow", "Hovedregister"), element("h1", "", "Registrerte utøvere"),
    element("p", "intro", "Alle utøvere lagres i hovedregisteret, uavhengig av aktiv påmelding."), layout);

  // Each listed athlete's entry, with what the search looks at. An entry is drawn once and kept
  // while what it shows stays the same (its `shown` text); a redraw only makes entries for
  // athletes whose row changed and moves the entries whose place changed.
  let entries = new Map();
  let ordered = [];
  let listedItems = [];
  const rowEntries = new WeakMap();

  // A register of more athletes than `windowedFrom` is listed as a window: only the entries in
  // and near view stand in the list, between two spacers that take the height of the rest, so
  // a keystroke or a redraw touches a few dozen rows instead of thousands. A smaller register
  // lists every entry and hides those the search leaves out.
  const windowedFrom = 400;
  const overscanRows = 40;
  const unseenWindowRows = 100;
  const assumedRowHeight = 54;
  let windowed = false;
  let matching = [];
  let drawnRange = [0, 0];
  let rowHeight = 0;
  let windowQuery = "";
  const spacer = () => {
    const item = element("li", "athlete-list-spacer");
    item.setAttribute("aria-hidden", "true");
    return item;
  };
  const topSpacer = spacer();
  const bottomSpacer = spacer();

  // What decides the tags: "inrx", "local" or "nsf" (with its mismatch), and the reporting tag.
  function tagKind(athlete) {
    const sync = athlete.source === "inrx" ? "inrx" : operations.isLocallyEditable(athlete) ? "local"
      : athlete.nsfMismatch === true ? "mismatch" : "synced";
    return isReportable(athlete) ? sync : `${sync} not-reportable`;
  }

  function makeTags(kind) {
    const tags = element("span", "athlete-status-tags");
    const [sync, reporting] = kind.split(" ");
    if (sync === "inrx") tags.append(element("span", "sync-status inrx", "INRX"));
    else if (sync === "local") tags.append(element("span", "sync-status local", "LOKAL"));
    else {
      const tag = element("span", "sync-status nsf", "NSF");
      const mismatch = sync === "mismatch";
      const icon = element("span", mismatch ? "sync-icon mismatch" : "sync-icon synced", "↻");
      const label = mismatch ? "Avvik mellom lokal og ny NSF-synkronisering" : "Synkronisert med NSF";
      icon.setAttribute("aria-label", label);
      icon.title = label;
      tag.append(icon);
      tags.append(tag);
    }
    if (reporting) tags.append(element("span", "report-status not-reportable", "IKKE RAPPORTERES"));
    return tags;
  }

  // New entries are copies of one drawn entry and of the tags drawn once per kind.
  const tagPatterns = new Map();
  let entryPattern = null;

  // An entry's elements are made when it is first listed.
  function entryFor(athlete, shown) {
    const searchText = quorvalindePage.lowerCase(`${textOf(athlete.firstName)} ${textOf(athlete.lastName)} ${textOf(athlete.id)}`);
    return { athlete, item: null, row: null, shown, inputs: shownInputs(athlete), searchText, expanded: false };
  }

  function drawEntry(entry) {
    if (entry.item) return entry;
    if (!entryPattern) {
      entryPattern = element("li", "athlete-entry");
      const row = button("", { className: "athlete-row" });
      row.setAttribute("aria-expanded", "false");
      row.append(element("strong", ""), element("span", "id"));
      entryPattern.append(row);
    }
    const { athlete } = entry;
    const kind = tagKind(athlete);
    if (!tagPatterns.has(kind)) tagPatterns.set(kind, makeTags(kind));
    const item = entryPattern.cloneNode(true);
    const row = item.firstChild;
    row.firstChild.textContent = rowName(athlete);
    row.lastChild.textContent = idLine(athlete);
    row.append(tagPatterns.get(kind).cloneNode(true));
    entry.item = item;
    entry.row = row;
    rowEntries.set(row, entry);
    return entry;
  }

  // The row marked open or closed; the open entry is always drawn in full (base.css).
  function markExpanded(entry, expanded) {
    drawEntry(entry);
    entry.expanded = expanded;
    entry.row.classList.toggle("expanded", expanded);
    entry.row.setAttribute("aria-expanded", String(expanded));
    entry.item.classList.toggle("athlete-entry-open", expanded);
  }

  // Only entries whose visibility or mark changes are touched.
  function showEntry(entry, visible, marked) {
    if (entry.item.hidden === visible) entry.item.hidden = !visible;
    if (entry.row.classList.contains("active-search") !== marked) entry.row.classList.toggle("active-search", marked);
  }

  const shownText = (athlete) => `${rowName(athlete)}\n${idLine(athlete)}\n${tagKind(athlete)}`;
  // What the shown text is made from: the fields the row shows and those its tags are decided by.
  const shownInputs = (athlete) => [athlete.firstName, athlete.lastName, athlete.id, athlete.club, athlete.source,
    athlete.manual, athlete.nsfMismatch, operations.isLocallyEditable(athlete)];

  // Whether the entry's row shows what its athlete's row shows now: the athlete has what the
  // row's text was made from (`inputs`, compared value by value, without making the text), or
  // something that makes the same text (the inputs then become these).
  function showsAsDrawn(entry) {
    const { athlete, inputs } = entry;
    if (athlete.firstName === inputs[0] && athlete.lastName === inputs[1] && athlete.id === inputs[2]
      && athlete.club === inputs[3] && athlete.source === inputs[4] && athlete.manual === inputs[5]
      && athlete.nsfMismatch === inputs[6] && operations.isLocallyEditable(athlete) === inputs[7]) return true;
    if (entry.shown !== shownText(athlete)) return false;
    entry.inputs = shownInputs(athlete);
    return true;
  }

  list.addEventListener("click", (event) => {
    const row = event.target instanceof Element ? event.target.closest(".athlete-row") : null;
    const entry = row && rowEntries.get(row);
    if (!entry || entries.get(entry.athlete) !== entry) return;
    if (selectedAthlete === entry.athlete) closeDetails();
    else openDetails(entry.athlete);
  });

  const searchQuery = () => quorvalindePage.lowerCase(search.value.trim());

  function applySearch() {
    const query = searchQuery();
    if (windowed) {
      matching = query === "" ? ordered : ordered.filter((entry) => entry.searchText.includes(query));
      // A new search shows its matches from the top.
      if (query !== windowQuery) list.scrollTop = 0;
      windowQuery = query;
      drawWindow();
      return;
    }
    for (const entry of ordered) {
      const visible = query === "" || entry.searchText.includes(query);
      showEntry(entry, visible, visible && query !== "");
    }
  }

  // The height of one closed row, taken from two rows next to each other once they are laid
  // out (a row of the open entry holds the details and is left out).
  function measureRowHeight() {
    const first = drawnRange[0];
    for (let index = first; index + 1 < drawnRange[1]; index += 1) {
      const [upper, lower] = [matching[index], matching[index + 1]];
      if (upper.expanded || lower.expanded) continue;
      const step = lower.item.getBoundingClientRect().top - upper.item.getBoundingClientRect().top;
      return step > 0 ? step : 0;
    }
    return 0;
  }

  // The rows from a little above the view to a little below it, the spacers standing for the
  // rest. While the list is not shown (no height) the first rows are drawn.
  function drawWindow() {
    const height = rowHeight || assumedRowHeight;
    const count = matching.length;
    // A list whose view is not shown has no height (base.css: a view is laid out only while
    // active); asking it would lay out the whole page in the middle of the start-up restore.
    const viewHeight = view.classList.contains("active") ? list.clientHeight : 0;
    let first = 0;
    let last = Math.min(count, unseenWindowRows);
    if (viewHeight > 0) {
      // The list may not have taken its new height yet: the view can reach no further down
      // than the last row.
      const scrolled = Math.max(0, Math.min(list.scrollTop, count * height - viewHeight));
      first = Math.min(count, Math.max(0, Math.floor(scrolled / height) - overscanRows));
      last = Math.min(count, Math.max(first, Math.ceil((scrolled + viewHeight) / height) + overscanRows));
    }
    const marked = searchQuery() !== "";
    const items = [topSpacer];
    for (let index = first; index < last; index += 1) {
      const entry = drawEntry(matching[index]);
      showEntry(entry, true, marked);
      items.push(entry.item);
    }
    items.push(bottomSpacer);
    topSpacer.style.height = `${first * height}px`;
    bottomSpacer.style.height = `${(count - last) * height}px`;
    quorvalindePage.arrangeChildren(list, items, listedItems);
    listedItems = items;
    drawnRange = [first, last];
    if (!rowHeight && viewHeight > 0 && last - first > 1) {
      rowHeight = measureRowHeight();
      if (rowHeight && Math.abs(rowHeight - height) > 0.5) drawWindow();
    }
  }

  // While scrolling, the window is drawn again once the view comes near one of its ends.
  function followView() {
    if (!windowed) return;
    const height = rowHeight || assumedRowHeight;
    const top = Math.floor(list.scrollTop / height);
    const bottom = Math.ceil((list.scrollTop + list.clientHeight) / height);
    const [first, last] = drawnRange;
    const margin = overscanRows / 2;
    if ((first > 0 && top - first < margin) || (last < matching.length && last - bottom < margin)) drawWindow();
  }
  list.addEventListener("scroll", followView, { passive: true });
  // A new width can wrap rows differently, and a list that was not shown gets its height.
  if (typeof ResizeObserver === "function") {
    new ResizeObserver(() => {
      if (!windowed || listDrawing().waiting) return;
      rowHeight = 0;
      drawWindow();
    }).observe(list);
  }

  // After one athlete changed in place: every other athlete keeps its entry where it stands,
  // and the edited one keeps its own while its row shows the same, else gets a new one, as
  // the whole drawing would give them. Answers null, changing nothing, when anything else
  // differs from the entries drawn last (another athlete, order or row text).
  function entriesAfterEdit(athletes, edited) {
    const entry = entries.get(edited);
    if (!entry || entries.size !== ordered.length || athletes.length !== ordered.length) return null;
    const from = ordered.indexOf(entry);
    const to = athletes.indexOf(edited);
    if (from < 0 || to < 0) return null;
    const nextOrder = ordered.slice();
    nextOrder.splice(from, 1);
    const shown = shownText(edited);
    const own = entry.shown === shown ? entry : entryFor(edited, shown);
    nextOrder.splice(to, 0, own);
    for (let index = 0; index < athletes.length; index += 1) {
      if (index === to) continue;
      const other = nextOrder[index];
      if (other.athlete !== athletes[index] || !showsAsDrawn(other)) return null;
    }
    entries.set(edited, own);
    return { nextOrder, next: entries };
  }

  // `edited`, when given, is the one athlete changed in place since the last drawing: only
  // what its change makes different is drawn again (entriesAfterEdit checks that nothing else
  // changed and otherwise the whole list is drawn).
  function drawList(edited = null) {
    const athletes = athleteRecords.filter(isPlainObject);
    const afterEdit = edited ? entriesAfterEdit(athletes, edited) : null;
    if (afterEdit) finishDrawing(afterEdit.nextOrder, afterEdit.next);
    else drawAll(athletes);
  }

  function drawAll(athletes) {
    const shown = athletes.map(shownText);
    // An athlete keeps its own entry while its row shows the same; the entries left over serve
    // athletes whose row shows the same text (the records loaded again from the database).
    const next = new Map();
    const kept = new Set();
    athletes.forEach((athlete, index) => {
      const entry = entries.get(athlete);
      if (entry && entry.shown === shown[index] && !next.has(athlete)) {
        next.set(athlete, entry);
        kept.add(entry);
      }
    });
    const spare = new Map();
    for (const entry of entries.values()) {
      if (kept.has(entry)) continue;
      const same = spare.get(entry.shown);
      if (same) same.push(entry);
      else spare.set(entry.shown, [entry]);
    }
    const nextOrder = [];
    athletes.forEach((athlete, index) => {
      let entry = next.get(athlete);
      if (!entry) {
        const same = spare.get(shown[index]);
        if (same && same.length) {
          entry = same.pop();
          if (entry.expanded) {
            if (entry.item.contains(details)) card.append(details);
            markExpanded(entry, false);
          }
        } else entry = entryFor(athlete, shown[index]);
        entry.athlete = athlete;
        next.set(athlete, entry);
      }
      nextOrder.push(entry);
    });
    finishDrawing(nextOrder, next);
  }

  // The entries in their new order made the list's (or its window's), the open one expanded.
  function finishDrawing(nextOrder, next) {
    const open = selectedAthlete ? next.get(selectedAthlete) : undefined;
    if (details.parentElement !== card && (!open || details.parentElement !== open.item)) card.append(details);
    ordered = nextOrder;
    entries = next;
    windowed = ordered.length > windowedFrom;
    if (!windowed) {
      const items = ordered.map((entry) => drawEntry(entry).item);
      quorvalindePage.arrangeChildren(list, items, listedItems);
      listedItems = items;
    }
    emptyLine.hidden = ordered.length > 0;
    if (open) {
      markExpanded(open, true);
      if (details.parentElement !== open.item) open.item.append(details);
    } else if (selectedAthlete) closeDetails();
    applySearch();
  }

  // --- the details panel ---------------------------------------------------------------------
  function fieldsOf(athlete) {
    const shown = [...detailFields];
    for (const field of optionalFields) if (textOf(athlete[field[1]]) !== "") shown.push(field);
    if (athlete.localTest === true && textOf(athlete.ageClass) !== "") shown.push(["Aldersklasse (test)", "ageClass"]);
    return shown;
  }

  function classTable(headings, rows, decorate) {
    const table = element("table", "table athlete-class-table");
    const head = element("tr");
    for (const heading of headings) head.append(element("th", "", heading));
    const body = element("tbody");
    rows.forEach((cells, index) => {
      const tr = element("tr");
      for (const cell of cells) tr.append(element("td", "", cell));
      if (decorate) decorate(tr, index);
      body.append(tr);
    });
    const thead = element("thead");
    thead.append(head);
    table.append(thead, body);
    return table;
  }

  function renderClasses(athlete) {
    const year = new Date().getFullYear();
    const dated = (Array.isArray(athlete.disciplineClassifications) ? athlete.disciplineClassifications : [])
      .filter((entry) => isPlainObject(entry) && Number(entry.periodYear) === year
        && textOf(entry.exercise) !== "" && textOf(entry.classification) !== "")
      .sort((a, b) => collator.compare(textOf(a.exercise), textOf(b.exercise)));
    const inrx = (Array.isArray(athlete.inrxClassifications) ? athlete.inrxClassifications : []).filter(isPlainObject);
    const parts = [];
    if (dated.length) {
      parts.push(element("h3", "athlete-class-heading", `Klasser per øvelse · ${year}`),
        classTable(["Øvelse", "Klasse"], dated.map((entry) => [textOf(entry.exercise), textOf(entry.classification)])));
    }
    if (inrx.length) {
      parts.push(element("h3", "athlete-class-heading", "Klasser fra inrX · år ikke oppgitt"),
        classTable(["Skyteøvelse", "Klasse"], inrx.map((entry) => [textOf(entry.exercise), textOf(entry.classification)]),
          (tr, index) => { tr.dataset.disciplineId = textOf(inrx[index].disciplineId); }));
    }
    classes.replaceChildren(...parts);
    const programClasses = athleteRegisterViewNames.read("stevneAthleteProgramClasses");
    if ((dated.length || inrx.length) && programClasses) {
      const lookup = element("div", "athlete-class-lookup");
      classes.append(lookup);
      programClasses.renderLookup(lookup, athlete, year);
    }
  }

  function renderDetails() {
    const athlete = selectedAthlete;
    if (!athlete) return;
    const editable = operations.isLocallyEditable(athlete);
    const editing = editingAthlete && editable;
    const cells = [];
    for (const [label, field] of fieldsOf(athlete)) {
      const box = element("label", "detail-field");
      box.append(element("span", "", label));
      if (editing && !readOnlyInEdit.has(field)) {
        const input = element("input");
        input.type = field === "email" ? "email" : "text";
        input.value = textOf(athlete[field]);
        input.dataset.athleteField = field;
        box.append(input);
      } else {
        box.append(element("div", "detail-value", textOf(athlete[field]) || "–"));
      }
      cells.push(box);
    }
    fieldGrid.replaceChildren(...cells);
    for (const [control, usable] of [[editButton, editable && !editing], [saveButton, editing],
      [resetButton, editable && textOf(athlete.nsfId) !== ""]]) {
      control.hidden = !editable;
      control.disabled = !usable;
    }
    notice.classList.remove("not-reportable");
    if (!editable) notice.textContent = "";
    else if (textOf(athlete.id) === "") {
      notice.classList.add("not-reportable");
      notice.textContent = "OBS: Utøveren mangler skytter-ID og kan delta lokalt, men skal ikke rapporteres til NSF eller Norgesfelt.";
    } else if (Object.prototype.hasOwnProperty.call(athleteOverrides, textOf(athlete.nsfId))) {
      notice.textContent = "OBS: Lokale endringer overstyrer synkroniserte NSF-opplysninger. Nullstill bruker for å hente NSF-data tilbake.";
    } else {
      notice.textContent = "OBS: Lagre endringer oppretter en lokal overstyring av synkroniserte NSF-opplysninger.";
    }
    notice.hidden = notice.textContent === "";
    renderClasses(athlete);
  }

  function openDetails(athlete) {
    const previous = selectedAthlete && entries.get(selectedAthlete);
    if (previous) {
      markExpanded(previous, false);
    }
    selectedAthlete = athlete;
    editingAthlete = false;
    renderDetails();
    const entry = entries.get(athlete);
    if (entry) {
      markExpanded(entry, true);
      entry.item.append(details);
    }
    details.hidden = false;
    if (entry && entry.item.isConnected) entry.item.scrollIntoView({ block: "nearest" });
  }

  function closeDetails() {
    const entry = selectedAthlete && entries.get(selectedAthlete);
    if (entry && entry.item) {
      markExpanded(entry, false);
    }
    selectedAthlete = null;
    editingAthlete = false;
    details.hidden = true;
    fieldGrid.replaceChildren();
    classes.replaceChildren();
    notice.textContent = "";
    card.append(details);
  }

  const failedWriteText = "Endringene kunne ikke lagres. Prøv igjen.";

  editButton.addEventListener("click", () => {
    if (!selectedAthlete || !operations.isLocallyEditable(selectedAthlete)) return;
    editingAthlete = true;
    renderDetails();
  });

  saveButton.addEventListener("click", async () => {
    const athlete = selectedAthlete;
    if (!athlete || !editingAthlete || !operations.isLocallyEditable(athlete)) return;
    if (!window.confirm("OBS: Dette lagrer lokale endringer og overstyrer synkroniserte NSF-opplysninger. Fortsette?")) return;
    const values = {};
    for (const input of fieldGrid.querySelectorAll("[data-athlete-field]")) values[input.dataset.athleteField] = input.value;
    saveButton.disabled = true;
    try {
      const answer = await operations.saveEdits(athlete, values);
      if (answer.refusal) {
        window.alert(answer.refusal);
        saveButton.disabled = false;
        return;
      }
      if (selectedAthlete === athlete) closeDetails();
    } catch (error) {
      console.warn("Lagring av utøver feilet", error);
      window.alert(failedWriteText);
      if (selectedAthlete === athlete) saveButton.disabled = false;
    }
  });

  resetButton.addEventListener("click", async () => {
    const athlete = selectedAthlete;
    if (!athlete || !operations.isLocallyEditable(athlete) || textOf(athlete.nsfId) === "") return;
    if (!window.confirm("Nullstill bruker og gjenopprett de synkroniserte NSF-opplysningene?")) return;
    try {
      await operations.resetToBaseline(athlete);
      if (selectedAthlete === athlete) closeDetails();
    } catch (error) {
      console.warn("Nullstilling av utøver feilet", error);
      window.alert(failedWriteText);
      if (selectedAthlete === athlete) renderDetails();
    }
  });

  deleteButton.addEventListener("click", () => {
    if (selectedAthlete) athleteRegisterViewNames.call("quorvalindeConfirmDeleteAthlete", selectedAthlete);
  });

  search.addEventListener("input", applySearch);

  // --- the panel "Lokale utøvere" --------------------------------------------------------------
  const panel = athleteRegisterViewNames.read("peopleSettingsPanel");
  const form = element("div", "manual-athlete-fields detail-grid");
  const inputs = {};
  for (const [label, field] of manualInputs) {
    const wrapper = element("label", "detail-field");
    wrapper.append(element("span", "", label));
    const input = element("input");
    input.type = field === "email" ? "email" : "text";
    input.dataset.manualField = field;
    if (field === "id") {
      input.readOnly = true;
      input.tabIndex = -1;
      input.placeholder = "Tildeles fra NSF";
      input.className = "manual-id-locked";
    }
    wrapper.append(input);
    inputs[field] = input;
    form.append(wrapper);
  }
  const addButton = button("Legg til lokal utøver", { id: "addManualAthlete", className: "primary manual-athlete-add" });
  const manualStatus = element("p", "manual-athlete-status");
  manualStatus.setAttribute("role", "status");
  manualStatus.setAttribute("aria-live", "polite");
  const localSearchLabel = element("label", "", "Søk i lokale utøvere");
  const localSearch = element("input", "local-athlete-search");
  localSearch.id = "localAthleteSearch";
  localSearch.type = "search";
  localSearch.placeholder = "Søk på navn eller klubb";
  localSearchLabel.htmlFor = localSearch.id;
  const localList = element("ul", "people-local-list");
  localList.id = "localAthleteList";
  panel.replaceChildren(
    element("h2", "", "Legg til utøver manuelt"),
    element("p", "intro", "Opprett en lokal utøver. Lokale utøvere kan delta, men rapporteres ikke til NSF eller Norgesfelt."),
    form, addButton, manualStatus, element("hr", "people-divider"),
    element("h3", "", "Lokale utøvere"),
    element("p", "intro", "Rydd opp i utøvere som mangler skytter-ID og derfor ikke rapporteres til NSF eller Norgesfelt."),
    localSearchLabel, localSearch, localList,
  );

  let recentAthlete = null;
  let recentTimer = null;

  function drawLocalList() {
    const query = localSearch.value.trim().toLocaleLowerCase("nb-NO");
    const rows = [];
    let recentRow = null;
    for (const athlete of athleteRecords) {
      if (!isPlainObject(athlete)) continue;
      const inrx = athlete.source === "inrx";
      if (!inrx && !(operations.isLocallyEditable(athlete) && !isReportable(athlete))) continue;
      const haystack = `${textOf(athlete.firstName)} ${textOf(athlete.lastName)} ${textOf(athlete.club)}`.toLocaleLowerCase("nb-NO");
      if (query !== "" && !haystack.includes(query)) continue;
      const row = element("li", "person-local-row");
      const text = element("div");
      text.append(element("strong", "", rowName(athlete)), element("span", "id", idLine(athlete)),
        element("span", "report-status not-reportable", inrx ? "IMPORTERT FRA INRX · IKKE SYNKRONISERT" : "LOKAL · IKKE RAPPORTERES"));
      const remove = button("Slett utøver", { className: "delete-person" });
      remove.addEventListener("click", () => athleteRegisterViewNames.call("quorvalindeConfirmDeleteAthlete", athlete));
      row.append(text, remove);
      if (athlete === recentAthlete) {
        row.classList.add("recent-highlight");
        recentRow = row;
      }
      rows.push(row);
    }
    if (!rows.length) rows.push(element("li", "person-local-row people-local-empty", "Ingen lokale utøvere matcher søket."));
    localList.replaceChildren(...rows);
    if (recentRow && !panel.hidden) recentRow.scrollIntoView({ block: "nearest", behavior: "smooth" });
  }

  function markRecent(athlete) {
    clearTimeout(recentTimer);
    recentAthlete = athlete;
    recentTimer = setTimeout(() => {
      recentAthlete = null;
      for (const row of localList.querySelectorAll(".recent-highlight")) row.classList.remove("recent-highlight");
    }, 5000);
  }

  addButton.addEventListener("click", async () => {
    if (!inputs.email.checkValidity()) {
      inputs.email.reportValidity();
      return;
    }
    const values = {};
    for (const [field, input] of Object.entries(inputs)) values[field] = input.value;
    addButton.disabled = true;
    try {
      const answer = await operations.createManual(values);
      if (answer.refusal) {
        window.alert(answer.refusal);
        return;
      }
      // What was typed while the write was on its way is the next athlete: only the fields
      // that still hold what was sent are emptied.
      for (const [field, input] of Object.entries(inputs)) if (input.value === values[field]) input.value = "";
      localSearch.value = "";
      markRecent(answer.athlete);
      requestLocalList();
      manualStatus.textContent = `${answer.athlete.firstName} ${answer.athlete.lastName} er lagt til som lokal utøver.`;
    } catch (error) {
      console.warn("Oppretting av lokal utøver feilet", error);
      manualStatus.textContent = "Utøveren kunne ikke lagres. Prøv igjen.";
    } finally {
      addButton.disabled = false;
    }
  });
  localSearch.addEventListener("input", () => requestLocalList());

  operations.deletionListeners.push((athlete) => {
    if (selectedAthlete === athlete) closeDetails();
  });

  // Another feature changed an athlete the details show (inrX classes): draw them again
  // unless they are being edited.
  window.addEventListener(quorvalindePage.events.athletesChanged, () => {
    if (selectedAthlete && !editingAthlete && entries.has(selectedAthlete)) renderDetails();
  });

  // The list stands in the view "Utøverregister", not shown at start: asked for while it is
  // hidden (the start's restore, every register change), its drawing waits until the view is
  // shown and is made once, from the register of that moment. It keeps the fast path of an
  // edit only when every request meanwhile named the same edited athlete; anything else draws
  // the whole list. The register is sorted at once, as other parts read it in its order.
  let registerListDrawing = null;
  let waitingEdit = null;
  const listDrawing = () => (registerListDrawing ||=
    athleteRegisterViewNames.call("shownDrawing", list, () => drawList(waitingEdit)));

  function requestList(edited = null) {
    operations.sortRegister();
    const drawing = listDrawing();
    waitingEdit = !drawing.waiting || (edited && waitingEdit === edited) ? edited : null;
    drawing.request();
  }

  function ensureList() {
    return listDrawing().ensure();
  }

  // "Lokale utøvere" stands in its settings panel, hidden at start, and is drawn likewise.
  let localListDrawing = null;
  const localDrawing = () => (localListDrawing ||= athleteRegisterViewNames.call("shownDrawing", localList, drawLocalList));

  function requestLocalList() {
    localDrawing().request();
  }

  function ensureLocalList() {
    return localDrawing().ensure();
  }

  return { requestList, ensureList, requestLocalList, ensureLocalList };
})();

// Sorts the register, redraws its list and the local list (each at once where it is shown,
// else once it is shown), then tells the page it changed. `edited`, when given, is the one
// athlete whose fields changed since the last drawing.
function rebuildAthleteList(edited = null) {
  athleteRegisterView.requestList(edited);
  athleteRegisterView.requestLocalList();
  quorvalindePage.announce(quorvalindePage.events.athletesChanged);
}

// The list of "Utøverregister" (`#athleteList`) for a reader that may find it hidden: a waiting
// drawing is made first.
function ensureAthleteList() {
  return athleteRegisterView.ensureList();
}

// The list of "Lokale utøvere" (`#localAthleteList`), likewise.
function ensureLocalAthleteList() {
  return athleteRegisterView.ensureLocalList();
}

rebuildAthleteList();
