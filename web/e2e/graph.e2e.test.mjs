// The graph and property views on the real back end: the graph of a generated vault with its
// node and link counts, the area filter, opening a page from a node, a second visit and a scene
// rebuilt after a failed start, the layout worker served and started under the content security
// policy, a page created while the vault is open, an older vault under the default date window,
// screenshots in both themes; the kanban card move rewriting the grouped header key on disk, and
// a property edited in the panel reaching disk.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { generateVault, pagePath } from '../../bench/generate_vault.mjs';
import { enterVaultWorkspace, startBridge } from './harness.mjs';
import { createRequire } from 'node:module';

const { chromium } = createRequire(import.meta.url)('playwright-core');

const shots = resolve(dirname(fileURLToPath(import.meta.url)), '../test-results/webui');
const work = mkdtempSync(join(tmpdir(), 'noteloom-graph-e2e-'));
const dataDir = join(work, 'data');
const vaultDir = join(work, 'Vault');
const olderVaultDir = join(work, 'Older');
mkdirSync(dataDir, { recursive: true });
mkdirSync(shots, { recursive: true });
const PAGES = 60;
generateVault(vaultDir, PAGES);
// A vault last touched long ago: every page dated well outside the default 30-day window.
const OLDER_PAGES = ['notes/alpha.md', 'notes/beta.md', 'journal/gamma.md'];
for (const [i, path] of OLDER_PAGES.entries()) {
  mkdirSync(join(olderVaultDir, dirname(path)), { recursive: true });
  writeFileSync(
    join(olderVaultDir, path),
    `---\ntitle: Old ${i}\ncreated: 2023-03-0${i + 1}\nupdated: 2023-04-0${i + 1}\n---\n# Old ${i}\n`,
  );
}

let bridge;
let browser;

before(async () => {
  bridge = await startBridge({ dataDir });
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_BIN ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--use-angle=swiftshader',
      '--enable-unsafe-swiftshader',
      '--disable-background-networking',
      '--no-first-run',
    ],
  });
});

after(async () => {
  await browser?.close();
  await bridge?.stop();
  rmSync(work, { recursive: true, force: true });
});

const standIns = (vault) => ({
  read_last_vault_path: () => vault,
  write_last_vault_path: () => null,
  clear_last_vault_path: () => null,
  sync_is_connected: () => false,
  sync_resume: () => false,
});

async function openWorkspace(vault = vaultDir) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  const graphReplies = [];
  const STAND_INS = standIns(vault);
  await page.route(
    (url) => url.pathname.startsWith('/ipc/'),
    async (route) => {
      const command = decodeURIComponent(new URL(route.request().url()).pathname.slice(5));
      if (command === 'shell:dialog|open') return route.fulfill({ json: { ok: vault } });
      let response;
      let body;
      try {
        response = await route.fetch();
        body = await response.json();
      } catch {
        return; // The test closed its browser context while this request was under way.
      }
      if (command === 'get_graph_data' && body.ok) graphReplies.push(body.ok);
      const standIn = STAND_INS[command];
      if (standIn && body.error === `Command ${command} not found`)
        return route.fulfill({ json: { ok: standIn() } });
      return route.fulfill({ response, json: body });
    },
  );
  await page.goto(bridge.address);
  await enterVaultWorkspace(page, { timeout: 60000 });
  return { page, context, errors, graphReplies };
}

test('the graph shows the vault counts, the area filter reduces them and a node opens its page', async () => {
  const { page, context, graphReplies } = await openWorkspace();
  try {
    await page.getByTestId('vault-health').waitFor({ timeout: 60000 });
    await page.getByRole('button', { name: 'Graph View' }).click();
    await page.getByLabel('Filter graph by updated date').selectOption('all');
    const graph = graphReplies.at(-1);
    assert.equal(graph.nodes.length, PAGES);
    const count = page.getByTestId('graph-count');
    await assert.doesNotReject(
      page.waitForFunction(
        ([n, l]) =>
          document
            .querySelector('[data-testid="graph-count"]')
            ?.textContent?.startsWith(`${n} pages · ${l} connections`),
        [PAGES, graph.edges.length],
      ),
    );
    await page.locator('.graph-scene canvas').waitFor({ timeout: 60000 });

    await page.getByLabel('Filter graph by area').selectOption('research');
    const research = new Set(graph.nodes.filter((n) => n.area === 'research').map((n) => n.id));
    const links = graph.edges.filter((e) => research.has(e.source) && research.has(e.target)).length;
    assert.match(await count.innerText(), new RegExp(`^${research.size} pages · ${links} connections`));
    assert.ok(research.size < PAGES);

    // Choose a node through the search list (selects it as a click does), then open it.
    await page.getByTestId('graph-search').fill('Page 1');
    await page.locator('.graph-search-results button').first().click();
    await page.getByTestId('graph-info-panel').waitFor();
    const title = await page.locator('.graph-info-title').innerText();
    await page.getByRole('button', { name: 'Open page' }).click();
    await page.getByTestId('page-workspace').waitFor();
    await page.waitForFunction(
      (t) =>
        document
          .querySelector('[data-testid="titlebar"]')
          ?.textContent?.includes(t.replace('Page ', 'page-')),
      title,
    );
  } finally {
    await context.close();
  }
});

