// "Startlag" Ja/Nei of the event form: filled from an event, read for the record being saved,
// and the start-group reminder shown while Ja is chosen (after a save only when the saved
// event uses start groups).
// Publishes: stevneFillEventStartGroups, stevneReadEventStartGroups (on window).
(function () {
  "use strict";
  const names = quorvalindePage.takes("event-form-options.js", [
    "eventDatabase", "activeEvent", "stevneResultSource", "fillEventForm", "quorvalindeStateReady",
  ]);
  const { events, isPlainObject, textOf } = quorvalindePage;

  const yes = () => document.getElementById("eventStartGroupsYes");
  const no = () => document.getElementById("eventStartGroupsNo");
  const reminder = () => document.querySelector(".event-start-group-reminder");
  const isObject = isPlainObject;

  function showReminder(shown) {
    const line = reminder();
    if (line) line.hidden = !shown;
  }

  function stevneReadEventStartGroups() {
    const choice = yes();
    return Boolean(choice && choice.checked);
  }

  function stevneFillEventStartGroups(event) {
    const record = isObject(event) ? event : {};
    const enabled = quorvalindePage.eventUsesStartGroups(record);
    const choice = enabled ? yes() : no();
    if (choice) choice.checked = true;
    showReminder(enabled);
    const source = names.read("stevneResultSource");
    if (source) source.refresh();
  }

  document.addEventListener("change", (event) => {
    if (event.target instanceof Element && event.target.getAttribute("name") === "eventStartGroups") {
      showReminder(stevneReadEventStartGroups());
    }
  });
  window.addEventListener(events.eventSaved, (event) => {
    const id = isObject(event.detail) ? textOf(event.detail.id) : "";
    const saved = names.read("eventDatabase").find((item) => isObject(item) && textOf(item.id) === id);
    showReminder(Boolean(saved && saved.startGroupsEnabled));
  });

  window.stevneFillEventStartGroups = stevneFillEventStartGroups;
  window.stevneReadEventStartGroups = stevneReadEventStartGroups;
  // As the course part: filled with the active event now and, while the event form is not on
  // the page, again once the stored data has loaded.
  stevneFillEventStartGroups(names.call("activeEvent"));
  Promise.resolve(names.read("quorvalindeStateReady")).then(() => {
    if (!names.present("fillEventForm")) stevneFillEventStartGroups(names.call("activeEvent"));
  });
})();
