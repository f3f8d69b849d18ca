// The rich editor in the real UI on the real back end, signed in against the fake cloud, on one
// page that starts plain and synced: rich editing is enabled, formatted text is typed and a pass
// saves it (the title bar shows "Changes pending", then "Synced", and the cloud's document holds
// the Markdown with its rich companion); another device's revision reaches the open page; another
// device's revision that meets unsaved local typing needs recovery, and "Use cloud version…" keeps
// the local text in a recovery file; and once the stored sign-in is gone, quitting is refused while
// the typed text stays in the editor. Each save's request to the service is held until the test has
// seen what it needs, so the background passes of the workspace cannot race the checks.
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { openVaultWorkspace } from './harness.mjs';
import { journalSuite } from './journalSuite.mjs';

const EMAIL = 'rich-editor@example.test';
const PASSWORD = 'rich-editor-pass-8d3f';
const PAGE = 'Rich plan.md';
const DOCUMENT_ID = '5c6d7e8f-9a0b-4c1d-8e2f-3a4b5c6d7e8f';
const TEXT = '# Rich plan\n\nWritten as plain Markdown.\n';

// The page is on this Mac and in the cloud as a plain page; its cloud document exists under the
// same path, so enabling rich editing finds it, while no pass enrols the page on its own.
const suite = journalSuite('rich-editor', {
  account: { email: EMAIL, password: PASSWORD, name: 'Rich Owner' },
  seed: (cloud) => cloud.seedDocument({ email: EMAIL, path: PAGE, content: TEXT, id: DOCUMENT_ID }),
  pages: [{ path: PAGE, content: TEXT }],
  browser: true,
});
const pageText = () => suite.pageText(PAGE);

/** The workspace of the linked vault, opened once for the whole file, and the quit calls it made. */
let workspace;
const quitCalls = [];

async function openRichWorkspace() {
  workspace ??= await openVaultWorkspace(suite.chromium, suite.bridge, suite.vaultPath, {
    onCommand: async (command, route) => {
      if (command !== 'quit_after_drafts') return false;
      quitCalls.push(command);
      await route.fulfill({ json: { ok: null } });
      return true;
    },
  });
  return workspace;
}

const surface = (page) => page.locator('.nl-rich-surface .ProseMirror, .nl-rich-surface.ProseMirror').first();

async function waitForLabel(page, label) {
  await page.waitForFunction(
    (text) => document.querySelector('.nl-tl-sync')?.textContent?.trim() === text,
    label,
    { timeout: 20000 },
  );
}

async function waitForSurfaceText(page, text) {
  await page.waitForFunction(
    (t) => document.querySelector('.nl-rich-surface')?.textContent?.includes(t),
    text,
    { timeout: 20000 },
  );
}

