/**
 * A fresh rich-document client for each test: its tables live at module level, so every test
 * loads the client, the store and a fake journal anew, with one page of one vault open.
 */
import { vi } from 'vitest';

import type { DocumentScope } from '../documents/bundle';
import { toPagePath, toVaultPath } from '../ipc/paths';
import { FakeJournal } from './fakeJournal';

export const VAULT = '/vault';
export const PAGE = 'page.md';
export const SCOPE: DocumentScope = { vaultPath: VAULT, actorId: 'actor-1', path: PAGE };

export async function freshRichClient(savedText = 'saved') {
  vi.resetModules();
  const client = await import('../documents/richDrafts');
  const { useStore } = await import('../state/store');
  const journal = new FakeJournal(client.bundleBridge);
  const store = useStore.getState();
  store.setVaultPath(toVaultPath(VAULT));
  store.openFile(toPagePath(PAGE), savedText);
  store.markFileRich(PAGE);
  return { client, useStore, journal };
}

/** Lets every promise settled so far run its reactions. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}
