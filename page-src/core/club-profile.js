// The club profile: the name, contact details and logo of the club that runs the program, shown
// in every club block of the result headers and on the big screen.
// - `clubProfile` (keys name, address, email, phone, leader, contact, logo; all text): read at
//   start from its web-storage copy over the defaults; the persistence script stores it as the
//   setting `clubProfile` and merges the stored one over it when the page hydrates;
// - the card "Klubbinformasjon" at the end of the settings panel `resultList`, with the logo
//   input (PNG, JPEG, WebP or SVG of at most 2 MiB, kept as a data URL);
// - `renderClubProfile`: fills the card's fields and every header club block, all as text; the
//   logo is only ever an image source.
// Publishes: clubProfile, renderClubProfile.

const clubProfileNames = quorvalindePage.takes("core/club-profile.js", [
  "activeEvent", "quorvalindePersistSqliteState", "publishBoard",
]);

const clubProfileMirrorKey = "quorvalinde-club-profile-v1";
const clubProfileKeys = ["name", "address", "email", "phone", "leader", "contact", "logo"];

// The object holds its members in ascending order, the order in which the database answers
// stored objects: the profile merged in at hydration then reads as unchanged and is not
// written again. Its web-storage copy is written in the profile's own order.
const clubProfile = (() => {
  const profile = Object.fromEntries([...clubProfileKeys].sort().map((key) => [key, ""]));
  const stored = quorvalindePage.readStored(clubProfileMirrorKey, {}, quorvalindePage.isPlainObject);
  for (const key of clubProfileKeys) {
    if (typeof stored[key] === "string") profile[key] = stored[key];
  }
  return profile;
})();

