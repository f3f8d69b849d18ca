// The page file menu's document screens in the real UI on the real back end, signed in against the
// fake cloud: Print stops when the pass before it reports a conflict; a version restored from
// History becomes the open page's text; Share grants and removes another account's access; Review
// adds a comment; a rich page moved to Trash goes through the journal alone and comes back from
// the local recovery; and a cloud-Trash restore onto a path a local page occupies is refused before
// the cloud is asked to restore anything. No background pass runs (see openLoggedWorkspace), so
// each pass is one the screens or the tests start.
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { journalSuite, sha256 } from './journalSuite.mjs';
import {
  callsOf,
  dialogNamed,
  openLoggedWorkspace,
  openPage,
  richSurface,
  runPageCommand,
  waitForRichText,
} from './pageMenuDriver.mjs';

const EMAIL = 'screens@example.test';
const READER = {
  email: 'rosa.reader@example.test',
  password: 'reader-pass-51c2',
  name: 'Rosa Reader',
  id: '6f1e2d3c-4b5a-4697-8a8b-9c0d1e2f3a4b',
};

const PLAN = 'Plan.md';
const PLAN_ID = '7a1b2c3d-4e5f-4a60-8b7c-8d9e0f1a2b3c';
const FIRST_DRAFT = '# Plan\n\nThe first draft of the plan.\n';
const TODAY = '# Plan\n\nThe plan as it stands today.\n';

const PRINTED = 'Printed.md';
const PRINTED_TEXT = '# Printed\n\nA plain page for the printer.\n';

const TRASHED = 'Trashed.md';
const TRASHED_ID = '8b2c3d4e-5f60-4b71-9c8d-9e0f1a2b3c4d';
const TRASHED_TEXT = '# Trashed\n\nA rich page that goes to Trash and back.\n';

const OCCUPIED = 'Occupied.md';
const OCCUPIED_ID = '9c3d4e5f-6071-4c82-8d9e-0f1a2b3c4d5e';
const OCCUPIED_LOCAL = '# Occupied\n\nThe page on this Mac.\n';
const OCCUPIED_TRASHED = '# Occupied\n\nThe trashed cloud document.\n';

const TEXT_RESOLVE_SYNC_ISSUE = 'Resolve the sync issue before exporting this page.';
const TEXT_PATH_OCCUPIED =
  'A local page already occupies this path. It was kept; move that page before restoring here.';

const suite = journalSuite('document-screens', {
  account: { email: EMAIL, password: 'screens-pass-2b7d', name: 'Screens Owner' },
  seed: async (cloud) => {
    await cloud.addAccount(READER);
    await cloud.seedDocument({ email: EMAIL, path: PLAN, content: FIRST_DRAFT, id: PLAN_ID });
    await cloud.saveDocument({ id: PLAN_ID, content: TODAY });
    await cloud.seedDocument({ email: EMAIL, path: TRASHED, content: TRASHED_TEXT, id: TRASHED_ID });
    await cloud.seedDocument({
      email: EMAIL,
      path: OCCUPIED,
      content: OCCUPIED_TRASHED,
      id: OCCUPIED_ID,
      trashed_at: '2026-12-18T09:30:00Z',
    });
  },
  pages: [
    { path: PLAN, content: TODAY, documentId: PLAN_ID },
    { path: TRASHED, content: TRASHED_TEXT, documentId: TRASHED_ID },
    { path: PRINTED, content: PRINTED_TEXT },
    { path: OCCUPIED, content: OCCUPIED_LOCAL },
  ],
  browser: true,
  prepare: async () => {
    await suite.enrol(PLAN, TODAY);
    await suite.enrol(TRASHED, TRASHED_TEXT);
    // One pass first, so that the plain pages are in step and a later edit is a push.
    const report = await suite.bridge.invoke('sync_now');
    assert.deepEqual([report.errors, report.conflicts], [[], []]);
  },
});

/** The workspace, opened once for the whole file. */
let workspace;
const screens = async () => (workspace ??= await openLoggedWorkspace(suite));

/** The documents requests the service received, as "METHOD path". */
const documentTraffic = async (pattern) =>
  (await suite.documentRequests(pattern)).map((r) => `${r.method} ${r.path}`);

