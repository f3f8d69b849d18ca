/**
 * The workspace's title bar: room for the native window buttons, the vault and page path in the
 * middle, and on the right the sync indicator with its "Sync now" menu. It reads the sync status
 * when mounted and every minute, independently of the settings dialog's tracker.
 */
import { useEffect, useState } from 'react';

import { flushPendingNativeDrafts } from '../../documents/richDrafts';
import { readSyncStatus, runSyncNow } from '../../ipc/account';
import { errorText } from '../../ipc/errorText';
import { useStore } from '../../state/store';
import type { SyncStatus } from '../../state/types';
import { SynapseIcon } from '../../ui/icons';
import { draftNotSavedText } from './draftNotSaved';
import { announceSyncReport } from './syncReportEvent';
import { summarizeSyncReport } from './syncText';
import {
  breadcrumbParts,
  DOCUMENT_STATUS_EVENT,
  isSyncedLook,
  syncIndicatorLabel,
  titleBarVaultName,
  type DocumentStatusDetail,
} from './titleBarModel';

const TITLE_BAR_STATUS_POLL_MS = 60_000;

/** The last document status sent for the open vault's active page; forgotten when either changes. */
function useActiveDocumentStatus(vaultPath: string | null, pagePath: string | null) {
  const key = `${vaultPath ?? ''}\n${pagePath ?? ''}`;
  const [seen, setSeen] = useState<{ key: string; detail: DocumentStatusDetail | null }>({
    key,
    detail: null,
  });
  if (seen.key !== key) setSeen({ key, detail: null });

  useEffect(() => {
    const onStatus = (event: Event) => {
      const detail = (event as CustomEvent<DocumentStatusDetail | null>).detail;
      if (detail && detail.vaultPath === vaultPath && detail.path === pagePath) setSeen({ key, detail });
    };
    window.addEventListener(DOCUMENT_STATUS_EVENT, onStatus);
    return () => window.removeEventListener(DOCUMENT_STATUS_EVENT, onStatus);
  }, [key, vaultPath, pagePath]);

  return seen.key === key ? seen.detail : null;
}

/** The sync status, read on mount and every minute; a failed read leaves none. */
function usePolledSyncStatus() {
  const [status, setStatus] = useState<SyncStatus | null>(null);
  useEffect(() => {
    let mounted = true;
    const read = () =>
      readSyncStatus().then(
        (next) => mounted && setStatus(next),
        () => mounted && setStatus(null),
      );
    void read();
    const timer = setInterval(() => void read(), TITLE_BAR_STATUS_POLL_MS);
    return () => {
      mounted = false;
      clearInterval(timer);
    };
  }, []);
  return [status, setStatus] as const;
}

export function SyncTitleBar() {
  const vaultPath = useStore((s) => s.vaultPath);
  const activeFilePath = useStore((s) => s.activeFilePath);
  const document = useActiveDocumentStatus(vaultPath, activeFilePath);
  const [status, setStatus] = usePolledSyncStatus();
  const [menuOpen, setMenuOpen] = useState(false);
  const [syncing, setSyncing] = useState(false);
  const [message, setMessage] = useState<string | null>(null);

  const name = titleBarVaultName(vaultPath);
  const connected = status?.connected === true;

  const syncNow = async () => {
    setSyncing(true);
    try {
      // The pass must see every rich draft; one that cannot be saved stops it here, not midway.
      await flushPendingNativeDrafts().catch((reason: unknown) => {
        throw new Error(draftNotSavedText(reason));
      });
      const report = await runSyncNow();
      announceSyncReport(report);
      // A failed read keeps the status shown so far. The summary shows with the new status, as
      // the indicator leaves "Syncing...".
      await readSyncStatus().then(setStatus, () => undefined);
      setMessage(summarizeSyncReport(report));
    } catch (error) {
      setMessage(errorText(error));
    } finally {
      setSyncing(false);
    }
  };

  return (
    <header className="nl-titlebar" data-testid="titlebar">
      <div className="nl-tl-native-spacer" aria-hidden="true" />
      <div className="nl-tl-center" title={activeFilePath ?? name}>
        <span className="nl-tl-vault">~/{name}</span>
        {breadcrumbParts(activeFilePath).map((part, i) => (
          <span key={i} className="nl-tl-part">
            <span className="nl-tl-sep">/</span>
            <span className="nl-tl-name">{part}</span>
          </span>
        ))}
      </div>
      <div className="nl-tl-right">
        <div className="nl-sync-menu-wrap">
          <button
            type="button"
            className={`nl-tl-sync${isSyncedLook(document, connected) ? ' is-synced' : ''}`}
            aria-haspopup="menu"
            aria-expanded={menuOpen}
            onClick={() => setMenuOpen((open) => !open)}
          >
            <span className="nl-tl-sync-dot" aria-hidden="true" />
            {syncing ? 'Syncing...' : syncIndicatorLabel(document, connected)}
          </button>
          {menuOpen && (
            <div className="nl-sync-menu" role="menu">
              <button
                type="button"
                className="nl-sync-menu-action"
                role="menuitem"
                disabled={syncing}
                onClick={() => void syncNow()}
              >
                <SynapseIcon name="RefreshCw" size={14} className={syncing ? 'is-spinning' : undefined} />
                Sync now
              </button>
              {message !== null && <p className="nl-sync-menu-message">{message}</p>}
            </div>
          )}
        </div>
      </div>
    </header>
  );
}
