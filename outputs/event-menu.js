// The Stevne view's side menu: one entry per event panel of the content area
// `eventAdminContent` ("NSF-terminliste", "Opprett stevne", "Startlag", "Avslutt stevne").
// At load the entry "Opprett stevne" and its panel leave the settings menu for this view.
// Choosing an entry shows its panel only, marks the entry as the current one, fires
// `quorvalinde-event-panel-changed` ({panelId}) and scrolls the window to the top. "Startlag"
// is hidden while no event uses start groups; hidden while its panel is shown, "Opprett
// stevne" is shown instead. A panel that no feature of the page has built is given a short
// notice that the part is not available.
// Publishes nothing; fires quorvalinde-event-panel-changed.
(function () {
  "use strict";
  const names = quorvalindePage.takes("event-menu.js", [
    "eventSettingsButton", "eventSettingsPanel", "eventDatabase", "renderEventRegistry", "quorvalindeStateReady",
  ]);
  const { events, element, eventUsesStartGroups } = quorvalindePage;

  const menu = document.querySelector("#events .events-menu");
  const content = document.getElementById("eventAdminContent");
  const entryList = [
    { panelId: "nsfClubCalendar", label: "NSF-terminliste" },
    { panelId: "createEvent", label: "Opprett stevne" },
    { panelId: "startGroups", label: "Startlag", className: "event-submenu-item" },
    { panelId: "closeEvent", label: "Avslutt stevne" },
  ];

  // "Opprett stevne" and its panel, taken out of the settings menu.
  const createEntry = document.querySelector('.settings-menu [data-setting="createEvent"]') || names.read("eventSettingsButton");
  createEntry.removeAttribute("data-setting");
  createEntry.className = "";
  const createPanel = names.read("eventSettingsPanel");
  createPanel.classList.remove("setting-panel", "hidden");
  createPanel.style.removeProperty("display");
  createPanel.hidden = false;
  createPanel.classList.add("event-panel");
  content.append(createPanel);

  const buttons = new Map();
  for (const entry of entryList) {
    const button = entry.panelId === "createEvent" ? createEntry
      : element("button", { type: "button", text: entry.label });
    button.dataset.eventPanel = entry.panelId;
    if (entry.className) button.classList.add(entry.className);
    button.addEventListener("click", () => choosePanel(entry.panelId));
    buttons.set(entry.panelId, button);
    menu.append(button);
  }

  function panelsOfContent() {
    return [...content.children].filter((child) => child.id);
  }

  // Shows the panel `panelId` and hides every other panel of the content area.
  function showPanel(panelId) {
    for (const panel of panelsOfContent()) panel.hidden = panel.id !== panelId;
    for (const [id, button] of buttons) {
      const current = id === panelId;
      button.classList.toggle("active", current);
      if (current) button.setAttribute("aria-current", "page");
      else button.removeAttribute("aria-current");
    }
  }

  function choosePanel(panelId) {
    showPanel(panelId);
    window.dispatchEvent(new CustomEvent(events.eventPanelChanged, { detail: { panelId } }));
    window.scrollTo(0, 0);
  }


  function refreshStartGroupEntry() {
    const entry = buttons.get("startGroups");
    const list = names.read("eventDatabase");
    entry.hidden = !(Array.isArray(list) && list.some(eventUsesStartGroups));
    if (entry.hidden && entry.classList.contains("active")) choosePanel("createEvent");
  }

  // The notice of a panel that no feature has built.
  function missingPanel({ panelId, label }) {
    return element("div", { id: panelId, className: "event-panel", hidden: true }, [
      element("h2", { text: label }),
      element("p", { className: "intro", text: "Denne delen av stevneadministrasjonen er ikke tilgjengelig ennå." }),
    ]);
  }

  document.querySelector('nav [data-view="events"]').addEventListener("click", () => window.scrollTo(0, 0));
  window.addEventListener(events.eventContextChanged, refreshStartGroupEntry);
  window.addEventListener(events.eventSaved, refreshStartGroupEntry);
  Promise.resolve(names.read("quorvalindeStateReady")).then(refreshStartGroupEntry, () => {});

  // Feature panels are appended to the content area while the page loads; once every script
  // has run, the menu's panels are complete and "Opprett stevne" is the one shown.
  document.addEventListener("DOMContentLoaded", () => {
    for (const entry of entryList) {
      if (!document.getElementById(entry.panelId)) content.append(missingPanel(entry));
    }
    showPanel("createEvent");
    refreshStartGroupEntry();
    names.call("renderEventRegistry");
  });
  showPanel("createEvent");
  refreshStartGroupEntry();
})();
