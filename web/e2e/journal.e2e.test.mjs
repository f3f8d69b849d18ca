// The rich-document journal over the development bridge, signed in against the fake cloud: a
// restored page enrols through the probe, another through open, a save is staged onto its file,
// and a Trash held at the service finishes once released and is undone by a restore; after each
// step the page's file and the service's document agree.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { journalSuite, sha256 } from './journalSuite.mjs';

const EMAIL = 'journal@example.test';
const PASSWORD = 'journal-pass-7c2d';
const RESTORED = 'Restored plan.md';
const NOTES = 'notes/b.md';
const RESTORED_ID = '1f0d5a52-8c3e-4b7a-9d61-0a2b3c4d5e6f';
const NOTES_ID = '2e1c6b63-9d4f-4c8b-8e72-1b3c4d5e6f70';
const RESTORED_TEXT = '# Plan\n\nFirst steps.\n';
const NOTES_TEXT = '# B\n\nNotes — 漢字 🙂\n';

// Both pages are on this Mac and in the cloud with the same text, each linked to its document; no
// sync pass runs, so none enrols the one whose cloud page has a document before the probes below.
const suite = journalSuite('journal', {
  account: { email: EMAIL, password: PASSWORD, name: 'Journal Owner' },
  pages: [
    { path: RESTORED, content: RESTORED_TEXT, documentId: RESTORED_ID },
    { path: NOTES, content: NOTES_TEXT, documentId: NOTES_ID },
  ],
});
const { vaultPath, invoke, result: record, pageText } = suite;

test('probe, open and stage enrol pages and stage a save onto the page file', async () => {
  assert.equal(await record('document_bundle_probe', { path: NOTES }), false);
  assert.equal(await record('document_bundle_probe', { path: RESTORED }), true);
  assert.equal(await record('document_bundle_probe', { path: RESTORED }), true);

  const opened = await record('document_bundle_open', {
    expectedActor: suite.ownerId,
    path: NOTES,
    expectedContent: NOTES_TEXT,
  });
  const document = await suite.cloud.documentState(NOTES_ID);
  assert.equal(opened.status, 'clean');
  assert.equal(opened.version, 0);
  assert.equal(opened.documentId, NOTES_ID);
  assert.equal(opened.ownerId, suite.ownerId);
  assert.deepEqual(opened.revision, document.revision);
  assert.equal(opened.diskHash, document.revision.contentHash);
  assert.equal(sha256(pageText(NOTES)), document.revision.contentHash);

  const draft = '# B\n\nNotes — staged 🙂\n';
  const key = randomUUID().toUpperCase();
  const staged = await record('document_bundle_stage', {
    expectedActor: suite.ownerId,
    path: NOTES,
    content: draft,
    metadata: { title: 'B' },
    idempotencyKey: key,
  });
  assert.equal(staged.status, 'pending');
  assert.equal(staged.version, 1);
  assert.deepEqual(staged.pending, {
    version: 1,
    content: draft,
    metadata: { title: 'B' },
    idempotencyKey: key,
  });
  assert.equal(staged.diskHash, sha256(draft));
  assert.equal(pageText(NOTES), draft);
  // Staging stays local: the service still holds the enrolled revision.
  assert.deepEqual((await suite.cloud.documentState(NOTES_ID)).revisions.length, 1);
});

test('a Trash held at the service finishes when released, and a restore brings the page back', async () => {
  const trashKey = randomUUID();
  const hold = await suite.cloud.holdDocumentRequest({
    method: 'POST',
    path: `/documents/${RESTORED_ID}/trash`,
  });
  const trashing = invoke('document_bundle_lifecycle', {
    expectedActor: suite.ownerId,
    path: RESTORED,
    kind: 'trash',
    expectedVersion: 0,
    idempotencyKey: trashKey,
  });
  await suite.cloud.waitDocumentRequest(hold);
  // Begun, not finished: the snapshot is written, the page and the cloud document are untouched.
  const recovery = suite.recoveryFolder;
  const archiveKey = `${RESTORED_ID}-${trashKey}`;
  assert.ok(existsSync(join(recovery, `${archiveKey}.json`)));
  assert.equal(pageText(RESTORED), RESTORED_TEXT);
  assert.equal((await suite.cloud.documentState(RESTORED_ID)).document.trashedAt, null);

  await suite.cloud.releaseDocumentRequest(hold);
  const trashReply = await trashing;
  assert.equal(trashReply.error, undefined, trashReply.error);
  const trashed = trashReply.ok;
  const inCloud = await suite.cloud.documentState(RESTORED_ID);
  assert.equal(trashed.status, 'trashed');
  assert.equal(trashed.version, 1);
  assert.equal(trashed.lifecycle, null);
  assert.equal(typeof inCloud.document.trashedAt, 'string');
  assert.deepEqual(trashed.completedLifecycle.receipt.document, inCloud.document);
  assert.deepEqual(trashed.revision, inCloud.revision);
  assert.ok(!existsSync(join(vaultPath, RESTORED)));
  assert.equal(readFileSync(join(recovery, `${archiveKey}.md`), 'utf8'), RESTORED_TEXT);

  const restored = await record('document_bundle_lifecycle', {
    expectedActor: suite.ownerId,
    path: RESTORED,
    kind: 'restore',
    expectedVersion: 1,
    idempotencyKey: randomUUID(),
  });
  const back = await suite.cloud.documentState(RESTORED_ID);
  assert.equal(restored.status, 'clean');
  assert.equal(restored.version, 2);
  assert.equal(back.document.trashedAt, null);
  assert.deepEqual(restored.revision, back.revision);
  assert.equal(pageText(RESTORED), back.revision.content);
  assert.equal(restored.diskHash, sha256(back.revision.content));

  // The service saw each operation once, with the bodies the journal recorded.
  assert.deepEqual(await suite.documentBodies(/\/(trash|restore)$/), [
    [`/${RESTORED_ID}/trash`, trashed.completedLifecycle.request],
    [`/${RESTORED_ID}/restore`, restored.completedLifecycle.request],
  ]);
});
