// The persistence script's local reset: the page's writes are held back for good, web storage
// is cleared around the program's reset of the database (only the queue of pending tablet
// closes is written back), and the program is then asked to end. A reset refused before the
// database changed puts web storage back as it was and lets the page write again; once the
// database is reset the page writes nothing more, whatever follows.
// Publishes: quorvalindeResetLocalData (on window).
const localResetNames = quorvalindePage.takes("inline/local-reset-write.js", [
  "holdSqliteWritesFor", "quorvalindeStateReady", "stevneTablet", "eventDatabase",
  "localEventResetMarker", "tabletCloseQueueKey",
]);

(function () {
  "use strict";
  const names = localResetNames;
  const notDesktopText = "Nullstilling av databasen er bare tilgjengelig i skrivebordsappen.";
  const resetButNotEndedText = "Lokale data er slettet. Lukk Quorvalinde og åpne programmet på nytt.";

  function entriesOf(storage) {
    const entries = [];
    for (let index = 0; index < storage.length; index += 1) {
      const key = storage.key(index);
      if (key !== null) entries.push([key, storage.getItem(key)]);
    }
    return entries;
  }

  function writeBack(storage, entries) {
    for (const [key, value] of entries) {
      try {
        storage.setItem(key, value);
      } catch (error) {
        console.warn("Kunne ikke legge tilbake nettleserlagringen etter en avbrutt nullstilling.", error);
      }
    }
  }

  // The pending tablet closes, with one entry for every event whose tablet registration is
  // active or published, from the tablet module. Without it the queue stored now is kept as
  // it stands, so that no pending close is lost.
  function tabletCloseQueue(queueKey) {
    const tablet = names.read("stevneTablet");
    if (tablet && typeof tablet.closureQueue === "function") {
      const queue = tablet.closureQueue(names.read("eventDatabase"));
      return Array.isArray(queue) ? queue : [];
    }
    try {
      const stored = JSON.parse(localStorage.getItem(queueKey) ?? "[]");
      return Array.isArray(stored) ? stored : [];
    } catch (_) {
      return [];
    }
  }

  window.quorvalindeResetLocalData = function quorvalindeResetLocalData({ eventDataOnly = false } = {}) {
    if (!quorvalindePage.hasDesktop()) return Promise.reject(new Error(notDesktopText));
    const marker = names.read("localEventResetMarker");
    const queueKey = names.read("tabletCloseQueueKey");
    const command = eventDataOnly ? "reset_local_event_data" : "reset_local_database";
    // The hold refuses while another is on ("Lokal database er opptatt.") and starts the steps
    // once the write asked for before has finished. A step that fails lifts it again; an answer
    // keeps it until the program ends.
    return names.call("holdSqliteWritesFor", async () => {
      try {
        await names.read("quorvalindeStateReady");
      } catch (_) {
        // A failed load is no reason to keep the old data: the reset goes on.
      }
      const saved = { local: entriesOf(localStorage), session: entriesOf(sessionStorage) };
      try {
        const queue = tabletCloseQueue(queueKey);
        localStorage.clear();
        sessionStorage.clear();
        if (eventDataOnly) localStorage.setItem(marker, "1");
        await quorvalindePage.invoke(command, {});
        return { queue };
      } catch (error) {
        try {
          localStorage.removeItem(marker);
        } catch (_) {
          // Web storage cannot be reached at all: nothing to put back either.
        }
        writeBack(localStorage, saved.local);
        writeBack(sessionStorage, saved.session);
        throw error;
      }
    }).then(async ({ queue }) => {
      try {
        if (queue.length) localStorage.setItem(queueKey, JSON.stringify(queue));
        await quorvalindePage.invoke("finish_local_database_reset", {});
      } catch (error) {
        console.warn("Programmet ble ikke avsluttet etter nullstillingen.", error);
        throw new Error(resetButNotEndedText);
      }
    });
  };
})();
