/**
 * Moving pages and folders into a folder (the empty text is the vault root): planning with its
 * per-item refusals, the renames one after the other, the reload and the single outcome toast.
 *
 * Threading: web view main thread. Every wait re-checks that the store still shows the vault the
 * move began with; after a switch the move ends silently.
 */
import { errorText } from '../ipc/errorText';
import { toPagePath } from '../ipc/paths';
import { toPageEntries, vault } from '../ipc/vault';
import { useStore } from '../state/store';
import type { VaultNode } from '../state/types';
import { showToast, type ToastType } from '../ui/toast';
import { baseName, findNode, isInside, joinPath, parentOf } from './treeModel';

export interface PlannedMove {
  from: string;
  to: string;
  isFolder: boolean;
}

export interface MovePlan {
  moves: PlannedMove[];
  failures: string[];
}

export function destinationName(target: string): string {
  return target === '' ? 'vault root' : target;
}

/** Decides each path in order: skipped (already there), refused, or queued. */
export async function planMove(
  paths: string[],
  target: string,
  tree: VaultNode | null,
  exists: (path: string) => Promise<boolean>,
): Promise<MovePlan> {
  const plan: MovePlan = { moves: [], failures: [] };
  for (const path of paths) {
    const name = baseName(path);
    if (parentOf(path) === target) continue;
    const isFolder = !!findNode(tree, path)?.is_dir && path !== '';
    if (isFolder && isInside(target, path)) {
      plan.failures.push(`Cannot move "${name}" into itself`);
      continue;
    }
    const to = joinPath(target, name);
    let taken: boolean;
    try {
      taken = await exists(to);
    } catch {
      taken = false;
    }
    if (taken) {
      plan.failures.push(`"${name}" already exists in ${destinationName(target)}`);
      continue;
    }
    plan.moves.push({ from: path, to, isFolder });
  }
  return plan;
}

/** Moves the open tabs inside a renamed folder to the same place under the new folder path. */
export function moveTabsUnder(oldFolder: string, newFolder: string): void {
  const store = useStore.getState();
  for (const file of store.openFiles) {
    if (file.path.startsWith(`${oldFolder}/`)) {
      store.updateFilePath(file.path, `${newFolder}/${file.path.slice(oldFolder.length + 1)}`);
    }
  }
}

/** The toast of a finished move, or null when nothing moved and nothing failed. */
export function moveOutcome(
  moved: number,
  failures: string[],
  target: string,
): { message: string; type: ToastType } | null {
  const failed = failures.length;
  if (moved > 0 && failed === 0) {
    return {
      message: `Moved ${moved} item${moved > 1 ? 's' : ''} to ${destinationName(target)}`,
      type: 'success',
    };
  }
  if (moved > 0) return { message: `Moved ${moved}, ${failed} failed: ${failures[0]}`, type: 'warning' };
  if (failed > 0) return { message: failures[0]!, type: 'error' };
  return null;
}

export async function performMove(paths: string[], target: string): Promise<void> {
  const vaultPath = useStore.getState().vaultPath;
  if (!vaultPath) return;
  const still = () => useStore.getState().vaultPath === vaultPath;
  const plan = await planMove(paths, target, useStore.getState().tree, (p) =>
    vault.checkPathExists(vaultPath, p),
  );
  if (!still()) return;
  const failures = [...plan.failures];
  let moved = 0;
  for (const move of plan.moves) {
    try {
      if (move.isFolder) await vault.renameFolder(vaultPath, move.from, move.to);
      else await vault.renamePage(vaultPath, toPagePath(move.from), toPagePath(move.to));
    } catch (error) {
      if (!still()) return;
      failures.push(`Failed to move "${baseName(move.from)}": ${errorText(error)}`);
      continue;
    }
    if (!still()) return;
    useStore.getState().updateFilePath(move.from, move.to);
    if (move.isFolder) moveTabsUnder(move.from, move.to);
    moved += 1;
  }
  try {
    const tree = await vault.openVault(vaultPath);
    if (!still()) return;
    useStore.getState().setTree(tree);
    const pages = await vault.getAllPages(vaultPath);
    if (!still()) return;
    useStore.getState().setAllPageTitles(toPageEntries(pages));
  } catch {
    if (!still()) return;
  }
  useStore.getState().clearSelection();
  const outcome = moveOutcome(moved, failures, target);
  if (outcome) showToast(outcome.message, outcome.type);
}
