// The foundation's registry of what the local database stores (quorvalindePage.registerStored):
// parts come back in their restore order whatever order their scripts ran in, and a part that
// would make the stored state ambiguous (an order, table or setting taken twice, a table
// without its array, a setting without its place or reader) is refused at once, naming it, and
// leaves the registry as it was.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageScripts } from './page-scripts.mjs';

const foundation = () => loadPageScripts([], ['quorvalindePage']).quorvalindePage;

describe('the registry of stored parts', () => {
  test('parts are answered in restore order, each list a new frozen array', () => {
    const page = foundation();
    const before = page.storedParts();
    page.registerStored({ order: 90, table: 'events', list: () => [] });
    page.registerStored({ order: 10, settings: { nsfEventCache: { at: 10, read: () => [] } } });
    page.registerStored({ order: 41, restore() {} });
    const parts = page.storedParts();
    assert.deepEqual(Array.from(parts, (part) => part.order), [10, 41, 90]);
    assert.notEqual(parts, before);
    assert.ok(Object.isFrozen(parts) && parts.every(Object.isFrozen));
  });

  test('a part that cannot be told apart or read is refused and changes nothing', () => {
    const cases = [
      ['no order', { table: 'drafts', list: () => [] }, /needs a number as its order/],
      ['an order taken', { order: 20, restore() {} }, /order 20 is taken/],
      ['a table twice', { order: 30, table: 'athletes', list: () => [] }, /table athletes is registered twice/],
      ['a setting twice', { order: 30, settings: { teams: { at: 1, read: () => [] } } }, /setting teams is registered twice/],
      ['a table without its array', { order: 30, table: 'results' }, /table results needs list\(\)/],
      ['a setting without its place', { order: 30, settings: { clubProfile: { read: () => ({}) } } }, /setting clubProfile needs/],
      ['a setting without its reader', { order: 30, settings: { clubProfile: { at: 5 } } }, /setting clubProfile needs/],
    ];
    for (const [name, part, refusal] of cases) {
      const page = foundation();
      page.registerStored({ order: 20, table: 'athletes', list: () => [], settings: { teams: { at: 160, read: () => [] } } });
      const held = page.storedParts();
      assert.throws(() => page.registerStored(part), refusal, name);
      assert.equal(page.storedParts(), held, `${name}: the registry is unchanged`);
      // What the refused part would have taken is still free.
      page.registerStored({ order: 30, table: 'results', list: () => [], settings: { clubProfile: { at: 150, read: () => ({}) } } });
    }
  });
});
