/** One journal record of the local recovery list: where it is, what state it is in, its actions. */
import type { DocumentBundle } from '../bundle';
import { canRetrySynchronization, recoverySentence } from './recoveryRecordText';

export interface RecoveryRecordCardProps {
  record: DocumentBundle;
  disabled: boolean;
  onRestore(record: DocumentBundle): void;
  onRetry(record: DocumentBundle): void;
  onSave(record: DocumentBundle): void;
}

export function RecoveryRecordCard({
  record,
  disabled,
  onRestore,
  onRetry,
  onSave,
}: RecoveryRecordCardProps) {
  return (
    <article className="nl-details-review-card">
      <div className="nl-details-card-heading">
        <strong>{record.path}</strong>
      </div>
      <p>{recoverySentence(record)}</p>
      {record.error && <p className="nl-details-warning">{record.error}</p>}
      <div className="nl-details-row-actions">
        {record.status === 'trashed' && (
          <button type="button" disabled={disabled} onClick={() => onRestore(record)}>
            Restore…
          </button>
        )}
        {canRetrySynchronization(record) && (
          <button type="button" disabled={disabled} onClick={() => onRetry(record)}>
            Retry synchronization
          </button>
        )}
        <button type="button" disabled={disabled} onClick={() => onSave(record)}>
          Save recovery bundle
        </button>
      </div>
    </article>
  );
}
