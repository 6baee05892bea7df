// The stored course configuration and the live Norgesfelt limits. The configuration is one
// JSON object under `quorvalinde-course-config-v1`, written by several features: each writer
// reads the whole stored object, changes its own keys and writes it all back, so other
// writers' keys survive (`updateCourseConfig`, `commitCourseConfig`). The live limits
// `standardCourseLimits` and `specialCourseLimits` start from the built-in defaults and are
// restored from the stored tables at start and after the database restored the
// configuration. Also: the one-time hold-5 migration and the summary line of a table.
// Publishes: standardCourseLimits, specialCourseLimits, migrateCourseHoldFive, restoreLimits,
// courseSummary, courseLimitMaxima, readCourseConfig, commitCourseConfig, restoreCourseLimits.

const courseConfigNames = quorvalindePage.takes("core/course-config.js", ["quorvalindePersistSqliteState"]);

const courseConfigKey = "quorvalinde-course-config-v1";
const defaultCourseTargets = {
  standard: [2, 6, 5, 3, 2, 5, 3, 6],
  special: [2, 5, 5, 3, 2, 5, 3, 5],
};
const courseLimitMaxima = { standard: 6, special: 5 };

function defaultCourseLimits(table) {
  const max = courseLimitMaxima[table];
  return { hits: Array(8).fill(max), targets: defaultCourseTargets[table].slice(), zones: Array(8).fill(max) };
}

const standardCourseLimits = defaultCourseLimits("standard");
const specialCourseLimits = defaultCourseLimits("special");

// The hold-5 migration: a stored table that still has the old default with one zone less on
// hold 5 gets the full zone count there; marked as done so it never runs again.
function migrateCourseHoldFive(config) {
  if (config === null || typeof config !== "object" || Array.isArray(config)) return config;
  if (Number(config.holdFiveZonesRevision) >= 1) return config;
  for (const table of ["standard", "special"]) {
    const limits = config[table];
    if (limits === null || typeof limits !== "object") continue;
    const max = courseLimitMaxima[table];
    const list = (name) => (Array.isArray(limits[name]) && limits[name].length >= 8 ? limits[name] : null);
    const hits = list("hits");
    const targets = list("targets");
    const zones = list("zones");
    if (!hits || !targets || !zones) continue;
    const allMax = hits.slice(0, 8).every((value) => Number(value) === max);
    const defaultTargets = defaultCourseTargets[table].every((value, hold) => Number(targets[hold]) === value);
    const oldZones = zones.slice(0, 8).every((value, hold) => Number(value) === (hold === 4 ? max - 1 : max));
    if (allMax && defaultTargets && oldZones) zones[4] = max;
  }
  config.holdFiveZonesRevision = 1;
  return config;
}

// Copies the first eight saved entries of each metric into `target`, each as its number
// (0 when it is not one), kept within 0 … max.
function restoreLimits(target, saved, max) {
  if (saved === null || typeof saved !== "object") return;
  for (const metric of ["hits", "targets", "zones"]) {
    const list = saved[metric];
    if (!Array.isArray(list)) continue;
    list.slice(0, 8).forEach((value, hold) => {
      const number = Number(value);
      target[metric][hold] = Math.min(max, Math.max(0, Number.isFinite(number) ? number : 0));
    });
  }
}

function courseSummary(limits) {
  const sum = (list) => list.reduce((total, value) => total + Number(value), 0);
  return `Maks poengsum: ${sum(limits.hits) + sum(limits.targets)}   Maks soner: ${sum(limits.zones)}`;
}

// The configuration as the page holds it (a copy): an object, {} when none is held. It is a
// setting held in memory with its web-storage copy (quorvalindePage.storedSetting), so a full
// or refusing web storage neither loses a change nor blocks its save.
function readCourseConfig() {
  const config = quorvalindePage.storedSetting(courseConfigKey)
    .read({}, (value) => value === null || quorvalindePage.isPlainObject(value));
  return config === null ? {} : config;
}

// Read–modify–write of the whole stored object; answers the object written. A stored text
// that cannot be used is replaced, since nothing of it can be kept.
function updateCourseConfig(change) {
  const config = readCourseConfig();
  change(config);
  quorvalindePage.storedSetting(courseConfigKey).write(config);
  return config;
}

// A stored change that is reported only once the database has it: writes the configuration,
// has the state saved and waits for the answer. When any step fails the configuration is put
// back as it was (none when none was held) and the error is thrown on.
async function commitCourseConfig(change) {
  const setting = quorvalindePage.storedSetting(courseConfigKey);
  const before = setting.read(undefined);
  try {
    const config = updateCourseConfig(change);
    await courseConfigNames.call("quorvalindePersistSqliteState", { throwOnError: true });
    return config;
  } catch (error) {
    setting.write(before);
    throw error;
  }
}

function restoreCourseLimits(config) {
  if (config === null || typeof config !== "object") return;
  restoreLimits(standardCourseLimits, config.standard, courseLimitMaxima.standard);
  restoreLimits(specialCourseLimits, config.special, courseLimitMaxima.special);
}

// The configuration is stored with the local database's settings, read from the page's memory
// (never from its web-storage copy). A load migrates the stored one, holds it and takes its
// tables as the live limits; the score card then redraws its limits (its own part, order 41)
// and the page hears that a configuration was loaded (order 42). Once the collections are
// restored (order 130) the loaded configuration is held once more, as it was loaded.
(function registerStoredCourseConfig() {
  const setting = () => quorvalindePage.storedSetting(courseConfigKey);
  const loadedWithOne = (settings) => settings.courseConfig !== undefined && settings.courseConfig !== null;
  let restored = null;
  quorvalindePage.registerStored({
    order: 40,
    settings: {
      courseConfig: {
        at: 100,
        copyKey: courseConfigKey,
        read: () => setting().read(null, (value) => value === null || quorvalindePage.isPlainObject(value)),
      },
    },
    restore({ settings }) {
      if (!loadedWithOne(settings)) return;
      restored = migrateCourseHoldFive(settings.courseConfig) ?? settings.courseConfig;
      setting().write(restored);
      if (quorvalindePage.isPlainObject(restored)) {
        restoreLimits(standardCourseLimits, restored.standard, courseLimitMaxima.standard);
        restoreLimits(specialCourseLimits, restored.special, courseLimitMaxima.special);
      }
    },
  });
  quorvalindePage.registerStored({
    order: 42,
    restore({ settings }) {
      if (loadedWithOne(settings)) window.dispatchEvent(new Event(quorvalindePage.events.courseConfigLoaded));
    },
  });
  quorvalindePage.registerStored({
    order: 130,
    restore({ settings }) {
      if (loadedWithOne(settings)) setting().write(restored);
    },
  });
})();

// At start: migrate the stored configuration, store it back and take its tables as the live
// limits. A copy that cannot be read counts as none.
(function loadStoredCourseConfig() {
  const setting = quorvalindePage.storedSetting(courseConfigKey);
  if (!setting.has()) return;
  // A full storage drops the copy; the migrated values are held and apply to this page.
  const migrated = migrateCourseHoldFive(setting.read(undefined));
  setting.write(migrated);
  restoreCourseLimits(migrated);
})();
