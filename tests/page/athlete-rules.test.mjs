// Athlete and club rules under node: safeText, the deletion key forms, club keys and text
// normalisation, the circuit a club belongs to, the club summary's merge rules, and the
// championship eligibility checks with the catalogue lookups.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const source = (file) => readFileSync(new URL(`../../${file}`, import.meta.url), 'utf8');

function loadModule(file) {
  const module = { exports: {} };
  vm.runInThisContext(`(function (module) {\n${source(`outputs/${file}`)}\n})`, { filename: file })(module);
  return module.exports;
}

// The register's part of the core script in a context of its own, with the page's foundation
// and an empty web storage standing in; answers the context's global names.
function loadRegister() {
  const textOf = (value) => (value === undefined || value === null ? '' : String(value));
  const select = { options: [], children: [], selectedIndex: -1, replaceChildren() {}, append() {} };
  const context = vm.createContext({
    quorvalindePage: {
      textOf,
      isPlainObject: (value) => value !== null && typeof value === 'object' && !Array.isArray(value),
      takes: () => ({ call() {}, read() {}, present: () => false }),
      readStored: (key, fallback) => fallback,
      readStoredText: () => null,
      registerStored: () => {},
      events: { athletesChanged: 'quorvalinde-athletes-changed' },
    },
    document: { getElementById: () => select },
    localStorage: { setItem() {}, removeItem() {}, getItem: () => null },
    window: {},
    Intl,
  });
  vm.runInContext(source('page-src/core/athlete-register.js'), context, { filename: 'athlete-register.js' });
  return (name) => vm.runInContext(name, context);
}

const areas = loadModule('championship-areas.js');
const classes = loadModule('championship-classes.js');
const { createClubRules } = loadModule('club-participation.js');

function clubRules({ directory = [], affiliations = {} } = {}) {
  return createClubRules({ readDirectory: () => directory, readAffiliations: () => affiliations, getCircuit: areas.getCircuit });
}

describe('safeText and deletion keys', () => {
  const register = loadRegister();

  test('safeText escapes the five characters of markup and turns any value into text', () => {
    const safeText = register('safeText');
    for (const [value, expected] of [
      ['&<>"\'', '&amp;&lt;&gt;&quot;&#39;'],
      ['<img src=x onerror="alert(1)">', '&lt;img src=x onerror=&quot;alert(1)&quot;&gt;'],
      ["O'Neil & Søn", 'O&#39;Neil &amp; Søn'],
      ['&amp;', '&amp;amp;'],
      [null, ''],
      [undefined, ''],
      [42, '42'],
    ]) assert.equal(safeText(value), expected, JSON.stringify(value));
  });

  test('the deletion key is the NSF id when there is one, else the name form exactly as stored', () => {
    const athleteDeletionKey = register('athleteDeletionKey');
    for (const [athlete, expected] of [
      [{ firstName: 'Ola', lastName: 'Nordmann', club: 'Bergli', nsfId: '' }, 'Ola Nordmann|Bergli'],
      [{ firstName: 'Ola', lastName: 'Nordmann', club: 'Bergli', nsfId: '555' }, 'nsf:555'],
      [{ firstName: ' Ola ', lastName: 'NORDMANN', club: 'Bergli ', id: '9' }, ' Ola  NORDMANN|Bergli '],
      [{ firstName: 'a|b', lastName: 'c', club: 'd' }, 'a|b c|d'],
      [{}, ' |'],
    ]) assert.equal(athleteDeletionKey(athlete), expected, JSON.stringify(athlete));
  });
});

describe('club keys and circuits', () => {
  test('club keys go by the normalised club id, else by the folded name', () => {
    const rules = clubRules();
    for (const [clubId, name, expected] of [
      [' 3101 ', 'x', 'id:3101'],
      ['', '  Bergli   Pistolklubb ', 'name:bergli pistolklubb'],
      [null, 'ÆRØ\tSkytterlag', 'name:ærø skytterlag'],
      ['  ', 'Bergli', 'name:bergli'],
      [3101, '', 'id:3101'],
    ]) assert.equal(rules.clubKey(clubId, name), expected, `${clubId}/${name}`);
    assert.equal(rules.normalise('  a \n\t b  '), 'a b');
  });

  test('an affiliation is answered as stored; a directory circuit only when the catalogue knows it', () => {
    const directory = [
      { name: 'Bergli Pistolklubb', place: 'Bergli', circuitId: 'krets-xyz', test: true },
      { name: 'Varden', circuitId: 'krets-oslo', clubId: '77' },
      { name: 'Nordre', circuitId: 'krets-hordaland' },
    ];
    const affiliations = { 'name:bergli pistolklubb': 'krets-xyz', 'id:88': 'krets-troms' };
    const withAffiliation = clubRules({ directory, affiliations });
    const directoryOnly = clubRules({ directory });
    for (const [rules, clubId, name, expected] of [
      [withAffiliation, '', 'Bergli  Pistolklubb', 'krets-xyz'],
      [directoryOnly, '', 'Bergli Pistolklubb', ''],
      [directoryOnly, '77', 'anything', 'krets-oslo'],
      [directoryOnly, '', 'Varden', 'krets-oslo'],
      [directoryOnly, '78', 'Varden', ''],
      [directoryOnly, '', ' nordre ', 'krets-hordaland'],
      [withAffiliation, '88', 'Ukjent', 'krets-troms'],
      [directoryOnly, '', 'Ingen slik klubb', ''],
    ]) assert.equal(rules.clubCircuitId(clubId, name), expected, `${clubId}/${name}`);
    assert.equal(createClubRules({ readDirectory: () => directory, readAffiliations: () => ({}) }).clubCircuitId('', 'Nordre'), '');
  });
});

