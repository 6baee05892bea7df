// The start groups' rules under node: wall-clock times across midnight, month and year ends
// and daylight-saving nights in more than one time zone, the previews of new, appended and
// re-timed groups with their refusals, the same athlete and the collapsing of duplicate
// starts, the Magnum rule, pools and the places a registration may take, and the print layout
// of start lists with its label sets and pages.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { loadPageScripts } from './page-scripts.mjs';

const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
const same = (actual, expected, message) => assert.deepEqual(plain(actual), expected, message);
const files = ['outputs/event-types.js', 'page-src/core/start-group-rules.js'];
const { startGroupRules: rules } = loadPageScripts(files, ['startGroupRules']);

describe('wall-clock start times', () => {
  const additions = [
    ['2026-03-28T23:30', 30, '2026-03-29T00:00'],
    ['2026-03-29T01:30', 60, '2026-03-29T02:30'],
    ['2026-10-25T02:30', 30, '2026-10-25T03:00'],
    ['2026-01-31T23:50', 15, '2026-02-01T00:05'],
    ['2028-02-28T23:00', 90, '2028-02-29T00:30'],
    ['2026-12-31T23:45', 30, '2027-01-01T00:15'],
    ['2026-03-01T00:10', -20, '2026-02-28T23:50'],
    ['2026-02-30T10:00', 5, null],
    ['2026-03-28T24:00', 5, null],
    ['2026-03-28 10:00', 5, null],
    ['2026-03-28T10:00', 1.5, null],
    ['9999-12-31T23:59', 1, null],
  ];
  for (const [start, minutes, expected] of additions) {
    test(`${start} ${minutes >= 0 ? '+' : ''}${minutes} min`, () => assert.equal(rules.addMinutes(start, minutes), expected));
  }

  test('labels, distances and form defaults', () => {
    assert.equal(rules.dateLabel('2026-03-29T00:00'), '29.03.2026 kl. 00.00');
    assert.equal(rules.dateLabel('ikke en tid'), 'ikke en tid');
    assert.equal(rules.minutesBetween('2026-03-28T23:30', '2026-03-29T01:00'), 90);
    assert.equal(rules.minutesBetween('2026-03-28T23:30', 'feil'), null);
    same(rules.formDefaults({ date: '7.6.2026', time: '09:45:00' }), { date: '2026-06-07', time: '09:45' });
    same(rules.formDefaults({ date: '2026-06-07', time: '' }), { date: '2026-06-07', time: '10:00' });
  });

  test('the same answers in other time zones', () => {
    const script = fileURLToPath(import.meta.url);
    const probe = `import(${JSON.stringify(new URL('./page-scripts.mjs', import.meta.url).href)}).then(({ loadPageScripts }) => {
      const { startGroupRules: r } = loadPageScripts(${JSON.stringify(files)}, ['startGroupRules']);
      process.stdout.write(JSON.stringify([r.addMinutes('2026-03-29T01:30', 60), r.addMinutes('2026-10-25T01:45', 60),
        r.dateLabel(r.addMinutes('2026-03-28T23:30', 30))]));
    });`;
    const answers = ['Europe/Oslo', 'America/New_York', 'Pacific/Chatham', 'UTC'].map((zone) => execFileSync(process.execPath,
      ['--input-type=module', '-e', probe], { env: { ...process.env, TZ: zone }, cwd: script.replace(/\/tests\/page\/.*$/, '') })
      .toString());
    for (const answer of answers) same(JSON.parse(answer), ['2026-03-29T02:30', '2026-10-25T02:45', '29.03.2026 kl. 00.00']);
  });
});

