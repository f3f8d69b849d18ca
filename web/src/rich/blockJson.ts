import { Fragment, type Node } from 'prosemirror-model';
import { editedRun } from './editedRun';
import type { JsonObject } from './json';

/** A node's JSON form and that form's JSON.stringify text. */
export interface WrittenJson {
  json: JsonObject;
  text: string;
}

/**
 * A document's JSON form and text, with the text of each of its top-level blocks. The whole text is
 * put together only when read: a save refused for its size, or compared block by block, never
 * needs it.
 */
export interface DocumentJson extends WrittenJson {
  blockTexts: string[];
  /** The whole text's length, known without putting it together. */
  textLength: number;
  /** The text before the blocks' texts. */
  head: string;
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

// The written form of each document JSON a save handed back, read back from that form's text.
const copiedDocuments = new WeakMap<object, DocumentJson>();

/**
 * Records that `copy`, a document JSON read back from `written`'s text and never changed
 * afterwards, has that text, and so has each of its top-level blocks.
 */
export function rememberDocumentCopy(copy: JsonObject, written: DocumentJson): void {
  copiedDocuments.set(copy, written);
  const content = copy.content;
  if (!Array.isArray(content) || content.length !== written.blockTexts.length) return;
  content.forEach((block, index) => {
    if (typeof block === 'object' && block !== null && !Array.isArray(block))
      knownTexts.set(block, written.blockTexts[index]!);
  });
}

/** The written form a remembered document copy was read back from, if it is one. */
export function writtenDocumentOf(copy: unknown): DocumentJson | undefined {
  return typeof copy === 'object' && copy !== null ? copiedDocuments.get(copy) : undefined;
}

/** True when two written documents have the same text, compared block by block. */
export function sameDocumentText(a: DocumentJson, b: DocumentJson): boolean {
  if (a === b) return true;
  if (a.textLength !== b.textLength || a.head !== b.head || a.blockTexts.length !== b.blockTexts.length)
    return false;
  return a.blockTexts.every((text, index) => text === b.blockTexts[index]);
}

/** True when `json`, a document JSON only ever read, has the text of `written`. */
export function hasDocumentText(json: JsonObject, written: DocumentJson): boolean {
  const known = copiedDocuments.get(json);
  if (known) return sameDocumentText(known, written);
  const text = jsonTextOf(json);
  return text.length === written.textLength && text === written.text;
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

/** A document JSON whose text is put together from `head` and the block texts when first read. */
function lazyDocument(json: JsonObject, head: string, blockTexts: string[]): DocumentJson {
  let text: string | undefined;
  const tail = ']}';
  let textLength = head.length + tail.length + Math.max(0, blockTexts.length - 1);
  for (const blockText of blockTexts) textLength += blockText.length;
  return {
    json,
    blockTexts,
    head,
    textLength,
    get text() {
      text ??= `${head}${blockTexts.join(',')}${tail}`;
      return text;
    },
  };
}

/**
 * `doc.toJSON()` and its JSON.stringify text, put together from each top-level block's. The JSON's
 * block objects are shared between calls, so it is for reading only.
 */
export function documentJson(doc: Node): DocumentJson {
  let written = writtenDocuments.get(doc);
  if (!written) {
    written = (lastWritten && writtenAfterEdit(lastWritten, doc)) ?? writeDocumentJson(doc);
    writtenDocuments.set(doc, written);
  }
  lastWritten = { doc, written };
  return written;
}

// A page's plain source is compared with the edited document on every save until the first save
// goes through, which on a page past the size limits is never; its document's JSON is kept.
const writtenDocuments = new WeakMap<Node, DocumentJson>();

// The last document written, from which the next (the same page after a keystroke) is written by
// replacing the blocks that differ.
let lastWritten: { doc: Node; written: DocumentJson } | null = null;

function writtenAfterEdit(last: { doc: Node; written: DocumentJson }, doc: Node): DocumentJson | null {
  const before = last.doc;
  const { json, head, blockTexts } = last.written;
  if (!doc.sameMarkup(before) || doc.marks.length > 0 || doc.childCount === 0) return null;
  if (!Array.isArray(json.content)) return null;
  if (json.content.length !== before.childCount || blockTexts.length !== before.childCount) return null;
  const { start, beforeEnd, afterEnd } = editedRun(before, doc);
  const jsons: JsonObject[] = [];
  const texts: string[] = [];
  for (let i = start; i < afterEnd; i++) {
    const block = blockJson(doc.child(i));
    jsons.push(block.json);
    texts.push(block.text);
  }
  // Joined rather than spliced in: a splice takes the new blocks as arguments, too many for a
  // call when the edit replaced most of a long page.
  const content = (json.content as JsonObject[])
    .slice(0, start)
    .concat(jsons, json.content.slice(beforeEnd) as JsonObject[]);
  const allTexts = blockTexts.slice(0, start).concat(texts, blockTexts.slice(beforeEnd));
  return lazyDocument({ ...json, content }, head, allTexts);
}

function writeDocumentJson(doc: Node): DocumentJson {
  const content: JsonObject[] = [];
  const blockTexts: string[] = [];
  doc.forEach((block) => {
    const written = blockJson(block);
    content.push(written.json);
    blockTexts.push(written.text);
  });
  if (content.length === 0 || doc.marks.length > 0) {
    const json = doc.toJSON() as JsonObject;
    const text = JSON.stringify(json);
    return { json, text, blockTexts, head: text, textLength: text.length };
  }
  // The node's own members without content: its type and, when it has any, its attributes.
  const own = doc.copy(Fragment.empty).toJSON() as JsonObject;
  return lazyDocument({ ...own, content }, `${JSON.stringify(own).slice(0, -1)},"content":[`, blockTexts);
}
