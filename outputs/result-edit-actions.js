// The row menu "⋮" of the result list: one menu (role menu) for the whole list, opened by a
// row's button `result-edit-trigger` inside `resultBoard`, with "Rediger resultat" (opens the
// result on the score card at its index) and "Endre klasse" (the class dialog; only for
// rapid-fire, silhouette and free-pistol results and classifying results). On a read-only event
// both items are disabled. The menu closes on a click outside, Escape (focus back to the
// button), Tab, a window resize and any scroll; the arrow keys, Home and End move between items.
// Publishes nothing.
(function () {
  "use strict";
  const names = quorvalindePage.takes("result-edit-actions.js", [
    "finalizedResults", "eventDatabase", "isEventReadOnly", "stevneEventTypeId", "stevneIsClassifyingResult",
    "loadFinalizedResult", "stevneEditResultClass",
  ]);
  const { isPlainObject, textOf } = quorvalindePage;
  const classCourses = new Set(["hurtig", "silhuett", "fripistol"]);
  const readOnlyHelp = "Åpne stevnet igjen før du endrer resultatet.";
  const margin = 8;

  const menu = document.createElement("div");
  menu.className = "result-edit-menu";
  menu.id = "resultEditMenu";
  menu.setAttribute("role", "menu");
  menu.setAttribute("aria-label", "Valg for resultat");
  menu.tabIndex = -1;
  menu.hidden = true;
  const item = (text, action) => {
    const button = document.createElement("button");
    button.type = "button";
    button.setAttribute("role", "menuitem");
    button.dataset.action = action;
    button.textContent = text;
    return button;
  };
  const editItem = item("Rediger resultat", "edit");
  const classItem = item("Endre klasse", "class");
  menu.append(editItem, classItem);
  document.body.append(menu);

  let openFor = null; // { button, index }

  function resultAt(index) {
    const results = names.read("finalizedResults");
    const result = Array.isArray(results) ? results[index] : undefined;
    return isPlainObject(result) ? result : null;
  }

  function eventOf(result) {
    const events = names.read("eventDatabase");
    return (Array.isArray(events) ? events : [])
      .find((event) => isPlainObject(event) && textOf(event.id) === textOf(result.eventId)) || null;
  }

  function offersClass(result) {
    const event = eventOf(result);
    const template = event ? textOf(names.call("stevneEventTypeId", event)) : "";
    return classCourses.has(template) || names.call("stevneIsClassifyingResult", result) === true;
  }

  const items = () => [editItem, classItem].filter((button) => !button.hidden && !button.disabled);

  function close({ focusButton = false } = {}) {
    if (!openFor) return;
    const { button } = openFor;
    openFor = null;
    menu.hidden = true;
    button.setAttribute("aria-expanded", "false");
    if (focusButton && button.isConnected) button.focus();
  }

  function place(button) {
    const spot = button.getBoundingClientRect();
    const width = menu.offsetWidth;
    const height = menu.offsetHeight;
    const left = Math.max(margin, Math.min(spot.left, window.innerWidth - width - margin));
    const fitsBelow = spot.bottom + height + margin <= window.innerHeight;
    const top = Math.max(margin, fitsBelow ? spot.bottom : spot.top - height);
    menu.style.left = `${left}px`;
    menu.style.top = `${top}px`;
  }

  function open(button) {
    const index = Number(button.dataset.resultIndex);
    const result = Number.isInteger(index) ? resultAt(index) : null;
    if (!result) return;
    if (openFor) close();
    const readOnly = names.call("isEventReadOnly", result.eventId) === true;
    classItem.hidden = !offersClass(result);
    for (const button of [editItem, classItem]) {
      button.disabled = readOnly;
      if (readOnly) button.dataset.helpText = readOnlyHelp;
      else delete button.dataset.helpText;
    }
    // A disabled item cannot hold the focus; the menu holds it then, and still shows the help.
    if (readOnly) menu.dataset.helpText = readOnlyHelp;
    else delete menu.dataset.helpText;
    openFor = { button, index };
    button.setAttribute("aria-haspopup", "menu");
    button.setAttribute("aria-expanded", "true");
    menu.hidden = false;
    place(button);
    (readOnly ? menu : editItem).focus();
  }

  document.addEventListener("click", (click) => {
    const target = click.target instanceof Element ? click.target : null;
    const trigger = target && target.closest("#resultBoard .result-edit-trigger");
    if (trigger) {
      if (openFor && openFor.button === trigger) close({ focusButton: true });
      else open(trigger);
      return;
    }
    if (openFor && !(target && menu.contains(target))) close();
  });

  menu.addEventListener("click", (click) => {
    const target = click.target instanceof Element ? click.target.closest("button[data-action]") : null;
    if (!target || target.disabled || !openFor) return;
    const { index } = openFor;
    const result = resultAt(index);
    close();
    if (!result) return;
    if (target.dataset.action === "edit") names.call("loadFinalizedResult", index);
    else names.call("stevneEditResultClass", result);
  });

  menu.addEventListener("keydown", (key) => {
    if (!openFor) return;
    if (key.key === "Escape") {
      key.preventDefault();
      close({ focusButton: true });
      return;
    }
    if (key.key === "Tab") {
      close({ focusButton: true });
      return;
    }
    const choices = items();
    if (!choices.length) return;
    const at = choices.indexOf(document.activeElement);
    const moves = {
      ArrowDown: (at + 1) % choices.length,
      ArrowUp: (at - 1 + choices.length) % choices.length,
      Home: 0,
      End: choices.length - 1,
    };
    if (key.key in moves) {
      key.preventDefault();
      choices[moves[key.key]].focus();
    }
  });

  document.addEventListener("keydown", (key) => {
    if (openFor && key.key === "Escape" && !menu.contains(document.activeElement)) close({ focusButton: true });
  });
  window.addEventListener("resize", () => close());
  document.addEventListener("scroll", () => close(), true);
})();
