// The views at 1024 px wide in both themes, measured as they are drawn: a long club name in
// "Resultatliste" stays in its cell beside the row menu "⋮", "Stevnekonfigurasjon" fits the
// window with every hold column in sight, the chosen shooter in "Påmelding" is drawn once, the
// start groups' buttons have the program's look, and the seat dialog shows the group's whole
// label.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useHostAndBrowser } from './harness.mjs';
import { openStevne } from './persistence-support.mjs';

const longClub = 'Nordre Aker og Omegn Pistol- og Skytterlag for Veteraner';
const events = [{ id: '810', externalName: 'Hurtigpistol', courseTemplate: 'hurtig', active: true, organizer: 'Bjørke pistolklubb',
  date: '14.03.2026', place: 'Bjørkebanen', responsible: 'Siri Hagen', type: 'field', startGroupsEnabled: true,
  startGroups: [{ number: 1, start: '2027-02-01T10:00', capacity: 4 }] }];
const results = [{ eventId: '810', event: 'Hurtigpistol', exercise: 'Fin', name: 'Øyvind Lie', club: longClub, id: '', points: 95,
  zones: 0, status: '', values: { points: ['50', '45'] } }];
const registrations = [{ registrationId: 'r1', eventId: '810', name: 'Kari Nordmann', id: '91', club: longClub, exercise: 'Fin',
  event: 'Hurtigpistol' }];
const athletes = [{ firstName: 'Kari', lastName: 'Nordmann', club: longClub, id: '91', manual: true, localKey: 'local:kari' }];

// Whether two rectangles share any area.
const overlaps = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;

