// The page's change computation (outputs/local-state-changes.js), loaded through the page
// scripts' loader: row keys, incremental table changes with the display order,
// settings and PC-sync fields, reuse of PC-sync entries, and the changes against a baseline
// kept up to date in place, checked against snapshot and diff.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageScripts } from './page-scripts.mjs';
import { randomSource } from './persistence-support.mjs';

const loadChanges = () => loadPageScripts(['outputs/local-state-changes.js'], ['stevneLocalStateChanges']).stevneLocalStateChanges;

const { snapshot, diff, changesSince, stateHold, statePrints, indexOfPrints, replyPrints, loadedState } = loadChanges();

// Values from the script's own context compared as plain JSON.
const plain = (value) => JSON.parse(JSON.stringify(value));

function state(parts = {}) {
  return {
    athletes: [], events: [], registrations: [], drafts: [], results: [],
    settings: { activeEventId: '' },
    ...parts,
  };
}

const ev = (id, extra = {}) => ({ id, internalName: `Stevne ${id}`, ...extra });

describe('diff between two snapshots', () => {
  const cases = [
    {
      name: 'no change sends no rows and no settings',
      before: state({ events: [ev('1'), ev('2')] }),
      after: state({ events: [ev('1'), ev('2')] }),
      changes: { rows: [] },
    },
    {
      name: 'moving one event to the front sends only the full order',
      before: state({ events: [ev('1'), ev('2'), ev('3')] }),
      after: state({ events: [ev('3'), ev('1'), ev('2')] }),
      changes: { rows: [{ table: 'events', upserts: [], deletes: [], order: ['3', '1', '2'] }] },
    },
    {
      name: 'appending an event sends one upsert without order',
      before: state({ events: [ev('1')] }),
      after: state({ events: [ev('1'), ev('2')] }),
      changes: { rows: [{ table: 'events', upserts: [ev('2')], deletes: [] }] },
    },
    {
      name: 'deleting an event sends its key without order',
      before: state({ events: [ev('1'), ev('2'), ev('3')] }),
      after: state({ events: [ev('1'), ev('3')] }),
      changes: { rows: [{ table: 'events', upserts: [], deletes: ['2'] }] },
    },
    {
      name: 'a changed member order inside a record counts as a change',
      before: state({ events: [{ id: '1', a: 1, b: 2 }] }),
      after: state({ events: [{ id: '1', b: 2, a: 1 }] }),
      changes: { rows: [{ table: 'events', upserts: [{ id: '1', b: 2, a: 1 }], deletes: [] }] },
    },
    {
      name: 'a new record placed before the old ones is sent with the order',
      before: state({ drafts: [{ draftId: 'a' }] }),
      after: state({ drafts: [{ draftId: 'b' }, { draftId: 'a' }] }),
      changes: { rows: [{ table: 'drafts', upserts: [{ draftId: 'b' }], deletes: [], order: ['b', 'a'] }] },
    },
    {
      name: 'tables come in the fixed order athletes, events, registrations, drafts, results',
      before: state(),
      after: state({
        results: [{ resultId: 'r' }], athletes: [{ localKey: 'nsf:1' }], registrations: [{ registrationId: 'p' }],
      }),
      changes: {
        rows: [
          { table: 'athletes', upserts: [{ localKey: 'nsf:1' }], deletes: [] },
          { table: 'registrations', upserts: [{ registrationId: 'p' }], deletes: [] },
          { table: 'results', upserts: [{ resultId: 'r' }], deletes: [] },
        ],
      },
    },
    {
      name: 'settings: changed and new keys are set, missing keys deleted',
      before: state({ settings: { activeEventId: '1', eventCount: 3, legacy: true } }),
      after: state({ settings: { activeEventId: '2', eventCount: 3, teams: [] } }),
      changes: { rows: [], settings: { set: { activeEventId: '2', teams: [] }, deletes: ['legacy'] } },
    },
    {
      name: 'pcSync with the same workspace: a member change travels in sync.fields',
      before: state({ settings: { pcSync: { workspace: 'w', role: 'a', baseline: { x: 1 } } } }),
      after: state({ settings: { pcSync: { workspace: 'w', role: 'b', baseline: { x: 1 } } } }),
      changes: { rows: [], sync: { fields: { set: { role: 'b' }, deletes: [] }, baseline: { set: {}, deletes: [] } } },
    },
    {
      name: 'pcSync with the same workspace: a baseline change travels in sync.baseline',
      before: state({ settings: { pcSync: { workspace: 'w', baseline: { x: 1, y: 2 } } } }),
      after: state({ settings: { pcSync: { workspace: 'w', baseline: { x: 5 } } } }),
      changes: { rows: [], sync: { fields: { set: {}, deletes: [] }, baseline: { set: { x: 5 }, deletes: ['y'] } } },
    },
    {
      name: 'switching PC sync off sends pcSync set to null in settings',
      before: state({ settings: { pcSync: { workspace: 'w', role: 'a' } } }),
      after: state({ settings: { pcSync: null } }),
      changes: { rows: [], settings: { set: { pcSync: null }, deletes: [] } },
    },
    {
      name: 'pcSync missing altogether is deleted',
      before: state({ settings: { pcSync: { workspace: 'w' } } }),
      after: state({ settings: {} }),
      changes: { rows: [], settings: { set: {}, deletes: ['pcSync'] } },
    },
    {
      name: 'setting PC sync up sends the whole value in settings',
      before: state({ settings: { pcSync: null } }),
      after: state({ settings: { pcSync: { workspace: 'w', role: 'a' } } }),
      changes: { rows: [], settings: { set: { pcSync: { workspace: 'w', role: 'a' } }, deletes: [] } },
    },
    {
      name: 'another workspace sends the whole value in settings',
      before: state({ settings: { pcSync: { workspace: 'w1', role: 'a' } } }),
      after: state({ settings: { pcSync: { workspace: 'w2', role: 'a' } } }),
      changes: { rows: [], settings: { set: { pcSync: { workspace: 'w2', role: 'a' } }, deletes: [] } },
    },
    {
      name: 'null and missing pcSync count alike',
      before: state({ settings: { pcSync: null } }),
      after: state({ settings: {} }),
      changes: { rows: [] },
    },
  ];
  for (const { name, before, after, changes } of cases) {
    test(name, () => {
      assert.deepEqual(plain(diff(snapshot(before), snapshot(after))), changes);
    });
  }

  test('the diff of a load followed by its own deletes and upserts has no order', () => {
    // natural order = kept keys in the old order, then the new ones in the new order
    const before = snapshot(state({ results: [{ resultId: 'a' }, { resultId: 'b' }, { resultId: 'c' }] }));
    const after = snapshot(state({ results: [{ resultId: 'a' }, { resultId: 'c' }, { resultId: 'd' }, { resultId: 'e' }] }));
    assert.deepEqual(plain(diff(before, after)), {
      rows: [{ table: 'results', upserts: [{ resultId: 'd' }, { resultId: 'e' }], deletes: ['b'] }],
    });
  });
});

