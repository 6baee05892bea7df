// Reads the application page's classic scripts without a browser and answers how they depend
// on each other: the scripts in load order (the document's script elements, each inline
// element's parts expanded from its markers), the top-level names each declares or publishes
// on window, the names each takes through the foundation's lookup, the reads of other
// scripts' names that bypass it, and the loops between scripts.
//
// The reader is a small lexer of its own (no parser is needed for this): it knows comments,
// strings, template literals, regular expressions and brackets, which is enough to tell a
// top-level declaration, a property, an object key and a read of a name apart.
import { readFileSync } from 'node:fs';
import path from 'node:path';

export const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', '..');

// --- lexing ------------------------------------------------------------------------------

const regexAfterWords = new Set([
  'return', 'typeof', 'instanceof', 'in', 'of', 'new', 'delete', 'void', 'throw', 'case', 'do', 'else', 'yield', 'await',
]);

// Tokens { type: 'name' | 'punct' | 'string' | 'template' | 'regex' | 'number', value, line, newline }
// where `newline` tells that a line break stands before the token.
export function tokenize(source) {
  const tokens = [];
  const braces = []; // 'template' marks a `${` whose `}` resumes a template literal
  let i = 0;
  let line = 1;
  let newline = true;
  const push = (type, value) => {
    tokens.push({ type, value, line, newline });
    newline = false;
  };
  const regexAllowed = () => {
    const last = tokens[tokens.length - 1];
    if (!last) return true;
    if (last.type === 'name') return regexAfterWords.has(last.value);
    if (last.type === 'number' || last.type === 'string' || last.type === 'regex' || last.type === 'template') return false;
    return !(last.value === ')' || last.value === ']' || last.value === '}');
  };
  // Reads a template literal's text from i (after ` or after the `}` of a `${`); stops after
  // the closing ` or after a `${`.
  const templateText = () => {
    while (i < source.length) {
      const c = source[i];
      if (c === '\\') { i += 2; continue; }
      if (c === '\n') line++;
      if (c === '`') { i++; return; }
      if (c === '$' && source[i + 1] === '{') { i += 2; braces.push('template'); return; }
      i++;
    }
  };
  while (i < source.length) {
    const c = source[i];
    if (c === '\n') { line++; newline = true; i++; continue; }
    if (/\s/.test(c)) { i++; continue; }
    if (c === '/' && source[i + 1] === '/') {
      while (i < source.length && source[i] !== '\n') i++;
      continue;
    }
    if (c === '/' && source[i + 1] === '*') {
      const end = source.indexOf('*/', i + 2);
      const stop = end < 0 ? source.length : end + 2;
      for (let k = i; k < stop; k++) if (source[k] === '\n') { line++; newline = true; }
      i = stop;
      continue;
    }
    if (c === '"' || c === "'") {
      let k = i + 1;
      while (k < source.length && source[k] !== c) k += source[k] === '\\' ? 2 : 1;
      push('string', source.slice(i + 1, k));
      i = k + 1;
      continue;
    }
    if (c === '`') {
      push('template', '`');
      i++;
      templateText();
      continue;
    }
    if (c === '/' && regexAllowed()) {
      let k = i + 1;
      let inClass = false;
      while (k < source.length) {
        const d = source[k];
        if (d === '\\') { k += 2; continue; }
        if (d === '[') inClass = true;
        else if (d === ']') inClass = false;
        else if (d === '/' && !inClass) break;
        else if (d === '\n') break;
        k++;
      }
      k++;
      while (k < source.length && /[a-z]/.test(source[k])) k++;
      push('regex', source.slice(i, k));
      i = k;
      continue;
    }
    if (/[A-Za-z_$]/.test(c)) {
      let k = i + 1;
      while (k < source.length && /[\w$]/.test(source[k])) k++;
      push('name', source.slice(i, k));
      i = k;
      continue;
    }
    if (/[0-9]/.test(c) || (c === '.' && /[0-9]/.test(source[i + 1]))) {
      let k = i + 1;
      while (k < source.length && /[\w.]/.test(source[k])) k++;
      push('number', source.slice(i, k));
      i = k;
      continue;
    }
    if (c === '{') { braces.push('{'); push('punct', '{'); i++; continue; }
    if (c === '}') {
      const opened = braces.pop();
      if (opened === 'template') { i++; templateText(); continue; }
      push('punct', '}');
      i++;
      continue;
    }
    const three = source.slice(i, i + 3);
    const two = source.slice(i, i + 2);
    if (['===', '!==', '...', '**=', '<<=', '>>=', '&&=', '||=', '??='].includes(three)) { push('punct', three); i += 3; continue; }
    if (['=>', '==', '!=', '<=', '>=', '&&', '||', '??', '?.', '++', '--', '+=', '-=', '*=', '/=', '%=', '|=', '&=', '^=', '**', '<<', '>>'].includes(two)) {
      push('punct', two);
      i += 2;
      continue;
    }
    push('punct', c);
    i++;
  }
  return tokens;
}

