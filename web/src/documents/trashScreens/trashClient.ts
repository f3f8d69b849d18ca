/**
 * The cloud Trash client: lists the account's trashed documents page by page, opens one for review,
 * and restores exactly the reviewed version into the vault through the journal. Every cloud answer
 * is checked against what was reviewed, so a document that changed anywhere (in the cloud, in the
 * local draft of its destination, or under the dialog's scope) is refused rather than restored.
 *
 * Threading: web view main thread; every await is an interleaving point, so the scope is checked
 * before and after each request and the destination guard before and after the cloud is asked.
 */
import type { RestoredTrashDocument, TrashDocument, TrashPreview, TrashRestoreInput } from '../bundle';
import { newIdempotencyKey } from '../bridge';
import type { DocumentTransport } from '../documentTransport';
import { metadataEqual } from './metadataEquality';
import {
  TEXT_CHANGED_AFTER_PREVIEW,
  TEXT_CURSOR_INVALID,
  TEXT_ENTRY_CHANGED,
  TEXT_LOCAL_CHANGED_AFTER_PREVIEW,
  TEXT_LOCAL_CHANGED_WHILE_OPENING,
  TEXT_NEWER_DRAFT_KEPT,
  TEXT_OPEN_VAULT_FIRST,
  TEXT_OWNER_ONLY,
  TEXT_PREVIEW_REQUIRED,
  TEXT_RECEIPT_MISMATCH,
  TEXT_RESTORED_DRAFT_KEPT,
  TEXT_RETAINED_CHANGED,
  TEXT_TRASH_CLOSED,
  TrashClientError,
} from './trashErrors';
import {
  readOwnerSnapshot,
  readTrashPage,
  type TrashEntry,
  type TrashPage,
  type TrashRevision,
  type TrashSnapshot,
} from './trashReplies';

/** True while the destination's local state is what it was when the preview opened. */
export type RestoreGuard = () => boolean;

export interface TrashClientContext {
  scopeKey: string;
  /** The signed-in account's id: only its own documents are listed and restored. */
  ownerId: string;
  transport: DocumentTransport;
  /** False once the dialog closed or its vault or account changed. */
  isCurrent(): boolean;
  /** Checks the destination before a restore is offered; absent while no vault is open. */
  beforeRestore?: (preview: TrashPreview) => Promise<RestoreGuard>;
  /** Restores the reviewed document into the vault through the journal. */
  restore(input: TrashRestoreInput, preview: TrashPreview): Promise<RestoredTrashDocument>;
}

/** What a restore brought back, and whether the open vault may show it now. */
export interface TrashReceipt {
  scopeKey: string;
  ownerId: string;
  plan: TrashPreview;
  result: { document: TrashDocument; revision: RestoredTrashDocument['revision']; role: 'owner' };
  canApplyLocally: boolean;
  reason?: string;
}

export interface TrashClient {
  list(cursor?: string | null): Promise<TrashPage>;
  prepareRestore(entry: TrashEntry): Promise<TrashPreview>;
  restore(preview: TrashPreview): Promise<TrashReceipt>;
  /** Aborts every request in flight; the client refuses everything afterwards. */
  dispose(): void;
}

/** The page size asked for; the cloud may answer up to the list limit. */
const PAGE_SIZE = 25;
const CURSOR_LIMIT = 2000;

interface RestorePlan {
  guard: RestoreGuard;
  /** The preview's JSON text: a preview changed after review needs a new review. */
  signature: string;
  input: TrashRestoreInput;
  attempted: boolean;
  running: Promise<TrashReceipt> | null;
  receipt: TrashReceipt | null;
}

/** A guard that throws cannot vouch for the local state. */
function guardHolds(guard: RestoreGuard): boolean {
  try {
    return guard() === true;
  } catch {
    return false;
  }
}

const copy = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;
const documentPath = (id: string) => `/${encodeURIComponent(id)}`;

function sameRetainedRevision(a: TrashRevision, b: TrashRevision): boolean {
  return (
    a.id === b.id &&
    a.documentId === b.documentId &&
    a.contentHash === b.contentHash &&
    a.content === b.content &&
    metadataEqual(a.metadata, b.metadata)
  );
}

