// The settings on the real back end: the dialog fits the window at 125% zoom, the vault's settings
// file keeps what the app does not know and is never written over when it is not JSON, the active
// rail button takes the chosen accent, the title bar names the vault's folder, and saving a page
// keeps its header as written. Also the first-hour checks around them: a vault created from the
// welcome screen keeps the theme in view, and the new-page form says why a title is refused. The
// files on disk are the evidence.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { isClosedPageError, openVaultWorkspace, startBridge, vaultSuite } from './harness.mjs';

const suite = vaultSuite('settings');
const shots = resolve(dirname(fileURLToPath(import.meta.url)), '../test-results/webui');
mkdirSync(shots, { recursive: true });

/** A fresh vault folder inside the suite's folder with `files` (vault-relative name → text). */
function makeVault(name, files = {}) {
  const dir = join(suite.work, name);
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(dir, path)), { recursive: true });
    writeFileSync(join(dir, path), text);
  }
  mkdirSync(dir, { recursive: true });
  return dir;
}

const settingsFile = (vault) => join(vault, '_meta', 'settings.json');
const readSettings = (vault) => readFileSync(settingsFile(vault), 'utf8');

// A change made before the vault's settings file is read is replaced by the file's values: tests
// that change a setting first wait for the read, which applies the vault's zoom.
async function waitForSettingsRead(page) {
  await page.waitForFunction(() => document.documentElement.style.zoom !== '');
}

async function openSettings(page) {
  await page.getByRole('button', { name: 'Settings', exact: true }).click();
  await page.locator('.settings-modal').waitFor();
}

/** Every box lies inside the viewport. */
async function assertInside(page, locators) {
  const { width, height } = page.viewportSize();
  for (const [name, locator] of Object.entries(locators)) {
    const box = await locator.boundingBox();
    assert.ok(box, `${name} is drawn`);
    assert.ok(box.x >= 0 && box.y >= 0, `${name} starts inside the window (${JSON.stringify(box)})`);
    assert.ok(
      box.x + box.width <= width + 0.5 && box.y + box.height <= height + 0.5,
      `${name} ends inside ${width}×${height} (${JSON.stringify(box)})`,
    );
  }
}

