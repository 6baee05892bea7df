// The one loader of the page's classic scripts under node: the foundation first, then each
// given file (its `@@inline:` markers expanded as the build does), in order, in one fresh
// context whose global object stands in for `window`, so their top-level names are shared as
// in the page. The stand-in document has no body, so a script that builds on the page hands
// its rules to the foundation's `offerRules` and stops there (`loadRules`); a test that runs
// a page part gives a document of its own in `globals`. `localStorage` is an in-memory stand-in.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { expandMarkers } from './page-script-graph.mjs';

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

// Answers the named top-level bindings of the loaded scripts.
export function loadPageScripts(files, names, { storage = memoryStorage(), globals = {} } = {}) {
  const document = { readyState: 'complete', addEventListener() {} };
  // `window` is the context itself; its listeners are never called under node.
  // What a page's script finds beside the language itself: the browser's text, address, timer
  // and crypto objects (as node offers them).
  const browser = {
    TextEncoder, TextDecoder, URL, URLSearchParams, AbortController, setTimeout, clearTimeout, setInterval, clearInterval,
    queueMicrotask, structuredClone, atob, btoa, crypto,
  };
  const context = vm.createContext({ ...browser, localStorage: storage, document, console, addEventListener() {}, ...globals });
  context.window = context;
  for (const file of ['page-src/head/page-foundation.js', ...files]) {
    vm.runInContext(expandMarkers(readFileSync(path.join(root, file), 'utf8')), context, { filename: file });
  }
  // Top-level const and let are not properties of the global object; one more script of the
  // same context can still name them.
  return vm.runInContext(`({ ${names.join(', ')} })`, context);
}

// A value of the loaded scripts' realm as a value of this one, so that the tests compare
// answers as they would compare their own: arrays, plain objects, maps, sets and dates are
// copied (frozen where the original is), functions answer through `fromPage` and throw errors
// of this realm, and promises settle with such values. An array or plain object of this realm
// (the scripts' answers may be built with methods of the caller's arrays) is kept when nothing
// in it is of the other realm, else copied the same way.
const converted = new WeakMap();
export function fromPage(value) {
  if (value === null || (typeof value !== 'object' && typeof value !== 'function')) return value;
  if (converted.has(value)) return converted.get(value);
  if (value instanceof Object) return ownRealm(value);
  const kind = Object.prototype.toString.call(value);
  let copy;
  if (typeof value === 'function') {
    copy = (...args) => {
      let answer;
      try {
        answer = value(...args);
      } catch (error) {
        throw errorOf(error);
      }
      return fromPage(answer);
    };
  } else if (kind === '[object Promise]') {
    copy = Promise.resolve(value).then(fromPage, (error) => { throw errorOf(error); });
  } else if (kind === '[object Date]') {
    copy = new Date(value.getTime());
  } else if (kind === '[object RegExp]') {
    copy = new RegExp(value.source, value.flags);
  } else if (kind === '[object Map]') {
    copy = new Map();
    converted.set(value, copy);
    for (const [key, item] of value) copy.set(fromPage(key), fromPage(item));
  } else if (kind === '[object Set]') {
    copy = new Set();
    converted.set(value, copy);
    for (const item of value) copy.add(fromPage(item));
  } else if (kind === '[object Error]') {
    copy = errorOf(value);
  } else {
    copy = Array.isArray(value) ? [] : {};
    converted.set(value, copy);
    for (const key of Object.keys(value)) copy[key] = fromPage(value[key]);
  }
  if (Object.isFrozen(value) && typeof value === 'object') Object.freeze(copy);
  converted.set(value, copy);
  return copy;
}

function ownRealm(value) {
  const plain = Array.isArray(value) || Object.getPrototypeOf(value) === Object.prototype;
  if (!plain) return value;
  converted.set(value, value); // a cycle back to it keeps it
  const entries = Object.keys(value).map((key) => [key, value[key], fromPage(value[key])]);
  converted.delete(value);
  if (entries.every(([, before, after]) => before === after)) return value;
  const copy = Array.isArray(value) ? [] : {};
  for (const [key, , after] of entries) copy[key] = after;
  if (Object.isFrozen(value)) Object.freeze(copy);
  return copy;
}

function errorOf(error) {
  if (error instanceof Object || error === null || typeof error !== 'object') return error;
  const Kind = typeof globalThis[error.name] === 'function' ? globalThis[error.name] : Error;
  const copy = new Kind(error.message);
  for (const key of Object.keys(error)) copy[key] = fromPage(error[key]);
  return copy;
}

// The rules a script of outputs/ hands to `quorvalindePage.offerRules` under its file name,
// loaded after the given scripts (`before`) without a page, as values of this realm.
export function loadRules(file, { before = [], ...options } = {}) {
  const { quorvalindePage } = loadPageScripts([...before, `outputs/${file}`], ['quorvalindePage'], options);
  return fromPage(quorvalindePage.rulesOf(file));
}

// Names the given scripts publish, loaded without a page, as values of this realm.
export function loadPublished(files, names, options) {
  return fromPage(loadPageScripts(files, names, options));
}
