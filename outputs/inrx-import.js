// inrX import: the settings entry "Importer fra inrX" and its panel. The user picks inrX's
// storage.db3 (native read_inrx_people), checks the people to bring over and imports them into
// the athlete register as inrX athletes; the classes of people imported before can be refreshed
// from the file read last. The list read lives in memory only.
// Publishes nothing.
(function () {
  "use strict";
  const names = quorvalindePage.takes("inrx-import.js", [
    "peopleSettingsButton", "showOnlySettingsPanel", "placeSettingsEntry", "quorvalindeStateReady", "quorvalindeInrxAthletes",
    "quorvalindeHasNsfAthlete", "quorvalindeImportNsfAthletes", "quorvalindeUpdateInrxClasses",
  ]);
  const { events, isPlainObject, textOf } = quorvalindePage;
  const hasDesktopBridge = quorvalindePage.hasDesktop();

  const { element } = quorvalindePage;
  const node = element;  // element(tag, className, text)
  const button = (id, text, className = "") => element("button", { type: "button", id, className, text });
  const failureText = (failure) => (typeof failure === "string" ? failure
    : failure && typeof failure.message === "string" ? failure.message : textOf(failure));
  const personTitle = (person) => `${textOf(person.lastName)}, ${textOf(person.firstName)} · ${textOf(person.id)} · ${textOf(person.club)}`;
  const countOf = (value) => (Array.isArray(value) ? value.length : Number(value) || 0);

  // --- the entry and the panel --------------------------------------------------------------
  const entry = node("button", "", "Importer fra inrX");
  entry.type = "button";
  entry.dataset.setting = "inrxImportPanel";
  const panel = node("div", "setting-panel hidden inrx-import");
  panel.id = "inrxImportPanel";
  panel.hidden = true;

  const readButton = button("inrxReadDatabase", "Velg inrX-database", "primary");
  const status = node("p", "note inrx-status");
  status.id = "inrxStatus";
  status.setAttribute("role", "status");
  const readList = node("div", "inrx-list");
  readList.id = "inrxReadList";
  const importAllButton = button("inrxImportAll", "Importer alle", "edit-draft");
  const importCheckedButton = button("inrxImportChecked", "Importer valgte", "primary");
  const updateButton = button("inrxUpdateClasses", "Oppdater klasser fra valgt database", "edit-draft");
  const importedList = node("div", "inrx-list");
  importedList.id = "inrxImportedList";
  importAllButton.disabled = true;
  importCheckedButton.disabled = true;
  updateButton.disabled = true;

  const readColumn = node("section", "inrx-column");
  const readActions = node("div", "detail-actions");
  readActions.append(importAllButton, importCheckedButton);
  readColumn.append(node("h3", "", "Nye søketreff"), readButton, status, readList, readActions);
  const importedColumn = node("section", "inrx-column");
  importedColumn.append(node("h3", "", "Importerte fra inrX"), node("p", "note", "Klikk på en utøver for å se opplysningene."),
    updateButton, importedList);
  const columns = node("div", "inrx-columns");
  columns.append(readColumn, importedColumn);
  panel.append(node("h2", "", "Importer fra inrX"),
    node("p", "intro", "Velg inrX sin storage.db3 og huk av utøverne du ønsker å importere. Opplysningene er en lokal kopi."),
    columns);

  names.call("placeSettingsEntry", entry, { after: names.read("peopleSettingsButton") });
  document.querySelector(".settings-layout article.card").append(panel);

  // --- state ----------------------------------------------------------------------------------
  let readPeople = [];
  // The read person each drawn box stands for: two people of the list may share a shooter id,
  // so a box is bound to its own row, never found again by its value.
  let boxPeople = new WeakMap();
  let importing = false;
  let reading = false;

  const importedAthletes = () => {
    const list = names.call("quorvalindeInrxAthletes");
    return Array.isArray(list) ? list.filter(isPlainObject) : [];
  };
  const importedIds = () => new Set(importedAthletes().map((athlete) => textOf(athlete.id)));
  const boxes = () => [...readList.querySelectorAll('input[type="checkbox"]')];
  const enabledBoxes = () => boxes().filter((box) => !box.disabled);

  function followList() {
    readButton.disabled = !hasDesktopBridge || reading || importing;
    importAllButton.disabled = importing || enabledBoxes().length === 0;
    importCheckedButton.disabled = importing || !enabledBoxes().some((box) => box.checked);
    const ids = importedIds();
    updateButton.disabled = importing || !readPeople.some((person) => ids.has(textOf(person.id)));
  }

  function drawReadList(ids) {
    readList.replaceChildren();
    boxPeople = new WeakMap();
    for (const person of readPeople) {
      const id = textOf(person.id);
      if (ids.has(id)) continue;
      const row = node("label", "inrx-row");
      const box = document.createElement("input");
      box.type = "checkbox";
      box.value = id;
      boxPeople.set(box, person);
      let text = personTitle(person);
      if (names.call("quorvalindeHasNsfAthlete", person)) {
        box.disabled = true;
        text += " · Allerede registrert";
        row.classList.add("registered");
      }
      row.append(box, node("span", "", text));
      readList.append(row);
    }
  }

  function drawImportedList(athletes) {
    importedList.replaceChildren();
    if (athletes.length === 0) {
      importedList.append(node("p", "note", "Ingen utøvere importert fra inrX ennå."));
      return;
    }
    const collator = new Intl.Collator("nb-NO");
    const sorted = [...athletes].sort((a, b) => collator.compare(textOf(a.lastName), textOf(b.lastName))
      || collator.compare(textOf(a.firstName), textOf(b.firstName)));
    for (const athlete of sorted) {
      const details = node("details", "inrx-athlete");
      details.append(node("summary", "", personTitle(athlete)));
      for (const [label, key] of [["Fødselsdato", "birthDate"], ["Telefon", "phone"], ["E-post", "email"],
        ["Adresse", "address"], ["Postnummer", "postcode"], ["Sted", "place"]]) {
        const value = textOf(athlete[key]);
        if (value) details.append(node("p", "inrx-detail", `${label}: ${value}`));
      }
      const classes = (Array.isArray(athlete.inrxClassifications) ? athlete.inrxClassifications : []).filter(isPlainObject);
      if (classes.length) {
        details.append(node("p", "inrx-detail", "Klasser fra inrX (år ikke oppgitt):"));
        const list = node("ul", "inrx-classes");
        for (const entry of classes) list.append(node("li", "", `${textOf(entry.exercise)} · ${textOf(entry.classification)}`));
        details.append(list);
      }
      importedList.append(details);
    }
  }

  function draw() {
    const athletes = importedAthletes();
    drawReadList(new Set(athletes.map((athlete) => textOf(athlete.id))));
    drawImportedList(athletes);
    followList();
  }

  // --- actions --------------------------------------------------------------------------------
  async function readDatabase() {
    if (!hasDesktopBridge || reading) return;
    reading = true;
    followList();
    status.textContent = "Åpner inrX-databasen …";
    try {
      const answer = await quorvalindePage.invoke("read_inrx_people", {});
      if (answer === null || answer === undefined) {
        status.textContent = "Ingen fil valgt.";
      } else {
        readPeople = (isPlainObject(answer) && Array.isArray(answer.people) ? answer.people : []).filter(isPlainObject);
        draw();
        status.textContent = readPeople.length
          ? `${readPeople.length} personer funnet. Velg dem du vil importere.`
          : "Ingen personer med skytter-ID ble funnet.";
      }
    } catch (failure) {
      status.textContent = failureText(failure);
    } finally {
      reading = false;
      followList();
    }
  }

  async function importChecked() {
    if (importing) return;
    const checked = new Set(enabledBoxes().filter((box) => box.checked).map((box) => boxPeople.get(box)).filter(Boolean));
    if (checked.size === 0) return;
    importing = true;
    followList();
    try {
      const answer = await names.call("quorvalindeImportNsfAthletes",
        readPeople.filter((person) => checked.has(person)));
      const imported = countOf(answer && answer.imported);
      const skipped = countOf(answer && answer.skipped);
      importing = false;
      draw();
      status.textContent = `${imported} utøvere importert fra inrX. ${skipped} var allerede registrert.`;
    } catch (_) {
      importing = false;
      draw();
      status.textContent = "Importen kunne ikke fullføres. Kontroller listen og prøv igjen.";
    } finally {
      importing = false;
      followList();
    }
  }

  async function updateClasses() {
    if (importing || updateButton.disabled) return;
    importing = true;
    followList();
    try {
      const answer = await names.call("quorvalindeUpdateInrxClasses", readPeople);
      importing = false;
      draw();
      status.textContent = `Klasser oppdatert for ${countOf(answer && answer.updated)} utøvere fra inrX. Navn og kontaktopplysninger er beholdt.`;
    } catch (_) {
      status.textContent = "Klasseopplysningene kunne ikke lagres. Prøv igjen.";
    } finally {
      importing = false;
      followList();
    }
  }

  entry.addEventListener("click", () => {
    names.call("showOnlySettingsPanel", panel, entry);
    draw();
  });
  readButton.addEventListener("click", readDatabase);
  readList.addEventListener("change", followList);
  importCheckedButton.addEventListener("click", importChecked);
  importAllButton.addEventListener("click", () => {
    if (importing) return;
    for (const box of enabledBoxes()) box.checked = true;
    importChecked();
  });
  updateButton.addEventListener("click", updateClasses);

  const redrawWhenShown = () => {
    if (!panel.hidden) draw();
    else followList();
  };
  window.addEventListener(events.athletesChanged, redrawWhenShown);
  Promise.resolve(names.read("quorvalindeStateReady")).then(redrawWhenShown, redrawWhenShown);

  if (!hasDesktopBridge) status.textContent = "Import fra inrX er tilgjengelig i skrivebordsappen.";
  followList();
})();
