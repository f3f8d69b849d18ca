/** A journal sync pass for one page, after its editor's current state is staged. */
import type { DocumentBundle, DocumentScope } from './bundle';
import { bundleBridge } from './bridge';
import { flushNativeRichWriter } from './writers';

/** Resolves with the page's record after the pass, or null when it has none. */
export async function syncNativeBundle(scope: DocumentScope): Promise<DocumentBundle | null> {
  await flushNativeRichWriter(scope.vaultPath, scope.path);
  return bundleBridge.invoke<DocumentBundle | null>('document_bundle_flush', {
    vaultPath: scope.vaultPath,
    expectedActor: scope.actorId,
    path: scope.path,
  });
}
