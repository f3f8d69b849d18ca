/**
 * "Save recovery bundle" of the local recovery dialog: the journal's whole record of a document,
 * written where the user chooses, so nothing it preserves depends on this vault staying intact.
 */
import { saveDialog, writeTextFile } from '../../ipc/shell';
import type { DocumentBundle } from '../bundle';

export const TRASH_RECOVERY_FILE_NAME = 'NoteLoom-Trash-recovery.json';
export const TRASH_RECOVERY_FILTER_NAME = 'Full document recovery';

/**
 * Asks where to save the record and writes it as JSON indented by two spaces; false when the
 * user cancelled. `requireVault` (which throws once the vault changed) runs again after the
 * dialog, which may stay up while another vault opens.
 */
export async function saveTrashRecoveryBundle(
  record: DocumentBundle,
  requireVault: () => void,
): Promise<boolean> {
  const target = await saveDialog({
    defaultPath: TRASH_RECOVERY_FILE_NAME,
    filters: [{ name: TRASH_RECOVERY_FILTER_NAME, extensions: ['json'] }],
  });
  if (target === null) return false;
  requireVault();
  await writeTextFile(target, JSON.stringify(record, null, 2));
  return true;
}
