// Typing into rich pages: keystroke to paint in the rich editor against a bare ProseMirror editor,
// and the lag of the draft chain that stages every keystroke, in one run.
//
// `noteloom --serve` (NOTELOOM_BIN, default build/noteloom) runs signed in against the fake cloud
// (noteloom_fake_cloud beside it) on a vault whose pages are journalled rich pages; headless
// Chromium opens the workspace without any interception of its requests. For each size in SIZES
// (KiB, default 50,200,1024) a mixed Markdown page (bench/rich-model/page.mjs) is typed into at
// RATE keys per second (default 15) for TYPING_SECONDS (default 30), at the end of a paragraph in
// the middle of the page:
//   - floor: the same Markdown hydrated into a bare ProseMirror editor of the rich schema, with the
//     rich editor's library plugins and nothing else (web/e2e/fixtures/rich-typing-floor.html,
//     bundled by Vite with the real stylesheet);
//   - rich editor: the page in the application's rich editor, every keystroke a draft.
// Keystroke to paint is the time from a key's event to the paint of the first frame drawn after it
// was handled, as the browser's event timing reports it (timers measure the keys it does not report,
// those that took under 16 ms).
// The draft chain's lag is the time from a key's event to the reply of the first stage whose
// content holds that key; a stage alone is timed on keys typed one second apart after the typing.
// A page whose saves the rich model refuses stages nothing; the refusal is named. The draft chain
// is also measured on a CHAIN_KIB page (default 20) whose saves the model accepts.
//
// Targets: rich editor p95 <= 1.5 x floor p95; draft lag p95 < 4 x a stage alone (median); the last
// third's median lag no more than one stage above the first third's; stages reach the back end in
// typing order, each holding the typed text so far. Exits 0 whatever the figures.
//
//   NOTELOOM_BIN=build/noteloom node bench/rich-typing/run.mjs
//   TYPING_SECONDS=10 SIZES=50 node bench/rich-typing/run.mjs
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { quantile } from '../bridge_client.mjs';
import { mixedPage } from '../rich-model/page.mjs';
import { startFakeCloud } from '../../web/e2e/fakeCloud.mjs';
import { launchBrowser, startBridge } from '../../web/e2e/harness.mjs';
import { serveStyleFixture } from '../../web/e2e/styleFixture.mjs';
import { instrumentTyping } from './instrument.mjs';

const SECONDS = Number(process.env.TYPING_SECONDS ?? 30);
const RATE = Number(process.env.RATE ?? 15);
const SIZES = (process.env.SIZES ?? '50,200,1024').split(',').map(Number);
const CHAIN_KIB = Number(process.env.CHAIN_KIB ?? 20);
const ALONE_KEYS = 8;
const PAINT_TARGET = 1.5;
const LAG_TARGET = 4;
const EMAIL = 'typing@example.test';
const PASSWORD = 'typing-bench-2f7a';
// Lower-case letters only, so the staged Markdown holds them as typed; the anchor is typed first,
// untimed, to find them in each staged content.
const ANCHOR = 'Qzxanchor';
const LETTERS = 'typingintherichpagewithoutanyformatting';
const typedText = (count) => LETTERS.repeat(Math.ceil(count / LETTERS.length) + 1).slice(0, count);

const label = (kib) => (kib >= 1024 && kib % 1024 === 0 ? `${kib / 1024} MiB` : `${kib} KiB`);
const ms = (value) => (value === undefined || Number.isNaN(value) ? '–' : value.toFixed(1));
const median = (values) => quantile(values, 0.5);
const p95 = (values) => quantile(values, 0.95);
const sleep = (time) => new Promise((resolve) => setTimeout(resolve, time));

/** A page per size, titled by its size so that each is told apart in the tree. */
const pages = [...SIZES.map((kib) => ({ kib, floor: true })), { kib: CHAIN_KIB, floor: false }].map(
  (page) => ({
    ...page,
    path: `typing-${page.kib}k${page.floor ? '' : '-drafts'}.md`,
    markdown: mixedPage(page.kib * 1024).replace('title: Long note', `title: Typing ${label(page.kib)}`),
  }),
);

const work = mkdtempSync(join(tmpdir(), 'noteloom-rich-typing-'));
const vaultPath = join(work, 'vault');
const dataDir = join(work, 'data');
mkdirSync(vaultPath, { recursive: true });
mkdirSync(dataDir, { recursive: true });

/**
 * Puts the caret at the end of the text of the top-level paragraph ending in a full stop that is
 * nearest the middle of the editor, scrolled into view, and focuses the editor. In the page.
 */
function caretInMiddleParagraph() {
  const editor = document.querySelector('.ProseMirror');
  const paragraphs = [...editor.children].filter((p) => p.tagName === 'P' && /\.$/.test(p.textContent));
  const paragraph = paragraphs[Math.floor(paragraphs.length / 2)];
  const walker = document.createTreeWalker(paragraph, NodeFilter.SHOW_TEXT);
  let last = null;
  while (walker.nextNode()) last = walker.currentNode;
  paragraph.scrollIntoView({ block: 'center' });
  editor.focus();
  const range = document.createRange();
  range.setStart(last, last.length);
  range.collapse(true);
  const selection = window.getSelection();
  selection.removeAllRanges();
  selection.addRange(range);
}

