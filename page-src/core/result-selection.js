// Closing the open result card. The result-entry feature gives this its body: the card's
// working record emptied, edit mode left and the card reset to "Ingen skytter valgt".
// Publishes: clearResultSelection.
function clearResultSelection() {}
