// The two NSF import cards at the top of the register view's left column: "Importer
// enkeltutøvere fra NSF" (one athlete by name or shooter id) and "Importer utøver fra klubber
// i NSF" (the athletes of a club). No NSF person register is connected in this version: both
// cards keep their controls disabled and say so in their status lines.
// Publishes nothing.
(function () {
  "use strict";
  const names = quorvalindePage.takes("nsf-club-import.js", ["nsfAthleteImportAvailable", "updateNetworkFeatures"]);
  const { events, element } = quorvalindePage;

  const column = document.getElementById("athleteImportColumn");
  if (!column) return;

  // A search input whose every keystroke, Enter and search button show `notConnected`;
  // `clear` empties what the last search showed.
  function notConnectedSearch(input, searchButton, status, notConnected, clear) {
    const say = () => { status.textContent = notConnected; };
    input.addEventListener("input", () => {
      clear();
      say();
    });
    input.addEventListener("keydown", (keyEvent) => {
      if (keyEvent.key !== "Enter") return;
      keyEvent.preventDefault();
      say();
    });
    searchButton.addEventListener("click", say);
    say();
  }

  // --- one athlete ---------------------------------------------------------------------------
  const athleteInput = element("input", { id: "nsfAthleteLookup", type: "search", placeholder: "Skriv minst to tegn", autocomplete: "off" });
  const athleteSearch = element("button", { type: "button", id: "nsfAthleteSearch", className: "edit-draft", text: "Søk i NSF", disabled: true });
  const athleteImport = element("button", { type: "button", id: "importNsfAthlete", className: "primary", text: "Importer", disabled: true });
  const athleteStatus = element("p", { className: "nsf-import-status", role: "status" });
  const athleteResults = element("div", { className: "nsf-import-results" });
  const athleteSelection = element("div", { className: "nsf-import-selection", role: "status", hidden: true });
  const singleCard = element("article", { className: "card nsf-import-card", id: "nsfSingleImport" }, [
    element("h2", { text: "Importer enkeltutøvere fra NSF" }),
    element("label", { htmlFor: athleteInput.id, text: "Navn eller skytter-ID" }),
    element("div", { className: "nsf-import-row" }, [athleteInput, athleteSearch, athleteImport]),
    athleteStatus, athleteResults, athleteSelection,
  ]);
  notConnectedSearch(athleteInput, athleteSearch, athleteStatus, "Personoppslag mot NSF er ikke tilkoblet ennå.", () => {
    athleteResults.replaceChildren();
    athleteSelection.replaceChildren();
    athleteSelection.hidden = true;
  });

  // --- a club's athletes ---------------------------------------------------------------------
  const clubInput = element("input", { id: "nsfClubLookup", type: "search", maxLength: 100, placeholder: "Skriv klubbnavn eller klubbID", autocomplete: "off" });
  const clubSearch = element("button", { type: "button", id: "nsfClubSearch", className: "edit-draft", text: "Søk i NSF", disabled: true });
  const clubImport = element("button", { type: "button", id: "nsfClubImport", className: "primary", text: "Importer", disabled: true });
  const clubHits = element("div", { className: "nsf-club-hits", role: "group", "aria-label": "Klubbtreff", hidden: true });
  const clubStatus = element("p", { className: "nsf-import-status", role: "status", "aria-live": "polite" });
  const selectAll = element("input", { type: "checkbox", id: "nsfClubSelectAll" });
  const selectionCount = element("span", { className: "nsf-club-count", text: "0 valgt · 0 allerede importert" });
  const controlRow = element("div", { className: "nsf-club-controls", hidden: true }, [
    element("label", {}, [selectAll, " Velg alle som ikke er importert"]), selectionCount,
  ]);
  const headRow = element("tr", {}, ["Velg", "Navn", "Skytter-ID", "Telefonnummer"].map((text) => element("th", { scope: "col", text })));
  const clubTable = element("div", { className: "nsf-club-table", hidden: true }, [
    element("table", { className: "table" }, [element("thead", {}, [headRow]), element("tbody")]),
  ]);
  const clubCard = element("article", { className: "card nsf-import-card", id: "nsfClubImportCard" }, [
    element("h2", { text: "Importer utøver fra klubber i NSF" }),
    element("p", { className: "intro", text: "Søk på klubbnavn eller klubbID og huk av utøverne du vil importere til registeret." }),
    element("label", { htmlFor: clubInput.id, text: "Klubbnavn eller NSF-klubbID" }),
    element("div", { className: "nsf-import-row" }, [clubInput, clubSearch, clubImport]),
    clubHits, clubStatus, controlRow, clubTable,
  ]);
  notConnectedSearch(clubInput, clubSearch, clubStatus, "Klubbimport fra NSF er ikke tilkoblet ennå.", () => {
    clubHits.replaceChildren();
    clubHits.hidden = true;
  });

  // The club card's buttons need NSF import; with no athletes to choose "Importer" stays off.
  function updateClubButtons() {
    const available = Boolean(names.call("nsfAthleteImportAvailable"));
    clubSearch.disabled = !available;
    clubImport.disabled = true;
  }

  column.prepend(singleCard, clubCard);
  window.addEventListener(events.networkChanged, updateClubButtons);
  updateClubButtons();
  names.call("updateNetworkFeatures");
})();
