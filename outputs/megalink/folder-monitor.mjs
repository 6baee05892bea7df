// The folder monitor inside the folder box of the Megalink settings: the card "Mappekontakt" (the
// contact with the exchange folder, asked every five seconds), the card "Filaktivitet" (a gauge of
// the file operations of the last second and the reading switch) and an alert box with the
// monitor's error and the page's problems. Every text from outside is set as text.
//
// Offers: mountFolderMonitor(box, invoke, switchReader) -> { update(view), updateReader(reader),
// refresh(), activity(entries), contact() }, and activityLevel(count), NEEDLE_DEGREES_PER_FILE.
// Sends quorvalinde-megalink-connection-changed on window with detail.state "off", "waiting",
// "ok" or "error" whenever the contact state changes.

export const NEEDLE_DEGREES_PER_FILE = 30;
export const MONITOR_INTERVAL_MS = 5000;
const ACTIVITY_WINDOW_MS = 1000;
const SVG = "http://www.w3.org/2000/svg";

export function activityLevel(count) {
  if (count >= 5) return "Høy aktivitet";
  if (count >= 3) return "Moderat aktivitet";
  if (count >= 1) return "Lav aktivitet";
  return "Ingen aktivitet";
}

const mounted = new WeakMap();

// The module's style sheet, once, right after the sheets of the Megalink tree before it (the tree's
// own sheet in front of its entry module), so the layers keep their order.
if (typeof document !== "undefined" && !document.querySelector('link[data-megalink-style="folder-monitor"]')) {
  const sheet = document.createElement("link");
  sheet.rel = "stylesheet";
  sheet.href = new URL("./folder-monitor.css", import.meta.url).href;
  sheet.dataset.megalinkStyle = "folder-monitor";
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

function svg(tag, attributes = {}) {
  const node = document.createElementNS(SVG, tag);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, String(value));
  return node;
}

// A half-circle of five arcs from green to red, each a fifth of the 0–6 scale.
function gauge() {
  const root = svg("svg", { viewBox: "0 0 120 68", class: "ml-gauge", role: "img", "aria-hidden": "true" });
  const colours = ["#2e9e4f", "#8cbf3f", "#e0b431", "#e57c2b", "#cf3b32"];
  const radius = 50;
  const point = (fraction) => {
    const angle = Math.PI * (1 - fraction);
    return [60 + radius * Math.cos(angle), 60 - radius * Math.sin(angle)];
  };
  colours.forEach((colour, index) => {
    const [x1, y1] = point(index / 5 + 0.006);
    const [x2, y2] = point((index + 1) / 5 - 0.006);
    root.append(svg("path", { d: `M ${x1.toFixed(2)} ${y1.toFixed(2)} A ${radius} ${radius} 0 0 1 ${x2.toFixed(2)} ${y2.toFixed(2)}`,
      stroke: colour, "stroke-width": 10, fill: "none", class: "ml-gauge-arc" }));
  });
  const needle = svg("g", { class: "ml-gauge-needle" });
  needle.append(svg("line", { x1: 60, y1: 60, x2: 18, y2: 60, "stroke-width": 3, "stroke-linecap": "round" }),
    svg("circle", { cx: 60, cy: 60, r: 5 }));
  root.append(needle);
  return { root, needle };
}

