/**
 * The document host under test: a vault with open pages in the store, a fake back end that answers
 * the journal, vault and shell commands from a table the test can change, and journal records to
 * answer with.
 */
import type { DocumentBundle } from '../documents/bundle';
import { DocumentHost } from '../documents/host/DocumentHost';
import { toPagePath, toVaultPath } from '../ipc/paths';
import { resetStoreForTesting, useStore } from '../state/store';
import { commandBackend, type CommandAnswer } from './fakeBackend';
import { flush, render, type Rendered } from './render';

export const VAULT = toVaultPath('/vault');
export const PAGE = toPagePath('notes/a.md');
export const ACTOR = 'user-1';

/** A clean journal record of the page, with `changes` applied. */
export function bundleRecord(changes: Partial<DocumentBundle> = {}): DocumentBundle {
  return {
    actorId: ACTOR,
    ownerId: ACTOR,
    documentId: 'doc-1',
    path: PAGE,
    version: 3,
    status: 'clean',
    pending: null,
    inflight: null,
    lifecycle: null,
    completedLifecycle: null,
    revision: { id: 'rev-1', content: 'Cloud text\n', metadata: null, manifest: [] },
    acknowledgedRevisionIds: ['rev-1'],
    error: null,
    ...changes,
  };
}

/** Answers of a signed-in vault whose page has `record` (null: a plain page). */
export function journalAnswers(record: DocumentBundle | null): Record<string, CommandAnswer> {
  return {
    document_bundle_probe: () => record !== null,
    publishing_owner: () => ACTOR,
    document_bundle_status: () => record,
  };
}

export interface HostHarness {
  rendered: Rendered;
  calls: ReturnType<typeof commandBackend>['calls'];
  commands(): string[];
  /** The answers, changeable while the host runs. */
  answers: Record<string, CommandAnswer>;
}

/** Opens the page (with `content`) in the store and mounts its host against `answers`. */
export async function mountDocumentHost(
  answers: Record<string, CommandAnswer>,
  content = 'Local text\n',
): Promise<HostHarness> {
  resetStoreForTesting();
  useStore.setState({ vaultPath: VAULT });
  useStore.getState().openFile(toPagePath('other.md'), 'Other\n');
  useStore.getState().openFile(PAGE, content);
  const table: Record<string, CommandAnswer> = { ...answers };
  const backend = commandBackend(table);
  const rendered = render(
    <DocumentHost
      vaultPath={VAULT}
      path={PAGE}
      body={useStore.getState().openFiles.find((f) => f.path === PAGE)?.body ?? ''}
      onChange={() => {}}
      onTyping={() => {}}
      toolbarContainer={null}
    />,
  );
  await flush();
  await flush();
  return { rendered, calls: backend.calls, commands: backend.commands, answers: table };
}

/** The arguments of every call of `command`, in order. */
export function argsOf(harness: HostHarness, command: string): Record<string, unknown>[] {
  return harness.calls.filter((call) => call.command === command).map((call) => call.args);
}
