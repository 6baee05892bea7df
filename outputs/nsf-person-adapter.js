// NSF person records and the athlete register: mapping a person record of the NSF register
// to an athlete record, comparing a register athlete with a fresh NSF record, and whether NSF
// person import can be offered now (a person register is present and the online services are
// reachable). No NSF person register is connected in this version, so import stays off.
// Publishes: quorvalindeMapNsfPerson, quorvalindeRegisterNsfSync, nsfAthleteImportAvailable (on window).
(function () {
  "use strict";
  const names = quorvalindePage.takes("nsf-person-adapter.js", [
    "nsfServicesAvailable", "simulertNsfRegister", "nsfAthleteData", "rebuildAthleteList", "quorvalindePersistSqliteState",
  ]);
  const { isPlainObject, textOf } = quorvalindePage;

  const given = (value) => value !== undefined && value !== null && textOf(value) !== "";
  const field = (record, key) => (isPlainObject(record) && given(record[key]) ? record[key] : "");
  const byId = (list, id) => (Array.isArray(list) ? list : []).find((entry) => isPlainObject(entry) && textOf(entry.id) === textOf(id));

  // A birth date YYYY-MM-DD (alone or followed by "T…") written DD.MM.YYYY; anything else "".
  function birthDateText(value) {
    const match = /^(\d{4})-(\d{2})-(\d{2})(T.*)?$/.exec(textOf(value));
    return match ? `${match[3]}.${match[2]}.${match[1]}` : "";
  }

  // The one organisation id of the person's entries in the pistol branch, "" for none or several.
  function pistolOrganization(person, pistolBranchId) {
    if (!given(pistolBranchId)) return "";
    const found = new Set();
    for (const entry of Array.isArray(person.branchOrganizations) ? person.branchOrganizations : []) {
      if (isPlainObject(entry) && textOf(entry.branchId) === textOf(pistolBranchId) && given(entry.organizationId)) {
        found.add(entry.organizationId);
      }
    }
    return found.size === 1 ? [...found][0] : "";
  }

  // Whether the person is an active athlete in the organisation: the `isActiveAthlete` of the
  // person's membership entry there, null when there is none.
  function activeIn(person, organizationId) {
    if (!given(organizationId)) return null;
    const membership = (Array.isArray(person.branchOrganizations) ? person.branchOrganizations : [])
      .find((entry) => isPlainObject(entry) && textOf(entry.organizationId) === textOf(organizationId)
        && typeof entry.isActiveAthlete === "boolean");
    return membership ? membership.isActiveAthlete : null;
  }

  function quorvalindeMapNsfPerson(person, options = {}) {
    if (!isPlainObject(person) || !Number.isInteger(person.rubicPersonId) || person.rubicPersonId <= 0) return null;
    const { organizations = [], pistolBranchId, memberOrganizationId, disciplines = [], classes = [] } = options || {};
    const pistolOrganizationId = pistolOrganization(person, pistolBranchId);
    const chosenId = given(memberOrganizationId) ? memberOrganizationId : pistolOrganizationId;
    const organization = given(chosenId) ? byId(organizations, chosenId) : undefined;
    return {
      id: String(person.rubicPersonId),
      nsfPersonId: textOf(field(person, "id")),
      firstName: field(person, "firstName"),
      lastName: field(person, "lastName"),
      email: field(person, "email"),
      phone: field(person, "mobile"),
      birthDate: birthDateText(person.birthDate),
      gender: field(person, "gender"),
      club: field(organization, "organizationName"),
      clubId: textOf(field(organization, "rubicOrganizationId")),
      organizationId: chosenId,
      pistolOrganizationId,
      isActiveAthlete: activeIn(person, chosenId),
      disciplineClassifications: (Array.isArray(person.disciplineClassifications) ? person.disciplineClassifications : [])
        .filter(isPlainObject)
        .map((entry) => {
          const discipline = byId(disciplines, entry.disciplineId);
          const classEntry = byId(classes, entry.classId);
          return {
            disciplineId: entry.disciplineId,
            classId: entry.classId,
            periodYear: entry.periodYear,
            exercise: field(discipline, "name"),
            classification: field(classEntry, "classCode") || field(classEntry, "name"),
          };
        }),
    };
  }

  const comparedFields = ["firstName", "lastName", "id", "birthDate", "address", "postcode", "place", "club", "phone"];

  // Compares a register athlete with a fresh NSF record: marks a difference, keeps the record as
  // the last synchronised copy and as the athlete's NSF baseline, redraws and queues a write.
  function quorvalindeRegisterNsfSync(athlete, incoming) {
    if (!isPlainObject(athlete) || textOf(athlete.nsfId) === "" || !isPlainObject(incoming)) return;
    athlete.nsfMismatch = comparedFields.some((key) => textOf(athlete[key]) !== textOf(incoming[key]));
    athlete.nsfLastSynced = { ...incoming };
    const baselines = names.read("nsfAthleteData");
    if (baselines instanceof Map) baselines.set(textOf(athlete.nsfId), { ...incoming });
    names.call("rebuildAthleteList");
    names.call("quorvalindePersistSqliteState");
  }

  function nsfAthleteImportAvailable() {
    return Boolean(names.call("nsfServicesAvailable")) && Array.isArray(names.read("simulertNsfRegister"));
  }

  window.quorvalindeMapNsfPerson = quorvalindeMapNsfPerson;
  window.quorvalindeRegisterNsfSync = quorvalindeRegisterNsfSync;
  window.nsfAthleteImportAvailable = nsfAthleteImportAvailable;
})();
