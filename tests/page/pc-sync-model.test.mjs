// The PC-sync model under node: entries and their canonical text, the push order and held
// registration deletions, the merge of shared records in each of its situations, push answers,
// the preview counts, replacing records in a collection, and shared records that are not
// usable (an unknown kind, data filed under another id), which must neither stop the merge nor
// reach the collections.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageScripts } from './page-scripts.mjs';

const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
const same = (actual, expected, message) => assert.deepEqual(plain(actual), expected, message);

function loadModel() {
  const warnings = [];
  const quiet = { ...console, warn: (...parts) => warnings.push(parts.join(' ')) };
  const { stevnePcSyncModel } = loadPageScripts(['outputs/pc-sync-model.js'], ['stevnePcSyncModel'],
    { globals: { console: quiet } });
  return { model: stevnePcSyncModel, warnings };
}
const { model, warnings } = loadModel();

const text = (record) => model.canonicalJson(record);
const shared = (kind, id, record, revision, extra = {}) =>
  ({ kind, id, data: record === null ? null : text(record), revision, ...extra });
const metaWith = (baselineRecords = [], members = {}) => {
  const meta = model.create('klubb-1');
  for (const record of baselineRecords) meta.baseline[model.keyOf(record)] = record;
  return Object.assign(meta, members);
};
const entriesOf = (state) => model.collect(state);

describe('entries', () => {
  const cases = [
    ['a local test athlete gives nothing', 'athletes', { localKey: 'local:x', localTest: true }, undefined],
    ['an ordinary athlete', 'athletes', { localKey: 'nsf:12', firstName: 'Kari' },
      { kind: 'athletes', id: 'nsf:12', data: '{"firstName":"Kari","localKey":"nsf:12"}' }],
    ['an event leaves out its per-PC members', 'events',
      { id: 7, name: 'Vårstevne', livePublication: { on: true }, tabletRegistration: { open: true } },
      { kind: 'events', id: '7', data: '{"id":7,"name":"Vårstevne"}' }],
    ['keys sorted in every object, arrays in their order', 'results',
      { resultId: 'r1', b: 1, a: { d: 1, c: 2 }, list: [{ z: 1, y: 2 }, 3] },
      { kind: 'results', id: 'r1', data: '{"a":{"c":2,"d":1},"b":1,"list":[{"y":2,"z":1},3],"resultId":"r1"}' }],
    ['drafts are not synced', 'drafts', { draftId: 'd1' }, undefined],
    ['a record without its id key', 'registrations', { eventId: 'e1' }, undefined],
    ['a kind that is not synced', 'teams', { id: 't1' }, undefined],
  ];
  for (const [name, kind, record, expected] of cases) {
    test(name, () => same(model.entryFor(kind, record), expected));
  }

  test('the canonical text is the plain record sorted: {b:1, a:{d:1, c:2}}', () => {
    assert.equal(text({ b: 1, a: { d: 1, c: 2 } }), '{"a":{"c":2,"d":1},"b":1}');
    assert.equal(text({ 10: 'x', 9: 'y', a: undefined, n: null }), '{"10":"x","9":"y","n":null}');
    assert.equal(text([undefined, 'æøå"']), '[null,"æøå\\""]');
  });

  test('keyOf takes entries and shared records alike, the id as text', () => {
    assert.equal(model.keyOf(model.entryFor('events', { id: 7 })), '["events","7"]');
    assert.equal(model.keyOf({ kind: 'events', id: 7, data: null, revision: 3 }), '["events","7"]');
  });

  test('collect walks athletes, events, registrations, results in collection order', () => {
    const entries = entriesOf({
      results: [{ resultId: 'r1' }],
      registrations: [{ registrationId: 'g2' }, { registrationId: 'g1' }],
      drafts: [{ draftId: 'd1' }],
      events: [{ id: 'e1', tabletRegistration: { open: true } }],
      athletes: [{ localKey: 'a1', localTest: true }, { localKey: 'a2' }],
    });
    same([...entries.keys()], ['["athletes","a2"]', '["events","e1"]', '["registrations","g2"]',
      '["registrations","g1"]', '["results","r1"]']);
  });

  test('a change of tabletRegistration alone is no pending change', () => {
    const event = { id: 'e1', name: 'Stevne' };
    const meta = metaWith([shared('events', 'e1', event, 4)]);
    const entries = entriesOf({ events: [{ ...event, tabletRegistration: { open: true }, livePublication: 1 }] });
    same(model.pending(meta, entries), []);
  });
});

