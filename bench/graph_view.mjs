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
// "Data arrived" is when the pane first shows a page count: the view has the graph and mounts the
// scene in that same update. While orbiting, the bench also counts WebGL draw calls and the
// vertices they draw per frame, and the share of the page's main thread spent in tasks and in
// script (from the browser's own metrics): a frame rate well below the display's with an idle main
// thread is bounded by the rasteriser, not by the page. Floors from the same browser: the first
// draw of a bare WebGL canvas of the scene's size in a fresh page (the context, one resize, one
// tiny shader), and, after each orbit, the same drag over such a canvas cleared every frame.
//
//   NOTELOOM_BIN=build-graph/noteloom node bench/graph_view.mjs
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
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

// Records the time of the first WebGL draw after `__graphOpenedAt` is set, the time the pane first
// shows a page count after it, the time spent creating WebGL contexts (software WebGL's start-up,
// outside the application's control), and, while `__draws` is set, the draw calls and vertices.
function instrument() {
  window.__contextMs = 0;
  new MutationObserver(() => {
    if (window.__graphOpenedAt === undefined || window.__dataAt !== undefined) return;
    const count = document.querySelector('[data-testid="graph-count"]')?.textContent ?? '';
    if (/^[1-9]\d* pages? /.test(count)) window.__dataAt = performance.now();
  }).observe(document, { childList: true, subtree: true, characterData: true });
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
      // The vertex count follows the mode in drawElements and the first vertex in drawArrays;
      // instanced calls multiply it by their last argument.
      const countAt = name.startsWith('drawArrays') ? 2 : 1;
      const instanced = name.endsWith('Instanced');
      proto[name] = function (...args) {
        if (window.__graphOpenedAt !== undefined && window.__firstDrawAt === undefined) window.__firstDrawAt = performance.now();
        if (window.__draws) {
          window.__draws.calls++;
          window.__draws.vertices += args[countAt] * (instanced ? args[args.length - 1] : 1);
        }
        return original.apply(this, args);
      };
    }
  }
}

/** The page's main-thread task and script time so far, in seconds. */
async function busy(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  const value = (name) => metrics.find((m) => m.name === name)?.value ?? 0;
  return { task: value('TaskDuration'), script: value('ScriptDuration') };
}

/**
 * Drags across the scene's canvas for SECONDS; returns the frames per second meanwhile, the draw
 * calls and vertices per frame, and the main thread's busy shares.
 */
