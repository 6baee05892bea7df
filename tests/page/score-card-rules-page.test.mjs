// The score card's rules on the served page: the limits of a card come through the page's own
// course service from the stored events (their course snapshots, else the type table) and the
// configured Norgesfelt limits, and the tally rules are the ones the page loaded.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useStevnePage } from './persistence-support.mjs';

const repeat = (count, value) => Array(count).fill(value);
const events = [
  { id: '600', courseTemplate: 't-96', active: true },
  { id: '601', courseTemplate: 'custom', courseSnapshot: { holdCount: 3,
    standard: { hits: [4, 4, 4], targets: [1, 2, 3], zones: [4, 4, 4] },
    special: { hits: [3, 3, 3], targets: [1, 1, 1], zones: [3, 3, 3] } } },
];
const courseConfig = {
  standard: { hits: repeat(8, 6), targets: [3, 6, 5, 3, 2, 5, 3, 6], zones: repeat(8, 6) },
  holdFiveZonesRevision: 1,
};

describe('score card rules on the page', () => {
  let opened;
  useStevnePage((suite) => ({ opened } = suite), {
    storage: { 'quorvalinde-events-v1': JSON.stringify(events), 'quorvalinde-course-config-v1': JSON.stringify(courseConfig) },
  });

  test('limits, layout and score of cards of stored events', async () => {
    const answers = await opened.page.evaluate(() => {
      const card = (eventId, exercise, typed) => {
        const limits = cardLimits({ eventId }, exercise);
        const layout = scoreCardRules.layoutOf(limits, { record: { eventId }, source: 'manual' });
        const scored = scoreCardRules.score({ limits, layout: layout.layout, typed, exercise });
        return [layout.layout, layout.count, scored.totalPoints, scored.message];
      };
      return [
        card('600', 'Fin', { hits: ['5'], targets: ['4'], zones: ['3'] }),
        card('601', 'Spesialpistol', { hits: ['3', '3'], targets: ['1', '2'] }),
        card('unknown', 'Grov', { hits: ['6'], targets: ['4'] }),
        stevnePpcPaperCard.tally([['Match 1', 12]], [{ X: '7', 10: '6' }], 12).error,
      ];
    });
    assert.deepEqual(answers, [
      ['t96', 16, 12, ''],
      ['field', 3, 8, 'Ugyldig verdi på hold 2 (Skiver). Maksverdien er 1 for Spesialpistol.'],
      ['field', 8, 9, 'Ugyldig verdi på hold 1 (Skiver). Maksverdien er 3 for Grov.'],
      'M1 har 13 skudd. Maks er 12.',
    ]);
  });
});
