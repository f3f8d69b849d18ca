/** One suggested edit or one comment of the Review tab, with what the reader's role may do to it. */
import { formatServiceDate } from './detailsDates';
import { canEdit, type DocumentComment, type DocumentRole, type DocumentSuggestion } from './documentRecords';

export function SuggestionCard({
  suggestion,
  ownerId,
  role,
  disabled,
  canChange,
  onReject,
  onAccept,
}: {
  suggestion: DocumentSuggestion;
  ownerId: string;
  role: DocumentRole;
  disabled: boolean;
  /** Whether the page can save and take the accepted change. */
  canChange: boolean;
  onReject(): void;
  onAccept(): void;
}) {
  const pending = suggestion.status === 'pending';
  const staleAndPending = pending && suggestion.stale === true;
  return (
    <article className="nl-details-review-card">
      <div className="nl-details-card-heading">
        <strong>{suggestion.actor_id === ownerId ? 'Your suggestion' : 'Suggested edit'}</strong>
        <span>{formatServiceDate(suggestion.created_at)}</span>
        <span className={staleAndPending ? 'nl-details-status is-stale' : 'nl-details-status'}>
          {staleAndPending ? 'Source changed' : suggestion.status}
        </span>
      </div>
      <div className="nl-details-suggestion-diff">
        <del>{suggestion.anchor.quote || 'Insertion'}</del>
        <ins>{suggestion.replacement || 'Delete selected text'}</ins>
      </div>
      {pending && canEdit(role) && (
        <div className="nl-details-row-actions">
          <button type="button" disabled={disabled} onClick={onReject}>
            Reject
          </button>
          <button
            type="button"
            className="nl-details-primary"
            disabled={disabled || suggestion.stale === true || !canChange}
            title={
              suggestion.stale ? 'The original selection changed; request a fresh suggestion.' : undefined
            }
            onClick={onAccept}
          >
            Review &amp; accept
          </button>
        </div>
      )}
    </article>
  );
}

export function CommentCard({
  comment,
  ownerId,
  role,
  disabled,
  onResolve,
}: {
  comment: DocumentComment;
  ownerId: string;
  role: DocumentRole;
  disabled: boolean;
  onResolve(): void;
}) {
  const mine = comment.actor_id === ownerId;
  const mayResolve = canEdit(role) || (role === 'commenter' && mine);
  const quote = comment.anchor?.quote;
  return (
    <article className={comment.resolved ? 'nl-details-review-card is-resolved' : 'nl-details-review-card'}>
      <div className="nl-details-card-heading">
        <strong>{mine ? 'You' : 'Document member'}</strong>
        <span>{formatServiceDate(comment.created_at)}</span>
        {comment.stale && <span className="nl-details-status is-stale">Earlier version</span>}
        {comment.resolved && <span className="nl-details-status">Resolved</span>}
      </div>
      {quote && <blockquote className="nl-details-anchor">{quote}</blockquote>}
      <p>{comment.body}</p>
      {mayResolve && (
        <div className="nl-details-row-actions">
          <button type="button" disabled={disabled} onClick={onResolve}>
            {comment.resolved ? 'Reopen' : 'Resolve'}
          </button>
        </div>
      )}
    </article>
  );
}