describe('summary of the registered clubs', () => {
  const athlete = (firstName, lastName, club, extra = {}) => ({ firstName, lastName, club, id: '', nsfId: '', ...extra });
  const cards = (clubs) => clubs.map((club) => [club.name, club.clubId, club.count]);

  test('clubs merge by id and by a unique name; a name shared by two clubs with ids stays apart', () => {
    const rules = clubRules();
    for (const [label, athletes, directory, home, expected] of [
      ['an athlete without id joins the club that learns its id',
        [athlete('Ola', 'A', 'Bergli'), athlete('Kari', 'B', 'Bergli', { clubId: '3101', id: '1', nsfId: '1' })], [], null,
        [['Bergli', '3101', 2]]],
      ['two directory clubs of one name with ids, and an athlete of that name without one',
        [athlete('Ola', 'A', 'Bergli')], [{ name: 'Bergli', clubId: '1' }, { name: 'Bergli', clubId: '2' }], null,
        [['Bergli', '', 1]]],
      ['two directory entries of one name without ids merge',
        [athlete('Ola', 'A', 'bergli ')], [{ name: 'Bergli', place: 'Øst' }, { name: 'BERGLI', address: 'Vei 2' }], null,
        [['Bergli', '', 1]]],
      ['the same person twice counts once; same names in two clubs count in each',
        [athlete('Ola', 'A', 'Bergli', { id: '5' }), athlete('Ola', 'A', 'Bergli', { id: '5', nsfId: '5' }),
          athlete('Per', 'Hansen', 'Bergli'), athlete('Per', 'Hansen', 'Varden')], [], null,
        [['Bergli', '', 2], ['Varden', '', 1]]],
      ['directory clubs and the home club without athletes are left out', [athlete('Ola', 'A', 'Åsen')],
        [{ name: 'Tom klubb' }], { id: '9', name: 'Hjemme' }, [['Åsen', '', 1]]],
      ['the home club gives its id to athletes of its name', [athlete('Ola', 'A', 'Hjemme')], [], { id: '9', name: 'Hjemme' },
        [['Hjemme', '9', 1]]],
      ['no athletes, no clubs', [], [{ name: 'Bergli' }], null, []],
    ]) assert.deepEqual(cards(rules.summarize(athletes, directory, home)), expected, label);
  });

  test('clubs sort by name and members by last then first name, numbers in order', () => {
    const clubs = clubRules().summarize([
      athlete('Åse', 'Berg', 'Øvre'), athlete('Per', 'berg', 'Øvre'), athlete('Kari', 'Aas', 'Øvre'),
      athlete('Lag 10', 'X', 'Alfa'), athlete('Lag 9', 'X', 'Alfa'),
    ], [{ name: 'Øvre', place: 'Dal', circuitId: 'krets-oslo', test: true }], null);
    assert.deepEqual(clubs.map((club) => club.name), ['Alfa', 'Øvre']);
    assert.deepEqual(clubs[0].athletes.map((member) => member.firstName), ['Lag 9', 'Lag 10']);
    // Norwegian order: "berg" and "Berg" are one last name, "Aas" sorts as "Ås" after both, Å after P.
    assert.deepEqual(clubs[1].athletes.map((member) => member.firstName), ['Per', 'Åse', 'Kari']);
    assert.equal(clubs[1].place, 'Dal');
    assert.equal(clubs[1].test, true);
    assert.equal(clubs[1].circuitId, 'krets-oslo');
  });
});

