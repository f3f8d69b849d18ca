/**
 * The local recovery dialog: the rich documents this vault's journal keeps in its Trash, or holds
 * in a pending operation or a conflict, each with its way back (restore, retry the pending
 * synchronisation, or save the whole record to a file). The page file menu opens the restored page.
 */
import type { DocumentBundle } from '../bundle';
import { fileNameOf } from './documentNames';
import { RecoveryDialogFrame } from './RecoveryDialogFrame';
import { RecoveryRecordCard } from './RecoveryRecordCard';
import { useLocalRecovery } from './useLocalRecovery';

export interface LocalRecoveryDialogProps {
  open: boolean;
  vaultPath: string;
  actor: string;
  isVaultCurrent(): boolean;
  /** The restored record, for the page file menu to open as a rich page. */
  onRestored(result: DocumentBundle): void;
  onClose(): void;
}

const TITLE = 'Local document recovery';

export function LocalRecoveryDialog(props: LocalRecoveryDialogProps) {
  if (!props.open) return null;
  return <OpenLocalRecovery key={JSON.stringify([props.vaultPath, props.actor])} {...props} />;
}

function OpenLocalRecovery(props: LocalRecoveryDialogProps) {
  const recovery = useLocalRecovery(props);
  const { records, confirming, busy } = recovery;

  const close = () => {
    if (!busy) props.onClose();
  };
  const escape = () => {
    if (busy) return;
    if (confirming) recovery.back();
    else props.onClose();
  };

  return (
    <RecoveryDialogFrame
      label={TITLE}
      onEscape={escape}
      onBackdrop={close}
      view={confirming ? 'confirm' : 'list'}
    >
      <header className="nl-details-header">
        <div>
          <span className="nl-details-eyebrow">PRIVATE RECOVERY</span>
          <h2>{TITLE}</h2>
          <p>Review pending operations and preserved full document bundles.</p>
        </div>
        <button
          type="button"
          className="nl-details-icon"
          aria-label="Close local document recovery"
          disabled={busy}
          onClick={close}
        >
          ×
        </button>
      </header>
      {recovery.error !== null && (
        <p className="nl-details-alert is-error" role="alert">
          {recovery.error}
        </p>
      )}
      <div className="nl-details-body">
        {confirming ? (
          <section className="nl-details-confirm">
            <span className="nl-details-eyebrow">REVIEW BEFORE RESTORING</span>
            <h3>{'Restore ' + fileNameOf(confirming.path) + '?'}</h3>
            <p>
              {'The document and its rich formatting return to ' +
                confirming.path +
                '. Existing local or cloud pages are never overwritten. Earlier versions and recovery archives remain private.'}
            </p>
            <div className="nl-details-row-actions">
              <button type="button" disabled={busy} onClick={recovery.back}>
                Back
              </button>
              <button
                type="button"
                className="nl-details-primary"
                disabled={busy}
                onClick={() => recovery.restore(confirming)}
              >
                Restore document
              </button>
            </div>
          </section>
        ) : records === null || records.length === 0 ? (
          <div className="nl-details-empty">
            {records === null ? (
              recovery.error === null && <h3>Opening Trash…</h3>
            ) : (
              <>
                <h3>No rich documents in Trash</h3>
                <p>
                  Rich documents moved to Trash on this Mac will appear here. Plain Markdown files use the
                  vault’s .trash folder.
                </p>
              </>
            )}
          </div>
        ) : (
          <div className="nl-details-confirm">
            {records.map((record) => (
              <RecoveryRecordCard
                key={record.documentId}
                record={record}
                disabled={busy}
                onRestore={recovery.confirm}
                onRetry={recovery.retrySynchronization}
                onSave={recovery.saveBundle}
              />
            ))}
          </div>
        )}
      </div>
    </RecoveryDialogFrame>
  );
}
