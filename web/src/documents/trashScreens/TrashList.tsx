/** The listed Trash documents, each offered for review, and the way to older ones. */
import { formatServiceDate } from '../details/detailsDates';
import type { TrashEntry } from './trashReplies';
import { documentTitleOf } from './documentNames';

export interface TrashListProps {
  entries: TrashEntry[];
  hasOlder: boolean;
  disabled: boolean;
  canRestore: boolean;
  onReview(entry: TrashEntry): void;
  onLoadOlder(): void;
}

export function TrashList({
  entries,
  hasOlder,
  disabled,
  canRestore,
  onReview,
  onLoadOlder,
}: TrashListProps) {
  if (entries.length === 0) {
    return (
      <div className="nl-details-empty">
        <h3>Your Trash is empty</h3>
        <p>Documents you move to Trash will appear here. Your private vault stays private.</p>
      </div>
    );
  }
  return (
    <div className="nl-details-confirm">
      {entries.map((entry) => (
        <article key={entry.document.id} className="nl-details-review-card">
          <div className="nl-details-card-heading">
            <strong>{documentTitleOf(entry.document.path)}</strong>
            <span>{entry.document.path}</span>
            <span>{formatServiceDate(entry.document.trashedAt)}</span>
          </div>
          <div className="nl-details-row-actions">
            <button
              type="button"
              disabled={disabled || !canRestore}
              title={canRestore ? undefined : 'Open this vault before restoring.'}
              onClick={() => onReview(entry)}
            >
              Review and restore
            </button>
          </div>
        </article>
      ))}
      {hasOlder && (
        <div className="nl-details-row-actions">
          <button type="button" disabled={disabled} onClick={onLoadOlder}>
            Load older documents
          </button>
        </div>
      )}
    </div>
  );
}
