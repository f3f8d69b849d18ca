// Restoring documents from the cloud Trash over the development bridge, signed in against the
// fake cloud: a document trashed elsewhere comes back to its path with no local record before, a
// page trashed through the journal is listed among the Trash entries and comes back the same way,
// and each restore answers the service's receipt, again without a request under the same key.
import assert from 'node:assert/strict';
import { createHash, randomUUID } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startFakeCloud } from './fakeCloud.mjs';
import { startBridge } from './harness.mjs';

const EMAIL = 'trash@example.test';
const PASSWORD = 'trash-pass-3e9a';
const GONE = 'notes/gone.md';
const GONE_ID = '3a2b1c0d-4e5f-4a6b-8c7d-9e0f1a2b3c4d';
const GONE_TEXT = '# Gone\n\nTrashed on another Mac — 漢字\n';
const PAGE = 'notes/page.md';
const PAGE_ID = '4b3c2d1e-5f60-4b7c-9d8e-0f1a2b3c4d5e';
const PAGE_TEXT = '# Page\n\nTrashed here.\n';

const work = mkdtempSync(join(tmpdir(), 'noteloom-journal-trash-e2e-'));
const vaultPath = join(work, 'vault');

let cloud;
let bridge;
let ownerId;

const sha256 = (text) => createHash('sha256').update(text).digest('hex');
const pageText = (path) => readFileSync(join(vaultPath, path), 'utf8');

async function invoke(name, args) {
  const response = await fetch(`${bridge.origin}/ipc/${name}`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${bridge.token}` },
    body: JSON.stringify({ vaultPath, ...args }),
  });
  assert.equal(response.status, 200);
  return response.json();
}

/** The command's result; fails the test with the command's error text. */
async function result(name, args) {
  const reply = await invoke(name, args);
  assert.equal(reply.error, undefined, reply.error);
  return reply.ok;
}

/** The documents requests the service received for `id`, as "METHOD path". */
async function requestsFor(id) {
  const sent = await cloud.proxyRequests('documents');
  return sent.filter((r) => r.path.startsWith(`/${id}`)).map((r) => `${r.method} ${r.path}`);
}

before(async () => {
  cloud = await startFakeCloud();
  ownerId = await cloud.addAccount({ email: EMAIL, password: PASSWORD, name: 'Trash Owner' });
  mkdirSync(join(vaultPath, 'notes'), { recursive: true });
  await cloud.seedDocument({
    email: EMAIL,
    path: GONE,
    content: GONE_TEXT,
    id: GONE_ID,
    trashed_at: '2026-12-18T08:00:00Z',
  });
  writeFileSync(join(vaultPath, PAGE), PAGE_TEXT);
  await cloud.addPage({ email: EMAIL, path: PAGE, content: PAGE_TEXT, document_id: PAGE_ID });
  // No sync pass starts: the live channel never answers.
  await cloud.scriptLive([{ answer: 'no-answer' }]);
  bridge = await startBridge({ env: cloud.bridgeEnv });
  const connected = await invoke('sync_connect', { email: EMAIL, password: PASSWORD, deviceName: 'Desk' });
  assert.equal(connected.error, undefined, connected.error);
});

after(async () => {
  await bridge?.stop();
  await cloud?.stop();
  rmSync(work, { recursive: true, force: true });
});

test('a document trashed elsewhere comes back to its path and answers its receipt', async () => {
  assert.deepEqual(await result('document_bundle_trash_entries', { expectedActor: ownerId }), []);
  const before = await cloud.documentState(GONE_ID);
  const args = {
    expectedActor: ownerId,
    path: GONE,
    documentId: GONE_ID,
    baseRevision: before.revision.id,
    idempotencyKey: randomUUID(),
  };
  const receipt = await result('document_bundle_restore_trash', args);
  const after = await cloud.documentState(GONE_ID);
  assert.equal(after.document.trashedAt, null);
  assert.deepEqual(receipt.document, after.document);
  assert.deepEqual(receipt.revision, after.revision);
  assert.equal(pageText(GONE), GONE_TEXT);
  assert.deepEqual(await requestsFor(GONE_ID), [`GET /${GONE_ID}`, `POST /${GONE_ID}/restore`]);

  // The same key answers the same receipt and sends nothing.
  assert.deepEqual(await result('document_bundle_restore_trash', args), receipt);
  assert.deepEqual(await requestsFor(GONE_ID), [`GET /${GONE_ID}`, `POST /${GONE_ID}/restore`]);
  assert.deepEqual(await result('document_bundle_trash_entries', { expectedActor: ownerId }), []);
});

test('a page trashed through the journal is a Trash entry until it is restored from the cloud Trash', async () => {
  const opened = await result('document_bundle_open', {
    expectedActor: ownerId,
    path: PAGE,
    expectedContent: PAGE_TEXT,
  });
  const trashed = await result('document_bundle_lifecycle', {
    expectedActor: ownerId,
    path: PAGE,
    kind: 'trash',
    expectedVersion: opened.version,
    idempotencyKey: randomUUID(),
  });
  assert.equal(trashed.status, 'trashed');
  assert.ok(!existsSync(join(vaultPath, PAGE)));
  assert.deepEqual(await result('document_bundle_trash_entries', { expectedActor: ownerId }), [trashed]);
  const foreign = await invoke('document_bundle_trash_entries', { expectedActor: 'someone-else' });
  assert.equal(foreign.error, 'authentication failed: The active account or linked vault changed.');

  const args = {
    expectedActor: ownerId,
    path: PAGE,
    documentId: PAGE_ID,
    baseRevision: trashed.revision.id,
    idempotencyKey: randomUUID(),
  };
  const receipt = await result('document_bundle_restore_trash', args);
  const back = await cloud.documentState(PAGE_ID);
  assert.equal(back.document.trashedAt, null);
  assert.deepEqual(receipt.document, back.document);
  assert.equal(pageText(PAGE), PAGE_TEXT);
  assert.deepEqual(await result('document_bundle_trash_entries', { expectedActor: ownerId }), []);
  assert.deepEqual(await result('document_bundle_restore_trash', args), receipt);
  assert.deepEqual(await requestsFor(PAGE_ID), [
    `POST /${PAGE_ID}/trash`,
    `GET /${PAGE_ID}`,
    `POST /${PAGE_ID}/restore`,
  ]);
  assert.equal(sha256(pageText(PAGE)), back.revision.contentHash);
});
