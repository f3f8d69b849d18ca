/**
 * The History tab: the saved versions, newest first, and the chosen one beside the current
 * version. Restoring only plans the change here; the confirmation sends it.
 */
import { SynapseIcon } from '../../ui/icons';
import { formatServiceDate } from './detailsDates';
import { DetailsEmpty } from './DetailsEmpty';
import { BUSY, TEXT_OPEN_IN_EDITOR_FIRST } from './detailsTexts';
import { canEdit, type DocumentSnapshot, type VersionEntry } from './documentRecords';
import type { DetailsSession } from './useDetailsSession';
import { VersionComparison } from './VersionComparison';
import { versionReasonLabel } from './versionReasons';

/** The service answers versions in pages of this many; a full page may have older ones behind it. */
const VERSION_PAGE = 100;

export function HistoryTab({ session, snapshot }: { session: DetailsSession; snapshot: DocumentSnapshot }) {
  if (!canEdit(snapshot.role))
    return (
      <DetailsEmpty
        icon="RotateCcw"
        title="Current version only"
        text="Your role can read the current document. Earlier drafts and their attachments are available to the owner and editors."
      />
    );
  const versions = session.records.versions ?? [];
  const disabled = session.busy !== null;
  const last = versions[versions.length - 1];

  const choose = (entry: VersionEntry) =>
    void session.run(BUSY.loadingVersion, async ({ client, stillHere }) => {
      const revision = await client.revision(entry.id);
      stillHere();
      session.setSelection({ entry, revision });
    });

  const loadOlder = (before: number) =>
    void session.run(BUSY.loadingOlder, async ({ client, stillHere }) => {
      const older = await client.history(before);
      stillHere();
      session.setRecords((r) => ({ ...r, versions: [...(r.versions ?? []), ...older] }));
    });

  return (
    <div className="nl-details-history">
      <aside aria-label="Saved versions">
        <div className="nl-details-section-title">
          SAVED VERSIONS <small>{versions.length}</small>
        </div>
        {versions.map((entry) => (
          <button
            key={entry.id}
            type="button"
            className={session.selection?.entry.id === entry.id ? 'is-selected' : undefined}
            aria-pressed={session.selection?.entry.id === entry.id}
            disabled={disabled}
            onClick={() => choose(entry)}
          >
            <span className="nl-details-version-number">{entry.number}</span>
            <span>
              <strong>{versionReasonLabel(entry.reason)}</strong>
              <small>{formatServiceDate(entry.created_at)}</small>
            </span>
            {entry.id === snapshot.revision.id && <span className="nl-details-current">Current</span>}
            <SynapseIcon name="ArrowRight" size={14} />
          </button>
        ))}
        {last && versions.length % VERSION_PAGE === 0 && (
          <button type="button" disabled={disabled} onClick={() => loadOlder(last.number)}>
            Load older versions
          </button>
        )}
      </aside>
      <div className="nl-details-version-preview">
        <VersionPreview session={session} snapshot={snapshot} />
      </div>
    </div>
  );
}

function VersionPreview({ session, snapshot }: { session: DetailsSession; snapshot: DocumentSnapshot }) {
  const selection = session.selection;
  if (!selection)
    return (
      <DetailsEmpty
        icon="RotateCcw"
        title="Every saved chapter, kept"
        text="Select a version to compare it with the current document. Restoring adds a new version."
      />
    );
  const { entry, revision } = selection;
  const isCurrent = revision.id === snapshot.revision.id;
  const restorable = session.canChange && !snapshot.document.trashedAt;

  const prepareRestore = () =>
    void session.run(BUSY.preparingRestore, async ({ client, stillHere }) => {
      const plan = await client.prepareRestore(revision.id);
      stillHere();
      session.setConfirmation({ kind: 'restore', plan });
    });

  return (
    <>
      <div className="nl-details-preview-heading">
        <div>
          <h3>Version {revision.number}</h3>
          <p>
            {formatServiceDate(entry.created_at ?? revision.createdAt)} · {versionReasonLabel(entry.reason)}
          </p>
        </div>
        {snapshot.role === 'owner' && !isCurrent && (
          <button
            type="button"
            className="nl-details-primary"
            disabled={!restorable || session.busy !== null}
            title={restorable ? undefined : TEXT_OPEN_IN_EDITOR_FIRST}
            onClick={prepareRestore}
          >
            <SynapseIcon name="RotateCcw" size={13} />
            Restore
          </button>
        )}
      </div>
      {revision.assetsStale && (
        <p className="nl-details-warning">
          Attachment references changed in another client. This version retains its earlier approved
          snapshots.
        </p>
      )}
      {isCurrent ? (
        <>
          <p className="nl-details-subtle">This is the current saved version.</p>
          <pre className="nl-details-source-preview">{revision.content}</pre>
        </>
      ) : (
        <>
          <div className="nl-details-legend">
            <span>Selected version</span>
            <span>Current saved version</span>
          </div>
          <VersionComparison first={revision.content} second={snapshot.revision.content} />
        </>
      )}
    </>
  );
}
