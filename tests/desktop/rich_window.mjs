// The rich editor in the real window under the display in DISPLAY, signed in against the fake
// cloud, in two runs of the window driven through WebKitWebDriver (NOTELOOM_AUTOMATION=1):
//
// 1. A synced plain page is opened, "Enable rich editing" turns it rich, a sentence is typed into
//    the rich editor and Ctrl+Q, sent to the window at once, travels menu accelerator ->
//    "menu-action" -> page -> draft flush -> quit_after_drafts: the process ends with status 0
//    and the page file holds the sentence.
// 2. The window opens again on the same data folder and vault; the page opens in the rich editor
//    with the sentence in it.
//
// WebKitWebDriver starts the window itself, so the first run goes through a small shell script
// that starts `noteloom` and writes its exit status to a file.
//
// Prints one line, "reopened <what was checked>", and exits 0; else exits 1 with a sentence.
//
// Usage: node rich_window.mjs <noteloom binary> <work folder>
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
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
const dataDir = join(work, 'rich-data');
const vault = join(work, 'Rich vault');
const EMAIL = 'rich-window@example.test';
const PASSWORD = 'rich-window-4b7e';
const PAGE = 'Window plan.md';
const DOCUMENT_ID = '7e8f9a0b-1c2d-4e3f-9a4b-5c6d7e8f9a0b';
const TEXT = '# Window plan\n\nWritten before rich editing.\n';
const TYPED = ' Typed in the real window.';
mkdirSync(vault, { recursive: true });
writeFileSync(join(vault, PAGE), TEXT);

const children = [];
const checked = [];

// The first run's window goes through this script, which keeps the process's id and exit status.
const exitFile = join(work, 'rich-window-exit');
const pidFile = join(work, 'rich-window-pid');
const launcher = join(work, 'rich-window-launcher.sh');
writeFileSync(
  launcher,
  `#!/bin/sh
"$NOTELOOM_REAL_BIN" "$@" &
app=$!
echo "$app" > "$NOTELOOM_PID_FILE"
trap 'kill "$app"' TERM INT
wait "$app"
echo "$?" > "$NOTELOOM_EXIT_FILE"
`,
);
chmodSync(launcher, 0o755);

/** Polls `script(arg)` in the page until it returns something truthy. */
const waitInPage = (page, script, arg, what, ms) => until(() => page.run(script, arg), what, ms);

/** Opens the page from the file tree of the signed-in workspace. */
async function openPage(page) {
  await page.inPage(
    () => document.querySelector('[data-testid="workspace"]'),
    'the signed-in workspace',
    30000,
  );
  const row = (path) => document.querySelector(`.vault-tree-row[data-path="${path}"]`) !== null;
  await waitInPage(page, row, PAGE, 'the page in the file tree', 20000);
  await page.run((path) => document.querySelector(`.vault-tree-row[data-path="${path}"]`).click(), PAGE);
}

/** True when the rich editor shows `text`. */
const richEditorShows = (text) =>
  document.querySelector('.nl-rich-surface')?.textContent?.includes(text) ?? false;

async function enableAndType(env) {
  const page = await openWindowUnderWebDriver(launcher, env);
  try {
    await openPage(page);
    await page.inPage(
      () => document.querySelector('.nl-rich-editing-button'),
      'the "Enable rich editing" button',
    );
    await page.run(() => document.querySelector('.nl-rich-editing-button').click());
    await waitInPage(
      page,
      richEditorShows,
      'Written before rich editing.',
      'the page in the rich editor',
      30000,
    );
    checked.push('rich editing enabled on the synced page');

    const editable = await page.element(
      '.nl-rich-surface [contenteditable="true"], .nl-rich-surface[contenteditable="true"]',
    );
    await page.command('POST', `/element/${editable}/value`, { text: TYPED });
    await waitInPage(page, richEditorShows, TYPED.trim(), 'the typed sentence in the editor');

    // Quit at once, without waiting for the draft to be saved: the quit path must save it first.
    const appWindow = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^NoteLoom$'], {
      encoding: 'utf8',
    })
      .trim()
      .split('\n')[0];
    execFileSync('xdotool', ['windowfocus', '--sync', appWindow]);
    execFileSync('xdotool', ['key', '--window', appWindow, 'ctrl+q']);
    const status = await until(
      async () => existsSync(exitFile) && readFileSync(exitFile, 'utf8').trim(),
      'the window to quit after Ctrl+Q',
    );
    if (status !== '0') throw new Error(`The window ended with status ${status} after Ctrl+Q.`);
    const onDisk = readFileSync(join(vault, PAGE), 'utf8');
    if (!onDisk.includes(TYPED.trim())) {
      throw new Error(
        `After the quit the page file holds ${JSON.stringify(onDisk)}, without the typed sentence.`,
      );
    }
    checked.push('Ctrl+Q saved the typed sentence to the page file and ended with status 0');
  } finally {
    await page.close();
    if (existsSync(pidFile) && !existsSync(exitFile)) {
      try {
        process.kill(Number(readFileSync(pidFile, 'utf8')), 'SIGTERM');
      } catch {
        // It has ended meanwhile.
      }
    }
  }
}

async function reopen(env) {
  const page = await openWindowUnderWebDriver(binary, env);
  try {
    await openPage(page);
    await waitInPage(
      page,
      richEditorShows,
      TYPED.trim(),
      'the typed sentence in the reopened rich editor',
      30000,
    );
    if (await page.run(() => document.querySelector('.nl-rich-editing-button') !== null)) {
      throw new Error('The reopened page is plain again.');
    }
    checked.push('the reopened page shows the typed sentence in the rich editor');
  } finally {
    await page.close();
  }
}

try {
  const cloudUrl = await startFakeCloud(children, fakeCloudBinary);
  await postJson(`${cloudUrl}/__fake/accounts`, { email: EMAIL, password: PASSWORD, name: 'Rich Window' });
  // A plain page in the cloud, and its document under the same path for enabling rich editing.
  await postJson(`${cloudUrl}/__fake/pages`, { email: EMAIL, path: PAGE, content: TEXT });
  await postJson(`${cloudUrl}/__fake/documents`, { email: EMAIL, path: PAGE, content: TEXT, id: DOCUMENT_ID });
  const env = { NOTELOOM_DATA_DIR: dataDir, NOTELOOM_TEST_HOOKS: '1', NOTELOOM_TEST_API_BASE_URL: cloudUrl };
  await signInThroughBridge(children, binary, env, { vault, email: EMAIL, password: PASSWORD, deviceName: 'Desk' });

  await enableAndType({
    ...env,
    NOTELOOM_REAL_BIN: binary,
    NOTELOOM_EXIT_FILE: exitFile,
    NOTELOOM_PID_FILE: pidFile,
  });
  await reopen(env);
  console.log(`reopened ${checked.join('; ')}`);
} catch (error) {
  console.log(
    `${error instanceof Error ? error.message : String(error)} (after: ${checked.join('; ') || 'nothing'})`,
  );
  process.exitCode = 1;
} finally {
  for (const child of children.reverse()) await stopProcess(child);
}
