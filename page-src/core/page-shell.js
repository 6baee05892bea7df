// Page shell: switching views from the navigation bar and the header links, the guide topics,
// and the settings menu with its panels. All state lives in the document's classes and
// attributes; nothing is stored, so every load starts on the view "start".
// Publishes: showOnlySettingsPanel, placeSettingsEntry (a feature's entry put into the
//   settings menu after or before another entry), drawWhenShown (a drawing for a part of the page not shown
//   now, made once it is shown), shownDrawing (a part's drawing asked for where it is seen, with
//   the drawing of a reader that may find it hidden) and the settings entries and panels below
//   (resultListSettingsButton, eventConfigSettingsButton, appearanceButton, appearancePanel,
//   peopleSettingsButton, peopleSettingsPanel, clubsSettingsButton, clubsSettingsPanel,
//   accountSettingsButton, accountSettingsPanel).
const pageShellNames = quorvalindePage.takes("core/page-shell.js", [
  "clearResultSelection", "eventSettingsButton", "eventSettingsPanel",
]);

// Shows one settings panel, hides every other and marks its entry as the only active one.
function showOnlySettingsPanel(panel, button) {
  for (const candidate of document.querySelectorAll(".setting-panel")) {
    if (candidate === panel) {
      candidate.classList.remove("hidden");
      candidate.hidden = false;
      candidate.style.display = candidate.id === "createEvent" ? "grid" : "block";
    } else {
      candidate.classList.add("hidden");
      candidate.hidden = true;
      candidate.style.display = "none";
    }
  }
  for (const entry of document.querySelectorAll("[data-setting]")) entry.classList.remove("active");
  if (button) button.classList.add("active");
  drawWhatIsShown();
}

// Puts a feature's settings entry (or several, in order) into the settings menu right after
// `after`, or right before `before`: an entry element or the `data-setting` of one. When that
// entry is not in the menu, the entries go at the menu's end.
function placeSettingsEntry(entries, { after, before } = {}) {
  const menu = document.querySelector(".settings-menu");
  const placed = Array.isArray(entries) ? entries : [entries];
  const find = (anchor) => (typeof anchor === "string"
    ? menu && menu.querySelector(`[data-setting="${anchor}"]`) : anchor);
  const afterEntry = after === undefined ? null : find(after);
  const beforeEntry = before === undefined ? null : find(before);
  if (afterEntry && afterEntry.isConnected) afterEntry.after(...placed);
  else if (beforeEntry && beforeEntry.isConnected) beforeEntry.before(...placed);
  else if (menu) menu.append(...placed);
}

// Whether `element` stands where it is seen: in the active view (or in none) and under no
// element hidden by its `hidden` attribute or an inline `display: none`. An element outside the
// document counts as shown, so that whatever draws into it draws at once.
function elementShownInPage(element) {
  if (!element.isConnected) return true;
  for (let node = element; node && node !== document.body; node = node.parentElement) {
    if (node.hidden || node.style.display === "none") return false;
    if (node.classList.contains("view") && !node.classList.contains("active")) return false;
  }
  return true;
}

// Drawings waiting for their element to be shown, and the one observer that watches for it
// (views and panels are shown by their classes, `hidden` attributes and inline styles).
const drawingsWhenShown = new Map();
const shownWatcher = new MutationObserver(drawWhatIsShown);

// Runs each waiting drawing whose element is shown now, once. The observer calls it after a
// change; the shell calls it itself as it shows a view or a settings panel, so that a script
// that shows one and reads it right away finds it drawn.
function drawWhatIsShown() {
  for (const [element, draw] of [...drawingsWhenShown]) {
    // A drawing run before may have dropped this one (a part waiting on several elements).
    if (drawingsWhenShown.get(element) !== draw || !elementShownInPage(element)) continue;
    drawingsWhenShown.delete(element);
    // A drawing that fails is reported as its own error and keeps the others from failing.
    try {
      draw();
    } catch (error) {
      queueMicrotask(() => { throw error; });
    }
  }
  if (!drawingsWhenShown.size) shownWatcher.disconnect();
}

