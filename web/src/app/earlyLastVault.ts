/**
 * The boot's first question, asked by the entry script before the rest of the web UI (React and
 * the frame) is even parsed, so that its answer is on its way while they load and draw the boot
 * screen. The boot's first run takes that answer; later runs ask again.
 */
import { readLastVaultPath } from '../ipc/lastVault';
import type { VaultPath } from '../ipc/paths';

let earlyLastVault: Promise<VaultPath | null> | null = null;

export function readLastVaultPathEarly(): void {
  earlyLastVault = readLastVaultPath();
  // The boot sees a failure when it takes the answer.
  earlyLastVault.catch(() => {});
}

/** The early answer once, else a new question. */
export function takeLastVaultPath(): Promise<VaultPath | null> {
  const early = earlyLastVault;
  earlyLastVault = null;
  return early ?? readLastVaultPath();
}
