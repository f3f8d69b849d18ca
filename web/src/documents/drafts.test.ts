import { beforeEach, describe, expect, it } from 'vitest';

import type { RichSnapshot } from '../rich';
import { snapshotOf } from '../test/fakeJournal';
import { freshRichClient, SCOPE, settle } from '../test/richClient';

let rich: Awaited<ReturnType<typeof freshRichClient>>;

beforeEach(async () => {
  rich = await freshRichClient();
});

const staged = () => rich.journal.sent('document_bundle_stage').map((args) => args.content);
const keys = () => rich.journal.sent('document_bundle_stage').map((args) => args.idempotencyKey);

function deferred() {
  let resolve: (snapshot: RichSnapshot) => void = () => undefined;
  const promise = new Promise<RichSnapshot>((done) => (resolve = done));
  return { promise, resolve };
}

describe('queueNativeDraft', () => {
  it('stages the drafts of a page one at a time in queue order, whenever their snapshots finish', async () => {
    const { queueNativeDraft, nativeDraftGeneration } = rich.client;
    const first = deferred();
    const one = queueNativeDraft(SCOPE, first.promise, null);
    const two = queueNativeDraft(SCOPE, Promise.resolve(snapshotOf('two')), null);
    expect(nativeDraftGeneration(SCOPE.vaultPath, SCOPE.path)).toBe(2);
    await settle();
    // The second snapshot is ready, but its draft waits for the first.
    expect(staged()).toEqual([]);
    const release = rich.journal.hold('document_bundle_stage');
    first.resolve(snapshotOf('one'));
    await settle();
    expect(staged()).toEqual(['one']);
    release();
    await Promise.all([one, two]);
    expect(staged()).toEqual(['one', 'two']);
  });

  it('stages the next draft after a failed one, and keeps only the failure for its own caller', async () => {
    const { queueNativeDraft, hasPendingNativeDrafts } = rich.client;
    rich.journal.fail('document_bundle_stage', 'disk full');
    const one = queueNativeDraft(SCOPE, Promise.resolve(snapshotOf('one')), null);
    const two = queueNativeDraft(SCOPE, Promise.resolve(snapshotOf('two')), null);
    await expect(one).rejects.toBe('disk full');
    await expect(two).resolves.toMatchObject({ pending: { content: 'two' } });
    expect(staged()).toEqual(['one', 'two']);
    // The newer draft holds the whole newer text, so the failed one is not pending any more.
    expect(hasPendingNativeDrafts()).toBe(false);
  });

  it('runs drafts of different pages independently', async () => {
    const other = { ...SCOPE, path: 'other.md' };
    rich.journal.hold('document_bundle_stage');
    void rich.client.queueNativeDraft(SCOPE, Promise.resolve(snapshotOf('held')), null);
    await settle();
    await rich.client.queueNativeDraft(other, Promise.resolve(snapshotOf('free')), null);
    expect(staged()).toEqual(['held', 'free']);
  });
});

describe('flushPendingNativeDrafts', () => {
  it('retries a failed draft once with a new key; a failed retry leaves it pending', async () => {
    const { queueNativeDraft, flushPendingNativeDrafts, hasPendingNativeDrafts } = rich.client;
    rich.journal.fail('document_bundle_stage', 'disk full', 2);
    await expect(queueNativeDraft(SCOPE, Promise.resolve(snapshotOf('one')), null)).rejects.toBe('disk full');
    expect(hasPendingNativeDrafts()).toBe(true);

    await expect(flushPendingNativeDrafts()).rejects.toBe('disk full');
    expect(staged()).toEqual(['one', 'one']);
    expect(new Set(keys()).size).toBe(2);
    expect(hasPendingNativeDrafts()).toBe(true);

    await flushPendingNativeDrafts();
    expect(staged()).toEqual(['one', 'one', 'one']);
    expect(new Set(keys()).size).toBe(3);
    expect(hasPendingNativeDrafts()).toBe(false);
  });

  it('waits for drafts still running and resolves at once when nothing is pending', async () => {
    const { queueNativeDraft, flushPendingNativeDrafts, hasPendingNativeDrafts } = rich.client;
    await flushPendingNativeDrafts();
    const release = rich.journal.hold('document_bundle_stage');
    void queueNativeDraft(SCOPE, Promise.resolve(snapshotOf('one')), null);
    let flushed = false;
    const flush = flushPendingNativeDrafts().then(() => (flushed = true));
    await settle();
    expect([flushed, hasPendingNativeDrafts()]).toEqual([false, true]);
    release();
    await flush;
    expect([staged(), hasPendingNativeDrafts()]).toEqual([['one'], false]);
  });

  it('retries only the latest draft of a page, never older text after newer', async () => {
    const { queueNativeDraft, flushPendingNativeDrafts } = rich.client;
    rich.journal.fail('document_bundle_stage', 'offline', 2);
    const one = queueNativeDraft(SCOPE, Promise.resolve(snapshotOf('one')), null);
    const two = queueNativeDraft(SCOPE, Promise.resolve(snapshotOf('two')), null);
    await Promise.allSettled([one, two]);
    await flushPendingNativeDrafts();
    expect(staged()).toEqual(['one', 'two', 'two']);
  });
});
