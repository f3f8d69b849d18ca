// Starts the real back end (`noteloom --serve`) on a temporary data directory and a headless
// Chromium, for end-to-end tests of the real UI on the real back end.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const noteloomBinary = process.env.NOTELOOM_BIN ?? resolve(here, '../../build/noteloom');

/**
 * Starts the bridge; resolves once it printed its address. A given `dataDir` (per-user files such
 * as the last vault) is kept on stop, so that a second bridge can start where the first ended.
 * `output()` is everything it has written so far, for tests that check what it logs.
 */
export async function startBridge({ env = {}, dataDir: givenDataDir } = {}) {
  const dataDir = givenDataDir ?? mkdtempSync(join(tmpdir(), 'noteloom-e2e-data-'));
  const child = spawn(noteloomBinary, ['--serve'], {
    env: { ...process.env, NOTELOOM_DATA_DIR: dataDir, NOTELOOM_TEST_HOOKS: '1', ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const address = await new Promise((resolveAddress, reject) => {
    const timer = setTimeout(() => reject(new Error(`The bridge did not start in time. ${stderr}`)), 15000);
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      const match = stdout.match(/NoteLoom bridge listening on (\S+)/);
      if (match) {
        clearTimeout(timer);
        resolveAddress(match[1]);
      }
    });
    child.on('exit', (code) => reject(new Error(`The bridge exited with ${code}. ${stderr}`)));
  });
  const url = new URL(address);
  return {
    address,
    origin: url.origin,
    token: url.searchParams.get('token'),
    child,
    output: () => stdout + stderr,
    /** Runs back-end command `name` over the IPC route; fails the test with the back end's error text. */
    async invoke(name, args = {}) {
      const response = await fetch(`${url.origin}/ipc/${name}`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${url.searchParams.get('token')}` },
        body: JSON.stringify(args),
      });
      const reply = await response.json();
      assert.equal(reply.error, undefined, `${name}: ${reply.error}`);
      return reply.ok;
    },
    async stop() {
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        await new Promise((r) => child.once('exit', r));
      }
      if (!givenDataDir) rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

/** Headless Debian Chromium with the flags this closed network needs. */
export async function launchBrowser() {
  // Each launch gets a profile folder of its own from Playwright, so files can run side by side.
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_BIN ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-quic',
    ],
  });
  return {
    browser,
    async close() {
      await browser.close();
    },
  };
}

/**
 * The folders, bridge and browser of one end-to-end file: a fresh folder `noteloom-<name>-e2e-*`
 * holding `data/` (the bridge's per-user files) and `Vault/`. The bridge and Chromium start before
 * the file's tests and stop after them, and the folder is removed. The folders exist at once;
 * `bridge` and `chromium` are set when the tests begin.
 */
export function vaultSuite(name) {
  const work = mkdtempSync(join(tmpdir(), `noteloom-${name}-e2e-`));
  const suite = {
    work,
    dataDir: join(work, 'data'),
    vaultDir: join(work, 'Vault'),
    bridge: undefined,
    chromium: undefined,
  };
  mkdirSync(suite.dataDir, { recursive: true });
  mkdirSync(suite.vaultDir, { recursive: true });
  before(async () => {
    suite.bridge = await startBridge({ dataDir: suite.dataDir });
    suite.chromium = await launchBrowser();
  });
  after(async () => {
    await suite.chromium?.close();
    await suite.bridge?.stop();
    rmSync(work, { recursive: true, force: true });
  });
  return suite;
}

/**
 * Opens the web UI in a fresh browser context, as a signed-out computer whose last vault is
 * `vaultDir`, and waits for that vault's workspace (going back from the sign-in screen that a
 * remembered vault boots to, or opening the vault from the welcome screen). The folder dialog
 * answers `vaultDir`; account commands the bridge lacks answer as on a signed-out computer.
 * `theme` is the locally stored theme the boot paints first. `onCommand(command, route)` sees
 * every call first and returns true when it answered the route; `notFound`, a Set, collects the
 * commands the bridge does not have and nothing stands in for.
 */
export async function openVaultWorkspace(
  chromium,
  bridge,
  vaultDir,
  { viewport = { width: 1280, height: 800 }, theme, clipboard = false, onCommand, notFound } = {},
) {
  const signedOut = {
    read_last_vault_path: vaultDir,
    write_last_vault_path: null,
    clear_last_vault_path: null,
    sync_is_connected: false,
    sync_resume: false,
  };
  const context = await chromium.browser.newContext({ viewport });
  if (theme) await context.addInitScript((t) => window.localStorage.setItem('noteloom:app-theme', t), theme);
  if (clipboard)
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: bridge.origin });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.route(
    (url) => url.pathname.startsWith('/ipc/'),
    async (route) => {
      const command = decodeURIComponent(new URL(route.request().url()).pathname.slice(5));
      if (onCommand && (await onCommand(command, route))) return;
      if (command === 'shell:dialog|open') return route.fulfill({ json: { ok: vaultDir } });
      try {
        const response = await route.fetch();
        const body = await response.json();
        if (body.error === `Command ${command} not found`) {
          if (command in signedOut) return route.fulfill({ json: { ok: signedOut[command] } });
          notFound?.add(command);
        }
        return route.fulfill({ response, json: body });
      } catch (error) {
        if (!isClosedPageError(page, error)) throw error;
      }
    },
  );
  await page.goto(bridge.address);
  await enterVaultWorkspace(page);
  return { page, context, errors };
}

/**
 * Waits for the boot to settle, then brings the page to the workspace of the vault it remembers
 * (or that the folder dialog answers): back from the sign-in screen that a remembered vault boots
 * to on a signed-out computer, then "Open existing vault" on the welcome screen.
 */
export async function enterVaultWorkspace(page, { timeout } = {}) {
  await page
    .locator('[data-testid="workspace"], [data-testid="welcome-screen"], [data-testid="sign-in-screen"]')
    .first()
    .waitFor({ timeout });
  if (await page.getByTestId('sign-in-screen').isVisible()) {
    await page.getByRole('button', { name: 'Back' }).click();
    await page.getByTestId('welcome-screen').waitFor();
  }
  if (await page.getByTestId('welcome-screen').isVisible())
    await page.getByRole('button', { name: /Open existing vault/ }).click();
  await page.getByTestId('workspace').waitFor({ timeout });
}

/**
 * Opens the dock above a page by resting the pointer on the chrome's top edge, then waits for it.
 * Not on the chrome's middle: that lies on the dock's toolbar, whose buttons re-render under a
 * resting pointer as the editor settles, which React reads as the pointer leaving the chrome; on
 * a busy machine the dock then closes again before the test's click lands.
 */
export async function revealPageDock(page) {
  await page.locator('.mac-editor-chrome').hover({ position: { x: 4, y: 4 } });
  await page.locator('.mac-editor-chrome[data-open]').waitFor();
}

/** A reply still on its way when a test closed its page or context has no one left to read it. */
export function isClosedPageError(page, error) {
  return (
    page.isClosed() ||
    /has been (disposed|closed)|context disposed|Target .*closed/i.test(String(error?.message ?? error))
  );
}
