/**
 * The "Files & attachments" dialog: lists the vault's attachments, uploads files (picked or
 * dropped) through the import client one after another, previews a file and copies its Markdown
 * link. `FilesDialogHost` opens it on "noteloom:files"; closing it aborts a running upload.
 */
import { Link } from 'lucide';
import { createElement, useEffect, useRef, useState } from 'react';

import { PREVIEW_FILE_EVENT } from '../editor/attachmentCards';
import { ACCOUNT_SESSION_CHANGING, runSyncNow } from '../ipc/account';
import { errorText } from '../ipc/errorText';
import { vault } from '../ipc/vault';
import { useStore } from '../state/store';
import { SynapseIcon } from '../ui/icons';
import { Modal } from '../ui/Modal';
import { formatSize, lastSegment, markdownLinkFor } from './attachmentRules';
import { attachmentsApi, type AttachmentRecord } from './attachmentsApi';
import { FILES_EVENT } from './events';
import { importAttachment } from './importClient';
import type { VaultPath } from '../ipc/paths';

/** The chain-link glyph of the "Copy Markdown link" buttons. */
function LinkIcon() {
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      viewBox="0 0 24 24"
      width={15}
      height={15}
      fill="none"
      stroke="currentColor"
      strokeWidth={1.85}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      {Link.map(([tag, attrs], i) => createElement(tag, { key: i, ...attrs }))}
    </svg>
  );
}

export const TEXT_UPLOAD_STOPPED = 'Upload stopped. Files already saved remain private.';
export const TEXT_UPLOAD_FAILED = 'Could not add this file.';

/** The status line while a file uploads: name, percentage, and "Verifying…" once every byte is sent. */
export function uploadStatus(name: string, done: number, total: number): string {
  const percent = Math.floor((done / total) * 100);
  return `Uploading ${name} · ${percent}%${done >= total ? ' · Verifying…' : ''}`;
}