describe('create', () => {
  test('a new meta with its members in order', () => {
    const meta = model.create('w1');
    assert.deepEqual(Object.keys(meta), ['workspace', 'cursor', 'baseline', 'conflicts', 'deferred', 'paused', 'lastSync']);
    same(meta, { workspace: 'w1', cursor: 0, baseline: {}, conflicts: {}, deferred: {}, paused: false, lastSync: null });
  });
});

describe('pending', () => {
  test('event upserts first, other deletions, other upserts, event deletions last; base revisions', () => {
    const meta = metaWith([
      shared('athletes', 'A1', { localKey: 'A1' }, 3),
      shared('events', 'E2', { id: 'E2' }, 5),
      shared('events', 'E1', { id: 'E1', name: 'old' }, 2),
    ]);
    const entries = entriesOf({
      events: [{ id: 'E1', name: 'new' }],
      registrations: [{ registrationId: 'R1', eventId: 'E1' }],
    });
    same(model.pending(meta, entries).map(({ kind, id, base, data }) => [kind, id, base, data === null]), [
      ['events', 'E1', 2, false], ['athletes', 'A1', 3, true], ['registrations', 'R1', 0, false], ['events', 'E2', 5, true],
    ]);
  });

  test('order within a group follows the entries, then the baseline', () => {
    const meta = metaWith([shared('athletes', 'gone1', { localKey: 'gone1' }, 1),
      shared('results', 'gone2', { resultId: 'gone2' }, 1)]);
    const entries = entriesOf({ athletes: [{ localKey: 'b' }, { localKey: 'a' }], results: [{ resultId: 'c' }] });
    same(model.pending(meta, entries).map((change) => change.id), ['gone1', 'gone2', 'b', 'a', 'c']);
  });

  test('keys with a conflict or a deferred record are not pushed; equal data is not pushed', () => {
    const meta = metaWith([shared('athletes', 'same', { localKey: 'same' }, 1)], {
      conflicts: { '["athletes","c"]': { reason: 'changed' } },
      deferred: { '["athletes","d"]': shared('athletes', 'd', { localKey: 'd', v: 2 }, 9) },
    });
    const entries = entriesOf({ athletes: [{ localKey: 'same' }, { localKey: 'c' }, { localKey: 'd' }, { localKey: 'n' }] });
    same(model.pending(meta, entries).map((change) => change.id), ['n']);
  });

  test('a registration deletion waits until its finished result is acknowledged', () => {
    const registration = { registrationId: 'R1', eventId: 'E1' };
    const result = { resultId: 'S1', registrationId: 'R1', total: 97 };
    const meta = metaWith([shared('registrations', 'R1', registration, 4)]);
    const entries = entriesOf({ results: [result] });
    same(model.pending(meta, entries).map((change) => [change.kind, change.id]), [['results', 'S1']]);

    model.acknowledge(meta, [shared('results', 'S1', result, 5)], []);
    same(model.pending(meta, entries).map((change) => [change.kind, change.id, change.data, change.base]),
      [['registrations', 'R1', null, 4]]);
  });

  test('a result of another registration does not hold a deletion back', () => {
    const meta = metaWith([shared('registrations', 'R1', { registrationId: 'R1' }, 4)]);
    const entries = entriesOf({ results: [{ resultId: 'S2', registrationId: 'R2' }] });
    same(model.pending(meta, entries).map((change) => change.id), ['R1', 'S2']);
  });
});

