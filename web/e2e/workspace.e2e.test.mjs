// The web UI foundation on the real back end: welcome → new vault → workspace, the boot into the
// last vault after a restart, the palette, toasts, the page header written by the UI as the back
// end's scans read it, and what a new user meets first: the empty workspace, the editor dock and
// the properties panel beneath it. Screenshots of the screens in both themes go to test-results/.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';
import ts from 'typescript';

import { enterVaultWorkspace, isClosedPageError, launchBrowser, startBridge } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const shots = resolve(here, '../test-results/webui');
const work = mkdtempSync(join(tmpdir(), 'noteloom-webui-e2e-'));
const dataDir = join(work, 'data');
const vaultDir = join(work, 'My Vault');
mkdirSync(dataDir, { recursive: true });
mkdirSync(shots, { recursive: true });

let bridge;
let chromium;

before(async () => {
  bridge = await startBridge({ dataDir });
  chromium = await launchBrowser();
});

after(async () => {
  await chromium?.close();
  await bridge?.stop();
  rmSync(work, { recursive: true, force: true });
});

/**
 * Stand-ins for the account commands while their back end is not built: a command that answers
 * "Command … not found" gets the answer a signed-out computer with this test's last vault would
 * give. Once the back end registers a command, its own answer passes through unchanged.
 */
const lastVault = { path: null };
const STAND_INS = {
  read_last_vault_path: () => lastVault.path,
  write_last_vault_path: (args) => {
    lastVault.path = args.vaultPath;
    return null;
  },
  clear_last_vault_path: () => {
    lastVault.path = null;
    return null;
  },
  sync_is_connected: () => signedIn.value,
  sync_resume: () => signedIn.value,
};
/** Whether the stand-ins answer as a signed-in computer. */
const signedIn = { value: false };

/** Opens the UI; `pickFolder` answers the native folder dialog (the bridge has none). */
async function openPage({ pickFolder = () => ({ ok: null }), theme = 'dark' } = {}) {
  const context = await chromium.browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript((t) => window.localStorage.setItem('noteloom:app-theme', t), theme);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.route(
    (url) => url.pathname.startsWith('/ipc/'),
    async (route) => {
      const command = decodeURIComponent(new URL(route.request().url()).pathname.slice(5));
      if (command === 'shell:dialog|open') return route.fulfill({ json: pickFolder() });
      try {
        const response = await route.fetch();
        const body = await response.json();
        const standIn = STAND_INS[command];
        if (standIn && body.error === `Command ${command} not found`) {
          return route.fulfill({ json: { ok: standIn(JSON.parse(route.request().postData() || '{}')) } });
        }
        return route.fulfill({ response, json: body });
      } catch (error) {
        // A background load (the graph's, a few seconds after start) may outlive the test's page.
        if (!isClosedPageError(page, error)) throw error;
      }
    },
  );
  await page.goto(bridge.address);
  return { page, context, errors };
}

async function shoot(page, name) {
  await page.waitForTimeout(300); // entry animations
  await page.screenshot({ path: join(shots, `${name}.png`) });
}

test('a fresh start shows the welcome screen; creating a vault lands in the workspace', async () => {
  // The welcome and sign-in screens themselves are shot by the sign-in tests.
  for (const theme of ['light', 'dark']) {
    const { page, context } = await openPage({ theme });
    await page.getByTestId('welcome-screen').waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-nl-theme')), theme);
    await context.close();
  }

  mkdirSync(vaultDir, { recursive: true });
  const { page, context, errors } = await openPage({ pickFolder: () => ({ ok: vaultDir }) });
  await page.getByTestId('welcome-screen').waitFor();
  await page.getByRole('button', { name: /Create new vault/ }).click();
  await page.getByTestId('workspace').waitFor();
  assert.match(await page.getByTestId('titlebar').textContent(), /~\/My Vault/);
  assert.ok(existsSync(vaultDir), 'the vault folder exists');
  assert.equal(await page.getByRole('navigation', { name: 'Workspace navigation' }).isVisible(), true);
  await shoot(page, 'workspace-dark');
  await page.evaluate(() => document.documentElement.setAttribute('data-nl-theme', 'light'));
  await shoot(page, 'workspace-light');
  assert.deepEqual(errors, []);
  await context.close();
});

