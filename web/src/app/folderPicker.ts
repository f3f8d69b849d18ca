/**
 * The folder picker: the shell's native open dialog in folder mode with a single selection.
 * Resolves with the chosen folder's path, or null when the user cancelled.
 */
import { toVaultPath, type VaultPath } from '../ipc/paths';
import { openDialog } from '../ipc/shell';

export async function pickFolder(title?: string): Promise<VaultPath | null> {
  const chosen = await openDialog({ directory: true, multiple: false, ...(title ? { title } : {}) });
  return typeof chosen === 'string' && chosen !== '' ? toVaultPath(chosen) : null;
}
