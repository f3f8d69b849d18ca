/// <reference types="node" />
import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';

import { ACCOUNT_SESSION_CHANGING } from '../ipc/account';
import { TEXT_BLOCKED_FILE, TEXT_INVALID_NAME } from './attachmentRules';
import {
  bytesAsBase64,
  CHUNK_BYTES,
  importAttachment,
  TEXT_ACCOUNT_CHANGED,
  TEXT_BAD_SIZE,
  TEXT_VAULT_CHANGED,
  type ImportEnvironment,
  type ImportSource,
} from './importClient';

const VAULT = '/vaults/Notes';
const ID = '0f8fad5b-d9cb-469f-a165-70867728950e';

interface Call {
  offset: number;
  data: string;
  finish: string | null;
  cancel: boolean;
  fixed: string;
}

function source(name: string, bytes: Uint8Array): ImportSource {
  return {
    name,
    size: bytes.length,
    slice: (start, end) => ({ arrayBuffer: async () => bytes.slice(start, end).buffer }) as Blob,
  };
}

function bytesOf(length: number): Uint8Array {
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i++) bytes[i] = (i * 2654435761) >>> 24;
  return bytes;
}

/** A back end that records the calls and stores the chunks, optionally failing one call. */
function backEnd(
  options: {
    failAt?: number;
    vault?: () => string | null;
    onCall?: (call: Call, env: ImportEnvironment) => void;
  } = {},
) {
  const calls: Call[] = [];
  const env: ImportEnvironment = {
    async invoke<T>(command: string, args: Record<string, unknown>): Promise<T> {
      expect(command).toBe('attachment_import');
      const { vaultPath, id, name, total, offset, data, finish, cancel } = args as Omit<Call, 'fixed'> &
        Record<string, unknown>;
      const call: Call = {
        offset,
        data,
        finish,
        cancel,
        fixed: JSON.stringify([vaultPath, id, name, total]),
      };
      calls.push(call);
      options.onCall?.(call, env);
      if (options.failAt === calls.length) throw 'The disk is full.';
      return (finish ? `_assets/files/${id}/${name}` : '') as T;
    },
    currentVault: options.vault ?? (() => VAULT),
    newId: () => ID,
    events: new EventTarget(),
  };
  return { env, calls };
}

describe('import client', () => {
  it.each([
    [1, [0]],
    [CHUNK_BYTES, [0]],
    [CHUNK_BYTES + 1, [0, CHUNK_BYTES]],
    [2 * CHUNK_BYTES + 5, [0, CHUNK_BYTES, 2 * CHUNK_BYTES]],
  ])(
    'sends %d bytes as chunks at %j, then finishes with the SHA-256',
    { timeout: 120_000 },
    async (size, offsets) => {
      const bytes = bytesOf(size);
      const { env, calls } = backEnd();
      const progress: Array<[number, number]> = [];
      const path = await importAttachment(
        VAULT,
        source('data.bin', bytes),
        { onProgress: (done, total) => progress.push([done, total]) },
        env,
      );

      expect(path).toBe(`_assets/files/${ID}/data.bin`);
      expect(calls.map((c) => c.offset)).toEqual([...offsets, size]);
      expect(new Set(calls.map((c) => c.fixed))).toEqual(
        new Set([JSON.stringify([VAULT, ID, 'data.bin', size])]),
      );
      const sent = createHash('sha256');
      for (const c of calls.slice(0, -1)) sent.update(Buffer.from(c.data, 'base64'));
      const expected = createHash('sha256').update(bytes).digest('hex');
      expect(sent.digest('hex')).toBe(expected);
      for (const c of calls.slice(0, -1))
        expect([c.finish, c.cancel, Buffer.from(c.data, 'base64').length <= CHUNK_BYTES]).toEqual([
          null,
          false,
          true,
        ]);
      const last = calls.at(-1)!;
      expect([last.data, last.finish, last.cancel]).toEqual(['', expected, false]);
      expect(progress).toEqual(offsets.map((o) => [Math.min(o + CHUNK_BYTES, size), size]));
    },
  );

  it.each([
    ['empty.txt', 0, TEXT_BAD_SIZE],
    ['run.sh', 10, TEXT_BLOCKED_FILE],
    ['RUN.SH', 10, TEXT_BLOCKED_FILE],
    ['.hidden', 10, TEXT_INVALID_NAME],
  ])('refuses %s of %d bytes before any call', async (name, size, text) => {
    const { env, calls } = backEnd();
    await expect(importAttachment(VAULT, source(name, bytesOf(size)), {}, env)).rejects.toThrow(text);
    expect(calls).toEqual([]);
  });

  it('refuses a file over 512 MiB before any call', async () => {
    const { env, calls } = backEnd();
    const huge: ImportSource = { name: 'big.bin', size: 512 * 1024 * 1024 + 1, slice: () => new Blob() };
    await expect(importAttachment(VAULT, huge, {}, env)).rejects.toThrow(TEXT_BAD_SIZE);
    expect(calls).toEqual([]);
  });

  it(
    'cancels on the back end after a refused chunk and passes the refusal on',
    { timeout: 120_000 },
    async () => {
      const { env, calls } = backEnd({ failAt: 2 });
      await expect(
        importAttachment(VAULT, source('a.bin', bytesOf(3 * CHUNK_BYTES)), {}, env),
      ).rejects.toThrow('The disk is full.');
      expect(calls.map((c) => [c.offset, c.cancel])).toEqual([
        [0, false],
        [CHUNK_BYTES, false],
        [0, true],
      ]);
      expect(calls.at(-1)!.data).toBe('');
    },
  );

  it.each([
    [
      'an abort',
      (_env: ImportEnvironment, controller: AbortController) =>
        controller.abort(new Error('Stopped by you.')),
      'Stopped by you.',
    ],
    [
      'an account change',
      (env: ImportEnvironment) => env.events.dispatchEvent(new Event(ACCOUNT_SESSION_CHANGING)),
      TEXT_ACCOUNT_CHANGED,
    ],
  ])('stops at the next chunk after %s and cancels', { timeout: 120_000 }, async (_what, interrupt, text) => {
    const controller = new AbortController();
    const { env, calls } = backEnd({
      onCall: (call, e) => call.offset === 0 && !call.cancel && interrupt(e, controller),
    });
    await expect(
      importAttachment(VAULT, source('a.bin', bytesOf(2 * CHUNK_BYTES)), { signal: controller.signal }, env),
    ).rejects.toThrow(text);
    expect(calls.map((c) => [c.offset, c.cancel])).toEqual([
      [0, false],
      [0, true],
    ]);
  });

  it('stops when the active vault changes, before the finish', async () => {
    let vault = VAULT;
    const { env, calls } = backEnd({ vault: () => vault, onCall: () => (vault = '/vaults/Other') });
    await expect(importAttachment(VAULT, source('a.bin', bytesOf(10)), {}, env)).rejects.toThrow(
      TEXT_VAULT_CHANGED,
    );
    expect(calls.map((c) => [c.offset, c.finish, c.cancel])).toEqual([
      [0, null, false],
      [0, null, true],
    ]);
  });

  it.each([0, 1, 2, 3, 4, 5, CHUNK_BYTES - 1, CHUNK_BYTES])(
    'encodes %d bytes as standard padded Base64',
    (size) => {
      const bytes = bytesOf(size);
      expect(bytesAsBase64(bytes)).toBe(Buffer.from(bytes).toString('base64'));
    },
  );
});
