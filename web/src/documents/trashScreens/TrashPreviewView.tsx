/** A trashed document opened for review: where it returns to, what it holds, and the restore. */
import type { TrashPreview } from '../bundle';
import type { TrashRevision } from './trashReplies';
import { documentTitleOf } from './documentNames';

export interface TrashPreviewViewProps {
  preview: TrashPreview;
  disabled: boolean;
  onBack(): void;
  onRestore(): void;
}

function hasRichFormatting(metadata: unknown): boolean {
  return typeof metadata === 'object' && metadata !== null && (metadata as { rich?: unknown }).rich != null;
}

export function TrashPreviewView({ preview, disabled, onBack, onRestore }: TrashPreviewViewProps) {
  const revision = preview.revision as TrashRevision;
  const destination = preview.destinationPath ?? preview.document.path;
  return (
    <section className="nl-details-confirm" aria-label={documentTitleOf(preview.document.path)}>
      <span className="nl-details-eyebrow">REVIEW BEFORE RESTORING</span>
      <h3>{documentTitleOf(preview.document.path)}</h3>
      <p>
        {'Restore to ' +
          destination +
          '. This creates a new private version. Existing pages and newer local drafts are never overwritten.'}
      </p>
      {hasRichFormatting(revision.metadata) && (
        <p className="nl-details-subtle">Rich formatting and document structure are included.</p>
      )}
      <pre className="nl-details-source-preview">{revision.content ?? ''}</pre>
      {revision.assetsStale === true && (
        <p className="nl-details-warning">
          This revision retains earlier attachment snapshots. Some later attachment references need review.
        </p>
      )}
      <div className="nl-details-row-actions">
        <button type="button" disabled={disabled} onClick={onBack}>
          Back
        </button>
        <button type="button" className="nl-details-primary" disabled={disabled} onClick={onRestore}>
          Restore document
        </button>
      </div>
    </section>
  );
}
