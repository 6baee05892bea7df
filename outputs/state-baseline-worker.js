// Worker of the start-up load: gets the text of the load's reply message (the bridge's
// {pageId, kind, id, ok, value} as it arrived), parses it and answers the fingerprints of the
// loaded state (stevneLocalStateChanges.statePrints), so that the page's write baseline is made
// without serializing the whole club on the page's main thread while it restores the same
// state. The page posts the text once; this worker answers { prints } or { failed } and ends.
"use strict";
importScripts("local-state-changes.js");

self.onmessage = (event) => {
  let answer;
  const moved = [];
  try {
    const message = JSON.parse(String(event.data));
    const changes = self.stevneLocalStateChanges;
    const prints = changes.statePrints(changes.loadedState(message && message.ok ? message.value : null));
    for (const table of Object.keys(prints.rows)) moved.push(prints.rows[table].prints.buffer);
    answer = { prints };
  } catch (error) {
    answer = { failed: String(error) };
  }
  self.postMessage(answer, moved);
  self.close();
};
