/**
 * What a Trash, copy or move of a rich page starts from: the editor's state and every draft saved,
 * then a sync pass, with the page's draft count noted so that an edit made while the operation runs
 * is found afterwards.
 */
import type { DocumentBundle, DocumentScope } from './bundle';
import { flushPendingNativeDrafts, nativeDraftGeneration } from './drafts';
import { syncNativeBundle } from './sync';
import { flushNativeRichWriter } from './writers';

export interface OperationStart {
  /** The page's record after the pass, or null. */
  record: DocumentBundle | null;
  /** True once a draft of the page was queued after the flush. */
  edited(): boolean;
}

export async function startOperation(scope: DocumentScope): Promise<OperationStart> {
  await flushNativeRichWriter(scope.vaultPath, scope.path);
  await flushPendingNativeDrafts();
  const generation = () => nativeDraftGeneration(scope.vaultPath, scope.path);
  const started = generation();
  const record = await syncNativeBundle(scope);
  return { record, edited: () => generation() !== started };
}