/** Presses each character of `text` at `rate` keys per second; answers the keys per second reached. */
async function typeAtRate(page, text, rate) {
  const start = Date.now();
  for (let i = 0; i < text.length; i++) {
    const wait = start + (i * 1000) / rate - Date.now();
    if (wait > 0) await sleep(wait);
    await page.keyboard.press(text[i]);
  }
  return text.length / ((Date.now() - start) / 1000);
}

const readTyping = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.__typing)));
const resetTyping = (page) => page.evaluate(() => window.__typing.reset());

/** Each timed key's time to paint: the browser's event timing, or the timers where it has none. */
const paintsOf = (typing, count) =>
  typing.keys.slice(0, count).map((_, index) => typing.framed[index] ?? typing.timed[index]);

/** Types the anchor, waits for the page to settle, then types for the run and answers what was timed. */
async function timedTyping(page, { stages }) {
  await page.evaluate(caretInMiddleParagraph);
  await page.keyboard.type(ANCHOR);
  await sleep(2000);
  await resetTyping(page);
  const keys = RATE * SECONDS;
  const rate = await typeAtRate(page, typedText(keys), RATE);
  // The timers of a busy page's last keys, and the browser's reports, come after the typing.
  const deadline = Date.now() + 30000;
  let typing;
  do {
    await sleep(500);
    typing = await readTyping(page);
  } while (
    paintsOf(typing, keys).some((paint) => paint === null || paint === undefined) &&
    Date.now() < deadline
  );
  const paints = paintsOf(typing, keys).filter((paint) => typeof paint === 'number');
  return { rate, keys: typing.keys.slice(0, keys), paints, stages };
}

async function measureFloor(browser, fixture, markdown) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(instrumentTyping, ANCHOR);
  const page = await context.newPage();
  await page.goto(fixture.url);
  await page.waitForFunction(() => window.richTypingFloor !== undefined);
  await page.evaluate((text) => window.richTypingFloor.mount(text), markdown);
  const result = await timedTyping(page, { stages: false });
  await context.close();
  return result;
}

/** The stages of the timed keys until the last of them is staged (or the chain gave up). */
async function drainedStages(page, keys) {
  const deadline = Date.now() + 60000;
  for (;;) {
    const { stages } = await readTyping(page);
    const done = stages.filter((s) => s.replied !== null && s.ok !== null);
    // A page whose saves are refused before staging sends nothing at all.
    if (!stages.some((s) => s.typed > 0)) return { stages, behind: 0 };
    if (done.length === stages.length && (done.at(-1)?.typed ?? 0) >= keys) return { stages, behind: 0 };
    if (Date.now() > deadline) return { stages, behind: keys - Math.max(0, ...done.map((s) => s.typed)) };
    await sleep(250);
  }
}

async function measureApp(browser, bridge, page) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(instrumentTyping, ANCHOR);
  const tab = await context.newPage();
  await tab.goto(bridge.address);
  await tab.getByTestId('workspace').waitFor({ timeout: 30000 });
  // Opened from the keyboard, as the floor's page is typed into without the pointer ever entering
  // the window: a pointer left over the page would have the browser hit-test it after every layout
  // in this run alone.
  await tab.locator(`.vault-tree-row[data-path="${page.path}"]`).focus();
  await tab.keyboard.press('Enter');
  await tab.locator('.nl-rich-surface .ProseMirror').waitFor({ timeout: 60000 });
  const result = await timedTyping(tab, { stages: true });
  const keys = result.keys.length;
  const drained = await drainedStages(tab, keys);
  // A stage alone: keys a second apart, each staged before the next is typed.
  const before = drained.stages.length;
  for (const key of typedText(keys + ALONE_KEYS).slice(keys)) {
    await tab.keyboard.press(key);
    await sleep(1000);
  }
  const { stages } = await readTyping(tab);
  const refusal = await tab
    .locator('.nl-rich-error')
    .first()
    .textContent({ timeout: 1000 })
    .catch(() => null);
  await context.close();
  return {
    ...result,
    timed: stages.slice(0, before).filter((s) => s.typed > 0),
    alone: stages.slice(before).filter((s) => s.ok),
    behind: drained.behind,
    refusal: refusal?.trim() || null,
  };
}

