import type { Node } from 'prosemirror-model';
import { documentJson, hasDocumentText, rememberDocumentCopy, type DocumentJson } from './blockJson';
import { checkDocument } from './documentCheck';
import { hashMarkdown } from './hash';
import type { JsonValue } from './json';
import { plainSourceMatches } from './plainSource';
import { buildPageSource, noteSourceWritten, type PageSource } from './pageSource';
import { withStableIds } from './stableIds';
import type { CommentAnchor, Companion, DetachedItem, PlainSource, RichSnapshot } from './types';
import { validateCompanion } from './validateCompanion';
import { richWarnings } from './warnings';

/** What the editor hands over to be saved. */
export interface RichState {
  doc: Node;
  sourcePrefix?: string;
  plainSource?: PlainSource | null;
  comments: CommentAnchor[];
  detached: DetachedItem[];
}

/** The cloud document a save belongs to and the revision the editor's state was based on. */
export interface RichIdentity {
  documentId: string;
  baseRevision: string;
}

function chooseSource(
  doc: Node,
  written: DocumentJson,
  state: RichState,
  previous: Companion | null,
): PageSource {
  if (state.plainSource && plainSourceMatches(state.plainSource, written)) return state.plainSource;
  if (previous && hasDocumentText(previous.doc, written)) {
    return { markdown: previous.sourceMarkdown, blocks: previous.blocks };
  }
  return buildPageSource(doc, written.blockTexts, state.sourcePrefix ?? '', previous);
}

// The Markdown is hashed after the companion's checks, so a save they refuse (every keystroke on a
// page past the size limits) never encodes and hashes the whole page. Any 64 lower-case hex digits
// pass the check, and these stand in for the hash in the checked text, which has the same length.
const UNHASHED = '0'.repeat(64);

/**
 * The page Markdown and companion of an editor state. An unchanged document reproduces its stored
 * Markdown exactly; otherwise only the changed blocks are written anew. `layout` is the journal
 * metadata's layout that the save will stage beside the companion (undefined for none): the size
 * check measures the whole staged metadata. Fails with the projection, content or companion
 * check's message; nothing is to be staged then.
 */
export async function serializeRichDocument(
  state: RichState,
  identity: RichIdentity,
  previous: Companion | null,
  layout?: JsonValue,
): Promise<RichSnapshot> {
  const doc = withStableIds(state.doc);
  checkDocument(doc);
  const written = documentJson(doc);
  const source = chooseSource(doc, written, state, previous);
  const { markdown, blocks } = source;
  const head = {
    schemaVersion: 1,
    engine: 'prosemirror',
    documentId: identity.documentId,
    baseRevision: identity.baseRevision,
    sourceHash: UNHASHED,
    sourceMarkdown: markdown,
  };
  const tail = { blocks, comments: state.comments, detached: state.detached };
  const companion = { ...head, doc: written.json, ...tail };
  // The companion's JSON text around the document's, which is already written; no shorter than the
  // Markdown and the document's text together, which is all a snapshot too long to stage needs.
  const text = () =>
    `${JSON.stringify(head).slice(0, -1)},"doc":${written.text},${JSON.stringify(tail).slice(1)}`;
  const checked = validateCompanion(companion, markdown, layout, text, markdown.length + written.textLength);
  noteSourceWritten(source, checked);
  checked.sourceHash = await hashMarkdown(markdown);
  rememberDocumentCopy(checked.doc, written);
  return { markdown, companion: checked, warnings: richWarnings(doc) };
}
