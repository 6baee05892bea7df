// The NSF register surfaces against the test host: the three import surfaces stay disabled and
// say that no person register is connected; comparing an athlete with a fresh NSF record; and
// the panel "NSF-registerdemo" run on the page's own clock (stages in their order, two first
// attempts that fail, the retry of just those, the filters and the log).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useHostAndBrowser } from './harness.mjs';
import { openStevne } from './persistence-support.mjs';

describe('the NSF register surfaces', () => {
  let host;
  let browser;
  useHostAndBrowser((startedHost, startedBrowser) => { host = startedHost; browser = startedBrowser; });

  test('the import cards and the registration search stay disabled and say they are not connected', async () => {
    const opened = await openStevne(browser, host);
    const { page } = opened;
    await page.click('nav [data-view="athletes"]');
    const state = () => page.evaluate(() => {
      const statuses = [...document.querySelectorAll('#athleteImportColumn .nsf-import-status')].map((line) => line.textContent);
      const disabled = ['nsfAthleteSearch', 'importNsfAthlete', 'nsfClubSearch', 'nsfClubImport', 'registrationNsfSearch']
        .map((id) => document.getElementById(id).disabled);
      return { statuses, disabled, first: document.querySelector('#athleteImportColumn > article h2').textContent };
    });
    const notConnected = ['Personoppslag mot NSF er ikke tilkoblet ennå.', 'Klubbimport fra NSF er ikke tilkoblet ennå.'];
    assert.deepEqual(await state(), { statuses: notConnected, disabled: [true, true, true, true, true], first: 'Importer enkeltutøvere fra NSF' });
    for (const field of ['#nsfAthleteLookup', '#nsfClubLookup']) {
      await page.fill(field, 'Kari');
      await page.press(field, 'Enter');
    }
    await page.evaluate(() => { document.getElementById('nsfAthleteSearch').click(); });
    assert.deepEqual(await state(), { statuses: notConnected, disabled: [true, true, true, true, true], first: 'Importer enkeltutøvere fra NSF' });

    await page.click('nav [data-view="registration"]');
    await page.fill('#shooterLookup', 'Ingen slik skytter');
    assert.equal(await page.isDisabled('#registrationNsfSearch'), true);
    assert.equal(await page.getAttribute('.registration-nsf-search-help', 'data-help-text'),
      'Søket sjekker først det lokale utøverregisteret. Hvis du ikke finner utøveren der, velger du «Søk i NSF» og legger utøveren til i registeret.');
    assert.deepEqual(opened.pageErrors, []);
    await opened.close();
  });

  test('comparing an athlete with a fresh NSF record marks a difference and replaces the baseline; a manual athlete is left alone', async () => {
    const opened = await openStevne(browser, host);
    const seen = await opened.page.evaluate(() => {
      const imported = { id: '5001', nsfId: '5001', firstName: 'Kari', lastName: 'Hansen', club: 'Moss PK', phone: '1', manual: false };
      const manual = { id: '', nsfId: '', firstName: 'Per', lastName: 'Lokal', club: 'Moss PK', manual: true };
      const same = { id: '5002', nsfId: '5002', firstName: 'Ola', lastName: 'Berg', club: 'Moss PK' };
      quorvalindeRegisterNsfSync(imported, { ...imported, phone: '2', address: undefined });
      quorvalindeRegisterNsfSync(same, { id: 5002, firstName: 'Ola', lastName: 'Berg', club: 'Moss PK', address: null });
      const manualBefore = JSON.stringify(manual);
      quorvalindeRegisterNsfSync(manual, { firstName: 'Annen' });
      return {
        imported: [imported.nsfMismatch, imported.nsfLastSynced.phone, nsfAthleteData.get('5001').phone],
        same: same.nsfMismatch,
        manualUnchanged: JSON.stringify(manual) === manualBefore,
      };
    });
    assert.deepEqual(seen, { imported: [true, '2', '2'], same: false, manualUnchanged: true });
    await opened.close();
  });

  test('"NSF-registerdemo" runs its stages, fails two first lookups and retries just those', async () => {
    const opened = await openStevne(browser, host);
    const { page } = opened;
    await page.clock.install();
    await page.click('nav [data-view="settings"]');
    await page.evaluate(() => document.querySelector('[data-setting="nsfRegisterUpdateDemo"]').click());
    const panel = '#nsfRegisterUpdateDemo';
    const view = () => page.evaluate((selector) => {
      const root = document.querySelector(selector);
      const buttons = [...root.querySelectorAll('.nsf-demo-actions button')];
      return {
        summary: root.querySelector('.nsf-demo-summary').textContent,
        progress: root.querySelector('.nsf-demo-progress-text').textContent,
        stages: [...root.querySelectorAll('.nsf-demo-stage')].map((card) =>
          `${card.querySelector('strong').textContent} ${card.querySelector('.nsf-demo-stage-count').textContent} ${card.dataset.state}: ${card.querySelector('.nsf-demo-stage-result').textContent}`),
        buttons: buttons.map((button) => `${button.textContent}${button.disabled ? ' (av)' : ''}`),
        filter: root.querySelector('#nsfDemoFilter').value,
        log: [...root.querySelectorAll('.nsf-demo-log tbody tr')].map((row) => [...row.cells].map((cell) => cell.innerText.replace(/\n/g, ' / '))),
        empty: !root.querySelector('.nsf-demo-empty').hidden,
      };
    }, panel);
    const clickButton = (text) => page.evaluate(([selector, wanted]) => {
      [...document.querySelectorAll(`${selector} .nsf-demo-actions button`)].find((button) => button.textContent.startsWith(wanted)).click();
    }, [panel, text]);

    const ready = await view();
    assert.equal(ready.summary, 'Klar til å kontrollere det lokale demoregisteret.');
    assert.equal(ready.progress, '0 av 15 behandlet');
    assert.deepEqual(ready.stages, ['Kretser 0 / 3 queued: Venter', 'Klubber 0 / 4 queued: Venter', 'Personer 0 / 8 queued: Venter']);
    assert.deepEqual(ready.buttons, ['Nullstill demo', 'Start oppdatering', 'Prøv mislykkede på nytt (av)']);

    await clickButton('Start oppdatering');
    assert.equal((await view()).summary, 'Henter organisasjonslista …');
    await page.clock.runFor(380);
    let during = await view();
    assert.equal(during.summary, 'Kontrollerer kretser …');
    assert.deepEqual(during.stages[0], 'Kretser 0 / 3 requesting: Venter');
    assert.deepEqual(during.buttons, ['Nullstill demo (av)', 'Start oppdatering (av)', 'Prøv mislykkede på nytt (av)']);
    assert.deepEqual(during.log[0], ['Fjordbygda skytterkrets / K01', 'Pågår', '–']);
    await page.clock.runFor(3 * 235 + 4 * 235 + 10);
    during = await view();
    assert.equal(during.summary, 'Kontrollerer personer …');
    assert.deepEqual(during.stages.slice(0, 2), ['Kretser 3 / 3 updated: 2 oppdatert · 1 uendret', 'Klubber 4 / 4 updated: 2 oppdatert · 2 uendret']);
    await page.clock.runFor(8 * 320);

    const ended = await view();
    assert.equal(ended.summary, 'Oppdateringen er ferdig · 6 oppdatert · 7 uendret · 2 mislyktes.');
    assert.equal(ended.progress, '15 av 15 behandlet');
    assert.equal(ended.stages[2], 'Personer 8 / 8 failed: 2 oppdatert · 4 uendret · 2 mislykket');
    assert.equal(ended.filter, 'failed');
    assert.deepEqual(ended.buttons, ['Nullstill demo', 'Start oppdatering', 'Prøv mislykkede på nytt (2)']);
    assert.deepEqual(ended.log, [
      ['Siv Nilsen / DEMO-003', 'Mislyktes', 'Tidsavbrudd under personoppslag.'],
      ['Emil Bakke / DEMO-006', 'Mislyktes', 'Personoppslaget svarte med en midlertidig tjenestefeil (503).'],
    ]);
    await page.selectOption(`${panel} #nsfDemoFilter`, 'changed');
    assert.deepEqual((await view()).log.map((cells) => cells[2]), ['Fjordbygda krets → Fjordbygda skytterkrets', 'Åsland krets → Åsland skytterkrets',
      'Krets mangler → Åsland skytterkrets', 'Krets mangler → Kystvika skytterkrets', 'Bergli Pistolklubb · Fin C → Bergli Pistolklubb · Fin B',
      'Fjordbyen Pistollag · Klasse mangler → Fjordbyen Pistollag · Fin A']);

    await clickButton('Prøv mislykkede på nytt');
    const retrying = await view();
    assert.equal(retrying.summary, 'Prøver 2 mislykkede oppslag på nytt.');
    assert.equal(retrying.filter, 'failed');
    assert.equal(retrying.log.length, 2);
    await page.clock.runFor(320);
    assert.equal((await view()).summary, 'Prøver 2 mislykkede oppslag på nytt.');
    await page.clock.runFor(320);
    const retried = await view();
    assert.equal(retried.summary, '2 oppslag prøvd på nytt · 2 oppdatert · 0 uendret.');
    assert.equal(retried.filter, 'all');
    assert.equal(retried.stages[2], 'Personer 8 / 8 updated: 4 oppdatert · 4 uendret');
    assert.deepEqual(retried.log.find((cells) => cells[0].startsWith('Siv Nilsen')),
      ['Siv Nilsen / DEMO-003 · 2 forsøk', 'Oppdatert', 'Strandvik Pistolklubb · Revolver B → Varden Pistollag · Revolver B']);
    await page.selectOption(`${panel} #nsfDemoFilter`, 'failed');
    assert.equal((await view()).empty, true);

    await clickButton('Nullstill demo');
    const again = await view();
    assert.equal(again.summary, 'Klar til å kontrollere det lokale demoregisteret.');
    assert.equal(again.log.every((cells) => cells[1] === 'Venter' && cells[2] === '–' && !cells[0].includes('forsøk')), true);
    await opened.close();
  });
});
