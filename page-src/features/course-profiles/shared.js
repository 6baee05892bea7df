  // The course-profile view's shared part (a section of outputs/course-profiles.js, put into it
  // when the program is built): the names it takes, its texts and the grid of whole-number inputs.
  const names = quorvalindePage.takes("course-profiles.js", [
    "eventTypeCatalog", "stevneFieldMaxPoints", "stevnePpcExerciseName", "standardCourseLimits", "specialCourseLimits",
    "courseLimitMaxima", "courseSummary", "readCourseConfig", "commitCourseConfig", "restoreCourseLimits",
    "refreshResultLimits", "calc", "stevneClassificationRules", "quorvalindeStateReady", "drawWhenShown",
  ]);
  const { events } = quorvalindePage;
  const eventTypeCatalog = names.read("eventTypeCatalog");
  const stevneFieldMaxPoints = names.read("stevneFieldMaxPoints");
  const stevnePpcExerciseName = names.read("stevnePpcExerciseName");
  const courseLimitMaxima = names.read("courseLimitMaxima");
  const courseSummary = names.read("courseSummary");
  const readCourseConfig = names.read("readCourseConfig");
  const commitCourseConfig = names.read("commitCourseConfig");
  const restoreCourseLimits = names.read("restoreCourseLimits");

  const panel = document.getElementById("eventConfig");
  if (!panel) return;

  const metricLabels = { hits: "Maks treff", targets: "Maks skiver", zones: "Maks soner", points: "Poengsum" };
  const tableTitles = { standard: "Vanlig klasse", special: "Spesialklasse", magnum: "Magnum", all: "Alle klasser" };
  const libraryChanged = () => window.dispatchEvent(new Event(events.courseLibraryChanged));
  const saveFailed = "Kunne ikke lagre konfigurasjonen. Prøv igjen.";

  const el = quorvalindePage.element;
  const statusLine = () => el("p", { className: "note", role: "status" });
  const isCount = (value) => Number.isInteger(value) && value >= 0;
  const inputNumber = (input) => (input.value.trim() === "" ? NaN : Number(input.value));

  // A grid of whole-number inputs: one table per table key, one row per metric, one column
  // per hold. Answers {element, inputs[key][metric][column], summaries[key]}.
  function holdTables({ keys, metrics, columns, max, prefixTitle = true }) {
    const inputs = {};
    const summaries = {};
    const element = el("div");
    for (const key of keys) {
      inputs[key] = {};
      const head = el("tr", {}, [el("th", { text: "Maksverdi", scope: "col" })]);
      for (let column = 1; column <= columns; column += 1) head.append(el("th", { text: `Hold ${column}`, scope: "col" }));
      const body = el("tbody");
      for (const metric of metrics) {
        inputs[key][metric] = [];
        const row = el("tr", {}, [el("th", { text: metricLabels[metric], scope: "row" })]);
        for (let column = 0; column < columns; column += 1) {
          const input = el("input", {
            type: "number", min: "0", step: "1", inputMode: "numeric", required: true, disabled: true,
            "aria-label": `${tableTitles[key]}, hold ${column + 1}, ${metricLabels[metric]}`,
          });
          if (max !== undefined) input.max = String(max[key]);
          inputs[key][metric].push(input);
          row.append(el("td", {}, [input]));
        }
        body.append(row);
      }
      summaries[key] = el("div", { className: "course-table-summary" });
      element.append(
        prefixTitle ? el("h4", { text: tableTitles[key] }) : document.createTextNode(""),
        summaries[key],
        el("div", { className: "course-table-wrap" }, [el("table", { className: "course-table" }, [el("thead", {}, [head]), body])]),
      );
    }
    return { element, inputs, summaries };
  }
