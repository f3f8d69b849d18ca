import { describe, expect, it, vi } from 'vitest';

import {
  entryOf,
  FakeDocuments,
  OWNER,
  trashedRevision,
  trashedSnapshot,
} from '../../test/fakeTrashDocuments';
import { held } from '../../test/fakeBackend';
import type { RestoredTrashDocument, TrashPreview, TrashRestoreInput } from '../bundle';
import { createTrashClient, type RestoreGuard, type TrashClientContext } from './trashClient';
import type { TrashErrorCode } from './trashErrors';
import type { TrashSnapshot } from './trashReplies';

/** The journal's answer to a restore of `input`: the document back out of Trash at a new revision. */
function restoredFrom(snapshot: TrashSnapshot, input: TrashRestoreInput): RestoredTrashDocument {
  const revision = { ...snapshot.revision, id: 'rev-restored', number: 5 };
  return {
    document: { ...snapshot.document, id: input.documentId, trashedAt: null, revisionId: revision.id },
    revision,
  };
}

function setUp(overrides: Partial<TrashClientContext> = {}) {
  const cloud = new FakeDocuments();
  const snapshot = trashedSnapshot('doc-1');
  cloud.add(snapshot);
  let guardHolds = true;
  const guard: RestoreGuard = () => guardHolds;
  const restore = vi.fn(async (input: TrashRestoreInput) => restoredFrom(snapshot, input));
  const context: TrashClientContext = {
    scopeKey: '["/vault","notes/doc-1.md"]',
    ownerId: OWNER,
    transport: cloud,
    isCurrent: () => true,
    beforeRestore: vi.fn(async () => guard),
    restore,
    ...overrides,
  };
  const client = createTrashClient(context);
  return {
    cloud,
    snapshot,
    client,
    restore,
    context,
    breakGuard: () => (guardHolds = false),
    entry: entryOf(snapshot),
  };
}

const failure = async (promise: Promise<unknown>) => {
  const error = await promise.then(
    () => null,
    (caught: unknown) => caught as { code: TrashErrorCode; message: string },
  );
  if (!error) throw new Error('The call succeeded.');
  return { code: error.code, message: error.message };
};

