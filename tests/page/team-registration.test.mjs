// Competition teams against the test host and a real database: the button "Lag" per event,
// the dialog "Registrer lag" with its name suggestion, member notes and the seven checks, the
// saved team in the settings row (read back with sqlite3), the teams with all results, the
// membership notice, editing, numbering after deletions, the store's own refusals and the
// number repair of a replaced store.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, sqlite, startHost } from './harness.mjs';
import { event, openStevne, settle } from './persistence-support.mjs';

const athlete = (id, firstName, lastName, club, clubId) => ({
  id, nsfId: id, firstName, lastName, club, clubId, birthDate: '', address: '', postcode: '', place: '', phone: '', email: '', manual: false,
});
const ola = athlete('1001', 'Ola', 'Nordmann', 'Bergli PK', '31');
const kari = athlete('1002', 'Kari', 'Berg', 'Bergli PK', '31');
const per = athlete('1003', 'Per', 'Dal', 'Bergli PK', '');
const siri = athlete('1004', 'Siri', 'Lie', 'Bergli PK', '32');
const eva = athlete('1006', 'Eva', 'Moe', 'Bergli PK', '31');
const lars = athlete('1007', 'Lars', 'Holm', 'Bergli PK', '31');
const tone = athlete('1008', 'Tone', 'Vik', 'Bergli PK', '31');
const anne = athlete('1009', 'Anne', 'Sand', 'Bergli PK', '32');
const jon = athlete('1010', 'Jon', 'Ås', 'Bergli PK', '32');
const label = (a) => `${a.firstName} ${a.lastName} · ${a.id} · ${a.club}`;

const events = [
  event('E1', { internalName: 'Kretsstevne', teamsAllowed: true }),
  event('E2', { internalName: 'Klubbstevne' }),
  event('E3', { internalName: 'Avsluttet', teamsAllowed: true, completed: true }),
  event('E4', { internalName: 'Feltstevne', eventKind: 'classifying-field' }),
];
const result = (resultId, a, points, extra = {}) => ({
  resultId, eventId: 'E1', event: 'Kretsstevne', name: `${a.firstName} ${a.lastName}`, id: a.id, club: a.club,
  exercise: 'Fin', registeredExercise: 'Fin', status: '', dsqCause: '', points, ...extra,
});
const results = [result('r1', ola, 95), result('r2', kari, 90), result('r3', per, 88)];

const storedTeams = async (host) => {
  const settings = JSON.parse(await sqlite(host.dbPath,
    "SELECT setting_value FROM application_settings WHERE setting_key = 'local_app_state'"));
  return { teams: settings.teams, teamSequences: settings.teamSequences };
};

function dialogState(page) {
  return page.evaluate(() => ({
    open: document.getElementById('teamRegistrationDialog').open,
    context: document.getElementById('teamContextLine').textContent,
    name: document.getElementById('teamName').value,
    notes: [1, 2, 3].map((n) => document.getElementById(`teamMemberNote${n}`).textContent),
    warnings: [1, 2, 3].map((n) => document.getElementById(`teamMemberNote${n}`).classList.contains('warning')),
    message: document.getElementById('teamMessage').textContent,
    success: document.getElementById('teamMessage').classList.contains('success'),
    saved: [...document.querySelectorAll('#teamSavedList .team-saved-row')].map((row) => row.innerText.replace(/\s+/g, ' ').trim()),
    savedEmpty: document.querySelector('#teamSavedList > p')?.textContent ?? null,
    saveText: document.getElementById('teamSave').textContent,
  }));
}

async function fillForm(page, { name = null, className = '', km = false, dm = false, members = [] }) {
  for (const [n, text] of members.entries()) await page.fill(`#teamMember${n + 1}`, text);
  for (let n = members.length; n < 3; n += 1) await page.fill(`#teamMember${n + 1}`, '');
  if (name !== null) await page.fill('#teamName', name);
  await page.selectOption('#teamChampionshipClass', className);
  await page.setChecked('#teamKm', km);
  await page.setChecked('#teamDm', dm);
}

async function save(page) {
  await page.evaluate(() => { document.getElementById('teamMessage').textContent = ''; });
  await page.click('#teamSave');
  await page.waitForFunction(() => document.getElementById('teamMessage').textContent !== '');
  return dialogState(page);
}