describe('championship catalogues and eligibility', () => {
  test('the checks go missing, unknown, foreign, then the match', () => {
    const eligible = (type) => `Klubbens geografiske tilhørighet oppfyller områdekravet for ${type}. Dette er ikke en påmelding.`;
    for (const [check, participant, target, status, decidable, message] of [
      ['Km', 'krets-oslo', 'krets-oslo', 'eligible', true, eligible('KM')],
      ['Km', 'krets-oslo', 'krets-akershus', 'outside-area', true, 'Klubben tilhører et annet kretsområde.'],
      ['Dm', 'krets-oslo', 'distrikt-ostlandet-nord', 'eligible', true, eligible('DM')],
      ['Dm', 'krets-hordaland', 'distrikt-midt-norge', 'outside-area', true, 'Klubben tilhører et annet distrikt.'],
      ['Dm', 'krets-utland', 'distrikt-vest-norge', 'foreign-area', true, 'Utland er ikke et norsk KM- eller DM-område.'],
      ['Km', 'krets-oslo', 'krets-utland', 'foreign-area', true, 'Utland er ikke et norsk KM- eller DM-område.'],
      ['Km', '   ', 'krets-oslo', 'missing-affiliation', false,
        'Geografisk tilhørighet kan ikke avgjøres: krets eller mesterskapsområde mangler.'],
      ['Dm', 'krets-oslo', null, 'missing-affiliation', false,
        'Geografisk tilhørighet kan ikke avgjøres: krets eller mesterskapsområde mangler.'],
      ['Km', 'krets-x', 'krets-oslo', 'unknown-area', false,
        'Geografisk tilhørighet kan ikke avgjøres: krets eller mesterskapsområde er ukjent.'],
      ['Dm', 'krets-oslo', 'krets-oslo', 'unknown-area', false,
        'Geografisk tilhørighet kan ikke avgjøres: krets eller mesterskapsområde er ukjent.'],
      ['Km', 'krets-x', '', 'missing-affiliation', false,
        'Geografisk tilhørighet kan ikke avgjøres: krets eller mesterskapsområde mangler.'],
    ]) {
      const answer = areas[`check${check}Eligibility`](participant, target);
      const label = `${check} ${participant} → ${target}`;
      assert.deepEqual([answer.status, answer.decidable, answer.eligible, answer.message],
        [status, decidable, status === 'eligible', message], label);
      assert.equal(answer.type, check.toUpperCase(), label);
      assert.equal(answer.catalogRevision, 'inrx-areas-2026-11-05-v1');
      assert.equal(answer.participantCircuitId, areas.getCircuit(participant) ? participant : null, label);
      assert.ok(Object.isFrozen(answer));
    }
  });

  test('evaluateEligibility never takes an unknown organiser circuit for a district', () => {
    for (const [participant, organizer, km, dm, dmArea] of [
      ['krets-oslo', 'krets-oslo', 'eligible', 'eligible', 'distrikt-ostlandet-nord'],
      ['krets-akershus', 'krets-oslo', 'outside-area', 'eligible', 'distrikt-ostlandet-nord'],
      ['krets-hordaland', 'distrikt-vest-norge', 'unknown-area', 'unknown-area', null],
      ['', 'distrikt-vest-norge', 'missing-affiliation', 'missing-affiliation', null],
      ['krets-oslo', '', 'missing-affiliation', 'missing-affiliation', null],
      ['krets-rogaland', 'krets-vest-agder', 'outside-area', 'eligible', 'distrikt-syd-norge'],
    ]) {
      const answer = areas.evaluateEligibility({ participantCircuitId: participant, organizerCircuitId: organizer });
      assert.deepEqual([answer.km.status, answer.dm.status, answer.dm.type, answer.dm.championshipAreaId], [km, dm, 'DM', dmArea],
        `${participant} at ${organizer}`);
    }
  });

  test('lookups, lists and immutability of the catalogues', () => {
    assert.equal(areas.listDistricts().length, 6);
    assert.equal(areas.listDistricts({ includeForeign: true }).length, 7);
    assert.equal(areas.listCircuits().length, 19);
    assert.equal(areas.listCircuits({ includeForeign: true }).length, 20);
    for (const id of [5, null, undefined, {}, 'KRETS-OSLO', '']) assert.equal(areas.getCircuit(id), null, String(id));
    assert.equal(areas.getCircuit('krets-sogn-og-fjordane').name, 'Sogn og Fjordane Skyttarkrins');
    assert.equal(areas.getDistrict('distrikt-utland').domestic, false);
    assert.deepEqual(areas.getCircuitsForDistrict('distrikt-syd-norge').map((circuit) => circuit.id),
      ['krets-rogaland', 'krets-vest-agder', 'krets-ostre-agder']);
    assert.deepEqual(areas.catalog.source, { description: 'Geografisk inndeling kontrollert i lokale inrX-registre.',
      observedOn: '2026-11-05', scope: 'geographic-affiliation-only' });
    assert.throws(() => { 'use strict'; areas.catalog.circuits[0].districtId = 'distrikt-utland'; }, TypeError);
    assert.equal(classes.revision, 'inrx-mklasse-2026-11-30-v1');
    assert.equal(classes.names.length, 22);
    assert.deepEqual([classes.names[0], classes.names[18], classes.names[21]], ['Å', 'SH-Åpen', 'U12']);
    assert.ok(Object.isFrozen(classes) && Object.isFrozen(classes.names));
  });
});