// Each token's bracket depth (of (), [] and {}) and, for an opening bracket, where it closes.
function bracketStructure(tokens) {
  const depth = new Array(tokens.length);
  const closes = new Map();
  const stack = [];
  for (let t = 0; t < tokens.length; t++) {
    const { type, value } = tokens[t];
    if (type === 'punct' && (value === ')' || value === ']' || value === '}')) {
      const open = stack.pop();
      if (open !== undefined) closes.set(open, t);
    }
    depth[t] = stack.length;
    if (type === 'punct' && (value === '(' || value === '[' || value === '{')) stack.push(t);
  }
  return { depth, closes };
}

const statementWords = new Set([
  'const', 'let', 'var', 'function', 'class', 'if', 'for', 'while', 'return', 'async', 'try', 'switch', 'do', 'throw',
]);

// The binding names of a declaration pattern starting at token t (a name, `{…}` or `[…]`);
// answers [names, index after the pattern].
function patternNames(tokens, t, closes) {
  const first = tokens[t];
  if (!first) return [[], t];
  if (first.type === 'name') return [[first.value], t + 1];
  if (first.value !== '{' && first.value !== '[') return [[], t + 1];
  const end = closes.get(t);
  const names = [];
  let k = t + 1;
  while (k < end) {
    const token = tokens[k];
    if (token.type === 'punct' && (token.value === '{' || token.value === '[')) {
      const [inner, next] = patternNames(tokens, k, closes);
      names.push(...inner);
      k = next;
      continue;
    }
    if (token.type === 'punct' && token.value === '=') {
      // A default value: skipped up to the next element of this pattern.
      k++;
      while (k < end && !(tokens[k].type === 'punct' && tokens[k].value === ',')) {
        k = closes.has(k) ? closes.get(k) + 1 : k + 1;
      }
      continue;
    }
    if (token.type === 'name') {
      const next = tokens[k + 1];
      if (first.value === '{' && next && next.type === 'punct' && next.value === ':') { k += 2; continue; } // a key
      names.push(token.value);
    }
    k++;
  }
  return [names, end + 1];
}

