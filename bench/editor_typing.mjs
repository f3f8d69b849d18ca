// Typing in long pages: the Markdown editor's time per keystroke.
//
// Two cases, each in a page opened in `noteloom --serve` (NOTELOOM_BIN, default build/noteloom)
// under headless Chromium:
//   - "1 MB page": a page of about 1 MB of mixed Markdown; typing in its middle.
//   - "5 MB paste": about 5 MB of long lines (~4 KB) of prose with inline Markdown pasted (a real
//     paste event) into a short page; typing at the caret where the paste left it. Twice: the
//     lines one under the other (as Markdown reads it, one paragraph), and with blank lines
//     between (a paragraph each).
// KEYS characters (default 400) are typed in each. Two figures per keystroke:
//   - editor update: the transaction applied and the view and its listeners updated, timed
//     inside the page by wrapping the view's update method;
//   - key to frame: from the key's event to the end of the first frame drawn after its change
//     (layout and measuring included), measured with keys spaced so that frames do not overlap.
// Typing starts once the syntax tree covers the lines in view and the page is quiet. Prints the
// median and 95th percentile in milliseconds.
//
//   NOTELOOM_BIN=build-editor/noteloom node bench/editor_typing.mjs
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchBrowser, startBridge } from '../web/e2e/harness.mjs';

const KEYS = Number(process.env.KEYS ?? 400);
const MB = 1024 * 1024;

