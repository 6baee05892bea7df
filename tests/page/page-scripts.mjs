// Loads classic page scripts under node: each file runs, in the given order, in one fresh
// context whose global object stands in for `window`, so their top-level names are shared as
// in the page. Answers the named top-level bindings. Only scripts that do not touch the
// document at load can be loaded this way; `localStorage` is an in-memory stand-in.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', '..');

export function memoryStorage(entries = {}) {
  const items = new Map(Object.entries(entries));
  return {
    getItem: (key) => (items.has(key) ? items.get(key) : null),
    setItem: (key, value) => { items.set(key, String(value)); },
    removeItem: (key) => { items.delete(key); },
    get size() { return items.size; },
  };
}

export function loadPageScripts(files, names, { storage = memoryStorage(), globals = {} } = {}) {
  const document = { readyState: 'complete', addEventListener() {} };
  // `window` is the context itself; its listeners are never called under node.
  const context = vm.createContext({ localStorage: storage, document, console, addEventListener() {}, ...globals });
  context.window = context;
  for (const file of ['page-src/head/page-foundation.js', ...files]) {
    vm.runInContext(readFileSync(path.join(root, file), 'utf8'), context, { filename: file });
  }
  // Top-level const and let are not properties of the global object; one more script of the
  // same context can still name them.
  return vm.runInContext(`({ ${names.join(', ')} })`, context);
}