describe('listing the Trash', () => {
  it('asks for pages of 25, with the cursor when given', async () => {
    const { cloud, client, snapshot } = setUp();
    cloud.pages.set('', { documents: [entryOf(snapshot)], nextCursor: 'c/2' });
    cloud.pages.set('c/2', { documents: [], nextCursor: null });
    expect(await client.list()).toEqual({ documents: [entryOf(snapshot)], nextCursor: 'c/2' });
    await client.list('c/2');
    expect(cloud.paths()).toEqual(['/trash?limit=25', '/trash?limit=25&cursor=c%2F2']);
  });

  it.each([
    ['an empty cursor', ''],
    ['a cursor of 2,001 characters', 'c'.repeat(2001)],
  ])('refuses %s before any request', async (_name, cursor) => {
    const { cloud, client } = setUp();
    expect(await failure(client.list(cursor))).toEqual({
      code: 'TRASH_CURSOR',
      message: 'The Trash cursor is invalid. Refresh the list.',
    });
    expect(cloud.sent).toEqual([]);
  });

  it('takes a cursor of exactly 2,000 characters', async () => {
    const { cloud, client } = setUp();
    const cursor = 'c'.repeat(2000);
    cloud.pages.set(cursor, { documents: [], nextCursor: null });
    await expect(client.list(cursor)).resolves.toEqual({ documents: [], nextCursor: null });
  });

  const entry = entryOf(trashedSnapshot('doc-1'));
  it.each<[string, unknown, TrashErrorCode, string]>([
    [
      '101 documents',
      { documents: Array.from({ length: 101 }, () => entry), nextCursor: null },
      'TRASH_RESPONSE',
      'The server returned an invalid Trash list.',
    ],
    [
      'no documents array',
      { nextCursor: null },
      'TRASH_RESPONSE',
      'The server returned an invalid Trash list.',
    ],
    [
      'a numeric cursor',
      { documents: [], nextCursor: 7 },
      'TRASH_RESPONSE',
      'The server returned an invalid Trash list.',
    ],
    [
      'an entry without its revision',
      { documents: [{ document: entry.document }], nextCursor: null },
      'TRASH_RESPONSE',
      'The server returned an invalid Trash list.',
    ],
    [
      "another account's document",
      { documents: [{ ...entry, document: { ...entry.document, ownerId: 'someone' } }], nextCursor: null },
      'DOCUMENT_PERMISSION',
      'Trash returned a document outside this account.',
    ],
    [
      'a document not in Trash',
      { documents: [{ ...entry, document: { ...entry.document, trashedAt: null } }], nextCursor: null },
      'DOCUMENT_PERMISSION',
      'Trash returned a document outside this account.',
    ],
    [
      'a document naming another revision',
      { documents: [{ ...entry, revision: { ...entry.revision, id: 'rev-other' } }], nextCursor: null },
      'DOCUMENT_PERMISSION',
      'Trash returned a document outside this account.',
    ],
  ])('refuses a reply with %s', async (_name, reply, code, message) => {
    const { cloud, client } = setUp();
    cloud.pages.set('', reply);
    expect(await failure(client.list())).toEqual({ code, message });
  });

  it('takes a page of exactly 100 documents', async () => {
    const { cloud, client } = setUp();
    cloud.pages.set('', { documents: Array.from({ length: 100 }, () => entry), nextCursor: null });
    expect((await client.list()).documents).toHaveLength(100);
  });

  it('drops a reply that arrives after the scope changed, and aborts requests on dispose', async () => {
    let current = true;
    const { cloud, client } = setUp({ isCurrent: () => current });
    cloud.pages.set('', { documents: [], nextCursor: null });
    const release = cloud.hold(/trash/);
    const listed = failure(client.list());
    current = false;
    release();
    expect((await listed).code).toBe('SCOPE_CHANGED');

    const second = setUp();
    const hold = second.cloud.hold(/trash/);
    const pending = failure(second.client.list());
    second.client.dispose();
    hold();
    expect(await pending).toEqual({
      code: 'SCOPE_CHANGED',
      message: 'Trash has closed or the account changed.',
    });
    expect(second.cloud.sent[0]?.signal?.aborted).toBe(true);
    expect((await failure(second.client.list())).code).toBe('SCOPE_CHANGED');
  });
});

