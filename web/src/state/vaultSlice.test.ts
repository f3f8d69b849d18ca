import { beforeEach, describe, expect, it } from 'vitest';

import { resetStoreForTesting, useStore } from './store';
import { toVaultPath } from '../ipc/paths';

const store = () => useStore.getState();

beforeEach(() => resetStoreForTesting());

describe('vault path and folders', () => {
  it('empties the expanded folders only when the vault changes', () => {
    store().setVaultPath(toVaultPath('/v'));
    store().expandFolder('x');
    store().setVaultPath(toVaultPath('/v'));
    expect([...store().expandedFolders]).toEqual(['x']);
    store().setVaultPath(toVaultPath('/w'));
    expect(store().expandedFolders.size).toBe(0);
  });
});