describe('previews of groups', () => {
  const existing = [
    { number: 4, start: '2026-03-28T10:00', capacity: 4, exercise: '', twoPulses: false },
    { number: 2, start: '2026-03-28T10:20', capacity: 6, exercise: 'Grov', twoPulses: false, sentAt: '2026-03-28T09:00:00.000Z' },
  ];

  test('new groups across midnight, numbered after the highest', () => {
    const preview = rules.proposeGroups({ first: '2026-03-28T23:30', count: 3, interval: 30, capacity: 4,
      number: rules.nextNumber(existing) }, existing);
    same(preview.groups.map((group) => [group.number, group.start]), [[5, '2026-03-28T23:30'], [6, '2026-03-29T00:00'],
      [7, '2026-03-29T00:30']]);
    same(Object.keys(preview.groups[0]), ['number', 'start', 'capacity', 'exercise', 'twoPulses']);
    assert.equal(preview.lines[1], 'Lag 6 · 29.03.2026 kl. 00.00 · 4 plasser · Alle øvelser');
    assert.equal(rules.proposeGroups({ first: '2026-03-28T12:00', count: 1, interval: 30, capacity: 2, exercise: '', twoPulses: true,
      number: 1 }).lines[0], 'Lag 1 · 28.03.2026 kl. 12.00 · 2 plasser · Magnum 1 og Magnum 2 · Pulje A og B');
    assert.equal(rules.nextNumber([]), 1);
  });

  test('refusals of the form', () => {
    const base = { count: 2, interval: 20, capacity: 4, number: 9 };
    const cases = [
      [{ ...base, first: '2026-03-28T09:40', capacity: 1, twoPulses: true }, null, rules.texts.twoPoolsCapacity],
      [{ ...base, first: '2026-03-28T09:40' }, null, rules.texts.startTaken],
      [{ ...base, first: '2026-03-28T10:00', count: 1, number: 4 }, 4, undefined],
      [{ ...base, first: '2026-03-28T10:00', count: 1, number: 4 }, 2, rules.texts.startTaken],
    ];
    for (const [form, edited, error] of cases) assert.equal(rules.proposeGroups(form, existing, edited).error, error, JSON.stringify(form));
  });

  test('appended groups continue after the last with its set-up', () => {
    assert.equal(rules.appendInterval(existing), 20);
    assert.equal(rules.appendInterval(existing.slice(0, 1)), null);
    assert.equal(rules.appendInterval([{ number: 1, start: '2026-03-28T10:00' }, { number: 2, start: '2026-03-29T10:01' }]), null);
    const added = rules.proposeAppended(existing, 2, 15);
    same(added.groups, [{ number: 5, start: '2026-03-28T10:35', capacity: 6, exercise: 'Grov', twoPulses: false },
      { number: 6, start: '2026-03-28T10:50', capacity: 6, exercise: 'Grov', twoPulses: false }]);
    same(added.lines, ['Lag 5 · 28.03.2026 kl. 10.35 · 6 plasser', 'Lag 6 · 28.03.2026 kl. 10.50 · 6 plasser']);
    for (const [count, interval] of [[0, 15], [101, 15], [1, 0], [1, 1441], [1.5, 15]]) {
      assert.equal(rules.proposeAppended(existing, count, interval).error, rules.texts.addedInvalid, `${count}/${interval}`);
    }
    assert.equal(rules.proposeAppended([{ number: 1, start: 'feil' }], 1, 10).error, rules.texts.unreadable);
    same([rules.appendedMessage(1), rules.appendedMessage(3)], ['1 nytt startlag er lagt til.', '3 nye startlag er lagt til.']);
  });

  test('new times of the waiting groups', () => {
    const groups = (minutesApart, sentFirst = false) => [0, 1, 2].map((index) => ({
      number: index + 1, start: rules.addMinutes('2026-03-28T10:00', index * minutesApart), capacity: 4, exercise: '',
      twoPulses: false, ...(sentFirst && index === 0 && { sentAt: '2026-03-28T09:59:00.000Z' }),
    }));
    assert.equal(rules.retimeWaiting(groups(20), -25).error, rules.texts.intervalOverlap);
    const moved = rules.retimeWaiting(groups(30), -25);
    same(moved.groups.map((group) => group.start), ['2026-03-28T10:00', '2026-03-28T10:05', '2026-03-28T10:10']);
    same(moved.lines, ['Lag 1 · 28.03.2026 kl. 10.00 → 28.03.2026 kl. 10.00', 'Lag 2 · 28.03.2026 kl. 10.30 → 28.03.2026 kl. 10.05',
      'Lag 3 · 28.03.2026 kl. 11.00 → 28.03.2026 kl. 10.10']);
    // A sent first group keeps its time; the first waiting group keeps its own.
    same(rules.retimeWaiting(groups(30, true), 10).groups.map((group) => group.start),
      ['2026-03-28T10:00', '2026-03-28T10:30', '2026-03-28T11:10']);
    assert.equal(rules.retimeWaiting(groups(20, true), -25).error, rules.texts.intervalOverlap);
    assert.equal(rules.retimeWaiting(groups(30), 0), null);
    assert.equal(rules.retimeWaiting(groups(30), 7), null);
  });
});

