// Version log: reads release-notes.json from the folder of this script, numbers each day's
// version from the count of change lines since the baseline, and lists the days newest first
// in #dailyVersionLog. Offers {getReleaseDays} to quorvalindePage.offerRules, so it also loads
// without the page.
(function () {
  "use strict";
  const baselinePattern = /^(\d+)\.(\d+)\.0$/;
  const datePattern = /^\d{4}-\d{2}-\d{2}$/;

  function getReleaseDays(notes) {
    const baseline = notes && typeof notes.baselineVersion === "string"
      ? baselinePattern.exec(notes.baselineVersion) : null;
    if (!baseline || !Array.isArray(notes.days)) throw new Error("Ugyldig grunnlag for versjonsloggen.");
    const major = baseline[1];
    let minor = Number(baseline[2]);
    let previousDate = "";
    return notes.days.map((day) => {
      const date = day ? day.date : undefined;
      if (typeof date !== "string" || !datePattern.test(date) || !(date > previousDate)) {
        throw new Error("Versjonsloggen må ha én bolk per dato i stigende rekkefølge.");
      }
      const changes = day.changes;
      if (!Array.isArray(changes) || changes.length === 0 ||
          changes.some((line) => typeof line !== "string" || line.trim() === "")) {
        throw new Error("Hver dato i versjonsloggen må ha minst én endring.");
      }
      previousDate = date;
      minor += changes.length;
      return { date, changes, version: major + "." + minor + ".0" };
    });
  }

  if (!quorvalindePage.offerRules("release-notes.js", { getReleaseDays })) return;
  const dayList = document.getElementById("dailyVersionLog");
  if (!dayList) return;
  const scriptUrl = document.currentScript && document.currentScript.src ? document.currentScript.src : document.baseURI;

  function renderDay(day) {
    const section = document.createElement("section");
    section.className = "version-log-entry";
    const heading = document.createElement("h2");
    const time = document.createElement("time");
    time.setAttribute("datetime", day.date);
    time.textContent = day.date.split("-").reverse().join(".");
    heading.append(time, document.createTextNode(" · v" + day.version));
    const list = document.createElement("ul");
    for (const line of day.changes) {
      const item = document.createElement("li");
      item.textContent = line;
      list.append(item);
    }
    section.append(heading, list);
    return section;
  }

  (async () => {
    try {
      const response = await fetch(new URL("release-notes.json", scriptUrl), { cache: "no-store" });
      if (!response.ok) throw new Error("Fikk ikke lest versjonsloggen.");
      const days = getReleaseDays(await response.json());
      dayList.append(...days.reverse().map(renderDay));
    } catch (error) {
      const notice = document.createElement("p");
      notice.textContent = "Kunne ikke vise de nyeste endringene.";
      dayList.replaceChildren(notice);
      console.warn(error && error.message ? error.message : String(error));
    }
  })();
})();
