import { beforeEach, describe, expect, it, vi } from 'vitest';

const existing = new Set<string>();
const calls: string[] = [];
const refuse = new Map<string, string>();
const toasts: Array<[string, string]> = [];

vi.mock('../ipc/vault', () => ({
  vault: {
    checkPathExists: vi.fn(async (_v: string, path: string) => {
      if (path === 'boom/x.md') throw 'Failed to check';
      return existing.has(path);
    }),
    renamePage: vi.fn(async (_v: string, from: string, to: string) => {
      calls.push(`page ${from} -> ${to}`);
      const refusal = refuse.get(from);
      if (refusal) throw refusal;
      return null;
    }),
    renameFolder: vi.fn(async (_v: string, from: string, to: string) => {
      calls.push(`folder ${from} -> ${to}`);
      return null;
    }),
    openVault: vi.fn(async () => {
      calls.push('open_vault');
      return tree;
    }),
    getAllPages: vi.fn(async () => {
      calls.push('get_all_pages');
      return [];
    }),
  },
}));

vi.mock('../ui/toast', () => ({
  showToast: (message: string, type: string) => toasts.push([message, type]),
}));

import { resetStoreForTesting, useStore } from '../state/store';
import type { VaultNode } from '../state/types';
import { moveOutcome, performMove, planMove } from './moves';
import { toPagePath, toVaultPath } from '../ipc/paths';

const file = (path: string): VaultNode => ({
  name: path.split('/').pop()!,
  path,
  is_dir: false,
  children: [],
  page_count: null,
});
const folder = (path: string, children: VaultNode[]): VaultNode => ({
  name: path.split('/').pop()!,
  path,
  is_dir: true,
  children,
  page_count: 0,
});
const tree = folder('', [
  folder('projects', [folder('projects/2024', [file('projects/2024/q1.md')]), file('projects/plan.md')]),
  folder('notes', [file('notes/a.md'), file('notes/b.md')]),
  file('root.md'),
  file('c.md'),
]);
const exists = async (p: string) => existing.has(p);

beforeEach(() => {
  existing.clear();
  calls.length = 0;
  refuse.clear();
  toasts.length = 0;
  resetStoreForTesting();
  useStore.getState().setVaultPath(toVaultPath('/v'));
  useStore.getState().setTree(tree);
});

describe('move planning', () => {
  it.each([
    ['onto itself', 'projects'],
    ['into its sub-folder', 'projects/2024'],
  ])('refuses a folder moved %s', async (_label, target) => {
    const plan = await planMove(['projects'], target, tree, exists);
    expect(plan).toEqual({ moves: [], failures: ['Cannot move "projects" into itself'] });
  });

  it('does not take a sibling whose name starts like the folder for its inside', async () => {
    const t = folder('', [folder('proj', []), folder('projects', [])]);
    const plan = await planMove(['proj'], 'projects', t, exists);
    expect(plan.moves).toEqual([{ from: 'proj', to: 'projects/proj', isFolder: true }]);
  });

  it('skips items already in the target without a message', async () => {
    const plan = await planMove(['notes/a.md', 'root.md'], 'notes', tree, exists);
    expect(plan).toEqual({
      moves: [{ from: 'root.md', to: 'notes/root.md', isFolder: false }],
      failures: [],
    });
    expect(await planMove(['root.md'], '', tree, exists)).toEqual({ moves: [], failures: [] });
  });

  it('refuses name collisions per item, naming the target or the vault root', async () => {
    existing.add('notes/c.md');
    existing.add('a.md');
    const intoNotes = await planMove(['root.md', 'c.md', 'projects'], 'notes', tree, exists);
    expect(intoNotes.failures).toEqual(['"c.md" already exists in notes']);
    expect(intoNotes.moves.map((m) => m.to)).toEqual(['notes/root.md', 'notes/projects']);
    expect(intoNotes.moves[1]!.isFolder).toBe(true);
    const toRoot = await planMove(['notes/a.md'], '', tree, exists);
    expect(toRoot.failures).toEqual(['"a.md" already exists in vault root']);
  });

  it('treats a failing existence check as a free path', async () => {
    const plan = await planMove(['x.md'], 'boom', tree, async (p) => {
      if (p === 'boom/x.md') throw new Error('no');
      return false;
    });
    expect(plan.moves).toEqual([{ from: 'x.md', to: 'boom/x.md', isFolder: false }]);
  });

  it.each([
    [2, [], 'Moved 2 items to notes', 'success'],
    [1, [], 'Moved 1 item to notes', 'success'],
    [2, ['"c.md" already exists in notes'], 'Moved 2, 1 failed: "c.md" already exists in notes', 'warning'],
    [0, ['first', 'second'], 'first', 'error'],
  ])('reports %i moved with failures %j', (moved, failures, message, type) => {
    expect(moveOutcome(moved, failures, 'notes')).toEqual({ message, type });
  });

  it('reports nothing when nothing moved and nothing failed', () => {
    expect(moveOutcome(0, [], '')).toBeNull();
  });
});

describe('performMove', () => {
  it('moves three pages where one name is taken: two moves, one warning toast, selection cleared', async () => {
    existing.add('notes/c.md');
    useStore.getState().selectFile('root.md', 'single');
    useStore.getState().openFile(toPagePath('root.md'), '# Root\n');
    await performMove(['root.md', 'c.md', 'projects/plan.md'], 'notes');
    expect(calls).toEqual([
      'page root.md -> notes/root.md',
      'page projects/plan.md -> notes/plan.md',
      'open_vault',
      'get_all_pages',
    ]);
    expect(toasts).toEqual([['Moved 2, 1 failed: "c.md" already exists in notes', 'warning']]);
    expect(useStore.getState().selectedPaths.size).toBe(0);
    expect(useStore.getState().activeFilePath).toBe('notes/root.md');
  });

  it('shows the first failure alone when every rename is refused', async () => {
    refuse.set('root.md', 'This page is protected.');
    refuse.set('c.md', 'Disk full');
    await performMove(['root.md', 'c.md'], 'notes');
    expect(toasts).toEqual([['Failed to move "root.md": This page is protected.', 'error']]);
  });

  it('moves the open tabs inside a moved folder to their new paths', async () => {
    useStore.getState().openFile(toPagePath('projects/2024/q1.md'), '# Q1\n');
    useStore.getState().openFile(toPagePath('projects/plan.md'), '# Plan\n');
    await performMove(['projects'], '');
    expect(useStore.getState().openFiles.map((f) => f.path)).toEqual([
      'projects/2024/q1.md',
      'projects/plan.md',
    ]);
    // The folder was at the root already: nothing moved, no toast.
    expect(toasts).toEqual([]);
    await performMove(['projects'], 'notes');
    expect(useStore.getState().openFiles.map((f) => f.path)).toEqual([
      'notes/projects/2024/q1.md',
      'notes/projects/plan.md',
    ]);
    expect(toasts).toEqual([['Moved 1 item to notes', 'success']]);
  });

  it('ends silently when the vault changes during the move', async () => {
    const { vault } = await import('../ipc/vault');
    vi.mocked(vault.renamePage).mockImplementationOnce(async () => {
      useStore.getState().setVaultPath(toVaultPath('/other'));
      return null;
    });
    useStore.getState().selectFile('root.md', 'single');
    await performMove(['root.md', 'c.md'], 'notes');
    expect(calls).toEqual([]);
    expect(toasts).toEqual([]);
    expect([...useStore.getState().selectedPaths]).toEqual(['root.md']);
  });
});