test('after a restart a computer that is not signed in is asked to sign in, without the revoked notice', async () => {
  await bridge.stop();
  bridge = await startBridge({ dataDir });
  const { page, context, errors } = await openPage({ pickFolder: () => ({ ok: vaultDir }) });
  await page.getByTestId('sign-in-screen').waitFor();
  await page.waitForTimeout(500);
  assert.equal(await page.locator('.toast').count(), 0);
  await enterVaultWorkspace(page);
  assert.match(await page.getByTestId('titlebar').textContent(), /~\/My Vault/);
  assert.deepEqual(errors, []);
  await context.close();
});

test('after a restart a signed-in computer boots into the last vault', async () => {
  const { startFakeCloud } = await import('./fakeCloud.mjs');
  const cloud = await startFakeCloud();
  const email = 'boot@example.test';
  try {
    await cloud.addAccount({ email, password: 'boot-pass-1', name: 'Boot' });
    await bridge.stop();
    bridge = await startBridge({ dataDir, env: cloud.bridgeEnv });
    // Signing in stores the connection (the default base URL is the fake cloud's here); the vault
    // is the one the earlier tests opened.
    const user = await call('sync_connect', {
      vaultPath: '',
      email,
      password: 'boot-pass-1',
      deviceName: 'Desk',
      apiBaseUrl: null,
    });
    assert.equal(user.email, email);
    await call('write_last_vault_path', { vaultPath: vaultDir });

    await bridge.stop();
    bridge = await startBridge({ dataDir, env: cloud.bridgeEnv });
    await cloud.clearRequests();
    const { page, context, errors } = await openPage();
    await page.getByTestId('workspace').waitFor();
    assert.match(await page.getByTestId('titlebar').textContent(), /~\/My Vault/);
    assert.equal(await page.getByTestId('sign-in-screen').count(), 0);
    // The boot checked the stored sign-in with the service.
    const checks = (await cloud.requests()).filter((r) => r.path === '/auth/session');
    assert.ok(checks.length >= 1, 'the boot asked the service for the session');
    assert.ok(
      checks.every((r) =>
        r.headers.some(([name, value]) => name === 'authorization' && /^Bearer nlt_/.test(value)),
      ),
    );
    assert.deepEqual(errors, []);
    await context.close();
  } finally {
    // The later tests start signed out, as before.
    await call('sync_disconnect', { revokeRemote: false }).catch(() => {});
    await call('write_last_vault_path', { vaultPath: vaultDir }).catch(() => {});
    await cloud.stop();
  }
});

test('the palette opens with Ctrl+K, filters, and closes with Escape', async () => {
  const { page, context } = await openPage({ pickFolder: () => ({ ok: vaultDir }) });
  await enterVaultWorkspace(page);
  await page.keyboard.press('Control+K');
  const palette = page.getByTestId('command-palette');
  await palette.waitFor();
  await shoot(page, 'palette-dark');
  await page.keyboard.type('graph');
  const labels = await palette.locator('.nl-command-label').allTextContents();
  assert.ok(labels.includes('Knowledge Graph'), `filtered to ${labels.join(', ')}`);
  assert.ok(
    labels.every((l) => /graph/i.test(l) || l === 'Knowledge Graph'),
    `only matches: ${labels.join(', ')}`,
  );
  await page.keyboard.press('Escape');
  await palette.waitFor({ state: 'detached' });
  await page.keyboard.press('Control+K');
  await palette.waitFor();
  await page.keyboard.press('Control+K');
  await palette.waitFor({ state: 'detached' });
  await context.close();
});

test('a toast appears and disappears', async () => {
  const missing = join(work, 'no such folder');
  let picks = 0;
  const { page, context } = await openPage({
    pickFolder: () => ({ ok: picks++ === 0 ? vaultDir : missing }),
  });
  await enterVaultWorkspace(page);
  // The menu's Open Vault item, as the native menu sends it.
  await page.evaluate(() =>
    fetch('/ipc/test_emit_event', {
      method: 'POST',
      body: JSON.stringify({ event: 'menu-action', payload: 'open_vault' }),
    }),
  );
  const toast = page.locator('.toast.toast-error');
  await toast.waitFor();
  assert.match(await toast.textContent(), /^Failed to open vault: /);
  await toast.waitFor({ state: 'detached', timeout: 6000 });
  assert.match(await page.getByTestId('titlebar').textContent(), /~\/My Vault/, 'the open vault stays open');
  await context.close();
});