function mixedPage(bytes) {
  const parts = ['---\ntitle: Big page\n---\n# Big page\n\n'];
  let size = parts[0].length;
  for (let i = 0; size < bytes; i++) {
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

/** Lines of about 4 KB of prose with bold, links, code and highlights, `gap` between. */
function longLines(bytes, gap) {
  const words = 'lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore et dolore magna aliqua'.split(' ');
  const lines = [];
  let size = 0;
  for (let n = 0; size < bytes; n++) {
    const out = [];
    for (let w = 0; out.join(' ').length < 4000; w++) {
      const word = words[(n * 7 + w) % words.length];
      out.push(w % 50 === 7 ? `**${word}**` : w % 50 === 19 ? `[[${word} ${n}]]` : w % 50 === 31 ? `\`${word}\`` : w % 50 === 43 ? `==${word}==` : word);
    }
    const line = `${out.join(' ')}${gap}`;
    lines.push(line);
    size += line.length;
  }
  return lines.join('');
}

function percentile(sorted, p) {
  const index = Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1);
  return sorted[Math.max(0, index)];
}

function summary(samples) {
  const sorted = samples.slice().sort((a, b) => a - b);
  return `median ${percentile(sorted, 50).toFixed(2)} ms, p95 ${percentile(sorted, 95).toFixed(2)} ms, max ${sorted[sorted.length - 1].toFixed(2)} ms`;
}

async function openPage(context, address, vaultDir, title) {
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
  await page.goto(address);
  await page.locator('[data-testid="workspace"], [data-testid="welcome-screen"], [data-testid="sign-in-screen"]').first().waitFor();
  if (await page.getByTestId('sign-in-screen').isVisible()) await page.getByRole('button', { name: 'Back' }).click();
  if (await page.getByTestId('welcome-screen').isVisible()) await page.getByRole('button', { name: /Open existing vault/ }).click();
  await page.getByTestId('workspace').waitFor();
  await page.keyboard.press('Control+k');
  await page.getByPlaceholder('Search pages and commands...').fill(title);
  await page.locator('.nl-command-row', { hasText: title }).first().click();
  await page.waitForFunction((t) => window.__noteloomEditorView?.state.doc.toString().includes(`# ${t}`), title, { timeout: 30000 });
  return page;
}

/** Waits until the syntax tree covers the lines in view; returns how long that took. */
async function settle(page) {
  const start = Date.now();
  await page.waitForFunction(
    () => {
      const view = window.__noteloomEditorView;
      return view.state.tree.length >= view.viewport.to;
    },
    null,
    { timeout: 60000, polling: 50 },
  );
  const ms = Date.now() - start;
  // Let the paste's save and the idle work after it finish.
  await page.waitForTimeout(1500);
  return ms;
}

/** Types KEYS characters at the caret and returns both figures' samples. */
async function timeTyping(page) {
  await page.evaluate(() => {
    const view = window.__noteloomEditorView;
    const updates = [];
    const frames = [];
    const update = view.update.bind(view);
    view.update = (transactions) => {
      const start = performance.now();
      update(transactions);
      if (transactions.some((tr) => tr.docChanged)) updates.push(performance.now() - start);
    };
    // After the key's own task: the next frame (CodeMirror's measuring runs in it), then the
    // task after that frame.
    view.contentDOM.addEventListener('keydown', (event) => {
      const start = event.timeStamp;
      setTimeout(() => requestAnimationFrame(() => setTimeout(() => frames.push(performance.now() - start))));
    });
    window.__editorBench = { updates, frames };
  });
  await page.keyboard.type('x'.repeat(KEYS).replace(/x{8}/g, 'typing! '), { delay: 50 });
  await page.waitForTimeout(500);
  return page.evaluate(() => ({ updates: window.__editorBench.updates.slice(), frames: window.__editorBench.frames.slice() }));
}

function report(name, detail, { updates, frames }) {
  console.log(`${name}: ${detail}, keystrokes timed: ${updates.length}`);
  console.log(`  editor update per keystroke: ${summary(updates)}`);
  console.log(`  key to frame:                ${summary(frames)}`);
}

const work = mkdtempSync(join(tmpdir(), 'noteloom-editor-bench-'));
const vaultDir = join(work, 'Vault');
mkdirSync(vaultDir, { recursive: true });
const big = mixedPage(MB);
writeFileSync(join(vaultDir, 'big.md'), big);
for (const kind of ['lines', 'paragraphs']) writeFileSync(join(vaultDir, `paste-${kind}.md`), `---\ntitle: Paste ${kind}\n---\n# Paste ${kind}\n\n`);

const bridge = await startBridge({ dataDir: join(work, 'data') });
const chromium = await launchBrowser();
try {
  const context = await chromium.browser.newContext({ viewport: { width: 1280, height: 800 } });

  const page = await openPage(context, bridge.address, vaultDir, 'Big page');
  await page.evaluate(() => {
    const view = window.__noteloomEditorView;
    const middle = view.state.doc.line(Math.floor(view.state.doc.lines / 2));
    view.dispatch({ selection: { anchor: middle.to }, scrollIntoView: true });
    view.focus();
  });
  const bigSettle = await settle(page);
  report('1 MB page', `${(big.length / MB).toFixed(2)} MB, opening parse covered the view after ${bigSettle} ms`, await timeTyping(page));
  await page.close();

  for (const [kind, gap] of [
    ['lines', '\n'],
    ['paragraphs', '\n\n'],
  ]) {
    const pasted = longLines(5 * MB, gap);
    const target = await openPage(context, bridge.address, vaultDir, `Paste ${kind}`);
    const pasteStart = Date.now();
    await target.evaluate((text) => {
      const view = window.__noteloomEditorView;
      view.dispatch({ selection: { anchor: view.state.doc.length } });
      view.focus();
      const data = new DataTransfer();
      data.setData('text/plain', text);
      view.contentDOM.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, pasted);
    const pasteMs = Date.now() - pasteStart;
    const length = await target.evaluate(() => window.__noteloomEditorView.state.doc.length);
    if (length < pasted.length) throw new Error(`The paste did not arrive: the page holds ${length} characters.`);
    const pasteSettle = await settle(target);
    const detail = `${(pasted.length / MB).toFixed(2)} MB of ~4 KB ${kind} pasted in ${pasteMs} ms, parse covered the view after ${pasteSettle} ms`;
    report(`5 MB paste (${kind})`, detail, await timeTyping(target));
    await target.close();
  }
  await context.close();
} finally {
  await chromium.close();
  await bridge.stop();
  rmSync(work, { recursive: true, force: true });
}
