// Clubs: text normalisation and club keys, the circuit a club belongs to (from the stored
// affiliations, else the club directory and the championship catalogue), the summary of the
// clubs the registered athletes represent, and the settings panel "Klubber" with the club
// overview, its cards and a club's details with its members.
// The rules are pure (createClubRules) and also load under node.
// Publishes: quorvalindeClubCircuitId, quorvalindeClubKey, summarizeRegisteredClubs (on window);
//   offers {createClubRules} to quorvalindePage.offerRules.
(function () {
  "use strict";

  const { textOf } = quorvalindePage;
  const normalise = (value) => textOf(value).trim().replace(/\s+/g, " ");
  const comparisonKey = (value) => normalise(value).toLocaleLowerCase("nb-NO");
  const detailFields = ["circuitId", "address", "email", "phone", "leader", "contact"];

  // readDirectory() and readAffiliations() give the stored directory and affiliations;
  // getCircuit(id) is the catalogue's lookup (or absent).
  function createClubRules({ readDirectory, readAffiliations, getCircuit }) {
    function clubKey(clubId, name) {
      const id = normalise(clubId);
      return id !== "" ? `id:${id}` : `name:${comparisonKey(name)}`;
    }

    function clubCircuitId(clubId, name) {
      const affiliations = readAffiliations();
      const key = clubKey(clubId, name);
      if (Object.prototype.hasOwnProperty.call(affiliations, key)) return affiliations[key];
      const id = normalise(clubId);
      const wanted = comparisonKey(name);
      const entry = readDirectory().find((candidate) => candidate && typeof candidate === "object"
        && (id !== "" ? normalise(candidate.clubId) === id : comparisonKey(candidate.name) === wanted));
      if (!entry || typeof getCircuit !== "function") return "";
      const circuit = getCircuit(entry.circuitId);
      return circuit ? circuit.id : "";
    }

    function summarize(athletes, directory, homeClub) {
      const byKey = new Map();
      const byName = new Map();

      function add(item) {
        const name = normalise(item.name);
        if (name === "") return;
        const clubId = normalise(item.clubId);
        const key = clubKey(clubId, name);
        const sameName = byName.get(comparisonKey(name)) || [];
        let club = byKey.get(key);
        if (!club && clubId !== "") club = sameName.find((candidate) => candidate.clubId === "");
        if (!club && clubId === "" && sameName.length === 1) club = sameName[0];
        if (club) {
          if (club.clubId === "" && clubId !== "") {
            byKey.delete(club.key);
            club.key = key;
            club.clubId = clubId;
            byKey.set(key, club);
          }
          if (!club.place && normalise(item.place)) club.place = normalise(item.place);
          for (const field of detailFields) {
            if (!normalise(club[field]) && normalise(item[field])) club[field] = item[field];
          }
          if (item.test === true) club.test = true;
        } else {
          club = { key, name, clubId, place: normalise(item.place), test: item.test === true, athletes: new Map() };
          for (const field of detailFields) if (normalise(item[field])) club[field] = item[field];
          byKey.set(key, club);
          byName.set(comparisonKey(name), [...sameName, club]);
        }
        if (item.athlete && !club.athletes.has(item.identity)) club.athletes.set(item.identity, item.athlete);
      }

      for (const entry of Array.isArray(directory) ? directory : []) {
        if (entry && typeof entry === "object") add({ ...entry, athlete: null });
      }
      if (homeClub && typeof homeClub === "object" && normalise(homeClub.name)) {
        add({ name: homeClub.name, clubId: homeClub.id, athlete: null });
      }
      const people = (Array.isArray(athletes) ? athletes : []).filter((athlete) => athlete && typeof athlete === "object");
      const ordered = [...people.filter((athlete) => normalise(athlete.clubId) !== ""),
        ...people.filter((athlete) => normalise(athlete.clubId) === "")];
      for (const athlete of ordered) {
        const personId = comparisonKey(athlete.nsfId) || comparisonKey(athlete.id);
        const fullName = comparisonKey(`${textOf(athlete.firstName)} ${textOf(athlete.lastName)}`);
        const identity = personId ? `id:${personId}` : fullName ? `name:${fullName}` : normalise(athlete.localKey);
        add({ name: athlete.club, clubId: athlete.clubId, athlete, identity });
      }

      const collator = new Intl.Collator("nb-NO");
      const memberCollator = new Intl.Collator("nb-NO", { sensitivity: "base", numeric: true });
      return [...byKey.values()]
        .filter((club) => club.athletes.size > 0)
        .sort((a, b) => collator.compare(a.name, b.name))
        .map((club) => {
          const { athletes: members, ...rest } = club;
          const sorted = [...members.values()].sort((a, b) => memberCollator.compare(normalise(a.lastName), normalise(b.lastName))
            || memberCollator.compare(normalise(a.firstName), normalise(b.firstName)));
          return { ...rest, count: sorted.length, athletes: sorted };
        });
    }

    return { normalise, comparisonKey, clubKey, clubCircuitId, summarize };
  }

  if (!quorvalindePage.offerRules("club-participation.js", { createClubRules })) return;

  // --- on the page ---------------------------------------------------------------------------
  const page = quorvalindePage;
  const names = page.takes("club-participation.js", [
    "athleteRecords", "quorvalindeGetHomeClub", "QuorvalindeChampionshipAreas", "clubsSettingsButton",
    "clubsSettingsPanel", "quorvalindeRefreshResultBoard", "quorvalindeStateReady",
  ]);
  const nsfClubDirectoryAddress = "https://www.skyting.no/klubber/";
  const rules = createClubRules({
    readDirectory: () => page.storedSetting("quorvalinde-clubs-v1").read([], Array.isArray),
    readAffiliations: () => page.storedSetting("quorvalinde-club-affiliations-v1").read({}, page.isPlainObject),
    getCircuit: (id) => {
      const areas = names.read("QuorvalindeChampionshipAreas");
      return areas ? areas.getCircuit(id) : null;
    },
  });

  // The club directory and the athletes' club affiliations are stored with the local
  // database's settings, each held in the page's memory with its web-storage copy.
  const directoryKey = "quorvalinde-clubs-v1";
  const affiliationsKey = "quorvalinde-club-affiliations-v1";
  page.registerStored({
    order: 60,
    settings: {
      clubAffiliations: { at: 110, copyKey: affiliationsKey, read: () => page.storedSetting(affiliationsKey).read({}, page.isPlainObject) },
      clubDirectory: { at: 120, copyKey: directoryKey, read: () => page.storedSetting(directoryKey).read([], Array.isArray) },
    },
    restore({ settings }) {
      if (settings.clubAffiliations !== undefined && settings.clubAffiliations !== null) {
        page.storedSetting(affiliationsKey).write(settings.clubAffiliations);
      }
      if (Array.isArray(settings.clubDirectory)) page.storedSetting(directoryKey).write(settings.clubDirectory);
    },
  });

  const { element } = page;

  const panel = names.read("clubsSettingsPanel");
  const menuButton = names.read("clubsSettingsButton");
  const overview = element("div", "clubs-overview");
  const summaryLine = element("p", "clubs-overview-summary");
  summaryLine.setAttribute("role", "status");
  const link = element("a", "clubs-overview-link", "NSFs klubboversikt og kontaktopplysninger ↗");
  link.href = nsfClubDirectoryAddress;
  link.target = "_blank";
  link.rel = "noopener noreferrer";
  const grid = element("div", "clubs-overview-grid");
  const emptyLine = element("p", "clubs-overview-empty", "Ingen klubber er registrert ennå.");
  overview.append(element("hr", "divider"), element("h3", "", "Klubboversikt"), summaryLine, link, grid, emptyLine);
  const detailsView = element("div", "club-details");
  detailsView.hidden = true;
  const heading = panel.querySelector("h2");
  panel.replaceChildren(...(heading ? [heading] : []), overview, detailsView);

  let openClubKey = null;

  function summaryText(clubs) {
    const n = clubs.length;
    const m = clubs.reduce((sum, club) => sum + club.count, 0);
    return `${n} ${n === 1 ? "klubb" : "klubber"} i oversikten · ${m} ${m === 1 ? "registrert utøver" : "registrerte utøvere"} `
      + `representerer ${n === 1 ? "klubben" : "klubbene"}. Hver utøver telles én gang per klubb.`;
  }

  function currentClubs() {
    const athletes = names.read("athleteRecords");
    return rules.summarize(Array.isArray(athletes) ? athletes : [], page.storedSetting("quorvalinde-clubs-v1").read([], Array.isArray),
      names.call("quorvalindeGetHomeClub") || null);
  }

  function circuitName(club) {
    const areas = names.read("QuorvalindeChampionshipAreas");
    if (!areas) return "";
    const circuit = areas.getCircuit(rules.clubCircuitId(club.clubId, club.name)) || areas.getCircuit(club.circuitId);
    return circuit ? circuit.name : "";
  }

  function drawDetails(club) {
    const back = element("button", "club-details-back", "← Til klubboversikten");
    back.type = "button";
    back.addEventListener("click", () => {
      const key = openClubKey;
      showOverview();
      const card = [...grid.querySelectorAll("[data-club-key]")].find((candidate) => candidate.dataset.clubKey === key);
      (card || menuButton).focus();
    });
    const title = element("h3", "club-details-name", club.name);
    title.tabIndex = -1;
    const info = element("section", "club-details-info");
    info.append(element("h4", "", "Klubbopplysninger"));
    const fields = [["NSF-klubb-ID", club.clubId], ["Sted", club.place], ["Skytterkrets", circuitName(club)],
      ["Adresse", club.address], ["E-post", club.email], ["Telefon", club.phone], ["Klubbleder", club.leader],
      ["Kontaktansvarlig", club.contact]].filter(([, value]) => rules.normalise(value) !== "");
    if (fields.length) {
      const list = element("dl", "club-details-fields");
      for (const [label, value] of fields) list.append(element("dt", "", label), element("dd", "", rules.normalise(value)));
      info.append(list);
    } else {
      info.append(element("p", "note", "Kun klubbnavnet er registrert."));
    }
    const table = element("table", "nsf-club-table club-members-table");
    const head = element("thead");
    const headRow = element("tr");
    headRow.append(element("th", "", "Navn"), element("th", "", "Skytter-ID"));
    head.append(headRow);
    const body = element("tbody");
    for (const athlete of club.athletes) {
      const last = rules.normalise(athlete.lastName);
      const first = rules.normalise(athlete.firstName);
      const nameText = last && first ? `${last}, ${first}` : last || first || "Navn mangler";
      const row = element("tr");
      row.append(element("td", "", nameText),
        element("td", "", rules.normalise(athlete.nsfId) || rules.normalise(athlete.id) || "–"));
      body.append(row);
    }
    table.append(head, body);
    detailsView.replaceChildren(back, title, info, element("h4", "", `Utøvere i klubben (${club.count})`), table);
  }

  function showOverview() {
    openClubKey = null;
    detailsView.hidden = true;
    detailsView.replaceChildren();
    overview.hidden = false;
  }

  function showDetails(club) {
    openClubKey = club.key;
    drawDetails(club);
    overview.hidden = true;
    detailsView.hidden = false;
    detailsView.querySelector(".club-details-name").focus();
  }

  function redraw() {
    const clubs = currentClubs();
    summaryLine.textContent = clubs.length ? summaryText(clubs) : "";
    summaryLine.hidden = clubs.length === 0;
    emptyLine.hidden = clubs.length > 0;
    grid.replaceChildren(...clubs.map((club) => {
      const card = element("article", "club-participation-card");
      const title = element("button", "club-card-title", club.name);
      title.type = "button";
      title.dataset.clubKey = club.key;
      title.addEventListener("click", () => showDetails(club));
      const line = [club.test ? "Testklubb" : "", club.clubId ? `NSF-klubb-ID ${club.clubId}` : "", club.place]
        .filter(Boolean).join(" · ");
      card.append(title);
      if (line) card.append(element("p", "club-card-line", line));
      card.append(element("p", "club-card-count", `${club.count} ${club.count === 1 ? "utøver" : "utøvere"} representert`));
      return card;
    }));
    if (openClubKey !== null) {
      const still = clubs.find((club) => club.key === openClubKey);
      if (still) {
        openClubKey = still.key;
        drawDetails(still);
      } else showOverview();
    }
  }

  // A change redraws the overview only while the panel is shown: its menu entry, the one way
  // to show it, draws it anew, so a large register is not summarized on every change.
  function redrawWhileShown() {
    if (!panel.hidden && !panel.classList.contains("hidden")) redraw();
  }
  menuButton.addEventListener("click", () => {
    showOverview();
    redraw();
  });
  window.addEventListener(page.events.clubAffiliationsChanged, redrawWhileShown);
  window.addEventListener(page.events.athletesChanged, redrawWhileShown);
  redrawWhileShown();
  Promise.resolve(names.read("quorvalindeStateReady")).then(redrawWhileShown, redrawWhileShown);

  window.quorvalindeClubCircuitId = rules.clubCircuitId;
  window.quorvalindeClubKey = rules.clubKey;
  window.summarizeRegisteredClubs = rules.summarize;
  names.call("quorvalindeRefreshResultBoard");
})();
