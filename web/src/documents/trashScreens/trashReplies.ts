/**
 * The cloud's Trash answers as this client reads them, and the checks that decide whether one can
 * be trusted: a list page of the account's own trashed documents, and a document snapshot that
 * still shows the owner's trashed document at its retained revision.
 */
import type { TrashDocument } from '../bundle';
import {
  TEXT_LIST_INVALID,
  TEXT_NO_LONGER_IN_TRASH,
  TEXT_OUTSIDE_ACCOUNT,
  TrashClientError,
} from './trashErrors';

/** A retained revision as the cloud sends it. */
export interface TrashRevision {
  id: string;
  documentId?: string;
  content?: string;
  contentHash?: string;
  metadata?: unknown;
  assetsStale?: boolean;
  [member: string]: unknown;
}

/** One document of a Trash list page. */
export interface TrashEntry {
  document: TrashDocument;
  revision: TrashRevision;
}

export interface TrashPage {
  documents: TrashEntry[];
  nextCursor: string | null;
}

/** A document as the cloud answers it, with the caller's role. */
export interface TrashSnapshot {
  document: TrashDocument;
  revision: TrashRevision;
  role: string;
}

/** The most entries a list page may hold. */
export const TRASH_PAGE_LIMIT = 100;

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function isTrashed(document: TrashDocument): boolean {
  return typeof document.trashedAt === 'string';
}

function isEntry(value: unknown): value is TrashEntry {
  return (
    isObject(value) &&
    isObject(value.document) &&
    isObject(value.revision) &&
    typeof value.revision.id === 'string'
  );
}

/** Reads one list page, refusing a malformed one and any document not the owner's own trashed one. */
export function readTrashPage(reply: unknown, ownerId: string): TrashPage {
  if (!isObject(reply)) throw new TrashClientError('TRASH_RESPONSE', TEXT_LIST_INVALID);
  const { documents, nextCursor } = reply;
  const cursorValid = nextCursor === null || typeof nextCursor === 'string';
  if (!Array.isArray(documents) || documents.length > TRASH_PAGE_LIMIT || !cursorValid) {
    throw new TrashClientError('TRASH_RESPONSE', TEXT_LIST_INVALID);
  }
  if (!documents.every(isEntry)) throw new TrashClientError('TRASH_RESPONSE', TEXT_LIST_INVALID);
  for (const { document, revision } of documents) {
    if (document.ownerId !== ownerId || !isTrashed(document) || document.revisionId !== revision.id) {
      throw new TrashClientError('DOCUMENT_PERMISSION', TEXT_OUTSIDE_ACCOUNT);
    }
  }
  return { documents, nextCursor };
}

/**
 * Reads a document snapshot that must still be the owner's trashed document `documentId`, naming
 * its revision as the current one; otherwise TRASH_CHANGED with `changed`.
 */
export function readOwnerSnapshot(
  reply: unknown,
  ownerId: string,
  documentId: string,
  changed = TEXT_NO_LONGER_IN_TRASH,
): TrashSnapshot {
  const fits =
    isObject(reply) &&
    reply.role === 'owner' &&
    isEntry(reply) &&
    reply.document.ownerId === ownerId &&
    reply.document.id === documentId &&
    isTrashed(reply.document) &&
    reply.document.revisionId === reply.revision.id &&
    reply.revision.documentId === documentId;
  if (!fits) throw new TrashClientError('TRASH_CHANGED', changed);
  return reply as unknown as TrashSnapshot;
}
