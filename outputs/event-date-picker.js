// The calendar button of "Dato for stevne": it opens the platform's date picker on a hidden
// date input, set from the typed text (YYYY-MM-DD, or D.M.YYYY with one- or two-digit day and
// month; anything that is not a real calendar date gives an empty picker). When the platform
// cannot open its picker, the date input is shown below the field and takes the focus. A date
// chosen there is written back as DD.MM.YYYY, as if typed.
// Publishes nothing.
(function () {
  "use strict";

  const pad = (value, width) => String(value).padStart(width, "0");

  function isRealDate(year, month, day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
    const lengths = [31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
    return day <= lengths[month - 1];
  }

  // The date input's value ("YYYY-MM-DD") for a typed text, or the empty text.
  function calendarDate(text) {
    const typed = String(text ?? "").trim();
    let match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(typed);
    let parts = match ? [match[1], match[2], match[3]] : null;
    if (!parts) {
      match = /^(\d{1,2})\.(\d{1,2})\.(\d{4})$/.exec(typed);
      parts = match ? [match[3], match[2], match[1]] : null;
    }
    if (!parts) return "";
    const [year, month, day] = parts.map(Number);
    return isRealDate(year, month, day) ? `${pad(year, 4)}-${pad(month, 2)}-${pad(day, 2)}` : "";
  }

  const field = document.getElementById("eventDateInput");
  if (field) {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "event-calendar-button edit-draft";
    button.textContent = "Velg dato i kalender";
    button.setAttribute("data-help-text", "Velg dato i kalender");
    const picker = document.createElement("input");
    picker.type = "date";
    picker.className = "event-calendar-input";
    picker.setAttribute("aria-label", "Velg dato for stevne");
    picker.hidden = true;
    picker.tabIndex = -1;
    field.after(button, picker);

    button.addEventListener("click", () => {
      picker.value = calendarDate(field.value);
      let opened = false;
      if (typeof picker.showPicker === "function") {
        try {
          picker.showPicker();
          opened = true;
        } catch (_) {
          opened = false;
        }
      }
      if (!opened) {
        picker.hidden = false;
        picker.tabIndex = 0;
        picker.focus();
      }
    });
    picker.addEventListener("change", () => {
      const chosen = /^(\d{4})-(\d{2})-(\d{2})$/.exec(picker.value);
      field.value = chosen ? `${chosen[3]}.${chosen[2]}.${chosen[1]}` : "";
      field.dispatchEvent(new Event("input", { bubbles: true }));
      field.dispatchEvent(new Event("change", { bubbles: true }));
      picker.hidden = true;
      picker.tabIndex = -1;
      field.focus();
    });
  }

})();
