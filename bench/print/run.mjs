// bench/print: from native_print_prepare to the loaded preview, in the real window under the
// display in DISPLAY, against a bare WebKitGTK view loading the same HTML from the same fake cloud
// (print_floor). Nothing passes or fails on time; see README.md.
import { execFileSync } from 'node:child_process';
import { createHash, randomUUID } from 'node:crypto';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import {
  openWindowUnderWebDriver,
  postJson,
  signInThroughBridge,
  startFakeCloud,
  stopProcess,
} from '../../tests/desktop/window_driver.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const binary = resolve(process.env.NOTELOOM_BIN ?? join(root, 'build/noteloom'));
const fakeCloudBinary = process.env.NOTELOOM_FAKE_CLOUD_BIN ?? join(dirname(binary), 'noteloom_fake_cloud');
const floorBinary = process.env.PRINT_FLOOR_BIN ?? join(dirname(binary), 'bench/print_floor');
const runs = Number(process.env.RUNS ?? 7);
const sizes = [
  ['100 KB', 100 * 1000],
  ['8 MB', 8 * 1000 * 1000],
];
const EMAIL = 'bench@example.test';
const PASSWORD = 'print-bench-41a9';
const DOCUMENT = 'notes/report.md';
const CONTENT = '# Report\n\nFigures.\n';
const SOURCE_HASH = createHash('sha256').update(CONTENT).digest('hex');

const work = mkdtempSync(join(tmpdir(), 'noteloom-print-bench-'));
const vault = join(work, 'vault');
mkdirSync(vault);
const children = [];

/** A document of `bytes` bytes: headings and paragraphs of prose, as a rendered snapshot looks. */
function documentHtml(bytes) {
  const paragraph =
    '<p>The keepers logged the weather, the ships that passed and the oil the lamp burned, ' +
    'each watch in the same hand, so that the ledger could be read years later.</p>\n';
  let html =
    '<!doctype html><html><head><meta charset="utf-8"><style>body{font:14px serif}</style></head><body>';
  for (let section = 1; html.length < bytes - 20; section++) {
    html += `<h2>Section ${section}</h2>\n`;
    for (let i = 0; i < 20 && html.length < bytes - 20; i++) html += paragraph;
  }
  return `${html}</body></html>`;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

/**
 * One prepare timed in the main page, from the request to its reply, and its discard; resolves to
 * JSON text, since WebKitWebDriver takes a returned object with an `error` member for its own error.
 */
function timedPrepare(args) {
  return new Promise((done) => {
    const call = (command, callArgs) =>
      new Promise((answer) => {
        const id = `bench-${Math.random()}`;
        const onReply = (event) => {
          const reply = JSON.parse(event.detail);
          if (reply.id !== id) return;
          window.removeEventListener('__noteloom_ipc_reply', onReply);
          answer(reply);
        };
        window.addEventListener('__noteloom_ipc_reply', onReply);
        window.dispatchEvent(
          new CustomEvent('__noteloom_ipc_request', {
            detail: JSON.stringify({ id, command, args: callArgs }),
          }),
        );
      });
    const start = performance.now();
    call('native_print_prepare', args).then(async (reply) => {
      const ms = performance.now() - start;
      if (reply.ok)
        await call('native_print_discard', {
          windowLabel: reply.ok.windowLabel,
        });
      done(JSON.stringify({ ms, failure: reply.error ?? null }));
    });
  });
}

let page;
try {
  const cloudUrl = await startFakeCloud(children, fakeCloudBinary);
  const { id: actor } = await postJson(`${cloudUrl}/__fake/accounts`, { email: EMAIL, password: PASSWORD });
  await postJson(`${cloudUrl}/__fake/documents`, { email: EMAIL, path: DOCUMENT, content: CONTENT });
  const { token } = await postJson(`${cloudUrl}/__fake/device-tokens`, { email: EMAIL, device_id: 'floor' });
  const env = {
    NOTELOOM_DATA_DIR: join(work, 'data'),
    NOTELOOM_TEST_HOOKS: '1',
    NOTELOOM_TEST_API_BASE_URL: cloudUrl,
  };
  await signInThroughBridge(children, binary, env, {
    vault,
    email: EMAIL,
    password: PASSWORD,
    deviceName: 'Bench',
  });

  page = await openWindowUnderWebDriver(binary, env);
  await page.inPage(() => document.querySelector('.nl-account-avatar'), 'the signed-in workspace', 30000);

  const rows = [];
  for (const [name, bytes] of sizes) {
    await postJson(`${cloudUrl}/__fake/documents/exports/preview`, {
      html: documentHtml(bytes),
      filename: 'Report.pdf',
    });
    const app = [];
    for (let run = 0; run <= runs; run++) {
      const args = {
        vaultPath: vault,
        expectedActor: actor,
        path: DOCUMENT,
        sourceHash: SOURCE_HASH,
        requestId: randomUUID(),
      };
      const timed = JSON.parse(await page.runAsync(timedPrepare, args));
      if (timed.failure) throw new Error(`The prepare failed: ${timed.failure}`);
      if (run > 0) app.push(timed.ms); // the first run starts WebKit's processes for previews
    }
    const floor = execFileSync(floorBinary, [cloudUrl, token, DOCUMENT, SOURCE_HASH, String(runs + 1)], {
      encoding: 'utf8',
    })
      .trim()
      .split('\n')
      .map(Number)
      .slice(1);
    rows.push({ name, app: median(app), floor: median(floor) });
  }

  const load = execFileSync('cat', ['/proc/loadavg'], { encoding: 'utf8' }).split(' ').slice(0, 3).join(' ');
  console.log(
    `Print preview, prepare to loaded page (median of ${runs} runs after one warm-up; load ${load})\n`,
  );
  console.log('| HTML | native_print_prepare (ms) | floor: fetch + bare view (ms) | ratio | target |');
  console.log('|---|---|---|---|---|');
  for (const row of rows) {
    const ratio = row.app / row.floor;
    console.log(
      `| ${row.name} | ${row.app.toFixed(1)} | ${row.floor.toFixed(1)} | ${ratio.toFixed(2)} | ${ratio <= 1.5 ? 'met' : 'missed'} (≤ 1.5) |`,
    );
  }
} catch (error) {
  console.error(error instanceof Error ? error.message : String(error));
  process.exitCode = 1;
} finally {
  await page?.close();
  for (const child of children.reverse()) await stopProcess(child);
  rmSync(work, { recursive: true, force: true });
}
