/**
 * The boot routine: decides, under time limits, whether to reopen the last vault, greet the user
 * or ask for sign-in. Pure logic over an injected client so that every outcome can be tested.
 */
import { isSignInLost } from '../ipc/account';
import { computerName } from '../ui/keyWords';
import type { VaultPath } from '../ipc/paths';

export type BootPhase =
  'bootstrapping' | 'welcome' | 'signing-in' | 'vault-setup' | 'ready' | 'bootstrap-error';

export type BootOutcome =
  | { kind: 'cancelled' }
  | { kind: 'phase'; phase: 'welcome' | 'signing-in' | 'ready'; sessionRejected: boolean };

export interface BootClient {
  readLastVaultPath(): Promise<VaultPath | null>;
  isSyncConnected(): Promise<boolean>;
  resumeSync(vaultPath: VaultPath): Promise<boolean>;
  /** Opens the vault in the shell (vault opening). */
  openVault(vaultPath: VaultPath): Promise<void>;
}

export const BOOT_LIMITS = {
  lastVault: { ms: 10_000, label: 'Opening your vault location' },
  signedIn: { ms: 10_000, label: `Restoring this ${computerName()}’s sign-in` },
  resume: { ms: 30_000, label: `Restoring this ${computerName()}’s sync session` },
  openVault: { ms: 30_000, label: 'Opening your vault' },
} as const;

export const SIGNED_OUT_REVOKED_TEXT = `This ${computerName()} was signed out because its device session was revoked.`;

/** The error of a step that took longer than its limit. */
export function timeLimitText(label: string): string {
  return `${label} is taking longer than expected. Please retry.`;
}

/**
 * Settles like `work`, or fails with the step's time-limit text after `ms`. The step itself is
 * not stopped: a late result is simply ignored.
 */
export function withTimeLimit<T>(work: Promise<T>, ms: number, label: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(timeLimitText(label))), ms);
    work.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

/**
 * Runs the boot routine. `isCurrent` tells whether this run still counts (the frame is mounted
 * and no retry started); after every await a superseded run ends "cancelled". A failure of
 * reading the last vault, the sign-in check, a non-lost resume failure or the vault opening
 * rejects with that error.
 */
export async function runBoot(client: BootClient, isCurrent: () => boolean): Promise<BootOutcome> {
  const cancelled: BootOutcome = { kind: 'cancelled' };
  const lastVault = await withTimeLimit(
    client.readLastVaultPath(),
    BOOT_LIMITS.lastVault.ms,
    BOOT_LIMITS.lastVault.label,
  );
  if (!isCurrent()) return cancelled;
  const signedIn = await withTimeLimit(
    client.isSyncConnected(),
    BOOT_LIMITS.signedIn.ms,
    BOOT_LIMITS.signedIn.label,
  );
  if (!isCurrent()) return cancelled;
  if (!lastVault) return { kind: 'phase', phase: 'welcome', sessionRejected: false };
  if (!signedIn) return { kind: 'phase', phase: 'signing-in', sessionRejected: false };

  let resumed: boolean;
  try {
    resumed = await withTimeLimit(
      client.resumeSync(lastVault),
      BOOT_LIMITS.resume.ms,
      BOOT_LIMITS.resume.label,
    );
  } catch (error) {
    if (!isCurrent()) return cancelled;
    if (isSignInLost(error)) return { kind: 'phase', phase: 'signing-in', sessionRejected: true };
    throw error;
  }
  if (!isCurrent()) return cancelled;
  if (!resumed) return { kind: 'phase', phase: 'signing-in', sessionRejected: true };

  await withTimeLimit(client.openVault(lastVault), BOOT_LIMITS.openVault.ms, BOOT_LIMITS.openVault.label);
  if (!isCurrent()) return cancelled;
  return { kind: 'phase', phase: 'ready', sessionRejected: false };
}
