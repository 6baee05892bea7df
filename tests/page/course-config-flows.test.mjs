// Stevnekonfigurasjon against the test host and a real database: stored tables shown clamped,
// a profile saved and found again after a restart, the named-course library (replace asks and
// keeps the id, a delete whose save fails puts the stored object back exactly), and course
// snapshots that stay as they were saved when the live limits or a profile change later.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, makeTempHome, sqlite, startHost } from './harness.mjs';
import { openStevne, settle, useStevnePage } from './persistence-support.mjs';

const configKey = 'quorvalinde-course-config-v1';
const storedSetting = (path) => `SELECT json_extract(setting_value, '${path}') FROM application_settings WHERE setting_key = 'local_app_state'`;

async function openPanel(page) {
  await page.click('nav [data-view="settings"]');
  await page.click('[data-setting="eventConfig"]');
}

// Answers every confirm with `answer` and records its text.
function answerDialogs(page, answer) {
  const asked = [];
  page.on('dialog', async (dialog) => {
    asked.push(dialog.message());
    if (dialog.type() === 'confirm') await (answer ? dialog.accept() : dialog.dismiss());
    else await dialog.accept();
  });
  return asked;
}

async function fillProfile(page, panelId, values) {
  const inputs = page.locator(`#${panelId} .course-table input:not([disabled])`);
  const count = await inputs.count();
  for (let index = 0; index < count; index += 1) await inputs.nth(index).fill(String(values(index)));
}

