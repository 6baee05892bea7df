// Hover help: when the bubble opens and closes (pointer, keyboard focus, the preference),
// which text it shows, its aria-describedby link and its placement near the window edges.
// The page's clock is driven by the test, so the 300 ms and 120 ms delays are exact.
import { after, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, startHost } from './harness.mjs';

const viewport = { width: 1000, height: 700 };

// Places help elements on the start view: each spec {id, text, left, top, width, height,
// parent?, describedBy?}; `fixed` elements keep their place in the viewport.
function placeFixture(page, specs) {
  return page.evaluate((list) => {
    document.querySelectorAll('.help-fixture').forEach((element) => element.remove());
    for (const spec of list) {
      const element = document.createElement(spec.tag ?? 'button');
      element.className = 'help-fixture';
      element.id = spec.id;
      element.textContent = spec.label ?? spec.id;
      if (spec.text !== undefined) element.setAttribute('data-help-text', spec.text);
      if (spec.describedBy !== undefined) element.setAttribute('aria-describedby', spec.describedBy);
      if (spec.disabled) element.disabled = true;
      if (spec.parent) {
        element.style.cssText = 'display:block;width:60px;height:20px;margin:10px';
        document.getElementById(spec.parent).append(element);
      } else {
        element.style.cssText = `position:fixed;z-index:5000;left:${spec.left}px;top:${spec.top}px;` +
          `width:${spec.width ?? 100}px;height:${spec.height ?? 30}px;margin:0;padding:0`;
        document.body.append(element);
      }
    }
  }, specs);
}

function bubble(page) {
  return page.evaluate(() => {
    const element = document.getElementById('desktop-hover-help');
    const open = element.matches(':popover-open');
    const box = element.getBoundingClientRect();
    return { open, text: open ? element.textContent : null, x: box.left, y: box.top, width: box.width, height: box.height };
  });
}

async function pointAt(page, id) {
  const box = await page.locator(`#${id}`).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
}

