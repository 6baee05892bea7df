// Registrations and the view "Påmelding": the store of registrations with its web-storage mirror,
// the shooter search over the register's hidden shooter options, the exercise choices of the
// chosen event, the add button with its checks, the list "Aktive påmeldinger" and the removal
// dialog, whose write is awaited and undone exactly when it fails. A new registration is kept
// only once its write is answered; a failed one is taken out again and the user is told.
// Start groups, the result card, drafts and mobile results are reached through their published
// names; while one is absent no event uses start groups, nothing is open and nothing exists.
// Publishes: registrationDatabase, persistRegistrations, renderActiveRegistrations,
//   ensureActiveRegistrations (the list "Aktive påmeldinger", drawn first when its drawing waits
//   for the view to be shown), showRemovedRegistrations (the rows of registrations taken out of
//   the store leave the list, the others stay drawn), openRegistrationResult, askRemoveRegistration, removeRegistrationDialog, removingRegistration,
//   registrationClubInfo, updateAvailableExercises.
const registrationViewNames = quorvalindePage.takes("core/registration-view.js", [
  "eventDatabase", "activeEvents", "ensureEventWritable", "isEventReadOnly", "eventNumberText", "eventExercises",
  "athleteRecords", "quorvalindePersistSqliteState", "stevneClassificationCapture", "stevneClassLabel",
  "quorvalindeClubCircuitId", "stevneStartGroups", "drafts", "currentResult", "openResultCard",
  "existingMobileResult", "updateParticipantCounts", "sqliteWrite", "ensureShooterOptions", "chosenShooterOption",
  "chosenShooterAthlete", "shooterOptionAthlete", "athleteRegisterOperations", "drawWhenShown", "shownDrawing",
]);

const registrationMirrorKey = "quorvalinde-registrations-v1";
const registrationDatabase = quorvalindePage.readStored(registrationMirrorKey, [], Array.isArray);
let removingRegistration = null;

// The web-storage copy of the registrations, written whole. The changes of one task (an add and
// the KM/DM entry it gets) write it once: after that task, and once the database writes queued
// by then are answered, so that a write does not wait for a copy of every registration (about
// 0.1 s with 30,000 of them). A page being left writes at once what is still pending.
let registrationMirrorPending = false;

function writeRegistrationMirror() {
  registrationMirrorPending = false;
  // Full or unreachable storage drops the copy (the database holds the registrations); it is
  // not built again until there are fewer registrations than at the refusal.
  quorvalindePage.writeStoredList(registrationMirrorKey, registrationDatabase);
}

// The registrations are stored in the database's registration rows; once loaded, their
// web-storage copy is written again.
quorvalindePage.registerStored({
  order: 100,
  table: "registrations",
  list: () => registrationDatabase,
  restore: () => persistRegistrations(),
});

function persistRegistrations() {
  if (registrationMirrorPending) return;
  registrationMirrorPending = true;
  setTimeout(() => {
    Promise.resolve(registrationViewNames.read("sqliteWrite")).then(() => setTimeout(() => {
      if (registrationMirrorPending) writeRegistrationMirror();
    }, 0));
  }, 0);
}

window.addEventListener("pagehide", () => {
  if (registrationMirrorPending) writeRegistrationMirror();
});

// The club id and circuit of a registration: its own, else the register athlete's, else the
// circuit of its club. `index` (from registrationAthleteIndex) spares a scan of the register;
// `circuits` (a Map kept by one drawing, in which nothing changes) keeps each club's circuit.
function registrationClubInfo(record, index = null, circuits = null) {
  const { textOf, isPlainObject } = quorvalindePage;
  const source = isPlainObject(record) ? record : {};
  const name = textOf(source.name);
  const club = textOf(source.club);
  const candidates = index ? index.get(`${name}\n${club}`) || []
    : (registrationViewNames.read("athleteRecords") || []).filter((athlete) => isPlainObject(athlete)
      && textOf(athlete.club) === club && `${textOf(athlete.firstName)} ${textOf(athlete.lastName)}` === name);
  const id = textOf(source.id);
  const athlete = candidates.find((candidate) => textOf(candidate.id) === id) || candidates[0] || {};
  const clubId = textOf(source.clubId) || textOf(athlete.clubId);
  const clubCircuit = () => textOf(registrationViewNames.call("quorvalindeClubCircuitId", clubId, club));
  let circuitId = textOf(source.circuitId) || textOf(athlete.circuitId);
  if (!circuitId && circuits) {
    const key = `${clubId}\n${club}`;
    if (!circuits.has(key)) circuits.set(key, clubCircuit());
    circuitId = circuits.get(key);
  } else if (!circuitId) {
    circuitId = clubCircuit();
  }
  return { clubId, circuitId };
}

