// The club profile "Klubbinformasjon": saved into web storage and the database (read back with
// sqlite3), drawn as text into every club block of the result headers, kept over a reload and
// restored from the database; the logo chosen as a file (size limit, kinds) and an SVG logo
// holding a script shown only as an image, whose script never runs.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { sqlite } from './harness.mjs';
import { openStevne, settle, useStevnePage } from './persistence-support.mjs';

const events = [
  { id: '901', externalName: 'Vårcup', courseTemplate: 'hurtig', active: true, organizer: 'Lier pistolklubb' },
  { id: '902', externalName: 'Høstcup', courseTemplate: 'hurtig', active: true, organizer: 'Lier pistolklubb' },
];
const storage = { 'quorvalinde-events-v1': JSON.stringify(events), 'quorvalinde-active-event-v1': '901' };
const storedSettings = async (host) => JSON.parse(await sqlite(host.dbPath,
  "SELECT setting_value FROM application_settings WHERE setting_key = 'local_app_state'"));

// Every header club block as [logo text or image source, lines]; the result list's slot headers
// are read as a reader takes the list while its view may be hidden.
const clubBlocks = (page) => page.evaluate(() => (ensureResultBoard(), [...document.querySelectorAll('.result-header .club-block')]).map((block) => {
  const image = block.querySelector('.club-logo img');
  return [image ? image.getAttribute('src').slice(0, 26) : block.querySelector('.club-logo').textContent,
    [...block.querySelector('.meta-lines').childNodes].filter((node) => node.nodeName !== 'BR').map((node) => node.textContent)];
}));

async function fillProfile(page, values) {
  await page.click('[data-view="settings"]');
  await page.click('[data-setting="resultList"]');
  for (const [key, value] of Object.entries(values)) await page.fill(`#clubProfile-${key}`, value);
}

async function chooseLogo(page, name, mimeType, buffer) {
  await page.setInputFiles('#clubLogoInput', { name, mimeType, buffer });
  await page.waitForFunction(() => document.getElementById('clubProfileStatus').textContent !== '');
  return page.evaluate(() => {
    const status = document.getElementById('clubProfileStatus');
    const text = status.textContent;
    status.textContent = '';
    return { text, files: document.getElementById('clubLogoInput').files.length };
  });
}

describe('club profile', () => {
  let opened;
  let host;
  let browser;
  useStevnePage((suite) => ({ opened, host, browser } = suite), { storage });

  test('without a profile every header shows the organizer, the fallbacks and the initials of "KLUBB"', async () => {
    assert.deepEqual(await clubBlocks(opened.page), [
      ['K', ['Lier pistolklubb', 'Adresse ikke angitt', 'E-post ikke angitt']],
      ['K', ['Lier pistolklubb', 'Adresse ikke angitt', 'E-post ikke angitt']],
    ]);
    assert.equal(await opened.page.textContent('#clubLogoPreview'), 'K');
  });

  test('a logo is refused above 2 MiB and when it is no image of the four kinds', async () => {
    const { page } = opened;
    await fillProfile(page, {});
    const limit = 2 * 1024 * 1024;
    assert.deepEqual(await chooseLogo(page, 'stor.png', 'image/png', Buffer.alloc(limit + 1)),
      { text: 'Logoen må være mindre enn 2 MB.', files: 0 });
    assert.deepEqual(await chooseLogo(page, 'logo.txt', 'text/plain', Buffer.from('tekst')),
      { text: 'Logoen må være en PNG-, JPEG-, WebP- eller SVG-fil.', files: 0 });
    assert.deepEqual(await chooseLogo(page, 'akkurat.png', 'image/png', Buffer.alloc(limit)),
      { text: 'Logo klar til lagring.', files: 1 });
  });

  test('saved: web storage and the database hold it, every header shows it as text, a reload keeps it', async () => {
    const { page } = opened;
    const svg = '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" onload="window.logoRan = true">'
      + '<script>window.logoRan = true;</script><rect width="10" height="10" fill="red"/></svg>';
    await fillProfile(page, { name: '  <b>Lier</b> PK ', address: 'Banevei 2', email: 'post@lierpk.no', phone: '12345678',
      leader: 'Ola', contact: 'Kari' });
    assert.equal((await chooseLogo(page, 'logo.svg', 'image/svg+xml', Buffer.from(svg))).text, 'Logo klar til lagring.');
    await page.click('#saveClubProfile');
    await page.waitForFunction(() => document.getElementById('clubProfileStatus').textContent === 'Klubbinformasjon er lagret lokalt.');
    const logo = `data:image/svg+xml;base64,${Buffer.from(svg).toString('base64')}`;
    const expected = { name: '<b>Lier</b> PK', address: 'Banevei 2', email: 'post@lierpk.no', phone: '12345678', leader: 'Ola',
      contact: 'Kari', logo };
    const mirrored = await page.evaluate(() => localStorage.getItem('quorvalinde-club-profile-v1'));
    assert.equal(mirrored, JSON.stringify(expected));
    assert.deepEqual((await storedSettings(host)).clubProfile, expected);
    const blocks = [['data:image/svg+xml;base64,', ['<b>Lier</b> PK', 'Banevei 2', 'post@lierpk.no']],
      ['data:image/svg+xml;base64,', ['<b>Lier</b> PK', 'Banevei 2', 'post@lierpk.no']]];
    assert.deepEqual(await clubBlocks(page), blocks);
    await page.waitForFunction(() => [...document.querySelectorAll('.club-logo img')].every((image) => image.complete));
    assert.equal(await page.evaluate(() => document.querySelectorAll('.result-header b, .result-header svg').length), 0);

    await page.reload();
    await settle(page);
    assert.deepEqual(await clubBlocks(page), blocks);
    assert.equal(await page.inputValue('#clubProfile-leader'), 'Ola');
    assert.equal(await page.evaluate(() => window.logoRan === true), false);
  });

  test('a logo chosen but not saved is gone after a reload', async () => {
    const { page } = opened;
    await fillProfile(page, {});
    await chooseLogo(page, 'ny.png', 'image/png', Buffer.from('89504e47', 'hex'));
    await page.reload();
    await settle(page);
    assert.match(await page.getAttribute('#clubLogoPreview img', 'src'), /^data:image\/svg\+xml/);
  });

  test('a profile in the database replaces the web-storage profile when the page hydrates', async () => {
    const other = await openStevne(browser, host, { storage: {
      'quorvalinde-club-profile-v1': JSON.stringify({ name: 'Gammel klubb', address: 'Gammel vei' }),
    } });
    try {
      assert.deepEqual((await clubBlocks(other.page))[0][1], ['<b>Lier</b> PK', 'Banevei 2', 'post@lierpk.no']);
      // The merged profile reads as the stored one: the hydration writes nothing back.
      assert.deepEqual(other.commands.names(), ['load_local_app_state']);
    } finally {
      await other.close();
    }
  });

  test('a failed database write is shown, never reported as saved', async () => {
    const failing = await openStevne(browser, host, {
      answer: (message) => (message.cmd.startsWith('save_local_app_') ? { error: 'Disken er full' } : null),
    });
    try {
      await fillProfile(failing.page, { name: 'Feil klubb' });
      await failing.page.click('#saveClubProfile');
      await failing.page.waitForFunction(() => !document.getElementById('saveClubProfile').disabled);
      assert.equal(await failing.page.textContent('#clubProfileStatus'), 'Kunne ikke lagre klubbinformasjonen: Disken er full');
    } finally {
      await failing.close();
    }
  });
});
