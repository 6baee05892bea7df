// Start groups of the active events: the panel "Startlag" of the Stevne view (the event select,
// the form "Opprett startlag" with its preview, the group table and roster, adding groups,
// re-timing and deleting the waiting ones, the seat assignment and the table "Påmeldinger"),
// the seat dialog and the start list on the view Påmelding with the full-group notices and
// their countdown, the card "Startlag" on the result view, the closed events' groups, the
// printed start lists and the service the other features ask.
// Every change is one store: applied in memory, written to the database, and undone exactly
// (groups, seats and selection) when the write fails. The rules themselves are
// startGroupRules; this script shows their answers.
// Publishes: stevneStartGroups (on window; its ensureDrawn() draws a refresh that waits for one
//   of the view's places to be shown).
(function () {
  "use strict";

@@inline:features/event-start-groups/shared.js@@

@@inline:features/event-start-groups/panel-markup.js@@

@@inline:features/event-start-groups/storing-and-form.js@@

@@inline:features/event-start-groups/groups-and-seats.js@@

@@inline:features/event-start-groups/panel-drawing.js@@

@@inline:features/event-start-groups/event-form-copy.js@@

@@inline:features/event-start-groups/registration-start-list.js@@

@@inline:features/event-start-groups/result-card.js@@

@@inline:features/event-start-groups/printing.js@@

@@inline:features/event-start-groups/refresh-and-wiring.js@@

@@inline:features/event-start-groups/service.js@@
})();
