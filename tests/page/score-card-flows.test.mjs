// The score card and its drafts on the served page, against the test host and a real
// database: the grid of each layout opened from "Registrer resultat" with its marking, totals
// and messages, the Norgesfelt deductions, the statuses, the refusals with their texts, drafts
// saved, reopened after a restart, finalized, edited and deleted, a failed write leaving the
// drafts and results as they were, and two athletes without shooter ids keeping a draft each.
// Rows are read back with sqlite3.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, makeTempHome, sqlite, startHost } from './harness.mjs';
import { event, gate, openStevne, settle } from './persistence-support.mjs';

const repeat = (count, value) => Array(count).fill(value);
const norgesfeltSnapshot = {
  holdCount: 8,
  standard: { hits: repeat(8, 6), targets: [6, 6, 5, 3, 2, 5, 3, 6], zones: repeat(8, 6) },
  special: { hits: repeat(8, 5), targets: [2, 5, 5, 3, 2, 5, 3, 5], zones: repeat(8, 5) },
};
const events = [
  event('100', { internalName: 'Norgesfelt', courseTemplate: 'norgesfelt', courseSnapshot: norgesfeltSnapshot }),
  event('200', { internalName: 'T-96', courseTemplate: 't-96' }),
  event('300', { internalName: 'Hurtig', courseTemplate: 'hurtig' }),
  event('400', { internalName: 'PPC', courseTemplate: 'ppc' }),
  event('410', { internalName: 'PPC nettbrett', courseTemplate: 'ppc', resultSource: 'tablet' }),
];
const ppcExercise = 'P1 · Revolver 1500';
const registration = (registrationId, eventId, name, id, exercise, extra = {}) => ({
  registrationId, eventId, name, id, club: 'Moss PK', exercise, event: events.find((item) => item.id === eventId).internalName, ...extra,
});
const registrations = [
  registration('reg-field', '100', 'Kari Hansen', '5001', 'Fin'),
  registration('reg-t96', '200', 'Ola Nordmann', '5002', 'Fin'),
  registration('reg-hurtig', '300', 'Åse Lien', '5003', 'Fin'),
  registration('reg-tally', '400', 'Per Dal', '5004', ppcExercise),
  registration('reg-parts', '410', 'Liv Berg', '5005', ppcExercise),
  registration('reg-noid-1', '100', 'Anne Moe', '', 'Grov'),
  registration('reg-noid-2', '100', 'Berit Moe', '', 'Grov'),
];
const storage = {
  'quorvalinde-events-v1': JSON.stringify(events),
  'quorvalinde-registrations-v1': JSON.stringify(registrations),
};

const rowsOf = async (host, table) => {
  const text = await sqlite(host.dbPath, `SELECT data_json FROM ${table} ORDER BY rowid`);
  return text ? text.split('\n').map((line) => JSON.parse(line)) : [];
};

// Alerts and questions of the page; `answers` (a list) decides the questions in turn, yes
// when it runs out.
function recordDialogs(page, answers = []) {
  const seen = [];
  page.on('dialog', async (dialog) => {
    seen.push(dialog.message());
    if (dialog.type() === 'confirm' && answers.length && answers.shift() === false) await dialog.dismiss();
    else await dialog.accept();
  });
  return seen;
}

async function openCard(page, registrationId) {
  await page.click('header nav [data-view="registration"]');
  await page.click(`#activeRegistrations button.registration-result-button[data-registration-id="${registrationId}"]`);
  await page.waitForSelector('#results.active');
}

const type = (page, selector, text) => page.fill(`#rounds ${selector}`, text);
const cardState = (page) => page.evaluate(() => ({
  total: document.getElementById('totalPoints').textContent,
  zones: document.getElementById('totalZones').textContent,
  zoneLabel: document.getElementById('totalZonesLabel').textContent,
  zonesShown: !document.getElementById('totalZonesBlock').hidden,
  message: document.querySelector('.validation-message').classList.contains('hidden') ? ''
    : document.querySelector('.validation-message').textContent,
  invalid: [...document.querySelectorAll('#rounds .invalid')].map((node) => node.getAttribute('aria-label') || node.className),
  badge: document.getElementById('activeState').textContent,
}));
const saveNote = (page) => page.evaluate(() => {
  const note = document.getElementById('resultSaveStatus');
  return note.hidden ? '' : note.textContent;
});
const metric = (name, hold) => `input[data-metric="${name}"][data-hold="${hold}"]`;

