// NSF event calendar client: the address of the web service's calendar service and the
// stored look-ups by event number. The calendar search itself is added by the events feature.
(function () {
  "use strict";
  const cacheKey = "quorvalinde-nsf-events-v1";

  function readCache() {
    try {
      const parsed = JSON.parse(localStorage.getItem(cacheKey) || "[]");
      return Array.isArray(parsed) ? parsed : [];
    } catch (_) {
      return [];
    }
  }

  // The stored look-up for an event number, or null. Nothing is fetched.
  function cached(number) {
    const wanted = String(number);
    const entry = readCache().find((item) => item && String(item.number) === wanted);
    if (!entry) return null;
    return { candidate: entry.candidate, details: entry.details, fromCache: true, cachedAt: entry.fetchedAt };
  }

  window.stevneNsfEvents = {
    endpoint: window.quorvalindeWebServiceUrl("/api/nsf-events.php"),
    cached,
  };
})();
