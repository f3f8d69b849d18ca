/**
 * The review before a change of saved content: what the page's saved source becomes, compared
 * line by line, with a way back. Nothing is sent until the user confirms here.
 */
import { useEffect, useRef } from 'react';

import { SynapseIcon } from '../../ui/icons';
import { VersionComparison } from './VersionComparison';
import type { Confirmation } from './useDetailsSession';

export function ChangeConfirmation({
  confirmation,
  disabled,
  onBack,
  onConfirm,
}: {
  confirmation: Confirmation;
  disabled: boolean;
  onBack(): void;
  onConfirm(): void;
}) {
  const back = useRef<HTMLButtonElement>(null);
  // The button that asked for this review is gone; the focus stays in the dialog here.
  useEffect(() => back.current?.focus(), []);
  const restoring = confirmation.kind === 'restore';
  return (
    <section className="nl-details-confirm" aria-labelledby="nl-details-confirm-title">
      <div className="nl-details-eyebrow">
        <SynapseIcon name="Eye" size={13} />
        REVIEW BEFORE APPLYING
      </div>
      <h3 id="nl-details-confirm-title">
        {restoring ? `Restore version ${confirmation.plan.revision.number}?` : 'Accept this suggested edit?'}
      </h3>
      <p>This creates a new saved version. Your earlier versions remain in History.</p>
      <VersionComparison
        first={confirmation.plan.source.content}
        second={confirmation.plan.revision.content}
      />
      <div className="nl-details-row-actions">
        <button type="button" ref={back} disabled={disabled} onClick={onBack}>
          Back
        </button>
        <button type="button" className="nl-details-primary" disabled={disabled} onClick={onConfirm}>
          {restoring ? 'Restore as new version' : 'Accept and save'}
        </button>
      </div>
    </section>
  );
}
