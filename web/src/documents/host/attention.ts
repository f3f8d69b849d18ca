/** When the attention bar shows over a rich page, what it says and which actions it offers. */
import type { DocumentBundle } from '../bundle';
import {
  TEXT_IN_TRASH,
  TEXT_OPERATION_PENDING,
  TEXT_RECORDING_OPERATION,
  TEXT_RECOVERY_NEEDED,
} from './hostTexts';

export interface Attention {
  text: string;
  saveBundle: boolean;
  useCloud: boolean;
  openTrash: boolean;
}

/** The bar for the record, or null when nothing needs attention. */
export function attentionFor(record: DocumentBundle, busy: boolean, hasRecovery: boolean): Attention | null {
  const lifecyclePending = record.lifecycle != null;
  const conflict = record.status === 'conflict';
  const trashed = record.status === 'trashed';
  if (!busy && !lifecyclePending && !conflict && !trashed && !hasRecovery) return null;
  const afterMove = record.completedLifecycle?.kind === 'move';
  const text = busy
    ? TEXT_RECORDING_OPERATION
    : trashed
      ? TEXT_IN_TRASH
      : lifecyclePending
        ? TEXT_OPERATION_PENDING
        : TEXT_RECOVERY_NEEDED;
  const recoverable = conflict || hasRecovery;
  return {
    text,
    saveBundle: recoverable,
    // A pending operation or a finished move changed where the page lives; its Trash entry and
    // local recovery say what happened, so the cloud version is not put over it from here.
    useCloud: recoverable && !lifecyclePending && !afterMove,
    openTrash: lifecyclePending || trashed || (conflict && afterMove),
  };
}
