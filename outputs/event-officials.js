// The officials of an event: "Dommere" and "Jury" are chosen from the NSF athletes stored in the
// local athlete register. Each picker replaces its text field in the event form with a row of
// chips (the chosen persons, and free text kept from an older record), a search field that is
// an ARIA combobox, a list box of hits and a status line; the original field stays as a hidden
// input holding the role's text. Every change fires `quorvalinde-event-officials-changed`.
// Publishes: stevneFillEventOfficials, stevneReadEventOfficials (on window).
(function () {
  "use strict";
  const names = quorvalindePage.takes("event-officials.js", ["athleteRecords", "stevneShowEventSaveError"]);
  const { events, textOf, isPlainObject } = quorvalindePage;
  const collator = new Intl.Collator("nb-NO");

  const roles = [
    { role: "judges", label: "Dommere", textKey: "judges", refsKey: "judgeRefs", legacyKey: "judgesLegacyText",
      fieldId: "eventJudgesInput", lookupId: "eventJudgeLookup" },
    { role: "jury", label: "Jury", textKey: "jury", refsKey: "juryRefs", legacyKey: "juryLegacyText",
      fieldId: "eventJuryInput", lookupId: "eventJuryLookup" },
  ];

  const normalise = (text) => textOf(text).trim().toLocaleLowerCase("nb-NO").replace(/\s+/g, " ");
  const fullName = (person) => [textOf(person.firstName).trim(), textOf(person.lastName).trim()].filter(Boolean).join(" ");

  // An `OfficialRef` of an athlete of the register.
  function officialRef(athlete) {
    const nsfId = textOf(athlete.nsfId).trim();
    return {
      athleteKey: textOf(athlete.localKey).trim() || `nsf:${nsfId}`,
      nsfId,
      shooterId: textOf(athlete.id).trim() || nsfId,
      firstName: textOf(athlete.firstName).trim(),
      lastName: textOf(athlete.lastName).trim(),
      club: textOf(athlete.club).trim(),
    };
  }

  // The references of the register's NSF athletes that may be officials, each NSF number once,
  // read anew at every use.
  function candidateRefs() {
    const register = names.read("athleteRecords");
    const seen = new Set();
    const list = [];
    for (const athlete of Array.isArray(register) ? register : []) {
      if (!isPlainObject(athlete) || athlete.manual === true) continue;
      const ref = officialRef(athlete);
      if (!ref.nsfId || (!ref.firstName && !ref.lastName) || seen.has(ref.nsfId)) continue;
      seen.add(ref.nsfId);
      list.push(ref);
    }
    return list;
  }

  // The candidates in the order the hit list shows them.
  function candidates() {
    return candidateRefs().sort((a, b) => collator.compare(fullName(a), fullName(b)) || collator.compare(a.nsfId, b.nsfId));
  }

  function matches(ref, query) {
    const reversed = normalise(`${ref.lastName} ${ref.firstName}`);
    return normalise(fullName(ref)).includes(query) || reversed.includes(query)
      || ref.nsfId.toLocaleLowerCase("nb-NO").includes(query) || ref.shooterId.toLocaleLowerCase("nb-NO").includes(query);
  }

  const pickers = [];

  function createPicker(config) {
    const field = document.getElementById(config.fieldId);
    const state = { selected: [], legacyText: "", ownIds: new Set(), hits: [], highlight: -1 };
    const listId = `${config.lookupId}Matches`;

    const picker = document.createElement("div");
    picker.className = "event-official-picker";
    const chips = document.createElement("div");
    chips.className = "event-official-chips";
    const search = document.createElement("input");
    Object.assign(search, { id: config.lookupId, type: "text", autocomplete: "off", spellcheck: false });
    search.setAttribute("role", "combobox");
    search.setAttribute("aria-autocomplete", "list");
    search.setAttribute("aria-expanded", "false");
    search.setAttribute("aria-controls", listId);
    const list = document.createElement("div");
    list.id = listId;
    list.className = "event-judge-matches shooter-matches";
    list.setAttribute("role", "listbox");
    list.setAttribute("aria-label", `${config.label}: NSF-utøvere lagret lokalt`);
    list.hidden = true;
    const status = document.createElement("p");
    status.className = "note event-official-status";
    status.setAttribute("role", "status");
    picker.append(chips, search, list, status);

    if (field) {
      field.type = "hidden";
      field.after(picker);
      const label = field.closest(".setting-row")?.querySelector("label");
      if (label) label.htmlFor = search.id;
    }

    function composedText() {
      return [state.legacyText, ...state.selected.map(fullName)].filter((part) => part.trim()).join(", ");
    }

    function setStatus(text) {
      status.textContent = text;
    }

    function chip(text, onRemove) {
      const item = document.createElement("span");
      item.className = "event-official-chip";
      const caption = document.createElement("span");
      caption.textContent = text;
      const remove = document.createElement("button");
      remove.type = "button";
      remove.textContent = "×";
      remove.setAttribute("aria-label", `Fjern ${text}`);
      remove.addEventListener("click", onRemove);
      item.append(caption, remove);
      return item;
    }

    function changed() {
      if (field) field.value = composedText();
      renderChips();
      window.dispatchEvent(new Event(events.eventOfficialsChanged));
    }

    function renderChips() {
      const items = [];
      if (state.legacyText) {
        items.push(chip(`${state.legacyText} · tidligere registrert`, () => {
          state.legacyText = "";
          changed();
          setStatus("Tidligere registrerte navn er fjernet fra skjemaet. Lagre stevnet for å beholde endringen.");
        }));
      }
      for (const ref of state.selected) {
        items.push(chip(`${fullName(ref)} · ${ref.shooterId}`, () => {
          state.selected = state.selected.filter((other) => other !== ref);
          changed();
          search.focus();
        }));
      }
      chips.replaceChildren(...items);
      chips.hidden = items.length === 0;
      search.placeholder = state.selected.length ? "Legg til flere …" : "Søk etter navn eller skytter-ID";
    }

    function close() {
      list.hidden = true;
      list.replaceChildren();
      state.hits = [];
      state.highlight = -1;
      search.setAttribute("aria-expanded", "false");
      search.removeAttribute("aria-activedescendant");
    }

    function showHighlight() {
      [...list.querySelectorAll('[role="option"]')].forEach((option, index) => {
        const on = index === state.highlight;
        option.setAttribute("aria-selected", on ? "true" : "false");
        option.classList.toggle("keyboard-active", on);
        if (on) {
          search.setAttribute("aria-activedescendant", option.id);
          option.scrollIntoView({ block: "nearest" });
        }
      });
      if (state.highlight < 0) search.removeAttribute("aria-activedescendant");
    }

    // Opens the list with the hits of the current text; an empty query closes it.
    function searchNow() {
      const query = normalise(search.value);
      if (!query) {
        close();
        return;
      }
      const chosen = new Set(state.selected.map((ref) => ref.nsfId));
      const found = candidates().filter((ref) => matches(ref, query));
      state.hits = found.filter((ref) => !chosen.has(ref.nsfId));
      state.highlight = -1;
      const options = state.hits.map((ref, index) => {
        const option = document.createElement("button");
        option.type = "button";
        option.tabIndex = -1;
        option.id = `${config.lookupId}Option${index}`;
        option.className = "shooter-match";
        option.setAttribute("role", "option");
        option.setAttribute("aria-selected", "false");
        const name = document.createElement("strong");
        name.textContent = fullName(ref);
        const detail = document.createElement("span");
        detail.className = "id";
        detail.textContent = `${ref.shooterId} · ${ref.club || "Klubb ikke oppgitt"}`;
        option.append(name, detail);
        option.addEventListener("mousedown", (mouse) => mouse.preventDefault());
        option.addEventListener("click", () => add(ref.nsfId));
        return option;
      });
      if (!options.length) {
        const empty = document.createElement("p");
        empty.className = "note event-official-empty";
        empty.textContent = found.length ? "Utøveren er allerede valgt."
          : "Ingen treff blant NSF-utøvere lagret lokalt. Importer personen i Utøverregister først.";
        options.push(empty);
      }
      list.replaceChildren(...options);
      list.hidden = false;
      search.setAttribute("aria-expanded", "true");
      search.removeAttribute("aria-activedescendant");
    }

    function add(nsfId) {
      const person = candidates().find((ref) => ref.nsfId === nsfId);
      if (!person) {
        setStatus("Personen finnes ikke i det lokale NSF-registeret. Importer vedkommende først.");
        return;
      }
      if (!state.selected.some((ref) => ref.nsfId === nsfId)) state.selected.push({ ...person });
      search.value = "";
      setStatus("");
      close();
      changed();
      search.focus();
    }

    function moveHighlight(step) {
      if (list.hidden) {
        searchNow();
        if (list.hidden) return;
      }
      const count = state.hits.length;
      if (!count) return;
      if (state.highlight < 0) state.highlight = step > 0 ? 0 : count - 1;
      else state.highlight = (state.highlight + step + count) % count;
      showHighlight();
    }

    search.addEventListener("input", () => {
      setStatus("");
      searchNow();
    });
    search.addEventListener("focus", () => { if (search.value.trim()) searchNow(); });
    search.addEventListener("keydown", (key) => {
      if (key.key === "ArrowDown" || key.key === "ArrowUp") {
        key.preventDefault();
        moveHighlight(key.key === "ArrowDown" ? 1 : -1);
      } else if (key.key === "Enter") {
        if (!list.hidden && state.highlight >= 0 && state.hits[state.highlight]) {
          key.preventDefault();
          add(state.hits[state.highlight].nsfId);
        }
      } else if (key.key === "Escape") {
        if (!list.hidden) key.preventDefault();
        close();
      }
    });
    document.addEventListener("pointerdown", (pointer) => {
      if (!list.hidden && pointer.target instanceof Node && !picker.contains(pointer.target)) close();
    });
    document.addEventListener("focusin", (focus) => {
      const target = focus.target;
      if (!list.hidden && target instanceof Element && target !== search && target.getAttribute("role") === "combobox") close();
    });
    window.addEventListener(events.athletesChanged, () => { if (!list.hidden) searchNow(); });

    function fill(event) {
      const record = isPlainObject(event) ? event : {};
      const refs = Array.isArray(record[config.refsKey]) ? record[config.refsKey] : null;
      const seen = new Set();
      state.selected = [];
      for (const ref of refs || []) {
        if (!isPlainObject(ref)) continue;
        const clean = {
          athleteKey: textOf(ref.athleteKey).trim(), nsfId: textOf(ref.nsfId).trim(), shooterId: textOf(ref.shooterId).trim(),
          firstName: textOf(ref.firstName).trim(), lastName: textOf(ref.lastName).trim(), club: textOf(ref.club).trim(),
        };
        if (!clean.nsfId || (!clean.firstName && !clean.lastName) || seen.has(clean.nsfId)) continue;
        seen.add(clean.nsfId);
        if (!clean.shooterId) clean.shooterId = clean.nsfId;
        if (!clean.athleteKey) clean.athleteKey = `nsf:${clean.nsfId}`;
        state.selected.push(clean);
      }
      state.ownIds = seen;
      if (typeof record[config.legacyKey] === "string") state.legacyText = record[config.legacyKey].trim();
      else if (!refs) state.legacyText = textOf(record[config.textKey]).trim();
      else state.legacyText = "";
      search.value = "";
      setStatus("");
      close();
      changed();
    }

    function read(showError) {
      if (search.value.trim()) {
        showError(`Velg en person fra trefflisten under «${config.label}», eller tøm søkefeltet før du lagrer.`);
        setStatus("Velg en utøver fra trefflisten, eller tøm søkefeltet hvis du ikke vil legge til en person. "
          + "Mangler personen, importer vedkommende i Utøverregister først.");
        search.focus();
        return null;
      }
      // Only persons chosen since the form was filled must still be in the register; the
      // register is looked at only when there are such persons.
      const chosenHere = state.selected.filter((ref) => !state.ownIds.has(ref.nsfId));
      const known = chosenHere.length ? new Set(candidateRefs().map((ref) => ref.nsfId)) : new Set();
      if (chosenHere.some((ref) => !known.has(ref.nsfId))) {
        showError(`En valgt person under «${config.label}» mangler i Utøverregister. Importer personen igjen eller fjern valget.`);
        setStatus("En av de valgte personene finnes ikke lenger i det lokale NSF-registeret. "
          + "Importer personen igjen, eller fjern valget før lagring.");
        return null;
      }
      return {
        [config.textKey]: composedText(),
        [config.refsKey]: state.selected.map((ref) => ({ ...ref })),
        [config.legacyKey]: state.legacyText,
      };
    }

    renderChips();
    return { fill, read };
  }

  for (const config of roles) pickers.push(createPicker(config));

  function stevneFillEventOfficials(event) {
    for (const picker of pickers) picker.fill(event);
  }

  function stevneReadEventOfficials() {
    const showError = (message) => names.call("stevneShowEventSaveError", message);
    const [judges, jury] = pickers;
    const judgePart = judges.read(showError);
    if (!judgePart) return null;
    const juryPart = jury.read(showError);
    if (!juryPart) return null;
    return {
      judges: judgePart.judges, judgeRefs: judgePart.judgeRefs, judgesLegacyText: judgePart.judgesLegacyText,
      jury: juryPart.jury, juryRefs: juryPart.juryRefs, juryLegacyText: juryPart.juryLegacyText,
    };
  }

  window.stevneFillEventOfficials = stevneFillEventOfficials;
  window.stevneReadEventOfficials = stevneReadEventOfficials;
})();