test('Print stops with the sync issue before any preview is prepared when the pass reports a conflict, and goes on when it is clean', async () => {
  const { page, calls, errors } = await screens();
  await openPage(page, PRINTED);
  await page.locator('.cm-content').click();
  await page.keyboard.press('ControlOrMeta+End');
  await page.keyboard.type('Typed before printing.');
  // The cloud refuses this Mac's push as a conflict, as when another device saved the page first.
  await suite.cloud.fault({
    method: 'POST',
    path: '/vault/page',
    status: 409,
    body: JSON.stringify({
      error: 'The page changed on another device.',
      code: 'CONFLICT',
      expected_hash: sha256(PRINTED_TEXT),
      current_hash: sha256('# Printed\n\nChanged elsewhere.\n'),
    }),
    times: 1,
  });

  const menu = await runPageCommand(page, 'file.print', 'Print');
  await menu.locator('.nl-document-command-error', { hasText: TEXT_RESOLVE_SYNC_ISSUE }).waitFor();
  assert.ok(callsOf(calls, 'sync_now').length > 0, 'the print ran a pass first');
  assert.deepEqual(callsOf(calls, 'native_print_prepare'), []);
  assert.deepEqual(await documentTraffic(/^\/exports\/preview/), []);
  // The typed text is not lost: the conflict kept it in a copy beside the page.
  const copies = readdirSync(suite.vaultPath).filter((name) => name.startsWith('Printed.conflict-'));
  assert.equal(copies.length, 1, `conflict copies: ${copies.join(', ')}`);
  assert.match(suite.pageText(copies[0]), /Typed before printing\./);
  // The workspace takes in what that pass changed: the copy is listed and the editor shows the
  // page as the disk now holds it.
  await page.locator(`.vault-tree-row[data-path="${copies[0]}"]`).waitFor();
  await page.waitForFunction(() => {
    const shown = document.querySelector('.cm-content')?.textContent ?? '';
    return shown.includes('A plain page for the printer.') && !shown.includes('Typed before printing.');
  });
  await page.keyboard.press('Escape');

  // A page whose pass is clean goes on to its preview, from the hash of its saved text (a run
  // without a desktop window then has nowhere to show it).
  await openPage(page, OCCUPIED);
  const again = await runPageCommand(page, 'file.print', 'Print');
  await again
    .locator('.nl-document-command-error', { hasText: 'The document print preview could not open' })
    .waitFor();
  const prepared = callsOf(calls, 'native_print_prepare').map((args) => [args.path, args.sourceHash]);
  assert.deepEqual(prepared, [[OCCUPIED, sha256(OCCUPIED_LOCAL)]]);
  const previews = await suite.documentBodies(/^\/exports\/preview$/);
  assert.deepEqual(
    previews.map(([, body]) => [body.path, body.sourceHash]),
    [[OCCUPIED, sha256(OCCUPIED_LOCAL)]],
  );
  await page.keyboard.press('Escape');
  assert.deepEqual(errors, []);
});

test('restoring an older version from History makes the open page take it', async () => {
  const { page, errors } = await screens();
  await openPage(page, PLAN);
  await waitForRichText(page, 'The plan as it stands today.');

  await runPageCommand(page, 'file.history', 'Version history');
  const details = page.locator('.nl-document-details');
  const versions = details.getByRole('complementary', { name: 'Saved versions' });
  await versions
    .getByRole('button')
    .filter({ has: page.locator('.nl-details-version-number', { hasText: /^1$/ }) })
    .click();
  await details.getByRole('heading', { name: 'Version 1' }).waitFor();
  await details.getByRole('button', { name: 'Restore', exact: true }).click();
  await details.getByRole('heading', { name: 'Restore version 1?' }).waitFor();
  await details.getByRole('button', { name: 'Restore as new version' }).click();

  await waitForRichText(page, 'The first draft of the plan.');
  assert.ok(!(await richSurface(page).innerText()).includes('as it stands today'));
  const state = await suite.cloud.documentState(PLAN_ID);
  assert.equal(state.revision.content, FIRST_DRAFT);
  assert.match(state.revisions.at(-1).reason, /^restore:/);
  // The restore is a new revision after the one the page showed; the earlier ones stay.
  const [first, ...later] = state.revisions;
  assert.equal(first.content, FIRST_DRAFT);
  assert.equal(later.at(-2).content, TODAY);
  assert.equal(state.revision.id, later.at(-1).id);
  assert.equal(suite.pageText(PLAN), FIRST_DRAFT);
  // The page took the restore through the journal, which now stands on that revision.
  const record = await suite.result('document_bundle_status', { expectedActor: suite.ownerId, path: PLAN });
  assert.equal(record.status, 'clean');
  assert.equal(record.revision.id, state.revision.id);
  assert.equal(record.diskHash, sha256(FIRST_DRAFT));
  await details.getByRole('button', { name: 'Done' }).click();
  await details.waitFor({ state: 'detached' });
  assert.deepEqual(errors, []);
});

test('Share grants another account access and removes it again', async () => {
  const { page, errors } = await screens();
  await runPageCommand(page, 'file.share', 'Share privately');
  const details = page.locator('.nl-document-details');
  await details.getByRole('heading', { name: 'Share this document privately' }).waitFor();
  const form = details.locator('.nl-details-share-form');
  await form.getByRole('textbox', { name: 'NoteLoom email or username' }).fill(READER.email);
  await form.getByRole('combobox').selectOption('commenter');
  await details.getByRole('button', { name: 'Add access' }).click();
  await details.getByText('Access added. No email was sent.').waitFor();
  assert.equal((await suite.cloud.documentState(PLAN_ID)).roles[READER.id], 'commenter');

  const person = details.locator('.nl-details-person', { hasText: READER.email });
  await person.getByRole('button', { name: 'Remove' }).click();
  await details
    .getByText('Access removed. Previously downloaded copies remain with the recipient.')
    .waitFor();
  await person.waitFor({ state: 'detached' });
  assert.equal((await suite.cloud.documentState(PLAN_ID)).roles[READER.id], undefined);
  await details.getByRole('button', { name: 'Done' }).click();
  assert.deepEqual(errors, []);
});

