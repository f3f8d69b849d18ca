// Printing in the real window under the display in DISPLAY, signed in against the fake cloud, the
// window driven through WebKitWebDriver (NOTELOOM_AUTOMATION=1) and started with
// NOTELOOM_TEST_PRINT_DIR, so that the print operation writes a PDF instead of showing GTK's dialog:
//
// - the fake renders the document as HTML holding a script that would call a command (through the
//   page's bridge events and through the native message handler); the main page listens for the
//   event that command would emit, and hears it when it calls the command itself;
// - native_print_prepare answers with the preview's label once its hidden window has loaded, and
//   the main window's own request for the preview's address is refused;
// - native_print_open shows the window titled after the file name and prints it: the PDF's text
//   (pdftotext) holds the document's words, and the preview's script reached no command;
// - native_print_discard closes the window, and a second open finds the preview expired.
//
// Prints one line, "printed <what was checked>", and exits 0; else exits 1 with a sentence.
//
// Usage: node print_window.mjs <noteloom binary> <work folder>
import { execFileSync } from 'node:child_process';
import { createHash, randomUUID } from 'node:crypto';
import { existsSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';

import {
  openWindowUnderWebDriver,
  postJson,
  signInThroughBridge,
  startFakeCloud,
  stopProcess,
  until,
} from './window_driver.mjs';

const [binary, work] = process.argv.slice(2);
const fakeCloudBinary = process.env.NOTELOOM_FAKE_CLOUD_BIN ?? join(dirname(binary), 'noteloom_fake_cloud');
const dataDir = join(work, 'print-data');
const vault = join(work, 'Print vault');
const pdfDir = join(work, 'printed');
const EMAIL = 'ada@example.test';
const PASSWORD = 'print-window-7c2d';
const DOCUMENT = 'notes/ledger.md';
const CONTENT = '# Lighthouse ledger\n\nThe keepers counted seventeen gannets.\n';
const SCRIPT_EVENT = 'print-preview-script-ran';
mkdirSync(vault, { recursive: true });
mkdirSync(pdfDir, { recursive: true });

const children = [];
const checked = [];

/** The rendered snapshot: the document's words, and a script that tries both ways to a command. */
function previewHtml() {
  const call = JSON.stringify({
    id: 'from-preview',
    command: 'test_emit_event',
    args: { event: SCRIPT_EVENT, payload: 'preview' },
  });
  return `<!doctype html><html><head><meta charset="utf-8"><title>Ledger</title></head><body>
<h1>Lighthouse ledger</h1><p>The keepers counted seventeen gannets.</p>
<script>
window.dispatchEvent(new CustomEvent('__noteloom_ipc_request', { detail: ${JSON.stringify(call)} }));
if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.noteloom) {
  window.webkit.messageHandlers.noteloom.postMessage(${JSON.stringify(call)});
}
document.body.insertAdjacentHTML('beforeend', '<p>SCRIPT RAN</p>');
</script></body></html>`;
}

/**
 * Runs a command from the main page through the bridge's events; resolves to the reply as JSON
 * text, since WebKitWebDriver takes a returned object with an `error` member for its own error.
 */
function invokeInPage(command, args) {
  return new Promise((resolve) => {
    const id = `print-window-${Math.random()}`;
    const onReply = (event) => {
      const reply = JSON.parse(event.detail);
      if (reply.id !== id) return;
      window.removeEventListener('__noteloom_ipc_reply', onReply);
      resolve(JSON.stringify(reply));
    };
    window.addEventListener('__noteloom_ipc_reply', onReply);
    window.dispatchEvent(
      new CustomEvent('__noteloom_ipc_request', {
        detail: JSON.stringify({ id, command, args }),
      }),
    );
  });
}

const xdotool = (...args) => {
  try {
    return execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
  } catch {
    return '';
  }
};

let page;
try {
  const cloudUrl = await startFakeCloud(children, fakeCloudBinary);
  const { id: actor } = await postJson(`${cloudUrl}/__fake/accounts`, { email: EMAIL, password: PASSWORD });
  await postJson(`${cloudUrl}/__fake/documents`, { email: EMAIL, path: DOCUMENT, content: CONTENT });
  await postJson(`${cloudUrl}/__fake/documents/exports/preview`, {
    html: previewHtml(),
    filename: 'Lighthouse ledger.pdf.pdf',
  });
  const env = {
    NOTELOOM_DATA_DIR: dataDir,
    NOTELOOM_TEST_HOOKS: '1',
    NOTELOOM_TEST_API_BASE_URL: cloudUrl,
    NOTELOOM_TEST_PRINT_DIR: pdfDir,
  };
  // The print commands guard on the signed-in session of the linked vault.
  await signInThroughBridge(children, binary, env, {
    vault,
    email: EMAIL,
    password: PASSWORD,
    deviceName: 'Desk',
  });

  page = await openWindowUnderWebDriver(binary, env);
  const { run, runAsync, inPage } = page;
  await inPage(() => document.querySelector('.nl-account-avatar'), 'the signed-in workspace', 30000);
  const invoke = async (command, args) => JSON.parse(await runAsync(invokeInPage, command, args));
  const owner = await until(
    async () => (await invoke('publishing_owner', { vaultPath: vault })).ok,
    'the linked session',
  );
  if (owner !== actor) throw new Error(`The linked vault belongs to ${owner}, not ${actor}.`);

  // The detector: the main page hears the event when it calls the command itself.
  await run((name) => {
    window.__heardFromScript = [];
    window.addEventListener('__noteloom_backend_event', (event) => {
      const { name: heard, payload } = JSON.parse(event.detail);
      if (heard === name) window.__heardFromScript.push(payload);
    });
  }, SCRIPT_EVENT);
  await invoke('test_emit_event', { event: SCRIPT_EVENT, payload: 'main' });
  await inPage(() => window.__heardFromScript.includes('main'), 'the main page’s own event');

  const requestId = randomUUID();
  const sourceHash = createHash('sha256').update(CONTENT).digest('hex');
  const prepared = await invoke('native_print_prepare', {
    vaultPath: vault,
    expectedActor: actor,
    path: DOCUMENT,
    sourceHash,
    requestId,
  });
  const label = `noteloom-print-${requestId}`;
  if (prepared.ok?.windowLabel !== label)
    throw new Error(`The prepare answered ${JSON.stringify(prepared)}.`);
  checked.push('prepared and loaded in a hidden window');

  const fromMain = await runAsync(
    (url) =>
      fetch(url).then(
        async (response) => `${response.status} ${await response.text()}`,
        (error) => `refused: ${error}`,
      ),
    `noteloom-print://localhost/${requestId}`,
  );
  if (fromMain.startsWith('200') || fromMain.includes('gannets')) {
    throw new Error(`The main window read the preview: ${fromMain}.`);
  }
  checked.push(`the main window's request for the preview got ${fromMain.slice(0, 40)}`);

  const opened = await invoke('native_print_open', {
    vaultPath: vault,
    expectedActor: actor,
    windowLabel: label,
  });
  if (!('ok' in opened) || opened.error) throw new Error(`The open answered ${JSON.stringify(opened)}.`);
  const title = await until(
    async () => xdotool('search', '--onlyvisible', '--name', '^Print — Lighthouse ledger$'),
    'the shown preview window',
    10000,
  );
  if (!title) throw new Error('No preview window was shown.');
  checked.push('shown as "Print — Lighthouse ledger"');

  const pdf = join(pdfDir, `${label}.pdf`);
  await until(async () => existsSync(pdf), 'the printed PDF', 30000);
  const text = execFileSync('pdftotext', [pdf, '-'], { encoding: 'utf8' });
  if (!text.includes('seventeen gannets') || !text.includes('Lighthouse ledger')) {
    throw new Error(`The printed PDF holds: ${JSON.stringify(text.slice(0, 200))}.`);
  }
  if (text.includes('SCRIPT RAN')) throw new Error('The preview ran its script.');
  checked.push('printed to a PDF holding the document’s words');

  const heard = await run(() => window.__heardFromScript);
  if (heard.includes('preview')) throw new Error('The preview’s script reached a command.');
  checked.push('the preview’s script reached no command');

  const discarded = await invoke('native_print_discard', {
    windowLabel: label,
  });
  if (discarded.error) throw new Error(`The discard answered ${discarded.error}.`);
  await until(
    async () => !xdotool('search', '--onlyvisible', '--name', '^Print — Lighthouse ledger$'),
    'the preview window to close',
    10000,
  );
  const again = await invoke('native_print_open', {
    vaultPath: vault,
    expectedActor: actor,
    windowLabel: label,
  });
  if (again.error !== 'other: This print preview expired.') {
    throw new Error(`An open after the discard answered ${JSON.stringify(again)}.`);
  }
  checked.push('discarded: the window closed and the preview expired');
  console.log(`printed ${checked.join('; ')}`);
} catch (error) {
  console.log(
    `${error instanceof Error ? error.message : String(error)} (after: ${checked.join('; ') || 'nothing'})`,
  );
  process.exitCode = 1;
} finally {
  await page?.close();
  for (const child of children.reverse()) await stopProcess(child);
}
