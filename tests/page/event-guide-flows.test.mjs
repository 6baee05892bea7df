// The Stevne view's menu and the walkthrough "Start veiledning" against the test host: the
// menu taking "Opprett stevne" out of the settings menu and switching panels, "Startlag"
// following the events that use start groups, the walkthrough from "Før du begynner" through
// the field event's extra step and the empty fields to the save, the NSF step waiting for an
// online hit only, and every way of ending it with its note and focus.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openStevne } from './persistence-support.mjs';
import { launchBrowser, startHost } from './harness.mjs';

// What the walkthrough shows now: the card's lines and actions, the launcher and the focus.
async function guideState(page) {
  return page.evaluate(() => {
    const card = document.querySelector('.event-guide-layer .event-guide-popover');
    const text = (selector) => card?.querySelector(selector)?.textContent ?? null;
    return {
      running: Boolean(card),
      progress: text('.event-guide-progress'),
      title: text('#eventGuideTitle'),
      body: text('#eventGuideBody'),
      hint: text('.event-guide-hint'),
      actions: card ? [...card.querySelectorAll('.event-guide-actions button')].map((button) => (button.disabled ? `(${button.textContent})` : button.textContent)) : [],
      note: document.getElementById('eventGuideStatus').textContent,
      launcherDisabled: document.getElementById('startEventGuide').disabled,
      focus: document.activeElement?.id || document.activeElement?.textContent || '',
    };
  });
}
const cardButton = (page, name) => page.locator('.event-guide-popover .event-guide-actions button', { hasText: name });

// Each page gets a host and database of its own, so what one test stored never replaces the
// events another test puts into web storage.
async function openEvents(browser, options = {}) {
  const host = await startHost();
  const opened = await openStevne(browser, host, options);
  const closePage = opened.close;
  opened.close = async () => {
    await closePage();
    await host.stop();
  };
  opened.dialogs = [];
  opened.page.on('dialog', async (dialog) => { opened.dialogs.push(dialog.message()); await dialog.accept(); });
  await opened.page.click('nav [data-view="events"]');
  return opened;
}

const storedEvent = (id, extra = {}) => ({
  id, internalName: `Stevne ${id}`, externalName: `Åpent ${id}`, organizer: '', time: '', active: false, ...extra,
});

