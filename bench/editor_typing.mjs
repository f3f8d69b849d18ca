// Typing in a 1 MB page: the Markdown editor's own update time per keystroke.
//
// Generates a vault with one page of about 1 MB of mixed Markdown, starts `noteloom --serve`
// (NOTELOOM_BIN, default build/noteloom) and headless Chromium, opens the page, and types
// KEYS characters (default 400) in the middle of the page. Each keystroke's editor update
// (transaction applied, view and listeners updated) is timed inside the page by wrapping the
// view's update method. Typing starts once the syntax tree covers the lines in view. Prints the
// median and 95th percentile in milliseconds.
//
//   NOTELOOM_BIN=build-editor/noteloom node bench/editor_typing.mjs
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchBrowser, startBridge } from '../web/e2e/harness.mjs';

const KEYS = Number(process.env.KEYS ?? 400);
const TARGET_BYTES = 1024 * 1024;

function generatePage() {
  const parts = ['---\ntitle: Big page\n---\n# Big page\n\n'];
  let size = parts[0].length;
  for (let i = 0; size < TARGET_BYTES; i++) {
    const block =
      i % 7 === 0
        ? `## Section ${i}\n\n`
        : i % 7 === 1
          ? `- item **${i}** with a [[Link ${i}]] and \`code ${i}\`\n- another *item* ${i}\n\n`
          : i % 7 === 2
            ? `> quoted line ${i} with ==highlight== and ~~strike~~\n\n`
            : i % 7 === 3
              ? '```js\nconst x = ' + i + ';\nconsole.log(x);\n```\n\n'
              : `Paragraph ${i}: lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua.\n\n`;
    parts.push(block);
    size += block.length;
  }
  return parts.join('');
}

function percentile(sorted, p) {
  const index = Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1);
  return sorted[Math.max(0, index)];
}

const work = mkdtempSync(join(tmpdir(), 'noteloom-editor-bench-'));
const vaultDir = join(work, 'Vault');
mkdirSync(vaultDir, { recursive: true });
const text = generatePage();
writeFileSync(join(vaultDir, 'big.md'), text);

const bridge = await startBridge({ dataDir: join(work, 'data') });
const chromium = await launchBrowser();
try {
  const context = await chromium.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const standIns = { read_last_vault_path: vaultDir, sync_is_connected: false, sync_resume: false, write_last_vault_path: null };
  await page.route(
    (url) => url.pathname.startsWith('/ipc/'),
    async (route) => {
      const command = decodeURIComponent(new URL(route.request().url()).pathname.slice(5));
      if (command === 'shell:dialog|open') return route.fulfill({ json: { ok: vaultDir } });
      const response = await route.fetch();
      const body = await response.json();
      if (command in standIns && body.error === `Command ${command} not found`) return route.fulfill({ json: { ok: standIns[command] } });
      return route.fulfill({ response, json: body });
    },
  );
  await page.goto(bridge.address);
  await page.locator('[data-testid="workspace"], [data-testid="welcome-screen"], [data-testid="sign-in-screen"]').first().waitFor();
  if (await page.getByTestId('sign-in-screen').isVisible()) await page.getByRole('button', { name: 'Back' }).click();
  if (await page.getByTestId('welcome-screen').isVisible()) await page.getByRole('button', { name: /Open existing vault/ }).click();
  await page.getByTestId('workspace').waitFor();
  await page.keyboard.press('Control+k');
  await page.getByPlaceholder('Search pages and commands...').fill('Big page');
  await page.locator('.nl-command-row', { hasText: 'Big page' }).first().click();
  await page.waitForFunction((length) => (window.__noteloomEditorView?.state.doc.length ?? 0) > length, text.length / 2, { timeout: 30000 });

  await page.evaluate(() => {
    const view = window.__noteloomEditorView;
    const middle = view.state.doc.line(Math.floor(view.state.doc.lines / 2));
    view.dispatch({ selection: { anchor: middle.to }, scrollIntoView: true });
    view.focus();
    const samples = [];
    const update = view.update.bind(view);
    view.update = (transactions) => {
      const start = performance.now();
      update(transactions);
      if (transactions.some((tr) => tr.docChanged)) samples.push(performance.now() - start);
    };
    window.__editorBenchSamples = samples;
  });
  // Typing starts once the page's opening parse has reached the lines in view; until then each
  // keystroke also carries a share of that one-off parse.
  const settleStart = Date.now();
  await page.waitForFunction(() => {
    const view = window.__noteloomEditorView;
    return view.state.tree.length >= view.viewport.to;
  }, null, { timeout: 30000, polling: 50 });
  const settleMs = Date.now() - settleStart;
  await page.waitForTimeout(500);
  await page.keyboard.type('x'.repeat(KEYS).replace(/x{8}/g, 'typing! '), { delay: 15 });
  const samples = await page.evaluate(() => window.__editorBenchSamples.slice());
  const sorted = samples.slice().sort((a, b) => a - b);
  console.log(`page size: ${(text.length / 1024 / 1024).toFixed(2)} MB, keystrokes timed: ${samples.length}, opening parse covered the view after ${settleMs} ms`);
  console.log(`editor update per keystroke: median ${percentile(sorted, 50).toFixed(2)} ms, p95 ${percentile(sorted, 95).toFixed(2)} ms, max ${sorted[sorted.length - 1].toFixed(2)} ms`);
  await context.close();
} finally {
  await chromium.close();
  await bridge.stop();
  rmSync(work, { recursive: true, force: true });
}