// Runs `draw` now when `element` is shown and answers true; otherwise answers false and runs it
// once the element is next shown, a single time however often it was asked for meanwhile (the
// last `draw` given is the one run). `draw` null drops a waiting drawing (its owner has drawn
// the element anyway).
function drawWhenShown(element, draw) {
  if (!draw || elementShownInPage(element)) {
    drawingsWhenShown.delete(element);
    if (!drawingsWhenShown.size) shownWatcher.disconnect();
    if (!draw) return false;
    draw();
    return true;
  }
  if (!drawingsWhenShown.size) {
    shownWatcher.observe(document.body, { attributes: true, attributeFilter: ["class", "hidden", "style"], subtree: true });
  }
  drawingsWhenShown.set(element, draw);
  return false;
}

// A part of the page drawn where it is seen, in one element or in any of several (`places`):
// request() draws it now when one of them is shown and otherwise once one is next shown, once
// however often it was asked for meanwhile; ensure() draws a waiting drawing at once and answers
// the (first) element, for a reader of the part while it may be hidden; `waiting` tells whether
// a drawing waits.
function shownDrawing(places, draw) {
  const elements = Array.isArray(places) ? places : [places];
  let waits = false;
  const drawNow = () => {
    if (waits) {
      waits = false;
      for (const element of elements) drawWhenShown(element, null);
    }
    draw();
  };
  return {
    request() {
      if (elements.some(elementShownInPage)) {
        drawNow();
        return;
      }
      waits = true;
      for (const element of elements) drawWhenShown(element, drawNow);
    },
    ensure() {
      if (waits) drawNow();
      return elements[0];
    },
    get waiting() {
      return waits;
    },
  };
}

// View switching, header links and guide topics; their helpers stay out of the shared scope.
(function wireViewSwitching() {
  const deactivateAllViews = () => {
    for (const button of document.querySelectorAll("nav [data-view]")) button.classList.remove("active");
    for (const view of document.querySelectorAll(".view")) view.classList.remove("active");
  };

  for (const navButton of document.querySelectorAll("header nav [data-view]")) {
    navButton.addEventListener("click", () => {
      deactivateAllViews();
      navButton.classList.add("active");
      const view = document.getElementById(navButton.dataset.view);
      if (view) view.classList.add("active");
      if (navButton.dataset.view === "results") pageShellNames.call("clearResultSelection");
      drawWhatIsShown();
    });
  }

  for (const [linkId, viewId] of [["versionLogLink", "versionLog"], ["userGuideLink", "guide"]]) {
    document.getElementById(linkId).addEventListener("click", () => {
      deactivateAllViews();
      document.getElementById(viewId).classList.add("active");
      drawWhatIsShown();
      window.scrollTo(0, 0);
    });
  }

  for (const topicButton of document.querySelectorAll(".guide-menu [data-guide]")) {
    topicButton.addEventListener("click", () => {
      for (const element of document.querySelectorAll("[data-guide]")) element.classList.remove("active");
      for (const panel of document.querySelectorAll(".guide-panel")) panel.classList.remove("active");
      topicButton.classList.add("active");
      const panel = document.getElementById(topicButton.dataset.guide);
      if (panel) panel.classList.add("active");
    });
  }
})();

