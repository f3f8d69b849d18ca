/** The journal's read and enrolment calls for one page. */
import type { DocumentBundle, DocumentScope } from './bundle';
import { bundleBridge } from './bridge';

export const TEXT_SYNC_CONFLICT =
  'This page has a sync conflict. Review its saved versions before enabling rich editing.';

/** The account id that owns the linked vault: the actor every journal record must belong to. */
export function nativeBundleActor(vaultPath: string): Promise<string> {
  return bundleBridge.invoke<string>('publishing_owner', { vaultPath });
}

/** True when the journal guards the page (a restored page is enrolled on the way). */
export function probeNativeBundle(vaultPath: string, path: string): Promise<boolean> {
  return bundleBridge.invoke<boolean>('document_bundle_probe', { vaultPath, path });
}

/** The page's journal record, or null when it has none. */
export function getNativeBundle(scope: DocumentScope): Promise<DocumentBundle | null> {
  return bundleBridge.invoke<DocumentBundle | null>('document_bundle_status', {
    vaultPath: scope.vaultPath,
    expectedActor: scope.actorId,
    path: scope.path,
  });
}

/** A sync pass's report as far as enrolling reads it: the paths it left in conflict. */
export interface SyncConflicts {
  conflicts?: unknown[];
}

/**
 * Enrols the page in the journal with the text it was saved with. A page the last sync pass left
 * in conflict is refused: taking it over would bury the other version under the rich record.
 */
export async function openNativeBundle(
  scope: DocumentScope,
  expectedContent: string,
  report: SyncConflicts | null,
): Promise<DocumentBundle> {
  if (report?.conflicts?.includes(scope.path)) throw new Error(TEXT_SYNC_CONFLICT);
  return bundleBridge.invoke<DocumentBundle>('document_bundle_open', {
    vaultPath: scope.vaultPath,
    expectedActor: scope.actorId,
    path: scope.path,
    expectedContent,
  });
}
