// How the application page's scripts depend on each other, read from their text without a
// browser, in load order: a script reads another script's name only through the foundation's
// lookup, no top-level name is declared by two scripts, every script element runs in strict
// mode, and no loop between scripts is added to those that still stand (the lists below may
// only shrink: an entry that no longer holds must be removed).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { analyzeScript, dependencies, loops, pageScripts, sloppyElements } from './page-script-graph.mjs';

// The scripts that still depend on each other in a loop, and the two-script loops among them.
const scriptsStillInLoops = [
  'outputs/athlete-deletion.js', 'outputs/championship-demo.js', 'outputs/club-account-client.js', 'outputs/club-participation.js',
  'outputs/event-creation-preview.js', 'outputs/event-form-options.js', 'outputs/event-officials.js',
  'outputs/event-organizer.js', 'outputs/event-required-fields.js', 'outputs/event-result-source.js',
  'outputs/event-start-groups.js', 'outputs/live-events.js', 'outputs/live-scoreboard.js', 'outputs/norgesfelt-self-service.js',
  'outputs/nsf-person-adapter.js', 'outputs/nsf-registration-preview.js',
  'outputs/series-shot-corrections.js', 'outputs/tablet-registration.js',
  'page-src/core/athlete-register-view.js', 'page-src/core/athlete-register.js', 'page-src/core/club-profile.js',
  'page-src/core/event-collection.js', 'page-src/core/event-form.js',
  'page-src/core/event-settings-entry.js', 'page-src/core/network-state.js', 'page-src/core/page-shell.js',
  'page-src/core/registration-view.js', 'page-src/core/result-board.js', 'page-src/core/result-drafts.js',
  'page-src/core/result-selection.js', 'page-src/core/score-card.js', 'page-src/inline/pc-sync-storage.js',
];
const twoScriptLoopsStillStanding = [
  'outputs/championship-demo.js <-> page-src/core/event-form.js',
  'outputs/event-form-options.js <-> outputs/event-result-source.js',
  'outputs/event-form-options.js <-> page-src/core/event-form.js',
  'outputs/event-officials.js <-> page-src/core/event-form.js',
  'outputs/event-result-source.js <-> outputs/tablet-registration.js',
  'outputs/event-result-source.js <-> page-src/core/event-form.js',
  'outputs/event-start-groups.js <-> outputs/live-scoreboard.js',
  'outputs/event-start-groups.js <-> outputs/tablet-registration.js',
  'outputs/event-start-groups.js <-> page-src/core/event-form.js',
  'outputs/event-start-groups.js <-> page-src/core/registration-view.js',
  'outputs/event-start-groups.js <-> page-src/core/result-drafts.js',
  'outputs/event-start-groups.js <-> page-src/core/score-card.js',
  'outputs/live-scoreboard.js <-> outputs/tablet-registration.js',
  'outputs/nsf-person-adapter.js <-> page-src/core/network-state.js',
  'outputs/nsf-registration-preview.js <-> page-src/core/network-state.js',
  'outputs/series-shot-corrections.js <-> page-src/core/score-card.js',
  'outputs/tablet-registration.js <-> page-src/core/event-form.js',
  'outputs/tablet-registration.js <-> page-src/inline/pc-sync-storage.js',
  'page-src/core/athlete-register-view.js <-> page-src/core/athlete-register.js',
  'page-src/core/event-collection.js <-> page-src/core/event-form.js',
  'page-src/core/event-collection.js <-> page-src/core/registration-view.js',
  'page-src/core/event-collection.js <-> page-src/core/result-board.js',
  'page-src/core/event-collection.js <-> page-src/core/result-drafts.js',
  'page-src/core/event-settings-entry.js <-> page-src/core/page-shell.js',
  'page-src/core/registration-view.js <-> page-src/core/result-board.js',
  'page-src/core/registration-view.js <-> page-src/core/result-drafts.js',
  'page-src/core/registration-view.js <-> page-src/core/score-card.js',
  'page-src/core/result-drafts.js <-> page-src/core/result-selection.js',
  'page-src/core/result-drafts.js <-> page-src/core/score-card.js',
];

// What the checks find in a set of scripts: repeated names, reads outside the lookup, scripts
// in loops that the given lists do not allow, and allowed entries that no longer hold.
function faults(scripts, { allowedScripts = [], allowedPairs = [] } = {}) {
  const found = dependencies(scripts);
  const { groups, pairs } = loops(found.edges);
  const inLoops = new Set(groups.flat());
  return {
    repeated: found.repeated,
    bareReads: found.bareReads,
    newLoopScripts: [...inLoops].filter((file) => !allowedScripts.includes(file)).sort(),
    newPairs: pairs.filter((pair) => !allowedPairs.includes(pair)),
    goneLoopScripts: allowedScripts.filter((file) => !inLoops.has(file)),
    gonePairs: allowedPairs.filter((pair) => !pairs.includes(pair)),
    sloppy: sloppyElements(scripts),
  };
}

const script = (file, source, element = file) => ({ element, file, source });
const owner = (file, name) => script(file, `"use strict";\nfunction ${name}() { return 1; }\n`);

