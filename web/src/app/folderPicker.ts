/**
 * The folder picker: the shell's native open dialog in folder mode with a single selection.
 * Resolves with the chosen folder's path, or null when the user cancelled.
 */
import { invoke } from '../ipc/client';

export const OPEN_DIALOG_OPERATION = 'shell:dialog|open';

export async function pickFolder(title?: string): Promise<string | null> {
  const chosen = await invoke<string | string[] | null>(OPEN_DIALOG_OPERATION, {
    options: { directory: true, multiple: false, ...(title ? { title } : {}) },
  });
  if (Array.isArray(chosen)) return chosen[0] ?? null;
  return typeof chosen === 'string' && chosen !== '' ? chosen : null;
}
