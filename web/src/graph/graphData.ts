/**
 * The web UI's one graph data cache: per vault path, the last successful `GraphData` and the
 * request in flight. Shared by the app frame, the graph view and the vault health strip.
 *
 * Threading: web view main thread. The cache lives as long as the page and is emptied only by
 * `invalidateGraphData`.
 */
import { vault } from '../ipc/vault';
import type { GraphData } from './graphModel';
import type { VaultPath } from '../ipc/paths';

const cache = new Map<string, GraphData>();
const inFlight = new Map<string, Promise<GraphData>>();

export function cachedGraphData(vaultPath: VaultPath): GraphData | null {
  return cache.get(vaultPath) ?? null;
}

/**
 * Unforced: the cached data, else the request in flight for that vault, else a new request.
 * Forced: always a new request (never joins one in flight). A settled request removes its own
 * in-flight record only; a newer request for the same vault keeps its record.
 */
export function loadGraphData(vaultPath: VaultPath, force = false): Promise<GraphData> {
  if (!force) {
    const cached = cache.get(vaultPath);
    if (cached) return Promise.resolve(cached);
    const pending = inFlight.get(vaultPath);
    if (pending) return pending;
  }
  const request: Promise<GraphData> = vault.getGraphData(vaultPath).then(
    (data) => {
      if (inFlight.get(vaultPath) === request) {
        cache.set(vaultPath, data);
        inFlight.delete(vaultPath);
      }
      return data;
    },
    (error: unknown) => {
      if (inFlight.get(vaultPath) === request) inFlight.delete(vaultPath);
      throw error;
    },
  );
  inFlight.set(vaultPath, request);
  return request;
}

export function invalidateGraphData(vaultPath?: VaultPath): void {
  if (vaultPath === undefined) {
    cache.clear();
    inFlight.clear();
  } else {
    cache.delete(vaultPath);
    inFlight.delete(vaultPath);
  }
}
