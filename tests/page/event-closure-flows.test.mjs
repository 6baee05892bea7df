// The panel "Avslutt stevne" against the test host and a real database: completing, closing,
// reopening and the automatic archiving (with a pinned clock), each refused while drafts,
// tablets, the Norgesfelt self-service, registrations left or mobile results waiting say so
// (driven through the hooks those features publish); a completion whose save fails; the
// report menu and its keys; the lock of Påmelding's add button. Rows are read with sqlite3.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, sqlite, startHost } from './harness.mjs';
import { openStevne, recordDialogs, settle } from './persistence-support.mjs';

const storedEvent = async (host, id) => {
  const text = await sqlite(host.dbPath, `SELECT data_json FROM events WHERE event_id = '${id}'`);
  return text ? JSON.parse(text) : null;
};

const draftsRefusal = 'Lagrede kladder må være tom før stevner kan sluttføres, lukkes eller arkiveres. '
  + 'Sluttfør eller slett alle kladder under Resultatregistrering først.';

function event(id, name, extra = {}) {
  return { id, internalName: `Intern ${name}`, externalName: name, date: '14.10.2026', time: '10:00', organizer: 'Moss PK', active: true, ...extra };
}
const registration = (eventId, index) => ({
  registrationId: `reg-${eventId}-${index}`, eventId, name: `Skytter ${index}`, id: '', club: 'Moss PK', exercise: 'Fin',
});

async function openClosure(target, host, { events = [], registrations = [], results = [], init = null, answer } = {}) {
  const storage = {
    'quorvalinde-events-v1': JSON.stringify(events),
    'quorvalinde-registrations-v1': JSON.stringify(registrations),
    'quorvalinde-finalized-results-v1': JSON.stringify(results),
  };
  const opened = await openStevne(target, host, { storage, init, answer });
  opened.dialogs = recordDialogs(opened.page);
  await opened.page.click('nav [data-view="events"]');
  await opened.page.click('.events-menu [data-event-panel="closeEvent"]');
  return opened;
}

const row = (page, id) => page.locator(`#closeEvent .event-closure-row[data-event-id="${id}"]`);
// Presses a button of a row as a user does after leaving the previous one: the hover help of the
// button pressed before (which follows the pointer and the focus) is gone first.
async function press(page, id, selector) {
  await page.mouse.move(0, 0);
  await page.evaluate(() => document.activeElement?.blur());
  await page.waitForFunction(() => !document.querySelector('#desktop-hover-help:popover-open'));
  await row(page, id).locator(selector).click();
}
const rowDetail = (page, id) => row(page, id).locator('.event-registry-text span').textContent();
const statusText = (page) => page.textContent('#eventClosureStatus');
async function waitForStatus(page, pattern) {
  // Bounded, so that a status that never comes fails the test with the text that stands instead.
  await page.waitForFunction((source) => new RegExp(source).test(document.getElementById('eventClosureStatus').textContent),
    pattern.source, { timeout: 15000 }).catch(() => {});
  return statusText(page);
}
async function waitForDialogs(opened, count) {
  const deadline = Date.now() + 5000;
  while (opened.dialogs.seen.length < count && Date.now() < deadline) await opened.page.waitForTimeout(10);
  return [...opened.dialogs.seen];
}

