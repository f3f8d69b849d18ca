// The rich-document model's speed on long pages, in headless Chromium, against a floor measured in
// the same run.
//
// For each size in SIZES (KiB, default 50,200,1024) a mixed Markdown page (page.mjs) goes through:
//   - floor: markdown-it's own parse of the page by the model's parser instance (CommonMark, no HTML);
//   - parse + hydrate: the page text to an editor session (`hydrateRichDocument` without companion);
//   - whole serialisation: `serializeRichDocument` after one character typed into a middle paragraph
//     of the page opened without a companion, so every block is projected anew;
//   - one-block serialisation: the same edit in the page opened from its saved companion as hydration
//     opens one (which does the per-node work of a save once, as the page loads), so every other
//     block reuses its stored Markdown;
//   - next one-block serialisation: one more character in that paragraph after that edit was saved,
//     as the following save of an editing session finds it: every other block is the very node the
//     previous save wrote, so work kept per node is reused; also reported against the whole one.
// RUNS rounds (default 15), after WARMUP untimed rounds (default 3) that let the JIT settle,
// interleave the sizes and alternate the order of the operations within each. No garbage is
// collected between operations: a forced collection shrinks the heap and flushes compiled code,
// which makes the next operation slower and its time noisier, not cleaner. Prints the medians and
// the median per-round ratios against their targets: parse + hydrate / floor <= 2.0, one-block /
// whole and next one-block / whole <= 0.2. A serialisation the model refuses (its node and metadata limits) is timed to the
// refusal, which is named. Exits 0 whatever the figures: it reports, it never fails a build.
//
//   node bench/rich-model/run.mjs
//   RUNS=5 SIZES=16,50 node bench/rich-model/run.mjs
import { readFileSync } from 'node:fs';

import { launchBrowser } from '../../web/e2e/harness.mjs';
import { mixedPage } from './page.mjs';
import { serveMeasurePage } from './serve.mjs';

const RUNS = Number(process.env.RUNS ?? 15);
const WARMUP = Number(process.env.WARMUP ?? 3);
const SIZES = (process.env.SIZES ?? '50,200,1024').split(',').map(Number);
const PARSE_TARGET = 2.0;
const EDIT_TARGET = 0.2;

const median = (values) => {
  const sorted = values.slice().sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const label = (kib) => (kib >= 1024 && kib % 1024 === 0 ? `${kib / 1024} MiB` : `${kib} KiB`);
const verdict = (ratio, target) => (ratio <= target ? 'met' : 'NOT met');
const emptyRecord = () => ({
  floor: [],
  hydrate: [],
  whole: [],
  oneBlock: [],
  again: [],
  refusals: new Map(),
});
const SERIALISATIONS = {
  whole: 'whole serialisation',
  oneBlock: 'one-block serialisation',
  again: 'next one-block serialisation',
};

const server = await serveMeasurePage();
const chromium = await launchBrowser();
try {
  const page = await chromium.browser.newPage();
  await page.goto(server.url);
  await page.waitForFunction(() => window.richBench !== undefined);
  const call = (name, ...args) => page.evaluate(([n, a]) => window.richBench[n](...a), [name, args]);

  const results = new Map();
  for (const kib of SIZES) {
    await page.evaluate(([key, text]) => window.richBench.load(key, text), [kib, mixedPage(kib * 1024)]);
    results.set(kib, emptyRecord());
  }
  for (let run = -WARMUP; run < RUNS; run++) {
    for (const kib of SIZES) {
      // Warm-up rounds (below 0) fill a record that is thrown away.
      const r = run < 0 ? emptyRecord() : results.get(kib);
      // Alternating orders, so neither operation of a pair always runs on the other's leftovers.
      if ((run + WARMUP) % 2 === 0) {
        r.floor.push(await call('floor', kib));
        r.hydrate.push(await call('hydrate', kib));
      } else {
        r.hydrate.push(await call('hydrate', kib));
        r.floor.push(await call('floor', kib));
      }
      r.facts = await page.evaluate((key) => window.richBench.prepare(key), kib);
      const order = ['whole', 'oneBlock', 'again'];
      for (const which of (run + WARMUP) % 2 === 0 ? order : order.reverse()) {
        const { ms, refusal } = await call('serialize', kib, which);
        r[which].push(ms);
        if (refusal) r.refusals.set(which, refusal);
      }
    }
    process.stderr.write(
      run < 0
        ? `warm-up round ${run + WARMUP + 1} of ${WARMUP} done\n`
        : `round ${run + 1} of ${RUNS} done\n`,
    );
  }

  const ratios = (top, bottom) => median(top.map((value, i) => value / bottom[i]));
  const ms = (values) => median(values).toFixed(1);
  console.log(
    `Rich-document model, ${RUNS} rounds, medians in ms; load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`,
  );
  console.log(
    `| page | blocks | nodes | floor | parse + hydrate | parse / floor (<= ${PARSE_TARGET.toFixed(1)}) | whole serialise | one-block serialise | one-block / whole (<= ${EDIT_TARGET.toFixed(1)}) | next one-block serialise | next one-block / whole (<= ${EDIT_TARGET.toFixed(1)}) |`,
  );
  console.log('|---|---|---|---|---|---|---|---|---|---|---|');
  for (const kib of SIZES) {
    const r = results.get(kib);
    const parse = ratios(r.hydrate, r.floor);
    const edit = ratios(r.oneBlock, r.whole);
    const next = ratios(r.again, r.whole);
    console.log(
      `| ${label(kib)} (${r.facts.characters} chars) | ${r.facts.blocks} | ${r.facts.nodes} | ${ms(r.floor)} | ${ms(r.hydrate)} | ` +
        `${parse.toFixed(2)} ${verdict(parse, PARSE_TARGET)} | ${ms(r.whole)} | ${ms(r.oneBlock)} | ${edit.toFixed(2)} ${verdict(edit, EDIT_TARGET)} | ` +
        `${ms(r.again)} | ${next.toFixed(2)} ${verdict(next, EDIT_TARGET)} |`,
    );
  }
  for (const kib of SIZES) {
    const { facts, refusals } = results.get(kib);
    if (facts.saveRefusal)
      console.log(
        `${label(kib)}: saving the unopened page is refused ("${facts.saveRefusal}"); its companion was assembled from what the save writes.`,
      );
    for (const [which, name] of Object.entries(SERIALISATIONS)) {
      if (refusals.has(which))
        console.log(
          `${label(kib)}: the ${name} is refused ("${refusals.get(which)}"), timed to the refusal.`,
        );
    }
  }
} finally {
  await chromium.close();
  await server.stop();
}
