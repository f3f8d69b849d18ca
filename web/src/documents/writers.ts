/**
 * The rich editors' writers: what saving one page asks its editor to do (capture and stage its
 * current state) before the save queue may call the page saved.
 */
import { scopeKey, type DocumentScope } from './bundle';
import { stageChainEntry } from './stage';

export interface RichWriter {
  flush(): Promise<unknown>;
}

const writers = new Map<string, RichWriter>();

/** Registers the page's writer; the returned function unregisters it while it is still that writer. */
export function registerNativeRichWriter(scope: DocumentScope, writer: RichWriter): () => void {
  const key = scopeKey(scope.vaultPath, scope.path);
  writers.set(key, writer);
  return () => {
    if (writers.get(key) === writer) writers.delete(key);
  };
}

export function hasNativeRichWriter(vaultPath: string, path: string): boolean {
  return writers.has(scopeKey(vaultPath, path));
}

/** Has the page's editor stage its current state, then waits for every stage call of the page. */
export async function flushNativeRichWriter(vaultPath: string, path: string): Promise<void> {
  await writers.get(scopeKey(vaultPath, path))?.flush();
  await stageChainEntry(vaultPath, path);
}
