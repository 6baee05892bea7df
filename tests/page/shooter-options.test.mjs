// The register's hidden shooter options (`#shooter`) against the test host and a real database:
// a start with a register leaves them undrawn, `ensureShooterOptions()` draws them, and from the
// first read on they equal the whole drawing after every kind of register change, whether the
// change came before that read or after it. A guard installed before the page's scripts records
// every reach for the select that does not come through `ensureShooterOptions()` while the
// options are undrawn; the registration flow (search, choice, add) runs under it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, sqlite, startHost } from './harness.mjs';
import { event, openStevne, settle } from './persistence-support.mjs';

const seededImports = Array.from({ length: 12 }, (_, at) => ({
  id: String(70000 + at), firstName: ['Ola', 'Kari', 'Per'][at % 3], lastName: ['Hansen', 'Berg', 'Dahl', 'Lie'][at % 4],
  club: `Klubb ${at % 5}`,
}));
const seededManual = [['Siri', 'Aas', 'Bergli'], ['Kari', 'Zahl', 'Varden'], ['Ola', 'Hansen', 'Klubb 0']];

// Runs in the page before its scripts. `built` turns true at the first reach for the select from
// inside the register's drawing for `ensureShooterOptions()`; every reach before it from anywhere
// else is kept with its stack.
function installShooterGuard() {
  Error.stackTraceLimit = 60;
  const guard = { built: false, bypasses: [] };
  window.shooterGuard = guard;
  const viaEnsure = (stack) => /\bensureOptions\b|\bensureShooterOptions\b/.test(stack);
  const note = (what) => {
    if (guard.built) return;
    const stack = new Error().stack;
    if (viaEnsure(stack)) guard.built = true;
    else guard.bypasses.push(`${what}\n${stack}`);
  };
  const byId = Document.prototype.getElementById;
  Document.prototype.getElementById = function (id) {
    if (id === 'shooter') note(`getElementById("${id}")`);
    return byId.call(this, id);
  };
  for (const name of ['querySelector', 'querySelectorAll']) {
    for (const owner of [Document.prototype, Element.prototype]) {
      const original = owner[name];
      owner[name] = function (selectors) {
        if (/#shooter(?![\w-])/.test(String(selectors))) note(`${name}("${selectors}")`);
        return original.call(this, selectors);
      };
    }
  }
}

// What the options hold, read through the register's function, and the whole drawing of them
// from the register as it stands (the select emptied and drawn again from nothing, which then
// stays).
const optionsAndWholeDrawing = (page) => page.evaluate(() => {
  const select = ensureShooterOptions();
  const read = () => [...select.options].map((option) => [option.value, option.textContent]);
  const shown = read();
  select.replaceChildren();
  athleteRegisterOperations.rebuildOptions();
  const whole = read();
  return { shown, whole, athletes: athleteRecords.length };
});

// One change of each kind the register makes, each one that the options show; `round` keeps the
// change made before the first read apart from the one made after it.
const changes = [
  ['an NSF import', (round) => quorvalindeImportNsfAthletes([
    { id: `7100${round}`, firstName: 'Åse', lastName: `Import${round}`, club: 'Moss PK' },
    { id: `7200${round}`, firstName: 'Bjørn', lastName: 'Aabel', club: 'Moss PK' }])],
  ['a manual athlete made', (round) => athleteRegisterOperations.createManual({ firstName: 'Nina', lastName: `Ny${round}`, club: 'Bergli' })],
  ['a manual athlete renamed (its place moves)', (round) => {
    const athlete = athleteRecords.find((candidate) => candidate.manual === true && candidate.firstName === 'Kari');
    return athleteRegisterOperations.saveEdits(athlete, { lastName: round === 0 ? 'Aaberg' : 'Østby' });
  }],
  ['an imported athlete renamed under an override', (round) => {
    const athlete = athleteRecords.find((candidate) => candidate.id === `7000${round + 1}`);
    return athleteRegisterOperations.saveEdits(athlete, { firstName: 'Omdøpt' });
  }],
  ['an athlete deleted', (round) => quorvalindeDeleteAthlete(athleteRecords.find((candidate) => candidate.id === `7000${round + 3}`))],
  ['an imported athlete reset to its NSF baseline', (round) => athleteRegisterOperations.resetToBaseline(
    athleteRecords.find((candidate) => candidate.id === `7000${round + 5}`))],
];

describe('shooter options', () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  test('after a start with a register they are drawn when first read and equal the whole drawing after every change', async (t) => {
    const host = await startHost();
    const opened = await openStevne(browser, host, { init: installShooterGuard });
    const { page } = opened;
    try {
      await page.evaluate(async ([imports, manual]) => {
        await quorvalindeImportNsfAthletes(imports);
        for (const [firstName, lastName, club] of manual) await athleteRegisterOperations.createManual({ firstName, lastName, club });
        // The athletes the reset takes back to their baseline.
        for (const id of ['70005', '70006']) {
          await athleteRegisterOperations.saveEdits(athleteRecords.find((athlete) => athlete.id === id), { lastName: 'Aaland', club: 'Annen' });
        }
      }, [seededImports, seededManual]);
      await settle(page);
      for (const [name, change] of changes) {
        await t.test(name, async () => {
          await page.reload();
          await settle(page);
          assert.equal(await page.evaluate(() => window.shooterGuard.built), false, 'the start leaves the options undrawn');
          const outcome = async (round) => {
            const answer = await page.evaluate(change, round);
            assert.ok(answer !== false && !(answer && answer.refusal), `${name}, round ${round}: refused`);
            await settle(page);
            return optionsAndWholeDrawing(page);
          };
          const first = await outcome(0);
          assert.ok(first.shown.length > 0 && first.shown.length === first.athletes, `${name}: one option per athlete`);
          assert.deepEqual(first.shown, first.whole, `${name} before the first read`);
          const second = await outcome(1);
          assert.notDeepEqual(second.shown, first.shown, `${name}: the change after the first read shows`);
          assert.deepEqual(second.shown, second.whole, `${name} after the first read`);
          assert.deepEqual(await page.evaluate(() => window.shooterGuard.bypasses), []);
        });
      }
      assert.deepEqual(opened.pageErrors.map(String), []);
    } finally {
      await opened.close();
      await host.stop();
    }
  });

  test('no reader reaches the select before the options are drawn: the registration flow under the guard', async () => {
    const host = await startHost();
    const athletes = [
      { firstName: 'Ola', lastName: 'Nordmann', id: '1001', club: 'Oslo PK' },
      { firstName: 'Kari', lastName: 'Berg', id: '', club: 'Oslo PK' },
    ];
    const opened = await openStevne(browser, host, {
      storage: {
        'quorvalinde-manual-athletes-v1': JSON.stringify(athletes),
        'quorvalinde-events-v1': JSON.stringify([event('801', { internalName: 'Vårstevne' })]),
      },
      init: installShooterGuard,
    });
    const { page } = opened;
    try {
      const guard = () => page.evaluate(() => ({ ...window.shooterGuard }));
      assert.deepEqual(await guard(), { built: false, bypasses: [] }, 'the start reaches no select');
      await page.click('header nav [data-view="registration"]');
      await page.fill('#shooterLookup', 'kari berg');
      await page.locator('#shooterMatches .shooter-match', { hasText: 'Oslo PK' }).first().click();
      assert.equal(await page.textContent('#shooterSelection'), 'Kari Berg · Ingen skytter-ID · Oslo PK');
      await page.check('#exerciseChoices input[value="Fin"]');
      await page.click('#add');
      await settle(page);
      assert.equal(await sqlite(host.dbPath, 'SELECT count(*) FROM registrations'), '1');
      assert.deepEqual(await guard(), { built: true, bypasses: [] });
      assert.deepEqual(opened.pageErrors.map(String), []);
    } finally {
      await opened.close();
      await host.stop();
    }
  });
});
