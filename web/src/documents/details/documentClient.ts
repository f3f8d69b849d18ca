/**
 * The cloud document client of the details dialog. Every request goes through the page's
 * transport and is dropped once the dialog's scope has moved on; every change to saved content
 * first proves that the page's saved source is the cloud's current revision, so a restore or an
 * accepted suggestion never starts from text the user has not saved.
 */
import type { DocumentRequestInit, DocumentTransport, SavedSource } from '../documentTransport';
import { anchorFor, applyReplacement } from './anchors';
import {
  DocumentClientError,
  TEXT_ACCEPT_ROLE,
  TEXT_ACCEPT_SOURCE_CHANGED,
  TEXT_DOCUMENT_REQUIRED,
  TEXT_DOCUMENT_TRASHED,
  TEXT_REQUEST_SUPERSEDED,
  TEXT_RESTORE_OWNER_ONLY,
  TEXT_RESTORE_SOURCE_CHANGED,
  TEXT_SAVE_UNAVAILABLE,
  TEXT_SCOPE_CHANGED,
  TEXT_SOURCE_DIFFERS,
  TEXT_SUGGESTION_STALE,
} from './documentClientError';
import {
  canEdit,
  type AcceptPlan,
  type ChangePlan,
  type ChosenPassage,
  type CloudRevision,
  type DocumentAnnotations,
  type DocumentChangeResult,
  type DocumentGrant,
  type DocumentGrantRole,
  type DocumentSnapshot,
  type DocumentSuggestion,
  type RestorePlan,
  type VersionEntry,
} from './documentRecords';
import { createRetryKeys } from './retryKeys';

export interface DocumentClientContext {
  /** The JSON text of [vaultPath, page path]. */
  scopeKey: string;
  /** The signed-in account's id. */
  ownerId: string;
  path: string;
  documentId?: string;
  /** False once the dialog's scope changed (closed, another page, another account). */
  isCurrent(): boolean;
  /** Saves and syncs the page, and answers its saved source. */
  beforeMutation?: () => Promise<SavedSource>;
  transport: DocumentTransport;
}

export interface DocumentClient {
  load(): Promise<DocumentSnapshot>;
  current(): Promise<DocumentSnapshot>;
  history(before?: number): Promise<VersionEntry[]>;
  revision(revisionId: string): Promise<CloudRevision>;
  prepareRestore(revisionId: string): Promise<RestorePlan>;
  restore(plan: RestorePlan): Promise<DocumentChangeResult>;
  sharing(): Promise<DocumentGrant[]>;
  grant(recipient: string, role: DocumentGrantRole): Promise<unknown>;
  changeGrant(actorId: string, role: DocumentGrantRole): Promise<unknown>;
  revoke(actorId: string): Promise<unknown>;
  annotations(): Promise<DocumentAnnotations>;
  comment(body: string, passage?: ChosenPassage | null): Promise<unknown>;
  suggest(replacement: string, passage?: ChosenPassage | null): Promise<unknown>;
  resolveComment(commentId: string, resolved: boolean): Promise<unknown>;
  prepareAccept(suggestion: DocumentSuggestion): Promise<AcceptPlan>;
  accept(suggestion: DocumentSuggestion, plan: AcceptPlan): Promise<DocumentChangeResult>;
  reject(suggestion: DocumentSuggestion): Promise<unknown>;
  dispose(): void;
}

const enc = encodeURIComponent;

