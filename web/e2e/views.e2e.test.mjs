// The vault views (table, kanban, calendar, cards) on the real back end: each opens from the
// command palette and counts only the user's pages, not the templates, the vault schema, folder
// markers or the trash beside them; a page written since the vault opened is counted when a view
// opens; the page menu lists the views too.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { test } from 'node:test';

import { openVaultWorkspace, revealPageDock, vaultSuite } from './harness.mjs';

const suite = vaultSuite('views');
const { vaultDir } = suite;

const FILES = {
  'alpha.md': '---\ntitle: Alpha\narea: research\ntags: [idea]\n---\n# Alpha\n\nFirst page.\n',
  'notes/beta.md': '---\ntitle: Beta\narea: ops\n---\n# Beta\n\nSecond page.\n',
  // What the application and the user's deletions keep beside the pages.
  'notes/.noteloom-folder.md': '---\ntitle: notes\n---\n',
  '_meta/templates/meeting-notes.md': '---\ntitle: Meeting\ntype: meeting\n---\n',
  '_meta/schema.md': '---\ntitle: Schema\n---\n# Vault schema\n',
  '.trash/old.md': '---\ntitle: Old\n---\n# Old\n',
};
for (const [name, text] of Object.entries(FILES)) {
  mkdirSync(dirname(join(vaultDir, name)), { recursive: true });
  writeFileSync(join(vaultDir, name), text);
}

const VIEWS = [
  { label: 'Table view', id: 'table-view', titles: '.cell-title' },
  { label: 'Kanban view', id: 'kanban-view', titles: '.kanban-card-title' },
  { label: 'Calendar view', id: 'calendar-view', titles: null },
  { label: 'Cards view', id: 'cards-view', titles: '.vault-card-title' },
];

/** Runs the palette entry with this label, found by typing its name. */
async function runFromPalette(page, label) {
  await page.keyboard.press('Control+k');
  await page.getByPlaceholder('Search pages and commands...').fill(label);
  await page.locator('.nl-command-row', { hasText: label }).first().click();
  await page.getByTestId('command-palette').waitFor({ state: 'detached' });
}

test('each view opens from the palette and counts the two pages of a two-page vault', async () => {
  const { page, context, errors } = await openVaultWorkspace(suite.chromium, suite.bridge, vaultDir);
  for (const view of VIEWS) {
    await runFromPalette(page, view.label);
    const shown = page.getByTestId(view.id);
    await shown.waitFor();
    assert.equal(await shown.locator('.filterbar-count').textContent(), '2 pages', view.label);
    if (view.titles) {
      assert.deepEqual(
        (await shown.locator(view.titles).allTextContents()).sort(),
        ['Alpha', 'Beta'],
        view.label,
      );
    }
  }

  // A page written by another program since the vault opened is counted once a view opens.
  writeFileSync(join(vaultDir, 'gamma.md'), '---\ntitle: Gamma\n---\n# Gamma\n');
  await runFromPalette(page, 'Table view');
  await page.getByTestId('table-view').locator('.filterbar-count').filter({ hasText: '3 pages' }).waitFor();

  // A row opens its page; "Show Files" would too.
  await page.getByTestId('table-view').locator('.cell-title', { hasText: 'Beta' }).click();
  await page.waitForFunction(() => window.__noteloomEditorView?.state.doc.toString().includes('# Beta'));
  assert.equal(await page.getByTestId('table-view').count(), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the page menu lists the views and opens them', async () => {
  const { page, context, errors } = await openVaultWorkspace(suite.chromium, suite.bridge, vaultDir);
  await runFromPalette(page, 'Alpha');
  await page.waitForFunction(() => window.__noteloomEditorView?.state.doc.toString().includes('# Alpha'));
  await revealPageDock(page);
  await page.getByRole('button', { name: 'Page actions' }).click();
  await page.getByRole('dialog', { name: 'Page actions' }).getByRole('textbox').fill('view');
  const files = page.locator('[data-document-command="view.files"]');
  await files.waitFor();
  for (const id of ['view.table', 'view.kanban', 'view.calendar', 'view.cards']) {
    assert.equal(await page.locator(`[data-document-command="${id}"]`).count(), 1, id);
  }
  await page.locator('[data-document-command="view.kanban"]').click();
  const kanban = page.getByTestId('kanban-view');
  await kanban.waitFor();
  assert.match(await kanban.locator('.filterbar-count').textContent(), /^\d+ pages$/);
  assert.deepEqual(errors, []);
  await context.close();
});
