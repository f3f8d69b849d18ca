import type { Node } from 'prosemirror-model';
import { documentJson, hasDocumentText, sameDocumentText, type DocumentJson } from './blockJson';
import type { JsonObject } from './json';
import type { BlockRange, PlainSource } from './types';

// The document each plain source was read into. Its JSON is written only when something reads it:
// a save compares the edited document with it through the per-block texts it already keeps, so
// opening a page costs no JSON of the whole page and the first save costs the edited block's.
const sourceDocuments = new WeakMap<PlainSource, Node>();

/** The plain source of `doc`, read from `markdown` with block ranges `blocks`. */
export function plainSourceOf(markdown: string, doc: Node, blocks: BlockRange[]): PlainSource {
  let json: JsonObject | undefined;
  const source: PlainSource = {
    markdown,
    blocks,
    get doc() {
      json ??= doc.toJSON() as JsonObject;
      return json;
    },
  };
  sourceDocuments.set(source, doc);
  return source;
}

/** True when the plain source's document JSON has the text of `written`. */
export function plainSourceMatches(source: PlainSource, written: DocumentJson): boolean {
  const doc = sourceDocuments.get(source);
  return doc ? sameDocumentText(documentJson(doc), written) : hasDocumentText(source.doc, written);
}