const clubProfileCard = (() => {
  const { textOf } = quorvalindePage;
  const names = clubProfileNames;
  const maxLogoBytes = 2 * 1024 * 1024;
  // Only these image kinds are shown, and only from a data URL: a logo is never fetched from
  // anywhere and never inserted as markup.
  const logoPattern = /^data:image\/(png|jpeg|webp|svg\+xml)[;,]/;
  const fields = [
    ["name", "Klubbnavn", "text", "Klubbnavn"],
    ["address", "Adresse", "text", "Adresse"],
    ["email", "E-post", "email", "E-postadresse"],
    ["phone", "Telefonnummer", "tel", "Telefonnummer"],
    ["leader", "Klubbleder", "text", "Navn"],
    ["contact", "Kontaktansvarlig", "text", "Navn"],
  ];
  const inputs = new Map();
  // A logo chosen but not yet saved; it reaches the profile only with "Lagre klubbinformasjon".
  let pendingLogo = null;
  // Typed but not yet saved: a redraw then leaves the fields as the user left them.
  let edited = false;

  const { element } = quorvalindePage;
  const grid = element("div", { className: "club-information-fields" });
  for (const [key, label, type, placeholder] of fields) {
    const input = element("input", { type, id: `clubProfile-${key}`, placeholder, autocomplete: "off" });
    input.addEventListener("input", () => { edited = true; });
    grid.append(element("label", { className: "detail-field" }, [element("span", { text: label }), input]));
    inputs.set(key, input);
  }
  const preview = element("div", { className: "club-logo-preview", id: "clubLogoPreview", text: "KLUBB" });
  const logoInput = element("input", {
    type: "file", id: "clubLogoInput", accept: "image/png,image/jpeg,image/webp,image/svg+xml",
  });
  const upload = element("div", { className: "club-logo-upload" }, [
    preview,
    element("label", { className: "detail-field" }, [element("span", { text: "Klubblogo" }), logoInput]),
  ]);
  const save = element("button", { type: "button", className: "primary", id: "saveClubProfile", text: "Lagre klubbinformasjon" });
  const status = element("p", { className: "note club-profile-status", id: "clubProfileStatus", role: "status" });
  const card = element("section", { className: "club-information-card", id: "clubInformation" }, [
    element("h2", { text: "Klubbinformasjon" }),
    element("p", { className: "intro", text: "Opplysningene brukes på resultatlisten og storskjermen for klubbens stevner." }),
    grid, upload, save, status,
  ]);
  const panel = document.getElementById("resultList");
  if (panel) panel.append(card);

  function initials(name) {
    const letters = (textOf(name).trim() || "KLUBB").split(/\s+/).filter(Boolean).slice(0, 3)
      .map((word) => word[0].toLocaleUpperCase("nb-NO")).join("");
    return letters || "KLUBB";
  }

  const usableLogo = (logo) => (logoPattern.test(textOf(logo)) ? textOf(logo) : "");

  // The logo as an image, else the initials, into one logo spot.
  function drawLogo(spot, logo) {
    const source = usableLogo(logo);
    if (source) {
      const image = document.createElement("img");
      image.alt = "Klubblogo";
      image.src = source;
      spot.replaceChildren(image);
    } else {
      spot.replaceChildren(document.createTextNode(initials(clubProfile.name)));
    }
  }

  function drawClubBlock(block, organizer) {
    const logo = block.querySelector(".club-logo");
    if (logo) drawLogo(logo, clubProfile.logo);
    const lines = block.querySelector(".meta-lines");
    if (!lines) return;
    // The block's own name and first line stay (with their ids); the e-mail line is added.
    const name = lines.querySelector(":scope > strong") || document.createElement("strong");
    const [address, email] = [0, 1].map((index) => lines.querySelectorAll(":scope > span")[index] || document.createElement("span"));
    name.textContent = textOf(clubProfile.name).trim() || organizer || "Arrangør ikke angitt";
    address.textContent = textOf(clubProfile.address).trim() || "Adresse ikke angitt";
    email.textContent = textOf(clubProfile.email).trim() || "E-post ikke angitt";
    lines.replaceChildren(name, document.createElement("br"), address, document.createElement("br"), email);
  }

  function render() {
    if (!edited) {
      for (const [key, input] of inputs) input.value = textOf(clubProfile[key]);
    }
    drawLogo(preview, pendingLogo ?? clubProfile.logo);
    const event = names.call("activeEvent");
    const organizer = event ? textOf(event.organizer).trim() : "";
    for (const block of document.querySelectorAll(".result-header .club-block")) drawClubBlock(block, organizer);
  }

  function showStatus(text, failed = false) {
    status.textContent = text;
    status.classList.toggle("error", failed);
  }

  logoInput.addEventListener("change", () => {
    const file = logoInput.files && logoInput.files[0];
    if (!file) return;
    if (file.size > maxLogoBytes) {
      logoInput.value = "";
      showStatus("Logoen må være mindre enn 2 MB.", true);
      return;
    }
    const reader = new FileReader();
    reader.addEventListener("load", () => {
      const url = textOf(reader.result);
      if (!usableLogo(url)) {
        logoInput.value = "";
        showStatus("Logoen må være en PNG-, JPEG-, WebP- eller SVG-fil.", true);
        return;
      }
      pendingLogo = url;
      drawLogo(preview, pendingLogo);
      showStatus("Logo klar til lagring.");
    });
    reader.addEventListener("error", () => {
      logoInput.value = "";
      showStatus("Kunne ikke lese logofilen.", true);
    });
    reader.readAsDataURL(file);
  });

  save.addEventListener("click", async () => {
    for (const [key, input] of inputs) clubProfile[key] = input.value.trim();
    if (pendingLogo !== null) clubProfile.logo = pendingLogo;
    pendingLogo = null;
    edited = false;
    // The web-storage copy is optional; the database write below holds the profile.
    quorvalindePage.writeStored(clubProfileMirrorKey, clubProfile, clubProfileKeys);
    render();
    names.call("publishBoard");
    save.disabled = true;
    showStatus("Lagrer klubbinformasjon …");
    try {
      const persist = names.read("quorvalindePersistSqliteState");
      if (typeof persist !== "function") throw new Error("Den lokale databasen er ikke tilgjengelig.");
      await persist({ throwOnError: true });
      showStatus("Klubbinformasjon er lagret lokalt.");
    } catch (error) {
      console.warn("Kunne ikke lagre klubbinformasjonen.", error);
      showStatus(`Kunne ikke lagre klubbinformasjonen: ${textOf(error && error.message ? error.message : error)}`, true);
    } finally {
      save.disabled = false;
    }
  });

  // The big screen copies the result header: it gets the profile as it stands.
  document.addEventListener("click", (click) => {
    if (click.target instanceof Element && click.target.closest("#openScreen")) render();
  }, true);

  return { render };
})();

// A constant, so that a call made before the card exists reads the name as missing.
const renderClubProfile = () => clubProfileCard.render();

renderClubProfile();

// The profile is stored with the local database's settings: a load merges the stored one in,
// and once the load has gone through the card and the headers are drawn from it.
quorvalindePage.registerStored({
  order: 50,
  settings: { clubProfile: { at: 150, read: () => clubProfile } },
  restore({ settings }) {
    if (quorvalindePage.isPlainObject(settings.clubProfile)) Object.assign(clubProfile, settings.clubProfile);
  },
  afterLoad() {
    try {
      renderClubProfile();
    } catch (error) {
      console.warn("Kunne ikke tegne klubbinformasjonen.", error);
    }
  },
});
