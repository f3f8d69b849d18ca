import type { Node } from 'prosemirror-model';
import { documentJson, hasDocumentText, rememberDocumentCopy } from './blockJson';
import { checkDocument } from './documentCheck';
import type { JsonObject } from './json';
import { reusableBlocks } from './reusableBlocks';
import { richSchema } from './schema';
import { withStableIds } from './stableIds';
import type { Companion } from './types';
import { NODE_BUDGET, validateRichNode } from './validateNode';

/**
 * The document a stored companion holds, through the schema's content check (which throws as
 * `doc.check()` does). Saving keeps work per node it has seen: the ids it found unique, the blocks
 * it checked, each block's JSON, and each of the companion's blocks it could reuse. Opening does
 * that work once here, while the page loads, so the first save after an edit compares the
 * untouched blocks with the companion's at once and writes only the edited one. `companion` is one
 * of the model's own copies, which are only ever read.
 */
export function openCompanionDocument(companion: Companion): Node {
  const doc = richSchema.nodeFromJSON(companion.doc);
  checkDocument(doc);
  // A document whose ids need mending gets new nodes from its first save anyway.
  if (withStableIds(doc) === doc) {
    const written = documentJson(doc);
    if (hasDocumentText(companion.doc, written)) {
      rememberDocumentCopy(companion.doc, written);
      rememberCheckedBlocks(written.json);
      reusableBlocks(companion);
    }
  }
  return doc;
}

// The node check of the blocks' JSON, which the save runs first and remembers per block. The
// companion's copy of the same text passed it, so this one does; a caller's unchecked JSON that
// does not is refused by the first save with the check's own sentence.
function rememberCheckedBlocks(json: JsonObject): void {
  try {
    validateRichNode(json, 0, { remaining: NODE_BUDGET }, false);
  } catch {
    // Reported by the save.
  }
}
