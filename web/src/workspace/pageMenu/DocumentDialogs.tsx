/**
 * The document dialogs the page file menu hosts for the open vault and page: the cloud Trash and
 * its local operation recovery. Their transport speaks for the account that owns the vault, and
 * the menu supplies the local checks before and after each restore.
 */
import { useMemo } from 'react';

import { restoreServerNativeTrash } from '../../documents/richDrafts';
import { TrashDialog } from '../../documents/trashScreens/TrashDialog';
import type { VaultPath } from '../../ipc/paths';
import { createDocumentsTransport } from './documentsTransport';
import type { useMenuDialogs } from './menuDialogs';
import { scopeIsCurrent, type MenuScope } from './menuScope';
import { afterCloudRestore, beforeCloudRestore, type TrashHost } from './restoreHosting';

export interface DocumentDialogsProps {
  scope: MenuScope & { vaultPath: VaultPath };
  dialogs: ReturnType<typeof useMenuDialogs>;
}

export function DocumentDialogs({ scope, dialogs }: DocumentDialogsProps) {
  const { vaultPath, pagePath } = scope;
  const transport = useMemo(() => createDocumentsTransport({ vaultPath, pagePath }), [vaultPath, pagePath]);
  const { state, guards, trashOwner, closeTrash, showLocalRecovery } = dialogs;
  const scopeKey = JSON.stringify([vaultPath, pagePath]);
  const isCurrent = () => scopeIsCurrent({ vaultPath, pagePath });
  const trashHost: TrashHost = { vaultPath, trashOwner, guards, closeTrash };
  const owner = state.trashOwner;

  return (
    <>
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
    </>
  );
}
