// The hits of one series drawn on the right kind of target, and the replay dialog that shows
// the series shot by shot in the rhythm it was shot. Part of the Megalink module tree.
//
// Publishes: stevneShotReplay { draw(canvas, shots, count, highlight, kind), open(opener, title,
//   shots, kind) -> { update, close }, hasPosition(shot) } (on window).
// Offers to the module tree and its tests: targetKind, targetRings, targetScale, ringLabels,
//   replayPlan, shotTimeText, REPLAY_STEP_MS.

// The sheets of the shot drawing and of the replay dialog, once each, right after the sheets of
// the Megalink tree before them, so the layers keep their order.
if (typeof document !== "undefined") {
  for (const name of ["shot-placement", "shot-replay"]) {
    if (document.querySelector(`link[data-megalink-style="${name}"]`)) continue;
    const sheet = document.createElement("link");
    sheet.rel = "stylesheet";
    sheet.href = new URL(`./${name}.css`, import.meta.url).href;
    sheet.dataset.megalinkStyle = name;
    const before = [...document.querySelectorAll('link[data-megalink-style], link[href*="megalink/connection.css"]')].pop();
    if (before) before.after(sheet);
    else document.head.append(sheet);
  }
}

export const REPLAY_STEP_MS = 500;
const LONGEST_REAL_SECONDS = 60;

const range = (from, to, step) => {
  const values = [];
  for (let value = from; value <= to + 1e-9; value += step) values.push(Number(value.toFixed(2)));
  return values;
};

// Ring radii in millimetres from the centre, and the radius of the black area.
const TARGETS = Object.freeze({
  rapid: Object.freeze({ rings: Object.freeze([25, 50, 90, 130, 170, 210, 250]), black: 0, lowest: 5, skipped: 0 }),
  precision: Object.freeze({ rings: Object.freeze([12.5, ...range(25, 250, 25)]), black: 100, lowest: 1, skipped: 0 }),
  "air-pistol": Object.freeze({ rings: Object.freeze([2.5, ...range(5.75, 77.75, 8)]), black: 29.75, lowest: 1, skipped: 2 }),
});

const COLOURS = Object.freeze({
  paper: "#eeeae0", black: "#070809", darkRing: "#393c3d", lightRing: "#e2e4e5", label: "#aeb4ba",
  labelOnPaper: "#4d504e", shot: "#a2f384", lastShot: "#ffb065", shotNumber: "#0b1927", mark: "#ffffff",
});

// The kind of target a programme part shoots on.
export function targetKind(target) {
  return target === "air-pistol" || target === "precision" ? target : "rapid";
}

export function targetRings(kind) {
  return TARGETS[targetKind(kind)];
}

// A shot is drawn when it is not hidden from the target and has a finite position.
export function hasPosition(shot) {
  return Boolean(shot) && typeof shot === "object" && shot.showOnTarget !== false
    && Number.isFinite(shot.x) && Number.isFinite(shot.y);
}

// Pixels per millimetre: 94 % of half the width over the outer ring or the farthest shot.
export function targetScale(width, kind, shots = []) {
  const outer = targetRings(kind).rings.at(-1);
  const farthest = shots.filter(hasPosition).reduce((most, shot) => Math.max(most, Math.hypot(shot.x, shot.y)), 0);
  return (0.94 * (width / 2)) / Math.max(outer, farthest);
}

// The ring values and where they stand: midway between neighbouring rings, 10 in the band just
// outside the innermost ring and one less per band outwards.
export function ringLabels(kind) {
  const { rings, lowest, skipped } = targetRings(kind);
  const labels = [];
  for (let band = 1; band < rings.length; band += 1) {
    const value = 11 - band;
    if (value < lowest || band <= skipped) continue;
    labels.push({ value, radius: (rings[band - 1] + rings[band]) / 2 });
  }
  return labels;
}

// How a replay shows its shots: at their real intervals when every shot has a time of at most
// 60 seconds and the times never decrease, else at even steps of 500 ms. `delays[i]` is the
// wait before shot i appears.
export function replayPlan(shots) {
  const times = (shots || []).map((shot) => (shot && typeof shot.timeSeconds === "number" ? shot.timeSeconds : null));
  const real = times.length > 0 && times.every((time, index) => time !== null && Number.isFinite(time) && time >= 0
    && time <= LONGEST_REAL_SECONDS && (index === 0 || time >= times[index - 1]));
  if (!real) return { real: false, delays: times.map(() => REPLAY_STEP_MS) };
  return { real: true, delays: times.map((time, index) => Math.round((time - (index === 0 ? 0 : times[index - 1])) * 1000)) };
}

