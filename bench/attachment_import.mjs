// Attachment import through the development bridge: a 256 MiB file sent the way the web UI's
// import client sends it (1 MiB chunks as JSON arrays of byte values, the SHA-256 computed while
// reading, one finish call), to a `noteloom --serve` (NOTELOOM_BIN, default build/noteloom).
//
// Like the client, it copies each slice into a reused plain array before serialising (ENCODING=packed,
// the default) and prepares the next chunk while the back end writes the current one; calls stay
// strictly one after the other. ENCODING=array-from sends `Array.from(bytes)` and prepares nothing
// ahead, as this benchmark used to, for comparison.
//
// Prints the throughput in MiB/s over the whole import (finish included), the slowest chunk's
// round trip, and the longest main-thread stall seen by a probe: while the import runs, a second
// client sends the in-place command `check_path_exists` back to back; since in-place commands are
// served one at a time on the main thread, a probe waits while the main thread is busy with an
// import call. It also waits while the bridge's two I/O threads parse megabyte request bodies, so
// its maximum is an upper bound of the longest time one chunk blocked the main thread. The probe
// stops before the finish, whose hash of the whole file is timed on its own.
//
//   NOTELOOM_BIN=build-writes/noteloom node bench/attachment_import.mjs   # SIZE_MIB=256 by default
//   ENCODING=array-from NOTELOOM_BIN=build-writes/noteloom node bench/attachment_import.mjs
import { createHash, randomUUID, randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startBridge } from '../web/e2e/harness.mjs';

const SIZE_MIB = Number(process.env.SIZE_MIB ?? 256);
const CHUNK = 1024 * 1024;
const TOTAL = SIZE_MIB * CHUNK;
const ENCODING = process.env.ENCODING ?? 'packed';
if (!['packed', 'array-from'].includes(ENCODING)) throw new Error(`Unknown ENCODING ${ENCODING}: use packed or array-from.`);

const work = mkdtempSync(join(tmpdir(), 'noteloom-import-bench-'));
const vaultDir = join(work, 'Vault');
mkdirSync(vaultDir, { recursive: true });
const token = randomBytes(24).toString('hex');
const bridge = await startBridge({ dataDir: join(work, 'data'), env: { NOTELOOM_BRIDGE_TOKEN: token } });

async function invoke(command, args) {
  const response = await fetch(`${bridge.origin}/ipc/${command}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` },
    body: JSON.stringify(args),
  });
  const reply = await response.json();
  if ('error' in reply) throw new Error(`${command}: ${reply.error}`);
  return reply.ok;
}

// One slice of the source file; the bytes are generated, the same for every run.
function slice(offset, length) {
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i++) bytes[i] = (offset + i) * 2654435761 >>> 24;
  return bytes;
}

// The client's copy into a plain array that stays packed (small integers, no holes): JSON
// serialisation then takes its fast path, where Array.from on a typed array does not.
const scratch = [];
function packed(bytes) {
  while (scratch.length < bytes.length) scratch.push(0);
  for (let i = 0; i < bytes.length; i++) scratch[i] = bytes[i];
  return scratch.slice(0, bytes.length);
}

// One chunk ready to send: its bytes hashed and encoded.
function prepare(hash, offset) {
  const bytes = slice(offset, Math.min(CHUNK, TOTAL - offset));
  hash.update(bytes);
  return { bytes, data: ENCODING === 'packed' ? packed(bytes) : Array.from(bytes) };
}

const yieldToIo = () => new Promise((resolve) => setImmediate(resolve));

let importing = true;
const probeWaits = [];
async function probe() {
  while (importing) {
    const started = performance.now();
    await invoke('check_path_exists', { vaultPath: vaultDir, path: 'missing.md' });
    probeWaits.push(performance.now() - started);
  }
}

try {
  const id = randomUUID();
  const name = 'bench.bin';
  const hash = createHash('sha256');
  const chunkTimes = [];
  const probing = probe();
  const started = performance.now();
  let next = ENCODING === 'packed' ? prepare(hash, 0) : null;
  for (let offset = 0; offset < TOTAL; offset += CHUNK) {
    const { data } = ENCODING === 'packed' ? next : prepare(hash, offset);
    const sent = performance.now();
    const written = invoke('attachment_import', {
      vaultPath: vaultDir, id, name, total: TOTAL, offset, data, finish: null, cancel: false,
    });
    if (ENCODING === 'packed' && offset + CHUNK < TOTAL) {
      await yieldToIo(); // let the request go out before the next chunk is prepared
      next = prepare(hash, offset + CHUNK);
    }
    await written;
    chunkTimes.push(performance.now() - sent);
  }
  importing = false;
  await probing;
  const finishSent = performance.now();
  const path = await invoke('attachment_import', {
    vaultPath: vaultDir, id, name, total: TOTAL, offset: TOTAL, data: [], finish: hash.digest('hex'), cancel: false,
  });
  const finishMs = performance.now() - finishSent;
  const seconds = (performance.now() - started) / 1000;

  if (statSync(join(vaultDir, path)).size !== TOTAL) throw new Error('The imported file has the wrong size.');
  const sorted = [...chunkTimes].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  console.log(`encoding ${ENCODING}: import of ${SIZE_MIB} MiB in ${chunkTimes.length} chunks: ${seconds.toFixed(2)} s, ${(SIZE_MIB / seconds).toFixed(1)} MiB/s`);
  console.log(`chunk round trip: median ${median.toFixed(1)} ms, slowest ${sorted.at(-1).toFixed(1)} ms; finish (hash + flush + link) ${finishMs.toFixed(1)} ms`);
  console.log(`main-thread probe: ${probeWaits.length} calls, longest wait ${Math.max(...probeWaits).toFixed(1)} ms`);
} finally {
  importing = false;
  await bridge.stop();
  rmSync(work, { recursive: true, force: true });
}