describe('the static check of the page scripts', () => {
  test('each fault put in on purpose is found, and nothing in clean scripts', () => {
    const foundation = script('head.js', '"use strict";\nwindow.quorvalindePage = {};\n');
    const cases = [
      {
        name: 'clean: a name taken through the lookup, a local of the same name, an object key and a property',
        scripts: [foundation, owner('a.js', 'renderThing'), script('b.js', `"use strict";
const bNames = quorvalindePage.takes("b.js", ["renderThing"]);
(function () { "use strict"; const renderThing = 2; return { renderThing: renderThing, x: bNames.read("renderThing") }.x.renderThing; })();
`)],
        expect: {},
      },
      {
        name: 'a bare read of another script\'s name',
        scripts: [foundation, owner('a.js', 'renderThing'), script('b.js', '"use strict";\n(function () { "use strict"; renderThing(); })();\n')],
        expect: { bareReads: ['b.js:2 reads renderThing (of a.js) outside the lookup'] },
      },
      {
        name: 'a read of another script\'s name through window',
        scripts: [foundation, script('a.js', '"use strict";\nwindow.stevneThing = {};\n'), script('b.js', '"use strict";\nconst x = window.stevneThing;\n')],
        expect: { bareReads: ['b.js:2 reads window.stevneThing (of a.js) outside the lookup'] },
      },
      {
        name: 'a top-level name declared by two scripts',
        scripts: [foundation, owner('a.js', 'sharedName'), script('b.js', '"use strict";\nconst sharedName = 3;\n')],
        expect: { repeated: ['sharedName: a.js and b.js'] },
      },
      {
        name: 'a top-level name declared twice in one script',
        scripts: [foundation, script('a.js', '"use strict";\nlet twice = 1;\nfunction twice() {}\n')],
        expect: { repeated: ['twice: twice in a.js'] },
      },
      {
        name: 'a new loop between two scripts',
        scripts: [foundation,
          script('a.js', '"use strict";\nconst aNames = quorvalindePage.takes("a.js", ["fromB"]);\nfunction fromA() {}\n'),
          script('b.js', '"use strict";\nconst bNames = quorvalindePage.takes("b.js", ["fromA"]);\nfunction fromB() {}\n')],
        expect: { newLoopScripts: ['a.js', 'b.js'], newPairs: ['a.js <-> b.js'] },
      },
      {
        name: 'an allowed loop that no longer stands',
        scripts: [foundation, owner('a.js', 'fromA')],
        allowed: { allowedScripts: ['a.js'], allowedPairs: ['a.js <-> b.js'] },
        expect: { goneLoopScripts: ['a.js'], gonePairs: ['a.js <-> b.js'] },
      },
      {
        name: 'a script element that does not run in strict mode',
        scripts: [foundation, script('a.js', 'function loose() { return this; }\n')],
        expect: { sloppy: ['a.js'] },
      },
      {
        name: 'the parts of one inline element are strict through the directive of the first',
        scripts: [foundation, script('core/one.js', '"use strict";\nfunction one() {}\n', 7), script('core/two.js', 'function two() {}\n', 7)],
        expect: {},
      },
    ];
    const none = { repeated: [], bareReads: [], newLoopScripts: [], newPairs: [], goneLoopScripts: [], gonePairs: [], sloppy: [] };
    for (const c of cases) {
      assert.deepEqual(faults(c.scripts, c.allowed), { ...none, ...c.expect }, c.name);
    }
  });

  test('the lexer tells strings, templates, regular expressions and comments from code', () => {
    const cases = [
      ['const a = "renderThing()";', []],
      ['const a = `x ${renderThing()} y`;', ['renderThing']],
      ['const a = /renderThing/g.test(b);', ['b']],
      ['// renderThing()\n/* renderThing */ const a = b / c;', ['b', 'c']],
      ['const a = { renderThing: 1, b };', ['b']],
      ['const a = (renderThing) => renderThing + 1;', []],
    ];
    for (const [source, reads] of cases) {
      const found = analyzeScript(`"use strict";\n${source}`);
      const outside = [...found.reads.keys()].filter((name) => !found.declared.has(name));
      assert.deepEqual(outside, reads, source);
    }
  });
});

describe('the page scripts in load order', () => {
  const scripts = pageScripts();
  const found = faults(scripts, { allowedScripts: scriptsStillInLoops, allowedPairs: twoScriptLoopsStillStanding });

  test('every script of the document is read, the reset marker script first and the foundation next', () => {
    // The reset marker clears web storage before anything, the foundation included, reads it.
    assert.deepEqual(scripts.slice(0, 2).map((s) => s.file), ['page-src/head/early-reset.js', 'page-src/head/page-foundation.js']);
    for (const file of ['page-src/inline/persistence.js', 'page-src/core/result-list-rules.js', 'outputs/event-start-groups.js']) {
      assert.ok(scripts.some((s) => s.file === file), file);
    }
  });

  test('no top-level name is declared twice and no script reads another script\'s name outside the lookup', () => {
    assert.deepEqual(found.repeated, []);
    assert.deepEqual(found.bareReads, []);
  });

  test('the persistence script takes names only from scripts that take none (what the page stores comes through the registry)', () => {
    const { edges } = dependencies(scripts);
    const from = [...edges.get('page-src/inline/persistence.js')];
    assert.deepEqual(from.filter((file) => edges.get(file).size > 0), []);
  });

  test('every script element runs in strict mode', () => {
    assert.deepEqual(found.sloppy, []);
  });

  test('no new loop between scripts, and the loops still standing are listed exactly', (t) => {
    t.diagnostic(`${scriptsStillInLoops.length} scripts in loops, ${twoScriptLoopsStillStanding.length} two-script loops`);
    assert.deepEqual(found.newLoopScripts, [], 'scripts newly in a loop');
    assert.deepEqual(found.newPairs, [], 'new two-script loops');
    assert.deepEqual(found.goneLoopScripts, [], 'no longer in a loop: remove them from scriptsStillInLoops');
    assert.deepEqual(found.gonePairs, [], 'no longer a loop: remove them from twoScriptLoopsStillStanding');
  });
});
