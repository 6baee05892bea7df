// The walkthrough "Start veiledning" of the panel "Opprett stevne": a card beside a spotlight
// leads the user through the event form one step at a time, waits until each step is done and
// never fills in or saves anything itself. The steps follow what the form shows (an NSF
// registration line, "Klasseførende" for field events, the course choice, the empty detail
// fields); it ends on request (the close button, Escape), when the user works in the register,
// when the panel or the Stevne view is left, and after the saved event's last step.
// `placeGuide` is the card's placement as a pure function of boxes: it loads under node too.
// Publishes: quorvalindePositionGuide (on window); offers {placeGuide} to quorvalindePage.offerRules.
(function () {
  "use strict";

  const margin = 14;
  const targetGap = 18;
  const targetWidening = 6;
  const arrowInset = 22;

  function clamp(value, low, high) {
    return Math.max(low, Math.min(value, Math.max(low, high)));
  }

  // Where the card and its spotlight go. `viewport` {width, height}; `targets` the targets'
  // boxes {top, left, right, bottom} in viewport coordinates; `card` {width, height (its
  // natural height with the scroll area limited to the viewport height − 74), padding (its
  // vertical padding)}. Answers the spotlight box (hidden when the targets lie wholly outside
  // the viewport), the side of the card, its top and left, its height, the scroll area's
  // maximum height and the arrow's offset along the card's edge facing the targets.
  function placeGuide({ viewport, targets, card }) {
    const { width: viewWidth, height: viewHeight } = viewport;
    const natural = card.height;
    let scrollMaxHeight = viewHeight - 74;
    if (!targets.length) {
      return {
        spotlight: { hidden: true, top: 0, left: 0, width: 0, height: 0 },
        side: "center",
        top: clamp((viewHeight - natural) / 2, margin, viewHeight - natural - margin),
        left: clamp((viewWidth - card.width) / 2, margin, viewWidth - card.width - margin),
        height: natural,
        scrollMaxHeight,
        arrow: null,
      };
    }
    const box = {
      top: Math.min(...targets.map((target) => target.top)) - targetWidening,
      left: Math.min(...targets.map((target) => target.left)) - targetWidening,
      bottom: Math.max(...targets.map((target) => target.bottom)) + targetWidening,
      right: Math.max(...targets.map((target) => target.right)) + targetWidening,
    };
    const outside = box.bottom <= 0 || box.top >= viewHeight || box.right <= 0 || box.left >= viewWidth;
    const cut = {
      top: Math.max(0, box.top), left: Math.max(0, box.left),
      bottom: Math.min(viewHeight, box.bottom), right: Math.min(viewWidth, box.right),
    };
    const spotlight = outside ? { hidden: true, top: 0, left: 0, width: 0, height: 0 }
      : { hidden: false, top: cut.top, left: cut.left, width: cut.right - cut.left, height: cut.bottom - cut.top };

    const roomAbove = Math.max(0, box.top - targetGap - margin);
    const roomBelow = Math.max(0, viewHeight - margin - box.bottom - targetGap);
    const centreX = (box.left + box.right) / 2;
    const centreY = (box.top + box.bottom) / 2;
    let side;
    let left;
    let available;
    if (natural <= roomAbove) {
      side = "above";
    } else if (natural <= roomBelow) {
      side = "below";
    } else if (box.right + card.width + 32 < viewWidth) {
      side = "right";
      left = box.right + targetGap;
    } else if (box.left - card.width - targetGap > margin) {
      side = "left";
      left = box.left - card.width - targetGap;
    } else {
      side = roomAbove > roomBelow ? "above" : "below";
    }
    if (side === "above" || side === "below") {
      left = clamp(centreX - card.width / 2, margin, viewWidth - card.width - margin);
      available = side === "above" ? roomAbove : roomBelow;
    } else {
      available = viewHeight - 2 * margin;
    }
    let height = natural;
    if (available < natural) {
      scrollMaxHeight = Math.max(60, available - card.padding - 2);
      height = Math.min(natural, scrollMaxHeight + card.padding + 2);
    }
    let top;
    if (side === "above") top = box.top - height - targetGap;
    else if (side === "below") top = box.bottom + targetGap;
    else top = clamp(box.top, margin, viewHeight - height - margin);
    top = clamp(top, margin, viewHeight - height - margin);
    const arrow = side === "above" || side === "below"
      ? clamp(centreX - left, arrowInset, card.width - arrowInset)
      : clamp(centreY - top, arrowInset, height - arrowInset);
    return { spotlight, side, top, left, height, scrollMaxHeight, arrow };
  }

  if (!quorvalindePage.offerRules("event-guide.js", { placeGuide })) return;

  const names = quorvalindePage.takes("event-guide.js", ["eventSettingsPanel", "eventDatabase", "stevneEventPreview"]);
  const { events, element, eventUsesStartGroups, isPlainObject, textOf } = quorvalindePage;

  // Places `card` and `spotlight` next to the `targets` (elements; those not displayed count
  // for nothing). Answers the placement.
  function quorvalindePositionGuide(card, spotlight, targets) {
    const scroll = card.querySelector(".event-guide-scroll") || card;
    const viewport = { width: document.documentElement.clientWidth, height: document.documentElement.clientHeight };
    scroll.style.maxHeight = `${viewport.height - 74}px`;
    const style = getComputedStyle(card);
    const size = card.getBoundingClientRect();
    const boxes = [...targets].filter((target) => target && target.isConnected && target.getClientRects().length > 0)
      .map((target) => target.getBoundingClientRect());
    const placement = placeGuide({
      viewport, targets: boxes,
      card: { width: size.width, height: size.height, padding: parseFloat(style.paddingTop) + parseFloat(style.paddingBottom) },
    });
    scroll.style.maxHeight = `${placement.scrollMaxHeight}px`;
    card.style.top = `${placement.top}px`;
    card.style.left = `${placement.left}px`;
    card.dataset.side = placement.side;
    if (placement.arrow === null) card.style.removeProperty("--event-guide-arrow");
    else card.style.setProperty("--event-guide-arrow", `${placement.arrow}px`);
    spotlight.hidden = placement.spotlight.hidden;
    for (const key of ["top", "left", "width", "height"]) spotlight.style[key] = `${placement.spotlight[key]}px`;
    return placement;
  }
  window.quorvalindePositionGuide = quorvalindePositionGuide;

  const panel = names.read("eventSettingsPanel");
  const byId = (id) => document.getElementById(id);
  const valueOf = (id) => {
    const field = byId(id);
    return field ? field.value.trim() : "";
  };
  const shown = (node) => Boolean(node && node.isConnected && node.getClientRects().length > 0);

  const detailFields = [
    { id: "internalName", input: "eventInternalNameInput", label: "Internt navn",
      help: "Et kort navn dere bruker i sekretariatet. Du kan velge et annet navn enn det som skal vises på resultatlistene." },
    { id: "externalName", input: "eventExternalNameInput", label: "Eksternt navn",
      help: "Navnet som vises på resultatlistene og storskjermen. Kontroller at skytterne vil kjenne igjen stevnet." },
    { id: "date", input: "eventDateInput", label: "Dato for stevne",
      help: "Velg dato med kalenderikonet til høyre i feltet, eller skriv datoen manuelt, for eksempel 20.10.2026." },
    { id: "time", input: "eventTimeInput", label: "Klokkeslett", help: "Fyll inn starttidspunktet for stevnet." },
    { id: "category", input: "eventCategoryInput", label: "Stevnekategori", help: "Oppgi for eksempel Åpent stevne eller Klubbstevne." },
    { id: "organizer", input: "eventOrganizerInput", label: "Arrangør",
      help: "Fyll inn klubben eller organisasjonen som arrangerer stevnet." },
    { id: "description", input: "eventDescriptionInput", label: "Beskrivelse",
      help: "Legg inn eventuell praktisk informasjon om stevnet. Denne teksten er valgfri." },
    { id: "place", input: "eventPlaceInput", label: "Sted", help: "Fyll inn skytebanen eller stedet der stevnet skal arrangeres." },
    { id: "responsible", input: "eventResponsibleInput", label: "Stevneleder",
      help: "Fyll inn navnet på ansvarlig stevneleder. Denne opplysningen følger ofte ikke med fra NSF og må da legges inn manuelt." },
  ];
  const baseSteps = ["lookup", "template", "startgroups", "details", "save"];
  const fieldOf = (step) => (step.startsWith("field:") ? detailFields.find((field) => `field:${field.id}` === step) : null);

  // Module-private state; `current` is empty while the walkthrough is not running.
  let current = "";
  let steps = [];
  let manual = false;
  const skipped = new Set();
  let savedEventId = "";
  let focusedAtStart = null;

  // The launcher under the panel's intro, beside "Nytt stevne".
  const launcherHelp = "Trinnvis hjelp til å opprette et stevne. Kan avsluttes når som helst.";
  const launcherNote = element("p", { id: "eventGuideStatus", className: "note event-guide-status", role: "status", text: launcherHelp });
  const startButton = element("button", { type: "button", id: "startEventGuide", className: "edit-draft", text: "Start veiledning" });
  const launcher = panel.querySelector(".event-guide-launcher");
  launcher.append(launcherNote, startButton);

  const layer = element("div", { className: "event-guide-layer" });
  const spotlight = element("div", { className: "event-guide-spotlight", hidden: true });
  const card = element("div", {
    className: "event-guide-popover", role: "dialog", "aria-modal": "false",
    "aria-labelledby": "eventGuideTitle", "aria-describedby": "eventGuideBody",
  });
  layer.append(spotlight, card);
  let forwardButton = null;

  // ---- What the form shows --------------------------------------------------------------

  function typeSelect() {
    return byId("eventTypeChoice");
  }

  function savedEvent() {
    const list = names.read("eventDatabase");
    return Array.isArray(list)
      ? list.find((event) => isPlainObject(event) && textOf(event.id) === savedEventId) || null : null;
  }


  function isDraft(event) {
    const preview = names.read("stevneEventPreview");
    return Boolean(preview && typeof preview.isDraft === "function" && preview.isDraft(event));
  }

  // The NSF lookup reports an online hit for exactly the typed number (a hit taken from the
  // stored look-ups reads differently and does not count).
  function lookupHitOnline() {
    const note = byId("nsfLookupNote");
    const number = valueOf("eventIdInput");
    return Boolean(note && number)
      && note.textContent.trim() === `Stevnenummer ${number} er hentet fra offentlig NSF-terminliste. Kontroller opplysningene og lagre.`;
  }

  function registrationLine() {
    const status = byId("nsfApplicationStatus");
    return status ? status.closest(".setting-row") || status : null;
  }

  function courseField() {
    const select = byId("eventCourseSelect");
    return select ? select.closest(".event-course-field") || select : null;
  }

  function classificationSelect() {
    return byId("eventFieldClassification");
  }

  function labelOf(inputId) {
    const input = byId(inputId);
    return input ? input.closest("label") || input : null;
  }

  function ready(step) {
    if (step === "lookup") return lookupHitOnline();
    if (step === "template") {
      const select = typeSelect();
      const option = select ? select.selectedOptions[0] : null;
      return Boolean(select && select.value && option && !option.disabled);
    }
    if (step === "classification") {
      const select = classificationSelect();
      return Boolean(select && (select.value === "ja" || select.value === "nei"));
    }
    if (step === "details") return Boolean(valueOf("eventInternalNameInput") || valueOf("eventExternalNameInput"));
    const field = fieldOf(step);
    if (field) return Boolean(valueOf(field.input));
    return step !== "save";
  }

  function targets(step) {
    const field = fieldOf(step);
    if (field) {
      const input = byId(field.input);
      return field.id === "date" ? [input, input && input.parentElement.querySelector(".event-calendar-button")] : [input];
    }
    switch (step) {
      case "prepare": return [byId("newEvent")];
      case "lookup": return [byId("eventIdInput"), byId("nsfLookup")];
      case "template": return [typeSelect()];
      case "startgroups": return [panel.querySelector(".event-start-group-choice")];
      case "nsf-registration": {
        const line = registrationLine();
        return line ? [...line.children].filter(shown) : [];
      }
      case "classification": {
        const select = classificationSelect();
        return [select ? select.closest(".event-type-field") || select : null];
      }
      case "course": return [courseField()];
      case "details": return [byId("eventInternalNameInput"), byId("eventExternalNameInput")]
        .map((input) => (input ? input.closest(".setting-row") || input : null));
      case "judges": return [byId("eventJudgeLookup")];
      case "jury": return [byId("eventJuryLookup")];
      case "options": return [labelOf("eventTeamsAllowedInput"), labelOf("eventClubCompetitionInput")];
      case "championships": return [labelOf("eventChampionshipInput"), labelOf("eventDistrictChampionshipInput")];
      case "save": return [byId("saveEvent")];
      case "done": {
        const event = savedEvent();
        if (event && event.active !== true) {
          const row = [...panel.querySelectorAll(".event-registry-row")].find((item) => item.dataset.eventId === savedEventId);
          const activation = row ? row.querySelector(".event-activation") : null;
          if (activation) return [activation];
        }
        return [panel.querySelector(".event-registry-head h3") || panel.querySelector(".event-registry h3")];
      }
      default: return [];
    }
  }

  // ---- Texts of the steps ---------------------------------------------------------------

  function stepText(step) {
    const field = fieldOf(step);
    if (field) {
      return {
        title: `Fyll inn ${field.label.toLowerCase()}`,
        body: `Feltet «${field.label}» er tomt. ${field.help}`,
        hint: "Skriv inn opplysningen og trykk «Neste». Hvis feltet ikke er aktuelt, kan du uttrykkelig velge «La feltet stå tomt». "
          + "Veilederen fyller ikke inn noe automatisk.",
      };
    }
    switch (step) {
      case "prepare": return {
        title: "Fortsett eller start på nytt",
        body: "Skjemaet inneholder allerede opplysninger. Fortsett med dem, eller trykk «Nytt stevne» for å begynne med et tomt skjema.",
      };
      case "lookup": return {
        title: "Hent stevneopplysninger fra NSF",
        body: "Skriv stevnenummeret og trykk «Søk i NSF». Ved treff fylles navn, dato og andre tilgjengelige opplysninger ut. "
          + "Deretter velger du stevnetype.",
        hint: "For interne stevner eller ved manglende treff kan du velge «Fyll inn manuelt».",
      };
      case "template": return {
        title: "Velg stevnetype",
        body: "Velg stevnetypen øverst i skjemaet. Den bestemmer hvilke løypevalg og hvilket resultatoppsett stevnet får.",
        hint: "Hvis riktig stevnetype allerede er valgt, trykker du «Neste».",
      };
      case "startgroups": return {
        title: "Skal stevnet ha startlag?",
        body: "Velg Ja hvis utøverne skal fordeles på startlag og plasser før de sendes ut. "
          + "Velg Nei hvis påmelding og resultatføring skal skje uten startlag.",
        hint: "Hvis NSF oppga at påmelding skjer med startlag eller skiver, er Ja allerede valgt. "
          + "Startlagene opprettes etter at stevnet er lagret.",
      };
      case "nsf-registration": return {
        title: "Kontroller påmeldingsmåten",
        body: "Her vises påmeldingsmåten hvis den er oppgitt av NSF. Ved startlag eller skiver blir Startlag satt til Ja. "
          + "Kontroller også de øvrige opplysningene.",
        hint: "Import av påmeldinger, startlag og skiveplasseringer er ikke tilgjengelig før NSF-API-et er koblet til. "
          + "Opprett foreløpig startlagene i Quorvalinde etter lagring.",
      };
      case "classification": {
        const select = classificationSelect();
        const decided = Boolean(select && select.disabled && (select.value === "ja" || select.value === "nei"));
        return decided
          ? { title: "Kontroller klasseføring", body: `NSF har oppgitt «${select.value === "ja" ? "Ja" : "Nei"}» i feltet «Klasseførende».`,
            hint: "Trykk «Neste» for å gå videre." }
          : { title: "Er feltstevnet klasseførende?", body: "Velg Ja eller Nei i feltet «Klasseførende»." };
      }
      case "course": return {
        title: "Velg løype",
        body: typeSelect() && typeSelect().value === "custom" ? "Velg den lagrede løypa du vil bruke."
          : "Bruk gjeldende konfigurasjon eller velg en navngitt løype fra listen.",
        hint: "Stevnet får en egen kopi av løypa ved lagring.",
      };
      case "details": {
        const select = typeSelect();
        const option = select && select.value ? select.selectedOptions[0] : null;
        return {
          title: "Kontroller stevneopplysningene",
          body: manual
            ? "Fyll inn navn på stevnet. Gå deretter gjennom dato, klokkeslett, arrangør, sted og stevneleder i skjemaet. "
              + "Eksternt navn brukes på resultatlistene."
            : "Kontroller navnet som ble hentet fra NSF. Gå også gjennom dato, klokkeslett, arrangør og sted. "
              + "Fyll inn stevneleder hvis dette feltet er tomt. Eksternt navn brukes på resultatlistene.",
          hint: `Stevnetype: ${option ? option.textContent.trim() : "valgt mal"}. Når du trykker «Neste», går veilederen gjennom `
            + "eventuelle tomme felt ett for ett, også opplysninger som ikke ble hentet fra NSF.",
        };
      }
      case "judges": return {
        title: "Legg til dommere",
        body: "Søk etter navn eller skytter-ID og velg minst én dommer fra det lokale NSF-registeret.",
        hint: "Dommer er påkrevet for å aktivere stevnet. Hvis du ikke har valgt dommer ennå, kan du lagre som kladd og legge til dommeren senere.",
      };
      case "jury": return {
        title: "Legg til jurymedlemmer ved behov",
        body: "Søk etter navn eller skytter-ID og velg jurymedlemmene fra det lokale NSF-registeret.",
        hint: "Trykk «Neste» dersom feltet skal stå tomt.",
      };
      case "options": return {
        title: "Konkurranselag og klubbmesterskap",
        body: "Velg «Lag tillatt» hvis skyttere skal kunne settes sammen i konkurranselag. "
          + "Velg «Klubbmesterskap» hvis klubben skal ha en egen resultatliste for sine medlemmer.",
        hint: "Konkurranselag er et annet valg enn startlag.",
      };
      case "championships": return {
        title: "KM og DM",
        body: "Huk av KM og/eller DM hvis stevnet er et krets- eller distriktsmesterskap. Velg deretter hvilke øvelser som inngår for hvert mesterskap.",
        hint: "Hvis stevnet ikke har KM eller DM, lar du begge boksene stå tomme og går videre.",
      };
      case "save": {
        const save = byId("saveEvent");
        return save && save.textContent.trim() === "Lagre som kladd"
          ? { title: "Lagre som kladd", body: "Trykk «Lagre som kladd». Du finner stevnet i Stevneregister under skjemaet.",
            hint: "Når løypa er klar, åpner du stevnet med «Rediger» i registeret og lagrer det på nytt." }
          : { title: "Lagre stevnet", body: "Trykk «Lagre stevne». Du finner stevnet i Stevneregister under skjemaet.",
            hint: "Mangler obligatoriske opplysninger, må de fylles ut før stevnet kan aktiveres. Det kan lagres inaktivt mens du gjør det ferdig." };
      }
      case "done": {
        const event = savedEvent();
        if (isDraft(event)) {
          return {
            title: "Kladden er lagret",
            body: "Du finner kladden i Stevneregister. Når løypa er klar, åpner du stevnet med «Rediger» og lagrer på nytt. "
              + "Velg så «Aktiver stevne» i registeret.",
          };
        }
        return {
          title: "Stevnet er lagret",
          body: event && event.active === true ? "Stevnet er klart til å velges under Påmelding."
            : "Velg «Aktiver stevne» i Stevneregister for å åpne for påmelding og resultatføring.",
          hint: eventUsesStartGroups(event)
            ? "Opprett startlag her eller under Stevne → Startlag. Kontroller dato og første start, angi antall lag, intervall og plasser, "
              + "og velg «Forhåndsvis startlag» og «Lagre startlag»."
            : "Uten startlag melder du på utøverne under Påmelding og fører resultater som vanlig.",
        };
      }
      default: return { title: "", body: "" };
    }
  }

  function progressText(step) {
    if (step === "prepare") return "Før du begynner";
    if (step === "done") return "Ferdig";
    return `Steg ${steps.indexOf(step) + 1} av ${steps.length}`;
  }

  function forwardLabel(step) {
    if (step === "done") return "Fullfør veiledning";
    if (step === "save") return "Venter på lagring";
    if (step === "lookup" && !ready(step)) return "Venter på NSF-treff";
    return "Neste";
  }

  // ---- Showing a step -------------------------------------------------------------------

  function actionButton(text, onClick) {
    const button = element("button", { type: "button", text });
    button.addEventListener("click", onClick);
    return button;
  }

  function show(step) {
    const focusWasInCard = card.contains(document.activeElement);
    current = step;
    const text = stepText(step);
    const progress = progressText(step);
    const close = element("button", {
      type: "button", className: "event-guide-close", text: "×", "aria-label": "Lukk veiledning",
    });
    close.addEventListener("click", () => end("Veiledningen er avsluttet. Det du har fylt inn er beholdt.", true));
    const actions = element("div", { className: "event-guide-actions" });
    const position = steps.indexOf(step);
    if (position > 0) actions.append(actionButton("Tilbake", () => show(steps[position - 1])));
    if (step === "prepare") actions.append(actionButton("Fortsett med utfylte opplysninger", () => show("lookup")));
    if (step === "lookup") {
      actions.append(actionButton("Fyll inn manuelt", () => {
        manual = true;
        show("template");
      }));
    }
    if (step === "done") {
      const event = savedEvent();
      if (eventUsesStartGroups(event) && event.active === true) {
        actions.append(actionButton("Gå til Startlag", () => {
          end("Veiledningen er fullført. Fortsett med oppsett av startlag.", false);
          const entry = document.querySelector('.events-menu [data-event-panel="startGroups"]');
          if (entry) entry.click();
        }));
      }
    }
    const field = fieldOf(step);
    if (field) {
      actions.append(actionButton("La feltet stå tomt", () => {
        skipped.add(field.id);
        advance(true);
      }));
    }
    forwardButton = null;
    if (step !== "prepare") {
      forwardButton = actionButton(forwardLabel(step), () => advance(false));
      forwardButton.classList.add("event-guide-forward");
      actions.append(forwardButton);
    }
    const scroll = element("div", { className: "event-guide-scroll" }, [
      element("div", { className: "event-guide-top" }, [element("span", { className: "event-guide-progress", text: progress }), close]),
      element("h3", { id: "eventGuideTitle", text: text.title }),
      element("p", { id: "eventGuideBody", text: text.body }),
      ...(text.hint ? [element("p", { className: "event-guide-hint", text: text.hint })] : []),
      actions,
    ]);
    card.replaceChildren(scroll);
    refreshReadiness();
    const first = targets(step).find(shown);
    if (first) first.scrollIntoView({ block: "center", inline: "nearest" });
    place();
    launcherNote.textContent = `${progress}: ${text.title}`;
    if (field) byId(field.input).focus();
    else if (step === "lookup") byId("eventIdInput").focus();
    else if (step === "template" && typeSelect()) typeSelect().focus();
    else if (focusWasInCard) close.focus();
  }

  function refreshReadiness() {
    if (!current || !forwardButton) return;
    forwardButton.textContent = forwardLabel(current);
    forwardButton.disabled = !ready(current);
  }

  let placeRequested = false;
  function place() {
    if (!current) return;
    quorvalindePositionGuide(card, spotlight, targets(current));
  }
  function requestPlace() {
    if (!current || placeRequested) return;
    placeRequested = true;
    requestAnimationFrame(() => {
      placeRequested = false;
      place();
    });
  }

  // ---- Moving on ------------------------------------------------------------------------

  // The step after `step` in the list, passing over field steps filled in meanwhile.
  function nextOf(step) {
    let index = steps.indexOf(step) + 1;
    while (index < steps.length && fieldOf(steps[index]) && ready(steps[index])) index += 1;
    return steps[index] || "save";
  }

  // The forward button (`skipping` false: only when the step is ready) and "La feltet stå tomt".
  function advance(skipping) {
    if (!current || (!skipping && !ready(current))) return;
    if (current === "done") {
      end("Veiledningen er fullført. Du kan starte den igjen når du vil.", true);
      return;
    }
    if (current === "lookup") {
      manual = false;
      show("template");
      return;
    }
    if (current === "startgroups") {
      const extra = [];
      if (shown(registrationLine())) extra.push("nsf-registration");
      if (typeSelect() && typeSelect().value === "field") extra.push("classification");
      if (shown(courseField())) extra.push("course");
      steps = [...steps.slice(0, steps.indexOf("startgroups") + 1), ...extra, "details", "save"];
      show(extra[0] || "details");
      return;
    }
    if (current === "details") {
      const empty = detailFields.filter((field) => !valueOf(field.input) && !skipped.has(field.id)).map((field) => `field:${field.id}`);
      steps = [...steps.slice(0, steps.indexOf("details") + 1), ...empty, "judges", "jury", "options", "championships", "save"];
      show(nextOf("details"));
      return;
    }
    show(nextOf(current));
  }

  function start() {
    if (current) return;
    focusedAtStart = document.activeElement;
    steps = baseSteps.slice();
    manual = false;
    skipped.clear();
    savedEventId = "";
    startButton.disabled = true;
    document.body.append(layer);
    const filled = ["eventIdInput", "eventInternalNameInput", "eventExternalNameInput"].some((id) => valueOf(id));
    show(filled ? "prepare" : "lookup");
    if (filled) byId("newEvent").focus();
  }

  // Ends the walkthrough with `message` in the launcher note; `giveFocusBack` returns the focus
  // to where it was when the walkthrough started (else to "Start veiledning").
  function end(message, giveFocusBack) {
    if (!current) return;
    current = "";
    forwardButton = null;
    layer.remove();
    card.replaceChildren();
    startButton.disabled = false;
    launcherNote.textContent = message;
    if (giveFocusBack) {
      const back = focusedAtStart && focusedAtStart.isConnected && focusedAtStart !== document.body
        && typeof focusedAtStart.focus === "function" ? focusedAtStart : startButton;
      back.focus();
    }
    focusedAtStart = null;
  }

  startButton.addEventListener("click", start);

  panel.addEventListener("input", refreshReadiness);
  panel.addEventListener("change", (change) => {
    if (current === "template" && change.target === typeSelect() && ready("template")) {
      show("startgroups");
      return;
    }
    refreshReadiness();
  });
  byId("newEvent").addEventListener("click", () => {
    if (!current) return;
    steps = baseSteps.slice();
    skipped.clear();
    manual = false;
    show("lookup");
  });
  // Working in the register (opening, activating, deleting an event) ends the walkthrough.
  const registry = panel.querySelector(".event-registry");
  registry.addEventListener("click", (click) => {
    if (current && click.target instanceof Element && click.target.closest("button")) {
      end("Veiledningen er avsluttet fordi du åpnet eller endret et stevne i registeret.", false);
    }
  }, true);
  document.addEventListener("keydown", (key) => {
    if (current && key.key === "Escape" && !key.defaultPrevented) {
      end("Veiledningen er avsluttet. Det du har fylt inn er beholdt.", true);
    }
  });
  window.addEventListener(events.nsfEventLoaded, (loaded) => {
    const number = isPlainObject(loaded.detail) ? textOf(loaded.detail.number) : "";
    if (current !== "lookup" || number !== valueOf("eventIdInput")) return;
    steps = baseSteps.slice();
    skipped.clear();
    // Other parts of the form take the looked-up data on the same event; move on after them.
    setTimeout(() => {
      if (current !== "lookup") return;
      if (ready("lookup")) advance(false);
      else show("lookup");
    }, 0);
  });
  // A saved event is done once the database has stored it; a refused save stays at its step.
  window.addEventListener(events.eventSaved, (saved) => {
    if (!current) return;
    const detail = isPlainObject(saved.detail) ? saved.detail : {};
    Promise.resolve(detail.stored).then((stored) => {
      if (!current || stored === false) return;
      savedEventId = textOf(detail.id);
      show("done");
    });
  });
  document.addEventListener("scroll", requestPlace, true);
  window.addEventListener("resize", requestPlace);

  // The panel hidden, or the Stevne view left, ends the walkthrough.
  const view = document.getElementById("events");
  const panelLeft = () => panel.hidden || !panel.isConnected || !panel.closest("#events")
    || !view.classList.contains("active");
  new MutationObserver(() => {
    if (current && panelLeft()) end("Veiledningen er avsluttet. Du kan starte den igjen under Opprett stevne.", false);
  }).observe(document.querySelector("main"), { attributes: true, subtree: true, attributeFilter: ["class", "hidden"] });
})();
