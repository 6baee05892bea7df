// A write whose text the native side cannot read (an event name cut in the middle of an
// emoji holds a lone UTF-16 surrogate) is answered through the test host as the shell answers
// it: the page is told what was wrong, logs it as every failed write, and its one write
// queue goes on with the next write.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { sqlite } from './harness.mjs';
import { useStevnePage } from './persistence-support.mjs';

const saveWarning = 'Kunne ikke lagre lokal SQLite-database.';

describe('a write the native side cannot read', () => {
  let host;
  let opened;
  useStevnePage((suite) => { ({ host, opened } = suite); });

  test('is refused with what was wrong, shown, and the next write reaches the database', async () => {
    opened.commands.clear();
    const outcome = await opened.page.evaluate(async () => {
      // Half of "🎯": the high surrogate without its partner.
      eventDatabase.push({ id: 'R1', internalName: 'Vårstevne \ud83c', place: 'Moss', active: true });
      const first = await quorvalindePersistSqliteState({ throwOnError: true }).then(() => 'saved', (error) => String(error));
      eventDatabase.find((record) => record.id === 'R1').internalName = 'Vårstevne';
      eventDatabase.push({ id: 'R2', internalName: 'Høststevne', active: false });
      const second = await quorvalindePersistSqliteState({ throwOnError: true }).then(() => 'saved', (error) => String(error));
      return { first, second };
    });

    const [refused] = opened.commands.saves();
    const argument = refused.cmd === 'save_local_app_state' ? 'state' : 'changes';
    const prefix = `invalid args \`${argument}\` for command \`${refused.cmd}\`: parse error at line 1, column `;
    assert.ok(outcome.first.startsWith(prefix), outcome.first);
    assert.match(outcome.first, /invalid string: surrogate U\+D800\.\.U\+DBFF must be followed by U\+DC00\.\.U\+DFFF$/);
    assert.equal(outcome.second, 'saved');

    const warned = opened.warnings().filter((text) => text.startsWith(saveWarning));
    assert.deepEqual(warned, [`${saveWarning} ${outcome.first}`]);
    assert.equal(await sqlite(host.dbPath, "SELECT event_id, json_extract(data_json, '$.internalName') FROM events "
      + "WHERE event_id IN ('R1', 'R2') ORDER BY event_id"), 'R1|Vårstevne\nR2|Høststevne');
  });
});
