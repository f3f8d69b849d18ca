import { LanguageDescription } from '@codemirror/language';
import { languages } from '@codemirror/language-data';
import { NodeProp, type Tree, TreeFragment } from '@lezer/common';
import { Strikethrough, Table } from '@lezer/markdown';
import { beforeAll, describe, expect, it } from 'vitest';

import { cutFragments, markdownSupport, SteadyReuseParser } from './markdownParse';

function page(blocks: number): string {
  const parts: string[] = [];
  for (let i = 0; i < blocks; i++) {
    const kind = i % 9;
    parts.push(
      kind === 0
        ? `## Section ${i}\n\n`
        : kind === 1
          ? `- item **${i}** with \`code\`\n- another *item*\n  continued\n\n`
          : kind === 2
            ? `> quoted ${i} with ~~strike~~\n> [!note] second\n\n`
            : kind === 3
              ? '```js\nconst x = ' + i + ';\nconsole.log(x);\n```\n\n'
              : kind === 4
                ? `| a | b |\n| --- | --- |\n| ${i} | two |\n\n`
                : kind === 5
                  ? `1. first ${i}\n2. second\n\n    indented code\n\n`
                  : `Paragraph ${i}: lorem ipsum dolor sit amet, consectetur adipiscing elit.\n\n`,
    );
  }
  return parts.join('');
}

/** The tree as text, with the trees of nested code languages. */
function dump(tree: Tree): string {
  const out: string[] = [];
  tree.iterate({
    enter(node) {
      out.push(`${node.name}@${node.from}-${node.to}`);
      const mounted = node.tree?.prop(NodeProp.mounted);
      if (mounted) out.push(`[${mounted.tree.toString()}]`);
    },
  });
  return out.join(' ');
}

describe('cutFragments', () => {
  const tree = { length: 100_000 } as Tree;
  it.each([
    { name: 'a short region stays whole', from: 0, to: 1500, cuts: [[0, 1500]] },
    { name: 'a region from the top is cut at doubling offsets', from: 0, to: 10_000, cuts: [[0, 2048], [2048, 4096], [4096, 8192], [8192, 10_000]] },
    { name: 'a region further down is cut at the offsets inside it', from: 5000, to: 20_000, cuts: [[5000, 8192], [8192, 16_384], [16_384, 20_000]] },
  ])('$name', ({ from, to, cuts }) => {
    const original = new TreeFragment(from, to, tree, 3, true, true);
    const result = cutFragments([original]);
    expect(result.map((f) => [f.from, f.to])).toEqual(cuts);
    expect(result.every((f) => f.tree === tree && f.offset === 3)).toBe(true);
    expect(result[0]!.openStart).toBe(true);
    expect(result.slice(0, -1).every((f) => !f.openEnd)).toBe(true);
    expect(result.slice(1).every((f) => !f.openStart)).toBe(true);
    expect(result[result.length - 1]!.openEnd).toBe(true);
  });
});

describe('SteadyReuseParser', () => {
  let parser: SteadyReuseParser;
  beforeAll(async () => {
    // Loaded up front so nested code is parsed at once, as in an editor where it has loaded.
    await LanguageDescription.matchLanguageName(languages, 'js')!.load();
    parser = markdownSupport({ extensions: [Strikethrough, Table], codeLanguages: languages }).language.parser as SteadyReuseParser;
  });

  it('gives the tree of a fresh parse after edits anywhere in a long page', () => {
    let doc = page(400);
    let tree = parser.parse(doc);
    expect(dump(tree)).toContain('[Script(');
    let fragments = TreeFragment.addTree(tree);
    // Inserts and deletions at the top, in the middle, at the end, and ones that open or close
    // constructs spanning later blocks.
    const edits: Array<{ at: (d: string) => number; remove: number; insert: string }> = [
      { at: () => 0, remove: 0, insert: 'x' },
      { at: (d) => Math.floor(d.length / 2), remove: 0, insert: 'typing! ' },
      { at: (d) => d.indexOf('```js', d.length / 3), remove: 3, insert: '' },
      { at: (d) => d.indexOf('Paragraph', d.length / 4), remove: 0, insert: '```\n' },
      { at: (d) => d.indexOf('- item', d.length / 2), remove: 0, insert: '\n\n' },
      { at: (d) => d.length - 10, remove: 5, insert: '**bold**' },
      { at: (d) => d.indexOf('| a |', d.length / 2), remove: 1, insert: '' },
      { at: (d) => d.indexOf('\n\n', 3000), remove: 2, insert: '\n' },
    ];
    for (const edit of edits) {
      const from = edit.at(doc);
      const to = from + edit.remove;
      doc = doc.slice(0, from) + edit.insert + doc.slice(to);
      fragments = TreeFragment.applyChanges(fragments, [{ fromA: from, toA: to, fromB: from, toB: from + edit.insert.length }]);
      tree = parser.parse(doc, fragments);
      fragments = TreeFragment.addTree(tree, fragments);
      expect(dump(tree)).toBe(dump(parser.parse(doc)));
    }
  });
});