const secondsFormat = new Intl.NumberFormat("nb-NO", { minimumFractionDigits: 2, maximumFractionDigits: 2 });
// A shot's time in seconds with two decimals, or "–" without one.
export function shotTimeText(shot) {
  return shot && typeof shot.timeSeconds === "number" && Number.isFinite(shot.timeSeconds)
    ? `${secondsFormat.format(shot.timeSeconds)} s` : "–";
}

function circle(context, x, y, radius) {
  context.beginPath();
  context.arc(x, y, radius, 0, Math.PI * 2);
}

// Draws the target and the first `count` shots (all without a count); with `highlight` the last
// drawn shot is marked.
function draw(canvas, shots, count, highlight, kind) {
  const context = canvas && canvas.getContext ? canvas.getContext("2d") : null;
  if (!context) return;
  const list = Array.isArray(shots) ? shots : [];
  const shown = list.slice(0, count === undefined || count === null ? list.length : Math.max(0, count));
  const kindOf = targetKind(kind);
  const target = TARGETS[kindOf];
  const width = canvas.width;
  const centre = width / 2;
  const scale = targetScale(width, kindOf, list);
  const outer = target.rings.at(-1);
  context.save();
  context.clearRect(0, 0, width, canvas.height);
  if (kindOf === "rapid") {
    context.fillStyle = COLOURS.black;
    context.fillRect(0, 0, width, canvas.height);
    context.fillStyle = COLOURS.mark;
    const height = Math.max(2, 5 * scale);
    for (const side of [-1, 1]) {
      const from = centre + side * 125 * scale;
      const to = centre + side * outer * scale;
      context.fillRect(Math.min(from, to), centre - height / 2, Math.abs(to - from), height);
    }
    context.strokeStyle = COLOURS.lightRing;
    context.lineWidth = 1;
    for (const radius of target.rings.slice(0, -1)) {
      circle(context, centre, centre, radius * scale);
      context.stroke();
    }
  } else {
    context.fillStyle = COLOURS.paper;
    context.fillRect(0, 0, width, canvas.height);
    context.fillStyle = COLOURS.black;
    circle(context, centre, centre, target.black * scale);
    context.fill();
    context.lineWidth = 1;
    for (const radius of target.rings) {
      context.strokeStyle = radius > target.black ? COLOURS.darkRing : COLOURS.lightRing;
      circle(context, centre, centre, radius * scale);
      context.stroke();
    }
  }
  context.font = `${Math.max(7, 17 * scale)}px sans-serif`;
  context.textAlign = "center";
  context.textBaseline = "middle";
  for (const { value, radius } of ringLabels(kindOf)) {
    context.fillStyle = kindOf === "precision" && radius > target.black ? COLOURS.labelOnPaper : COLOURS.label;
    context.fillText(String(value), centre, centre - radius * scale);
    context.fillText(String(value), centre, centre + radius * scale);
  }
  const disc = width / 36;
  context.font = `bold ${Math.max(7, disc * 1.1)}px sans-serif`;
  shown.forEach((shot, index) => {
    if (!hasPosition(shot)) return;
    const x = centre + shot.x * scale;
    const y = centre - shot.y * scale;
    const last = highlight && index === shown.length - 1;
    context.fillStyle = last ? COLOURS.lastShot : COLOURS.shot;
    circle(context, x, y, disc);
    context.fill();
    context.fillStyle = COLOURS.shotNumber;
    context.fillText(String(shot.nr ?? index + 1), x, y + 0.5);
  });
  context.restore();
}

const node = (tag, props = {}, children = []) => {
  const made = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (key === "text") made.textContent = value;
    else if (key.startsWith("aria-") || key.startsWith("data-") || key === "role") made.setAttribute(key, value);
    else made[key] = value;
  }
  made.append(...children);
  return made;
};

// The replay dialog. Only one is open at a time; opening another closes the first.
let openReplay = null;