describe('receive', () => {
  const athlete = (version) => ({ localKey: 'A1', firstName: `Ola ${version}` });
  const key = '["athletes","A1"]';
  // Each case: the meta before, the local records, the shared records, joining, the record
  // being edited; then the operations and what the meta holds for the key.
  const cases = [
    {
      name: 'a revision not above the baseline is ignored',
      baseline: [shared('athletes', 'A1', athlete(1), 5)], local: [athlete(1)],
      records: [shared('athletes', 'A1', athlete(2), 5)],
      operations: [], baselineRevision: 5, conflict: undefined,
    },
    {
      name: 'a revision lower than a deferred record is ignored',
      baseline: [shared('athletes', 'A1', athlete(1), 2)], local: [athlete(1)],
      deferred: { [key]: shared('athletes', 'A1', athlete(3), 8) },
      records: [shared('athletes', 'A1', athlete(2), 6)],
      operations: [], baselineRevision: 2, deferredRevision: 8,
    },
    {
      name: 'a record edited here is deferred',
      baseline: [shared('athletes', 'A1', athlete(1), 2)], local: [athlete(1)], editing: 'A1',
      records: [shared('athletes', 'A1', athlete(2), 6)],
      operations: [], baselineRevision: 2, deferredRevision: 6,
    },
    {
      name: 'a record edited here but equal to the shared data is taken as agreed',
      baseline: [shared('athletes', 'A1', athlete(1), 2)], local: [athlete(2)], editing: 'A1',
      records: [shared('athletes', 'A1', athlete(2), 6)],
      operations: [], baselineRevision: 6,
    },
    {
      name: 'joining with different local data gives a "changed" conflict',
      baseline: [], local: [athlete(1)], joining: true,
      records: [shared('athletes', 'A1', athlete(2), 3)],
      operations: [], baselineRevision: 3, conflict: { reason: 'changed' },
    },
    {
      name: 'joining without the record here applies it',
      baseline: [], local: [], joining: true,
      records: [shared('athletes', 'A1', athlete(2), 3)],
      operations: ['A1'], baselineRevision: 3,
    },
    {
      name: 'local data equal to the shared data removes the conflict',
      baseline: [shared('athletes', 'A1', athlete(1), 2)], local: [athlete(2)],
      conflicts: { [key]: { reason: 'changed' } },
      records: [shared('athletes', 'A1', athlete(2), 7)],
      operations: [], baselineRevision: 7, conflict: undefined,
    },
    {
      name: 'unchanged here since the baseline: applied',
      baseline: [shared('athletes', 'A1', athlete(1), 2)], local: [athlete(1)],
      records: [shared('athletes', 'A1', athlete(2), 4)],
      operations: ['A1'], baselineRevision: 4,
    },
    {
      name: 'changed here since the baseline: a "changed" conflict',
      baseline: [shared('athletes', 'A1', athlete(1), 2)], local: [athlete(9)],
      records: [shared('athletes', 'A1', athlete(2), 4)],
      operations: [], baselineRevision: 4, conflict: { reason: 'changed' },
    },
    {
      name: 'a key that already has a conflict gets "changed"',
      baseline: [shared('athletes', 'A1', athlete(1), 2)], local: [athlete(1)],
      conflicts: { [key]: { reason: 'seat', kind: 'athletes', id: 'A1', occupant: null } },
      records: [shared('athletes', 'A1', athlete(2), 4)],
      operations: [], baselineRevision: 4, conflict: { reason: 'changed' },
    },
    {
      name: 'a shared deletion of an unchanged record is applied',
      baseline: [shared('athletes', 'A1', athlete(1), 2)], local: [athlete(1)],
      records: [shared('athletes', 'A1', null, 4)],
      operations: ['A1'], baselineRevision: 4,
    },
  ];
  for (const entry of cases) {
    test(entry.name, () => {
      const meta = metaWith(entry.baseline, {
        conflicts: { ...(entry.conflicts || {}) }, deferred: { ...(entry.deferred || {}) },
      });
      const editing = (record) => record.id === entry.editing;
      const operations = model.receive(meta, entriesOf({ athletes: entry.local }), entry.records,
        entry.joining || false, editing);
      same(operations.map((operation) => operation.id), entry.operations);
      assert.equal(meta.baseline[key] ? meta.baseline[key].revision : undefined, entry.baselineRevision);
      if ('conflict' in entry) same(meta.conflicts[key], entry.conflict);
      assert.equal(meta.deferred[key] ? meta.deferred[key].revision : undefined, entry.deferredRevision);
    });
  }

  test('a deferred record is merged later; a version saved meanwhile gives a conflict', () => {
    const meta = metaWith([shared('athletes', 'A1', athlete(1), 2)]);
    const incoming = shared('athletes', 'A1', athlete(2), 6);
    model.receive(meta, entriesOf({ athletes: [athlete(1)] }), [incoming], false, () => true);
    assert.equal(meta.deferred[key].revision, 6);

    const replay = Object.values(meta.deferred);
    const operations = model.receive(meta, entriesOf({ athletes: [athlete(5)] }), replay);
    same(operations, []);
    same(meta.conflicts[key], { reason: 'changed' });
    same(meta.deferred, {});
    assert.equal(meta.baseline[key].revision, 6);
  });

  test('the editing test is given the shared record', () => {
    const seen = [];
    model.receive(metaWith(), entriesOf({ events: [{ id: 'e1', name: 'x' }] }),
      [shared('events', 'e1', { id: 'e1', name: 'y' }, 1)], false, (record) => { seen.push(model.keyOf(record)); return false; });
    same(seen, ['["events","e1"]']);
  });
});