export function createTrashClient(context: TrashClientContext): TrashClient {
  let disposed = false;
  const inFlight = new Set<AbortController>();
  const plans = new Map<TrashPreview, RestorePlan>();

  const requireCurrent = () => {
    if (disposed || !context.isCurrent()) throw new TrashClientError('SCOPE_CHANGED', TEXT_TRASH_CLOSED);
  };

  /** Every read of the Trash is a GET; restoring goes through the journal, never through here. */
  async function request(path: string): Promise<unknown> {
    requireCurrent();
    const controller = new AbortController();
    inFlight.add(controller);
    try {
      const reply = await context.transport.request(path, { signal: controller.signal });
      requireCurrent();
      return reply;
    } catch (failure) {
      // A reply to a scope that has gone (an abort included) belongs to nobody.
      requireCurrent();
      throw failure;
    } finally {
      inFlight.delete(controller);
    }
  }

  async function list(cursor?: string | null): Promise<TrashPage> {
    const query = new URLSearchParams({ limit: String(PAGE_SIZE) });
    if (cursor !== undefined && cursor !== null) {
      if (cursor === '' || cursor.length > CURSOR_LIMIT) {
        throw new TrashClientError('TRASH_CURSOR', TEXT_CURSOR_INVALID);
      }
      query.set('cursor', cursor);
    }
    return readTrashPage(await request(`/trash?${query.toString()}`), context.ownerId);
  }

  const loadSnapshot = async (documentId: string, changed?: string): Promise<TrashSnapshot> =>
    readOwnerSnapshot(await request(documentPath(documentId)), context.ownerId, documentId, changed);

  async function prepareRestore(entry: TrashEntry): Promise<TrashPreview> {
    requireCurrent();
    const beforeRestore = context.beforeRestore;
    if (!beforeRestore) throw new TrashClientError('RESTORE_UNAVAILABLE', TEXT_OPEN_VAULT_FIRST);
    if (entry.document.ownerId !== context.ownerId) {
      throw new TrashClientError('DOCUMENT_PERMISSION', TEXT_OWNER_ONLY);
    }
    const snapshot = await loadSnapshot(entry.document.id);
    if (snapshot.document.revisionId !== entry.revision.id) {
      throw new TrashClientError('TRASH_CHANGED', TEXT_ENTRY_CHANGED);
    }
    const reply = (await request(
      `${documentPath(snapshot.document.id)}/revisions/${encodeURIComponent(snapshot.revision.id)}`,
    )) as { revision?: TrashRevision } | null;
    const retained = reply?.revision;
    if (!retained || typeof retained !== 'object' || !sameRetainedRevision(retained, snapshot.revision)) {
      throw new TrashClientError('TRASH_CHANGED', TEXT_RETAINED_CHANGED);
    }
    const preview: TrashPreview = {
      document: copy(snapshot.document),
      revision: copy({
        id: retained.id,
        documentId: retained.documentId,
        content: retained.content,
        contentHash: retained.contentHash,
        metadata: retained.metadata ?? null,
        assetsStale: retained.assetsStale === true,
      }),
      expectedRevisionId: snapshot.revision.id,
      destinationPath: snapshot.document.path,
    };
    const guard = await beforeRestore(preview);
    requireCurrent();
    if (typeof guard !== 'function' || !guardHolds(guard)) {
      throw new TrashClientError('LOCAL_DRAFT_CHANGED', TEXT_LOCAL_CHANGED_WHILE_OPENING);
    }
    plans.set(preview, {
      guard,
      signature: JSON.stringify(preview),
      input: {
        ownerId: context.ownerId,
        documentId: snapshot.document.id,
        revisionId: snapshot.revision.id,
        baseRevision: snapshot.revision.id,
        path: snapshot.document.path,
        idempotencyKey: newIdempotencyKey(),
      },
      attempted: false,
      running: null,
      receipt: null,
    });
    return preview;
  }

  function receiptMatches(result: RestoredTrashDocument, input: TrashRestoreInput, preview: TrashPreview) {
    const { document, revision } = result ?? {};
    if (!document || typeof document !== 'object' || !revision || typeof revision !== 'object') return false;
    const reviewed = preview.revision as TrashRevision;
    return (
      document.id === input.documentId &&
      document.ownerId === input.ownerId &&
      document.path === input.path &&
      document.trashedAt == null &&
      document.revisionId === revision.id &&
      revision.documentId === document.id &&
      revision.contentHash === reviewed.contentHash &&
      revision.content === reviewed.content &&
      metadataEqual(revision.metadata, reviewed.metadata)
    );
  }

  async function attempt(plan: RestorePlan, preview: TrashPreview): Promise<TrashReceipt> {
    if (!guardHolds(plan.guard)) throw new TrashClientError('LOCAL_DRAFT_CHANGED', TEXT_NEWER_DRAFT_KEPT);
    if (!plan.attempted) {
      // Only before the first call: after it, the cloud may already show the document restored.
      const snapshot = await loadSnapshot(plan.input.documentId, TEXT_CHANGED_AFTER_PREVIEW);
      if (
        snapshot.document.revisionId !== preview.expectedRevisionId ||
        snapshot.document.path !== preview.document.path
      ) {
        throw new TrashClientError('TRASH_CHANGED', TEXT_CHANGED_AFTER_PREVIEW);
      }
    }
    requireCurrent();
    if (!guardHolds(plan.guard)) {
      throw new TrashClientError('LOCAL_DRAFT_CHANGED', TEXT_LOCAL_CHANGED_AFTER_PREVIEW);
    }
    plan.attempted = true;
    const result = await context.restore(plan.input, preview);
    requireCurrent();
    if (!receiptMatches(result, plan.input, preview)) {
      throw new TrashClientError('RESTORE_RECEIPT', TEXT_RECEIPT_MISMATCH);
    }
    const canApplyLocally = guardHolds(plan.guard);
    const receipt: TrashReceipt = {
      scopeKey: context.scopeKey,
      ownerId: context.ownerId,
      plan: preview,
      result: { document: result.document, revision: result.revision, role: 'owner' },
      canApplyLocally,
      ...(canApplyLocally ? {} : { reason: TEXT_RESTORED_DRAFT_KEPT }),
    };
    plan.receipt = receipt;
    return receipt;
  }

  async function restore(preview: TrashPreview): Promise<TrashReceipt> {
    const plan = plans.get(preview);
    if (!plan || JSON.stringify(preview) !== plan.signature) {
      throw new TrashClientError('RESTORE_PREVIEW_REQUIRED', TEXT_PREVIEW_REQUIRED);
    }
    if (plan.receipt) return plan.receipt;
    if (!plan.running) {
      plan.running = attempt(plan, preview).finally(() => {
        plan.running = null;
      });
    }
    return plan.running;
  }

  function dispose(): void {
    disposed = true;
    for (const controller of inFlight) controller.abort();
    inFlight.clear();
    plans.clear();
  }

  return { list, prepareRestore, restore, dispose };
}
