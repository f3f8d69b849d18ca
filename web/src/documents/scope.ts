/**
 * Whether a page's journal scope still matches what the user has open, and the store updates a
 * rich page's text goes through. Every await in the client is an interleaving point, so each step
 * re-reads the store instead of trusting what it saw before.
 */
import { useStore } from '../state/store';
import type { DocumentScope } from './bundle';

export const TEXT_NO_LONGER_IN_VAULT = 'The rich document is no longer open in its original vault.';

/** True while the store's vault is the one the scope was made in. */
export function vaultIsCurrent(vaultPath: string): boolean {
  return useStore.getState().vaultPath === vaultPath;
}

/** True while the store's vault and active page are the scope's. */
export function currentDocumentScope(scope: DocumentScope): boolean {
  const state = useStore.getState();
  return state.vaultPath === scope.vaultPath && state.activeFilePath === scope.path;
}

/** Marks the open page rich, when the scope is current; plain edits of it are refused from then on. */
export function markNativeRichFile(scope: DocumentScope): void {
  if (currentDocumentScope(scope)) useStore.getState().markFileRich(scope.path);
}

/**
 * Puts a rich page's full text into its open page. The page stays modified until a save of this
 * text is confirmed, which is what keeps the save queue from reporting an unjournaled page saved.
 */
export function applyRichSource(scope: DocumentScope, markdown: string): void {
  if (!vaultIsCurrent(scope.vaultPath)) throw new Error(TEXT_NO_LONGER_IN_VAULT);
  useStore.getState().applyRichContent(scope.path, markdown);
}
