// Opening a vault through the development bridge: `open_vault` on a `noteloom --serve`
// (NOTELOOM_BIN, default build/noteloom) timed from the request to the reply's last byte, and on
// to the reply parsed (JSON.parse of the whole tree, the client's own cost), beside `rg --files`
// over the same folder (which lists every visible file and reads none, as the tree does), in
// interleaved runs (bridge, rg, bridge, rg ...). Prints the medians, their ratios and the load
// average.
//
// VAULT defaults to the 100,000-page vault that `vault_queries_bench 100000` generates.
//
//   NOTELOOM_BIN=build/noteloom node bench/open_vault.mjs          # RUNS=7 by default
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';

import { startBridge } from '../web/e2e/harness.mjs';

const VAULT = process.env.VAULT ?? '/tmp/noteloom-bench/vault-100000';
const RUNS = Number(process.env.RUNS ?? 7);
if (!existsSync(VAULT)) throw new Error(`No vault at ${VAULT}: run "vault_queries_bench 100000" first, or set VAULT.`);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const loadAverage = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

const bridge = await startBridge();
try {
  // The times to the reply's last byte and to the reply parsed, and the parsed tree.
  const openVault = async () => {
    const start = performance.now();
    const response = await fetch(`${bridge.origin}/ipc/open_vault`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', authorization: `Bearer ${bridge.token}` },
      body: JSON.stringify({ path: VAULT }),
    });
    const text = await response.text();
    const received = performance.now() - start;
    const reply = JSON.parse(text);
    const parsed = performance.now() - start;
    if ('error' in reply) throw new Error(`open_vault: ${reply.error}`);
    return { received, parsed, tree: reply.ok, bytes: text.length };
  };
  const rgFiles = () => {
    const run = spawnSync('rg', ['--files', VAULT], { stdio: ['ignore', 'ignore', 'inherit'] });
    if (run.error) throw run.error;
  };
  const { tree, bytes } = await openVault();  // warm: the folder listings in the kernel's caches
  rgFiles();
  let nodes = 0;
  const count = (node) => {
    nodes += 1;
    node.children.forEach(count);
  };
  count(tree);

  console.log(`load average at the start: ${loadAverage()}`);
  const receivedMs = [];
  const parsedMs = [];
  const rgMs = [];
  for (let i = 0; i < RUNS; i++) {
    const run = await openVault();
    receivedMs.push(run.received);
    parsedMs.push(run.parsed);
    const start = performance.now();
    rgFiles();
    rgMs.push(performance.now() - start);
  }
  const r = median(rgMs);
  const row = (what, values) => {
    const m = median(values);
    console.log(`| ${what} | ${m.toFixed(0)} | ${(m / r).toFixed(2)} |`);
  };
  console.log(`vault: ${VAULT} (${nodes} tree nodes, reply ${(bytes / 1048576).toFixed(1)} MiB), ${RUNS} interleaved runs, medians`);
  console.log('| what | ms | / rg --files |');
  console.log('|---|---:|---:|');
  row('open_vault through the bridge, request to the last byte', receivedMs);
  row('open_vault through the bridge, request to the reply parsed', parsedMs);
  row('rg --files (lists every visible file, reads none)', rgMs);
  const list = (values) => values.map((v) => v.toFixed(0)).join(' ');
  console.log(`all runs, last byte: ${list(receivedMs)}; parsed: ${list(parsedMs)}; rg: ${list(rgMs)}`);
  console.log(`load average at the end: ${loadAverage()}`);
} finally {
  await bridge.stop();
}
