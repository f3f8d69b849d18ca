import { beforeEach, describe, expect, it } from 'vitest';

import { toPagePath, toVaultPath } from '../../ipc/paths';
import { resetStoreForTesting, useStore } from '../../state/store';
import { commandBackend } from '../../test/fakeBackend';
import {
  contentHash,
  loadSavedSource,
  TEXT_CHANGED_WHILE_SYNCING,
  TEXT_RESOLVE_SYNC_ISSUE,
} from './savedSource';

const vaultPath = toVaultPath('/vault');
const pagePath = toPagePath('plan.md');
const report = (extra: object = {}) => ({
  pulled: 0,
  pushed: 0,
  deleted_remote: 0,
  applied_remote: 0,
  conflicts: [],
  cursor: null,
  head: null,
  errors: [],
  ...extra,
});

/** A page on disk that the sync pass may change, as the open page then shows. */
function backend(syncReport: object, duringSync?: () => void) {
  let disk = 'Plan text';
  return commandBackend({
    read_page: () => ({ path: pagePath, content: disk, frontmatter: null }),
    write_page: ({ content }) => {
      disk = String(content);
      return null;
    },
    sync_now: () => {
      duringSync?.();
      return syncReport;
    },
  });
}

beforeEach(() => {
  resetStoreForTesting();
  useStore.setState({ vaultPath });
  useStore.getState().openFile(pagePath, 'Plan text');
});

describe('the saved source', () => {
  it('is the synced text with its SHA-256 as lower-case hexadecimal', async () => {
    const calls = backend(report());
    await expect(loadSavedSource({ vaultPath, pagePath })).resolves.toEqual({
      path: pagePath,
      content: 'Plan text',
      content_hash: contentHash('Plan text'),
    });
    expect(contentHash('abc')).toBe('ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
    expect(calls.commands()).toContain('sync_now');
  });

  it.each([
    ['errors', { errors: ['upload failed'] }],
    ['conflicts', { conflicts: ['plan.md'] }],
  ])('refuses when the pass reports %s', async (_case, extra) => {
    backend(report(extra));
    await expect(loadSavedSource({ vaultPath, pagePath })).rejects.toThrow(TEXT_RESOLVE_SYNC_ISSUE);
  });

  it('refuses when the page changed while syncing', async () => {
    backend(report(), () => useStore.getState().updateFileBody(pagePath, 'Typed during the pass'));
    await expect(loadSavedSource({ vaultPath, pagePath })).rejects.toThrow(TEXT_CHANGED_WHILE_SYNCING);
  });
});
