// The shooter search of "Påmelding" when a search matches many athletes: the matches are drawn a
// batch at a time, scrolling the list draws the rest in order, and the arrow keys reach every
// match, drawing it first when needed.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, launchBrowser } from './harness.mjs';
import { openStevne } from './persistence-support.mjs';

const count = 130;
const number = (index) => String(index).padStart(3, '0');
const athletes = Array.from({ length: count }, (_, index) => ({
  firstName: 'Ola', lastName: `Nordmann${number(index)}`, id: `5${number(index)}`, club: 'Moss PK',
  birthDate: '', address: '', postcode: '', place: '', phone: '', email: '',
}));

const drawnNames = (page) => page.locator('#shooterMatches .shooter-match strong').allTextContents();

describe('shooter search with many matches', () => {
  let host;
  let browser;
  let opened;
  before(async () => {
    browser = await launchBrowser();
    host = await startHost();
    opened = await openStevne(browser, host, {
      storage: { 'quorvalinde-manual-athletes-v1': JSON.stringify(athletes) },
    });
    await opened.page.click('header nav [data-view="registration"]');
  });
  after(async () => {
    await opened?.close();
    await browser?.close();
    await host?.stop();
  });

  test('scrolling the list draws the rest of the matches in order', async () => {
    const { page } = opened;
    await page.fill('#shooterLookup', 'ola');
    const first = await drawnNames(page);
    assert.ok(first.length > 5 && first.length < count, `${first.length} of ${count} matches drawn at once`);
    assert.equal(first[0], 'Ola Nordmann000');
    for (let turn = 0; turn < 10 && (await drawnNames(page)).length < count; turn += 1) {
      await page.locator('#shooterMatches').evaluate((list) => {
        list.scrollTop = list.scrollHeight;
        list.dispatchEvent(new Event('scroll'));
      });
    }
    assert.deepEqual(await drawnNames(page), athletes.map((athlete) => `${athlete.firstName} ${athlete.lastName}`));
  });

  test('the arrow keys reach the last match and Enter takes it; a narrower search starts afresh', async () => {
    const { page } = opened;
    await page.fill('#shooterLookup', '');
    await page.fill('#shooterLookup', 'ola');
    await page.press('#shooterLookup', 'ArrowUp');
    assert.equal(await page.locator('#shooterMatches .keyboard-active strong').textContent(), 'Ola Nordmann129');
    await page.press('#shooterLookup', 'ArrowDown');
    assert.equal(await page.locator('#shooterMatches .keyboard-active strong').textContent(), 'Ola Nordmann000');
    await page.press('#shooterLookup', 'ArrowUp');
    await page.press('#shooterLookup', 'Enter');
    assert.equal(await page.inputValue('#shooterLookup'), 'Ola Nordmann129 · 5129 · Moss PK');
    assert.equal(await page.locator('#shooterMatches .shooter-match').count(), 0);

    await page.fill('#shooterLookup', 'nordmann12');
    assert.deepEqual(await drawnNames(page), Array.from({ length: 10 }, (_, index) => `Ola Nordmann12${index}`));
    assert.equal(await page.locator('#shooterMatches .keyboard-active').count(), 0);
    assert.deepEqual(opened.pageErrors.map(String), []);
  });

  test('a search after the register changed finds the athletes as they are now', async () => {
    const { page } = opened;
    await page.evaluate(() => athleteRegisterOperations.createManual({ firstName: 'Kari', lastName: 'Nyskytter', club: 'Moss PK' }));
    await page.fill('#shooterLookup', 'nyskytter');
    assert.deepEqual(await drawnNames(page), ['Kari Nyskytter']);
    const answer = await page.evaluate(async () => {
      const athlete = athleteRecords.find((candidate) => candidate.lastName === 'Nordmann005');
      const saved = await athleteRegisterOperations.saveEdits(athlete, { lastName: 'Omdøpt' });
      return saved.refusal || '';
    });
    assert.equal(answer, '');
    await page.fill('#shooterLookup', 'nordmann005');
    assert.deepEqual(await drawnNames(page), []);
    await page.fill('#shooterLookup', 'OMDØPT');
    assert.deepEqual(await drawnNames(page), ['Ola Omdøpt']);
    await page.fill('#shooterLookup', '');
  });
});
