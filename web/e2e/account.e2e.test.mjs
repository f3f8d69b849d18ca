// The account screens of a signed-in workspace on the real back end and the fake cloud service:
// the settings dialog's Sync, Account and Usage sections, the title bar's sync indicator, signing
// out with and without revoking the device, deleting the cloud vault's data and deleting the
// account behind re-authentication. Each test signs a fresh account in over the bridge's commands
// and opens the workspace of its own vault; the fake cloud's state is the evidence. Screenshots of
// the usage panel and the confirmation dialog in both themes go to test-results/webui.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { cloudSuite } from './cloudSuite.mjs';
import { openVaultWorkspace } from './harness.mjs';

const shots = resolve(dirname(fileURLToPath(import.meta.url)), '../test-results/webui');
const suite = cloudSuite('account');
const { work, dataDir } = suite;
mkdirSync(shots, { recursive: true });

const PASSWORD = 'account-pass-5d1e';
const ACCESS_KEY = 'nlk_account-key-77c0';
const WRONG_PASSWORD = 'not-the-pass-0b3f';
/** What a pass, a sign-out or a deletion may take on a loaded machine. */
const WAIT_MS = 20000;

let accounts = 0;

/**
 * A new account with one cloud page (and `files`), signed in on this computer for a new empty
 * vault folder that is also the last vault, and that vault's workspace open in the browser.
 */
async function signedInWorkspace({ files = [] } = {}) {
  accounts += 1;
  const email = `account${accounts}@example.test`;
  await suite.cloud.addAccount({
    email,
    password: PASSWORD,
    access_key: ACCESS_KEY,
    name: `Account ${accounts}`,
  });
  await suite.cloud.addPage({
    email,
    path: 'notes/From the cloud.md',
    content: '# From the cloud\n\nSynced.\n',
  });
  for (const file of files) await suite.cloud.addFile({ email, ...file });
  const vaultDir = join(work, `Vault ${accounts}`);
  mkdirSync(vaultDir, { recursive: true });
  await suite.bridge.invoke('sync_connect', {
    vaultPath: vaultDir,
    email,
    password: PASSWORD,
    deviceName: 'Desk',
  });
  await suite.bridge.invoke('write_last_vault_path', { vaultPath: vaultDir });
  const opened = await openVaultWorkspace(suite.chromium, suite.bridge, vaultDir);
  const consoleText = [];
  opened.page.on('console', (message) => consoleText.push(message.text()));
  return { ...opened, email, vaultDir, consoleText };
}

async function openSettingsAt(page, section) {
  await page.getByRole('button', { name: 'Settings', exact: true }).click();
  await page.locator('.settings-modal').waitFor();
  await page.locator('.settings-nav-item', { hasText: section }).click();
}

/** The text of the settings row labelled `label`, its label left out. */
async function rowText(page, label) {
  const row = page.locator('.setting-row', { has: page.locator('.setting-label', { hasText: label }) });
  return (await row.first().textContent()).slice(label.length);
}

const toast = (page, text) => page.locator('.toast', { hasText: text }).waitFor({ timeout: WAIT_MS });

async function deviceOf(email) {
  return (await suite.cloud.devices()).find((device) => device.email === email);
}

function assertSecretsLoggedNowhere(consoleText) {
  for (const [where, text] of [
    ['the browser console', consoleText.join('\n')],
    ['the bridge output', suite.bridge.output()],
    ['the fake cloud output', suite.cloud.output()],
  ]) {
    for (const secret of [PASSWORD, WRONG_PASSWORD, ACCESS_KEY]) {
      assert.ok(!text.includes(secret), `a secret appears in ${where}`);
    }
  }
}

async function shootInBothThemes(page, name) {
  for (const theme of ['dark', 'light']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-nl-theme', t), theme);
    await page.waitForTimeout(300); // entry animations and the theme's transitions
    await page.screenshot({ path: join(shots, `${name}-${theme}.png`) });
  }
  await page.evaluate(() => document.documentElement.setAttribute('data-nl-theme', 'dark'));
}