describe('snapshot', () => {
  test('refuses a missing, empty, non-text or repeated row key, naming the table', () => {
    const cases = [
      ['athletes', [{ firstName: 'Åse' }]],
      ['events', [ev('1'), ev('1')]],
      ['registrations', [{ registrationId: '' }]],
      ['drafts', [{ draftId: 7 }]],
      ['results', [null]],
    ];
    for (const [table, list] of cases) {
      assert.throws(() => snapshot(state({ [table]: list })), { message: `Ugyldig eller gjentatt lokal ID i ${table}.` },
        table);
    }
  });

  test('keeps what each record held when it was made, so later changes of the live objects do not reach it', () => {
    const record = ev('1');
    const before = snapshot(state({ events: [record] }));
    record.place = 'Moss';
    const changes = diff(before, snapshot(state({ events: [record] })));
    assert.deepEqual(plain(changes.rows), [{ table: 'events', upserts: [{ ...ev('1'), place: 'Moss' }], deletes: [] }]);
  });

  test('reuses PC-sync entries of unchanged records and keeps the entries map itself when nothing changed', () => {
    const asked = [];
    const model = {
      entryFor(table, record) {
        asked.push(`${table}:${JSON.stringify(record)}`);
        return { key: `${table}/${record.id ?? record.resultId}` };
      },
      keyOf: (entry) => entry.key,
    };
    const first = snapshot(state({ events: [ev('1'), ev('2')] }), null, model);
    assert.equal(asked.length, 2);
    assert.deepEqual([...first.entries.keys()], ['events/1', 'events/2']);

    const same = snapshot(state({ events: [ev('1'), ev('2')] }), first, model);
    assert.equal(asked.length, 2, 'unchanged records are not asked for again');
    assert.equal(same.entries, first.entries, 'the very same map when no entry changed');

    const changed = snapshot(state({ events: [ev('1'), ev('2', { place: 'Moss' })] }), same, model);
    assert.equal(asked.length, 3);
    assert.notEqual(changed.entries, same.entries);
    assert.equal(changed.entries.get('events/1'), first.entries.get('events/1'));

    const otherModel = { ...model };
    snapshot(state({ events: [ev('1'), ev('2')] }), first, otherModel);
    assert.equal(asked.length, 5, 'entries made with another model are not reused');
  });

  test('splits pcSync and its baseline from the other settings', () => {
    const index = snapshot(state({ settings: { activeEventId: 'x', pcSync: { workspace: 'w', baseline: { b: [1] } } } }));
    assert.deepEqual([...index.settings.keys()], ['activeEventId']);
    assert.deepEqual([...index.syncFields.keys()], ['workspace']);
    assert.deepEqual([...index.baseline.keys()], ['b']);
  });

  // The index keeps a fingerprint of each record's and setting's text, not the text: contents
  // that differ by the least a user can change must still differ, and equal ones must not.
  test('tells records and settings apart that differ by one character, a swap or the order of their members', () => {
    const result = (fields) => ({ resultId: 'r1', athleteKey: 'nsf:100001', ...fields });
    const cases = [
      ['one shot one point lower', result({ series: [[10, 9, 9, 8, 10]] }), result({ series: [[10, 9, 9, 7, 10]] })],
      ['two shots swapped', result({ series: [[10, 9]] }), result({ series: [[9, 10]] })],
      ['two members swapped', result({ total: 48, inner: 2 }), result({ total: 2, inner: 48 })],
      ['members in another order', result({ total: 48, inner: 2 }), { resultId: 'r1', athleteKey: 'nsf:100001', inner: 2, total: 48 }],
      ['a number against its text', result({ total: 48 }), result({ total: '48' })],
      ['a letter of a name', result({ name: 'Øvrebø' }), result({ name: 'Øvrebo' })],
      ['a blank added', result({ name: 'Ola' }), result({ name: 'Ola ' })],
      ['a member added with null', result({}), result({ note: null })],
    ];
    for (const [name, first, second] of cases) {
      const rows = plain(diff(snapshot(state({ results: [first] })), snapshot(state({ results: [second] }))).rows);
      assert.deepEqual(rows, [{ table: 'results', upserts: [plain(second)], deletes: [] }], name);
      const setting = plain(diff(snapshot(state({ settings: { teams: [first] } })), snapshot(state({ settings: { teams: [second] } }))));
      assert.deepEqual(setting, { rows: [], settings: { set: { teams: [plain(second)] }, deletes: [] } }, `${name} (setting)`);
      assert.deepEqual(plain(diff(snapshot(state({ results: [first] })), snapshot(state({ results: [plain(first)] })))),
        { rows: [] }, `${name}: an equal copy`);
    }
  });
});

