import { beforeEach, describe, expect, it } from 'vitest';

import { toPagePath, toVaultPath } from '../../ipc/paths';
import { resetStoreForTesting, useStore } from '../../state/store';
import { commandBackend } from '../../test/fakeBackend';
import { bundleRecord } from '../../test/fakeJournal';
import { plainTrashNote, TEXT_RICH_TRASH_NOTE, trashPage } from './trashPage';

const vaultPath = toVaultPath('/vault');
const pagePath = toPagePath('plan.md');
const scope = { vaultPath, pagePath };

/** A back end for both kinds of page: the journal for a rich one, the vault for a plain one. */
function backend() {
  let status: 'clean' | 'trashed' = 'clean';
  return commandBackend({
    publishing_owner: () => 'actor-1',
    document_bundle_flush: () => bundleRecord({ path: pagePath, status }),
    document_bundle_lifecycle: () => {
      status = 'trashed';
      return bundleRecord({ path: pagePath, status });
    },
    document_bundle_status: () => bundleRecord({ path: pagePath, status }),
    trash_item: () => null,
    open_vault: () => ({ name: 'vault', path: vaultPath, is_dir: true, children: [] }),
    get_all_pages: () => [],
    get_all_pages_metadata: () => [],
  });
}

beforeEach(() => {
  resetStoreForTesting();
  useStore.setState({ vaultPath });
  useStore.getState().openFile(pagePath, '# Plan');
});

describe('Move page to Trash', () => {
  it('moves a rich page through the journal, never straight to the cloud or the vault trash', async () => {
    useStore.getState().markFileRich(pagePath);
    const calls = backend();
    await expect(trashPage(scope, { title: 'Plan', rich: true }, async () => ({}))).resolves.toBe(true);
    expect(calls.commands()).not.toContain('documents_request');
    expect(calls.commands()).not.toContain('trash_item');
    const lifecycle = calls.calls.find((c) => c.command === 'document_bundle_lifecycle');
    expect(lifecycle?.args).toMatchObject({
      vaultPath,
      expectedActor: 'actor-1',
      path: pagePath,
      kind: 'trash',
    });
    expect(useStore.getState().openFiles).toEqual([]);
  });

  it('moves a plain page to the vault trash and closes it', async () => {
    const calls = backend();
    await trashPage(scope, { title: 'Plan', rich: false }, async () => ({}));
    expect(calls.commands().filter((c) => c.startsWith('document_bundle'))).toEqual([]);
    expect(calls.calls.find((c) => c.command === 'trash_item')?.args).toEqual({
      vaultPath,
      itemPath: pagePath,
    });
    expect(useStore.getState().activeFilePath).toBeNull();
  });

  it('keeps the page when the confirmation is cancelled', async () => {
    const calls = backend();
    await expect(trashPage(scope, { title: 'Plan', rich: false }, async () => null)).resolves.toBe(false);
    expect(calls.calls).toEqual([]);
    expect(useStore.getState().activeFilePath).toBe(pagePath);
  });

  it.each([
    [{ title: 'Plan', rich: true }, TEXT_RICH_TRASH_NOTE],
    [
      { title: 'Plan', rich: false },
      '“Plan” can be recovered from this vault’s .trash folder. Published copies are managed separately in Publish.',
    ],
    [{ title: '', rich: false }, plainTrashNote('')],
  ])('asks with the note for %o', async (page, note) => {
    let description: string | undefined;
    await trashPage(scope, page, async (options) => {
      description = options.description;
      return null;
    });
    expect(description).toBe(note);
  });

  it('names an untitled page "This page"', () => {
    expect(plainTrashNote('  ')).toMatch(/^This page can be recovered/);
  });
});
