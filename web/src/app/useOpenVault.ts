/**
 * The open vault as the frame keeps it: the loads that follow every change of vault, background
 * sync while its workspace is shown (a lost sign-in leads back to the sign-in screen), and the
 * ways to open one: a known folder, or one the person picks.
 */
import { useCallback, useEffect } from 'react';

import { loadGraphData } from '../graph/graphData';
import { isSyncConnected, runSyncNow } from '../ipc/account';
import { listen } from '../ipc/client';
import { errorText } from '../ipc/errorText';
import type { VaultPath } from '../ipc/paths';
import { useStore } from '../state/store';
import type { ConnectedUser } from '../state/types';
import { showToast } from '../ui/toast';
import { startBackgroundSync } from './backgroundSync';
import { SIGNED_OUT_REVOKED_TEXT, type BootPhase } from './boot';
import { pickFolder } from './folderPicker';
import { loadWorkspaceScreens } from './screens';
import { loadVaultSideData, openVaultInShell, refreshVault, vaultFolderName } from './vaultSession';

export interface OpenVaultOptions {
  phase: BootPhase;
  /** State setters: the same functions for the frame's whole life. */
  setPhase(phase: BootPhase): void;
  setUser(user: ConnectedUser | null): void;
}

export function useOpenVault({ phase, setPhase, setUser }: OpenVaultOptions) {
  const vaultPath = useStore((s) => s.vaultPath);

  // The loads that follow every change of the open vault.
  useEffect(() => {
    if (vaultPath) loadVaultSideData(vaultPath);
  }, [vaultPath]);

  const ready = phase === 'ready' && !!vaultPath;

  // Background sync while the workspace of a vault is shown.
  useEffect(() => {
    if (!ready || !vaultPath) return;
    return startBackgroundSync({
      isSyncConnected,
      runSyncNow,
      refresh: () => refreshVault(vaultPath),
      prewarmGraph: () => loadGraphData(vaultPath),
      onSignInLost: () => {
        setUser(null);
        setPhase('signing-in');
        showToast(SIGNED_OUT_REVOKED_TEXT, 'warning');
      },
      listenBackend: (event, handler) => listen(event, () => handler()),
      target: window,
    });
  }, [ready, vaultPath, setPhase, setUser]);

  const openVaultAt = useCallback(
    async (path: VaultPath, allowWelcomePage = false) => {
      // The workspace's chunks load while the vault opens.
      loadWorkspaceScreens().catch(() => {});
      await openVaultInShell(path, allowWelcomePage);
      setPhase('ready');
    },
    [setPhase],
  );

  const chooseVault = useCallback(async () => {
    let chosen: VaultPath | null;
    try {
      chosen = await pickFolder();
    } catch (error) {
      showToast(errorText(error), 'error');
      return;
    }
    if (!chosen || chosen === useStore.getState().vaultPath) return;
    try {
      await openVaultAt(chosen);
      showToast(`Switched vault to ${vaultFolderName(chosen)}`, 'success');
    } catch (error) {
      showToast(`Failed to open vault: ${errorText(error)}`, 'error');
    }
  }, [openVaultAt]);

  return { vaultPath, openVaultAt, chooseVault };
}
