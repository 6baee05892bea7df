// NSF event calendar client: the address of the web service's calendar service and the
// stored look-ups by event number. The calendar search itself is added by the events feature.
// Publishes: stevneNsfEvents (on window).
(function () {
  "use strict";
  const names = quorvalindePage.takes("nsf-events.js", ["quorvalindeWebServiceUrl"]);
  const cacheKey = "quorvalinde-nsf-events-v1";

  function readCache() {
    return quorvalindePage.readStored(cacheKey, [], Array.isArray);
  }

  // The stored look-up for an event number, or null. Nothing is fetched.
  function cached(number) {
    const wanted = String(number);
    const entry = readCache().find((item) => item && String(item.number) === wanted);
    if (!entry) return null;
    return { candidate: entry.candidate, details: entry.details, fromCache: true, cachedAt: entry.fetchedAt };
  }

  window.stevneNsfEvents = {
    endpoint: names.call("quorvalindeWebServiceUrl", "/api/nsf-events.php"),
    cached,
  };
})();
