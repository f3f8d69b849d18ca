import type { Node } from 'prosemirror-model';
import { hashMarkdown } from './hash';
import type { JsonObject, JsonValue } from './json';
import { projectNode } from './project';
import { withStableIds } from './stableIds';
import type { BlockRange, CommentAnchor, Companion, DetachedItem, PlainSource, RichSnapshot } from './types';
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

interface Source {
  markdown: string;
  blocks: BlockRange[];
}

// The stored text of each top-level block of `previous` that still equals its JSON, by id.
function reusableBlocks(previous: Companion | null): Map<string, { json: string; text: string }> {
  const reusable = new Map<string, { json: string; text: string }>();
  if (!previous) return reusable;
  const ranges = new Map(previous.blocks.map((block) => [block.id, block]));
  for (const block of (previous.doc.content ?? []) as JsonObject[]) {
    const id = (block.attrs as JsonObject | undefined)?.id;
    const range = typeof id === 'string' ? ranges.get(id) : undefined;
    if (range && typeof id === 'string' && !reusable.has(id)) {
      reusable.set(id, {
        json: JSON.stringify(block),
        text: previous.sourceMarkdown.slice(range.from, range.to),
      });
    }
  }
  return reusable;
}

// Unchanged blocks keep their stored text; changed ones are projected and joined by a blank line.
// `blockJson` holds each top-level block's JSON, as the document's JSON has it.
function buildSource(
  doc: Node,
  blockJson: JsonValue[],
  sourcePrefix: string,
  previous: Companion | null,
): Source {
  const reusable = reusableBlocks(previous);
  let markdown = sourcePrefix;
  const blocks: BlockRange[] = [];
  doc.forEach((block, _offset, index) => {
    if (index > 0) markdown += '\n\n';
    const id = String(block.attrs.id);
    const stored = reusable.get(id);
    const from = markdown.length;
    markdown += stored && stored.json === JSON.stringify(blockJson[index]) ? stored.text : projectNode(block);
    blocks.push({ id, from, to: markdown.length });
  });
  return { markdown, blocks };
}

function chooseSource(doc: Node, json: JsonObject, state: RichState, previous: Companion | null): Source {
  const text = JSON.stringify(json);
  if (state.plainSource && JSON.stringify(state.plainSource.doc) === text) return state.plainSource;
  if (previous && JSON.stringify(previous.doc) === text) {
    return { markdown: previous.sourceMarkdown, blocks: previous.blocks };
  }
  return buildSource(doc, (json.content ?? []) as JsonValue[], state.sourcePrefix ?? '', previous);
}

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
  doc.check();
  const json = doc.toJSON() as JsonObject;
  const { markdown, blocks } = chooseSource(doc, json, state, previous);
  const companion = {
    schemaVersion: 1,
    engine: 'prosemirror',
    documentId: identity.documentId,
    baseRevision: identity.baseRevision,
    sourceHash: await hashMarkdown(markdown),
    sourceMarkdown: markdown,
    doc: json,
    blocks,
    comments: state.comments,
    detached: state.detached,
  };
  return { markdown, companion: validateCompanion(companion, markdown, layout), warnings: richWarnings(doc) };
}