describe('the same athlete and duplicate starts', () => {
  const cases = [
    [{ id: ' 123 ' }, { id: '123', name: 'Annen' }, true],
    [{ id: '123', name: 'Ola', club: 'K' }, { id: '124', name: 'Ola', club: 'K' }, false],
    [{ id: '123', athleteKey: 'a' }, { athleteKey: 'a' }, true],
    [{ athleteKey: 'a', name: 'Ola', club: 'K' }, { athleteKey: 'b', name: 'ola ', club: 'k' }, true],
    [{ name: '  Åse   Berg ', club: 'Oslo  PK' }, { name: 'åse berg', club: 'oslo pk' }, true],
    [{ name: 'Åse Berg', club: 'Oslo PK' }, { name: 'Åse Berg', club: 'Bergen PK' }, false],
    [{ name: '', club: 'K' }, { name: ' ', club: 'K' }, false],
  ];
  for (const [a, b, expected] of cases) {
    test(`${JSON.stringify(a)} and ${JSON.stringify(b)}`, () => {
      assert.equal(rules.sameStartAthlete(a, b), expected);
      assert.equal(rules.sameStartAthlete(b, a), expected);
    });
  }

  test('collapsing: the first stays, a finished entry and then a known record replace it', () => {
    const seat = { eventId: 'E', startGroup: 1 };
    const registrations = [
      { ...seat, registrationId: 'r1', id: '7', name: 'Ola', startPlace: 1 },
      { ...seat, registrationId: 'r2', id: '7', name: 'Ola', startPlace: 2 },
      { ...seat, registrationId: 'r3', id: '8', name: 'Kari', startPlace: 3 },
      { ...seat, registrationId: 'r4', id: '8', name: 'Kari', startPlace: 4 },
      { ...seat, registrationId: 'r5', id: '9', name: 'Per', startGroup: 2 },
      { eventId: 'E', registrationId: 'r6', id: '9', name: 'Per' },
      { eventId: 'Other', registrationId: 'r7', id: '7', name: 'Ola', startGroup: 1 },
    ];
    const results = [{ ...seat, resultId: 'x1', id: '7', name: 'Ola', startPlace: 2 }, { eventId: 'E', resultId: 'x2', id: '9' }];
    const entries = rules.startEntries(registrations, results, 'E');
    same(entries.map((entry) => [entry.record.registrationId ?? entry.record.resultId, entry.finished]),
      [['r1', false], ['r2', false], ['r3', false], ['r4', false], ['r5', false], ['r6', false], ['x1', true]]);
    assert.equal(rules.isDuplicateStart(entries[0], entries[1]), true);
    assert.equal(rules.isDuplicateStart(entries[4], entries[5]), false);
    const known = (table, id) => table === 'registrations' && id === 'r4';
    same(rules.uniqueStartEntries(entries, known).map((entry) => entry.record.registrationId ?? entry.record.resultId),
      ['x1', 'r4', 'r5', 'r6']);
    same(rules.uniqueStartEntries(entries).map((entry) => entry.record.registrationId ?? entry.record.resultId),
      ['x1', 'r3', 'r5', 'r6']);
  });
});