const START_FAILED = 'The 3D view couldn’t start. Your notes are safe.';

async function showGraph(page) {
  await page.getByRole('button', { name: 'Graph View' }).click();
  await page.locator('.graph-scene canvas').waitFor({ timeout: 60000 });
}

async function showFiles(page) {
  await page.getByRole('button', { name: 'File Explorer' }).click();
  await page.getByTestId('graph-workspace').waitFor({ state: 'detached' });
}

test('the graph visited twice draws without the failure notice; Try again rebuilds a scene that could not start', async () => {
  const { page, context, errors } = await openWorkspace();
  try {
    await showGraph(page);
    await page.waitForTimeout(1500);
    await showFiles(page);
    await showGraph(page);
    // The camera fits on the first step of a layout and again when it settles: both flights ran.
    await page.waitForTimeout(3000);
    assert.equal(await page.getByText(START_FAILED).count(), 0);
    assert.deepEqual(errors, []);
    for (const theme of ['dark', 'light']) {
      await page.evaluate((t) => document.documentElement.setAttribute('data-nl-theme', t), theme);
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(shots, `graph-${theme}.png`) });
    }
    await page.evaluate(() => document.documentElement.setAttribute('data-nl-theme', 'dark'));

    // No drawing context: the scene cannot start and says so; once one can be made, Try again draws.
    await showFiles(page);
    await page.evaluate(() => {
      const real = HTMLCanvasElement.prototype.getContext;
      window.restoreCanvasContexts = () => (HTMLCanvasElement.prototype.getContext = real);
      HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
        return String(type).startsWith('webgl') ? null : real.call(this, type, ...rest);
      };
    });
    await page.getByRole('button', { name: 'Graph View' }).click();
    await page.getByText(START_FAILED).waitFor({ timeout: 30000 });
    await page.evaluate(() => window.restoreCanvasContexts());
    await page.getByRole('button', { name: 'Try again' }).click();
    await page.locator('.graph-scene canvas').waitFor({ timeout: 30000 });
    await page.waitForTimeout(3000);
    assert.equal(await page.getByText(START_FAILED).count(), 0);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('the force layout runs in a worker that the app serves under its content security policy', async () => {
  const { page, context, errors } = await openWorkspace();
  const consoleErrors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') consoleErrors.push(message.text());
  });
  const workerScript = page.waitForResponse(
    (response) => /\/assets\/layout\.worker-[^/]*\.js$/.test(response.url()),
    {
      timeout: 60000,
    },
  );
  const workerStarted = page.waitForEvent('worker', { timeout: 60000 });
  try {
    await page.getByRole('button', { name: 'Graph View' }).click();
    await page.getByLabel('Filter graph by updated date').selectOption('all');
    const response = await workerScript;
    assert.equal(response.status(), 200);
    assert.match(response.headers()['content-type'] ?? '', /javascript/);
    assert.match((await workerStarted).url(), /layout\.worker/);
    // The layout's 200 steps end with a fit; none of them may have failed.
    await page.waitForTimeout(3000);
    assert.deepEqual(
      consoleErrors.filter((text) => /layout|worker|Content Security Policy/i.test(text)),
      [],
    );
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('a page created while the vault is open appears in the graph', async () => {
  const { page, context, errors } = await openWorkspace();
  try {
    await showGraph(page);
    const pagesShown = async () =>
      Number((await page.getByTestId('graph-count').innerText()).match(/^(\d+) pages? /)[1]);
    const before = await pagesShown();
    await page.keyboard.press('Control+n');
    const title = page.getByPlaceholder('Page title...');
    await title.fill('Fresh constellation note');
    await title.press('Enter');
    await page.getByTestId('new-page-form').waitFor({ state: 'detached' });
    if ((await page.getByTestId('graph-workspace').count()) === 0)
      await page.getByRole('button', { name: 'Graph View' }).click();
    await page.waitForFunction(
      (n) => document.querySelector('[data-testid="graph-count"]')?.textContent?.startsWith(`${n} pages`),
      before + 1,
      { timeout: 30000 },
    );
    await page.getByTestId('graph-search').fill('Fresh constellation');
    await page.locator('.graph-search-results button', { hasText: 'Fresh constellation note' }).waitFor();
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('an older vault under the default date window says why nothing is drawn, and All time draws its pages', async () => {
  const { page, context, errors } = await openWorkspace(olderVaultDir);
  try {
    await page.getByRole('button', { name: 'Graph View' }).click();
    const dateWindow = page.getByLabel('Filter graph by updated date');
    assert.equal(await dateWindow.inputValue(), '30');
    await page
      .locator('.graph-status', {
        hasText: 'No pages match these filters. Try another area, folder, or date.',
      })
      .waitFor();
    assert.equal(await page.locator('.graph-scene').count(), 0);
    await dateWindow.selectOption('all');
    await page.locator('.graph-scene canvas').waitFor({ timeout: 60000 });
    assert.match(
      await page.getByTestId('graph-count').innerText(),
      new RegExp(`^${OLDER_PAGES.length} pages · `),
    );
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

/** Asks the back end to send a menu item's id, as the native menu does. */
function menuAction(page, id) {
  return page.evaluate(
    (payload) =>
      fetch('/ipc/test_emit_event', {
        method: 'POST',
        body: JSON.stringify({ event: 'menu-action', payload }),
      }),
    id,
  );
}

/** Waits until the page's file on disk matches `pattern`; returns its text. */
async function diskText(path, pattern) {
  const file = join(vaultDir, path);
  for (let tries = 0; tries < 100 && !pattern.test(readFileSync(file, 'utf8')); tries++)
    await new Promise((r) => setTimeout(r, 100));
  return readFileSync(file, 'utf8');
}

test('moving a kanban card rewrites the grouped property on disk', async () => {
  const { page, context } = await openWorkspace();
  try {
    await menuAction(page, 'view_kanban');
    await page.getByTestId('kanban-view').waitFor({ timeout: 30000 });
    const column = page
      .getByTestId('kanban-column')
      .filter({ has: page.locator('.kanban-column-name', { hasText: /^research$/ }) });
    const card = column.locator('.kanban-card').first();
    const i = Number((await card.locator('.kanban-card-title').innerText()).replace('Page ', ''));
    const before = readFileSync(join(vaultDir, pagePath(i)), 'utf8');
    assert.match(before, /^area: research$/m);
    await card.locator('.kanban-card-move').click();
    await page.locator('.kanban-card-menu-item', { hasText: /^→ ideas$/ }).click();

    const after = await diskText(pagePath(i), /^area: ideas$/m);
    assert.match(after, /^area: ideas$/m);
    assert.doesNotMatch(after, /area: research/);
    assert.equal(
      after.slice(after.indexOf('\n# Page')).trim(),
      before.slice(before.indexOf('\n# Page')).trim(),
    );
    // The card's page had no tab: the move opened it, which shows the page view.
    await page.getByTestId('page-workspace').waitFor();

    // Back in the kanban view, moving the card of that now open page keeps the kanban view.
    await menuAction(page, 'view_kanban');
    await page.getByTestId('kanban-view').waitFor({ timeout: 30000 });
    const ideas = page
      .getByTestId('kanban-column')
      .filter({ has: page.locator('.kanban-column-name', { hasText: /^ideas$/ }) });
    const moved = ideas.locator('.kanban-card', {
      has: page.locator('.kanban-card-title', { hasText: new RegExp(`^Page ${i}$`) }),
    });
    await moved.locator('.kanban-card-move').click();
    await page.locator('.kanban-card-menu-item', { hasText: /^→ research$/ }).click();
    const back = await diskText(pagePath(i), /^area: research$/m);
    assert.match(back, /^area: research$/m);
    // The metadata reload after the save puts the card back into its column, still in the kanban view.
    await column
      .locator('.kanban-card-title', { hasText: new RegExp(`^Page ${i}$`) })
      .waitFor({ timeout: 30000 });
    await page.waitForTimeout(500);
    assert.equal(await page.getByTestId('kanban-view').isVisible(), true);
    assert.equal(await page.getByTestId('page-workspace').count(), 0);
  } finally {
    await context.close();
  }
});

test('editing a property in the panel changes the header on disk', async () => {
  const { page, context } = await openWorkspace();
  try {
    const i = 59;
    await page.keyboard.press('Control+k');
    await page.getByPlaceholder('Search pages and commands...').fill(`Page ${i}`);
    await page
      .locator('.nl-command-row', { hasText: `Page ${i}` })
      .first()
      .click();
    const panel = page.getByTestId('properties-panel');
    await panel.waitFor({ timeout: 30000 });
    if ((await panel.locator('.properties-body').count()) === 0) {
      // A click on the header's centre: the editor chrome's reveal strip above the pane must not take it.
      await panel.locator('.properties-header').click();
      await panel.locator('.properties-body').waitFor();
    }
    const before = readFileSync(join(vaultDir, pagePath(i)), 'utf8');
    assert.match(before, /^type: /m);

    const field = panel.locator('.property-row[data-property="type"] input').first();
    await field.click();
    await field.fill('meeting');
    await field.press('Enter');

    const after = await diskText(pagePath(i), /^type: meeting$/m);
    assert.match(after, /^type: meeting$/m);
    // The other keys and the body are kept.
    for (const key of ['title', 'area'])
      assert.equal(
        after.match(new RegExp(`^${key}: .*$`, 'm'))?.[0],
        before.match(new RegExp(`^${key}: .*$`, 'm'))[0],
      );
    assert.match(after, /^updated: "?\d{4}-\d{2}-\d{2}"?$/m);
    assert.equal(
      after.slice(after.indexOf('\n# Page')).trim(),
      before.slice(before.indexOf('\n# Page')).trim(),
    );
  } finally {
    await context.close();
  }
});
