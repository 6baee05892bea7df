// The big screen's feed from this page: the scroll speed setting and the sender of the board.
// - `#scrollSpeed` (0–4, the pixels the big screen scrolls per tick) with its label
//   `#speedLabel`; set to 1 ("Svært rolig") at load. Outside the big-screen window a change is
//   posted to the big screens as `settings`;
// - `screenRowKey(row)`: the identity of a row of the result list, from the finalized result its
//   `data-result-index` names, else from the row's name and club texts;
// - `publishBoard(forceFull = false, prepare = null)`: sends the result list `#resultBoard` with the
//   header of the view "Resultatliste" over the channel "stevne-demo-live"; does nothing in the
//   big-screen window (labelled `storskjerm`), which only receives. The result list calls it
//   after every drawing and count, handing `prepare`, which draws a waiting drawing of the list
//   before it is read.
// Boards are drawn and sent only while a big screen shows them: a screen asks for a whole board
// when it is shown and says when it is hidden (a hidden window); a forced publication (the one
// "Storskjerm ↗" makes as it shows the big screen) is sent in any case and counts as showing
// one until a screen says it is hidden. A screen's
// request is answered with the list drawn and sent whole; at its start the sender asks the
// screens that are shown to ask again.
// The sender is made with the first publication that is sent.
// Publishes: publishBoard, screenRowKey.

const screenBoardNames = quorvalindePage.takes("core/screen-board.js", ["stevneLocalScreenBoard", "finalizedResults"]);

function screenRowKey(row) {
  const { isPlainObject } = quorvalindePage;
  const marked = row.matches("[data-result-index]") ? row : row.querySelector("[data-result-index]");
  const index = marked ? Number(marked.getAttribute("data-result-index")) : Number.NaN;
  const results = screenBoardNames.read("finalizedResults");
  const result = Number.isInteger(index) && index >= 0 && Array.isArray(results) ? results[index] : undefined;
  if (isPlainObject(result)) {
    if (result.resultId) return String(result.resultId);
    if (result.registrationId) return String(result.registrationId);
    return JSON.stringify([result.eventId, result.id, result.name, result.club, result.exercise]);
  }
  const textOfPart = (selector) => {
    const part = row.querySelector(selector);
    return part ? part.textContent : null;
  };
  return JSON.stringify([textOfPart(".name"), textOfPart(".club")]);
}

const screenBoardFeed = (() => {
  const speedNames = ["Av", "Svært rolig", "Mellom svært rolig og rolig", "Rolig", "Normal"];
  const desktop = window.quorvalindeDesktop;
  const inBigScreenWindow = Boolean(desktop && desktop.windowLabel === "storskjerm");
  const board = document.getElementById("resultBoard");
  const slider = document.getElementById("scrollSpeed");
  const label = document.getElementById("speedLabel");
  const channel = !inBigScreenWindow && typeof BroadcastChannel === "function"
    ? new BroadcastChannel("stevne-demo-live") : null;

  const speedOf = (value) => {
    const number = Math.round(Number(value));
    return Number.isFinite(number) ? Math.min(4, Math.max(0, number)) : 0;
  };
  const readSpeed = () => (slider ? speedOf(slider.value) : 1);

  if (slider) {
    slider.value = "1";
    if (label) label.textContent = speedNames[1];
    slider.addEventListener("input", () => {
      const speed = readSpeed();
      if (label) label.textContent = speedNames[speed];
      if (channel) channel.postMessage({ type: "settings", speed });
    });
  }

  // The header of the view "Resultatliste" (its field maximum is drawn with every drawing of
  // the list, before the list publishes).
  function readHeader() {
    const header = document.querySelector("#display .result-header");
    return header ? header.innerHTML : "";
  }

  // The screens that show a board (by the id each sends), and whether "Storskjerm ↗" showed
  // one that has not said it is hidden since.
  const screensShown = new Set();
  let openedScreenShown = false;
  const someScreenShown = () => screensShown.size > 0 || openedScreenShown;

  // What draws a waiting drawing of the list before it is read: the result list hands it with
  // its publications (it owns the drawing), and a screen's request uses the last one handed.
  let prepareBoard = null;

  let send = null;
  function publish(forceFull, prepare) {
    if (typeof prepare === "function") prepareBoard = prepare;
    if (!channel || !board) return;
    if (forceFull !== true && !someScreenShown()) return;
    if (prepareBoard) prepareBoard();
    const module = screenBoardNames.read("stevneLocalScreenBoard");
    send ??= module.sender(channel, board, readHeader, screenRowKey, readSpeed);
    send(forceFull === true);
  }

  if (channel) {
    // Made before the sender, whose own listener answers a request too: both end in one message.
    channel.addEventListener("message", (event) => {
      const message = event.data;
      if (message === null || typeof message !== "object") return;
      const screen = typeof message.screen === "string" ? message.screen : "";
      if (message.type === "board-request") {
        if (screen) screensShown.add(screen);
        else openedScreenShown = true;
        publish(true);
      } else if (message.type === "board-hidden") {
        screensShown.delete(screen);
        openedScreenShown = false;
      }
    });
    channel.postMessage({ type: "board-sender" });
  }

  // "Storskjerm ↗" showed a big screen: its board is sent from now on.
  const screenOpened = () => { openedScreenShown = true; };

  return { publish, screenOpened };
})();

// A constant: the result list's drawing at load, before this part has run, finds it missing.
const publishBoard = (forceFull = false, prepare = null) => {
  if (forceFull === true) screenBoardFeed.screenOpened();
  screenBoardFeed.publish(forceFull, prepare);
};
