import type { Node } from 'prosemirror-model';
import type { JsonObject, JsonValue } from './json';

/** A top-level block's id and its range [from, to) in the page Markdown (UTF-16 units). */
export interface BlockRange {
  id: string;
  from: number;
  to: number;
}

/** A comment anchored in the document; members beyond these are carried unchanged. */
export interface CommentAnchor {
  id: string;
  blockId: string;
  quote: string;
  from: number;
  to: number;
  status: 'attached' | 'detached';
  positionSpace: 'prosemirror';
  [member: string]: JsonValue;
}

/** A structure kept for review; members beyond these are carried unchanged. */
export interface DetachedItem {
  id: string;
  reason: string;
  previousNode?: JsonValue;
  [member: string]: JsonValue | undefined;
}

/** The JSON snapshot saved beside a rich page's Markdown, members in their written order. */
export interface Companion {
  schemaVersion: 1;
  engine: 'prosemirror';
  documentId: string;
  baseRevision: string;
  sourceHash: string;
  sourceMarkdown: string;
  doc: JsonObject;
  blocks: BlockRange[];
  comments: CommentAnchor[];
  detached: DetachedItem[];
}

/** The Markdown a document was read from, with its JSON and block ranges, while not re-saved. */
export interface PlainSource {
  markdown: string;
  doc: JsonObject;
  blocks: BlockRange[];
}

/** How a session relates to its stored companion. */
export type RichStatus = 'plain' | 'attached' | 'rebased' | 'recovery';

/** The editor's working state of a rich page, as hydration yields it. */
export interface RichSession {
  doc: Node;
  companion: Companion | null;
  comments: CommentAnchor[];
  detached: DetachedItem[];
  status: RichStatus;
  warnings: string[];
  sourcePrefix: string;
  plainSource?: PlainSource;
}

/** A serialised document: the page text to save, its companion and the warnings to show. */
export interface RichSnapshot {
  markdown: string;
  companion: Companion;
  warnings: string[];
}
