/**
 * Deciding what a journal revision that reaches an open rich editor means: the acknowledgement of
 * the editor's own save (keep the editor as it is), a conflict with unsaved edits (leave the editor
 * alone and offer the revision for review), or new content to load into a clean editor.
 */
import { EditorState } from 'prosemirror-state';
import type { EditorView } from 'prosemirror-view';

import { hydrateRichDocument, richSchema, type RichSession } from '../rich';
import { canonicalJson, fingerprint, fingerprintSource } from './fingerprint';

/** The cloud revision the journal acknowledged as one of the editor's saves. */
export interface AcknowledgedRevision {
  id: string;
  markdown: string;
  companion: unknown;
}

export interface ReconcileInput {
  view: EditorView;
  session(): RichSession | null;
  /** True while there are edits the journal has not acknowledged as the editor's present state. */
  dirty(): boolean;
  /** True while the same editor is mounted on the same document and still wants this revision. */
  current(): boolean;
  revisionId: string;
  markdown: string;
  companion: unknown;
  acknowledgedIds: readonly string[];
  acknowledged: AcknowledgedRevision | null;
  /** Fingerprints of the snapshots the editor serialised. */
  emitted: ReadonlySet<string>;
}

export type ReconcileResult =
  | { action: 'ignored' }
  | { action: 'own-ack'; presentState: boolean }
  | { action: 'conflict' }
  | { action: 'hydrate'; session: RichSession };

function member(value: unknown, key: string): unknown {
  return value !== null && typeof value === 'object' ? (value as Record<string, unknown>)[key] : undefined;
}

// Whether the acknowledged save is exactly what the editor holds now, so nothing is left unsaved.
function isPresentState(input: ReconcileInput, acknowledged: AcknowledgedRevision): boolean {
  const session = input.session();
  const own = session?.companion;
  const theirs = acknowledged.companion;
  if (!session || !own || theirs === null || theirs === undefined) return false;
  return (
    fingerprintSource(own.sourceMarkdown, own) === fingerprintSource(acknowledged.markdown, theirs) &&
    canonicalJson(input.view.state.doc.toJSON()) === canonicalJson(member(theirs, 'doc')) &&
    canonicalJson(session.comments) === canonicalJson(member(theirs, 'comments')) &&
    canonicalJson(session.detached) === canonicalJson(member(theirs, 'detached'))
  );
}

/**
 * What the editor is to do with the revision `input.revisionId`. A clean editor is given the
 * revision's content (its undo history starts afresh); an editor with unsaved edits is never
 * overwritten. The editor's currency is checked after every wait.
 */
export async function reconcileIncomingRevision(input: ReconcileInput): Promise<ReconcileResult> {
  const { acknowledged, revisionId, view } = input;
  const acknowledges =
    acknowledged !== null && acknowledged.id === revisionId && input.acknowledgedIds.includes(revisionId);
  const print = acknowledges
    ? await fingerprint(acknowledged.markdown, acknowledged.companion)
    : await fingerprint(input.markdown, input.companion);
  if (!input.current()) return { action: 'ignored' };
  if (acknowledges && input.emitted.has(print)) {
    return { action: 'own-ack', presentState: isPresentState(input, acknowledged) };
  }
  if (input.dirty()) return { action: 'conflict' };

  const before = view.state.doc;
  const session = await hydrateRichDocument(input.markdown, input.companion);
  if (!input.current()) return { action: 'ignored' };
  if (input.dirty() || view.state.doc !== before) return { action: 'conflict' };
  view.updateState(EditorState.create({ schema: richSchema, doc: session.doc, plugins: view.state.plugins }));
  return { action: 'hydrate', session };
}
