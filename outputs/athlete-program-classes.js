// Programme classes: the catalogue of the NSF disciplines the program knows, each tied to an
// event type and exercise and to NSF's discipline id and inrX's exercise id; which catalogue
// entry an athlete's class entry belongs to; the lookup of an athlete's class for an event
// type, exercise and year; and the class lookup drawn in the athlete details.
// Everything but renderLookup is pure and also loads under node.
// Publishes: stevneAthleteProgramClasses (on window, also where the scripts load without the page).
(function () {
  "use strict";

  // code, event type, exercise used in events, programme name, NSF discipline id, inrX exercise
  // id, further accepted names ("; " between them).
  const catalogueRows = [
    [10101, "field", "Fin", "Felt Fin", "8058ce1c-fd4c-41d1-ad35-72db3f9b6c2e", "b60ff1ed-35de-4c9c-8c37-69661c6e8c09", "Finfelt"],
    [10102, "field", "Grov", "Felt Grov", "13062da9-6280-41ab-9dd5-e7bf3aa00704", "c7c83804-b7f8-41e1-a050-e4321f8a3eba", "Grovfelt"],
    [10103, "field", "Militær", "Felt Militær", "5e666bb9-e59c-4dbd-96e3-c3a825ed8f87", "a73f6930-2bc1-4c12-bd6c-42e41978c217", "Militærfelt"],
    [10104, "field", "Revolver", "Felt Revolver", "3a3cc313-9575-4863-b0f3-ca1c3c66336e", "c277fdca-2151-4ba3-8557-6895e7f75a3a", "Revolverfelt"],
    [10105, "field", "Spesialpistol", "Felt Sp-Pistol", "5328e2ab-a720-40b9-8d8d-9e594bed3e6a", "51e4d14f-8488-4494-8519-8f326e92074a", "Felt Spesialpistol"],
    [10106, "field", "Spesialrevolver", "Felt Sp-Revolver", "13ebbe4a-034e-40d2-8008-066c30883212", "beeb2b8f-4f7c-40aa-99a5-f8c7b060ddfc", "Felt Spesialrevolver"],
    [10107, "field", "Magnum 1", "Felt Magnum-1", "09430a6b-872e-45e8-aabc-8a86fd0d51c8", "6f6aa087-9f18-4555-b1f1-3aeeb38247a7", "Felt Magnum 1"],
    [10108, "field", "Magnum 2", "Felt Magnum-2", "532764a5-879c-4e61-bd3c-e235277b2c05", "282e9cae-a94d-4aba-915c-6f1702c485f4", "Felt Magnum 2"],
    [10109, "field", "Rødpunkt Militær", "Felt Militær Rødpunkt", "8252e94a-a5a9-49df-fbbc-08dd27e829e1", "441f5f58-b79e-4fba-b19f-605fbd004686", "Militærfelt - rødpunkt"],
    [10110, "field", "Rødpunkt Revolver", "Felt Revolver Rødpunkt", "5eddbd77-ce75-41cb-fbbd-08dd27e829e1", "9477b8a0-4da7-49dd-98b1-bbd9f045c34d", "Revolverfelt - rødpunkt"],
    [10201, "fripistol", "Fripistol", "Fripistol", "6199111f-86c4-42ea-96d2-65de9852b1a1", "2a99ccc3-066d-464e-b83b-b8f8aa688574", "50m Fripistol; 50 m Fripistol; 50m Pistol"],
    [10202, "fripistol-b", "Fripistol B", "Fripistol-B", "74a09b7b-3c84-417d-a490-b6adc9c0c3cb", "0a70d763-fffe-41a3-bdcb-e3b3fc39cae4", ""],
    [10203, "fripistol-st", "Fripistol med støtte", "Fripistol ST", "13de0fa1-bc1d-456d-2e1a-08dc99266975", "2f67cc82-feab-445e-8d6a-086ba0aab625", ""],
    [10301, "luftpistol", "Luftpistol 40", "Luftpistol 40", "abe7309b-ab21-4860-a6fc-84fafd2a3051", "6283b56c-d379-4818-9f1a-940c09bb48b1", ""],
    [10302, "luftpistol", "Luftpistol 60", "Luftpistol 60", "fc646721-c2f6-44c8-b333-77c8b7ac7297", "fbb640cd-9042-439a-a80c-84530229d946", ""],
    [10303, "luft-fallfigur", "Fallfigur", "Luftpistol Fallf. 40", "1a897a96-9782-485e-8c92-73ee2cc039f2", "e22ca3d3-7dc7-4638-8fc8-b4c8b3b5f7df", ""],
    [10304, "luft-standard", "Standard", "Luftpistol Std. 40", "c422c01f-12f2-46ca-ae71-99eb199d2b86", "b463d19c-45b9-4b35-9cc2-8f9395d13e2d", ""],
    [10305, "luftsprint", "Luftsprint", "Sprintluft", "2ea2fbc0-41d0-4b08-a490-265d3b6d6fc1", "2d47b47f-a3da-4ff9-8933-48d2b5b8f012", ""],
    [10307, "luftpistol-st", "Luftpistol med støtte", "Luftpistol 30 ST", "d24e04db-d641-4728-2e19-08dc99266975", "6bf60730-29fb-427e-aa41-7d30a889efc4", ""],
    [10401, "silhuett", "Silhuettpistol", "Silhuett", "3de123d0-b4b1-4181-8009-331cdf6b8a39", "1bc1b391-367a-41dc-9b21-fa59bae44b95", "Siluettpistol; 25m Siluettpistol; 25m Silhuettpistol"],
    [10501, "standardpistol", "Standardpistol", "Standard", "3573e6db-2d45-409d-8902-7d3c3d17edd7", "761f05c4-cb4e-4c81-bb69-9c76656bfbea", "Standardpistol; 25m Standardpistol"],
    [10601, "fin-grov-vm", "Fin", "Finpistol", "2c014f8d-5f26-4dbf-81a0-18fb9ca28248", "c23c4cc2-fc18-4850-92ce-123edc4bbbf1", ""],
    [10602, "fin-grov-vm", "Grov", "Grovpistol", "b9c94047-9442-45c2-a46c-e90bb0e0b8eb", "95a2f56b-fc5f-4f60-9079-0a414fed518f", ""],
    [10701, "hurtig", "Fin", "Hurtig Fin", "012eb41d-598f-49c9-8c3f-f0dfc6cd616a", "accd2d9c-2df3-424a-89bb-9bf1778d1f78", ""],
    [10702, "hurtig", "Grov", "Hurtig Grov", "2fce2bdb-831c-4ac4-b092-0015cdf1b947", "aaf71907-0357-4416-a8ae-6c06876e6f4e", ""],
    [10703, "hurtig", "Militær", "Hurtig Militær", "6b049787-e6c3-407c-9c6a-3c60d9c7519b", "e082b030-9921-4c55-8da7-a4ae40676ddb", ""],
    [10704, "hurtig", "Revolver", "Hurtig Revolver", "1f70e925-336c-4212-81ee-b01c94fd21fa", "caab132f-7924-4149-945a-2a95537251d2", ""],
    [10705, "hurtig", "Spesialpistol", "Hurtig Sp Pistol", "e0605831-1a7e-4578-b489-61416e401212", "8c79a3ab-8990-481e-a0e5-d2690a405ef1", "Hurtig Spesialpistol"],
    [10706, "hurtig", "Spesialrevolver", "Hurtig Sp Revolver", "cf62c1dc-c017-4205-b656-b7c74c190aad", "bc48c5db-d2a6-4c30-bdfc-241e6badeb6f", "Hurtig Spesialrevolver"],
    [10801, "nais", "Fin", "NAIS Fin", "1df1d8e9-a377-40ef-9456-3bada795e2a2", "d636df43-ae0d-47d2-b182-529afe1f8e2f", ""],
    [10802, "nais", "Grov", "NAIS Grov", "11502d71-bf8c-48d9-952b-73243c540f3e", "2aadc986-761b-4779-be30-5ed57964e737", ""],
    [10803, "nais", "Luft", "NAIS Luft", "2653db85-81a3-4aa7-83e9-2607563e10da", "1cfe58d3-c1ca-4799-a089-02a9a1debcd6", ""],
    [10901, "t-96", "Fin", "T96 Fin", "dfcbdd6e-da23-4dc0-915f-1b0d378eea13", "4ce4a57d-7264-41b4-96d7-9dd1e11b1fb6", ""],
    [10902, "t-96", "Grov", "T96 Grov", "d427fbad-041e-432c-b143-5c79fbf68da0", "6d532828-59a4-49dd-a8e4-1db5302edc5a", ""],
    [10903, "t-96", "Militær", "T96 Militær", "b13cba97-8014-4262-b01d-c4b36d375e17", "ef7fae55-758e-4872-9081-9fc789da22b2", ""],
    [10904, "t-96", "Revolver", "T96 Revolver", "5a191da2-d3cd-4e00-b639-237f152b2c92", "205e643d-8ed1-4eb7-b7d2-9c88dd0543ff", ""],
    [10905, "t-96", "Spesialpistol", "T96 Sp-Pistol", "6f98a93d-d324-4fe0-8dc8-b337970e7459", "316df1ce-6c5a-4a0d-ba41-c0cf11e9ee07", "T96 Spesialpistol"],
    [10906, "t-96", "Spesialrevolver", "T96 Sp-Revolver", "e313369e-a1bd-478f-beed-68faa431086b", "0ee50062-2c54-4cd7-9d8c-c5170eb69c02", "T96 Spesialrevolver"],
    [10907, "t-96", "Magnum 1", "T96 Magnum-1", "fd3d980f-db80-4ec0-a717-b57e1ff8528f", "de6ac8ca-1021-4102-9132-994fac96d9bd", ""],
    [10908, "t-96", "Magnum 2", "T96 Magnum-2", "61519ea2-771b-483c-b95e-7e82ab5765cb", "088b850a-8f76-4793-8845-e660993aa799", ""],
    [11001, "pistol-st", "Pistol med støtte", "25m ST Fin", "4d7987bd-1189-4c81-2e1c-08dc99266975", "56f34e53-fbca-4557-9572-51514d253d9f", ""],
  ];

  const programs = Object.freeze(catalogueRows.map(([code, type, exercise, name, disciplineId, inrxExerciseId, aliases]) => Object.freeze({
    key: String(code), code, type, exercise, name, disciplineId, inrxExerciseId,
    aliases: Object.freeze(aliases ? aliases.split("; ") : []),
  })));

  // Spellings of classes that are not simply upper case.
  const fixedClassSpellings = new Map(["Åpen", "Åpen-2", "Jr", "Sr", "SH-Åpen", "SH1-P1-Jr", "SH1-P3-Jr"]
    .map((spelling) => [spelling.toLocaleLowerCase("nb-NO"), spelling]));

  const { textOf: text } = quorvalindePage;

  // Unicode NFC, en and em dashes as hyphens, trimmed, runs of white space as one blank.
  function tidy(value) {
    return text(value).normalize("NFC").replace(/[\u2013\u2014]/g, "-").trim().replace(/\s+/g, " ");
  }

  // Lower and upper case as nb-NO writes them: Norwegian has no case rules of its own, so the
  // language-neutral mapping gives the same letters without asking the locale for every text
  // (a list of hundreds of registrations compares every class and name).
  function normalise(value) {
    return tidy(value).toLowerCase();
  }

  function canonicalClass(value) {
    const tidied = tidy(value);
    if (tidied === "" || tidied === "-") return "";
    return fixedClassSpellings.get(tidied.toLowerCase()) || tidied.toUpperCase();
  }

  function namesOf(program) {
    return [program.name, ...program.aliases].map(normalise);
  }

  function single(list) {
    return list.length === 1 ? list[0] : null;
  }

  // The catalogue entry of an event type and exercise. The catalogue never changes, so each
  // answer is kept: a list of hundreds of registrations asks the same few questions per row.
  const programAnswers = new Map();

  function programFor(type, exercise) {
    const wantedType = type === "classifying-field" ? "field" : type === "t96" ? "t-96" : text(type);
    const wanted = normalise(exercise);
    if (!wanted) return null;
    const key = `${wantedType}\n${wanted}`;
    if (!programAnswers.has(key)) {
      programAnswers.set(key, single(programs.filter((program) => program.type === wantedType
        && (normalise(program.exercise) === wanted || namesOf(program).includes(wanted)))));
    }
    return programAnswers.get(key);
  }

  // The catalogue entry a class entry of an athlete belongs to, or null.
  function entryProgram(entry) {
    if (!entry || typeof entry !== "object") return null;
    const disciplineId = normalise(entry.disciplineId);
    if (disciplineId) return programs.find((program) => normalise(program.disciplineId) === disciplineId) || null;
    const inrxExerciseId = normalise(entry.inrxExerciseId);
    if (inrxExerciseId) return programs.find((program) => normalise(program.inrxExerciseId) === inrxExerciseId) || null;
    const code = Number(entry.exerciseCode);
    if (Number.isFinite(code) && code > 0) return programs.find((program) => program.code === code) || null;
    const exercise = normalise(entry.exercise);
    return exercise ? single(programs.filter((program) => namesOf(program).includes(exercise))) : null;
  }

  function entriesOf(list) {
    return Array.isArray(list) ? list.filter((entry) => entry && typeof entry === "object") : [];
  }

  function hasPeriodYear(entry) {
    return entry.periodYear !== undefined && entry.periodYear !== null && text(entry.periodYear).trim() !== "";
  }

  // The athlete's class for one catalogue entry and year.
  function lookupProgram(athlete, program, year) {
    const answer = { status: "missing", classification: null, source: null, periodYear: null, program };
    const requested = Number(year);
    const yearCounts = Number.isInteger(requested) && requested >= 1900;
    const record = athlete && typeof athlete === "object" ? athlete : {};
    const ofProgram = (entry) => entryProgram(entry) === program;
    const sameYear = (entry) => yearCounts && hasPeriodYear(entry) && Number(entry.periodYear) === requested;
    const dated = entriesOf(record.disciplineClassifications).filter((entry) => ofProgram(entry) && sameYear(entry));
    const imported = entriesOf(record.inrxClassifications)
      .filter((entry) => ofProgram(entry) && (!hasPeriodYear(entry) || sameYear(entry)));
    const entries = dated.length ? dated : imported;
    if (!entries.length) return answer;
    const found = [...new Set(entries.map((entry) => canonicalClass(entry.classification)).filter(Boolean))];
    const years = [...new Set(entries.map((entry) => (hasPeriodYear(entry) ? Number(entry.periodYear) : null)))];
    return {
      status: found.length === 1 ? "found" : found.length > 1 ? "conflict" : "missing",
      classification: found.length === 1 ? found[0] : null,
      source: dated.length ? "nsf" : "inrx",
      periodYear: years.length === 1 && years[0] !== null ? years[0] : null,
      program,
    };
  }

  // The class of an athlete for an event type, exercise and year: {status "found" | "conflict"
  // | "missing", classification, source "nsf" | "inrx", periodYear, program}.
  function lookup(athlete, type, exercise, year) {
    const program = programFor(type, exercise);
    if (!program) return { status: "missing", classification: null, source: null, periodYear: null, program: null };
    return lookupProgram(athlete, program, year);
  }

  function lookupText(answer) {
    if (answer.status === "found") {
      const source = answer.source === "nsf" ? "NSF" : "inrX";
      const year = answer.periodYear === null ? "år ikke oppgitt" : String(answer.periodYear);
      return `${answer.program.name}: Klasse ${answer.classification} · ${source} · ${year}`;
    }
    if (answer.status === "conflict") return "Flere ulike klasser er oppgitt for denne øvelsen. Kontroller klassen.";
    return "Ingen klasse funnet for denne øvelsen og året.";
  }

  // Draws the class lookup into `container`: the catalogue entries the athlete has class
  // entries for, and the class found for the one chosen in `year`.
  function renderLookup(container, athlete, year) {
    const doc = container.ownerDocument;
    const record = athlete && typeof athlete === "object" ? athlete : {};
    const known = new Set([...entriesOf(record.disciplineClassifications), ...entriesOf(record.inrxClassifications)]
      .map(entryProgram).filter(Boolean));
    const offered = programs.filter((program) => known.has(program));

    const heading = doc.createElement("h4");
    heading.textContent = "Finn klasse for program";
    const label = doc.createElement("label");
    label.textContent = "Skyteøvelse";
    const select = doc.createElement("select");
    select.setAttribute("aria-label", "Skyteøvelse for klasseoppslag");
    const none = doc.createElement("option");
    none.value = "";
    none.textContent = "Velg skyteøvelse …";
    select.append(none, ...offered.map((program) => {
      const option = doc.createElement("option");
      option.value = program.key;
      option.textContent = program.name;
      return option;
    }));
    label.append(select);
    const status = doc.createElement("p");
    status.setAttribute("role", "status");
    const idle = offered.length ? "Velg en øvelse for å hente utøverens klasse." : "Ingen klasser er knyttet til en kjent skyteøvelse.";
    status.textContent = idle;
    select.addEventListener("change", () => {
      const program = offered.find((entry) => entry.key === select.value);
      status.textContent = program ? lookupText(lookupProgram(record, program, year)) : idle;
    });
    container.replaceChildren(heading, label, status);
  }

  const programClasses = Object.freeze({ programs, programFor, entryProgram, lookup, canonicalClass, renderLookup });
  window.stevneAthleteProgramClasses = programClasses;
})();
