// The fake cloud and the bridge signed in against it, with pages on this Mac linked to their cloud
// documents, for one end-to-end file of the rich-document journal.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before } from 'node:test';

import { startFakeCloud } from './fakeCloud.mjs';
import { launchBrowser, startBridge } from './harness.mjs';

export const sha256 = (text) => createHash('sha256').update(text).digest('hex');

/**
 * A fresh folder `noteloom-<name>-e2e-*` whose `vault/` is the linked vault. Before the file's
 * tests the fake cloud starts and gets `account` ({ email, password, name }); `seed(cloud)` adds
 * what the cloud holds beyond the pages; each of `pages` ({ path, content, documentId? }) is written
 * into the vault and added to the cloud (linked to its document when it names one), and each of
 * `folders` is made.
 * The live channel never answers, so no sync pass runs unless a test asks for one. Then the bridge
 * starts on the per-user folder `data/` (where its stored sign-in lies), signs in and links the
 * vault, Chromium starts when `browser` is true, and `prepare()` runs (the file's own `before`
 * hooks would run alongside this one, not after it). After the tests they all stop and the folder
 * is removed. `cloud`, `bridge`, `ownerId` and (with `browser`) `chromium` are set from then on.
 */
export function journalSuite(
  name,
  { account, seed = async () => {}, pages = [], folders = [], browser = false, prepare = async () => {} },
) {
  const work = mkdtempSync(join(tmpdir(), `noteloom-${name}-e2e-`));
  const dataDir = join(work, 'data');
  const vaultPath = join(work, 'vault');
  const recoveryFolder = join(vaultPath, '.noteloom', 'document-recovery');

  const suite = {
    vaultPath,
    dataDir,
    recoveryFolder,
    cloud: undefined,
    bridge: undefined,
    chromium: undefined,
    ownerId: undefined,

    pageText: (path) => readFileSync(join(vaultPath, path), 'utf8'),

    /** The names in the recovery folder; none before the journal made it. */
    recoveryFiles() {
      try {
        return readdirSync(recoveryFolder);
      } catch {
        return [];
      }
    },

    /** The command's whole reply, `ok` or `error`, for the linked vault. */
    async invoke(command, args) {
      const response = await fetch(`${suite.bridge.origin}/ipc/${command}`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${suite.bridge.token}` },
        body: JSON.stringify({ vaultPath, ...args }),
      });
      assert.equal(response.status, 200);
      return response.json();
    },

    /** The command's result; fails the test with the command's error text. */
    async result(command, args) {
      const reply = await suite.invoke(command, args);
      assert.equal(reply.error, undefined, reply.error);
      return reply.ok;
    },

    /** Opens the page in the journal with its text on disk and answers its record. */
    enrol: (path, expectedContent) =>
      suite.result('document_bundle_open', { expectedActor: suite.ownerId, path, expectedContent }),

    /** The documents requests the service received whose path matches `pattern`. */
    async documentRequests(pattern) {
      const sent = await suite.cloud.proxyRequests('documents');
      return sent.filter((r) => pattern.test(r.path));
    },

    /** Those requests as their path and the body they carried. */
    async documentBodies(pattern) {
      const sent = await suite.documentRequests(pattern);
      return sent.map((r) => [r.path, JSON.parse(r.body)]);
    },
  };

  before(async () => {
    suite.cloud = await startFakeCloud();
    suite.ownerId = await suite.cloud.addAccount(account);
    await seed(suite.cloud);
    for (const folder of folders) mkdirSync(join(vaultPath, folder), { recursive: true });
    for (const { path, content, documentId } of pages) {
      mkdirSync(dirname(join(vaultPath, path)), { recursive: true });
      writeFileSync(join(vaultPath, path), content);
      await suite.cloud.addPage({ email: account.email, path, content, document_id: documentId });
    }
    // A sync pass would pull the pages and enrol them before the tests ask about them.
    await suite.cloud.scriptLive([{ answer: 'no-answer' }]);
    mkdirSync(dataDir, { recursive: true });
    suite.bridge = await startBridge({ dataDir, env: suite.cloud.bridgeEnv });
    await suite.result('sync_connect', {
      email: account.email,
      password: account.password,
      deviceName: 'Desk',
    });
    if (browser) suite.chromium = await launchBrowser();
    await prepare();
  });

  after(async () => {
    await suite.chromium?.close();
    await suite.bridge?.stop();
    await suite.cloud?.stop();
    rmSync(work, { recursive: true, force: true });
  });

  return suite;
}
