/**
 * The local recovery dialog's state and actions: the vault's journal records in the local Trash,
 * pending or in conflict, and the restore, retry and save that each may offer. Every action first
 * makes sure the vault is still the one the dialog opened in, runs alone, then lists again.
 */
import { useCallback, useEffect, useRef, useState } from 'react';

import { errorText } from '../../ipc/errorText';
import type { DocumentBundle } from '../bundle';
import { listNativeTrash, restoreNativeTrash, syncNativeBundle } from '../richDrafts';
import { saveTrashRecoveryBundle } from './recoveryBundleFile';

export const TEXT_VAULT_CHANGED = 'The vault changed. Reopen Trash in the original vault.';

export interface LocalRecoveryOptions {
  vaultPath: string;
  actor: string;
  isVaultCurrent(): boolean;
  onRestored(result: DocumentBundle): void;
}

export function useLocalRecovery(options: LocalRecoveryOptions) {
  const optionsRef = useRef(options);
  optionsRef.current = options;
  const alive = useRef(false);
  const busyRef = useRef(false);

  const [records, setRecords] = useState<DocumentBundle[] | null>(null);
  const [confirming, setConfirming] = useState<DocumentBundle | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const current = useCallback(() => alive.current && optionsRef.current.isVaultCurrent(), []);
  const requireVault = useCallback(() => {
    if (!current()) throw new Error(TEXT_VAULT_CHANGED);
  }, [current]);

  const { vaultPath, actor } = options;
  const reload = useCallback(async () => {
    const listed = await listNativeTrash(vaultPath, actor);
    requireVault();
    setRecords(listed);
  }, [vaultPath, actor, requireVault]);

  useEffect(() => {
    alive.current = true;
    reload().catch((failure: unknown) => {
      if (alive.current) setError(errorText(failure));
    });
    return () => {
      alive.current = false;
    };
  }, [reload]);

  /** Runs one action at a time in the unchanged vault, then lists the records again. */
  const run = (action: () => Promise<void>) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    setError(null);
    (async () => {
      requireVault();
      await action();
      if (alive.current) await reload();
    })()
      .catch((failure: unknown) => {
        if (alive.current) setError(errorText(failure));
      })
      .finally(() => {
        busyRef.current = false;
        if (alive.current) setBusy(false);
      });
  };

  const restore = (record: DocumentBundle) =>
    run(async () => {
      const restored = await restoreNativeTrash(vaultPath, actor, record);
      if (!current()) return;
      setConfirming(null);
      optionsRef.current.onRestored(restored);
    });

  const retrySynchronization = (record: DocumentBundle) =>
    run(async () => {
      await syncNativeBundle({ vaultPath, actorId: actor, path: record.path });
    });

  const saveBundle = (record: DocumentBundle) =>
    run(async () => {
      await saveTrashRecoveryBundle(record, requireVault);
    });

  return {
    records,
    confirming,
    busy,
    error,
    confirm: (record: DocumentBundle) => {
      if (!busyRef.current) setConfirming(record);
    },
    back: () => {
      if (!busyRef.current) setConfirming(null);
    },
    restore,
    retrySynchronization,
    saveBundle,
  };
}