describe('course configuration', () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  test('stored Norgesfelt values are shown clamped, and a saved table is stored with the active-event maximum', async () => {
    const host = await startHost();
    const stored = {
      standard: { hits: [9, 'x', 6, 6, 6, 6, 6, 6], targets: [2, 6, 5, 3, 2, 5, 3, 6], zones: [6, 6, 6, 6, 6, 6, 6, 6] },
      holdFiveZonesRevision: 1,
      otherWriter: { kept: true },
    };
    const opened = await openStevne(browser, host, { storage: { [configKey]: JSON.stringify(stored) } });
    try {
      const { page } = opened;
      await openPanel(page);
      const first = page.locator('#courseProfile-norgesfelt input');
      assert.equal(await first.nth(0).inputValue(), '6');
      assert.equal(await first.nth(1).inputValue(), '0');
      assert.equal(await first.nth(0).isDisabled(), true);
      const summaries = await page.locator('#courseProfile-norgesfelt .course-table-summary').allTextContents();
      assert.deepEqual(summaries, ['Maks poengsum: 74   Maks soner: 48', 'Maks poengsum: 70   Maks soner: 40']);

      const panel = page.locator('#courseProfile-norgesfelt');
      await panel.getByRole('button', { name: 'Endre konfigurasjon' }).click();
      assert.equal(await panel.getByRole('status').textContent(),
        'Redigering åpnet. Endringene tas i bruk når du trykker Lagre konfigurasjon.');
      await first.nth(1).fill('');
      await panel.getByRole('button', { name: 'Lagre konfigurasjon' }).click();
      assert.equal(await panel.getByRole('status').textContent(), 'Fyll inn gyldige heltall for alle hold før lagring.');
      await first.nth(1).fill('5');
      await page.fill('#eventCount', '4');
      await panel.getByRole('button', { name: 'Lagre konfigurasjon' }).click();
      await page.waitForFunction(() => document.querySelector('#courseProfile-norgesfelt [role="status"]').textContent
        === 'Konfigurasjonen er lagret. Feltene er låst igjen.');
      assert.equal(await first.nth(1).isDisabled(), true);
      await settle(page);
      assert.equal(await sqlite(host.dbPath, storedSetting('$.courseConfig.standard.hits')), '[6,5,6,6,6,6,6,6]');
      assert.equal(await sqlite(host.dbPath, storedSetting('$.courseConfig.eventCount')), '4');
      assert.equal(await sqlite(host.dbPath, storedSetting('$.courseConfig.otherWriter.kept')), '1');
      assert.deepEqual(await page.evaluate(() => standardCourseLimits.hits), [6, 5, 6, 6, 6, 6, 6, 6]);
    } finally {
      await opened.close();
      await host.stop();
    }
  });

  test('a custom profile is stored over all ten columns and found again after a restart', async () => {
    const home = await makeTempHome();
    try {
      let host = await startHost({ home: home.path });
      let opened = await openStevne(browser, host);
      try {
        const { page } = opened;
        await openPanel(page);
        await page.click('#courseTab-custom');
        const panel = page.locator('#courseProfile-custom');
        assert.equal(await panel.getByRole('status').first().textContent(),
          'Ingen verdier lagret. Trykk Endre konfigurasjon for å fylle inn løypen.');
        await panel.getByRole('button', { name: 'Endre konfigurasjon' }).click();
        await page.fill('#customProfileHoldCount', '11');
        assert.equal(await panel.getByRole('status').first().textContent(), 'Antall hold må være et helt tall mellom 1 og 10.');
        await page.fill('#customProfileHoldCount', '3');
        assert.equal(await panel.locator('.course-table input:not([disabled])').count(), 18);
        await fillProfile(page, 'courseProfile-custom', (index) => (index % 3) + 1);
        await panel.locator('.course-table input:not([disabled])').nth(4).fill('1.5');
        await panel.getByRole('button', { name: 'Lagre konfigurasjon' }).click();
        assert.equal(await panel.getByRole('status').first().textContent(), 'Fyll inn hele, positive tall eller 0 i alle feltene.');
        await panel.locator('.course-table input:not([disabled])').nth(4).fill('2');
        await panel.getByRole('button', { name: 'Lagre konfigurasjon' }).click();
        await page.waitForFunction(() => document.querySelector('#courseProfile-custom [role="status"]').textContent
          === 'Konfigurasjonen for Egendefinert er lagret. Feltene er låst igjen.');
        await settle(page);
      } finally {
        await opened.close();
        await host.stop();
      }
      assert.equal(await sqlite(`${home.path}/data/no.quorvalinde.test/quorvalinde.db`,
        storedSetting('$.courseConfig.profiles.custom.standard.hits')), '[1,2,3,null,null,null,null,null,null,null]');

      // A new window context has empty web storage: the profile comes from the database.
      host = await startHost({ home: home.path });
      opened = await openStevne(browser, host);
      try {
        const { page } = opened;
        await openPanel(page);
        await page.click('#courseTab-custom');
        const panel = page.locator('#courseProfile-custom');
        assert.equal(await page.inputValue('#customProfileHoldCount'), '3');
        assert.equal(await panel.getByRole('status').first().textContent(),
          'Lagret konfigurasjon. Trykk Endre konfigurasjon for å redigere.');
        const shown = await panel.locator('.course-table tbody tr').first().locator('input').evaluateAll(
          (inputs) => inputs.map((input) => [input.value, input.closest('td').hidden]));
        assert.deepEqual(shown.slice(0, 4), [['1', false], ['2', false], ['3', false], ['', true]]);
      } finally {
        await opened.close();
        await host.stop();
      }
    } finally {
      await home.remove();
    }
  });

  test('named courses: saved, replaced under the same name in other case, and a failed delete changes nothing', async () => {
    const host = await startHost();
    let failSaves = false;
    const opened = await openStevne(browser, host, {
      answer: (message) => (failSaves && message.cmd.startsWith('save_local_app_') ? { error: 'disken er full' } : null),
    });
    try {
      const { page } = opened;
      const asked = answerDialogs(page, true);
      await openPanel(page);
      await page.click('#courseTab-field');
      const panel = page.locator('#courseProfile-field');
      await panel.getByRole('button', { name: 'Lagre som eget stevne' }).click();
      assert.equal(await panel.locator('.course-library [role="status"]').textContent(), 'Skriv inn et navn på løypen.');
      await page.fill('#fieldCourseName', 'Klubbløype');
      await panel.getByRole('button', { name: 'Lagre som eget stevne' }).click();
      assert.equal(await panel.locator('.course-library [role="status"]').textContent(),
        'Fyll inn gyldige verdier i alle tabellene før du lagrer løypen.');
      await panel.getByRole('button', { name: 'Endre konfigurasjon' }).click();
      await fillProfile(page, 'courseProfile-field', () => 4);
      await panel.getByRole('button', { name: 'Lagre som eget stevne' }).click();
      await page.waitForFunction(() => document.querySelector('#courseProfile-field .course-library [role="status"]').textContent
        === '«Klubbløype» er lagret og kan hentes fra listen eller valget øverst.');
      const firstId = await page.evaluate((key) => JSON.parse(localStorage.getItem(key)).fieldTemplates[0].id, configKey);
      assert.equal(await page.locator('.course-library-pick').first().isVisible(), true);

      await page.fill('#fieldCourseName', 'KLUBBLØYPE');
      await panel.getByRole('button', { name: 'Lagre som eget stevne' }).click();
      await page.waitForFunction(() => document.querySelector('#courseProfile-field .course-library [role="status"]').textContent
        .startsWith('«KLUBBLØYPE» er lagret'));
      assert.deepEqual(asked, ['En løype med navnet «KLUBBLØYPE» finnes allerede. Vil du erstatte den?']);
      const templates = await page.evaluate((key) => JSON.parse(localStorage.getItem(key)).fieldTemplates, configKey);
      assert.deepEqual(templates.map((course) => [course.id, course.name]), [[firstId, 'KLUBBLØYPE']]);
      await settle(page);

      const before = await page.evaluate((key) => localStorage.getItem(key), configKey);
      const storedBefore = await sqlite(host.dbPath, storedSetting('$.courseConfig'));
      failSaves = true;
      await panel.getByRole('button', { name: 'Slett malen KLUBBLØYPE' }).click();
      await page.waitForFunction(() => document.querySelector('#courseProfile-field .course-library [role="status"]').textContent
        === 'Kunne ikke slette malen. Ingen mal er fjernet. Prøv igjen.');
      assert.equal(await page.evaluate((key) => localStorage.getItem(key), configKey), before);
      assert.equal(await page.locator('.course-profile-view').evaluate((view) => view.inert), false);
      assert.equal(await panel.getByRole('button', { name: 'KLUBBLØYPE · 10 hold' }).count(), 1);
      failSaves = false;
      await settle(page);
      assert.equal(await sqlite(host.dbPath, storedSetting('$.courseConfig')), storedBefore);

      await panel.getByRole('button', { name: 'Slett malen KLUBBLØYPE' }).click();
      await page.waitForFunction(() => document.querySelector('#courseProfile-field .course-library [role="status"]').textContent
        === 'Malen «KLUBBLØYPE» og dens lagrede løypeinnstillinger er slettet.');
      assert.equal(await panel.locator('.course-library-list').textContent(), 'Ingen egne stevner lagret ennå.');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'fieldCourseName');
      await settle(page);
      assert.equal(await sqlite(host.dbPath, storedSetting('$.courseConfig.fieldTemplates')), '[]');
      assert.equal(await sqlite(host.dbPath, storedSetting('$.courseConfig.profiles.field')), '');
    } finally {
      await opened.close();
      await host.stop();
    }
  });
});

