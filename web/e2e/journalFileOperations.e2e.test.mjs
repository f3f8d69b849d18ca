// Copy and move of a rich page over the development bridge, signed in against the fake cloud: a
// copy makes a new document at a new page, a move takes the document and its page to another
// path, each answers the destination's record as the journal stores it, a repeated call answers
// the same record again without a request, and the service saw each operation exactly once.
import assert from 'node:assert/strict';
import { createHash, randomUUID } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startFakeCloud } from './fakeCloud.mjs';
import { startBridge } from './harness.mjs';

const EMAIL = 'files@example.test';
const PASSWORD = 'files-pass-3e9a';
const SOURCE = 'notes/plan.md';
const COPY = 'copies/plan copy.md';
const MOVED = 'moved/plan.md';
const DOCUMENT_ID = '4c2d7e81-5a3b-4f6c-9d0e-1a2b3c4d5e6f';
const TEXT = '# Plan\n\nSteps — 漢字 🙂\n';

const work = mkdtempSync(join(tmpdir(), 'noteloom-file-operations-e2e-'));
const vaultPath = join(work, 'vault');
const recovery = join(vaultPath, '.noteloom', 'document-recovery');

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

/** The copy and move requests the service received, with their bodies. */
async function operationRequests() {
  const sent = await cloud.proxyRequests('documents');
  return sent.filter((r) => /\/(copy|move)$/.test(r.path)).map((r) => [r.path, JSON.parse(r.body)]);
}

const fileOperation = (kind, destination, expectedVersion, idempotencyKey) =>
  result('document_bundle_file_operation', {
    expectedActor: ownerId,
    path: SOURCE,
    kind,
    destination,
    expectedVersion,
    idempotencyKey,
  });

before(async () => {
  cloud = await startFakeCloud();
  ownerId = await cloud.addAccount({ email: EMAIL, password: PASSWORD, name: 'Files Owner' });
  for (const folder of ['notes', 'copies', 'moved']) mkdirSync(join(vaultPath, folder), { recursive: true });
  writeFileSync(join(vaultPath, SOURCE), TEXT);
  await cloud.addPage({ email: EMAIL, path: SOURCE, content: TEXT, document_id: DOCUMENT_ID });
  // The live channel never answers, so no sync pass runs between the steps below.
  await cloud.scriptLive([{ answer: 'no-answer' }]);
  bridge = await startBridge({ env: cloud.bridgeEnv });
  await result('sync_connect', { email: EMAIL, password: PASSWORD, deviceName: 'Desk' });
  const opened = await result('document_bundle_open', {
    expectedActor: ownerId,
    path: SOURCE,
    expectedContent: TEXT,
  });
  assert.equal(opened.status, 'clean');
  assert.equal(opened.version, 0);
});

after(async () => {
  await bridge?.stop();
  await cloud?.stop();
  rmSync(work, { recursive: true, force: true });
});

test('a copy answers the new document at its page, once', async () => {
  const source = await cloud.documentState(DOCUMENT_ID);
  const key = randomUUID();
  const copied = await fileOperation('copy', COPY, 0, key);
  const made = await cloud.documentState(copied.documentId);
  assert.notEqual(copied.documentId, DOCUMENT_ID);
  assert.equal(copied.path, COPY);
  assert.equal(copied.status, 'clean');
  assert.equal(copied.version, 0);
  assert.equal(copied.actorId, ownerId);
  assert.equal(copied.ownerId, ownerId);
  assert.deepEqual(copied.revision, made.revision);
  assert.equal(copied.revision.number, 1);
  assert.equal(copied.revision.path, COPY);
  assert.deepEqual(copied.acknowledgedRevisionIds, [made.revision.id]);
  assert.equal(copied.diskHash, sha256(TEXT));
  assert.equal(copied.lifecycle, null);
  assert.equal(pageText(COPY), TEXT);
  assert.equal(pageText(SOURCE), TEXT);
  assert.equal(made.document.path, COPY);
  assert.ok(existsSync(join(recovery, `${DOCUMENT_ID}-${key}.json`)));

  // The same call again answers the same record from the journal.
  assert.deepEqual(await fileOperation('copy', COPY, 0, key), copied);
  assert.deepEqual(await operationRequests(), [
    [`/${DOCUMENT_ID}/copy`, { baseRevision: source.revision.id, idempotencyKey: key, path: COPY }],
  ]);
});

test('a move answers the same document at its new page and leaves nothing at the old one', async () => {
  const before = await cloud.documentState(DOCUMENT_ID);
  const key = randomUUID();
  // The copy raised the source's version by one.
  const moved = await fileOperation('move', MOVED, 1, key);
  const after = await cloud.documentState(DOCUMENT_ID);
  assert.equal(moved.documentId, DOCUMENT_ID);
  assert.equal(moved.path, MOVED);
  assert.equal(moved.status, 'clean');
  assert.equal(moved.version, 2);
  assert.deepEqual(moved.revision, after.revision);
  assert.deepEqual(moved.acknowledgedRevisionIds, [after.revision.id]);
  assert.equal(after.document.path, MOVED);
  assert.equal(pageText(MOVED), TEXT);
  assert.ok(!existsSync(join(vaultPath, SOURCE)));
  assert.equal(readFileSync(join(recovery, `${DOCUMENT_ID}-${key}.md`), 'utf8'), TEXT);

  // The old path stays guarded: a plain page write there is refused.
  const write = await invoke('write_page', { pagePath: SOURCE, content: '# Plain\n' });
  assert.match(write.error ?? '', /protected rich-document bundle/);
  assert.ok(!existsSync(join(vaultPath, SOURCE)));

  assert.deepEqual(await fileOperation('move', MOVED, 1, key), moved);
  const sent = await operationRequests();
  assert.equal(sent.length, 2);
  assert.deepEqual(sent[1], [
    `/${DOCUMENT_ID}/move`,
    { baseRevision: before.revision.id, idempotencyKey: key, path: MOVED },
  ]);
});

test('a copy whose receipt lies is refused and writes nothing at its destination', async () => {
  await cloud.tamperDocumentAnswer({
    method: 'POST',
    path: '.*/copy',
    pointer: '/revision/number',
    value: 2,
  });
  const reply = await invoke('document_bundle_file_operation', {
    expectedActor: ownerId,
    path: COPY,
    kind: 'copy',
    destination: 'copies/second.md',
    expectedVersion: 0,
    idempotencyKey: randomUUID(),
  });
  assert.equal(
    reply.error,
    'other: The copy/move receipt does not match the exact source, formatting and approved assets. ' +
      'Both paths remain protected for recovery.',
  );
  assert.ok(!existsSync(join(vaultPath, 'copies/second.md')));
  assert.equal(pageText(COPY), TEXT);
  assert.equal((await operationRequests()).length, 3);
});
