import { beforeEach, describe, expect, it } from 'vitest';

import { toPagePath, toVaultPath } from '../ipc/paths';
import { bundleRecord, companionOf, snapshotOf } from '../test/fakeJournal';
import { freshRichClient, SCOPE } from '../test/richClient';
import type { DocumentBundle } from './bundle';

let rich: Awaited<ReturnType<typeof freshRichClient>>;

beforeEach(async () => {
  rich = await freshRichClient();
});

const stages = () => rich.journal.sent('document_bundle_stage');

/** Flushes with an editor whose text is `markdown` and whose draft count stays at zero. */
function flushEditor(markdown: string, baseRevision = 'rev-2') {
  return rich.client.flushNativeRichSnapshot(
    SCOPE,
    () => Promise.resolve(snapshotOf(markdown, baseRevision)),
    () => 0,
    () => null,
  );
}

describe('flushNativeRichSnapshot', () => {
  it('stages nothing when the record already holds the same text and companion, whatever its base', async () => {
    rich.journal.record = bundleRecord({
      status: 'pending',
      pending: { content: 'same', metadata: { schemaVersion: 1, rich: companionOf('same', 'rev-1') } },
    });
    await expect(flushEditor('same', 'rev-9')).resolves.toBe(rich.journal.record);
    expect(stages()).toEqual([]);
  });

  it('stages the editor state with the record metadata when it differs', async () => {
    rich.journal.record = bundleRecord({
      revision: {
        id: 'rev-1',
        content: 'old',
        metadata: { schemaVersion: 1, layout: 'wide', rich: companionOf('old') },
      },
    });
    await expect(flushEditor('new')).resolves.toMatchObject({ pending: { content: 'new' } });
    expect(stages()).toHaveLength(1);
    expect(stages()[0]).toMatchObject({ content: 'new', metadata: { layout: 'wide' } });
  });

  it('gives up after three captures while the draft count keeps moving', async () => {
    let drafts = 0;
    let captures = 0;
    const flush = rich.client.flushNativeRichSnapshot(
      SCOPE,
      () => {
        captures += 1;
        drafts += 1; // the user typed during the capture
        return Promise.resolve(snapshotOf(`text ${captures}`));
      },
      () => drafts,
      () => null,
    );
    await expect(flush).rejects.toThrow(
      'The document kept changing while saving. Its newer drafts were kept; save again after finishing the edit.',
    );
    expect(captures).toBe(3);
    expect(stages()).toEqual([]);
  });

  it('captures again when a draft arrives during its stage, and settles on the second attempt', async () => {
    let drafts = 0;
    rich.journal.answer('document_bundle_stage', (args, journal) => {
      if (journal.sent('document_bundle_stage').length === 1) drafts += 1;
      return bundleRecord({
        status: 'pending',
        pending: { content: args.content as string, metadata: null },
      });
    });
    const record = await rich.client.flushNativeRichSnapshot(
      SCOPE,
      () => Promise.resolve(snapshotOf(`after ${drafts} drafts`)),
      () => drafts,
      () => null,
    );
    expect(stages().map((args) => args.content)).toEqual(['after 0 drafts', 'after 1 drafts']);
    expect(record.pending?.content).toBe('after 1 drafts');
  });

  it('waits for the last queued draft before reading the record, and a failure of it does not stop the save', async () => {
    const order: string[] = [];
    rich.journal.answer('document_bundle_status', (_args, journal) => {
      order.push('status');
      return journal.record;
    });
    await rich.client.flushNativeRichSnapshot(
      SCOPE,
      () => Promise.resolve(snapshotOf('typed')),
      () => 0,
      () => Promise.reject(new Error('offline')).finally(() => order.push('draft settled')),
    );
    expect(order).toEqual(['draft settled', 'status']);
    expect(stages().map((args) => args.content)).toEqual(['typed']);
  });

  it.each<[string, Partial<DocumentBundle>, string]>([
    [
      'a conflict without an error',
      { status: 'conflict' },
      "Resolve this protected document's recovery state before saving.",
    ],
    [
      'a conflict with its error',
      { status: 'conflict', error: 'The cloud moved on.' },
      'The cloud moved on.',
    ],
    [
      'a trashed record',
      { status: 'trashed' },
      "Resolve this protected document's recovery state before saving.",
    ],
    [
      'a pending operation',
      { lifecycle: { kind: 'move' } },
      "Resolve this protected document's recovery state before saving.",
    ],
  ])('refuses to save over %s', async (_name, overrides, text) => {
    rich.journal.record = bundleRecord(overrides);
    await expect(flushEditor('typed')).rejects.toThrow(text);
    expect(stages()).toEqual([]);
  });

  it.each([
    ['with its error', 'Kept aside.', 'Kept aside.'],
    ['without one', null, 'The rich draft was retained for recovery.'],
  ])('fails when the journal keeps the save as a conflict, %s', async (_name, error, text) => {
    rich.journal.answer('document_bundle_stage', () => bundleRecord({ status: 'conflict', error }));
    await expect(flushEditor('typed')).rejects.toThrow(text);
  });

  it('refuses when the page is not the active one, or went while reading the record', async () => {
    rich.useStore.getState().openFile(toPagePath('other.md'), '');
    await expect(flushEditor('typed')).rejects.toThrow(
      'The rich save view changed. Its captured drafts remain in their original journal.',
    );
    rich.useStore.getState().setActiveFile(toPagePath(SCOPE.path));
    rich.journal.answer('document_bundle_status', (_args, journal) => {
      rich.useStore.getState().setVaultPath(toVaultPath('/elsewhere'));
      return journal.record;
    });
    await expect(flushEditor('typed')).rejects.toThrow(
      'The protected document changed or closed while saving.',
    );
    expect(stages()).toEqual([]);
  });
});

describe('flushNativeRichWriter', () => {
  it('runs the page writer, then waits for every stage call the page has made', async () => {
    const { registerNativeRichWriter, flushNativeRichWriter, hasNativeRichWriter, stageNativeBundle } =
      rich.client;
    const release = rich.journal.hold('document_bundle_stage');
    const writer = { flush: () => stageNativeBundle(SCOPE, snapshotOf('from the editor'), null) };
    const unregister = registerNativeRichWriter(SCOPE, writer);
    expect(hasNativeRichWriter(SCOPE.vaultPath, SCOPE.path)).toBe(true);
    let done = false;
    const flushed = flushNativeRichWriter(SCOPE.vaultPath, SCOPE.path).then(() => (done = true));
    await Promise.resolve();
    expect(done).toBe(false);
    release();
    await flushed;
    expect(stages().map((args) => args.content)).toEqual(['from the editor']);
    unregister();
    expect(hasNativeRichWriter(SCOPE.vaultPath, SCOPE.path)).toBe(false);
  });

  it('keeps a newer writer when an older registration is undone', () => {
    const { registerNativeRichWriter, hasNativeRichWriter } = rich.client;
    const unregisterOld = registerNativeRichWriter(SCOPE, { flush: () => Promise.resolve() });
    registerNativeRichWriter(SCOPE, { flush: () => Promise.resolve() });
    unregisterOld();
    expect(hasNativeRichWriter(SCOPE.vaultPath, SCOPE.path)).toBe(true);
  });
});
