// The NSF rules that need neither the network nor the document, loaded under node: NSF times
// in Oslo time (both sides of the spring and autumn clock changes), the stored look-ups (valid
// entries, the newest 100, a full storage that drops the oldest and stops at the empty list),
// the calendar order and organizer names, and the mapping of an NSF person to an athlete.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageScripts, memoryStorage } from './page-scripts.mjs';

function load({ storage = memoryStorage() } = {}) {
  const fired = [];
  const globals = {
    quorvalindeWebServiceUrl: (path) => `https://example.invalid${path}`,
    Event: class { constructor(type) { this.type = type; } },
    dispatchEvent: (event) => { fired.push(event.type); return true; },
  };
  const loaded = loadPageScripts(['outputs/nsf-events.js', 'outputs/nsf-person-adapter.js'],
    ['stevneNsfEvents', 'nsfDateTime', 'parseNsfDate', 'quorvalindeMapNsfPerson'], { storage, globals });
  return { ...loaded, fired, storage };
}

const entry = (number, fetchedAt) => ({
  number, candidate: { id: `ev-${number}` }, details: { competitionNumber: number }, fetchedAt,
});
const minute = (index) => new Date(Date.UTC(2026, 0, 1, 0, index)).toISOString();

describe('NSF times', () => {
  test('are read as UTC without a zone and shown in Oslo time across both clock changes', () => {
    const { nsfDateTime } = load();
    const cases = [
      ['2026-05-10T08:00:00', { date: '10.05.2026', time: '10:00' }],
      ['2026-05-10T08:00:00.250', { date: '10.05.2026', time: '10:00' }],
      ['2026-03-29T00:59:00Z', { date: '29.03.2026', time: '01:59' }],
      ['2026-03-29T01:00:00Z', { date: '29.03.2026', time: '03:00' }],
      ['2026-10-25T00:30:00Z', { date: '25.10.2026', time: '02:30' }],
      ['2026-10-25T01:30:00Z', { date: '25.10.2026', time: '02:30' }],
      ['2026-12-31T23:30:00Z', { date: '01.01.2027', time: '00:30' }],
      ['2026-06-01T08:00:00+02:00', { date: '01.06.2026', time: '08:00' }],
      ['0001-01-01T00:00:00', { date: '', time: '' }],
      ['i morgen', { date: '', time: '' }],
      ['', { date: '', time: '' }],
      [null, { date: '', time: '' }],
    ];
    for (const [value, expected] of cases) assert.deepEqual({ ...nsfDateTime(value) }, expected, String(value));
  });
});

