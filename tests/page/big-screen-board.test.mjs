// The big-screen board over the channel "stevne-demo-live", with two pages of one browser
// context on one channel: the sender's messages and revisions, the receiver's bookkeeping and
// its requests, scrolling under a pinned clock, the speed slider, and the application page's
// own sender and big-screen window (labelled `storskjerm`) fed from the main window, a name
// holding markup shown as text on both.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, startHost } from './harness.mjs';
import { openStevne } from './persistence-support.mjs';

// A page of the host's origin without the application: the other end of a channel.
async function plainPage(context, host) {
  const opened = await openPage(context, host, { path: '/release-notes.json' });
  return opened;
}

// Starts recording every message on channel `name` in page; read with recorded(page).
const record = (page, name) => page.evaluate((channelName) => {
  window.recorded = [];
  window.recorder = new BroadcastChannel(channelName);
  window.recorder.onmessage = (event) => window.recorded.push(event.data);
}, name);
const recorded = (page) => page.evaluate(() => window.recorded);
// Waits until page has recorded count messages and answers them.
async function recordedCount(page, count) {
  await page.waitForFunction((n) => window.recorded.length >= n, count, { timeout: 15000 });
  return recorded(page);
}

describe('the board module between two pages', () => {
  let host;
  let browser;
  let context;
  let sending;
  let listening;
  before(async () => {
    host = await startHost();
    browser = await launchBrowser();
    context = await browser.newContext();
    sending = await plainPage(context, host);
    listening = await plainPage(context, host);
  });
  after(async () => {
    await context?.close();
    await browser?.close();
    await host?.stop();
  });

  test('the sender posts whole boards and changed rows with their revisions, one message per turn', async () => {
    await record(listening.page, 'probe-sender');
    await sending.page.addScriptTag({ url: `${host.url}/local-screen-board.js` });
    // A list of three rows; each row's key is in its edit column, which the board never carries.
    await sending.page.evaluate(() => {
      const row = (key, name, score) => `<tr><td class="name">${name}</td><td class="result-edit-cell">`
        + `<button data-key="${key}">⋮</button></td><td class="score">${score}</td></tr>`;
      document.body.innerHTML = '<div id="head">Vårpokalen</div><div id="list"><section><h3>Fin</h3><table><tbody>'
        + row('a', 'Anne', 95) + row('b', 'Bjørn', 90) + row('c', 'Cecilie', 88) + '</tbody></table></section></div>';
      window.speed = 1;
      window.channel = new BroadcastChannel('probe-sender');
      window.publish = stevneLocalScreenBoard.sender(channel, document.getElementById('list'),
        () => document.getElementById('head').innerHTML,
        (tr) => tr.querySelector('[data-key]')?.dataset.key ?? null, () => window.speed);
      window.rows = () => [...document.querySelectorAll('#list tbody tr')];
    });
    const steps = [
      ['first publication', () => publish(), { type: 'board', revision: 1, speed: 1 }],
      ['a score changes in place', () => { rows()[1].cells[2].textContent = '91'; publish(); },
        { type: 'board-rows', baseRevision: 1, revision: 2, rows: [1] }],
      ['a row moves', () => { rows()[0].before(rows()[1]); publish(); }, { type: 'board', revision: 3, speed: 1 }],
      ['forced with nothing changed', () => { window.speed = 4; publish(true); }, { type: 'board', revision: 3, speed: 4 }],
      ['three calls in one turn', () => { rows()[2].cells[2].textContent = '89'; publish(); publish(); publish(); },
        { type: 'board-rows', baseRevision: 3, revision: 4, rows: [2] }],
      ['a forced call among plain ones in one turn', () => { publish(); publish(true); publish(); },
        { type: 'board', revision: 4, speed: 4 }],
      ['the header changes', () => { document.getElementById('head').textContent = 'Høstpokalen'; publish(); },
        { type: 'board', revision: 5, speed: 4 }],
      ['a row is added', () => { rows()[2].after(rows()[2].cloneNode(true)); rows()[3].querySelector('[data-key]').dataset.key = 'd'; publish(); },
        { type: 'board', revision: 6, speed: 4 }],
    ];
    let count = 0;
    let last = null;
    for (const [name, step, expected] of steps) {
      await sending.page.evaluate(step);
      count += 1;
      const messages = await recordedCount(listening.page, count);
      last = messages[count - 1];
      const seen = { type: last.type, ...(last.baseRevision !== undefined ? { baseRevision: last.baseRevision } : {}),
        revision: last.revision, ...(last.rows ? { rows: last.rows.map((entry) => entry.index) } : { speed: last.speed }) };
      assert.deepEqual(seen, expected, name);
      assert.equal(typeof last.source, 'string');
      assert.equal(JSON.stringify(last).includes('result-edit-cell'), false, `${name}: no edit controls travel`);
    }
    assert.deepEqual(Object.keys(last), ['type', 'source', 'revision', 'header', 'table', 'speed']);
    assert.equal(last.header, 'Høstpokalen');
    assert.match(last.table, /^<section><h3>Fin<\/h3><table><tbody><tr><td class="name">Bjørn<\/td><td class="score">91<\/td><\/tr>/);
    // Nothing changed, not forced: nothing posted; a board-request is answered with a whole board.
    await sending.page.evaluate(() => publish());
    await listening.page.evaluate(() => window.recorder.postMessage({ type: 'board-request' }));
    const answered = await recordedCount(listening.page, count + 1);
    assert.equal(answered.length, count + 1);
    assert.deepEqual([answered[count].type, answered[count].revision], ['board', 6]);
    const sources = new Set(answered.map((message) => message.source));
    assert.equal(sources.size, 1, 'one sender, one source');
  });

  test('the receiver applies what fits its list and asks for a whole board otherwise', async () => {
    await record(sending.page, 'probe-receiver');
    await listening.page.addScriptTag({ url: `${host.url}/local-screen-board.js` });
    await listening.page.evaluate(() => {
      document.body.innerHTML = '<div id="screenHead"></div><div id="screenList">Venter</div>';
      window.speeds = [];
      stevneLocalScreenBoard.receiver(new BroadcastChannel('probe-receiver'), document.getElementById('screenList'),
        document.getElementById('screenHead'), (value) => window.speeds.push(value));
    });
    const requests = async () => (await recorded(sending.page)).filter((message) => message.type === 'board-request').length;
    await sending.page.waitForFunction(() => window.recorded.length === 1);
    assert.equal(await requests(), 1, 'one request at start');
    const table = (names) => `<table><tbody>${names.map((name) => `<tr><td class="name">${name}</td></tr>`).join('')}</tbody></table>`;
    const post = (message) => sending.page.evaluate((sent) => window.recorder.postMessage(sent), message);
    const shown = () => listening.page.evaluate(() => ({
      head: document.getElementById('screenHead').textContent,
      names: [...document.querySelectorAll('#screenList td.name')].map((cell) => cell.textContent),
      speeds: window.speeds,
    }));
    // Messages arrive in order: a marker message after each step tells when it has been handled.
    const settled = async () => {
      await listening.page.evaluate(() => { window.speeds.push('marker'); });
      await post({ type: 'settings', speed: 0 });
      await listening.page.waitForFunction(() => window.speeds.at(-1) === 0 && window.speeds.at(-2) === 'marker');
      await listening.page.evaluate(() => window.speeds.splice(-2, 2));
    };
    const steps = [
      ['a whole board', { type: 'board', source: 's1', revision: 3, header: 'Vårpokalen', table: table(['Anne', 'Bjørn']), speed: 2 },
        { head: 'Vårpokalen', names: ['Anne', 'Bjørn'], speeds: [2] }, 1],
      ['rows on a revision it does not hold', { type: 'board-rows', source: 's1', baseRevision: 4, revision: 5,
        rows: [{ index: 0, html: '<tr><td class="name">Feil</td></tr>' }] }, { names: ['Anne', 'Bjørn'] }, 2],
      ['rows that would fit, while its request is outstanding', { type: 'board-rows', source: 's1', baseRevision: 3, revision: 4,
        rows: [{ index: 0, html: '<tr><td class="name">Feil</td></tr>' }] }, { names: ['Anne', 'Bjørn'] }, 2],
      ['the whole board it asked for, of an unchanged revision', { type: 'board', source: 's1', revision: 3, header: 'Vårpokalen',
        table: table(['Anne', 'Bjørn', 'Cecilie']), speed: 1 }, { names: ['Anne', 'Bjørn', 'Cecilie'], speeds: [2, 1] }, 2],
      ['rows that fit', { type: 'board-rows', source: 's1', baseRevision: 3, revision: 4,
        rows: [{ index: 2, html: '<tr><td class="name">Cecilie Moe</td></tr>' }] }, { names: ['Anne', 'Bjørn', 'Cecilie Moe'] }, 2],
      ['the same revision again, no request outstanding: the list is kept', { type: 'board', source: 's1', revision: 4,
        header: 'Høstpokalen', table: table(['Ikke']), speed: 3 }, { head: 'Høstpokalen', names: ['Anne', 'Bjørn', 'Cecilie Moe'] }, 2],
      ['rows from another sender', { type: 'board-rows', source: 's2', baseRevision: 4, revision: 5,
        rows: [{ index: 0, html: '<tr><td class="name">Feil</td></tr>' }] }, { names: ['Anne', 'Bjørn', 'Cecilie Moe'] }, 3],
      ['a board of the other sender', { type: 'board', source: 's2', revision: 1, header: 'Ny', table: table(['Dag']), speed: 1 },
        { names: ['Dag'] }, 3],
      ['a row index the list does not have', { type: 'board-rows', source: 's2', baseRevision: 1, revision: 2,
        rows: [{ index: 1, html: '<tr><td class="name">Feil</td></tr>' }] }, { names: ['Dag'] }, 4],
      ['unknown and shapeless messages', 'board', { names: ['Dag'] }, 4],
    ];
    for (const [name, message, expected, requestCount] of steps) {
      await post(message);
      if (name.startsWith('unknown')) await post({ type: 'scores', table: table(['Feil']) });
      await settled();
      const seen = await shown();
      for (const [key, value] of Object.entries(expected)) assert.deepEqual(seen[key], value, `${name}: ${key}`);
      assert.equal(await requests(), requestCount, `${name}: requests`);
    }
  });

  test('scrolling: 45 ms ticks of the speed, a pause of 1.4 s at the bottom, still when off or short', async () => {
    const page = await context.newPage();
    try {
      await page.clock.install({ time: new Date('2026-04-18T10:00:00Z') });
      await page.setViewportSize({ width: 800, height: 600 });
      await page.goto(`${host.url}/release-notes.json`);
      await page.addScriptTag({ url: `${host.url}/local-screen-board.js` });
      await page.evaluate(() => {
        document.body.style.margin = '0';
        document.body.innerHTML = '<div id="tall" style="height:700px"></div>';
        window.speed = 0;
        stevneLocalScreenBoard.scroller(() => window.speed);
      });
      const y = () => page.evaluate(() => window.scrollY);
      await page.clock.runFor(450);
      assert.equal(await y(), 0, 'speed 0 does not move');
      await page.evaluate(() => { window.speed = 4; document.getElementById('tall').style.height = '500px'; });
      await page.clock.runFor(450);
      assert.equal(await y(), 0, 'a list shorter than the window does not move');
      await page.evaluate(() => { document.getElementById('tall').style.height = '700px'; });
      await page.clock.runFor(45);
      assert.equal(await y(), 4, 'one tick scrolls by the speed');
      await page.clock.runFor(45 * 24);
      assert.equal(await y(), 100, 'at the bottom (100 px down)');
      await page.clock.runFor(1350);
      assert.equal(await y(), 100, 'still waiting at the bottom');
      await page.clock.runFor(60);
      assert.equal(await y(), 0, 'back at the top after 1.4 s');
      await page.clock.runFor(45);
      assert.equal(await y(), 4, 'and scrolling again');
    } finally {
      await page.close();
    }
  });
});