function open(opener, title, shots, kind) {
  if (openReplay) openReplay.close();
  let current = { opener, title: String(title ?? ""), shots: Array.isArray(shots) ? shots : [], kind: targetKind(kind) };
  let timer = null;
  let playing = false;
  let closed = false;

  const heading = node("h2", { className: "ml-replay-title", id: "mlReplayTitle" });
  const closeButton = node("button", { type: "button", className: "ml-replay-close", text: "Lukk" });
  const canvas = node("canvas", { className: "ml-replay-canvas", width: 720, height: 720 });
  canvas.setAttribute("role", "img");
  const caption = node("p", { className: "ml-replay-caption note", text: "Innerti · den minste ringen" });
  const playButton = node("button", { type: "button", className: "primary ml-replay-play", text: "▶ Spill av" });
  const status = node("p", { className: "ml-replay-status", role: "status" });
  const times = node("ol", { className: "ml-replay-times" });
  const dialog = node("dialog", { className: "ml-replay", "aria-labelledby": "mlReplayTitle" }, [
    node("header", { className: "ml-replay-head" }, [heading, closeButton]),
    node("figure", { className: "ml-replay-figure" }, [canvas, node("figcaption", {}, [caption])]),
    node("div", { className: "ml-replay-controls" }, [playButton, status]),
    times,
  ]);

  function showTimes(count) {
    times.setAttribute("aria-label", current.kind === "air-pistol" ? "Registrerte skuddtider" : "Tid fra seriestart");
    times.replaceChildren(...current.shots.slice(0, count).map((shot, index) => {
      const time = typeof shot?.timeSeconds === "number" ? shotTimeText(shot) : "Tid mangler";
      return node("li", { text: `Skudd ${shot?.nr ?? index + 1} · ${time}` });
    }));
  }

  function showAll() {
    heading.textContent = current.title;
    canvas.setAttribute("aria-label", current.title);
    draw(canvas, current.shots, undefined, false, current.kind);
    showTimes(current.shots.length);
  }

  function stop() {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    playing = false;
  }

  function shotStatus(index) {
    const shot = current.shots[index];
    let line = `Skudd ${index + 1} av ${current.shots.length} · ${typeof shot?.timeSeconds === "number" ? shotTimeText(shot) : "Tid mangler"}`;
    if (shot && shot.showOnTarget === false) line += " · Bom";
    else if (!hasPosition(shot)) line += " · Treffposisjon mangler";
    return line;
  }

  function play() {
    if (playing) {
      stop();
      showAll();
      playButton.textContent = "▶ Spill av";
      status.textContent = "";
      return;
    }
    const plan = replayPlan(current.shots);
    playing = true;
    playButton.textContent = "Stopp avspilling";
    status.textContent = plan.real ? "Serien starter" : "Avspilling med jevne intervaller";
    draw(canvas, current.shots, 0, false, current.kind);
    showTimes(0);
    let index = 0;
    const next = () => {
      if (index >= current.shots.length) {
        stop();
        playButton.textContent = "▶ Spill av igjen";
        return;
      }
      timer = setTimeout(() => {
        timer = null;
        if (closed) return;
        draw(canvas, current.shots, index + 1, true, current.kind);
        showTimes(index + 1);
        status.textContent = shotStatus(index);
        index += 1;
        next();
      }, plan.delays[index]);
    };
    next();
  }

  function close() {
    if (closed) return;
    closed = true;
    stop();
    if (dialog.open) dialog.close();
    dialog.remove();
    if (openReplay === handle) openReplay = null;
    if (current.opener && current.opener.isConnected && typeof current.opener.focus === "function") current.opener.focus();
  }

  function update(nextOpener, nextTitle, nextShots, nextKind) {
    if (closed) return false;
    const next = { opener: nextOpener, title: String(nextTitle ?? ""), shots: Array.isArray(nextShots) ? nextShots : [], kind: targetKind(nextKind) };
    const changed = next.title !== current.title || next.kind !== current.kind || JSON.stringify(next.shots) !== JSON.stringify(current.shots);
    current = next;
    if (changed) {
      stop();
      playButton.textContent = "▶ Spill av";
      status.textContent = "";
      showAll();
    }
    return true;
  }

  closeButton.addEventListener("click", close);
  playButton.addEventListener("click", play);
  dialog.addEventListener("cancel", (cancel) => {
    cancel.preventDefault();
    close();
  });
  document.body.append(dialog);
  showAll();
  dialog.showModal();
  closeButton.focus();
  const handle = Object.freeze({ update, close });
  openReplay = handle;
  return handle;
}

export const stevneShotReplay = Object.freeze({ draw, open, hasPosition });
if (typeof window !== "undefined") window.stevneShotReplay = stevneShotReplay;
