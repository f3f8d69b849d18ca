// The page workspace and Markdown editor on the real back end: tabs, autosave after the pause,
// Command-S, a tab closed right after typing, rename by title with the link rewrite, read-only
// mode, wikilink completion, leaving a callout by Enter and the live preview of code and lists.
// The files on disk are the evidence.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { openVaultWorkspace, revealPageDock, vaultSuite } from './harness.mjs';

const suite = vaultSuite('editor');
const { vaultDir } = suite;

const PAGES = {
  'alpha.md': '---\ntitle: Alpha\n---\n# Alpha\n\nFirst page.\n',
  'beta.md': '# Beta\n\nSee [[old-note]] here.\n',
  'old-note.md': '---\ntitle: Old note\n---\n# Old note\n\nBody.\n',
  'gamma.md': '# Gamma\n\nThird.\n',
  'delta.md': '# Delta\n\nFourth.\n',
  'callout.md': '# Callout\n\nStart.\n',
  'code.md': '# Code\n\n```js\nconst answer = 42; // the reply\n```\n\n- first\n- second\n',
};
for (const [name, text] of Object.entries(PAGES)) writeFileSync(join(vaultDir, name), text);

const disk = (name) => readFileSync(join(vaultDir, name), 'utf8');

async function openWorkspace() {
  const writes = [];
  const opened = await openVaultWorkspace(suite.chromium, suite.bridge, vaultDir, {
    clipboard: true,
    onCommand(command, route) {
      if (command === 'write_page') writes.push(JSON.parse(route.request().postData() || '{}').pagePath);
      return false;
    },
  });
  return { ...opened, writes };
}

/** Opens a page through the command palette, as a person would. */
async function openByTitle(page, title) {
  await page.keyboard.press('Control+k');
  const input = page.getByPlaceholder('Search pages and commands...');
  await input.fill(title);
  await page.locator('.nl-command-row', { hasText: title }).first().click();
  await page.waitForFunction((t) => {
    const view = window.__noteloomEditorView;
    return !!view && view.state.doc.toString().includes(`# ${t}`);
  }, title);
}

const editorText = (page) => page.evaluate(() => window.__noteloomEditorView.state.doc.toString());

async function typeAtEnd(page, text) {
  await page.locator('.cm-content').click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type(text, { delay: 20 });
}

test('two pages open in tabs; typing is saved once after the pause, Ctrl+S saves at once', async () => {
  const { page, context, errors, writes } = await openWorkspace();
  await openByTitle(page, 'Alpha');
  await openByTitle(page, 'Beta');
  await revealPageDock(page);
  assert.equal(await page.locator('.mac-open-pages-trigger').getAttribute('aria-label'), 'Open pages (2)');
  assert.equal(await page.locator('.mac-open-pages-count').textContent(), '2');

  await typeAtEnd(page, 'typed steadily');
  await page.getByTestId('save-status').filter({ hasText: 'Modified' }).waitFor();
  assert.equal(disk('beta.md'), PAGES['beta.md'], 'nothing is written while typing');
  await page.getByTestId('save-status').filter({ hasText: 'Saved' }).waitFor({ timeout: 5000 });
  assert.match(disk('beta.md'), /typed steadily/);
  assert.deepEqual(writes, ['beta.md'], 'one write after the pause');

  await typeAtEnd(page, ' and saved');
  await page.keyboard.press('Control+s');
  await page.waitForFunction(
    () => document.querySelector('[data-testid="save-status"]')?.textContent?.includes('Saved'),
    null,
    { timeout: 900 },
  );
  assert.match(disk('beta.md'), /typed steadily and saved/);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a tab closed right after typing keeps the text on disk', async () => {
  const { page, context, errors } = await openWorkspace();
  await openByTitle(page, 'Gamma');
  await typeAtEnd(page, 'last words');
  await revealPageDock(page);
  await page.getByRole('button', { name: /^Open pages/ }).click();
  await page.getByRole('button', { name: 'Close Gamma' }).click();
  await page.waitForFunction(() => !window.__noteloomEditorView);
  for (let i = 0; i < 50 && !disk('gamma.md').includes('last words'); i++) await page.waitForTimeout(100);
  assert.match(disk('gamma.md'), /Third\.\nlast words/);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a page changed by another program reloads when clean and is never written over when edited', async () => {
  const { page, context, errors } = await openWorkspace();
  await openByTitle(page, 'Delta');

  // A clean page takes the new text when the window comes back into focus.
  writeFileSync(join(vaultDir, 'delta.md'), `${PAGES['delta.md']}appended outside\n`);
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await page.waitForFunction(() =>
    window.__noteloomEditorView.state.doc.toString().includes('appended outside'),
  );

  // Edited here and changed there: the save stops, both texts are kept until the user chooses.
  await typeAtEnd(page, 'typed here');
  const theirs = `${disk('delta.md')}second outside line\n`;
  writeFileSync(join(vaultDir, 'delta.md'), theirs);
  await page.getByTestId('disk-conflict').waitFor({ timeout: 5000 });
  assert.equal(disk('delta.md'), theirs, 'the autosave did not write over the other change');
  assert.match(await editorText(page), /typed here/);
  await page.getByRole('button', { name: 'Reload from disk' }).click();
  await page.getByTestId('disk-conflict').waitFor({ state: 'detached' });
  assert.equal(await editorText(page), theirs);

  // Choosing one's own version writes it.
  await typeAtEnd(page, 'mine wins');
  writeFileSync(join(vaultDir, 'delta.md'), `${theirs}third outside line\n`);
  await page.getByTestId('disk-conflict').waitFor({ timeout: 5000 });
  await page.getByRole('button', { name: 'Keep my version' }).click();
  await page.getByTestId('disk-conflict').waitFor({ state: 'detached' });
  for (let i = 0; i < 50 && !disk('delta.md').includes('mine wins'); i++) await page.waitForTimeout(100);
  assert.equal(disk('delta.md'), `${theirs}mine wins`);
  assert.deepEqual(errors, []);
  await context.close();
});