const events = [{ id: '910', externalName: 'Vårpokalen', courseTemplate: 'field', active: true, organizer: 'Moss pistolklubb',
  date: '18.04.2026', place: 'Mossebanen', responsible: 'Hege Lunde' }];
const result = (resultId, name, club, points, zones) => ({ resultId, eventId: '910', event: 'Vårpokalen', exercise: 'Fin', name, club,
  id: '', points, zones, status: '', values: { hits: ['6', '5'], targets: ['3', '2'] } });
const markupName = '<img src=x onerror="window.injected=1">Ola';
const storage = {
  'quorvalinde-events-v1': JSON.stringify(events),
  'quorvalinde-active-event-v1': '910',
  'quorvalinde-finalized-results-v1': JSON.stringify([result('r1', 'Kari Hansen', 'Moss PK', 18, 5),
    result('r2', markupName, 'Oslo PK', 16, 4)]),
};

// The big-screen page's list: names, the number of edit controls and images, the header's event.
const screenSeen = () => ({
  names: [...document.querySelectorAll('#desktopScreenBoard tbody td.name')].map((cell) => cell.firstChild.textContent),
  editControls: document.querySelectorAll('#desktopScreenBoard .result-edit-cell').length,
  images: document.querySelectorAll('#desktopScreenBoard img, #desktopScreenHeader img').length,
  event: document.querySelector('#desktopScreenHeader .event-block strong')?.textContent,
  shown: [...document.body.children].filter((child) => getComputedStyle(child).display !== 'none' && child.tagName !== 'SCRIPT')
    .map((child) => child.className),
  legend: document.querySelector('.desktop-screen-only .legend')?.textContent,
  injected: window.injected ?? null,
});

