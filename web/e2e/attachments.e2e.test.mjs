// Attachments on the real back end: a 3 MiB upload through the Files dialog (progress shown, the
// file under _assets/files with the right SHA-256), a refused shell script, previews of an image, a
// PDF, a text file, a CSV and an HTML file (sandboxed, unable to reach the command bridge), and
// files pasted, dropped and picked in the editor imported with their links inserted.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { openVaultWorkspace, vaultSuite } from './harness.mjs';

const suite = vaultSuite('attachments');
const { vaultDir } = suite;
const fixtures = join(vaultDir, '_assets', 'files', 'fixtures');
mkdirSync(fixtures, { recursive: true });

writeFileSync(join(vaultDir, 'notes.md'), '---\ntitle: Notes\n---\n# Notes\n\nAttachments below.\n');

// A 1 × 1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);

/** A one-page PDF with a line of text, its cross-reference table computed from the offsets. */
function pdfFixture() {
  const content = 'BT /F1 18 Tf 20 40 Td (Hello from NoteLoom) Tj ET';
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  let text = '%PDF-1.4\n';
  const offsets = objects.map((body, i) => {
    const at = text.length;
    text += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) text += `${String(at).padStart(10, '0')} 00000 n \n`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(text, 'latin1');
}

writeFileSync(join(fixtures, 'picture.png'), PNG);
writeFileSync(join(fixtures, 'paper.pdf'), pdfFixture());
writeFileSync(join(fixtures, 'notes.txt'), 'Plain words in a text file.\nSecond line.\n');
writeFileSync(join(fixtures, 'table.csv'), 'name,comment\nAda,"likes commas, and\nline breaks"\n');
writeFileSync(
  join(fixtures, 'page.html'),
  "<h1>Saved page</h1><script>fetch('/ipc/create_page', { method: 'POST', body: JSON.stringify({ vaultPath: location.href, pagePath: 'evil.md', title: 'Evil' }) });" +
    "try { parent.parent.document.title = 'reached'; } catch (e) {}</script>",
);

async function openWorkspace() {
  const commands = [];
  const opened = await openVaultWorkspace(suite.chromium, suite.bridge, vaultDir, {
    clipboard: true,
    async onCommand(command, route) {
      commands.push(command);
      // Chunks pass untouched: parsing megabytes here would only slow the test.
      if (command !== 'attachment_import') return false;
      await route.continue();
      return true;
    },
  });
  return { ...opened, commands };
}

async function openFilesDialog(page) {
  // The vault actions unfold while the pointer is over their island.
  await page.locator('.sidebar-action-island').hover();
  await page.getByRole('button', { name: 'Files and attachments' }).click();
  const dialog = page.getByRole('dialog', { name: 'Files & attachments' });
  await dialog.waitFor();
  return dialog;
}

/** Imported files: vault-relative paths under _assets/files, outside the fixtures folder. */
function imported(name) {
  const root = join(vaultDir, '_assets', 'files');
  return readdirSync(root)
    .filter((id) => id !== 'fixtures' && existsSync(join(root, id, name)))
    .map((id) => `_assets/files/${id}/${name}`);
}

test(
  'a 3 MiB file uploads through the Files dialog with progress and lands with its SHA-256',
  { timeout: 600_000 },
  async () => {
    const { page, context, errors } = await openWorkspace();
    const dialog = await openFilesDialog(page);
    await dialog
      .getByText('Upload a file to keep it with your notes.')
      .or(dialog.locator('.nl-files-row').first())
      .waitFor();

    await page.evaluate(() => {
      window.__statuses = [];
      new MutationObserver(() => {
        const text = document.querySelector('.nl-files-status span')?.textContent;
        if (text && window.__statuses.at(-1) !== text) window.__statuses.push(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    const bytes = Buffer.alloc(3 * 1024 * 1024);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 2654435761) >>> 24;
    await dialog
      .locator('.nl-files-drop input[type="file"]')
      .setInputFiles({ name: 'big.bin', mimeType: 'application/octet-stream', buffer: bytes });
    await dialog
      .locator('.nl-files-status', { hasText: 'big.bin saved privately.' })
      .waitFor({ timeout: 540_000 });

    const statuses = await page.evaluate(() => window.__statuses);
    assert.equal(statuses[0], 'Uploading big.bin…');
    assert.ok(
      statuses.some((s) => /^Uploading big\.bin · (33|66)%$/.test(s)),
      `progress shown: ${statuses.join(' | ')}`,
    );
    assert.ok(
      statuses.includes('Uploading big.bin · 100% · Verifying…'),
      `verification shown: ${statuses.join(' | ')}`,
    );
    const [path] = imported('big.bin');
    assert.ok(path, 'the file is under _assets/files/<id>/');
    assert.match(path, /^_assets\/files\/[0-9a-f-]{36}\/big\.bin$/);
    const onDisk = readFileSync(join(vaultDir, path));
    assert.equal(
      createHash('sha256').update(onDisk).digest('hex'),
      createHash('sha256').update(bytes).digest('hex'),
    );
    await dialog.locator('.nl-files-row', { hasText: 'big.bin' }).waitFor();
    assert.equal(
      await dialog.locator('.nl-files-row', { hasText: 'big.bin' }).locator('small').textContent(),
      'application/octet-stream · 3,072 KiB',
    );
    assert.deepEqual(errors, []);
    await context.close();
  },
);

test('a shell script is refused with the dialog text and nothing reaches the back end', async () => {
  const { page, context, commands } = await openWorkspace();
  const dialog = await openFilesDialog(page);
  await dialog
    .locator('.nl-files-drop input[type="file"]')
    .setInputFiles({ name: 'install.sh', mimeType: 'text/x-sh', buffer: Buffer.from('echo hi\n') });
  assert.equal(
    await dialog.locator('.nl-files-error').textContent(),
    'Choose a document, image, media file or archive instead of an executable file.',
  );
  assert.equal(commands.includes('attachment_import'), false);
  assert.deepEqual(imported('install.sh'), []);
  await context.close();
});

/** Opens a fixture's preview from the Files dialog. */
async function preview(page, name) {
  const dialog = await openFilesDialog(page);
  await dialog.getByPlaceholder('Find a file…').fill(name);
  await dialog.locator('.nl-files-row', { hasText: name }).locator('button').first().click();
  await dialog.waitFor({ state: 'detached' });
  const shown = page.getByRole('dialog', { name: `Preview ${name}` });
  await shown.waitFor();
  return shown;
}

test('images, PDFs, text, CSV and HTML open in the preview', { timeout: 300_000 }, async () => {
  const { page, context, errors } = await openWorkspace();

  let shown = await preview(page, 'picture.png');
  const image = shown.locator('.quibb-preview-content img');
  await image.waitFor();
  await page.waitForFunction(() => document.querySelector('.quibb-preview-content img')?.complete);
  assert.equal(await image.evaluate((img) => img.naturalWidth), 1);
  await page.keyboard.press('Escape');
  await shown.waitFor({ state: 'detached' });

  shown = await preview(page, 'paper.pdf');
  await shown.locator('canvas[data-rendered-page="1"]').waitFor({ timeout: 120_000 });
  assert.equal(await shown.locator('.nl-pdf-controls span').textContent(), '1 / 1');
  assert.equal(await shown.getByRole('button', { name: 'Next' }).isDisabled(), true);
  const painted = await shown.locator('canvas').evaluate((canvas) => {
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let dark = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i] < 128) dark++;
    return { width: canvas.width, dark };
  });
  assert.ok(painted.width > 300 && painted.dark > 0, `the page is drawn: ${JSON.stringify(painted)}`);
  await shown.getByRole('button', { name: 'Close file preview' }).click();

  shown = await preview(page, 'notes.txt');
  assert.equal(await shown.locator('pre').textContent(), 'Plain words in a text file.\nSecond line.\n');
  await page.keyboard.press('Escape');

  shown = await preview(page, 'table.csv');
  assert.equal(await shown.locator('.quibb-preview-meta').textContent(), '1 rows · 2 columns');
  assert.equal(await shown.locator('tbody td').nth(1).textContent(), 'likes commas, and\nline breaks');
  await page.keyboard.press('Escape');

  shown = await preview(page, 'page.html');
  const frame = shown.locator('iframe');
  assert.equal(await frame.getAttribute('sandbox'), 'allow-scripts');
  await page.waitForTimeout(1000);
  assert.equal(existsSync(join(vaultDir, 'evil.md')), false, 'the preview cannot run commands');
  assert.notEqual(await page.title(), 'reached');
  await page.keyboard.press('Escape');

  assert.deepEqual(errors, []);
  await context.close();
});

test(
  'a pasted image, a dropped file and picked files are imported and linked in the editor',
  { timeout: 300_000 },
  async () => {
    const { page, context, errors } = await openWorkspace();
    await page.keyboard.press('Control+k');
    await page.getByPlaceholder('Search pages and commands...').fill('Notes');
    await page.locator('.nl-command-row', { hasText: 'Notes' }).first().click();
    await page.waitForFunction(() =>
      window.__noteloomEditorView?.state.doc.toString().includes('Attachments below.'),
    );

    await page.evaluate((png) => {
      const view = window.__noteloomEditorView;
      view.dispatch({ selection: { anchor: view.state.doc.length } });
      const data = new DataTransfer();
      data.items.add(
        new File([Uint8Array.from(atob(png), (c) => c.charCodeAt(0))], 'clipboard.png', {
          type: 'image/png',
        }),
      );
      view.contentDOM.dispatchEvent(
        new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }),
      );
    }, PNG.toString('base64'));
    await page.waitForFunction(
      () =>
        /!\[\[\/_assets\/files\/[0-9a-f-]{36}\/pasted-\d+\.png\]\]\n/.test(
          window.__noteloomEditorView.state.doc.toString(),
        ),
      null,
      {
        timeout: 120_000,
      },
    );
    const pasted = /_assets\/files\/[0-9a-f-]{36}\/pasted-\d+\.png/.exec(
      await page.evaluate(() => window.__noteloomEditorView.state.doc.toString()),
    )[0];
    assert.deepEqual(readFileSync(join(vaultDir, pasted)), PNG);

    await page.evaluate(() => {
      const view = window.__noteloomEditorView;
      const data = new DataTransfer();
      data.items.add(new File(['dropped words\n'], 'dropped notes.txt', { type: 'text/plain' }));
      const box = view.contentDOM.getBoundingClientRect();
      view.contentDOM.dispatchEvent(
        new DragEvent('drop', {
          dataTransfer: data,
          clientX: box.left + 40,
          clientY: box.top + 5,
          bubbles: true,
          cancelable: true,
        }),
      );
    });
    await page.waitForFunction(
      () => window.__noteloomEditorView.state.doc.toString().includes('|dropped notes.txt]]\n'),
      null,
      { timeout: 120_000 },
    );
    const [dropped] = imported('dropped notes.txt');
    assert.equal(readFileSync(join(vaultDir, dropped), 'utf8'), 'dropped words\n');
    const text = await page.evaluate(() => window.__noteloomEditorView.state.doc.toString());
    assert.ok(text.includes(`[[/${dropped}|dropped notes.txt]]\n`), text);
    await page.locator('.toast', { hasText: 'Inserted 1 attachment' }).first().waitFor();
    assert.equal(await page.locator('.nl-attachment-import-status').count(), 0);

    // The picker the menus and the slash menu open: two files chosen, both linked at the end in one step.
    await page.evaluate(() => {
      const button = document.createElement('button');
      button.id = 'open-picker';
      button.textContent = 'Pick';
      button.style.cssText = 'position:fixed;top:0;left:0;z-index:999999';
      button.addEventListener('click', () => {
        const end = window.__noteloomEditorView.state.doc.length;
        window.__noteloomOpenAttachmentPicker({ from: end, to: end, accept: '*/*' });
      });
      document.body.append(button);
    });
    const chooser = page.waitForEvent('filechooser');
    await page.click('#open-picker');
    await (
      await chooser
    ).setFiles([
      { name: 'picked.pdf', mimeType: 'application/pdf', buffer: pdfFixture() },
      { name: 'picked.png', mimeType: 'image/png', buffer: PNG },
    ]);
    await page.waitForFunction(
      () =>
        /\|picked\.pdf\]\]\n!\[\[\/_assets\/files\/[0-9a-f-]{36}\/picked\.png\]\]\n$/.test(
          window.__noteloomEditorView.state.doc.toString(),
        ),
      null,
      {
        timeout: 120_000,
      },
    );
    await page.locator('.toast', { hasText: 'Inserted 2 attachments' }).first().waitFor();
    assert.equal(imported('picked.pdf').length, 1);
    assert.equal(
      await page.locator('input[type="file"][hidden]').count(),
      0,
      'the picker leaves no file input behind',
    );
    assert.deepEqual(errors, []);
    await context.close();
  },
);
