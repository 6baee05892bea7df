// Result reports of a completed event: the report entry of the closing panel's report menu for
// its three destinations, and the NSF quick-pistol export. The export builds the report from
// the event's finalized results (sections per exercise and class for the printed list, the
// JSON records with NSF's identifiers), puts the printable sheet into the page while the
// desktop program picks a folder, writes `resultater.json` and prints the page to
// `resultatliste.pdf`, and tells the outcome on the closing panel's status line.
// Publishes: stevneReportEvent, stevneExportHurtigNsf (on window; the export carries its
// report builder as `buildReport` and its sheet as `renderSheet`).
(function () {
  "use strict";
  const names = quorvalindePage.takes("nsf-hurtig-export.js", [
    "quorvalindeStateReady", "eventDatabase", "finalizedResults", "athleteRecords", "resultDisplayRow",
    "resultListSources", "rankResultRows", "stevneClassificationRules", "stevneEventTypeId", "eventResultLabel", "stevneNorgesfeltExport",
  ]);
  const { isPlainObject, textOf, element } = quorvalindePage;

  const listOf = (value) => (Array.isArray(value) ? value : []);
  const trimmed = (value) => textOf(value).trim();
  const folded = (value) => trimmed(value).toLocaleLowerCase("nb-NO");
  const classOrder = new Intl.Collator("nb-NO", { numeric: true });
  const withStatus = new Set(["DNF", "DNS", "DSQ"]);
  const holdCount = 12;
  const courseName = "25m Hurtigpistol";

  const disciplines = new Map([
    ["Fin", { id: "012eb41d-598f-49c9-8c3f-f0dfc6cd616a", name: "Hurtig Fin" }],
    ["Grov", { id: "2fce2bdb-831c-4ac4-b092-0015cdf1b947", name: "Hurtig Grov" }],
    ["Militær", { id: "6b049787-e6c3-407c-9c6a-3c60d9c7519b", name: "Hurtig Militær" }],
    ["Revolver", { id: "1f70e925-336c-4212-81ee-b01c94fd21fa", name: "Hurtig Revolver" }],
    ["Spesialpistol", { id: "e0605831-1a7e-4578-b489-61416e401212", name: "Hurtig Sp Pistol" }],
    ["Spesialrevolver", { id: "cf62c1dc-c017-4205-b656-b7c74c190aad", name: "Hurtig Sp Revolver" }],
  ]);
  const exerciseOrder = [...disciplines.keys()];

  const classIds = new Map([
    ["A", "58d3b4b2-00fc-440f-afd2-5467a1bc0540"],
    ["B", "6527835e-00ec-4c09-bd64-1674b90eeab7"],
    ["C", "21ce170b-bdd2-4c77-8175-1ac76d467733"],
    ["D", "e16ec0df-192b-4ef4-9646-630c00f24244"],
    ["V55", "e7c374dd-b08f-4f47-88b7-3fb0a0ac9aab"],
    ["V65", "7217f7aa-902b-4260-8586-2d4c01f5b54c"],
    ["V73", "c1478c40-8afe-4d7b-a3f3-96d11536f748"],
    ["U12", "6f0cac88-e826-43b0-984d-f46f457f0146"],
    ["U14", "7a587af9-1104-4860-bcd8-d77772caeebf"],
    ["U16", "7c856892-d3b2-43a5-966a-0cadea2037b4"],
    ["ÅR", "ed167ce1-8373-48b1-865c-997f88f714ca"],
    ["ÅPEN", "32c29bc5-d0be-4639-a70f-1b17e886e3cd"],
    ["ÅPEN-2", "c79fea24-b55d-43d0-50f8-08dd095ef7fe"],
    ["SR", "f228ac0a-3e20-4c8d-945d-58191bc28079"],
    ["JR", "1668b365-5198-44d4-960f-07ea26d70a2c"],
    ["SH1-P1-JR", "fa5b2c27-cfa8-425f-9739-34ed542dca77"],
    ["SH1-P1", "e7b823fa-2218-49d0-b62a-2a12bb9b35f7"],
    ["SH1-P2", "60d971ed-86dd-45c5-98ca-1b32b2fd7e3a"],
    ["SH1-P3-JR", "d920319d-ab79-45dc-bb39-9e261d92dcca"],
    ["SH1-P3", "0a6cd7f5-7469-4bbb-8a56-1576f9b71f56"],
    ["SH1-P4", "5af7da7f-e1aa-42b7-8c21-e4bf829a5c2d"],
    ["SH1-P5", "ca81900a-b212-49ea-906d-b1ac311e568e"],
    ["SH-ÅPEN", "8767d2a4-0467-4891-8e35-74e56a2c8ec2"],
  ]);

  const texts = Object.freeze({
    missingEvent: "Stevnet finnes ikke i Stevneregister.",
    notCompleted: "Sluttfør stevnet før du laster opp eller eksporterer resultater.",
    nsfUpload: "NSF-opplasting aktiveres når NSF-API-et er koblet til.",
    needsDesktop: "JSON- og PDF-eksport krever skrivebordsappen.",
    noResults: "Stevnet har ingen sluttførte resultater å eksportere.",
    chooseFolder: "Velg mappe for eksporten.",
    cancelled: "Eksport avbrutt.",
    needsNumber: "Stevnet trenger et NSF-stevnenummer før innsending.",
    emptyList: "JSON-listen er tom for rapporterbare resultater.",
    failed: "Kunne ikke eksportere resultatene. ",
  });
  const norgesfeltServiceAddress = "https://www.norgesfelt.no";

  const uuidForm = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
  // An identifier in the UUID form, else null.
  const identifier = (value) => (typeof value === "string" && uuidForm.test(value) ? value : null);
  // A finite number, from a number or a non-empty text that reads as one; else null.
  function numberOf(value) {
    if (typeof value === "number") return Number.isFinite(value) ? value : null;
    if (typeof value !== "string" || value.trim() === "") return null;
    const number = Number(value);
    return Number.isFinite(number) ? number : null;
  }
  const firstGiven = (...values) => values.find((value) => trimmed(value) !== "");

  const isLocalNumber = (event) => Boolean(event.localEvent) || !/^\d+$/.test(textOf(event.id));

  // The register athlete of a result: the one with its athlete key; else among those with its
  // full name (and its shooter id when it has one) the only one of its club, else, with a
  // shooter id, the only one at all.
  function athleteOf(result) {
    const athletes = listOf(names.read("athleteRecords")).filter(isPlainObject);
    const key = trimmed(result.athleteKey);
    if (key) {
      const keyed = athletes.find((athlete) => textOf(athlete.localKey) === key);
      if (keyed) return keyed;
    }
    const name = folded(result.name);
    const shooterId = trimmed(result.id);
    const named = athletes.filter((athlete) => folded(`${textOf(athlete.firstName)} ${textOf(athlete.lastName)}`) === name
      && (!shooterId || trimmed(athlete.id) === shooterId));
    const ofClub = named.filter((athlete) => folded(athlete.club) === folded(result.club));
    if (ofClub.length === 1) return ofClub[0];
    if (shooterId && named.length === 1) return named[0];
    return null;
  }

  const disciplineOf = (exercise) => disciplines.get(exercise) || { id: null, name: exercise };

  // The class of a result: its stored class, else the athlete's one classification of the
  // discipline for the year in the event's date.
  function classOf(result, athlete, event, exercise) {
    const rules = names.read("stevneClassificationRules");
    const canonical = (value) => (rules ? rules.canonicalClass(value) : "");
    const stored = trimmed(result.skillClass);
    if (stored || result.skillClassSource === "manual") return canonical(stored) || stored;
    const year = rules ? rules.eventYear(event) : null;
    if (year === null || !athlete) return "";
    const discipline = folded(disciplineOf(exercise).name);
    const found = new Set(listOf(athlete.disciplineClassifications)
      .filter((entry) => isPlainObject(entry) && folded(entry.exercise) === discipline && Number(entry.periodYear) === year)
      .map((entry) => canonical(entry.classification))
      .filter(Boolean));
    return found.size === 1 ? [...found][0] : "";
  }

  const sameClub = (result, athlete) => (trimmed(result.clubId) !== "" && trimmed(result.clubId) === trimmed(athlete.clubId))
    || (folded(result.club) !== "" && folded(result.club) === folded(athlete.club));

  // The register reports an athlete with a shooter id who was not made by hand or for a local
  // test; the others take part locally only.
  const reportedAthlete = (athlete) => !athlete.manual && !athlete.localTest && trimmed(athlete.id) !== "";

  // Whether a result goes to the federations (the NSF records and the Norgesfelt workbook).
  function reportable(result, athlete) {
    return result.reportable !== false && !result.localTest && (!athlete || reportedAthlete(athlete));
  }

  function jsonRecord(result, athlete, exercise, className, position) {
    const discipline = disciplineOf(exercise);
    const organizationId = firstGiven(result.organizationId, athlete && sameClub(result, athlete) ? athlete.organizationId : "");
    return {
      personId: identifier(firstGiven(result.nsfPersonId, athlete ? athlete.nsfPersonId : "")),
      organizationId: identifier(organizationId),
      disciplineId: discipline.id,
      classId: classIds.get(className.toLocaleUpperCase("nb-NO")) || null,
      position,
      rankingScore: numberOf(result.rankingScore),
      score: numberOf(result.points),
      firstName: trimmed(firstGiven(result.firstName, athlete ? athlete.firstName : "")),
      lastName: trimmed(firstGiven(result.lastName, athlete ? athlete.lastName : "")),
      organizationName: trimmed(result.club),
      disciplineName: discipline.name,
      className,
    };
  }

  const incompleteRecord = (record) => ["personId", "organizationId", "disciplineId", "classId", "score"]
    .some((key) => record[key] === null) || !record.firstName || !record.lastName;

  function exerciseRank(exercise, firstSeen) {
    const known = exerciseOrder.indexOf(exercise);
    return known >= 0 ? known : exerciseOrder.length + firstSeen.indexOf(exercise);
  }

  // The report of one event: {sections, results, incomplete, starts}.
  function buildReport(event) {
    const eventId = textOf(event.id);
    const results = listOf(names.read("finalizedResults"))
      .filter((result) => isPlainObject(result) && textOf(result.eventId) === eventId);
    const displayRow = names.read("resultDisplayRow");
    const sources = names.call("resultListSources");
    const groups = new Map();
    const firstSeen = [];
    for (const result of results) {
      const exercise = trimmed(result.exercise);
      const athlete = athleteOf(result);
      const className = classOf(result, athlete, event, exercise);
      if (!firstSeen.includes(exercise)) firstSeen.push(exercise);
      const key = JSON.stringify([exercise, className]);
      if (!groups.has(key)) groups.set(key, { exercise, className, entries: [] });
      groups.get(key).entries.push({ result, athlete, row: displayRow(result, sources) });
    }
    const ordered = [...groups.values()].sort((a, b) => exerciseRank(a.exercise, firstSeen) - exerciseRank(b.exercise, firstSeen)
      || classOrder.compare(a.className, b.className));

    const sections = [];
    const records = [];
    for (const group of ordered) {
      const byRow = new Map(group.entries.map((entry) => [entry.row, entry]));
      const ranked = names.read("rankResultRows")(group.entries.map((entry) => entry.row), true);
      const rows = ranked.map((row, index) => {
        const { result, athlete } = byRow.get(row);
        const status = withStatus.has(textOf(result.status)) ? textOf(result.status) : "";
        const position = status ? null : index + 1;
        if (!status && reportable(result, athlete)) {
          records.push(jsonRecord(result, athlete, group.exercise, group.className, position));
        }
        return {
          name: textOf(row[1]),
          club: textOf(row[2]),
          status,
          position,
          score: numberOf(result.points),
          series: listOf(row[3]).slice(0, holdCount).map(textOf),
          inner: typeof result.tabletInnerTens === "number" ? result.tabletInnerTens : null,
          reason: status === "DSQ" ? trimmed(result.dsqCause) : "",
        };
      });
      sections.push({ exercise: group.exercise, className: group.className, rows });
    }
    return { sections, results: records, incomplete: records.filter(incompleteRecord).length, starts: results.length };
  }

  const startsText = (count) => `${count} ${count === 1 ? "start" : "starter"}`;

  // The printable result list (hidden on screen; the only thing printed while the body is in
  // print mode). Every text from records is set as text.
  function renderSheet(report, event) {
    const sheet = element("section", { id: "nsfHurtigPrint", "aria-label": "Offisiell resultatliste" });
    const facts = [courseName, isLocalNumber(event) ? "Internt stevne" : `Stevnenummer ${textOf(event.id)}`,
      trimmed(event.date), trimmed(event.time), startsText(report.starts)].filter(Boolean);
    sheet.append(
      element("p", { className: "nsf-hurtig-kicker", text: "OFFISIELL RESULTATLISTE" }),
      element("h1", { className: "nsf-hurtig-title", text: trimmed(event.externalName) || trimmed(event.internalName) || courseName }),
      element("p", { className: "nsf-hurtig-facts", text: facts.join(" · ") }),
    );
    const officials = [["Arrangør", event.organizer], ["Sted", event.place], ["Stevneleder", event.responsible],
      ["Dommere", event.judges], ["Jury", event.jury]].filter(([, value]) => trimmed(value));
    if (officials.length) {
      sheet.append(element("dl", { className: "nsf-hurtig-officials" }, officials.map(([label, value]) => element("div", {}, [
        element("dt", { text: label }), element("dd", { text: trimmed(value) }),
      ]))));
    }
    for (const section of report.sections) sheet.append(sectionBlock(section));
    return sheet;
  }

  // Rows (a DSQ cause counting for half a row more) that always fit on one printed page under
  // the section's title and column headings.
  const rowsOnAPage = 18;

  // A section's table in a block of its own, so that its title is never left alone at the foot
  // of a page: a section that fits on a page is kept whole, and a longer one starts on a new
  // page (the first section stands under the list's heading and starts at the top anyway).
  function sectionBlock(section) {
    const height = section.rows.reduce((sum, row) => sum + (row.reason ? 1.5 : 1), 0);
    const className = height > rowsOnAPage ? "nsf-hurtig-section long" : "nsf-hurtig-section";
    return element("div", { className }, [sectionTable(section)]);
  }

  function sectionTable(section) {
    const columns = 3 + holdCount + 2;
    const title = `${section.exercise} · ${section.className ? `Klasse ${section.className}` : "Klasse ikke angitt"}`;
    const cell = (tag, text, className) => element(tag, className ? { className, text } : { text });
    const headers = ["Pl.", "Utøver", "Klubb", ...Array.from({ length: holdCount }, (_, hold) => String(hold + 1)), "IX", "Sum"];
    const headerClass = (index) => (index === 0 ? "rank" : index === 1 ? "name" : index === 2 ? "club"
      : index < 3 + holdCount ? "series" : index === 3 + holdCount ? "inner" : "sum");
    const titleCell = element("th", { colSpan: columns, className: "nsf-hurtig-section-title", text: title });
    const head = element("thead", {}, [
      element("tr", {}, [titleCell]),
      element("tr", { className: "nsf-hurtig-columns" }, headers.map((text, index) => cell("th", text, headerClass(index)))),
    ]);
    const body = element("tbody", {}, section.rows.map((row) => {
      const name = element("td", { className: "name" }, [element("span", { text: row.name })]);
      if (row.reason) name.append(element("small", { className: "nsf-hurtig-reason", text: row.reason }));
      const series = Array.from({ length: holdCount }, (_, hold) => cell("td", trimmed(row.series[hold]) || "-", "series"));
      const sum = row.status || (row.score === null ? "-" : String(row.score));
      return element("tr", {}, [
        cell("td", row.position === null ? "-" : String(row.position), "rank"), name, cell("td", row.club, "club"),
        ...series, cell("td", row.inner === null ? "-" : String(row.inner), "inner"), cell("td", sum, "sum"),
      ]);
    }));
    const colgroup = element("colgroup", {}, headers.map((_, index) => element("col", { className: headerClass(index) })));
    return element("table", { className: "nsf-hurtig-table" }, [colgroup, head, body]);
  }

  // The closing panel's status line; nothing is shown where the panel is not on the page.
  function showStatus(text) {
    const line = document.getElementById("eventClosureStatus");
    if (!line) return;
    line.textContent = text;
    line.hidden = !text;
  }

  // The text of a rejection: the bridge rejects with the plain text, a page check with an error.
  const errorText = (failure) => textOf(failure && typeof failure.message === "string" ? failure.message : failure);
  const hasDesktopBridge = quorvalindePage.hasDesktop;

  function successText(folder, event, report) {
    const sentences = [`JSON og PDF er lagret i ${textOf(folder)}.`];
    if (isLocalNumber(event)) sentences.push(texts.needsNumber);
    if (!report.results.length) sentences.push(texts.emptyList);
    if (report.incomplete) {
      const records = report.incomplete === 1 ? "JSON-post mangler" : "JSON-poster mangler";
      sentences.push(`${report.incomplete} ${records} NSF-opplysninger og må kontrolleres før innsending.`);
    }
    return sentences.join(" ");
  }

  let exporting = false;

  async function exportHurtigNsf(event) {
    if (exporting) return false;
    exporting = true;
    let sheet = null;
    try {
      if (!hasDesktopBridge()) {
        showStatus(texts.needsDesktop);
        return false;
      }
      const record = isPlainObject(event) ? event : {};
      const report = buildReport(record);
      if (!report.starts) {
        showStatus(texts.noResults);
        return false;
      }
      sheet = renderSheet(report, record);
      document.body.append(sheet);
      document.body.classList.add("nsf-hurtig-printing");
      showStatus(texts.chooseFolder);
      // The page stays in print mode until the command answers: the PDF is printed from it.
      const folder = await quorvalindePage.invoke("export_hurtig_nsf", { eventNumber: textOf(record.id), results: report.results });
      if (folder === null || folder === undefined) {
        showStatus(texts.cancelled);
        return false;
      }
      showStatus(successText(folder, record, report));
      return true;
    } catch (failure) {
      showStatus(texts.failed + errorText(failure));
      return false;
    } finally {
      document.body.classList.remove("nsf-hurtig-printing");
      if (sheet) sheet.remove();
      exporting = false;
    }
  }
  exportHurtigNsf.buildReport = buildReport;
  exportHurtigNsf.renderSheet = renderSheet;

  // The Norgesfelt workbook from the report menu: the question, the workbook's data from its
  // exporter, the file through the desktop program, and the answer as a message box.
  async function reportNorgesfelt(event) {
    const exporter = names.read("stevneNorgesfeltExport");
    if (!isPlainObject(exporter) || typeof exporter.eligible !== "function" || !exporter.eligible(event)) return false;
    const label = textOf(names.call("eventResultLabel", event));
    if (!window.confirm(`Eksporter resultater for ${label} til Excel for ${norgesfeltServiceAddress}?`)) return false;
    try {
      const reported = listOf(names.read("finalizedResults"))
        .filter((result) => isPlainObject(result) && reportable(result, athleteOf(result)));
      const data = exporter.build(event, reported);
      const answer = quorvalindePage.invoke("export_norgesfelt_xlsx", { export: data });
      if (answer === null) throw new Error("Excel-eksport krever desktop-utgaven av Quorvalinde.");
      const path = await answer;
      if (path === null || path === undefined) return false;
      window.alert(`Excel-filen er opprettet:\n${textOf(path)}`);
      return true;
    } catch (failure) {
      // The desktop program's write failure already begins with the same words; they are
      // shown once.
      const prefix = "Kunne ikke opprette Excel-filen: ";
      const reason = errorText(failure);
      window.alert(reason.startsWith(prefix) ? reason : `${prefix}${reason}`);
      return false;
    }
  }

  // The report menu's entry: the event with this id, never the one selected elsewhere.
  async function reportEvent(eventId, destination) {
    await names.read("quorvalindeStateReady");
    const event = listOf(names.read("eventDatabase"))
      .find((candidate) => isPlainObject(candidate) && textOf(candidate.id) === textOf(eventId));
    if (!event || event.archived) {
      showStatus(texts.missingEvent);
      return false;
    }
    if (!event.completed) {
      showStatus(texts.notCompleted);
      return false;
    }
    switch (destination) {
      case "nsf-hurtig":
        return names.read("stevneEventTypeId")(event) === "hurtig" ? exportHurtigNsf(event) : false;
      case "nsf":
        showStatus(texts.nsfUpload);
        return false;
      case "norgesfelt":
        return reportNorgesfelt(event);
      default:
        return false;
    }
  }

  window.stevneReportEvent = reportEvent;
  window.stevneExportHurtigNsf = exportHurtigNsf;
})();