async function orbit(page, cdp, canvas = '.graph-scene canvas') {
  const box = await page.locator(canvas).boundingBox();
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  await page.mouse.move(cx, cy);
  await page.mouse.down();
  const before = await busy(cdp);
  await page.evaluate(() => {
    window.__draws = { calls: 0, vertices: 0 };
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
  const { frames, elapsed, draws } = await page.evaluate(() => {
    cancelAnimationFrame(window.__frameLoop);
    const draws = window.__draws;
    window.__draws = undefined;
    return { frames: window.__frames, elapsed: performance.now() - window.__framesFrom, draws };
  });
  const after = await busy(cdp);
  await page.mouse.up();
  const seconds = elapsed / 1000;
  const share = (key) => Math.round(((after[key] - before[key]) / seconds) * 100);
  return {
    fps: Math.round((frames / elapsed) * 10000) / 10,
    calls: Math.round(draws.calls / frames),
    vertices: Math.round(draws.vertices / frames),
    taskShare: share('task'),
    scriptShare: share('script'),
  };
}

const orbitText = (o) =>
  `${o.fps} fps (${o.calls} draw calls and ${o.vertices} vertices a frame; main thread busy ${o.taskShare} %, in script ${o.scriptShare} %)`;

/**
 * The first-frame floor: in a fresh page of the same browser, the time from asking for a WebGL
 * context (with the scene's attributes) to the first draw call on a canvas of the scene's size,
 * with one tiny shader program compiled on the way, and the part of it spent creating the context.
 */
async function firstFrameFloor(browser, width, height) {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  try {
    return await page.evaluate(
      ([w, h]) => {
        const start = performance.now();
        const canvas = document.body.appendChild(document.createElement('canvas'));
        const gl = canvas.getContext('webgl2', { alpha: true, antialias: false, powerPreference: 'low-power', stencil: false });
        const contextMs = performance.now() - start;
        canvas.width = w;
        canvas.height = h;
        gl.viewport(0, 0, w, h);
        const shader = (type, text) => {
          const s = gl.createShader(type);
          gl.shaderSource(s, text);
          gl.compileShader(s);
          return s;
        };
        const program = gl.createProgram();
        gl.attachShader(program, shader(gl.VERTEX_SHADER, 'void main() { gl_PointSize = 4.0; gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }'));
        gl.attachShader(program, shader(gl.FRAGMENT_SHADER, 'precision mediump float; void main() { gl_FragColor = vec4(1.0); }'));
        gl.linkProgram(program);
        gl.useProgram(program);
        gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
        gl.drawArrays(gl.POINTS, 0, 1);
        return { firstDrawMs: Math.round(performance.now() - start), contextMs: Math.round(contextMs) };
      },
      [Math.round(width), Math.round(height)],
    );
  } finally {
    await page.close();
  }
}

/**
 * The frame-rate floor: a page whose only content is a WebGL canvas of the scene's size, cleared
 * on every animation frame, as software WebGL presents it in the same browser.
 */
async function floorPage(browser, box) {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.setContent(
    `<body style="margin:0"><canvas class="floor" width="${Math.round(box.width)}" height="${Math.round(box.height)}"
      style="position:absolute;left:${box.x}px;top:${box.y}px"></canvas></body>`,
  );
  await page.evaluate(() => {
    const gl = document.querySelector('canvas').getContext('webgl2', { alpha: true, antialias: false });
    const clear = () => {
      gl.clearColor(0, 0, 0, 0);
      gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
      requestAnimationFrame(clear);
    };
    requestAnimationFrame(clear);
  });
  return { orbit: () => orbit(page, cdp, 'canvas.floor'), close: () => page.close() };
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
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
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
    const { firstFrameMs, dataToFrameMs, contextMs } = await page.evaluate(() => ({
      firstFrameMs: Math.round(window.__firstDrawAt - window.__graphOpenedAt),
      dataToFrameMs: Math.round(window.__firstDrawAt - window.__dataAt),
      contextMs: Math.round(window.__contextMs),
    }));
    const counts = await page.getByTestId('graph-count').innerText();

    const sceneBox = await page.locator('.graph-scene canvas').boundingBox();
    const floorFirst = await firstFrameFloor(browser, sceneBox.width, sceneBox.height);
    const floor = await floorPage(browser, sceneBox);
    const moving = await orbit(page, cdp);
    const movingFloor = await floor.orbit();
    await page.waitForTimeout(SETTLE * 1000);
    const settled = await orbit(page, cdp);
    const settledFloor = await floor.orbit();
    await floor.close();
    return { size, counts, ipc, firstFrameMs, dataToFrameMs, contextMs, floorFirst, moving, movingFloor, settled, settledFloor };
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
  console.log(`${result.size} pages (${result.counts}): first frame ${result.firstFrameMs} ms after opening, ${result.dataToFrameMs} ms after the data arrived (${result.contextMs} ms creating the WebGL context); load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
  console.log(`${result.size} pages: floor: a bare WebGL canvas's first draw ${result.floorFirst.firstDrawMs} ms after asking for its context (${result.floorFirst.contextMs} ms creating the context)`);
  console.log(`${result.size} pages: orbiting at once ${orbitText(result.moving)}; floor ${result.movingFloor.fps} fps`);
  console.log(`${result.size} pages: orbiting ${SETTLE} s later ${orbitText(result.settled)}; floor ${result.settledFloor.fps} fps`);
}
