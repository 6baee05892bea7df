  // The start groups' part: the copy inside the event form (a section of outputs/event-start-groups.js, put into it when
  // the program is built; it shares the script's scope).

  // ---- The copy inside the event form --------------------------------------------------

  const formValue = (id) => textOf(document.getElementById(id) && document.getElementById(id).value);

  // The event the form works on while it stands in the event form: the saved event, or one
  // made of the form's date, time and event type while the event is not saved yet.
  function setupEvent() {
    if (state.setup.eventId) return findEvent(state.setup.eventId);
    return { id: "", date: formValue("eventDateInput"), time: formValue("eventTimeInput"),
      courseTemplate: formValue("eventTypeChoice"), startGroupsEnabled: true };
  }

  const eventFormShown = () => document.getElementById("events").classList.contains("active")
    && !document.getElementById("createEvent").hidden;

  // The form works on the event form's event only while the event form is on screen.
  function setupShown() {
    return Boolean(state.setup) && eventFormShown() && document.querySelector("#createEvent .event-registry") !== null;
  }

  function enterSetup(eventId) {
    state.setup = { eventId: textOf(eventId) };
    state.preview = null;
    closeAssignment();
    hideSubforms();
    resetForm();
    refresh();
  }

  function leaveSetup() {
    if (!state.setup) return;
    state.setup = null;
    resetForm();
  }

  // Moves the creation form into the event form or back into the panel.
  function placeSetup() {
    const registry = document.querySelector("#createEvent .event-registry");
    if (state.setup && eventFormShown() && registry) {
      const event = shownEvent();
      if (ui.setup.nextElementSibling !== registry) registry.before(ui.setup);
      if (ui.form.parentNode !== ui.setup) ui.setup.append(ui.form);
      ui.setupHeading.textContent = state.setup.eventId && event ? eventName(event) : "Lagre stevnet før du oppretter startlag.";
      ui.setup.hidden = false;
      ui.form.hidden = false;
      return true;
    }
    ui.setup.hidden = true;
    if (ui.form.parentNode === ui.setup) ui.work.prepend(ui.form);
    return false;
  }