test('Review adds a comment that the cloud holds', async () => {
  const { page, errors } = await screens();
  await runPageCommand(page, 'tools.review', 'Comments and suggestions');
  const details = page.locator('.nl-document-details');
  const comment = 'Should the first draft name a date?';
  await details.locator('textarea[aria-label="Comment"]').fill(comment);
  await details.getByRole('button', { name: 'Add comment' }).click();
  await details.getByText('Comment added.').waitFor();
  await details.locator('.nl-details-review-card', { hasText: comment }).waitFor();
  const { annotations } = await suite.cloud.documentState(PLAN_ID);
  assert.deepEqual(
    annotations.comments.map((c) => c.body),
    [comment],
  );
  await details.getByRole('button', { name: 'Done' }).click();
  assert.deepEqual(errors, []);
});

test('a rich page moved to Trash goes through the journal alone and comes back, rich, from the local recovery', async () => {
  const { page, calls, errors } = await screens();
  await openPage(page, TRASHED);
  await waitForRichText(page, 'goes to Trash and back');

  await runPageCommand(page, 'file.trash', 'Move page to Trash');
  const confirm = dialogNamed(page, 'Move this page to Trash?');
  await confirm.getByRole('button', { name: 'Move to Trash' }).click();
  await page.locator(`.vault-tree-row[data-path="${TRASHED}"]`).waitFor({ state: 'detached' });
  assert.ok(!existsSync(join(suite.vaultPath, TRASHED)));

  // The screens never ask the documents proxy to trash anything; the journal sent the one request,
  // under the key its own command carried.
  const proxied = callsOf(calls, 'documents_request').filter((args) => /\/trash\b/.test(args.path));
  assert.deepEqual(proxied, []);
  const lifecycle = callsOf(calls, 'document_bundle_lifecycle').filter((args) => args.kind === 'trash');
  assert.equal(lifecycle.length, 1);
  const sent = await suite.documentBodies(new RegExp(`^/${TRASHED_ID}/trash$`));
  assert.equal(sent.length, 1);
  assert.equal(sent[0][1].idempotencyKey, lifecycle[0].idempotencyKey);

  await runPageCommand(page, 'file.trash-history', 'Trash');
  const trash = dialogNamed(page, 'A place to recover your work');
  await trash.getByRole('button', { name: 'Local operation recovery…' }).click();
  const recovery = dialogNamed(page, 'Local document recovery');
  const record = recovery.locator('.nl-details-review-card', { hasText: TRASHED });
  await record.getByRole('button', { name: 'Restore…' }).click();
  await recovery.getByRole('heading', { name: 'Restore Trashed.md?' }).waitFor();
  await recovery.getByRole('button', { name: 'Restore document' }).click();

  await recovery.waitFor({ state: 'detached' });
  await page.locator(`.vault-tree-row[data-path="${TRASHED}"]`).waitFor();
  await waitForRichText(page, 'goes to Trash and back');
  assert.equal(suite.pageText(TRASHED), TRASHED_TEXT);
  const status = await suite.result('document_bundle_status', {
    expectedActor: suite.ownerId,
    path: TRASHED,
  });
  assert.notEqual(status.status, 'trashed');
  assert.equal((await suite.cloud.documentState(TRASHED_ID)).document.trashedAt, null);
  assert.deepEqual(errors, []);
});

test('a cloud-Trash restore onto a path a local page occupies is refused before any cloud call', async () => {
  const { page, calls, errors } = await screens();
  // The menu belongs to a shown page: the Trash opens from the page on this path.
  await openPage(page, OCCUPIED);
  await runPageCommand(page, 'file.trash-history', 'Trash');
  const trash = dialogNamed(page, 'A place to recover your work');
  const entry = trash.locator('.nl-details-review-card', { hasText: OCCUPIED });
  await entry.getByRole('button', { name: 'Review and restore' }).click();

  // The local check comes with the preview, so no restore is ever offered; the cloud was only read.
  await trash.getByRole('alert').filter({ hasText: TEXT_PATH_OCCUPIED }).waitFor();
  assert.equal(await trash.getByRole('button', { name: 'Restore document' }).count(), 0);
  assert.deepEqual(callsOf(calls, 'document_bundle_restore_trash'), []);
  const sent = await documentTraffic(new RegExp(`^/${OCCUPIED_ID}`));
  assert.ok(sent.length > 0 && sent.every((request) => request.startsWith('GET ')), sent.join(', '));
  assert.equal(suite.pageText(OCCUPIED), OCCUPIED_LOCAL);
  assert.notEqual((await suite.cloud.documentState(OCCUPIED_ID)).document.trashedAt, null);
  await trash.getByRole('button', { name: 'Close Trash' }).click();
  assert.deepEqual(errors, []);
});
