// The workspace sidebar on the real back end: new page and folder from the keyboard, a folder
// rename that open tabs follow, dragging two pages into a folder, deleting a page, the quick
// search, a favourite's round trip through _meta/favorites.json, the outline and the inspector's
// backlink, and the folded vault actions opened by pointer and keyboard. The files on disk are the
// evidence.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { test } from 'node:test';

import { openVaultWorkspace, revealPageDock, vaultSuite } from './harness.mjs';

const suite = vaultSuite('sidebar');
const { vaultDir } = suite;

const longBody = Array.from({ length: 120 }, (_, i) => `Line ${i + 1} of filler text.`).join('\n\n');
const PAGES = {
  'capture/.keep.md': '',
  'projects/plan.md': '# Plan\n\nProject plan.\n',
  'projects/sub/detail.md': '# Detail\n\nDeep.\n',
  'archive/old.md': '# Old\n\nArchived.\n',
  'one.md': '# One\n\nFirst loose page.\n',
  'two.md': '# Two\n\nSecond loose page.\n',
  'doomed.md': '# Doomed\n\nTo be deleted.\n',
  'zebra.md': '# Zebra\n\nStripes and a quokka sighting.\n',
  'long.md': `# Long\n\n${longBody}\n\n## Far Heading\n\nThe end.\n`,
  'target.md': '# Target\n\nLinked from elsewhere.\n',
  'linker.md': '# Linker\n\nThis page mentions [[target]] in passing.\n',
};
for (const [name, text] of Object.entries(PAGES)) {
  mkdirSync(dirname(join(vaultDir, name)), { recursive: true });
  if (!name.endsWith('.keep.md')) writeFileSync(join(vaultDir, name), text);
}

const onDisk = (path) => existsSync(join(vaultDir, path));

const missing = new Set();

async function openWorkspace() {
  const opened = await openVaultWorkspace(suite.chromium, suite.bridge, vaultDir, { notFound: missing });
  await opened.page.getByTestId('sidebar-files').waitFor();
  return opened;
}

/** Skips a test whose back-end command is not registered yet, printing why. */
function skipIfMissing(t, commands) {
  const absent = commands.filter((c) => missing.has(c));
  if (absent.length === 0) return false;
  const reason = `back-end command${absent.length > 1 ? 's' : ''} not registered yet: ${absent.join(', ')}`;
  console.log(`skipped: ${reason}`);
  t.skip(reason);
  return true;
}

const row = (page, path) => page.locator(`.vault-tree-row[data-path="${path}"]`);
const editorText = (page) => page.evaluate(() => window.__noteloomEditorView?.state.doc.toString() ?? '');

async function waitForEditor(page, text) {
  await page.waitForFunction((t) => window.__noteloomEditorView?.state.doc.toString().includes(t), text);
}

