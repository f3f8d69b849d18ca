// The Markdown editor's table widget, live preview and slash menu on the real back end: a table
// inserted from the picker and edited in its grid, a table inserted after a callout, a table
// inserted by keyboard alone, bold markers hidden by the preview, and a callout inserted from the
// slash menu. The files on disk are the evidence.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { openVaultWorkspace, vaultSuite } from './harness.mjs';

const suite = vaultSuite('tables');
const { vaultDir } = suite;

const PAGES = {
  'grid.md': '# Grid\n\nIntro line.\n',
  'preview.md': '# Preview\n\nSome **bold** words here.\n\nSecond paragraph.\n',
  'blocks.md': '# Blocks\n\nFirst line.\n',
  'callout.md': '# Callout\n\n> [!note] Keep me\n> Body line\n',
  'keys.md': '# Keys\n\nPlain line.\n',
};
for (const [name, text] of Object.entries(PAGES)) writeFileSync(join(vaultDir, name), text);

const disk = (name) => readFileSync(join(vaultDir, name), 'utf8');

function openWorkspace() {
  return openVaultWorkspace(suite.chromium, suite.bridge, vaultDir);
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

async function waitForDisk(page, name, pattern) {
  for (let i = 0; i < 60 && !pattern.test(disk(name)); i++) await page.waitForTimeout(100);
  assert.match(disk(name), pattern);
}

const editorText = (page) => page.evaluate(() => window.__noteloomEditorView.state.doc.toString());

/** Where the focus is: a table cell as "row:col" with its selected text, or the element's tag. */
const focusedCell = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el?.classList.contains('nl-rich-table-cell')) return el?.tagName ?? null;
    return {
      at: `${el.dataset.row}:${el.dataset.col}`,
      selected: el.value.slice(el.selectionStart, el.selectionEnd),
    };
  });

/**
 * Waits until the slash menu lists the options for `word` alone (while the query catches up with
 * the typing it still shows older ones), then as long as the menu ignores Enter after a change,
 * its guard against keys typed ahead.
 */
async function waitForSlashOptions(page, word) {
  await page.waitForFunction((w) => {
    const labels = [...document.querySelectorAll('.cm-tooltip-autocomplete .cm-completionLabel')].map((l) =>
      l.textContent.toLowerCase(),
    );
    return labels.length > 0 && labels.every((l) => l.includes(w));
  }, word);
  await page.waitForTimeout(150);
}

/** Types "/table" and chooses the registry's Table command from the slash menu by keyboard. */
async function slashTable(page) {
  await page.keyboard.type('/table', { delay: 40 });
  await waitForSlashOptions(page, 'table');
  const list = page.locator('.cm-tooltip-autocomplete');
  for (
    let i = 0;
    i < 10 && (await list.locator('li[aria-selected] .cm-completionLabel').textContent()) !== 'Table';
    i++
  ) {
    await page.keyboard.press('ArrowDown');
  }
  assert.equal(await list.locator('li[aria-selected] .cm-completionLabel').textContent(), 'Table');
  await page.keyboard.press('Enter');
  const picker = page.getByRole('dialog', { name: 'Insert table' });
  await picker.waitFor();
  // The menu closes as the picker opens.
  assert.equal(await list.count(), 0);
  return picker;
}

test('a 3 × 3 table inserted from the picker is edited in its grid and saved as a pipe table', async () => {
  const { page, context, errors } = await openWorkspace();
  await openByTitle(page, 'Grid');
  await page.locator('.cm-content').click();
  // The caret at the end of "Intro line.": the table goes two line breaks below it.
  await page.keyboard.press('Control+End');
  await page.keyboard.press('ArrowLeft');

  // Insert > Table from the menu bar, as the native menu sends it. (The toolbar's own Insert menu
  // lives in a dock that closes as the pointer leaves it, which made clicking through it flaky.)
  await page.evaluate(() =>
    fetch('/ipc/test_emit_event', {
      method: 'POST',
      body: JSON.stringify({ event: 'menu-action', payload: 'insert_table' }),
    }),
  );
  const picker = page.getByRole('dialog', { name: 'Insert table' });
  await picker.waitFor();
  await picker.getByRole('button', { name: '3 × 3' }).hover();
  assert.equal(await picker.locator('.nl-table-picker-size').textContent(), '3 × 3');
  await picker.getByRole('button', { name: '3 × 3' }).click();
  await picker.waitFor({ state: 'detached' });

  const table = page.locator('.nl-rich-table');
  await table.waitFor();
  assert.equal(await table.locator('.nl-rich-table-meta').textContent(), '2 × 3');
  assert.match(await editorText(page), /\| Header 1 \| Header 2 \| Header 3 \|\n\| --- \| --- \| --- \|/);
  // The first header cell holds the focus with its text selected.
  await page.waitForFunction(() => document.activeElement?.classList.contains('nl-rich-table-cell'));
  assert.deepEqual(await focusedCell(page), { at: '0:0', selected: 'Header 1' });

  const cell = table.locator('textarea.nl-rich-table-cell[data-row="1"][data-col="1"]');
  await cell.click();
  await page.keyboard.type('a|b', { delay: 60 });
  await page.waitForFunction(() =>
    window.__noteloomEditorView.state.doc
      .toString()
      .includes('| Header 1 | Header 2 | Header 3 |\n| --- | --- | --- |\n|  | a\\|b |  |'),
  );
  // The redrawn grid keeps the cell and its text, with the pipe shown as typed.
  assert.equal(
    await page.evaluate(
      () => document.activeElement?.dataset?.row + ':' + document.activeElement?.dataset?.col,
    ),
    '1:1',
  );
  assert.equal(await table.locator('textarea[data-row="1"][data-col="1"]').inputValue(), 'a|b');

  await waitForDisk(
    page,
    'grid.md',
    /Intro line\.\n\n\| Header 1 \| Header 2 \| Header 3 \|\n\| --- \| --- \| --- \|\n\|  \| a\\\|b \|  \|\n\|  \|  \|  \|/,
  );
  assert.deepEqual(errors, []);
  await context.close();
});

