/**
 * The per-page draft queue. The rich editor queues one draft per document change (no debounce,
 * no timer) while the snapshot is still being serialised; drafts of one page reach the journal one
 * at a time in the order they were queued, and a draft whose stage failed is kept for the next
 * flush, so no edit is lost or reordered.
 */
import type { RichSnapshot } from '../rich';
import { scopeKey, type BundleMetadata, type DocumentBundle, type DocumentScope } from './bundle';
import { stageNativeBundle } from './stage';

interface PendingDraft {
  run(): Promise<DocumentBundle>;
  promise: Promise<DocumentBundle>;
}

/** Per page: the latest queued draft's promise; the next draft runs after it settles. */
const draftChains = new Map<string, Promise<DocumentBundle>>();
/** Per page: how many drafts were ever queued, which tells an operation whether edits came in. */
const generations = new Map<string, number>();
/** Per page: the latest draft not yet staged. Earlier ones still run in order through the chain. */
const pendingDrafts = new Map<string, PendingDraft>();

export function nativeDraftGeneration(vaultPath: string, path: string): number {
  return generations.get(scopeKey(vaultPath, path)) ?? 0;
}

export function hasPendingNativeDrafts(): boolean {
  return pendingDrafts.size > 0;
}

/** Runs `run` after the page's latest draft has settled, as the page's new latest draft. */
function chainDraft(key: string, run: () => Promise<DocumentBundle>): Promise<DocumentBundle> {
  const previous = draftChains.get(key) ?? Promise.resolve();
  // A failed earlier draft does not stop this one; it stays pending for the next flush.
  const promise = previous.then(run, run);
  draftChains.set(key, promise);
  return promise;
}

function settle(key: string, draft: PendingDraft, promise: Promise<DocumentBundle>): void {
  promise.then(
    () => {
      if (pendingDrafts.get(key) === draft) pendingDrafts.delete(key);
    },
    () => undefined,
  );
}

/**
 * Queues a draft of the page: once its snapshot is serialised it is staged with `metadata`, the
 * page's metadata when the draft was made. Resolves with the staged record.
 */
export function queueNativeDraft(
  scope: DocumentScope,
  snapshot: Promise<RichSnapshot>,
  metadata: BundleMetadata | null,
): Promise<DocumentBundle> {
  const key = scopeKey(scope.vaultPath, scope.path);
  generations.set(key, (generations.get(key) ?? 0) + 1);
  const run = async () => stageNativeBundle(scope, await snapshot, metadata);
  const promise = chainDraft(key, run);
  const draft: PendingDraft = { run, promise };
  pendingDrafts.set(key, draft);
  settle(key, draft, promise);
  return promise;
}

/**
 * Brings one page's pending draft into the journal: a draft that failed is staged once more. When
 * a newer draft replaced it meanwhile, that one is flushed instead: it holds the page's whole newer
 * text, and staging the older one after it would put older text back over it.
 */
async function flushDraft(key: string, draft: PendingDraft): Promise<void> {
  try {
    await draft.promise;
  } catch {
    const current = pendingDrafts.get(key);
    if (current !== draft) {
      if (current) await flushDraft(key, current);
      return;
    }
    // Chained like a new draft, so drafts queued from now on wait for the retry.
    const retry = chainDraft(key, draft.run);
    settle(key, draft, retry);
    await retry;
  }
  if (pendingDrafts.get(key) === draft) pendingDrafts.delete(key);
}

/**
 * Waits until every pending draft is staged, retrying each failed one once. Rejects with the first
 * failed retry's error; a draft whose retry failed stays pending.
 */
export async function flushPendingNativeDrafts(): Promise<void> {
  const outcomes = await Promise.allSettled([...pendingDrafts].map(([key, draft]) => flushDraft(key, draft)));
  const failure = outcomes.find((outcome) => outcome.status === 'rejected');
  if (failure) throw failure.reason;
}