// What one script holds: its top-level names, every name it declares anywhere (locals and
// parameters, so that a local of the same name is not taken for a read of another
// script's), the names its foundation lookups declare, the names it publishes on window, the
// bare names it reads, its reads of `window.name`, and whether it runs in strict mode.
export function analyzeScript(source) {
  const tokens = tokenize(source);
  const { depth, closes } = bracketStructure(tokens);
  const topLevel = [];
  const declared = new Set();
  const takes = [];
  const publishes = new Set();
  const reads = new Map(); // name -> first line
  const windowReads = new Map();
  const isPunct = (t, value) => tokens[t] && tokens[t].type === 'punct' && tokens[t].value === value;
  const isName = (t, value) => tokens[t] && tokens[t].type === 'name' && (value === undefined || tokens[t].value === value);
  const openerOf = new Map([...closes].map(([open, close]) => [close, open]));
  const declare = (names, top) => {
    for (const name of names) {
      declared.add(name);
      if (top) topLevel.push(name);
    }
  };
  // Where a top-level declaration's initializer ends: `;`, `,` (the next declarator), or a
  // statement word on a new line, at the declaration's own depth.
  const skipInitializer = (t, level) => {
    while (t < tokens.length) {
      if (depth[t] === level && tokens[t].type === 'punct' && (tokens[t].value === ';' || tokens[t].value === ',')) return t;
      if (depth[t] === level && tokens[t].newline && tokens[t].type === 'name' && statementWords.has(tokens[t].value)) return t;
      if (depth[t] < level) return t;
      t = closes.has(t) ? closes.get(t) + 1 : t + 1;
    }
    return t;
  };
  for (let t = 0; t < tokens.length; t++) {
    const token = tokens[t];
    if (token.type !== 'name') continue;
    const before = tokens[t - 1];
    const afterDot = before && before.type === 'punct' && (before.value === '.' || before.value === '?.');
    if (afterDot) continue;
    const word = token.value;
    if ((word === 'const' || word === 'let' || word === 'var') && !isPunct(t + 1, ':')) {
      const top = depth[t] === 0;
      let k = t + 1;
      for (;;) {
        const [names, next] = patternNames(tokens, k, closes);
        declare(names, top);
        k = next;
        if (isPunct(k, '=')) k = skipInitializer(k + 1, depth[t]);
        if (isPunct(k, ',') && depth[k] === depth[t]) { k++; continue; }
        break;
      }
      continue;
    }
    if (word === 'function' || word === 'class') {
      if (isName(t + 1) && !isPunct(t + 1, '(')) {
        const expression = before && (before.type === 'punct' ? !['}', ';', ')'].includes(before.value) : before.value === 'return');
        declare([tokens[t + 1].value], depth[t] === 0 && !expression);
        // A function expression's own name is visible only inside it.
        if (expression) declared.add(tokens[t + 1].value);
      }
      if (word === 'function') {
        const open = tokens.findIndex((x, k) => k > t && x.type === 'punct' && x.value === '(');
        if (open > 0) for (let k = open + 1; k < closes.get(open); k++) if (tokens[k].type === 'name') declared.add(tokens[k].value);
      }
      continue;
    }
    if (word === 'catch' && isPunct(t + 1, '(')) {
      for (let k = t + 2; k < closes.get(t + 1); k++) if (tokens[k].type === 'name') declared.add(tokens[k].value);
      continue;
    }
    // Arrow parameters: `name =>` and `(…) =>`.
    if (isPunct(t + 1, '=>')) { declared.add(word); continue; }
    // `window.name = …` and `root.name = …` publish a name; `window.name` elsewhere reads one.
    if ((word === 'window' || word === 'root' || word === 'globalThis') && isPunct(t + 1, '.') && isName(t + 2)) {
      const member = tokens[t + 2].value;
      if (isPunct(t + 3, '=')) publishes.add(member);
      else if (word === 'window' && !windowReads.has(member)) windowReads.set(member, tokens[t + 2].line);
      t += 2;
      continue;
    }
    if (word === 'defineProperty' || word === 'defineProperties') continue;
    // quorvalindePage.takes("script", [ "a", "b" ])
    if (word === 'takes' && before && before.value === '.' && isPunct(t + 1, '(')) continue;
    const next = tokens[t + 1];
    // An object key (`{ name: …`) or a method (`name(…) {`) is no read.
    if (before && before.type === 'punct' && (before.value === '{' || before.value === ',') && next && next.type === 'punct' && next.value === ':') continue;
    if (next && next.type === 'punct' && next.value === '(' && isPunct(closes.get(t + 1) + 1, '{')) continue;
    if (!reads.has(word)) reads.set(word, token.line);
  }
  // `(a, { b }) =>`: every name inside the parentheses before an arrow is a parameter.
  for (let t = 0; t < tokens.length; t++) {
    if (!isPunct(t, '=>') || !isPunct(t - 1, ')')) continue;
    const open = openerOf.get(t - 1);
    for (let k = open + 1; k < t - 1; k++) if (tokens[k].type === 'name') declared.add(tokens[k].value);
  }
  // The names of the foundation's lookups: takes("script", [ "…", … ]).
  for (let t = 0; t + 3 < tokens.length; t++) {
    if (!(isName(t, 'takes') && isPunct(t - 1, '.') && isPunct(t + 1, '('))) continue;
    const list = tokens.findIndex((x, k) => k > t + 1 && x.type === 'punct' && x.value === '[');
    if (list < 0) continue;
    for (let k = list + 1; k < closes.get(list); k++) if (tokens[k].type === 'string') takes.push(tokens[k].value);
  }
  // Object.defineProperty(window, "name", …) publishes a name.
  for (let t = 0; t + 4 < tokens.length; t++) {
    if (isName(t, 'defineProperty') && isPunct(t + 1, '(') && isName(t + 2, 'window') && isPunct(t + 3, ',') && tokens[t + 4].type === 'string') {
      publishes.add(tokens[t + 4].value);
    }
  }
  return { topLevel, declared, takes, publishes, reads, windowReads, strict: strictMode(tokens, depth, closes) };
}

