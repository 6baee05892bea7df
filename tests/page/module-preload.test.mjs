// The module tree's files are fetched as the page starts: the document names each file of the
// tree under megalink/connection.mjs (its static imports, followed through every file) in a
// `modulepreload` link in the head, before the page's first script from a file. A file of the
// tree fetched only once its importer was read would come behind the start-up load's reply,
// and the document's DOMContentLoaded would wait for that reply.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';

const outputs = path.resolve('outputs');
const documentText = readFileSync(path.join(outputs, 'stevne-demo.html'), 'utf8');

// The files of the module tree from `entry` (relative to outputs/), in the order first met.
function moduleTree(entry) {
  const found = [];
  const visit = (file) => {
    if (found.includes(file)) return;
    found.push(file);
    const text = readFileSync(path.join(outputs, file), 'utf8');
    for (const [, target] of text.matchAll(/^\s*(?:import|export)\b[^;]*?\bfrom\s*"(\.{1,2}\/[^"]+)"/gms)) {
      visit(path.posix.normalize(path.posix.join(path.posix.dirname(file), target)));
    }
  };
  visit(entry);
  return found;
}

test('every file of the Megalink module tree is preloaded in the head, before the first script from a file', () => {
  const tree = moduleTree('megalink/connection.mjs');
  assert.ok(tree.length > 1, 'the tree has imports');
  const head = documentText.slice(0, documentText.indexOf('</head>'));
  const preloads = [...head.matchAll(/<link rel="modulepreload" href="([^"]+)">/g)].map((match) => match[1]);
  assert.deepEqual([...preloads].sort(), [...tree].sort());
  const lastPreload = head.lastIndexOf('rel="modulepreload"');
  const firstScriptFile = documentText.search(/<script [^>]*src=/);
  assert.ok(lastPreload < firstScriptFile, 'the preloads come before the first script from a file');
  assert.equal(documentText.match(/<link rel="modulepreload"/g).length, preloads.length, 'no preload outside the head');
});
