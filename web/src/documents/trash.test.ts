import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { toPagePath } from '../ipc/paths';
import { bundleRecord, snapshotOf } from '../test/fakeJournal';
import { freshRichClient, SCOPE, settle } from '../test/richClient';
import type { DocumentBundle } from './bundle';
import type { DocumentLifecycleDetail } from './busy';

let rich: Awaited<ReturnType<typeof freshRichClient>>;
let events: DocumentLifecycleDetail[] = [];
const record = (event: Event) => events.push((event as CustomEvent<DocumentLifecycleDetail>).detail);

beforeEach(async () => {
  rich = await freshRichClient();
  events = [];
  window.addEventListener(rich.client.DOCUMENT_LIFECYCLE_EVENT, record);
  // Trash turns the record trashed.
  rich.journal.answer('document_bundle_lifecycle', (_args, journal) => {
    journal.record = { ...journal.record, status: 'trashed', version: journal.record.version + 1 };
    return journal.record;
  });
});

afterEach(() => window.removeEventListener(rich.client.DOCUMENT_LIFECYCLE_EVENT, record));

const lifecycleCalls = () => rich.journal.sent('document_bundle_lifecycle');

describe('trashNativeBundle', () => {
  it('saves and synchronises the page first, then records the Trash for the synchronised version', async () => {
    rich.journal.record = bundleRecord({ version: 7 });
    rich.client.registerNativeRichWriter(SCOPE, { flush: () => Promise.resolve() });
    await expect(rich.client.trashNativeBundle(SCOPE)).resolves.toMatchObject({ status: 'trashed' });
    expect(rich.journal.calls.map((call) => call.command)).toEqual([
      'document_bundle_flush',
      'document_bundle_lifecycle',
      'document_bundle_status',
    ]);
    expect(lifecycleCalls()[0]).toMatchObject({
      vaultPath: '/vault',
      expectedActor: 'actor-1',
      path: 'page.md',
      kind: 'trash',
      expectedVersion: 7,
    });
    expect(lifecycleCalls()[0]?.idempotencyKey).toMatch(/^[0-9a-f-]{36}$/);
  });

  it.each<[string, Partial<DocumentBundle> | null]>([
    ['a pending save', { status: 'pending', pending: { content: 'typed', metadata: null } }],
    ['a save in flight', { inflight: { request: { content: 'typed', metadata: null } } }],
    ['a conflict', { status: 'conflict' }],
    ['no record', null],
  ])('refuses a page with %s before any Trash call', async (_name, overrides) => {
    rich.journal.answer('document_bundle_flush', () => (overrides ? bundleRecord(overrides) : null));
    await expect(rich.client.trashNativeBundle(SCOPE)).rejects.toThrow(
      'Save and resolve sync before moving this rich document to Trash.',
    );
    expect(lifecycleCalls()).toEqual([]);
    expect(rich.client.nativeLifecycleBusy(SCOPE.vaultPath, SCOPE.path)).toBe(false);
  });

  it('refuses a draft that could not be saved before any Trash call', async () => {
    rich.journal.fail('document_bundle_stage', 'disk full', 2);
    await rich.client
      .queueNativeDraft(SCOPE, Promise.resolve(snapshotOf('typed')), null)
      .catch(() => undefined);
    await expect(rich.client.trashNativeBundle(SCOPE)).rejects.toBe('disk full');
    expect(lifecycleCalls()).toEqual([]);
  });

  it.each([
    ['the page is not the active one', () => rich.useStore.getState().openFile(toPagePath('other.md'), '')],
    ['the store is read-only', () => rich.useStore.getState().setReadOnly(true)],
  ])('refuses when %s, before any call', async (_name, change) => {
    change();
    await expect(rich.client.trashNativeBundle(SCOPE)).rejects.toThrow(
      'Open this document in editing mode first.',
    );
    expect(rich.journal.calls).toEqual([]);
    expect(events).toEqual([]);
  });

  it('refuses when the page was left or edited during the synchronisation', async () => {
    rich.journal.answer('document_bundle_flush', (_args, journal) => {
      rich.useStore.getState().openFile(toPagePath('other.md'), '');
      return journal.record;
    });
    await expect(rich.client.trashNativeBundle(SCOPE)).rejects.toThrow(
      'The active vault or page changed. No Trash operation was started.',
    );
    rich.useStore.getState().setActiveFile(toPagePath(SCOPE.path));
    rich.journal.answer('document_bundle_flush', (_args, journal) => {
      void rich.client.queueNativeDraft(SCOPE, new Promise(() => undefined), null);
      return journal.record;
    });
    await expect(rich.client.trashNativeBundle(SCOPE)).rejects.toThrow(
      'The document changed. Review it before moving it to Trash.',
    );
    expect(lifecycleCalls()).toEqual([]);
  });

  it('says the Trash was recorded and newer work kept when an edit came in during the call', async () => {
    rich.journal.answer('document_bundle_lifecycle', (_args, journal) => {
      void rich.client.queueNativeDraft(SCOPE, Promise.resolve(snapshotOf('typed meanwhile')), null);
      journal.record = { ...journal.record, status: 'trashed' };
      return journal.record;
    });
    await expect(rich.client.trashNativeBundle(SCOPE)).rejects.toThrow(
      'The Trash operation was recorded, and newer local work was retained for recovery. Open Trash → Local operation recovery to review it.',
    );
  });

  it('keeps the page busy while it runs, refuses a second Trash, and announces both edges', async () => {
    const release = rich.journal.hold('document_bundle_flush');
    rich.journal.fail('document_bundle_flush', 'offline');
    const first = rich.client.trashNativeBundle(SCOPE);
    await settle();
    expect(rich.client.nativeLifecycleBusy(SCOPE.vaultPath, SCOPE.path)).toBe(true);
    await expect(rich.client.trashNativeBundle(SCOPE)).rejects.toThrow(
      'A Trash operation is already in progress.',
    );
    release();
    await expect(first).rejects.toBe('offline');
    expect(rich.client.nativeLifecycleBusy(SCOPE.vaultPath, SCOPE.path)).toBe(false);
    expect(events).toEqual([
      { vaultPath: '/vault', path: 'page.md', busy: true },
      { vaultPath: '/vault', path: 'page.md', busy: false },
    ]);
  });
});
