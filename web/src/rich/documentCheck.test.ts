import type { Node } from 'prosemirror-model';
import { describe, expect, it } from 'vitest';
import { checkDocument } from './documentCheck';
import { richSchema } from './schema';

// Blocks checked once are not walked again; a document mixing them with unchecked parts must fail
// exactly as the schema's own check of the whole tree does.

const { nodes } = richSchema;
const paragraph = (text: string) => nodes.paragraph.create(null, richSchema.text(text));
const checkedA = paragraph('a');
const checkedB = nodes.blockquote.create(null, paragraph('b'));
// Created without a content check: a list holding a paragraph, and a top-level text node.
const badList = nodes.bullet_list.create(null, paragraph('not an item'));
const looseText = richSchema.text('loose');

function outcome(check: () => void): string {
  try {
    check();
    return 'passes';
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
}

describe('checkDocument after earlier checks', () => {
  it.each<[string, Node[]]>([
    ['checked blocks and a new valid one', [checkedA, paragraph('new'), checkedB]],
    ['a new invalid block after checked ones', [checkedA, badList, checkedB]],
    ['top-level content that is not blocks', [checkedA, looseText]],
    ['one checked block twice', [checkedB, checkedB]],
  ])('%s: fails as the whole check does', (_name, blocks) => {
    checkDocument(nodes.doc.create(null, [checkedA, checkedB]));
    const doc = nodes.doc.create({ layout: { columns: 2 } }, blocks);
    expect(outcome(() => checkDocument(doc))).toBe(outcome(() => doc.check()));
  });

  it('keeps failing for an invalid block, which is never taken as checked', () => {
    const doc = nodes.doc.create(null, [checkedA, badList]);
    expect(() => checkDocument(doc)).toThrow();
    expect(() => checkDocument(doc)).toThrow();
  });
});