/** Polls the page file until `condition(text)` holds. */
async function waitForDisk(condition, what) {
  const deadline = Date.now() + 15000;
  while (!condition(pageText())) {
    if (Date.now() > deadline)
      assert.fail(`The page file never showed ${what}: ${JSON.stringify(pageText())}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/**
 * Runs a sync pass as the workspace's timer does (the title bar's own "Sync now" runs the same
 * command after flushing the drafts, which the tests have already seen staged).
 */
const syncPass = () => suite.bridge.invoke('sync_now');

/** Holds the next save of the page's document at the service; `release()` lets it answer. */
async function holdNextSave() {
  const id = await suite.cloud.holdDocumentRequest({ method: 'PUT', path: `/${DOCUMENT_ID}$` });
  return {
    arrived: () => suite.cloud.waitDocumentRequest(id, 20000),
    release: () => suite.cloud.releaseDocumentRequest(id),
  };
}

/** Puts the caret at the end of the rich document. */
async function caretAtEnd(page) {
  await surface(page).click();
  await page.keyboard.press('ControlOrMeta+End');
}

const status = () => suite.result('document_bundle_status', { expectedActor: suite.ownerId, path: PAGE });

test('enabling rich editing, typing with formatting and a pass save the page and its companion to the cloud', async () => {
  const { page, errors } = await openRichWorkspace();
  await page.locator(`.vault-tree-row[data-path="${PAGE}"]`).click();
  await page
    .locator('.nl-rich-editing-button')
    .and(page.getByRole('button', { name: 'Enable rich editing' }))
    .click();
  await waitForSurfaceText(page, 'Written as plain Markdown.');
  assert.equal((await status()).status, 'clean');

  const save = await holdNextSave();
  await caretAtEnd(page);
  await page.keyboard.press('Enter');
  await page.keyboard.press('ControlOrMeta+b');
  await page.keyboard.type('Bold words');
  await page.keyboard.press('ControlOrMeta+b');
  await page.keyboard.type(' then plain.');
  await surface(page).locator('strong', { hasText: 'Bold words' }).waitFor();
  await waitForLabel(page, 'Changes pending');
  await waitForDisk((text) => text.includes('**Bold words** then plain.'), 'the staged Markdown');

  const pass = syncPass();
  await save.arrived();
  await save.release();
  await pass;
  await waitForLabel(page, 'Synced');

  const { revision } = await suite.cloud.documentState(DOCUMENT_ID);
  assert.equal(revision.content, pageText());
  assert.match(revision.content, /\n\*\*Bold words\*\* then plain\.\n?$/);
  const rich = revision.metadata.rich;
  assert.equal(rich.documentId, DOCUMENT_ID);
  assert.equal(rich.sourceMarkdown, revision.content);
  assert.equal(rich.doc.type, 'doc');
  assert.ok(JSON.stringify(rich.doc).includes('"strong"'), 'the companion keeps the bold mark');
  const record = await status();
  assert.equal(record.status, 'clean');
  assert.ok(record.acknowledgedRevisionIds.includes(revision.id));
  assert.deepEqual(errors, []);
});

test("another device's revision reaches the open page", async () => {
  const { page, errors } = await openRichWorkspace();
  const current = (await suite.cloud.documentState(DOCUMENT_ID)).revision.content;
  const elsewhere = `${current}\nAdded on another device.\n`;
  await suite.cloud.saveDocument({ id: DOCUMENT_ID, content: elsewhere });

  await syncPass();
  await waitForSurfaceText(page, 'Added on another device.');
  await surface(page).locator('strong', { hasText: 'Bold words' }).waitFor();
  assert.equal(pageText(), elsewhere);
  await waitForLabel(page, 'Synced');
  assert.deepEqual(errors, []);
});

test('a revision from elsewhere meeting unsaved typing needs recovery, and using the cloud version archives the local text', async () => {
  const { page, errors } = await openRichWorkspace();
  const save = await holdNextSave();
  await caretAtEnd(page);
  await page.keyboard.type(' Local words.');
  await waitForLabel(page, 'Changes pending');
  await waitForDisk((text) => text.includes('Local words.'), 'the local typing');
  const localText = pageText();

  const current = (await suite.cloud.documentState(DOCUMENT_ID)).revision.content;
  const cloudText = `${current}\nCloud words from the phone.\n`;
  await suite.cloud.saveDocument({ id: DOCUMENT_ID, content: cloudText });
  const pass = syncPass();
  await save.arrived();
  await save.release();
  await pass;

  const attention = page.locator('.native-document-attention');
  await attention.filter({ hasText: 'Recovery needed' }).waitFor({ timeout: 20000 });
  await waitForLabel(page, 'Needs attention');
  assert.equal((await status()).status, 'conflict');
  // The conflict never overwrites the editor.
  await waitForSurfaceText(page, 'Local words.');
  assert.equal(pageText(), localText);

  const filesBefore = suite.recoveryFiles();
  await attention.getByRole('button', { name: 'Use cloud version…' }).click();
  const dialog = page.getByRole('dialog').filter({ hasText: 'Use the cloud version?' });
  await dialog.getByRole('button', { name: 'Archive local and use cloud' }).click();
  await waitForDisk((text) => text === cloudText, "the cloud's text");

  const added = suite.recoveryFiles().filter((name) => !filesBefore.includes(name));
  assert.equal(added.length, 1, `recovery files added: ${added.join(', ')}`);
  const kept = JSON.parse(readFileSync(join(suite.recoveryFolder, added[0]), 'utf8'));
  assert.equal(kept.localMarkdown, localText);
  assert.equal((await status()).status, 'clean');
  await waitForSurfaceText(page, 'Cloud words from the phone.');
  await attention.waitFor({ state: 'detached', timeout: 20000 });
  assert.deepEqual(errors, []);
});

test('with the stored sign-in gone, quitting is refused and the typed text stays in the editor', async () => {
  const { page, errors } = await openRichWorkspace();
  rmSync(join(suite.dataDir, 'auth.json'));
  await caretAtEnd(page);
  await page.keyboard.press('Enter');
  await page.keyboard.type('Typed after the sign-in went.');

  // The native menu bar's quit item, as the back end sends it.
  await page.evaluate(() =>
    fetch('/ipc/test_emit_event', {
      method: 'POST',
      body: JSON.stringify({ event: 'menu-action', payload: 'quit_safely' }),
    }),
  );
  const refusal = page.locator('.toast', { hasText: 'The rich document is not saved yet: ' });
  await refusal.waitFor({ timeout: 20000 });
  assert.match(await refusal.innerText(), /The rich document is not saved yet: \S/);
  assert.deepEqual(quitCalls, []);
  await waitForSurfaceText(page, 'Typed after the sign-in went.');
  assert.ok(!pageText().includes('Typed after the sign-in went.'));
  assert.deepEqual(errors, []);
});
