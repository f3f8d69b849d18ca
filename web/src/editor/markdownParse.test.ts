import { LanguageDescription } from '@codemirror/language';
import { languages } from '@codemirror/language-data';
import { type Input, NodeProp, type Tree, TreeFragment } from '@lezer/common';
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
  const doc = page(600);
  const tree = markdownSupport({
    extensions: [Strikethrough, Table],
    codeLanguages: [],
  }).language.parser.parse(doc);
  const blockStarts: number[] = [];
  for (let child = tree.topNode.firstChild; child; child = child.nextSibling) blockStarts.push(child.from);
  /** In page positions: just before the first block start from each doubling offset, inside (from, to). */
  const expectedCuts = (from: number, to: number, offset: number) => {
    const cuts: number[] = [];
    for (let at = 2048; at < to; at *= 2) {
      const start = blockStarts.find((b) => b >= at + offset);
      if (start === undefined) break;
      const cut = start - 1 - offset;
      if (cut > from && cut < to && !cuts.includes(cut)) cuts.push(cut);
    }
    // The region ends at a change: also before the last but one block starting ahead of it.
    const ahead = blockStarts.filter((b) => b < to + offset);
    const settled = ahead[ahead.length - 2]! - 1 - offset;
    if (settled > (cuts[cuts.length - 1] ?? from)) cuts.push(settled);
    return cuts;
  };

  it.each([
    { name: 'a short region is cut only before its last two blocks', from: 0, to: 1500, offset: 0 },
    {
      name: 'a region from the top is cut before blocks after doubling offsets',
      from: 0,
      to: doc.length,
      offset: 0,
    },
    { name: 'a region further down is cut inside it only', from: 5000, to: 20_000, offset: 0 },
    {
      name: 'a region of a shifted tree is cut before its blocks',
      from: 3000,
      to: doc.length - 7,
      offset: 7,
    },
  ])('$name', ({ from, to, offset }) => {
    const original = new TreeFragment(from, to, tree, offset, true, true);
    const result = cutFragments([original]);
    const cuts = result.slice(1).map((f) => f.from);
    expect(cuts).toEqual(expectedCuts(from, to, offset));
    if (to > 2048) expect(cuts.length).toBeGreaterThan(0);
    expect(result.map((f) => [f.from, f.to]).flat()).toEqual([from, ...cuts.flatMap((c) => [c, c]), to]);
    expect(result.every((f) => f.tree === tree && f.offset === offset)).toBe(true);
    expect(result[0]!.openStart).toBe(true);
    expect(result.slice(0, -1).every((f) => !f.openEnd)).toBe(true);
    expect(result.slice(1).every((f) => !f.openStart)).toBe(true);
    expect(result[result.length - 1]!.openEnd).toBe(true);
  });

  it.each([
    {
      name: 'a change past its first line cuts before the changed block',
      into: (firstLineEnd: number) => firstLineEnd + 5,
      before: 0,
    },
    {
      name: 'a change in its first line cuts before the block above',
      into: (_: number, start: number) => start + 3,
      before: 1,
    },
  ])('$name', ({ into, before }) => {
    const index = blockStarts.findIndex((b) => b > 12_000 && doc.startsWith('- item', b));
    const start = blockStarts[index]!;
    const to = into(doc.indexOf('\n', start), start);
    const input = {
      length: doc.length,
      read: (from: number, end: number) => doc.slice(from, end),
    } as unknown as Input;
    const result = cutFragments([new TreeFragment(0, to, tree, 0, false, true)], input);
    expect(result[result.length - 1]!.from).toBe(blockStarts[index - before]! - 1);
    expect(result[result.length - 1]!.openEnd).toBe(true);
  });
});

