import { createHash } from 'node:crypto';
import { afterEach, describe, expect, it } from 'vitest';

import { setTransportForTesting } from '../../ipc/client';
import { fakeBackend as backend, type BackendCall as Call } from '../../test/fakeBackend';
import { pngHeader } from '../../test/pictureBytes';
import { AccountPhotoStore } from './AccountPhotoStore';
import { bytesToBase64 } from './base64';
import { AccountPhotoError, toAccountPhotoError } from './photoError';

afterEach(() => setTransportForTesting(null));

const sha256 = (bytes: Uint8Array) => createHash('sha256').update(bytes).digest('hex');

/** An `AccountPhoto` reply of a 512 by 512 PNG whose last byte is `tag`. */
function photoReply(version: number, tag = version, hasPublication = false) {
  const png = pngHeader(512, 512);
  png[63] = tag;
  return { version, hasPublication, contentBase64: bytesToBase64(png), sha256: sha256(png) };
}

const noPhoto = (version: number) => ({ version, hasPublication: false, contentBase64: null, sha256: null });

const profileReply = (photo: unknown, ownerId = 'user-1') => ({
  ownerId,
  displayName: 'Ada Lovelace',
  username: 'ada',
  photo,
});

const signal = () => new AbortController().signal;

/** A store whose first refresh read `profile`; later commands answer through `answer`. */
async function loadedStore(profile: unknown, answer: (call: Call) => unknown = () => null) {
  let first = true;
  const calls = backend((call) => {
    if (first && call.command === 'account_photo_profile') {
      first = false;
      return profile;
    }
    return answer(call);
  });
  const store = new AccountPhotoStore();
  await store.refresh();
  return { store, calls };
}

async function failure(promise: Promise<unknown>): Promise<AccountPhotoError> {
  try {
    await promise;
  } catch (error) {
    return error as AccountPhotoError;
  }
  throw new Error('The call did not fail.');
}

describe('AccountPhotoStore reads', () => {
  it('reads nobody signed in as an empty profile without raising the generation', async () => {
    const { store } = await loadedStore(null);
    expect(store.getSnapshot()).toEqual({ profile: null, loading: false, error: '', generation: 0 });
  });

  it('keeps a verified profile and raises the generation for the new account', async () => {
    const reply = photoReply(3);
    const { store } = await loadedStore(profileReply(reply));
    const { profile, generation } = store.getSnapshot();
    expect(generation).toBe(1);
    expect(profile).toMatchObject({ ownerId: 'user-1', displayName: 'Ada Lovelace', username: 'ada' });
    expect(profile?.photoHash).toBe(reply.sha256);
    expect(profile?.photo.image?.type).toBe('image/png');
    expect(profile?.photo.image?.size).toBe(64);
  });

  it.each([
    ['authentication failed: The account changed. Reload your account photo.'],
    ['authentication failed: The account photo belongs to a different account.'],
    ['not connected to NoteLoom'],
    ['api error: 401 TOKEN_EXPIRED: expired'],
    ['API ERROR:403 forbidden'],
  ])('forgets the profile after %j', async (text) => {
    const { store } = await loadedStore(profileReply(photoReply(1)), () => Promise.reject(text));
    await store.refresh();
    expect(store.getSnapshot()).toEqual({ profile: null, loading: false, error: text, generation: 2 });
  });

  it.each([['http error: error sending request'], ['api error: 4010 odd'], ['api error: 500 down']])(
    'keeps the profile after %j',
    async (text) => {
      const { store } = await loadedStore(profileReply(photoReply(1)), () => Promise.reject(text));
      await store.refresh();
      expect(store.getSnapshot()).toMatchObject({ loading: false, error: text, generation: 1 });
      expect(store.getSnapshot().profile?.ownerId).toBe('user-1');
    },
  );

  it('refuses the same version with another hash and keeps the held photo', async () => {
    const { store } = await loadedStore(profileReply(photoReply(2, 1)), () => profileReply(photoReply(2, 9)));
    const held = store.getSnapshot().profile;
    await store.refresh();
    expect(store.getSnapshot().error).toBe('The account photo receipt changed unexpectedly. Reload it.');
    expect(store.getSnapshot().profile).toBe(held);
  });

  it('keeps the held photo for an older version, taking only the publication flag', async () => {
    const { store } = await loadedStore(profileReply(photoReply(5)), () =>
      profileReply(photoReply(4, 4, true)),
    );
    const held = store.getSnapshot().profile!;
    await store.refresh();
    const { profile } = store.getSnapshot();
    expect(profile?.photo.image).toBe(held.photo.image);
    expect(profile?.photoHash).toBe(held.photoHash);
    expect(profile?.photo).toMatchObject({ version: 5, hasPublication: true });
  });

  it('lets only the latest of two overlapping reads land', async () => {
    const answers: Array<(value: unknown) => void> = [];
    backend(() => new Promise((resolve) => answers.push(resolve)));
    const store = new AccountPhotoStore();
    const first = store.refresh();
    const second = store.refresh();
    answers[1]!(profileReply(noPhoto(0), 'second'));
    answers[0]!(profileReply(noPhoto(0), 'first'));
    await Promise.all([first, second]);
    expect(store.getSnapshot().profile?.ownerId).toBe('second');
  });

  it.each([
    [
      'a missing owner',
      { ...profileReply(noPhoto(0)), ownerId: '' },
      'Your connected account could not be verified.',
    ],
    [
      'a long name',
      { ...profileReply(noPhoto(0)), displayName: 'x'.repeat(401) },
      'Your connected account could not be verified.',
    ],
    [
      'a fractional version',
      profileReply({ ...noPhoto(0), version: 1.5 }),
      'Your account photo could not be verified. Reload it.',
    ],
    [
      'a hash in upper case',
      profileReply({ ...photoReply(1), sha256: photoReply(1).sha256.toUpperCase() }),
      'Your account photo image could not be verified.',
    ],
    [
      'a palette PNG',
      profileReply({ ...photoReply(1), contentBase64: bytesToBase64(pngHeader(512, 512, { colour: 3 })) }),
      'Your account photo image could not be verified.',
    ],
    [
      'a hash without content',
      profileReply({ ...noPhoto(1), sha256: 'a'.repeat(64) }),
      'Your account photo image receipt is invalid.',
    ],
  ])('refuses a profile with %s', async (_case, reply, text) => {
    const { store } = await loadedStore(reply);
    expect(store.getSnapshot()).toEqual({ profile: null, loading: false, error: text, generation: 0 });
  });
});