test('in a page the object is published on window', () => {
  assert.deepEqual(Object.keys(loadChanges()).sort(),
    ['changesSince', 'diff', 'indexOfPrints', 'loadedState', 'lookSince', 'replyPrints', 'snapshot', 'stateHold', 'statePrints']);
});

describe('an index made from fingerprints made elsewhere', () => {
  const loaded = () => state({
    athletes: [{ localKey: 'nsf:1', firstName: 'Åse' }],
    events: [ev('1'), ev('2', { place: 'Mål' })],
    results: [{ resultId: 'r1', eventId: '1', series: [10, -0, 1e21] }],
    settings: { activeEventId: '1', teams: [{ name: 'Lag' }], pcSync: { workspace: 'w', peer: 'p', baseline: { a: 1 } } },
  });

  test('is the index snapshot makes of the same state, and its changes are the same', () => {
    const source = loaded();
    const made = indexOfPrints(stateHold(source), statePrints(loaded()));
    const own = snapshot(source, null, null);
    assert.deepEqual(made, own);
    source.events[1].place = 'Moss';
    source.settings.teams = [];
    const later = snapshot(source, null, null);
    assert.deepEqual(plain(diff(made, later)), plain(diff(own, later)));
  });

  test('is refused when the fingerprints are of another state', async (t) => {
    const cases = {
      'a key changed': (other) => { other.events[0].id = '9'; },
      'a record more': (other) => { other.results.push({ resultId: 'r2' }); },
      'a record fewer': (other) => { other.athletes.pop(); },
      'two records swapped': (other) => { other.events.reverse(); },
      'a setting more': (other) => { other.settings.extra = 1; },
      'a setting fewer': (other) => { delete other.settings.teams; },
      'a sync member more': (other) => { other.settings.pcSync.more = 1; },
      'a sync baseline member fewer': (other) => { delete other.settings.pcSync.baseline.a; },
    };
    for (const [name, change] of Object.entries(cases)) {
      await t.test(name, () => {
        const other = loaded();
        change(other);
        assert.equal(indexOfPrints(stateHold(loaded()), statePrints(other)), null);
      });
    }
  });

  test('the hold checks the keys as snapshot does', () => {
    for (const events of [[ev('1'), ev('1')], [{ internalName: 'uten id' }], [null]]) {
      assert.throws(() => snapshot(state({ events }), null, null), /Ugyldig eller gjentatt lokal ID i events/);
      assert.throws(() => stateHold(state({ events })), /Ugyldig eller gjentatt lokal ID i events/);
    }
  });
});

