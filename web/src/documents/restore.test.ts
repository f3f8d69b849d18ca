import { beforeEach, describe, expect, it } from 'vitest';

import { toVaultPath } from '../ipc/paths';
import { bundleRecord, snapshotOf } from '../test/fakeJournal';
import { freshRichClient, SCOPE, settle } from '../test/richClient';
import type { DocumentBundle, TrashPreview, TrashRestoreInput } from './bundle';

let rich: Awaited<ReturnType<typeof freshRichClient>>;

beforeEach(async () => {
  rich = await freshRichClient();
});

describe('restoreNativeTrash', () => {
  const trashed = bundleRecord({ status: 'trashed', path: 'gone.md', version: 3 });

  it('restores a trashed record of the open vault for its own actor', async () => {
    await rich.client.restoreNativeTrash('/vault', 'actor-1', trashed);
    expect(rich.journal.sent('document_bundle_lifecycle')).toEqual([
      expect.objectContaining({
        vaultPath: '/vault',
        expectedActor: 'actor-1',
        path: 'gone.md',
        kind: 'restore',
        expectedVersion: 3,
      }),
    ]);
  });

  it.each<[string, string, string, DocumentBundle]>([
    ['another vault', '/elsewhere', 'actor-1', trashed],
    ['another actor', '/vault', 'actor-2', trashed],
    ['a record not in the Trash', '/vault', 'actor-1', { ...trashed, status: 'clean' }],
  ])('refuses %s before any call', async (_name, vault, actor, record) => {
    await expect(rich.client.restoreNativeTrash(vault, actor, record)).rejects.toThrow(
      'This document is not available to restore in the current vault.',
    );
    expect(rich.journal.calls).toEqual([]);
  });
});

describe('restoreServerNativeTrash', () => {
  const input: TrashRestoreInput = {
    ownerId: 'actor-1',
    documentId: 'doc-9',
    revisionId: 'rev-4',
    baseRevision: 'rev-4',
    path: 'Restored plan.md',
    idempotencyKey: 'key-of-the-preview',
  };
  const preview: TrashPreview = {
    document: { id: 'doc-9', ownerId: 'actor-1', path: 'Restored plan.md' },
    revision: { id: 'rev-4' },
  };

  it('sends the restore with the preview key, unchanged across retries', async () => {
    await rich.client.restoreServerNativeTrash('/vault', 'actor-1', input, preview);
    await rich.client.restoreServerNativeTrash('/vault', 'actor-1', input, preview);
    const sent = rich.journal.sent('document_bundle_restore_trash');
    expect(sent[0]).toEqual({
      vaultPath: '/vault',
      expectedActor: 'actor-1',
      path: 'Restored plan.md',
      documentId: 'doc-9',
      baseRevision: 'rev-4',
      idempotencyKey: 'key-of-the-preview',
    });
    expect(sent[1]).toEqual(sent[0]);
  });

  it.each<[string, string, TrashRestoreInput, TrashPreview]>([
    ['another vault', '/elsewhere', input, preview],
    ['an input of another owner', '/vault', { ...input, ownerId: 'actor-2' }, preview],
    [
      'a preview of another owner',
      '/vault',
      input,
      { ...preview, document: { ...preview.document, ownerId: 'x' } },
    ],
    ['another path', '/vault', { ...input, path: 'elsewhere.md' }, preview],
    ['a revision other than the base', '/vault', { ...input, revisionId: 'rev-5' }, preview],
  ])('refuses %s before any call', async (_name, vault, asked, shown) => {
    await expect(rich.client.restoreServerNativeTrash(vault, 'actor-1', asked, shown)).rejects.toThrow(
      'This Trash preview no longer matches the original vault and retained version.',
    );
    expect(rich.journal.calls).toEqual([]);
  });

  it('saves pending drafts first, and refuses when the vault changed meanwhile', async () => {
    const release = rich.journal.hold('document_bundle_stage');
    void rich.client.queueNativeDraft(SCOPE, Promise.resolve(snapshotOf('typed')), null);
    const restore = rich.client.restoreServerNativeTrash('/vault', 'actor-1', input, preview);
    await settle();
    rich.useStore.getState().setVaultPath(toVaultPath('/elsewhere'));
    release();
    await expect(restore).rejects.toThrow('The vault changed before restoring.');
    expect(rich.journal.sent('document_bundle_restore_trash')).toEqual([]);
  });
});

describe('openNativeBundle', () => {
  it('refuses a page the last sync pass left in conflict', async () => {
    await expect(
      rich.client.openNativeBundle(SCOPE, 'saved', { conflicts: ['other.md', SCOPE.path] }),
    ).rejects.toThrow(
      'This page has a sync conflict. Review its saved versions before enabling rich editing.',
    );
    expect(rich.journal.calls).toEqual([]);
  });

  it('enrols the page with the content it was saved with', async () => {
    await rich.client.openNativeBundle(SCOPE, 'saved', { conflicts: ['other.md'] });
    expect(rich.journal.calls).toEqual([
      {
        command: 'document_bundle_open',
        args: { vaultPath: '/vault', expectedActor: 'actor-1', path: 'page.md', expectedContent: 'saved' },
      },
    ]);
  });
});
