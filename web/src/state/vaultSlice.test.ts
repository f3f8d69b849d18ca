import { beforeEach, describe, expect, it } from 'vitest';

import { resetStoreForTesting, useStore } from './store';

const store = () => useStore.getState();

beforeEach(() => resetStoreForTesting());

describe('vault path and folders', () => {
  it('empties the expanded folders only when the vault changes', () => {
    store().setVaultPath('/v');
    store().expandFolder('x');
    store().setVaultPath('/v');
    expect([...store().expandedFolders]).toEqual(['x']);
    store().setVaultPath('/w');
    expect(store().expandedFolders.size).toBe(0);
  });
});
