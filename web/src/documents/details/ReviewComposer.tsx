/**
 * The review composer: a comment or a suggested edit, anchored to a passage picked in a read-only
 * copy of the current content. The passage remembers the content it was picked in, so a post on a
 * revision that changed meanwhile is refused instead of landing on other words.
 */
import type { SyntheticEvent } from 'react';

import { SynapseIcon } from '../../ui/icons';
import { BUSY } from './detailsTexts';
import type { DocumentSnapshot } from './documentRecords';
import type { ComposerDraft, DetailsSession } from './useDetailsSession';

export function ReviewComposer({
  session,
  snapshot,
}: {
  session: DetailsSession;
  snapshot: DocumentSnapshot;
}) {
  const { mode, text, passage, picking } = session.composer;
  const change = (update: Partial<ComposerDraft>) => session.setComposer((d) => ({ ...d, ...update }));
  const disabled = session.busy !== null;
  const revision = snapshot.revision;

  const pick = (event: SyntheticEvent<HTMLTextAreaElement>) => {
    const field = event.currentTarget;
    const from = Math.min(field.selectionStart, field.selectionEnd);
    const to = Math.max(field.selectionStart, field.selectionEnd);
    change({ passage: { contentHash: revision.contentHash, from, to, quote: field.value.slice(from, to) } });
  };

  const post = () => {
    const sent = mode === 'comment' ? text.trim() : text;
    void session.run(BUSY.postingReview, async ({ client, stillHere, reloadShown }) => {
      if (mode === 'comment') await client.comment(sent, passage);
      else await client.suggest(sent, passage);
      stillHere();
      await reloadShown();
      change({ text: '', passage: null, picking: false });
      session.notify(mode === 'comment' ? 'Comment added.' : 'Suggestion added for review.');
    });
  };

  const ready = mode === 'comment' ? text.trim() !== '' : passage !== null;
  const hint =
    mode === 'suggestion'
      ? 'The original changes only after an editor accepts.'
      : passage
        ? 'Anchored to the selected passage'
        : 'Comment on the document';

  return (
    <div className="nl-details-composer">
      <div className="nl-details-composer-tabs">
        <button
          type="button"
          aria-pressed={mode === 'comment'}
          disabled={disabled}
          onClick={() => change({ mode: 'comment' })}
        >
          Comment
        </button>
        <button
          type="button"
          aria-pressed={mode === 'suggestion'}
          disabled={disabled}
          onClick={() => change({ mode: 'suggestion' })}
        >
          Suggest edit
        </button>
        <button
          type="button"
          className="nl-details-select-text"
          aria-pressed={picking}
          disabled={disabled}
          onClick={() => change({ picking: !picking })}
        >
          {passage ? 'Change passage' : 'Select passage'}
        </button>
      </div>
      {picking && (
        <label className="nl-details-source-picker">
          <span>Select a passage or place the cursor for an insertion</span>
          <textarea readOnly value={revision.content} onSelect={pick} onMouseUp={pick} onKeyUp={pick} />
        </label>
      )}
      {passage && (
        <blockquote className="nl-details-anchor">
          {passage.quote || 'Insert at selected position'}
          <button
            type="button"
            aria-label="Clear passage selection"
            disabled={disabled}
            onClick={() => change({ passage: null })}
          >
            <SynapseIcon name="X" size={12} />
          </button>
        </blockquote>
      )}
      <textarea
        aria-label={mode === 'comment' ? 'Comment' : 'Suggested replacement'}
        placeholder={
          mode === 'comment' ? 'Ask a question or leave a note…' : 'Write the suggested replacement…'
        }
        value={text}
        disabled={disabled}
        onChange={(event) => change({ text: event.target.value })}
      />
      <div className="nl-details-composer-footer">
        <span>{hint}</span>
        <button type="button" className="nl-details-primary" disabled={disabled || !ready} onClick={post}>
          {mode === 'comment' ? 'Add comment' : 'Suggest edit'}
        </button>
      </div>
    </div>
  );
}