describe('AccountPhotoStore changes', () => {
  const upload = (expectedVersion: number, requestId = 'request-0001') => ({
    expectedVersion,
    requestId,
    bytes: pngHeader(512, 512),
    mimeType: 'image/png',
  });

  it('saves the PNG as Base64 for the scope’s owner and holds the new photo', async () => {
    const saved = photoReply(2);
    const { store, calls } = await loadedStore(profileReply(photoReply(1)), () => saved);
    const photo = await store.save(store.capture(), upload(1), signal());
    expect(calls[1]).toEqual({
      command: 'account_photo_save',
      args: {
        expectedOwner: 'user-1',
        input: {
          expectedVersion: 1,
          requestId: 'request-0001',
          contentBase64: bytesToBase64(upload(1).bytes),
        },
      },
    });
    expect(photo.version).toBe(2);
    expect(store.getSnapshot().profile?.photoHash).toBe(saved.sha256);
  });

  it('refuses a save whose reply is not one version up, as a conflict', async () => {
    const { store } = await loadedStore(profileReply(photoReply(1)), () => photoReply(3));
    const error = await failure(store.save(store.capture(), upload(1), signal()));
    expect(error.message).toBe('The account photo save version could not be verified. Reload it.');
    expect(error.status).toBe(409);
    expect(store.getSnapshot().profile?.photo.version).toBe(1);
  });

  it('refuses a change answered with an older version than the one held, as a conflict', async () => {
    const { store } = await loadedStore(profileReply(photoReply(5)), () => photoReply(3));
    const error = await failure(
      store.remove(store.capture(), { expectedVersion: 2, requestId: 'request-0001' }, signal()),
    );
    expect(error.message).toBe(
      'Your account photo changed after this request. Reload it before making another change.',
    );
    expect(error.status).toBe(409);
  });

  it('answers a load of an older version with the held photo', async () => {
    const { store } = await loadedStore(profileReply(photoReply(4)), () => photoReply(3));
    const held = store.getSnapshot().profile!.photo;
    expect(await store.load(store.capture(), signal())).toBe(held);
  });

  it('refuses a load of the same version with another image, as a conflict', async () => {
    const { store } = await loadedStore(profileReply(photoReply(4, 1)), () => photoReply(4, 2));
    const error = await failure(store.load(store.capture(), signal()));
    expect(error).toMatchObject({
      message: 'Your account photo changed unexpectedly. Reload it.',
      status: 409,
    });
  });

  it.each([
    ['a palette PNG', { ...upload(1), bytes: pngHeader(512, 512, { colour: 3 }) }],
    ['a 16-bit PNG', { ...upload(1), bytes: pngHeader(512, 512, { depth: 16 }) }],
    ['a 512 by 511 PNG', { ...upload(1), bytes: pngHeader(512, 511) }],
    ['another type', { ...upload(1), mimeType: 'image/jpeg' }],
  ])('refuses to send %s', async (_case, input) => {
    const { store, calls } = await loadedStore(profileReply(photoReply(1)));
    const error = await failure(store.save(store.capture(), input, signal()));
    expect(error.message).toBe('Save a cropped 512 by 512 PNG photo no larger than 2 MiB.');
    expect(calls.map((c) => c.command)).toEqual(['account_photo_profile']);
  });

  it.each([
    ['seven characters', 'abcdefg', false],
    ['129 characters', 'a'.repeat(129), false],
    ['a dot', 'request.0001', false],
    ['a blank', 'request 0001', false],
    ['eight characters', 'abc-_123', true],
    ['128 characters', 'A'.repeat(128), true],
  ])('takes a request id of %s: %s', async (_case, requestId, taken) => {
    const { store, calls } = await loadedStore(profileReply(noPhoto(1)), () => noPhoto(2));
    const removal = store.remove(store.capture(), { expectedVersion: 1, requestId }, signal());
    if (taken) await removal;
    else await expect(removal).rejects.toThrow('Reload your account photo before making a change.');
    expect(calls.length).toBe(taken ? 2 : 1);
  });

  it('refuses a scope of a reset store and a fired signal before calling', async () => {
    const { store, calls } = await loadedStore(profileReply(noPhoto(0)));
    const scope = store.capture();
    const aborted = new AbortController();
    aborted.abort();
    await expect(store.load(scope, aborted.signal)).rejects.toThrow(
      'The account or photo editor changed. Reopen it to continue.',
    );
    store.invalidate();
    await expect(store.load(scope, signal())).rejects.toThrow(
      'The account changed. Reopen the photo editor.',
    );
    expect(() => store.capture()).toThrow('Sign in to change your account photo.');
    expect(calls.length).toBe(1);
  });

  it('drops a reply that arrives after the account changed', async () => {
    let answer!: (value: unknown) => void;
    const { store } = await loadedStore(profileReply(photoReply(1)), () => new Promise((r) => (answer = r)));
    const scope = store.capture();
    const saving = store.save(scope, upload(1), signal());
    await Promise.resolve();
    store.invalidate();
    answer(photoReply(2));
    await expect(saving).rejects.toThrow('The account changed. Reopen the photo editor.');
    expect(store.getSnapshot().profile).toBeNull();
  });
});

describe('toAccountPhotoError', () => {
  it.each([
    ['api error: 409 avatar_superseded: Your account photo changed after this request.', 409],
    ['API Error:502 bad gateway', 502],
    ['api error: 200 odd', undefined],
    ['api error: 4090 odd', undefined],
    ['http error: timed out', undefined],
  ])('reads %j with status %s', (text, status) => {
    expect(toAccountPhotoError(text)).toMatchObject({ message: text, status });
  });

  it('prefers a failure’s own status and keeps its message', () => {
    const own = Object.assign(new Error('api error: 500 down'), { status: 404 });
    expect(toAccountPhotoError(own)).toMatchObject({ message: 'api error: 500 down', status: 404 });
    expect(toAccountPhotoError({ status: 700 }).status).toBeUndefined();
  });
});

describe('bytesToBase64', () => {
  it('encodes in slices exactly like one whole encoding', () => {
    const bytes = Uint8Array.from({ length: 100_003 }, (_, i) => (i * 7919) % 256);
    expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString('base64'));
  });
});
