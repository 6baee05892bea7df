  // ---- Start-up ----
  setInterval(requestSync, syncPeriodMs);
  window.addEventListener(events.eventSaved, () => { requestSync(); });
  window.addEventListener(events.eventContextChanged, () => {
    refreshResultNote();
    requestSync();
  });
  window.addEventListener("online", requestSync);
  window.addEventListener(events.clubSessionChanged, sessionChanged);
  for (const navButton of document.querySelectorAll('header nav [data-view="events"]')) {
    navButton.addEventListener("click", () => names.call("renderEventRegistry"));
  }
  refreshForm();
  const resultSource = names.read("stevneResultSource");
  if (resultSource && typeof resultSource.refresh === "function") resultSource.refresh();
  Promise.resolve(names.read("quorvalindeStateReady")).then(() => {
    sessionKey = keyOfSession(currentSession());
    refreshReceiptNotice();
    names.call("renderEventRegistry");
    redrawResults();
    refreshPresence();
    requestSync();
  });
