// Print from the page file menu in the real UI on the real back end, signed in against the fake
// cloud: when the sync pass before printing reports a conflict, Print stops with the sentence that
// says so and never asks the back end to prepare a print preview.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { openVaultWorkspace, revealPageDock } from './harness.mjs';
import { journalSuite } from './journalSuite.mjs';

const EMAIL = 'print@example.test';
const PAGE = 'Report.md';
const TEXT = '# Report\n\nQuarterly numbers.\n';

const suite = journalSuite('print', {
  account: { email: EMAIL, password: 'print-pass-5c1e', name: 'Print Owner' },
  pages: [{ path: PAGE, content: TEXT }],
  browser: true,
});

test('Print on a page whose pass reports a conflict stops before any print preview is prepared', async () => {
  const printCalls = [];
  const { page, context, errors } = await openVaultWorkspace(suite.chromium, suite.bridge, suite.vaultPath, {
    onCommand: async (command, route) => {
      if (command.startsWith('native_print_')) printCalls.push(command);
      if (command !== 'sync_now') return false;
      // The pass the print's saved source runs finds the page changed on both sides.
      const response = await route.fetch();
      const body = await response.json();
      const report = body.ok ?? { pulled: 0, pushed: 0, deleted_remote: 0, applied_remote: 0, errors: [] };
      await route.fulfill({ json: { ok: { ...report, conflicts: [PAGE] } } });
      return true;
    },
  });
  try {
    await page.locator(`.vault-tree-row[data-path="${PAGE}"]`).click();
    await page.waitForFunction(() => window.__noteloomEditorView?.state.doc.toString().includes('Quarterly'));
    await revealPageDock(page);
    await page.getByRole('button', { name: 'Page actions' }).click();
    await page.locator('[data-document-command="file.print"]').click();
    const error = page.locator('.nl-document-command-error');
    await error.waitFor();
    assert.equal(await error.textContent(), 'Resolve the sync issue before exporting this page.');
    assert.deepEqual(printCalls, []);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