describe('the fingerprints of a reply read from its text', () => {
  // What statePrints makes of the reply's value once the whole text is parsed: what the text
  // reader must answer without parsing it.
  const parsedPrints = (text) => {
    const message = JSON.parse(text);
    return plain(statePrints(loadedState(message && message.ok ? message.value : null)));
  };
  const readPrints = (text) => plain(replyPrints(text));
  const reply = (value) => `{"pageId":"p","kind":"reply","id":3,"ok":true,"value":${value}}`;

  // Values whose text is not what JSON.stringify writes of them, beside some that are: each
  // stands in a record, in a setting, in the sync meta and in its baseline.
  const values = [
    '1e21', '1E21', '-0', '0', '-5', '0.1', '1.0', '1.50', '1e-7', '5e-324', '1e400', '-1e400', '100',
    '123456789012345', '1234567890123456', '9007199254740993', '123456789012345678901234567890',
    '"æøå ÆØÅ"', '"😀 mål"', '"\udc00 alene"', '"\\ud83d\\ude00"', '"\\udc00"', '"\\u0041"', '"\\u001f"', '"\\u2028"', '"a\\/b"',
    '"\\"\\\\\\b\\f\\n\\r\\t"', '""', 'null', 'true', 'false', '[]', '{}', ' [ 1 , 2 ] ', '[1,\n2]',
    '{"b":1,"a":2}', '{"a":1,"a":2}', '{"a":{"x":1},"b":{"x":1,"x":2}}', '{"__proto__":{"x":1}}',
    '{"2":1,"1":2}', '{"x":1,"0":2}', '{"01":1}', '{"a\\"b":1,"a\\\\b":2}', '{"\\u0061":1,"a":2}',
    '[1,[2,[3,{"d":{"e":[-0,1e21]}}]]]', '"12"', '12',
  ];

  test('each value, wherever it stands, is printed as the parsed reply prints it', () => {
    for (const value of values) {
      const text = reply(`{"events":[{"id":"e1","v":${value}},{"id":"e2","w":1}],"results":[{"v":${value},"resultId":"r1"}],`
        + `"settings":{"v":${value},"pcSync":{"workspace":"w","v":${value},"baseline":{"v":${value},"b":2}},"z":3}}`);
      assert.deepEqual(readPrints(text), parsedPrints(text), value);
    }
  });

  test('records of the same members in other orders and sets, the key where it stands', () => {
    const random = randomSource(41);
    for (let round = 0; round < 40; round += 1) {
      const record = (key) => {
        const members = [`"id":"${key}"`];
        for (let member = 0; member < random.below(6); member += 1) {
          members.push(`"m${random.below(5)}":${values[random.below(values.length)]}`);
        }
        for (let at = members.length - 1; at > 0; at -= 1) {
          const other = random.below(at + 1);
          [members[at], members[other]] = [members[other], members[at]];
        }
        return `{${members.join(',')}}`;
      };
      const text = reply(`{"events":[${Array.from({ length: 12 }, (_, at) => record(`e${at}-ø`)).join(',')}]}`);
      assert.deepEqual(readPrints(text), parsedPrints(text), `round ${round}`);
    }
  });

  test('replies of other shapes', () => {
    const cases = {
      'a failed reply': '{"pageId":"p","kind":"reply","id":3,"ok":false,"error":"nei","value":{"events":[{"id":"e"}]}}',
      'ok given twice, the last false': '{"ok":true,"ok":false,"value":{"events":[{"id":"e"}]}}',
      'the value given twice': '{"ok":true,"value":{"events":[{"id":"a"}]},"value":{"events":[{"id":"b"}]}}',
      'a value that is no object': '{"ok":true,"value":[{"events":[]}]}',
      'no value': '{"ok":true}',
      'a message that is no object': '[1,2]',
      'blanks between every part': '{ "ok" : true ,\n "value" : { "events" : [ { "id" : "e1" , "a" : 1 } , { "id":"e2"} ] ,\t"settings" : { "pcSync" : { "baseline" : { } } } } }',
      'a table that is no list': reply('{"events":{"id":"e"},"results":"r","drafts":[{"draftId":"d"}]}'),
      'a table given twice': reply('{"events":[{"id":"a"}],"events":[{"id":"b"},{"id":"c"}]}'),
      'items that are no records or have no text key': reply('{"events":[5,null,"x",[{"id":"a"}],{"id":7},{"id":"a\\u00e5"},{"name":"x"},{"id":"a","id":"b"}]}'),
      'settings that are no object': reply('{"events":[],"settings":[1,2]}'),
      'settings with a name twice': reply('{"settings":{"a":1,"pcSync":{"workspace":"w"},"a":2}}'),
      'settings with an index name': reply('{"settings":{"b":1,"7":2,"pcSync":{"baseline":{"x":1}}}}'),
      'sync meta with a name twice': reply('{"settings":{"pcSync":{"baseline":{"x":1},"w":1,"baseline":{"y":2}}}}'),
      'sync meta that is no object': reply('{"settings":{"pcSync":"w","a":1}}'),
      'a baseline with an index name': reply('{"settings":{"pcSync":{"baseline":{"1":1,"b":2}}}}'),
      'empty tables and settings': reply('{"athletes":[],"events":[],"registrations":[],"drafts":[],"results":[],"settings":{}}'),
    };
    for (const [name, text] of Object.entries(cases)) assert.deepEqual(readPrints(text), parsedPrints(text), name);
  });

  test('a text that is not JSON is refused', () => {
    for (const text of ['{"not json', '{"ok":true,"value":{"events":[{"id":"e"]}}', '', '{"ok":tru}']) {
      assert.throws(() => replyPrints(text), `${JSON.stringify(text)}`);
    }
  });
});

