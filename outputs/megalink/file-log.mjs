// The read-and-write log "Lese- og skrivelogg" after the folder box: the journal's entries of the
// selected scope, newest first, filtered to all or only the failed ones. A row's detail (stage,
// message, context and the whole file content) is built only when the row is first opened, and a
// redraw keeps the rows that stay. File names, contents and messages are set as text, never markup.
//
// Offers: mountFileLog(monitorBox) -> { context(scope), update(entries) }.

const mounted = new WeakMap();

// The module's style sheet, once, right after the sheets of the Megalink tree before it (the tree's
// own sheet in front of its entry module), so the layers keep their order.
if (typeof document !== "undefined" && !document.querySelector('link[data-megalink-style="file-log"]')) {
  const sheet = document.createElement("link");
  sheet.rel = "stylesheet";
  sheet.href = new URL("./file-log.css", import.meta.url).href;
  sheet.dataset.megalinkStyle = "file-log";
  const before = [...document.querySelectorAll('link[data-megalink-style], link[href*="megalink/connection.css"]')].pop();
  if (before) before.after(sheet);
  else document.head.append(sheet);
}

function make(tag, props = {}, children = []) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (key === "text") node.textContent = value;
    else if (key.startsWith("aria-") || key.startsWith("data-") || key === "role") node.setAttribute(key, value);
    else node[key] = value;
  }
  node.append(...children);
  return node;
}

const longDate = (ms) => new Date(ms).toLocaleDateString("nb-NO", { weekday: "long", day: "numeric", month: "long", year: "numeric" });
const timeWithMilliseconds = (ms) => {
  const time = new Date(ms);
  const clock = time.toLocaleTimeString("nb-NO", { hour: "2-digit", minute: "2-digit", second: "2-digit" });
  return `${clock},${String(time.getMilliseconds()).padStart(3, "0")}`;
};

export function mountFileLog(monitorBox) {
  if (mounted.has(monitorBox)) return mounted.get(monitorBox);
  let headingId = 0;
  while (document.getElementById(`mlFileLogBody${headingId || ""}`)) headingId += 1;
  const bodyId = `mlFileLogBody${headingId || ""}`;
  const toggle = make("button", { type: "button", className: "ml-log-toggle", text: "Lese- og skrivelogg", "aria-expanded": "false", "aria-controls": bodyId });
  const filter = make("select", { className: "ml-log-filter" }, [
    make("option", { value: "all", text: "Alle hendelser" }), make("option", { value: "errors", text: "Bare feil" })]);
  const filterLabel = make("label", { className: "ml-field ml-log-filter-field" }, [make("span", { text: "Vis" }), filter]);
  const empty = make("p", { className: "note ml-log-empty" });
  const list = make("ol", { className: "ml-log-rows" });
  const body = make("div", { id: bodyId, className: "ml-log-body", hidden: true }, [filterLabel, empty, list]);
  const root = make("section", { className: "ml-file-log", hidden: true }, [make("h3", {}, [toggle]), body]);
  monitorBox.after(root);

  let scope = null;
  let entries = [];
  const rows = new Map(); // entry id -> { node, entry }

  function detailOf(entry) {
    const parts = [];
    const facts = make("dl", { className: "ml-log-facts" });
    if (entry.stage) facts.append(make("dt", { text: entry.ok ? "Trinn" : "Stoppet ved" }), make("dd", { text: entry.stage }));
    if (entry.message) facts.append(make("dt", { text: "Melding" }), make("dd", { text: entry.message }));
    if (entry.context) facts.append(make("dt", { text: "Sammenheng" }), make("dd", { text: entry.context }));
    parts.push(facts);
    if (entry.raw === null || entry.raw === undefined) {
      parts.push(make("p", { className: "note", text: "Filinnhold var ikke tilgjengelig ved denne hendelsen." }));
    } else {
      const bytes = Number.isFinite(entry.bytes) ? ` · ${entry.bytes} byte` : "";
      parts.push(make("p", { className: "note ml-log-caption", text: `${entry.rawLabel || "Filinnhold ved hendelsen"} · ${longDate(entry.at)} kl. ${timeWithMilliseconds(entry.at)}${bytes}` }));
      parts.push(make("pre", { className: "ml-log-content", tabIndex: 0, "aria-label": `Filinnhold for ${entry.name}`, text: entry.raw }));
    }
    return parts;
  }

  function rowOf(entry) {
    const time = make("time", { text: timeWithMilliseconds(entry.at), title: longDate(entry.at) });
    time.dateTime = new Date(entry.at).toISOString();
    const summary = make("summary", {}, [
      time,
      make("span", { className: "ml-log-kind", text: entry.type === "write" ? "Skriving" : "Lesing" }),
      make("span", { className: "ml-log-name", text: entry.name }),
      make("span", { className: `ml-log-result ${entry.ok ? "ml-ok" : "ml-error"}`, text: entry.ok ? "OK" : "Feil" }),
    ]);
    const details = make("details", { className: `ml-log-row${entry.ok ? "" : " ml-log-failed"}` }, [summary]);
    details.dataset.entry = String(entry.id);
    details.addEventListener("toggle", () => {
      if (details.open && !details.dataset.built) {
        details.dataset.built = "true";
        details.append(make("div", { className: "ml-log-detail" }, detailOf(entry)));
      }
    });
    return make("li", {}, [details]);
  }

  function draw() {
    const onlyErrors = filter.value === "errors";
    const shown = entries.filter((entry) => !onlyErrors || !entry.ok);
    const wanted = new Set(shown.map((entry) => entry.id));
    const focused = list.contains(document.activeElement);
    let focusLost = false;
    for (const [id, row] of rows) {
      if (wanted.has(id)) continue;
      // An opened error row the user is reading stays while its entry has left the journal.
      const inspecting = !row.entry.ok && row.node.firstChild.open && !entries.some((entry) => entry.id === id);
      if (inspecting) continue;
      if (row.node.contains(document.activeElement)) focusLost = true;
      row.node.remove();
      rows.delete(id);
    }
    let previous = null;
    const ordered = [...shown];
    for (const [id, row] of rows) if (!wanted.has(id)) ordered.push(row.entry);
    ordered.sort((a, b) => b.id - a.id);
    for (const entry of ordered) {
      let row = rows.get(entry.id);
      if (!row) {
        row = { node: rowOf(entry), entry };
        rows.set(entry.id, row);
      }
      const place = previous ? previous.nextSibling : list.firstChild;
      if (place !== row.node) list.insertBefore(row.node, place);
      previous = row.node;
    }
    empty.textContent = onlyErrors ? "Ingen feil i loggen." : "Venter på filaktivitet.";
    empty.hidden = rows.size > 0;
    if (focusLost && focused) filter.focus();
  }

  toggle.addEventListener("click", () => {
    const open = body.hidden;
    body.hidden = !open;
    toggle.setAttribute("aria-expanded", String(open));
  });
  filter.addEventListener("change", draw);

  const operations = Object.freeze({
    context(next) {
      if (next === scope) return;
      scope = next;
      entries = [];
      rows.clear();
      list.replaceChildren();
      root.hidden = !scope;
      draw();
    },
    update(next) {
      entries = Array.isArray(next) ? next : [];
      draw();
    },
  });
  mounted.set(monitorBox, operations);
  draw();
  return operations;
}
