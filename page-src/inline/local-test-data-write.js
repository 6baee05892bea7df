// The persistence script's write of local test data: clubs that are not yet in the club
// directory and athletes that are neither in the register nor (by their deletion key) the same
// as one there are added in one step of the write queue. The page changes first and is put
// back exactly as it was when the write fails, so the page never shows what was not stored.
// Publishes: quorvalindeAddLocalTestData (on window).
const localTestDataNames = quorvalindePage.takes("inline/local-test-data-write.js", [
  "athleteDeletionKey", "manualAthletes", "deletedLocalAthletes", "rebuildShooterOptionsFromDatabase", "rebuildAthleteList",
  "sqliteCollection", "readSqliteMirror", "suppressSqliteWrites", "sqliteMirrorKeys", "replaceSqliteList",
  "writeSqliteState", "pcSyncMeta", "queueSqliteStep", "quorvalindeStateReady",
]);

(function () {
  "use strict";
  const { isPlainObject, textOf } = quorvalindePage;
  const names = localTestDataNames;
  // The persistence script's collections and writes, which this part of its element extends.
  const sqliteCollection = (table) => names.call("sqliteCollection", table);
  const readSqliteMirror = (name) => names.call("readSqliteMirror", name);
  const replaceSqliteList = (target, items) => names.call("replaceSqliteList", target, items);
  const writeSqliteState = (changed) => names.call("writeSqliteState", changed);
  const sqliteMirrorKeys = names.read("sqliteMirrorKeys");
  const mirrorFailureText = "Kunne ikke speile testdata i nettleserlagringen.";

  function mirrorTestData(key, value) {
    try {
      localStorage.setItem(key, JSON.stringify(value));
    } catch (error) {
      console.warn(mirrorFailureText, error);
    }
  }

  // The athletes and clubs of the arguments that the page does not hold yet.
  function newTestData(clubs, athletes) {
    const register = sqliteCollection("athletes").filter(isPlainObject);
    const directory = readSqliteMirror("clubDirectory");
    const clubNames = new Set(directory.filter(isPlainObject).map((club) => textOf(club.name)));
    const keyOf = (athlete) => textOf(localTestDataNames.call("athleteDeletionKey", athlete));
    const localKeys = new Set(register.map((athlete) => textOf(athlete.localKey)));
    const deletionKeys = new Set(register.map(keyOf));
    return {
      directory,
      clubs: clubs.filter((club) => isPlainObject(club) && !clubNames.has(textOf(club.name))),
      athletes: athletes.filter((athlete) => isPlainObject(athlete)
        && !localKeys.has(textOf(athlete.localKey)) && !deletionKeys.has(keyOf(athlete))),
    };
  }

  async function writeLocalTestData(clubs, athletes) {
    if (names.read("suppressSqliteWrites")) throw new Error("Lokal database er opptatt.");
    const added = newTestData(Array.isArray(clubs) ? clubs : [], Array.isArray(athletes) ? athletes : []);
    if (!added.clubs.length && !added.athletes.length) return { clubs: 0, athletes: 0 };

    const register = sqliteCollection("athletes");
    const manual = localTestDataNames.read("manualAthletes");
    const deleted = localTestDataNames.read("deletedLocalAthletes");
    const before = {
      register: [...register], manual: [...manual], deleted: [...deleted],
      directory: quorvalindePage.storedSetting(sqliteMirrorKeys.clubDirectory).read(undefined),
    };
    const revived = new Set(added.athletes.map((athlete) => textOf(localTestDataNames.call("athleteDeletionKey", athlete))));
    register.push(...added.athletes);
    manual.push(...added.athletes);
    replaceSqliteList(deleted, deleted.filter((key) => !revived.has(textOf(key))));
    // The club directory is a setting held in memory: the write below takes it from there.
    quorvalindePage.storedSetting(sqliteMirrorKeys.clubDirectory).write([...added.directory, ...added.clubs]);
    try {
      await writeSqliteState(null);
    } catch (error) {
      replaceSqliteList(register, before.register);
      replaceSqliteList(manual, before.manual);
      replaceSqliteList(deleted, before.deleted);
      quorvalindePage.storedSetting(sqliteMirrorKeys.clubDirectory).write(before.directory);
      throw error;
    }
    mirrorTestData(sqliteMirrorKeys.manualAthletes, manual);
    mirrorTestData(sqliteMirrorKeys.deletedLocalAthletes, deleted);
    localTestDataNames.call("rebuildShooterOptionsFromDatabase");
    localTestDataNames.call("rebuildAthleteList");
    window.dispatchEvent(new Event(quorvalindePage.events.clubAffiliationsChanged));
    if (names.read("pcSyncMeta")) window.dispatchEvent(new Event(quorvalindePage.events.localDataSaved));
    return { clubs: added.clubs.length, athletes: added.athletes.length };
  }

  // One step of the write queue, after the stored state has loaded; the queue goes on past a
  // failure, which the caller gets.
  window.quorvalindeAddLocalTestData = async function quorvalindeAddLocalTestData(clubs, athletes) {
    await names.read("quorvalindeStateReady");
    return names.call("queueSqliteStep", () => writeLocalTestData(clubs, athletes));
  };
})();
