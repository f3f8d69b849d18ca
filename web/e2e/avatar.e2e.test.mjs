// The account avatar and photo editor in the real UI on the real back end, signed in against the
// fake cloud: the rail's avatar shows the account's initials; a JPEG drawn in the page is chosen
// through the editor's file chooser, framed by dragging and keys, and saved, after which the cloud
// holds a 512 by 512 PNG of exactly that crop and the rail shows it; the photo is removed; and a
// version raised by another device turns the save into "Review latest photo". Screenshots of the
// editor, framing a picture and after the conflict, in both themes go to test-results/webui.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { cloudSuite } from './cloudSuite.mjs';

const shots = resolve(dirname(fileURLToPath(import.meta.url)), '../test-results/webui');
const suite = cloudSuite('avatar', { prepare: signInWithRememberedVault });
const { work } = suite;
mkdirSync(shots, { recursive: true });

const EMAIL = 'ada@example.test';
const PASSWORD = 'avatar-pass-3c9d';
const jpegPath = join(work, 'portrait.jpg');

async function signInWithRememberedVault() {
  await suite.cloud.addAccount({ email: EMAIL, password: PASSWORD, name: 'Ada Lovelace' });
  const vaultPath = join(work, 'Vault');
  mkdirSync(vaultPath);
  // Signed in with a remembered vault: the boot resumes its session and opens the workspace.
  await suite.bridge.invoke('sync_connect', {
    vaultPath,
    email: EMAIL,
    password: PASSWORD,
    deviceName: 'Desk',
  });
  await suite.bridge.invoke('write_last_vault_path', { vaultPath });
}

async function openWorkspace(theme = 'dark') {
  const context = await suite.chromium.browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript((t) => window.localStorage.setItem('noteloom:app-theme', t), theme);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(suite.bridge.address);
  await page.getByTestId('workspace').waitFor();
  const avatar = page.locator('nav[aria-label="Workspace navigation"] .nl-rail-foot .nl-account-avatar');
  await page.waitForFunction(
    () => document.querySelector('.nl-account-avatar')?.getAttribute('aria-label') === 'Change account photo',
  );
  return { page, context, errors, avatar };
}

/** A 1200 by 800 JPEG, red on its left half and blue on its right, drawn and exported by the page. */
async function drawJpeg(page) {
  const base64 = await page.evaluate(async () => {
    const canvas = document.createElement('canvas');
    canvas.width = 1200;
    canvas.height = 800;
    const context = canvas.getContext('2d');
    context.fillStyle = '#d02828';
    context.fillRect(0, 0, 600, 800);
    context.fillStyle = '#2848d0';
    context.fillRect(600, 0, 600, 800);
    const blob = await new Promise((done) => canvas.toBlob(done, 'image/jpeg', 0.92));
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let binary = '';
    for (const byte of bytes) binary += String.fromCharCode(byte);
    return btoa(binary);
  });
  const bytes = Buffer.from(base64, 'base64');
  assert.deepEqual([...bytes.subarray(0, 3)], [255, 216, 255]);
  writeFileSync(jpegPath, bytes);
}

async function openEditor(page, avatar) {
  await avatar.click();
  const dialog = page.getByRole('dialog', { name: 'Account photo' });
  await dialog.waitFor();
  await page.waitForFunction(() => !document.querySelector('.nl-avatar-working'));
  return dialog;
}

async function choosePicture(page, dialog) {
  const [chooser] = await Promise.all([
    page.waitForEvent('filechooser'),
    dialog.locator('.nl-avatar-choose').click(),
  ]);
  await chooser.setFiles(jpegPath);
  await dialog.locator('.nl-avatar-crop.has-source img').waitFor();
  assert.match(
    await dialog.locator('.nl-avatar-choose').textContent(),
    /Choose another photo.*portrait\.jpg/,
  );
}

/** Colours of the PNG the cloud holds, read by the page: its centre and its top-left corner. */
function pngPixels(page, base64) {
  return page.evaluate(async (content) => {
    const image = new Image();
    image.src = `data:image/png;base64,${content}`;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    return {
      width: image.naturalWidth,
      height: image.naturalHeight,
      centre: [...context.getImageData(256, 256, 1, 1).data],
      corner: [...context.getImageData(2, 2, 1, 1).data],
    };
  }, base64);
}

