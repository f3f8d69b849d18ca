/** Folder-tree lookups shared by screens. */
import type { VaultNode } from '../state/types';

/** True when the tree holds a node with that path and it is a folder. */
export function isFolderPath(tree: VaultNode | null, path: string): boolean {
  if (!tree) return false;
  const stack: VaultNode[] = [tree];
  while (stack.length > 0) {
    const node = stack.pop()!;
    if (node.path === path) return node.is_dir;
    stack.push(...node.children);
  }
  return false;
}
