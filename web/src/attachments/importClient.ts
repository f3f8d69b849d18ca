/**
 * The attachment import client: sends a file the user picked, pasted or dropped to the back end's
 * `attachment_import` in 1 MiB chunks of Base64 text, hashing it while reading, and finishes with
 * the SHA-256 so the back end can check what it wrote. A failed import is cancelled so its partial
 * file goes.
 *
 *   const path = await importAttachment(vaultPath, file, { signal, onProgress });
 *   // "_assets/files/<id>/<name>"
 *
 * Calls of one import are strictly sequential; the next slice is read, hashed and encoded while
 * the back end writes the previous one, which is where the time of a large import goes.
 */
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex } from '@noble/hashes/utils.js';

import { ACCOUNT_SESSION_CHANGING } from '../ipc/account';
import { invoke } from '../ipc/client';
import { useStore } from '../state/store';
import { uploadNameProblem } from './attachmentRules';

export const CHUNK_BYTES = 1024 * 1024;
export const MAX_IMPORT_BYTES = 512 * 1024 * 1024;

export const TEXT_BAD_SIZE = 'Choose a file between 1 byte and 512 MiB.';
export const TEXT_ACCOUNT_CHANGED = 'The signed-in account changed.';
export const TEXT_VAULT_CHANGED = 'The active vault changed. Choose the file again.';

/** What the client needs of a file: a name, a size and slices of its bytes. */
export interface ImportSource {
  readonly name: string;
  readonly size: number;
  slice(start: number, end: number): Blob;
}

export interface ImportOptions {
  signal?: AbortSignal;
  /** Bytes sent so far and the file's size, after every chunk. */
  onProgress?(done: number, total: number): void;
}

/** Hooks the tests replace; the application uses the IPC client, the store and the window. */
export interface ImportEnvironment {
  invoke<T>(command: string, args: Record<string, unknown>): Promise<T>;
  currentVault(): string | null;
  newId(): string;
  events: EventTarget;
}

const defaultEnvironment: ImportEnvironment = {
  invoke: (command, args) => invoke(command, args),
  currentVault: () => useStore.getState().vaultPath,
  newId: () => crypto.randomUUID(),
  events: typeof window === 'undefined' ? new EventTarget() : window,
};

const BASE64_DIGITS = Uint8Array.from(
  'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/',
  (c) => c.charCodeAt(0),
);
const PAD = 61; // "="
const asciiDecoder = new TextDecoder();

/**
 * The bytes as standard padded Base64 text, the packed form of the command's chunk: a third of the
 * size of a JSON array of numbers, and one string for the back end's parser instead of a million
 * numbers. Engines with `Uint8Array.prototype.toBase64` (current WebKit and Chromium) encode
 * natively; elsewhere a table lookup into an ASCII buffer does it in one pass.
 */
export function bytesAsBase64(bytes: Uint8Array): string {
  const native = (bytes as Uint8Array & { toBase64?: () => string }).toBase64;
  if (typeof native === 'function') return native.call(bytes);
  const out = new Uint8Array(Math.ceil(bytes.length / 3) * 4);
  let o = 0;
  let i = 0;
  for (; i + 2 < bytes.length; i += 3) {
    const v = (bytes[i]! << 16) | (bytes[i + 1]! << 8) | bytes[i + 2]!;
    out[o++] = BASE64_DIGITS[v >>> 18]!;
    out[o++] = BASE64_DIGITS[(v >>> 12) & 63]!;
    out[o++] = BASE64_DIGITS[(v >>> 6) & 63]!;
    out[o++] = BASE64_DIGITS[v & 63]!;
  }
  if (i < bytes.length) {
    const two = i + 1 < bytes.length;
    const v = (bytes[i]! << 16) | (two ? bytes[i + 1]! << 8 : 0);
    out[o] = BASE64_DIGITS[v >>> 18]!;
    out[o + 1] = BASE64_DIGITS[(v >>> 12) & 63]!;
    out[o + 2] = two ? BASE64_DIGITS[(v >>> 6) & 63]! : PAD;
    out[o + 3] = PAD;
  }
  return asciiDecoder.decode(out);
}

async function readSlice(file: ImportSource, start: number, end: number): Promise<Uint8Array> {
  return new Uint8Array(await file.slice(start, end).arrayBuffer());
}

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new Error('The import was stopped.');
}

/** Imports one file into the vault; resolves with its vault path. Failures are Error values with the user's text. */
export async function importAttachment(
  vaultPath: string,
  file: ImportSource,
  options: ImportOptions = {},
  env: ImportEnvironment = defaultEnvironment,
): Promise<string> {
  const nameProblem = uploadNameProblem(file.name);
  if (nameProblem) throw new Error(nameProblem);
  if (file.size < 1 || file.size > MAX_IMPORT_BYTES) throw new Error(TEXT_BAD_SIZE);

  const id = env.newId();
  const fixed = { vaultPath, id, name: file.name, total: file.size };
  const hash = sha256.create();
  let accountChanged = false;
  const onAccountChanging = () => {
    accountChanged = true;
  };
  env.events.addEventListener(ACCOUNT_SESSION_CHANGING, onAccountChanging);
  const check = () => {
    if (accountChanged) throw new Error(TEXT_ACCOUNT_CHANGED);
    if (options.signal?.aborted) throw abortReason(options.signal);
    if (env.currentVault() !== vaultPath) throw new Error(TEXT_VAULT_CHANGED);
  };

  try {
    let next = readSlice(file, 0, Math.min(CHUNK_BYTES, file.size));
    for (let offset = 0; offset < file.size; offset += CHUNK_BYTES) {
      const bytes = await next;
      hash.update(bytes);
      const data = bytesAsBase64(bytes);
      check();
      const written = env.invoke('attachment_import', {
        ...fixed,
        offset,
        data,
        finish: null,
        cancel: false,
      });
      // Read the following slice while the back end writes this one.
      const following = offset + CHUNK_BYTES;
      if (following < file.size) {
        next = readSlice(file, following, Math.min(following + CHUNK_BYTES, file.size));
        // A failed call ends the import before this read is awaited; its own failure then does not matter.
        next.catch(() => undefined);
      }
      await written;
      options.onProgress?.(Math.min(offset + bytes.length, file.size), file.size);
    }
    check();
    return await env.invoke<string>('attachment_import', {
      ...fixed,
      offset: file.size,
      data: '',
      finish: bytesToHex(hash.digest()),
      cancel: false,
    });
  } catch (error) {
    await env
      .invoke('attachment_import', { ...fixed, offset: 0, data: '', finish: null, cancel: true })
      .catch(() => undefined);
    throw typeof error === 'string' ? new Error(error) : error;
  } finally {
    env.events.removeEventListener(ACCOUNT_SESSION_CHANGING, onAccountChanging);
  }
}
