// Rapid-fire athlete card (read-only): the texts it shows for an athlete's twelve series in
// three phases of four, 10, 8 and 6 seconds. The header line and the score line without
// their empty parts, the totals (the athlete's total, else the sum of the series received,
// else "–"), the phase headings and totals, the label of each shot (the tablets' own way:
// an inner ten 'X' reads "0", a 10 reads "X", a miss "Bom", a missing shot "–") and the
// hover help of a series that deviates from the tablet; and `render`, which draws the card
// with these texts into a container's own shadow root with the style sheet hurtig-card.css.
// The texts are pure and load under node as well.
// Publishes: stevneHurtigCard {render} (on window); offers the texts to quorvalindePage.offerRules.
(function () {
  "use strict";

  const phaseSeconds = Object.freeze([10, 8, 6]);
  const seriesPerPhase = 4;
  const dash = "–";

  const { textOf } = quorvalindePage;
  const isReceived = (score) => score !== null && score !== undefined && score !== "" && Number.isFinite(Number(score));
  const seriesOf = (athlete) => (athlete && Array.isArray(athlete.scores) ? athlete.scores : []);

  // "{club} · Skive {lane} · {exercise} · Klasse {classCode}" without its empty parts.
  function headerLine(athlete) {
    const item = athlete || {};
    const lane = textOf(item.lane).trim();
    const classCode = textOf(item.classCode).trim();
    return [textOf(item.club).trim(), lane && `Skive ${lane}`, textOf(item.exercise).trim(), classCode && `Klasse ${classCode}`]
      .filter(Boolean).join(" · ");
  }

  // The sum of the received series among `scores`, or "–" when none was received.
  function receivedSum(scores) {
    const received = scores.filter(isReceived);
    return received.length ? String(received.reduce((sum, score) => sum + Number(score), 0)) : dash;
  }

  function totalText(athlete) {
    const total = athlete ? athlete.total : undefined;
    return isReceived(total) ? String(total) : receivedSum(seriesOf(athlete));
  }

  // "{status} · {total} poeng · {inner} innertreff" without an empty status.
  function scoreLine(athlete) {
    const item = athlete || {};
    const status = textOf(item.status).trim();
    const inner = isReceived(item.inner) ? String(item.inner) : dash;
    return [status, `${totalText(item)} poeng`, `${inner} innertreff`].filter(Boolean).join(" · ");
  }

  // The three phases: heading, duration and the sum of their received series.
  function phases(athlete) {
    const scores = seriesOf(athlete);
    return phaseSeconds.map((seconds, index) => ({
      heading: `Del ${index + 1} `,
      duration: `${seconds} sekunder`,
      first: index * seriesPerPhase,
      total: receivedSum(scores.slice(index * seriesPerPhase, (index + 1) * seriesPerPhase)),
    }));
  }

  function shotLabel(shot) {
    if (shot === null || shot === undefined || textOf(shot).trim() === "") return dash;
    if (textOf(shot).trim().toUpperCase() === "X") return "0";
    const value = Number(shot);
    if (value === 10) return "X";
    if (value === 0) return "Bom";
    return textOf(shot).trim();
  }

  // The hover help of a series (0-based in its phase) that deviates from the tablet.
  const deviationTitle = (phase, series, deviation) =>
    `Serie ${phase * seriesPerPhase + series + 1} · Avvik fra nettbrett · ${textOf(deviation)}`;

  const texts = Object.freeze({
    phaseSeconds, headerLine, scoreLine, totalText, phases, shotLabel, deviationTitle,
    correctedShotTitle: "Korrigert skuddverdi", correctedSumTitle: "Korrigert seriesum",
  });
  // Draws `athlete` into the shadow root of `container` (made on first use). Every text is set
  // as text: names, clubs and deviation notes come from tablets and imports.
  function render(container, athlete) {
    const item = athlete || {};
    const doc = container.ownerDocument;
    const shadow = container.shadowRoot || container.attachShadow({ mode: "open" });
    const make = (tag, className, text) => {
      const node = doc.createElement(tag);
      if (className) node.className = className;
      if (text !== undefined) node.textContent = text;
      return node;
    };
    const at = (list, index) => (Array.isArray(list) ? list[index] : undefined);
    const sheet = make("link");
    sheet.rel = "stylesheet";
    sheet.href = "hurtig-card.css";
    const card = make("article", "hurtig-card");
    const header = make("header", "hurtig-card-header");
    header.append(make("h3", "hurtig-card-name", textOf(item.name)), make("p", "hurtig-card-meta", headerLine(item)),
      make("p", "hurtig-card-score", scoreLine(item)));
    card.append(header);
    const scores = seriesOf(item);
    for (const phase of phases(item)) {
      const phaseIndex = phase.first / seriesPerPhase;
      const section = make("section", "hurtig-phase");
      const heading = make("h4", "hurtig-phase-heading");
      heading.append(phase.heading, make("span", "hurtig-phase-seconds", phase.duration), make("strong", "hurtig-phase-total", phase.total));
      const table = make("table", "hurtig-shots");
      table.setAttribute("aria-label", `Skudd i del ${phaseIndex + 1}`);
      const headRow = make("tr");
      for (const title of ["Serie", "1", "2", "3", "4", "5", "Sum"]) headRow.append(make("th", "", title));
      table.append(make("thead"));
      table.tHead.append(headRow);
      const body = make("tbody");
      const notes = make("ul", "hurtig-deviations");
      for (let series = 0; series < seriesPerPhase; series += 1) {
        const index = phase.first + series;
        const row = make("tr");
        row.append(make("th", "", String(index + 1)));
        const unshot = textOf(at(item.unshot, index)).trim();
        const marks = at(item.correctionMarks, index) || {};
        const corrected = new Set(Array.isArray(marks.shots) ? marks.shots : []);
        const shots = at(item.shots, index);
        for (let shot = 0; shot < 5; shot += 1) {
          const cell = make("td", "hurtig-shot", unshot ? dash : shotLabel(at(shots, shot)));
          if (unshot) cell.title = unshot;
          else if (corrected.has(shot)) {
            cell.classList.add("corrected");
            cell.title = texts.correctedShotTitle;
          }
          row.append(cell);
        }
        const score = scores[index];
        const sum = make("td", "hurtig-sum", unshot || !isReceived(score) ? dash : String(score));
        if (unshot) sum.title = unshot;
        else if (marks.total === true) {
          sum.classList.add("corrected");
          sum.title = texts.correctedSumTitle;
        }
        row.append(sum);
        const deviation = textOf(at(item.deviations, index)).trim();
        if (deviation) {
          const title = deviationTitle(phaseIndex, series, deviation);
          row.title = title;
          row.classList.add("deviating");
          notes.append(make("li", "", title));
        }
        body.append(row);
      }
      table.append(body);
      section.append(heading, table);
      if (notes.childElementCount) section.append(notes);
      card.append(section);
    }
    shadow.replaceChildren(sheet, card);
    return shadow;
  }

  quorvalindePage.offerRules("hurtig-card.js", texts);
  window.stevneHurtigCard = Object.freeze({ render });
})();
