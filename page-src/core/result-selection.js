// Closing the open result card: the card emptied, its working record dropped, edit mode left,
// the exercise back to "Fin" with its default grid, and the header back to "Ingen skytter
// valgt". The editing index keeps the value finalizing gave it until the next card is opened.
// Publishes: clearResultSelection.
const resultSelectionNames = quorvalindePage.takes("core/result-selection.js", [
  "setOpenCard", "resetResultCard", "updateResultIdentity",
  "applyExerciseLimit", "stevneStartGroups", "renderDrafts", "renderRecentResults",
]);

function clearResultSelection() {
  const names = resultSelectionNames;
  names.call("resetResultCard");
  names.call("setOpenCard", { currentResult: null, activeExercise: "Fin" });
  names.call("applyExerciseLimit", "Fin");
  names.call("updateResultIdentity");
  const groups = names.read("stevneStartGroups");
  if (groups && typeof groups.renderResults === "function") groups.renderResults({ openActive: false });
}

// At page start the lists are drawn and the card is closed, once every script has run.
document.addEventListener("DOMContentLoaded", () => {
  resultSelectionNames.call("renderDrafts");
  resultSelectionNames.call("renderRecentResults");
  clearResultSelection();
});
