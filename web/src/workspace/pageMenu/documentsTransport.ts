/**
 * The documents transport of the page's dialogs: each request goes through the back end's
 * documents proxy for the open vault, on behalf of the account that owns the vault. The owner is
 * asked for once per transport (one transport lives as long as the menu's vault and page).
 */
import type { DocumentRequestInit, DocumentTransport } from '../../documents/documentTransport';
import { bundleBridge, nativeBundleActor } from '../../documents/richDrafts';
import { ensureCurrent, type MenuScope } from './menuScope';

function ensureNotAborted(signal: AbortSignal | undefined): void {
  if (signal?.aborted) throw new DOMException('The request was cancelled.', 'AbortError');
}

export function createDocumentsTransport(scope: MenuScope & { vaultPath: string }): DocumentTransport {
  let owner: Promise<string> | null = null;
  const ownerId = () => {
    owner ??= nativeBundleActor(scope.vaultPath).catch((failure: unknown) => {
      // A failed look-up is asked again by the next request rather than remembered.
      owner = null;
      throw failure;
    });
    return owner;
  };
  return {
    async request<T = unknown>(path: string, init: DocumentRequestInit = {}): Promise<T> {
      ensureCurrent(scope);
      ensureNotAborted(init.signal);
      const expectedOwner = await ownerId();
      ensureCurrent(scope);
      ensureNotAborted(init.signal);
      const reply = await bundleBridge.invoke<T>('documents_request', {
        vaultPath: scope.vaultPath,
        expectedOwner,
        method: init.method ?? 'GET',
        path,
        body: init.body ?? null,
      });
      ensureCurrent(scope);
      ensureNotAborted(init.signal);
      return reply;
    },
  };
}
