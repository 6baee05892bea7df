// The big screen in the page: the button "Storskjerm ↗" (`#openScreen`) and the page's
// big-screen mode.
// - `#openScreen`: in the desktop program it shows the window `storskjerm` (`open_storskjerm`),
//   in a browser it opens `storskjerm.html` as a popup; then the board is sent whole;
// - in the window labelled `storskjerm` the body takes the class `scoreboard-window` and a
//   screen section (`#desktopScreenHeader`, `#desktopScreenBoard`, the legend) that alone is
//   shown; it starts with this page's own header and list and then shows the boards the main
//   window sends, scrolling through them.
// Publishes nothing.
(() => {
  const names = quorvalindePage.takes("core/big-screen-view.js", [
    "publishBoard", "ensureResultBoard", "stevneLocalScreenBoard",
  ]);
  const { hasDesktop, invoke, textOf } = quorvalindePage;
  const desktop = window.quorvalindeDesktop;
  const inBigScreenWindow = Boolean(desktop && desktop.windowLabel === "storskjerm");
  const popupBlockedText = "Nettleseren blokkerte det nye vinduet. Tillat sprettoppvinduer for denne lokale demonstrasjonen.";

  const openButton = document.getElementById("openScreen");
  if (openButton) {
    openButton.addEventListener("click", async () => {
      if (hasDesktop()) {
        try {
          await invoke("open_storskjerm", {});
        } catch (error) {
          window.alert(`Kunne ikke åpne storskjermen: ${textOf(error && error.message ? error.message : error)}`);
          return;
        }
      } else if (!window.open("storskjerm.html", "stevne-storskjerm", "popup=yes,width=1440,height=900")) {
        window.alert(popupBlockedText);
        return;
      }
      names.call("ensureResultBoard");
      names.call("publishBoard", true);
    });
  }

  if (!inBigScreenWindow || typeof BroadcastChannel !== "function") return;

  const module = names.read("stevneLocalScreenBoard");
  const section = document.createElement("section");
  section.className = "screen desktop-screen-only";
  section.style.minHeight = "100vh";
  section.style.borderRadius = "0";
  const header = document.createElement("div");
  header.className = "result-header";
  header.id = "desktopScreenHeader";
  const ownHeader = document.querySelector("#display .result-header");
  if (ownHeader) header.innerHTML = ownHeader.innerHTML;
  const list = document.createElement("div");
  list.className = "results-wrap";
  list.id = "desktopScreenBoard";
  const ownBoard = names.call("ensureResultBoard");
  if (ownBoard) {
    const copy = ownBoard.cloneNode(true);
    module.stripControls(copy);
    list.innerHTML = copy.innerHTML;
  }
  const legend = document.createElement("p");
  legend.className = "legend";
  legend.append("Holdene vises som ", Object.assign(document.createElement("strong"), { textContent: "treff/skiver" }), ".");
  section.append(header, list, legend);
  document.body.classList.add("scoreboard-window");
  document.body.append(section);

  const slider = document.getElementById("scrollSpeed");
  let speed = (slider && Number(slider.value)) || 1;
  module.receiver(new BroadcastChannel("stevne-demo-live"), list, header, (value) => {
    speed = Math.min(4, Math.max(0, Math.round(value)));
  });
  module.scroller(() => speed);
})();