/** The web UI's page-header writer, compiled from its source. */
async function loadHeaderModel() {
  const source = readFileSync(resolve(here, '../src/state/frontmatter.ts'), 'utf8');
  const { outputText } = ts.transpileModule(source, {
    compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
  });
  const file = join(work, 'frontmatter.mjs');
  writeFileSync(file, outputText);
  return import(pathToFileURL(file).href);
}

async function call(command, args) {
  const response = await fetch(`${bridge.origin}/ipc/${command}`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${bridge.token}` },
    body: JSON.stringify(args),
  });
  const body = await response.json();
  if (body.error !== undefined) throw new Error(`${command}: ${body.error}`);
  return body.ok;
}

test('a header written by the UI reads back the same in every back-end scan', async () => {
  const { serializeFrontmatter, parseFrontmatter } = await loadHeaderModel();
  const pages = [
    {
      path: 'notes/meeting.md',
      header: {
        title: 'Meeting: notes',
        tags: ['my-tag', 'b'],
        status: 'in progress',
        done: true,
        score: 4,
        created: '2024-05-01',
      },
    },
    {
      path: 'notes/quotes.md',
      header: { title: 'He said "hi": ok', area: 'a#b', tags: ['solo'], link: '[[Meeting: notes]]' },
    },
    { path: 'padded.md', header: { title: ' padded ', type: 'x, y', url: 'https://example.test/a?b=c' } },
  ];
  for (const { path, header } of pages) {
    const content = serializeFrontmatter(header, '\nBody text of the page.\n');
    assert.deepEqual(parseFrontmatter(content).frontmatter, header, `the UI reads back ${path}`);
    // The page save queue writes with write_page; until the guarded writes exist the file gets
    // the same bytes directly.
    await call('write_page', { vaultPath: vaultDir, pagePath: path, content }).catch((error) => {
      if (!/Command write_page not found/.test(String(error))) throw error;
      mkdirSync(dirname(join(vaultDir, path)), { recursive: true });
      writeFileSync(join(vaultDir, path), content);
    });
  }

  const titles = new Map(
    (await call('get_all_pages', { vaultPath: vaultDir })).map(([title, path]) => [path, title]),
  );
  const metadata = new Map(
    (await call('get_all_pages_metadata', { vaultPath: vaultDir })).map((m) => [m.path, m]),
  );
  const registry = await call('build_property_registry', { vaultPath: vaultDir });
  for (const { path, header } of pages) {
    const read = await call('read_page', { vaultPath: vaultDir, pagePath: path });
    assert.equal(read.frontmatter.title, header.title, `read_page title of ${path}`);
    assert.deepEqual(read.frontmatter.tags, header.tags ?? null, `read_page tags of ${path}`);
    for (const key of ['area', 'type', 'created']) {
      if (header[key] !== undefined)
        assert.equal(read.frontmatter[key], header[key], `read_page ${key} of ${path}`);
    }
    assert.equal(titles.get(path), header.title, `get_all_pages title of ${path}`);
    assert.deepEqual(metadata.get(path).properties, header, `metadata properties of ${path}`);
    for (const key of Object.keys(header)) assert.ok(registry[key], `registry knows ${key}`);
    const hits = await call('search_vault', { vaultPath: vaultDir, query: header.title.trim() });
    assert.ok(
      hits.some((hit) => hit.path === path && hit.title === header.title),
      `search finds ${path} by its title`,
    );
    for (const tag of header.tags ?? []) {
      const tagged = await call('get_pages_with_tag', { vaultPath: vaultDir, tag });
      assert.ok(
        tagged.some(([title, p]) => p === path && title === header.title),
        `tag ${tag} lists ${path}`,
      );
    }
  }
  const graph = await call('get_graph_data', { vaultPath: vaultDir });
  const labels = JSON.stringify(graph);
  assert.ok(labels.includes('He said \\"hi\\": ok'), 'the graph names the page by its title');
});

/** Presses Tab (or Shift+Tab) until `selector` matches the focused element; fails after `max` presses. */
async function tabUntil(page, selector, { shift = false, max = 80 } = {}) {
  const path = [];
  for (let i = 0; i < max; i++) {
    await page.keyboard.press(shift ? 'Shift+Tab' : 'Tab');
    const at = await page.evaluate((s) => {
      const e = document.activeElement;
      return { hit: e?.matches(s) ?? false, name: `${e?.tagName.toLowerCase()}.${e?.className}` };
    }, selector);
    if (at.hit) return;
    path.push(at.name);
  }
  assert.fail(`the keyboard did not reach ${selector} in ${max} presses: ${path.join(' → ')}`);
}

/** Whether the element the pointer finds at the centre of `locator`'s box is that element or inside it. */
async function takesPointerAtCentre(locator) {
  return locator.evaluate((element) => {
    const r = element.getBoundingClientRect();
    const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
    return hit !== null && element.contains(hit);
  });
}

/** Waits for the dock to be open and at rest after its reveal transition. */
async function dockAtRest(page) {
  await page.waitForFunction(() => {
    const dock = document.querySelector('.mac-editor-chrome[data-open] .mac-editor-dock');
    if (!dock) return false;
    const style = getComputedStyle(dock);
    return style.opacity === '1' && style.transform === 'none' && style.visibility === 'visible';
  });
}

const dockOpen = (page) =>
  page.locator('.mac-editor-chrome').evaluate((chrome) => chrome.hasAttribute('data-open'));

async function bothThemes(page, name) {
  for (const theme of ['dark', 'light']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-nl-theme', t), theme);
    await shoot(page, `${name}-${theme}`);
  }
  await page.evaluate(() => document.documentElement.setAttribute('data-nl-theme', 'dark'));
}

async function waitForEditor(page, text) {
  await page.waitForFunction((t) => window.__noteloomEditorView?.state.doc.toString().includes(t), text);
}

const firstVaultDir = join(work, 'First Vault');

/** Opens the first vault's workspace with its one written page in the editor. */
async function openFirstPage() {
  const opened = await openPage({ pickFolder: () => ({ ok: firstVaultDir }) });
  await enterVaultWorkspace(opened.page);
  await opened.page.locator('.vault-tree-row[data-path="capture"]').click();
  await opened.page.locator('.vault-tree-row[data-path="capture/first-thoughts.md"]').click();
  await waitForEditor(opened.page, 'First thoughts');
  return opened;
}

test('a new vault opens on a workspace with a labelled way to make a page; its health strip scores the one seeded page', async () => {
  mkdirSync(firstVaultDir, { recursive: true });
  const { page, context, errors } = await openPage({ pickFolder: () => ({ ok: firstVaultDir }) });
  // The computer remembers the earlier tests' vault, so it boots to the sign-in screen first.
  await page.locator('[data-testid="welcome-screen"], [data-testid="sign-in-screen"]').first().waitFor();
  if (await page.getByTestId('sign-in-screen').isVisible())
    await page.getByRole('button', { name: 'Back' }).click();
  await page.getByTestId('welcome-screen').waitFor();
  await page.getByRole('button', { name: /Create new vault/ }).click();
  const empty = page.getByRole('region', { name: 'Start in your workspace' });
  await empty.waitFor();
  const newPage = empty.getByRole('button', { name: 'New page' });
  for (const control of [newPage, empty.getByRole('button', { name: /^Find a page/ })]) {
    const b = await control.boundingBox();
    assert.ok(b && b.width >= 60 && b.height >= 20, `a visible control: ${JSON.stringify(b)}`);
    assert.ok(await takesPointerAtCentre(control), 'nothing lies over it');
  }

  // A new vault holds one page (capture/README.md) and no link, so every page is an orphan:
  // 100 − 1/1 × 100.
  const bar = page.getByTestId('vault-health-bar');
  await page.waitForFunction(() => document.querySelector('[data-testid="vault-health"]') !== null);
  assert.match(await bar.textContent(), /^1 page·Vault health 0% · Needs attention/);
  assert.equal(await page.getByTestId('vault-health').getAttribute('title'), '0 graph links · 1 orphan page');
  await bothThemes(page, 'first-workspace');

  await newPage.click();
  await page.waitForFunction(() => document.activeElement?.getAttribute('placeholder') === 'Page title...');
  await page.keyboard.type('First thoughts');
  await page.keyboard.press('Enter');
  await waitForEditor(page, 'First thoughts');
  assert.ok(existsSync(join(firstVaultDir, 'capture/first-thoughts.md')), 'the page is on disk');
  assert.equal(await empty.count(), 0, 'the page replaces the empty workspace');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the editor dock opens from anywhere along its band and by keyboard, and never lies over the properties header', async () => {
  const { page, context, errors } = await openFirstPage();
  const chrome = page.locator('.mac-editor-chrome');
  const header = page.getByRole('button', { name: /^Properties/ });
  assert.equal(await header.getAttribute('aria-expanded'), 'false');

  // Pointer: the band's far left, away from the handle at its top centre, opens the dock.
  const band = await chrome.boundingBox();
  assert.ok(band && band.height >= 40, `the band spans the dock: ${JSON.stringify(band)}`);
  await page.mouse.move(band.x + 24, band.y + band.height - 10);
  await dockAtRest(page);
  const dock = await page.locator('.mac-editor-dock').boundingBox();
  const head = await header.boundingBox();
  assert.ok(
    dock && head && dock.y + dock.height <= head.y,
    `the open dock ${JSON.stringify(dock)} ends above the header ${JSON.stringify(head)}`,
  );
  assert.ok(await takesPointerAtCentre(header), 'the header takes the pointer while the dock is open');
  await bothThemes(page, 'editor-dock');

  // Mouse, with the dock held open by the focus inside it.
  await page.getByRole('button', { name: /^Open pages/ }).focus();
  await page.mouse.move(head.x + head.width / 2, head.y + head.height / 2);
  assert.ok(await dockOpen(page), 'the dock is shown');
  assert.ok(await takesPointerAtCentre(header));
  await page.mouse.click(head.x + head.width / 2, head.y + head.height / 2);
  assert.equal(await header.getAttribute('aria-expanded'), 'true');
  await page.locator('.properties-body').waitFor();
  await bothThemes(page, 'properties');
  await header.click();
  assert.equal(await header.getAttribute('aria-expanded'), 'false');

  // Keyboard: from the page's row in the sidebar, Tab reaches the dock's reveal button, which opens
  // the dock, then the dock's controls, then the properties header.
  await page.mouse.move(640, 700);
  await page.locator('.vault-tree-row[data-path="capture/first-thoughts.md"]').focus();
  await tabUntil(page, '.mac-editor-reveal');
  await dockAtRest(page);
  await tabUntil(page, '.mac-editor-dock button', { max: 1 });
  assert.ok(await dockOpen(page), 'the dock stays open while the focus is inside it');
  await tabUntil(page, '.properties-header');
  assert.equal(await dockOpen(page), false, 'the dock closes when the focus leaves it');
  await page.keyboard.press('Enter');
  assert.equal(await header.getAttribute('aria-expanded'), 'true');
  await page.keyboard.press('Space');
  assert.equal(await header.getAttribute('aria-expanded'), 'false');
  assert.deepEqual(errors, []);
  await context.close();
});

test('closing the last page leaves the empty workspace, whose buttons find a page and make one', async () => {
  const { page, context, errors } = await openFirstPage();
  await page.locator('.mac-editor-reveal').focus();
  await page.getByRole('button', { name: /^Open pages/ }).click();
  await page
    .getByRole('dialog', { name: 'Open pages' })
    .getByRole('button', { name: /^Close / })
    .click();
  const empty = page.getByRole('region', { name: 'Start in your workspace' });
  await empty.waitFor();

  await empty.getByRole('button', { name: /^Find a page/ }).click();
  const palette = page.getByTestId('command-palette');
  await palette.waitFor();
  await page.keyboard.type('First thoughts');
  await palette.getByRole('option', { name: /First thoughts/, selected: true }).waitFor();
  await page.keyboard.press('Enter');
  await waitForEditor(page, 'First thoughts');

  await page.locator('.mac-editor-reveal').focus();
  await page.getByRole('button', { name: /^Open pages/ }).click();
  await page
    .getByRole('dialog', { name: 'Open pages' })
    .getByRole('button', { name: /^Close / })
    .click();
  await empty.getByRole('button', { name: 'New page' }).click();
  await page.getByPlaceholder('Page title...').waitFor();
  assert.deepEqual(errors, []);
  await context.close();
});
