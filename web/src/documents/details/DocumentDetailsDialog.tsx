/**
 * The document details dialog of an open page: its saved versions (History), its private grants
 * (Share) and its comments and suggested edits (Review). The page supplies the transport, the
 * saved-source step every change of saved content starts from, and the step that brings a change
 * into the vault.
 */
import { useEffect, useId } from 'react';

import { Modal } from '../../ui/Modal';
import { SynapseIcon, type IconName } from '../../ui/icons';
import type { DialogOutcome, DocumentTransport, SavedSource } from '../documentTransport';
import { ChangeConfirmation } from './ChangeConfirmation';
import { DetailsEmpty } from './DetailsEmpty';
import { BUSY } from './detailsTexts';
import type { DocumentChangeResult } from './documentRecords';
import { documentTitle } from './documentTitle';
import { HistoryTab } from './HistoryTab';
import { ReviewTab } from './ReviewTab';
import { ShareTab } from './ShareTab';
import { useDetailsSession, type DetailsSection, type DetailsSession } from './useDetailsSession';

export type { DetailsSection } from './useDetailsSession';
export type { DocumentChangeResult, DocumentSnapshot } from './documentRecords';

export interface DocumentDetailsDialogProps {
  open: boolean;
  section: DetailsSection;
  /** The JSON text of [vaultPath, page path]. */
  scopeKey: string;
  /** The signed-in account's id. */
  ownerId: string;
  path: string;
  title?: string;
  transport: DocumentTransport;
  /** Saves and syncs the page and answers its saved source; without it nothing saved can change. */
  beforeMutation?: () => Promise<SavedSource>;
  /** Brings a restored version or an accepted suggestion into the open page. */
  onDocumentChanged?: (change: DocumentChangeResult) => Promise<DialogOutcome>;
  onClose(): void;
  /** The private link of a document, or null when there is none. */
  privateLink?: (documentId: string) => string | null;
}

const TABS: { id: DetailsSection; label: string; icon: IconName }[] = [
  { id: 'history', label: 'History', icon: 'RotateCcw' },
  { id: 'share', label: 'Share', icon: 'User' },
  { id: 'review', label: 'Review', icon: 'SquarePen' },
];

export function DocumentDetailsDialog(props: DocumentDetailsDialogProps) {
  const session = useDetailsSession(props);
  const titleId = useId();
  const { confirmation, busy, setConfirmation } = session;

  // Escape steps back from a confirmation before it closes the dialog, wherever the focus is.
  useEffect(() => {
    if (!props.open || !confirmation) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      if (!busy) setConfirmation(null);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [props.open, confirmation, busy, setConfirmation]);

  if (!props.open) return null;
  const snapshot = session.records.snapshot;
  const pending = session.records.annotations?.suggestions.filter((s) => s.status === 'pending').length ?? 0;
  const title = documentTitle(
    props.title,
    snapshot?.revision.content,
    snapshot?.role,
    snapshot?.document.path ?? props.path,
  );

  return (
    <Modal
      portal
      backdropClassName="nl-document-details-backdrop"
      className="nl-document-details"
      labelledBy={titleId}
      tabIndex={-1}
      initialFocus={(dialog) => dialog}
      onClose={() => {
        // A running action finishes first: its result must reach the page it was started for.
        if (!busy) props.onClose();
      }}
    >
      <header className="nl-details-header">
        <div>
          <div className="nl-details-eyebrow">
            <SynapseIcon name="File" size={13} />
            PRIVATE DOCUMENT
          </div>
          <h2 id={titleId}>{title}</h2>
          <p>
            {snapshot ? (
              <>
                <span className="nl-details-role">{snapshot.role}</span>
                <span>Version {snapshot.revision.number}</span>
              </>
            ) : (
              'Loading your saved document…'
            )}
          </p>
        </div>
        <button
          type="button"
          className="nl-details-icon"
          aria-label="Close document details"
          disabled={busy !== null}
          onClick={props.onClose}
        >
          <SynapseIcon name="X" size={19} />
        </button>
      </header>
      <nav className="nl-details-tabs" aria-label="Document details">
        {TABS.map((tab) => (
          <button
            key={tab.id}
            type="button"
            aria-current={session.tab === tab.id ? 'page' : undefined}
            disabled={busy !== null}
            onClick={() => session.chooseTab(tab.id)}
          >
            <SynapseIcon name={tab.icon} size={15} />
            {tab.label}
            {tab.id === 'review' && pending > 0 && <small>{pending}</small>}
          </button>
        ))}
        <button
          type="button"
          className="nl-details-refresh"
          aria-label="Refresh saved document"
          title="Refresh saved document"
          disabled={busy !== null}
          onClick={() => void session.reload(BUSY.refreshing)}
        >
          <SynapseIcon name="RefreshCw" size={15} />
        </button>
      </nav>
      {session.alert && (
        <div
          className={session.alert.error ? 'nl-details-alert is-error' : 'nl-details-alert'}
          role={session.alert.error ? 'alert' : 'status'}
        >
          <span>{session.alert.text}</span>
          {session.alert.error && (
            <button
              type="button"
              disabled={busy !== null}
              onClick={() => void session.reload(BUSY.reloading)}
            >
              Reload saved version
            </button>
          )}
        </div>
      )}
      <div className="nl-details-body" aria-busy={busy !== null}>
        <DetailsBody session={session} props={props} />
      </div>
      <footer className="nl-details-footer">
        <span>
          {busy ? (
            <>
              <SynapseIcon name="Loader2" size={13} className="nl-details-spin" />
              {busy}
            </>
          ) : (
            <>
              <SynapseIcon name="Cloud" size={13} />
              Private access · saved versions
            </>
          )}
        </span>
        <button type="button" disabled={busy !== null} onClick={props.onClose}>
          Done
        </button>
      </footer>
    </Modal>
  );
}

function DetailsBody({ session, props }: { session: DetailsSession; props: DocumentDetailsDialogProps }) {
  const snapshot = session.records.snapshot;
  if (session.busy === BUSY.loading)
    return (
      <DetailsEmpty spinning title="Opening document details" text="Your editor stays where you left it." />
    );
  if (!snapshot)
    return (
      <DetailsEmpty
        icon="AlertCircle"
        title="Document unavailable"
        text="Check your connection and document access, then reload."
      />
    );
  const confirmation = session.confirmation;
  if (confirmation)
    return (
      <ChangeConfirmation
        confirmation={confirmation}
        disabled={session.busy !== null}
        onBack={() => session.setConfirmation(null)}
        onConfirm={() =>
          void session.run(BUSY.savingVersion, async (action) => {
            const change =
              confirmation.kind === 'restore'
                ? await action.client.restore(confirmation.plan)
                : await action.client.accept(confirmation.suggestion, confirmation.plan);
            await session.adoptChange(action, change);
          })
        }
      />
    );
  if (session.tab === 'history') return <HistoryTab session={session} snapshot={snapshot} />;
  if (session.tab === 'share')
    return (
      <ShareTab
        session={session}
        snapshot={snapshot}
        privateLink={props.privateLink?.(snapshot.document.id) ?? null}
      />
    );
  return <ReviewTab session={session} snapshot={snapshot} ownerId={props.ownerId} />;
}