describe('preparing a restore', () => {
  it('previews the retained revision and hands it to the destination check', async () => {
    const { client, entry, context, snapshot } = setUp();
    const preview = await client.prepareRestore(entry);
    expect(preview).toEqual({
      document: snapshot.document,
      revision: {
        id: snapshot.revision.id,
        documentId: 'doc-1',
        content: snapshot.revision.content,
        contentHash: snapshot.revision.contentHash,
        metadata: snapshot.revision.metadata,
        assetsStale: false,
      },
      expectedRevisionId: snapshot.revision.id,
      destinationPath: 'notes/doc-1.md',
    });
    expect(context.beforeRestore).toHaveBeenCalledWith(preview);
  });

  it('is unavailable without a vault to restore into, before any request', async () => {
    const { client, entry, cloud } = setUp({ beforeRestore: undefined });
    expect(await failure(client.prepareRestore(entry))).toEqual({
      code: 'RESTORE_UNAVAILABLE',
      message: 'Open this vault before restoring a document.',
    });
    expect(cloud.sent).toEqual([]);
  });

  it("refuses another account's entry", async () => {
    const { client, entry } = setUp();
    const foreign = { ...entry, document: { ...entry.document, ownerId: 'someone' } };
    expect(await failure(client.prepareRestore(foreign))).toEqual({
      code: 'DOCUMENT_PERMISSION',
      message: 'Only the document owner can restore it.',
    });
  });

  it.each<[string, (snapshot: TrashSnapshot) => TrashSnapshot, string]>([
    [
      'a role other than owner',
      (s) => ({ ...s, role: 'editor' }),
      'This document is no longer in your Trash. Refresh the list.',
    ],
    [
      'a document already restored',
      (s) => ({ ...s, document: { ...s.document, trashedAt: null } }),
      'This document is no longer in your Trash. Refresh the list.',
    ],
    [
      'a newer current revision',
      (s) => {
        const revision = trashedRevision('doc-1', { id: 'rev-newer' });
        return { ...s, document: { ...s.document, revisionId: revision.id }, revision };
      },
      'This Trash entry changed. Refresh it before restoring.',
    ],
  ])('refuses %s', async (_name, change, message) => {
    const { client, entry, cloud, snapshot } = setUp();
    cloud.add(change(snapshot));
    expect(await failure(client.prepareRestore(entry))).toEqual({ code: 'TRASH_CHANGED', message });
  });

  it.each<[string, Record<string, unknown>, boolean]>([
    [
      'a different rich base revision and key order',
      { rich: { engine: 'prosemirror', baseRevision: 'rev-x' }, schemaVersion: 1 },
      true,
    ],
    [
      'a different schema',
      { schemaVersion: 2, rich: { baseRevision: 'rev-of-doc-1', engine: 'prosemirror' } },
      false,
    ],
    [
      'a different rich engine',
      { schemaVersion: 1, rich: { baseRevision: 'rev-of-doc-1', engine: 'other' } },
      false,
    ],
  ])('compares the retained revision with metadata of %s', async (_name, metadata, accepted) => {
    const { client, entry, cloud, snapshot } = setUp();
    cloud.answerWith((path) =>
      path.includes('/revisions/') ? { revision: { ...snapshot.revision, metadata } } : undefined,
    );
    const prepared = client.prepareRestore(entry);
    if (accepted) await expect(prepared).resolves.toBeTruthy();
    else
      expect(await failure(prepared)).toEqual({
        code: 'TRASH_CHANGED',
        message: 'The retained version changed. Refresh Trash before restoring.',
      });
  });

  it('refuses a retained revision whose content differs', async () => {
    const { client, entry, cloud, snapshot } = setUp();
    cloud.answerWith((path) =>
      path.includes('/revisions/') ? { revision: { ...snapshot.revision, content: 'Other' } } : undefined,
    );
    expect((await failure(client.prepareRestore(entry))).message).toBe(
      'The retained version changed. Refresh Trash before restoring.',
    );
  });

  it.each<[string, () => Promise<RestoreGuard>]>([
    ['a guard that no longer holds', async () => () => false],
    [
      'a guard that throws',
      async () => () => {
        throw new Error('broken');
      },
    ],
    ['no guard at all', async () => undefined as unknown as RestoreGuard],
  ])('refuses %s once the preview opened', async (_name, beforeRestore) => {
    const { client, entry } = setUp({ beforeRestore });
    expect(await failure(client.prepareRestore(entry))).toEqual({
      code: 'LOCAL_DRAFT_CHANGED',
      message: 'Local work changed while opening the preview. Keep that draft and review Trash again.',
    });
  });
});

