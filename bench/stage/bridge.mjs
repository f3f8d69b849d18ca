// document_bundle_stage through the development bridge, beside the same stage in process and the
// floor of its durable work, measured in one run.
//
// A `noteloom --serve` (NOTELOOM_BIN) signs in to the fake cloud (`noteloom_fake_cloud` beside
// it), links a vault and enrols one page of SIZE bytes (default 50000) whose cloud document holds
// the same text. Then ROUNDS rounds (default 6) alternate: CALLS stages through the bridge, each
// timed from the arguments to the parsed reply as the web UI sees it (JSON text both ways, one
// kept-alive connection), each followed by the same request to a bare loopback server that
// answers a stage's reply bytes; then CALLS stages in process with their floors, by
// `stage_bench --json` (STAGE_BENCH, default beside NOTELOOM_BIN in bench/) on the same vault and
// record. The saves are the ones stage_bench builds: the page's Markdown and, where it fits the
// metadata limit, a companion snapshot.
//
// Prints the median and 95th percentile of each, what the bridge adds to the in-process median
// and how much of that a bare server would cost as well, the in-process median over the floor's,
// and the load average.
//
//   NOTELOOM_BIN=build-x/noteloom SIZE=200000 node bench/stage/bridge.mjs
import { execFileSync, spawn } from "node:child_process";
import {
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { performance } from "node:perf_hooks";

import { noteloomBinary, startBridge } from "../../web/e2e/harness.mjs";
import { startFakeCloud } from "../../web/e2e/fakeCloud.mjs";
import {
  bridgeClient,
  keptAliveConnection,
  printLoadAverage,
  printRow,
  quantile,
} from "../bridge_client.mjs";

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

const client = bridgeClient(bridge);
const { invoke } = client;

// A bare loopback server in a process of its own that reads each request's body and answers it
// with the bytes of the file named by its one argument: what moving a stage's request and reply
// costs without any bridge.
const bareServerSource = `
const http = require("node:http");
const reply = require("node:fs").readFileSync(process.argv[1]);
const server = http.createServer((request, response) => {
  request.on("data", () => {});
  request.on("end", () => {
    response.writeHead(200, { "Content-Type": "application/json", "Content-Length": reply.length });
    response.end(reply);
  });
});
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
`;

async function startBareServer(replyFile) {
  const child = spawn(process.execPath, ["-e", bareServerSource, replyFile], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const port = await new Promise((resolve, reject) => {
    child.stdout.once("data", (chunk) => resolve(Number(String(chunk).trim())));
    child.once("exit", (code) =>
      reject(new Error(`The bare server exited with ${code}.`)),
    );
  });
  const connection = keptAliveConnection(
    `http://127.0.0.1:${port}`,
    bridge.token,
  );
  return {
    post: (body) => connection.post("/", body),
    stop() {
      connection.close();
      child.kill();
    },
  };
}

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
  const stageArgs = () => {
    const save = saves[call % 2];
    const key = `${String(call).padStart(8, "0")}-1111-4111-8111-${String(call).padStart(12, "0")}`;
    call += 1;
    return {
      vaultPath,
      expectedActor: actor,
      path: PAGE,
      content: save.markdown,
      metadata: save.metadata,
      idempotencyKey: key,
    };
  };
  const stageThroughBridge = async () => {
    const args = stageArgs();
    const start = performance.now();
    const record = await invoke("document_bundle_stage", args);
    const elapsed = performance.now() - start;
    if (record.status !== "pending")
      throw new Error(`A stage ended ${record.status}: ${record.error}`);
    return elapsed;
  };
  for (let i = 0; i < 3; i += 1) await stageThroughBridge(); // warm-up
  const replyFile = join(work, "stage-reply.json");
  writeFileSync(
    replyFile,
    await client.post(
      "/ipc/document_bundle_stage",
      JSON.stringify(stageArgs()),
    ),
  );
  const bare = await startBareServer(replyFile);
  const bareMs = [];
  const throughBareServer = async () => {
    const args = stageArgs();
    const start = performance.now();
    const reply = JSON.parse(await bare.post(JSON.stringify(args)));
    const elapsed = performance.now() - start;
    if (reply.ok.status !== "pending")
      throw new Error("The bare server answered another reply.");
    return elapsed;
  };
  for (let i = 0; i < 3; i += 1) await throughBareServer(); // warm-up
  for (let round = 0; round < ROUNDS; round += 1) {
    for (let i = 0; i < CALLS; i += 1) {
      bridgeMs.push(await stageThroughBridge());
      bareMs.push(await throughBareServer());
    }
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
    printRow(name, values, { nameWidth: 12, digits: 2, unit: "stages" });
  console.log(
    `document_bundle_stage, page ${SIZE} bytes, companion ${"rich" in saves[0].metadata ? "yes" : "too large"}`,
  );
  bare.stop();
  row("bridge", bridgeMs);
  row("bare server", bareMs);
  row("in process", inProcessMs);
  row("floor", floorMs);
  const added = quantile(bridgeMs, 0.5) - quantile(inProcessMs, 0.5);
  const beyondBare = added - quantile(bareMs, 0.5);
  const ratio = quantile(inProcessMs, 0.5) / quantile(floorMs, 0.5);
  console.log(
    `bridge adds ${added.toFixed(2)} ms (${beyondBare.toFixed(2)} ms beyond a bare loopback server); in process / floor ${ratio.toFixed(2)}x`,
  );
  printLoadAverage();
} finally {
  client.close();
  await bridge.stop();
  await cloud.stop();
  rmSync(work, { recursive: true, force: true });
}
