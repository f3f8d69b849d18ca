/**
 * The vault and page a page file menu was built for, and the checks that keep a menu, a shortcut
 * or a slash command taken earlier from acting once another vault or page became active.
 *
 * Threading: web view main thread; callers re-check after every await.
 */
import type { PagePath, VaultPath } from '../../ipc/paths';
import { useStore, type OpenFile } from '../../state/store';

export const TEXT_MENU_CHANGED = 'The active vault or page changed. Choose the action again.';

export interface MenuScope {
  vaultPath: VaultPath | null;
  pagePath: PagePath | null;
}

/** A scope with an open vault. */
export type VaultScope = MenuScope & { vaultPath: VaultPath };

/** A scope with an open vault and page. */
export interface PageScope {
  vaultPath: VaultPath;
  pagePath: PagePath;
}

/** True while the store's vault and active page are the scope's. */
export function scopeIsCurrent(scope: MenuScope): boolean {
  const state = useStore.getState();
  return state.vaultPath === scope.vaultPath && state.activeFilePath === scope.pagePath;
}

export function ensureCurrent(scope: MenuScope): void {
  if (!scopeIsCurrent(scope)) throw new Error(TEXT_MENU_CHANGED);
}

/** The open record of the scope's page, or null when it is not open. */
export function openRecord(pagePath: string | null): OpenFile | null {
  if (pagePath === null) return null;
  return useStore.getState().openFiles.find((f) => f.path === pagePath) ?? null;
}
