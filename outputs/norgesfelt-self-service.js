// Norgesfelt self-service: competitors report their own Norgesfelt results on their phones.
// The organiser allows it per event ("Egenregistrering på mobil"), generates one QR code for
// the event (shown on screen or printed), and checks each submitted card in the inbox: approve
// it (it becomes a result, held back from Live until released), send it back for correction,
// close it, or keep a paper result instead. A card is checked in a fixed order before it is
// stored; the service is told a card is stored (`ack`) only after the database has answered
// that the result is written, and never while the page's writes are held (a restore or a
// reset). Card texts from phones are set as text.
// Publishes: stevneSealNorgesfeltMobile, stevneReopenNorgesfeltMobile, stevneNorgesfeltMobileEvent
// (on window). Offers the rules free of the page to quorvalindePage.offerRules.
(function () {
  "use strict";

  const texts = Object.freeze({
    signIn: "Logg inn på klubbkontoen under Konto for å bruke mobilregistrering.",
    unexpected: "Norgesfelt-tjenesten svarte ikke som ventet.",
    accountChanged: "Klubbkontoen ble byttet. Åpne resultatlisten på nytt.",
    sealBusy: "Vent til mobilregistreringen er ferdig før du sluttfører stevnet.",
    notOpen: "Velg et aktivt Norgesfelt-stevne som er åpent for resultatregistrering.",
    noCourse: "Stevnet mangler en gyldig løype med åtte hold.",
    noEvent: "Opprett og aktiver et Norgesfelt-stevne i Stevneregister først.",
    disabled: "Egenregistrering er deaktivert.",
    qrReady: "QR-koden er klar til visning eller utskrift.",
    enabled: "Egenregistrering er aktivert. Du kan nå generere QR-koden.",
    enableFirst: "Aktiver egenregistrering for stevnet først.",
    generateSignIn: "Logg inn på klubbkontoen for å generere QR-koden.",
    generated: "QR-koden er klar. Mobilregistreringen er åpen i seks timer fra stevnestart.",
    existingResult: "Det finnes allerede et lokalt resultat for denne påmeldingen. Det blir ikke overskrevet.",
    registrationChanged: "Den opprinnelige påmeldingen mangler eller er endret. Kontroller kortet før godkjenning.",
    exerciseGone: "Øvelsen tilbys ikke lenger på stevnet.",
    draft: "Det finnes en lokal kladd for samme utøver og øvelse. Kontroller kladden før du godkjenner.",
    adjustments: "Resultatkortet har ugyldig status eller mangler opplysninger om trekk.",
    limits: "Resultatet passer ikke med gjeldende løypegrenser.",
    deduction: (hold) => `Ugyldig trekkverdi på hold ${hold}.`,
    notApproved: "Resultatet er allerede registrert. Hent oppdatert status.",
    approved: "Resultatet er godkjent. Du kan redigere og publisere det fra Resultatliste.",
    returnReason: "Oppgi hva utøveren skal rette.",
    kept: "Resultatet er beholdt. Mobilkortet er ferdig behandlet.",
    keptGone: "Resultatet er endret eller fjernet. Oppdater listen.",
    noCards: "Ingen resultatkort for dette stevnet ennå.",
    noInboxEvents: "Ingen Norgesfelt-stevner tilgjengelig.",
    archived: "Innsendingen ligger her til kontroll. Stevnet er arkivert.",
    closed: "Stevnet er avsluttet. Gjenåpne det i Stevneregister for å behandle kortet.",
    writesHeld: "Den lokale databasen er opptatt med gjenoppretting eller tilbakestilling. Resultatet er ikke lagret. Prøv igjen etterpå.",
  });
  const stateLabels = Object.freeze({
    pending: "Til godkjenning", returned: "Sendt tilbake", approved: "Godkjent, venter på lagring", imported: "Registrert",
  });
  const holdCount = 8;
  const statuses = ["", "DNS", "DNF", "DSQ"];

  const { textOf, isPlainObject } = quorvalindePage;
  const listOf = (value) => (Array.isArray(value) ? value : []);
  const isCount = (value) => Number.isInteger(value) && value >= 0;
  const upper = (value) => textOf(value).trim().toUpperCase();

  // Whether an event allows mobile registration: its own choice, or, without one, whether it
  // was set up on the web service.
  function allowsMobile(event) {
    if (!isPlainObject(event)) return false;
    if (typeof event.norgesfeltMobileEnabled === "boolean") return event.norgesfeltMobileEnabled;
    return event.norgesfeltSelfService === true;
  }

  // The start sent to the web service: day.month.year (two-digit day and month) as
  // year-month-day, "T", the time with its first "." as ":" and a one-digit hour padded.
  function courseStart(date, time) {
    const day = textOf(date).trim();
    const match = /^(\d{2})\.(\d{2})\.(\d{4})$/.exec(day);
    const datePart = match ? `${match[3]}-${match[2]}-${match[1]}` : day;
    let clock = textOf(time).trim().replace(".", ":");
    if (/^\d(:|$)/.test(clock)) clock = `0${clock}`;
    return `${datePart}T${clock}`.slice(0, datePart.length + 1 + 5);
  }

  // Course limits of eight whole numbers for hits, targets and zones; null otherwise.
  function eightHoldLimits(limits) {
    if (!isPlainObject(limits)) return null;
    const out = {};
    for (const metric of ["hits", "targets", "zones"]) {
      const values = listOf(limits[metric]).slice(0, holdCount);
      if (values.length !== holdCount || !values.every(isCount)) return null;
      out[metric] = values;
    }
    return out;
  }

  // Checks 7 and 8 of a card against the course limits of its exercise: the first failure's
  // text, or null.
  function scoreRefusal(card, limits) {
    const adjustments = card.adjustments;
    if (adjustments !== null && adjustments !== undefined) {
      if (!isPlainObject(adjustments) || !statuses.includes(textOf(adjustments.status))
        || listOf(adjustments.holds).length !== holdCount) return texts.adjustments;
    }
    const scores = isPlainObject(card.scores) ? card.scores : {};
    const holds = isPlainObject(adjustments) ? listOf(adjustments.holds) : [];
    for (let hold = 0; hold < holdCount; hold += 1) {
      const [hits, targets, zones] = ["hits", "targets", "zones"].map((metric) => listOf(scores[metric])[hold]);
      if (![hits, targets, zones].every(isCount)) return texts.limits;
      if (hits > limits.hits[hold] || targets > limits.targets[hold] || zones > limits.zones[hold]) return texts.limits;
      if (targets > hits || zones > hits) return texts.limits;
      const entry = holds[hold];
      const deduction = isPlainObject(entry) && entry.deduction !== undefined && entry.deduction !== null ? entry.deduction : 0;
      if (!isCount(deduction) || deduction > hits + targets) return texts.deduction(hold + 1);
    }
    return null;
  }

  // The result keys a checked card gives: values as texts, sums, status and deductions.
  function cardResultFields(card) {
    const scores = card.scores;
    const adjustments = isPlainObject(card.adjustments) ? card.adjustments : null;
    const status = adjustments ? textOf(adjustments.status) : "";
    const deductions = Array.from({ length: holdCount }, (_, hold) => {
      const entry = adjustments ? listOf(adjustments.holds)[hold] : null;
      return isPlainObject(entry) && isCount(entry.deduction) ? entry.deduction : 0;
    });
    const at = (metric, hold) => listOf(scores[metric])[hold];
    let points = 0;
    let zones = 0;
    for (let hold = 0; hold < holdCount; hold += 1) {
      points += at("hits", hold) + at("targets", hold) - deductions[hold];
      zones += at("zones", hold);
    }
    const dsq = status === "DSQ";
    return {
      values: Object.fromEntries(["hits", "targets", "zones"].map((metric) => [metric,
        Array.from({ length: holdCount }, (_, hold) => String(at(metric, hold)))])),
      points: dsq ? 0 : points,
      zones: dsq ? 0 : zones,
      status,
      fieldDeductions: deductions,
      dsqCause: dsq ? textOf(adjustments.reason) : "",
    };
  }

  // The result record made from an approved card on `record` (a registration or a record made
  // for a competitor without one), before the class capture.
  function resultFromCard(record, card) {
    const { values, points, zones, status, fieldDeductions, dsqCause } = cardResultFields(card);
    return {
      ...record,
      resultId: `norgesfelt-${textOf(card.cardId)}`,
      registeredExercise: textOf(record.exercise),
      values, points, zones, status, fieldDeductions, dsqCause,
      norgesfeltAdjustments: isPlainObject(card.adjustments) ? card.adjustments : null,
      norgesfeltCardId: textOf(card.cardId),
      norgesfeltRevision: card.revision,
      norgesfeltPublishPending: true,
    };
  }

  // Whether a stored record belongs to a card: same event and the card's id, or its
  // registration id, or, for a card with a club, the same shooter id and exercise.
  function recordMatchesCard(record, card, eventId) {
    if (!isPlainObject(record) || textOf(record.eventId) !== textOf(eventId)) return false;
    if (textOf(card.cardId) && textOf(record.norgesfeltCardId) === textOf(card.cardId)) return true;
    if (textOf(card.registrationId) && textOf(record.registrationId) === textOf(card.registrationId)) return true;
    return Boolean(textOf(card.club).trim()) && upper(card.shooterId) !== "" && upper(record.id) === upper(card.shooterId)
      && textOf(record.exercise) === textOf(card.exercise);
  }

  const qrAddress = (origin, token) => `${textOf(origin).replace(/\/+$/, "")}/norgesfelt/#stevne=${textOf(token)}`;

  const rules = Object.freeze({
    texts, stateLabels, allowsMobile, courseStart, eightHoldLimits, scoreRefusal, cardResultFields, resultFromCard,
    recordMatchesCard, qrAddress,
  });
  if (!quorvalindePage.offerRules("norgesfelt-self-service.js", rules)) return;

  // ---- The page ----------------------------------------------------------------------------

  const names = quorvalindePage.takes("norgesfelt-self-service.js", [
    "eventDatabase", "findEvent", "activeEventId", "isEventReadOnly", "eventResultLabel", "persistEvents",
    "updateEventPresentation", "finalizedResults", "registrationDatabase", "drafts", "persistFinalizedResults", "persistRegistrations",
    "quorvalindePersistSqliteState", "suppressSqliteWrites", "quorvalindeStateReady", "quorvalindeClubSession",
    "quorvalindeWebService", "quorvalindeWebServiceUrl", "stevneEventTypeId", "eventExercises", "cardLimits",
    "athleteRecords", "stevneClassificationCapture", "renderActiveRegistrations", "renderRecentResults",
    "syncFinalizedBoard", "stevneLiveScoreboard", "placeSettingsEntry", "showOnlySettingsPanel", "shownDrawing", "qrcode",
  ]);
  const { events, element } = quorvalindePage;
  const endpoint = "/api/norgesfelt-self-service.php";
  const requestTimeoutMs = 15000;

  const list = (name) => listOf(names.read(name));
  const findEvent = (id) => names.call("findEvent", textOf(id)) || null;
  const isNorgesfelt = (event) => textOf(names.call("stevneEventTypeId", event)) === "norgesfelt";
  const readOnly = (event) => Boolean(names.call("isEventReadOnly", textOf(event.id)));
  const openForEntry = (event) => isPlainObject(event) && event.active === true && isNorgesfelt(event) && !readOnly(event);
  const failureText = (failure, fallback = texts.unexpected) => textOf(failure && failure.message ? failure.message : failure).trim()
    || fallback;

  // ---- The web service -----------------------------------------------------------------------

  const session = () => {
    const client = names.read("quorvalindeClubSession");
    return client && typeof client.get === "function" ? client.get() : null;
  };
  const onlineSession = () => {
    const current = session();
    return current && current.online === true && textOf(current.token) ? current : null;
  };

  async function ask(action, event, fields = {}) {
    const account = onlineSession();
    if (!account) throw new Error(texts.signIn);
    const { body } = await names.read("quorvalindeWebService").request(endpoint, {
      method: "POST", body: { action, eventId: textOf(event.id), scoreVersion: 2, ...fields }, session: account,
      timeoutMs: requestTimeoutMs, credentials: "omit", failureText: () => texts.unexpected,
    });
    if (session() !== account) throw new Error(texts.accountChanged);
    return isPlainObject(body) ? body : {};
  }

  // ---- Course settings and event keys ----------------------------------------------------------

  function limitsOf(event, exercise) {
    return eightHoldLimits(names.call("cardLimits", { eventId: textOf(event.id), exercise }, exercise));
  }

  function courseSettings(event) {
    const exercises = listOf(names.call("eventExercises", event)).map(textOf);
    const courses = {};
    for (const exercise of exercises) {
      const limits = limitsOf(event, exercise);
      if (!limits) throw new Error(texts.noCourse);
      courses[exercise] = limits;
    }
    return {
      id: textOf(event.id),
      name: textOf(event.externalName).trim() || textOf(event.internalName).trim(),
      number: textOf(event.id),
      start: courseStart(event.date, event.time),
      courses,
    };
  }

  // Sets the keys, writes the state (a refusal puts the old values back and fails), then the
  // events' web-storage copy and the register.
  async function storeEventKeys(event, keys) {
    const before = Object.fromEntries(Object.keys(keys).map((key) => [key,
      Object.prototype.hasOwnProperty.call(event, key) ? { value: event[key] } : null]));
    Object.assign(event, keys);
    try {
      await names.read("quorvalindePersistSqliteState")({ throwOnError: true, changed: [event] });
    } catch (failure) {
      for (const [key, kept] of Object.entries(before)) {
        if (kept) event[key] = kept.value;
        else delete event[key];
      }
      throw failure;
    }
    names.call("persistEvents");
    names.call("updateEventPresentation");
  }

  // ---- Markup --------------------------------------------------------------------------------

  const button = (id, text, className = "edit-draft") => element("button", { id, type: "button", className, text });
  const select = (id) => element("select", { id });
  const field = (label, control) => element("label", { className: "nf-field" }, [label, control]);

  const entry = element("button", { type: "button", text: "Norgesfelt", "data-setting": "norgesfelt-mobile-settings" });
  const qr = {
    event: select("nfQrEvent"),
    toggle: button("nfQrToggle", "Aktiver egenregistrering"),
    generate: button("nfQrGenerate", "Generer QR-kode", "primary"),
    show: button("nfQrShow", "Vis på skjerm"),
    print: button("nfQrPrint", "Skriv ut QR-kode"),
    message: element("p", { id: "nfQrMessage", className: "note nf-message", role: "status" }),
  };
  qr.actions = element("div", { className: "detail-actions nf-qr-actions" }, [qr.generate, qr.show, qr.print]);
  const qrModule = element("section", { id: "nfQrModule", className: "nf-module" }, [
    element("h3", { text: "Norgesfelt · egenregistrering på mobil" }),
    element("p", { className: "note", text: "Velg et aktivt stevne fra Stevneregister. Den samme QR-koden kan brukes av alle utøvere som har en utøverkonto." }),
    field("Stevne", qr.event), qr.toggle, qr.actions, qr.message,
  ]);
  const inbox = {
    event: select("nfMobileEvent"),
    refresh: button("nfMobileRefresh", "Hent innsendinger"),
    message: element("p", { id: "nfMobileMessage", className: "note nf-message", role: "status" }),
    cards: element("div", { id: "nfMobileCards", className: "nf-cards" }),
  };
  inbox.disclosure = element("details", { open: true }, [
    element("summary", { text: "Norgesfelt · innsendte mobilresultater" }),
    element("div", { className: "nf-inbox-controls" }, [field("Stevne", inbox.event), inbox.refresh]),
    inbox.message, inbox.cards,
  ]);
  const inboxModule = element("section", { id: "nfMobileInbox", className: "nf-module" }, [inbox.disclosure]);
  const panel = element("div", { id: "norgesfelt-mobile-settings", className: "setting-panel hidden nf-settings", hidden: true }, [
    element("h2", { text: "Norgesfelt" }), element("div", { className: "nf-modules" }, [qrModule, inboxModule]),
  ]);

  const dialog = {
    lines: element("div", { className: "nf-qr-lines" }),
    // The image is made when the code is first drawn.
    image: null,
    figure: element("figure", {}, [element("figcaption", { text: "Felles QR-kode for stevnet" })]),
    printError: element("p", { className: "note nf-qr-print-error", role: "alert", hidden: true }),
    close: button("", "Lukk"),
  };
  dialog.close.removeAttribute("id");
  dialog.sheet = element("div", { className: "nf-qr-sheet" }, [
    element("h2", { text: "Norgesfelt · Skann for å føre resultat" }), dialog.lines,
    dialog.figure,
    element("p", { text: "Logg inn med utøverkontoen din og før åtte hold." }),
  ]);
  dialog.root = element("dialog", { id: "nfQrDialog", className: "nf-qr-dialog" }, [dialog.sheet, dialog.printError, dialog.close]);

  const release = {
    event: select("nfReleaseEvent"),
    button: button("nfReleaseButton", "Frigi mobilresultater til Live", "primary"),
    status: element("p", { className: "note nf-release-status", role: "status" }),
  };
  release.root = element("section", { id: "nfRelease", className: "card nf-release", hidden: true }, [
    element("h3", { text: "Mobilresultater klare for publisering" }),
    element("div", { className: "nf-inbox-controls" }, [field("Stevne", release.event), release.button]), release.status,
  ]);

  const formChoice = {
    yes: element("input", { type: "radio", name: "norgesfeltMobileEnabled", value: "ja", id: "norgesfeltMobileEnabledYes" }),
    no: element("input", { type: "radio", name: "norgesfeltMobileEnabled", value: "nei", id: "norgesfeltMobileEnabledNo", checked: true }),
  };
  formChoice.root = element("fieldset", { className: "event-start-group-choice nf-form-choice", hidden: true }, [
    element("legend", { text: "Egenregistrering på mobil" }),
    element("label", {}, [formChoice.yes, "Ja"]), element("label", {}, [formChoice.no, "Nei"]),
  ]);

  function placeMarkup() {
    names.call("placeSettingsEntry", entry, { before: "backup" });
    const card = document.querySelector(".settings-layout article.card");
    if (card) card.append(panel);
    document.body.append(dialog.root);
    const board = document.getElementById("resultBoard");
    if (board) board.before(release.root);
    const startGroups = document.querySelector(".event-start-group-choice:not(.nf-form-choice)");
    if (startGroups) startGroups.after(formChoice.root);
  }

  // ---- Events offered --------------------------------------------------------------------------

  function eventLabel(event) {
    const id = textOf(event.id);
    const name = textOf(event.externalName).trim() || textOf(event.internalName).trim() || "Stevne";
    const label = /^\d+$/.test(id) ? `#${id} · ${name}` : textOf(names.call("eventResultLabel", event));
    return readOnly(event) ? `${label} · avsluttet` : label;
  }
  const qrEvents = () => list("eventDatabase").filter(openForEntry);
  const inboxEvents = () => list("eventDatabase").filter((event) => openForEntry(event)
    || (isPlainObject(event) && isNorgesfelt(event) && event.norgesfeltSelfService === true && readOnly(event)));

  // Fills a choice; answers whether the chosen event changed.
  function fillChoice(control, offered) {
    const kept = control.value;
    const ids = offered.map((event) => textOf(event.id));
    const active = textOf(names.read("activeEventId"));
    const chosen = ids.includes(kept) ? kept : ids.includes(active) ? active : ids[0] || "";
    control.replaceChildren(...offered.map((event) => element("option", { value: textOf(event.id), text: eventLabel(event) })));
    control.value = chosen;
    control.disabled = !offered.length;
    return chosen !== kept;
  }

  // ---- The QR module -----------------------------------------------------------------------------

  const qrState = { loaded: null, busy: false };
  const chosenQrEvent = () => findEvent(qr.event.value);

  function drawQrControls() {
    const event = chosenQrEvent();
    const allowed = allowsMobile(event);
    qr.toggle.hidden = !event;
    qr.toggle.textContent = allowed ? "Deaktiver egenregistrering" : "Aktiver egenregistrering";
    qr.toggle.setAttribute("aria-pressed", allowed ? "true" : "false");
    qr.actions.hidden = !event || !allowed;
    const token = qrState.loaded && textOf(qrState.loaded.token);
    qr.generate.textContent = token ? "Oppdater QR-oppsett" : "Generer QR-kode";
    qr.show.hidden = !token;
    qr.print.hidden = !token;
    for (const control of [qr.toggle, qr.generate, qr.show, qr.print, qr.event]) control.disabled = qrState.busy;
    if (!qrState.busy) qr.event.disabled = !qr.event.options.length;
  }

  async function qrAction(work) {
    if (qrState.busy) return;
    qrState.busy = true;
    drawQrControls();
    try {
      await work();
    } catch (failure) {
      qr.message.textContent = failureText(failure);
    } finally {
      qrState.busy = false;
      drawQrControls();
    }
  }

  async function loadQr() {
    qrState.loaded = null;
    const event = chosenQrEvent();
    if (!event) {
      qr.message.textContent = texts.noEvent;
      return;
    }
    if (!allowsMobile(event)) {
      qr.message.textContent = texts.disabled;
      return;
    }
    const answer = await ask("get_event_qr", event);
    if (chosenQrEvent() !== event) return;
    qrState.loaded = answer;
    qr.message.textContent = textOf(answer.token) ? texts.qrReady : texts.enabled;
  }

  const needOpen = (event) => {
    if (!openForEntry(event)) throw new Error(texts.notOpen);
  };

  async function toggleAllowed() {
    const event = chosenQrEvent();
    needOpen(event);
    const next = !allowsMobile(event);
    if (event.norgesfeltSelfService === true) await ask("set_enabled", event, { enabled: next });
    await storeEventKeys(event, { norgesfeltMobileEnabled: next });
    await loadQr();
  }

  async function generate() {
    const event = chosenQrEvent();
    needOpen(event);
    if (!allowsMobile(event)) throw new Error(texts.enableFirst);
    if (!onlineSession()) throw new Error(texts.generateSignIn);
    const settings = courseSettings(event);
    const known = qrState.loaded || await ask("get_event_qr", event);
    await storeEventKeys(event, { norgesfeltMobileEnabled: true, norgesfeltSelfService: true, norgesfeltEventQr: true });
    const answer = await ask(textOf(known.token) ? "event_update" : "event_qr", event, { courseSettings: settings });
    qrState.loaded = answer;
    qr.message.textContent = texts.generated;
  }

  // The QR code of the event's address drawn as an image (type 0, error correction M, cell 8,
  // margin 32), by the QR library of the page.
  function qrImageSource(token) {
    const make = names.read("qrcode");
    if (typeof make !== "function") throw new Error("QR-koden kan ikke tegnes: QR-biblioteket mangler.");
    const code = make(0, "M");
    code.addData(qrAddress(names.call("quorvalindeWebServiceUrl", "/").replace(/\/$/, ""), token));
    code.make();
    return code.createDataURL(8, 32);
  }

  const osloStart = (value) => {
    const time = new Date(textOf(value));
    if (!textOf(value) || Number.isNaN(time.getTime())) return textOf(value);
    return new Intl.DateTimeFormat("nb-NO", { dateStyle: "short", timeStyle: "short", timeZone: "Europe/Oslo" }).format(time);
  };

  function openQrDialog() {
    const token = qrState.loaded && textOf(qrState.loaded.token);
    if (!token) return;
    dialog.lines.replaceChildren(...listOf(qrState.loaded.events).filter(isPlainObject).map((item) => element("p", {
      text: `${textOf(item.name)} · Stevnenummer ${textOf(item.number)} · ${osloStart(item.startsAt)}`,
    })));
    dialog.printError.hidden = true;
    dialog.printError.textContent = "";
    const source = qrImageSource(token);
    if (!dialog.image) {
      dialog.image = element("img", { className: "nf-qr-image", alt: "Felles QR-kode for stevnet" });
      dialog.figure.prepend(dialog.image);
    }
    dialog.image.src = source;
    if (!dialog.root.open) dialog.root.showModal();
  }

  async function printQr() {
    try {
      openQrDialog();
    } catch (failure) {
      qr.message.textContent = failureText(failure);
      return;
    }
    try {
      await dialog.image.decode();
      // While the dialog is open the print sheet holds only the dialog's sheet.
      const printing = quorvalindePage.invoke("print_start_groups", {});
      if (printing === null) window.print();
      else await printing;
    } catch (failure) {
      dialog.printError.textContent = failureText(failure, "Utskriften kunne ikke startes.");
      dialog.printError.hidden = false;
    }
  }

  // ---- The inbox ---------------------------------------------------------------------------------

  const inboxState = { cards: [], busy: false, fetchedFor: "" };
  const chosenInboxEvent = () => findEvent(inbox.event.value);

  async function inboxAction(work) {
    if (inboxState.busy) return;
    inboxState.busy = true;
    drawCards();
    try {
      await work();
    } catch (failure) {
      inbox.message.textContent = failureText(failure);
    } finally {
      inboxState.busy = false;
      drawCards();
    }
  }

  async function fetchCards() {
    const event = chosenInboxEvent();
    if (!event) return;
    const answer = await ask("list", event);
    if (chosenInboxEvent() !== event) return;
    inboxState.cards = listOf(answer.cards).filter((card) => isPlainObject(card) && stateLabels[textOf(card.state)]);
    inboxState.fetchedFor = textOf(event.id);
  }
  const refreshInbox = () => inboxAction(async () => {
    inbox.message.textContent = "";
    await fetchCards();
  });

  function athleteByShooterId(shooterId) {
    const wanted = upper(shooterId);
    if (!wanted) return null;
    return list("athleteRecords").find((athlete) => isPlainObject(athlete) && upper(athlete.id || athlete.nsfId) === wanted) || null;
  }

  const otherMatch = (event, card) => list("finalizedResults").find((result) => recordMatchesCard(result, card, event.id)
    && textOf(result.norgesfeltCardId) !== textOf(card.cardId)) || null;

  // The checks of a card in their order: the first failure is thrown; answers the record to
  // store the result on, or null when this card's result is already stored (only `ack` is due).
  function verifyCard(event, card) {
    needOpen(event);
    const matching = list("finalizedResults").find((result) => recordMatchesCard(result, card, event.id));
    if (matching) {
      if (textOf(matching.norgesfeltCardId) === textOf(card.cardId) && matching.norgesfeltRevision === card.revision
        && textOf(card.state) === "approved") return null;
      throw new Error(texts.existingResult);
    }
    const id = textOf(event.id);
    const registration = textOf(card.registrationId) ? list("registrationDatabase").find((record) => isPlainObject(record)
      && textOf(record.eventId) === id && textOf(record.registrationId) === textOf(card.registrationId)) : null;
    let record = registration || null;
    if (!record && textOf(card.club).trim()) {
      const athlete = athleteByShooterId(card.shooterId);
      const athleteName = athlete ? `${textOf(athlete.firstName)} ${textOf(athlete.lastName)}`.trim() : "";
      record = {
        eventId: id, registrationId: textOf(card.registrationId), event: eventLabel(event),
        name: athleteName || textOf(card.athlete).trim(), id: textOf(card.shooterId).trim(),
        club: (athlete && textOf(athlete.club)) || textOf(card.club).trim(),
        clubId: athlete ? textOf(athlete.clubId) : "", circuitId: athlete ? textOf(athlete.circuitId) : "",
        exercise: textOf(card.exercise),
      };
    }
    if (!record || (!textOf(card.club).trim() && (textOf(record.name).trim() !== textOf(card.athlete).trim()
      || textOf(record.exercise).trim() !== textOf(card.exercise).trim()))) throw new Error(texts.registrationChanged);
    if (!listOf(names.call("eventExercises", event)).map(textOf).includes(textOf(record.exercise))) throw new Error(texts.exerciseGone);
    const draftFits = (draft) => isPlainObject(draft) && textOf(draft.eventId) === id && (
      (textOf(record.registrationId) && textOf(draft.registrationId) === textOf(record.registrationId))
      || (upper(record.id) && upper(draft.id) === upper(record.id) && textOf(draft.exercise) === textOf(record.exercise))
      || (!upper(record.id) && textOf(draft.name).trim() === textOf(record.name).trim() && textOf(draft.exercise) === textOf(record.exercise)));
    if (list("drafts").some(draftFits)) throw new Error(texts.draft);
    const limits = limitsOf(event, textOf(record.exercise));
    if (!limits) throw new Error(texts.noCourse);
    const refusal = scoreRefusal(card, limits);
    if (refusal) throw new Error(refusal);
    return { record, registration };
  }

  const writesHeld = () => names.read("suppressSqliteWrites") === true;

  function redrawAfterResults() {
    names.call("persistFinalizedResults");
    names.call("persistRegistrations");
    names.call("renderActiveRegistrations");
    names.call("renderRecentResults");
    names.call("syncFinalizedBoard");
    drawRelease();
  }

  // Stores an approved card's result, then acknowledges it. The acknowledgement goes only after
  // the database has answered that the result is written.
  async function storeApproved(event, card) {
    if (textOf(card.state) !== "approved") throw new Error(texts.notApproved);
    const checked = verifyCard(event, card);
    if (writesHeld()) throw new Error(texts.writesHeld);
    if (checked) {
      const results = names.read("finalizedResults");
      const registrations = names.read("registrationDatabase");
      const made = resultFromCard(checked.record, card);
      const captured = names.call("stevneClassificationCapture", made);
      const result = isPlainObject(captured) ? captured : made;
      results.push(result);
      const at = checked.registration ? registrations.indexOf(checked.registration) : -1;
      if (at >= 0) registrations.splice(at, 1);
      const undo = () => {
        const index = results.indexOf(result);
        if (index >= 0) results.splice(index, 1);
        if (at >= 0) registrations.splice(Math.min(at, registrations.length), 0, checked.registration);
        redrawAfterResults();
      };
      try {
        if (writesHeld()) throw new Error(texts.writesHeld);
        await names.read("quorvalindePersistSqliteState")({ throwOnError: true, changed: [result] });
        // A hold that began while this write waited in the queue stored nothing.
        if (writesHeld()) throw new Error(texts.writesHeld);
      } catch (failure) {
        undo();
        throw failure;
      }
      redrawAfterResults();
    }
    if (writesHeld()) throw new Error(texts.writesHeld);
    await ask("ack", event, { cardId: textOf(card.cardId), revision: card.revision });
  }

  const approve = (card) => inboxAction(async () => {
    const event = chosenInboxEvent();
    verifyCard(event, card);
    const answer = await ask("approve", event, { cardId: textOf(card.cardId), revision: card.revision });
    const approved = isPlainObject(answer.card) ? answer.card : { ...card, state: "approved" };
    inboxState.cards = inboxState.cards.map((item) => (item === card ? approved : item));
    drawCards();
    await storeApproved(event, approved);
    await fetchCards();
    inbox.message.textContent = texts.approved;
  });

  const storeLater = (card) => inboxAction(async () => {
    const event = chosenInboxEvent();
    await storeApproved(event, card);
    await fetchCards();
    inbox.message.textContent = texts.approved;
  });

  function sendBack(card, reasonInput) {
    const reason = reasonInput.value.trim();
    if (inboxState.busy) return undefined;
    if (!reason) {
      inbox.message.textContent = texts.returnReason;
      reasonInput.focus();
      return undefined;
    }
    return sendBackWith(card, reason);
  }
  const sendBackWith = (card, reason) => inboxAction(async () => {
    const event = chosenInboxEvent();
    needOpen(event);
    await ask("return", event, { cardId: textOf(card.cardId), revision: card.revision, note: reason });
    await fetchCards();
  });

  const revoke = (card) => inboxAction(async () => {
    const event = chosenInboxEvent();
    needOpen(event);
    await ask("revoke", event, { cardId: textOf(card.cardId), revision: card.revision });
    await fetchCards();
  });

  const keepOther = (card) => inboxAction(async () => {
    const event = chosenInboxEvent();
    needOpen(event);
    if (!otherMatch(event, card)) throw new Error(texts.keptGone);
    await names.read("quorvalindePersistSqliteState")({ throwOnError: true });
    await ask("paper", event, { cardId: textOf(card.cardId), revision: card.revision });
    await fetchCards();
    inbox.message.textContent = texts.kept;
  });

  // ---- Drawing a card ------------------------------------------------------------------------------

  function scoreTable(card) {
    const scores = isPlainObject(card.scores) ? card.scores : {};
    const holds = isPlainObject(card.adjustments) ? listOf(card.adjustments.holds) : [];
    const deductionOf = (hold) => (isPlainObject(holds[hold]) ? Number(holds[hold].deduction) || 0 : 0);
    const anyDeduction = Array.from({ length: holdCount }, (_, hold) => deductionOf(hold)).some((value) => value > 0);
    const header = element("tr", {}, [element("th", { text: "Hold" }),
      ...Array.from({ length: holdCount }, (_, hold) => element("th", { text: String(hold + 1) }))]);
    const row = (label, cell) => element("tr", {}, [element("th", { text: label }),
      ...Array.from({ length: holdCount }, (_, hold) => cell(hold))]);
    const value = (metric) => (hold) => element("td", { text: textOf(listOf(scores[metric])[hold]) });
    const body = [row("Treff", value("hits")), row("Skiver", value("targets")), row("Soner", value("zones"))];
    if (anyDeduction) {
      body.push(row("Trekk", (hold) => {
        const amount = deductionOf(hold);
        return element("td", { className: amount > 0 ? "nf-deduction" : "", text: amount > 0 ? `−${amount}` : "–" });
      }));
    }
    return element("table", { className: "nf-score-table" }, [element("thead", {}, [header]), element("tbody", {}, body)]);
  }

  const lateTime = (value) => {
    const time = new Date(textOf(value));
    if (Number.isNaN(time.getTime())) return textOf(value);
    return new Intl.DateTimeFormat("nb-NO", { dateStyle: "short", timeStyle: "short", timeZone: "Europe/Oslo" }).format(time);
  };

  function cardBody(event, card) {
    const parts = [];
    if (textOf(card.club).trim()) {
      parts.push(element("p", { text: `Skytter-ID ${textOf(card.shooterId)} · ${textOf(card.club)}` }));
      const athlete = athleteByShooterId(card.shooterId);
      parts.push(element("p", { className: athlete ? "note" : "notice", text: athlete
        ? `Lokalt utøverregister · ${textOf(athlete.firstName)} ${textOf(athlete.lastName)} · ${textOf(athlete.club)}`
        : "Skytter-ID-en finnes ikke i det lokale utøverregisteret. Kontroller navn, klubb og skytter-ID med utøveren." }));
    }
    if (textOf(card.note).trim()) parts.push(element("p", { className: "nf-card-note", text: textOf(card.note) }));
    const adjustments = isPlainObject(card.adjustments) ? card.adjustments : null;
    if (adjustments && textOf(adjustments.status)) {
      parts.push(element("p", { text: `${textOf(adjustments.status)} fra hold ${textOf(adjustments.fromHold)} · ${textOf(adjustments.reason)}` }));
    }
    if (card.receivedAfterDeadline === true) {
      parts.push(element("p", { className: "notice", text: `Synkronisert etter fristen. Lagt i kø på telefonen ${lateTime(card.queuedAt)}.` }));
    }
    parts.push(scoreTable(card));
    const holdNotes = adjustments ? listOf(adjustments.holds).map((hold, index) => [index + 1, isPlainObject(hold) ? textOf(hold.note).trim() : ""])
      .filter(([, note]) => note) : [];
    if (holdNotes.length) {
      parts.push(element("ul", { className: "nf-hold-notes" }, holdNotes.map(([hold, note]) => element("li", { text: `Hold ${hold} · ${note}` }))));
    }
    parts.push(...cardActions(event, card));
    return parts;
  }

  function cardActions(event, card) {
    const state = textOf(card.state);
    if (state === "imported") return [];
    if (readOnly(event)) return [element("p", { className: "note", text: event.archived ? texts.archived : texts.closed })];
    const disabled = inboxState.busy;
    const other = otherMatch(event, card);
    if (other) {
      const kind = textOf(other.norgesfeltCardId) ? "resultat" : "papirresultat";
      const keep = element("button", { type: "button", className: "edit-draft", text: `Behold ${kind}et`, disabled });
      keep.addEventListener("click", () => keepOther(card));
      return [element("p", { className: "notice", text: `Utøveren har allerede et ${kind} i denne øvelsen og på dette stevnet.` }),
        element("div", { className: "detail-actions" }, [keep])];
    }
    if (state === "pending") {
      const approveButton = element("button", { type: "button", className: "primary", text: "Godkjenn og registrer", disabled });
      approveButton.addEventListener("click", () => approve(card));
      const reason = element("textarea", { maxLength: 400, rows: 2, className: "nf-return-reason", disabled });
      const back = element("button", { type: "button", className: "edit-draft", text: "Send tilbake", disabled });
      back.addEventListener("click", () => sendBack(card, reason));
      return [element("div", { className: "detail-actions" }, [approveButton]),
        element("label", { className: "nf-field" }, ["Årsak til retur", reason]), element("div", { className: "detail-actions" }, [back])];
    }
    if (state === "approved") {
      const store = element("button", { type: "button", className: "primary", text: "Lagre godkjent resultat", disabled });
      store.addEventListener("click", () => storeLater(card));
      return [element("div", { className: "detail-actions" }, [store])];
    }
    if (state === "returned") {
      const close = element("button", { type: "button", className: "edit-draft", text: "Steng resultatkort", disabled });
      close.addEventListener("click", () => revoke(card));
      return [element("div", { className: "detail-actions" }, [close])];
    }
    return [];
  }

  function drawCards() {
    inbox.refresh.disabled = inboxState.busy || !inbox.event.options.length;
    inbox.event.disabled = inboxState.busy || !inbox.event.options.length;
    const event = chosenInboxEvent();
    if (!inbox.event.options.length) {
      inbox.cards.replaceChildren(element("p", { className: "empty-results", text: texts.noInboxEvents }));
      return;
    }
    if (!event || inboxState.fetchedFor !== textOf(event.id)) {
      inbox.cards.replaceChildren();
      return;
    }
    if (!inboxState.cards.length) {
      inbox.cards.replaceChildren(element("p", { className: "empty-results", text: texts.noCards }));
      return;
    }
    const open = new Set([...inbox.cards.querySelectorAll("details[open]")].map((item) => item.dataset.cardId));
    inbox.cards.replaceChildren(...inboxState.cards.map((card) => {
      const summary = element("summary", {}, [element("span", { text: `${textOf(card.athlete)} · ${textOf(card.exercise)}` }),
        element("span", { className: `nf-state nf-state-${textOf(card.state)}`, text: stateLabels[textOf(card.state)] })]);
      return element("details", { className: "nf-card", "data-card-id": textOf(card.cardId), open: open.has(textOf(card.cardId)) },
        [summary, ...cardBody(event, card)]);
    }));
  }

  // ---- The release section -------------------------------------------------------------------------

  // The held mark is looked at first: a result list holds few held results among thousands.
  const held = (event) => list("finalizedResults").filter((result) => isPlainObject(result)
    && result.norgesfeltPublishPending && textOf(result.eventId) === textOf(event.id));
  // The events offered: open active events with a held result, found in one pass over the results.
  const releaseEvents = () => {
    const holding = new Set();
    for (const result of list("finalizedResults")) {
      if (isPlainObject(result) && result.norgesfeltPublishPending) holding.add(textOf(result.eventId));
    }
    return list("eventDatabase").filter((event) => isPlainObject(event) && event.active === true
      && !event.closed && !event.archived && holding.has(textOf(event.id)));
  };
  let releasing = false;

  function drawRelease() {
    const offered = releaseEvents();
    fillChoice(release.event, offered);
    release.root.hidden = !offered.length;
    release.button.disabled = releasing || !offered.length;
  }

  async function releaseHeld() {
    const event = findEvent(release.event.value);
    if (releasing || !event || event.closed || event.archived) return;
    const results = held(event);
    if (!results.length) return;
    if (!window.confirm(`Frigi ${results.length} mobilresultat for ${textOf(names.call("eventResultLabel", event))} til Live?`)) return;
    releasing = true;
    drawRelease();
    for (const result of results) delete result.norgesfeltPublishPending;
    try {
      await names.read("quorvalindePersistSqliteState")({ throwOnError: true, changed: results });
      names.call("persistFinalizedResults");
      release.status.textContent = "";
      const board = names.read("stevneLiveScoreboard");
      if (isPlainObject(board)) {
        const sending = event.completed && typeof board.finish === "function" ? board.finish(event)
          : typeof board.sync === "function" ? board.sync() : null;
        Promise.resolve(sending).catch((failure) => { release.status.textContent = failureText(failure); });
      }
    } catch (failure) {
      for (const result of results) result.norgesfeltPublishPending = true;
      names.read("quorvalindePersistSqliteState")({ changed: results });
      names.call("persistFinalizedResults");
      release.status.textContent = failureText(failure);
    } finally {
      releasing = false;
      drawRelease();
      names.call("syncFinalizedBoard");
    }
  }

  // ---- The window APIs ---------------------------------------------------------------------------------

  const anyActionRunning = () => qrState.busy || inboxState.busy || releasing;

  async function stevneSealNorgesfeltMobile(event) {
    if (!isPlainObject(event) || event.norgesfeltSelfService !== true) return;
    if (anyActionRunning()) throw new Error(texts.sealBusy);
    await ask("seal", event);
  }

  async function stevneReopenNorgesfeltMobile(event) {
    if (!isPlainObject(event) || event.norgesfeltSelfService !== true) return;
    await ask("reopen", event);
  }

  const stevneNorgesfeltMobileEvent = Object.freeze({
    read(course) {
      return isPlainObject(course) && textOf(course.courseTemplate) === "norgesfelt" && formChoice.yes.checked;
    },
    update(existing, next) {
      if (!isPlainObject(existing) || !isPlainObject(next) || existing.norgesfeltSelfService !== true) return null;
      const enabledBefore = allowsMobile(existing) && existing.active === true;
      const enabledAfter = allowsMobile(next) && next.active === true;
      const changedFacts = ["date", "time", "externalName", "internalName"].some((key) => textOf(existing[key]) !== textOf(next[key]));
      const tellEnabled = enabledBefore !== enabledAfter;
      const tellUpdate = enabledAfter && existing.norgesfeltEventQr === true && changedFacts;
      if (!tellEnabled && !tellUpdate) return null;
      return (async () => {
        if (tellEnabled) await ask("set_enabled", next, { enabled: enabledAfter });
        if (tellUpdate) await ask("event_update", next, { courseSettings: courseSettings(next) });
        qrState.loaded = null;
        drawQrControls();
      })();
    },
    async beforeDelete(event) {
      if (isPlainObject(event) && event.norgesfeltSelfService === true) await ask("seal", event, { remove: true });
    },
  });

  // ---- Wiring ------------------------------------------------------------------------------------------

  function refreshChoices() {
    if (fillChoice(qr.event, qrEvents())) {
      qrState.loaded = null;
      if (!panel.hidden) qrAction(loadQr);
    }
    if (fillChoice(inbox.event, inboxEvents())) {
      inboxState.cards = [];
      inboxState.fetchedFor = "";
    }
    drawQrControls();
    drawCards();
    drawRelease();
  }

  function showFormChoice() {
    const type = document.getElementById("eventTypeChoice");
    formChoice.root.hidden = !(type && type.value === "norgesfelt");
  }

  placeMarkup();
  entry.addEventListener("click", () => {
    names.call("showOnlySettingsPanel", panel, entry);
    refreshChoices();
    qrAction(loadQr);
    if (inbox.disclosure.open && inbox.event.value) refreshInbox();
  });
  qr.event.addEventListener("change", () => {
    qrState.loaded = null;
    qrAction(loadQr);
  });
  qr.toggle.addEventListener("click", () => qrAction(toggleAllowed));
  qr.generate.addEventListener("click", () => qrAction(generate));
  qr.show.addEventListener("click", () => {
    try {
      openQrDialog();
    } catch (failure) {
      qr.message.textContent = failureText(failure);
    }
  });
  qr.print.addEventListener("click", () => { printQr(); });
  dialog.close.addEventListener("click", () => dialog.root.close());
  inbox.event.addEventListener("change", () => {
    inboxState.cards = [];
    inboxState.fetchedFor = "";
    drawCards();
    refreshInbox();
  });
  inbox.refresh.addEventListener("click", refreshInbox);
  inbox.disclosure.addEventListener("toggle", () => {
    if (inbox.disclosure.open && !panel.hidden && inbox.event.value) refreshInbox();
  });
  release.button.addEventListener("click", releaseHeld);
  document.addEventListener("change", (change) => {
    if (change.target instanceof Element && change.target.id === "eventTypeChoice") showFormChoice();
  });
  window.addEventListener(events.eventFormReset, () => {
    // The form names its event after the reset announcement: read it once the filling is done.
    Promise.resolve().then(() => {
      const input = document.getElementById("eventIdInput");
      const loaded = input && input.value.trim() ? findEvent(input.value.trim()) : null;
      (allowsMobile(loaded) ? formChoice.yes : formChoice.no).checked = true;
      showFormChoice();
    });
  });
  window.addEventListener(events.clubSessionChanged, () => {
    qrState.loaded = null;
    if (dialog.root.open) dialog.root.close();
    inboxState.cards = [];
    inboxState.fetchedFor = "";
    drawQrControls();
    drawCards();
  });
  window.addEventListener(events.eventSaved, () => Promise.resolve().then(refreshChoices));
  window.addEventListener(events.eventContextChanged, refreshChoices);
  // The release section stands before the result list: a change of the participants (every
  // finalize) while the list is not shown draws it once the list is shown.
  const releaseDrawing = names.call("shownDrawing", release.root.parentElement || release.root, drawRelease);
  window.addEventListener(events.participantsChanged, () => releaseDrawing.request());
  Promise.resolve(names.read("quorvalindeStateReady")).then(refreshChoices, () => {});
  refreshChoices();
  showFormChoice();

  window.stevneSealNorgesfeltMobile = stevneSealNorgesfeltMobile;
  window.stevneReopenNorgesfeltMobile = stevneReopenNorgesfeltMobile;
  window.stevneNorgesfeltMobileEvent = stevneNorgesfeltMobileEvent;
})();