const tableKeys = { athletes: 'localKey', events: 'id', registrations: 'registrationId', drafts: 'draftId', results: 'resultId' };

// Edits as features make them; each names the records it changed in place (`marked`), while
// added, removed, replaced and moved records are found without being named.
const edits = {
  changeInPlace(live, random, marked, counter) {
    const list = live[pick(random)];
    if (!list.length) return;
    const record = list[random.below(list.length)];
    record.value = counter;
    if (random.chance(0.3)) record.nested = { series: [counter, counter + 1] };
    marked.add(record);
  },
  replace(live, random, marked, counter) {
    const list = live[pick(random)];
    if (!list.length) return;
    const at = random.below(list.length);
    list[at] = random.chance(0.5) ? { ...list[at] } : { ...list[at], value: counter };
  },
  add(live, random, marked, counter) {
    const table = pick(random);
    live[table].splice(random.below(live[table].length + 1), 0, { [tableKeys[table]]: `n${counter}`, value: counter });
  },
  remove(live, random) {
    const list = live[pick(random)];
    if (list.length) list.splice(random.below(list.length), 1);
  },
  move(live, random) {
    const list = live[pick(random)];
    if (list.length < 2) return;
    const [record] = list.splice(random.below(list.length), 1);
    list.splice(random.below(list.length + 1), 0, record);
  },
  removeAndAddBackSameKey(live, random, marked, counter) {
    const list = live[pick(random)];
    if (!list.length) return;
    const [record] = list.splice(random.below(list.length), 1);
    list.push({ ...record, value: counter });
  },
  renameInPlace(live, random, marked, counter) {
    const table = pick(random);
    const list = live[table];
    if (!list.length) return;
    const record = list[random.below(list.length)];
    record[tableKeys[table]] = `k${counter}`;
    marked.add(record);
  },
  removeNamed(live, random, marked) {
    const list = live[pick(random)];
    if (list.length) marked.add(list.splice(random.below(list.length), 1)[0]);
  },
  addNamed(live, random, marked, counter) {
    const table = pick(random);
    const record = { [tableKeys[table]]: `m${counter}`, value: counter };
    if (random.chance(0.5)) live[table].push(record);
    else live[table].splice(random.below(live[table].length + 1), 0, record);
    marked.add(record);
  },
  settingInPlace(live, random, marked, counter) {
    if (!live.settings.clubProfile) live.settings.clubProfile = { name: '' };
    live.settings.clubProfile.name = `Klubb ${counter}`;
    marked.add(live.settings.clubProfile);
  },
  setting(live, random, marked, counter) {
    if (random.chance(0.5)) live.settings.activeEventId = `e${counter % 3}`;
    else if (random.chance(0.5)) delete live.settings.teams;
    else live.settings.teams = [counter];
  },
  nothing() {},
};
const pick = (random) => Object.keys(tableKeys)[random.below(5)];

