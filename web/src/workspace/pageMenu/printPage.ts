/** "Print…": the open page through the print client, for the account that owns the vault. */
import { nativeBundleActor } from '../../documents/richDrafts';
import { invoke } from '../../ipc/client';
import { createPrintClient } from '../../print/printClient';
import { ensureCurrent, scopeIsCurrent, type PageScope } from './menuScope';
import { loadSavedSource } from './savedSource';

export async function printPage(scope: PageScope): Promise<void> {
  ensureCurrent(scope);
  const actorId = await nativeBundleActor(scope.vaultPath);
  ensureCurrent(scope);
  const print = createPrintClient({
    vaultPath: scope.vaultPath,
    actorId,
    pagePath: scope.pagePath,
    loadSource: () => loadSavedSource(scope),
    isCurrent: () => scopeIsCurrent(scope),
    invoke,
  });
  await print();
}
