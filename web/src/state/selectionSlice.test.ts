import { beforeEach, describe, expect, it } from 'vitest';

import { flattenFilePaths } from './selectionSlice';
import { resetStoreForTesting, useStore } from './store';
import type { VaultNode } from './types';

const store = () => useStore.getState();

function file(path: string): VaultNode {
  return { name: path.split('/').pop() ?? path, path, is_dir: false, children: [], page_count: null };
}
function folder(path: string, children: VaultNode[]): VaultNode {
  return { name: path.split('/').pop() ?? path, path, is_dir: true, children, page_count: 0 };
}

beforeEach(() => resetStoreForTesting());

describe('selection', () => {
  const tree = folder('', [
    file('z.md'),
    folder('b', [file('b/2.md'), file('b/1.md')]),
    file('a.md'),
    folder('a', [file('a/x.md')]),
  ]);

  it('flattens folders first, then files, by name', () => {
    expect(flattenFilePaths(tree)).toEqual(['a/x.md', 'b/1.md', 'b/2.md', 'a.md', 'z.md']);
  });

  it('selects ranges in either direction and keeps the anchor', () => {
    useStore.setState({ tree });
    store().selectFile('a.md', 'single');
    store().selectFile('b/1.md', 'range');
    expect([...store().selectedPaths].sort()).toEqual(['a.md', 'b/1.md', 'b/2.md']);
    expect(store().lastSelectedPath).toBe('a.md');
    store().selectFile('z.md', 'range');
    expect([...store().selectedPaths].sort()).toEqual(['a.md', 'z.md']);
  });

  it('treats a range to a folder, or without an anchor, as a single selection', () => {
    useStore.setState({ tree });
    store().selectFile('b/1.md', 'range');
    expect([...store().selectedPaths]).toEqual(['b/1.md']);
    store().selectFile('b', 'range');
    expect([...store().selectedPaths]).toEqual(['b']);
    expect(store().lastSelectedPath).toBe('b');
  });

  it('toggles with add', () => {
    store().selectFile('a.md', 'add');
    store().selectFile('z.md', 'add');
    store().selectFile('a.md', 'add');
    expect([...store().selectedPaths]).toEqual(['z.md']);
  });
});
