/// <reference types="node" />
import { describe, expect, it } from 'vitest';

import { normalise, parseSheet, type StyleRule } from './testing/cssModel';

const rules = parseSheet().files.flatMap((f) => f.rules);

/** One element of a document chain: its classes, and whether it is the root element. */
interface Element {
  classes: string[];
  root?: boolean;
}

/** A compound of the forms the layout rules use (`:root`, class names); null for anything else. */
function parseCompound(text: string): { classes: string[]; root: boolean } | null {
  if (!/^(:root)?(\.[\w-]+)*$/.test(text) || text === '') return null;
  return { root: text.startsWith(':root'), classes: [...text.matchAll(/\.([\w-]+)/g)].map((m) => m[1]!) };
}

/**
 * Specificity (class-level count) with which `selector` matches the last element of `chain`, or null. Chains list
 * only the elements that matter, outermost first; a child combinator must join two neighbours of the chain.
 */
function matchSpecificity(selector: string, chain: Element[]): number | null {
  const tokens = normalise(selector)
    .replace(/\s*>\s*/g, ' > ')
    .split(' ');
  const compounds: Array<{ classes: string[]; root: boolean; child: boolean }> = [];
  let child = false;
  for (const token of tokens) {
    if (token === '>') {
      child = true;
      continue;
    }
    const compound = parseCompound(token);
    if (!compound) return null;
    compounds.push({ ...compound, child });
    child = false;
  }
  const fits = (c: { classes: string[]; root: boolean }, e: Element) =>
    (!c.root || !!e.root) && c.classes.every((k) => e.classes.includes(k));
  const match = (ci: number, ei: number): boolean => {
    const c = compounds[ci]!;
    const e = chain[ei];
    if (!e || !fits(c, e)) return false;
    if (ci === 0) return true;
    const next = compounds[ci]!.child;
    if (next) return match(ci - 1, ei - 1);
    for (let up = ei - 1; up >= 0; up--) if (match(ci - 1, up)) return true;
    return false;
  };
  if (!match(compounds.length - 1, chain.length - 1)) return null;
  return compounds.reduce((n, c) => n + c.classes.length + (c.root ? 1 : 0), 0);
}

/** The value of `property` that the cascade gives the last element of `chain` (no media conditions hold). */
function cascaded(
  chain: Element[],
  property: string,
  fromShorthand?: (value: string) => string,
): string | undefined {
  let best: { value: string; rank: number[] } | undefined;
  const consider = (rule: StyleRule) => {
    if (rule.media.length > 0) return;
    const specificity = Math.max(-1, ...rule.selectors.map((s) => matchSpecificity(s, chain) ?? -1));
    if (specificity < 0) return;
    for (const d of rule.declarations) {
      let value: string | undefined;
      if (d.property === property) value = d.value;
      else if (fromShorthand && d.property === property.split('-')[0]) value = fromShorthand(d.value);
      if (value === undefined) continue;
      const rank = [d.important ? 1 : 0, specificity, rule.order];
      if (
        !best ||
        rank[0]! > best.rank[0]! ||
        (rank[0] === best.rank[0] &&
          (rank[1]! > best.rank[1]! || (rank[1] === best.rank[1] && rank[2]! > best.rank[2]!)))
      ) {
        best = { value, rank };
      }
    }
  };
  rules.forEach(consider);
  return best?.value;
}

describe('page pane under the editor chrome', () => {
  const root: Element = { classes: ['nl-native'], root: true };
  const workspace: Element = {
    classes: [
      'editor-workspace',
      'sidebar-open',
      'inspector-hidden',
      'adaptive-line-length',
      'mac-editor-focus-workspace',
    ],
  };
  const pane: Element = { classes: ['editor-main-pane'] };
  const panel: Element = { classes: ['properties-panel'] };
  const chrome: Element = { classes: ['mac-editor-chrome'] };
  const dock: Element = { classes: ['mac-editor-dock'] };

  it("keeps the chrome in the pane's flow, above the page, so the open dock lies over nothing", () => {
    expect(cascaded([root, workspace, pane, chrome], 'position')).toBe('relative');
    expect(cascaded([root, workspace, pane, chrome], 'height')).toBeUndefined();
    expect(Number(cascaded([root, workspace, pane, chrome], 'z-index'))).toBeGreaterThan(0);
    expect(cascaded([root, workspace, pane, chrome, dock], 'position')).toBe('relative');
  });

  it("gives the properties panel the frame's margins under the chrome and elsewhere", () => {
    const plain: Element = { classes: ['editor-workspace', 'sidebar-open'] };
    for (const place of [workspace, plain]) {
      expect(cascaded([root, place, pane, panel], 'margin')).toBe('0 auto 14px');
      expect(cascaded([root, place, pane, panel], 'margin-top')).toBeUndefined();
    }
  });
});
