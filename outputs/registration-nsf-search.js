// "Søk i NSF" beside the shooter search of the view "Påmelding": for a shooter who is not in
// the local register. It is offered only when the search text has at least two characters,
// does not show the chosen shooter, finds nobody locally and NSF import is available; with no
// NSF person register connected in this version it stays disabled. Its dialog and the
// confirmation line above the shooter matches belong to it.
// Publishes nothing.
(function () {
  "use strict";
  const names = quorvalindePage.takes("registration-nsf-search.js", ["nsfAthleteImportAvailable", "quorvalindeStateReady",
    "chosenShooterOption"]);
  const { events, element, textOf } = quorvalindePage;

  const lookup = document.getElementById("shooterLookup");
  const matches = document.getElementById("shooterMatches");
  const searchRow = lookup && lookup.closest(".registration-shooter-search");
  if (!lookup || !matches || !searchRow) return;

  const help = "Søket sjekker først det lokale utøverregisteret. Hvis du ikke finner utøveren der, velger du «Søk i NSF» og legger utøveren til i registeret.";
  const button = element("button", {
    type: "button", id: "registrationNsfSearch", text: "Søk i NSF", disabled: true, "aria-haspopup": "dialog",
  });
  const wrapper = element("span", { className: "registration-nsf-search-help", "data-help-text": help }, [button]);
  searchRow.append(wrapper);
  const description = element("span", { id: "registrationNsfSearchHelp", hidden: true, text: help });
  searchRow.append(description);
  lookup.setAttribute("aria-describedby", description.id);

  const confirmation = element("p", { className: "registration-nsf-confirmation", role: "status" });
  matches.before(confirmation);

  const queryLine = element("p", { className: "registration-nsf-query" });
  const dialogStatus = element("p", { className: "registration-nsf-status", role: "status" });
  const hitList = element("div", { className: "registration-nsf-hits" });
  const closeButton = element("button", { type: "button", className: "edit-draft", text: "Lukk" });
  const dialog = element("dialog", { className: "registration-nsf-dialog", "aria-labelledby": "registrationNsfDialogTitle" }, [
    element("h2", { id: "registrationNsfDialogTitle", text: "Søk etter utøver i NSF" }), queryLine, dialogStatus, hitList,
    element("div", { className: "dialog-actions" }, [closeButton]),
  ]);
  document.body.append(dialog);
  closeButton.addEventListener("click", () => dialog.close());
  button.addEventListener("click", () => {
    if (button.disabled) return;
    queryLine.textContent = `Søketekst: ${lookup.value.trim()}`;
    if (typeof dialog.showModal === "function") dialog.showModal();
  });

  const normalise = (value) => textOf(value).trim().replace(/\s+/g, " ").toLocaleLowerCase("nb-NO");
  function showsChosenShooter() {
    const option = names.call("chosenShooterOption") || null;
    return Boolean(option) && lookup.value !== "" && lookup.value === option.textContent;
  }
  function update() {
    button.disabled = !(normalise(lookup.value).length >= 2 && !showsChosenShooter()
      && matches.children.length === 0 && names.call("nsfAthleteImportAvailable"));
  }

  lookup.addEventListener("input", () => {
    confirmation.textContent = "";
    update();
  });
  new MutationObserver(update).observe(matches, { childList: true });
  const addButton = document.getElementById("add");
  if (addButton) addButton.addEventListener("click", () => { if (lookup.value.trim() === "") confirmation.textContent = ""; });
  window.addEventListener(events.networkChanged, update);
  window.addEventListener(events.athletesChanged, update);
  Promise.resolve(names.read("quorvalindeStateReady")).then(update, () => {});
  update();
})();