export function mountFolderMonitor(box, invoke, switchReader) {
  if (mounted.has(box)) return mounted.get(box);

  const lamp = make("span", { className: "ml-lamp", "aria-hidden": "true" });
  const contactText = make("strong", { className: "ml-contact-state" });
  const contactHint = make("p", { className: "note ml-contact-hint" });
  const checkedText = make("p", { className: "note ml-contact-checked" });
  const contactCard = make("section", { className: "ml-card ml-contact", "aria-label": "Mappekontakt" }, [
    make("h4", { text: "Mappekontakt" }), make("div", { className: "ml-contact-line" }, [lamp, contactText]), contactHint, checkedText,
  ]);

  const { root: gaugeDrawing, needle } = gauge();
  const levelText = make("strong", { className: "ml-activity-level" });
  const readsText = make("span", { className: "ml-count" });
  const writesText = make("span", { className: "ml-count" });
  const readerState = make("span", { className: "ml-reader-state" });
  const startButton = make("button", { type: "button", text: "Start les", className: "primary" });
  const stopButton = make("button", { type: "button", text: "Stopp les" });
  const activityCard = make("section", { className: "ml-card ml-activity", "aria-label": "Filaktivitet" }, [
    make("h4", { text: "Filaktivitet" }),
    make("div", { className: "ml-gauge-box" }, [gaugeDrawing, levelText]),
    make("p", { className: "note", text: "Siste sekund · oppdateres fortløpende" }),
    make("dl", { className: "ml-counts" }, [make("dt", { text: "Lesinger" }), make("dd", {}, [readsText]),
      make("dt", { text: "Skrivinger" }), make("dd", {}, [writesText])]),
    make("div", { className: "ml-reader" }, [readerState, make("div", { className: "detail-actions" }, [startButton, stopButton])]),
  ]);
  const alertList = make("ul");
  const alertBox = make("div", { className: "ml-alert", role: "alert", hidden: true }, [alertList]);
  const root = make("div", { className: "ml-monitor" }, [make("div", { className: "ml-cards" }, [contactCard, activityCard]), alertBox]);
  box.append(root);

  const state = {
    view: { scope: null, exchangeId: "", eligible: false, hasFolder: false, problems: [] },
    reader: { available: false, on: false, busy: false },
    answer: null,
    error: "",
    contact: "off",
    asking: false,
    askAgain: false,
    timer: null,
    entries: [],
    activityTimer: null,
  };

  const timeOfDay = (ms) => new Date(ms).toLocaleTimeString("nb-NO", { hour: "2-digit", minute: "2-digit", second: "2-digit" });

  function setContact(next) {
    if (next === state.contact) return;
    state.contact = next;
    window.dispatchEvent(new CustomEvent("quorvalinde-megalink-connection-changed", { detail: { state: next } }));
  }

  function drawContact() {
    const active = Boolean(state.view.scope);
    const texts = { off: "Deaktivert", waiting: "Kontrollerer …", error: "Ingen kontakt", ok: "Tilkoblet" };
    contactText.textContent = texts[state.contact];
    lamp.className = `ml-lamp ml-lamp-${state.contact}`;
    if (active) contactHint.textContent = "Kontroll hvert 5. sekund";
    else if (state.view.eligible) contactHint.textContent = "Velg utvekslingsmappe for å starte overvåkingen.";
    else contactHint.textContent = "Velg et åpent stevne med Megalink som resultatkilde.";
    const checkedAt = state.answer && Number.isFinite(Number(state.answer.checkedAt)) ? Number(state.answer.checkedAt) : null;
    checkedText.textContent = active && checkedAt !== null ? `Sist kontrollert ${timeOfDay(checkedAt)}` : "";
    checkedText.hidden = !checkedText.textContent;
    const lines = [];
    if (active) {
      for (const line of [state.error, ...state.view.problems]) if (line && !lines.includes(line)) lines.push(line);
    }
    alertList.replaceChildren(...lines.map((line) => make("li", { text: line })));
    alertBox.hidden = !active || lines.length === 0;
  }

  function drawActivity() {
    if (state.activityTimer !== null) clearTimeout(state.activityTimer);
    state.activityTimer = null;
    const active = Boolean(state.view.scope);
    const now = Date.now();
    const recent = active ? state.entries.filter((entry) => entry.transferred && entry.at > now - ACTIVITY_WINDOW_MS && entry.at <= now) : [];
    const count = recent.length;
    needle.setAttribute("transform", `rotate(${Math.min(count, 6) * NEEDLE_DEGREES_PER_FILE} 60 60)`);
    gaugeDrawing.dataset.angle = String(Math.min(count, 6) * NEEDLE_DEGREES_PER_FILE);
    gaugeDrawing.classList.toggle("ml-off", !active);
    levelText.textContent = active ? activityLevel(count) : "Deaktivert";
    readsText.textContent = active ? String(recent.filter((entry) => entry.type === "read").length) : "–";
    writesText.textContent = active ? String(recent.filter((entry) => entry.type === "write").length) : "–";
    if (recent.length) {
      const oldest = Math.min(...recent.map((entry) => entry.at));
      state.activityTimer = setTimeout(drawActivity, Math.max(0, oldest + ACTIVITY_WINDOW_MS - now + 1));
    }
  }

  function drawReader() {
    const { available, on, busy } = state.reader;
    readerState.textContent = !available ? "Lesing deaktivert" : (on ? "Leser fil" : "Lesing stoppet");
    startButton.disabled = !available || on || busy;
    stopButton.disabled = !available || !on || busy;
  }

  async function ask() {
    if (!state.view.scope) return;
    if (state.asking) {
      state.askAgain = true;
      return;
    }
    state.asking = true;
    const scope = state.view.scope;
    let answer = null;
    let error = "";
    try {
      answer = await invoke("megalink_folder_monitor", { exchangeId: state.view.exchangeId });
      if (!answer || typeof answer !== "object") error = "Mappekontrollen returnerte ingen status.";
    } catch (failure) {
      error = String(typeof failure === "string" ? failure : failure?.message ?? failure);
    }
    state.asking = false;
    if (scope !== state.view.scope || state.askAgain) {
      state.askAgain = false;
      ask();
      return;
    }
    state.answer = error ? null : answer;
    state.error = error || (answer.error ? String(answer.error) : "");
    setContact(!error && answer.connected === true ? "ok" : "error");
    drawContact();
  }

  function restart() {
    if (state.timer !== null) clearInterval(state.timer);
    state.timer = null;
    state.answer = null;
    state.error = "";
    state.entries = [];
    setContact(state.view.scope ? "waiting" : "off");
    drawContact();
    drawActivity();
    if (!state.view.scope) return;
    ask();
    state.timer = setInterval(ask, MONITOR_INTERVAL_MS);
  }

  startButton.addEventListener("click", () => switchReader(true));
  stopButton.addEventListener("click", () => switchReader(false));

  const operations = Object.freeze({
    update(view) {
      const next = { ...state.view, ...view, problems: Array.isArray(view.problems) ? view.problems : [] };
      const changed = next.scope !== state.view.scope || next.exchangeId !== state.view.exchangeId;
      state.view = next;
      if (changed) restart();
      else drawContact();
    },
    updateReader(reader) {
      state.reader = { ...state.reader, ...reader };
      drawReader();
    },
    refresh() {
      if (state.view.scope) ask();
    },
    activity(entries) {
      state.entries = Array.isArray(entries) ? entries : [];
      drawActivity();
    },
    contact: () => state.contact,
  });
  mounted.set(box, operations);
  restart();
  drawReader();
  return operations;
}
