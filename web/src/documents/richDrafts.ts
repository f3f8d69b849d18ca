/**
 * The rich-document client: how the rich editor, the document screens and the application frame
 * reach the rich-document journal. It turns editor snapshots into staged saves through a per-page
 * draft queue (no edit lost or reordered), flushes that queue before anything that must see the
 * saved state (saving the page, quitting, closing, opening another vault, restarting, syncing,
 * signing out), and runs Trash, restore, copy and move with their guards.
 *
 * Its state lives in module-level tables keyed by `scopeKey` that last as long as the web page;
 * nothing is persisted here (the journal holds the staged state across restarts). Every IPC call
 * goes through `bundleBridge`.
 *
 * Threading: web view main thread; every await is an interleaving point, so each operation
 * re-checks the vault, the page and the draft count after it.
 */
export { bundleBridge } from './bridge';
export { DOCUMENT_LIFECYCLE_EVENT, nativeLifecycleBusy } from './busy';
export {
  flushPendingNativeDrafts,
  hasPendingNativeDrafts,
  nativeDraftGeneration,
  queueNativeDraft,
} from './drafts';
export { nativeFileOperation } from './fileOperation';
export { getNativeBundle, nativeBundleActor, openNativeBundle, probeNativeBundle } from './journalQueries';
export { bundleContent, bundleMetadata } from './record';
export { reconcileIncomingRevision } from './reconcileIncomingRevision';
export { listNativeTrash, restoreNativeTrash, restoreServerNativeTrash } from './restore';
export { applyRichSource, currentDocumentScope, markNativeRichFile } from './scope';
export { flushNativeRichSnapshot } from './snapshotFlush';
export { stageNativeBundle } from './stage';
export { syncNativeBundle } from './sync';
export { trashNativeBundle } from './trash';
export { flushNativeRichWriter, hasNativeRichWriter, registerNativeRichWriter } from './writers';
