// Finding things on the real back end: the sidebar's search results mark the searched text where a
// narrow row shows it, the command palette finds commands by name and pages by title, and the
// shortcut overlay that holding Control shows goes when Control is released. Also the words of
// this desktop: the sign-in form proposes the host name as the device name.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { hostname } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'node:test';

import { openVaultWorkspace, vaultSuite } from './harness.mjs';

const suite = vaultSuite('palette');
const { vaultDir } = suite;

const PAGES = {
  'work/roadmap.md':
    '---\ntitle: Quarterly roadmap\ntags: [planning, finance]\n---\n# Quarterly roadmap\n\nAgree on the hiring plan and draft the budget before Friday.\n',
  'home/garden.md': '---\ntitle: Garden plans\n---\nTomatoes along the south fence.\n',
};
for (const [name, text] of Object.entries(PAGES)) {
  mkdirSync(dirname(join(vaultDir, name)), { recursive: true });
  writeFileSync(join(vaultDir, name), text);
}

async function openWorkspace() {
  const opened = await openVaultWorkspace(suite.chromium, suite.bridge, vaultDir);
  await opened.page.getByTestId('sidebar-files').waitFor();
  return opened;
}

/** The marked text of a snippet row, and whether the mark lies inside the row's visible width. */
async function markInRow(row) {
  return row.evaluate((element) => {
    const mark = element.querySelector('mark.nl-search-match');
    if (!mark) return { text: null, visible: false };
    const rowBox = element.getBoundingClientRect();
    const markBox = mark.getBoundingClientRect();
    return { text: mark.textContent, visible: markBox.left >= rowBox.left && markBox.right <= rowBox.right };
  });
}

test('search results mark the searched text where the sidebar row shows it', async () => {
  const { page, context, errors } = await openWorkspace();

  await page.getByPlaceholder('Search your vault...').fill('BUDGET');
  const quick = page.getByTestId('quick-search-results').locator('.nl-sb-result-snippet').first();
  await quick.locator('mark').waitFor();
  assert.deepEqual(await markInRow(quick), { text: 'budget', visible: true });
  await page.getByRole('button', { name: 'Clear search' }).click();

  await page.getByRole('button', { name: 'Search', exact: true }).click();
  await page.getByPlaceholder('Search vault...').fill('budget');
  const panel = page.locator('.search-panel-result-snippet').first();
  await panel.locator('mark').waitFor();
  assert.deepEqual(await markInRow(panel), { text: 'budget', visible: true });
  // The whole snippet stays readable as the row's tooltip.
  assert.match(await panel.getAttribute('title'), /^\.\.\..*draft the budget before Friday/);

  assert.deepEqual(errors, []);
  await context.close();
});

test('the command palette finds commands by name and pages by title', async () => {
  const { page, context, errors } = await openWorkspace();
  const input = page.getByPlaceholder('Search pages and commands...');
  const labels = () => page.locator('.nl-command-row .nl-command-label').allTextContents();

  await page.keyboard.press('Control+k');
  await input.fill('knowledge');
  await page.waitForFunction(() => document.querySelectorAll('.nl-command-row').length === 1);
  assert.deepEqual(await labels(), ['Knowledge Graph']);

  await input.fill('garden');
  await page.waitForFunction(() => document.querySelectorAll('.nl-command-row').length === 1);
  assert.deepEqual(await labels(), ['Garden plans']);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.__noteloomEditorView?.state.doc.toString().includes('south fence'));

  assert.deepEqual(errors, []);
  await context.close();
});

test('the shortcut overlay goes when Control is released, unless the pointer was moved onto it', async () => {
  const { page, context, errors } = await openWorkspace();
  const overlay = page.getByTestId('shortcut-overlay');
  const hold = async () => {
    await page.keyboard.down('Control');
    await overlay.waitFor({ timeout: 1500 });
  };

  // The pointer rests in the middle of the window, where the overlay appears.
  await page.mouse.move(640, 300);
  await hold();
  await page.keyboard.up('Control');
  await overlay.waitFor({ state: 'detached', timeout: 1000 });

  // Moved onto the overlay while Control is held, it stays after the release, and goes when the
  // pointer leaves it.
  await hold();
  await page.mouse.move(650, 320, { steps: 3 });
  await page.keyboard.up('Control');
  await page.waitForTimeout(300);
  assert.equal(await overlay.count(), 1, 'the overlay under a moved pointer stays');
  await page.mouse.move(20, 780, { steps: 3 });
  await overlay.waitFor({ state: 'detached', timeout: 1000 });

  assert.deepEqual(errors, []);
  await context.close();
});

test('the sign-in form proposes this computer’s host name as the device name', async () => {
  const context = await suite.chromium.browser.newContext();
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(suite.bridge.address);
  // A remembered vault boots to the sign-in screen; a first start greets first.
  await page.locator('[data-testid="welcome-screen"], [data-testid="sign-in-screen"]').first().waitFor();
  if (await page.getByTestId('welcome-screen').isVisible())
    await page.getByRole('button', { name: /Sign in to NoteLoom/ }).click();
  await page.getByTestId('sign-in-screen').waitFor();
  const device = page.getByLabel('Device name');
  const want = hostname() || 'Linux';
  // The name arrives from the back end just after the form shows.
  for (let tries = 0; tries < 50 && (await device.inputValue()) !== want; tries++)
    await page.waitForTimeout(100);
  assert.equal(await device.inputValue(), want);
  assert.deepEqual(errors, []);
  await context.close();
});