describe('Avslutt stevne', () => {
  let browser;
  let host;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });
  // A fresh database for every test: each seeds its own web storage into an empty one.
  const withHost = (body) => async () => {
    host = await startHost();
    try {
      await body();
    } finally {
      await host.stop();
    }
  };

  test('complete, close and reopen an event, written to the database, with the Påmelding lock while it is completed', withHost(async () => {
    const opened = await openClosure(browser, host, {
      events: [event('260101', 'Høstpokalen'), event('260102', 'Vårstevnet'), event('260104', 'Sommerstevnet', { active: false })],
      registrations: [registration('260102', 1), registration('260104', 1), registration('260104', 2)],
    });
    try {
      const { page } = opened;
      assert.equal(await page.textContent('#closeEvent .event-closure-register h3'), 'Stevneregister · 3 stevner');
      assert.equal(await page.textContent('#closeEvent .event-closure-archive h3'), 'Arkiv · 0 stevner');
      assert.equal(await page.textContent('#closeEvent .event-closure-archive-table tbody'), 'Ingen arkiverte stevner ennå.');
      assert.equal(await page.isVisible('#eventClosureStatus'), false, 'the empty status line is hidden');
      assert.equal(await rowDetail(page, '260101'), 'Aktivt · 14.10.2026');
      assert.equal(await row(page, '260101').locator('.event-closure-close').getAttribute('data-help-text'), 'Trykk «Sluttfør og lagre» først.');

      // Registrations left refuse the completion, with the count in the text.
      for (const [id, text] of [
        ['260102', 'Vårstevnet · Stevnenummer 260102 kan ikke sluttføres ennå.\n\nDet finnes 1 aktive påmelding for dette stevnet. '
          + 'Registrer eller fjern dem før stevnet sluttføres.'],
        ['260104', 'Sommerstevnet · Stevnenummer 260104 kan ikke sluttføres ennå.\n\nDet finnes 2 aktive påmeldinger for dette stevnet. '
          + 'Registrer eller fjern dem før stevnet sluttføres.'],
      ]) {
        opened.dialogs.clear();
        await press(page, id, '.event-closure-complete');
        assert.deepEqual(await waitForDialogs(opened, 1), [text]);
      }

      // A no to the question changes nothing; a yes completes and saves.
      opened.dialogs.clear();
      opened.dialogs.answerNext(false);
      await press(page, '260101', '.event-closure-complete');
      assert.deepEqual(await waitForDialogs(opened, 1),
        ['Sluttfør Høstpokalen · Stevnenummer 260101?\n\nStevnet markeres som komplett og nye påmeldinger blir sperret.']);
      assert.equal(await page.evaluate(() => eventDatabase[0].completed), undefined);
      await press(page, '260101', '.event-closure-complete');
      assert.equal(await waitForStatus(page, /sluttført/), 'Høstpokalen · Stevnenummer 260101 er sluttført og lagret.');
      const completed = await storedEvent(host, '260101');
      assert.equal(completed.completed, true);
      assert.equal(completed.active, true, 'an active event stays active when completed');
      assert.match(completed.completedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
      assert.equal(await rowDetail(page, '260101'), 'Sluttført · 14.10.2026');
      assert.equal(await row(page, '260101').locator('.event-closure-complete').isDisabled(), true);

      // Påmelding: the completed event is still offered, and its add button is locked.
      await page.click('nav [data-view="registration"]');
      await page.selectOption('#eventNumber', '260101');
      assert.equal(await page.textContent('#eventNumber option[value="260101"]'), 'Høstpokalen · Stevnenummer 260101 · Sluttført');
      assert.equal(await page.isDisabled('#add'), true);
      assert.equal(await page.getAttribute('#add', 'data-help-text'), 'Stevnet er sluttført eller lukket. Gjenåpne det før nye påmeldinger.');
      assert.equal(await page.isVisible('#registrationLockNote'), true);
      await page.selectOption('#eventNumber', '260102');
      assert.equal(await page.isDisabled('#add'), false, 'the lock lifts for an open event');
      assert.equal(await page.isVisible('#registrationLockNote'), false);

      // Closing.
      await page.click('nav [data-view="events"]');
      opened.dialogs.clear();
      await press(page, '260101', '.event-closure-close');
      const closedText = await waitForStatus(page, /lukket/);
      assert.match(closedText, /^Høstpokalen · 260101 er lukket\. Alle data er beholdt\. Automatisk arkivering: \d\d\.\d\d\.\d{4}, \d\d:\d\d\.$/);
      assert.deepEqual(opened.dialogs.seen, ['Lukk Høstpokalen · 260101? Etter lukking kan du ikke legge til påmeldinger eller endre resultater. '
        + 'Stevnet fjernes fra Opprett stevne og flyttes automatisk fra Stevneregister til Arkiv etter 7 dager. '
        + 'Før arkivering kan du åpne det igjen via treprikkmenyen.']);
      await settle(page);
      const closed = await storedEvent(host, '260101');
      assert.deepEqual([closed.closed, closed.active, closed.completed, closed.completedAt], [true, false, true, completed.completedAt]);
      assert.equal(await rowDetail(page, '260101'), `Lukket · 14.10.2026 · Arkiveres ${closedText.split('arkivering: ')[1].slice(0, -1)}`);
      // The register of "Opprett stevne" (its panel hidden now) is read as it is drawn once shown.
      assert.equal(await page.evaluate(() => ensureEventRegistry().querySelectorAll('.event-registry-row[data-event-id="260101"]').length), 0,
        'a closed event leaves the register of "Opprett stevne"');

      // Reopening through the red menu.
      opened.dialogs.clear();
      await press(page, '260101', '.event-closure-reopen-menu');
      assert.equal(await page.getAttribute('.event-closure-menu', 'aria-label'), 'Flere valg for Høstpokalen · 260101');
      await page.click('.event-closure-menu [role="menuitem"]:text("Åpne stevnet igjen")');
      assert.equal(await waitForStatus(page, /åpnet igjen/), 'Høstpokalen · 260101 er åpnet igjen og finnes under Opprett stevne.');
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Sluttfør og lagre');
      assert.equal(await page.evaluate(() => document.activeElement.closest('.event-closure-row').dataset.eventId), '260101');
      await settle(page);
      const reopened = await storedEvent(host, '260101');
      assert.deepEqual([reopened.closed, reopened.completed, reopened.active, 'closedAt' in reopened, 'completedAt' in reopened],
        [false, false, true, false, false]);
      assert.deepEqual(opened.pageErrors, []);
    } finally {
      await opened.close();
    }
  }));

  test('each row counts its own event\'s registrations and results when the lists mix the events', withHost(async () => {
    const result = (id, eventId) => ({ resultId: id, eventId, name: `Skytter ${id}`, exercise: 'Fin' });
    const opened = await openClosure(browser, host, {
      events: [event('260201', 'Høstpokalen', { completed: true }), event('260202', 'Vårstevnet', { completed: true }),
        event('260203', 'Sommerstevnet')],
      // The event id as a number counts for the event, as its text does.
      registrations: [registration('260202', 1), registration('260203', 1), { ...registration('260202', 2), eventId: 260202 }],
      results: [result('r1', '260201'), result('r2', 260202), result('r3', '260201'), result('r4', '269999'), result('r5', '260201')],
    });
    try {
      const { page } = opened;
      const starters = (text) => (/(\d+) starter/.exec(text) || [null, '0'])[1];
      const closing = {};
      const register = {};
      for (const id of ['260201', '260202', '260203']) {
        closing[id] = [starters(await rowDetail(page, id)),
          await row(page, id).locator('.event-closure-close').getAttribute('data-help-text')];
        register[id] = starters(await page.textContent(`#createEvent .event-registry-row[data-event-id="${id}"] .event-registry-text span`));
      }
      assert.deepEqual(closing, {
        260201: ['3', 'Lukk det sluttførte stevnet.'],
        260202: ['1', 'Stevnet har uferdige påmeldinger. Gjenåpne og før ferdig resultatene først.'],
        260203: ['0', 'Trykk «Sluttfør og lagre» først.'],
      });
      assert.deepEqual(register, { 260201: '3', 260202: '1', 260203: '0' });

      // A change while another panel is shown is drawn when this one is shown again.
      await page.click('.events-menu [data-event-panel="createEvent"]');
      await page.evaluate((record) => {
        registrationDatabase.push(record);
        finalizedResults.push({ resultId: 'r6', eventId: '260203', name: 'Skytter r6', exercise: 'Fin' });
        updateEventPresentation();
      }, registration('260201', 9));
      await page.click('.events-menu [data-event-panel="closeEvent"]');
      assert.equal(await row(page, '260201').locator('.event-closure-close').getAttribute('data-help-text'),
        'Stevnet har uferdige påmeldinger. Gjenåpne og før ferdig resultatene først.');
      assert.equal(starters(await rowDetail(page, '260203')), '1');
    } finally {
      await opened.close();
    }
  }));

  test('refusals of drafts, tablets, the self-service seal and mobile results waiting for Live leave the database as it was', withHost(async () => {
    // The hooks of features built elsewhere, each switched by the test.
    const hooks = `
      window.__refuse = { drafts: false, tablet: false, seal: false };
      window.ensureNoSavedDrafts = () => {
        if (!window.__refuse.drafts) return true;
        window.alert(${JSON.stringify(draftsRefusal)});
        return false;
      };
      window.stevneSealNorgesfeltMobile = async () => { if (window.__refuse.seal) throw new Error('Mobilregistreringen svarte ikke.'); };`;
    const opened = await openClosure(browser, host, {
      events: [event('260201', 'Feltcup'), event('260202', 'Livecup', { completed: true, completedAt: '2026-10-14T15:00:00.000Z', livePublication: { slug: 'x' } })],
      results: [{ resultId: 'r1', eventId: '260202', name: 'Kari', exercise: 'Fin', norgesfeltPublishPending: true }],
      init: hooks,
    });
    try {
      const { page } = opened;
      // The tablet module of the page stands in for by one whose active registration the cases switch.
      await page.evaluate(() => { window.stevneTablet = { active: () => window.__refuse.tablet, resultsComplete: () => false }; });
      const cases = [
        ['drafts', '260201', '.event-closure-complete', [draftsRefusal]],
        ['drafts', '260202', '.event-closure-close', [draftsRefusal]],
        ['tablet', '260201', '.event-closure-complete', ['Nettbrettregistrering er aktiv. Vent til alle resultater er mottatt før du sluttfører.']],
        ['seal', '260201', '.event-closure-complete', [
          'Sluttfør Feltcup · Stevnenummer 260201?\n\nStevnet markeres som komplett og nye påmeldinger blir sperret.',
          'Mobilregistreringen svarte ikke.']],
        [null, '260202', '.event-closure-close', [
          'Mobilresultater venter på publisering. Åpne Resultatliste og velg «Frigi mobilresultater til Live» før du lukker stevnet.']],
      ];
      const before = await sqlite(host.dbPath, 'SELECT event_id, data_json FROM events ORDER BY event_id');
      for (const [hook, id, button, expected] of cases) {
        await page.evaluate((name) => { for (const key of Object.keys(window.__refuse)) window.__refuse[key] = key === name; }, hook);
        opened.dialogs.clear();
        await press(page, id, button);
        assert.deepEqual(await waitForDialogs(opened, expected.length), expected, `${hook} ${id}`);
        await settle(page);
        assert.equal(await statusText(page), '', `${hook} ${id}: no status`);
      }
      assert.equal(await sqlite(host.dbPath, 'SELECT event_id, data_json FROM events ORDER BY event_id'), before);
    } finally {
      await opened.close();
    }
  }));

  test('a completion whose save fails says so, keeps the flag, and the next write stores it', withHost(async () => {
    let failNext = false;
    const opened = await openClosure(browser, host, {
      events: [event('260301', 'Vintercup')],
      answer: (message) => {
        if (failNext && message.cmd === 'save_local_app_changes') {
          failNext = false;
          return { error: 'disk I/O error' };
        }
        return null;
      },
    });
    try {
      const { page } = opened;
      failNext = true;
      await press(page, '260301', '.event-closure-complete');
      const text = await waitForStatus(page, /kunne ikke/);
      assert.equal(text, 'Vintercup · Stevnenummer 260301 er sluttført, men endringen kunne ikke lagres i den lokale databasen: '
        + 'disk I/O error Den lagres på nytt ved neste lagring.');
      assert.doesNotMatch(text, /lagret/);
      assert.deepEqual(await waitForDialogs(opened, 2), [
        'Sluttfør Vintercup · Stevnenummer 260301?\n\nStevnet markeres som komplett og nye påmeldinger blir sperret.', text]);
      assert.equal(await page.evaluate(() => eventDatabase[0].completed), true, 'the flag stays in memory');
      assert.equal((await storedEvent(host, '260301')).completed, undefined);

      // The next write, whatever asks for it, sends the completion again.
      await page.evaluate(() => quorvalindePersistSqliteState({ throwOnError: true }));
      assert.equal((await storedEvent(host, '260301')).completed, true);
    } finally {
      await opened.close();
    }
  }));

  test('a closed event is archived at the first refresh seven days after closing, not while drafts exist', withHost(async () => {
    const start = new Date('2026-03-02T09:00:00.000Z');
    const context = await browser.newContext();
    await context.clock.install({ time: start });
    const closedAt = new Date(start.getTime() - 604800000 + 60000).toISOString(); // due one minute in
    const opened = await openClosure(context, host, {
      events: [
        event('260401', 'Vintercup', { active: false, completed: true, completedAt: closedAt, closed: true, closedAt }),
        event('lokal-9', 'Klubbkveld', { localEvent: true, active: false, completed: true, closed: true, closedAt: 'garbage' }),
      ],
    });
    try {
      const { page } = opened;
      assert.equal(await rowDetail(page, '260401'), 'Lukket · 14.10.2026 · Arkiveres 02.03.2026, 10:01');
      assert.equal(await rowDetail(page, 'lokal-9'), 'Lukket · 14.10.2026');

      // A draft (of any event) holds the archiving back.
      await page.evaluate(() => {
        drafts.push({ draftId: 'd1', eventId: 'other', name: 'Kari' });
        window.dispatchEvent(new Event('quorvalinde-drafts-changed'));
      });
      assert.equal(await page.isVisible('#closeEvent .event-closure-drafts'), true);
      await context.clock.runFor(180000);
      assert.equal(await page.evaluate(() => eventDatabase[0].archived), undefined);
      assert.equal(await row(page, '260401').locator('.event-closure-complete').getAttribute('data-help-text'),
        'Alle lagrede kladder må sluttføres eller slettes under Resultatregistrering først.');

      await page.evaluate(() => { drafts.length = 0; });
      await context.clock.runFor(60000);
      assert.equal(await waitForStatus(page, /arkivert/), '1 stevne er automatisk arkivert. Alle tilhørende data er beholdt.');
      assert.equal(await page.textContent('#closeEvent .event-closure-register h3'), 'Stevneregister · 1 stevne');
      assert.equal(await page.textContent('#closeEvent .event-closure-archive h3'), 'Arkiv · 1 stevne');
      assert.deepEqual(await page.$$eval('#closeEvent .event-closure-archive-table tbody td', (cells) => cells.map((cell) => cell.textContent)),
        ['Intern Vintercup', '260401', '14.10.2026', 'Vintercup', 'Approbert']);
      await settle(page);
      const archived = await storedEvent(host, '260401');
      assert.deepEqual([archived.archived, archived.archivedAutomatically, archived.active], [true, true, false]);
      assert.ok(Date.parse(archived.archivedAt) >= start.getTime() + 180000, archived.archivedAt);
      assert.equal((await storedEvent(host, 'lokal-9')).archived, undefined, 'a closing time that does not parse is never archived');
    } finally {
      await opened.close();
      await context.close();
    }
  }));

  test('the report menu offers what the event can deliver and answers the keys', withHost(async () => {
    const opened = await openClosure(browser, host, {
      events: [
        event('260501', 'Hurtigcup', { courseTemplate: 'hurtig', completed: true, completedAt: '2026-10-14T15:00:00.000Z' }),
        event('260502', 'Norgesfelt', { courseTemplate: 'norgesfelt', completed: true, completedAt: '2026-10-14T15:00:00.000Z' }),
        event('260503', 'Åpent', { courseTemplate: 'luftpistol' }),
      ],
    });
    try {
      const { page } = opened;
      // The exports stand in for themselves: the menu hands them the event and the destination.
      await page.evaluate(() => {
        window.__reports = [];
        window.stevneReportEvent = (id, destination) => { window.__reports.push([id, destination]); return Promise.resolve(true); };
        window.stevneNorgesfeltExport = { eligible: (event) => !event.courseTemplate || event.courseTemplate === 'norgesfelt' };
      });
      const menuItems = () => page.$$eval('.event-closure-menu [role="menuitem"]:not([hidden])', (items) => items.map((item) => item.textContent));
      const focused = () => page.evaluate(() => document.activeElement.textContent);
      const reportButton = (id) => row(page, id).locator('.event-closure-report-menu');

      assert.equal(await reportButton('260503').isDisabled(), true);
      assert.equal(await reportButton('260503').getAttribute('data-help-text'), 'Sluttfør stevnet før du laster opp eller eksporterer resultater.');

      await press(page, '260501', '.event-closure-report-menu');
      assert.deepEqual(await menuItems(), ['Eksporter NSF-resultater (JSON og PDF)']);
      assert.equal(await focused(), 'Eksporter NSF-resultater (JSON og PDF)');
      await page.keyboard.press('Escape');
      assert.equal(await page.locator('.event-closure-menu').count(), 0);
      assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Opplasting og eksport for Hurtigcup · 260501');

      await press(page, '260502', '.event-closure-report-menu');
      assert.deepEqual(await menuItems(), ['Last opp til NSF', 'Last opp til Norgesfelt']);
      await page.keyboard.press('ArrowDown');
      assert.equal(await focused(), 'Last opp til Norgesfelt');
      await page.keyboard.press('ArrowDown');
      assert.equal(await focused(), 'Last opp til NSF', 'the arrows wrap');
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('Enter');
      assert.equal(await page.locator('.event-closure-menu').count(), 0);
      assert.deepEqual(await page.evaluate(() => window.__reports), [['260502', 'norgesfelt']]);

      // A second press on the button of the open menu closes it; a click outside does too.
      await press(page, '260502', '.event-closure-report-menu');
      await press(page, '260502', '.event-closure-report-menu');
      assert.equal(await page.locator('.event-closure-menu').count(), 0);
      await press(page, '260502', '.event-closure-report-menu');
      await page.mouse.click(5, 5);
      assert.equal(await page.locator('.event-closure-menu').count(), 0);
    } finally {
      await opened.close();
    }
  }));

  test('the result card of a completed event is locked, and the lock lifts only what it disabled', withHost(async () => {
    const opened = await openClosure(browser, host, { events: [event('260702', 'Åpen')] });
    try {
      const { page } = opened;
      // The card of the open event, with one hold the card itself keeps disabled.
      await page.evaluate(() => {
        const button = document.createElement('button');
        Object.assign(button.dataset, { eventId: '260702', name: 'Kari Hansen', id: '1001', club: 'Moss PK', exercise: 'Fin', event: 'Åpen' });
        openResultCard(button);
        document.querySelectorAll('#rounds input')[1].disabled = true;
      });
      const state = () => page.evaluate(() => {
        const inputs = [...document.querySelectorAll('#rounds input')];
        return {
          note: !document.getElementById('resultCardLockNote').hidden,
          noteBeforeRounds: document.getElementById('resultCardLockNote').nextElementSibling.id,
          disabledInputs: inputs.map((input, index) => (input.disabled ? index : -1)).filter((index) => index >= 0),
          inputs: inputs.length,
          controls: ['resultExerciseSelect', 'save', 'finish'].filter((id) => document.getElementById(id).disabled),
        };
      });
      const opening = await state();
      assert.ok(opening.inputs > 2, 'the card shows its holds');
      assert.deepEqual({ ...opening, inputs: undefined }, { note: false, noteBeforeRounds: 'rounds', disabledInputs: [1], controls: [], inputs: undefined });

      // The event is completed while its card is open: every control of the card is locked.
      const completeIt = (completed) => page.evaluate((done) => {
        eventDatabase.find((item) => item.id === '260702').completed = done;
        window.dispatchEvent(new Event(quorvalindePage.events.eventContextChanged));
      }, completed);
      await completeIt(true);
      await page.waitForFunction(() => document.querySelector('#rounds input').disabled);
      const locked = await state();
      assert.deepEqual({ ...locked, inputs: undefined }, {
        note: true, noteBeforeRounds: 'rounds', disabledInputs: Array.from({ length: locked.inputs }, (_, index) => index),
        controls: ['resultExerciseSelect', 'save', 'finish'], inputs: undefined,
      });
      assert.equal(await page.textContent('#resultCardLockNote'),
        'Dette stevnet er sluttført, lukket eller arkivert. Resultatkortet kan ikke endres eller lagres.');

      // Open again: the lock lifts, and the hold the card had disabled itself stays so.
      await completeIt(false);
      await page.waitForFunction(() => !document.querySelector('#rounds input').disabled);
      assert.deepEqual({ ...(await state()), inputs: undefined },
        { note: false, noteBeforeRounds: 'rounds', disabledInputs: [1], controls: [], inputs: undefined });
    } finally {
      await opened.close();
    }
  }));

  test('the add button of Påmelding waits for the stored data', withHost(async () => {
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    const opened = await openStevne(browser, host, {
      storage: { 'quorvalinde-events-v1': JSON.stringify([event('260601', 'Høstcup')]) },
      answer: (message) => (message.cmd === 'load_local_app_state' ? held.then(() => null) : null),
      wait: false,
    });
    try {
      const { page } = opened;
      await page.waitForFunction(() => document.readyState === 'complete');
      assert.equal(await page.isDisabled('#add'), true);
      assert.equal(await page.getAttribute('#add', 'data-help-text'), 'Vent til lokale data er ferdig lastet.');
      release();
      await settle(page);
      await page.waitForFunction(() => !document.getElementById('add').disabled);
      assert.equal(await page.getAttribute('#add', 'data-help-text'), null);
    } finally {
      await opened.close();
    }
  }));
});
