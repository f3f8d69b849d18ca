import { beforeEach, describe, expect, it } from 'vitest';

import { toPagePath, toVaultPath } from '../ipc/paths';
import { bundleRecord, snapshotOf } from '../test/fakeJournal';
import { freshRichClient, SCOPE, settle } from '../test/richClient';
import type { DocumentBundle } from './bundle';

let rich: Awaited<ReturnType<typeof freshRichClient>>;

beforeEach(async () => {
  rich = await freshRichClient();
  rich.journal.answer('document_bundle_file_operation', (args) =>
    bundleRecord({ path: args.destination as string, version: 1 }),
  );
});

const operations = () => rich.journal.sent('document_bundle_file_operation');
const CHOOSE = 'Choose a different Markdown path within this vault.';

describe('nativeFileOperation', () => {
  it.each([
    ['its own path', 'page.md'],
    ['a ".." segment', 'notes/../page-copy.md'],
    ['a "." segment', './page-copy.md'],
    ['a leading "/"', '/page-copy.md'],
    ['a backslash', 'notes\\page-copy.md'],
    ['no ".md"', 'page-copy.txt'],
    ['an empty segment', 'notes//page-copy.md'],
    ['a trailing empty segment', 'notes/'],
    ['an empty path', ''],
  ])('refuses a destination with %s before any call', async (_name, destination) => {
    await expect(rich.client.nativeFileOperation(SCOPE, 'copy', destination)).rejects.toThrow(CHOOSE);
    expect(rich.journal.calls).toEqual([]);
  });

  it.each([['copy' as const], ['move' as const]])(
    'sends a %s of the settled record and resolves with the record at the destination',
    async (kind) => {
      rich.journal.record = bundleRecord({ version: 4 });
      await expect(rich.client.nativeFileOperation(SCOPE, kind, 'notes/copy.md')).resolves.toMatchObject({
        path: 'notes/copy.md',
      });
      expect(operations()).toEqual([
        expect.objectContaining({
          vaultPath: '/vault',
          expectedActor: 'actor-1',
          path: 'page.md',
          kind,
          destination: 'notes/copy.md',
          expectedVersion: 4,
        }),
      ]);
    },
  );

  it('works on a page of the open vault that is not the active one', async () => {
    rich.useStore.getState().openFile(toPagePath('other.md'), '');
    await expect(rich.client.nativeFileOperation(SCOPE, 'move', 'moved.md')).resolves.toMatchObject({
      path: 'moved.md',
    });
  });

  it.each([
    ['another vault is open', () => rich.useStore.getState().setVaultPath(toVaultPath('/elsewhere'))],
    ['the store is read-only', () => rich.useStore.getState().setReadOnly(true)],
  ])('refuses when %s', async (_name, change) => {
    change();
    await expect(rich.client.nativeFileOperation(SCOPE, 'copy', 'copy.md')).rejects.toThrow(
      'The original vault must be open in editing mode.',
    );
    expect(rich.journal.calls).toEqual([]);
  });

  it.each<[string, Partial<DocumentBundle> | null]>([
    ['a pending save', { status: 'pending', pending: { content: 'typed', metadata: null } }],
    ['a save in flight', { inflight: { request: { content: 'typed', metadata: null } } }],
    ['no record', null],
  ])('refuses a page with %s before the operation', async (_name, overrides) => {
    rich.journal.answer('document_bundle_flush', () => (overrides ? bundleRecord(overrides) : null));
    await expect(rich.client.nativeFileOperation(SCOPE, 'copy', 'copy.md')).rejects.toThrow(
      'Save and resolve this document before copying or moving it.',
    );
    expect(operations()).toEqual([]);
  });

  it('refuses when the editing context changed during the synchronisation', async () => {
    rich.journal.answer('document_bundle_flush', (_args, journal) => {
      rich.useStore.getState().setReadOnly(true);
      return journal.record;
    });
    await expect(rich.client.nativeFileOperation(SCOPE, 'copy', 'copy.md')).rejects.toThrow(
      'The editing context changed. No file operation was started.',
    );
    expect(operations()).toEqual([]);
  });

  it.each<[string, (args: Record<string, unknown>) => DocumentBundle, string]>([
    [
      'the vault changed during the call',
      (args) => {
        rich.useStore.getState().setVaultPath(toVaultPath('/elsewhere'));
        return bundleRecord({ path: args.destination as string });
      },
      'The operation was saved in its original vault. Reopen that vault to continue.',
    ],
    [
      'an edit came in during the call',
      (args) => {
        void rich.client.queueNativeDraft(SCOPE, Promise.resolve(snapshotOf('typed meanwhile')), null);
        return bundleRecord({ path: args.destination as string });
      },
      'The operation was recorded and your newer local draft was kept for recovery. Review local operation recovery before opening its result.',
    ],
    [
      'the result is elsewhere',
      () => bundleRecord({ path: 'somewhere.md' }),
      'The protected operation needs recovery. Its complete bundle was retained.',
    ],
    [
      'the result belongs to another owner',
      (args) => bundleRecord({ path: args.destination as string, ownerId: 'someone' }),
      'The protected operation needs recovery. Its complete bundle was retained.',
    ],
    [
      'the result is not clean',
      (args) => bundleRecord({ path: args.destination as string, status: 'pending' }),
      'The protected operation needs recovery. Its complete bundle was retained.',
    ],
  ])('fails after the call when %s', async (_name, answer, text) => {
    rich.journal.answer('document_bundle_file_operation', answer);
    await expect(rich.client.nativeFileOperation(SCOPE, 'move', 'moved.md')).rejects.toThrow(text);
    expect(rich.client.nativeLifecycleBusy(SCOPE.vaultPath, SCOPE.path)).toBe(false);
  });

  it('admits one operation per page at a time', async () => {
    const release = rich.journal.hold('document_bundle_flush');
    const first = rich.client.nativeFileOperation(SCOPE, 'copy', 'one.md');
    await settle();
    await expect(rich.client.nativeFileOperation(SCOPE, 'copy', 'two.md')).rejects.toThrow(
      'A document operation is already in progress.',
    );
    await expect(rich.client.trashNativeBundle(SCOPE)).rejects.toThrow(
      'A Trash operation is already in progress.',
    );
    release();
    await first;
    expect(operations().map((args) => args.destination)).toEqual(['one.md']);
  });
});