describe('Magnum rule, pools and places', () => {
  const entry = (exercise, place, group = 1, extra = {}) => ({ record: { eventId: 'E', exercise, startGroup: group, startPlace: place,
    name: `${exercise} ${place}`, ...extra }, finished: false });
  const onePool = { number: 1, start: '2026-03-28T10:00', capacity: 6, twoPulses: false };
  const twoPools = { number: 1, start: '2026-03-28T10:00', capacity: 6, twoPulses: true };

  test('the Magnum test and the pools', () => {
    const exercises = [['Magnum 1', true], ['MAGNUM  2', true], ['Rødpunkt Magnum 2', true], ['Magnum 12', false], ['Magnum1', false],
      ['Magnum 3', false], ['Fin', false]];
    for (const [exercise, magnum] of exercises) assert.equal(rules.isMagnumEntry({ exercise }), magnum, exercise);
    assert.equal(rules.isMagnumEntry({ exercise: 'Magnum 1', registeredExercise: 'Fin' }), false);
    same([1, 2, 3].map((place) => rules.placeLabel(place, true)), ['1 · A', '2 · B', '3 · A']);
    assert.equal(rules.placeLabel(2, false), '2');
  });

  test('places a registration may take', () => {
    const cases = [
      ['one pool, Magnum on 2 and 4: another Magnum only 6', onePool, [entry('Magnum 1', 2), entry('Magnum 2', 4)], 'Magnum 1',
        { free: [1, 3, 5, 6], allowed: [6] }],
      ['one pool: a Fin registration any free place', onePool, [entry('Magnum 1', 2), entry('Magnum 2', 4)], 'Fin',
        { free: [1, 3, 5, 6], allowed: [1, 3, 5, 6] }],
      ['two pools: Magnum beside Magnum in the other pool', twoPools, [entry('Magnum 1', 1)], 'Magnum 2',
        { free: [2, 3, 4, 5, 6], allowed: [2, 3, 4, 5, 6] }],
      ['two pools: no place for Fin', twoPools, [entry('Magnum 1', 1)], 'Fin', { free: [2, 3, 4, 5, 6], allowed: [] }],
      ['members of other groups do not count', onePool, [entry('Magnum 1', 2, 2)], 'Magnum 1',
        { free: [1, 2, 3, 4, 5, 6], allowed: [1, 2, 3, 4, 5, 6] }],
    ];
    for (const [title, group, members, exercise, expected] of cases) {
      same(rules.placeChoices(group, members, { eventId: 'E', exercise }), expected, title);
    }
    // The registration's own seat is free to it.
    const own = entry('Magnum 1', 3);
    same(rules.placeChoices(onePool, [own, entry('Magnum 2', 5)], own.record).allowed, [1, 2, 3]);
  });

  test('two members on one place count as two: the form offers no more than the group has room for', () => {
    const group = (capacity) => ({ number: 1, start: '2026-03-28T10:00', capacity, twoPulses: false });
    const fin = { eventId: 'E', exercise: 'Fin', name: 'Ny' };
    // Members seated on another PC may share a place; the table counts members, so must the form.
    const cases = [
      ['two on place 2 of four', 4, [entry('Fin', 2), entry('Grov', 2)],
        { choices: { free: [1, 3, 4], allowed: [1, 3, 4] }, label: '2 ledige', disabled: false, free: 2 }],
      ['three in a group of three, place 3 empty', 3, [entry('Fin', 2), entry('Grov', 2), entry('Fin', 1)],
        { choices: { free: [3], allowed: [] }, label: '0 ledige', disabled: true, free: 0 }],
      ['one place left, two free places', 4, [entry('Fin', 2), entry('Grov', 2), entry('Fin', 1)],
        { choices: { free: [3, 4], allowed: [3, 4] }, label: '1 ledige', disabled: false, free: 1 }],
    ];
    for (const [title, capacity, members, expected] of cases) {
      const option = rules.groupOption(group(capacity), [group(capacity)], members, fin);
      same({ choices: rules.placeChoices(group(capacity), members, fin), label: option.text.split(' · ').at(-1), disabled: option.disabled,
        free: rules.groupState(group(capacity), members).free }, expected, title);
    }
    // A member already in the group keeps its own seat in the count of room.
    const seated = entry('Fin', 3);
    same(rules.placeChoices(group(3), [entry('Fin', 1), entry('Grov', 1), seated], seated.record), { free: [2, 3], allowed: [2, 3] });
  });

  test('the Magnum issue of a group', () => {
    const cases = [
      [twoPools, [entry('Magnum 1', 1), entry('Magnum 2', 2)], ''],
      [twoPools, [entry('Magnum 1', 1), entry('Magnum 2', 3)], ''],
      [twoPools, [entry('Magnum 1', 1), entry('Fin', 4)], rules.texts.twoPoolsMagnumOnly],
      [onePool, [entry('Magnum 1', 2), entry('Magnum 2', 3)], rules.texts.magnumNeighbours],
      [onePool, [entry('Magnum 1', 2), entry('Fin', 3), entry('Magnum 2', 4)], ''],
    ];
    for (const [group, members, issue] of cases) assert.equal(rules.magnumPlacementIssue(group, members), issue, JSON.stringify(plain(members)));
  });

  test('options of the assignment form and the state of a group', () => {
    const groups = [onePool, { number: 2, start: '2026-03-28T10:00', capacity: 2, twoPulses: false },
      { ...twoPools, number: 3, start: '2026-03-28T11:00' }, { number: 4, start: '2026-03-28T12:00', capacity: 2, twoPulses: false }];
    const ola = { eventId: 'E', id: '7', name: 'Ola', exercise: 'Fin' };
    const seated = entry('Fin', 1, 1, { id: '7', name: 'Ola' });
    const members = [seated, entry('Magnum 1', 1, 4), { ...entry('Fin', 2, 4), finished: true }];
    same(groups.map((group) => plain(rules.groupOption(group, groups, members, ola))).map(({ text, disabled }) => [text, disabled]), [
      ['Lag 1 · 28.03.2026 kl. 10.00 · samtidig start', true],
      ['Lag 2 · 28.03.2026 kl. 10.00 · samtidig start', true],
      ['Lag 3 · 28.03.2026 kl. 11.00 · kun Magnum · To puljer', true],
      ['Lag 4 · 28.03.2026 kl. 12.00 · 0 ledige', true],
    ]);
    assert.equal(rules.groupOption(groups[0], groups, members, seated.record).text, 'Lag 1 · 28.03.2026 kl. 10.00 · 6 ledige');
    const magnum = { eventId: 'E', exercise: 'Magnum 2', name: 'Mia' };
    assert.equal(rules.groupOption({ number: 5, start: '2026-03-28T13:00', capacity: 2, twoPulses: false }, groups,
      [entry('Magnum 1', 1, 5)], magnum).text, 'Lag 5 · 28.03.2026 kl. 13.00 · ingen ledig Magnum-plass');
    same([rules.groupState(groups[3], members), rules.groupState(groups[0], members),
      rules.groupState({ ...groups[3], sentAt: '2026-03-28T11:59:00.000Z' }, members),
      rules.groupState({ ...groups[3], sentAt: '2026-03-28T11:59:00.000Z' }, members.slice(2))],
    [{ members: 2, free: 0, status: 'Fullt' }, { members: 1, free: 5, status: 'Åpent' }, { members: 2, free: 0, status: 'Sendt ut' },
      { members: 1, free: 1, status: 'Ferdig' }]);
  });
});

