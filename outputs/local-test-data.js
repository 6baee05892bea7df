// Local test data: ten fictional clubs (five in Østfold, five in Vestfold) with ten athletes
// each, every athlete with an age class and a class per field exercise, added to the local
// register in one write from the section "Lokale testklubber og utøvere" of the panel
// "Test og kontroll". The section is there only in the desktop program, with the
// classification rules and the championship catalogue on the page.
// Publishes nothing on the page. Offers { buildLocalTestData } to
// quorvalindePage.offerRules, so it also loads without the page.
(function () {
  "use strict";

  const regions = [
    { region: "Østfold", circuitId: "krets-ostfold", towns: ["Halden", "Fredrikstad", "Moss", "Sarpsborg", "Mysen"] },
    { region: "Vestfold", circuitId: "krets-vestfold", towns: ["Horten", "Tønsberg", "Sandefjord", "Larvik", "Holmestrand"] },
  ];
  const firstNames = ["Ada", "Jonas", "Frida", "Lars", "Marie", "Erik", "Astrid", "Knut", "Ragnhild", "Tore"];
  const lastNames = ["Berg", "Dahl", "Foss", "Granli", "Hagen", "Holm", "Iversen", "Moen", "Solberg", "Sæther"];
  // Age and age class by athlete number 1 to 10.
  const ages = [[13, "U14"], [15, "U16"], [19, "Jr"], [29, "M"], [38, "K"], [47, "M"], [56, "V55"], [61, "V55"], [68, "V65"], [75, "V73"]];
  const exercises = ["Fin", "Grov", "Militær", "Revolver", "Rødpunkt Militær", "Rødpunkt Revolver", "Spesialpistol",
    "Spesialrevolver", "Magnum 1", "Magnum 2"];
  const youthClasses = new Set(["U14", "U16"]);
  const twoDigits = (number) => String(number).padStart(2, "0");

  // The clubs and athletes for `year`; `fieldClasses(exercise)` gives an exercise's field classes.
  function buildLocalTestData(fieldClasses, year) {
    const clubs = regions.flatMap(({ region, circuitId, towns }) => towns.map((town) => ({
      name: `${town} Testklubb · ${region}`, place: town, circuitId, test: true,
    })));
    const athletes = [];
    clubs.forEach((club, clubIndex) => {
      const c = clubIndex + 1;
      for (let a = 1; a <= 10; a += 1) {
        const [age, ageClass] = ages[a - 1];
        const disciplineClassifications = [];
        exercises.forEach((exercise, e) => {
          const classes = fieldClasses(exercise);
          if (youthClasses.has(ageClass)) {
            if (classes.includes(ageClass)) disciplineClassifications.push({ exercise, periodYear: year, classification: ageClass });
            return;
          }
          const open = classes.filter((name) => !name.startsWith("U"));
          if (!open.length) return;
          disciplineClassifications.push({ exercise, periodYear: year, classification: open[(c - 1 + a - 1 + e) % open.length] });
        });
        athletes.push({
          localKey: `test:ostfold-vestfold:${c}:${a}`,
          localTest: true,
          manual: true,
          nsfId: "",
          id: `TEST-${twoDigits(c)}-${twoDigits(a)}`,
          firstName: firstNames[a - 1],
          lastName: lastNames[(a - 1 + c - 1) % 10],
          birthDate: `15.05.${year - age}`,
          ageClass,
          club: club.name,
          circuitId: club.circuitId,
          place: club.place,
          disciplineClassifications,
        });
      }
    });
    return { clubs, athletes };
  }

  if (!quorvalindePage.offerRules("local-test-data.js", { buildLocalTestData })) return;

  const names = quorvalindePage.takes("local-test-data.js", [
    "stevneClassificationRules", "QuorvalindeChampionshipAreas", "quorvalindeAddLocalTestData",
  ]);
  const { element } = quorvalindePage;
  const panel = document.getElementById("audit");
  const rules = names.read("stevneClassificationRules");
  const inDesktop = quorvalindePage.hasDesktop();
  if (!panel || !rules || typeof rules.fieldClasses !== "function" || !names.present("QuorvalindeChampionshipAreas") || !inDesktop) return;

  const button = element("button", { type: "button", className: "primary", text: "Generer 10 testklubber og 100 utøvere" });
  const statusLine = element("p", { className: "note local-test-data-status", role: "status" });
  panel.append(element("div", { className: "setting-row local-test-data" }, [
    element("h3", { text: "Lokale testklubber og utøvere" }),
    element("p", {
      className: "note",
      text: "Opprett fem fiktive klubber i Østfold og fem i Vestfold med ti utøvere hver. Utøverne får aldersklasse og klasser per øvelse.",
    }),
    button,
    statusLine,
  ]));

  button.addEventListener("click", async () => {
    button.disabled = true;
    statusLine.textContent = "Oppretter lokale testdata …";
    try {
      const { clubs, athletes } = buildLocalTestData((exercise) => rules.fieldClasses(exercise), new Date().getFullYear());
      const added = await names.call("quorvalindeAddLocalTestData", clubs, athletes);
      statusLine.textContent = added && (added.clubs > 0 || added.athletes > 0)
        ? `La til ${added.clubs} testklubber og ${added.athletes} testutøvere. Utøverne ligger i Utøverregister.`
        : "De 10 testklubbene og 100 testutøverne er allerede lagt inn.";
    } catch (failure) {
      statusLine.textContent = `Kunne ikke lagre testdata. ${failure instanceof Error ? failure.message : String(failure)}`;
    } finally {
      button.disabled = false;
    }
  });
})();
