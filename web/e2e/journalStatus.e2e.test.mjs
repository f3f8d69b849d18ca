// Status, flush, adoption and recovery of a rich page over the development bridge, signed in
// against the fake cloud: each command answers the record the journal then holds, a flush pushes
// the staged save with one request of each kind, adoption and recovery bring the cloud's text onto
// the page, and recovery keeps the local text in one recovery file.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { journalSuite, sha256 } from './journalSuite.mjs';

const EMAIL = 'journal-status@example.test';
const PASSWORD = 'journal-status-pass-5e1a';
const PAGE = 'notes/status.md';
const DOCUMENT_ID = '3a4b5c6d-7e8f-4a0b-9c1d-2e3f4a5b6c7d';
const TEXT = '# Status\n\nEnrolled — 漢字\n';

// No live frames: only the flush below runs a sync pass.
const suite = journalSuite('journal-status', {
  account: { email: EMAIL, password: PASSWORD, name: 'Status Owner' },
  pages: [{ path: PAGE, content: TEXT, documentId: DOCUMENT_ID }],
  prepare: async () => assert.equal((await suite.enrol(PAGE, TEXT)).status, 'clean'),
});
const { recoveryFolder, recoveryFiles, invoke, result } = suite;
const pageText = () => suite.pageText(PAGE);

const status = () => result('document_bundle_status', { expectedActor: suite.ownerId, path: PAGE });

async function stage(content) {
  const staged = await result('document_bundle_stage', {
    expectedActor: suite.ownerId,
    path: PAGE,
    content,
    metadata: { title: 'Status' },
    idempotencyKey: randomUUID(),
  });
  assert.equal(staged.status, 'pending');
  return staged;
}

test('status answers the stored record, null for a page without one, and refuses another account', async () => {
  const record = await status();
  assert.equal(record.status, 'clean');
  assert.equal(record.version, 0);
  assert.equal(record.documentId, DOCUMENT_ID);
  assert.equal(record.diskHash, sha256(TEXT));
  assert.equal(
    await result('document_bundle_status', { expectedActor: suite.ownerId, path: 'notes/none.md' }),
    null,
  );
  const other = await invoke('document_bundle_status', { expectedActor: 'someone-else', path: PAGE });
  assert.equal(other.error, 'authentication failed: The active account or linked vault changed.');
});

test('a flush pushes the staged save with one request of each kind and answers the record as stored', async () => {
  const draft = '# Status\n\nFlushed — 漢字 🙂\n';
  const staged = await stage(draft);
  await suite.cloud.clearRequests();
  const flushed = await result('document_bundle_flush', { expectedActor: suite.ownerId, path: PAGE });
  assert.deepEqual(flushed, await status());
  assert.equal(flushed.status, 'clean');
  assert.equal(flushed.pending, null);
  assert.equal(flushed.version, staged.version);
  const document = await suite.cloud.documentState(DOCUMENT_ID);
  assert.deepEqual(flushed.revision, document.revision);
  assert.equal(document.revision.content, draft);
  assert.ok(flushed.acknowledgedRevisionIds.includes(document.revision.id));

  const requests = await suite.cloud.requests();
  const seen = requests.map(({ method, target, body }) => `${method} ${target} ${body}`);
  assert.equal(new Set(seen).size, seen.length, `a request was sent twice: ${seen.join('\n')}`);
  const saves = requests.filter((r) => r.method === 'PUT' && r.path === `/documents/${DOCUMENT_ID}`);
  assert.equal(saves.length, 1);
  assert.equal(JSON.parse(saves[0].body).idempotencyKey, staged.pending.idempotencyKey);
});

test('adoption loads a newer cloud revision onto the page one version later', async () => {
  const before = await status();
  const cloudText = '# Status\n\nSaved elsewhere.\n';
  const saved = await suite.cloud.saveDocument({ id: DOCUMENT_ID, content: cloudText });
  const adopted = await result('document_bundle_adopt', {
    expectedActor: suite.ownerId,
    path: PAGE,
    documentId: DOCUMENT_ID,
    expectedHash: sha256(pageText()),
  });
  assert.deepEqual(adopted, await status());
  assert.equal(adopted.status, 'clean');
  assert.equal(adopted.version, before.version + 1);
  assert.deepEqual(adopted.revision, saved.revision);
  assert.deepEqual(adopted.acknowledgedRevisionIds, []);
  assert.equal(adopted.diskHash, sha256(cloudText));
  assert.equal(pageText(), cloudText);

  const stale = await invoke('document_bundle_adopt', {
    expectedActor: suite.ownerId,
    path: PAGE,
    documentId: DOCUMENT_ID,
    expectedHash: sha256(TEXT),
  });
  assert.equal(stale.error, 'other: A newer local draft was kept; review before loading the saved revision.');
});

test('recovery keeps the local draft in one recovery file and returns the page to the cloud text', async () => {
  const draft = '# Status\n\nA local draft to give up.\n';
  await stage(draft);
  const cloudText = '# Status\n\nThe cloud moved on.\n';
  const saved = await suite.cloud.saveDocument({ id: DOCUMENT_ID, content: cloudText });
  const before = await status();
  const filesBefore = recoveryFiles();

  const recovered = await result('document_bundle_recover', {
    expectedActor: suite.ownerId,
    path: PAGE,
    expectedVersion: before.version,
    expectedDiskHash: sha256(pageText()),
  });
  assert.deepEqual(recovered, await status());
  assert.equal(recovered.status, 'clean');
  assert.equal(recovered.version, before.version + 1);
  assert.equal(recovered.pending, null);
  assert.deepEqual(recovered.revision, saved.revision);
  assert.deepEqual(recovered.acknowledgedRevisionIds, before.acknowledgedRevisionIds);
  assert.equal(pageText(), cloudText);

  const added = recoveryFiles().filter((name) => !filesBefore.includes(name));
  assert.equal(added.length, 1);
  assert.match(added[0], new RegExp(`^${DOCUMENT_ID}-\\d+\\.json$`));
  const kept = JSON.parse(readFileSync(join(recoveryFolder, added[0]), 'utf8'));
  assert.deepEqual(kept, { bundle: before, localMarkdown: draft });

  const again = await invoke('document_bundle_recover', {
    expectedActor: suite.ownerId,
    path: PAGE,
    expectedVersion: before.version,
    expectedDiskHash: sha256(draft),
  });
  assert.equal(again.error, 'other: The local recovery source changed. Review both versions again.');
  assert.equal(recoveryFiles().length, filesBefore.length + 1);
});
