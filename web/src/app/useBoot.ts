/**
 * The frame's boot routine and the phase it leads to: it runs once on mount and again after every
 * "Try again", and a result that comes after a newer run started is dropped. The signed-in user
 * lives here too, since a rejected session at boot clears it.
 */
import { useEffect, useState } from 'react';

import { isSyncConnected, resumeSync } from '../ipc/account';
import { errorText } from '../ipc/errorText';
import type { ConnectedUser } from '../state/types';
import { showToast } from '../ui/toast';
import { runBoot, SIGNED_OUT_REVOKED_TEXT, type BootPhase } from './boot';
import { takeLastVaultPath } from './earlyLastVault';
import { loadWorkspaceScreens } from './screens';
import { openVaultInShell } from './vaultSession';

export function useBoot() {
  const [phase, setPhase] = useState<BootPhase>('bootstrapping');
  const [retry, setRetry] = useState(0);
  const [bootError, setBootError] = useState<string | null>(null);
  const [user, setUser] = useState<ConnectedUser | null>(null);

  useEffect(() => {
    let current = true;
    runBoot(
      {
        readLastVaultPath: takeLastVaultPath,
        isSyncConnected,
        resumeSync,
        openVault: (path) => {
          // The workspace's chunks load while the vault opens.
          loadWorkspaceScreens().catch(() => {});
          return openVaultInShell(path);
        },
      },
      () => current,
    ).then(
      (outcome) => {
        if (!current || outcome.kind === 'cancelled') return;
        if (outcome.sessionRejected) {
          setUser(null);
          showToast(SIGNED_OUT_REVOKED_TEXT, 'warning');
        }
        setPhase(outcome.phase);
      },
      (error: unknown) => {
        if (!current) return;
        setBootError(errorText(error));
        setPhase('bootstrap-error');
      },
    );
    return () => {
      current = false;
    };
  }, [retry]);

  const tryAgain = () => {
    setBootError(null);
    setPhase('bootstrapping');
    setRetry((n) => n + 1);
  };

  return { phase, setPhase, bootError, user, setUser, tryAgain };
}
