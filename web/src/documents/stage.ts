/**
 * Staging a rich snapshot in the journal. Stage calls of one page are serialised through its
 * stage chain, so the journal receives a page's saves in the order they were made.
 */
import type { JsonValue } from '../rich/json';
import type { RichSnapshot } from '../rich';
import { stagedMetadata } from '../rich/stagedMetadata';
import { useStore } from '../state/store';
import { scopeKey, type BundleMetadata, type DocumentBundle, type DocumentScope } from './bundle';
import { bundleBridge, newIdempotencyKey } from './bridge';
import { applyRichSource, vaultIsCurrent } from './scope';

export const TEXT_RICH_VAULT_CHANGED = 'The rich document vault changed.';
export const TEXT_VAULT_CHANGED_BEFORE_SAVE = 'The vault changed before this rich save.';

/** Per page: the promise of its latest stage call, while that call runs. */
const stageChains = new Map<string, Promise<DocumentBundle>>();

/** The page's running stage call, if any: awaiting it awaits every stage call made before. */
export function stageChainEntry(vaultPath: string, path: string): Promise<DocumentBundle> | undefined {
  return stageChains.get(scopeKey(vaultPath, path));
}

async function stage(
  scope: DocumentScope,
  snapshot: RichSnapshot,
  metadata: BundleMetadata | null,
): Promise<DocumentBundle> {
  if (!vaultIsCurrent(scope.vaultPath)) throw new Error(TEXT_VAULT_CHANGED_BEFORE_SAVE);
  const record = await bundleBridge.invoke<DocumentBundle>('document_bundle_stage', {
    vaultPath: scope.vaultPath,
    expectedActor: scope.actorId,
    path: scope.path,
    content: snapshot.markdown,
    metadata: stagedMetadata(
      snapshot.companion as unknown as JsonValue,
      metadata?.layout as JsonValue | undefined,
    ),
    idempotencyKey: newIdempotencyKey(),
  });
  // Only a save the journal holds as this very text counts as saved; a conflict keeps the page
  // modified, so nothing reports it saved while the journal kept it aside.
  if (record.pending?.content === snapshot.markdown && record.status !== 'conflict') {
    useStore.getState().markFileSaved(scope.path, snapshot.markdown, scope.vaultPath);
  }
  return record;
}

/**
 * Stages the snapshot with the staged metadata built from the page's current metadata. The open
 * page takes the snapshot's text at once, before anything is sent, so every reader of the page
 * sees what the editor shows.
 */
export function stageNativeBundle(
  scope: DocumentScope,
  snapshot: RichSnapshot,
  metadata: BundleMetadata | null,
): Promise<DocumentBundle> {
  if (!vaultIsCurrent(scope.vaultPath)) return Promise.reject(new Error(TEXT_RICH_VAULT_CHANGED));
  applyRichSource(scope, snapshot.markdown);
  const key = scopeKey(scope.vaultPath, scope.path);
  const previous = stageChains.get(key) ?? Promise.resolve();
  // A failed earlier call does not stop this one: each stage carries the page's whole text.
  const next = previous.then(
    () => stage(scope, snapshot, metadata),
    () => stage(scope, snapshot, metadata),
  );
  stageChains.set(key, next);
  const release = () => {
    if (stageChains.get(key) === next) stageChains.delete(key);
  };
  next.then(release, release);
  return next;
}
