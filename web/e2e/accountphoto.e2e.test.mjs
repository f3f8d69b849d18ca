// The account photo commands over the development bridge, signed in against the fake cloud: the
// profile, a reload, a save and a removal answer as they do in process, and neither the bridge's
// nor the service's output ever holds the device token.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { createHash } from 'node:crypto';

import { cloudSuite } from './cloudSuite.mjs';

const EMAIL = 'photo@example.test';
const PASSWORD = 'photo-pass-5b1e';
const suite = cloudSuite('photo', { browser: false, prepare: signIn });
const { work, dataDir } = suite;

let ownerId;

/** A 512 by 512 RGBA PNG header, padded, whose last byte is `tag`. */
function photoPng(tag) {
  const bytes = Buffer.alloc(64);
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]).copy(bytes, 0);
  bytes.writeUInt32BE(13, 8);
  bytes.write('IHDR', 12, 'latin1');
  bytes.writeUInt32BE(512, 16);
  bytes.writeUInt32BE(512, 20);
  bytes[24] = 8;
  bytes[25] = 6;
  bytes[63] = tag;
  return bytes;
}

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

async function invoke(name, args = {}) {
  const response = await fetch(`${suite.bridge.origin}/ipc/${name}`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${suite.bridge.token}` },
    body: JSON.stringify(args),
  });
  assert.equal(response.status, 200);
  return response.json();
}

/** The photo owner's account, signed in on this computer. */
async function signIn() {
  ownerId = await suite.cloud.addAccount({
    email: EMAIL,
    password: PASSWORD,
    name: 'Photo Owner',
    username: 'owner',
  });
  const vaultPath = join(work, 'vault');
  mkdirSync(vaultPath);
  const connected = await invoke('sync_connect', {
    vaultPath,
    email: EMAIL,
    password: PASSWORD,
    deviceName: 'Desk',
  });
  assert.equal(connected.error, undefined, connected.error);
}

test('the four photo commands answer over the bridge as in process, and no output holds the token', async () => {
  const first = photoPng(1);
  await suite.cloud.seedPhoto({
    email: EMAIL,
    content_base64: first.toString('base64'),
    has_publication: true,
  });

  const profile = await invoke('account_photo_profile');
  assert.deepEqual(profile.ok, {
    ownerId,
    displayName: 'Photo Owner',
    username: 'owner',
    photo: {
      version: 1,
      hasPublication: true,
      contentBase64: first.toString('base64'),
      sha256: sha256(first),
    },
  });

  const loaded = await invoke('account_photo_load', { expectedOwner: ownerId });
  assert.deepEqual(loaded.ok, profile.ok.photo);

  const second = photoPng(2);
  const saved = await invoke('account_photo_save', {
    expectedOwner: ownerId,
    input: { expectedVersion: 1, requestId: 'request-e2e-1', contentBase64: second.toString('base64') },
  });
  assert.deepEqual(saved.ok, {
    version: 2,
    hasPublication: true,
    contentBase64: second.toString('base64'),
    sha256: sha256(second),
  });
  assert.equal((await suite.cloud.photo(EMAIL)).content_base64, second.toString('base64'));

  const removed = await invoke('account_photo_remove', {
    expectedOwner: ownerId,
    input: [2, 'request-e2e-2'],
  });
  assert.deepEqual(removed.ok, { version: 3, hasPublication: true, contentBase64: null, sha256: null });

  const changed = await invoke('account_photo_load', { expectedOwner: 'someone-else' });
  assert.equal(changed.error, 'authentication failed: The account changed. Reopen the photo editor.');

  const { token } = JSON.parse(readFileSync(join(dataDir, 'auth.json'), 'utf8'));
  assert.ok(token.length > 0);
  const photoRequests = (await suite.cloud.requests()).filter((r) => r.path.startsWith('/auth/photo'));
  assert.ok(photoRequests.length >= 5);
  for (const request of photoRequests) {
    assert.deepEqual(
      request.headers.filter(([name]) => name === 'x-noteloom-account'),
      [['x-noteloom-account', ownerId]],
    );
  }
  for (const [where, text] of [
    ['the bridge output', suite.bridge.output()],
    ['the fake cloud output', suite.cloud.output()],
  ]) {
    assert.ok(!text.includes(token), `the device token appears in ${where}`);
  }
});