export function createDocumentClient(context: DocumentClientContext): DocumentClient {
  let disposed = false;
  const inFlight = new Set<AbortController>();
  let snapshot: DocumentSnapshot | null = null;
  let loads = 0;
  const retryKeys = createRetryKeys();

  const assertCurrent = () => {
    if (disposed || !context.isCurrent()) throw new DocumentClientError('SCOPE_CHANGED', TEXT_SCOPE_CHANGED);
  };

  async function request<T>(path: string, init: DocumentRequestInit = {}): Promise<T> {
    assertCurrent();
    const controller = new AbortController();
    inFlight.add(controller);
    try {
      const reply = await context.transport.request<T>(path, { ...init, signal: controller.signal });
      assertCurrent();
      return reply;
    } catch (error) {
      // A request aborted or failed after the view moved on says nothing anyone needs to read.
      assertCurrent();
      throw error;
    } finally {
      inFlight.delete(controller);
    }
  }

  async function load(): Promise<DocumentSnapshot> {
    const sequence = ++loads;
    const id = snapshot?.document.id ?? context.documentId;
    if (!id && !context.path) throw new DocumentClientError('DOCUMENT_REQUIRED', TEXT_DOCUMENT_REQUIRED);
    const reply = id
      ? await request<DocumentSnapshot>(`/${enc(id)}`)
      : await request<DocumentSnapshot>('/resolve', { method: 'POST', body: { path: context.path } });
    if (sequence !== loads) throw new DocumentClientError('REQUEST_SUPERSEDED', TEXT_REQUEST_SUPERSEDED);
    snapshot = reply;
    return reply;
  }

  const current = async () => snapshot ?? load();
  const documentPath = async () => `/${enc((await current()).document.id)}`;

  async function revision(revisionId: string): Promise<CloudRevision> {
    const reply = await request<{ revision: CloudRevision }>(
      `${await documentPath()}/revisions/${enc(revisionId)}`,
    );
    return reply.revision;
  }

  /** Saves the page and proves its saved text is the cloud's current revision. */
  async function checkSavedSource(): Promise<{ snapshot: DocumentSnapshot; source: SavedSource }> {
    if (!context.beforeMutation) throw new DocumentClientError('SAVE_UNAVAILABLE', TEXT_SAVE_UNAVAILABLE);
    const source = await context.beforeMutation();
    assertCurrent();
    const loaded = await load();
    if (
      source.path !== loaded.document.path ||
      source.content_hash !== loaded.revision.contentHash ||
      source.content !== loaded.revision.content
    )
      throw new DocumentClientError('SOURCE_CHANGED', TEXT_SOURCE_DIFFERS);
    return { snapshot: loaded, source };
  }

  /** The saved-source check again, refusing a plan whose revision or source moved since it was made. */
  async function recheckPlan<Planned>(plan: ChangePlan<Planned>, changed: string) {
    const checked = await checkSavedSource();
    if (
      checked.snapshot.revision.id !== plan.expectedRevisionId ||
      checked.source.content_hash !== plan.source.content_hash ||
      checked.source.content !== plan.source.content
    )
      throw new DocumentClientError('SOURCE_CHANGED', changed);
    return checked;
  }

  function changeResult(
    checked: { snapshot: DocumentSnapshot; source: SavedSource },
    reply: { document: DocumentSnapshot['document']; revision: CloudRevision },
  ): DocumentChangeResult {
    return {
      scopeKey: context.scopeKey,
      ownerId: context.ownerId,
      savedSource: checked.source,
      previousRevisionId: checked.snapshot.revision.id,
      result: { document: reply.document, revision: reply.revision, role: checked.snapshot.role },
    };
  }

  /** A comment or suggestion, keyed so that sending it again after a failure records it once. */
  async function post(
    kind: 'comment' | 'suggestion',
    text: string,
    passage: ChosenPassage | null | undefined,
  ) {
    const source = context.beforeMutation ? (await checkSavedSource()).snapshot : await load();
    const anchor = anchorFor(source.revision, passage);
    const operation = JSON.stringify([kind, source.document.id, source.revision.id, anchor, text]);
    const body =
      kind === 'comment'
        ? { body: text, anchor, baseRevision: source.revision.id }
        : { replacement: text, anchor, baseRevision: source.revision.id };
    const reply = await request(
      `/${enc(source.document.id)}/${kind === 'comment' ? 'comments' : 'suggestions'}`,
      {
        method: 'POST',
        body: { ...body, idempotencyKey: retryKeys.keyFor(operation) },
      },
    );
    retryKeys.succeeded(operation);
    return reply;
  }

  const reviewPath = (documentId: string, suggestion: DocumentSuggestion) =>
    `/${enc(documentId)}/suggestions/${enc(suggestion.id)}/review`;

  return {
    load,
    current,

    async history(before) {
      const query = before === undefined ? '' : `?before=${enc(String(before))}`;
      const reply = await request<{ revisions: VersionEntry[] }>(`${await documentPath()}/revisions${query}`);
      return reply.revisions;
    },

    revision,

    async prepareRestore(revisionId) {
      const checked = await checkSavedSource();
      if (checked.snapshot.role !== 'owner')
        throw new DocumentClientError('DOCUMENT_PERMISSION', TEXT_RESTORE_OWNER_ONLY);
      if (checked.snapshot.document.trashedAt)
        throw new DocumentClientError('DOCUMENT_TRASHED', TEXT_DOCUMENT_TRASHED);
      const chosen = await revision(revisionId);
      return {
        revision: chosen,
        expectedRevisionId: checked.snapshot.revision.id,
        source: checked.source,
        current: checked.snapshot,
      };
    },

    async restore(plan) {
      const checked = await recheckPlan(plan, TEXT_RESTORE_SOURCE_CHANGED);
      const reply = await request<DocumentSnapshot>(`/${enc(checked.snapshot.document.id)}/restore`, {
        method: 'POST',
        body: {
          revisionId: plan.revision.id,
          baseRevision: checked.snapshot.revision.id,
          idempotencyKey: crypto.randomUUID(),
        },
      });
      return changeResult(checked, reply);
    },

    async sharing() {
      const reply = await request<{ grants: DocumentGrant[] }>(`${await documentPath()}/grants`);
      return reply.grants;
    },

    async grant(recipient, role) {
      const source = context.beforeMutation ? (await checkSavedSource()).snapshot : await current();
      return request(`/${enc(source.document.id)}/grants`, { method: 'POST', body: { recipient, role } });
    },

    async changeGrant(actorId, role) {
      return request(`${await documentPath()}/grants/${enc(actorId)}`, { method: 'PUT', body: { role } });
    },

    async revoke(actorId) {
      return request(`${await documentPath()}/grants/${enc(actorId)}`, { method: 'DELETE' });
    },

    async annotations() {
      return request<DocumentAnnotations>(`${await documentPath()}/annotations`);
    },

    comment: (body, passage) => post('comment', body, passage),
    suggest: (replacement, passage) => post('suggestion', replacement, passage),

    async resolveComment(commentId, resolved) {
      return request(`${await documentPath()}/comments/${enc(commentId)}`, {
        method: 'PUT',
        body: { resolved },
      });
    },

    async prepareAccept(suggestion) {
      const checked = await checkSavedSource();
      if (!canEdit(checked.snapshot.role))
        throw new DocumentClientError('DOCUMENT_PERMISSION', TEXT_ACCEPT_ROLE);
      const revisionNow = checked.snapshot.revision;
      if (suggestion.base_revision !== revisionNow.id || suggestion.stale || suggestion.status !== 'pending')
        throw new DocumentClientError('SUGGESTION_STALE', TEXT_SUGGESTION_STALE);
      const content = applyReplacement(revisionNow.content, suggestion.anchor, suggestion.replacement);
      return {
        revision: { number: revisionNow.number, content },
        expectedRevisionId: revisionNow.id,
        source: checked.source,
        current: checked.snapshot,
      };
    },

    async accept(suggestion, plan) {
      const checked = await recheckPlan(plan, TEXT_ACCEPT_SOURCE_CHANGED);
      const reply = await request<DocumentSnapshot>(reviewPath(checked.snapshot.document.id, suggestion), {
        method: 'POST',
        body: {
          action: 'accept',
          baseRevision: checked.snapshot.revision.id,
          idempotencyKey: crypto.randomUUID(),
        },
      });
      return changeResult(checked, reply);
    },

    async reject(suggestion) {
      const loaded = await load();
      return request(reviewPath(loaded.document.id, suggestion), {
        method: 'POST',
        body: { action: 'reject', baseRevision: loaded.revision.id, idempotencyKey: crypto.randomUUID() },
      });
    },

    dispose() {
      disposed = true;
      for (const controller of inFlight) controller.abort();
      inFlight.clear();
    },
  };
}
