/**
 * Which document dialog the page file menu shows, and for whom: the details dialog's section and
 * owner, the Trash's owner, whether the local recovery is shown, and the Trash restores' guards.
 * Everything is reset when the vault or the active page changes, so no dialog outlives its page.
 */
import { useCallback, useEffect, useRef, useState } from 'react';

import { nativeBundleActor } from '../../documents/richDrafts';
import { TEXT_OPEN_VAULT_FIRST } from './disabledReason';
import { ensureCurrent, type MenuScope } from './menuScope';

export type DetailsSection = 'history' | 'share' | 'review';

export interface MenuDialogState {
  details: { section: DetailsSection; ownerId: string } | null;
  trashOwner: string | null;
  localRecoveryShown: boolean;
}

const CLOSED: MenuDialogState = { details: null, trashOwner: null, localRecoveryShown: false };

/** The signed-in account's id, asked for while the menu stays current before and after. */
async function accountFor(scope: MenuScope): Promise<string> {
  ensureCurrent(scope);
  if (scope.vaultPath === null) throw new Error(TEXT_OPEN_VAULT_FIRST);
  const owner = await nativeBundleActor(scope.vaultPath);
  ensureCurrent(scope);
  return owner;
}

export function useMenuDialogs(scope: MenuScope) {
  const [state, setState] = useState<MenuDialogState>(CLOSED);
  const guards = useRef(new Map<string, () => boolean>());
  const scopeKey = JSON.stringify([scope.vaultPath, scope.pagePath]);
  const scopeRef = useRef(scope);
  scopeRef.current = scope;
  const stateRef = useRef(state);
  stateRef.current = state;

  useEffect(() => {
    setState(CLOSED);
    guards.current.clear();
  }, [scopeKey]);

  const openDetails = useCallback(async (section: DetailsSection) => {
    const ownerId = await accountFor(scopeRef.current);
    setState((s) => ({ ...s, details: { section, ownerId } }));
  }, []);

  const openTrash = useCallback(async () => {
    const trashOwner = await accountFor(scopeRef.current);
    setState((s) => ({ ...s, trashOwner, localRecoveryShown: false }));
  }, []);

  const closeDetails = useCallback(() => setState((s) => ({ ...s, details: null })), []);
  const closeTrash = useCallback(
    () => setState((s) => ({ ...s, trashOwner: null, localRecoveryShown: false })),
    [],
  );
  const showLocalRecovery = useCallback(() => setState((s) => ({ ...s, localRecoveryShown: true })), []);
  const closeLocalRecovery = useCallback(() => setState((s) => ({ ...s, localRecoveryShown: false })), []);

  return {
    state,
    guards: guards.current,
    /** The Trash's owner now, for checks made after an await. */
    trashOwner: () => stateRef.current.trashOwner,
    openDetails,
    openTrash,
    closeDetails,
    closeTrash,
    showLocalRecovery,
    closeLocalRecovery,
  };
}