describe('acknowledge', () => {
  test('accepted records become the baseline and lose their conflict; conflict items are recorded', () => {
    const meta = metaWith([], { conflicts: { '["events","e1"]': { reason: 'changed' }, '["events","e2"]': { reason: 'changed' } } });
    const occupant = shared('registrations', 'g9', { registrationId: 'g9' }, 3, { writer: 'PC 2' });
    model.acknowledge(meta, [
      shared('events', 'e1', { id: 'e1' }, 11),
      { kind: 'events', id: 'e2', data: text({ id: 'e2' }) },
    ], [
      { ...shared('registrations', 'g1', { registrationId: 'g1' }, 4), reason: 'seat', occupant },
      { kind: 'results', id: 's1', data: null, reason: 'missing_event' },
    ]);
    same(meta.baseline['["events","e1"]'].revision, 11);
    assert.equal(meta.baseline['["events","e2"]'], undefined);
    same(meta.conflicts, {
      '["registrations","g1"]': { reason: 'seat', kind: 'registrations', id: 'g1', occupant },
      '["results","s1"]': { reason: 'missing_event', kind: 'results', id: 's1', occupant: null },
    });
    assert.equal(meta.baseline['["registrations","g1"]'].revision, 4);
    assert.equal(meta.baseline['["results","s1"]'], undefined);
  });
});

describe('review', () => {
  test('local, shared, matching and different over the union of keys', () => {
    const entries = entriesOf({
      athletes: [{ localKey: 'only-here' }, { localKey: 'same' }, { localKey: 'differs', v: 1 }, { localKey: 'gone-there' }],
    });
    same(model.review(entries, [
      shared('athletes', 'same', { localKey: 'same' }, 1),
      shared('athletes', 'differs', { localKey: 'differs', v: 2 }, 2),
      shared('athletes', 'gone-there', null, 3),
      shared('athletes', 'only-there', { localKey: 'only-there' }, 4),
      shared('athletes', 'deleted-nowhere', null, 5),
    ]), { local: 1, shared: 1, matching: 1, different: 2 });
  });
});