describe('hover help', () => {
  let host;
  let browser;
  let opened;
  let page;

  before(async () => {
    host = await startHost();
    browser = await launchBrowser();
    opened = await openPage(browser, host, { path: null });
    page = opened.page;
    await page.setViewportSize(viewport);
    await page.clock.install();
    await page.goto(`${host.url}/stevne-demo.html`);
    await page.clock.pauseAt(new Date(Date.now() + 60000));
  });
  after(async () => {
    await opened?.close();
    await browser?.close();
    await host?.stop();
  });
  beforeEach(async () => {
    await page.mouse.move(500, 5);
    await page.keyboard.press('Escape');
    await page.evaluate(() => {
      document.documentElement.setAttribute('data-hover-help', 'enabled');
      document.activeElement?.blur();
    });
  });

  test('the bubble element is a manual popover tooltip at the end of the body', async () => {
    const element = await page.evaluate(() => {
      const bubbleElement = document.getElementById('desktop-hover-help');
      return [bubbleElement.className, bubbleElement.getAttribute('role'), bubbleElement.getAttribute('popover'),
        bubbleElement.parentElement === document.body];
    });
    assert.deepEqual(element, ['desktop-hover-help', 'tooltip', 'manual', true]);
  });

  test('pointing shows the text after 300 ms; children and other help elements follow the rules', async () => {
    await placeFixture(page, [
      { id: 'outer', text: 'Ytre hjelp', left: 300, top: 300, width: 200, height: 120, tag: 'div' },
      { id: 'inner', text: 'Indre <b>hjelp</b>', parent: 'outer' },
      { id: 'emptyChild', text: '', parent: 'outer' },
      { id: 'other', text: 'Annen hjelp', left: 700, top: 300 },
    ]);
    await pointAt(page, 'emptyChild');
    await page.clock.runFor(299);
    assert.equal((await bubble(page)).open, false, 'nothing before 300 ms');
    await pointAt(page, 'outer');
    await page.clock.runFor(1);
    assert.deepEqual(await bubble(page).then((b) => b.text), 'Ytre hjelp',
      'an empty text hands over to the ancestor, and moving inside it does not restart the delay');

    await pointAt(page, 'inner');
    assert.equal((await bubble(page)).open, false, 'another help element closes the bubble at once');
    await page.clock.runFor(300);
    assert.equal((await bubble(page)).text, 'Indre <b>hjelp</b>', 'the innermost help wins, shown as text');
    assert.equal(await page.evaluate(() => document.getElementById('desktop-hover-help').children.length), 0);
    assert.equal(await page.getAttribute('#inner', 'aria-describedby'), null, 'pointing links no description');

    await pointAt(page, 'other');
    await page.clock.runFor(300);
    assert.equal((await bubble(page)).text, 'Annen hjelp');
  });

  test('leaving for the bubble keeps it; leaving both closes it 120 ms later', async () => {
    await placeFixture(page, [{ id: 'target', text: 'Hjelp', left: 300, top: 300, width: 100, height: 30 }]);
    await pointAt(page, 'target');
    await page.clock.runFor(300);
    const shown = await bubble(page);
    assert.equal(shown.open, true);
    await page.mouse.move(shown.x + 10, shown.y + shown.height / 2);
    await page.clock.runFor(500);
    assert.equal((await bubble(page)).open, true, 'the pointer may rest in the bubble');
    await page.mouse.down();
    await page.mouse.up();
    assert.equal((await bubble(page)).open, true, 'a press inside the bubble leaves it open');
    await page.mouse.move(900, 650);
    await page.clock.runFor(119);
    assert.equal((await bubble(page)).open, true);
    await page.clock.runFor(1);
    assert.equal((await bubble(page)).open, false);
  });

  test('a pending show is dropped when the text is emptied, and a touch pointer never opens', async () => {
    await placeFixture(page, [{ id: 'target', text: 'Hjelp', left: 300, top: 300 }]);
    await pointAt(page, 'target');
    await page.evaluate(() => { document.getElementById('target').dataset.helpText = ''; });
    await page.clock.runFor(400);
    assert.equal((await bubble(page)).open, false);

    await page.mouse.move(500, 5);
    await page.evaluate(() => {
      const target = document.getElementById('target');
      target.dataset.helpText = 'Hjelp';
      target.dispatchEvent(new PointerEvent('pointerover', { pointerType: 'touch', bubbles: true, composed: true }));
    });
    await page.clock.runFor(400);
    assert.equal((await bubble(page)).open, false);
  });

  test('close triggers: press, Escape, scrolling, resize and the preference', async (t) => {
    await placeFixture(page, [{ id: 'target', text: 'Hjelp', left: 300, top: 300, disabled: true }]);
    const triggers = [
      ['a press outside', async () => { await page.mouse.down(); await page.mouse.up(); }],
      ['Escape', () => page.keyboard.press('Escape')],
      ['scrolling', () => page.evaluate(() => document.dispatchEvent(new Event('scroll')))],
      ['a resize', () => page.evaluate(() => window.dispatchEvent(new Event('resize')))],
      ['switching help off', () => page.evaluate(() => {
        const radio = document.querySelector('input[name="appearance-help"][value="disabled"]');
        radio.checked = true;
        radio.dispatchEvent(new Event('change', { bubbles: true }));
      })],
    ];
    for (const [name, trigger] of triggers) {
      await t.test(name, async () => {
        await page.evaluate(() => document.documentElement.setAttribute('data-hover-help', 'enabled'));
        await page.mouse.move(500, 5);
        await pointAt(page, 'target');
        await page.clock.runFor(300);
        assert.equal((await bubble(page)).open, true, 'a disabled control shows its help');
        await trigger();
        assert.equal((await bubble(page)).open, false);
      });
    }
    await page.mouse.move(500, 5);
    await pointAt(page, 'target');
    await page.clock.runFor(400);
    assert.equal((await bubble(page)).open, false, 'with help switched off nothing opens');
  });

  test('keyboard focus shows the help at once and links and restores aria-describedby exactly', async (t) => {
    for (const [name, before] of [['no description', null], ['an empty description', ''], ['an own description', 'note1']]) {
      await t.test(name, async () => {
        await placeFixture(page, [{ id: 'first', left: 100, top: 100 },
          { id: 'target', text: 'Fokushjelp', left: 300, top: 300, describedBy: before ?? undefined }]);
        await page.focus('#first');
        await page.keyboard.press('Tab');
        assert.equal((await bubble(page)).text, 'Fokushjelp');
        assert.equal(await page.getAttribute('#target', 'aria-describedby'),
          before ? `${before} desktop-hover-help` : 'desktop-hover-help');
        await page.mouse.move(900, 650);
        await page.clock.runFor(500);
        assert.equal((await bubble(page)).open, true, 'pointer movement does not close a focus bubble');
        await page.keyboard.press('Escape');
        assert.equal((await bubble(page)).open, false);
        assert.equal(await page.getAttribute('#target', 'aria-describedby'), before);
      });
    }
    await page.evaluate(() => document.documentElement.setAttribute('data-hover-help', 'disabled'));
    await page.focus('#first');
    await page.keyboard.press('Tab');
    assert.equal((await bubble(page)).open, false, 'no focus help while help is switched off');
  });

  test('a pointer bubble becomes a focus bubble on focus, and pointing elsewhere replaces a focus bubble', async () => {
    await placeFixture(page, [{ id: 'first', left: 100, top: 100 },
      { id: 'target', text: 'Mål', left: 300, top: 300 }, { id: 'other', text: 'Annen', left: 600, top: 300 }]);
    await pointAt(page, 'target');
    await page.clock.runFor(300);
    assert.equal(await page.getAttribute('#target', 'aria-describedby'), null);
    await page.focus('#first');
    await page.keyboard.press('Tab');
    assert.equal((await bubble(page)).text, 'Mål');
    assert.equal(await page.getAttribute('#target', 'aria-describedby'), 'desktop-hover-help');
    await pointAt(page, 'other');
    assert.equal((await bubble(page)).open, false, 'the focus bubble closes at once');
    assert.equal(await page.getAttribute('#target', 'aria-describedby'), null, 'and its link is restored');
    await page.clock.runFor(300);
    assert.equal((await bubble(page)).text, 'Annen');
  });

  test('an element hidden while pending gets no bubble; one removed while shown keeps it until a close trigger', async () => {
    await placeFixture(page, [{ id: 'target', text: 'Hjelp', left: 300, top: 300 }]);
    await pointAt(page, 'target');
    await page.evaluate(() => { document.getElementById('target').style.display = 'none'; });
    await page.clock.runFor(300);
    assert.equal((await bubble(page)).open, false);

    await page.mouse.move(500, 5);
    await page.evaluate(() => { document.getElementById('target').style.display = 'block'; });
    await pointAt(page, 'target');
    await page.clock.runFor(300);
    await page.evaluate(() => document.getElementById('target').remove());
    await page.clock.runFor(1000);
    assert.equal((await bubble(page)).open, true);
    await page.keyboard.press('Escape');
    assert.equal((await bubble(page)).open, false);
  });

  test('placement keeps the bubble inside the viewport near every edge', async (t) => {
    const long = 'Lang hjelpetekst. '.repeat(400);
    const cases = [
      ['in the middle: centred below', { left: 450, top: 300, width: 100, height: 30 }, 'Hjelp',
        (b) => [b.x, b.y], () => [450 + (100 - 370) / 2, 336]],
      ['near the right edge: shifted left to keep 14 px', { left: 900, top: 300, width: 90, height: 30 }, 'Hjelp',
        (b) => [b.x], () => [viewport.width - 370 - 14]],
      ['near the left edge: starts at 14 px', { left: 0, top: 300, width: 40, height: 30 }, 'Hjelp',
        (b) => [b.x], () => [14]],
      ['near the bottom edge: above the element', { left: 450, top: 640, width: 100, height: 30 }, 'Hjelp',
        (b) => [b.y + b.height], () => [640 - 6]],
      ['fitting neither below nor above: 14 px from the top, capped in height', { left: 450, top: 300, width: 100, height: 30 }, long,
        (b) => [b.y, b.height], () => [14, viewport.height - 28]],
    ];
    for (const [name, box, text, read, expected] of cases) {
      await t.test(name, async () => {
        await page.mouse.move(500, 5);
        await page.clock.runFor(200);
        await placeFixture(page, [{ id: 'target', text, ...box }]);
        await pointAt(page, 'target');
        await page.clock.runFor(300);
        const shown = await bubble(page);
        assert.equal(shown.open, true);
        assert.deepEqual(read(shown).map((value) => Math.round(value)), expected().map((value) => Math.round(value)));
        assert.ok(shown.x >= 14 && shown.x + shown.width <= viewport.width - 14 + 0.5, 'inside the side margins');
      });
    }
  });

  test('no page errors while hover help ran', () => {
    assert.deepEqual(opened.pageErrors.map(String), []);
  });
});
