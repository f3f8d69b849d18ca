import type { Node } from 'prosemirror-model';
import { parseWithBlocks } from './blockRanges';
import { plainSourceOf } from './plainSource';
import { refreshComments } from './comments';
import { hashMarkdown } from './hash';
import { isPlainObject, type JsonValue } from './json';
import { openCompanionDocument } from './openDocument';
import { rebaseRichDocument } from './rebase';
import { splitSourcePrefix } from './sourcePrefix';
import type { Companion, RichSession } from './types';
import { validateCompanion } from './validateCompanion';
import { richWarnings } from './warnings';

const RECOVERY_WARNING =
  'The rich snapshot needs recovery. It has been retained, and the current Markdown has not been overwritten.';

function plainSession(markdown: string): RichSession {
  const { prefix, body } = splitSourcePrefix(markdown);
  const { doc, blocks } = parseWithBlocks(body, prefix.length);
  return {
    doc,
    companion: null,
    comments: [],
    detached: [],
    status: 'plain',
    warnings: [],
    sourcePrefix: prefix,
    plainSource: plainSourceOf(markdown, doc, blocks),
  };
}

async function verify(snapshot: unknown): Promise<{ companion: Companion; doc: Node }> {
  const source =
    isPlainObject(snapshot) && typeof snapshot.sourceMarkdown === 'string' ? snapshot.sourceMarkdown : '';
  const companion = validateCompanion(snapshot, source);
  if ((await hashMarkdown(companion.sourceMarkdown)) !== companion.sourceHash) {
    throw new Error('The companion source hash failed verification.');
  }
  return { companion, doc: openCompanionDocument(companion) };
}

/**
 * The editor's session of a page's Markdown and its stored companion (or null). A companion that
 * does not verify leaves the page as plain Markdown in recovery, with the whole previous document
 * kept as a detached item; the Markdown itself is never altered.
 */
export async function hydrateRichDocument(markdown: string, snapshot: unknown): Promise<RichSession> {
  if (snapshot === null || snapshot === undefined) return plainSession(markdown);
  let verified: { companion: Companion; doc: Node };
  try {
    verified = await verify(snapshot);
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    const previousNode = isPlainObject(snapshot) ? (snapshot.doc as JsonValue | undefined) : undefined;
    const item = { id: crypto.randomUUID(), reason: `Error: ${message}` };
    return {
      ...plainSession(markdown),
      detached: [previousNode === undefined ? item : { ...item, previousNode }],
      status: 'recovery',
      warnings: [RECOVERY_WARNING],
    };
  }
  const { companion, doc } = verified;
  if (markdown !== companion.sourceMarkdown) return rebaseRichDocument(markdown, companion, doc);
  return {
    doc,
    companion,
    comments: refreshComments(doc, companion.comments),
    detached: companion.detached,
    status: companion.detached.length > 0 ? 'recovery' : 'attached',
    warnings: richWarnings(doc),
    sourcePrefix: splitSourcePrefix(markdown).prefix,
  };
}