describe('course snapshots of saved events', () => {
  let host;
  let opened;
  useStevnePage((suite) => ({ host, opened } = suite), {
    storage: { 'quorvalinde-events-v1': JSON.stringify([{ id: '100', internalName: 'Gammelt', active: true }]) },
  });
  before(async () => {
    // The event form's number field stands in for the form that will hold it.
    await opened.page.evaluate(() => {
      const input = document.createElement('input');
      input.id = 'eventIdInput';
      document.getElementById('createEvent').append(input);
    });
  });

  // Reads the course part for `type` with `number` typed and stores an event made from it.
  async function saveEvent(page, type, number, extra = {}) {
    return page.evaluate(({ type, number, extra }) => {
      document.getElementById('eventIdInput').value = number;
      stevneFillCourseChoice({});
      stevneSelectEventTemplate(type);
      if (extra.classification) {
        document.getElementById('eventFieldClassification').value = extra.classification;
        stevneSelectEventTemplate('field');
      }
      const part = stevneReadEventCourse();
      if (!part) return null;
      const event = { ...part, id: stevneResolveEventId(part), internalName: `${type} ${number}`, active: false };
      eventDatabase.push(event);
      persistEvents();
      window.quorvalindePersistSqliteState();
      return event;
    }, { type, number, extra });
  }

  test('refusals of the course part', async () => {
    const { page } = opened;
    const cases = [
      { name: 'no type', type: '', number: '', message: 'Velg stevnetype før du lagrer.' },
      { name: 'field without Ja or Nei', type: 'field', number: '', message: 'Velg Ja eller Nei for klasseførende feltstevne.' },
      { name: 'Mini-Mag without a number', type: 'mini-mag', number: '', message: 'Oppgi et gyldig NSF-stevnenummer for Mini-Mag. Bruk bare tall.' },
      { name: 'Norgesfelt with thirteen digits', type: 'norgesfelt', number: '1234567890123', message: 'Oppgi et gyldig NSF-stevnenummer for Norgesfelt. Bruk bare tall.' },
      { name: 'a number with a letter', type: 'hurtig', number: '12a', message: 'NSF-stevnenummer må bestå av tall. La feltet stå tomt for et internt stevne.' },
    ];
    for (const { name, type, number, message } of cases) {
      const seen = await page.evaluate(({ type, number }) => {
        document.getElementById('eventIdInput').value = number;
        stevneFillCourseChoice({});
        if (type) stevneSelectEventTemplate(type);
        const part = stevneReadEventCourse();
        return { part, line: document.getElementById('eventSaveError').textContent };
      }, { type, number });
      assert.equal(seen.part, null, name);
      assert.equal(seen.line, message, name);
    }
  });

  test('a Hurtig event is complete at once; a field event without a profile is a draft', async () => {
    const { page } = opened;
    const hurtig = await saveEvent(page, 'hurtig', '');
    assert.equal(hurtig.courseSnapshot.holdCount, 12);
    assert.match(hurtig.id, /^lokal-[0-9a-f-]{36}$/);
    assert.equal(hurtig.localEvent, true);
    const field = await saveEvent(page, 'field', '', { classification: 'ja' });
    assert.equal(field.courseTemplate, 'classifying-field');
    assert.equal(field.courseSnapshot, null);
    assert.equal(await page.textContent('#eventActivationHelp'), 'Løypa for Feltpistol er ufullstendig. Fyll inn og lagre '
      + 'løypa under Innstillinger → Stevnekonfigurasjon → Felt. Du kan lagre stevnet som kladd i mellomtiden.');
    assert.deepEqual(await page.evaluate((id) => [stevneHasValidSavedEventCourse(eventDatabase.find((e) => e.id === id)),
      stevneEnsureEventCourse(id)], field.id), [false, false]);
  });

  test('a saved Norgesfelt event keeps its limits after the live limits change; an old event follows them', async () => {
    const { page } = opened;
    const saved = await saveEvent(page, 'norgesfelt', '16145');
    assert.deepEqual(saved.courseSnapshot.standard.targets, [2, 6, 5, 3, 2, 5, 3, 6]);
    await settle(page);

    await openPanel(page);
    await page.click('#courseTab-norgesfelt');
    const panel = page.locator('#courseProfile-norgesfelt');
    await panel.getByRole('button', { name: 'Endre konfigurasjon' }).click();
    await panel.getByLabel('Vanlig klasse, hold 1, Maks skiver').fill('1');
    await panel.getByRole('button', { name: 'Lagre konfigurasjon' }).click();
    await page.waitForFunction(() => standardCourseLimits.targets[0] === 1);
    await settle(page);

    const limits = await page.evaluate(() => [
      stevneCourseForResult({ eventId: '16145' }, 'Fin').targets,
      stevneCourseForResult({ eventId: '100' }, 'Fin').targets,
      stevneCourseForResult({ eventId: '16145' }, 'Spesialpistol').targets,
    ]);
    assert.deepEqual(limits, [[2, 6, 5, 3, 2, 5, 3, 6], [1, 6, 5, 3, 2, 5, 3, 6], [2, 5, 5, 3, 2, 5, 3, 5]]);
    assert.equal(await sqlite(host.dbPath,
      "SELECT json_extract(data_json, '$.courseSnapshot.standard.targets') FROM events WHERE event_id = '16145'"), '[2,6,5,3,2,5,3,6]');
  });

  test('a field event keeps its snapshot when the profile is edited and its named course deleted', async () => {
    const { page } = opened;
    // The configuration is changed where the page holds it, as its owner changes it.
    await page.evaluate((key) => {
      const setting = quorvalindePage.storedSetting(key);
      const config = setting.read({});
      const table = (value) => ({ hits: Array(10).fill(value), targets: Array(10).fill(2), zones: Array(10).fill(value) });
      config.fieldTemplates = [{ id: 'k1', name: 'Klubbløype', config: { holdCount: 10, standard: table(6), special: table(5), magnum: table(4) } }];
      setting.write(config);
      // As when the configuration is restored from the database.
      window.dispatchEvent(new Event('quorvalinde-course-config-loaded'));
    }, configKey);
    const saved = await page.evaluate(() => {
      document.getElementById('eventIdInput').value = '200';
      stevneFillCourseChoice({});
      document.getElementById('eventFieldClassification').value = 'nei';
      stevneSelectEventTemplate('field');
      document.getElementById('eventCourseSelect').value = 'k1';
      const part = stevneReadEventCourse();
      eventDatabase.push({ ...part, id: stevneResolveEventId(part), active: false });
      persistEvents();
      window.quorvalindePersistSqliteState();
      return part;
    });
    assert.equal(saved.courseCustomId, 'k1');
    assert.equal(saved.courseSnapshot.holdCount, 10);
    await settle(page);
    await page.evaluate((key) => {
      const setting = quorvalindePage.storedSetting(key);
      const config = setting.read({});
      config.fieldTemplates[0].config.standard.hits[0] = 1;
      setting.write(config);
    }, configKey);
    page.once('dialog', (dialog) => dialog.accept());
    await openPanel(page);
    await page.click('#courseTab-field');
    await page.locator('#courseProfile-field').getByRole('button', { name: 'Slett malen Klubbløype' }).click();
    await page.waitForFunction(() => document.querySelector('#courseProfile-field .course-library [role="status"]').textContent
      .startsWith('Malen «Klubbløype»'));
    const after = await page.evaluate(() => ({
      limits: stevneCourseForResult({ eventId: '200' }, 'Fin').hits,
      valid: stevneHasValidSavedEventCourse(eventDatabase.find((event) => event.id === '200')),
    }));
    assert.deepEqual(after, { limits: Array(10).fill(6), valid: true });
    // Reopened, the event keeps its vanished course as "Lagret løype for dette stevnet".
    const choices = await page.evaluate(() => {
      stevneFillCourseChoice(eventDatabase.find((event) => event.id === '200'));
      const select = document.getElementById('eventCourseSelect');
      return [[...select.options].map((option) => [option.value, option.textContent]), select.value];
    });
    assert.deepEqual(choices, [[['', 'Gjeldende feltkonfigurasjon'], ['k1', 'Lagret løype for dette stevnet']], 'k1']);
  });
});

