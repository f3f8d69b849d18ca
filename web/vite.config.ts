import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import react from '@vitejs/plugin-react';
import { defineConfig, type Plugin } from 'vite';

// The entry document's content security policy: only the application's own scripts, styles,
// images, fonts and workers, plus the inline boot script and pre-paint style by their hashes.
function contentSecurityPolicy(): Plugin {
  const hash = (text: string) => `'sha256-${createHash('sha256').update(text).digest('base64')}'`;
  return {
    name: 'noteloom-csp',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html) {
        const inlineScripts = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => hash(m[1] ?? ''));
        const policy = [
          "default-src 'self'",
          `script-src 'self' ${inlineScripts.join(' ')}`,
          // Editors insert their own style elements at run time.
          "style-src 'self' 'unsafe-inline'",
          "img-src 'self' data: blob: noteloom-asset:",
          "media-src 'self' blob: noteloom-asset:",
          "font-src 'self' data:",
          "worker-src 'self' blob:",
          // blob: lets the PDF viewer read a preview's bytes from the object URL the page made itself.
          "connect-src 'self' noteloom-asset: blob:",
          "frame-src 'self' blob:",
          "object-src 'none'",
          "base-uri 'self'",
          "form-action 'none'",
        ].join('; ');
        return html.replace('<meta charset="UTF-8" />', `<meta charset="UTF-8" />\n    <meta http-equiv="Content-Security-Policy" content="${policy}" />`);
      },
    },
  };
}

// pdf.js parses documents in a worker that the viewer loads from "/pdf.worker.min.mjs": the package's own worker
// is shipped with the app under that name, so nothing is fetched from outside.
function pdfWorker(): Plugin {
  const fileName = 'pdf.worker.min.mjs';
  const source = () => readFileSync(createRequire(import.meta.url).resolve(`pdfjs-dist/build/${fileName}`));
  return {
    name: 'noteloom-pdf-worker',
    generateBundle() {
      this.emitFile({ type: 'asset', fileName, source: source() });
    },
    configureServer(server) {
      server.middlewares.use(`/${fileName}`, (_request, response) => {
        response.setHeader('Content-Type', 'text/javascript');
        response.end(source());
      });
    },
  };
}

export default defineConfig({
  plugins: [react(), contentSecurityPolicy(), pdfWorker()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4096,
  },
});
