// Whether the back end gives memory back after a burst of whole-vault queries. Generates a vault of
// PAGES pages (default 100000; VAULT=<dir> reuses a vault already made by generate_vault.mjs),
// starts `noteloom --serve` (NOTELOOM_BIN, default build/noteloom) and opens the vault through the
// development bridge. Then, with the bridge's resident memory (VmRSS) sampled every 50 ms:
//
//   before   RSS SETTLE seconds (default 10) after the vault was opened, the bridge idle;
//   burst    SEARCHES searches (default 50, replies of a few KB each), CONCURRENT at a time
//            (default 4, as a sidebar typing ahead of its replies), then every whole-vault query once;
//   peak     the highest RSS sampled during the burst;
//   after    RSS SETTLE seconds after the burst's last reply;
//   repeated RSS after 200 searches in a row, and again SETTLE seconds later.
//
//   NOTELOOM_BIN=build-memory/noteloom node bench/bridge_memory.mjs
//   VAULT=/tmp/vault-100k PAGES=100000 node bench/bridge_memory.mjs   # made by generate_vault.mjs
import { randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { startBridge } from '../web/e2e/harness.mjs';
import { AREAS, generateVault, pagePath } from './generate_vault.mjs';

const PAGES = Number(process.env.PAGES ?? 100000);
const SEARCHES = Number(process.env.SEARCHES ?? 50);
const CONCURRENT = Number(process.env.CONCURRENT ?? 4);
const SETTLE = Number(process.env.SETTLE ?? 10);
const REPEATED = 200;

const work = mkdtempSync(join(tmpdir(), 'noteloom-memory-bench-'));
const vaultDir = process.env.VAULT ?? join(work, 'Vault');
if (!existsSync(vaultDir)) {
  mkdirSync(vaultDir, { recursive: true });
  generateVault(vaultDir, PAGES);
}
const token = randomBytes(24).toString('hex');
const bridge = await startBridge({ dataDir: join(work, 'data'), env: { NOTELOOM_BRIDGE_TOKEN: token } });

async function invoke(command, args) {
  const response = await fetch(`${bridge.origin}/ipc/${command}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` },
    body: JSON.stringify(args),
  });
  const text = await response.text();
  const reply = JSON.parse(text);
  if ('error' in reply) throw new Error(`${command}: ${reply.error}`);
  return text.length;
}

/** The bridge's resident memory in MiB. */
function rssMiB() {
  const status = readFileSync(`/proc/${bridge.child.pid}/status`, 'utf8');
  return Number(status.match(/^VmRSS:\s+(\d+) kB/m)[1]) / 1024;
}

/** Samples RSS every 50 ms while `work` runs; resolves to the highest sample. */
async function peakDuring(work) {
  let peak = rssMiB();
  const sampler = setInterval(() => (peak = Math.max(peak, rssMiB())), 50);
  try {
    await work();
  } finally {
    clearInterval(sampler);
  }
  return Math.max(peak, rssMiB());
}

// A query word that matches many pages ("topic 12" is in pages 12, 120-129, 1200-1299, ...): each
// reply holds the 20 best hits, a few KB.
const searchQuery = (i) => `topic ${(i % 90) + 10}`;

async function searches(count, concurrent) {
  let next = 0;
  let replyBytes = 0;
  const lane = async () => {
    while (next < count) {
      const bytes = await invoke('search_vault', { vaultPath: vaultDir, query: searchQuery(next++) });
      replyBytes += bytes;
    }
  };
  await Promise.all(Array.from({ length: concurrent }, lane));
  return replyBytes / count;
}

async function everyWholeVaultQuery() {
  const vaultPath = vaultDir;
  const target = pagePath(1);
  for (const [command, args] of [
    ['get_all_pages', { vaultPath }],
    ['get_pages_with_tag', { vaultPath, tag: 'alpha' }],
    ['get_backlinks', { vaultPath, targetPath: target }],
    ['count_backlinks', { vaultPath, targetPath: target }],
    ['get_vault_stats', { vaultPath }],
    ['get_all_pages_metadata', { vaultPath }],
    ['build_property_registry', { vaultPath }],
    ['get_graph_data', { vaultPath }],
  ]) {
    await invoke(command, args);
  }
}

const mib = (value) => `${value.toFixed(0)} MiB`;
const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

try {
  console.log(`vault: ${PAGES} pages in ${AREAS.length} folders; load average ${load()} at the start`);
  await invoke('open_vault', { path: vaultDir });
  await sleep(SETTLE * 1000);
  const before = rssMiB();

  let searchReply = 0;
  const peak = await peakDuring(async () => {
    searchReply = await searches(SEARCHES, CONCURRENT);
    await everyWholeVaultQuery();
  });
  await sleep(SETTLE * 1000);
  const after = rssMiB();

  await searches(REPEATED, 1);
  const repeated = rssMiB();
  await sleep(SETTLE * 1000);
  const repeatedSettled = rssMiB();

  console.log(`burst: ${SEARCHES} searches (${CONCURRENT} at a time, replies of ${(searchReply / 1024).toFixed(1)} KB), then every whole-vault query once`);
  console.log(`RSS before the burst:             ${mib(before)}`);
  console.log(`RSS peak during the burst:        ${mib(peak)}`);
  console.log(`RSS ${SETTLE} s after the burst:        ${mib(after)} (${(after / before).toFixed(2)}x before)`);
  console.log(`RSS after ${REPEATED} searches in a row:   ${mib(repeated)}`);
  console.log(`RSS ${SETTLE} s after those searches:   ${mib(repeatedSettled)} (${(repeatedSettled / before).toFixed(2)}x before)`);
  console.log(`load average ${load()} at the end`);
} finally {
  await bridge.stop();
  rmSync(work, { recursive: true, force: true });
}
