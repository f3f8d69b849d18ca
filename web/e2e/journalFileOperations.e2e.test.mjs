// Copy and move of a rich page over the development bridge, signed in against the fake cloud: a
// copy makes a new document at a new page, a move takes the document and its page to another
// path, each answers the destination's record as the journal stores it, a repeated call answers
// the same record again without a request, and the service saw each operation exactly once.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { journalSuite, sha256 } from './journalSuite.mjs';

const SOURCE = 'notes/plan.md';
const COPY = 'copies/plan copy.md';
const MOVED = 'moved/plan.md';
const DOCUMENT_ID = '4c2d7e81-5a3b-4f6c-9d0e-1a2b3c4d5e6f';
const TEXT = '# Plan\n\nSteps — 漢字 🙂\n';

const suite = journalSuite('file-operations', {
  account: { email: 'files@example.test', password: 'files-pass-3e9a', name: 'Files Owner' },
  pages: [{ path: SOURCE, content: TEXT, documentId: DOCUMENT_ID }],
  folders: ['copies', 'moved'],
  prepare: async () => {
    const opened = await suite.enrol(SOURCE, TEXT);
    assert.equal(opened.status, 'clean');
    assert.equal(opened.version, 0);
  },
});
const { vaultPath, recoveryFolder: recovery, invoke, result, pageText } = suite;

/** The copy and move requests the service received, with their bodies. */
const operationRequests = () => suite.documentBodies(/\/(copy|move)$/);

const fileOperation = (kind, destination, expectedVersion, idempotencyKey) =>
  result('document_bundle_file_operation', {
    expectedActor: suite.ownerId,
    path: SOURCE,
    kind,
    destination,
    expectedVersion,
    idempotencyKey,
  });

test('a copy answers the new document at its page, once', async () => {
  const source = await suite.cloud.documentState(DOCUMENT_ID);
  const key = randomUUID();
  const copied = await fileOperation('copy', COPY, 0, key);
  const made = await suite.cloud.documentState(copied.documentId);
  assert.notEqual(copied.documentId, DOCUMENT_ID);
  assert.equal(copied.path, COPY);
  assert.equal(copied.status, 'clean');
  assert.equal(copied.version, 0);
  assert.equal(copied.actorId, suite.ownerId);
  assert.equal(copied.ownerId, suite.ownerId);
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
  const before = await suite.cloud.documentState(DOCUMENT_ID);
  const key = randomUUID();
  // The copy raised the source's version by one.
  const moved = await fileOperation('move', MOVED, 1, key);
  const after = await suite.cloud.documentState(DOCUMENT_ID);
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
  await suite.cloud.tamperDocumentAnswer({
    method: 'POST',
    path: '.*/copy',
    pointer: '/revision/number',
    value: 2,
  });
  const reply = await invoke('document_bundle_file_operation', {
    expectedActor: suite.ownerId,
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
