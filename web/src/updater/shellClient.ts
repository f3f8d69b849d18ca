/**
 * The shell's updater operations ("shell:updater|…", handles released with
 * "shell:resources|close"); download progress arrives as "shell:update-download" events that carry
 * the handle's id. The progress subscription is made with the first check, so that it is in place
 * (over the development bridge: connected) before a download starts.
 */
import { invoke, listen } from '../ipc/client';
import type { DownloadEvent } from './controller';

const DOWNLOAD_EVENT = 'shell:update-download';

interface WireProgress {
  rid?: number;
  event?: string;
  contentLength?: number | null;
  chunkLength?: number;
}

const progressSinks = new Map<number, (event: DownloadEvent) => void>();
let subscribed = false;

function subscribeProgress(): void {
  if (subscribed) return;
  subscribed = true;
  listen(DOWNLOAD_EVENT, (payload) => {
    const p = (payload ?? {}) as WireProgress;
    const sink = typeof p.rid === 'number' ? progressSinks.get(p.rid) : undefined;
    if (!sink) return;
    if (p.event === 'started')
      sink({ kind: 'started', total: typeof p.contentLength === 'number' ? p.contentLength : null });
    else if (p.event === 'progress' && typeof p.chunkLength === 'number')
      sink({ kind: 'progress', chunk: p.chunkLength });
  });
}

/** The shell's updater as the adapter uses it. */
export interface UpdaterClient {
  check(timeoutMs: number): Promise<{ rid: number; version: string } | null>;
  download(rid: number, onEvent: (event: DownloadEvent) => void, timeoutMs: number): Promise<void>;
  install(rid: number): Promise<void>;
  close(rid: number): Promise<void>;
}

export const shellUpdaterClient: UpdaterClient = {
  async check(timeoutMs) {
    subscribeProgress();
    const found = await invoke<{ rid: number; version: string } | null>('shell:updater|check', {
      timeout: timeoutMs,
    });
    return found ? { rid: found.rid, version: found.version } : null;
  },
  async download(rid, onEvent, timeoutMs) {
    subscribeProgress();
    progressSinks.set(rid, onEvent);
    try {
      await invoke<null>('shell:updater|download', { rid, timeout: timeoutMs });
    } finally {
      progressSinks.delete(rid);
    }
  },
  install: (rid) => invoke<void>('shell:updater|install', { rid }),
  close: (rid) => invoke<void>('shell:resources|close', { rid }),
};
