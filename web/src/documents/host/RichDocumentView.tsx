/**
 * A journalled page in the rich editor, with the attention bar over it: drafts go to the page's
 * queue, the record's private images are loaded, and a conflict or recovery offers its ways out.
 * Every asynchronous step drops its result once the host stopped showing the page.
 */
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { errorText } from '../../ipc/errorText';
import type { RichSession } from '../../rich';
import { useStore } from '../../state/store';
import { useFormDialog } from '../../workspace/FormDialog';
import type { DocumentBundle, DocumentScope } from '../bundle';
import { RichEditorHost, type AcknowledgedRevision, type RichConflictReport } from '../editor/RichEditorHost';
import { bundleContent, bundleMetadata, currentDocumentScope, syncNativeBundle } from '../richDrafts';
import { attentionFor } from './attention';
import { AttentionBar } from './AttentionBar';
import { requestDocumentTrash } from './documentEvents';
import {
  TEXT_REVIEW_PRESERVED,
  TEXT_USE_CLOUD_CONFIRM,
  TEXT_USE_CLOUD_DESCRIPTION,
  TEXT_USE_CLOUD_TITLE,
} from './hostTexts';
import { recoverCloudVersion, saveRecoveryBundle } from './recoveryActions';
import { usePrivateImages } from './usePrivateImages';
import { useRichEditorLinks, type DraftTrack } from './useRichEditorLinks';

/** What the editor reported that needs review: its recovery session or a conflicting revision. */
export type RecoveryData = RichSession | RichConflictReport;

export interface RichDocumentViewProps {
  scope: DocumentScope;
  record: DocumentBundle;
  busy: boolean;
  error: string;
  toolbarContainer: HTMLElement | null;
  onRecord(record: DocumentBundle): void;
  onError(text: string): void;
}

const NO_IDS: readonly string[] = [];

/** Whether the editor may change the page: in editing mode, no operation running, a clean or pending record. */
export function richReadOnly(storeReadOnly: boolean, busy: boolean, record: DocumentBundle): boolean {
  return storeReadOnly || busy || (record.status !== 'clean' && record.status !== 'pending');
}

function acknowledgedRevisionOf(record: DocumentBundle): AcknowledgedRevision | null {
  const revision = record.revision;
  if (!revision || !(record.acknowledgedRevisionIds ?? []).includes(revision.id)) return null;
  return { id: revision.id, markdown: revision.content, companion: revision.metadata?.rich ?? null };
}

/**
 * Memoised: the workspace renders again whenever the open page's record changes, which a rich page
 * does twice per keystroke (its text, then its save); none of that reaches this view's properties.
 */
export const RichDocumentView = memo(function RichDocumentView({
  scope,
  record,
  busy,
  error,
  toolbarContainer,
  onRecord,
  onError,
}: RichDocumentViewProps) {
  const storeReadOnly = useStore((s) => s.readOnlyMode);
  const [recovery, setRecovery] = useState<RecoveryData | null>(null);
  /** Raised by a cloud recovery: the editor is opened afresh on the cloud version. */
  const [editorMount, setEditorMount] = useState(0);
  const mounted = useRef(true);
  const recordRef = useRef(record);
  recordRef.current = record;
  const drafts = useRef<DraftTrack>({ count: 0, latest: null });
  const { ask, dialog } = useFormDialog(JSON.stringify([scope.vaultPath, scope.path]));

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const stillCurrent = useCallback(() => mounted.current && currentDocumentScope(scope), [scope]);

  const { onDraft, onReady } = useRichEditorLinks({
    scope,
    record: recordRef,
    drafts,
    stillCurrent,
    onRecord,
    onError,
  });
  const resolveAsset = usePrivateImages(scope, record, stillCurrent, onError);

  const syncNow = () => {
    syncNativeBundle(scope).then(
      (next) => {
        if (next && stillCurrent()) onRecord(next);
      },
      (failure: unknown) => {
        if (stillCurrent()) onError(errorText(failure));
      },
    );
  };

  const saveBundle = () => {
    saveRecoveryBundle(recordRef.current, recovery).catch((failure: unknown) => {
      if (stillCurrent()) onError(errorText(failure));
    });
  };

  const takeCloudVersion = async () => {
    const confirmed = await ask({
      title: TEXT_USE_CLOUD_TITLE,
      description: TEXT_USE_CLOUD_DESCRIPTION,
      confirm: TEXT_USE_CLOUD_CONFIRM,
      fields: [],
    });
    if (!confirmed || !stillCurrent()) return;
    try {
      const next = await recoverCloudVersion(scope, recordRef.current, stillCurrent);
      if (!next || !stillCurrent()) return;
      // The journal wrote the cloud text onto the page: the open page takes it as saved text.
      useStore.getState().replaceFileContent(scope.path, bundleContent(next));
      drafts.current.count++;
      // The editor still holds the archived local edits, unsaved in its eyes; opened anew it
      // shows the cloud version, and later typing builds on that instead of staging them again.
      setEditorMount((n) => n + 1);
      onRecord(next);
      setRecovery(null);
      onError('');
    } catch (failure) {
      if (stillCurrent()) onError(errorText(failure));
    }
  };

  const keepRecovery = useCallback((data: RecoveryData) => {
    if (mounted.current) setRecovery(data);
  }, []);

  const attention = attentionFor(record, busy, recovery !== null);
  const recoveryText = useMemo(() => (recovery ? JSON.stringify(recovery, null, 2) : ''), [recovery]);
  const acknowledgedRevision = useMemo(() => acknowledgedRevisionOf(record), [record]);
  const metadata = bundleMetadata(record);

  return (
    <div className="native-document-editor">
      {attention && (
        <AttentionBar
          attention={attention}
          busy={busy}
          onSyncNow={syncNow}
          onSaveBundle={saveBundle}
          onUseCloud={() => void takeCloudVersion()}
          onOpenTrash={requestDocumentTrash}
        />
      )}
      {error !== '' && (
        <p className="nl-rich-error" role="alert">
          {error}
        </p>
      )}
      {recovery && (
        <details>
          <summary>{TEXT_REVIEW_PRESERVED}</summary>
          <pre style={{ maxHeight: 180, overflow: 'auto' }}>{recoveryText}</pre>
        </details>
      )}
      <RichEditorHost
        key={editorMount}
        toolbarContainer={toolbarContainer}
        preferenceKey={JSON.stringify([scope.vaultPath, scope.actorId])}
        commandPath={scope.path}
        documentId={record.documentId}
        revisionId={record.revision?.id ?? null}
        acknowledgedRevisionIds={record.acknowledgedRevisionIds ?? NO_IDS}
        acknowledgedRevision={acknowledgedRevision}
        markdown={bundleContent(record)}
        companion={metadata?.rich ?? null}
        resolveAsset={resolveAsset}
        readOnly={richReadOnly(storeReadOnly, busy, record)}
        onDraft={onDraft}
        onReady={onReady}
        onRecovery={keepRecovery}
        onConflict={keepRecovery}
      />
      {dialog}
    </div>
  );
});
