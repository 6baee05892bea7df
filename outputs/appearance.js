// Appearance preferences: the theme (light or dark) and the hover-help switch. Each is kept in
// web storage, set as an attribute of the document element before the first paint, chosen in
// the settings panel "Utseende" and followed by the other window through the storage event.
(function () {
  "use strict";
  const preferences = [
    { key: "quorvalinde-appearance-theme-v1", data: "data-theme", name: "appearance-theme", initial: "light", alternative: "dark" },
    { key: "quorvalinde-appearance-help-v1", data: "data-hover-help", name: "appearance-help", initial: "enabled", alternative: "disabled" },
  ];
  const root = document.documentElement;

  function apply(preference, value) {
    const selected = value === preference.alternative ? preference.alternative : preference.initial;
    root.setAttribute(preference.data, selected);
    for (const radio of document.querySelectorAll('input[type="radio"][name="' + preference.name + '"]')) {
      if (radio.value === selected) radio.checked = true;
    }
    if (preference.data === "data-hover-help") document.dispatchEvent(new Event("quorvalinde-hover-help-change"));
  }

  function readStored(key) {
    try {
      return window.localStorage.getItem(key);
    } catch (_) {
      return null;
    }
  }

  for (const preference of preferences) apply(preference, readStored(preference.key));

  document.addEventListener("DOMContentLoaded", () => {
    for (const preference of preferences) apply(preference, root.getAttribute(preference.data));
  });

  document.addEventListener("change", (event) => {
    const target = event.target;
    if (!(target instanceof HTMLInputElement) || target.type !== "radio") return;
    const preference = preferences.find((candidate) => candidate.name === target.name);
    if (!preference) return;
    apply(preference, target.value);
    try {
      window.localStorage.setItem(preference.key, root.getAttribute(preference.data));
    } catch (_) {
      // Storage refused: the choice holds for this page only.
    }
  });

  window.addEventListener("storage", (event) => {
    let local = true;
    try {
      local = event.storageArea === window.localStorage;
    } catch (_) {
      local = false;
    }
    if (!local) return;
    for (const preference of preferences) {
      if (event.key === null || event.key === preference.key) apply(preference, event.newValue);
    }
  });
})();