describe('SteadyReuseParser', () => {
  let parser: SteadyReuseParser;
  beforeAll(async () => {
    // Loaded up front so nested code is parsed at once, as in an editor where it has loaded.
    await LanguageDescription.matchLanguageName(languages, 'js')!.load();
    parser = markdownSupport({ extensions: [Strikethrough, Table], codeLanguages: languages }).language
      .parser as SteadyReuseParser;
  });

  it('parses again only the blocks around an edit in a page of long paragraphs', () => {
    const paragraph = (n: number) => `${`Line ${n} with **bold**, [[a link]] and \`code\` `.repeat(40)}\n\n`;
    let doc = Array.from({ length: 300 }, (_, n) => paragraph(n)).join('');
    const tree = parser.parse(doc);
    const blocks = (t: Tree) => {
      const out: Array<Tree | null> = [];
      for (let child = t.topNode.firstChild; child; child = child.nextSibling) out.push(child.tree);
      return out;
    };
    const before = new Set(blocks(tree));
    for (const at of [doc.length - 2, Math.floor(doc.length / 2), 5]) {
      doc = doc.slice(0, at) + 'x' + doc.slice(at);
      const fragments = TreeFragment.applyChanges(TreeFragment.addTree(tree), [
        { fromA: at, toA: at, fromB: at, toB: at + 1 },
      ]);
      const after = blocks(parser.parse(doc, fragments));
      expect(after).toHaveLength(300);
      expect(after.filter((block) => !before.has(block)).length).toBeLessThanOrEqual(2);
      doc = doc.slice(0, at) + doc.slice(at + 1);
    }
  });

  /** Lines of prose without blank lines between: one paragraph as Markdown reads it. */
  const proseLines = (count: number, prefix = '') =>
    Array.from(
      { length: count },
      (_, n) => `${prefix}Line ${n}: ${'some **words** and `code` '.repeat(8 + (n % 5))}`,
    ).join('\n');
  const topBlocks = (tree: Tree) => {
    const out: Array<{ name: string; from: number; to: number; tree: Tree | null }> = [];
    for (let child = tree.topNode.firstChild; child; child = child.nextSibling)
      out.push({ name: child.name, from: child.from, to: child.to, tree: child.tree });
    return out;
  };

  it('parses a long paragraph in pieces that end before lines of their own choosing', () => {
    const doc = proseLines(3000);
    const tree = parser.parse(doc);
    const blocks = topBlocks(tree);
    expect(blocks.length).toBeGreaterThan(10);
    expect(blocks.every((b) => b.name === 'Paragraph' && b.to - b.from <= 4 * 2048 + 400)).toBe(true);
    expect(blocks[0]!.from).toBe(0);
    expect(blocks[blocks.length - 1]!.to).toBe(doc.length);
    // Each piece ends at a line end and the next begins on the following line.
    for (let i = 1; i < blocks.length; i++) expect(blocks[i]!.from).toBe(blocks[i - 1]!.to + 1);
    // Only the piece typed in (and at most its neighbour) is parsed again.
    const before = new Set(blocks.map((b) => b.tree));
    const at = Math.floor(doc.length / 2);
    const edited = doc.slice(0, at) + 'typed ' + doc.slice(at);
    const fragments = TreeFragment.applyChanges(TreeFragment.addTree(tree), [
      { fromA: at, toA: at, fromB: at, toB: at + 6 },
    ]);
    const after = topBlocks(parser.parse(edited, fragments));
    expect(after.length).toBe(blocks.length);
    expect(after.filter((b) => !before.has(b.tree)).length).toBeLessThanOrEqual(2);
  });

  it.each([
    ['a paragraph shorter than the limit', proseLines(5)],
    ['a long paragraph in a quote', proseLines(3000, '> ')],
    [
      'a long table',
      `| a | b |\n| --- | --- |\n${Array.from({ length: 3000 }, (_, n) => `| cell ${n} and more words here | second ${n} |`).join('\n')}`,
    ],
  ])('leaves %s whole', (_name, doc) => {
    expect(topBlocks(parser.parse(doc))).toHaveLength(1);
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
      // A heading right under a paragraph, then turned into a line of that paragraph.
      { at: (d) => d.indexOf('## Section', d.length / 3), remove: 0, insert: 'joined line\n' },
      { at: (d) => d.indexOf('## Section', d.length / 3), remove: 3, insert: '' },
    ];
    for (const edit of edits) {
      const from = edit.at(doc);
      const to = from + edit.remove;
      doc = doc.slice(0, from) + edit.insert + doc.slice(to);
      fragments = TreeFragment.applyChanges(fragments, [
        { fromA: from, toA: to, fromB: from, toB: from + edit.insert.length },
      ]);
      tree = parser.parse(doc, fragments);
      fragments = TreeFragment.addTree(tree, fragments);
      expect(dump(tree)).toBe(dump(parser.parse(doc)));
    }
  });
});