// Whether all of a script's code runs in strict mode: the script begins with the directive,
// or its top level holds no code outside functions whose bodies begin with it.
function strictMode(tokens, depth, closes) {
  const isDirective = (t) => tokens[t] && tokens[t].type === 'string' && tokens[t].value === 'use strict';
  if (tokens.length === 0 || isDirective(0)) return true; // an empty placeholder runs nothing
  // Every outermost function body (a `{` after `) ` or `=>` not inside another function
  // body) must begin with the directive, and a top level without functions is sloppy.
  let bodies = 0;
  for (let t = 0; t < tokens.length; t++) {
    if (!(tokens[t].type === 'punct' && tokens[t].value === '{')) continue;
    const before = tokens[t - 1];
    const isBody = before && before.type === 'punct' && (before.value === ')' || before.value === '=>');
    if (!isBody) continue;
    bodies++;
    if (!isDirective(t + 1)) return false;
    t = closes.get(t);
  }
  return bodies > 0;
}

// --- the document ------------------------------------------------------------------------

// A served file's text as the build makes it: each `@@inline:path@@` replaced by that file of
// page-src/, one trailing newline dropped.
export function expandMarkers(text) {
  return text.replace(/@@inline:([^@]+)@@/g, (_, marker) => readFileSync(path.join(root, 'page-src', marker), 'utf8').replace(/\n$/, ''));
}

// The classic scripts of outputs/stevne-demo.html in document order: { element, file, source }
// for each part, `element` numbering the script elements (parts of one inline element share
// it). Deferred scripts run after the others, in their order, so they are put last; modules
// are left out.
// Scripts the build serves from a pinned package instead of outputs/ (as the program embeds them).
export const packagedScripts = Object.freeze({
  'vendor/qrcode-generator.js': 'node_modules/qrcode-generator/dist/qrcode.js',
});

export function pageScripts(documentPath = 'outputs/stevne-demo.html') {
  const html = readFileSync(path.join(root, documentPath), 'utf8');
  const scripts = [];
  const deferred = [];
  let element = 0;
  const pattern = /<script([^>]*)>([\s\S]*?)<\/script>/g;
  for (const match of html.matchAll(pattern)) {
    const attributes = match[1];
    if (/type="module"/.test(attributes)) continue;
    element++;
    const src = /src="([^"]+)"/.exec(attributes);
    if (src) {
      const file = packagedScripts[src[1]] ?? `outputs/${src[1]}`;
      const source = expandMarkers(readFileSync(path.join(root, file), 'utf8'));
      (/\bdefer\b/.test(attributes) ? deferred : scripts).push({ element, file, source });
      continue;
    }
    const markers = [...match[2].matchAll(/@@inline:([^@]+)@@/g)].map((m) => m[1]);
    const rest = match[2].replace(/@@inline:[^@]+@@/g, '').trim();
    if (rest) scripts.push({ element, file: `${documentPath}#script-${element}`, source: rest });
    for (const marker of markers) {
      const file = `page-src/${marker}`;
      scripts.push({ element, file, source: readFileSync(path.join(root, file), 'utf8') });
    }
  }
  return [...scripts, ...deferred];
}

