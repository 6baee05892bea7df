// Innstillinger → Stevnekonfigurasjon: the course-profile view "Løypebeskrivelser" with one tab
// per event type, the read-only result layouts of the range programmes, the Norgesfelt tables
// "Løypebeskrivelse" (locked until "Endre konfigurasjon"), the four editable profiles (field,
// Mini-Mag, MIX-200, custom) and the two libraries of named courses. Every stored change goes
// through the shared course configuration and is reported only once the state is saved.
// The view is built the first time its panel is shown, or when ensureCourseProfileView() asks for it.
// Publishes: stevneSelectCourseProfile, ensureCourseProfileView (on window). Fires quorvalinde-course-library-changed; handles
// quorvalinde-course-config-loaded.
(function () {
  "use strict";

@@inline:features/course-profiles/shared.js@@

@@inline:features/course-profiles/norgesfelt-tables.js@@

@@inline:features/course-profiles/read-only-panels.js@@

@@inline:features/course-profiles/editable-profiles.js@@

@@inline:features/course-profiles/course-libraries.js@@

@@inline:features/course-profiles/tab-view.js@@
})();
