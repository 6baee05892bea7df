// The walkthrough card's placement, run under node on boxes alone: which side of the targets
// the card takes, where it stands, where its arrow points, how its scroll area is limited when
// no side has room, and the spotlight cut to the viewport.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { loadRules } from './page-scripts.mjs';

const { placeGuide } = loadRules('event-guide.js');

// A target given by the box it has after the 6 px widening, so the cases read as boxes.
const widened = ({ top, bottom, left, right }) => ({ top: top + 6, bottom: bottom - 6, left: left + 6, right: right - 6 });
const viewport = { width: 1000, height: 800 };
const card = (height, width = 370) => ({ width, height, padding: 24 });

describe('placing the walkthrough card', () => {
  test('side, position and arrow for targets around the viewport', () => {
    const cases = [
      // [name, widened box, card, expected {side, top, left, arrow}]
      ['room above: centred over the box', { top: 400, bottom: 440, left: 400, right: 600 }, card(200),
        { side: 'above', top: 182, left: 315, arrow: 185 }],
      ['near the top left: below, kept inside the margin', { top: 50, bottom: 90, left: 20, right: 120 }, card(200),
        { side: 'below', top: 108, left: 14, arrow: 56 }],
      ['near the right edge: the left clamp and an arrow held 22 px inside', { top: 500, bottom: 530, left: 960, right: 995 }, card(200),
        { side: 'above', top: 282, left: 616, arrow: 348 }],
      ['a tall box with no room above or below: right of it', { top: 20, bottom: 780, left: 100, right: 300 }, card(300),
        { side: 'right', top: 20, left: 318, arrow: 278 }],
      ['a tall box at the right: left of it', { top: 20, bottom: 780, left: 600, right: 900 }, card(300),
        { side: 'left', top: 20, left: 212, arrow: 278 }],
    ];
    for (const [name, box, size, expected] of cases) {
      const placed = placeGuide({ viewport, targets: [widened(box)], card: size });
      assert.deepEqual({ side: placed.side, top: placed.top, left: placed.left, arrow: placed.arrow }, expected, name);
    }
  });

  test('the target box is the union of every target, widened by 6 px, and the spotlight covers it', () => {
    const placed = placeGuide({
      viewport,
      targets: [{ top: 300, bottom: 330, left: 100, right: 200 }, { top: 340, bottom: 372, left: 250, right: 420 }],
      card: card(120),
    });
    assert.deepEqual(placed.spotlight, { hidden: false, top: 294, left: 94, width: 332, height: 84 });
    assert.equal(placed.side, 'above');
    assert.equal(placed.top, 294 - 120 - 18);
  });

  test('the spotlight is cut to the viewport, and hidden when the targets lie wholly outside it', () => {
    const partly = placeGuide({ viewport, targets: [{ top: -40, bottom: 30, left: 900, right: 1100 }], card: card(100) });
    assert.deepEqual(partly.spotlight, { hidden: false, top: 0, left: 894, width: 106, height: 36 });
    const outside = placeGuide({ viewport, targets: [{ top: 900, bottom: 960, left: 10, right: 50 }], card: card(100) });
    assert.equal(outside.spotlight.hidden, true);
  });

  test('without room on any side the card takes the larger of above and below and its scroll area shrinks', () => {
    // 400 px wide in a 700 px viewport: neither side has room, and the box leaves 300 px below.
    const narrow = { width: 700, height: 800 };
    const placed = placeGuide({ viewport: narrow, targets: [widened({ top: 400, bottom: 450, left: 100, right: 600 })], card: card(500, 400) });
    assert.equal(placed.side, 'above');
    assert.equal(placed.scrollMaxHeight, 368 - 24 - 2);
    assert.equal(placed.height, 368);
    assert.equal(placed.top, 14);
    // A sliver of room still leaves a scroll area of 60 px.
    const cramped = placeGuide({ viewport: { width: 500, height: 200 }, targets: [widened({ top: 40, bottom: 170, left: 50, right: 450 })],
      card: card(400, 400) });
    assert.equal(cramped.scrollMaxHeight, 60);
    // With room, the scroll area keeps the viewport height less 74 px.
    assert.equal(placeGuide({ viewport, targets: [widened({ top: 400, bottom: 440, left: 400, right: 600 })], card: card(200) })
      .scrollMaxHeight, 726);
  });
});