// The settings menu: the shell's own entries and panels, and the entry of the events feature
// passing through. The names below are shared with the feature scripts.
const {
  resultListSettingsButton, eventConfigSettingsButton, appearanceButton, appearancePanel,
  peopleSettingsButton, peopleSettingsPanel, clubsSettingsButton, clubsSettingsPanel,
  accountSettingsButton, accountSettingsPanel,
} = (function buildSettingsMenu() {
  const settingsMenu = document.querySelector(".settings-menu");
  const settingsPanelArea = document.querySelector(".settings-layout article.card");
  const eventSettingsButton = pageShellNames.read("eventSettingsButton");
  const eventSettingsPanel = pageShellNames.read("eventSettingsPanel");
  const resultListSettingsButton = settingsMenu.querySelector('[data-setting="resultList"]');
  const eventConfigSettingsButton = settingsMenu.querySelector('[data-setting="eventConfig"]');
  const resultListSettingsPanel = document.getElementById("resultList");
  const eventConfigSettingsPanel = document.getElementById("eventConfig");

  resultListSettingsButton.textContent = "Visning storskjerm";
  resultListSettingsPanel.querySelector("h2").textContent = "Visning storskjerm";

  function createSettingsEntry(settingId, label) {
    const button = document.createElement("button");
    button.type = "button";
    button.dataset.setting = settingId;
    button.textContent = label;
    return button;
  }

  function buildAppearancePanel() {
    const panel = document.createElement("section");
    panel.id = "appearance";
    panel.className = "setting-panel hidden";
    panel.hidden = true;
    const heading = document.createElement("h2");
    heading.textContent = "Utseende";
    const preferences = document.createElement("div");
    preferences.className = "appearance-preferences";
    const groups = [
      ["Tema", "appearance-theme", [["dark", "Mørkt tema", false], ["light", "Lyst tema", true]]],
      ["Hjelpetekst", "appearance-help", [["enabled", "Aktivert", true], ["disabled", "Deaktivert", false]]],
    ];
    for (const [legendText, groupName, options] of groups) {
      const fieldset = document.createElement("fieldset");
      fieldset.className = "appearance-options";
      const legend = document.createElement("legend");
      legend.textContent = legendText;
      fieldset.append(legend);
      for (const [value, text, selected] of options) {
        const label = document.createElement("label");
        const radio = document.createElement("input");
        radio.type = "radio";
        radio.name = groupName;
        radio.value = value;
        radio.defaultChecked = selected;
        label.append(radio, document.createTextNode(text));
        fieldset.append(label);
      }
      preferences.append(fieldset);
    }
    panel.append(heading, preferences);
    return panel;
  }

  const appearanceButton = createSettingsEntry("appearance", "Utseende");
  const appearancePanel = buildAppearancePanel();
  placeSettingsEntry(appearanceButton, { before: resultListSettingsButton });
  resultListSettingsPanel.before(appearancePanel);
  appearanceButton.addEventListener("click", () => showOnlySettingsPanel(appearancePanel, appearanceButton));

  eventSettingsButton.className = "";
  eventSettingsButton.dataset.setting = "createEvent";
  placeSettingsEntry(eventSettingsButton, { after: eventConfigSettingsButton });

  function createPlaceholderPanel(settingId, label, introText) {
    const panel = document.createElement("div");
    panel.id = settingId;
    panel.className = "setting-panel hidden";
    const heading = document.createElement("h2");
    heading.textContent = label;
    const intro = document.createElement("p");
    intro.className = "intro";
    intro.textContent = introText;
    panel.append(heading, intro);
    return panel;
  }

  const peopleSettingsButton = createSettingsEntry("people", "Lokale utøvere");
  const peopleSettingsPanel = createPlaceholderPanel("people", "Lokale utøvere", "Personadministrasjon og personinnstillinger legges til her.");
  const clubsSettingsButton = createSettingsEntry("clubs", "Klubber");
  const clubsSettingsPanel = createPlaceholderPanel("clubs", "Klubber", "Klubbregister og klubbinnstillinger legges til her.");
  const accountSettingsButton = createSettingsEntry("account", "Konto");
  const accountSettingsPanel = createPlaceholderPanel("account", "Konto", "Kontoinnstillinger legges til her.");
  placeSettingsEntry([peopleSettingsButton, clubsSettingsButton, accountSettingsButton], { after: eventSettingsButton });
  settingsPanelArea.append(peopleSettingsPanel, clubsSettingsPanel, accountSettingsPanel);

  for (const [button, panel] of [
    [resultListSettingsButton, resultListSettingsPanel],
    [eventConfigSettingsButton, eventConfigSettingsPanel],
    [eventSettingsButton, eventSettingsPanel],
    [accountSettingsButton, accountSettingsPanel],
    [peopleSettingsButton, peopleSettingsPanel],
    [clubsSettingsButton, clubsSettingsPanel],
  ]) {
    // An entry that has left the settings menu (it no longer carries `data-setting`) opens no
    // settings panel.
    button.addEventListener("click", () => { if (button.dataset.setting) showOnlySettingsPanel(panel, button); });
  }

  showOnlySettingsPanel(resultListSettingsPanel, resultListSettingsButton);
  return {
    resultListSettingsButton, eventConfigSettingsButton, appearanceButton, appearancePanel,
    peopleSettingsButton, peopleSettingsPanel, clubsSettingsButton, clubsSettingsPanel,
    accountSettingsButton, accountSettingsPanel,
  };
})();
