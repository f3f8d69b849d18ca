// The real UI on the real back end over the development bridge.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { launchBrowser, startBridge } from './harness.mjs';

let bridge;
let chromium;

before(async () => {
  bridge = await startBridge();
  chromium = await launchBrowser();
});

after(async () => {
  await chromium?.close();
  await bridge?.stop();
});

test('the UI loads, answers a round trip and receives a back-end event', async () => {
  const page = await chromium.browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  // The bridge has no native dialog; this one refuses, so the menu's Open Vault ends in a toast.
  await page.route(
    (url) => decodeURIComponent(url.pathname) === '/ipc/shell:dialog|open',
    (route) => route.fulfill({ json: { error: 'No folder dialog in this test.' } }),
  );
  await page.goto(bridge.address);
  // The boot ends on one of its screens whatever the back end knows of this computer yet.
  await page
    .locator('[data-testid="welcome-screen"], [data-testid="boot-error"], [data-testid="sign-in-screen"]')
    .first()
    .waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('nl-native')), true);

  // The page's own origin now carries the token in a cookie: commands work without repeating it.
  const reply = await page.evaluate(async () => {
    const response = await fetch('/ipc/test_emit_event', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ event: 'menu-action', payload: 'open_vault' }),
    });
    return response.json();
  });
  assert.deepEqual(reply, { ok: null });
  const toast = page.locator('.toast-error');
  await toast.waitFor();
  assert.equal(await toast.textContent(), 'No folder dialog in this test.');
  assert.deepEqual(errors, []);
  await page.close();
});

test('an unknown command answers the not-found text through the dispatcher', async () => {
  const response = await fetch(`${bridge.origin}/ipc/Sync_now`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${bridge.token}` },
    body: '{}',
  });
  assert.equal(response.status, 200);
  assert.deepEqual(await response.json(), { error: 'Command Sync_now not found' });
});

test('requests without the token are refused', async () => {
  const page = await fetch(`${bridge.origin}/`);
  assert.equal(page.status, 401);
  const command = await fetch(`${bridge.origin}/ipc/quit_after_drafts`, { method: 'POST', body: '{}' });
  assert.equal(command.status, 401);
  const wrong = await fetch(`${bridge.origin}/ipc/quit_after_drafts`, {
    method: 'POST',
    headers: { Authorization: 'Bearer not-the-token' },
    body: '{}',
  });
  assert.equal(wrong.status, 401);
  assert.equal(bridge.child.exitCode, null, 'the refused quit must not end the back end');
});

test('commands from another origin are refused even with the cookie', async () => {
  const response = await fetch(`${bridge.origin}/ipc/quit_after_drafts`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${bridge.token}`, Origin: 'http://evil.example' },
    body: '{}',
  });
  assert.equal(response.status, 403);
  assert.equal(bridge.child.exitCode, null);
});

test('quit_after_drafts ends the back end with status 0', async () => {
  // The reply is null, but the process may end before it is written: both are fine.
  const reply = await fetch(`${bridge.origin}/ipc/quit_after_drafts`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${bridge.token}` },
    body: '{}',
  })
    .then((response) => response.json())
    .catch(() => ({ ok: null }));
  assert.deepEqual(reply, { ok: null });
  const code = await new Promise((resolve) => {
    if (bridge.child.exitCode !== null) resolve(bridge.child.exitCode);
    else bridge.child.once('exit', resolve);
  });
  assert.equal(code, 0);
});
