// The local reset in the backup panel: the sections "Stevner og utøvere på denne PC-en" and
// "Nullstill lokale data" with their buttons, and the dialog #localResetDialog that leads to
// the reset in steps. "Slett lokale stevner og utøvere" asks once (step `event-data`); "Slett
// lokal database" first offers an online backup (`offer`), asks again when it is declined
// (`confirm`) and tells when one is done (`backed-up`). While a step's work runs the dialog is
// busy: no button answers and Escape does not close it. Does nothing without the panel.
// Publishes: nothing.
(function installLocalDataReset() {
  "use strict";
  const panel = document.getElementById("backup");
  if (!panel) return;
  const names = quorvalindePage.takes("local-data-reset.js", ["quorvalindeUploadResetBackup", "quorvalindeResetLocalData"]);
  const { element } = quorvalindePage;
  const errorText = (failure) => (typeof failure === "string" ? failure : failure?.message ?? String(failure));

  const keptLoginText = "Klubbinnloggingen på denne PC-en beholdes.";
  const keptForEventDataText = "Klubbinnloggingen, registrerte nettbrett og sikkerhetskopiene beholdes.";
  const standardScopeText = `Lokale stevner, utøvere, resultater, innstillinger og programmets lokale sikkerhetskopier slettes. ${keptLoginText} `
    + "Filer du selv har eksportert til andre mapper og eksisterende nettbackuper slettes ikke. Programmet lukkes etterpå og må åpnes på nytt.";
  const eventDataScopeText = `${keptForEventDataText} Data på serveren og andre PC-er beholdes også. Quorvalinde lukkes etter slettingen.`;

  const steps = {
    "event-data": {
      title: "Slett lokale stevner og utøvere?",
      message: "Alle stevner, utøvere, startlag, påmeldinger, kladder og resultater på denne PC-en slettes. Innstillingene nullstilles, og automatisk PC-synk kobles fra på denne PC-en.",
      primary: "Slett lokale stevner og utøvere",
      no: null,
      scope: eventDataScopeText,
    },
    offer: {
      title: "Ta nettbackup før nullstilling?",
      message: "Vil du laste opp en komplett sikkerhetskopi til klubbkontoen før lokale data slettes?",
      primary: "Ja, ta nettbackup",
      no: { label: "Nei", next: "confirm" },
    },
    confirm: {
      title: "Er du sikker?",
      message: "Du har valgt å slette lokale data uten en ny nettbackup. Er du sikker på at alt lokalt innhold skal slettes?",
      primary: "Ja, slett",
      no: { label: "Nei, gå tilbake", next: "offer" },
    },
    "backed-up": {
      title: "Backup fullført",
      message: "Nettbackup er fullført. Alt lokalt innhold i Quorvalinde slettes i sin helhet når du fortsetter.",
      primary: "Fortsett og slett",
      no: null,
      notice: "Sikkerhetskopien er lagret på klubbkontoen.",
    },
  };

  function button(text, className) {
    const node = element("button", { className, text });
    node.type = "button";
    return node;
  }

  function section(title, text, buttonNode, ...rest) {
    const row = element("div", { className: "setting-row local-reset-row" });
    const actions = element("div", { className: "detail-actions" });
    actions.append(buttonNode);
    row.append(element("h3", { text: title }), element("p", { className: "id", text }), actions, ...rest);
    return row;
  }

  const eventDataButton = button("Slett lokale stevner og utøvere", "local-reset-open");
  eventDataButton.id = "resetLocalEventData";
  const databaseButton = button("Slett lokal database", "local-reset-open");
  databaseButton.id = "resetLocalDatabase";
  const status = element("p", { id: "resetLocalDatabaseStatus", className: "note", role: "status" });
  status.hidden = true;
  panel.append(
    section("Stevner og utøvere på denne PC-en", `Start med tomme registre og standardinnstillinger. ${keptForEventDataText}`,
      eventDataButton),
    section("Nullstill lokale data", `Fjern utøvere, stevner, resultater, lokale sikkerhetskopier og innstillinger. ${keptLoginText}`,
      databaseButton, status),
  );

  const title = element("h2", { id: "localResetTitle" });
  const message = element("p", { className: "local-reset-message" });
  const scope = element("p", { className: "local-reset-scope" });
  const notice = element("p", { className: "local-reset-notice", role: "status" });
  const failure = element("p", { className: "local-reset-error", role: "alert" });
  const cancelButton = button("Avbryt", "local-reset-cancel");
  const noButton = button("Nei", "local-reset-no");
  const primaryButton = button("", "primary local-reset-primary");
  const actions = element("div", { className: "local-reset-actions" });
  actions.append(cancelButton, noButton, primaryButton);
  const dialog = element("dialog", { id: "localResetDialog", className: "local-reset-dialog", "aria-labelledby": "localResetTitle" });
  dialog.append(title, message, scope, notice, failure, actions);
  document.body.append(dialog);

  let step = null;
  let busy = false;

  function showStatus(text) {
    status.textContent = text;
    status.hidden = text === "";
  }

  function setBusy(value) {
    busy = value;
    dialog.dataset.busy = value ? "true" : "false";
    for (const node of [cancelButton, noButton, primaryButton]) node.disabled = value;
  }

  function enter(name) {
    const shown = steps[name];
    step = name;
    dialog.dataset.step = name;
    notice.textContent = "";
    failure.textContent = "";
    for (const node of [cancelButton, noButton, primaryButton]) {
      node.hidden = false;
      node.disabled = false;
    }
    busy = false;
    dialog.dataset.busy = "false";
    scope.textContent = shown.scope ?? standardScopeText;
    title.textContent = shown.title;
    message.textContent = shown.message;
    primaryButton.textContent = shown.primary;
    noButton.hidden = !shown.no;
    if (shown.no) noButton.textContent = shown.no.label;
    if (shown.notice) notice.textContent = shown.notice;
  }

  function open(first) {
    if (busy) return;
    showStatus("");
    enter(first);
    if (!dialog.open) dialog.showModal();
    cancelButton.focus();
  }

  function close() {
    if (busy) return;
    if (dialog.open) dialog.close();
    step = null;
  }

  // The function of that name when the page has one (a script that failed to load leaves none).
  function presentFunction(name) {
    try {
      const value = names.read(name);
      return typeof value === "function" ? value : null;
    } catch (_) {
      return null;
    }
  }

  async function takeOnlineBackup() {
    setBusy(true);
    failure.textContent = "";
    notice.textContent = "Lager og laster opp nettbackup …";
    try {
      const upload = presentFunction("quorvalindeUploadResetBackup");
      if (!upload) throw new Error("Nettbackup er ikke tilgjengelig.");
      await upload();
      enter("backed-up");
    } catch (error) {
      notice.textContent = "";
      failure.textContent = `Nettbackup ble ikke fullført. Ingen data er slettet. ${errorText(error)}`;
    } finally {
      setBusy(false);
    }
  }

  async function resetLocalData(eventDataOnly) {
    setBusy(true);
    failure.textContent = "";
    notice.textContent = "Sletter lokale data …";
    try {
      const reset = presentFunction("quorvalindeResetLocalData");
      if (!reset) throw new Error("Nullstilling er ikke tilgjengelig i denne visningen.");
      await reset({ eventDataOnly });
      // The program normally ends before this; the dialog stays busy until it does.
      showStatus("Lokale data er nullstilt. Åpne Quorvalinde på nytt.");
    } catch (error) {
      notice.textContent = "";
      failure.textContent = errorText(error);
      setBusy(false);
    }
  }

  eventDataButton.addEventListener("click", () => open("event-data"));
  databaseButton.addEventListener("click", () => open("offer"));
  cancelButton.addEventListener("click", close);
  noButton.addEventListener("click", () => {
    if (busy || !step || !steps[step].no) return;
    enter(steps[step].no.next);
  });
  primaryButton.addEventListener("click", () => {
    if (busy || !step) return;
    if (step === "offer") takeOnlineBackup();
    else resetLocalData(step === "event-data");
  });
  // Escape closes as "Avbryt" does, and not at all while busy; should the browser close the
  // dialog anyway, a busy one is shown again. While busy its buttons are disabled and nothing in
  // it holds the focus, so the key is caught on its way to whatever has it.
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && busy && dialog.open) event.preventDefault();
  }, true);
  dialog.addEventListener("cancel", (event) => {
    event.preventDefault();
    close();
  });
  dialog.addEventListener("close", () => {
    if (busy) dialog.showModal();
  });
})();
