import { Fragment, type Node } from 'prosemirror-model';
import type { JsonObject } from './json';

/** A node's JSON form and that form's JSON.stringify text. */
export interface WrittenJson {
  json: JsonObject;
  text: string;
}

/** A document's JSON form and text, with the text of each of its top-level blocks. */
export interface DocumentJson extends WrittenJson {
  blockTexts: string[];
}

// Nodes are immutable and an edit shares every untouched block with the document before it, so a
// block's JSON is written once per node object: a save after a one-block edit writes one block.
// Weak keys keep nothing alive that the documents themselves do not.
const writtenBlocks = new WeakMap<Node, WrittenJson>();

/**
 * True for a block's JSON that this module wrote. Those objects are only ever read (a companion
 * holds a copy), so they stay as they were written and a check of one holds for good.
 */
export function isWrittenBlockJson(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && writtenJsons.has(value);
}

const writtenJsons = new WeakSet<object>();

// The JSON.stringify text of JSON objects that are only ever read: the blocks and documents this
// module wrote, and the companions' copies of them that a save hands back. A later save compares
// its blocks with the previous companion's by these texts, so an edit costs no stringify of the
// unchanged page; and the texts of unchanged blocks are the very strings compared, which compare
// at once.
const knownTexts = new WeakMap<object, string>();

/** JSON.stringify(value), remembered for an object that is never changed afterwards. */
export function jsonTextOf(value: JsonObject): string {
  let text = knownTexts.get(value);
  if (text === undefined) {
    text = JSON.stringify(value);
    knownTexts.set(value, text);
  }
  return text;
}

/**
 * Records that `copy`, a document JSON read back from `written`'s text and never changed
 * afterwards, has that text, and so has each of its top-level blocks.
 */
export function rememberDocumentCopy(copy: JsonObject, written: DocumentJson): void {
  knownTexts.set(copy, written.text);
  const content = copy.content;
  if (!Array.isArray(content) || content.length !== written.blockTexts.length) return;
  content.forEach((block, index) => {
    if (typeof block === 'object' && block !== null && !Array.isArray(block))
      knownTexts.set(block, written.blockTexts[index]!);
  });
}

function blockJson(block: Node): WrittenJson {
  let written = writtenBlocks.get(block);
  if (!written) {
    const json = block.toJSON() as JsonObject;
    written = { json, text: JSON.stringify(json) };
    writtenBlocks.set(block, written);
    writtenJsons.add(json);
    knownTexts.set(json, written.text);
  }
  return written;
}

/**
 * `doc.toJSON()` and its JSON.stringify text, put together from each top-level block's. The JSON's
 * block objects are shared between calls, so it is for reading only.
 */
export function documentJson(doc: Node): DocumentJson {
  const content: JsonObject[] = [];
  const blockTexts: string[] = [];
  doc.forEach((block) => {
    const written = blockJson(block);
    content.push(written.json);
    blockTexts.push(written.text);
  });
  if (content.length === 0 || doc.marks.length > 0) {
    const json = doc.toJSON() as JsonObject;
    return { json, text: JSON.stringify(json), blockTexts };
  }
  // The node's own members without content: its type and, when it has any, its attributes.
  const head = doc.copy(Fragment.empty).toJSON() as JsonObject;
  const text = `${JSON.stringify(head).slice(0, -1)},"content":[${blockTexts.join(',')}]}`;
  return { json: { ...head, content }, text, blockTexts };
}