test('the avatar shows the initials; a JPEG is chosen, framed and saved as the account photo', async () => {
  const { page, context, errors, avatar } = await openWorkspace();
  assert.equal(await avatar.locator('.nl-rail-avatar').textContent(), 'AL');
  await drawJpeg(page);
  const dialog = await openEditor(page, avatar);
  assert.equal(await dialog.locator('.nl-avatar-crop').getAttribute('aria-label'), 'Current account photo');
  await choosePicture(page, dialog);

  // Drag the picture well to the left (its right edge comes into the circle), then zoom in by keys.
  const crop = dialog.locator('.nl-avatar-crop');
  const box = await crop.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 - 150, box.y + box.height / 2, { steps: 5 });
  await page.mouse.up();
  await crop.focus();
  for (let i = 0; i < 5; i++) await page.keyboard.press('=');
  assert.equal(await dialog.getByLabel('Photo zoom').inputValue(), '1.5');
  assert.equal(
    await dialog.locator('.nl-avatar-crop-hint').textContent(),
    'Drag to frame your photo. Only this crop will be uploaded.',
  );
  await page.screenshot({ path: join(shots, 'avatar-editor-dark.png') });
  await page.evaluate(() => document.documentElement.setAttribute('data-nl-theme', 'light'));
  await page.waitForTimeout(200); // the theme's transitions
  await page.screenshot({ path: join(shots, 'avatar-editor-light.png') });
  await page.evaluate(() => document.documentElement.setAttribute('data-nl-theme', 'dark'));

  await dialog.getByRole('button', { name: 'Save photo' }).click();
  await dialog.waitFor({ state: 'detached' });
  await page.getByText('Account photo updated').waitFor();

  const stored = await suite.cloud.photo(EMAIL);
  assert.equal(stored.avatar_version, 1);
  const png = Buffer.from(stored.content_base64, 'base64');
  assert.equal(png.readUInt32BE(16), 512);
  assert.equal(png.readUInt32BE(20), 512);
  assert.equal(png[25], 6, 'an RGBA PNG: the corners outside the circle are transparent');
  const pixels = await pngPixels(page, stored.content_base64);
  assert.deepEqual([pixels.width, pixels.height], [512, 512]);
  assert.equal(pixels.corner[3], 0);
  const [red, , blue] = pixels.centre;
  assert.ok(blue > 150 && red < 100, `the crop shows the blue right half (centre ${pixels.centre})`);

  const railImage = avatar.locator('.nl-rail-avatar img');
  await railImage.waitFor();
  assert.equal(await railImage.evaluate((img) => img.complete && img.naturalWidth), 512);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the photo is removed after the confirmation', async () => {
  const { page, context, errors, avatar } = await openWorkspace();
  await avatar.locator('.nl-rail-avatar img').waitFor();
  const dialog = await openEditor(page, avatar);
  await dialog.locator('img.nl-avatar-current').waitFor();
  const questions = [];
  page.on('dialog', (question) => {
    questions.push(question.message());
    void question.accept();
  });
  await dialog.getByRole('button', { name: 'Remove' }).click();
  await dialog.waitFor({ state: 'detached' });
  assert.deepEqual(questions, ['Remove your account photo from Linux, web and your public notebook?']);
  const stored = await suite.cloud.photo(EMAIL);
  assert.equal(stored.content_base64, null);
  assert.equal(stored.avatar_version, 2);
  await page.waitForFunction(
    () => document.querySelector('.nl-account-avatar .nl-rail-avatar')?.textContent === 'AL',
  );
  assert.deepEqual(errors, []);
  await context.close();
});

test('a version raised by another device turns the save into a review of the latest photo', async () => {
  const { page, context, errors, avatar } = await openWorkspace();
  const dialog = await openEditor(page, avatar);
  await choosePicture(page, dialog);
  // Another device saves its photo while this editor still holds the older version.
  const other = Buffer.alloc(64);
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13]).copy(other);
  other.write('IHDR', 12, 'latin1');
  other.writeUInt32BE(512, 16);
  other.writeUInt32BE(512, 20);
  other[24] = 8;
  other[25] = 6;
  const seeded = await suite.cloud.seedPhoto({ email: EMAIL, content_base64: other.toString('base64') });

  await dialog.getByRole('button', { name: 'Save photo' }).click();
  const review = dialog.getByRole('button', { name: 'Review latest photo' });
  await review.waitFor();
  assert.match(await dialog.getByRole('alert').textContent(), /^api error: 409 avatar_superseded: /);
  assert.equal(await dialog.locator('.nl-avatar-save').isDisabled(), true);
  assert.equal(await dialog.locator('.nl-avatar-remove').isDisabled(), true);
  assert.equal((await suite.cloud.photo(EMAIL)).avatar_version, seeded);
  await page.screenshot({ path: join(shots, 'avatar-conflict-dark.png') });
  await page.evaluate(() => document.documentElement.setAttribute('data-nl-theme', 'light'));
  await page.waitForTimeout(200); // the theme's transitions
  await page.screenshot({ path: join(shots, 'avatar-conflict-light.png') });

  await review.click();
  await dialog.getByRole('alert').waitFor({ state: 'detached' });
  // The latest photo is read again before the buttons come back.
  await dialog.locator('.nl-avatar-save:enabled').waitFor();
  assert.equal(await dialog.locator('.nl-avatar-remove').isDisabled(), false);
  assert.deepEqual(errors, []);
  await context.close();
});
