// document_bundle_status through the development bridge, beside the floor of its work (opening the
// journal database and reading one row with plain SQLite calls), measured in one run.
//
// A `noteloom --serve` (NOTELOOM_BIN) signs in to the fake cloud (`noteloom_fake_cloud` beside
// it) and links a vault whose journal `status_bench --seed` (STATUS_BENCH, default beside
// NOTELOOM_BIN in bench/) filled with RECORDS records (default 1000). Then ROUNDS rounds (default
// 6) alternate: CALLS status calls through the bridge (default 200), each timed from the arguments
// to the parsed reply as the web UI sees it (JSON text both ways, one kept-alive connection), over
// pages spread through the journal; then as many floor reads by `status_bench --floor` on the same
// journal.
//
// Prints the median and 95th percentile of each, what the bridge adds to the floor, and the load
// average.
//
//   NOTELOOM_BIN=build-x/noteloom node bench/status/bridge.mjs
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { performance } from "node:perf_hooks";

import { noteloomBinary, startBridge } from "../../web/e2e/harness.mjs";
import { startFakeCloud } from "../../web/e2e/fakeCloud.mjs";
import {
  bridgeClient,
  printLoadAverage,
  printRow,
  quantile,
} from "../bridge_client.mjs";

const RECORDS = Number(process.env.RECORDS ?? 1000);
const ROUNDS = Number(process.env.ROUNDS ?? 6);
const CALLS = Number(process.env.CALLS ?? 200);
const statusBench =
  process.env.STATUS_BENCH ??
  join(dirname(noteloomBinary), "bench", "status_bench");
const EMAIL = "bench@example.test";
const PASSWORD = "bench-password";

const work = mkdtempSync(join(tmpdir(), "noteloom-status-bench-"));
const vaultPath = join(work, "vault");
mkdirSync(vaultPath, { recursive: true });

const cloud = await startFakeCloud();
const bridge = await startBridge({
  dataDir: join(work, "data"),
  env: cloud.bridgeEnv,
});

const { invoke, close } = bridgeClient(bridge);

// The page of call `i`, with the stride status_bench's floor uses.
const pageOf = (i) => `bench/p${(i * 397) % RECORDS}.md`;

try {
  const actor = await cloud.addAccount({
    email: EMAIL,
    password: PASSWORD,
    name: "Bench",
  });
  // No live frames, so no sync pass runs while the calls are timed.
  await cloud.scriptLive([{ answer: "no-answer" }]);
  await invoke("sync_connect", {
    vaultPath,
    email: EMAIL,
    password: PASSWORD,
    deviceName: "Bench",
  });
  execFileSync(statusBench, [
    "--seed",
    vaultPath,
    "--actor",
    actor,
    "--records",
    String(RECORDS),
  ]);

  const bridgeMs = [];
  const floorMs = [];
  let call = 0;
  const statusThroughBridge = async () => {
    const path = pageOf(call);
    call += 1;
    const start = performance.now();
    const record = await invoke("document_bundle_status", {
      vaultPath,
      expectedActor: actor,
      path,
    });
    const elapsed = performance.now() - start;
    if (record?.path !== path)
      throw new Error(
        `The status of ${path} answered ${JSON.stringify(record)}.`,
      );
    return elapsed;
  };
  for (let i = 0; i < 20; i += 1) await statusThroughBridge(); // warm-up
  for (let round = 0; round < ROUNDS; round += 1) {
    for (let i = 0; i < CALLS; i += 1)
      bridgeMs.push(await statusThroughBridge());
    const output = execFileSync(statusBench, [
      "--floor",
      vaultPath,
      "--records",
      String(RECORDS),
      "--iterations",
      String(CALLS),
    ]);
    floorMs.push(...JSON.parse(output.toString()).floor);
  }

  const row = (name, values) =>
    printRow(name, values, { nameWidth: 8, digits: 3, unit: "calls" });
  console.log(
    `document_bundle_status through the bridge, journal of ${RECORDS} records`,
  );
  row("bridge", bridgeMs);
  row("floor", floorMs);
  console.log(
    `bridge adds ${(quantile(bridgeMs, 0.5) - quantile(floorMs, 0.5)).toFixed(3)} ms to the floor; bridge / floor ${(
      quantile(bridgeMs, 0.5) / quantile(floorMs, 0.5)
    ).toFixed(2)}x`,
  );
  printLoadAverage();
} finally {
  close();
  await bridge.stop();
  await cloud.stop();
  rmSync(work, { recursive: true, force: true });
}
