// document_bundle_stage through the development bridge, beside the same stage in process and the
// floor of its durable work, measured in one run.
//
// A `noteloom --serve` (NOTELOOM_BIN) signs in to the fake cloud (`noteloom_fake_cloud` beside
// it), links a vault and enrols one page of SIZE bytes (default 50000) whose cloud document holds
// the same text. Then ROUNDS rounds (default 6) alternate: CALLS stages through the bridge, each
// timed from the request to the parsed reply as the web UI sees it, then CALLS stages in process
// with their floors, by `stage_bench --json` (STAGE_BENCH, default beside NOTELOOM_BIN in bench/)
// on the same vault and record. The saves are the ones stage_bench builds: the page's Markdown
// and, where it fits the metadata limit, a companion snapshot.
//
// Prints the median and 95th percentile of each, what the bridge adds to the in-process median,
// the in-process median over the floor's, and the load average.
//
//   NOTELOOM_BIN=build-x/noteloom SIZE=200000 node bench/stage/bridge.mjs
import { execFileSync } from "node:child_process";
import {
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { performance } from "node:perf_hooks";

import { noteloomBinary, startBridge } from "../../web/e2e/harness.mjs";
import { startFakeCloud } from "../../web/e2e/fakeCloud.mjs";

const SIZE = Number(process.env.SIZE ?? 50000);
const ROUNDS = Number(process.env.ROUNDS ?? 6);
const CALLS = Number(process.env.CALLS ?? 10);
const stageBench =
  process.env.STAGE_BENCH ??
  join(dirname(noteloomBinary), "bench", "stage_bench");
const EMAIL = "bench@example.test";
const PASSWORD = "bench-password";
const PAGE = "bench/page.md";
const DOCUMENT_ID = "7a1e0c2d-3b4f-4a6e-9d8c-0f1e2d3c4b5a"; // bench_page.h's document

const work = mkdtempSync(join(tmpdir(), "noteloom-stage-bench-"));
const vaultPath = join(work, "vault");
const inputs = join(work, "inputs");
mkdirSync(join(vaultPath, "bench"), { recursive: true });
execFileSync(stageBench, ["--emit", inputs, "--size", String(SIZE)]);
const pageText = readFileSync(join(inputs, "page.md"), "utf8");
const saves = [1, 2].map((n) =>
  JSON.parse(readFileSync(join(inputs, `save-${n}.json`), "utf8")),
);
writeFileSync(join(vaultPath, PAGE), pageText);

const cloud = await startFakeCloud();
const bridge = await startBridge({
  dataDir: join(work, "data"),
  env: cloud.bridgeEnv,
});

async function invoke(name, args) {
  const response = await fetch(`${bridge.origin}/ipc/${name}`, {
    method: "POST",
    headers: { Authorization: `Bearer ${bridge.token}` },
    body: JSON.stringify(args),
  });
  const reply = await response.json();
  if ("error" in reply) throw new Error(`${name}: ${reply.error}`);
  return reply.ok;
}

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.round(q * (sorted.length - 1))];
};

try {
  const actor = await cloud.addAccount({
    email: EMAIL,
    password: PASSWORD,
    name: "Bench",
  });
  await cloud.addPage({
    email: EMAIL,
    path: PAGE,
    content: pageText,
    document_id: DOCUMENT_ID,
  });
  await invoke("sync_connect", {
    vaultPath,
    email: EMAIL,
    password: PASSWORD,
    deviceName: "Bench",
  });
  const opened = await invoke("document_bundle_open", {
    vaultPath,
    expectedActor: actor,
    path: PAGE,
    expectedContent: pageText,
  });
  if (opened.status !== "clean")
    throw new Error(`The page enrolled as ${opened.status}.`);

  const bridgeMs = [];
  const inProcessMs = [];
  const floorMs = [];
  let call = 0;
  const stageThroughBridge = async () => {
    const save = saves[call % 2];
    const key = `${String(call).padStart(8, "0")}-1111-4111-8111-${String(call).padStart(12, "0")}`;
    call += 1;
    const start = performance.now();
    const record = await invoke("document_bundle_stage", {
      vaultPath,
      expectedActor: actor,
      path: PAGE,
      content: save.markdown,
      metadata: save.metadata,
      idempotencyKey: key,
    });
    const elapsed = performance.now() - start;
    if (record.status !== "pending")
      throw new Error(`A stage ended ${record.status}: ${record.error}`);
    return elapsed;
  };
  for (let i = 0; i < 3; i += 1) await stageThroughBridge(); // warm-up
  for (let round = 0; round < ROUNDS; round += 1) {
    for (let i = 0; i < CALLS; i += 1)
      bridgeMs.push(await stageThroughBridge());
    const output = execFileSync(stageBench, [
      "--json",
      "--size",
      String(SIZE),
      "--iterations",
      String(CALLS),
      "--vault",
      vaultPath,
      "--actor",
      actor,
    ]);
    const samples = JSON.parse(output.toString());
    inProcessMs.push(...samples.stage);
    floorMs.push(...samples.floor);
  }

  const row = (name, values) =>
    console.log(
      `${name.padEnd(12)} median ${quantile(values, 0.5).toFixed(2).padStart(8)} ms   p95 ${quantile(
        values,
        0.95,
      )
        .toFixed(2)
        .padStart(8)} ms   (${values.length} stages)`,
    );
  console.log(
    `document_bundle_stage, page ${SIZE} bytes, companion ${"rich" in saves[0].metadata ? "yes" : "too large"}`,
  );
  row("bridge", bridgeMs);
  row("in process", inProcessMs);
  row("floor", floorMs);
  const added = quantile(bridgeMs, 0.5) - quantile(inProcessMs, 0.5);
  const ratio = quantile(inProcessMs, 0.5) / quantile(floorMs, 0.5);
  console.log(
    `bridge adds ${added.toFixed(2)} ms; in process / floor ${ratio.toFixed(2)}x`,
  );
  console.log(
    `load average ${loadavg()
      .map((n) => n.toFixed(2))
      .join(" ")}`,
  );
} finally {
  await bridge.stop();
  await cloud.stop();
  rmSync(work, { recursive: true, force: true });
}
