/**
 * Pure rules of the file tree: row order, path pieces, new-page file names, folder-name checks,
 * duplicate names and the heading outline of a page body. No store or IPC access here.
 */
import type { VaultNode } from '../state/types';

export type SortOrder = 'folders' | 'name' | 'reverse';

export const SORT_ORDERS: SortOrder[] = ['folders', 'name', 'reverse'];

export const SORT_TOASTS: Record<SortOrder, string> = {
  folders: 'Sort: folders first',
  name: 'Sort: A to Z',
  reverse: 'Sort: Z to A',
};

/** A folder's children in display order. */
export function sortChildren(children: VaultNode[], order: SortOrder): VaultNode[] {
  const byName = (a: VaultNode, b: VaultNode) => a.name.localeCompare(b.name);
  const sorted = [...children];
  if (order === 'folders') {
    sorted.sort((a, b) => (a.is_dir !== b.is_dir ? (a.is_dir ? -1 : 1) : byName(a, b)));
  } else {
    sorted.sort(byName);
    if (order === 'reverse') sorted.reverse();
  }
  return sorted;
}

/** The last path segment. */
export function baseName(path: string): string {
  const slash = path.lastIndexOf('/');
  return slash < 0 ? path : path.slice(slash + 1);
}

/** Everything before the last "/" (the empty text at the vault root). */
export function parentOf(path: string): string {
  const slash = path.lastIndexOf('/');
  return slash < 0 ? '' : path.slice(0, slash);
}

export function stripMd(name: string): string {
  return name.replace(/\.md$/, '');
}

/** Joins a folder and a name; the name alone at the vault root. */
export function joinPath(folder: string, name: string): string {
  return folder === '' ? name : `${folder}/${name}`;
}

/** True when `path` equals `folder` or lies inside it. */
export function isInside(path: string, folder: string): boolean {
  return path === folder || path.startsWith(`${folder}/`);
}

export const FOLDER_INVALID_CHARS = 'Invalid characters';
export const FOLDER_LEADING_DOT = 'Cannot start with a dot';
export const FOLDER_EXISTS = 'A folder with this name already exists';

/** The error of a new folder's name at `parent` (null when acceptable). REQUIRES a non-blank name. */
export function folderNameError(name: string, parent: VaultNode | null): string | null {
  if (/[/\\:*?"<>|]/.test(name)) return FOLDER_INVALID_CHARS;
  if (name.startsWith('.')) return FOLDER_LEADING_DOT;
  const lower = name.toLowerCase();
  if (parent?.children.some((c) => c.is_dir && c.name.toLowerCase() === lower)) return FOLDER_EXISTS;
  return null;
}

/** The node at `path` ("" is the root). */
export function findNode(tree: VaultNode | null, path: string): VaultNode | null {
  if (!tree) return null;
  if (path === '' || tree.path === path) return tree;
  const stack: VaultNode[] = [...tree.children];
  while (stack.length > 0) {
    const node = stack.pop()!;
    if (node.path === path) return node;
    stack.push(...node.children);
  }
  return null;
}

/** The n-th candidate path of a duplicate: "-copy.md", then "-copy-2.md", "-copy-3.md" … */
export function duplicateCandidate(path: string, attempt: number): string {
  const stem = path.replace(/\.md$/, '');
  return attempt <= 1 ? `${stem}-copy.md` : `${stem}-copy-${attempt}.md`;
}

/** The ancestor folders of a page path: "a", "a/b" for "a/b/c.md". */
export function ancestorFolders(path: string): string[] {
  const parts = path.split('/').slice(0, -1);
  return parts.map((_, i) => parts.slice(0, i + 1).join('/'));
}

export interface OutlineEntry {
  level: number;
  text: string;
  /** 1-based line within the body. */
  line: number;
}

/** The headings of a page body, skipping fenced code blocks. */
export function outlineOf(body: string): OutlineEntry[] {
  if (body === '') return [];
  const out: OutlineEntry[] = [];
  let fenced = false;
  body.split('\n').forEach((raw, index) => {
    const line = raw.replace(/\r$/, '');
    if (line.trimStart().startsWith('```')) {
      fenced = !fenced;
      return;
    }
    if (fenced) return;
    const m = /^(#{1,6})\s+(.*)$/.exec(line);
    if (!m) return;
    const text = m[2]!.replace(/\s+$/, '').replace(/\s*#+$/, '');
    out.push({ level: m[1]!.length, text, line: index + 1 });
  });
  return out;
}
