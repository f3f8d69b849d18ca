/**
 * The Trash dialog: the account's trashed cloud documents page by page, a review of one, and its
 * restore into the vault through the journal. The page file menu supplies the local checks around
 * a restore and decides whether the restored page opens; the dialog only ever restores what the
 * user reviewed. One action runs at a time, and the dialog stays put while it does.
 */
import type { RestoredTrashDocument, TrashPreview, TrashRestoreInput } from '../bundle';
import type { DialogOutcome, DocumentTransport } from '../documentTransport';
import { RecoveryDialogFrame } from './RecoveryDialogFrame';
import type { RestoreGuard, TrashReceipt } from './trashClient';
import { TrashList } from './TrashList';
import { TrashPreviewView } from './TrashPreviewView';
import { useTrashSession } from './useTrashSession';

export type { TrashReceipt } from './trashClient';

export interface TrashDialogProps {
  open: boolean;
  scopeKey: string;
  ownerId: string;
  transport: DocumentTransport;
  isCurrent(): boolean;
  beforeRestore?: (preview: TrashPreview) => Promise<RestoreGuard>;
  restore(input: TrashRestoreInput, preview: TrashPreview): Promise<RestoredTrashDocument>;
  onRestored(receipt: TrashReceipt): Promise<DialogOutcome>;
  onClose(): void;
  /** The "Local operation recovery…" button. */
  onShowLocalRecovery(): void;
}

const TITLE = 'A place to recover your work';

export function TrashDialog(props: TrashDialogProps) {
  if (!props.open) return null;
  // A new scope is a new Trash: nothing listed or reviewed under the old one carries over.
  return <OpenTrashDialog key={JSON.stringify([props.scopeKey, props.ownerId])} {...props} />;
}

function OpenTrashDialog(props: TrashDialogProps) {
  const session = useTrashSession(props);
  const { preview, busy, loading } = session;
  const disabled = busy !== null || loading;

  const close = () => {
    if (busy === null) props.onClose();
  };
  const escape = () => {
    if (busy !== null) return;
    if (preview) session.leavePreview();
    else props.onClose();
  };

  return (
    <RecoveryDialogFrame
      label={TITLE}
      onEscape={escape}
      onBackdrop={close}
      view={preview ? 'preview' : 'list'}
    >
      <header className="nl-details-header">
        <div>
          <span className="nl-details-eyebrow">PRIVATE TRASH</span>
          <h2>{TITLE}</h2>
          <p>Restore a document with its saved formatting and attachments.</p>
        </div>
        <button
          type="button"
          className="nl-details-icon"
          aria-label="Close Trash"
          disabled={busy !== null}
          onClick={close}
        >
          ×
        </button>
      </header>
      <nav className="nl-details-tabs">
        {preview ? (
          <button type="button" disabled={disabled} onClick={session.leavePreview}>
            All documents
          </button>
        ) : (
          <span className="nl-details-eyebrow">ONLY YOUR TRASHED DOCUMENTS</span>
        )}
        <button type="button" className="nl-details-refresh" disabled={disabled} onClick={session.refresh}>
          Refresh Trash
        </button>
      </nav>
      {session.error !== null && (
        <p className="nl-details-alert is-error" role="alert">
          {session.error}
        </p>
      )}
      {session.notice !== null && (
        <p className="nl-details-alert" role="status">
          {session.notice}
        </p>
      )}
      <div className="nl-details-body">
        {loading ? (
          <div className="nl-details-empty">
            <h3>Opening your Trash</h3>
          </div>
        ) : preview ? (
          <TrashPreviewView
            preview={preview}
            disabled={disabled}
            onBack={session.leavePreview}
            onRestore={session.restore}
          />
        ) : (
          session.entries && (
            <TrashList
              entries={session.entries}
              hasOlder={session.nextCursor !== null}
              disabled={disabled}
              canRestore={session.canRestore}
              onReview={session.openPreview}
              onLoadOlder={session.loadOlder}
            />
          )
        )}
      </div>
      <footer className="nl-details-footer">
        <span role="status">{busy ?? ''}</span>
        <button type="button" disabled={busy !== null} onClick={props.onShowLocalRecovery}>
          Local operation recovery…
        </button>
      </footer>
    </RecoveryDialogFrame>
  );
}