describe('the Stevne view menu', () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  test('"Opprett stevne" moves out of the settings menu, and each entry shows its panel alone', async () => {
    const opened = await openEvents(browser);
    const { page } = opened;
    try {
      const menuState = () => page.evaluate(() => ({
        entries: [...document.querySelectorAll('#events .events-menu button')].filter((button) => !button.hidden)
          .map((button) => `${button.textContent}${button.getAttribute('aria-current') === 'page' && button.classList.contains('active') ? ' *' : ''}`),
        shown: [...document.getElementById('eventAdminContent').children].filter((panel) => !panel.hidden).map((panel) => panel.id),
        view: document.querySelector('.view.active').id,
      }));
      assert.deepEqual(await menuState(), { entries: ['NSF-terminliste', 'Opprett stevne *', 'Avslutt stevne'], shown: ['createEvent'], view: 'events' });
      assert.deepEqual(await page.evaluate(() => ({
        inSettings: [...document.querySelectorAll('.settings-menu button')].some((button) => button.textContent === 'Opprett stevne'),
        settingAttribute: document.querySelectorAll('[data-setting="createEvent"]').length,
        registry: document.querySelector('#createEvent .event-registry h3').textContent,
      })), { inSettings: false, settingAttribute: 0, registry: 'Stevneregister · 0 aktive' });

      await page.evaluate(() => {
        window.panelChanges = [];
        window.addEventListener('quorvalinde-event-panel-changed', (changed) => window.panelChanges.push(changed.detail));
        document.body.style.minHeight = '4000px';
        window.scrollTo(0, 900);
      });
      for (const [entry, panelId] of [['Avslutt stevne', 'closeEvent'], ['NSF-terminliste', 'nsfClubCalendar'], ['Opprett stevne', 'createEvent']]) {
        await page.click(`#events .events-menu button:text-is("${entry}")`);
        const state = await menuState();
        assert.deepEqual(state.shown, [panelId], entry);
        assert.ok(state.entries.includes(`${entry} *`) && state.entries.filter((line) => line.endsWith(' *')).length === 1, entry);
        assert.equal(state.view, 'events', `${entry} stays in the Stevne view`);
        assert.equal(await page.evaluate(() => window.scrollY), 0, `${entry} scrolls to the top`);
        await page.evaluate(() => window.scrollTo(0, 900));
      }
      assert.deepEqual(await page.evaluate(() => window.panelChanges),
        [{ panelId: 'closeEvent' }, { panelId: 'nsfClubCalendar' }, { panelId: 'createEvent' }]);
      // The Settings view keeps its own panel when "Opprett stevne" is chosen in the Stevne view.
      await page.click('nav [data-view="settings"]');
      await page.click('[data-setting="eventConfig"]');
      await page.click('nav [data-view="events"]');
      await page.click('#events .events-menu button:text-is("Opprett stevne")');
      assert.equal(await page.evaluate(() => document.getElementById('eventConfig').hidden), false);
      assert.deepEqual(opened.pageErrors.map(String), []);
    } finally {
      await opened.close();
    }
  });

  test('"Startlag" is shown only while an event uses start groups', async () => {
    const opened = await openEvents(browser);
    const { page } = opened;
    try {
      const startGroupsEntry = () => page.evaluate(() => !document.querySelector('.events-menu [data-event-panel="startGroups"]').hidden);
      const cases = [
        // [name, events, shown]
        ['no event', [], false],
        ['an event with "Startlag" Ja', [storedEvent('1', { startGroupsEnabled: true })], true],
        ['an older event with groups and no choice', [storedEvent('2', { startGroups: [{ number: 1 }] })], true],
        ['groups left on an event set to Nei', [storedEvent('3', { startGroupsEnabled: false, startGroups: [{ number: 1 }] })], false],
      ];
      for (const [name, events, shown] of cases) {
        await page.evaluate((list) => {
          eventDatabase.splice(0, eventDatabase.length, ...list);
          updateEventPresentation();
        }, events);
        assert.equal(await startGroupsEntry(), shown, name);
      }

      // Shown while its panel is open, then hidden: "Opprett stevne" is shown instead.
      await page.evaluate((list) => { eventDatabase.splice(0, eventDatabase.length, ...list); updateEventPresentation(); },
        [storedEvent('4', { startGroupsEnabled: true })]);
      await page.click('.events-menu [data-event-panel="startGroups"]');
      await page.evaluate(() => { eventDatabase.splice(0); updateEventPresentation(); });
      assert.equal(await startGroupsEntry(), false);
      assert.deepEqual(await page.evaluate(() => [...document.getElementById('eventAdminContent').children]
        .filter((panel) => !panel.hidden).map((panel) => panel.id)), ['createEvent']);

      // Saving an event with "Startlag" Ja through the form brings the entry back.
      await page.selectOption('#eventTypeChoice', 'luftpistol');
      await page.check('#eventStartGroupsYes');
      await page.fill('#eventInternalNameInput', 'Startlagstevnet');
      await page.click('#saveEvent');
      await page.waitForFunction(() => eventDatabase.length === 1);
      assert.equal(await startGroupsEntry(), true);
    } finally {
      await opened.close();
    }
  });
});

