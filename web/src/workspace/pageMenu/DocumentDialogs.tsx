/**
 * The document dialogs the page file menu hosts for the open vault and page: the cloud document's
 * details (history, sharing, review), the cloud Trash and its local operation recovery. Their
 * transport speaks for the account that owns the vault, and the menu supplies the saved source
 * before a change and the local checks before and after each restore or adoption.
 */
import { useMemo } from 'react';

import { DocumentDetailsDialog } from '../../documents/details/DocumentDetailsDialog';
import { restoreServerNativeTrash } from '../../documents/richDrafts';
import { LocalRecoveryDialog } from '../../documents/trashScreens/LocalRecoveryDialog';
import { TrashDialog } from '../../documents/trashScreens/TrashDialog';
import { errorText } from '../../ipc/errorText';
import type { VaultPath } from '../../ipc/paths';
import { ACCOUNT_URL } from '../../settings/links';
import { useStore } from '../../state/store';
import { showToast } from '../../ui/toast';
import { createDocumentsTransport } from './documentsTransport';
import type { useMenuDialogs } from './menuDialogs';
import { scopeIsCurrent, type MenuScope } from './menuScope';
import {
  afterCloudRestore,
  afterDocumentChange,
  afterLocalRestore,
  beforeCloudRestore,
  type TrashHost,
} from './restoreHosting';
import { loadSavedSource } from './savedSource';

export interface DocumentDialogsProps {
  scope: MenuScope & { vaultPath: VaultPath };
  title: string;
  dialogs: ReturnType<typeof useMenuDialogs>;
}

/** The document's private page on the service website. */
export function privateDocumentLink(documentId: string): string {
  return `${ACCOUNT_URL}/documents/${encodeURIComponent(documentId)}`;
}

export function DocumentDialogs({ scope, title, dialogs }: DocumentDialogsProps) {
  const { vaultPath, pagePath } = scope;
  const transport = useMemo(() => createDocumentsTransport({ vaultPath, pagePath }), [vaultPath, pagePath]);
  const { state, guards, trashOwner, closeDetails, closeTrash, showLocalRecovery, closeLocalRecovery } =
    dialogs;
  const scopeKey = JSON.stringify([vaultPath, pagePath]);
  const isCurrent = () => scopeIsCurrent({ vaultPath, pagePath });
  const trashHost: TrashHost = { vaultPath, trashOwner, guards, closeTrash };
  const owner = state.trashOwner;
  const details = state.details;

  return (
    <>
      {details !== null && pagePath !== null && (
        <DocumentDetailsDialog
          open
          section={details.section}
          scopeKey={scopeKey}
          ownerId={details.ownerId}
          path={pagePath}
          title={title}
          transport={transport}
          beforeMutation={() => loadSavedSource({ vaultPath, pagePath })}
          onDocumentChanged={(change) => afterDocumentChange({ vaultPath, pagePath }, change)}
          onClose={closeDetails}
          privateLink={privateDocumentLink}
        />
      )}
      {owner !== null && (
        <TrashDialog
          open={!state.localRecoveryShown}
          scopeKey={scopeKey}
          ownerId={owner}
          transport={transport}
          isCurrent={() => isCurrent() && trashOwner() === owner}
          beforeRestore={(preview) => beforeCloudRestore(trashHost, preview)}
          restore={(input, preview) => restoreServerNativeTrash(vaultPath, owner, input, preview)}
          onRestored={(receipt) => afterCloudRestore(trashHost, receipt)}
          onClose={closeTrash}
          onShowLocalRecovery={showLocalRecovery}
        />
      )}
      {owner !== null && (
        <LocalRecoveryDialog
          open={state.localRecoveryShown}
          vaultPath={vaultPath}
          actor={owner}
          isVaultCurrent={() => useStore.getState().vaultPath === vaultPath}
          onRestored={(restored) =>
            void afterLocalRestore(trashHost, restored).catch((failure: unknown) =>
              showToast(errorText(failure), 'error'),
            )
          }
          onClose={closeLocalRecovery}
        />
      )}
    </>
  );
}
