// The tablet module: range officers register quick-pistol series and field holds on the club's
// tablets, and this script organises them. It is the client of the web service's tablet
// endpoint; it keeps the club's shared staff account and its saved login, pairs, approves,
// detaches and deletes tablets (the settings panel "Nettbrett") and shows the tablets present on
// the start page; it sets an event up for tablets (which tablet covers which targets or holds),
// locks and publishes it with its start groups, polls the results every 4 seconds and closes the
// registration, also through a queue of closes kept in web storage across a local reset; and it
// turns what the tablets send into progress rows and finalized results and draws their receipt
// tables per start group. Names, notes and event names from the service are set as text.
// Publishes: stevneTablet (on window). Offers the rules free of the page to
// quorvalindePage.offerRules.
(function () {
  "use strict";

@@inline:features/tablet-registration/rules.js@@

  if (!quorvalindePage.offerRules("tablet-registration.js", rules)) return;

  const names = quorvalindePage.takes("tablet-registration.js", [
    "eventDatabase", "registrationDatabase", "finalizedResults", "drafts", "persistEvents", "persistRegistrations",
    "persistFinalizedResults", "renderActiveRegistrations", "renderRecentResults", "renderResultBoard", "useResultShotLabels",
    "renderEventRegistry", "updateEventPresentation", "quorvalindePersistSqliteState", "quorvalindeStateReady",
    "quorvalindeStateLoaded", "stevneFieldAthleteId", "quorvalindeClubSession", "quorvalindeWebService",
    "quorvalindeWebServiceUrl", "placeSettingsEntry", "showOnlySettingsPanel",
    "accountSettingsButton", "stevneShowEventSaveError", "stevneStartGroups", "stevneResultSource",
    "stevneLiveScoreboard", "stevnePcSyncStorage", "stevneHurtigCard", "qrcode", "stevneEventTypes",
  ]);
  const { element, events, textOf, isPlainObject } = quorvalindePage;
  const list = (name) => {
    const value = names.read(name);
    return Array.isArray(value) ? value : [];
  };
  const failureText = (failure) => (failure && failure.message ? failure.message : textOf(failure)) || "Ukjent feil.";
  const findEvent = (id) => list("eventDatabase").find((event) => isPlainObject(event) && textOf(event.id) === textOf(id)) || null;
  const eventOfArgument = (value) => (isPlainObject(value) ? findEvent(value.id) || value : findEvent(value));
  const modeOf = (event) => rules.tabletMode(isPlainObject(event) ? event.courseTemplate : "");
  const registrationActive = (event) => {
    const registration = isPlainObject(event) ? event.tabletRegistration : null;
    return isPlainObject(registration) && registration.active === true;
  };
  const athleteKey = (record) => textOf(names.call("stevneFieldAthleteId", record));

@@inline:features/tablet-registration/client.js@@
@@inline:features/tablet-registration/panel.js@@
@@inline:features/tablet-registration/event-setup.js@@
@@inline:features/tablet-registration/results.js@@
@@inline:features/tablet-registration/sync.js@@

  window.stevneTablet = Object.freeze({
    fill, read, mayRecord, active, supports, resultProgram, resultRoster, resultShotLabels, liveDetailSnapshot,
    resultsComplete, disconnect, queueClose, closureQueue, publishStartGroup, activeTablets,
    importResults, importField, validate: rules.validate,
  });
  names.call("useResultShotLabels", resultShotLabels);

@@inline:features/tablet-registration/start-up.js@@
})();
