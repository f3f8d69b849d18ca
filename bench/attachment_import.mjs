// Attachment import through the development bridge, against a floor measured in the same run.
//
// The import sends a file the way the web UI's import client does (1 MiB chunks, the SHA-256
// computed while reading, one finish call) to a `noteloom --serve` (NOTELOOM_BIN, default
// build/noteloom). ENCODING=base64 (the default) sends each chunk as Base64 text, as the client
// does; ENCODING=array sends the JSON array of byte values, copied into a reused plain array that
// stays packed so that serialisation takes its fast path. Either way the next chunk is prepared
// while the back end writes the current one, and calls stay strictly one after the other.
//
// The floor is a raw POST of the same bytes, 1 MiB at a time, to a trivial node HTTP server on
// loopback that appends each body to a file and flushes it at the end, as the import must. Import
// and floor runs alternate (ROUNDS pairs, default 3), and the median ratio import / floor is the
// figure; the load average is printed with it.
//
// The longest main-thread wait comes from a probe: while an import runs, finish included, a
// second client sends the in-place command `check_path_exists` back to back; in-place commands are
// served one at a time on the main thread, so a probe waits while the main thread is busy. It also
// waits for the bridge's I/O threads and the scheduler, so the same probe is first run alone on
// the idle bridge: its longest wait there is the noise level of the machine. PROBE=0 leaves the
// probe out, to see what it costs the import.
//
//   NOTELOOM_BIN=build-x/noteloom node bench/attachment_import.mjs   # SIZE_MIB=256 ROUNDS=3
//   ENCODING=array NOTELOOM_BIN=build-x/noteloom node bench/attachment_import.mjs
import { createHash, randomUUID, randomBytes } from "node:crypto";
import {
  closeSync,
  fsyncSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  rmSync,
  statSync,
  writeSync,
} from "node:fs";
import { createServer } from "node:http";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";

import { startBridge } from "../web/e2e/harness.mjs";

const SIZE_MIB = Number(process.env.SIZE_MIB ?? 256);
const ROUNDS = Number(process.env.ROUNDS ?? 3);
const CHUNK = 1024 * 1024;
const TOTAL = SIZE_MIB * CHUNK;
const ENCODING = process.env.ENCODING ?? "base64";
if (!["base64", "array"].includes(ENCODING))
  throw new Error(`Unknown ENCODING ${ENCODING}: use base64 or array.`);

const work = mkdtempSync(join(tmpdir(), "noteloom-import-bench-"));
const vaultDir = join(work, "Vault");
mkdirSync(vaultDir, { recursive: true });
const token = randomBytes(24).toString("hex");
const bridge = await startBridge({
  dataDir: join(work, "data"),
  env: { NOTELOOM_BRIDGE_TOKEN: token },
});

async function invoke(command, args) {
  const response = await fetch(`${bridge.origin}/ipc/${command}`, {
    method: "POST",
    headers: {
      "content-type": "application/json",
      authorization: `Bearer ${token}`,
    },
    body: JSON.stringify(args),
  });
  const reply = await response.json();
  if ("error" in reply) throw new Error(`${command}: ${reply.error}`);
  return reply.ok;
}

// One slice of the source file; the bytes are generated, the same for every run.
function slice(offset, length) {
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i++)
    bytes[i] = ((offset + i) * 2654435761) >>> 24;
  return bytes;
}

const scratch = [];
function packedArray(bytes) {
  while (scratch.length < bytes.length) scratch.push(0);
  for (let i = 0; i < bytes.length; i++) scratch[i] = bytes[i];
  return scratch.slice(0, bytes.length);
}

// One chunk ready to send: its bytes hashed and encoded.
function prepare(hash, offset) {
  const bytes = slice(offset, Math.min(CHUNK, TOTAL - offset));
  hash.update(bytes);
  return ENCODING === "base64"
    ? Buffer.from(bytes.buffer).toString("base64")
    : packedArray(bytes);
}

const yieldToIo = () => new Promise((resolve) => setImmediate(resolve));

// Sends check_path_exists back to back until stopped; resolves with every round trip in ms.
function startProbe() {
  let running = process.env.PROBE !== "0";
  const waits = [];
  const done = (async () => {
    while (running) {
      const started = performance.now();
      await invoke("check_path_exists", {
        vaultPath: vaultDir,
        path: "missing.md",
      });
      waits.push(performance.now() - started);
    }
    return waits;
  })();
  return async () => {
    running = false;
    return done;
  };
}

