  // ---- series detail of a person --------------------------------------------------------------
  //
  // The shots ML-Leder sent for one person, part by part of the programme, with the changes
  // ML-Leder made afterwards framed red, and the panel "Skuddplassering" that draws a chosen
  // series on its target; "Forstørr" opens the replay of that series.

  const DETAIL = Object.freeze({
    none: "Ingen skudd mottatt ennå.",
    legend: "Rød ramme viser skudd eller serier som er endret i ML-Leder.",
    noHits: "Ingen treff å vise på skiva.",
    noPosition: "Treffposisjon mangler.",
  });
  const decimals = new Intl.NumberFormat("nb-NO", { maximumFractionDigits: 2 });
  const numberText = (value) => (Number.isFinite(value) ? decimals.format(value) : "–");
  // The placement panel's memory for the expanded person: the chosen series, the latest series
  // when it was chosen, and the open replay.
  const placement = { person: "", chosen: null, latestAtChoice: null, replay: null };

  // The programme's parts: the phases of the event type, or of the exercise's variant.
  function phasesOf(event, exercise) {
    const type = listOf(names.read("stevneEventTypes")).find((item) => isPlainObject(item) && item.id === textOf(event.courseTemplate));
    if (!type) return [];
    if (Array.isArray(type.seriesVariants)) {
      const variant = type.seriesVariants.find((item) => textOf(item.exercise) === textOf(exercise));
      return listOf(variant?.phases);
    }
    return listOf(type.phases);
  }

  // A slot's label: a ten "X", an inner ten "0", a miss "Bom", an empty slot "–".
  function shotLabel(value) {
    if (value === undefined || value === null || value === "") return "–";
    if (value === "X") return "0";
    if (Number(value) === 10) return "X";
    if (Number(value) === 0) return "Bom";
    return String(value);
  }
  const readShotLabel = (shot) => (shot ? shotLabel(shot.inner ? "X" : shot.value) : "–");
  const shotKind = (value) => (value === undefined || value === null || value === "" ? "waiting"
    : value === "X" ? "inner" : Number(value) === 10 ? "ten" : "regular");

  // The series of the programme as the detail shows them.
  function detailSeries(event, person, receipt, result) {
    const program = programOf(event, person.exercise);
    const count = program.seriesCount;
    const series = result ? seriesByIndex(result.tabletSeries, count) : listOf(receipt?.series);
    const totals = result ? listOf(result.values?.points) : null;
    const corrections = isPlainObject(result?.megalinkCorrections) ? result.megalinkCorrections
      : isPlainObject(receipt?.megalinkCorrections) ? receipt.megalinkCorrections : {};
    const phases = phasesOf(event, person.exercise);
    const rows = [];
    let index = 0;
    const parts = (phases.length ? phases : [{ series: count }]).map((phase, partIndex) => {
      const part = { number: partIndex + 1, duration: textOf(phase.label) || (phase.seconds ? `${phase.seconds} sekunder` : ""),
        target: targetKind(phase.target), series: [] };
      for (let inPart = 0; inPart < Number(phase.series) && index < Math.max(count, series.length); inPart += 1, index += 1) {
        const entry = isPlainObject(series[index]) ? series[index] : null;
        const approvedText = totals ? textOf(totals[index]).trim() : "";
        const approvedTotal = approvedText !== "" && Number.isFinite(Number(approvedText)) ? Number(approvedText) : null;
        const score = totals ? approvedTotal : (entry ? entry.points : null);
        const showShots = Boolean(entry) && !(totals && approvedTotal !== null && approvedTotal !== entry.points);
        const row = { index, number: index + 1, inPart: inPart + 1, part, entry, score, showShots,
          correction: isPlainObject(corrections[index]) ? corrections[index] : null };
        part.series.push(row);
        rows.push(row);
      }
      return part;
    });
    return { parts, rows, shotsPerSeries: program.shotsPerSeries };
  }

  const positionsOf = (row) => (row.showShots ? listOf(row.entry?.positions) : []);
  const hasShotsToPlace = (row) => positionsOf(row).some((shot) => isPlainObject(shot));

  function chipTitle(row, slot) {
    const value = row.entry?.shots?.[slot];
    const shot = positionsOf(row)[slot];
    const parts = [];
    const before = row.correction?.shots?.[slot];
    if (row.showShots && isPlainObject(before)) {
      const after = shotLabel(value);
      if (value === undefined || value === null || value === "") parts.push(`Skudd fjernet i ML-Leder · før ${readShotLabel(before)}`);
      else if (readShotLabel(before) === after) parts.push("Skudddata endret i ML-Leder");
      else parts.push(`Skudd endret i ML-Leder · ${readShotLabel(before)} → ${after}`);
    }
    if (stevneShotReplay.hasPosition(shot)) parts.push(`X ${numberText(shot.x)} · Y ${numberText(shot.y)}`);
    return parts.join(" · ");
  }

  function seriesTitle(row) {
    if (!row.correction) return "";
    const { points, pointsAfter } = row.correction;
    return row.showShots && pointsAfter === row.score && pointsAfter !== points
      ? `Serie endret i ML-Leder · ${points} → ${pointsAfter} poeng` : "Serie endret i ML-Leder";
  }

  function partCard(part, width, choose) {
    const scores = part.series.map((row) => row.score).filter((score) => typeof score === "number");
    const head = element("tr", {}, [element("th", { scope: "col", text: "Serie" }),
      ...Array.from({ length: width }, (_, slot) => element("th", { scope: "col", text: String(slot + 1) })),
      element("th", { scope: "col", text: "Sum" })]);
    const body = part.series.map((row) => {
      const cells = Array.from({ length: width }, (_, slot) => {
        const value = row.showShots ? row.entry?.shots?.[slot] : undefined;
        const chip = element("span", { className: `ml-shot ml-shot-${row.showShots ? shotKind(value) : "waiting"}`,
          text: row.showShots ? shotLabel(value) : "" });
        const title = row.showShots ? chipTitle(row, slot) : "";
        if (title) chip.title = title;
        if (row.showShots && isPlainObject(row.correction?.shots?.[slot])) chip.classList.add("ml-corrected");
        return element("td", {}, [chip]);
      });
      const scoreText = typeof row.score === "number" ? String(row.score) : "–";
      const title = seriesTitle(row);
      let sum;
      if (hasShotsToPlace(row)) {
        sum = element("button", { type: "button", className: "ml-sum ml-sum-button", text: scoreText,
          "aria-label": `Vis skuddplassering for serie ${row.number} · ${scoreText} poeng${title ? ` · ${title}` : ""}` });
        sum.setAttribute("aria-pressed", String(placement.chosen === row.index));
        sum.dataset.series = String(row.index);
        sum.addEventListener("click", () => choose(row.index));
      } else {
        sum = element("span", { className: "ml-sum", text: scoreText });
      }
      if (title) {
        sum.title = title;
        sum.classList.add("ml-corrected");
      }
      return element("tr", {}, [element("th", { scope: "row", text: String(row.inPart) }), ...cells, element("td", {}, [sum])]);
    });
    return element("section", { className: "ml-part" }, [
      element("header", { className: "ml-part-head" }, [
        element("strong", { text: `Del ${part.number}` }),
        element("span", { className: "note", text: part.duration }),
        element("span", { className: "ml-part-total", text: scores.length ? String(scores.reduce((a, b) => a + b, 0)) : "–" }),
      ]),
      element("table", { className: "ml-part-table", "aria-label": `Skudd i del ${part.number}` }, [
        element("thead", {}, [head]), element("tbody", {}, body),
      ]),
    ]);
  }

  function placementPanel(rows, person, chooseFromChoice, redrawDetail) {
    const candidates = rows.filter(hasShotsToPlace).reverse();
    const latest = candidates[0].index;
    if (placement.chosen === null || placement.latestAtChoice !== latest || !candidates.some((row) => row.index === placement.chosen)) {
      placement.chosen = latest;
      placement.latestAtChoice = latest;
    }
    const row = candidates.find((candidate) => candidate.index === placement.chosen);
    const choice = element("select", { id: "megalinkPlacementSeries", className: "ml-placement-choice" },
      candidates.map((candidate) => element("option", { value: String(candidate.index), text: `Serie ${candidate.number}` })));
    choice.value = String(row.index);
    choice.addEventListener("change", () => chooseFromChoice(Number(choice.value)));
    const shots = positionsOf(row).filter(isPlainObject);
    const drawable = shots.some((shot) => stevneShotReplay.hasPosition(shot));
    const title = `Treffskive · Serie ${row.number}`;
    const figure = element("div", { className: "ml-placement-figure" });
    if (drawable) {
      const canvas = element("canvas", { className: "ml-placement-canvas", width: 220, height: 220, role: "img", "aria-label": title });
      stevneShotReplay.draw(canvas, shots, undefined, false, row.part.target);
      const enlarge = element("button", { type: "button", className: "ml-enlarge", text: "Forstørr", "aria-label": "Forstørr treffskiva" });
      enlarge.addEventListener("click", () => {
        placement.replay = stevneShotReplay.open(enlarge, title, shots, row.part.target);
      });
      figure.append(canvas, enlarge);
      if (placement.replay && !placement.replay.update(enlarge, title, shots, row.part.target)) placement.replay = null;
    } else {
      figure.append(element("p", { className: "note", text: shots.some((shot) => shot.showOnTarget === false) ? DETAIL.noHits : DETAIL.noPosition }));
      if (placement.replay && !placement.replay.update(null, title, shots, row.part.target)) placement.replay = null;
    }
    const details = element("table", { className: "ml-shot-details", "aria-label": "Skudddetaljer" }, [
      element("thead", {}, [element("tr", {}, ["Skudd", "Verdi", "X", "Y", "Tid"].map((text) => element("th", { scope: "col", text })))]),
      element("tbody", {}, shots.map((shot) => element("tr", {}, [
        element("td", { text: String(shot.nr) }),
        element("td", {}, [element("span", { className: `ml-value-${shot.inner ? "inner" : shot.value === 10 ? "ten" : "regular"}`, text: readShotLabel(shot) })]),
        element("td", { text: stevneShotReplay.hasPosition(shot) ? numberText(shot.x) : "–" }),
        element("td", { text: stevneShotReplay.hasPosition(shot) ? numberText(shot.y) : "–" }),
        element("td", { text: shotTimeText(shot) }),
      ]))),
    ]);
    const panel = element("section", { className: "ml-placement", "aria-label": "Skuddplassering" }, [
      element("header", { className: "ml-placement-head" }, [
        element("h4", { text: "Skuddplassering" }),
        element("label", { className: "ml-field", htmlFor: "megalinkPlacementSeries" }, [element("span", { text: "Serie" }), choice]),
      ]),
      element("p", { className: "ml-placement-part", text: `Del ${row.part.number}${row.part.duration ? ` · ${row.part.duration}` : ""}` }),
      element("dl", { className: "ml-placement-facts" }, [
        element("div", {}, [element("dt", { text: "Seriesum" }), element("dd", { text: typeof row.score === "number" ? String(row.score) : "–" })]),
        element("div", {}, [element("dt", { text: "Innertreff" }), element("dd", { text: String(row.entry?.inner ?? 0) })]),
      ]),
      element("div", { className: "ml-placement-body" }, [figure, details]),
    ]);
    return { panel, choice };
  }

  // The detail of one person: its element, and whether a redraw must keep the focus on the choice.
  function seriesDetail(event, person, receipt, result, redrawDetail) {
    if (placement.person !== textOf(person.registrationId)) {
      if (placement.replay) placement.replay.close();
      Object.assign(placement, { person: textOf(person.registrationId), chosen: null, latestAtChoice: null, replay: null });
    }
    const { parts, rows, shotsPerSeries } = detailSeries(event, person, receipt, result);
    const root = element("div", { className: "ml-detail" });
    if (!rows.some((row) => row.entry || typeof row.score === "number")) {
      root.append(element("p", { className: "note", text: DETAIL.none }));
      return root;
    }
    const choose = (index, fromSum) => {
      placement.chosen = index;
      placement.latestAtChoice = rows.filter(hasShotsToPlace).at(-1)?.index ?? null;
      const next = redrawDetail();
      const choice = next?.querySelector?.("#megalinkPlacementSeries");
      if (choice) {
        choice.focus({ preventScroll: true });
        if (fromSum) choice.closest(".ml-placement")?.scrollIntoView({ block: "nearest" });
      }
    };
    if (rows.some(hasShotsToPlace)) {
      root.append(placementPanel(rows, person, (index) => choose(index, false), redrawDetail).panel);
    } else {
      if (placement.replay) placement.replay.close();
      placement.replay = null;
      placement.chosen = null;
      placement.latestAtChoice = null;
    }
    const width = Math.max(shotsPerSeries, ...rows.map((row) => listOf(row.entry?.shots).length));
    root.append(element("div", { className: "ml-parts" }, parts.map((part) => partCard(part, width, (index) => choose(index, true)))));
    if (rows.some((row) => row.correction)) root.append(element("p", { className: "note ml-legend", text: DETAIL.legend }));
    return root;
  }

  function closeSeriesDetail() {
    if (placement.replay) placement.replay.close();
    Object.assign(placement, { person: "", chosen: null, latestAtChoice: null, replay: null });
  }