describe('competition teams', () => {
  let browser;
  let host;
  let opened;
  let page;
  const alerts = [];
  let failWrites = false;
  before(async () => {
    browser = await launchBrowser();
    host = await startHost();
    opened = await openStevne(browser, host, {
      storage: {
        'quorvalinde-imported-nsf-athletes-v1': JSON.stringify([ola, kari, per, siri, eva, lars, tone, anne, jon]),
        'quorvalinde-events-v1': JSON.stringify(events),
        'quorvalinde-finalized-results-v1': JSON.stringify(results),
        'quorvalinde-active-event-v1': 'E1',
      },
      answer: (message) => (failWrites && message.cmd.startsWith('save_local_app_') ? { error: 'Disken er full.' } : null),
    });
    page = opened.page;
    await page.clock.setFixedTime(new Date('2026-05-10T08:00:00.000Z'));
    page.on('dialog', async (shown) => {
      alerts.push(shown.message());
      await shown.accept();
    });
    await page.click('header nav [data-view="registration"]');
  });
  after(async () => {
    await opened?.close();
    await browser?.close();
    await host?.stop();
  });

  test('"Lag" is offered only for active events that allow teams and can be changed', async () => {
    const shown = [];
    for (const id of ['E2', 'E3', 'E4', 'E1']) {
      await page.selectOption('#eventNumber', id);
      shown.push([id, await page.isVisible('#openTeamRegistration')]);
    }
    assert.deepEqual(shown, [['E2', false], ['E3', false], ['E4', true], ['E1', true]]);
    assert.equal(await page.getAttribute('#openTeamRegistration', 'data-help-text'), null);
  });

  test('the dialog suggests a name, notes each member and refuses each failing check in order', async () => {
    await page.check('#exerciseChoices input[value="Fin"]');
    await page.click('#openTeamRegistration');
    let state = await dialogState(page);
    assert.equal(state.open, true);
    assert.equal(state.context, 'Kretsstevne · E1 · Fin');
    assert.equal(state.savedEmpty, 'Ingen lag er opprettet for dette stevnet ennå.');

    await page.fill('#teamMember1', label(ola));
    await page.fill('#teamMember2', label(eva));
    state = await dialogState(page);
    assert.equal(state.name, 'Bergli PK 1');
    assert.deepEqual(state.notes, [
      'Varsel: Skytteren har allerede skutt denne øvelsen på stevnet. Resultatet brukes videre i lagoppsettet.',
      '1006 · Bergli PK', '']);
    assert.deepEqual(state.warnings, [true, false, false]);

    const valid = { name: 'Bergli PK 1', className: 'M', km: true, members: [label(ola), label(kari), label(per)] };
    const cases = [
      ['no name', { ...valid, name: '   ' }, 'Skriv inn et lagnavn. Bruk gjerne klubbnavn og et nummer eller en bokstav.', 'teamName'],
      ['a field without a member', { ...valid, members: [label(ola), label(kari), 'Per Dal'] },
        'Velg én skytter fra trefflisten i hvert av de tre feltene.'],
      ['no class', { ...valid, className: '' }, 'Velg mesterskapsklasse for laget.', 'teamChampionshipClass'],
      ['neither KM nor DM', { ...valid, km: false }, 'Velg om laget gjelder KM, DM eller begge.'],
      ['the same shooter twice', { ...valid, members: [label(ola), label(kari), label(ola)] },
        'Samme skytter kan ikke velges flere ganger på laget.'],
      ['club ids that differ under one club name', { ...valid, members: [label(ola), label(kari), label(siri)] },
        'Alle tre skytterne på laget må tilhøre samme klubb.'],
    ];
    for (const [what, form, text, focused] of cases) {
      await fillForm(page, form);
      state = await save(page);
      assert.equal(state.message, text, what);
      assert.equal(state.success, false, what);
      if (focused) assert.equal(await page.evaluate(() => document.activeElement.id), focused, what);
    }
    assert.deepEqual(await storedTeams(host), { teams: [], teamSequences: {} });

    // Per has no club id: the club names decide for him.
    await fillForm(page, valid);
    state = await save(page);
    assert.equal(state.message, 'Bergli PK 1 er lagret lokalt som Lag 1.');
    assert.equal(state.success, true);
    assert.equal(state.name, '');
    assert.deepEqual(state.saved, ['Bergli PK 1 · Lag 1 KM Fin · Klasse M · Ola Nordmann · Kari Berg · Per Dal Rediger Slett']);
    const stored = await storedTeams(host);
    assert.equal(stored.teams.length, 1);
    const [team] = stored.teams;
    assert.match(team.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.deepEqual({ ...team, id: 'x' }, {
      id: 'x', eventId: 'E1', eventName: 'Kretsstevne', exercise: 'Fin', teamName: 'Bergli PK 1', championshipClass: 'M',
      club: 'Bergli PK', clubId: '31', km: true, dm: false,
      members: [
        { id: '1001', name: 'Ola Nordmann', club: 'Bergli PK', clubId: '31' },
        { id: '1002', name: 'Kari Berg', club: 'Bergli PK', clubId: '31' },
        { id: '1003', name: 'Per Dal', club: 'Bergli PK', clubId: '' },
      ],
      createdAt: '2026-05-10T08:00:00.000Z', teamNumber: 1,
    });
    assert.deepEqual(stored.teamSequences, { E1: 1 });

    // The seventh check: a member of another team of the event.
    await fillForm(page, { ...valid, name: 'Bergli PK 2', members: [label(eva), label(kari), label(lars)] });
    state = await dialogState(page);
    assert.equal(state.notes[1], 'Allerede på laget «Bergli PK 1» · Fin. Kan ikke legges på et annet lag.');
    state = await save(page);
    assert.equal(state.message, 'Kari Berg står allerede på laget «Bergli PK 1» i dette stevnet.');
    await page.click('#teamCancel');
    assert.equal((await dialogState(page)).open, false);
  });

  test('teams whose members all have results are listed, and a member sees the notice', async () => {
    const completed = () => page.evaluate(() => ({
      hidden: document.getElementById('completedTeams').hidden,
      rows: [...document.querySelectorAll('#completedTeams .team-completed-row')].map((row) => row.innerText.replace(/\s+/g, ' ').trim()),
    }));
    assert.deepEqual(await completed(), { hidden: false,
      rows: ['Bergli PK 1 · Lag 1 Fin · Klasse M · Ola Nordmann · Kari Berg · Per Dal · 273 poeng'] });
    await page.evaluate(() => {
      Object.assign(finalizedResults[2], { status: 'DSQ', dsqCause: '6.2', points: 0 });
      window.dispatchEvent(new Event(quorvalindePage.events.participantsChanged));
    });
    assert.deepEqual((await completed()).rows, ['Bergli PK 1 · Lag 1 · DSQ (6.2) Fin · Klasse M · Ola Nordmann · Kari Berg · Per Dal']);

    await page.fill('#shooterLookup', 'Kari Berg');
    await page.locator('#shooterMatches .shooter-match', { hasText: 'Bergli PK' }).first().click();
    const notice = () => page.evaluate(() => {
      const box = document.getElementById('teamMembershipNotice');
      return box.hidden ? null : [...box.children].map((part) => part.textContent);
    });
    assert.deepEqual(await notice(), ['Tilhører konkurranselaget «Bergli PK 1»', 'Fin · Lag 1 · Klasse M · KM']);
    await page.check('#exerciseChoices input[value="Grov"]');
    assert.equal(await notice(), null);
  });

  test('an edit keeps id, exercise, creation time and number; numbers are never handed out twice', async () => {
    const [before] = (await storedTeams(host)).teams;
    await page.check('#exerciseChoices input[value="Grov"]');
    await page.click('#openTeamRegistration');
    assert.equal((await dialogState(page)).context, 'Kretsstevne · E1 · Grov');
    await page.click('#teamSavedList .team-edit');
    let state = await dialogState(page);
    assert.equal(state.context, 'Kretsstevne · E1 · Fin');
    assert.equal(state.saveText, 'Lagre endringer');
    assert.equal(state.name, 'Bergli PK 1');
    await page.fill('#teamName', 'Bergli A');
    await page.check('#teamDm');
    state = await save(page);
    assert.equal(state.message, 'Bergli A er lagret lokalt som Lag 1.');
    const [after] = (await storedTeams(host)).teams;
    assert.deepEqual(after, { ...before, teamName: 'Bergli A', dm: true });

    // Team 2 is made and deleted; the next team gets 3.
    await fillForm(page, { name: 'Bergli B', className: 'K', dm: true, members: [label(eva), label(lars), label(tone)] });
    assert.equal((await save(page)).message, 'Bergli B er lagret lokalt som Lag 2.');
    alerts.length = 0;
    await page.locator('#teamSavedList .team-saved-row', { hasText: 'Bergli B' }).locator('.team-delete').click();
    await page.waitForFunction(() => document.querySelectorAll('#teamSavedList .team-saved-row').length === 1);
    assert.deepEqual(alerts, ['Slette laget «Bergli B»?']);
    await fillForm(page, { name: 'Bergli C', className: 'K', dm: true, members: [label(eva), label(lars), label(tone)] });
    assert.equal((await save(page)).message, 'Bergli C er lagret lokalt som Lag 3.');
    await settle(page);
    const stored = await storedTeams(host);
    assert.deepEqual(stored.teams.map((team) => [team.teamName, team.exercise, team.teamNumber]), [['Bergli A', 'Fin', 1], ['Bergli C', 'Grov', 3]]);
    assert.deepEqual(stored.teamSequences, { E1: 3 });
    await page.click('#teamRegistrationDialog .team-close');
  });

  test('a failed write is shown, the form stays filled and the team goes with the next write', async () => {
    await page.click('#openTeamRegistration');
    await fillForm(page, { name: 'Bergli D', className: 'V55', km: true, members: [label(siri), label(anne), label(jon)] });
    failWrites = true;
    let state;
    try {
      state = await save(page);
    } finally {
      failWrites = false;
    }
    assert.equal(state.message, 'Kunne ikke lagre laget: Disken er full.');
    assert.equal(state.success, false);
    assert.equal(state.name, 'Bergli D');
    assert.deepEqual(state.saved.map((row) => row.split(' · ')[0]), ['Bergli A', 'Bergli C', 'Bergli D']);
    assert.deepEqual((await storedTeams(host)).teams.map((team) => team.teamName), ['Bergli A', 'Bergli C']);
    await page.click('#teamRegistrationDialog .team-close');
    await page.evaluate(() => quorvalindePersistSqliteState({ throwOnError: true }));
    assert.deepEqual((await storedTeams(host)).teams.map((team) => [team.teamName, team.teamNumber]),
      [['Bergli A', 1], ['Bergli C', 3], ['Bergli D', 4]]);
  });

  test('the store refuses a read-only event, an unknown class or edit and a shared member', async () => {
    const [first] = (await storedTeams(host)).teams;
    const refusals = await page.evaluate(async (existing) => {
      const base = { ...existing, id: 'new', teamName: 'Ny', members: [{ id: '9001', name: 'Ny Person', club: 'Bergli PK', clubId: '31' }] };
      const cases = [
        ['read-only event', { ...base, eventId: 'E3' }, null],
        ['unknown class', { ...base, championshipClass: 'X' }, null],
        ['unknown edit', base, 'finnes-ikke'],
        ['shared member, matched by id', { ...base, members: [{ id: '1001', name: 'Annet Navn', club: 'Annen klubb', clubId: '' }] }, null],
      ];
      const answers = [];
      for (const [what, record, editId] of cases) {
        answers.push(await quorvalindeSaveTeamRecord(record, editId).then(() => [what, 'saved'], (failure) => [what, failure.message]));
      }
      return answers;
    }, first);
    assert.deepEqual(refusals, [
      ['read-only event', 'Stevnet er sluttført eller lukket.'],
      ['unknown class', 'Velg mesterskapsklasse for laget.'],
      ['unknown edit', 'Fant ikke laget som skulle redigeres.'],
      ['shared member, matched by id', 'Minst én av skytterne står allerede på et annet lag i dette stevnet.'],
    ]);
  });

  test('a replaced store gets its missing numbers from the counters', async () => {
    const repaired = await page.evaluate(() => {
      let loaded = 0;
      window.addEventListener(quorvalindePage.events.teamsLoaded, () => { loaded += 1; }, { once: true });
      quorvalindeReplaceTeamRecords([{ eventId: 'E1', teamNumber: 2 }, { eventId: 'E1' }, { eventId: 'E9', teamNumber: 'x' }], { E9: 4 });
      return { numbers: teamRecords.map((team) => team.teamNumber), sequences: { ...teamSequences }, loaded,
        mirrored: JSON.parse(localStorage.getItem('quorvalinde-team-sequences-v1')) };
    });
    assert.deepEqual(repaired, { numbers: [2, 3, 5], sequences: { E1: 3, E9: 5 }, loaded: 1, mirrored: { E1: 3, E9: 5 } });
    assert.deepEqual(opened.pageErrors.map(String), []);
  });
});
