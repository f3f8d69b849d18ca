// Renders the SVG sources of the illustrations and the brand mark into the image files the web UI ships:
//   art/illustrations/NAME.svg -> src/assets/illustrations/NAME.webp  (192 x 192, lossy colour with an alpha channel)
//   art/brand/NAME.svg         -> public/NAME.png                     (8-bit RGBA, not interlaced, sRGB)
// Each SVG is drawn by headless Chromium at twice its size on a transparent page, then scaled down and encoded by
// ImageMagick (Debian's chromium and imagemagick; playwright-core drives the browser). Outputs newer than their
// source are kept; pass --force to redraw everything. Run with `node art/render.mjs` (from web/) after editing a source.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, existsSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { crc32 } from 'node:zlib';
import { chromium } from 'playwright-core';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const force = process.argv.includes('--force');
const scale = 2;

const jobs = [
  ...readdirSync(join(web, 'art/illustrations'))
    .filter((f) => f.endsWith('.svg'))
    .map((f) => ({
      source: join(web, 'art/illustrations', f),
      target: join(web, 'src/assets/illustrations', basename(f, '.svg') + '.webp'),
      // Lossy colour keeps the files small; the alpha plane stays lossless so the soft edges do not band.
      encode: ['-quality', '90', '-define', 'webp:alpha-quality=100', '-define', 'webp:method=6'],
    })),
  ...readdirSync(join(web, 'art/brand'))
    .filter((f) => f.endsWith('.svg'))
    .map((f) => ({
      source: join(web, 'art/brand', f),
      target: join(web, 'public', basename(f, '.svg') + '.png'),
      encode: ['-strip', '-interlace', 'None', '-define', 'png:bit-depth=8', '-define', 'png:color-type=6'],
      format: 'PNG32:',
      finish: markSrgb,
    })),
];

// ImageMagick 6 writes gamma and chromaticity chunks or nothing; the logos declare sRGB (perceptual intent) instead,
// in an sRGB chunk right after the header.
function markSrgb(file) {
  const png = readFileSync(file);
  const headerEnd = 8 + 8 + 13 + 4;
  if (png.subarray(headerEnd + 4, headerEnd + 8).toString('latin1') === 'sRGB') return;
  const chunk = Buffer.alloc(13);
  chunk.writeUInt32BE(1, 0);
  chunk.write('sRGB', 4, 'latin1');
  chunk[8] = 0;
  chunk.writeUInt32BE(crc32(chunk.subarray(4, 9)), 9);
  writeFileSync(file, Buffer.concat([png.subarray(0, headerEnd), chunk, png.subarray(headerEnd)]));
}

const stale = jobs.filter((j) => force || !existsSync(j.target) || statSync(j.target).mtimeMs < statSync(j.source).mtimeMs);
if (stale.length === 0) {
  console.log('art: every image is up to date');
  process.exit(0);
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
});
const work = mkdtempSync(join(tmpdir(), 'noteloom-art-'));
try {
  const context = await browser.newContext({ deviceScaleFactor: scale, viewport: { width: 100, height: 100 } });
  const page = await context.newPage();
  for (const job of stale) {
    const svg = readFileSync(job.source, 'utf8');
    const size = /<svg[^>]*\bwidth="(\d+)"[^>]*\bheight="(\d+)"/.exec(svg);
    if (!size) throw new Error(`${job.source} has no width and height on its svg element`);
    const width = Number(size[1]);
    const height = Number(size[2]);
    await page.setViewportSize({ width, height });
    await page.setContent(`<!doctype html><html><body style="margin:0;background:transparent">${svg}</body></html>`);
    const drawn = join(work, basename(job.target) + '.png');
    await page.screenshot({ path: drawn, omitBackground: true, clip: { x: 0, y: 0, width, height } });
    mkdirSync(dirname(job.target), { recursive: true });
    execFileSync('convert', [
      drawn, '-filter', 'Lanczos', '-resize', `${width}x${height}!`, ...job.encode, (job.format ?? '') + job.target,
    ]);
    job.finish?.(job.target);
    console.log(`art: ${job.target.slice(web.length + 1)} (${width} x ${height})`);
  }
} finally {
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}
