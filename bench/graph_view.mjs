// The graph view on large vaults: time from opening the view to its first rendered frame, and
// frames per second while the camera orbits, in headless Chromium with software WebGL.
//
// For each size in SIZES (default 1000,5000): generates a vault, starts `noteloom --serve`
// (NOTELOOM_BIN, default build/noteloom) and Chromium, opens the vault, waits until the health
// strip has the graph (so the figure is the view's own cost, not the back end's), clicks the
// rail's Graph View button and waits for the first WebGL draw of the scene. Then drags across
// the canvas for SECONDS (default 5) and counts animation frames, once at once (while the layout
// still settles) and once more SETTLE seconds later (default 60, when it has settled). The back end's share is
// measured apart: `get_graph_data` fetched once more from the page, timed to the reply's last
// byte, and the time to parse that reply.
//
//   NOTELOOM_BIN=build-graph/noteloom node bench/graph_view.mjs
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';

import { startBridge } from '../web/e2e/harness.mjs';
import { generateVault } from './generate_vault.mjs';

// playwright-core is a dependency of the web UI; resolve it from there.
const { chromium } = createRequire(new URL('../web/package.json', import.meta.url))('playwright-core');

const SIZES = (process.env.SIZES ?? '1000,5000').split(',').map(Number);
const SECONDS = Number(process.env.SECONDS ?? 5);
const SETTLE = Number(process.env.SETTLE ?? 60);

const STAND_INS = (vaultDir) => ({
  read_last_vault_path: () => vaultDir,
  write_last_vault_path: () => null,
  clear_last_vault_path: () => null,
  sync_is_connected: () => false,
  sync_resume: () => false,
});

// Records the time of the first WebGL draw after `__graphOpenedAt` is set, and the time spent
// creating WebGL contexts (software WebGL's start-up, outside the application's control).
function instrument() {
  window.__contextMs = 0;
  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
    if (!String(kind).startsWith('webgl')) return getContext.call(this, kind, ...rest);
    const start = performance.now();
    const context = getContext.call(this, kind, ...rest);
    window.__contextMs += performance.now() - start;
    return context;
  };
  for (const proto of [WebGLRenderingContext.prototype, WebGL2RenderingContext.prototype]) {
    for (const name of ['drawElements', 'drawArrays', 'drawElementsInstanced', 'drawArraysInstanced']) {
      const original = proto[name];
      if (!original) continue;
      proto[name] = function (...args) {
        if (window.__graphOpenedAt !== undefined && window.__firstDrawAt === undefined) window.__firstDrawAt = performance.now();
        return original.apply(this, args);
      };
    }
  }
}

/** Drags across the scene's canvas for SECONDS; returns the frames per second meanwhile. */
async function orbit(page) {
  const box = await page.locator('.graph-scene canvas').boundingBox();
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  await page.mouse.move(cx, cy);
  await page.mouse.down();
  await page.evaluate(() => {
    window.__frames = 0;
    const tick = () => {
      window.__frames++;
      window.__frameLoop = requestAnimationFrame(tick);
    };
    window.__frameLoop = requestAnimationFrame(tick);
    window.__framesFrom = performance.now();
  });
  const end = Date.now() + SECONDS * 1000;
  let step = 0;
  while (Date.now() < end) {
    step++;
    await page.mouse.move(cx + Math.sin(step / 10) * 200, cy + Math.cos(step / 13) * 60);
    await page.waitForTimeout(16);
  }
  const { frames, elapsed } = await page.evaluate(() => {
    cancelAnimationFrame(window.__frameLoop);
    return { frames: window.__frames, elapsed: performance.now() - window.__framesFrom };
  });
  await page.mouse.up();
  return Math.round((frames / elapsed) * 10000) / 10;
}

async function measure(size) {
  const work = mkdtempSync(join(tmpdir(), 'noteloom-graph-bench-'));
  const vaultDir = join(work, 'Vault');
  generateVault(vaultDir, size);
  const bridge = await startBridge({ dataDir: join(work, 'data') });
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_BIN ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-background-networking', '--no-first-run'],
  });
  try {
    const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
    const page = await context.newPage();
    await page.addInitScript(instrument);
    const standIns = STAND_INS(vaultDir);
    await page.route(
      (url) => url.pathname.startsWith('/ipc/'),
      async (route) => {
        const command = decodeURIComponent(new URL(route.request().url()).pathname.slice(5));
        if (command === 'shell:dialog|open') return route.fulfill({ json: { ok: vaultDir } });
        const response = await route.fetch();
        const body = await response.json();
        const standIn = standIns[command];
        if (standIn && body.error === `Command ${command} not found`) return route.fulfill({ json: { ok: standIn() } });
        return route.fulfill({ response, json: body });
      },
    );
    await page.goto(bridge.address);
    await page.locator('[data-testid="workspace"], [data-testid="welcome-screen"]').first().waitFor({ timeout: 60000 });
    if (await page.getByTestId('welcome-screen').isVisible()) await page.getByRole('button', { name: /Open existing vault/ }).click();
    await page.getByTestId('workspace').waitFor({ timeout: 60000 });
    await page.getByTestId('vault-health').waitFor({ timeout: 120000 });

    // The back end's share: the graph reply fetched again, timed to its last byte, then parsed.
    const ipc = await page.evaluate(async (vaultPath) => {
      const start = performance.now();
      const response = await fetch('/ipc/get_graph_data', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        credentials: 'same-origin',
        body: JSON.stringify({ vaultPath }),
      });
      const text = await response.text();
      const received = performance.now();
      const reply = JSON.parse(text);
      return { replyMs: received - start, parseMs: performance.now() - received, bytes: text.length, edges: reply.ok?.edges?.length ?? 0 };
    }, vaultDir);

    await page.evaluate(() => (window.__graphOpenedAt = performance.now()));
    await page.getByRole('button', { name: 'Graph View' }).click();
    await page.waitForFunction(() => window.__firstDrawAt !== undefined, null, { timeout: 120000, polling: 50 });
    const firstFrameMs = await page.evaluate(() => window.__firstDrawAt - window.__graphOpenedAt);
    const contextMs = await page.evaluate(() => window.__contextMs);
    const counts = await page.getByTestId('graph-count').innerText();

    const fps = await orbit(page);
    await page.waitForTimeout(SETTLE * 1000);
    const settledFps = await orbit(page);
    return { size, counts, ipc, firstFrameMs: Math.round(firstFrameMs), contextMs: Math.round(contextMs), fps, settledFps };
  } finally {
    await browser.close();
    await bridge.stop();
    rmSync(work, { recursive: true, force: true });
  }
}

for (const size of SIZES) {
  const result = await measure(size);
  const { replyMs, parseMs, bytes, edges } = result.ipc;
  console.log(`${result.size} pages: get_graph_data ${Math.round(replyMs)} ms to the last byte (${(bytes / 1e6).toFixed(1)} MB, ${edges} edges), ${Math.round(parseMs)} ms to parse`);
  console.log(`${result.size} pages (${result.counts}): first frame ${result.firstFrameMs} ms after opening (of which ${result.contextMs} ms creating the WebGL context), ${result.fps} fps while orbiting at once, ${result.settledFps} fps ${SETTLE} s later`);
}
