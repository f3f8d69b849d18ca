import { beforeEach, describe, expect, it } from 'vitest';

import type { TrashPreview } from '../../documents/bundle';
import { toPagePath, toVaultPath } from '../../ipc/paths';
import { resetStoreForTesting, useStore } from '../../state/store';
import { commandBackend } from '../../test/fakeBackend';
import {
  afterCloudRestore,
  afterDocumentChange,
  beforeCloudRestore,
  TEXT_DRAFT_KEPT_BEFORE_ADOPT,
  TEXT_PATH_OCCUPIED,
  TEXT_RESTORED_DRAFT_KEPT,
  TEXT_TRASH_SCOPE_CHANGED,
  type TrashHost,
} from './restoreHosting';

const vaultPath = toVaultPath('/vault');
const preview: TrashPreview = {
  document: { id: 'doc-1', ownerId: 'actor-1', path: 'notes/plan.md' },
  revision: { id: 'rev-3', documentId: 'doc-1' },
  expectedRevisionId: 'rev-3',
  destinationPath: 'notes/plan.md',
};

function trashHost(owner: string | null = 'actor-1'): TrashHost & { closed: number } {
  const host = {
    vaultPath,
    closed: 0,
    trashOwner: () => owner,
    guards: new Map<string, () => boolean>(),
    closeTrash: () => {
      host.closed++;
    },
  };
  return host;
}

beforeEach(() => {
  resetStoreForTesting();
  useStore.setState({ vaultPath });
});

describe('before a cloud restore', () => {
  it('refuses a destination that exists locally before any cloud call', async () => {
    const backend = commandBackend({ check_path_exists: () => true });
    await expect(beforeCloudRestore(trashHost(), preview)).rejects.toThrow(TEXT_PATH_OCCUPIED);
    expect(backend.commands()).toEqual(['check_path_exists']);
    expect(backend.calls[0]!.args).toEqual({ vaultPath, path: 'notes/plan.md' });
  });

  it.each([
    ['another account', () => trashHost('actor-2'), vaultPath],
    ['another vault', () => trashHost(), toVaultPath('/other')],
  ])('refuses a preview of %s without asking the disk', async (_case, host, open) => {
    const backend = commandBackend({});
    useStore.setState({ vaultPath: open });
    await expect(beforeCloudRestore(host(), preview)).rejects.toThrow(TEXT_TRASH_SCOPE_CHANGED);
    expect(backend.calls).toEqual([]);
  });

  it('keeps a guard that breaks once the destination changes locally', async () => {
    commandBackend({ check_path_exists: () => false });
    const host = trashHost();
    const guard = await beforeCloudRestore(host, preview);
    expect(guard()).toBe(true);
    useStore.getState().openFile(toPagePath('notes/plan.md'), 'typed meanwhile');
    expect(guard()).toBe(false);
    const outcome = await afterCloudRestore(host, {
      plan: preview,
      result: { document: { id: 'doc-1', path: 'notes/plan.md' } },
      canApplyLocally: true,
    });
    expect(outcome).toEqual({ applied: false, reason: TEXT_RESTORED_DRAFT_KEPT });
    expect(host.closed).toBe(0);
  });
});

describe('after a cloud restore', () => {
  it('opens the restored page, closes the Trash and tells the page it was adopted', async () => {
    commandBackend({
      check_path_exists: () => false,
      open_vault: () => ({ name: 'vault', path: vaultPath, is_dir: true, children: [] }),
      get_all_pages: () => [],
      get_all_pages_metadata: () => [],
      read_page: ({ pagePath }) => ({ path: pagePath, content: '# Plan\n', frontmatter: null }),
    });
    const host = trashHost();
    await beforeCloudRestore(host, preview);
    const adopted: unknown[] = [];
    const listener = (event: Event) => adopted.push((event as CustomEvent).detail);
    window.addEventListener('noteloom:document-bundle-adopted', listener);
    const outcome = await afterCloudRestore(host, {
      plan: preview,
      result: { document: { id: 'doc-1', path: 'notes/plan.md' } },
      canApplyLocally: true,
    });
    window.removeEventListener('noteloom:document-bundle-adopted', listener);
    expect(outcome).toEqual({ applied: true });
    expect(useStore.getState().activeFilePath).toBe('notes/plan.md');
    expect(host.closed).toBe(1);
    expect(adopted).toEqual([{ vaultPath, path: 'notes/plan.md' }]);
  });
});

describe('after a change from the details dialog', () => {
  const change = {
    ownerId: 'actor-1',
    savedSource: { path: 'notes/plan.md', content: 'saved text', content_hash: 'c'.repeat(64) },
    result: { document: { id: 'doc-1' } },
  };

  it('keeps a page edited since its source was saved, without adopting', async () => {
    const backend = commandBackend({});
    const path = toPagePath('notes/plan.md');
    useStore.getState().openFile(path, 'saved text');
    useStore.getState().updateFileBody(path, 'newer text');
    const outcome = await afterDocumentChange({ vaultPath, pagePath: path }, change);
    expect(outcome).toEqual({ applied: false, reason: TEXT_DRAFT_KEPT_BEFORE_ADOPT });
    expect(backend.calls).toEqual([]);
  });

  it('adopts the saved revision and shows its text as saved', async () => {
    const backend = commandBackend({
      document_bundle_adopt: () => ({}),
      read_page: ({ pagePath }) => ({ path: pagePath, content: 'restored text', frontmatter: null }),
    });
    const path = toPagePath('notes/plan.md');
    useStore.getState().openFile(path, 'saved text');
    const outcome = await afterDocumentChange({ vaultPath, pagePath: path }, change);
    expect(outcome).toEqual({ applied: true });
    expect(backend.calls[0]).toEqual({
      command: 'document_bundle_adopt',
      args: { vaultPath, expectedActor: 'actor-1', path, documentId: 'doc-1', expectedHash: 'c'.repeat(64) },
    });
    const file = useStore.getState().openFiles[0]!;
    expect([file.content, file.originalContent]).toEqual(['restored text', 'restored text']);
  });

  it('reports a refused adoption as its reason', async () => {
    commandBackend({
      document_bundle_adopt: () => {
        throw 'The saved source no longer matches this page.';
      },
    });
    const path = toPagePath('notes/plan.md');
    useStore.getState().openFile(path, 'saved text');
    const outcome = await afterDocumentChange({ vaultPath, pagePath: path }, change);
    expect(outcome).toEqual({ applied: false, reason: 'The saved source no longer matches this page.' });
  });
});
