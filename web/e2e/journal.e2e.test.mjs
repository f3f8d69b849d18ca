// The rich-document journal over the development bridge, signed in against the fake cloud: a
// restored page enrols through the probe, another through open, a save is staged onto its file,
// and a Trash held at the service finishes once released and is undone by a restore; after each
// step the page's file and the service's document agree.
import assert from 'node:assert/strict';
import { createHash, randomUUID } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startFakeCloud } from './fakeCloud.mjs';
import { startBridge } from './harness.mjs';

const EMAIL = 'journal@example.test';
const PASSWORD = 'journal-pass-7c2d';
const RESTORED = 'Restored plan.md';
const NOTES = 'notes/b.md';
const RESTORED_ID = '1f0d5a52-8c3e-4b7a-9d61-0a2b3c4d5e6f';
const NOTES_ID = '2e1c6b63-9d4f-4c8b-8e72-1b3c4d5e6f70';
const RESTORED_TEXT = '# Plan\n\nFirst steps.\n';
const NOTES_TEXT = '# B\n\nNotes — 漢字 🙂\n';

const work = mkdtempSync(join(tmpdir(), 'noteloom-journal-e2e-'));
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
    body: JSON.stringify(args),
  });
  assert.equal(response.status, 200);
  return response.json();
}

/** The command's record; fails the test with the command's error text. */
async function record(name, args) {
  const reply = await invoke(name, { vaultPath, ...args });
  assert.equal(reply.error, undefined, reply.error);
  return reply.ok;
}

before(async () => {
  cloud = await startFakeCloud();
  ownerId = await cloud.addAccount({ email: EMAIL, password: PASSWORD, name: 'Journal Owner' });
  // Both pages are on this Mac and in the cloud with the same text, each linked to its document.
  mkdirSync(join(vaultPath, 'notes'), { recursive: true });
  for (const [path, content, id] of [
    [RESTORED, RESTORED_TEXT, RESTORED_ID],
    [NOTES, NOTES_TEXT, NOTES_ID],
  ]) {
    writeFileSync(join(vaultPath, path), content);
    await cloud.addPage({ email: EMAIL, path, content, document_id: id });
  }
  // The live channel never answers, so no sync pass starts: a pass would pull both pages and enrol
  // the one whose cloud page has a document before the probes below ask about it.
  await cloud.scriptLive([{ answer: 'no-answer' }]);
  bridge = await startBridge({ env: cloud.bridgeEnv });
  const connected = await invoke('sync_connect', {
    vaultPath,
    email: EMAIL,
    password: PASSWORD,
    deviceName: 'Desk',
  });
  assert.equal(connected.error, undefined, connected.error);
});

after(async () => {
  await bridge?.stop();
  await cloud?.stop();
  rmSync(work, { recursive: true, force: true });
});

test('probe, open and stage enrol pages and stage a save onto the page file', async () => {
  assert.equal(await record('document_bundle_probe', { path: NOTES }), false);
  assert.equal(await record('document_bundle_probe', { path: RESTORED }), true);
  assert.equal(await record('document_bundle_probe', { path: RESTORED }), true);

  const opened = await record('document_bundle_open', {
    expectedActor: ownerId,
    path: NOTES,
    expectedContent: NOTES_TEXT,
  });
  const document = await cloud.documentState(NOTES_ID);
  assert.equal(opened.status, 'clean');
  assert.equal(opened.version, 0);
  assert.equal(opened.documentId, NOTES_ID);
  assert.equal(opened.ownerId, ownerId);
  assert.deepEqual(opened.revision, document.revision);
  assert.equal(opened.diskHash, document.revision.contentHash);
  assert.equal(sha256(pageText(NOTES)), document.revision.contentHash);

  const draft = '# B\n\nNotes — staged 🙂\n';
  const key = randomUUID().toUpperCase();
  const staged = await record('document_bundle_stage', {
    expectedActor: ownerId,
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
  assert.deepEqual((await cloud.documentState(NOTES_ID)).revisions.length, 1);
});

test('a Trash held at the service finishes when released, and a restore brings the page back', async () => {
  const trashKey = randomUUID();
  const hold = await cloud.holdDocumentRequest({ method: 'POST', path: `/documents/${RESTORED_ID}/trash` });
  const trashing = invoke('document_bundle_lifecycle', {
    vaultPath,
    expectedActor: ownerId,
    path: RESTORED,
    kind: 'trash',
    expectedVersion: 0,
    idempotencyKey: trashKey,
  });
  await cloud.waitDocumentRequest(hold);
  // Begun, not finished: the snapshot is written, the page and the cloud document are untouched.
  const recovery = join(vaultPath, '.noteloom', 'document-recovery');
  const archiveKey = `${RESTORED_ID}-${trashKey}`;
  assert.ok(existsSync(join(recovery, `${archiveKey}.json`)));
  assert.equal(pageText(RESTORED), RESTORED_TEXT);
  assert.equal((await cloud.documentState(RESTORED_ID)).document.trashedAt, null);

  await cloud.releaseDocumentRequest(hold);
  const trashReply = await trashing;
  assert.equal(trashReply.error, undefined, trashReply.error);
  const trashed = trashReply.ok;
  const inCloud = await cloud.documentState(RESTORED_ID);
  assert.equal(trashed.status, 'trashed');
  assert.equal(trashed.version, 1);
  assert.equal(trashed.lifecycle, null);
  assert.equal(typeof inCloud.document.trashedAt, 'string');
  assert.deepEqual(trashed.completedLifecycle.receipt.document, inCloud.document);
  assert.deepEqual(trashed.revision, inCloud.revision);
  assert.ok(!existsSync(join(vaultPath, RESTORED)));
  assert.equal(readFileSync(join(recovery, `${archiveKey}.md`), 'utf8'), RESTORED_TEXT);

  const restored = await record('document_bundle_lifecycle', {
    expectedActor: ownerId,
    path: RESTORED,
    kind: 'restore',
    expectedVersion: 1,
    idempotencyKey: randomUUID(),
  });
  const back = await cloud.documentState(RESTORED_ID);
  assert.equal(restored.status, 'clean');
  assert.equal(restored.version, 2);
  assert.equal(back.document.trashedAt, null);
  assert.deepEqual(restored.revision, back.revision);
  assert.equal(pageText(RESTORED), back.revision.content);
  assert.equal(restored.diskHash, sha256(back.revision.content));

  // The service saw each operation once, with the bodies the journal recorded.
  const sent = (await cloud.proxyRequests('documents')).filter((r) => /\/(trash|restore)$/.test(r.path));
  assert.deepEqual(
    sent.map((r) => [r.path, JSON.parse(r.body)]),
    [
      [`/${RESTORED_ID}/trash`, trashed.completedLifecycle.request],
      [`/${RESTORED_ID}/restore`, restored.completedLifecycle.request],
    ],
  );
});
