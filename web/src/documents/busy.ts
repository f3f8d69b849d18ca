/**
 * Pages with a Trash, copy or move running. One such operation per page at a time; the window
 * event lets the page's host turn its editor read-only while one runs.
 */
import { scopeKey } from './bundle';

export const DOCUMENT_LIFECYCLE_EVENT = 'noteloom:document-lifecycle';

export interface DocumentLifecycleDetail {
  vaultPath: string;
  path: string;
  busy: boolean;
}

const busyPages = new Set<string>();

export function nativeLifecycleBusy(vaultPath: string, path: string): boolean {
  return busyPages.has(scopeKey(vaultPath, path));
}

function announce(detail: DocumentLifecycleDetail): void {
  window.dispatchEvent(new CustomEvent<DocumentLifecycleDetail>(DOCUMENT_LIFECYCLE_EVENT, { detail }));
}

/**
 * Runs `operation` with the page in the busy set; the page leaves it when the operation ends,
 * whatever its outcome. REQUIRES: the page is not busy (callers refuse with their own sentence).
 */
export async function whileBusy<T>(vaultPath: string, path: string, operation: () => Promise<T>): Promise<T> {
  const key = scopeKey(vaultPath, path);
  busyPages.add(key);
  announce({ vaultPath, path, busy: true });
  try {
    return await operation();
  } finally {
    busyPages.delete(key);
    announce({ vaultPath, path, busy: false });
  }
}
