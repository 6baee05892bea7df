// The origin of the maker's web service: the one setting every page client builds its
// addresses from (health probe, NSF calendar, account, sync, backups, tablets, Live, updates).
// A host that embeds the page for testing may place an origin on
// window.quorvalindeWebServiceOrigin before the document loads; it is taken when it is an
// https origin, or an http origin on the loopback interface. Otherwise the product origin holds.
// The value is fixed for the life of the page once this script has run.
(function () {
  "use strict";
  var productOrigin = "https://quorvalinde.no";
  var chosen = productOrigin;
  var preset = window.quorvalindeWebServiceOrigin;
  if (typeof preset === "string") {
    try {
      var parsed = new URL(preset);
      var loopback = parsed.hostname === "127.0.0.1" || parsed.hostname === "localhost" || parsed.hostname === "[::1]";
      if (parsed.protocol === "https:" || (parsed.protocol === "http:" && loopback)) chosen = parsed.origin;
    } catch (_) {
      chosen = productOrigin;
    }
  }
  Object.defineProperty(window, "quorvalindeWebServiceOrigin", {
    value: chosen, writable: false, enumerable: true, configurable: false,
  });
  // Full address of a path of the web service, for example "/api/health.php".
  Object.defineProperty(window, "quorvalindeWebServiceUrl", {
    value: function (path) { return chosen + String(path); },
    writable: false, enumerable: true, configurable: false,
  });
})();