test('a table inserted on the line under a callout is a block of its own and leaves the callout as it was', async () => {
  const { page, context, errors } = await openWorkspace();
  await openByTitle(page, 'Callout');
  await page.locator('.cm-content').click();
  await page.keyboard.press('Control+End');
  const picker = await slashTable(page);
  await picker.getByRole('button', { name: '3 × 2' }).click();
  await picker.waitFor({ state: 'detached' });

  const table = page.locator('.nl-rich-table');
  await table.waitFor();
  assert.equal(await table.locator('.nl-rich-table-meta').textContent(), '2 × 2');
  await page.waitForFunction(() => document.activeElement?.classList.contains('nl-rich-table-cell'));
  await page.keyboard.type('Topic', { delay: 30 });
  await waitForDisk(page, 'callout.md', /Topic/);
  assert.equal(
    disk('callout.md'),
    '# Callout\n\n> [!note] Keep me\n> Body line\n\n| Topic | Header 2 |\n| --- | --- |\n|  |  |\n|  |  |\n',
  );
  // Both callout lines still draw as the callout.
  assert.equal(await page.locator('.cm-line.cm-callout-note').count(), 2);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a table is inserted by keyboard alone: slash menu, picker arrows and Enter, then typing in its header', async () => {
  const { page, context, errors } = await openWorkspace();
  await openByTitle(page, 'Keys');
  await page.locator('.cm-content').focus();
  await page.keyboard.press('Control+End');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('Enter');
  const picker = await slashTable(page);

  const size = picker.locator('.nl-table-picker-size');
  assert.equal(await size.textContent(), 'Hover to select size');
  await page.keyboard.press('ArrowRight');
  assert.equal(await size.textContent(), '1 × 1');
  for (const key of ['ArrowRight', 'ArrowRight', 'ArrowDown', 'ArrowLeft']) await page.keyboard.press(key);
  assert.equal(await size.textContent(), '2 × 2');
  await page.keyboard.press('Enter');
  await picker.waitFor({ state: 'detached' });
  assert.equal(await page.locator('.cm-tooltip-autocomplete').count(), 0);

  await page.waitForFunction(() => document.activeElement?.classList.contains('nl-rich-table-cell'));
  assert.deepEqual(await focusedCell(page), { at: '0:0', selected: 'Header 1' });
  await page.keyboard.type('Name', { delay: 20 });
  await page.keyboard.press('Tab');
  await page.keyboard.type('Owner', { delay: 20 });
  await waitForDisk(page, 'keys.md', /Owner/);
  assert.equal(disk('keys.md'), '# Keys\n\nPlain line.\n\n| Name | Owner |\n| --- | --- |\n|  |  |\n');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the live preview hides bold markers, keeps them hidden with the caret inside and shows them for a selected span', async () => {
  const { page, context, errors } = await openWorkspace();
  await openByTitle(page, 'Preview');
  const line = page.locator('.cm-line', { hasText: 'words here' });
  await line.locator('.cm-render-bold').waitFor();
  assert.equal(await line.textContent(), 'Some bold words here.');

  // Caret elsewhere, then inside the bold word: the asterisks stay hidden.
  const text = await editorText(page);
  const start = text.indexOf('**bold**');
  await page.evaluate((at) => window.__noteloomEditorView.dispatch({ selection: { anchor: at } }), start + 4);
  assert.equal(await line.textContent(), 'Some bold words here.');

  // The whole span selected, markers included: the raw text shows.
  await page.evaluate(
    (at) => window.__noteloomEditorView.dispatch({ selection: { anchor: at, head: at + 8 } }),
    start,
  );
  await page.waitForFunction(() =>
    [...document.querySelectorAll('.cm-line')].some((l) => l.textContent === 'Some **bold** words here.'),
  );
  assert.equal(await line.locator('.cm-render-bold').count(), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the slash menu inserts a callout', async () => {
  const { page, context, errors } = await openWorkspace();
  await openByTitle(page, 'Blocks');
  await page.locator('.cm-content').click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type('/call', { delay: 40 });
  await waitForSlashOptions(page, 'call');
  const list = page.locator('.cm-tooltip-autocomplete');
  const labels = await list.locator('.cm-completionLabel').allTextContents();
  assert.deepEqual(labels.slice(0, 2), ['Callout', 'Callout — Note']);
  assert.equal(labels.includes('Table'), false);
  await list.locator('li', { hasText: 'Callout — Warning' }).click();
  await page.keyboard.type('Mind the gap', { delay: 20 });

  assert.equal(await editorText(page), '# Blocks\n\nFirst line.\n> [!warning] Mind the gap');
  const callout = page.locator('.cm-line.cm-callout-warning');
  await callout.waitFor();
  assert.equal(await callout.textContent(), 'Mind the gap');
  assert.equal(await callout.locator('.cm-callout-emoji svg').count(), 1);
  await waitForDisk(page, 'blocks.md', /First line\.\n> \[!warning\] Mind the gap/);
  assert.deepEqual(errors, []);
  await context.close();
});
