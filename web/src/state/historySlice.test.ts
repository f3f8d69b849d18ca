import { beforeEach, describe, expect, it } from 'vitest';

import { toPagePath } from '../ipc/paths';
import { resetStoreForTesting, useStore } from './store';

const store = () => useStore.getState();

beforeEach(() => resetStoreForTesting());

describe('history', () => {
  it('keeps the last 100 of 101 visits', () => {
    for (let i = 0; i < 101; i++) store().pushHistory(toPagePath(`p${i}.md`));
    expect(store().pageHistory).toHaveLength(100);
    expect(store().pageHistory[0]).toBe('p1.md');
    expect(store().historyIndex).toBe(99);
  });

  it('does not repeat the current entry and drops the forward entries on a new visit', () => {
    store().pushHistory(toPagePath('a'));
    store().pushHistory(toPagePath('a'));
    store().pushHistory(toPagePath('b'));
    store().pushHistory(toPagePath('c'));
    expect(store().navigateBack()).toBe('b');
    expect(store().navigateBack()).toBe('a');
    expect(store().navigateBack()).toBeNull();
    expect(store().canNavigateForward()).toBe(true);
    store().pushHistory(toPagePath('d'));
    expect(store().pageHistory).toEqual(['a', 'd']);
    expect(store().navigateForward()).toBeNull();
  });

  it('records visits through openFile unless skipped', () => {
    store().openFile(toPagePath('a.md'), '');
    store().openFile(toPagePath('b.md'), '', true);
    store().setActiveFile(toPagePath('a.md'));
    expect(store().pageHistory).toEqual(['a.md']);
  });
});
