// The home club: the club that runs the program on this PC. It is a simulated club stored with
// the state (`quorvalinde-test-club-context-v1`) while one is there, else the verified club of
// the "Konto" panel (a club number whose name field carries that same number as its verified
// club id), else none. While a simulated club is stored the "Konto" panel shows it with a
// button that ends it.
// Publishes: quorvalindeGetHomeClub (on window).
(function () {
  "use strict";
  const names = quorvalindePage.takes("event-organizer.js", [
    "quorvalindePersistSqliteState", "quorvalindeStateReady", "accountSettingsPanel",
  ]);
  const { events, textOf, isPlainObject } = quorvalindePage;
  const testClubKey = "quorvalinde-test-club-context-v1";

  const readTestClubContext = () => quorvalindePage.storedSetting(testClubKey).read(null, (value) => value === null || isPlainObject(value));

  // The simulated club is stored with the local database's settings; a load puts back what it
  // holds, none included.
  quorvalindePage.registerStored({
    order: 70,
    settings: { testClubContext: { at: 130, copyKey: testClubKey, read: readTestClubContext } },
    restore({ settings }) {
      quorvalindePage.storedSetting(testClubKey).write(settings.testClubContext ?? null);
    },
  });

  function storedTestClub() {
    const context = readTestClubContext();
    if (!context || context.enabled !== true) return null;
    const name = textOf(context.name).trim();
    return name ? { id: textOf(context.clubId).trim(), name, simulated: true } : null;
  }

  function verifiedAccountClub() {
    const idInput = document.getElementById("accountClubId");
    const nameInput = document.getElementById("accountClubName");
    if (!idInput || !nameInput) return null;
    const id = idInput.value.trim();
    const name = nameInput.value.trim();
    if (!id || !name || textOf(nameInput.dataset.clubId) !== id) return null;
    return { id, name };
  }

  function quorvalindeGetHomeClub() {
    return storedTestClub() || verifiedAccountClub();
  }

  // The line and button of a simulated club, below the club name field when the account
  // form is there, else at the end of the "Konto" panel.
  const line = document.createElement("p");
  line.className = "note test-club-line";
  line.hidden = true;
  const endButton = document.createElement("button");
  endButton.type = "button";
  endButton.className = "edit-draft";
  endButton.textContent = "Avslutt simulert kontoklubb";
  endButton.hidden = true;

  function place() {
    const nameInput = document.getElementById("accountClubName");
    if (nameInput) nameInput.after(line, endButton);
    else {
      const panel = names.read("accountSettingsPanel");
      if (panel) panel.append(line, endButton);
    }
  }

  function showSimulatedClub() {
    const club = storedTestClub();
    line.textContent = club ? `Simulert kontoklubb: ${club.name} (kun lokal test).` : "";
    line.hidden = !club;
    endButton.hidden = !club;
  }

  endButton.addEventListener("click", () => {
    // Held in memory: a full storage drops only its copy, and the save below stores the end.
    quorvalindePage.storedSetting(testClubKey).write(null);
    showSimulatedClub();
    names.call("quorvalindePersistSqliteState");
    window.dispatchEvent(new Event(events.clubAffiliationsChanged));
    quorvalindePage.announce(events.eventContextChanged);
  });

  window.quorvalindeGetHomeClub = quorvalindeGetHomeClub;
  place();
  Promise.resolve(names.read("quorvalindeStateReady")).then(showSimulatedClub);
})();