describe('stored look-ups', () => {
  test('remember keeps valid entries only, one per number, with the service time or now', () => {
    const { stevneNsfEvents, fired } = load();
    const found = { candidate: { id: 'e1', title: 'A', extra: 'x' }, details: { competitionNumber: '42', title: 'A', disciplineIds: [], _quorvalinde: { fetchedAt: '2026-04-01T10:00:00Z' } } };
    assert.equal(stevneNsfEvents.remember('42', found), found);
    stevneNsfEvents.remember('43', { candidate: { id: 'e2' }, details: { competitionNumber: '44' } });
    stevneNsfEvents.remember('1234567890123', { candidate: { id: 'e3' }, details: { competitionNumber: '1234567890123' } });
    stevneNsfEvents.remember('45', { candidate: {}, details: { competitionNumber: '45' } });
    const replaced = { candidate: { id: 'e1b' }, details: { competitionNumber: '42', _quorvalinde: { fetchedAt: '2026-04-02T10:00:00Z' } } };
    stevneNsfEvents.remember('42', replaced);
    const held = stevneNsfEvents.exportCache();
    assert.deepEqual(JSON.parse(JSON.stringify(held)), [{ number: '42', candidate: { id: 'e1b' }, details: { competitionNumber: '42' }, fetchedAt: '2026-04-02T10:00:00Z' }]);
    assert.equal(JSON.parse(JSON.stringify(stevneNsfEvents.cached('42'))).fromCache, true);
    assert.equal(stevneNsfEvents.cached('43'), null);
    assert.deepEqual(fired, ['quorvalinde-nsf-cache-changed', 'quorvalinde-nsf-cache-changed']);
  });

  test('the newest 100 are kept, and an import lets the later time win', () => {
    const { stevneNsfEvents } = load();
    stevneNsfEvents.importCache(Array.from({ length: 101 }, (_, index) => entry(String(index + 1), minute(index))));
    let numbers = stevneNsfEvents.exportCache().map((held) => held.number);
    assert.equal(numbers.length, 100);
    assert.equal(numbers[0], '2');
    assert.equal(numbers.at(-1), '101');
    stevneNsfEvents.importCache([entry('2', minute(500)), { ...entry('3', minute(0)), candidate: { id: 'older' } }, { bad: true }]);
    numbers = stevneNsfEvents.exportCache().map((held) => held.number);
    assert.equal(numbers.at(-1), '2');
    assert.equal(stevneNsfEvents.cached('3').candidate.id, 'ev-3');
  });

  test('a storage that refuses the text loses the oldest entries first and gives up at the empty list', () => {
    const { stevneNsfEvents } = load();
    const { storeShrinking } = stevneNsfEvents.rules;
    const limited = (maxLength) => {
      const inner = memoryStorage();
      const attempts = [];
      return {
        attempts,
        getItem: inner.getItem,
        setItem(key, text) {
          attempts.push(JSON.parse(text).length);
          if (text.length > maxLength) throw new Error('QuotaExceededError');
          inner.setItem(key, text);
        },
      };
    };
    const entries = [1, 2, 3, 4].map((index) => entry(String(index), minute(index)));
    const roomForTwo = limited(JSON.stringify(entries.slice(2)).length);
    assert.deepEqual(storeShrinking(roomForTwo, 'k', entries).map((held) => held.number), ['3', '4']);
    assert.deepEqual(roomForTwo.attempts, [4, 3, 2]);
    const noRoom = limited(1);
    assert.equal(storeShrinking(noRoom, 'k', entries), null);
    assert.deepEqual(noRoom.attempts, [4, 3, 2, 1, 0]);
  });

  test('club calendars: a later copy replaces, the same copy merges its details with the stored ones winning', () => {
    const { stevneNsfEvents } = load();
    const calendar = (fetchedAt, details, extra = {}) => ({
      clubId: '12345', organizer: 'org-1', fetchedAt, items: [{ id: 'a', organizationId: 'org-1' }], details, ...extra,
    });
    assert.equal(stevneNsfEvents.saveClubCalendar(calendar(minute(1), [['a', { n: 1 }]])), true);
    assert.equal(stevneNsfEvents.saveClubCalendar({ ...calendar(minute(1), []), clubId: '1234' }), false);
    assert.equal(stevneNsfEvents.saveClubCalendar(calendar(minute(1), [], { items: [{ id: 'a', organizationId: 'org-2' }] })), false);
    stevneNsfEvents.importCalendars([calendar(minute(1), [['a', { n: 2 }], ['b', { n: 3 }]])]);
    assert.deepEqual(JSON.parse(JSON.stringify(stevneNsfEvents.clubCalendar('12345').details)), [['a', { n: 1 }], ['b', { n: 3 }]]);
    stevneNsfEvents.importCalendars([calendar(minute(0), [['c', {}]])]);
    assert.equal(stevneNsfEvents.clubCalendar('12345').details.length, 2);
    stevneNsfEvents.importCalendars([calendar(minute(2), [['c', {}]])]);
    assert.deepEqual(JSON.parse(JSON.stringify(stevneNsfEvents.clubCalendar('12345').details)), [['c', {}]]);
  });
});

describe('the club calendar order', () => {
  test('upcoming by start, then past newest first; equal starts by title with numbers as numbers, then id', () => {
    const { stevneNsfEvents } = load();
    const { sortCalendarItems, organizerKey } = stevneNsfEvents.rules;
    const now = new Date('2026-05-01T21:30:00Z'); // 23:30 on 1 May in Oslo
    const items = [
      { id: 'p1', title: 'Gammel', startDate: '2026-02-01T09:00:00Z' },
      { id: 'p2', title: 'Nyere', startDate: '2026-04-30T09:00:00Z' },
      { id: 'today', title: 'I dag', startDate: '2026-05-01T06:00:00Z' },
      { id: 'u10', title: 'Cup 10', startDate: '2026-06-01T08:00:00Z' },
      { id: 'u2b', title: 'Cup 2', startDate: '2026-06-01T08:00:00Z' },
      { id: 'u2a', title: 'cup 2', startDate: '2026-06-01T08:00:00Z' },
      { id: 'none', title: 'Uten dato', startDate: '0001-01-01T00:00:00' },
    ];
    const ids = (view) => Array.from(sortCalendarItems(items, now, view), (item) => item.id);
    assert.deepEqual(ids('all'), ['today', 'u2a', 'u2b', 'u10', 'p2', 'p1']);
    assert.deepEqual(ids('upcoming'), ['today', 'u2a', 'u2b', 'u10']);
    assert.deepEqual(ids('past'), ['p2', 'p1']);
    assert.equal(organizerKey('  Bergli \t PISTOLKLUBB '), organizerKey('bergli pistolklubb'));
    assert.equal(organizerKey('A\u030Asland'), organizerKey('åsland'));
  });
});

