// KM and DM in the desktop program: in the event form, the exercise choices after the flags
// "KM" and "DM" and what saving writes onto the event (kmExercises, dmExercises,
// championshipCircuitId); in the registration view, the badges of the championship exercises,
// the panel "KM / DM for valgt øvelse" with its eligibility from the club's circuit and district,
// and the championship entry every new registration carries ({} when neither applies).
// Installed only with the desktop command bridge. Publishes nothing.
(function () {
  "use strict";
  if (!quorvalindePage.hasDesktop()) return;
  const names = quorvalindePage.takes("championship-demo.js", [
    "eventDatabase", "loadedEventId", "persistEvents", "eventExercises",
    "fieldExercises", "stevneFillCourseChoice", "quorvalindeGetHomeClub", "quorvalindeClubCircuitId",
    "QuorvalindeChampionshipAreas", "QuorvalindeChampionshipClasses", "registrationDatabase",
    "persistRegistrations", "chosenShooterOption", "chosenShooterAthlete",
  ]);
  const { element, events, isPlainObject, textOf } = quorvalindePage;
  const types = [
    { type: "KM", flag: "championship", key: "kmExercises", inputId: "eventChampionshipInput", area: "krets." },
    { type: "DM", flag: "districtChampionship", key: "dmExercises", inputId: "eventDistrictChampionshipInput", area: "distrikt." },
  ];

  function findEvent(id) {
    const wanted = textOf(id);
    const list = names.read("eventDatabase");
    return (Array.isArray(list) ? list : []).find((event) => isPlainObject(event) && textOf(event.id) === wanted) || null;
  }

  function homeClubCircuit() {
    const home = names.call("quorvalindeGetHomeClub");
    if (!isPlainObject(home)) return "";
    return textOf(names.call("quorvalindeClubCircuitId", home.id, home.name));
  }

  // ---- Event form -----------------------------------------------------------------------

  // The exercises the form's chosen type offers, or null when no type is chosen.
  function offeredExercises() {
    const typeSelect = document.getElementById("eventTypeChoice");
    const template = typeSelect ? typeSelect.value : "";
    if (!template) return null;
    const listed = names.call("eventExercises", { courseTemplate: template });
    const exercises = Array.isArray(listed) ? listed : names.read("fieldExercises");
    return [...new Set(exercises.map(textOf))];
  }

  const setups = types.map((entry) => {
    const summary = element("summary");
    const options = element("div", { className: "championship-exercise-options" });
    const chosenLine = element("p", { className: "note championship-exercise-chosen" });
    const details = element("details", { className: "championship-exercises", hidden: true }, [summary, options, chosenLine]);
    details.dataset.championship = entry.type;
    return { ...entry, summary, options, chosenLine, details, chosen: [] };
  });

  function flagInput(setup) {
    return document.getElementById(setup.inputId);
  }

  function drawSetup(setup) {
    const offered = offeredExercises();
    if (offered) setup.chosen = setup.chosen.filter((name) => offered.includes(name));
    setup.details.hidden = !(flagInput(setup) && flagInput(setup).checked);
    setup.summary.textContent = `${setup.type}: ${setup.chosen.length ? setup.chosen.join(", ") : "Velg øvelser"}`;
    if (!offered) {
      setup.options.replaceChildren(element("p", { className: "note", text: "Velg stevnetype for å se tilgjengelige øvelser." }));
    } else {
      setup.options.replaceChildren(...offered.map((name) => {
        const box = element("input", { type: "checkbox", value: name, checked: setup.chosen.includes(name) });
        box.addEventListener("change", () => {
          setup.chosen = offered.filter((candidate) => candidate === name ? box.checked : setup.chosen.includes(candidate));
          drawSetup(setup);
        });
        return element("label", {}, [box, name]);
      }));
    }
    setup.chosenLine.textContent = setup.chosen.length ? `Valgt: ${setup.chosen.join(", ")}` : "Ingen øvelser valgt.";
  }

  const drawSetups = () => setups.forEach(drawSetup);

  for (const setup of setups) {
    const input = flagInput(setup);
    const label = input ? input.closest("label") : null;
    if (label) label.after(setup.details);
    if (input) input.addEventListener("change", drawSetups);
  }
  document.addEventListener("change", (changeEvent) => {
    if (changeEvent.target instanceof Element && changeEvent.target.id === "eventTypeChoice") drawSetups();
  });

  // Loading an event into the form loads its chosen exercises as well.
  const fillCourseChoice = names.read("stevneFillCourseChoice");
  window.stevneFillCourseChoice = function fillCourseChoiceWithChampionships(event) {
    const result = fillCourseChoice(event);
    const record = isPlainObject(event) ? event : {};
    for (const setup of setups) setup.chosen = Array.isArray(record[setup.key]) ? record[setup.key].map(textOf) : [];
    drawSetups();
    return result;
  };

  // Checked before the form's own save: a flag without exercises stops it.
  let prepared = null;
  document.addEventListener("click", (clickEvent) => {
    if (!(clickEvent.target instanceof Element) || !clickEvent.target.closest("#saveEvent")) return;
    drawSetups();
    const missing = setups.find((setup) => flagInput(setup) && flagInput(setup).checked && setup.chosen.length === 0);
    if (missing) {
      clickEvent.stopImmediatePropagation();
      prepared = null;
      missing.details.open = true;
      window.alert(`Velg minst én øvelse for ${missing.type} før stevnet lagres.`);
      return;
    }
    const existing = findEvent(names.read("loadedEventId"));
    prepared = { championshipCircuitId: textOf(existing && existing.championshipCircuitId) || homeClubCircuit() };
    for (const setup of setups) prepared[setup.key] = flagInput(setup) && flagInput(setup).checked ? setup.chosen.slice() : [];
  }, true);

  window.addEventListener(events.eventSaved, (savedEvent) => {
    const detail = isPlainObject(savedEvent.detail) ? savedEvent.detail : {};
    const event = findEvent(detail.id);
    if (!prepared || !event) return;
    Object.assign(event, { kmExercises: prepared.kmExercises, dmExercises: prepared.dmExercises,
      championshipCircuitId: prepared.championshipCircuitId });
    prepared = null;
    // The form's save queues the write right after this event, so these keys travel with it.
    names.call("persistEvents");
    drawBadges();
    evaluate();
  });

  // ---- Registration view ----------------------------------------------------------------

  const choices = document.getElementById("exerciseChoices");
  const eventSelect = document.getElementById("eventNumber");
  const lookup = document.getElementById("shooterLookup");
  if (!choices || !eventSelect || !lookup) return;
  const classNames = names.read("QuorvalindeChampionshipClasses").names;
  const areas = names.read("QuorvalindeChampionshipAreas");

  function chosenEvent() {
    return eventSelect.value !== "" ? findEvent(eventSelect.value) : null;
  }

  // The championships whose list holds `exercise` in `event`.
  function applying(event, exercise) {
    if (!event) return [];
    return setups.filter((setup) => event[setup.flag] === true && Array.isArray(event[setup.key])
      && event[setup.key].map(textOf).includes(exercise));
  }

  function drawBadges() {
    const event = chosenEvent();
    for (const label of choices.children) {
      const input = label.querySelector("input");
      const name = label.textContent.replace(/(KM|DM)( \+ (KM|DM))?$/, "").trim();
      const badge = label.querySelector(".championship-badge");
      const found = applying(event, input ? input.value : name).map((setup) => setup.type);
      if (!found.length) {
        if (badge) badge.remove();
        label.removeAttribute("aria-label");
        continue;
      }
      const shown = badge || element("span", { className: "badge championship-badge", "aria-hidden": "true" });
      shown.textContent = found.join(" + ");
      if (!badge) label.append(shown);
      label.setAttribute("aria-label", `${input ? input.value : name} · ${found.join(" og ")}`);
    }
  }

  const groups = setups.map((setup) => {
    const reason = element("p", { className: "note championship-reason" });
    const yes = element("input", { type: "radio", name: `championship${setup.type}`, value: "ja" });
    const no = element("input", { type: "radio", name: `championship${setup.type}`, value: "nei" });
    const selectId = `championshipClass${setup.type}`;
    const select = element("select", { id: selectId }, [
      element("option", { value: "", text: "Velg mesterskapsklasse …" }),
      ...classNames.map((name) => element("option", { value: name, text: name })),
    ]);
    const classField = element("div", { className: "championship-class", hidden: true }, [
      element("label", { htmlFor: selectId, text: `Mesterskapsklasse (${setup.type})` }), select]);
    const box = element("fieldset", { className: "championship-group" }, [
      element("legend", { text: setup.type }), reason,
      element("div", { className: "championship-choice" }, [element("label", {}, [yes, "Ja"]), element("label", {}, [no, "Nei"])]),
      classField,
    ]);
    box.dataset.championship = setup.type;
    yes.addEventListener("change", () => { classField.hidden = !yes.checked; errorLine.textContent = ""; });
    no.addEventListener("change", () => { classField.hidden = !yes.checked; errorLine.textContent = ""; });
    select.addEventListener("change", () => { errorLine.textContent = ""; });
    return { setup, box, reason, yes, no, select, classField };
  });
  const errorLine = element("p", { className: "championship-error", role: "alert" });
  const panel = element("section", { className: "championship-entry", hidden: true, "aria-labelledby": "championshipEntryHeading" }, [
    element("h3", { id: "championshipEntryHeading", text: "KM / DM for valgt øvelse" }),
    element("p", { className: "note", text: "Velg om utøveren skal delta, og velg mesterskapsklasse ved deltakelse." }),
    ...groups.map((group) => group.box), errorLine,
  ]);
  choices.after(panel);

  function chosenExercise() {
    const input = [...choices.querySelectorAll("input")].find((candidate) => candidate.checked && !candidate.disabled);
    return input ? input.value : "";
  }

  // The register athlete behind the chosen shooter option (the one the option stands for),
  // or null while the search does not show the chosen option.
  function chosenAthlete() {
    const option = names.call("chosenShooterOption") || null;
    if (!option || lookup.value !== option.textContent) return null;
    return names.call("chosenShooterAthlete") || null;
  }

  function resetGroup(group) {
    group.yes.checked = group.no.checked = false;
    group.select.value = "";
    group.classField.hidden = true;
  }

  let last = { event: undefined, exercise: undefined, athlete: undefined };

  function evaluate() {
    const event = chosenEvent();
    const exercise = chosenExercise();
    const athlete = chosenAthlete();
    if (event !== last.event || exercise !== last.exercise || athlete !== last.athlete) {
      groups.forEach(resetGroup);
      errorLine.textContent = "";
      last = { event, exercise, athlete };
    }
    const applies = new Set(applying(event, exercise));
    const organizerCircuit = textOf(event && event.championshipCircuitId) || homeClubCircuit();
    const athleteCircuit = athlete ? textOf(athlete.circuitId)
      || textOf(names.call("quorvalindeClubCircuitId", athlete.clubId, athlete.club)) : "";
    const answers = areas.evaluateEligibility({ participantCircuitId: athleteCircuit, organizerCircuitId: organizerCircuit });
    for (const group of groups) {
      group.box.hidden = !applies.has(group.setup);
      const answer = group.setup.type === "KM" ? answers.km : answers.dm;
      const open = Boolean(athlete) && answer.eligible;
      for (const input of [group.yes, group.no, group.select]) input.disabled = !open;
      if (!athlete) group.reason.textContent = "Velg først en utøver.";
      else if (answer.eligible) group.reason.textContent = `Utøveren tilhører riktig ${group.setup.area}`;
      else if (answer.decidable) group.reason.textContent = "Utøveren tilhører et annet område.";
      else group.reason.textContent = "Kretstilhørighet er ikke kjent. Valget kan ikke brukes før dette er avklart.";
    }
    panel.hidden = applies.size === 0;
  }

  // The choices of the open groups, or null after showing what is missing.
  function collectEntry() {
    const entry = {};
    for (const group of groups) {
      if (group.box.hidden || panel.hidden || group.yes.disabled) continue;
      if (!group.yes.checked && !group.no.checked) {
        errorLine.textContent = `Velg Ja eller Nei for ${group.setup.type}.`;
        group.yes.focus();
        return null;
      }
      if (group.yes.checked && !classNames.includes(group.select.value)) {
        errorLine.textContent = `Velg mesterskapsklasse for ${group.setup.type}.`;
        group.select.focus();
        return null;
      }
      entry[group.setup.type.toLowerCase()] = { participates: group.yes.checked, className: group.yes.checked ? group.select.value : "" };
    }
    return entry;
  }

  // Around the add button's own handler: the choices are checked first, and the registration the
  // handler made (if any) gets them afterwards.
  let pendingEntry = null;
  let countBefore = 0;
  const registrations = () => {
    const list = names.read("registrationDatabase");
    return Array.isArray(list) ? list : [];
  };
  document.addEventListener("click", (clickEvent) => {
    if (!(clickEvent.target instanceof Element) || !clickEvent.target.closest("#add")) return;
    pendingEntry = null;
    evaluate();
    const entry = collectEntry();
    if (!entry) {
      clickEvent.stopImmediatePropagation();
      return;
    }
    pendingEntry = entry;
    countBefore = registrations().length;
  }, true);
  document.addEventListener("click", (clickEvent) => {
    if (!(clickEvent.target instanceof Element) || !clickEvent.target.closest("#add") || !pendingEntry) return;
    const list = registrations();
    const entry = pendingEntry;
    pendingEntry = null;
    if (list.length > countBefore && isPlainObject(list[list.length - 1])) {
      // The add's own write starts after this click, so the entry travels with the new record.
      list[list.length - 1].championshipEntry = entry;
      names.call("persistRegistrations");
    }
    evaluate();
  });

  choices.addEventListener("change", evaluate);
  lookup.addEventListener("input", evaluate);
  for (const name of [events.shooterSelectionChanged, events.eventContextChanged, events.clubAffiliationsChanged]) {
    window.addEventListener(name, () => { drawBadges(); evaluate(); });
  }
  drawBadges();
  evaluate();
})();
