/** What the client reads off a journal record. */
import type { BundleMetadata, DocumentBundle } from './bundle';

/** The record's current text: the staged save's, else the one in flight, else the cloud revision's. */
export function bundleContent(record: DocumentBundle): string {
  return record.pending?.content ?? record.inflight?.request.content ?? record.revision?.content ?? '';
}

/** The record's current metadata, taken from the same save as `bundleContent`. */
export function bundleMetadata(record: DocumentBundle): BundleMetadata | null {
  if (record.pending) return record.pending.metadata;
  if (record.inflight) return record.inflight.request.metadata;
  return record.revision?.metadata ?? null;
}

/**
 * True when the record is settled: clean, with no save staged or in flight. Trash, copy and move
 * act only on such a record, so nothing unsynchronised is carried along.
 */
export function isSettled(record: DocumentBundle | null): record is DocumentBundle {
  return !!record && record.status === 'clean' && !record.pending && !record.inflight;
}