// The register athletes by "{first} {last}\n{club}", for drawing many rows at once.
function registrationAthleteIndex() {
  const { textOf, isPlainObject } = quorvalindePage;
  const index = new Map();
  for (const athlete of registrationViewNames.read("athleteRecords") || []) {
    if (!isPlainObject(athlete)) continue;
    const key = `${textOf(athlete.firstName)} ${textOf(athlete.lastName)}\n${textOf(athlete.club)}`;
    const list = index.get(key);
    if (list) list.push(athlete);
    else index.set(key, [athlete]);
  }
  return index;
}

const { renderActiveRegistrations, ensureActiveRegistrations, showRemovedRegistrations, openRegistrationResult,
  askRemoveRegistration, removeRegistrationDialog, updateAvailableExercises } = (function buildRegistrationView() {
  "use strict";
  const { element, events, isPlainObject, textOf } = quorvalindePage;
  const names = registrationViewNames;
  const noShooterId = "Ingen skytter-ID";
  const fixedExercises = ["Fin", "Grov", "Militær", "Revolver", "Spesialrevolver", "Spesialpistol",
    "Rødpunkt Militær", "Rødpunkt Revolver", "Magnum 1", "Magnum 2"];
  const programmeTemplates = new Set(["ppc", "standardpistol", "luftpistol", "silhuett", "fripistol"]);
  const texts = {
    completed: "Dette stevnet er sluttført. Nye påmeldinger er derfor sperret.",
    noShooter: "Velg en skytter fra søket før påmeldingen legges til.",
    noEvent: "Opprett og aktiver minst ett stevne før du registrerer påmeldinger.",
    noExercise: "Velg øvelse før du legger til påmeldingen.",
    mobileResult: "Utøveren har allerede et mobilresultat for denne øvelsen. Åpne resultatlisten hvis det skal redigeres.",
    duplicate: (exercise, eventName) => `Denne utøveren er allerede påmeldt i ${exercise} på ${eventName}. `
      + "Velg en annen klasse eller et annet stevnenummer.",
    addFailed: "Påmeldingen kunne ikke lagres i den lokale databasen og er ikke lagt til. Prøv igjen.",
    draftExists: "Denne påmeldingen har en lagret kladd. Slett kladden under Resultatregistrering før du fjerner påmeldingen.",
    cardOpen: "Denne påmeldingen har et åpent resultatkort. Avslutt eller nullstill resultatkortet før du fjerner påmeldingen.",
    gone: "Påmeldingen finnes ikke lenger.",
    busy: "Påmeldingen har et resultatkort eller en kladd. Avslutt dette før påmeldingen fjernes.",
    removeFailed: "Påmeldingen kunne ikke fjernes. Prøv igjen.",
  };

  const lookup = document.getElementById("shooterLookup");
  const selection = document.getElementById("shooterSelection");
  const matchList = document.getElementById("shooterMatches");
  const eventSelect = document.getElementById("eventNumber");
  const duplicateBox = document.getElementById("registrationDuplicate");
  const messageBox = document.getElementById("registrationMessage");
  const choices = document.getElementById("exerciseChoices");
  const addButton = document.getElementById("add");
  const listBody = document.getElementById("activeRegistrations");
  const emptyLine = document.getElementById("activeRegistrationsEmpty");

  const list = (name) => {
    const value = names.read(name);
    return Array.isArray(value) ? value : [];
  };
  const startGroups = () => {
    const service = names.read("stevneStartGroups");
    return isPlainObject(service) ? service : null;
  };
  const askStartGroups = (member, record, fallback) => {
    const service = startGroups();
    return service && typeof service[member] === "function" ? service[member](record) : fallback;
  };

  function findEvent(id) {
    const wanted = textOf(id);
    return list("eventDatabase").find((event) => isPlainObject(event) && textOf(event.id) === wanted) || null;
  }

  function chosenEvent() {
    return eventSelect && eventSelect.value !== "" ? findEvent(eventSelect.value) : null;
  }

  function showBox(box, text) {
    box.textContent = text;
    box.hidden = text === "";
  }

  // ---- Shooter search -------------------------------------------------------------------

  const normalise = (value) => quorvalindePage.lowerCase(textOf(value).trim().replace(/\s+/g, " "));
  // The search form of each option ("{name} {id}", normalised), kept while the option lives.
  const searchForms = new WeakMap();
  let marked = -1;

  // The register's hidden select, its options drawn by the register when first asked for.
  function shooterSelect() {
    return registrationViewNames.call("ensureShooterOptions") || null;
  }

  function selectedOption() {
    return registrationViewNames.call("chosenShooterOption") || null;
  }

  // The name, shooter id (or its placeholder) and club an option shows, from the athlete it
  // stands for; an option of no known athlete shows its text as the name.
  // Read once: the search asks it for every option of the register.
  let shooterOptionAthlete = null;

  function shownParts(option) {
    shooterOptionAthlete ??= registrationViewNames.read("shooterOptionAthlete");
    const athlete = shooterOptionAthlete(option) || null;
    if (!athlete) return { name: option.textContent, id: "", club: "" };
    return { name: `${textOf(athlete.firstName)} ${textOf(athlete.lastName)}`, id: textOf(athlete.id) || noShooterId, club: textOf(athlete.club) };
  }

  function searchFormOf(option) {
    let form = searchForms.get(option);
    if (form === undefined) {
      const { name, id } = shownParts(option);
      form = normalise(`${name} ${id}`);
      searchForms.set(option, form);
    }
    return form;
  }

  // The options in their order with their search forms, made once and again only after the
  // register has changed its options (an observer of the select sees every change from the first
  // read on). It is made ahead once the view is first shown, in a task after the view's first
  // frame (the user sees the view at once, and a name typed just after comes once it is made),
  // and again while the page is idle after the register changed, so the first keystroke finds it
  // ready; a start that never shows the view never draws the options.
  let searchIndex = null;
  let indexPending = false;
  const whenIdle = typeof window.requestIdleCallback === "function"
    ? (work) => window.requestIdleCallback(work, { timeout: 2000 }) : (work) => setTimeout(work, 200);
  const optionChanges = new MutationObserver(() => {
    searchIndex = null;
    prepareSearchIndex();
  });

  let observedSelect = null;

  function indexedOptions() {
    const select = shooterSelect();
    if (!select) return [];
    if (select !== observedSelect) {
      optionChanges.disconnect();
      optionChanges.observe(select, { childList: true, subtree: true, characterData: true });
      observedSelect = select;
      searchIndex = null;
    }
    if (optionChanges.takeRecords().length) searchIndex = null;
    if (!searchIndex) searchIndex = Array.from(select.options, (option) => ({ option, form: searchFormOf(option) }));
    return searchIndex;
  }

  const afterFrame = (work) => requestAnimationFrame(() => setTimeout(work, 0));

  function prepareSearchIndex(schedule = whenIdle) {
    if (indexPending) return;
    indexPending = true;
    schedule(() => {
      indexPending = false;
      indexedOptions();
    });
  }

  registrationViewNames.call("drawWhenShown", lookup, () => prepareSearchIndex(afterFrame));

  function matchingOptions(text) {
    const wanted = normalise(text);
    if (wanted.length < 2) return [];
    const found = [];
    for (const { option, form } of indexedOptions()) if (form.includes(wanted)) found.push(option);
    return found;
  }

  function matchButton(option) {
    const { name, id, club } = shownParts(option);
    const button = element("button", { type: "button", className: "shooter-match", role: "option", tabIndex: -1 }, [
      element("strong", { text: name }), element("span", { className: "id", text: `${id} · ${club}` }),
    ]);
    button.shooterOption = option;
    return button;
  }

  // The matches of the search, in option order. Their buttons are drawn a batch at a time: the
  // first batch at once, the next when the list is scrolled near its end or a match beyond the
  // drawn ones is marked, so a search that matches thousands draws only what can be seen.
  const matchBatch = 50;
  let matches = [];

  function drawMatchesTo(count) {
    const drawn = matchList.children.length;
    if (count <= drawn) return;
    const fragment = document.createDocumentFragment();
    for (let index = drawn; index < count; index += 1) fragment.append(matchButton(matches[index]));
    matchList.append(fragment);
  }

  function renderMatches() {
    marked = -1;
    matches = matchingOptions(lookup.value);
    matchList.replaceChildren();
    drawMatchesTo(Math.min(matches.length, matchBatch));
  }

  function clearMatches() {
    marked = -1;
    matches = [];
    matchList.replaceChildren();
  }

  matchList.addEventListener("scroll", () => {
    const drawn = matchList.children.length;
    if (drawn < matches.length && matchList.scrollTop + matchList.clientHeight >= matchList.scrollHeight - 120) {
      drawMatchesTo(Math.min(matches.length, drawn + matchBatch));
    }
  }, { passive: true });

  function markMatch(index) {
    drawMatchesTo(index + 1);
    const buttons = matchList.children;
    if (marked >= 0 && buttons[marked]) buttons[marked].classList.remove("keyboard-active");
    marked = index;
    const button = buttons[marked];
    if (!button) return;
    button.classList.add("keyboard-active");
    button.scrollIntoView({ block: "nearest" });
  }

  // Shows the chosen shooter while the search input holds exactly the selected option's text.
  function updateSelection() {
    const option = selectedOption();
    const shown = Boolean(option) && lookup.value !== "" && lookup.value === option.textContent;
    if (shown) {
      const { name, id, club } = shownParts(option);
      selection.replaceChildren(element("strong", { text: name }), ` · ${id} · ${club}`);
    } else {
      selection.replaceChildren();
    }
    selection.parentElement.classList.toggle("has-selection", shown);
    window.dispatchEvent(new Event(events.shooterSelectionChanged));
  }

  function hideSelection() {
    if (!selection.parentElement.classList.contains("has-selection")) return;
    selection.parentElement.classList.remove("has-selection");
    window.dispatchEvent(new Event(events.shooterSelectionChanged));
  }

  function takeMatch(button) {
    const option = button.shooterOption;
    const select = shooterSelect();
    if (!option || !select) return;
    // Choosing the option itself chooses it alone in the select; finding its index would copy
    // and search the register's every option.
    if (option.parentNode === select) option.selected = true;
    else select.selectedIndex = -1;
    lookup.value = option.textContent;
    clearMatches();
    updateSelection();
  }

  function emptySearch() {
    if (selectedOption()) shooterSelect().selectedIndex = -1;
    lookup.value = "";
    clearMatches();
    updateSelection();
  }

  lookup.addEventListener("input", renderMatches);
  lookup.addEventListener("keydown", (keyEvent) => {
    const count = matches.length;
    if (keyEvent.key === "ArrowDown" || keyEvent.key === "ArrowUp") {
      keyEvent.preventDefault();
      if (!count) return;
      const down = keyEvent.key === "ArrowDown";
      if (marked < 0) markMatch(down ? 0 : count - 1);
      else markMatch((marked + (down ? 1 : count - 1)) % count);
    } else if (keyEvent.key === "Enter") {
      if (marked >= 0 && matchList.children[marked]) {
        keyEvent.preventDefault();
        takeMatch(matchList.children[marked]);
      }
    } else if (keyEvent.key === "Escape") {
      clearMatches();
    }
    if (keyEvent.key !== "Tab" && keyEvent.key !== "Enter") hideSelection();
  });
  lookup.addEventListener("pointerdown", hideSelection);
  lookup.addEventListener("blur", updateSelection);
  matchList.addEventListener("mousedown", (mouseEvent) => { mouseEvent.preventDefault(); });
  matchList.addEventListener("click", (clickEvent) => {
    const button = clickEvent.target instanceof Element ? clickEvent.target.closest(".shooter-match") : null;
    if (button) takeMatch(button);
  });
  // A change of the register is shown in the search at once: a list of matches on view is
  // drawn again from the register as it is now (a removed athlete leaves it), and a search
  // showing a removed athlete is emptied.
  window.addEventListener(events.athletesChanged, () => {
    if (matches.length) renderMatches();
    updateSelection();
  });
  const registerOperations = registrationViewNames.read("athleteRegisterOperations");
  if (registerOperations && Array.isArray(registerOperations.deletionListeners)) {
    registerOperations.deletionListeners.push((athlete) => {
      const shown = `${textOf(athlete && athlete.firstName)} ${textOf(athlete && athlete.lastName)} · `;
      if (lookup.value.startsWith(shown)) emptySearch();
    });
  }

  // ---- Exercise choices -----------------------------------------------------------------

  function exerciseChoice(name, programme) {
    const input = element("input", { type: "radio", name: "exercise", value: name });
    const label = element("label", programme ? { className: "programme-exercise" } : {}, [input, name]);
    return label;
  }

  choices.append(...fixedExercises.map((name) => exerciseChoice(name, false)));
  choices.querySelector("input").checked = true;

  // A choice's exercise name: the trimmed text of its label, without the badges other parts add.
  const choiceName = (label) => [...label.childNodes].filter((node) => node.nodeType === Node.TEXT_NODE)
    .map((node) => node.textContent).join("").trim();
  const choiceInput = (label) => label.querySelector("input");

  function programmeNames(event) {
    if (!event || !programmeTemplates.has(textOf(event.courseTemplate))) return [];
    return [...new Set(names.call("eventExercises", event) || [])].map(textOf);
  }

  function updateAvailableExercises() {
    const event = chosenEvent();
    const offered = event ? names.call("eventExercises", event) : null;
    const wanted = programmeNames(event);
    const current = [...choices.querySelectorAll("label.programme-exercise")];
    if (current.map(choiceName).join("\n") !== wanted.join("\n")) {
      const chosen = current.find((label) => choiceInput(label).checked);
      const chosenName = chosen ? choiceName(chosen) : null;
      for (const label of current) label.remove();
      for (const name of wanted) {
        const label = exerciseChoice(name, true);
        if (name === chosenName) choiceInput(label).checked = true;
        choices.append(label);
      }
    }
    const allowed = Array.isArray(offered) ? new Set(offered.map(textOf)) : null;
    const labels = [...choices.children];
    for (const label of labels) {
      const hidden = allowed !== null && !allowed.has(choiceName(label));
      label.hidden = hidden;
      choiceInput(label).disabled = hidden;
      if (hidden) choiceInput(label).checked = false;
    }
    if (!labels.some((label) => !label.hidden && choiceInput(label).checked)) {
      const first = labels.find((label) => !label.hidden);
      if (first) choiceInput(first).checked = true;
    }
  }

  function chosenExercise() {
    const label = [...choices.children].find((candidate) => !candidate.hidden && choiceInput(candidate).checked);
    return label ? choiceName(label) : "";
  }

  window.addEventListener(events.eventContextChanged, updateAvailableExercises);

  // ---- Adding ---------------------------------------------------------------------------

  function makeRegistrationId() {
    return `${Date.now()}-${Math.random().toString(36).slice(2, 7)}`;
  }

  // A completed event refuses the click before any other handler sees it, the write trigger
  // of the persistence script included.
  window.addEventListener("click", (clickEvent) => {
    if (!(clickEvent.target instanceof Element) || !clickEvent.target.closest("#add")) return;
    const event = chosenEvent();
    if (!event || !event.completed) return;
    clickEvent.stopImmediatePropagation();
    clickEvent.preventDefault();
    window.alert(texts.completed);
  }, true);

  function hideMessages() {
    showBox(messageBox, "");
    showBox(duplicateBox, "");
  }

  // Waits for the database's answer to the new registration, then shows it (showAdded); when
  // the write fails the record leaves the store again (unless something else has changed it
  // since), its row is not drawn and the user is told.
  async function confirmAdded(record) {
    const isPending = () => addedPending !== null && addedPending.record === record;
    try {
      // The new record is found by the write itself; no record was changed in place.
      await names.call("quorvalindePersistSqliteState", { throwOnError: true, changed: [] });
    } catch (error) {
      if (isPending()) addedPending = null;
      console.warn("Påmeldingen ble ikke lagret.", error);
      const index = registrationDatabase.indexOf(record);
      if (index >= 0) {
        registrationDatabase.splice(index, 1);
        persistRegistrations();
        renderActiveRegistrations();
      }
      showBox(messageBox, texts.addFailed);
      return;
    }
    if (isPending()) showAdded();
  }

  // The new record whose write has not been started yet.
  let unsentRecord = null;

  function sendAdded() {
    const record = unsentRecord;
    unsentRecord = null;
    if (record) confirmAdded(record);
  }

  // The add's write starts at the end of the click's dispatch: a listener on the window comes
  // after every listener of the button and of the document, the KM/DM entry's among them, and
  // before the frame the click brings, so the write is on its way while that frame is drawn.
  // When the click's propagation ends short of the window, the task after the click starts it.
  window.addEventListener("click", (clickEvent) => {
    if (clickEvent.target instanceof Element && clickEvent.target.closest("#add")) sendAdded();
  });

  function addRegistration() {
    sendAdded();
    showAdded();
    hideMessages();
    const option = selectedOption();
    const athlete = option ? registrationViewNames.call("chosenShooterAthlete") || null : null;
    if (lookup.value === "" || !option || lookup.value !== option.textContent || !athlete) {
      showBox(messageBox, texts.noShooter);
      lookup.focus();
      return;
    }
    const eventOption = eventSelect.selectedIndex >= 0 ? eventSelect.options[eventSelect.selectedIndex] : null;
    if (!eventOption || !findEvent(eventOption.value)) {
      showBox(messageBox, texts.noEvent);
      return;
    }
    const eventId = eventOption.value;
    if (!names.call("ensureEventWritable", eventId)) return;
    const exercise = chosenExercise();
    if (!exercise) {
      showBox(messageBox, texts.noExercise);
      return;
    }
    // The athlete is the one the chosen option stands for; its fields, not the option's text
    // taken apart, give the registration's name, shooter id and club.
    const name = `${textOf(athlete.firstName)} ${textOf(athlete.lastName)}`;
    const id = textOf(athlete.id);
    const club = textOf(athlete.club);
    const eventName = textOf(eventOption.dataset.slot);
    if (names.call("existingMobileResult", { eventId, name, id, club, exercise })) {
      showBox(duplicateBox, texts.mobileResult);
      return;
    }
    // The event is known by its id alone: its name may have changed since an earlier entry.
    const taken = registrationDatabase.some((entry) => isPlainObject(entry) && textOf(entry.eventId) === eventId
      && textOf(entry.name) === name && textOf(entry.exercise) === exercise);
    if (taken) {
      showBox(duplicateBox, texts.duplicate(exercise, eventName));
      return;
    }
    const fresh = { registrationId: makeRegistrationId(), eventId, name, id, club, exercise, event: eventName };
    const captured = names.present("stevneClassificationCapture")
      ? names.call("stevneClassificationCapture", fresh) : fresh;
    const record = isPlainObject(captured) ? captured : fresh;
    registrationDatabase.push(record);
    // The write starts once every handler of this click has run (later parts add to the record).
    // It is queued before the web-storage copy, which is then written after its answer, as is
    // the new row (showAdded).
    unsentRecord = record;
    setTimeout(sendAdded, 0);
    persistRegistrations();
    emptySearch();
    addedPending = { record, eventId, drawn: false };
    // The focus goes back to the search in the task after the click, once the write has been
    // sent (moving the focus lays out the emptied search first, which would hold the write
    // back), so that the next name can be typed while the write is on its way.
    if (!askStartGroups("isEnabled", eventId, false)) setTimeout(() => lookup.focus(), 0);
  }

  // What an add shows once its write is answered: the new row with the participant counts, and
  // in an event with start groups its start-group assignment. Drawing the row lays out the whole
  // list (its columns follow every row's texts); done while the write was on its way, that work
  // and the frame it brings came before the answer could be taken. The list drawn whole in between holds the row already; an add that comes
  // first shows the pending one before it does anything else.
  let addedPending = null;

  function showAdded() {
    const pending = addedPending;
    addedPending = null;
    if (!pending) return;
    if (!pending.drawn) showAddedRegistration(pending.record);
    if (askStartGroups("isEnabled", pending.eventId, false)) askStartGroups("openAssignment", pending.record, undefined);
  }

  addButton.addEventListener("click", addRegistration);
  for (const control of [eventSelect, lookup, choices]) {
    for (const kind of ["input", "change"]) control.addEventListener(kind, () => showBox(duplicateBox, ""));
  }

  // ---- The list "Aktive påmeldinger" ----------------------------------------------------

  const recordFields = ["registrationId", "name", "id", "club", "exercise", "event", "eventId"];
  // The attribute names of the result button's data fields, as `dataset` names them.
  const dataAttribute = (field) => `data-${field.replace(/[A-Z]/g, (letter) => `-${letter.toLowerCase()}`)}`;
  const recordAttributes = recordFields.map((field) => [field, dataAttribute(field)]);
  const clubAttributes = [dataAttribute("clubId"), dataAttribute("circuitId")];

  // One row's markup, cloned for every row; the record's texts are set as text into it. The
  // buttons of the actions are cloned from their own templates.
  function template(markup) {
    const holder = document.createElement("template");
    holder.innerHTML = markup;
    return holder.content.firstElementChild;
  }
  const rowTemplate = template("<table><tbody><tr><td><strong></strong><span class=\"registration-class\"></span>"
    + "<span class=\"registration-id\"></span></td><td><strong></strong><span class=\"registration-event\"></span></td>"
    + "<td><span class=\"badge registration-ready\">Klar</span></td><td class=\"registration-row-actions\"></td></tr></tbody></table>")
    .querySelector("tr");
  const resultTemplate = template("<button type=\"button\" class=\"primary registration-result-button\">Registrer resultat</button>");
  const seatTemplate = template("<button type=\"button\" class=\"add-to-start-group\">Legg til Startlag</button>");
  const removeTemplate = template("<button type=\"button\" class=\"registration-remove-trigger\" title=\"Fjern påmelding\">⋮</button>");

  // The record each drawn row stands for; the list's one click listener finds it from the row.
  const rowRecords = new WeakMap();

  function resultButton(record, info, readOnly) {
    const button = resultTemplate.cloneNode(true);
    for (const [field, attribute] of recordAttributes) button.setAttribute(attribute, textOf(record[field]));
    button.setAttribute(clubAttributes[0], info.clubId);
    button.setAttribute(clubAttributes[1], info.circuitId);
    if (readOnly) {
      button.disabled = true;
      button.title = "Stevnet er sluttført eller lukket";
    }
    return button;
  }

  // `pass` is what one drawing shares among its rows (drawingPass).
  function registrationRow(record, pass) {
    const eventId = textOf(record.eventId);
    const readOnly = pass.readOnlyIds.has(eventId);
    const classLine = pass.classLabel ? textOf(names.call("stevneClassLabel", record, pass.classLookups)) : "";
    const row = rowTemplate.cloneNode(true);
    const [shooter, exercise, , actions] = row.children;
    const [name, classSpan, idSpan] = shooter.children;
    name.textContent = textOf(record.name);
    classSpan.textContent = classLine || "Klasse: Ikke oppgitt";
    idSpan.textContent = `${textOf(record.id) || noShooterId} · ${textOf(record.club)}`;
    exercise.firstElementChild.textContent = textOf(record.exercise);
    exercise.lastElementChild.textContent = `${textOf(record.event)} · ${pass.eventNumber(record.eventId)}`;
    if (pass.usesStartGroups(eventId)) actions.append(seatTemplate.cloneNode(true));
    else actions.append(resultButton(record, registrationClubInfo(record, pass.athletes(), pass.circuits), readOnly));
    const remove = removeTemplate.cloneNode(true);
    remove.setAttribute("aria-label", `Fjern påmelding for ${textOf(record.name)} · ${textOf(record.exercise)}`);
    remove.disabled = readOnly;
    actions.append(remove);
    rowRecords.set(row, record);
    return row;
  }

  listBody.addEventListener("click", (clickEvent) => {
    const button = clickEvent.target instanceof Element ? clickEvent.target.closest("button") : null;
    const row = button && button.closest("tr");
    const record = row && row.parentElement === listBody ? rowRecords.get(row) : undefined;
    if (!record) return;
    if (button.classList.contains("registration-result-button")) openRegistrationResult(record);
    else if (button.classList.contains("add-to-start-group")) askStartGroups("openAssignment", record, undefined);
    else if (button.classList.contains("registration-remove-trigger")) askRemoveRegistration(record);
  });

  // What one drawing shares among its rows, in which nothing changes: the read-only event ids,
  // each event's start-group choice and number text, each club's circuit, and, with `shared`
  // (many rows), the register by name (registrationAthleteIndex) and the class label's lookups;
  // a single row searches the register and the class afresh instead of indexing them.
  function drawingPass(active, shared) {
    let athletes = null;
    const perEvent = (ask) => {
      const known = new Map();
      return (id) => {
        const key = textOf(id);
        if (!known.has(key)) known.set(key, ask(id));
        return known.get(key);
      };
    };
    return {
      readOnlyIds: new Set([...active].filter((id) => names.call("isEventReadOnly", id))),
      usesStartGroups: perEvent((id) => askStartGroups("isEnabled", id, false)),
      eventNumber: perEvent((id) => names.call("eventNumberText", id)),
      athletes: () => (shared ? (athletes ??= registrationAthleteIndex()) : null),
      circuits: new Map(),
      classLabel: names.present("stevneClassLabel"),
      classLookups: shared ? {} : null,
    };
  }

  const activeEventIds = () => new Set((names.call("activeEvents") || []).map((event) => textOf(event.id)));
  // A registration seated in a start group is listed there instead. Only an event that uses
  // start groups seats anyone, so the seat is asked only in such an event (the pass keeps each
  // event's answer: asking each record's event anew looks through every event).
  const isListed = (record, active, pass) => isPlainObject(record) && active.has(textOf(record.eventId))
    && !(pass.usesStartGroups(record.eventId) && askStartGroups("hasAssignment", record, false));

  // The list stands in the view "Påmelding": asked for while that view is hidden (as at start),
  // its rows are drawn once it is shown, from the state of that moment; the participant counts
  // in the header and the add's bookkeeping are brought up to date at once. A reader of the
  // rows while the list may be hidden takes it through ensureActiveRegistrations(), which draws
  // a waiting drawing first.
  let activeRegistrationsDrawing = null;

  // A list of more than 100 registrations is listed as a window of the rows in and near view
  // (quorvalindePage.tableWindow), between spacer rows that take the height of the others; the
  // table then has fixed columns (an automatic table sizes them from every row) and texts that
  // do not wrap, so every row has the height of the first one drawn. `listPass` is what the
  // drawing's rows share (drawingPass), kept for the rows drawn later as the window moves; a
  // registration added since keeps the pass its row was first drawn with (`addedPasses`), which
  // knows the athletes of that moment.
  const listTable = listBody.closest("table");
  let listPass = null;
  let addedPasses = new WeakMap();
  const listRows = quorvalindePage.tableWindow(listBody, {
    columns: 4,
    rowFor: (record) => registrationRow(record, addedPasses.get(record) || listPass),
    whenShown: (draw) => names.call("drawWhenShown", listTable, draw),
    windowedClass: "registration-table-windowed",
    spacerClass: "registration-list-spacer",
    // Twelve rows beyond each end of the view: every return to the view styles and lays out
    // the rows drawn, and twelve cover a frame's scrolling.
    margin: 12,
  });

  function listedRecords(active, pass) {
    const records = [];
    for (const record of registrationDatabase) if (isListed(record, active, pass)) records.push(record);
    return records;
  }

  function drawActiveRegistrations() {
    const active = activeEventIds();
    listPass = drawingPass(active, true);
    addedPasses = new WeakMap();
    const records = listedRecords(active, listPass);
    emptyLine.hidden = records.length > 0;
    listRows.show(records);
  }

  const activeDrawing = () => (activeRegistrationsDrawing ||= names.call("shownDrawing", listBody, drawActiveRegistrations));

  function renderActiveRegistrations() {
    if (addedPending) addedPending.drawn = true;
    activeDrawing().request();
    names.call("updateParticipantCounts");
  }

  function ensureActiveRegistrations() {
    return activeDrawing().ensure();
  }

  // After `record` was pushed as the last registration: its row goes below the rows already
  // drawn (the list follows the store's order), without drawing the others again; in a windowed
  // list it is drawn once the window reaches the list's end. While a drawing of the whole list
  // waits, that drawing brings the row.
  function showAddedRegistration(record) {
    const active = activeEventIds();
    const pass = drawingPass(active, false);
    if (!activeDrawing().waiting && isListed(record, active, pass)) {
      emptyLine.hidden = true;
      addedPasses.set(record, pass);
      listRows.insert(record);
    }
    names.call("updateParticipantCounts");
  }

  // After `records` were taken out of the store (a finalized result's registration): their rows
  // leave the list without drawing the others again. While a drawing of the whole list waits,
  // that drawing leaves them out. `change`: the finalize's change the counts move by
  // (updateParticipantCounts).
  function showRemovedRegistrations(records, change = null) {
    if (!activeDrawing().waiting) {
      listRows.remove(records);
      emptyLine.hidden = listRows.records().length > 0;
    }
    names.call("updateParticipantCounts", change);
  }

  function openRegistrationResult(record) {
    if (askStartGroups("canRecord", record, true) === false) return;
    const source = isPlainObject(record) ? record : {};
    const carrier = element("button", { type: "button" });
    for (const field of recordFields) carrier.dataset[field] = textOf(source[field]);
    const info = registrationClubInfo(source);
    carrier.dataset.clubId = info.clubId;
    carrier.dataset.circuitId = info.circuitId;
    names.call("openResultCard", carrier);
  }

  // ---- Removing -------------------------------------------------------------------------

  // Whether `other` (a draft, the open card, a registration) stands for `registration`.
  function matchesRegistration(registration, other) {
    if (!isPlainObject(registration) || !isPlainObject(other)) return false;
    if (textOf(registration.eventId) !== textOf(other.eventId)) return false;
    if (textOf(registration.registrationId) && textOf(other.registrationId)) {
      return textOf(registration.registrationId) === textOf(other.registrationId);
    }
    return textOf(registration.name) === textOf(other.name) && textOf(registration.id) === textOf(other.id)
      && textOf(other.registeredExercise || other.exercise) === textOf(registration.exercise);
  }

  const hasDraft = (record) => list("drafts").some((draft) => matchesRegistration(record, draft));
  const hasOpenCard = (record) => matchesRegistration(record, names.read("currentResult"));

  const dialogLine = element("p", { className: "remove-registration-line" });
  const dialogError = element("p", { id: "removeRegistrationError", className: "registration-message", role: "alert" });
  const noButton = element("button", { type: "button", className: "remove-registration-no", text: "Nei" });
  const yesButton = element("button", { type: "button", className: "remove-registration-yes", text: "Ja, fjern påmelding" });
  const removeRegistrationDialog = element("dialog", { id: "removeRegistrationDialog", "aria-labelledby": "removeRegistrationTitle" }, [
    element("h2", { id: "removeRegistrationTitle", text: "Er du sikker på at du vil fjerne utøveren fra påmelding?" }),
    dialogLine, dialogError,
    element("div", { className: "remove-registration-actions" }, [noButton, yesButton]),
  ]);
  document.body.append(removeRegistrationDialog);
  let removalRunning = false;

  function askRemoveRegistration(record) {
    if (!isPlainObject(record) || !names.call("ensureEventWritable", record.eventId)) return;
    if (hasDraft(record)) {
      window.alert(texts.draftExists);
      return;
    }
    if (hasOpenCard(record)) {
      window.alert(texts.cardOpen);
      return;
    }
    removingRegistration = record;
    dialogLine.textContent = `${textOf(record.name)} · ${textOf(record.exercise)} · ${textOf(record.event)}`;
    dialogError.textContent = "";
    if (!removeRegistrationDialog.open) removeRegistrationDialog.showModal();
    noButton.focus();
  }

  function closeRemoval() {
    if (removalRunning) return;
    if (removeRegistrationDialog.open) removeRegistrationDialog.close();
    removingRegistration = null;
  }

  async function confirmRemoval() {
    if (removalRunning) return;
    const record = removingRegistration;
    if (!record) return;
    if (!names.call("ensureEventWritable", record.eventId, (text) => { dialogError.textContent = text; })) return;
    const index = registrationDatabase.indexOf(record);
    if (index < 0) {
      dialogError.textContent = texts.gone;
      return;
    }
    if (hasDraft(record) || hasOpenCard(record)) {
      dialogError.textContent = texts.busy;
      return;
    }
    dialogError.textContent = "";
    removalRunning = true;
    noButton.disabled = yesButton.disabled = true;
    registrationDatabase.splice(index, 1);
    try {
      // The removed record is found by the write itself; no record was changed in place.
      await names.call("quorvalindePersistSqliteState", { throwOnError: true, changed: [] });
      persistRegistrations();
      removalRunning = false;
      closeRemoval();
      renderActiveRegistrations();
    } catch (error) {
      console.warn("Påmeldingen ble ikke fjernet.", error);
      registrationDatabase.splice(Math.min(index, registrationDatabase.length), 0, record);
      dialogError.textContent = texts.removeFailed;
    } finally {
      removalRunning = false;
      noButton.disabled = yesButton.disabled = false;
    }
  }

  noButton.addEventListener("click", closeRemoval);
  yesButton.addEventListener("click", () => { confirmRemoval(); });
  removeRegistrationDialog.addEventListener("cancel", (cancelEvent) => {
    cancelEvent.preventDefault();
    closeRemoval();
  });

  updateAvailableExercises();
  return { renderActiveRegistrations, ensureActiveRegistrations, showRemovedRegistrations, openRegistrationResult,
    askRemoveRegistration, removeRegistrationDialog, updateAvailableExercises };
})();