describe('the application page and its big-screen window', () => {
  let host;
  let browser;
  before(async () => {
    host = await startHost();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await host?.stop();
  });

  test('the big screen shows the main window\'s list, row updates, and "Storskjerm ↗" shows it with a whole board', async () => {
    const context = await browser.newContext();
    try {
      const main = await openStevne(context, host, { storage });
      const screen = await openStevne(context, host, { label: 'storskjerm' });
      await screen.page.waitForFunction(() => document.querySelectorAll('#desktopScreenBoard tbody tr').length === 2);
      const first = await screen.page.evaluate(screenSeen);
      assert.deepEqual(first, { names: ['Kari Hansen', markupName], editControls: 0, images: 0, event: 'Vårpokalen · Stevnenummer 910',
        shown: ['screen desktop-screen-only'], legend: 'Holdene vises som treff/skiver.', injected: null });
      assert.equal(await main.page.evaluate(() => document.querySelectorAll('#resultBoard img').length), 0);
      assert.equal(await main.page.evaluate(() => document.body.classList.contains('scoreboard-window')), false);

      // A changed score keeps its place: one row travels. A new result adds a row: a whole board.
      await record(screen.page, 'stevne-demo-live');
      await main.page.evaluate(() => {
        finalizedResults[1].club = 'Oslo pistolklubb';
        syncFinalizedBoard();
      });
      let messages = await recordedCount(screen.page, 1);
      assert.deepEqual([messages[0].type, messages[0].rows.map((row) => row.index)], ['board-rows', [1]]);
      await screen.page.waitForFunction(() => document.querySelectorAll('#desktopScreenBoard tbody tr')[1]
        .querySelector('.club').textContent === 'Oslo pistolklubb');
      await main.page.evaluate(() => {
        finalizedResults.push({ resultId: 'r3', eventId: '910', event: 'Vårpokalen', exercise: 'Fin', name: 'Åse Lien', club: 'Moss PK',
          id: '', points: 12, zones: 2, status: '', values: { hits: ['6', '6'], targets: ['1', '1'] } });
        syncFinalizedBoard();
      });
      messages = await recordedCount(screen.page, 2);
      assert.equal(messages[1].type, 'board');
      await screen.page.waitForFunction(() => document.querySelectorAll('#desktopScreenBoard tbody tr').length === 3);

      // "Storskjerm ↗": the window is shown and focused, and a whole board of the same revision follows.
      await main.page.click('header nav [data-view="settings"]');
      await main.page.click('#openScreen');
      messages = await recordedCount(screen.page, 3);
      assert.deepEqual([messages[2].type, messages[2].revision], ['board', messages[1].revision]);
      const windows = (await host.state()).windows;
      assert.equal(windows.storskjerm.visible, true);
      assert.deepEqual(windows.storskjerm.calls.slice(-2), ['show', 'focus']);
      assert.deepEqual(await host.closeWindow('storskjerm'), { vetoed: true });
      assert.equal((await host.state()).windows.storskjerm.visible, false);
      await main.page.click('#openScreen');
      await recordedCount(screen.page, 4);
      assert.equal((await host.state()).windows.storskjerm.visible, true);
      assert.deepEqual((await screen.page.evaluate(screenSeen)).names, ['Kari Hansen', markupName, 'Åse Lien']);
      assert.deepEqual(main.pageErrors, []);
      assert.deepEqual(screen.pageErrors, []);
    } finally {
      await context.close();
    }
  });

  test('a refused "Storskjerm ↗" is told with the refusal and sends no board', async () => {
    const context = await browser.newContext();
    try {
      const refusal = 'Storskjermvinduet ble ikke initialisert.';
      const main = await openStevne(context, host, { storage,
        answer: (message) => (message.cmd === 'open_storskjerm' ? { error: refusal } : null) });
      const other = await plainPage(context, host);
      await record(other.page, 'stevne-demo-live');
      const callsBefore = (await host.state()).windows.storskjerm.calls;
      const told = new Promise((resolve) => main.page.once('dialog', (box) => {
        resolve(box.message());
        box.dismiss();
      }));
      await main.page.click('header nav [data-view="settings"]');
      await main.page.click('#openScreen');
      assert.equal(await told, `Kunne ikke åpne storskjermen: ${refusal}`);
      await main.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
      await other.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
      assert.deepEqual(await recorded(other.page), [], 'no board is sent');
      assert.deepEqual((await host.state()).windows.storskjerm.calls, callsBefore, 'the window was not touched');
    } finally {
      await context.close();
    }
  });

  test('no board is drawn or sent while no screen shows one; a shown screen asks, a hidden one says so', async () => {
    const context = await browser.newContext();
    try {
      // The big-screen window starts hidden, as the program's does until "Storskjerm ↗".
      const hidden = `(() => {
        window.pageHidden = true;
        Object.defineProperty(document, 'visibilityState', { get: () => (window.pageHidden ? 'hidden' : 'visible') });
      })();`;
      const main = await openStevne(context, host, { storage });
      const other = await plainPage(context, host);
      await record(other.page, 'stevne-demo-live');
      const screen = await openStevne(context, host, { label: 'storskjerm', init: hidden });
      // Everything the main page would send for a change has arrived once a marker posted after
      // it has (one page's messages keep their order).
      const changeAndMark = async (club) => {
        await main.page.evaluate((name) => {
          finalizedResults[0].club = name;
          syncFinalizedBoard();
          return new Promise((resolve) => setTimeout(() => {
            new BroadcastChannel('stevne-demo-live').postMessage({ type: 'marker', club: name });
            resolve();
          }, 0));
        }, club);
        await other.page.waitForFunction((name) => window.recorded.some((message) => message.club === name), club);
        const messages = await recorded(other.page);
        await other.page.evaluate(() => { window.recorded.length = 0; });
        return messages.map((message) => message.type);
      };
      await other.page.waitForFunction(() => window.recorded.some((message) => message.type === 'board-hidden'));
      assert.deepEqual((await recorded(other.page)).map((message) => message.type), ['board-hidden'], 'the hidden screen asks for nothing');
      await other.page.evaluate(() => { window.recorded.length = 0; });
      assert.deepEqual(await changeAndMark('Klubb 1'), ['marker'], 'no screen shown: nothing sent');
      assert.equal(await main.page.evaluate(() => document.querySelectorAll('#resultBoard tbody tr').length), 0,
        'and the hidden list not drawn');

      // Shown: the screen asks and gets the whole list; changes travel again.
      await screen.page.evaluate(() => { window.pageHidden = false; document.dispatchEvent(new Event('visibilitychange')); });
      await screen.page.waitForFunction(() => [...document.querySelectorAll('#desktopScreenBoard tbody td.club')]
        .some((cell) => cell.textContent === 'Klubb 1'));
      await other.page.waitForFunction(() => window.recorded.some((message) => message.type === 'board'));
      await other.page.evaluate(() => { window.recorded.length = 0; });
      assert.deepEqual(await changeAndMark('Klubb 2'), ['board-rows', 'marker']);
      await screen.page.waitForFunction(() => [...document.querySelectorAll('#desktopScreenBoard tbody td.club')]
        .some((cell) => cell.textContent === 'Klubb 2'));

      // Hidden again: it says so, and nothing is sent until "Storskjerm ↗", which sends the whole list.
      await screen.page.evaluate(() => { window.pageHidden = true; document.dispatchEvent(new Event('visibilitychange')); });
      await other.page.waitForFunction(() => window.recorded.some((message) => message.type === 'board-hidden'));
      await other.page.evaluate(() => { window.recorded.length = 0; });
      assert.deepEqual(await changeAndMark('Klubb 3'), ['marker']);
      await main.page.click('header nav [data-view="settings"]');
      await main.page.click('#openScreen');
      await other.page.waitForFunction(() => window.recorded.some((message) => message.type === 'board'));
      assert.deepEqual(await changeAndMark('Klubb 4'), ['board', 'board-rows', 'marker'], 'then changes travel again');
      assert.deepEqual(main.pageErrors, []);
      assert.deepEqual(screen.pageErrors, []);
    } finally {
      await context.close();
    }
  });

  test('the speed slider: "Svært rolig" at load, its five labels, posted only from the main window', async () => {
    const context = await browser.newContext();
    try {
      const main = await openStevne(context, host, { storage });
      const screen = await openStevne(context, host, { label: 'storskjerm' });
      const other = await plainPage(context, host);
      await record(other.page, 'stevne-demo-live');
      const atLoad = (page) => page.evaluate(() => [document.getElementById('scrollSpeed').value,
        document.getElementById('speedLabel').textContent]);
      assert.deepEqual(await atLoad(main.page), ['1', 'Svært rolig']);
      assert.deepEqual(await atLoad(screen.page), ['1', 'Svært rolig']);
      await main.page.click('header nav [data-view="settings"]');
      const labels = [];
      for (const value of ['0', '1', '2', '3', '4']) {
        await main.page.locator('#scrollSpeed').fill(value);
        labels.push(await main.page.locator('#speedLabel').textContent());
      }
      assert.deepEqual(labels, ['Av', 'Svært rolig', 'Mellom svært rolig og rolig', 'Rolig', 'Normal']);
      await screen.page.evaluate(() => {
        const slider = document.getElementById('scrollSpeed');
        slider.value = '3';
        slider.dispatchEvent(new Event('input', { bubbles: true }));
      });
      assert.equal(await screen.page.locator('#speedLabel').textContent(), 'Rolig');
      await main.page.locator('#scrollSpeed').fill('3');
      await other.page.waitForFunction(() => window.recorded.filter((message) => message.type === 'settings').length >= 6);
      const messages = (await recorded(other.page)).filter((message) => message.type === 'settings');
      assert.deepEqual(messages, [0, 1, 2, 3, 4, 3].map((speed) => ({ type: 'settings', speed })),
        'the big-screen window posts nothing');
    } finally {
      await context.close();
    }
  });

  test('in a browser "Storskjerm ↗" opens storskjerm.html, which shows the list; a blocked popup is told', async () => {
    const context = await browser.newContext();
    try {
      // No page API: the page runs as in an ordinary browser.
      const page = await context.newPage();
      await page.goto(`${host.url}/release-notes.json`);
      await page.evaluate((entries) => { for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value); }, storage);
      await page.goto(`${host.url}/stevne-demo.html`);
      await page.click('header nav [data-view="settings"]');
      const popupOpened = page.waitForEvent('popup', { timeout: 15000 });
      await page.click('#openScreen');
      const popup = await popupOpened;
      await popup.waitForFunction(() => document.querySelectorAll('#board tbody tr').length === 2, null, { timeout: 15000 });
      const seen = await popup.evaluate(() => ({
        title: document.title,
        names: [...document.querySelectorAll('#board tbody td.name')].map((cell) => cell.firstChild.textContent),
        images: document.querySelectorAll('img').length,
        editControls: document.querySelectorAll('.result-edit-cell').length,
        header: document.querySelector('#screenHeader .event-block strong')?.textContent,
        name: window.name,
      }));
      assert.deepEqual(seen, { title: 'Storskjerm · Quorvalinde', names: ['Kari Hansen', markupName], images: 0, editControls: 0,
        header: 'Vårpokalen · Stevnenummer 910', name: 'stevne-storskjerm' });
      await popup.close();

      await page.evaluate(() => { window.open = () => null; });
      const boxes = [];
      page.on('dialog', (box) => {
        boxes.push(box.message());
        box.dismiss();
      });
      await page.click('#openScreen');
      assert.deepEqual(boxes, ['Nettleseren blokkerte det nye vinduet. Tillat sprettoppvinduer for denne lokale demonstrasjonen.']);
    } finally {
      await context.close();
    }
  });
});
