// The two-step deletion dialog of the athlete register: a first confirmation, a second one,
// then the deletion itself; the dialog stays open with an error line when the write fails, and
// cannot be closed while the deletion runs.
// Publishes: quorvalindeConfirmDeleteAthlete (on window).
(function () {
  "use strict";
  const names = quorvalindePage.takes("athlete-deletion.js", ["quorvalindeDeleteAthlete"]);
  const { textOf, element } = quorvalindePage;

  const dialog = element("dialog", "athlete-deletion-dialog");
  dialog.id = "athleteDeletionDialog";
  dialog.setAttribute("aria-labelledby", "athleteDeletionTitle");
  const stepLine = element("p", "eyebrow");
  const title = element("h2");
  title.id = "athleteDeletionTitle";
  const summaryName = element("strong", "athlete-deletion-name");
  const summaryLine = element("span", "athlete-deletion-line");
  const summary = element("p", "athlete-deletion-summary");
  summary.append(summaryName, element("br"), summaryLine);
  const question = element("p", "athlete-deletion-question");
  const keptLine = element("p", "note",
    "Eksisterende påmeldinger, kladder og resultater i stevner beholdes. Ingen opplysninger slettes hos NSF.");
  const errorLine = element("p", "athlete-deletion-error");
  errorLine.setAttribute("role", "alert");
  const cancelButton = element("button", "", "Avbryt");
  cancelButton.type = "button";
  const nextButton = element("button", "danger");
  nextButton.type = "button";
  const buttons = element("div", "athlete-deletion-buttons");
  buttons.append(cancelButton, nextButton);
  dialog.append(stepLine, title, summary, question, keptLine, errorLine, buttons);
  document.body.append(dialog);

  let athlete = null;
  let step = 1;
  let running = false;

  function statusLine() {
    return document.getElementById("athleteDeletionStatus");
  }

  function showStatus(text) {
    const line = statusLine();
    if (!line) return;
    line.textContent = text;
    line.hidden = text === "";
  }

  function drawStep() {
    errorLine.textContent = "";
    if (step === 1) {
      stepLine.textContent = "Bekreftelse 1 av 2";
      title.textContent = "Slette utøveren?";
      question.textContent = "Vil du fjerne denne utøveren fra utøverregisteret og de lokale valglistene?";
      nextButton.textContent = "Fortsett";
    } else {
      stepLine.textContent = "Bekreftelse 2 av 2";
      title.textContent = "Bekreft sletting";
      question.textContent = "Bekreft én gang til: Utøveren fjernes nå fra registeret og de lokale valglistene. "
        + "Slettingen lagres og gjelder også etter at programmet er startet på nytt.";
      nextButton.textContent = "Slett utøver";
    }
    cancelButton.focus();
  }

  function close() {
    if (running) return;
    athlete = null;
    step = 1;
    if (dialog.open) dialog.close();
  }

  function open(target) {
    if (running || !target || typeof target !== "object") return;
    showStatus("");
    athlete = target;
    step = 1;
    summaryName.textContent = `${textOf(target.firstName)} ${textOf(target.lastName)}`;
    const id = textOf(target.id);
    summaryLine.textContent = `${id ? `Skytter-ID ${id} · ` : ""}${textOf(target.club)}`;
    if (!dialog.open) dialog.showModal();
    drawStep();
  }

  async function runDeletion() {
    const target = athlete;
    running = true;
    cancelButton.disabled = true;
    nextButton.disabled = true;
    errorLine.textContent = "";
    try {
      const removed = await names.call("quorvalindeDeleteAthlete", target);
      running = false;
      close();
      showStatus(removed ? `${textOf(target.firstName)} ${textOf(target.lastName)} er slettet fra registeret og de lokale valglistene.`
        : "Utøveren finnes ikke lenger i registeret.");
    } catch (error) {
      running = false;
      console.warn("Sletting av utøver feilet", error);
      errorLine.textContent = "Kunne ikke fullføre slettingen. Prøv igjen.";
    } finally {
      cancelButton.disabled = false;
      nextButton.disabled = false;
    }
  }

  nextButton.addEventListener("click", () => {
    if (running || !athlete) return;
    if (step === 1) {
      step = 2;
      drawStep();
    } else {
      runDeletion();
    }
  });
  cancelButton.addEventListener("click", close);
  dialog.addEventListener("cancel", (event) => {
    event.preventDefault();
    close();
  });

  window.quorvalindeConfirmDeleteAthlete = open;
})();