for (const theme of ['light', 'dark']) {
  describe(`the views at 1024 px in the ${theme} theme`, () => {
    let browser;
    let host;
    let opened;
    useHostAndBrowser((h, b) => { host = h; browser = b; });

    test.before(async () => {
      opened = await openStevne(browser, host, {
        storage: {
          'quorvalinde-events-v1': JSON.stringify(events), 'quorvalinde-active-event-v1': '810',
          'quorvalinde-finalized-results-v1': JSON.stringify(results),
          'quorvalinde-registrations-v1': JSON.stringify(registrations),
          'quorvalinde-manual-athletes-v1': JSON.stringify(athletes),
          'quorvalinde-appearance-theme-v1': theme,
        },
      });
      await opened.page.setViewportSize({ width: 1024, height: 768 });
    });
    test.after(async () => { await opened?.close(); });

    test('"Resultatliste": a long club name stays in its cell, clear of the row menu and the holds', async () => {
      const page = opened.page;
      await page.click('header nav [data-view="display"]');
      const seen = await page.evaluate(() => {
        const rect = (element) => { const box = element.getBoundingClientRect(); return { left: box.left, right: box.right, top: box.top, bottom: box.bottom }; };
        const row = document.querySelector('#resultBoard .results-table tbody tr');
        const club = row.querySelector('.club');
        const text = document.createRange();
        text.selectNodeContents(club);
        const plain = (box) => ({ left: box.left, right: box.right, top: box.top, bottom: box.bottom });
        return { club: rect(club), text: [...text.getClientRects()].map(plain), menu: rect(row.querySelector('.result-edit-trigger')),
          hold: rect(row.querySelector('.hold')), page: document.documentElement.scrollWidth };
      });
      assert.ok(seen.page <= 1024, `the page is ${seen.page} px wide`);
      for (const line of seen.text) {
        assert.ok(line.right <= seen.club.right + 0.5 && line.left >= seen.club.left - 0.5, 'the club name stays in its cell');
        assert.ok(!overlaps(line, seen.menu), 'the club name runs over "⋮"');
        assert.ok(!overlaps(line, seen.hold), 'the club name runs over hold 1');
      }
    });

    test('"Stevnekonfigurasjon" fits the window, the last hold column in sight', async () => {
      const page = opened.page;
      await page.click('header nav [data-view="settings"]');
      await page.click('.settings-menu [data-setting="eventConfig"]');
      await page.click('#settings button:text-is("Feltpistol")');
      const seen = await page.evaluate(() => {
        const rect = (element) => { const box = element.getBoundingClientRect(); return { left: box.left, right: box.right }; };
        const lastHold = [...document.querySelectorAll('#settings th')].filter((cell) => /^Hold \d+$/.test(cell.textContent)
          && cell.getClientRects().length).at(-1);
        return { page: document.documentElement.scrollWidth, layout: rect(document.querySelector('#settings .settings-layout')),
          lastHold: lastHold && { text: lastHold.textContent, ...rect(lastHold) },
          wrap: lastHold && rect(lastHold.closest('.course-table-wrap') || lastHold.closest('table')) };
      });
      assert.ok(seen.page <= 1024, `the page is ${seen.page} px wide`);
      assert.ok(seen.layout.right <= 1024, `the settings reach ${seen.layout.right} px`);
      assert.ok(seen.lastHold, 'a hold table is shown');
      assert.equal(seen.lastHold.text, 'Hold 10');
      assert.ok(seen.lastHold.right <= seen.wrap.right + 0.5 && seen.lastHold.right <= 1024, `"Hold 10" ends at ${seen.lastHold.right} px`);
    });

    test('"Påmelding": the chosen shooter is drawn once, over a field whose own text is hidden', async () => {
      const page = opened.page;
      await page.click('header nav [data-view="registration"]');
      await page.locator('#registration .registration-shooter-field input').first().fill('Kari');
      await page.locator('.shooter-match').first().click();
      const seen = await page.evaluate(() => {
        const field = document.querySelector('#registration .registration-shooter-field.has-selection');
        const input = field.querySelector('input');
        return { value: input.value, color: getComputedStyle(input).color,
          shown: field.querySelector('.registration-shooter-selection').textContent };
      });
      assert.match(seen.shown, /^Kari Nordmann/);
      assert.notEqual(seen.value, '');
      assert.equal(seen.color, 'rgba(0, 0, 0, 0)', 'the field draws its own copy of the chosen shooter');
    });

    test('the start groups\' buttons have the program\'s look and the seat dialog shows the group\'s whole label', async () => {
      const page = opened.page;
      await page.click('header nav [data-view="events"]');
      await page.click('.events-menu [data-event-panel="startGroups"]');
      const looks = await page.evaluate(() => {
        const probe = document.createElement('span');
        probe.style.color = 'var(--button-blue)';
        document.querySelector('main').append(probe);
        const action = getComputedStyle(probe).color;
        probe.remove();
        const buttons = [...document.querySelectorAll('#startGroups :is(.start-group-toolbar, .start-group-row-actions) button')]
          .filter((button) => button.getClientRects().length);
        return { action, buttons: buttons.map((button) => ({ text: button.textContent, danger: button.classList.contains('danger'),
          background: getComputedStyle(button).backgroundColor, radius: getComputedStyle(button).borderTopLeftRadius })) };
      });
      assert.ok(looks.buttons.length >= 5, JSON.stringify(looks.buttons));
      for (const button of looks.buttons) {
        if (!button.danger) assert.equal(button.background, looks.action, `"${button.text}" has no action look`);
        assert.notEqual(button.radius, '0px', `"${button.text}" has square corners`);
      }

      await page.click('header nav [data-view="registration"]');
      await page.evaluate(() => stevneStartGroups.openAssignment(registrationDatabase[0]));
      const seat = await page.evaluate(() => {
        const select = document.getElementById('startGroupAssignGroup');
        const label = select.selectedOptions[0].textContent;
        const probe = document.createElement('span');
        const style = getComputedStyle(select);
        probe.style.font = style.font;
        probe.style.whiteSpace = 'pre';
        probe.textContent = label;
        select.closest('dialog').append(probe);
        const needed = probe.getBoundingClientRect().width;
        probe.remove();
        const room = select.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        const dialog = select.closest('dialog').getBoundingClientRect();
        return { label, needed, room, inDialog: select.getBoundingClientRect().right <= dialog.right };
      });
      assert.match(seat.label, /^Lag 1/);
      assert.ok(seat.needed <= seat.room, `"${seat.label}" needs ${seat.needed} px and has ${seat.room} px`);
      assert.ok(seat.inDialog);
      await page.keyboard.press('Escape');
    });
  });
}
