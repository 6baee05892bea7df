// Version text of the page: formatAppVersion turns "0.<minor>.0" with a minor of 20 or more
// into "0.<minor>", and the header label shows the running program's version.
// Publishes: formatAppVersion.
"use strict";
function formatAppVersion(value) {
  const text = String(value);
  const match = /^0\.(\d+)\.0$/.exec(text);
  if (match && Number(match[1]) >= 20) return "0." + match[1];
  return text;
}

(function fillVersionLabel() {
  const label = document.getElementById("appVersion");
  if (!label) return;
  const desktop = window.quorvalindeDesktop;
  if (!desktop || typeof desktop.getVersion !== "function") {
    label.textContent = "v nettleser";
    return;
  }
  let answer;
  try {
    answer = Promise.resolve(desktop.getVersion());
  } catch (_) {
    label.textContent = "v lokal";
    return;
  }
  answer.then(
    (version) => { label.textContent = "v" + formatAppVersion(version); },
    () => { label.textContent = "v lokal"; },
  );
})();