describe('print layout of start lists', () => {
  const H = (count) => Array.from({ length: count }, (_, index) => `H${index + 1}`);
  const S = (count) => Array.from({ length: count }, (_, index) => `S${index + 1}`);
  const snapshot = { holdCount: 6 };

  test('labels and fields per course', () => {
    const cases = [
      [{ courseTemplate: 'field', courseSnapshot: snapshot }, 'Fin', H(6), ['Treff', 'Skiver', 'Soner']],
      [{ courseTemplate: 'classifying-field' }, 'Fin', H(10), ['Treff', 'Skiver', 'Soner']],
      [{}, 'Fin', H(8), ['Treff', 'Skiver', 'Soner']],
      [{ courseTemplate: 'no-such-type' }, 'Fin', H(8), ['Treff', 'Skiver', 'Soner']],
      [{ courseTemplate: 't-96' }, 'Fin', S(16), ['Treff', 'Figurer', 'Inner']],
      [{ courseTemplate: 'mix-200' }, 'Fin', H(8), ['Poeng']],
      [{ courseTemplate: 'hurtig' }, 'Fin', S(12), ['Poeng']],
      [{ courseTemplate: 'nais' }, 'Fin', S(6), ['Poeng']],
      [{ courseTemplate: 'luftpistol' }, 'Luftpistol 60', S(6), ['Poeng']],
      [{ courseTemplate: 'luftpistol', courseSnapshot: { seriesVariants: [{ exercise: 'Luftpistol 60', phases: [{ series: 3 }] }] } },
        'Luftpistol 60', S(3), ['Poeng']],
      [{ courseTemplate: 'ppc' }, 'P3 · Open Match', ['Del 1–2', 'Del 3–4'], ['Poeng', 'X']],
      [{ courseTemplate: 'ppc', courseSnapshot: { programs: [{ parts: [['Eget', 10]], exercises: [{ code: 'P3', name: 'Open Match' }] }] } },
        'P3 · Open Match', ['Eget'], ['Poeng', 'X']],
      [{ courseTemplate: 'ppc' }, 'Ukjent', ['Resultat'], ['Poeng', 'X']],
    ];
    for (const [event, exercise, labels, fields] of cases) {
      same(rules.printResultFields(event, exercise), { labels, fields }, `${event.courseTemplate} ${exercise}`);
    }
  });

  test('the layout of a group: the longest member layout, "Del n" when labels differ, two grid lines above ten', () => {
    const field = { labels: H(8), fields: ['Treff', 'Skiver', 'Soner'] };
    const t96 = { labels: S(8), fields: ['Treff', 'Figurer', 'Inner'] };
    const hurtig = { labels: S(12), fields: ['Poeng'] };
    same(rules.groupPrintLayout([field, t96], hurtig), { labels: ['Del 1', 'Del 2', 'Del 3', 'Del 4', 'Del 5', 'Del 6', 'Del 7', 'Del 8'],
      fields: ['Treff', 'Skiver', 'Soner'], columns: 8 });
    same(rules.groupPrintLayout([hurtig, { labels: S(4), fields: ['Poeng'] }], field), { labels: S(12), fields: ['Poeng'], columns: 6 });
    same(rules.groupPrintLayout([], { labels: S(11), fields: ['Poeng'] }).columns, 6);
    assert.equal(rules.fieldKey(field.fields), 'Treff til venstre · Skiver til høyre · Soner under');
    assert.equal(rules.fieldKey(['Poeng', 'X']), 'Poeng / X');
  });

  test('pages of ten places, free places included', () => {
    same(rules.printPages(4, [1, 6]), [[1, 2, 3, 4, 5, 6]]);
    same(rules.printPages(23, [2]).map((page) => page.length), [10, 10, 3]);
    same(rules.printPages(20, []).map((page) => [page[0], page.at(-1)]), [[1, 10], [11, 20]]);
    same(rules.printPages(0, []), [[]]);
  });

  test('the heading of a printed group', () => {
    same(rules.printHeading({ id: '77', internalName: 'Intern', place: 'Løvenskiold' },
      { number: 3, start: '2026-03-28T10:30', exercise: '', twoPulses: true }, 'Stevnenummer 77'),
    { title: 'Intern · Startlag 3', details: '28.03.2026 kl. 10.30 · Stevnenummer 77 · Løvenskiold · Pulje A først, deretter B' });
    assert.equal(rules.printHeading({ id: '78' }, { number: 1, start: '2026-03-28T10:30', exercise: 'Grov' }, 'Stevnenummer 78').title, '78 · Startlag 1');
  });
});