/** The draft chain's figures from the timed keys and the stages of the same page. */
function chainFigures({ keys, timed, alone, behind }) {
  const stage = median(alone.map((s) => s.replied - s.sent));
  const busyStage = median(timed.map((s) => s.replied - s.sent));
  // The web side's share of each draft: from a stage's reply to the next stage's request, or from
  // the next stage's last key when that key came after the reply (the chain was waiting for it).
  const between = median(
    timed.slice(1).map((s, i) => s.sent - Math.max(timed[i].replied, keys[s.typed - 1] ?? -Infinity)),
  );
  const lags = [];
  keys.forEach((at, index) => {
    const staged = timed.find((s) => s.ok && s.typed >= index + 1);
    if (staged) lags.push(staged.replied - at);
  });
  const third = Math.floor(lags.length / 3);
  const first = median(lags.slice(0, third));
  const last = median(lags.slice(lags.length - third));
  // In typing order: each stage holds more of the typed text than the one sent before it.
  const outOfOrder = timed.findIndex((s, i) => i > 0 && s.typed <= timed[i - 1].typed);
  return {
    stage,
    busyStage,
    between,
    lags,
    first,
    last,
    outOfOrder,
    behind,
    failed: timed.filter((s) => !s.ok).length,
  };
}

const cloud = await startFakeCloud();
const ownerId = await cloud.addAccount({ email: EMAIL, password: PASSWORD, name: 'Typing Bench' });
await cloud.scriptLive([{ answer: 'no-answer' }]);
for (const page of pages) {
  writeFileSync(join(vaultPath, page.path), page.markdown);
  await cloud.addPage({ email: EMAIL, path: page.path, content: page.markdown });
  await cloud.seedDocument({ email: EMAIL, path: page.path, content: page.markdown });
}
const bridge = await startBridge({ dataDir, env: cloud.bridgeEnv });
const fixture = await serveStyleFixture('rich-typing-floor.html');
const chromium = await launchBrowser();
try {
  await bridge.invoke('sync_connect', { vaultPath, email: EMAIL, password: PASSWORD, deviceName: 'Bench' });
  await bridge.invoke('write_last_vault_path', { vaultPath });
  for (const page of pages) {
    await bridge.invoke('document_bundle_open', {
      vaultPath,
      expectedActor: ownerId,
      path: page.path,
      expectedContent: page.markdown,
    });
  }

  const results = [];
  for (const page of pages) {
    const floor = page.floor ? await measureFloor(chromium.browser, fixture, page.markdown) : null;
    const app = await measureApp(chromium.browser, bridge, page);
    results.push({ page, floor, app });
    process.stderr.write(`${page.path} done\n`);
  }

  const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
  console.log(`Rich typing, ${RATE} keys/s for ${SECONDS} s per page, times in ms; load average ${load}`);
  console.log(
    `| page | keys/s reached (floor, rich) | floor median | floor p95 | rich median | rich p95 | rich p95 / floor p95 (<= ${PAINT_TARGET}) |`,
  );
  console.log('|---|---|---|---|---|---|---|');
  for (const { page, floor, app } of results.filter((r) => r.floor)) {
    const ratio = p95(app.paints) / p95(floor.paints);
    console.log(
      `| ${label(page.kib)} (${page.markdown.length} chars) | ${floor.rate.toFixed(1)}, ${app.rate.toFixed(1)} | ` +
        `${ms(median(floor.paints))} | ${ms(p95(floor.paints))} | ${ms(median(app.paints))} | ${ms(p95(app.paints))} | ` +
        `${ratio.toFixed(2)} ${ratio <= PAINT_TARGET ? 'met' : 'NOT met'} |`,
    );
  }
  console.log('');
  console.log(
    `| page | stages (failed) | a stage alone | a stage while typing | between stages | lag median | lag p95 | lag p95 / stage (< ${LAG_TARGET}) | first third median | last third median | steady | typing order |`,
  );
  console.log('|---|---|---|---|---|---|---|---|---|---|---|---|');
  for (const { page, app } of results) {
    const name = `${label(page.kib)}${page.floor ? '' : ' (saving page)'}`;
    if (app.timed.length === 0) {
      console.log(
        `| ${name} | 0 | ${Array(9).fill('–').join(' | ')} | saves refused: "${app.refusal ?? 'no reason shown'}" |`,
      );
      continue;
    }
    const c = chainFigures(app);
    const ratio = p95(c.lags) / c.stage;
    const steady = c.last <= c.first + c.stage;
    const order =
      c.outOfOrder < 0 ? 'yes' : `NO (stage ${c.outOfOrder} holds ${app.timed[c.outOfOrder].typed} keys)`;
    console.log(
      `| ${name} | ${app.timed.length} (${c.failed}) | ${ms(c.stage)} | ${ms(c.busyStage)} | ${ms(c.between)} | ${ms(median(c.lags))} | ${ms(p95(c.lags))} | ` +
        `${ratio.toFixed(2)} ${ratio < LAG_TARGET ? 'met' : 'NOT met'} | ${ms(c.first)} | ${ms(c.last)} | ` +
        `${steady ? 'yes' : 'NO'} | ${order}${c.behind > 0 ? `; ${c.behind} keys still unstaged after 60 s` : ''} |`,
    );
  }
} finally {
  await chromium.close();
  await fixture.stop();
  await bridge.stop();
  await cloud.stop();
  rmSync(work, { recursive: true, force: true });
}
