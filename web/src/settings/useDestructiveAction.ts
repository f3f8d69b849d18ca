/**
 * The settings dialog's destructive account action from its choice to its end: the sign-in
 * methods the account offers for proving the user's identity again, the typed secret and
 * confirmation, the re-authentication and the wipe or deletion itself.
 *
 * The secret lives only in this state and is cleared as soon as the service accepted it, and on
 * cancel; the re-authentication token lives only inside `confirm`. Results that come back after
 * the action was closed, replaced or the dialog went away are dropped.
 */
import { useEffect, useRef, useState } from 'react';

import {
  confirmationProblem,
  DESTRUCTIVE_ACTIONS,
  accountWebsiteLink,
  BROWSER_UNAVAILABLE_TEXT,
  verificationFailureText,
  type DestructiveKind,
} from '../account/danger/destructiveActions';
import { reauthenticationMethods, type ReauthMethod } from '../account/danger/reauthenticationMethods';
import { draftNotSavedText } from '../account/sync/draftNotSaved';
import { flushPendingNativeDrafts } from '../documents/richDrafts';
import { account } from '../ipc/account';
import { errorText } from '../ipc/errorText';
import { vault } from '../ipc/vault';
import { plural } from '../ui/plural';
import { showToast } from '../ui/toast';

export interface DestructiveActionState {
  kind: DestructiveKind | null;
  secret: string;
  confirmation: string;
  /** The methods the account offers here; the first is chosen when the action opens. */
  methods: ReauthMethod[];
  method: ReauthMethod | null;
  loadingMethods: boolean;
  running: boolean;
  error: string | null;
}

const CLOSED: DestructiveActionState = {
  kind: null,
  secret: '',
  confirmation: '',
  methods: [],
  method: null,
  loadingMethods: false,
  running: false,
  error: null,
};

export interface DestructiveActionOptions {
  /** Runs one sync pass after the vault data was wiped; it reports its own failures. */
  runSyncPass(): Promise<void>;
  /** The account is gone: sign out in the frame and close the settings. */
  onAccountDeleted(): void;
}

export function useDestructiveAction({ runSyncPass, onAccountDeleted }: DestructiveActionOptions) {
  const [state, setState] = useState<DestructiveActionState>(CLOSED);
  const request = useRef(0);
  useEffect(
    () => () => {
      request.current += 1;
    },
    [],
  );

  const patch = (id: number, change: Partial<DestructiveActionState>) => {
    if (id === request.current) setState((s) => ({ ...s, ...change }));
  };

  const finish = () => {
    request.current += 1;
    setState(CLOSED);
  };

  const open = (kind: DestructiveKind) => {
    const id = ++request.current;
    setState({ ...CLOSED, kind, loadingMethods: true });
    account
      .capabilities()
      .then(reauthenticationMethods)
      .then(
        (methods) => patch(id, { methods, method: methods[0] ?? null, loadingMethods: false }),
        (error: unknown) => patch(id, { error: errorText(error), loadingMethods: false }),
      );
  };

  const close = () => {
    if (!state.running) finish();
  };

  const confirm = async () => {
    const { kind, method, secret, running } = state;
    if (kind === null || running) return;
    const problem = confirmationProblem({ ...state, kind });
    if (problem !== null || method === null) {
      setState((s) => ({ ...s, error: problem }));
      return;
    }
    const id = request.current;
    const current = () => id === request.current;
    setState((s) => ({ ...s, error: null, running: true }));
    try {
      if (kind === 'account') {
        try {
          await flushPendingNativeDrafts();
        } catch (error) {
          patch(id, { running: false, error: draftNotSavedText(error) });
          return;
        }
      }
      const reauthToken = await account.reauthenticate(
        DESTRUCTIVE_ACTIONS[kind].reauthAction,
        method,
        secret,
      );
      patch(id, { secret: '' });
      if (kind === 'account') {
        await account.deleteAccount(reauthToken);
        if (!current()) return;
        showToast('Account deleted', 'success');
        finish();
        onAccountDeleted();
      } else {
        const report = await account.wipeVault(reauthToken);
        if (!current()) return;
        showToast(
          `Vault wiped — ${plural(report.pageCount, 'page')}, ${plural(report.attachmentsDeleted, 'attachment')}`,
          'success',
        );
        finish();
        void runSyncPass();
      }
    } catch (error) {
      patch(id, { running: false, error: verificationFailureText(error) });
    }
  };

  const openWebsite = () => {
    const { kind } = state;
    if (kind === null) return;
    const id = request.current;
    vault
      .openExternalUrl(accountWebsiteLink(kind))
      .catch(() => patch(id, { error: BROWSER_UNAVAILABLE_TEXT }));
  };

  return {
    state,
    open,
    close,
    confirm,
    openWebsite,
    setSecret: (secret: string) => setState((s) => ({ ...s, secret })),
    setConfirmation: (confirmation: string) => setState((s) => ({ ...s, confirmation })),
    chooseMethod: (method: ReauthMethod) => setState((s) => ({ ...s, method, secret: '' })),
  };
}

export type DestructiveActionControls = ReturnType<typeof useDestructiveAction>;
