/**
 * The rich-document journal's record of a page as its commands answer it, and the scope a page's
 * journal calls are made in. Only the members the web UI reads are typed; the rest pass through.
 */
import type { Companion } from '../rich';

/** The status of a journal record. */
export type BundleStatus = 'clean' | 'pending' | 'conflict' | 'trashed';

/** One file of a revision's manifest. */
export interface RevisionManifestEntry {
  path: string;
  sha256: string;
  mimeType?: string;
  [member: string]: unknown;
}

/** The page's metadata as the journal stores it beside the Markdown. */
export interface BundleMetadata {
  schemaVersion?: number;
  layout?: unknown;
  anchorsStale?: boolean;
  rich?: Companion | null;
  [member: string]: unknown;
}

/** A cloud revision of the document. */
export interface BundleRevision {
  id: string;
  content: string;
  metadata: BundleMetadata | null;
  manifest?: RevisionManifestEntry[];
  [member: string]: unknown;
}

/** A recorded trash, restore, copy or move. */
export interface BundleLifecycle {
  kind: string;
  request?: unknown;
  version?: number;
  [member: string]: unknown;
}

export interface DocumentBundle {
  actorId: string;
  ownerId: string;
  documentId: string;
  path: string;
  revision: BundleRevision | null;
  version: number;
  diskHash?: string;
  pending: {
    version?: number;
    content: string;
    metadata: BundleMetadata | null;
    idempotencyKey?: string;
  } | null;
  inflight: {
    version?: number;
    request: { content: string; metadata: BundleMetadata | null; [member: string]: unknown };
  } | null;
  acknowledgedRevisionIds?: string[];
  lifecycle: BundleLifecycle | null;
  completedLifecycle?: BundleLifecycle | null;
  status: BundleStatus;
  error?: string | null;
  remote?: unknown;
}

/** Where a page's journal calls are made: the vault, the account the record belongs to, the page. */
export interface DocumentScope {
  vaultPath: string;
  actorId: string;
  path: string;
}

/** The key of the per-page tables: the JSON text of [vaultPath, path]. */
export function scopeKey(vaultPath: string, path: string): string {
  return JSON.stringify([vaultPath, path]);
}

/** A document of the account's cloud Trash, as the Trash list and its preview carry it. */
export interface TrashDocument {
  id: string;
  ownerId: string;
  path: string;
  trashedAt?: string | null;
  revisionId?: string;
  [member: string]: unknown;
}

/** A cloud Trash document opened for review before it is restored. */
export interface TrashPreview {
  document: TrashDocument;
  revision: { id: string; documentId?: string; [member: string]: unknown };
  expectedRevisionId?: string;
  destinationPath?: string;
  [member: string]: unknown;
}

/** What restoring a reviewed cloud Trash document asks the journal for. */
export interface TrashRestoreInput {
  ownerId: string;
  documentId: string;
  revisionId: string;
  baseRevision: string;
  path: string;
  /** Minted once per preview, so every retry of one restore sends the same key. */
  idempotencyKey: string;
}

/** The restored cloud document as the journal answers it. */
export interface RestoredTrashDocument {
  document: TrashDocument;
  revision: { id: string; documentId?: string; [member: string]: unknown };
}