// --- the checks --------------------------------------------------------------------------

// Names every script may read directly: the foundation's object, the page API the program
// places into the page, and what the browser offers.
export const sharedByAll = new Set(['quorvalindePage', 'quorvalindeDesktop']);

// Who owns each name, the faults (a name declared at the top level of two scripts; a read of
// another script's name outside the lookup) and the edges script -> scripts it takes from.
export function dependencies(scripts) {
  const analyzed = scripts.map((script) => ({ ...script, ...analyzeScript(script.source) }));
  const owners = new Map();
  const repeated = [];
  for (const script of analyzed) {
    for (const name of new Set([...script.topLevel, ...script.publishes])) {
      const owner = owners.get(name);
      if (owner && owner !== script.file) repeated.push(`${name}: ${owner} and ${script.file}`);
      else owners.set(name, script.file);
    }
    const counted = new Map();
    for (const name of script.topLevel) counted.set(name, (counted.get(name) || 0) + 1);
    for (const [name, count] of counted) if (count > 1) repeated.push(`${name}: twice in ${script.file}`);
  }
  const bareReads = [];
  const edges = new Map(analyzed.map((script) => [script.file, new Set()]));
  for (const script of analyzed) {
    const own = new Set([...script.declared, ...script.publishes]);
    for (const name of script.takes) {
      const owner = owners.get(name);
      if (owner && owner !== script.file) edges.get(script.file).add(owner);
    }
    for (const [name, line] of script.reads) {
      const owner = owners.get(name);
      if (!owner || owner === script.file || own.has(name) || sharedByAll.has(name)) continue;
      bareReads.push(`${script.file}:${line} reads ${name} (of ${owner}) outside the lookup`);
      edges.get(script.file).add(owner);
    }
    for (const [name, line] of script.windowReads) {
      const owner = owners.get(name);
      if (!owner || owner === script.file || sharedByAll.has(name)) continue;
      bareReads.push(`${script.file}:${line} reads window.${name} (of ${owner}) outside the lookup`);
      edges.get(script.file).add(owner);
    }
  }
  return { analyzed, owners, repeated, bareReads, edges };
}

// The script elements whose code does not all run in strict mode, by their first part: the
// parts of one inline element share its run, so the element is strict when its text as a
// whole is.
export function sloppyElements(scripts) {
  const elements = new Map();
  for (const script of scripts) {
    // A packaged library is not the page's own code; it runs as its makers wrote it.
    if (script.file.startsWith('node_modules/')) continue;
    const element = elements.get(script.element);
    if (element) element.source += `\n${script.source}`;
    else elements.set(script.element, { file: script.file, source: script.source });
  }
  return [...elements.values()].filter((element) => !analyzeScript(element.source).strict).map((element) => element.file);
}

// The groups of scripts that depend on each other in a loop (strongly connected parts of more
// than one script), each sorted, and the two-script loops as "a <-> b".
export function loops(edges) {
  let index = 0;
  const indices = new Map();
  const lows = new Map();
  const stack = [];
  const onStack = new Set();
  const groups = [];
  const visit = (node) => {
    indices.set(node, index);
    lows.set(node, index);
    index++;
    stack.push(node);
    onStack.add(node);
    for (const next of edges.get(node) || []) {
      if (!indices.has(next)) {
        visit(next);
        lows.set(node, Math.min(lows.get(node), lows.get(next)));
      } else if (onStack.has(next)) {
        lows.set(node, Math.min(lows.get(node), indices.get(next)));
      }
    }
    if (lows.get(node) === indices.get(node)) {
      const group = [];
      let member;
      do {
        member = stack.pop();
        onStack.delete(member);
        group.push(member);
      } while (member !== node);
      if (group.length > 1) groups.push(group.sort());
    }
  };
  for (const node of edges.keys()) if (!indices.has(node)) visit(node);
  const pairs = [];
  for (const [from, targets] of edges) {
    for (const to of targets) if (from < to && (edges.get(to) || new Set()).has(from)) pairs.push(`${from} <-> ${to}`);
  }
  return { groups, pairs: pairs.sort() };
}
