/// <reference types="node" />
/**
 * A small reader for our own stylesheet, for the style tests: it splits the files into style rules (with the media
 * conditions around them), @import targets, @keyframes names and @font-face blocks, and resolves the root element's
 * custom properties the way the cascade does for a given root state. It knows only the syntax the stylesheet uses.
 */
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const stylesDir = join(dirname(fileURLToPath(import.meta.url)), '..');

export interface Declaration {
  property: string;
  value: string;
  important: boolean;
}

export interface StyleRule {
  file: string;
  /** Position in the whole sheet (files in import order), for "later wins". */
  order: number;
  selectors: string[];
  /** Media conditions of the enclosing @media blocks, whitespace removed, e.g. "(prefers-contrast:more)". */
  media: string[];
  declarations: Declaration[];
}

export interface ParsedFile {
  file: string;
  imports: string[];
  keyframes: string[];
  fontFaces: Declaration[][];
  rules: StyleRule[];
}

/** Collapses runs of white space and trims, so values compare independent of line breaks. */
export function normalise(text: string): string {
  return text.replace(/\s+/g, ' ').replace(/\(\s+/g, '(').replace(/\s+\)/g, ')').trim();
}

/** Splits on a separator outside parentheses, brackets and quotes. */
export function splitTopLevel(text: string, separator: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let quote: string | null = null;
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quote) {
      if (c === quote) quote = null;
    } else if (c === '"' || c === "'") {
      quote = c;
    } else if (c === '(' || c === '[') {
      depth++;
    } else if (c === ')' || c === ']') {
      depth--;
    } else if (c === separator && depth === 0) {
      parts.push(text.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(text.slice(start));
  return parts.map((p) => p.trim()).filter((p) => p.length > 0);
}

function parseDeclarations(body: string): Declaration[] {
  return splitTopLevel(body, ';').map((text) => {
    const colon = text.indexOf(':');
    if (colon < 0) throw new Error(`not a declaration: ${text}`);
    let value = normalise(text.slice(colon + 1));
    const important = /!\s*important$/.test(value);
    if (important) value = value.replace(/\s*!\s*important$/, '');
    return { property: text.slice(0, colon).trim(), value, important };
  });
}

/** Index of the brace that closes the block opened at `open`. */
function closingBrace(text: string, open: number): number {
  let depth = 0;
  let quote: string | null = null;
  for (let i = open; i < text.length; i++) {
    const c = text[i];
    if (quote) {
      if (c === quote) quote = null;
    } else if (c === '"' || c === "'") {
      quote = c;
    } else if (c === '{') {
      depth++;
    } else if (c === '}' && --depth === 0) {
      return i;
    }
  }
  throw new Error('unbalanced braces');
}

let nextOrder = 0;

function parseBlock(text: string, media: string[], out: ParsedFile): void {
  let i = 0;
  while (i < text.length) {
    const brace = text.indexOf('{', i);
    const semicolon = text.indexOf(';', i);
    if (brace < 0 && semicolon < 0) {
      if (text.slice(i).trim()) throw new Error(`${out.file}: trailing text ${text.slice(i).trim()}`);
      return;
    }
    if (semicolon >= 0 && (brace < 0 || semicolon < brace)) {
      const statement = text.slice(i, semicolon).trim();
      const target = /^@import\s+(?:url\()?['"]([^'"]+)['"]\)?/.exec(statement);
      if (!target?.[1]) throw new Error(`${out.file}: unexpected statement ${statement}`);
      out.imports.push(target[1]);
      i = semicolon + 1;
      continue;
    }
    const prelude = normalise(text.slice(i, brace));
    const end = closingBrace(text, brace);
    const body = text.slice(brace + 1, end);
    if (prelude.startsWith('@media')) {
      parseBlock(body, [...media, prelude.slice('@media'.length).replace(/\s+/g, '')], out);
    } else if (prelude.startsWith('@container')) {
      // Container conditions are kept with the media conditions, marked so they never match a media one.
      parseBlock(body, [...media, `container${prelude.slice('@container'.length).replace(/\s+/g, '')}`], out);
    } else if (prelude.startsWith('@keyframes')) {
      out.keyframes.push(prelude.slice('@keyframes'.length).trim());
    } else if (prelude.startsWith('@font-face')) {
      out.fontFaces.push(parseDeclarations(body));
    } else if (prelude.startsWith('@')) {
      throw new Error(`${out.file}: unexpected at-rule ${prelude}`);
    } else {
      out.rules.push({
        file: out.file,
        order: nextOrder++,
        selectors: splitTopLevel(prelude, ','),
        media,
        declarations: parseDeclarations(body),
      });
    }
    i = end + 1;
  }
}

export function readStyleFile(file: string): string {
  return readFileSync(join(stylesDir, file), 'utf8');
}

export function parseStyleFile(file: string): ParsedFile {
  const out: ParsedFile = { file, imports: [], keyframes: [], fontFaces: [], rules: [] };
  parseBlock(readStyleFile(file).replace(/\/\*[\s\S]*?\*\//g, ''), [], out);
  return out;
}

/** index.css and then every local file it imports, in import (cascade) order. */
export function parseSheet(): { entry: ParsedFile; files: ParsedFile[] } {
  const entry = parseStyleFile('index.css');
  const files = entry.imports.map((target) => parseStyleFile(target.replace(/^\.\//, '')));
  return { entry, files };
}

/** The state of the document root that selects token values. */
export interface RootState {
  /** The root carries the class nl-native. */
  native: boolean;
  /** Value of data-nl-theme; undefined when the attribute is absent. */
  theme?: string;
  /** Media conditions that hold, written as in the stylesheet without white space. */
  media?: string[];
  /** Custom properties written inline on the root at run time. */
  inline?: Record<string, string>;
}

/** Specificity (as one number: all parts here are class-level) of a root selector that matches, else null. */
function rootMatch(selector: string, state: RootState): number | null {
  const m = /^:root(\.nl-native)?(\[data-nl-theme(?:='([^']*)')?\])?$/.exec(selector);
  if (!m) return null;
  if (m[1] && !state.native) return null;
  if (m[2]) {
    if (state.theme === undefined) return null;
    if (m[3] !== undefined && m[3] !== state.theme) return null;
  }
  return 1 + (m[1] ? 1 : 0) + (m[2] ? 1 : 0);
}

/** Replaces every var(--name, fallback) in a value by the resolved value, as the engine does at computed time. */
function substitute(value: string, lookup: (name: string) => string | undefined, seen: Set<string>): string {
  const start = value.indexOf('var(');
  if (start < 0) return value;
  let depth = 0;
  let end = start + 3;
  for (; end < value.length; end++) {
    if (value[end] === '(') depth++;
    else if (value[end] === ')' && --depth === 0) break;
  }
  const inner = value.slice(start + 4, end);
  const comma = inner.indexOf(',');
  const name = (comma < 0 ? inner : inner.slice(0, comma)).trim();
  const fallback = comma < 0 ? undefined : inner.slice(comma + 1).trim();
  let replacement: string | undefined;
  if (!seen.has(name)) {
    const raw = lookup(name);
    if (raw !== undefined) replacement = substitute(raw, lookup, new Set([...seen, name]));
  }
  if (replacement === undefined) {
    if (fallback === undefined) throw new Error(`${name} is not defined and has no fallback`);
    replacement = substitute(fallback, lookup, seen);
  }
  return value.slice(0, start) + replacement + substitute(value.slice(end + 1), lookup, seen);
}

/** The root's custom properties after the cascade, with every var() resolved. */
export function resolveRootTokens(files: ParsedFile[], state: RootState): Map<string, string> {
  const media = new Set(state.media ?? []);
  const winners = new Map<string, { value: string; rank: [number, number, number] }>();
  for (const rule of files.flatMap((f) => f.rules)) {
    if (!rule.media.every((m) => media.has(m))) continue;
    const specificity = Math.max(-1, ...rule.selectors.map((s) => rootMatch(s, state) ?? -1));
    if (specificity < 0) continue;
    for (const d of rule.declarations) {
      if (!d.property.startsWith('--')) continue;
      const rank: [number, number, number] = [d.important ? 1 : 0, specificity, rule.order];
      const current = winners.get(d.property);
      if (!current || compareRank(rank, current.rank) > 0) winners.set(d.property, { value: d.value, rank });
    }
  }
  const raw = new Map([...winners].map(([k, v]) => [k, v.value]));
  for (const [k, v] of Object.entries(state.inline ?? {})) raw.set(k, v);
  const resolved = new Map<string, string>();
  for (const name of raw.keys())
    resolved.set(name, normalise(substitute(raw.get(name) ?? '', (n) => raw.get(n), new Set([name]))));
  return resolved;
}

function compareRank(a: [number, number, number], b: [number, number, number]): number {
  for (let i = 0; i < 3; i++) if (a[i] !== b[i]) return (a[i] ?? 0) - (b[i] ?? 0);
  return 0;
}
