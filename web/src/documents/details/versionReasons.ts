/** Why a saved version exists, in the words the version list shows. */

const REASONS: Record<string, string> = {
  enrolled: 'Original saved version',
  edit: 'Document edited',
  'legacy-write': 'Edited in another client',
  trash: 'Moved to Trash',
  'legacy-trash': 'Moved to Trash',
};

export function versionReasonLabel(reason: string | null | undefined): string {
  if (typeof reason !== 'string') return 'Saved version';
  if (reason.startsWith('restore:')) return 'Restored version';
  if (reason.startsWith('suggestion:')) return 'Accepted suggestion';
  return Object.hasOwn(REASONS, reason) ? REASONS[reason]! : 'Saved version';
}