describe('the walkthrough "Start veiledning"', () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  test('from "Før du begynner" through a field event and its empty fields to the save', async () => {
    const opened = await openEvents(browser);
    const { page } = opened;
    try {
      assert.deepEqual(await page.evaluate(() => [...document.querySelector('.event-guide-launcher').children].map((node) => node.textContent)),
        ['Nytt stevne', 'Trinnvis hjelp til å opprette et stevne. Kan avsluttes når som helst.', 'Start veiledning']);
      await page.fill('#eventInternalNameInput', 'Vårfelt');
      await page.click('#startEventGuide');
      let state = await guideState(page);
      assert.deepEqual(state, {
        running: true, progress: 'Før du begynner', title: 'Fortsett eller start på nytt',
        body: 'Skjemaet inneholder allerede opplysninger. Fortsett med dem, eller trykk «Nytt stevne» for å begynne med et tomt skjema.',
        hint: null, actions: ['Fortsett med utfylte opplysninger'], note: 'Før du begynner: Fortsett eller start på nytt',
        launcherDisabled: true, focus: 'newEvent',
      });
      assert.deepEqual(await page.evaluate(() => {
        const card = document.querySelector('.event-guide-popover');
        return [card.getAttribute('role'), card.getAttribute('aria-modal'), document.getElementById(card.getAttribute('aria-labelledby')).textContent];
      }), ['dialog', 'false', 'Fortsett eller start på nytt']);

      await cardButton(page, 'Fortsett med utfylte opplysninger').click();
      state = await guideState(page);
      assert.deepEqual([state.progress, state.title, state.actions, state.focus],
        ['Steg 1 av 5', 'Hent stevneopplysninger fra NSF', ['Fyll inn manuelt', '(Venter på NSF-treff)'], 'eventIdInput']);

      await cardButton(page, 'Fyll inn manuelt').click();
      state = await guideState(page);
      assert.deepEqual([state.progress, state.title, state.actions, state.focus],
        ['Steg 2 av 5', 'Velg stevnetype', ['Tilbake', '(Neste)'], 'eventTypeChoice']);
      await page.selectOption('#eventTypeChoice', 'field');
      state = await guideState(page);
      assert.deepEqual([state.progress, state.title], ['Steg 3 av 5', 'Skal stevnet ha startlag?']);

      // "Feltpistol" without an NSF registration line or a saved field course adds one step.
      await cardButton(page, 'Neste').click();
      state = await guideState(page);
      assert.deepEqual([state.progress, state.title, state.body, state.actions],
        ['Steg 4 av 6', 'Er feltstevnet klasseførende?', 'Velg Ja eller Nei i feltet «Klasseførende».', ['Tilbake', '(Neste)']]);
      await page.selectOption('#eventFieldClassification', 'nei');
      await cardButton(page, 'Neste').click();
      state = await guideState(page);
      assert.deepEqual([state.progress, state.title, state.body], ['Steg 5 av 6', 'Kontroller stevneopplysningene',
        'Fyll inn navn på stevnet. Gå deretter gjennom dato, klokkeslett, arrangør, sted og stevneleder i skjemaet. '
          + 'Eksternt navn brukes på resultatlistene.']);
      assert.match(state.hint, /^Stevnetype: Feltpistol\. Når du trykker «Neste», går veilederen/);

      // One step per empty field, in the form's order; a field may be left empty on purpose.
      await cardButton(page, 'Neste').click();
      state = await guideState(page);
      assert.deepEqual([state.title, state.body, state.actions, state.focus], ['Fyll inn eksternt navn',
        'Feltet «Eksternt navn» er tomt. Navnet som vises på resultatlistene og storskjermen. Kontroller at skytterne vil kjenne igjen stevnet.',
        ['Tilbake', 'La feltet stå tomt', '(Neste)'], 'eventExternalNameInput']);
      const fieldSteps = await page.evaluate(() => document.querySelector('.event-guide-progress').textContent);
      assert.equal(fieldSteps, 'Steg 6 av 18', 'eight empty fields, four officials and flags steps and the save');
      await cardButton(page, 'La feltet stå tomt').click();
      assert.equal((await guideState(page)).title, 'Fyll inn dato for stevne');
      await page.fill('#eventDateInput', '14.10.2026');
      await cardButton(page, 'Neste').click();
      await cardButton(page, 'La feltet stå tomt').click();
      await cardButton(page, 'La feltet stå tomt').click();
      state = await guideState(page);
      assert.deepEqual([state.title, state.body], ['Fyll inn arrangør',
        'Feltet «Arrangør» er tomt. Fyll inn klubben eller organisasjonen som arrangerer stevnet.']);
      // "Sted" filled meanwhile is passed over.
      await page.fill('#eventPlaceInput', 'Moss');
      await page.fill('#eventOrganizerInput', 'Moss PK');
      await cardButton(page, 'Neste').click();
      assert.equal((await guideState(page)).title, 'Fyll inn beskrivelse');
      await cardButton(page, 'La feltet stå tomt').click();
      assert.equal((await guideState(page)).title, 'Fyll inn stevneleder');
      await cardButton(page, 'La feltet stå tomt').click();
      const officialsAndFlags = [];
      for (let step = 0; step < 4; step += 1) {
        officialsAndFlags.push((await guideState(page)).title);
        await cardButton(page, 'Neste').click();
      }
      assert.deepEqual(officialsAndFlags, ['Legg til dommere', 'Legg til jurymedlemmer ved behov', 'Konkurranselag og klubbmesterskap', 'KM og DM']);
      state = await guideState(page);
      assert.deepEqual([state.progress, state.title, state.body, state.actions], ['Steg 18 av 18', 'Lagre som kladd',
        'Trykk «Lagre som kladd». Du finner stevnet i Stevneregister under skjemaet.', ['Tilbake', '(Venter på lagring)']]);
      assert.equal(state.note, 'Steg 18 av 18: Lagre som kladd');

      // The walkthrough filled in nothing itself, and only the save moves it on.
      assert.deepEqual(await page.evaluate(() => ['eventExternalNameInput', 'eventTimeInput', 'eventCategoryInput', 'eventResponsibleInput']
        .map((id) => document.getElementById(id).value)), ['', '', '', '']);
      await page.click('#saveEvent');
      await page.waitForFunction(() => document.querySelector('.event-guide-progress')?.textContent === 'Ferdig');
      state = await guideState(page);
      assert.deepEqual([state.title, state.actions], ['Kladden er lagret', ['Fullfør veiledning']]);
      await cardButton(page, 'Fullfør veiledning').click();
      state = await guideState(page);
      assert.deepEqual([state.running, state.note, state.launcherDisabled, state.focus],
        [false, 'Veiledningen er fullført. Du kan starte den igjen når du vil.', false, 'startEventGuide']);
      assert.deepEqual(opened.pageErrors.map(String), []);
    } finally {
      await opened.close();
    }
  });

  test('the card stands beside its spotlighted target and follows it when the page scrolls', async () => {
    const opened = await openEvents(browser);
    const { page } = opened;
    try {
      await page.setViewportSize({ width: 1280, height: 800 });
      await page.click('#startEventGuide');
      await cardButton(page, 'Fyll inn manuelt').click();
      const boxes = () => page.evaluate(() => {
        const rect = (node) => node.getBoundingClientRect().toJSON();
        return {
          target: rect(document.getElementById('eventTypeChoice')),
          spotlight: rect(document.querySelector('.event-guide-spotlight')),
          card: rect(document.querySelector('.event-guide-popover')),
          side: document.querySelector('.event-guide-popover').dataset.side,
        };
      });
      const contains = (outer, inner) => outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right && outer.bottom >= inner.bottom;
      const apart = (a, b) => a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
      let seen = await boxes();
      assert.ok(contains(seen.spotlight, seen.target), 'the spotlight covers the type field');
      assert.ok(apart(seen.card, seen.spotlight), `the card (${seen.side}) leaves the spotlight free`);
      assert.ok(seen.card.left >= 14 && seen.card.right <= 1280 - 14, 'the card stays inside the window');
      await page.evaluate(() => { document.body.style.minHeight = '4000px'; window.scrollBy(0, 120); });
      await page.waitForFunction(() => {
        const target = document.getElementById('eventTypeChoice').getBoundingClientRect();
        const spotlight = document.querySelector('.event-guide-spotlight').getBoundingClientRect();
        return Math.abs(spotlight.top - (target.top - 6)) < 1;
      });
      seen = await boxes();
      assert.ok(apart(seen.card, seen.spotlight), 'still apart after the scroll');
    } finally {
      await opened.close();
    }
  });

  test('the NSF step waits for an online hit for the typed number; "Nytt stevne" starts over', async () => {
    const opened = await openEvents(browser);
    const { page } = opened;
    try {
      // The lookup's note, as the NSF lookup of the form reports a hit.
      await page.evaluate(() => {
        const note = document.createElement('p');
        note.id = 'nsfLookupNote';
        document.getElementById('eventIdInput').after(note);
      });
      await page.click('#startEventGuide');
      await page.fill('#eventIdInput', '16145');
      const hit = (from) => page.evaluate((text) => {
        document.getElementById('nsfLookupNote').textContent = text;
        document.getElementById('eventInternalNameInput').value = 'Høstpokalen';
        window.dispatchEvent(new CustomEvent('quorvalinde-nsf-event-loaded', { detail: { number: '16145', applicationType: 0, applicableForClassification: null } }));
      }, `Stevnenummer 16145 er hentet fra ${from}. Kontroller opplysningene og lagre.`);
      await hit('lokalt lagrede opplysninger');
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
      let state = await guideState(page);
      assert.deepEqual([state.title, state.actions], ['Hent stevneopplysninger fra NSF', ['Fyll inn manuelt', '(Venter på NSF-treff)']]);
      await hit('offentlig NSF-terminliste');
      await page.waitForFunction(() => document.getElementById('eventGuideTitle')?.textContent === 'Velg stevnetype');
      assert.equal((await guideState(page)).progress, 'Steg 2 av 5');

      // The card of this step may lie over "Nytt stevne" once it has found its place beside the
      // type select, so the button is reached with the keyboard, as a user under the card would.
      await page.focus('#newEvent');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.querySelector('.event-guide-progress')?.textContent === 'Steg 1 av 5');
      state = await guideState(page);
      assert.deepEqual([state.progress, state.title, state.focus], ['Steg 1 av 5', 'Hent stevneopplysninger fra NSF', 'eventIdInput']);
    } finally {
      await opened.close();
    }
  });

  test('after saving an active event with start groups the last step leads on to "Startlag"', async () => {
    const events = [storedEvent('16145', { active: true, startGroupsEnabled: true })];
    const opened = await openEvents(browser, { storage: { 'quorvalinde-events-v1': JSON.stringify(events) } });
    const { page } = opened;
    try {
      await page.click('#newEvent');
      await page.click('#startEventGuide');
      // The form's save of this event, as it announces it.
      await page.evaluate(() => window.dispatchEvent(new CustomEvent('quorvalinde-event-saved', { detail: { id: '16145' } })));
      const state = await guideState(page);
      assert.deepEqual([state.progress, state.title, state.body, state.actions],
        ['Ferdig', 'Stevnet er lagret', 'Stevnet er klart til å velges under Påmelding.', ['Gå til Startlag', 'Fullfør veiledning']]);
      assert.match(state.hint, /^Opprett startlag her eller under Stevne → Startlag\./);
      await cardButton(page, 'Gå til Startlag').click();
      assert.deepEqual(await page.evaluate(() => ({
        note: document.getElementById('eventGuideStatus').textContent,
        running: Boolean(document.querySelector('.event-guide-layer')),
        shown: [...document.getElementById('eventAdminContent').children].filter((panel) => !panel.hidden).map((panel) => panel.id),
        current: document.querySelector('.events-menu [aria-current="page"]').textContent,
      })), { note: 'Veiledningen er fullført. Fortsett med oppsett av startlag.', running: false, shown: ['startGroups'], current: 'Startlag' });
    } finally {
      await opened.close();
    }
  });

  test('each way of ending leaves its note, removes the card and gives the focus back only when asked to', async (t) => {
    const opened = await openEvents(browser, { storage: { 'quorvalinde-events-v1': JSON.stringify([storedEvent('16145')]) } });
    const { page } = opened;
    const cases = [
      // [name, how it ends, note, where the focus goes (null: not given back)]
      ['Escape', () => page.keyboard.press('Escape'), 'Veiledningen er avsluttet. Det du har fylt inn er beholdt.', 'eventPlaceInput'],
      ['the close button', () => page.click('.event-guide-popover [aria-label="Lukk veiledning"]'),
        'Veiledningen er avsluttet. Det du har fylt inn er beholdt.', 'eventPlaceInput'],
      ['a button of the register', () => page.click('.event-registry-row .event-edit'),
        'Veiledningen er avsluttet fordi du åpnet eller endret et stevne i registeret.', null],
      ['another entry of the menu', () => page.click('#events .events-menu button:text-is("Avslutt stevne")'),
        'Veiledningen er avsluttet. Du kan starte den igjen under Opprett stevne.', null],
      ['leaving the Stevne view', () => page.click('nav [data-view="registration"]'),
        'Veiledningen er avsluttet. Du kan starte den igjen under Opprett stevne.', null],
    ];
    try {
      for (const [name, endIt, note, focus] of cases) {
        await t.test(name, async () => {
          await page.click('nav [data-view="events"]');
          await page.click('#events .events-menu button:text-is("Opprett stevne")');
          await page.fill('#eventPlaceInput', 'Moss');
          // Started from the keyboard's place in "Sted", which is where the focus returns.
          await page.evaluate(() => {
            document.getElementById('eventPlaceInput').focus();
            document.getElementById('startEventGuide').click();
          });
          assert.equal((await guideState(page)).running, true);
          await page.evaluate(() => document.getElementById('eventPlaceInput').focus());
          await endIt();
          const state = await guideState(page);
          assert.deepEqual([state.running, state.note, state.launcherDisabled], [false, note, false]);
          if (focus) assert.equal(state.focus, focus);
          else assert.notEqual(state.focus, 'startEventGuide');
          assert.equal(await page.locator('.event-guide-layer').count(), 0);
        });
      }
      assert.deepEqual(opened.pageErrors.map(String), []);
    } finally {
      await opened.close();
    }
  });
});
