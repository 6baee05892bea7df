// Competition teams: teams of three shooters of one club for one exercise of an event (KM and
// DM), their store with the per-event team-number counters and its web-storage mirrors, the
// button "Lag" in the view "Påmelding", the dialog "Registrer lag" with its checks and lists,
// the teams whose members all have results, and the notice that the chosen shooter is on a team.
// A team does not replace the members' registrations.
// Publishes (on window): teamRecords, teamSequences, quorvalindeGetTeamContext,
//   quorvalindeReplaceTeamRecords, quorvalindeSaveTeamRecord, quorvalindeDeleteTeamRecord.
(function () {
  "use strict";
  const names = quorvalindePage.takes("team-registration.js", [
    "eventDatabase", "athleteRecords", "finalizedResults", "isEventReadOnly", "ensureEventWritable",
    "quorvalindePersistSqliteState", "quorvalindeStateReady", "QuorvalindeChampionshipClasses",
    "chosenShooterOption",
  ]);
  const { events, isPlainObject, textOf, readStored } = quorvalindePage;
  const storageKeys = Object.freeze({ teams: "quorvalinde-teams-v1", sequences: "quorvalinde-team-sequences-v1" });

  // ---- rules free of the document -----------------------------------------------------------
  const normalise = (value) => textOf(value).trim().replace(/\s+/g, " ").toLocaleLowerCase("nb-NO");
  const validNumber = (value) => Number.isInteger(value) && value > 0;
  const championshipClasses = () => {
    const catalog = names.read("QuorvalindeChampionshipClasses");
    return catalog && Array.isArray(catalog.names) ? catalog.names : [];
  };
  const teamTitle = (team) => textOf(team.teamName) || textOf(team.club) || "Lag";
  const classText = (team) => (textOf(team.championshipClass) ? `Klasse ${textOf(team.championshipClass)}` : "Mesterskapsklasse ikke valgt");
  const teamMembers = (team) => (Array.isArray(team.members) ? team.members.filter(isPlainObject) : []);
  const memberNames = (team) => teamMembers(team).map((member) => textOf(member.name)).join(" · ");
  const eventName = (event) => textOf(event.externalName) || textOf(event.internalName);
  const athleteName = (athlete) => `${textOf(athlete.firstName)} ${textOf(athlete.lastName)}`;
  const athleteLabel = (athlete) => `${athleteName(athlete)} · ${athlete.id || "Ingen skytter-ID"} · ${athlete.club || "Klubb ikke oppgitt"}`;
  const teamsOfEvent = (eventId) => teamRecords.filter((team) => isPlainObject(team) && textOf(team.eventId) === textOf(eventId));

  // A register athlete and a team member: by shooter id when both have one, else by name and club.
  function athleteMatchesMember(athlete, member) {
    const athleteId = textOf(athlete.id).trim();
    const memberId = textOf(member.id).trim();
    if (athleteId && memberId) return athleteId === memberId;
    return normalise(athleteName(athlete)) === normalise(member.name) && normalise(athlete.club) === normalise(member.club);
  }

  // Two members of teams: one with a shooter id by that id, one without by name and club.
  function membersMatch(member, other) {
    const id = textOf(member.id).trim();
    if (id) return id === textOf(other.id).trim();
    return normalise(member.name) === normalise(other.name) && normalise(member.club) === normalise(other.club);
  }

  const resultExerciseIs = (result, exercise) => textOf(result.registeredExercise) === exercise || textOf(result.exercise) === exercise;
  const eventResults = (eventId, exercise) => (names.read("finalizedResults") || [])
    .filter((result) => isPlainObject(result) && textOf(result.eventId) === textOf(eventId) && resultExerciseIs(result, exercise));

  function memberResult(team, member) {
    const id = textOf(member.id).trim();
    return eventResults(team.eventId, textOf(team.exercise)).find((result) => (id !== "" && textOf(result.id).trim() === id)
      || (textOf(result.name) === textOf(member.name) && normalise(result.club) === normalise(member.club))) || null;
  }

  function athleteHasResult(athlete, eventId, exercise) {
    const id = textOf(athlete.id).trim();
    return eventResults(eventId, exercise).some((result) => (id !== "" ? textOf(result.id).trim() === id
      : textOf(result.name) === athleteName(athlete) && normalise(result.club) === normalise(athlete.club)));
  }

  // ---- the store ----------------------------------------------------------------------------
  const teamRecords = readStored(storageKeys.teams, [], Array.isArray);
  const teamSequences = readStored(storageKeys.sequences, {}, isPlainObject);

  function repairNumbers() {
    for (const team of teamRecords) {
      if (!isPlainObject(team)) continue;
      const eventId = textOf(team.eventId);
      const counter = validNumber(teamSequences[eventId]) ? teamSequences[eventId] : 0;
      if (!validNumber(team.teamNumber)) team.teamNumber = counter + 1;
      teamSequences[eventId] = Math.max(counter, team.teamNumber);
    }
  }

  // Full or unreachable storage drops the copy: the database keeps the teams.
  const mirror = (key, value) => quorvalindePage.writeStored(key, value);
  const mirrorTeams = () => mirror(storageKeys.teams, teamRecords);
  const mirrorSequences = () => mirror(storageKeys.sequences, teamSequences);
  const announce = () => window.dispatchEvent(new Event(events.teamsLoaded));

  function replaceTeamRecords(records, sequences) {
    teamRecords.splice(0, teamRecords.length, ...(Array.isArray(records) ? records : []));
    if (isPlainObject(sequences)) {
      for (const key of Object.keys(teamSequences)) delete teamSequences[key];
      Object.assign(teamSequences, sequences);
    }
    repairNumbers();
    mirrorTeams();
    mirrorSequences();
    announce();
  }

  // The teams and the team numbers given per event are stored with the local database's
  // settings; a load replaces them.
  quorvalindePage.registerStored({
    order: 30,
    settings: {
      teams: { at: 160, read: () => teamRecords },
      teamSequences: { at: 170, read: () => teamSequences },
    },
    restore({ settings }) {
      if (Array.isArray(settings.teams)) replaceTeamRecords(settings.teams, settings.teamSequences);
    },
  });

  async function saveTeamRecord(record, editId = null) {
    const source = isPlainObject(record) ? record : {};
    if (!names.call("ensureEventWritable", source.eventId)) throw new Error("Stevnet er sluttført eller lukket.");
    if (!championshipClasses().includes(textOf(source.championshipClass))) throw new Error("Velg mesterskapsklasse for laget.");
    const editIndex = editId === null || editId === undefined ? -1
      : teamRecords.findIndex((team) => isPlainObject(team) && textOf(team.id) === textOf(editId));
    if (editId !== null && editId !== undefined && editIndex < 0) throw new Error("Fant ikke laget som skulle redigeres.");
    const newMembers = teamMembers(source);
    const others = teamsOfEvent(source.eventId).filter((team) => editIndex < 0 || team !== teamRecords[editIndex]);
    if (others.some((team) => teamMembers(team).some((member) => newMembers.some((added) => membersMatch(added, member))))) {
      throw new Error("Minst én av skytterne står allerede på et annet lag i dette stevnet.");
    }
    const { teamNumber: _ignored, ...fields } = source;
    let stored;
    if (editIndex >= 0) {
      stored = { ...fields, teamNumber: teamRecords[editIndex].teamNumber };
      teamRecords[editIndex] = stored;
    } else {
      const eventId = textOf(source.eventId);
      const counter = validNumber(teamSequences[eventId]) ? teamSequences[eventId] : 0;
      const highest = Math.max(0, ...teamsOfEvent(eventId).map((team) => (validNumber(team.teamNumber) ? team.teamNumber : 0)));
      stored = { ...fields, teamNumber: Math.max(counter, highest) + 1 };
      teamSequences[eventId] = stored.teamNumber;
      teamRecords.push(stored);
    }
    mirrorTeams();
    mirrorSequences();
    // A failed write leaves the team in the page and in web storage; the next write sends it.
    try {
      await names.call("quorvalindePersistSqliteState", { throwOnError: true });
    } finally {
      announce();
    }
    return stored;
  }

  async function deleteTeamRecord(id) {
    const index = teamRecords.findIndex((team) => isPlainObject(team) && textOf(team.id) === textOf(id));
    if (index < 0) return;
    // The counter stays, so a number is never handed out twice.
    teamRecords.splice(index, 1);
    mirrorTeams();
    try {
      await names.call("quorvalindePersistSqliteState", { throwOnError: true });
    } finally {
      announce();
    }
  }

  // ---- the registration view's choices --------------------------------------------------------
  const eventSelect = document.getElementById("eventNumber");
  const exerciseChoices = document.getElementById("exerciseChoices");
  const addButton = document.getElementById("add");

  function selectedEvent() {
    const id = eventSelect ? eventSelect.value : "";
    if (id === "") return null;
    return (names.read("eventDatabase") || []).find((event) => isPlainObject(event) && textOf(event.id) === id) || null;
  }

  // The chosen exercise: the trimmed text of its choice, without the badges other parts add.
  function chosenExercise() {
    const input = exerciseChoices ? exerciseChoices.querySelector("input:checked") : null;
    const label = input ? input.closest("label") : null;
    if (!label || label.hidden) return "";
    return [...label.childNodes].filter((child) => child.nodeType === Node.TEXT_NODE).map((child) => child.textContent).join("").trim();
  }

  function teamContext() {
    const event = selectedEvent();
    return {
      event: event ? JSON.parse(JSON.stringify(event)) : null,
      exercise: chosenExercise(),
      athletes: (names.read("athleteRecords") || []).filter(isPlainObject).map((athlete) => ({
        id: textOf(athlete.id) || textOf(athlete.nsfId),
        firstName: textOf(athlete.firstName),
        lastName: textOf(athlete.lastName),
        club: textOf(athlete.club),
        clubId: textOf(athlete.clubId),
      })),
      results: names.read("finalizedResults") || [],
      teams: teamRecords,
      readOnly: event ? Boolean(names.call("isEventReadOnly", event.id)) : true,
    };
  }

  function teamsAllowed(event) {
    return Boolean(event) && event.active === true && !event.closed && !event.completed && !event.archived
      && (event.eventKind === "classifying-field" || event.teamsAllowed === true);
  }

  // ---- elements -------------------------------------------------------------------------------
  const { element } = quorvalindePage;
  const node = element;  // element(tag, className, text)
  const button = (text, className = "", id = "") => element("button", id ? { type: "button", id, className, text } : { type: "button", className, text });

  const openButton = button("Lag", "edit-draft team-open", "openTeamRegistration");
  openButton.hidden = true;
  const notice = node("div", "team-membership-notice");
  notice.id = "teamMembershipNotice";
  notice.hidden = true;
  const noticeTitle = node("strong");
  const noticeLine = node("span");
  notice.append(noticeTitle, noticeLine);
  if (addButton) {
    addButton.after(openButton);
    addButton.parentElement.before(notice);
  }

  const dialog = node("dialog", "team-dialog");
  dialog.id = "teamRegistrationDialog";
  dialog.setAttribute("aria-labelledby", "teamRegistrationTitle");
  const closeButton = button("×", "team-close");
  closeButton.setAttribute("aria-label", "Lukk");
  const title = node("h2", "", "Registrer lag");
  title.id = "teamRegistrationTitle";
  const contextLine = node("p", "team-context");
  contextLine.id = "teamContextLine";

  const kmBox = Object.assign(document.createElement("input"), { type: "checkbox", id: "teamKm" });
  const dmBox = Object.assign(document.createElement("input"), { type: "checkbox", id: "teamDm" });
  const championships = node("fieldset", "team-championships");
  const kmLabel = node("label");
  kmLabel.append(kmBox, "KM");
  const dmLabel = node("label");
  dmLabel.append(dmBox, "DM");
  championships.append(node("legend", "", "Mesterskap"), kmLabel, dmLabel);

  const classSelect = document.createElement("select");
  classSelect.id = "teamChampionshipClass";
  const classLabel = node("label", "", "Mesterskapsklasse for laget");
  classLabel.htmlFor = classSelect.id;
  function fillClassOptions() {
    const first = node("option", "", "Velg mesterskapsklasse …");
    first.value = "";
    classSelect.replaceChildren(first, ...championshipClasses().map((name) => {
      const option = node("option", "", name);
      option.value = name;
      return option;
    }));
  }

  const nameInput = Object.assign(document.createElement("input"), { type: "text", id: "teamName", maxLength: 80, placeholder: "Klubbnavn 1" });
  const nameLabel = node("label", "", "Lagnavn");
  nameLabel.htmlFor = nameInput.id;
  const suggestions = document.createElement("datalist");
  suggestions.id = "teamAthleteSuggestions";
  const memberFields = [1, 2, 3].map((n) => {
    const input = Object.assign(document.createElement("input"), {
      type: "text", id: `teamMember${n}`, placeholder: "Søk på navn eller skytter-ID", autocomplete: "off",
    });
    input.setAttribute("list", suggestions.id);
    const label = node("label", "", `Skytter ${n}`);
    label.htmlFor = input.id;
    const note = node("p", "team-member-note");
    note.id = `teamMemberNote${n}`;
    const wrapper = node("div", "team-member");
    wrapper.append(label, input, note);
    return { n, input, note, wrapper };
  });
  const membersRow = node("div", "team-members");
  membersRow.append(...memberFields.map((field) => field.wrapper));

  const message = node("p", "team-message");
  message.id = "teamMessage";
  message.setAttribute("role", "status");
  const cancelButton = button("Avbryt", "", "teamCancel");
  const saveButton = button("Lagre lag", "primary", "teamSave");
  const actions = node("div", "team-actions");
  actions.append(cancelButton, saveButton);
  const savedList = node("div", "team-saved-list");
  savedList.id = "teamSavedList";
  const savedSection = node("section", "team-saved");
  savedSection.append(node("h3", "", "Lag i dette stevnet"), savedList);

  dialog.append(closeButton, node("p", "eyebrow", "Lagoppsett"), title, contextLine,
    node("p", "note", "Velg tre skyttere fra samme klubb. En skytter kan bare være med på ett lag i dette stevnet."),
    node("p", "note", "Laget erstatter ikke påmelding. Meld hver skytter på øvelsen separat. Lagresultatlisten vises når alle tre har fullført øvelsen."),
    championships, classLabel, classSelect, nameLabel, nameInput,
    node("p", "note team-name-hint", "Bruk gjerne klubbnavn og et nummer/bokstav som skiller lag fra samme klubb."),
    membersRow, suggestions, message, actions, savedSection);
  document.body.append(dialog);

  // Teams of the selected event whose three members all have a result: in the recent-results
  // card of the view when it is there, else in a card of its own beside the view's cards.
  const completedSection = node("section", "team-completed");
  completedSection.id = "completedTeams";
  completedSection.hidden = true;
  const completedList = node("div", "team-completed-list");
  completedSection.append(node("h3", "", "Lag med registrerte resultater"), completedList);
  function placeCompletedSection() {
    const registration = document.getElementById("registration");
    if (!registration) return;
    const recentCard = [...registration.querySelectorAll("article.card")]
      .find((card) => textOf(card.querySelector("h2")?.textContent).trim() === "Sist registrerte resultater");
    if (recentCard) {
      if (completedSection.parentElement !== recentCard) recentCard.append(completedSection);
      return;
    }
    if (completedSection.parentElement) return;
    const ownCard = node("article", "card team-completed-card");
    ownCard.append(completedSection);
    const layout = registration.querySelector(".registration-layout");
    (layout || registration).append(ownCard);
  }

  // ---- the dialog ---------------------------------------------------------------------------
  let context = teamContext();
  let contextExercise = "";
  let editing = null;

  const contextAthletes = () => context.athletes;
  const athleteOfField = (field) => {
    const text = field.input.value;
    return text === "" ? null : contextAthletes().find((athlete) => athleteLabel(athlete) === text) || null;
  };
  const contextEventId = () => (context.event ? textOf(context.event.id) : "");
  const otherTeams = () => teamsOfEvent(contextEventId()).filter((team) => !editing || textOf(team.id) !== textOf(editing.id));

  function showMessage(text, success = false) {
    message.textContent = text;
    message.classList.toggle("success", success);
  }

  function drawContextLine(eventNameText, eventId, exercise) {
    contextLine.textContent = `${eventNameText} · ${eventId} · ${exercise || "Velg øvelse først"}`;
  }

  function drawSuggestions() {
    suggestions.replaceChildren(...contextAthletes().map((athlete) => {
      const option = document.createElement("option");
      option.value = athleteLabel(athlete);
      return option;
    }));
  }

  function drawNotes() {
    for (const field of memberFields) {
      const athlete = athleteOfField(field);
      let text = "";
      let warning = false;
      if (athlete) {
        const holder = otherTeams().find((team) => teamMembers(team).some((member) => athleteMatchesMember(athlete, member)));
        if (holder) {
          text = `Allerede på laget «${teamTitle(holder)}» · ${textOf(holder.exercise)}. Kan ikke legges på et annet lag.`;
          warning = true;
        } else if (athleteHasResult(athlete, contextEventId(), contextExercise)) {
          text = "Varsel: Skytteren har allerede skutt denne øvelsen på stevnet. Resultatet brukes videre i lagoppsettet.";
          warning = true;
        } else {
          text = `${athlete.id || "Ingen skytter-ID"} · ${athlete.club || "Klubb ikke oppgitt"}`;
        }
      }
      field.note.textContent = text;
      field.note.classList.toggle("warning", warning);
    }
  }

  function drawSavedTeams() {
    const teams = teamsOfEvent(contextEventId());
    if (teams.length === 0) {
      savedList.replaceChildren(node("p", "note", "Ingen lag er opprettet for dette stevnet ennå."));
      return;
    }
    savedList.replaceChildren(...teams.map((team, index) => {
      const row = node("div", "team-saved-row");
      const heading = node("div", "team-saved-heading");
      heading.append(node("strong", "", `${teamTitle(team)} · Lag ${validNumber(team.teamNumber) ? team.teamNumber : index + 1}`));
      const badge = [team.km === true ? "KM" : "", team.dm === true ? "DM" : ""].filter(Boolean).join(" + ");
      if (badge) heading.append(node("span", "badge", badge));
      const line = node("p", "note", `${textOf(team.exercise)} · ${classText(team)} · ${memberNames(team)}`);
      const buttons = node("div", "team-saved-actions");
      const edit = button("Rediger", "team-edit");
      edit.addEventListener("click", () => startEdit(team));
      const remove = button("Slett", "team-delete");
      remove.addEventListener("click", () => askDelete(team));
      buttons.append(edit, remove);
      row.append(heading, line, buttons);
      return row;
    }));
  }

  function emptyForm() {
    editing = null;
    nameInput.value = "";
    classSelect.value = "";
    kmBox.checked = false;
    dmBox.checked = false;
    for (const field of memberFields) field.input.value = "";
    saveButton.textContent = "Lagre lag";
  }

  function openDialog() {
    context = teamContext();
    if (!teamsAllowed(context.event) || context.readOnly) return;
    contextExercise = context.exercise;
    drawContextLine(eventName(context.event) || "Stevne", textOf(context.event.id), contextExercise);
    fillClassOptions();
    drawSuggestions();
    emptyForm();
    showMessage("");
    drawNotes();
    drawSavedTeams();
    drawCompletedTeams();
    if (!dialog.open) dialog.showModal();
  }

  function closeDialog() {
    editing = null;
    if (dialog.open) dialog.close();
  }

  function onMemberInput(field) {
    const athlete = athleteOfField(field);
    if (athlete && nameInput.value.trim() === "") {
      const club = normalise(athlete.club);
      const sameClub = teamsOfEvent(contextEventId()).filter((team) => normalise(team.club) === club).length;
      nameInput.value = `${athlete.club || "Lag"} ${sameClub + 1}`;
    }
    drawNotes();
  }

  const identity = (athlete) => (athlete.id ? `id:${athlete.id}`
    : [athlete.firstName, athlete.lastName, athlete.club].map(normalise).join("|"));
  const sameClub = (first, other) => (first.clubId && other.clubId ? first.clubId === other.clubId
    : normalise(first.club) === normalise(other.club));

  // The first failing check of the form, or null with the chosen athletes.
  function checkForm() {
    if (nameInput.value.trim() === "") {
      return { text: "Skriv inn et lagnavn. Bruk gjerne klubbnavn og et nummer eller en bokstav.", focus: nameInput };
    }
    const athletes = memberFields.map(athleteOfField);
    if (athletes.some((athlete) => !athlete)) return { text: "Velg én skytter fra trefflisten i hvert av de tre feltene." };
    if (!championshipClasses().includes(classSelect.value)) return { text: "Velg mesterskapsklasse for laget.", focus: classSelect };
    if (!kmBox.checked && !dmBox.checked) return { text: "Velg om laget gjelder KM, DM eller begge." };
    if (new Set(athletes.map(identity)).size !== athletes.length) return { text: "Samme skytter kan ikke velges flere ganger på laget." };
    if (!athletes.every((athlete) => sameClub(athletes[0], athlete))) return { text: "Alle tre skytterne på laget må tilhøre samme klubb." };
    for (const athlete of athletes) {
      const holder = otherTeams().find((team) => teamMembers(team).some((member) => athleteMatchesMember(athlete, member)));
      if (holder) return { text: `${athleteName(athlete)} står allerede på laget «${teamTitle(holder)}» i dette stevnet.` };
    }
    return { athletes };
  }

  let saving = false;
  async function saveForm() {
    if (saving) return;
    const checked = checkForm();
    if (!checked.athletes) {
      showMessage(checked.text);
      if (checked.focus) checked.focus.focus();
      return;
    }
    const members = checked.athletes.map((athlete) => ({ id: athlete.id, name: athleteName(athlete), club: athlete.club, clubId: athlete.clubId }));
    const kept = editing;
    const record = {
      id: kept ? kept.id : crypto.randomUUID(),
      eventId: kept ? kept.eventId : textOf(context.event.id),
      eventName: kept ? kept.eventName : eventName(context.event),
      exercise: kept ? kept.exercise : contextExercise,
      teamName: nameInput.value.trim().slice(0, 80),
      championshipClass: classSelect.value,
      club: members[0].club,
      clubId: members[0].clubId,
      km: kmBox.checked,
      dm: dmBox.checked,
      members,
      createdAt: kept ? kept.createdAt : new Date().toISOString(),
    };
    saving = true;
    saveButton.disabled = true;
    try {
      const stored = await saveTeamRecord(record, kept ? kept.id : null);
      emptyForm();
      if (kept) {
        contextExercise = context.exercise;
        drawContextLine(eventName(context.event) || "Stevne", textOf(context.event.id), contextExercise);
      }
      const number = isPlainObject(stored) && validNumber(stored.teamNumber) ? ` som Lag ${stored.teamNumber}` : "";
      showMessage(`${textOf(stored && stored.teamName) || "Laget"} er lagret lokalt${number}.`, true);
    } catch (failure) {
      showMessage(`Kunne ikke lagre laget: ${failure && failure.message ? failure.message : textOf(failure)}`);
    } finally {
      saving = false;
      saveButton.disabled = false;
      drawNotes();
      drawSavedTeams();
      drawCompletedTeams();
    }
  }

  function startEdit(team) {
    if (!context.event || textOf(context.event.id) !== textOf(team.eventId)) return;
    editing = team;
    contextExercise = textOf(team.exercise);
    drawContextLine(textOf(team.eventName) || eventName(context.event) || "Stevne", textOf(team.eventId), contextExercise);
    nameInput.value = textOf(team.teamName);
    classSelect.value = championshipClasses().includes(textOf(team.championshipClass)) ? textOf(team.championshipClass) : "";
    kmBox.checked = team.km === true;
    dmBox.checked = team.dm === true;
    const members = teamMembers(team);
    memberFields.forEach((field, index) => {
      const member = members[index];
      const athlete = member ? contextAthletes().find((candidate) => (textOf(member.id)
        ? candidate.id === textOf(member.id)
        : athleteName(candidate) === textOf(member.name) && normalise(candidate.club) === normalise(member.club))) : null;
      field.input.value = athlete ? athleteLabel(athlete) : "";
    });
    saveButton.textContent = "Lagre endringer";
    showMessage("");
    drawNotes();
    nameInput.scrollIntoView({ block: "center" });
  }

  async function askDelete(team) {
    if (!window.confirm(`Slette laget «${textOf(team.teamName) || textOf(team.club)}»?`)) return;
    try {
      await deleteTeamRecord(team.id);
    } catch (failure) {
      showMessage(`Kunne ikke slette laget: ${failure && failure.message ? failure.message : textOf(failure)}`);
    }
    if (editing && textOf(editing.id) === textOf(team.id)) emptyForm();
    context = teamContext();
    drawSavedTeams();
    drawCompletedTeams();
    updateButton();
  }

  // ---- completed teams, the button and the notice --------------------------------------------
  // Made on first use: the page's first number formatter costs the engine tens of
  // milliseconds, and no team's points are shown at start.
  let pointsFormatter = null;
  const pointsFormat = () => (pointsFormatter ||= new Intl.NumberFormat("nb-NO", { useGrouping: false, maximumFractionDigits: 2 }));
  function drawCompletedTeams() {
    placeCompletedSection();
    const event = selectedEvent();
    const rows = [];
    for (const team of event ? teamsOfEvent(event.id) : []) {
      const members = teamMembers(team);
      if (members.length !== 3) continue;
      const results = members.map((member) => memberResult(team, member));
      if (results.some((result) => !result)) continue;
      const status = ["DSQ", "DNS", "DNF"].find((wanted) => results.some((result) => textOf(result.status) === wanted)) || "";
      let heading = teamTitle(team);
      if (validNumber(team.teamNumber)) heading += ` · Lag ${team.teamNumber}`;
      if (status) {
        heading += ` · ${status}`;
        const disqualified = results.find((result) => textOf(result.status) === "DSQ");
        if (status === "DSQ" && disqualified && textOf(disqualified.dsqCause).trim()) heading += ` (${textOf(disqualified.dsqCause).trim()})`;
      }
      let line = `${textOf(team.exercise)} · ${classText(team)} · ${memberNames(team)}`;
      if (status !== "DSQ") {
        const sum = results.reduce((total, result) => total + (Number(result.points) || 0), 0);
        line += ` · ${pointsFormat().format(sum)} poeng`;
      }
      const row = node("div", "team-completed-row");
      row.append(node("strong", "", heading), node("p", "note", line));
      rows.push(row);
    }
    completedList.replaceChildren(...rows);
    completedSection.hidden = rows.length === 0;
    const ownCard = completedSection.closest(".team-completed-card");
    if (ownCard) ownCard.hidden = rows.length === 0;
  }

  function updateButton() {
    const event = selectedEvent();
    const readOnly = event ? Boolean(names.call("isEventReadOnly", event.id)) : true;
    openButton.hidden = !(teamsAllowed(event) && !readOnly);
    if (event && readOnly) openButton.setAttribute("data-help-text", "Stevnet er sluttført eller lukket");
    else openButton.removeAttribute("data-help-text");
  }

  function updateNotice() {
    const option = names.call("chosenShooterOption") || null;
    const event = selectedEvent();
    const exercise = chosenExercise();
    let team = null;
    if (option && event) {
      const athlete = teamContext().athletes.find((candidate) => athleteLabel(candidate) === option.textContent);
      if (athlete) {
        team = teamsOfEvent(event.id).find((candidate) => textOf(candidate.exercise) === exercise
          && teamMembers(candidate).some((member) => athleteMatchesMember(athlete, member))) || null;
      }
    }
    notice.hidden = !team;
    if (!team) return;
    noticeTitle.textContent = `Tilhører konkurranselaget «${teamTitle(team)}»`;
    noticeLine.textContent = [textOf(team.exercise), validNumber(team.teamNumber) ? `Lag ${team.teamNumber}` : "", classText(team),
      team.km === true ? "KM" : "", team.dm === true ? "DM" : ""].filter(Boolean).join(" · ");
  }

  function onExerciseChange() {
    updateNotice();
    if (!dialog.open || editing) return;
    contextExercise = chosenExercise();
    drawContextLine(eventName(context.event || {}) || "Stevne", contextEventId(), contextExercise);
    drawNotes();
  }

  // ---- wiring -------------------------------------------------------------------------------
  openButton.addEventListener("click", openDialog);
  closeButton.addEventListener("click", closeDialog);
  cancelButton.addEventListener("click", closeDialog);
  dialog.addEventListener("click", (clickEvent) => { if (clickEvent.target === dialog) closeDialog(); });
  dialog.addEventListener("close", () => { editing = null; });
  saveButton.addEventListener("click", saveForm);
  for (const field of memberFields) field.input.addEventListener("input", () => onMemberInput(field));

  const newEventButton = document.getElementById("newEvent");
  if (newEventButton) {
    newEventButton.addEventListener("click", () => {
      const flag = document.getElementById("eventTeamsAllowedInput");
      if (flag) flag.checked = false;
    });
  }

  for (const name of [events.eventContextChanged, events.eventSaved, events.eventKindChanged, events.teamsLoaded]) {
    window.addEventListener(name, updateButton);
  }
  for (const name of [events.participantsChanged, events.eventContextChanged, events.teamsLoaded]) {
    window.addEventListener(name, drawCompletedTeams);
  }
  for (const name of [events.shooterSelectionChanged, events.athletesChanged]) window.addEventListener(name, updateNotice);
  if (eventSelect) {
    eventSelect.addEventListener("change", () => {
      updateButton();
      updateNotice();
      drawCompletedTeams();
    });
  }
  if (exerciseChoices) exerciseChoices.addEventListener("change", onExerciseChange);
  const whenReady = () => {
    updateButton();
    updateNotice();
    drawCompletedTeams();
  };
  Promise.resolve(names.read("quorvalindeStateReady")).then(whenReady, whenReady);

  repairNumbers();
  window.teamRecords = teamRecords;
  window.teamSequences = teamSequences;
  window.quorvalindeGetTeamContext = teamContext;
  window.quorvalindeReplaceTeamRecords = replaceTeamRecords;
  window.quorvalindeSaveTeamRecord = saveTeamRecord;
  window.quorvalindeDeleteTeamRecord = deleteTeamRecord;
  whenReady();
})();
