// Championship areas: the fixed catalogue of districts and their circuits (skytterkretser),
// its lookups, and the eligibility checks for circuit (KM) and district (DM) championships,
// which go by catalogue ids alone. Everything is immutable; also loads under node.
// Publishes: QuorvalindeChampionshipAreas (on window, also where the scripts load without the page).
(function () {
  "use strict";

  function deepFreeze(value) {
    if (value && typeof value === "object") {
      for (const member of Object.values(value)) deepFreeze(member);
      Object.freeze(value);
    }
    return value;
  }

  const districtRows = [
    ["distrikt-nord-norge", "Nord-Norge", true],
    ["distrikt-midt-norge", "Midt-Norge", true],
    ["distrikt-vest-norge", "Vest-Norge", true],
    ["distrikt-ostlandet-nord", "Østlandet-Nord", true],
    ["distrikt-ostlandet-sor", "Østlandet-Sør", true],
    ["distrikt-syd-norge", "Syd-Norge", true],
    ["distrikt-utland", "Utland", false],
  ];
  const circuitRows = [
    ["krets-finnmark", "Finnmark Skytterkrets", "distrikt-nord-norge"],
    ["krets-troms", "Troms Skytterkrets", "distrikt-nord-norge"],
    ["krets-nordland", "Nordland Skytterkrets", "distrikt-nord-norge"],
    ["krets-nord-trondelag", "Nord-Trøndelag Skytterkrets", "distrikt-midt-norge"],
    ["krets-sor-trondelag", "Sør-Trøndelag Skytterkrets", "distrikt-midt-norge"],
    ["krets-more-og-romsdal", "Møre og Romsdal Skytterkrets", "distrikt-midt-norge"],
    ["krets-sogn-og-fjordane", "Sogn og Fjordane Skyttarkrins", "distrikt-vest-norge"],
    ["krets-hordaland", "Hordaland Skytterkrets", "distrikt-vest-norge"],
    ["krets-oppland", "Oppland Skytterkrets", "distrikt-ostlandet-nord"],
    ["krets-hedmark", "Hedmark Skytterkrets", "distrikt-ostlandet-nord"],
    ["krets-oslo", "Oslo Skytterkrets", "distrikt-ostlandet-nord"],
    ["krets-akershus", "Akershus Skytterkrets", "distrikt-ostlandet-nord"],
    ["krets-ostfold", "Østfold Skytterkrets", "distrikt-ostlandet-nord"],
    ["krets-buskerud", "Buskerud Skytterkrets", "distrikt-ostlandet-sor"],
    ["krets-vestfold", "Vestfold Skytterkrets", "distrikt-ostlandet-sor"],
    ["krets-telemark", "Telemark Skytterkrets", "distrikt-ostlandet-sor"],
    ["krets-rogaland", "Rogaland Skytterkrets", "distrikt-syd-norge"],
    ["krets-vest-agder", "Vest-Agder Skytterkrets", "distrikt-syd-norge"],
    ["krets-ostre-agder", "Østre Agder Skytterkrets", "distrikt-syd-norge"],
    ["krets-utland", "Utland", "distrikt-utland"],
  ];

  const catalog = deepFreeze({
    schemaVersion: 1,
    revision: "inrx-areas-2026-11-05-v1",
    source: {
      description: "Geografisk inndeling kontrollert i lokale inrX-registre.",
      observedOn: "2026-11-05",
      scope: "geographic-affiliation-only",
    },
    districts: districtRows.map(([id, name, domestic]) => ({ id, name, domestic })),
    circuits: circuitRows.map(([id, name, districtId]) => ({ id, name, districtId })),
  });

  const districtsById = new Map(catalog.districts.map((district) => [district.id, district]));
  const circuitsById = new Map(catalog.circuits.map((circuit) => [circuit.id, circuit]));

  function getDistrict(id) {
    return typeof id === "string" ? districtsById.get(id) || null : null;
  }

  function getCircuit(id) {
    return typeof id === "string" ? circuitsById.get(id) || null : null;
  }

  function listDistricts({ includeForeign = false } = {}) {
    return catalog.districts.filter((district) => includeForeign || district.domestic);
  }

  function listCircuits({ includeForeign = false } = {}) {
    return catalog.circuits.filter((circuit) => includeForeign || getDistrict(circuit.districtId).domestic);
  }

  function getCircuitsForDistrict(districtId) {
    return catalog.circuits.filter((circuit) => circuit.districtId === districtId);
  }

  const isMissing = (value) => value === undefined || value === null || (typeof value === "string" && value.trim() === "");

  const messages = {
    eligible: (type) => `Klubbens geografiske tilhørighet oppfyller områdekravet for ${type}. Dette er ikke en påmelding.`,
    "outside-area": (type) => `Klubben tilhører et annet ${type === "KM" ? "kretsområde" : "distrikt"}.`,
    "missing-affiliation": () => "Geografisk tilhørighet kan ikke avgjøres: krets eller mesterskapsområde mangler.",
    "unknown-area": () => "Geografisk tilhørighet kan ikke avgjøres: krets eller mesterskapsområde er ukjent.",
    "foreign-area": () => "Utland er ikke et norsk KM- eller DM-område.",
  };

  function answer(type, participant, target, status) {
    return Object.freeze({
      type,
      catalogRevision: catalog.revision,
      participantCircuitId: participant ? participant.id : null,
      championshipAreaId: target ? target.id : null,
      status,
      decidable: status !== "missing-affiliation" && status !== "unknown-area",
      eligible: status === "eligible",
      message: messages[status](type),
    });
  }

  // One check: missing ids first, then unknown ones, then foreign areas, then the match.
  function check(type, participantCircuitId, targetId) {
    const participant = getCircuit(participantCircuitId);
    const target = type === "KM" ? getCircuit(targetId) : getDistrict(targetId);
    if (isMissing(participantCircuitId) || isMissing(targetId)) return answer(type, participant, target, "missing-affiliation");
    if (!participant || !target) return answer(type, participant, target, "unknown-area");
    const targetDistrict = type === "KM" ? getDistrict(target.districtId) : target;
    if (!getDistrict(participant.districtId).domestic || !targetDistrict.domestic) {
      return answer(type, participant, target, "foreign-area");
    }
    const inside = type === "KM" ? participant.id === target.id : participant.districtId === target.id;
    return answer(type, participant, target, inside ? "eligible" : "outside-area");
  }

  const checkKmEligibility = (participantCircuitId, championshipCircuitId) => check("KM", participantCircuitId, championshipCircuitId);
  const checkDmEligibility = (participantCircuitId, championshipDistrictId) => check("DM", participantCircuitId, championshipDistrictId);

  // The KM and DM answers for an event organised in `organizerCircuitId`. An organiser circuit
  // the catalogue does not know is never taken for a district.
  function evaluateEligibility({ participantCircuitId, organizerCircuitId } = {}) {
    const km = checkKmEligibility(participantCircuitId, organizerCircuitId);
    let dm;
    const organizer = getCircuit(organizerCircuitId);
    if (organizer) dm = checkDmEligibility(participantCircuitId, organizer.districtId);
    else if (isMissing(organizerCircuitId)) dm = checkDmEligibility(participantCircuitId, null);
    else {
      const participant = getCircuit(participantCircuitId);
      dm = answer("DM", participant, null, isMissing(participantCircuitId) ? "missing-affiliation" : "unknown-area");
    }
    return Object.freeze({ catalogRevision: catalog.revision, km, dm });
  }

  const areas = Object.freeze({
    catalog, getDistrict, getCircuit, listDistricts, listCircuits, getCircuitsForDistrict,
    checkKmEligibility, checkDmEligibility, evaluateEligibility,
  });
  window.QuorvalindeChampionshipAreas = areas;
})();
