// PPC tally card: a PPC programme entered from the paper card as a count per scoring value
// and part. Offers which cards use the tally form, the short column label of a part, the
// seven scoring rows with their weights, the tally of the typed counts (shots and points per
// part and per row, the footers, the card total, the X total and the first error text), the
// values a captured tally card stores, the counts a stored card gives back and the refusal
// before finalizing; and the card in the document: `render`, `read`, `update` and `restore`
// of the tally grid. The rules read no page state and touch no document, so the file loads as
// a plain script in the page and under node.
// Publishes: stevnePpcPaperCard (on window, also where the scripts load without the page).
(function () {
  "use strict";

  const scoringRows = Object.freeze([
    ["X", 10], ["10", 10], ["9", 9], ["8", 8], ["7", 7], ["0", 0], ["M", 0],
  ].map(([label, weight]) => Object.freeze({ label, weight })));

  const { isPlainObject: isObject, textOf } = quorvalindePage;

  // A record keeps the tally form when it was saved with counts; a manual card without any
  // saved points, X or tablet series starts in it.
  function usesTallies(record, source) {
    const item = isObject(record) ? record : {};
    const values = isObject(item.values) ? item.values : {};
    if (Array.isArray(values.ppcCounts)) return true;
    const hasSeries = Array.isArray(item.tabletSeries) && item.tabletSeries.length > 0;
    return source === "manual" && values.points === undefined && values.zones === undefined && !hasSeries;
  }

  // "Match 1" … "Match 4" → "M1" … "M4"; "Match 5 · del 1–2" → "St. 1+2"; others unchanged.
  function shortLabel(title) {
    const text = textOf(title);
    const match = /^Match ([1-4])$/.exec(text);
    if (match) return `M${match[1]}`;
    const pair = /^Match 5 · del (1|3)[–-](2|4)$/.exec(text);
    if (pair && Number(pair[2]) === Number(pair[1]) + 1) return `St. ${pair[1]}+${pair[2]}`;
    return text;
  }

  const partTitle = (part) => (Array.isArray(part) ? textOf(part[0]) : "");
  const partShots = (part) => {
    const shots = Array.isArray(part) ? Number(part[1]) : NaN;
    return Number.isInteger(shots) && shots >= 0 ? shots : 0;
  };

  // The tally of `counts` (per part an object from row label to the typed text) for the parts
  // [[title, shots], …] of a programme of `programmeShots` shots. A count is valid when it is
  // empty, or all digits and at most the part's shots; only valid counts are added. The error
  // names the first invalid count in the card's order (row by row), else the first part with
  // more shots than it has.
  function tally(parts, counts, programmeShots) {
    const partList = Array.isArray(parts) ? parts : [];
    const countList = Array.isArray(counts) ? counts : [];
    const invalid = [];
    const columns = partList.map((part, index) => {
      const typed = isObject(countList[index]) ? countList[index] : {};
      return {
        label: shortLabel(partTitle(part)),
        expected: partShots(part),
        counts: Object.fromEntries(scoringRows.map((row) => [row.label, textOf(typed[row.label])])),
        shots: 0,
        points: 0,
        entered: false,
      };
    });
    const rows = scoringRows.map((row) => {
      const line = { label: row.label, weight: row.weight, count: 0, points: 0 };
      columns.forEach((column, part) => {
        const text = column.counts[row.label].trim();
        if (text === "") return;
        column.entered = true;
        if (!/^[0-9]+$/.test(text) || Number(text) > column.expected) {
          invalid.push({ part, row: row.label });
          return;
        }
        const count = Number(text);
        column.shots += count;
        column.points += count * row.weight;
        line.count += count;
        line.points += count * row.weight;
      });
      return line;
    });
    for (const column of columns) {
      column.state = column.shots === column.expected ? "complete" : column.shots > column.expected ? "over" : "";
      column.shotsText = `${column.shots} / ${column.expected}`;
    }
    let error = "";
    if (invalid.length) {
      const first = columns[invalid[0].part];
      error = `${first.label}, verdi ${invalid[0].row}. Oppgi et heltall fra 0 til ${first.expected}.`;
    } else {
      const over = columns.find((column) => column.shots > column.expected);
      if (over) error = `${over.label} har ${over.shots} skudd. Maks er ${over.expected}.`;
    }
    const shots = columns.reduce((sum, column) => sum + column.shots, 0);
    const total = rows.reduce((sum, row) => sum + row.points, 0);
    const programme = Number.isInteger(Number(programmeShots)) ? Number(programmeShots)
      : columns.reduce((sum, column) => sum + column.expected, 0);
    return {
      parts: columns,
      rows,
      invalid,
      error,
      shots,
      shotsText: `${shots} / ${programme}`,
      total,
      xTotal: rows[0].count,
    };
  }

  // The stored values of a tally card: per part its points and X count as text once any count
  // of the part was entered (else ''), and the typed counts per row label.
  function capturedValues(read) {
    const columns = isObject(read) && Array.isArray(read.parts) ? read.parts : [];
    const xCount = (column) => {
      const text = column.counts.X.trim();
      return /^[0-9]+$/.test(text) && Number(text) <= column.expected ? Number(text) : 0;
    };
    return {
      points: columns.map((column) => (column.entered ? String(column.points) : "")),
      zones: columns.map((column) => (column.entered ? String(xCount(column)) : "")),
      ppcCounts: columns.map((column) => ({ ...column.counts })),
    };
  }

  // The counts a stored card gives back for `partCount` parts, '' for every missing one.
  function restoredCounts(values, partCount) {
    const saved = isObject(values) && Array.isArray(values.ppcCounts) ? values.ppcCounts : [];
    return Array.from({ length: partCount }, (_, index) => {
      const typed = isObject(saved[index]) ? saved[index] : {};
      return Object.fromEntries(scoringRows.map((row) => [row.label, textOf(typed[row.label])]));
    });
  }

  // Before a result without status is finalized every part must have exactly its shots; one
  // with a status (`withStatus`) may have fewer, but never more than a part holds.
  function finalizeRefusal(read, withStatus = false) {
    const columns = isObject(read) && Array.isArray(read.parts) ? read.parts : [];
    const short = columns.find((column) => (withStatus ? column.shots > column.expected : column.shots !== column.expected));
    return short ? `${short.label} har ${short.shots} av ${short.expected} skudd. Kontroller antallet før du sluttfører.` : "";
  }

  // ---- The card in the document (the card view's grid element `rounds`) -------------------

  const countInputs = (rounds) => [...rounds.querySelectorAll("input.ppc-count")];

  // Draws the tally card for `parts` into `rounds`: the programme line, one count input per
  // part and scoring row, the row totals and the two footer rows.
  function render(rounds, parts, shots) {
    const doc = rounds.ownerDocument;
    const partList = Array.isArray(parts) ? parts : [];
    const programme = Number(shots) || 0;
    const make = (tag, className, text) => {
      const node = doc.createElement(tag);
      if (className) node.className = className;
      if (text !== undefined) node.textContent = text;
      return node;
    };
    const line = make("p", "ppc-program-total", `${programme} skudd · maks ${programme * 10} poeng`);
    const table = make("table", "result-card-table ppc-paper-card");
    table.dataset.ppcShots = String(programme);
    table.append(make("caption", "ppc-paper-caption", "PPC1500 · registrer antall per verdi"));
    const head = make("tr");
    partList.forEach((part) => {
      const cell = make("th", "", shortLabel(partTitle(part)));
      cell.scope = "col";
      cell.title = partTitle(part);
      head.append(cell);
    });
    for (const title of ["Verdi", "Totalt", "Poeng"]) {
      const cell = make("th", "", title);
      cell.scope = "col";
      head.append(cell);
    }
    table.append(make("thead"));
    table.tHead.append(head);
    const body = make("tbody");
    for (const row of scoringRows) {
      const line = make("tr");
      line.dataset.row = row.label;
      partList.forEach((part, index) => {
        const input = make("input", "ppc-count");
        Object.assign(input, { type: "text", inputMode: "numeric", pattern: "[0-9]*", autocomplete: "off" });
        input.dataset.part = String(index);
        input.dataset.row = row.label;
        input.max = String(partShots(part));
        input.setAttribute("aria-label", `${shortLabel(partTitle(part))}, verdi ${row.label}`);
        const cell = make("td");
        cell.append(input);
        line.append(cell);
      });
      const value = make("th", "ppc-row-value", row.label);
      value.scope = "row";
      line.append(value, make("td", "ppc-row-count", "0"), make("td", "ppc-row-points points", "0"));
      body.append(line);
    }
    table.append(body);
    const foot = make("tfoot");
    const shotsRow = make("tr", "ppc-shots-row");
    const pointsRow = make("tr", "ppc-points-row");
    partList.forEach((part, index) => {
      const shotsCell = make("td", "ppc-part-shots", `0 / ${partShots(part)}`);
      shotsCell.dataset.part = String(index);
      const pointsCell = make("td", "ppc-part-points points", "0");
      pointsCell.dataset.part = String(index);
      shotsRow.append(shotsCell);
      pointsRow.append(pointsCell);
    });
    const shotsTotal = make("td", "ppc-all-shots", `0 / ${programme}`);
    const pointsTotal = make("td", "ppc-total-points points", "0");
    shotsTotal.colSpan = pointsTotal.colSpan = 2;
    shotsRow.append(make("th", "", "Skudd"), shotsTotal);
    pointsRow.append(make("th", "", "Poengsum"), pointsTotal);
    foot.append(shotsRow, pointsRow);
    table.append(foot);
    rounds.replaceChildren(line, table);
  }

  // The typed counts of the card in `rounds`, per part an object from row label to text.
  function typedCounts(rounds, partCount) {
    const counts = Array.from({ length: partCount }, () => ({}));
    for (const input of countInputs(rounds)) {
      const part = Number(input.dataset.part);
      if (counts[part]) counts[part][input.dataset.row] = input.value;
    }
    return counts;
  }

  const programmeOf = (rounds, shots) => {
    const table = rounds.querySelector("table.ppc-paper-card");
    return shots !== undefined ? shots : table ? Number(table.dataset.ppcShots) : undefined;
  };

  // The tally of the counts typed into the card in `rounds`.
  function read(rounds, parts, shots) {
    const partList = Array.isArray(parts) ? parts : [];
    return tally(partList, typedCounts(rounds, partList.length), programmeOf(rounds, shots));
  }

  // Reads the card, marks the invalid counts and the parts' shot states and writes the totals.
  function update(rounds, parts, shots) {
    const result = read(rounds, parts, shots);
    const invalid = new Set(result.invalid.map((cell) => `${cell.part}\n${cell.row}`));
    for (const input of countInputs(rounds)) {
      input.classList.toggle("invalid", invalid.has(`${input.dataset.part}\n${input.dataset.row}`));
    }
    for (const row of result.rows) {
      const line = rounds.querySelector(`tbody tr[data-row="${row.label}"]`);
      if (!line) continue;
      line.querySelector(".ppc-row-count").textContent = String(row.count);
      line.querySelector(".ppc-row-points").textContent = String(row.points);
    }
    result.parts.forEach((column, index) => {
      const shotsCell = rounds.querySelector(`.ppc-part-shots[data-part="${index}"]`);
      if (shotsCell) {
        shotsCell.textContent = column.shotsText;
        shotsCell.classList.toggle("ppc-complete", column.state === "complete");
        shotsCell.classList.toggle("invalid", column.state === "over");
      }
      const pointsCell = rounds.querySelector(`.ppc-part-points[data-part="${index}"]`);
      if (pointsCell) pointsCell.textContent = String(column.points);
    });
    const allShots = rounds.querySelector(".ppc-all-shots");
    if (allShots) allShots.textContent = result.shotsText;
    const total = rounds.querySelector(".ppc-total-points");
    if (total) total.textContent = String(result.total);
    return result;
  }

  // Puts stored counts (per part an object from row label to text) back into the inputs.
  function restore(rounds, counts) {
    const list = Array.isArray(counts) ? counts : [];
    for (const input of countInputs(rounds)) {
      const typed = isObject(list[Number(input.dataset.part)]) ? list[Number(input.dataset.part)] : {};
      input.value = textOf(typed[input.dataset.row]);
      input.classList.remove("invalid");
    }
  }

  const card = Object.freeze({
    scoringRows, usesTallies, shortLabel, tally, capturedValues, restoredCounts, finalizeRefusal,
    render, read, update, restore,
  });
  window.stevnePpcPaperCard = card;
})();