function liveState() {
  const live = state();
  for (const [table, key] of Object.entries(tableKeys)) {
    for (let i = 0; i < 6; i += 1) live[table].push({ [key]: `${table}-${i}`, value: i });
  }
  return live;
}

describe('changes against a baseline kept in place', () => {
  // Each seed runs twice: from indexes that keep fingerprints, and from indexes that keep the
  // records' texts until a look finds them unchanged (as the start-up load's index does).
  test('send exactly what snapshot and diff send, over random edits, failed writes included', () => {
    for (const [seed, texts] of [[1, false], [2, false], [3, false], [1, true], [2, true], [3, true]]) {
      const random = randomSource(seed);
      const live = liveState();
      const baseline = snapshot(live, null, null, { texts });
      let checked = snapshot(live, null, null, { texts });
      let marked = new Set();
      let serial = 0;
      for (let step = 0; step < 300; step += 1) {
        const names = Object.keys(edits);
        for (let count = 1 + random.below(3); count > 0; count -= 1) {
          serial += 1;
          edits[names[random.below(names.length)]](live, random, marked, serial);
        }
        const fullCheck = random.chance(0.1);
        const expected = snapshot(live);
        const pending = changesSince(baseline, live, fullCheck ? null : marked);
        assert.deepEqual(plain(pending.changes), plain(diff(checked, expected)), `seed ${seed}${texts ? ' with texts' : ''}, step ${step}`);
        assert.equal(pending.changesJson(), JSON.stringify(pending.changes), `the text of seed ${seed}, step ${step}`);
        if (random.chance(0.15)) continue; // the write failed: the baseline and the marks stay
        pending.commit();
        checked = expected;
        marked = new Set();
      }
      const last = changesSince(baseline, live, null);
      assert.deepEqual(plain(last.changes), plain(diff(checked, snapshot(live))), `seed ${seed}, last write`);
      last.commit();
      assert.deepEqual(plain(changesSince(baseline, live, null).changes), { rows: [] }, 'the baseline is the state');
    }
  });

  test('the text of the changes is what JSON.stringify writes of them, settings serialized for the look included', () => {
    // Texts that JSON writes with escapes, and values JSON leaves out or writes as null.
    const awkward = ['"sitat" og \\ skråstrek', 'linje\nny', 'ø og \u2028', 'halv \ud83c', '🎯'];
    const cases = [
      { name: 'a large list named and changed, another setting set and one deleted',
        edit(live, marked) {
          live.settings.importedAthletes.push({ localKey: 'nsf:9', lastName: awkward[0] });
          marked.add(live.settings.importedAthletes);
          live.settings.clubProfile = { name: awkward[1], missing: undefined, gone() {} };
          delete live.settings.teams;
        } },
      { name: 'settings named but unchanged beside a changed record', edit(live, marked) {
        marked.add(live.settings.importedAthletes);
        live.athletes[0].lastName = awkward[2];
        marked.add(live.athletes[0]);
      } },
      { name: 'every awkward text in a setting changed in place', edit(live, marked) {
        live.settings.importedAthletes[0].notes = [...awkward, null, undefined, Number.NaN];
        marked.add(live.settings.importedAthletes);
      } },
      { name: 'rows only', edit(live) { live.events.push(ev('ny', { place: awkward[3] })); } },
      { name: 'a setting given the value undefined is deleted', edit(live) { live.settings.teams = undefined; } },
    ];
    for (const { name, edit } of cases) {
      const live = state({
        athletes: [{ localKey: 'nsf:1', lastName: 'Nordmann' }],
        settings: { activeEventId: '', teams: [1], importedAthletes: [{ localKey: 'nsf:1', lastName: 'Nordmann' }] },
      });
      const baseline = snapshot(live, null, null);
      changesSince(baseline, live, null).commit();
      const marked = new Set();
      edit(live, marked);
      const pending = changesSince(baseline, live, marked);
      assert.equal(pending.changesJson(), JSON.stringify(pending.changes), name);
    }
  });

  test('a record or setting changed in place and not named is found only by a full check', () => {
    const record = ev('1');
    const profile = { name: 'Moss PK' };
    const live = state({ events: [record], settings: { activeEventId: '', clubProfile: profile } });
    const baseline = snapshot(live);
    record.place = 'Moss';
    profile.name = 'Moss pistolklubb';
    assert.deepEqual(plain(changesSince(baseline, live, new Set()).changes), { rows: [] });
    assert.deepEqual(plain(changesSince(baseline, live, null).changes), {
      rows: [{ table: 'events', upserts: [{ ...ev('1'), place: 'Moss' }], deletes: [] }],
      settings: { set: { clubProfile: { name: 'Moss pistolklubb' } }, deletes: [] },
    });
  });

  test('refuses missing and repeated row keys as snapshot does, leaving the baseline alone', () => {
    const cases = [
      ['a record without its key', (list) => list.push({ internalName: 'Uten ID' })],
      ['the same record twice', (list) => list.push(list[0])],
      ['a new record with a held key', (list) => list.push(ev('1'))],
      ['two new records with one key', (list) => list.push(ev('9'), ev('9'))],
    ];
    for (const [name, edit] of cases) {
      const live = state({ events: [ev('1'), ev('2')] });
      const baseline = snapshot(live);
      edit(live.events);
      assert.throws(() => snapshot(live), { message: 'Ugyldig eller gjentatt lokal ID i events.' }, name);
      assert.throws(() => changesSince(baseline, live, new Set()), { message: 'Ugyldig eller gjentatt lokal ID i events.' },
        name);
      assert.deepEqual([...baseline.rows.events.keys()], ['1', '2'], name);
    }
  });

  test('keeps apart and in order records keyed by texts an object treats specially', () => {
    const keys = ['10', '__proto__', '2', 'constructor', '0', '01', 'hasOwnProperty'];
    const live = state({ events: keys.map((key) => ev(key)) });
    const baseline = snapshot(live);
    assert.deepEqual([...baseline.rows.events.keys()], keys);
    const steps = [
      {
        name: 'one dropped, one moved to the front, a dropped key back with other content',
        events: [ev('2'), ev('10'), ev('constructor'), ev('01'), ev('hasOwnProperty'), ev('__proto__', { place: 'Moss' })],
        changes: { rows: [{ table: 'events', upserts: [ev('__proto__', { place: 'Moss' })], deletes: ['0'],
          order: ['2', '10', 'constructor', '01', 'hasOwnProperty', '__proto__'] }] },
      },
      {
        name: 'a key removed and put back last, unchanged',
        events: [ev('10'), ev('constructor'), ev('01'), ev('hasOwnProperty'), ev('__proto__', { place: 'Moss' }), ev('2')],
        changes: { rows: [{ table: 'events', upserts: [], deletes: [],
          order: ['10', 'constructor', '01', 'hasOwnProperty', '__proto__', '2'] }] },
      },
      {
        name: 'the last one dropped',
        events: [ev('10'), ev('constructor'), ev('01'), ev('hasOwnProperty'), ev('__proto__', { place: 'Moss' })],
        changes: { rows: [{ table: 'events', upserts: [], deletes: ['2'] }] },
      },
      {
        name: 'the dropped key back at the end, and a new one',
        events: [ev('10'), ev('constructor'), ev('01'), ev('hasOwnProperty'), ev('__proto__', { place: 'Moss' }), ev('2'), ev('7')],
        changes: { rows: [{ table: 'events', upserts: [ev('2'), ev('7')], deletes: [] }] },
      },
    ];
    for (const step of steps) {
      const before = snapshot(live);
      live.events = step.events;
      const expected = step.changes;
      const pending = changesSince(baseline, live, new Set());
      assert.deepEqual(plain(pending.changes), expected, step.name);
      assert.deepEqual(plain(diff(before, snapshot(live))), expected, `${step.name}, by snapshot and diff`);
      pending.commit();
      assert.equal(baseline.rows.events.size, live.events.length, step.name);
    }
    // Looked at in order only now, after every step: a look in order tidies up what the steps left.
    assert.deepEqual([...baseline.rows.events.keys()], live.events.map((event) => event.id));
    assert.deepEqual(plain(changesSince(baseline, live, null).changes), { rows: [] }, 'the baseline is the state');
    assert.equal(baseline.rows.events.get('toString'), undefined);
    assert.equal(baseline.rows.events.has('__proto__'), true);
  });

  test('is not used with a baseline made with a PC-sync model', () => {
    const model = { entryFor: () => null, keyOf: () => '' };
    assert.throws(() => changesSince(snapshot(state(), null, model), state(), null));
  });
});