describe('the course-profile view', () => {
  let opened;
  useStevnePage((suite) => ({ opened } = suite));
  before(async () => { await openPanel(opened.page); });

  const selectedTab = (page) => page.evaluate(() => {
    const tabs = [...document.querySelectorAll('.course-profile-tabs [role="tab"]')];
    const chosen = tabs.filter((tab) => tab.getAttribute('aria-selected') === 'true');
    const shown = [...document.querySelectorAll('.course-profile-panels [role="tabpanel"]')].filter((panel) => !panel.hidden);
    return { tabs: chosen.map((tab) => tab.textContent), focusable: tabs.filter((tab) => tab.tabIndex === 0).length,
      panels: shown.map((panel) => panel.id), focused: document.activeElement.textContent };
  });

  test('Norgesfelt is chosen at start; arrows, Home and End move through both rows and wrap', async () => {
    const { page } = opened;
    assert.deepEqual((await selectedTab(page)).tabs, ['Norgesfelt']);
    await page.focus('#courseTab-norgesfelt');
    const steps = [
      ['ArrowRight', 'Mini-Mag', 'courseProfile-mini-mag'],
      ['End', 'Egendefinert', 'courseProfile-custom'],
      ['ArrowRight', '10m Luftpistol', 'courseProfile-luftpistol'],
      ['ArrowLeft', 'Egendefinert', 'courseProfile-custom'],
      ['Home', '10m Luftpistol', 'courseProfile-luftpistol'],
      ['ArrowLeft', 'Egendefinert', 'courseProfile-custom'],
      ['ArrowLeft', 'MIX-200', 'courseProfile-mix-200'],
    ];
    for (const [key, tab, panel] of steps) {
      await page.keyboard.press(key);
      assert.deepEqual(await selectedTab(page), { tabs: [tab], focusable: 1, panels: [panel], focused: tab }, key);
    }
    await page.evaluate(() => stevneSelectCourseProfile('classifying-field'));
    assert.deepEqual((await selectedTab(page)).tabs, ['Feltpistol']);
    await page.evaluate(() => stevneSelectCourseProfile('no-such-type'));
    assert.deepEqual((await selectedTab(page)).tabs, ['Feltpistol']);
  });

  test('the read-only result layouts', async () => {
    const rows = (id) => opened.page.evaluate((panelId) => [...document.querySelectorAll(`#${panelId} tr`)]
      .map((row) => [...row.cells].map((cell) => cell.textContent)), id);
    const cases = [
      ['courseProfile-luftpistol', [['Øvelse', 'Serier', 'Skudd per serie', 'Maks per serie', 'Maks poeng'],
        ['Luftpistol 40', '4', '10', '100', '400'], ['Luftpistol 60', '6', '10', '100', '600']]],
      ['courseProfile-hurtig', [['Fase', 'Serier', 'Skudd per serie', 'Maks per serie', 'Maks per fase'],
        ['Del 1 · 10 sek', '4', '5', '50', '200'], ['Del 2 · 8 sek', '4', '5', '50', '200'], ['Del 3 · 6 sek', '4', '5', '50', '200'],
        ['Maks poengsum', '', '', '', '600']]],
      ['courseProfile-fin-grov-vm', [['Fase', 'Serier', 'Skudd per serie', 'Maks per serie', 'Maks per fase'],
        ['Del 1 · Presisjon · 240 sek', '6', '5', '50', '300'], ['Del 2 · Duell', '6', '5', '50', '300'], ['Maks poengsum', '', '', '', '600']]],
      ['courseProfile-t-96', [['Øvelser', 'Maks treff', 'Maks figurer', 'Maks innertreff', 'Maks per serie', 'Maks totalt'],
        ['Fin, Grov, Militær, Revolver', '6', '5', '6', '17', '272'],
        ['Spesialpistol, Spesialrevolver, Magnum 1, Magnum 2', '5', '5', '5', '15', '240']]],
    ];
    for (const [panel, expected] of cases) assert.deepEqual(await rows(panel), expected, panel);
    const silhuett = await rows('courseProfile-silhuett');
    assert.deepEqual(silhuett.slice(1, 3).map((row) => row[0]), ['Del 1 · Halvmatch 1 · 8 sekunder', 'Del 2 · Halvmatch 1 · 6 sekunder']);
    assert.deepEqual(silhuett.at(-1), ['Maks poengsum', '', '', '', '600']);
    // The class line comes from the classification rules, set as text with a line break.
    const classLine = await opened.page.evaluate(() => [...document.querySelector('#courseProfile-silhuett p.note').childNodes]
      .map((node) => node.nodeName === 'BR' ? 'BR' : node.textContent));
    assert.deepEqual(classLine, ['NSF-klasser 2026 · A, B, C, D, U16, U14', 'BR', 'Opprykkskrav · A 550 poeng · B 520 poeng']);
    const headings = await opened.page.evaluate(() => ['luftpistol', 'fripistol', 't-96', 'ppc', 'field', 'mix-200']
      .map((id) => document.querySelector(`#courseProfile-${id} h3`).textContent));
    assert.deepEqual(headings, ['Resultatmal · 10m Luftpistol', 'Resultatmal · 50m Fripistol', 'Poengtabell · T-96',
      'Skyteprogrammer · PPC1500', 'Løypebeskrivelse · Felt', 'Løypebeskrivelse · MIX-200']);
    const ppc = await rows('courseProfile-ppc');
    assert.deepEqual(ppc.map((row) => row[0]), ['Programlengde', '150 skudd', '60 skudd', '48 skudd', '40 skudd']);
  });

  test('the field profile shows its group maxima, counting a figure only with a hit', async () => {
    const { page } = opened;
    await page.click('#courseTab-field');
    const panel = page.locator('#courseProfile-field');
    await panel.getByRole('button', { name: 'Endre konfigurasjon' }).click();
    // Hits 2 and figures 3 on every hold: each hold counts 2 + 2.
    await fillProfile(page, 'courseProfile-field', (index) => (Math.floor(index / 10) % 3 === 1 ? 3 : 2));
    const totals = await panel.locator('.course-group-totals output').allTextContents();
    assert.deepEqual(totals, ['40', '40', '40']);
    assert.equal(await panel.locator('.course-table-summary').first().textContent(), 'Maks poengsum: 40   Maks soner: 20');
    await panel.getByLabel('Magnum, hold 10, Maks soner').fill('');
    assert.deepEqual(await panel.locator('.course-group-totals output').allTextContents(), ['40', '40', '']);
    assert.equal(await panel.locator('.course-table-summary').nth(2).textContent(), 'Ikke ferdig konfigurert');
  });
});
