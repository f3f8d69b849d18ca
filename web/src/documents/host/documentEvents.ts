/**
 * The window events around an open rich page: its save status for the title bar, the journal's
 * word that the page's record was replaced (import, restore, adoption), and the request to show
 * the Trash.
 */
import { DOCUMENT_STATUS_EVENT, type DocumentStatusDetail } from '../../account/sync/titleBarModel';

/** Sent with {vaultPath, path} after an import, a restore or an adoption replaced a page's record. */
export const DOCUMENT_BUNDLE_ADOPTED_EVENT = 'noteloom:document-bundle-adopted';

/** Asks the page file menu to open the Trash with its local operation recovery. */
export const OPEN_DOCUMENT_TRASH_EVENT = 'noteloom:open-document-trash';

/** A page's place: the vault and the vault-relative path. */
export interface PagePlace {
  vaultPath: string;
  path: string;
}

export function dispatchDocumentStatus(detail: DocumentStatusDetail): void {
  window.dispatchEvent(new CustomEvent<DocumentStatusDetail>(DOCUMENT_STATUS_EVENT, { detail }));
}

export function requestDocumentTrash(): void {
  window.dispatchEvent(new CustomEvent(OPEN_DOCUMENT_TRASH_EVENT));
}

/** Whether an event's detail names this page. */
export function namesPage(detail: unknown, place: PagePlace): boolean {
  if (!detail || typeof detail !== 'object') return false;
  const { vaultPath, path } = detail as Partial<PagePlace>;
  return vaultPath === place.vaultPath && path === place.path;
}