describe('NSF person records', () => {
  const organizations = [
    { id: 'org-p', organizationName: 'Bergli Pistolklubb', rubicOrganizationId: 5001 },
    { id: 'org-m', organizationName: 'Moss PK', rubicOrganizationId: 5002 },
  ];
  const person = (extra = {}) => ({
    rubicPersonId: 123, id: 'p-1', firstName: 'Kari', lastName: 'Hansen', email: 'kari@example.invalid', mobile: '99999999',
    birthDate: '1980-02-03T00:00:00', gender: 'F',
    branchOrganizations: [{ branchId: 'pistol', organizationId: 'org-p', isActiveAthlete: true }, { branchId: 'rifle', organizationId: 'org-m' }],
    disciplineClassifications: [{ disciplineId: 'd1', classId: 'c1', periodYear: 2026 }, { disciplineId: 'dx', classId: 'c2', periodYear: 2025 }],
    ...extra,
  });
  const options = { organizations, pistolBranchId: 'pistol', disciplines: [{ id: 'd1', name: 'Fin' }], classes: [{ id: 'c1', classCode: 'B' }, { id: 'c2', name: 'Åpen' }] };

  test('a person maps to an athlete record with its keys in order', () => {
    const { quorvalindeMapNsfPerson } = load();
    const mapped = JSON.parse(JSON.stringify(quorvalindeMapNsfPerson(person(), options)));
    assert.deepEqual(Object.keys(mapped), ['id', 'nsfPersonId', 'firstName', 'lastName', 'email', 'phone', 'birthDate', 'gender',
      'club', 'clubId', 'organizationId', 'pistolOrganizationId', 'isActiveAthlete', 'disciplineClassifications']);
    assert.deepEqual(mapped, {
      id: '123', nsfPersonId: 'p-1', firstName: 'Kari', lastName: 'Hansen', email: 'kari@example.invalid', phone: '99999999',
      birthDate: '03.02.1980', gender: 'F', club: 'Bergli Pistolklubb', clubId: '5001', organizationId: 'org-p',
      pistolOrganizationId: 'org-p', isActiveAthlete: true,
      disciplineClassifications: [
        { disciplineId: 'd1', classId: 'c1', periodYear: 2026, exercise: 'Fin', classification: 'B' },
        { disciplineId: 'dx', classId: 'c2', periodYear: 2025, exercise: '', classification: 'Åpen' },
      ],
    });
  });

  test('the shooter id, the birth date and the pistol organisation follow their rules', () => {
    const { quorvalindeMapNsfPerson } = load();
    for (const rubicPersonId of [0, -3, '12', 1.5, undefined]) {
      assert.equal(quorvalindeMapNsfPerson(person({ rubicPersonId }), options), null, String(rubicPersonId));
    }
    const cases = [
      { name: 'a plain date', extra: { birthDate: '1980-02-03' }, key: 'birthDate', expected: '03.02.1980' },
      { name: 'a date already written the Norwegian way', extra: { birthDate: '03.02.1980' }, key: 'birthDate', expected: '' },
      { name: 'two pistol organisations', key: 'pistolOrganizationId', expected: '',
        extra: { branchOrganizations: [{ branchId: 'pistol', organizationId: 'org-p' }, { branchId: 'pistol', organizationId: 'org-m' }] } },
      { name: 'the same pistol organisation twice', key: 'pistolOrganizationId', expected: 'org-p',
        extra: { branchOrganizations: [{ branchId: 'pistol', organizationId: 'org-p' }, { branchId: 'pistol', organizationId: 'org-p' }] } },
      { name: 'no pistol branch given', options: { ...options, pistolBranchId: undefined }, key: 'club', expected: '' },
      { name: 'the member organisation given', options: { ...options, memberOrganizationId: 'org-m' }, key: 'club', expected: 'Moss PK' },
      { name: 'no membership flag there', options: { ...options, memberOrganizationId: 'org-m' }, key: 'isActiveAthlete', expected: null },
    ];
    for (const { name, extra = {}, key, expected, options: chosen = options } of cases) {
      assert.equal(quorvalindeMapNsfPerson(person(extra), chosen)[key], expected, name);
    }
  });
});
