// Reset marker: after a local reset of the event data, the next page start clears web storage
// once more before anything else loads (a tablet answer may have written to it while the old
// window was closing). Only the queue of pending tablet closes survives. The two key names are
// shared with the later scripts of the page. This is the first script of the page: it runs
// before the foundation or any feature reads web storage.
"use strict";
const localEventResetMarker = "quorvalinde-local-event-reset-pending";
const tabletCloseQueueKey = "quorvalinde-tablet-closures-v1";
{
  try {
    if (localStorage.getItem(localEventResetMarker) === "1") {
      const closeQueue = localStorage.getItem(tabletCloseQueueKey);
      sessionStorage.clear();
      localStorage.clear();
      if (closeQueue !== null) localStorage.setItem(tabletCloseQueueKey, closeQueue);
    }
  } catch (error) {
    console.warn("Kunne ikke tømme nettleserlagringen etter nullstilling.", error);
  }
}
