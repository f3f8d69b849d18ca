/**
 * The PDF viewer of the preview dialog: one page at a time on a canvas, with page and zoom
 * controls. pdf.js is loaded on first use; its worker is bundled with the app and served from
 * "/pdf.worker.min.mjs", so nothing is fetched from outside.
 */
import { useEffect, useRef, useState } from 'react';

export const TEXT_PDF_UNAVAILABLE =
  'PDF preview unavailable. Download the original to open it in a compatible app.';

const MIN_ZOOM = 0.5;
const MAX_ZOOM = 2;
const ZOOM_STEP = 0.25;

type PdfModule = typeof import('pdfjs-dist');
let pdfModule: Promise<PdfModule> | null = null;

function loadPdfModule(): Promise<PdfModule> {
  pdfModule ??= import('pdfjs-dist').then((pdf) => {
    pdf.GlobalWorkerOptions.workerSrc = '/pdf.worker.min.mjs';
    return pdf;
  });
  return pdfModule;
}

export function PdfViewer({ url }: { url: string }) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const [page, setPage] = useState(1);
  const [pages, setPages] = useState<number | null>(null);
  const [zoom, setZoom] = useState(1);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    let cancelled = false;
    let task: { destroy(): Promise<void> } | null = null;
    (async () => {
      const pdf = await loadPdfModule();
      if (cancelled) return;
      const loading = pdf.getDocument({
        url,
        enableXfa: false,
        useSystemFonts: true,
        isEvalSupported: false,
      });
      task = loading;
      const document = await loading.promise;
      if (cancelled) return;
      setPages(document.numPages);
      const shown = await document.getPage(Math.min(page, document.numPages));
      const canvas = canvasRef.current;
      if (cancelled || !canvas) return;
      const viewport = shown.getViewport({ scale: Math.min(2, zoom * 1.2) });
      canvas.width = Math.floor(viewport.width);
      canvas.height = Math.floor(viewport.height);
      await shown.render({ canvas, viewport, background: '#ffffff' }).promise;
      if (!cancelled) canvas.dataset.renderedPage = String(page);
    })().catch((error: unknown) => {
      if (cancelled) return;
      console.error('PDF preview failed:', error);
      setFailed(true);
    });
    return () => {
      cancelled = true;
      task?.destroy().catch(() => undefined);
    };
  }, [url, page, zoom]);

  if (failed) return <p role="alert">{TEXT_PDF_UNAVAILABLE}</p>;
  return (
    <div className="nl-pdf-viewer">
      <div className="nl-pdf-controls">
        <button type="button" disabled={page <= 1} onClick={() => setPage((p) => Math.max(1, p - 1))}>
          Previous
        </button>
        <span>
          {page} / {pages ?? '…'}
        </span>
        <button
          type="button"
          disabled={pages === null || page >= pages}
          onClick={() => setPage((p) => p + 1)}
        >
          Next
        </button>
        <button
          type="button"
          aria-label="Zoom out PDF"
          disabled={zoom <= MIN_ZOOM}
          onClick={() => setZoom((z) => z - ZOOM_STEP)}
        >
          −
        </button>
        <button
          type="button"
          aria-label="Zoom in PDF"
          disabled={zoom >= MAX_ZOOM}
          onClick={() => setZoom((z) => z + ZOOM_STEP)}
        >
          +
        </button>
      </div>
      <canvas ref={canvasRef} style={{ background: '#ffffff', maxWidth: '100%' }} />
    </div>
  );
}