test('renaming by title moves the file and rewrites links in other pages', async () => {
  const { page, context, errors } = await openWorkspace();
  await openByTitle(page, 'Old note');
  await revealPageDock(page);
  await page.getByRole('button', { name: 'Page actions' }).click();
  await page.locator('[data-document-command="file.rename"]').click();
  const form = page.getByRole('dialog', { name: 'Rename page' });
  await form.getByLabel('Title').fill('New Note');
  await form.getByRole('button', { name: 'Rename' }).click();
  for (let i = 0; i < 50 && !existsSync(join(vaultDir, 'new-note.md')); i++) await page.waitForTimeout(100);
  await page.getByTestId('save-status').filter({ hasText: 'Saved' }).waitFor();
  assert.equal(existsSync(join(vaultDir, 'old-note.md')), false);
  assert.match(disk('new-note.md'), /title: New Note/);
  assert.match(disk('new-note.md'), /# New Note/);
  assert.match(disk('beta.md'), /\[\[new-note\]\]/);
  assert.deepEqual(errors, []);
  await context.close();
});

test('read-only mode blocks typing and paste', async () => {
  const { page, context, errors, writes } = await openWorkspace();
  await openByTitle(page, 'Alpha');
  const before = await editorText(page);
  await page.locator('.cm-content').click();
  await page.keyboard.press('Control+e');
  await page.getByText('Read only', { exact: true }).waitFor();
  await page.keyboard.type('nope');
  await page.evaluate(() => navigator.clipboard.writeText('pasted'));
  await page.keyboard.press('Control+v');
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.setData('text/plain', 'pasted by event');
    document
      .querySelector('.cm-content')
      .dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  });
  await page.waitForTimeout(300);
  assert.equal(await editorText(page), before);
  await page.getByText('Read only', { exact: true }).click();
  await typeAtEnd(page, 'editable');
  assert.match(await editorText(page), /editable$/);
  assert.equal(writes.includes('alpha.md'), false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('wikilink completion inserts [[Title]]', async () => {
  const { page, context, errors } = await openWorkspace();
  await openByTitle(page, 'Gamma');
  await typeAtEnd(page, '\nSee [[Alp');
  await page.locator('.cm-tooltip-autocomplete li', { hasText: 'Alpha' }).first().waitFor();
  // The list ignores an accepting key in its first moments, so a key already on its way does not pick.
  await page.waitForTimeout(200);
  await page.keyboard.press('Enter');
  assert.match(await editorText(page), /See \[\[Alpha\]\]$/);
  assert.deepEqual(errors, []);
  await context.close();
});

test('Enter twice at the end of a callout ends it', async () => {
  const { page, context, errors } = await openWorkspace();
  await openByTitle(page, 'Callout');
  await typeAtEnd(page, '> [!note] Heads up\ninside\n\nafter');
  await page.keyboard.press('Control+s');
  for (let i = 0; i < 50 && !disk('callout.md').includes('after'); i++) await page.waitForTimeout(100);
  assert.ok(
    disk('callout.md').endsWith('\nStart.\n> [!note] Heads up\n> inside\n\nafter'),
    disk('callout.md'),
  );
  const lastLine = page.locator('.cm-line', { hasText: 'after' });
  assert.equal(await lastLine.evaluate((line) => line.className.includes('cm-callout')), false);
  assert.equal(await page.locator('.cm-line.cm-callout-note').count(), 2);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a fenced code block is highlighted in its language and list markers show as bullets', async () => {
  const { page, context, errors } = await openWorkspace();
  await openByTitle(page, 'Code');
  await page.locator('.cm-content').click();
  await page.keyboard.press('Control+End');
  // The language loads on first use; its tokens then carry their own colours.
  const colourOf = (text) =>
    page.evaluate((t) => {
      const span = [...document.querySelectorAll('.cm-codeblock-line span')].find((s) => s.textContent === t);
      return span ? getComputedStyle(span).color : null;
    }, text);
  await page.waitForFunction(
    () => [...document.querySelectorAll('.cm-codeblock-line span')].some((s) => s.textContent === 'const'),
    null,
    {
      timeout: 10000,
    },
  );
  const line = await page
    .locator('.cm-codeblock-line', { hasText: 'answer' })
    .evaluate((l) => getComputedStyle(l).color);
  const keyword = await colourOf('const');
  const number = await colourOf('42');
  const comment = await colourOf('// the reply');
  assert.ok(keyword && number && comment, 'keyword, number and comment are tokens of their own');
  assert.equal(new Set([line, keyword, number, comment]).size, 4, 'each token kind has its own colour');
  assert.deepEqual(await page.locator('.cm-list-bullet').allTextContents(), ['•', '•']);
  assert.deepEqual(errors, []);
  await context.close();
});
