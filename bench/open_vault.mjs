// Opening a vault through the development bridge: `open_vault` on a `noteloom --serve`
// (NOTELOOM_BIN, default build/noteloom) timed from the request to the parsed reply, beside
// `rg --files` over the same folder (which lists every visible file and reads none, as the tree
// does), in interleaved runs (bridge, rg, bridge, rg ...). Prints the medians, their ratio and the
// load average.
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
  const openVault = async () => {
    const response = await fetch(`${bridge.origin}/ipc/open_vault`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', authorization: `Bearer ${bridge.token}` },
      body: JSON.stringify({ path: VAULT }),
    });
    const reply = await response.json();
    if ('error' in reply) throw new Error(`open_vault: ${reply.error}`);
    return reply.ok;
  };
  const rgFiles = () => {
    const run = spawnSync('rg', ['--files', VAULT], { stdio: ['ignore', 'ignore', 'inherit'] });
    if (run.error) throw run.error;
  };
  const timed = async (fn) => {
    const start = performance.now();
    await fn();
    return performance.now() - start;
  };

  const tree = await openVault();  // warm: the folder listings in the kernel's caches
  rgFiles();
  let nodes = 0;
  const count = (node) => {
    nodes += 1;
    node.children.forEach(count);
  };
  count(tree);

  console.log(`load average at the start: ${loadAverage()}`);
  const bridgeMs = [];
  const rgMs = [];
  for (let i = 0; i < RUNS; i++) {
    bridgeMs.push(await timed(openVault));
    rgMs.push(await timed(rgFiles));
  }
  const b = median(bridgeMs);
  const r = median(rgMs);
  console.log(`vault: ${VAULT} (${nodes} tree nodes), ${RUNS} interleaved runs, medians`);
  console.log('| what | ms | / rg --files |');
  console.log('|---|---:|---:|');
  console.log(`| open_vault through the bridge (request to parsed reply) | ${b.toFixed(0)} | ${(b / r).toFixed(2)} |`);
  console.log(`| rg --files (lists every visible file, reads none) | ${r.toFixed(0)} | 1.00 |`);
  console.log(`all runs, bridge: ${bridgeMs.map((v) => v.toFixed(0)).join(' ')}; rg: ${rgMs.map((v) => v.toFixed(0)).join(' ')}`);
  console.log(`load average at the end: ${loadAverage()}`);
} finally {
  await bridge.stop();
}
