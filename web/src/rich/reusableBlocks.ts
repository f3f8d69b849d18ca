import { jsonTextOf } from './blockJson';
import type { JsonObject } from './json';
import type { Companion } from './types';

/** A companion's stored Markdown of each top-level block, with the block's JSON text, by id. */
export type ReusableBlocks = Map<string, { json: string; text: string }>;

// Companions are only ever read, so the blocks of one are found once: when the page is opened, or
// on the first save that builds on it; a page whose saves are refused keeps the one it opened with
// for every keystroke.
const reusableOf = new WeakMap<Companion, ReusableBlocks>();

/** The stored text of each top-level block of `previous` that a save can reuse where its JSON is unchanged. */
export function reusableBlocks(previous: Companion | null): ReusableBlocks {
  if (!previous) return new Map();
  let reusable = reusableOf.get(previous);
  if (!reusable) {
    reusable = findReusableBlocks(previous);
    reusableOf.set(previous, reusable);
  }
  return reusable;
}

function findReusableBlocks(previous: Companion): ReusableBlocks {
  const reusable: ReusableBlocks = new Map();
  const ranges = new Map(previous.blocks.map((block) => [block.id, block]));
  for (const block of (previous.doc.content ?? []) as JsonObject[]) {
    const id = (block.attrs as JsonObject | undefined)?.id;
    const range = typeof id === 'string' ? ranges.get(id) : undefined;
    if (range && typeof id === 'string' && !reusable.has(id)) {
      reusable.set(id, {
        json: jsonTextOf(block),
        text: previous.sourceMarkdown.slice(range.from, range.to),
      });
    }
  }
  return reusable;
}