test('at 125% zoom the settings dialog fits the window, its header, sections and last rows reachable', async () => {
  const vault = makeVault('Zoomed', {
    '_meta/settings.json': JSON.stringify({ appearance: { zoomLevel: 125 } }),
  });
  for (const viewport of [
    { width: 1280, height: 800 },
    { width: 900, height: 600 },
  ]) {
    const { page, context, errors } = await openVaultWorkspace(suite.chromium, suite.bridge, vault, {
      viewport,
    });
    await page.waitForFunction(() => document.documentElement.style.zoom === '125%');
    await openSettings(page);
    const modal = page.locator('.settings-modal');
    await assertInside(page, {
      dialog: modal,
      'close button': page.locator('.settings-close'),
      'last section': page.locator('.settings-nav-item', { hasText: 'About' }),
    });
    // The content scrolls inside the dialog: the last row of the longest section comes into view.
    await page.locator('.settings-nav-item', { hasText: 'Editor' }).click();
    const lastRow = page.locator('.settings-content .setting-row').last();
    await lastRow.scrollIntoViewIfNeeded();
    await assertInside(page, { 'last row': lastRow, 'its control': lastRow.locator('.setting-control') });
    const box = await modal.boundingBox();
    assert.ok(box.height >= viewport.height * 0.6, 'the dialog still uses most of the window');
    if (viewport.width === 1280) {
      await page.waitForTimeout(300); // entry animation
      await page.screenshot({ path: join(shots, 'settings-zoom-125.png') });
    }
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('the settings file keeps keys the app does not know; a file that is not JSON is never written over', async () => {
  const known = makeVault('Known', {
    '_meta/settings.json': JSON.stringify({
      plugins: { x: 1 },
      editor: { fontSize: 18, custom: true },
      general: { vaultName: 'Elsewhere' },
    }),
    'a.md': '# A\n',
  });
  let { page, context } = await openVaultWorkspace(suite.chromium, suite.bridge, known);
  // The title bar names the folder on disk, not the name the settings hold.
  assert.equal(await page.locator('.nl-tl-vault').textContent(), '~/Known');
  await waitForSettingsRead(page);
  await openSettings(page);
  await page.locator('.settings-nav-item', { hasText: 'Editor' }).click();
  await page.getByRole('switch', { name: 'Spellcheck' }).click();
  await waitFor(() => JSON.parse(readSettings(known)).editor.spellcheck === false);
  const written = JSON.parse(readSettings(known));
  assert.deepEqual(written.plugins, { x: 1 });
  assert.equal(written.editor.custom, true);
  assert.equal(written.editor.fontSize, 18);
  await context.close();

  const brokenText = '{ "editor": { "fontSize": 18, }\n';
  const broken = makeVault('Broken', { '_meta/settings.json': brokenText, 'a.md': '# A\n' });
  ({ page, context } = await openVaultWorkspace(suite.chromium, suite.bridge, broken));
  await waitForSettingsRead(page);
  await openSettings(page);
  await page.locator('.settings-nav-item', { hasText: 'Editor' }).click();
  await page.getByRole('switch', { name: 'Spellcheck' }).click();
  await page.locator('.toast', { hasText: 'Setting changes are not saved' }).waitFor();
  await page.waitForTimeout(600);
  assert.equal(readSettings(broken), brokenText, 'the unreadable file stays byte for byte');
  await context.close();

  // A folder without settings gets the record written on opening, as the dialog's persistence does.
  const fresh = makeVault('Fresh', { 'a.md': '# A\n' });
  ({ page, context } = await openVaultWorkspace(suite.chromium, suite.bridge, fresh));
  await waitFor(() => existsSync(settingsFile(fresh)));
  assert.equal(JSON.parse(readSettings(fresh)).files.deleteBehavior, 'trash');
  await context.close();
});

test('the active rail button takes the chosen accent colour, violet by default', async () => {
  const vault = makeVault('Accent', { 'a.md': '# A\n' });
  const { page, context } = await openVaultWorkspace(suite.chromium, suite.bridge, vault);
  const active = page.locator('.nl-rail-btn.is-active[aria-label="File Explorer"]');
  await active.waitFor();
  /** Waits until the rail's active fill (after its colour transition) is the mix of `color` a probe computes. */
  const fillSettlesOn = (color) =>
    page.waitForFunction(
      (c) => {
        const button = document.querySelector('.nl-rail-btn.is-active[aria-label="File Explorer"]');
        const probe = document.createElement('div');
        probe.style.background = `color-mix(in srgb, ${c} 15%, transparent)`;
        document.body.append(probe);
        const expected = getComputedStyle(probe).backgroundColor;
        probe.remove();
        return getComputedStyle(button).backgroundColor === expected;
      },
      color,
      { timeout: 3000 },
    );
  await fillSettlesOn('#8b5cf6');
  await openSettings(page);
  await page.locator('.settings-nav-item', { hasText: 'Appearance' }).click();
  await page.getByRole('button', { name: 'Blue', exact: true }).click();
  await page.keyboard.press('Escape');
  await fillSettlesOn('#3b82f6');
  await page.waitForTimeout(300);
  await page.screenshot({ path: join(shots, 'rail-accent-blue.png') });
  await context.close();
});

test('typing in a page keeps its header as written: quotes, comments, empty lists and key order', async () => {
  const header =
    '---\ntitle: "Quoted page"\n# my note on this page\nzeta: 1\ntags: []\ncreated: 2024-01-02\n---\n';
  const vault = makeVault('Headers', { 'quoted.md': `${header}\n# Quoted page\n\nBody.\n` });
  const { page, context } = await openVaultWorkspace(suite.chromium, suite.bridge, vault);
  await page.keyboard.press('Control+k');
  await page.getByPlaceholder('Search pages and commands...').fill('Quoted page');
  await page.locator('.nl-command-row', { hasText: 'Quoted page' }).first().click();
  await page.waitForFunction(() => window.__noteloomEditorView?.state.doc.toString().includes('Body.'));
  await page.locator('.cm-content').click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type('Typed after.', { delay: 10 });
  await page.keyboard.press('Control+s');
  await waitFor(() => readFileSync(join(vault, 'quoted.md'), 'utf8').includes('Typed after.'));
  assert.equal(
    readFileSync(join(vault, 'quoted.md'), 'utf8'),
    `${header}\n# Quoted page\n\nBody.\nTyped after.`,
  );
  await context.close();
});

test('a vault created from the welcome screen in the light theme opens and stays light', async () => {
  // A bridge of its own: no vault is remembered, so the welcome screen shows.
  const bridge = await startBridge();
  const vault = join(suite.work, 'Created light');
  const context = await suite.chromium.browser.newContext({ viewport: { width: 1280, height: 800 } });
  try {
    await context.addInitScript(() => window.localStorage.setItem('noteloom:app-theme', 'light'));
    const page = await context.newPage();
    const signedOut = {
      read_last_vault_path: null,
      write_last_vault_path: null,
      clear_last_vault_path: null,
      sync_is_connected: false,
      sync_resume: false,
    };
    await page.route(
      (url) => url.pathname.startsWith('/ipc/'),
      async (route) => {
        const command = decodeURIComponent(new URL(route.request().url()).pathname.slice(5));
        if (command === 'shell:dialog|open') return route.fulfill({ json: { ok: vault } });
        try {
          const response = await route.fetch();
          const body = await response.json();
          if (body.error === `Command ${command} not found` && command in signedOut)
            return route.fulfill({ json: { ok: signedOut[command] } });
          return route.fulfill({ response, json: body });
        } catch (error) {
          // The workspace's background graph load may still be under way when the test closes the context.
          if (!isClosedPageError(page, error)) throw error;
        }
      },
    );
    await page.goto(bridge.address);
    await page.getByTestId('welcome-screen').waitFor();
    await page.getByRole('button', { name: /Create new vault/ }).click();
    await page.getByTestId('workspace').waitFor();
    await waitFor(
      () => existsSync(settingsFile(vault)) && JSON.parse(readSettings(vault)).files !== undefined,
    );
    assert.equal(JSON.parse(readSettings(vault)).appearance.theme, 'light');
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-nl-theme')), 'light');
  } finally {
    await context.close();
    await bridge.stop();
  }
});

test('the new-page form says why a title is refused, in the words of the back end where it has them', async () => {
  const vault = makeVault('Names', { 'capture/taken.md': '# Taken\n' });
  const { page, context } = await openVaultWorkspace(suite.chromium, suite.bridge, vault);
  const refusal = async (title) => {
    await page.keyboard.press('Control+n');
    const field = page.getByPlaceholder('Page title...');
    await field.fill(title);
    await field.press('Enter');
    const error = page.getByTestId('new-page-form').locator('.nl-sb-error');
    await error.waitFor();
    const text = await error.textContent();
    await page.getByTestId('new-page-form').getByRole('button', { name: 'Cancel' }).click();
    return text;
  };
  assert.match(await refusal('Taken'), /already exists/i);
  assert.match(await refusal('x'.repeat(300)), /too long/i);
  assert.match(await refusal('..'), /needs a letter or a digit/);
  await context.close();
});

/** Polls `check` every 50 ms for up to 5 s. */
async function waitFor(check, timeout = 5000) {
  const end = Date.now() + timeout;
  for (;;) {
    if (check()) return;
    if (Date.now() > end) throw new Error('The expected state on disk did not arrive in time.');
    await new Promise((r) => setTimeout(r, 50));
  }
}
