/** What the local recovery dialog says about a journal record, and which actions it offers. */
import type { DocumentBundle } from '../bundle';

export function recoverySentence(record: DocumentBundle): string {
  if (record.status === 'trashed')
    return 'Content, rich formatting, and private revision history are retained.';
  if (record.status === 'conflict') {
    return 'A newer local or cloud source needs review. Its full bundle is preserved; no local source was overwritten.';
  }
  return 'The protected operation is saved on this Mac and needs a connection to finish.';
}

/** A pending Trash, restore, copy or move can be sent again; a conflict needs review instead. */
export function canRetrySynchronization(record: DocumentBundle): boolean {
  return record.lifecycle !== null && record.lifecycle !== undefined && record.status !== 'conflict';
}