async function importOnce() {
  const id = randomUUID();
  const name = "bench.bin";
  const hash = createHash("sha256");
  const fixed = { vaultPath: vaultDir, id, name, total: TOTAL };
  const stopProbe = startProbe();
  const started = performance.now();
  let data = prepare(hash, 0);
  for (let offset = 0; offset < TOTAL; offset += CHUNK) {
    const written = invoke("attachment_import", {
      ...fixed,
      offset,
      data,
      finish: null,
      cancel: false,
    });
    if (offset + CHUNK < TOTAL) {
      await yieldToIo(); // let the request go out before the next chunk is prepared
      data = prepare(hash, offset + CHUNK);
    }
    await written;
  }
  const empty = ENCODING === "base64" ? "" : [];
  const path = await invoke("attachment_import", {
    ...fixed,
    offset: TOTAL,
    data: empty,
    finish: hash.digest("hex"),
    cancel: false,
  });
  const seconds = (performance.now() - started) / 1000;
  const waits = await stopProbe();
  if (statSync(join(vaultDir, path)).size !== TOTAL)
    throw new Error("The imported file has the wrong size.");
  rmSync(join(vaultDir, "_assets", "files", id), {
    recursive: true,
    force: true,
  });
  return {
    mibs: SIZE_MIB / seconds,
    waits,
  };
}

// The floor's server: appends each POST body to its file; "/finish" flushes it and starts over.
function startFloorServer() {
  const file = join(work, "floor.bin");
  let fd = openSync(file, "w");
  const server = createServer((req, res) => {
    if (req.url === "/finish") {
      fsyncSync(fd);
      closeSync(fd);
      fd = openSync(file, "w");
      req.resume();
      req.on("end", () => res.end('{"ok":""}'));
      return;
    }
    req.on("data", (piece) => writeSync(fd, piece));
    req.on("end", () => res.end('{"ok":""}'));
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      const origin = `http://127.0.0.1:${server.address().port}`;
      resolve({
        origin,
        close: () =>
          new Promise((r) =>
            server.close(() => {
              closeSync(fd);
              r();
            }),
          ),
      });
    });
  });
}

async function floorOnce(floor) {
  const started = performance.now();
  for (let offset = 0; offset < TOTAL; offset += CHUNK) {
    const body = slice(offset, Math.min(CHUNK, TOTAL - offset));
    const response = await fetch(`${floor.origin}/chunk`, {
      method: "POST",
      body,
    });
    await response.text();
  }
  await (await fetch(`${floor.origin}/finish`, { method: "POST" })).text();
  return SIZE_MIB / ((performance.now() - started) / 1000);
}

const longest = (waits) =>
  waits.length === 0 ? "off" : `${Math.max(...waits).toFixed(1)} ms`;
const median = (values) =>
  [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const floor = await startFloorServer();
try {
  const stopIdle = startProbe();
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const idleWaits = await stopIdle();
  console.log(
    `load average ${loadavg()
      .map((l) => l.toFixed(2))
      .join(" ")}`,
  );
  console.log(
    `idle probe: ${idleWaits.length} calls, longest wait ${longest(idleWaits)}`,
  );
  const ratios = [];
  const waits = [];
  for (let round = 1; round <= ROUNDS; round++) {
    const imported = await importOnce();
    const raw = await floorOnce(floor);
    ratios.push(imported.mibs / raw);
    waits.push(...imported.waits);
    console.log(
      `round ${round}: import (${ENCODING}) ${imported.mibs.toFixed(1)} MiB/s, raw POST floor ${raw.toFixed(1)} MiB/s, ` +
        `ratio ${(imported.mibs / raw).toFixed(2)}; probe ${imported.waits.length} calls, longest wait ${longest(imported.waits)}`,
    );
  }
  console.log(
    `${SIZE_MIB} MiB, ${ROUNDS} rounds: median ratio ${median(ratios).toFixed(2)}, ` +
      `longest main-thread wait ${longest(waits)}; load average ${loadavg()
        .map((l) => l.toFixed(2))
        .join(" ")}`,
  );
} finally {
  await floor.close();
  await bridge.stop();
  rmSync(work, { recursive: true, force: true });
}
