// Restoring documents from the cloud Trash over the development bridge, signed in against the
// fake cloud: a document trashed elsewhere comes back to its path with no local record before, a
// page trashed through the journal is listed among the Trash entries and comes back the same way,
// and each restore answers the service's receipt, again without a request under the same key.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { journalSuite, sha256 } from './journalSuite.mjs';

const EMAIL = 'trash@example.test';
const GONE = 'notes/gone.md';
const GONE_ID = '3a2b1c0d-4e5f-4a6b-8c7d-9e0f1a2b3c4d';
const GONE_TEXT = '# Gone\n\nTrashed on another Mac — 漢字\n';
const PAGE = 'notes/page.md';
const PAGE_ID = '4b3c2d1e-5f60-4b7c-9d8e-0f1a2b3c4d5e';
const PAGE_TEXT = '# Page\n\nTrashed here.\n';

const suite = journalSuite('journal-trash', {
  account: { email: EMAIL, password: 'trash-pass-3e9a', name: 'Trash Owner' },
  seed: (cloud) =>
    cloud.seedDocument({
      email: EMAIL,
      path: GONE,
      content: GONE_TEXT,
      id: GONE_ID,
      trashed_at: '2026-12-18T08:00:00Z',
    }),
  pages: [{ path: PAGE, content: PAGE_TEXT, documentId: PAGE_ID }],
});
const { vaultPath, invoke, result, pageText } = suite;

/** The documents requests the service received for `id`, as "METHOD path". */
async function requestsFor(id) {
  const sent = await suite.documentRequests(new RegExp(`^/${id}`));
  return sent.map((r) => `${r.method} ${r.path}`);
}

test('a document trashed elsewhere comes back to its path and answers its receipt', async () => {
  assert.deepEqual(await result('document_bundle_trash_entries', { expectedActor: suite.ownerId }), []);
  const before = await suite.cloud.documentState(GONE_ID);
  const args = {
    expectedActor: suite.ownerId,
    path: GONE,
    documentId: GONE_ID,
    baseRevision: before.revision.id,
    idempotencyKey: randomUUID(),
  };
  const receipt = await result('document_bundle_restore_trash', args);
  const after = await suite.cloud.documentState(GONE_ID);
  assert.equal(after.document.trashedAt, null);
  assert.deepEqual(receipt.document, after.document);
  assert.deepEqual(receipt.revision, after.revision);
  assert.equal(pageText(GONE), GONE_TEXT);
  assert.deepEqual(await requestsFor(GONE_ID), [`GET /${GONE_ID}`, `POST /${GONE_ID}/restore`]);

  // The same key answers the same receipt and sends nothing.
  assert.deepEqual(await result('document_bundle_restore_trash', args), receipt);
  assert.deepEqual(await requestsFor(GONE_ID), [`GET /${GONE_ID}`, `POST /${GONE_ID}/restore`]);
  assert.deepEqual(await result('document_bundle_trash_entries', { expectedActor: suite.ownerId }), []);
});

test('a page trashed through the journal is a Trash entry until it is restored from the cloud Trash', async () => {
  const opened = await result('document_bundle_open', {
    expectedActor: suite.ownerId,
    path: PAGE,
    expectedContent: PAGE_TEXT,
  });
  const trashed = await result('document_bundle_lifecycle', {
    expectedActor: suite.ownerId,
    path: PAGE,
    kind: 'trash',
    expectedVersion: opened.version,
    idempotencyKey: randomUUID(),
  });
  assert.equal(trashed.status, 'trashed');
  assert.ok(!existsSync(join(vaultPath, PAGE)));
  assert.deepEqual(await result('document_bundle_trash_entries', { expectedActor: suite.ownerId }), [
    trashed,
  ]);
  const foreign = await invoke('document_bundle_trash_entries', { expectedActor: 'someone-else' });
  assert.equal(foreign.error, 'authentication failed: The active account or linked vault changed.');

  const args = {
    expectedActor: suite.ownerId,
    path: PAGE,
    documentId: PAGE_ID,
    baseRevision: trashed.revision.id,
    idempotencyKey: randomUUID(),
  };
  const receipt = await result('document_bundle_restore_trash', args);
  const back = await suite.cloud.documentState(PAGE_ID);
  assert.equal(back.document.trashedAt, null);
  assert.deepEqual(receipt.document, back.document);
  assert.equal(pageText(PAGE), PAGE_TEXT);
  assert.deepEqual(await result('document_bundle_trash_entries', { expectedActor: suite.ownerId }), []);
  assert.deepEqual(await result('document_bundle_restore_trash', args), receipt);
  assert.deepEqual(await requestsFor(PAGE_ID), [
    `POST /${PAGE_ID}/trash`,
    `GET /${PAGE_ID}`,
    `POST /${PAGE_ID}/restore`,
  ]);
  assert.equal(sha256(pageText(PAGE)), back.revision.contentHash);
});
