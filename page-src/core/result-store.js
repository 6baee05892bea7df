// The page's result store: the saved drafts and the finalized results. The persistence script
// fills both arrays in place from the database at start-up and writes them back; the finalized
// results also keep a whole-array copy in web storage, read once here when the page starts.
// The score card, the result list and the exports read and change these arrays in place.
// Publishes: drafts, finalizedResults, stevneFinalizedResults (on window), persistFinalizedResults.

const finalizedResultsMirrorKey = "quorvalinde-finalized-results-v1";

// Drafts live in the database only; the page starts empty and takes them from the load.
const drafts = [];

// An unreadable or non-array copy counts as no results.
const finalizedResults = quorvalindePage.readStored(finalizedResultsMirrorKey, [], Array.isArray);
window.stevneFinalizedResults = finalizedResults;

// Writes the whole result array to its web-storage copy. The database holds the results, so a
// copy that cannot be written (storage full or not writable) is removed, never left stale, and
// not built again until there are fewer results than at the refusal.
function persistFinalizedResults() {
  quorvalindePage.writeStoredList(finalizedResultsMirrorKey, finalizedResults);
}

// The finalized results are stored in the database's result rows; once loaded, their
// web-storage copy is written again. (The drafts' part is the draft list's, which draws them.)
quorvalindePage.registerStored({
  order: 120,
  table: "results",
  list: () => finalizedResults,
  restore: () => persistFinalizedResults(),
});
