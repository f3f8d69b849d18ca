import { beforeEach, describe, expect, it } from 'vitest';

import { resetStoreForTesting, useStore } from '../state/store';
import type { VaultNode } from '../state/types';
import { pathsForPress } from './drag';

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
  page_count: children.length,
});

// Children deliberately out of order: the range follows the tree's folders-first name order.
const tree = folder('', [
  file('z.md'),
  folder('notes', [file('notes/b.md'), folder('notes/deep', [file('notes/deep/c.md')]), file('notes/a.md')]),
  file('m.md'),
  folder('archive', [file('archive/x.md')]),
]);
// Display order: archive/x.md, notes/deep/c.md, notes/a.md, notes/b.md, m.md, z.md

const selected = () => [...useStore.getState().selectedPaths];

describe('tree selection', () => {
  beforeEach(() => {
    resetStoreForTesting();
    useStore.getState().setTree(tree);
  });

  it('selects a range across folders in folders-first order, counting files of collapsed folders', () => {
    const store = useStore.getState();
    store.selectFile('notes/deep/c.md', 'single');
    store.selectFile('z.md', 'range');
    expect(selected()).toEqual(['notes/deep/c.md', 'notes/a.md', 'notes/b.md', 'm.md', 'z.md']);
  });

  it('selects a range upwards from the anchor as well', () => {
    const store = useStore.getState();
    store.selectFile('m.md', 'single');
    store.selectFile('archive/x.md', 'range');
    expect(selected().sort()).toEqual(
      ['archive/x.md', 'm.md', 'notes/a.md', 'notes/b.md', 'notes/deep/c.md'].sort(),
    );
  });

  it.each([
    ['no anchor', null],
    ['an anchor that is a folder', 'notes'],
    ['an anchor missing from the tree', 'gone.md'],
  ])('a range with %s selects the clicked page alone', (_label, anchor) => {
    if (anchor !== null) useStore.getState().selectFile(anchor, 'single');
    useStore.getState().selectFile('m.md', 'range');
    expect(selected()).toEqual(['m.md']);
  });

  it('adds and removes pages of different folders with Command-click, keeping the order they joined in', () => {
    const store = useStore.getState();
    store.selectFile('z.md', 'single');
    store.selectFile('notes/deep/c.md', 'add');
    store.selectFile('archive/x.md', 'add');
    expect(selected()).toEqual(['z.md', 'notes/deep/c.md', 'archive/x.md']);
    store.selectFile('notes/deep/c.md', 'add');
    expect(selected()).toEqual(['z.md', 'archive/x.md']);
  });

  it('a press inside a multi-selection drags the whole selection in selection order', () => {
    const store = useStore.getState();
    store.selectFile('m.md', 'single');
    store.selectFile('notes/a.md', 'add');
    expect(pathsForPress('notes/a.md')).toEqual(['m.md', 'notes/a.md']);
    expect(selected()).toEqual(['m.md', 'notes/a.md']);
  });

  it('a press outside the selection, or on its only member, drags that row alone and selects it', () => {
    const store = useStore.getState();
    store.selectFile('m.md', 'single');
    store.selectFile('notes/a.md', 'add');
    expect(pathsForPress('z.md')).toEqual(['z.md']);
    expect(selected()).toEqual(['z.md']);
    expect(pathsForPress('z.md')).toEqual(['z.md']);
  });

  it('a folder joins a multi-selection only by a press followed by Command-clicks on pages', () => {
    expect(pathsForPress('notes')).toEqual(['notes']);
    useStore.getState().selectFile('m.md', 'add');
    expect(pathsForPress('notes')).toEqual(['notes', 'm.md']);
  });

  it('a renamed path keeps its place in the selection', () => {
    const store = useStore.getState();
    store.selectFile('m.md', 'single');
    store.selectFile('z.md', 'add');
    store.updateFilePath('m.md', 'notes/m.md');
    expect(selected()).toEqual(['notes/m.md', 'z.md']);
  });
});