describe('restoring a reviewed document', () => {
  it('restores with a key minted once for the preview and receipts the restored revision', async () => {
    const { client, entry, restore, cloud } = setUp();
    const preview = await client.prepareRestore(entry);
    const receipt = await client.restore(preview);
    const [input] = restore.mock.calls[0]!;
    expect(input).toEqual({
      ownerId: OWNER,
      documentId: 'doc-1',
      revisionId: 'rev-of-doc-1',
      baseRevision: 'rev-of-doc-1',
      path: 'notes/doc-1.md',
      idempotencyKey: expect.stringMatching(/^[0-9a-f-]{36}$/),
    });
    expect(receipt).toMatchObject({
      scopeKey: '["/vault","notes/doc-1.md"]',
      ownerId: OWNER,
      plan: preview,
      result: { document: { id: 'doc-1', trashedAt: null }, revision: { id: 'rev-restored' }, role: 'owner' },
      canApplyLocally: true,
    });
    expect(receipt.reason).toBeUndefined();
    // The cloud is only read: the restore itself is the journal's, through the context.
    expect(new Set(cloud.sent.map((request) => request.method))).toEqual(new Set(['GET']));
    const second = await client.prepareRestore(entry);
    await client.restore(second);
    expect(restore.mock.calls[1]![0].idempotencyKey).not.toBe(input.idempotencyKey);
  });

  it('answers a second restore of the same preview with the first receipt, without asking again', async () => {
    const { client, entry, restore, cloud } = setUp();
    const preview = await client.prepareRestore(entry);
    const first = await client.restore(preview);
    const requests = cloud.sent.length;
    expect(await client.restore(preview)).toBe(first);
    expect(restore).toHaveBeenCalledTimes(1);
    expect(cloud.sent).toHaveLength(requests);
  });

  it('lets a restore started while another runs wait for it', async () => {
    const { client, entry, restore, snapshot } = setUp();
    const journal = held<RestoredTrashDocument>();
    restore.mockImplementationOnce(() => journal.promise);
    const preview = await client.prepareRestore(entry);
    const first = client.restore(preview);
    const second = client.restore(preview);
    await vi.waitFor(() => expect(restore).toHaveBeenCalledTimes(1));
    journal.release(restoredFrom(snapshot, restore.mock.calls[0]![0]));
    const [a, b] = await Promise.all([first, second]);
    expect(b).toBe(a);
    expect(restore).toHaveBeenCalledTimes(1);
  });

  it('retries a failed restore with the same key, without reading the document again', async () => {
    const { client, entry, restore, cloud } = setUp();
    restore.mockRejectedValueOnce(new Error('The connection dropped.'));
    const preview = await client.prepareRestore(entry);
    await expect(client.restore(preview)).rejects.toThrow('The connection dropped.');
    const documentReads = cloud.paths().filter((p) => p === '/doc-1').length;
    await client.restore(preview);
    expect(restore.mock.calls[1]![0]).toEqual(restore.mock.calls[0]![0]);
    expect(cloud.paths().filter((p) => p === '/doc-1')).toHaveLength(documentReads);
  });

  it('refuses before the cloud call when the local draft changed after the preview', async () => {
    const { client, entry, restore, breakGuard, cloud } = setUp();
    const preview = await client.prepareRestore(entry);
    const requests = cloud.sent.length;
    breakGuard();
    expect(await failure(client.restore(preview))).toEqual({
      code: 'LOCAL_DRAFT_CHANGED',
      message: 'A newer local draft was kept. Review it before restoring this document.',
    });
    expect(restore).not.toHaveBeenCalled();
    expect(cloud.sent).toHaveLength(requests);
  });

  it('refuses when the local draft changes while the document is read again', async () => {
    const { client, entry, restore, breakGuard, cloud } = setUp();
    const preview = await client.prepareRestore(entry);
    const release = cloud.hold(/^\/doc-1$/);
    const restoring = failure(client.restore(preview));
    await vi.waitFor(() => expect(cloud.paths().at(-1)).toBe('/doc-1'));
    breakGuard();
    release();
    expect(await restoring).toEqual({
      code: 'LOCAL_DRAFT_CHANGED',
      message: 'Local work changed after this preview. It was not overwritten.',
    });
    expect(restore).not.toHaveBeenCalled();
  });

  it('keeps the newer local draft when it changes during the restore call', async () => {
    const { client, entry, restore, breakGuard, snapshot } = setUp();
    restore.mockImplementationOnce(async (input) => {
      breakGuard();
      return restoredFrom(snapshot, input);
    });
    const receipt = await client.restore(await client.prepareRestore(entry));
    expect(receipt.canApplyLocally).toBe(false);
    expect(receipt.reason).toBe(
      'The cloud document was restored. A newer local draft was kept; review it before opening the restored version.',
    );
  });

  it.each<[string, (snapshot: TrashSnapshot) => TrashSnapshot]>([
    ['moved to another path', (s) => ({ ...s, document: { ...s.document, path: 'elsewhere/doc-1.md' } })],
    [
      'saved at another revision',
      (s) => {
        const revision = trashedRevision('doc-1', { id: 'rev-newer' });
        return { ...s, document: { ...s.document, revisionId: revision.id }, revision };
      },
    ],
    ['restored already', (s) => ({ ...s, document: { ...s.document, trashedAt: null } })],
  ])('refuses a document %s after the preview, before the journal is asked', async (_name, change) => {
    const { client, entry, restore, cloud, snapshot } = setUp();
    const preview = await client.prepareRestore(entry);
    cloud.add(change(snapshot));
    expect(await failure(client.restore(preview))).toEqual({
      code: 'TRASH_CHANGED',
      message: 'The document changed after this preview. Refresh Trash before restoring.',
    });
    expect(restore).not.toHaveBeenCalled();
  });

  it('asks for a review first of a preview this client never opened', async () => {
    const { client, snapshot } = setUp();
    const unseen: TrashPreview = { document: snapshot.document, revision: snapshot.revision };
    expect(await failure(client.restore(unseen))).toEqual({
      code: 'RESTORE_PREVIEW_REQUIRED',
      message: 'Review this document in Trash before restoring it.',
    });
  });

  it('asks for a review again when the preview was changed after it opened', async () => {
    const { client, entry, restore } = setUp();
    const preview = await client.prepareRestore(entry);
    preview.destinationPath = 'somewhere/else.md';
    expect((await failure(client.restore(preview))).code).toBe('RESTORE_PREVIEW_REQUIRED');
    expect(restore).not.toHaveBeenCalled();
  });

  it.each<[string, (r: RestoredTrashDocument) => RestoredTrashDocument, boolean]>([
    [
      'metadata differing only in the rich base revision and key order',
      (r) => ({
        ...r,
        revision: {
          ...r.revision,
          metadata: { rich: { engine: 'prosemirror', baseRevision: 'rev-restored' }, schemaVersion: 1 },
        },
      }),
      true,
    ],
    ['other content', (r) => ({ ...r, revision: { ...r.revision, content: 'Other text' } }), false],
    ['another content hash', (r) => ({ ...r, revision: { ...r.revision, contentHash: 'other' } }), false],
    ['other metadata', (r) => ({ ...r, revision: { ...r.revision, metadata: { schemaVersion: 1 } } }), false],
    [
      'the document still in Trash',
      (r) => ({ ...r, document: { ...r.document, trashedAt: 'yesterday' } }),
      false,
    ],
    ['another path', (r) => ({ ...r, document: { ...r.document, path: 'other.md' } }), false],
    ['another owner', (r) => ({ ...r, document: { ...r.document, ownerId: 'someone' } }), false],
    [
      'a revision not the current one',
      (r) => ({ ...r, document: { ...r.document, revisionId: 'rev-other' } }),
      false,
    ],
    [
      'a revision of another document',
      (r) => ({ ...r, revision: { ...r.revision, documentId: 'doc-2' } }),
      false,
    ],
  ])('checks a restore result with %s', async (_name, change, accepted) => {
    const { client, entry, restore, snapshot } = setUp();
    restore.mockImplementationOnce(async (input) => change(restoredFrom(snapshot, input)));
    const restoring = client.restore(await client.prepareRestore(entry));
    if (accepted) await expect(restoring).resolves.toMatchObject({ canApplyLocally: true });
    else
      expect(await failure(restoring)).toEqual({
        code: 'RESTORE_RECEIPT',
        message:
          'The restore receipt does not match the reviewed document. Refresh before applying it locally.',
      });
  });
});
