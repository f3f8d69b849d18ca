// Signing in with e-mail through the real UI against the fake cloud service: welcome → sign in →
// vault setup → workspace, and a refused sign-in that shows the service's text and keeps the
// secret in its field without writing it anywhere. Screenshots of the screens in both themes go
// to test-results/.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { cloudSuite } from './cloudSuite.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const shots = resolve(here, '../test-results/signin');
const suite = cloudSuite('signin', { prepare: seedAccount });
const { work } = suite;
mkdirSync(shots, { recursive: true });

const EMAIL = 'ada@example.test';
const PASSWORD = 'correct-horse-7f3a';
const WRONG_PASSWORD = 'tr0ub4dor-wrong-91c2';

/** The account to sign in to, with one page in its cloud vault. */
async function seedAccount() {
  await suite.cloud.addAccount({ email: EMAIL, password: PASSWORD, name: 'Ada' });
  await suite.cloud.addPage({
    email: EMAIL,
    path: 'notes/From the cloud.md',
    content: '# From the cloud\n\nSynced text.\n',
  });
}

/** Opens the UI in `theme`; `pickFolder` answers the native folder dialog (the bridge has none). */
async function openPage({ theme = 'dark', pickFolder = () => null } = {}) {
  const context = await suite.chromium.browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript((t) => window.localStorage.setItem('noteloom:app-theme', t), theme);
  const page = await context.newPage();
  const errors = [];
  const consoleText = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => consoleText.push(message.text()));
  await page.route(
    (url) => url.pathname === '/ipc/shell%3Adialog%7Copen' || url.pathname === '/ipc/shell:dialog|open',
    (route) => route.fulfill({ json: { ok: pickFolder() } }),
  );
  await page.goto(suite.bridge.address);
  return { page, context, errors, consoleText };
}

async function shoot(page, name) {
  await page.waitForTimeout(300); // entry animations
  await page.screenshot({ path: join(shots, `${name}.png`) });
}

test('welcome and sign-in screens in both themes', async () => {
  for (const theme of ['dark', 'light']) {
    const { page, context } = await openPage({ theme });
    await page.getByTestId('welcome-screen').waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-nl-theme')), theme);
    await shoot(page, `welcome-${theme}`);
    await page.getByRole('button', { name: /Sign in to NoteLoom/ }).click();
    await page.getByTestId('sign-in-screen').waitFor();
    await shoot(page, `sign-in-${theme}`);
    await context.close();
  }
});

