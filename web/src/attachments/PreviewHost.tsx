/**
 * The attachment preview host, mounted once per open vault: opens the preview dialog when someone
 * sends "noteloom:preview-file" for this vault, and closes it when the account or the vault changes.
 *
 * In the desktop window the file is shown through the web view's asset scheme; the development
 * bridge has no such scheme, so there the bytes come through `read_attachment` instead.
 */
import { useEffect, useState } from 'react';

import { PREVIEW_FILE_EVENT } from '../editor/attachmentCards';
import { ACCOUNT_SESSION_CHANGING } from '../ipc/account';
import { errorText } from '../ipc/errorText';
import { convertFileSrc } from '../ipc/shell';
import { hasWindowBridge } from '../ipc/transport';
import { vault } from '../ipc/vault';
import { useStore } from '../state/store';
import { SynapseIcon } from '../ui/icons';
import { showToast } from '../ui/toast';
import { lastSegment, mayOpenInAnotherApp } from './attachmentRules';
import { attachmentsApi } from './attachmentsApi';
import { PreviewDialog } from './PreviewDialog';
import type { PreviewRecord } from './previewLoad';
import type { VaultPath } from '../ipc/paths';

export const TEXT_VAULT_CHANGED_SHORT = 'The active vault changed.';

export async function loadAttachmentRecord(vaultPath: VaultPath, path: string): Promise<PreviewRecord> {
  const info = await attachmentsApi.info(vaultPath, path);
  if (hasWindowBridge(window))
    return { mime_type: info.mime_type, url: convertFileSrc(info.path), size_bytes: info.size_bytes };
  const read = await attachmentsApi.read(vaultPath, path);
  return { mime_type: read.mime_type, content_base64: read.content_base64, size_bytes: info.size_bytes };
}

export function PreviewHost({ vaultPath }: { vaultPath: VaultPath }) {
  const [path, setPath] = useState<string | null>(null);
  const [opening, setOpening] = useState(0);

  useEffect(() => {
    const onPreview = (event: Event) => {
      const detail = (event as CustomEvent<{ vaultPath?: unknown; path?: unknown }>).detail;
      if (!detail || detail.vaultPath !== vaultPath || typeof detail.path !== 'string') return;
      setPath(detail.path);
      setOpening((n) => n + 1);
    };
    const close = () => setPath(null);
    window.addEventListener(PREVIEW_FILE_EVENT, onPreview);
    window.addEventListener(ACCOUNT_SESSION_CHANGING, close);
    return () => {
      window.removeEventListener(PREVIEW_FILE_EVENT, onPreview);
      window.removeEventListener(ACCOUNT_SESSION_CHANGING, close);
    };
  }, [vaultPath]);

  if (path === null) return null;
  const download = async () => {
    const actor = await attachmentsApi.publishingOwner(vaultPath);
    if (useStore.getState().vaultPath !== vaultPath) throw new Error(TEXT_VAULT_CHANGED_SHORT);
    await attachmentsApi.saveOriginal(vaultPath, actor, path);
  };
  const actions = mayOpenInAnotherApp(path) ? (
    <button
      type="button"
      title="Open in another app"
      aria-label="Open in another app"
      onClick={() => {
        vault.openAttachment(vaultPath, path).catch((error: unknown) => showToast(errorText(error), 'error'));
      }}
    >
      <SynapseIcon name="ExternalLink" size={16} />
    </button>
  ) : null;
  return (
    <PreviewDialog
      key={`${opening}:${path}`}
      name={lastSegment(path)}
      loadFile={() => loadAttachmentRecord(vaultPath, path)}
      onClose={() => setPath(null)}
      actions={actions}
      onDownload={download}
    />
  );
}
