/**
 * The file preview dialog: loads a saved file through `loadFile` and shows it by its kind (table,
 * sandboxed HTML, image, audio, video, PDF, text, or a download hint). Untrusted HTML runs only in
 * a sandboxed frame without the app's origin, so it can never reach the command bridge.
 */
import { useEffect, useRef, useState, type ReactNode } from 'react';

import { errorText } from '../ipc/errorText';
import { SynapseIcon } from '../ui/icons';
import { Modal } from '../ui/Modal';
import { parseCsv, parseTsv, summariseTable } from './delimited';
import { PdfViewer } from './PdfViewer';
import { PreviewVideo } from './PreviewVideo';
import {
  loadPreview,
  previewKind,
  previewText,
  sandboxedHtmlDocument,
  TEXT_COULD_NOT_LOAD,
  type LoadedPreview,
  type PreviewRecord,
} from './previewLoad';
import { extensionOf } from './attachmentRules';

export interface PreviewDialogProps {
  name: string;
  loadFile(): Promise<PreviewRecord>;
  onClose(): void;
  actions?: ReactNode;
  onDownload?(): Promise<void>;
}

function TablePreview({ name, text }: { name: string; text: string }) {
  const rows = extensionOf(name) === 'tsv' ? parseTsv(text) : parseCsv(text);
  const table = summariseTable(rows);
  return (
    <>
      <p className="quibb-preview-meta">{table.line}</p>
      <div className="quibb-data-scroll">
        <table>
          <thead>
            <tr>
              {table.header.map((cell, i) => (
                <th key={i}>{cell}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {table.body.map((row, r) => (
              <tr key={r}>
                {row.map((cell, c) => (
                  <td key={c}>{cell}</td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </>
  );
}

function MediaPreview({
  kind,
  url,
  failure,
}: {
  kind: 'image' | 'audio' | 'video';
  url: string;
  failure: string;
}) {
  const [failed, setFailed] = useState(false);
  if (failed) return <p role="alert">{failure}</p>;
  if (kind === 'image') return <img src={url} alt="" onError={() => setFailed(true)} />;
  if (kind === 'audio') return <audio src={url} controls onError={() => setFailed(true)} />;
  return <PreviewVideo url={url} onError={() => setFailed(true)} />;
}

function PreviewBody({ name, loaded }: { name: string; loaded: LoadedPreview }) {
  switch (previewKind(name, loaded)) {
    case 'html-too-large':
      return <p>This HTML file is too large for an interactive preview. Download the original to open it.</p>;
    case 'table':
      return <TablePreview name={name} text={loaded.text} />;
    case 'html':
      return (
        <>
          <p className="quibb-preview-meta">Interactive preview</p>
          <iframe
            title={`Interactive preview of ${name}`}
            sandbox="allow-scripts"
            referrerPolicy="no-referrer"
            srcDoc={sandboxedHtmlDocument(loaded.text)}
          />
        </>
      );
    case 'image':
      return (
        <MediaPreview
          kind="image"
          url={loaded.url}
          failure="Image preview unavailable. Download the original to open it in a compatible app."
        />
      );
    case 'audio':
      return (
        <MediaPreview
          kind="audio"
          url={loaded.url}
          failure="This audio format is not supported here. Download the original to play it in a compatible app."
        />
      );
    case 'video':
      return (
        <MediaPreview
          kind="video"
          url={loaded.url}
          failure="This video format is not supported here. Download the original to play it in a compatible app."
        />
      );
    case 'pdf':
      return <PdfViewer url={loaded.url} />;
    case 'text':
      return <pre>{previewText(name, loaded)}</pre>;
    case 'other':
      return (
        <div className="quibb-preview-fallback">
          <SynapseIcon name="File" size={42} />
          <strong>{name}</strong>
          <p>Download the original to open it in a compatible app.</p>
        </div>
      );
  }
}

export function PreviewDialog({ name, loadFile, onClose, actions, onDownload }: PreviewDialogProps) {
  const closeRef = useRef<HTMLButtonElement>(null);
  const [loaded, setLoaded] = useState<LoadedPreview | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [downloadError, setDownloadError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    let result: LoadedPreview | null = null;
    loadFile()
      .then((record) =>
        loadPreview(name, record, {
          fetch: window.fetch.bind(window),
          createObjectURL: (blob) => URL.createObjectURL(blob),
        }),
      )
      .then((preview) => {
        result = preview;
        if (live) setLoaded(preview);
        else if (preview.ownsUrl) URL.revokeObjectURL(preview.url);
      })
      .catch((failure: unknown) => {
        if (live) setError(errorText(failure, TEXT_COULD_NOT_LOAD));
      });
    return () => {
      live = false;
      if (result?.ownsUrl) URL.revokeObjectURL(result.url);
    };
    // One load per opening; the host remounts the dialog for another file.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const download = () => {
    if (!onDownload) return;
    setDownloadError(null);
    onDownload().catch((failure: unknown) =>
      setDownloadError(errorText(failure, 'Could not save a copy of this file.')),
    );
  };

  const content = error ? (
    <p role="alert">{error}</p>
  ) : loaded ? (
    <PreviewBody name={name} loaded={loaded} />
  ) : (
    <p>Opening your saved file…</p>
  );

  return (
    <Modal
      as="section"
      portal
      backdropClassName="quibb-preview-backdrop"
      className="quibb-preview"
      label={`Preview ${name}`}
      initialFocus={closeRef}
      onClose={onClose}
    >
      <header>
        <strong title={name}>{name}</strong>
        {onDownload ? (
          <button type="button" title="Download original" aria-label="Download original" onClick={download}>
            <SynapseIcon name="Download" size={16} />
          </button>
        ) : loaded ? (
          <a href={loaded.url} download={name} title="Download original" aria-label="Download original">
            <SynapseIcon name="Download" size={16} />
          </a>
        ) : null}
        {actions}
        <button
          ref={closeRef}
          type="button"
          title="Close file preview"
          aria-label="Close file preview"
          onClick={onClose}
        >
          <SynapseIcon name="X" size={16} />
        </button>
      </header>
      <div className="quibb-preview-content">
        {downloadError && <p role="alert">{downloadError}</p>}
        {content}
      </div>
    </Modal>
  );
}