describe('replace', () => {
  test('a shared event replaces the local one in place and keeps its per-PC members', () => {
    const events = [{ id: 'e0' }, { id: 7, name: 'old', livePublication: { slug: 'x' }, tabletRegistration: { open: true } }, { id: 'e2' }];
    model.replace(events, shared('events', '7', { id: 7, name: 'new' }, 3));
    same(events, [{ id: 'e0' }, { id: 7, name: 'new', livePublication: { slug: 'x' }, tabletRegistration: { open: true } }, { id: 'e2' }]);
  });

  const cases = [
    ['null data removes the record', [{ resultId: 'a' }, { resultId: 'b' }], shared('results', 'a', null, 2), [{ resultId: 'b' }]],
    ['a deletion of an unknown id changes nothing', [{ resultId: 'a' }], shared('results', 'q', null, 2), [{ resultId: 'a' }]],
    ['an unknown id is appended', [{ resultId: 'a' }], shared('results', 'b', { resultId: 'b', total: 3 }, 2),
      [{ resultId: 'a' }, { resultId: 'b', total: 3 }]],
    ['a new event is appended without per-PC members', [], shared('events', 'e1', { id: 'e1' }, 2), [{ id: 'e1' }]],
  ];
  for (const [name, collection, operation, expected] of cases) {
    test(name, () => same(model.replace(collection, operation), expected));
  }
});

describe('shared records that cannot be used', () => {
  test('a record of an unknown kind is skipped and logged; the others are merged', () => {
    warnings.length = 0;
    const meta = metaWith();
    const operations = model.receive(meta, new Map(), [
      { kind: 'teams', id: 't1', data: '{"id":"t1"}', revision: 1 },
      shared('events', 'e1', { id: 'e1' }, 2),
    ]);
    same(operations.map((operation) => operation.id), ['e1']);
    same(Object.keys(meta.baseline), ['["events","e1"]']);
    same(meta.conflicts, {});
    assert.match(warnings.join('\n'), /ukjent type.*teams/);

    const teams = [{ id: 't1' }];
    same(model.replace(teams, { kind: 'teams', id: 't1', data: null, revision: 1 }), [{ id: 't1' }]);
    same(model.review(new Map(), [{ kind: 'teams', id: 't1', data: '{}', revision: 1 }]),
      { local: 0, shared: 0, matching: 0, different: 0 });
    model.acknowledge(meta, [{ kind: 'teams', id: 't1', data: null, revision: 3 }], []);
    same(Object.keys(meta.baseline), ['["events","e1"]']);
  });

  const mismatches = [
    ['data filed under another id', shared('registrations', 'g1', { registrationId: 'g2' }, 4)],
    ['data without an id', shared('registrations', 'g1', { eventId: 'e1' }, 4)],
    ['data that is not JSON', { kind: 'registrations', id: 'g1', data: '{not json', revision: 4 }],
    ['data that is not an object', { kind: 'registrations', id: 'g1', data: '[1]', revision: 4 }],
  ];
  for (const [name, record] of mismatches) {
    test(`${name} becomes a "changed" conflict and never reaches the collection`, () => {
      const meta = metaWith();
      const registrations = [{ registrationId: 'g1', eventId: 'e1' }, { registrationId: 'g2', eventId: 'e1' }];
      const operations = model.receive(meta, entriesOf({ registrations }), [record, shared('events', 'e5', { id: 'e5' }, 5)]);
      same(operations.map((operation) => operation.id), ['e5']);
      same(meta.conflicts['["registrations","g1"]'], { reason: 'changed' });
      assert.equal(meta.baseline['["registrations","g1"]'].revision, 4);
      // Even handed over directly, it leaves the collection with one record per id.
      const before = plain(registrations);
      same(model.replace(registrations, record), before);
      // The local record is not pushed over the conflict.
      const pushed = model.pending(meta, entriesOf({ registrations })).filter((change) => change.kind === 'registrations');
      same(pushed.map((change) => change.id), ['g2']);
    });
  }
});