describe('score card on the page', () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  async function withPage({ home, answer, answers, extraStorage = {} } = {}, body) {
    const host = await startHost(home ? { home: home.path } : {});
    let opened;
    try {
      opened = await openStevne(browser, host, { storage: { ...storage, ...extraStorage }, answer });
      opened.dialogs = recordDialogs(opened.page, answers);
      await body({ ...opened, host });
      assert.deepEqual(opened.pageErrors.map(String), []);
    } finally {
      await opened?.close();
      await host.stop();
    }
  }

  test('each layout draws its grid, marks what is wrong and totals as it is typed', async () => {
    await withPage({}, async ({ page }) => {
      // Closed card: the default eight-hold field grid and the empty header.
      assert.equal(await page.textContent('#activeShooter'), 'Ingen skytter valgt');
      assert.equal(await page.textContent('#activeState'), 'Ingen valgt');
      assert.equal(await page.locator('#rounds input.hits[data-metric="hits"]').count(), 8);

      await openCard(page, 'reg-field');
      assert.equal(await page.textContent('#activeShooterInfo'), '5001 · Moss PK · Fin · Norgesfelt · Stevnenummer 100');
      assert.deepEqual(await page.evaluate(() => ({ ...document.getElementById('rounds').dataset })),
        { layout: 'field', scoring: 'field', phaseKey: 'null', ppcKey: 'null', ppcTallies: 'false', count: '8' });
      await type(page, metric('hits', 0), '7');
      let state = await cardState(page);
      assert.deepEqual([state.total, state.message, state.invalid], ['6',
        'Ugyldig verdi på hold 1 (Treff). Maksverdien er 6 for Fin.', ['Treff, hold 1']]);
      await type(page, metric('hits', 0), 'a');
      assert.deepEqual((await cardState(page)).message, 'Ugyldig tegn på hold 1 (Treff). Bruk bare hele tall.');
      await type(page, metric('hits', 0), '4');
      await type(page, metric('targets', 0), '5');
      state = await cardState(page);
      assert.deepEqual([state.message, state.invalid], ['Ugyldig verdi på hold 1. Skiver kan ikke være høyere enn Treff.', ['Skiver, hold 1']]);
      assert.equal(state.badge, 'Felt: Fin');

      // Norgesfelt deductions: 3 on a hold worth 10, then 12, then back to 0.
      await type(page, metric('hits', 0), '6');
      await type(page, metric('targets', 0), '4');
      await type(page, metric('zones', 0), '5');
      assert.equal(await page.isVisible('#norgesfeltDeduction'), true);
      await page.fill('#norgesfeltDeductionPoints', '3');
      const cell = '#rounds td.points[data-hold="0"]';
      assert.equal(await page.textContent(cell), '7 (−3)');
      assert.equal(await page.getAttribute(cell, 'data-deduction'), '3');
      assert.deepEqual([(await cardState(page)).total, (await cardState(page)).zones], ['7', '5']);
      await page.fill('#norgesfeltDeductionPoints', '12');
      state = await cardState(page);
      assert.equal(await page.textContent(cell), '0 (−12)');
      assert.equal(state.message, 'Oppgi et helt poengtrekk mellom 0 og 10 på hold 1.');
      await page.fill('#norgesfeltDeductionPoints', '0');
      assert.equal(await page.evaluate(() => 'fieldDeductions' in currentResult), false);
      assert.equal(await page.textContent(cell), '10');

      // Tab runs through a hold's hits, targets and zones before the next hold.
      await page.focus(`#rounds ${metric('hits', 0)}`);
      const order = [];
      for (let step = 0; step < 4; step += 1) {
        await page.keyboard.press('Tab');
        order.push(await page.evaluate(() => document.activeElement.getAttribute('aria-label')));
      }
      assert.deepEqual(order, ['Skiver, hold 1', 'Soner, hold 1', 'Treff, hold 2', 'Skiver, hold 2']);
      await page.keyboard.press('Shift+Tab');
      assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Treff, hold 2');

      // The exercise choice lists the Norgesfelt exercises; another one gives its own limits.
      const offered = () => page.evaluate(() => {
        const select = document.getElementById('resultExerciseSelect');
        return { disabled: select.disabled, shown: [...select.options].filter((option) => !option.hidden).map((option) => option.value) };
      });
      assert.deepEqual(await offered(), { disabled: false, shown: ['Fin', 'Grov', 'Militær', 'Revolver', 'Spesialrevolver',
        'Spesialpistol', 'Rødpunkt Militær', 'Rødpunkt Revolver'] });
      await page.selectOption('#resultExerciseSelect', 'Spesialpistol');
      assert.equal((await cardState(page)).message, 'Ugyldig verdi på hold 1 (Treff). Maksverdien er 5 for Spesialpistol.');
      assert.match(await page.textContent('#activeShooterInfo'), /^5001 · Moss PK · Spesialpistol · /);

      await openCard(page, 'reg-t96');
      assert.equal(await page.textContent('#resultEventSelected'), 'Norgesfelt · Stevnenummer 100');
      assert.equal(await page.textContent('#resultEventCard'), 'Resultatkortet gjelder T-96 · Stevnenummer 200. '
        + 'Kortet beholder denne stevnetilknytningen uavhengig av valget under Påmelding.');
      await type(page, metric('hits', 0), '5');
      await type(page, metric('targets', 0), '4');
      await type(page, metric('zones', 0), '3');
      state = await cardState(page);
      assert.deepEqual([state.total, state.zones, state.zoneLabel, state.badge], ['12', '3', 'Totalt innertreff', 'T-96 · Fin']);
      assert.equal(await page.isVisible('#norgesfeltDeduction'), false);
      await type(page, metric('targets', 1), '2');
      assert.equal((await cardState(page)).message, 'Ugyldig verdi på serie 2. Figurer kan ikke være høyere enn Treff.');

      await openCard(page, 'reg-hurtig');
      const phases = await page.evaluate(() => [...document.querySelectorAll('#rounds thead tr:first-child th')].map((th) => th.textContent));
      assert.equal(phases[0], 'Fase');
      assert.match(phases[1], /^Del 1 · /);
      await type(page, metric('points', 0), '48');
      await type(page, metric('points', 1), '51');
      state = await cardState(page);
      assert.equal(state.zonesShown, false);
      assert.match(state.message, /^Ugyldig poengsum på serie 2\. Maksverdien er \d+\.$/);
      const footer = await page.textContent('#rounds .phase-total[data-phase="0"]');
      assert.match(footer, /^\d+ \/ \d+$/);
      assert.match(state.badge, / · Fin$/);

      await openCard(page, 'reg-parts');
      assert.equal(await page.getAttribute('#rounds', 'data-ppc-tallies'), 'false');
      await type(page, metric('points', 0), '48');
      await type(page, metric('zones', 0), '5');
      state = await cardState(page);
      assert.match(state.message, /: Antall X kan ikke være høyere enn det poengsummen gir rom for\.$/);
      assert.equal(state.zoneLabel, 'Totalt X');
      assert.match(state.badge, /^PPC1500 · P1$/);

      await openCard(page, 'reg-tally');
      assert.equal(await page.getAttribute('#rounds', 'data-ppc-tallies'), 'true');
      const ppcChoice = await offered();
      assert.equal(ppcChoice.disabled, true);
      assert.ok(ppcChoice.shown.includes(ppcExercise) && !ppcChoice.shown.includes('Fin'), JSON.stringify(ppcChoice));
      const firstPart = await page.evaluate(() => document.querySelector('#rounds .ppc-count').getAttribute('aria-label').split(',')[0]);
      const shots = Number(await page.getAttribute('#rounds .ppc-count[data-part="0"]', 'max'));
      await page.fill('#rounds .ppc-count[data-part="0"][data-row="X"]', String(shots - 1));
      await page.fill('#rounds .ppc-count[data-part="0"][data-row="10"]', '2');
      state = await cardState(page);
      assert.equal(state.message, `${firstPart} har ${shots + 1} skudd. Maks er ${shots}.`);
      assert.equal(state.total, String((shots + 1) * 10));
      assert.equal(state.zones, String(shots - 1));
      assert.equal(await page.textContent('#rounds .ppc-part-shots[data-part="0"]'), `${shots + 1} / ${shots}`);
      await page.fill('#rounds .ppc-count[data-part="0"][data-row="10"]', String(shots + 1));
      assert.equal((await cardState(page)).message, `${firstPart}, verdi 10. Oppgi et heltall fra 0 til ${shots}.`);
    });
  });

  test('statuses: DNS asks first, DNF fills the empty holds, DSQ wants its paragraph and stores nothing but the status', async () => {
    await withPage({ answers: [false, true] }, async ({ page, dialogs, host }) => {
      await openCard(page, 'reg-field');
      await type(page, metric('hits', 0), '5');
      await page.click('#scoreCard .result-status[data-status="DNS"]');
      assert.equal(dialogs.at(-1), 'DNS nullstiller alle hold og poeng for denne øvelsen. Fortsette?');
      assert.equal(await page.inputValue(`#rounds ${metric('hits', 0)}`), '5', 'no leaves the card as it was');
      assert.equal(await page.textContent('#activeState'), 'Felt: Fin');
      await page.click('#scoreCard .result-status[data-status="DNS"]');
      assert.deepEqual(await page.evaluate(() => [...new Set([...document.querySelectorAll('#rounds input')].map((input) => input.value))]), ['0']);
      assert.equal(await page.textContent('#activeState'), 'DNS');
      await type(page, metric('hits', 1), '3');
      assert.equal(await page.textContent('#activeState'), 'Felt: Fin', 'typing clears DNS');

      await page.click('#scoreCard .result-status-clear');
      await type(page, metric('hits', 2), '');
      await page.click('#scoreCard .result-status[data-status="DNF"]');
      assert.equal(await page.inputValue(`#rounds ${metric('hits', 2)}`), '0');
      assert.equal(await page.inputValue(`#rounds ${metric('hits', 1)}`), '3');

      await page.click('#scoreCard .result-status[data-status="DSQ"]');
      assert.equal(await page.textContent('#totalPoints'), 'DSQ');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'dsqCause');
      await page.click('#finish');
      assert.equal(dialogs.at(-1), 'Oppgi regelparagrafen som begrunner diskvalifikasjonen.');
      await page.fill('#dsqCause', '  § 6.2 ');
      assert.equal(await page.textContent('#totalPoints'), 'DSQ', 'typing elsewhere keeps DSQ');
      await page.click('#finish');
      await page.waitForSelector('#registration.active');
      await settle(page);
      const [stored] = await rowsOf(host, 'results');
      assert.deepEqual([stored.status, stored.dsqCause, stored.points, stored.zones], ['DSQ', '§ 6.2', 0, 0]);
      assert.match(stored.resultId, /^r-[0-9a-f-]{36}$/);
      const recent = await page.locator('#recentResults tr').first().evaluate((row) => [...row.cells].map((cell) => cell.innerText.trim()));
      assert.deepEqual(recent.slice(1, 4), ['Fin · DSQ (§ 6.2)', '—', 'DSQ']);
      assert.equal(await page.locator('#recentResults tr.recent-highlight').count(), 1);
    });
  });

  test('the card\'s status rules it: no shot corrections under DNS or DSQ, no PPC part counted past its shots under DNF', async () => {
    await withPage({}, async ({ page, dialogs, commands, host }) => {
      await openCard(page, 'reg-hurtig');
      const triggers = () => page.locator('#rounds .shot-correction-trigger').count();
      const series = await triggers();
      assert.ok(series > 0, 'a rapid-fire card offers its series for correction');
      await page.locator('#rounds .shot-correction-trigger').first().click();
      assert.equal(await page.isVisible('#shotCorrectionEditor'), true);
      // [status button, correction buttons then]
      const cases = [['DNS', 0], ['clear', series], ['DSQ', 0], ['DNF', series]];
      for (const [status, expected] of cases) {
        await page.click(status === 'clear' ? '#scoreCard .result-status-clear' : `#scoreCard .result-status[data-status="${status}"]`);
        assert.equal(await triggers(), expected, status);
        if (status === 'DNS') assert.equal(await page.isVisible('#shotCorrectionEditor'), false, 'DNS closes the open editor');
      }

      await openCard(page, 'reg-tally');
      const part = await page.evaluate(() => {
        const input = document.querySelector('#rounds .ppc-count[data-part="1"]');
        return { label: input.getAttribute('aria-label').split(',')[0], shots: Number(input.max) };
      });
      await page.fill('#rounds .ppc-count[data-part="1"][data-row="X"]', '10');
      await page.fill('#rounds .ppc-count[data-part="1"][data-row="10"]', String(part.shots - 9));
      commands.clear();
      for (const status of ['DNF', 'DSQ']) {
        await page.click(`#scoreCard .result-status[data-status="${status}"]`);
        if (status === 'DSQ') await page.fill('#dsqCause', '§ 6.2');
        await page.click('#finish');
        assert.equal(dialogs.pop(), `${part.label} har ${part.shots + 1} av ${part.shots} skudd. Kontroller antallet før du sluttfører.`, status);
      }
      await settle(page);
      assert.deepEqual(commands.saves().filter((call) => JSON.stringify(call.args).includes('"table":"results"')), [], 'no result is written');
      assert.deepEqual(await rowsOf(host, 'results'), []);
      assert.equal(await page.evaluate(() => finalizedResults.length), 0);
      assert.equal(await page.isVisible('#results.active'), true, 'the card stays open');
    });
  });

  test('refusals: no card, invalid values, a second new result, PPC cards not filled, drafts left before closing', async () => {
    await withPage({}, async ({ page, dialogs, commands }) => {
      await page.click('header nav [data-view="results"]');
      await page.click('#save');
      await page.click('#scoreCard .result-status[data-status="DNF"]');
      assert.deepEqual(dialogs.splice(0), ['Velg først «Registrer resultat» fra en aktiv påmelding.',
        'Velg først en skytter fra aktive påmeldinger.']);

      await openCard(page, 'reg-field');
      await type(page, metric('hits', 0), '9');
      commands.clear();
      await page.click('#save');
      await page.click('#finish');
      await settle(page);
      assert.deepEqual(dialogs.splice(0), ['Rett ugyldige verdier før du lagrer kladden.', 'Rett ugyldige verdier før du sluttfører resultatet.']);
      assert.deepEqual(commands.saves(), [], 'nothing is written on a refusal');

      await openCard(page, 'reg-parts');
      await type(page, metric('points', 0), '50');
      await page.click('#finish');
      assert.equal(dialogs.pop(), 'Fyll inn poeng og X for alle delene før du sluttfører. Bruk 0 når det ikke er registrert poeng eller X.');
      await openCard(page, 'reg-tally');
      const label = await page.evaluate(() => document.querySelector('#rounds .ppc-count').getAttribute('aria-label').split(',')[0]);
      const shots = Number(await page.getAttribute('#rounds .ppc-count[data-part="0"]', 'max'));
      await page.fill('#rounds .ppc-count[data-part="0"][data-row="X"]', String(shots - 1));
      await page.click('#finish');
      assert.equal(dialogs.pop(), `${label} har ${shots - 1} av ${shots} skudd. Kontroller antallet før du sluttfører.`);

      // A finalized result for the registration refuses a second new one; its "Rediger" opens it.
      await openCard(page, 'reg-t96');
      await type(page, metric('hits', 0), '5');
      await page.click('#finish');
      await page.waitForSelector('#registration.active');
      await settle(page);
      const second = await page.evaluate(() => {
        const card = { registrationId: 'reg-t96', eventId: '200', name: 'Ola Nordmann', id: '5002', exercise: 'Fin' };
        return canEnterNewResult(card);
      });
      assert.equal(second, false);
      assert.equal(dialogs.pop(), 'Denne påmeldingen har allerede et registrert resultat. Åpne resultatet fra resultatlisten hvis du skal korrigere det.');
      await page.click('#recentResults button.edit-draft');
      await page.waitForSelector('#results.active');
      assert.equal(await page.inputValue(`#rounds ${metric('hits', 0)}`), '5');
      assert.equal(await page.evaluate(() => document.getElementById('scoreCard').classList.contains('is-editing')), true);

      await openCard(page, 'reg-field');
      await page.click('#save');
      await page.waitForFunction(() => document.getElementById('resultSaveStatus').textContent === 'Kladd lagret lokalt i demonstrasjonen.');
      assert.equal(await page.evaluate(() => ensureNoSavedDrafts()), false);

      // A mobile result: same event (the record's, else the active one), shooter id trimmed and
      // in upper case, same registered exercise, and a Norgesfelt card id.
      const mobile = await page.evaluate(() => {
        finalizedResults.push({ resultId: 'norgesfelt-c1', norgesfeltCardId: 'c1', eventId: '100', id: ' ab12 ', name: 'Mobil',
          exercise: 'Grov', registeredExercise: 'Fin', points: 10, zones: 1 });
        const cases = [
          [{ eventId: '100', id: 'AB12', exercise: 'Fin' }, true],
          [{ eventId: '100', id: 'ab12 ', exercise: 'Grov', registeredExercise: 'Fin' }, true],
          [{ eventId: '100', id: 'AB12', exercise: 'Grov' }, false],
          [{ eventId: '200', id: 'AB12', exercise: 'Fin' }, false],
          [{ eventId: '100', id: '', exercise: 'Fin' }, false],
          [{ id: 'AB12', exercise: 'Fin' }, activeEventId === '100'],
        ];
        const answers = cases.map(([record, expected]) => existingMobileResult(record) === expected);
        finalizedResults.pop();
        return answers;
      });
      assert.deepEqual(mobile, [true, true, true, true, true, true]);
      assert.equal(dialogs.pop(), 'Lagrede kladder må være tom før stevner kan sluttføres, lukkes eller arkiveres. '
        + 'Sluttfør eller slett alle kladder under Resultatregistrering først.');
    });
  });

  test('a draft is saved, found again after a restart, finalized, edited and its row and draft go', async () => {
    const home = await makeTempHome();
    try {
      await withPage({ home }, async ({ page, host }) => {
        await openCard(page, 'reg-field');
        await type(page, metric('hits', 0), '6');
        await type(page, metric('targets', 0), '4');
        await page.fill('#norgesfeltDeductionPoints', '2');
        await page.click('#save');
        await page.waitForFunction(() => document.getElementById('resultSaveStatus').textContent === 'Kladd lagret lokalt i demonstrasjonen.');
        await type(page, metric('zones', 0), '3');
        await page.click('#save');
        await page.waitForFunction(() => !document.getElementById('save').disabled);
        await settle(page);
        const stored = await rowsOf(host, 'drafts');
        assert.equal(stored.length, 1, 'saving twice keeps one draft');
        assert.deepEqual(stored[0].values, { hits: ['6', ...repeat(7, '')], targets: ['4', ...repeat(7, '')], zones: ['3', ...repeat(7, '')] });
        assert.deepEqual([stored[0].points, stored[0].zones, stored[0].fieldDeductions], [8, 3, [2, 0, 0, 0, 0, 0, 0, 0]]);
      });
      await withPage({ home }, async ({ page, host }) => {
        await page.click('header nav [data-view="results"]');
        const row = await page.locator('#draftList tr').first().evaluate((line) => [...line.cells].map((cell) => cell.innerText.trim()));
        assert.deepEqual(row.slice(0, 5), ['Kari Hansen\n5001 · Moss PK', 'Fin', 'Norgesfelt\nStevnenummer 100', '8', '3']);
        await page.click('#draftList .edit-draft');
        assert.equal(await page.inputValue(`#rounds ${metric('zones', 0)}`), '3');
        assert.equal(await page.textContent('#rounds td.points[data-hold="0"]'), '8 (−2)');
        await page.click('#finish');
        await page.waitForSelector('#registration.active');
        await settle(page);
        assert.deepEqual(await rowsOf(host, 'drafts'), []);
        const registrationIds = (await rowsOf(host, 'registrations')).map((record) => record.registrationId);
        assert.equal(registrationIds.includes('reg-field'), false, 'the registration leaves with its result');
        assert.equal(await page.locator('#activeRegistrations [data-registration-id="reg-field"]').count(), 0);
        let [result] = await rowsOf(host, 'results');
        const { resultId } = result;
        assert.deepEqual([result.points, result.zones, result.eventId, result.registrationId], [8, 3, '100', 'reg-field']);

        // Edit from the recent list: the new version goes to the end with the same id.
        const earlierKeys = await page.evaluate(() => {
          Object.assign(finalizedResults[0], { remark: 'Kontrollert', norgesfeltAdjustments: [1] });
          return Object.keys(finalizedResults[0]);
        });
        await page.evaluate(() => {
          finalizedResults.unshift({ resultId: 'r-other', eventId: '200', name: 'Annen', id: '9', exercise: 'Fin', points: 1, zones: 0 });
          persistFinalizedResults();
          renderRecentResults();
        });
        await page.locator('#recentResults tr', { hasText: 'Kari Hansen' }).locator('button.edit-draft').click();
        await page.waitForSelector('#results.active');
        await type(page, metric('hits', 1), '6');
        await page.click('#finish');
        await page.waitForSelector('#registration.active');
        await settle(page);
        const results = await rowsOf(host, 'results');
        assert.deepEqual(await page.evaluate(() => finalizedResults.map((item) => item.resultId)), ['r-other', resultId]);
        result = results.find((item) => item.resultId === resultId);
        assert.equal(result.points, 14);
        assert.equal(results.length, 2);
        assert.deepEqual([result.remark, result.norgesfeltAdjustments], ['Kontrollert', [1]], 'keys the card does not write stay');
        const editedKeys = await page.evaluate(() => Object.keys(finalizedResults.at(-1)));
        assert.deepEqual(editedKeys.slice(0, earlierKeys.length), earlierKeys, 'the earlier version keeps its key order');
      });
    } finally {
      await home.remove();
    }
  });

  test('a draft of an edit refuses to open once its result has changed; "Slett" asks and removes', async () => {
    await withPage({ answers: [false, true] }, async ({ page, host, dialogs }) => {
      await openCard(page, 'reg-t96');
      await type(page, metric('hits', 0), '4');
      await page.click('#finish');
      await page.waitForSelector('#registration.active');
      await settle(page);
      await page.click('#recentResults button.edit-draft');
      await type(page, metric('hits', 0), '5');
      await page.click('#save');
      await page.waitForFunction(() => !document.getElementById('save').disabled);
      await settle(page);
      const [draft] = await rowsOf(host, 'drafts');
      assert.equal(draft.editedResultOriginal.points, 4);
      await page.evaluate(() => { finalizedResults[0].points = 99; });
      await page.click('#draftList .edit-draft');
      assert.equal(dialogs.pop(), 'Det opprinnelige resultatet er endret eller fjernet. Kontroller resultatlisten før du fortsetter.');

      await page.click('#draftList .delete-draft');
      assert.equal(dialogs.pop(), 'Slett lagret kladd for Ola Nordmann?');
      await settle(page);
      assert.equal((await rowsOf(host, 'drafts')).length, 1, 'no keeps the draft');
      await page.click('#draftList .delete-draft');
      await page.waitForFunction(() => drafts.length === 0 && !document.getElementById('save').disabled);
      await settle(page);
      assert.deepEqual(await rowsOf(host, 'drafts'), []);
      assert.equal(await page.textContent('#draftList'), 'Ingen lagrede kladder ennå.');

      // On a completed event both buttons of a draft are disabled, with the reason.
      const buttons = await page.evaluate(() => {
        eventDatabase.find((item) => item.id === '200').completed = true;
        drafts.push({ name: 'Ola Nordmann', id: '5002', club: 'Moss PK', exercise: 'Fin', eventId: '200', points: 4, zones: 0 });
        renderDrafts();
        const found = [...document.querySelectorAll('#draftList button')].map((button) => [button.textContent, button.disabled, button.title]);
        drafts.pop();
        renderDrafts();
        return found;
      });
      assert.deepEqual(buttons, [['Rediger', true, 'Stevnet er sluttført eller lukket'], ['Slett', true, 'Stevnet er sluttført eller lukket']]);
    });
  });

  test('two athletes without shooter ids keep a draft each; a failed write leaves the drafts as they were and says so', async () => {
    let failWrites = false;
    let held = null;
    const answer = async (message) => {
      if (!message.cmd.startsWith('save_local_app_')) return null;
      if (held) await held.promise;
      return failWrites ? { error: 'disk full' } : null;
    };
    await withPage({ answer }, async ({ page, host }) => {
      for (const [registrationId, hits] of [['reg-noid-1', '3'], ['reg-noid-2', '4']]) {
        await openCard(page, registrationId);
        await type(page, metric('hits', 0), hits);
        held = gate();
        await page.click('#save');
        // While the write is unanswered the card says it is saving, never that it saved.
        assert.equal(await saveNote(page), 'Lagrer i den lokale databasen …');
        assert.equal(await page.isDisabled('#finish'), true);
        held.open();
        held = null;
        await page.waitForFunction(() => document.getElementById('resultSaveStatus').textContent === 'Kladd lagret lokalt i demonstrasjonen.');
        await settle(page);
      }
      const names = (await rowsOf(host, 'drafts')).map((draft) => [draft.name, draft.values.hits[0]]);
      assert.deepEqual(names, [['Anne Moe', '3'], ['Berit Moe', '4']]);

      failWrites = true;
      await type(page, metric('hits', 0), '5');
      const before = await page.evaluate(() => JSON.stringify(drafts));
      await page.click('#save');
      await page.waitForFunction(() => document.getElementById('resultSaveStatus').classList.contains('failed'));
      assert.equal(await saveNote(page), 'Kladden ble ikke lagret i den lokale databasen. Lagrede kladder er som før. Prøv igjen.');
      assert.equal(await page.evaluate(() => JSON.stringify(drafts)), before);
      await page.click('#finish');
      await page.waitForFunction(() => document.getElementById('resultSaveStatus').textContent.startsWith('Resultatet ble ikke lagret'));
      await settle(page);
      assert.equal(await page.evaluate(() => JSON.stringify(drafts)), before);
      assert.deepEqual(await page.evaluate(() => [finalizedResults.length, currentResult && currentResult.name,
        registrationDatabase.some((entry) => entry.registrationId === 'reg-noid-2')]), [0, 'Berit Moe', true]);
      failWrites = false;
      assert.deepEqual((await rowsOf(host, 'drafts')).map((draft) => draft.values.hits[0]), ['3', '4']);
      assert.deepEqual(await rowsOf(host, 'results'), []);
    });
  });

  test('the rapid-fire athlete card draws its texts in a shadow root, the name as text', async () => {
    await withPage({}, async ({ page }) => {
      const drawn = await page.evaluate(() => {
        const holder = document.createElement('div');
        document.body.append(holder);
        stevneHurtigCard.render(holder, {
          name: '<b>Kari</b> Hansen', club: 'Moss PK', lane: 3, exercise: 'Hurtig', classCode: '', inner: 2,
          scores: [48, 50, null, 41, ...Array(8).fill(null)],
          shots: [['X', 10, 0, null, 9], [10, 10, 10, 10, 10]],
          deviations: [null, 'Serien ble lest på nytt'], unshot: [null, null, 'Våpenfeil'],
          correctionMarks: [{ shots: [1], total: true }],
        });
        const root = holder.shadowRoot;
        const firstRow = [...root.querySelectorAll('table')[0].tBodies[0].rows[0].cells].map((cell) => [cell.textContent, cell.title]);
        return {
          name: root.querySelector('h3').innerHTML,
          meta: root.querySelector('.hurtig-card-meta').textContent,
          score: root.querySelector('.hurtig-card-score').textContent,
          headings: [...root.querySelectorAll('h4')].map((heading) => heading.textContent),
          firstRow,
          unshot: root.querySelectorAll('table')[0].tBodies[0].rows[2].cells[1].title,
          deviations: [...root.querySelectorAll('.hurtig-deviations li')].map((item) => item.textContent),
          sheet: root.querySelector('link').getAttribute('href'),
        };
      });
      assert.deepEqual(drawn, {
        name: '&lt;b&gt;Kari&lt;/b&gt; Hansen',
        meta: 'Moss PK · Skive 3 · Hurtig',
        score: '139 poeng · 2 innertreff',
        headings: ['Del 1 10 sekunder139', 'Del 2 8 sekunder–', 'Del 3 6 sekunder–'],
        firstRow: [['1', ''], ['0', ''], ['X', 'Korrigert skuddverdi'], ['Bom', ''], ['–', ''], ['9', ''], ['48', 'Korrigert seriesum']],
        unshot: 'Våpenfeil',
        deviations: ['Serie 2 · Avvik fra nettbrett · Serien ble lest på nytt'],
        sheet: 'hurtig-card.css',
      });
    });
  });
});
