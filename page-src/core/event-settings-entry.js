// The events feature's settings entry "Opprett stevne" and its panel `createEvent`. The entry
// starts after the navigation button "Resultatliste" and opens the Settings view on the panel;
// the page shell then moves it into the settings menu, and the event menu later takes both
// into the Stevne view. The event form itself is added by the events feature.
// Publishes: eventSettingsButton, eventSettingsPanel.
const eventSettingsEntryNames = quorvalindePage.takes("core/event-settings-entry.js", ["showOnlySettingsPanel"]);
const eventSettingsButton = document.createElement("button");
eventSettingsButton.type = "button";
eventSettingsButton.textContent = "Opprett stevne";
document.querySelector('nav [data-view="display"]').after(eventSettingsButton);

const eventSettingsPanel = document.createElement("div");
eventSettingsPanel.id = "createEvent";
eventSettingsPanel.className = "setting-panel hidden";
{
  const heading = document.createElement("h2");
  heading.textContent = "Opprett stevne";
  const registry = document.createElement("div");
  registry.className = "event-registry";
  const registryHeading = document.createElement("h3");
  registryHeading.textContent = "Stevneregister";
  registry.append(registryHeading);
  eventSettingsPanel.append(heading, registry);
}
document.querySelector(".settings-layout article.card").append(eventSettingsPanel);

// Once the entry stands in the Stevne view's own menu, that menu handles its clicks.
eventSettingsButton.addEventListener("click", () => {
  if (eventSettingsButton.closest("#events")) return;
  document.querySelector('nav [data-view="settings"]').click();
  eventSettingsEntryNames.call("showOnlySettingsPanel", eventSettingsPanel, eventSettingsButton);
});
