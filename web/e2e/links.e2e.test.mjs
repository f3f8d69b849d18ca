// Links made by "[[" completion on the real back end: two pages made from the keyboard, a link to
// one picked from the completion list in the other, then the target's backlink count in the status
// bar, the wikilink edge of the graph query and, after the target is renamed by its title, the link
// rewritten on disk and still resolving. A link written by file name before keeps working too.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { test } from 'node:test';

import { openVaultWorkspace, revealPageDock, vaultSuite } from './harness.mjs';

const suite = vaultSuite('links');
const { vaultDir } = suite;

/** Vault-relative paths of the Markdown files below `dir`, hidden folders left out. */
function pagesOnDisk(dir = vaultDir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    if (entry.name.startsWith('.') || entry.name === '_meta') return [];
    const full = join(dir, entry.name);
    if (entry.isDirectory()) return pagesOnDisk(full);
    return entry.name.endsWith('.md') ? [relative(vaultDir, full)] : [];
  });
}

async function until(predicate, what) {
  const deadline = Date.now() + 10000;
  while (Date.now() < deadline) {
    if (predicate()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`timed out waiting for ${what}`);
}

/** A command answered by the bridge itself, as the web UI sends it. */
async function command(name, args) {
  const response = await fetch(`${suite.bridge.origin}/ipc/${name}`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${suite.bridge.token}` },
    body: JSON.stringify({ vaultPath: vaultDir, ...args }),
  });
  const body = await response.json();
  assert.equal(body.error, undefined, `${name}: ${body.error}`);
  return body.ok;
}

async function wikilinkEdges() {
  const graph = await command('get_graph_data', {});
  return graph.edges.filter((e) => e.relation_type === 'wikilink').map((e) => `${e.source} > ${e.target}`);
}

// Control+N opens the sidebar's new-page form while no page is shown, and the page file menu's
// "New page" form while one is.
async function newPage(page, title) {
  await page.keyboard.press('Control+n');
  const field = page.getByPlaceholder('Page title...').or(page.getByLabel('Page title'));
  await field.waitFor();
  await field.fill(title);
  await field.press('Enter');
  await page.waitForFunction(
    (t) => window.__noteloomEditorView?.state.doc.toString().includes(`# ${t}`),
    title,
  );
}

async function openByTitle(page, title) {
  await page.keyboard.press('Control+k');
  await page.getByPlaceholder('Search pages and commands...').fill(title);
  await page.locator('.nl-command-row', { hasText: title }).first().click();
  await page.waitForFunction(
    (t) => window.__noteloomEditorView?.state.doc.toString().includes(`# ${t}`),
    title,
  );
}

const backlinkCount = (page) => page.getByTestId('status-bar').locator('.status-item').first();

test('a link picked from the completion list is a backlink and a graph edge, and follows a rename', async () => {
  const { page, context, errors } = await openVaultWorkspace(suite.chromium, suite.bridge, vaultDir);
  await newPage(page, 'Other page');
  await newPage(page, 'Source page');
  await until(() => pagesOnDisk().length === 2, 'the two new pages');
  const target = pagesOnDisk().find((p) => p.endsWith('other-page.md'));
  const source = pagesOnDisk().find((p) => p.endsWith('source-page.md'));
  assert.ok(target && source, pagesOnDisk().join(', '));
  const targetName = target.slice(0, -'.md'.length);

  await page.locator('.cm-content').click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type('\nSee [[Oth', { delay: 20 });
  const option = page.locator('.cm-tooltip-autocomplete li', { hasText: 'Other page' }).first();
  await option.waitFor();
  // The list ignores a pick in its first moments, so that a key already on its way does not choose.
  await page.waitForTimeout(200);
  await option.click();
  await page.keyboard.type(' today.', { delay: 20 });
  await page.keyboard.press('Control+s');
  await until(
    () => readFileSync(join(vaultDir, source), 'utf8').includes('See [[Other page]] today.'),
    'the link on disk',
  );
  // A link written by file name before, by another program, keeps counting alongside.
  writeFileSync(join(vaultDir, 'legacy.md'), `# Legacy\n\nOlder link: [[${targetName.split('/').pop()}]].\n`);

  await openByTitle(page, 'Other page');
  await backlinkCount(page).filter({ hasText: '2 backlinks' }).waitFor();
  assert.equal(await command('count_backlinks', { targetPath: target }), 2);
  assert.deepEqual((await wikilinkEdges()).sort(), [`${source} > ${target}`, `legacy.md > ${target}`].sort());

  await revealPageDock(page);
  await page.getByRole('button', { name: 'Page actions' }).click();
  await page.locator('[data-document-command="file.rename"]').click();
  const form = page.getByRole('dialog', { name: 'Rename page' });
  await form.getByLabel('Title').fill('Renamed page');
  await form.getByRole('button', { name: 'Rename' }).click();
  const renamed = target.replace(/other-page\.md$/, 'renamed-page.md');
  await until(
    () => existsSync(join(vaultDir, renamed)) && !existsSync(join(vaultDir, target)),
    'the renamed file',
  );
  await page.getByTestId('save-status').filter({ hasText: 'Saved' }).waitFor();

  await until(
    () => readFileSync(join(vaultDir, source), 'utf8').includes('See [[Renamed page]] today.'),
    'the rewritten link',
  );
  assert.match(readFileSync(join(vaultDir, 'legacy.md'), 'utf8'), /Older link: \[\[renamed-page\]\]\./);
  assert.equal(await command('count_backlinks', { targetPath: renamed }), 2);
  assert.deepEqual(
    (await wikilinkEdges()).sort(),
    [`${source} > ${renamed}`, `legacy.md > ${renamed}`].sort(),
  );
  await openByTitle(page, 'Source page');
  await openByTitle(page, 'Renamed page');
  await backlinkCount(page).filter({ hasText: '2 backlinks' }).waitFor();
  assert.deepEqual(errors, []);
  await context.close();
});
