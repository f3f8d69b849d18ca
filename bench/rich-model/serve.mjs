// Bundles the benchmark's page side with Vite (minified, as the application ships its code) into a
// temporary folder and serves it on 127.0.0.1: a loopback origin is a secure context, which the
// model's hashing through the web crypto service needs.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, '../../web');
// The web UI's packages: Vite itself, and those the page side imports from outside web/.
const fromWeb = createRequire(join(web, 'package.json'));
const { build } = await import(pathToFileURL(fromWeb.resolve('vite')).href);

const PAGE =
  '<!doctype html><meta charset="utf-8"><title>Rich model benchmark</title><script type="module" src="/measure.js"></script>';

/** Builds and serves the page; `url` opens it, `stop()` ends the server and removes the build. */
export async function serveMeasurePage() {
  const outDir = mkdtempSync(join(tmpdir(), 'noteloom-rich-bench-'));
  await build({
    configFile: false,
    root: web,
    logLevel: 'warn',
    resolve: {
      alias: ['prosemirror-markdown', 'prosemirror-state'].map((name) => ({
        find: name,
        replacement: join(web, 'node_modules', name),
      })),
    },
    build: {
      outDir,
      emptyOutDir: true,
      rollupOptions: { input: join(here, 'measure.mjs'), output: { entryFileNames: 'measure.js' } },
    },
  });
  const files = {
    '/': ['text/html; charset=utf-8', PAGE],
    '/measure.js': ['text/javascript', readFileSync(join(outDir, 'measure.js'))],
  };
  const server = createServer((request, response) => {
    const file = files[new URL(request.url ?? '/', 'http://127.0.0.1').pathname];
    if (!file) return response.writeHead(404).end();
    response.writeHead(200, { 'content-type': file[0] }).end(file[1]);
  });
  await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    async stop() {
      await new Promise((done) => server.close(done));
      rmSync(outDir, { recursive: true, force: true });
    },
  };
}