test('a wrong password shows the service’s text, keeps the secret in its field and logs it nowhere', async () => {
  const { page, context, errors, consoleText } = await openPage();
  await page.getByRole('button', { name: /Sign in to NoteLoom/ }).click();
  await page.getByTestId('sign-in-screen').waitFor();
  await page.getByRole('button', { name: 'Legacy Sign In' }).click();
  await page.getByLabel('Account email').fill(`  ${EMAIL} `);
  await page.getByLabel('Password').fill(WRONG_PASSWORD);
  await page.getByRole('button', { name: 'Sign in', exact: true }).click();

  const alert = page.getByRole('alert');
  await alert.waitFor();
  assert.equal(await alert.textContent(), 'authentication failed: Invalid email or password.');
  assert.equal(await page.getByLabel('Password').inputValue(), WRONG_PASSWORD);
  assert.equal(await page.getByLabel('Account email').inputValue(), EMAIL); // an e-mail field drops the blanks itself
  assert.equal(await page.getByRole('button', { name: 'Sign in', exact: true }).isEnabled(), true);

  // The service got the trimmed address and the secret as typed, once.
  const attempts = (await suite.cloud.requests()).filter((r) => r.path === '/auth/device-tokens');
  assert.equal(attempts.length, 1);
  const sent = JSON.parse(attempts[0].body);
  assert.equal(sent.email, EMAIL);
  assert.equal(sent.password, WRONG_PASSWORD);
  assert.equal(sent.device_type, 'macos');

  for (const [where, text] of [
    ['the browser console', consoleText.join('\n')],
    ['the bridge output', suite.bridge.output()],
    ['the fake cloud output', suite.cloud.output()],
  ]) {
    assert.ok(!text.includes(WRONG_PASSWORD), `the password appears in ${where}`);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('a failing service shows its own text and the user can retry at once', async () => {
  await suite.cloud.fault({
    method: 'POST',
    path: '/auth/device-tokens',
    status: 503,
    body: '{"error":"Down for maintenance","code":"MAINTENANCE"}',
    times: 1,
  });
  const { page, context } = await openPage();
  await page.getByRole('button', { name: /Sign in to NoteLoom/ }).click();
  await page.getByTestId('sign-in-screen').waitFor();
  await page.getByLabel('NoteLoom Email').fill(EMAIL);
  await page.getByLabel('Access Key').fill('not-a-key');
  await page.getByRole('button', { name: 'Sign in', exact: true }).click();
  const alert = page.getByRole('alert');
  await alert.waitFor();
  assert.equal(await alert.textContent(), 'api error: 503 MAINTENANCE: Down for maintenance');
  // The fault was used up: the retry reaches the account store, which refuses the key.
  await page.getByRole('button', { name: 'Sign in', exact: true }).click();
  await page.getByText('authentication failed: Invalid email or password.').waitFor();
  await context.close();
});

test('signing in with e-mail leads through vault setup into the workspace with the cloud vault', async () => {
  const vaultDir = join(work, 'Cloud Vault');
  const picked = [];
  const { page, context, errors, consoleText } = await openPage({
    pickFolder: () => {
      picked.push(vaultDir);
      return vaultDir;
    },
  });
  await page.getByTestId('welcome-screen').waitFor();
  await page.getByRole('button', { name: /Sign in to NoteLoom/ }).click();
  await page.getByTestId('sign-in-screen').waitFor();
  await page.getByRole('button', { name: 'Legacy Sign In' }).click();
  await page.getByLabel('Account email').fill(EMAIL);
  await page.getByLabel('Password').fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign in', exact: true }).click();

  await page.getByTestId('vault-setup-screen').waitFor();
  assert.equal(await page.getByRole('heading', { level: 1 }).textContent(), 'Welcome, Ada');
  await page.getByRole('button', { name: /Set up a new folder/ }).click();
  await page.getByTestId('workspace').waitFor();
  assert.deepEqual(picked, [vaultDir]);
  assert.match(await page.getByTestId('titlebar').textContent(), /Cloud Vault/);
  // The setup's result is told once, at the top right.
  assert.match(
    await page.getByTestId('sync-result').textContent(),
    /^Downloaded 1 pageYour vault is now syncing with NoteLoom Cloud\.$/,
  );

  // The first download wrote the cloud's page and acknowledged the feed; the pass the workspace
  // runs as it opens may already have pushed this computer's new pages and acknowledged those too.
  assert.equal(
    readFileSync(join(vaultDir, 'notes/From the cloud.md'), 'utf8'),
    '# From the cloud\n\nSynced text.\n',
  );
  const [device] = await suite.cloud.devices();
  assert.equal(device.email, EMAIL);
  assert.ok(device.acked_seq >= 1, `the feed is acknowledged (${device.acked_seq})`);
  // The sign-in is stored for the next start; the password is not.
  const credentials = join(work, 'data', 'auth.json');
  assert.ok(existsSync(credentials), 'the credential file exists');
  assert.ok(!readFileSync(credentials, 'utf8').includes(PASSWORD), 'the password is not stored');

  await shoot(page, 'workspace-dark');
  await page.evaluate(() => document.documentElement.setAttribute('data-nl-theme', 'light'));
  await shoot(page, 'workspace-light');

  for (const text of [consoleText.join('\n'), suite.bridge.output(), suite.cloud.output()]) {
    assert.ok(!text.includes(PASSWORD), 'the password appears in a log');
  }
  assert.deepEqual(errors, []);
  await context.close();
});
