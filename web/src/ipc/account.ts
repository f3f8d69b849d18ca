/**
 * The account and session side of the IPC client: the account API object, the sign-in, sign-out
 * and sync functions, the two window events that frame every change of the signed-in account, and
 * the test that recognises a lost sign-in in an error text.
 */
import { flushPendingNativeDrafts } from '../documents/richDrafts';
import type {
  AccountUsage,
  AgentGuide,
  AgentGuideRestoreReport,
  AuthCapabilities,
  ConnectedUser,
  InitialDownloadReport,
  SyncReport,
  SyncStatus,
  VaultWipeReport,
} from '../state/types';
import { invoke } from './client';
import type { VaultPath } from './paths';
import { errorText } from './errorText';

export const ACCOUNT_SESSION_CHANGING = 'noteloom:account-session-changing';
export const ACCOUNT_SESSION_CHANGED = 'noteloom:account-session-changed';

function announce(name: string): void {
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(name));
}

/**
 * Runs `action` between "noteloom:account-session-changing" and "noteloom:account-session-changed";
 * the second event follows whether the action succeeded or failed, and the outcome passes on.
 */
export async function withAccountSessionChange<T>(action: () => Promise<T>): Promise<T> {
  announce(ACCOUNT_SESSION_CHANGING);
  try {
    return await action();
  } finally {
    announce(ACCOUNT_SESSION_CHANGED);
  }
}

export const account = {
  usage: () => invoke<AccountUsage>('account_usage'),
  capabilities: () => invoke<AuthCapabilities>('account_auth_capabilities'),
  reauthenticate: (action: string, method: string, secret: string) =>
    invoke<string>('account_reauthenticate', { action, method, secret }),
  deleteAccount: (reauthToken: string) => invoke<null>('account_delete', { reauthToken }),
  wipeVault: (reauthToken: string) => invoke<VaultWipeReport>('vault_wipe', { reauthToken }),
};

export interface AccountPhotoChangeArgs {
  expectedVersion: number;
  requestId: string;
}

/** The account photo commands. Their replies are unchecked here: the photo store checks each one. */
export const accountPhoto = {
  profile: () => invoke<unknown>('account_photo_profile'),
  load: (expectedOwner: string) => invoke<unknown>('account_photo_load', { expectedOwner }),
  save: (expectedOwner: string, input: AccountPhotoChangeArgs & { contentBase64: string }) =>
    invoke<unknown>('account_photo_save', { expectedOwner, input }),
  remove: (expectedOwner: string, input: AccountPhotoChangeArgs) =>
    invoke<unknown>('account_photo_remove', { expectedOwner, input }),
};

export interface ConnectAccountArgs {
  /** Empty when no vault is open yet. */
  vaultPath: VaultPath | '';
  email: string;
  password: string;
  deviceName: string;
  apiBaseUrl?: string | null;
}

export function connectAccount({
  vaultPath,
  email,
  password,
  deviceName,
  apiBaseUrl,
}: ConnectAccountArgs): Promise<ConnectedUser> {
  return withAccountSessionChange(() =>
    invoke<ConnectedUser>('sync_connect', {
      vaultPath,
      email,
      password,
      deviceName,
      apiBaseUrl: apiBaseUrl ?? null,
    }),
  );
}

export function signInWithApple({
  vaultPath,
  apiBaseUrl,
}: {
  vaultPath: VaultPath | '';
  apiBaseUrl?: string | null;
}): Promise<ConnectedUser> {
  return withAccountSessionChange(() =>
    invoke<ConnectedUser>('sync_apple_sign_in', { vaultPath, apiBaseUrl: apiBaseUrl ?? null }),
  );
}

/** Ends the wait of a running Sign in with Apple, which then rejects with its "was cancelled" text. */
export const cancelAppleSignIn = () => invoke<{ cancelled: boolean }>('sync_apple_sign_in_cancel');

/**
 * The sign-out stopped before `sync_disconnect` because a pending rich draft could not be saved:
 * the account is still signed in. The message is the failed save's own text.
 */
export class DraftFlushError extends Error {
  constructor(readonly reason: unknown) {
    super(errorText(reason));
    this.name = 'DraftFlushError';
  }
}

/**
 * Signs out after every pending rich draft is saved; a failed flush leaves the account signed in
 * and rejects with a `DraftFlushError`.
 */
export function disconnectAccount(revokeRemote = false): Promise<null> {
  return withAccountSessionChange(async () => {
    await flushPendingNativeDrafts().catch((reason: unknown) => {
      throw new DraftFlushError(reason);
    });
    return invoke<null>('sync_disconnect', { revokeRemote });
  });
}

export const resumeSync = (vaultPath: VaultPath) => invoke<boolean>('sync_resume', { vaultPath });
export const isSyncConnected = () => invoke<boolean>('sync_is_connected');
export const readSyncStatus = () => invoke<SyncStatus>('sync_status');
export const runSyncNow = () => invoke<SyncReport>('sync_now');
export const readAgentGuide = () => invoke<AgentGuide>('agent_guide_get');
/** Installs the guide's missing files again; files the user edited are kept. */
export const restoreAgentGuide = () => invoke<AgentGuideRestoreReport>('agent_guide_restore');
export { readLastVaultPath } from './lastVault';
export async function writeLastVaultPath(vaultPath: VaultPath): Promise<void> {
  await invoke<null>('write_last_vault_path', { vaultPath });
}
export const clearLastVaultPath = () => invoke<null>('clear_last_vault_path');
export const runInitialDownload = (vaultPath: VaultPath) =>
  invoke<InitialDownloadReport>('sync_initial_download', { vaultPath });
export const linkExistingVault = (vaultPath: VaultPath) =>
  invoke<SyncReport>('sync_link_existing', { vaultPath });

/** The name this computer goes by (its host name), which the sign-in form proposes off a Mac. */
export const readHostDeviceName = () => invoke<string>('host_device_name');

/** The device name proposed for sign-in: "Mac" on a Mac, else "Linux", the name the back end gives a computer without a host name. */
export function defaultDeviceName(
  userAgent: string = typeof navigator === 'undefined' ? '' : navigator.userAgent,
): string {
  return userAgent.includes('Mac') ? 'Mac' : 'Linux';
}

const LOST_CODES = /\b(TOKEN_INVALID|SESSION_REVOKED|TOKEN_EXPIRED)\b/;
const LOST_API_STATUS = /^api error:\s*(401|403)(?!\d)/i;

/** True when the error says that this Mac's sign-in is gone. */
export function isSignInLost(error: unknown): boolean {
  const text = errorText(error);
  return (
    LOST_CODES.test(text) || text.toLowerCase().includes('revoked device token') || LOST_API_STATUS.test(text)
  );
}
