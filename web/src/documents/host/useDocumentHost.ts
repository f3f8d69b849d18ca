/**
 * The document host's state for one open page: whether it is loading, plain, rich or failed, the
 * page's scope and journal record, the error line, the busy flag, and the enable action. The
 * record is read again every two seconds while the page is rich.
 *
 * Every asynchronous step carries the opening it began in and drops its result when the host has
 * opened the page again, left it or unmounted since.
 */
import { useCallback, useEffect, useRef, useState } from 'react';

import { errorText } from '../../ipc/errorText';
import type { PagePath, VaultPath } from '../../ipc/paths';
import type { DocumentBundle, DocumentScope } from '../bundle';
import { currentDocumentScope, getNativeBundle, markNativeRichFile } from '../richDrafts';
import { enableRichEditing } from './enableRichEditing';
import { openDocument } from './openDocument';
import { sameRecord } from './sameRecord';
import { useAdoptionReload, useDocumentStatusEvent, useLifecycleBusy } from './usePageEvents';

export type HostMode = 'loading' | 'plain' | 'rich' | 'error';

/** How often a rich page's record is read again. */
export const RECORD_POLL_MS = 2000;

export interface DocumentHostState {
  mode: HostMode;
  scope: DocumentScope | null;
  record: DocumentBundle | null;
  busy: boolean;
  error: string;
  setError(text: string): void;
  takeRecord(record: DocumentBundle): void;
  enable(): Promise<void>;
}

export function useDocumentHost(vaultPath: VaultPath, path: PagePath): DocumentHostState {
  const [mode, setMode] = useState<HostMode>('loading');
  const [scope, setScope] = useState<DocumentScope | null>(null);
  const [record, setRecord] = useState<DocumentBundle | null>(null);
  const [error, setError] = useState('');
  const busy = useLifecycleBusy(vaultPath, path);
  const reload = useAdoptionReload(vaultPath, path);
  /** The latest opening of the page; it ends when the page is opened again or the host unmounts. */
  const opening = useRef<{ live: boolean }>({ live: false });

  const becomeRich = useCallback((next: { scope: DocumentScope; record: DocumentBundle }) => {
    markNativeRichFile(next.scope);
    setScope(next.scope);
    setRecord(next.record);
    setMode('rich');
  }, []);

  useEffect(() => {
    const mine = { live: true };
    opening.current = mine;
    const here = () => mine.live;
    setMode('loading');
    setError('');
    setRecord(null);
    setScope(null);
    openDocument(vaultPath, path, here).then(
      (opened) => {
        if (!opened || !here()) return;
        if (opened.kind === 'plain') setMode('plain');
        else becomeRich(opened);
      },
      (failure: unknown) => {
        if (!here()) return;
        setError(errorText(failure));
        setMode('error');
      },
    );
    return () => {
      mine.live = false;
    };
  }, [vaultPath, path, reload, becomeRich]);

  useEffect(() => {
    if (mode !== 'rich' || !scope) return;
    let live = true;
    let reading = false;
    const timer = setInterval(() => {
      // One read at a time, so an answer never overtakes the answer to a later read.
      if (reading) return;
      reading = true;
      getNativeBundle(scope)
        .then(
          (next) => {
            if (live && next && currentDocumentScope(scope)) {
              setRecord((shown) => (shown && sameRecord(shown, next) ? shown : next));
            }
          },
          (failure: unknown) => {
            if (live && currentDocumentScope(scope)) setError(errorText(failure));
          },
        )
        .finally(() => {
          reading = false;
        });
    }, RECORD_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [mode, scope]);

  useDocumentStatusEvent(vaultPath, path, record?.status ?? null, busy);

  const enable = useCallback(async () => {
    const mine = opening.current;
    const here = () => mine.live;
    setMode('loading');
    setError('');
    try {
      const enabled = await enableRichEditing(vaultPath, path, here);
      if (!here()) return;
      // Another page became active on the way: this one stays plain, nothing was enrolled for it.
      if (!enabled) setMode('plain');
      else becomeRich(enabled);
    } catch (failure) {
      if (!here()) return;
      setError(errorText(failure));
      setMode('plain');
    }
  }, [vaultPath, path, becomeRich]);

  return { mode, scope, record, busy, error, setError, takeRecord: setRecord, enable };
}
