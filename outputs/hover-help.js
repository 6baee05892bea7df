// Hover help: a floating bubble with the text of the nearest `data-help-text` when a mouse or
// pen rests 300 ms on an element, or at once when the element (or a control inside it) gets
// keyboard focus. Features only set the attribute; this script publishes nothing.
(function () {
  "use strict";
  const showDelayMs = 300;
  const closeDelayMs = 120;
  const anchorGap = 6;
  const viewportMargin = 14;

  const bubble = document.createElement("div");
  bubble.id = "desktop-hover-help";
  bubble.className = "desktop-hover-help";
  bubble.setAttribute("role", "tooltip");
  const popoverSupported = typeof bubble.showPopover === "function";
  if (popoverSupported) bubble.setAttribute("popover", "manual");
  else bubble.hidden = true;
  document.body.append(bubble);

  let anchor = null;
  let describedControl = null;
  let previousDescription = null;
  let showTimer = null;
  let closeTimer = null;

  function bubbleShown() {
    if (popoverSupported) {
      try {
        return bubble.matches(":popover-open");
      } catch (_) {
        return false;
      }
    }
    return !bubble.hidden;
  }

  function helpDisabled() {
    return document.documentElement.getAttribute("data-hover-help") === "disabled";
  }

  function helpElementOf(event) {
    for (const node of event.composedPath()) {
      if (node instanceof HTMLElement && node.getAttribute("data-help-text")) return node;
    }
    return null;
  }

  function pathHasBubble(event) {
    return event.composedPath().includes(bubble);
  }

  function cancelTimers() {
    clearTimeout(showTimer);
    clearTimeout(closeTimer);
    showTimer = null;
    closeTimer = null;
  }

  function close() {
    cancelTimers();
    if (bubbleShown()) {
      if (popoverSupported) bubble.hidePopover();
      else bubble.hidden = true;
    }
    if (describedControl) {
      if (previousDescription === null) describedControl.removeAttribute("aria-describedby");
      else describedControl.setAttribute("aria-describedby", previousDescription);
    }
    anchor = null;
    describedControl = null;
    previousDescription = null;
  }

  function show() {
    showTimer = null;
    const text = anchor ? anchor.getAttribute("data-help-text") : null;
    if (!anchor || !anchor.isConnected || anchor.getClientRects().length === 0 || !text) {
      close();
      return;
    }
    bubble.textContent = text;
    if (popoverSupported) {
      if (!bubbleShown()) bubble.showPopover();
    } else {
      bubble.hidden = false;
    }
    const box = anchor.getBoundingClientRect();
    const width = bubble.offsetWidth;
    const height = bubble.offsetHeight;
    const viewportWidth = document.documentElement.clientWidth;
    const viewportHeight = document.documentElement.clientHeight;
    let x = box.left + (box.width - width) / 2;
    x = Math.min(x, viewportWidth - width - viewportMargin);
    x = Math.max(x, viewportMargin);
    const below = box.bottom + anchorGap;
    let y = below + height + viewportMargin <= viewportHeight ? below : box.top - height - anchorGap;
    y = Math.max(y, viewportMargin);
    bubble.style.left = x + "px";
    bubble.style.top = y + "px";
    if (describedControl) {
      const ids = previousDescription ? previousDescription + " " + bubble.id : bubble.id;
      describedControl.setAttribute("aria-describedby", ids);
    }
  }

  function open(event, byFocus) {
    if (helpDisabled()) return;
    if (pathHasBubble(event)) {
      clearTimeout(closeTimer);
      closeTimer = null;
      return;
    }
    const helpElement = helpElementOf(event);
    if (!helpElement) return;
    const focused = byFocus ? event.composedPath()[0] : null;
    if (helpElement === anchor && (!byFocus || focused === describedControl)) {
      clearTimeout(closeTimer);
      closeTimer = null;
      return;
    }
    close();
    anchor = helpElement;
    if (byFocus) {
      describedControl = focused;
      previousDescription = focused.hasAttribute("aria-describedby") ? focused.getAttribute("aria-describedby") : null;
      show();
    } else {
      showTimer = setTimeout(show, showDelayMs);
    }
  }

  function pointerLeaving(event) {
    if (!anchor || describedControl) return;
    const path = event.composedPath();
    if (!path.includes(anchor) && !path.includes(bubble)) return;
    const next = event.relatedTarget;
    if (next instanceof Node && (anchor.contains(next) || bubble.contains(next))) return;
    if (bubbleShown()) {
      clearTimeout(closeTimer);
      closeTimer = setTimeout(close, closeDelayMs);
    } else {
      close();
    }
  }

  document.addEventListener("pointerover", (event) => {
    if (event.pointerType !== "touch") open(event, false);
  }, true);
  document.addEventListener("pointerout", pointerLeaving, true);
  document.addEventListener("focusin", (event) => {
    const target = event.target;
    let focusVisible = false;
    try {
      focusVisible = target instanceof Element && target.matches(":focus-visible");
    } catch (_) {
      focusVisible = false;
    }
    if (focusVisible) open(event, true);
  });
  document.addEventListener("focusout", (event) => {
    if (describedControl && event.target === describedControl) close();
  });
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape") close();
  });
  document.addEventListener("pointerdown", (event) => {
    if (!pathHasBubble(event)) close();
  }, true);
  document.addEventListener("scroll", (event) => {
    if (event.target !== bubble) close();
  }, true);
  document.addEventListener(quorvalindePage.events.hoverHelpChange, close);
  window.addEventListener("resize", close);
})();
