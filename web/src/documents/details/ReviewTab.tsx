/**
 * The Review tab: the composer for commenters and better, then the suggestions and the comments.
 * Accepting a suggestion only plans it here; the confirmation sends it.
 */
import { SynapseIcon } from '../../ui/icons';
import { DetailsEmpty } from './DetailsEmpty';
import { BUSY } from './detailsTexts';
import { canComment, type DocumentSnapshot, type DocumentSuggestion } from './documentRecords';
import { CommentCard, SuggestionCard } from './ReviewCards';
import { ReviewComposer } from './ReviewComposer';
import type { DetailsSession } from './useDetailsSession';

export function ReviewTab({
  session,
  snapshot,
  ownerId,
}: {
  session: DetailsSession;
  snapshot: DocumentSnapshot;
  ownerId: string;
}) {
  const { comments, suggestions } = session.records.annotations ?? { comments: [], suggestions: [] };
  const pending = suggestions.filter((s) => s.status === 'pending').length;
  const disabled = session.busy !== null;

  const reject = (suggestion: DocumentSuggestion) =>
    void session.run(BUSY.rejecting, async ({ client, stillHere, reloadShown }) => {
      await client.reject(suggestion);
      stillHere();
      await reloadShown();
      session.notify('Suggestion rejected. Source text is unchanged.');
    });

  const prepareAccept = (suggestion: DocumentSuggestion) =>
    void session.run(BUSY.preparingSuggestion, async ({ client, stillHere }) => {
      const plan = await client.prepareAccept(suggestion);
      stillHere();
      session.setConfirmation({ kind: 'accept', plan, suggestion });
    });

  const resolve = (commentId: string, resolved: boolean) =>
    void session.run(BUSY.updatingComment, async ({ client, stillHere, reloadShown }) => {
      await client.resolveComment(commentId, resolved);
      stillHere();
      await reloadShown();
    });

  return (
    <div className="nl-details-review">
      {snapshot.revision.metadata?.anchorsStale && (
        <p className="nl-details-warning">
          This document changed in another client. Earlier rich formatting and anchors are retained for
          recovery; stale suggestions cannot be applied automatically.
        </p>
      )}
      {canComment(snapshot.role) ? (
        <ReviewComposer session={session} snapshot={snapshot} />
      ) : (
        <div className="nl-details-permission">
          <SynapseIcon name="Eye" size={18} />
          <p>
            Your reader role can view current comments. Ask the owner for commenter access to join the review.
          </p>
        </div>
      )}
      <div className="nl-details-section-title">
        SUGGESTIONS <small>{pending}</small>
      </div>
      {suggestions.length === 0 ? (
        <p className="nl-details-subtle">No suggested edits yet.</p>
      ) : (
        suggestions.map((suggestion) => (
          <SuggestionCard
            key={suggestion.id}
            suggestion={suggestion}
            ownerId={ownerId}
            role={snapshot.role}
            disabled={disabled}
            canChange={session.canChange}
            onReject={() => reject(suggestion)}
            onAccept={() => prepareAccept(suggestion)}
          />
        ))
      )}
      <div className="nl-details-section-title">
        COMMENTS <small>{comments.length}</small>
      </div>
      {comments.length === 0 ? (
        <DetailsEmpty
          compact
          icon="SquarePen"
          title="A clear place for feedback"
          text="Comments and suggestions stay attached to their saved source."
        />
      ) : (
        comments.map((comment) => (
          <CommentCard
            key={comment.id}
            comment={comment}
            ownerId={ownerId}
            role={snapshot.role}
            disabled={disabled}
            onResolve={() => resolve(comment.id, !comment.resolved)}
          />
        ))
      )}
    </div>
  );
}