test('the Sync section shows this computer’s connection and "Sync now" brings a new cloud page', async () => {
  const { page, context, errors, email, vaultDir } = await signedInWorkspace();
  await openSettingsAt(page, 'Sync');
  await page.getByText('This computer is connected to NoteLoom Cloud.').waitFor();
  assert.match(await rowText(page, 'Connected as'), new RegExp(`${email}$`));
  assert.match(await rowText(page, 'Device name'), /Desk$/);
  // The tracker's first pass, run as the workspace opened, downloaded the cloud's page.
  await page.locator('.setting-label', { hasText: 'Last sync' }).waitFor({ timeout: WAIT_MS });
  assert.ok(existsSync(join(vaultDir, 'notes/From the cloud.md')));

  const seq = await suite.cloud.addPage({ email, path: 'notes/Later.md', content: '# Later\n' });
  await page.getByRole('button', { name: 'Sync now', exact: true }).click();
  await page.waitForFunction(
    (wanted) => {
      const rows = [...document.querySelectorAll('.setting-row')];
      const last = rows.find((r) => r.querySelector('.setting-label')?.textContent === 'Last sync');
      const cursor = Number(/cursor (\d+)/.exec(last?.textContent ?? '')?.[1]);
      return cursor >= wanted;
    },
    seq,
    { timeout: WAIT_MS },
  );
  assert.match(await rowText(page, 'Status'), /^Last synced just nowSync now$/);
  assert.match(await rowText(page, 'Last sync'), /^Applied \d+ remote changes? \(0 deletes\), pushed \d+\./);
  assert.equal(readFileSync(join(vaultDir, 'notes/Later.md'), 'utf8'), '# Later\n');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the title bar reads "Synced" and its "Sync now" menu shows the pass’s summary', async () => {
  const { page, context, errors } = await signedInWorkspace();
  const indicator = page.locator('.nl-tl-sync');
  await page.locator('.nl-tl-sync.is-synced', { hasText: 'Synced' }).waitFor({ timeout: WAIT_MS });
  await indicator.click();
  await page.getByRole('menuitem', { name: 'Sync now' }).click();
  const message = page.locator('.nl-sync-menu-message');
  await message.waitFor({ timeout: WAIT_MS });
  assert.match(await message.textContent(), /^\d+ pushed · \d+ pulled( · \d+ deleted)?$/);
  assert.equal(await indicator.textContent(), 'Synced');
  await indicator.click();
  assert.equal(await page.getByRole('menu').count(), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test('"Sign out" signs this computer out without revoking it and returns to the sign-in screen', async () => {
  const { page, context, errors, email } = await signedInWorkspace();
  await openSettingsAt(page, 'Account');
  await page.getByRole('button', { name: 'Sign out', exact: true }).click();
  await toast(page, 'Signed out');
  await page.getByTestId('sign-in-screen').waitFor();
  assert.ok(!existsSync(join(dataDir, 'auth.json')), 'the credential file is gone');
  assert.equal((await deviceOf(email)).revoked, false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('"Revoke device" asks first: declined, nothing happens; accepted, the device is revoked', async () => {
  const { page, context, errors, email } = await signedInWorkspace();
  await openSettingsAt(page, 'Sync');
  const prompts = [];
  const answer = (accept) =>
    page.once('dialog', (dialog) => {
      prompts.push([dialog.type(), dialog.message()]);
      return accept ? dialog.accept() : dialog.dismiss();
    });

  answer(false);
  await page.getByRole('button', { name: 'Revoke device' }).click();
  assert.equal(prompts.length, 1);
  assert.ok(existsSync(join(dataDir, 'auth.json')), 'still signed in');
  assert.equal(await page.getByTestId('workspace').count(), 1);

  answer(true);
  await page.getByRole('button', { name: 'Revoke device' }).click();
  await toast(page, 'Device revoked');
  await page.getByTestId('sign-in-screen').waitFor();
  assert.deepEqual(prompts, [
    [
      'confirm',
      "Sign out and revoke this device's access from NoteLoom Cloud? You'll need to sign in again to sync.",
    ],
    [
      'confirm',
      "Sign out and revoke this device's access from NoteLoom Cloud? You'll need to sign in again to sync.",
    ],
  ]);
  assert.equal((await deviceOf(email)).revoked, true);
  assert.deepEqual(errors, []);
  await context.close();
});

test('deleting the vault data wants the phrase exactly and the right password, then wipes the cloud vault', async () => {
  const { page, context, errors, email, consoleText } = await signedInWorkspace();
  await openSettingsAt(page, 'Account');
  await page.getByRole('button', { name: 'Delete vault data' }).click();
  const dialog = page.getByTestId('destructive-action-dialog');
  await dialog.getByRole('group', { name: 'Verify with' }).waitFor({ timeout: WAIT_MS });
  await dialog.getByRole('button', { name: 'Password', exact: true }).click();
  const secret = dialog.getByLabel('Your password');
  const phrase = dialog.getByLabel('Type DELETE VAULT to confirm');
  const confirm = dialog.getByRole('button', { name: 'Permanently delete vault' });
  const alert = dialog.getByRole('alert');

  await secret.fill(PASSWORD);
  await phrase.fill('delete vault');
  assert.equal(await confirm.isDisabled(), true);
  await phrase.press('Enter');
  await alert.waitFor();
  assert.equal(await alert.textContent(), 'Type "DELETE VAULT" exactly to confirm.');
  await shootInBothThemes(page, 'account-delete-vault-dialog');

  await suite.cloud.clearRequests();
  await phrase.fill('DELETE VAULT');
  await secret.fill(WRONG_PASSWORD);
  await confirm.click();
  // The fake service words a wrong password its own way: shown as it came.
  await alert.filter({ hasText: 'REAUTH_FAILED' }).waitFor({ timeout: WAIT_MS });
  assert.equal(
    await alert.textContent(),
    'api error: 401 REAUTH_FAILED: The password or access key is incorrect.',
  );
  assert.equal(await secret.inputValue(), WRONG_PASSWORD);

  // A service that says "Invalid password" gets the one sentence for a refused credential.
  await suite.cloud.fault({
    method: 'POST',
    path: '/auth/reauth',
    status: 401,
    body: '{"error":"Invalid password","code":"INVALID_CREDENTIALS"}',
    times: 1,
  });
  await confirm.click();
  await alert
    .filter({ hasText: 'Account verification failed. Check your credential and try again.' })
    .waitFor({ timeout: WAIT_MS });
  assert.equal(
    (await suite.cloud.requests()).filter((r) => r.path === '/auth/vault/wipe').length,
    0,
    'nothing was wiped',
  );

  await secret.fill(PASSWORD);
  await confirm.click();
  await toast(page, 'Vault wiped — 1 page, 0 attachments');
  await dialog.waitFor({ state: 'detached' });
  assert.deepEqual((await suite.cloud.vault(email)).pages, {});
  // Still signed in, and both destructive buttons can be used again.
  assert.equal(await page.getByRole('button', { name: 'Delete vault data' }).isEnabled(), true);
  assert.equal(await page.getByRole('button', { name: 'Delete account' }).isEnabled(), true);
  assert.ok(existsSync(join(dataDir, 'auth.json')));
  assertSecretsLoggedNowhere(consoleText);
  assert.deepEqual(errors, []);
  await context.close();
});

test('deleting the account after re-authentication removes it and returns to the sign-in screen', async () => {
  const { page, context, errors, email, consoleText } = await signedInWorkspace();
  await openSettingsAt(page, 'Account');
  await page.getByRole('button', { name: 'Delete account' }).click();
  const dialog = page.getByTestId('destructive-action-dialog');
  await dialog.getByLabel('Your access key').waitFor({ timeout: WAIT_MS });
  await dialog.getByLabel('Your access key').fill(ACCESS_KEY);
  await dialog.getByLabel('Type DELETE to confirm').fill('DELETE');
  await dialog.getByRole('button', { name: 'Permanently delete account' }).click();
  await toast(page, 'Account deleted');
  await page.getByTestId('sign-in-screen').waitFor({ timeout: WAIT_MS });
  assert.equal(await deviceOf(email), undefined, 'the account’s devices are gone');
  assert.ok(!existsSync(join(dataDir, 'auth.json')));
  // The account no longer exists: signing in with it is refused.
  const refused = await fetch(`${suite.bridge.origin}/ipc/sync_connect`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${suite.bridge.token}` },
    body: JSON.stringify({ vaultPath: '', email, password: PASSWORD, deviceName: 'Desk' }),
  }).then((r) => r.json());
  assert.match(refused.error, /^authentication failed:/);
  assertSecretsLoggedNowhere(consoleText);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the Usage section shows the account’s figures as the service reports them', async () => {
  const bytes = Buffer.alloc(2_500_000, 7).toString('base64');
  const { page, context, errors } = await signedInWorkspace({
    files: [{ path: '_assets/files/scan.bin', content_base64: bytes, mime_type: 'application/octet-stream' }],
  });
  await openSettingsAt(page, 'Usage');
  const panel = page.getByTestId('usage-panel');
  await panel.locator('section').first().waitFor({ timeout: WAIT_MS });
  const blocks = await panel
    .locator('section')
    .evaluateAll((sections) =>
      sections.map((s) => [
        s.getAttribute('aria-label'),
        s.querySelector('.settings-usage-amount')?.textContent,
      ]),
    );
  assert.deepEqual(blocks, [
    ['Quibb', 'Unlimited'],
    ['Quibb’s Computer', 'Unlimited'],
    ['Document conversions', 'Unlimited'],
    ['Hosted PDFs', 'Unlimited'],
    ['Attachment storage', '2.5 MB of 1.073741824 GB used'],
  ]);
  const bar = panel.getByRole('progressbar', { name: 'Attachment storage' });
  assert.equal(await bar.getAttribute('aria-valuenow'), '0');
  assert.equal(await bar.getAttribute('aria-valuetext'), '2.5 MB of 1.073741824 GB used');
  await shootInBothThemes(page, 'account-usage');

  await panel.getByRole('button', { name: 'Refresh usage' }).click();
  await panel.locator('section').first().waitFor({ timeout: WAIT_MS });
  assert.equal(await panel.locator('section').count(), 5);
  assert.deepEqual(errors, []);
  await context.close();
});
