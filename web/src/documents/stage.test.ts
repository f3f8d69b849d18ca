import { beforeEach, describe, expect, it } from 'vitest';

import { toPagePath, toVaultPath } from '../ipc/paths';
import { isModified } from '../state/openPage';
import { bundleRecord, companionOf, snapshotOf } from '../test/fakeJournal';
import { freshRichClient, PAGE, SCOPE, settle } from '../test/richClient';
import type { DocumentBundle } from './bundle';

let rich: Awaited<ReturnType<typeof freshRichClient>>;

beforeEach(async () => {
  rich = await freshRichClient();
});

const page = () => rich.useStore.getState().openFiles.find((f) => f.path === PAGE)!;

describe('stageNativeBundle', () => {
  it('sends the text with the staged metadata in its order, a fresh key and the scope', async () => {
    const { stageNativeBundle } = rich.client;
    const snapshot = snapshotOf('# Title');
    await stageNativeBundle(SCOPE, snapshot, { schemaVersion: 1, layout: { width: 'wide' }, rich: null });
    await stageNativeBundle(SCOPE, snapshot, { schemaVersion: 1, rich: null });
    const [withLayout, without] = rich.journal.sent('document_bundle_stage');
    expect(withLayout).toMatchObject({ vaultPath: '/vault', expectedActor: 'actor-1', path: PAGE });
    expect(withLayout?.content).toBe('# Title');
    expect(withLayout?.metadata).toEqual({
      schemaVersion: 1,
      layout: { width: 'wide' },
      anchorsStale: false,
      rich: snapshot.companion,
    });
    expect(Object.keys(withLayout?.metadata as object)).toEqual([
      'schemaVersion',
      'layout',
      'anchorsStale',
      'rich',
    ]);
    expect(Object.keys(without?.metadata as object)).toEqual(['schemaVersion', 'anchorsStale', 'rich']);
    expect(withLayout?.idempotencyKey).toMatch(/^[0-9a-f-]{36}$/);
    expect(withLayout?.idempotencyKey).not.toBe(without?.idempotencyKey);
  });

  it('puts the text into the open page before anything is sent, modified until it is saved', () => {
    rich.journal.hold('document_bundle_stage');
    void rich.client.stageNativeBundle(SCOPE, snapshotOf('---\ntitle: T\n---\nnew'), null);
    expect(page()).toMatchObject({
      content: '---\ntitle: T\n---\nnew',
      body: 'new',
      frontmatter: { title: 'T' },
    });
    expect(isModified(page())).toBe(true);
  });

  it.each<[string, Partial<DocumentBundle>, boolean]>([
    [
      'holds this text as pending',
      { status: 'pending', pending: { content: 'typed', metadata: null } },
      true,
    ],
    ['holds another text', { status: 'pending', pending: { content: 'other', metadata: null } }, false],
    ['kept it as a conflict', { status: 'conflict', pending: { content: 'typed', metadata: null } }, false],
    ['answers without a pending save', { status: 'clean', pending: null }, false],
  ])('marks the page saved only when the journal %s', async (_name, answer, saved) => {
    rich.journal.answer('document_bundle_stage', () => bundleRecord(answer));
    await rich.client.stageNativeBundle(SCOPE, snapshotOf('typed'), null);
    expect(page().content).toBe('typed');
    expect(isModified(page())).toBe(!saved);
  });

  it('keeps a newer edit modified when an older save is confirmed', async () => {
    const { stageNativeBundle } = rich.client;
    const release = rich.journal.hold('document_bundle_stage');
    const older = stageNativeBundle(SCOPE, snapshotOf('older'), null);
    rich.useStore.getState().applyRichContent(PAGE, 'newer');
    release();
    await older;
    expect(isModified(page())).toBe(true);
  });

  it('refuses at once when the vault changed, leaving the page and the journal untouched', async () => {
    rich.useStore.getState().setVaultPath(toVaultPath('/elsewhere'));
    await expect(rich.client.stageNativeBundle(SCOPE, snapshotOf('typed'), null)).rejects.toThrow(
      'The rich document vault changed.',
    );
    expect(rich.journal.calls).toEqual([]);
  });

  it('refuses a queued stage whose vault changed while it waited, and sends nothing for it', async () => {
    const { stageNativeBundle } = rich.client;
    const release = rich.journal.hold('document_bundle_stage');
    const first = stageNativeBundle(SCOPE, snapshotOf('one'), null);
    const second = stageNativeBundle(SCOPE, snapshotOf('two'), null);
    await settle();
    rich.useStore.getState().setVaultPath(toVaultPath('/elsewhere'));
    release();
    await first;
    await expect(second).rejects.toThrow('The vault changed before this rich save.');
    expect(rich.journal.sent('document_bundle_stage').map((args) => args.content)).toEqual(['one']);
  });
});

describe('markNativeRichFile', () => {
  it('marks the open page rich only while its scope is current', () => {
    const { markNativeRichFile, currentDocumentScope } = rich.client;
    const other = { ...SCOPE, path: 'other.md' };
    rich.useStore.getState().openFile(toPagePath('other.md'), 'plain');
    rich.useStore.getState().setActiveFile(toPagePath(PAGE));
    expect([currentDocumentScope(SCOPE), currentDocumentScope(other)]).toEqual([true, false]);
    markNativeRichFile(other);
    expect(rich.useStore.getState().openFiles.find((f) => f.path === 'other.md')?.richDocument).toBe(false);
    rich.useStore.getState().setActiveFile(toPagePath('other.md'));
    markNativeRichFile(other);
    expect(rich.useStore.getState().openFiles.find((f) => f.path === 'other.md')?.richDocument).toBe(true);
  });
});

describe('applyRichSource', () => {
  it('refuses a text for a vault that is no longer open', () => {
    rich.useStore.getState().setVaultPath(toVaultPath('/elsewhere'));
    expect(() => rich.client.applyRichSource(SCOPE, 'text')).toThrow(
      'The rich document is no longer open in its original vault.',
    );
  });
});

describe('bundleContent and bundleMetadata', () => {
  const metadata = (name: string) => ({ schemaVersion: 1, rich: companionOf(name) });
  const inflight = { request: { content: 'i', metadata: metadata('i') } };
  it.each<[string, Partial<DocumentBundle>, string]>([
    [
      'the staged save before the one in flight',
      { pending: { content: 'p', metadata: metadata('p') }, inflight },
      'p',
    ],
    ['the save in flight before the revision', { inflight }, 'i'],
    ['the cloud revision last', {}, 'r'],
  ])('read %s', (_name, overrides, text) => {
    const record = bundleRecord({
      revision: { id: 'r', content: 'r', metadata: metadata('r') },
      ...overrides,
    });
    expect(rich.client.bundleContent(record)).toBe(text);
    expect(rich.client.bundleMetadata(record)?.rich?.sourceMarkdown).toBe(text);
  });
});