export function FilesDialog({ vaultPath, onClose }: { vaultPath: VaultPath; onClose(): void }) {
  const closeRef = useRef<HTMLButtonElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const uploadRef = useRef<AbortController | null>(null);
  const [records, setRecords] = useState<AttachmentRecord[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const [uploading, setUploading] = useState(false);
  const [dragging, setDragging] = useState(false);
  const [query, setQuery] = useState('');
  const mounted = useRef(true);

  const refreshList = async () => {
    try {
      const list = await attachmentsApi.list(vaultPath);
      if (mounted.current) setRecords(list);
    } catch (failure) {
      if (mounted.current) setError(errorText(failure, 'Could not list your files.'));
    }
  };

  useEffect(() => {
    mounted.current = true;
    void refreshList();
    return () => {
      mounted.current = false;
      uploadRef.current?.abort();
    };
    // The list is read once per opening and again after each upload batch.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const upload = async (files: File[]) => {
    if (uploadRef.current || files.length === 0) return;
    const controller = new AbortController();
    uploadRef.current = controller;
    setUploading(true);
    setError(null);
    try {
      for (const file of files) {
        setStatus(`Uploading ${file.name}…`);
        await importAttachment(vaultPath, file, {
          signal: controller.signal,
          onProgress: (done, total) => {
            if (mounted.current) setStatus(uploadStatus(file.name, done, total));
          },
        });
        if (useStore.getState().vaultPath === vaultPath) {
          const tree = await vault.openVault(vaultPath);
          if (useStore.getState().vaultPath === vaultPath) useStore.getState().setTree(tree);
        }
        if (mounted.current) setStatus(`${file.name} saved privately.`);
      }
      await runSyncNow().catch(() => undefined);
      await refreshList();
    } catch (failure) {
      if (!mounted.current) return;
      setStatus(null);
      setError(controller.signal.aborted ? TEXT_UPLOAD_STOPPED : errorText(failure, TEXT_UPLOAD_FAILED));
      await refreshList();
    } finally {
      if (uploadRef.current === controller) uploadRef.current = null;
      if (mounted.current) setUploading(false);
    }
  };

  const copyLink = async (record: AttachmentRecord) => {
    try {
      await navigator.clipboard.writeText(markdownLinkFor(record.path, lastSegment(record.path)));
      setStatus('File link copied.');
    } catch {
      setStatus('Could not copy the link.');
    }
  };

  const preview = (record: AttachmentRecord) => {
    onClose();
    window.dispatchEvent(new CustomEvent(PREVIEW_FILE_EVENT, { detail: { vaultPath, path: record.path } }));
  };

  const needle = query.toLowerCase();
  const rows = (records ?? []).filter((record) => record.path.toLowerCase().includes(needle));

  return (
    <Modal
      as="section"
      portal
      backdropClassName="nl-files-backdrop"
      className="nl-files-dialog"
      labelledBy="nl-files-title"
      initialFocus={closeRef}
      onClose={onClose}
    >
      <header>
        <SynapseIcon name="Files" size={22} />
        <div>
          <h2 id="nl-files-title">Files &amp; attachments</h2>
          <p>Private files, available across your devices.</p>
        </div>
        <button ref={closeRef} type="button" aria-label="Close files" title="Close files" onClick={onClose}>
          <SynapseIcon name="X" size={16} />
        </button>
      </header>
      <div
        className={`nl-files-drop${dragging ? ' is-dragging' : ''}`}
        onDragEnter={(event) => {
          if (event.dataTransfer.types.includes('Files')) setDragging(true);
        }}
        onDragOver={(event) => {
          if (!event.dataTransfer.types.includes('Files')) return;
          event.preventDefault();
          event.dataTransfer.dropEffect = 'copy';
          setDragging(true);
        }}
        onDragLeave={(event) => {
          if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setDragging(false);
        }}
        onDrop={(event) => {
          event.preventDefault();
          setDragging(false);
          void upload([...event.dataTransfer.files]);
        }}
      >
        <SynapseIcon name="Inbox" size={26} />
        <button type="button" disabled={uploading} onClick={() => inputRef.current?.click()}>
          Upload files
        </button>
        <input
          ref={inputRef}
          type="file"
          multiple
          hidden
          onChange={(event) => {
            const files = [...(event.currentTarget.files ?? [])];
            event.currentTarget.value = '';
            void upload(files);
          }}
        />
        <span>or drag and drop here · up to 512 MiB per file</span>
      </div>
      {status !== null && (
        <div className="nl-files-status" role="status">
          <span>{status}</span>
          {uploading && (
            <button type="button" onClick={() => uploadRef.current?.abort()}>
              Cancel upload
            </button>
          )}
        </div>
      )}
      {error !== null && (
        <p className="nl-files-error" role="alert">
          {error}
        </p>
      )}
      <label className="nl-files-search">
        <SynapseIcon name="Search" size={15} />
        <input
          type="search"
          placeholder="Find a file…"
          aria-label="Find a file"
          value={query}
          onChange={(event) => setQuery(event.target.value)}
        />
      </label>
      <div className="nl-files-list">
        {records === null && error === null ? (
          <p className="nl-files-empty">Loading your files…</p>
        ) : rows.length === 0 && error === null ? (
          <p className="nl-files-empty">Upload a file to keep it with your notes.</p>
        ) : (
          rows.map((record) => {
            const name = lastSegment(record.path);
            return (
              <div key={record.path} className="nl-files-row">
                <button type="button" title={record.path} onClick={() => preview(record)}>
                  <strong>{name}</strong>
                  <small>
                    {record.mime_type} · {formatSize(record.size_bytes)}
                  </small>
                </button>
                <button
                  type="button"
                  aria-label={`Copy link to ${name}`}
                  title="Copy Markdown link"
                  onClick={() => void copyLink(record)}
                >
                  <LinkIcon />
                </button>
              </div>
            );
          })
        )}
      </div>
    </Modal>
  );
}

/** Keeps the Files dialog for the open vault: opened by "noteloom:files", closed by an account change. */
export function FilesDialogHost({ vaultPath }: { vaultPath: VaultPath }) {
  const [open, setOpen] = useState(false);
  useEffect(() => {
    const show = () => setOpen(true);
    const hide = () => setOpen(false);
    window.addEventListener(FILES_EVENT, show);
    window.addEventListener(ACCOUNT_SESSION_CHANGING, hide);
    return () => {
      window.removeEventListener(FILES_EVENT, show);
      window.removeEventListener(ACCOUNT_SESSION_CHANGING, hide);
    };
  }, []);
  return open ? <FilesDialog vaultPath={vaultPath} onClose={() => setOpen(false)} /> : null;
}
