// Settings menu rows with submenus: "Statistikk" (the clubs entry moved in, and "Personer" with
// the numbers of athletes and of starts) and "Lokale utøvere" (the inrX import and the NSF
// register entries beneath it). Nothing is added when the backup entry, the clubs entry or the
// settings card is missing, or when a statistics panel exists already.
// Publishes nothing.
(function () {
  "use strict";
  const names = quorvalindePage.takes("settings-statistics.js", [
    "athleteRecords", "finalizedResults", "eventDatabase", "showOnlySettingsPanel", "placeSettingsEntry",
    "quorvalindeStateReady",
  ]);
  const { events, textOf, isPlainObject, element } = quorvalindePage;

  const menu = document.querySelector(".settings-menu");
  const backupEntry = menu && menu.querySelector('[data-setting="backup"]');
  const clubsEntry = menu && menu.querySelector('[data-setting="clubs"]');
  const settingsCard = document.querySelector(".settings-layout article.card");
  if (!backupEntry || !clubsEntry || !settingsCard || document.getElementById("statistics")) return;

  function entry(setting, label) {
    const button = element("button", "", label);
    button.type = "button";
    button.dataset.setting = setting;
    return button;
  }

  // An entry with a toggle that opens and closes its submenu (closed at first).
  function expandableRow(mainEntry, label, submenuId) {
    const row = element("div", "settings-menu-row");
    const toggle = element("button", "settings-submenu-toggle");
    toggle.type = "button";
    toggle.setAttribute("aria-controls", submenuId);
    const submenu = element("div", "settings-submenu");
    submenu.id = submenuId;
    function show(open) {
      submenu.hidden = !open;
      toggle.textContent = open ? "▾" : "▸";
      toggle.setAttribute("aria-expanded", String(open));
      toggle.setAttribute("aria-label", `${open ? "Skjul" : "Vis"} undermenyer for ${label}`);
    }
    toggle.addEventListener("click", () => show(submenu.hidden));
    show(false);
    row.append(mainEntry, toggle);
    return { row, submenu };
  }

  function panel(id, heading) {
    const node = element("div", "setting-panel hidden");
    node.id = id;
    node.hidden = true;
    node.append(element("h2", "", heading));
    return node;
  }

  const statisticsEntry = entry("statistics", "Statistikk");
  const peopleEntry = entry("statisticsPeople", "Personer");
  const statisticsPanel = panel("statistics", "Statistikk");
  const peoplePanel = panel("statisticsPeople", "Personer");
  const counts = element("dl", "statistics-counts");
  const athleteCount = element("dd", "statistics-count");
  const startCount = element("dd", "statistics-count");
  counts.append(element("dt", "", "Antall utøvere totalt"), athleteCount, element("dt", "", "Antall starter totalt"), startCount);
  peoplePanel.append(counts);
  settingsCard.append(statisticsPanel, peoplePanel);

  const statistics = expandableRow(statisticsEntry, "Statistikk", "statisticsSubmenu");
  statistics.submenu.append(clubsEntry, peopleEntry);
  names.call("placeSettingsEntry", [statistics.row, statistics.submenu], { before: backupEntry });

  const localEntry = menu.querySelector('[data-setting="people"]');
  if (localEntry) {
    const placeholder = element("span");
    localEntry.replaceWith(placeholder);
    const local = expandableRow(localEntry, "Lokale utøvere", "localAthletesSubmenu");
    placeholder.replaceWith(local.row);
    const inrxEntry = menu.querySelector('[data-setting="inrxImportPanel"]');
    if (inrxEntry) local.submenu.append(inrxEntry);
    local.row.after(local.submenu);
  }

  // Made on first use (the counts are drawn when the panel is shown): the page's first number
  // formatter costs the engine tens of milliseconds.
  let numberFormatter = null;
  const numberFormat = () => (numberFormatter ||= new Intl.NumberFormat("nb-NO"));
  const list = (name) => {
    const value = names.read(name);
    return Array.isArray(value) ? value : [];
  };

  function updateCounts() {
    const eventIds = new Set(list("eventDatabase").filter(isPlainObject).map((event) => textOf(event.id)));
    const starts = list("finalizedResults").filter((result) => isPlainObject(result) && eventIds.has(textOf(result.eventId))).length;
    athleteCount.textContent = numberFormat().format(list("athleteRecords").length);
    startCount.textContent = numberFormat().format(starts);
  }

  statisticsEntry.addEventListener("click", () => names.call("showOnlySettingsPanel", statisticsPanel, statisticsEntry));
  peopleEntry.addEventListener("click", () => {
    updateCounts();
    names.call("showOnlySettingsPanel", peoplePanel, peopleEntry);
  });
  const updateWhileShown = () => { if (!peoplePanel.hidden) updateCounts(); };
  Promise.resolve(names.read("quorvalindeStateReady")).then(() => {
    updateWhileShown();
    window.addEventListener(events.athletesChanged, updateWhileShown);
    window.addEventListener(events.participantsChanged, updateWhileShown);
  });
})();
