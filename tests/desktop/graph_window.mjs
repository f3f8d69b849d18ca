// The graph in the real window under the display in DISPLAY: drives `noteloom` through
// WebKitWebDriver into a small vault's graph view, then reads what the screen shows there. Prints
// one line, "drawn <colours>" when the graph area holds a drawing or "message <text>" when the
// view shows a status line instead, and exits 0; exits 1 with a sentence when neither happens.
//
// Usage: node graph_window.mjs <noteloom binary> <work folder>
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { openWindowUnderWebDriver, sleep } from './window_driver.mjs';

const [binary, work] = process.argv.slice(2);
const vault = join(work, 'Graph vault');
const PAGES = 8;
// The plain frame before the first drawn frame has a few hundred colours (its gradient); a drawn
// graph has thousands (glows, labels, lines).
const DRAWN_COLOURS = 1500;
for (let i = 0; i < PAGES; i++) {
  const folder = i % 2 ? 'ideas' : 'notes';
  mkdirSync(join(vault, folder), { recursive: true });
  writeFileSync(join(vault, folder, `page-${i}.md`), `---\ntitle: Page ${i}\n---\n# Page ${i}\n\nSee [[Page ${(i + 1) % PAGES}]].\n`);
}

let page;

/** The status line of the graph view, once it is past loading; null while there is none. */
const graphStatus = () => {
  const status = document.querySelector('.knowledge-graph .graph-status');
  return status && !/Building|Opening/.test(status.textContent) ? status.textContent.trim() : null;
};

/** Colours on screen in the middle of the graph's frame, clear of the toolbar and the legends. */
async function sceneColours(shot) {
  const rect = await page.run(() => {
    const r = document.querySelector('.graph-surface').getBoundingClientRect();
    return { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.width), h: Math.round(r.height) };
  });
  const window = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^NoteLoom$']).toString().split('\n')[0];
  const geometry = execFileSync('xdotool', ['getwindowgeometry', '--shell', window]).toString().trim();
  const at = Object.fromEntries(geometry.split('\n').map((line) => line.split('=')));
  const left = Number(at.X) + rect.x + Math.round(rect.w / 4);
  const top = Number(at.Y) + rect.y + Math.round(rect.h / 4);
  execFileSync('import', ['-window', 'root', shot]);
  const crop = `${Math.round(rect.w / 2)}x${Math.round(rect.h / 2)}+${left}+${top}`;
  return Number(execFileSync('convert', [shot, '-crop', crop, '+repage', '-format', '%k', 'info:']).toString());
}

try {
  page = await openWindowUnderWebDriver(binary, { NOTELOOM_DATA_DIR: join(work, 'graph-data') });
  const { run, inPage } = page;
  await inPage(() => document.querySelector('[data-testid="welcome-screen"]'), 'the welcome screen');
  // The folder dialog is native; the page gets the vault's path in its place, as from the dialog.
  await run(
    `const vault = arguments[0];
     window.addEventListener('__noteloom_ipc_request', (event) => {
       const request = JSON.parse(String(event.detail));
       if (request.command !== 'shell:dialog|open') return;
       event.stopImmediatePropagation();
       setTimeout(() => window.dispatchEvent(new CustomEvent('__noteloom_ipc_reply', { detail: JSON.stringify({ id: request.id, ok: vault }) })));
     }, true);
     [...document.querySelectorAll('button')].find((b) => b.textContent.includes('Open existing vault')).click();`,
    vault,
  );
  await inPage(() => document.querySelector('[data-testid="workspace"]'), 'the workspace');
  await run(`document.querySelector('button[aria-label="Graph View"]').click();`);
  await inPage(`return (${graphStatus})() ?? document.querySelector('.graph-scene canvas');`, 'the graph scene or a status line', 30000);
  // A software renderer takes a few seconds for its first frames: look again until one shows.
  const shot = join(work, 'graph-window.png');
  let message = null;
  let colours = 0;
  for (let tries = 0; tries < 30 && !message && colours < DRAWN_COLOURS; tries++) {
    if (tries > 0) await sleep(500);
    message = await run(graphStatus);
    if (!message) colours = await sceneColours(shot);
  }
  if (message) console.log(`message ${message}`);
  else if (colours >= DRAWN_COLOURS) console.log(`drawn ${colours}`);
  else throw new Error(`The graph area stayed blank (${colours} colours) and showed no message.`);
} catch (error) {
  console.log(error instanceof Error ? error.message : String(error));
  process.exitCode = 1;
} finally {
  await page?.close();
}
