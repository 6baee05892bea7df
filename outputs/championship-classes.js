// Championship classes: the fixed list of class names for KM and DM entries and competition
// teams, in the display order of inrX. Immutable; also loads under node.
// Publishes: QuorvalindeChampionshipClasses (on window, also where the scripts load without the page).
(function () {
  "use strict";
  const championshipClasses = Object.freeze({
    revision: "inrx-mklasse-2026-11-30-v1",
    names: Object.freeze([
      "Å", "M", "K", "V55", "V65", "V73", "Jr", "Jm", "Jk", "U", "V", "SH1-P1-Jr", "SH1-P1", "SH1-P2",
      "SH1-P3-Jr", "SH1-P3", "SH1-P4", "SH1-P5", "SH-Åpen", "U16", "U14", "U12",
    ]),
  });
  window.QuorvalindeChampionshipClasses = championshipClasses;
})();
