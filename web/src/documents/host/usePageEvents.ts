/**
 * The open page's share of the document window events: whether a trash, copy or move of it is
 * running, the reload counter that an adoption of its record raises, and the save status it
 * reports to the title bar.
 */
import { useEffect, useState } from 'react';

import { DOCUMENT_LIFECYCLE_EVENT, nativeLifecycleBusy } from '../richDrafts';
import type { BundleStatus } from '../bundle';
import { DOCUMENT_BUNDLE_ADOPTED_EVENT, dispatchDocumentStatus, namesPage } from './documentEvents';

/** True while a trash, copy or move of the page runs; read on mount, then followed by its events. */
export function useLifecycleBusy(vaultPath: string, path: string): boolean {
  const [busy, setBusy] = useState(() => nativeLifecycleBusy(vaultPath, path));
  useEffect(() => {
    setBusy(nativeLifecycleBusy(vaultPath, path));
    const onLifecycle = (event: Event) => {
      const detail = (event as CustomEvent<{ vaultPath: string; path: string; busy: boolean }>).detail;
      if (namesPage(detail, { vaultPath, path })) setBusy(detail.busy === true);
    };
    window.addEventListener(DOCUMENT_LIFECYCLE_EVENT, onLifecycle);
    return () => window.removeEventListener(DOCUMENT_LIFECYCLE_EVENT, onLifecycle);
  }, [vaultPath, path]);
  return busy;
}

/** A counter that grows whenever the page's record was replaced, so the host opens the page again. */
export function useAdoptionReload(vaultPath: string, path: string): number {
  const [reload, setReload] = useState(0);
  useEffect(() => {
    const onAdopted = (event: Event) => {
      if (namesPage((event as CustomEvent).detail, { vaultPath, path })) setReload((n) => n + 1);
    };
    window.addEventListener(DOCUMENT_BUNDLE_ADOPTED_EVENT, onAdopted);
    return () => window.removeEventListener(DOCUMENT_BUNDLE_ADOPTED_EVENT, onAdopted);
  }, [vaultPath, path]);
  return reload;
}

/** Reports the page's record status and busy flag to the title bar whenever either changes. */
export function useDocumentStatusEvent(
  vaultPath: string,
  path: string,
  status: BundleStatus | null,
  busy: boolean,
): void {
  useEffect(() => {
    if (status === null) return;
    dispatchDocumentStatus({ vaultPath, path, status, busy });
  }, [vaultPath, path, status, busy]);
}
