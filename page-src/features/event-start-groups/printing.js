  // The start groups' part: the printed start lists (a section of outputs/event-start-groups.js, put into it when
  // the program is built; it shares the script's scope).

  // ---- Printing --------------------------------------------------------------------------

  let printFocus = null;
  let printRequest = false;

  function printGroups(event, number) {
    if (!event) return;
    const groups = rules().inStartOrder(groupsOf(event)).filter((group) => number === null || Number(group.number) === Number(number));
    if (!groups.length) return;
    const entries = rules().uniqueStartEntries(entriesOf(event), baselineKnown());
    const pages = [];
    for (const group of groups) {
      const members = rules().groupEntries(entries, group.number).sort((a, b) => Number(a.record.startPlace) - Number(b.record.startPlace));
      const layouts = members.map((entry) => rules().printResultFields(event, rules().entryExercise(entry.record)));
      const layout = rules().groupPrintLayout(layouts, rules().printResultFields(event, textOf(group.exercise)));
      // Every member seated on a place, in place order: two members on one place (seated on
      // another PC) are both printed there, never one of them dropped.
      const byPlace = new Map();
      members.forEach((entry, index) => {
        const place = Number(entry.record.startPlace);
        if (!byPlace.has(place)) byPlace.set(place, []);
        byPlace.get(place).push({ entry, layout: layouts[index] });
      });
      const heading = rules().printHeading(event, group, names.call("eventNumberText", event.id));
      for (const places of rules().printPages(Number(group.capacity), members.map((entry) => Number(entry.record.startPlace)))) {
        pages.push(printPage(group, heading, layout, places, byPlace));
      }
    }
    ui.printSheet.replaceChildren(...pages);
    printFocus = document.activeElement;
    document.body.classList.add("start-group-printing");
    window.scrollTo(0, 0);
    ui.printButton.focus();
    openPrintDialog();
  }

  function slotGrid(labels, columns, fieldsOf) {
    const grid = element("div", { className: "start-group-print-grid" });
    grid.style.setProperty("--columns", String(columns));
    labels.forEach((label, index) => grid.append(fieldsOf(label, index)));
    return grid;
  }

  function printPage(group, heading, layout, places, byPlace) {
    const fieldCount = layout.fields.length;
    const key = element("div", { className: "start-group-print-key" }, [element("span", { text: rules().fieldKey(layout.fields) }),
      slotGrid(layout.labels, layout.columns, (label) => element("span", { className: "start-group-print-label", text: label }))]);
    const placeCell = (place) => element("td", { className: "start-group-print-place", text: rules().placeLabel(place, group.twoPulses) });
    function memberRow(label, seated) {
      const { record } = seated.entry;
      const own = seated.layout;
      const person = element("td", {}, [element("strong", { text: textOf(record.name) }), element("br"),
        element("span", { text: `${textOf(record.club) || "—"} · Øvelsesgren: ${rules().entryExercise(record)}` })]);
      const grid = slotGrid(layout.labels, layout.columns, (_, index) => {
        const slot = element("div", { className: `start-group-print-slot fields-${fieldCount}` });
        if (index < own.labels.length) {
          for (const name of own.fields) slot.append(element("span", { className: "start-group-print-box", "aria-label": `${own.labels[index]} · ${name}` }));
        }
        return slot;
      });
      return element("tr", {}, [label, person, element("td", {}, [grid]), element("td")]);
    }
    const rows = places.flatMap((place) => {
      const seatedThere = byPlace.get(place);
      if (!seatedThere) return [element("tr", { className: "start-group-print-free" }, [placeCell(place), element("td"), element("td"), element("td")])];
      return seatedThere.map((seated) => memberRow(placeCell(place), seated));
    });
    const oneLine = layout.labels.length <= layout.columns;
    return element("section", { className: `start-group-print-page${oneLine ? " one-line" : ""}` }, [
      element("table", { className: "start-group-print-table" }, [
        element("colgroup", {}, [element("col", { className: "col-place" }), element("col", { className: "col-person" }),
          element("col", { className: "col-result" }), element("col", { className: "col-remark" })]),
        element("thead", {}, [
          element("tr", {}, [element("th", { colSpan: 4, className: "start-group-print-heading" }, [
            element("strong", { text: heading.title }), element("br"), element("span", { text: heading.details })])]),
          element("tr", {}, [element("th", { text: group.twoPulses ? "Plass / pulje" : "Plass" }), element("th", { text: "Deltaker" }),
            element("th", {}, [element("span", { text: "Manuell resultatføring" }), key]), element("th", { text: "Merknad" })])]),
        element("tbody", {}, rows)])]);
  }

  async function openPrintDialog() {
    if (printRequest) return;
    ui.printError.hidden = true;
    ui.printError.textContent = "";
    const pending = invoke("print_start_groups", {});
    if (pending === null) {
      window.print();
      return;
    }
    printRequest = true;
    ui.printButton.disabled = true;
    try {
      await pending;
    } catch (error) {
      ui.printError.textContent = textOf(error && error.message ? error.message : error) || texts.printDialog;
      ui.printError.hidden = false;
    } finally {
      printRequest = false;
      ui.printButton.disabled = false;
    }
  }

  function leavePrint() {
    ui.printSheet.replaceChildren();
    document.body.classList.remove("start-group-printing");
    ui.printError.hidden = true;
    if (printFocus && printFocus.isConnected) printFocus.focus();
    printFocus = null;
  }