async function waitForDisk(predicate, what) {
  const deadline = Date.now() + 8000;
  while (Date.now() < deadline) {
    if (predicate()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`timed out waiting for ${what}`);
}

test('Ctrl+N creates a page in capture, Ctrl+Shift+N a folder at the root', async (t) => {
  const { page, context, errors } = await openWorkspace();
  await page.keyboard.press('Control+n');
  const title = page.getByPlaceholder('Page title...');
  await title.waitFor();
  await title.fill('Hello, World!');
  await title.press('Enter');
  await page
    .getByTestId('new-page-form')
    .waitFor({ state: 'detached' })
    .catch(() => {});
  if (skipIfMissing(t, ['create_page'])) return context.close();
  await waitForDisk(() => onDisk('capture/hello-world.md'), 'capture/hello-world.md');
  await waitForEditor(page, 'Hello, World!');

  await page.keyboard.press('Control+Shift+N');
  const folder = page.getByPlaceholder('Folder name');
  await folder.waitFor();
  await folder.fill('.hidden');
  await folder.press('Enter');
  await page.getByText('Cannot start with a dot').waitFor();
  await folder.fill('Ideas');
  await folder.press('Enter');
  await waitForDisk(() => onDisk('Ideas'), 'the Ideas folder');
  await row(page, 'Ideas').waitFor();
  assert.deepEqual(errors, []);
  await context.close();
});

test('renaming a folder moves its open page, and the tab follows', async (t) => {
  const { page, context, errors } = await openWorkspace();
  await row(page, 'projects').click();
  await row(page, 'projects/plan.md').click();
  await waitForEditor(page, 'Project plan.');
  await row(page, 'projects').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Rename' }).click();
  const input = page.locator('.rename-input');
  await input.fill('work');
  await input.press('Enter');
  await page.waitForTimeout(300);
  if (skipIfMissing(t, ['rename_folder'])) return context.close();
  await waitForDisk(() => onDisk('work/plan.md') && !onDisk('projects'), 'work/plan.md');
  await page.locator('.toast', { hasText: 'Renamed to "work"' }).waitFor();
  assert.equal(
    await page.evaluate(() => document.querySelector('.nl-tl-center')?.textContent),
    '~/Vault/work/plan',
  );
  assert.match(await editorText(page), /Project plan\./);
  await row(page, 'work').click();
  await row(page, 'work/plan.md').waitFor();
  assert.deepEqual(errors, []);
  await context.close();
});

test('dragging two selected pages onto a folder moves both', async (t) => {
  const { page, context, errors } = await openWorkspace();
  await row(page, 'one.md').click();
  await row(page, 'two.md').click({ modifiers: ['Control'] });
  const from = await row(page, 'two.md').boundingBox();
  const to = await row(page, 'archive').boundingBox();
  await page.mouse.move(from.x + 20, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + 30, from.y + from.height / 2 + 10, { steps: 3 });
  const label = page.getByTestId('drag-label');
  await label.waitFor();
  assert.match(await label.textContent(), /2 items/);
  await page.mouse.move(to.x + 40, to.y + to.height / 2, { steps: 5 });
  await page.mouse.up();
  await label.waitFor({ state: 'detached' });
  await page.waitForTimeout(300);
  if (skipIfMissing(t, ['rename_page'])) return context.close();
  await page.locator('.toast', { hasText: 'Moved 2 items to archive' }).waitFor();
  assert.ok(onDisk('archive/one.md') && onDisk('archive/two.md'), 'both pages are in archive');
  assert.ok(!onDisk('one.md') && !onDisk('two.md'), 'and gone from the root');
  assert.deepEqual(errors, []);
  await context.close();
});

test('deleting a page from its context menu moves it to the trash after the confirmation', async (t) => {
  const { page, context, errors } = await openWorkspace();
  await row(page, 'doomed.md').click();
  await waitForEditor(page, 'To be deleted.');
  await row(page, 'doomed.md').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Delete' }).click();
  const dialog = page.getByRole('alertdialog', { name: 'Delete page?' });
  await dialog.waitFor();
  assert.match(await dialog.textContent(), /"doomed" will be moved to your vault's trash \(\.trash\/\)\./);
  await dialog.getByRole('button', { name: 'Delete' }).click();
  await page.waitForTimeout(300);
  if (skipIfMissing(t, ['trash_item'])) return context.close();
  await page.locator('.toast', { hasText: 'Moved "doomed" to the trash' }).waitFor();
  assert.ok(!onDisk('doomed.md'));
  assert.ok(onDisk('.trash/doomed.md'), 'the page waits in the trash, whole');
  await row(page, 'doomed.md').waitFor({ state: 'detached' });
  assert.equal(await page.getByRole('button', { name: /Open pages/ }).count(), 0, 'its tab closed');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the sidebar search finds a page by its text and opens it', async () => {
  const { page, context, errors } = await openWorkspace();
  await page.getByPlaceholder('Search your vault...').fill('quokka');
  const result = page.getByTestId('quick-search-results').locator('.nl-sb-result').first();
  await result.waitFor();
  // The title is the file's stem: the page has no header.
  assert.match(await result.textContent(), /^zebra/);
  await result.click();
  await waitForEditor(page, 'quokka');
  await page.getByRole('button', { name: 'Clear search' }).click();
  await row(page, 'zebra.md').waitFor();
  assert.deepEqual(errors, []);
  await context.close();
});

test('a favourite is written to _meta/favorites.json and removed from the favourites panel', async () => {
  const { page, context, errors } = await openWorkspace();
  const favorites = () =>
    onDisk('_meta/favorites.json') ? readFileSync(join(vaultDir, '_meta/favorites.json'), 'utf8') : '';
  await row(page, 'zebra.md').click();
  await waitForEditor(page, 'quokka');
  // The page's controls show while the pointer is over the editor chrome.
  await revealPageDock(page);
  await page.locator('.mac-editor-controls .star-btn').click();
  await waitForDisk(() => favorites().includes('zebra.md'), 'zebra.md in favorites.json');
  await page.getByRole('button', { name: 'Favorites', exact: true }).click();
  const item = page.locator('.favorite-item', { hasText: 'zebra' });
  await item.waitFor();
  await item.hover();
  await item.getByRole('button', { name: 'Remove from favorites' }).click();
  await waitForDisk(() => !favorites().includes('zebra.md'), 'zebra.md removed from favorites.json');
  await page.getByText('Star a page to pin it here for quick access.').waitFor();
  assert.deepEqual(errors, []);
  await context.close();
});

test('the outline scrolls the editor to a heading; the inspector lists a backlink', async () => {
  const { page, context, errors } = await openWorkspace();
  await row(page, 'long.md').click();
  await waitForEditor(page, 'Far Heading');
  await page.waitForTimeout(200);
  const scrollTop = () => page.evaluate(() => window.__noteloomEditorView.scrollDOM.scrollTop);
  assert.equal(await scrollTop(), 0);
  await page.locator('.outline-header').click();
  await page.locator('.outline-item', { hasText: 'Far Heading' }).click();
  await page.waitForFunction(() => window.__noteloomEditorView.scrollDOM.scrollTop > 200);
  const line = await page.evaluate(() => {
    const view = window.__noteloomEditorView;
    return view.state.doc.lineAt(view.state.selection.main.head).text;
  });
  assert.equal(line, '## Far Heading');

  await row(page, 'target.md').click();
  await waitForEditor(page, 'Linked from elsewhere.');
  await page.keyboard.press('Control+k');
  await page.getByPlaceholder('Search pages and commands...').fill('Toggle Inspector');
  await page.locator('.nl-command-row', { hasText: 'Toggle Inspector' }).first().click();
  const inspector = page.getByTestId('inspector');
  await inspector.waitFor();
  const suggestion = inspector.locator('.nl-insp-sugg').first();
  await suggestion.waitFor();
  assert.match(await suggestion.textContent(), /Open \[\[linker\]\]\?/i);
  assert.match(await suggestion.locator('.nl-insp-sugg-reason').textContent(), /target/);
  assert.equal(await inspector.locator('.nl-insp-page-row').textContent(), 'target.md');
  await suggestion.getByRole('button', { name: 'Open' }).click();
  await waitForEditor(page, 'mentions [[target]]');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the vault actions open under the pointer and from the keyboard; Create new page opens the form', async () => {
  const { page, context, errors } = await openWorkspace();
  const island = page.getByRole('group', { name: 'Vault actions' });
  const create = island.getByRole('button', { name: 'Create new page' });
  const width = () => create.evaluate((button) => button.getBoundingClientRect().width);
  const opened = () =>
    page.waitForFunction(
      () => document.querySelector('[aria-label="Create new page"]')?.getBoundingClientRect().width >= 20,
    );
  assert.equal(await width(), 0, 'the group starts folded');

  await island.hover();
  await opened();
  await page.mouse.move(640, 700);
  await page.waitForFunction(
    () => document.querySelector('[aria-label="Create new page"]')?.getBoundingClientRect().width === 0,
  );

  // Backwards from the search field, the keyboard lands on the group's last action, which unfolds it.
  await page.getByPlaceholder('Search your vault...').focus();
  for (let i = 0; i < 6 && !(await create.evaluate((b) => b === document.activeElement)); i++)
    await page.keyboard.press('Shift+Tab');
  assert.ok(
    await create.evaluate((b) => b === document.activeElement),
    'the keyboard reaches Create new page',
  );
  await opened();
  await page.keyboard.press('Enter');
  await page.getByTestId('new-page-form').waitFor();
  assert.deepEqual(errors, []);
  await context.close();
});
