// The title bar over an open page: its sync menu drops over the top of the page pane, where the editor
// chrome's hover zone lies, and every point of its "Sync now" item still belongs to the item.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { openVaultWorkspace, vaultSuite } from './harness.mjs';

const suite = vaultSuite('titlebar');

test('the sync menu takes its clicks over an open page', async () => {
  writeFileSync(join(suite.vaultDir, 'Plan.md'), '# Plan\n\nFirst line\n');
  const { page, context, errors } = await openVaultWorkspace(suite.chromium, suite.bridge, suite.vaultDir);
  await page.locator('.vault-tree-row[data-path="Plan.md"]').click();
  await page.locator('.cm-content').first().waitFor();
  await page.locator('.nl-tl-sync').click();
  const item = page.getByRole('menuitem', { name: 'Sync now' });
  const box = await item.boundingBox();
  for (const share of [0.2, 0.5, 0.8]) {
    const hit = await page.evaluate(
      ([x, y]) => document.elementFromPoint(x, y)?.closest('[role="menuitem"]')?.textContent ?? null,
      [box.x + box.width / 2, box.y + box.height * share],
    );
    assert.equal(hit, 'Sync now', `at ${share} of the item's height`);
  }
  assert.deepEqual(errors, []);
  await context.close();
});
