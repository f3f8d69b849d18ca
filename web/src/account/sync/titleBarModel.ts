/**
 * What the workspace title bar shows: the vault and page path in the middle, and the label of the
 * sync indicator on the right from the sync status and the active rich page's document status.
 */

/** The window event the rich editor sends whenever its page's document status or busy state changes. */
export const DOCUMENT_STATUS_EVENT = 'noteloom:document-status';

export interface DocumentStatusDetail {
  vaultPath: string;
  /** The vault-relative page path. */
  path: string;
  /** The page's document status ("pending", "conflict", "trashed", …). */
  status: string;
  /** An operation on the page is running. */
  busy: boolean;
}

/** The active page's path as breadcrumb parts: split at "/", empty parts dropped, ".md" removed from the last. */
export function breadcrumbParts(path: string | null): string[] {
  if (!path) return [];
  const parts = path.split('/').filter((part) => part !== '');
  const last = parts.length - 1;
  if (last >= 0) parts[last] = parts[last]!.replace(/\.md$/, '');
  return parts;
}

/**
 * The vault's folder name as the bar writes it after "~/": the path's last non-empty segment, else
 * "vault". The folder's own name, whatever name the vault's settings hold.
 */
export function titleBarVaultName(vaultPath: string | null): string {
  return (
    (vaultPath ?? '')
      .split('/')
      .filter((segment) => segment !== '')
      .at(-1) ?? 'vault'
  );
}

const needsAttention = (document: DocumentStatusDetail | null) =>
  document?.status === 'conflict' || document?.status === 'trashed';

/** The indicator's label; the first rule that matches wins. */
export function syncIndicatorLabel(document: DocumentStatusDetail | null, connected: boolean): string {
  if (document?.busy) return 'Working…';
  if (needsAttention(document)) return 'Needs attention';
  if (document?.status === 'pending') return 'Changes pending';
  return connected ? 'Synced' : 'Local vault';
}

/** Whether the indicator has the synced look: connected, and the page neither busy, pending, in conflict nor trashed. */
export function isSyncedLook(document: DocumentStatusDetail | null, connected: boolean): boolean {
  return connected && !document?.busy && document?.status !== 'pending' && !needsAttention(document);
}
