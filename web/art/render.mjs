// Builds the raster art the web UI ships from its SVG sources, which are the only copy kept in git:
//   art/illustrations/NAME.svg -> src/assets/illustrations/NAME.webp  (192 x 192, lossy colour with a lossless alpha plane)
//   art/brand/NAME.svg         -> public/NAME.png                     (8-bit RGBA, not interlaced, marked sRGB)
// librsvg's rsvg-convert draws each SVG at its final size and libwebp's cwebp encodes the illustrations (Debian packages
// librsvg2-bin and webp). `npm run build` and the unit tests' global setup run this first; by hand: `node art/render.mjs`
// from web/, with --force to redraw everything. An output newer than both its source and this script is kept.
//
// Several build directories build the web UI from this one checkout at the same time, so every file is drawn in a
// private folder and renamed into place: a reader sees the old image or the new one, never half of one.
import { execFile, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, renameSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { crc32 } from 'node:zlib';

const run = promisify(execFile);
const script = fileURLToPath(import.meta.url);
const web = join(script, '../..');

const tools = [
  { command: 'rsvg-convert', versionFlag: '--version', debianPackage: 'librsvg2-bin' },
  { command: 'cwebp', versionFlag: '-version', debianPackage: 'webp' },
];

const illustrationSize = 192;
// Each logo's pixel size; the SVG sources share one drawing, framed differently.
const brandSizes = new Map([
  ['quorlan-logo', [1240, 560]],
  ['logo', [1000, 600]],
]);

function jobs() {
  const svgs = (folder) => readdirSync(join(web, 'art', folder)).filter((f) => f.endsWith('.svg')).sort();
  return [
    ...svgs('illustrations').map((file) => ({
      source: join(web, 'art/illustrations', file),
      target: join(web, 'src/assets/illustrations', basename(file, '.svg') + '.webp'),
      width: illustrationSize,
      height: illustrationSize,
      finish: encodeWebp,
    })),
    ...svgs('brand').map((file) => {
      const size = brandSizes.get(basename(file, '.svg'));
      if (!size) throw new Error(`The brand image art/brand/${file} has no pixel size; add it to brandSizes in art/render.mjs.`);
      return {
        source: join(web, 'art/brand', file),
        target: join(web, 'public', basename(file, '.svg') + '.png'),
        width: size[0],
        height: size[1],
        finish: markSrgb,
      };
    }),
  ];
}

function requireTools() {
  for (const tool of tools) {
    const probe = spawnSync(tool.command, [tool.versionFlag], { stdio: 'ignore' });
    if (probe.error || probe.status !== 0) {
      throw new Error(
        `The web UI's images cannot be built because ${tool.command} is missing or does not run; ` +
          `install the Debian package ${tool.debianPackage}.`,
      );
    }
  }
}

// Lossy colour keeps the files small; the alpha plane stays lossless so the soft shadows and edges do not band.
// Fully transparent pixels may have their colour changed by the encoder, which no one ever sees.
async function encodeWebp(drawn, out) {
  await run('cwebp', ['-quiet', '-q', '90', '-alpha_q', '100', '-m', '6', drawn, '-o', out]);
}

// The logos keep only the header and the pixels (rsvg-convert adds a background colour chunk) and declare sRGB with
// the perceptual intent right after the header.
async function markSrgb(drawn, out) {
  const png = readFileSync(drawn);
  const chunks = [];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    const type = png.subarray(at + 4, at + 8).toString('latin1');
    if (['IHDR', 'IDAT', 'IEND'].includes(type)) chunks.push(png.subarray(at, at + 12 + length));
    at += 12 + length;
  }
  const header = chunks[0];
  if (header?.subarray(4, 8).toString('latin1') !== 'IHDR' || header[16] !== 8 || header[17] !== 6 || header[20] !== 0) {
    throw new Error(`rsvg-convert did not write an 8-bit RGBA, non-interlaced PNG for ${basename(out)}.`);
  }
  const srgb = Buffer.alloc(13);
  srgb.writeUInt32BE(1, 0);
  srgb.write('sRGB', 4, 'latin1');
  srgb[8] = 0;
  srgb.writeUInt32BE(crc32(srgb.subarray(4, 9)), 9);
  writeFileSync(out, Buffer.concat([png.subarray(0, 8), header, srgb, ...chunks.slice(1)]));
}

/** Draws every image whose output is missing or older than its source (or every image with `force`). */
export async function renderArt({ force = false } = {}) {
  const scriptTime = statSync(script).mtimeMs;
  const stale = jobs().filter(
    (j) => force || !existsSync(j.target) || statSync(j.target).mtimeMs < Math.max(statSync(j.source).mtimeMs, scriptTime),
  );
  if (stale.length === 0) return;
  requireTools();
  const work = mkdtempSync(join(web, 'art/.render-'));
  try {
    const queue = [...stale];
    const worker = async () => {
      for (let job = queue.shift(); job; job = queue.shift()) {
        const name = basename(job.target);
        const drawn = join(work, name + '.drawn.png');
        const encoded = join(work, name);
        try {
          await run('rsvg-convert', ['--width', String(job.width), '--height', String(job.height), '--output', drawn, job.source]);
          await job.finish(drawn, encoded);
        } catch (error) {
          const detail = String(error?.stderr || error?.message || error).trim();
          throw new Error(`Building ${job.target.slice(web.length + 1)} from ${job.source.slice(web.length + 1)} failed: ${detail}`);
        }
        mkdirSync(dirname(job.target), { recursive: true });
        renameSync(encoded, job.target);
        console.log(`art: ${job.target.slice(web.length + 1)} (${job.width} x ${job.height})`);
      }
    };
    // Every worker finishes before the private folder goes; the first failure is the one reported.
    const results = await Promise.allSettled(Array.from({ length: Math.min(4, availableParallelism(), stale.length) }, worker));
    const failure = results.find((r) => r.status === 'rejected');
    if (failure) throw failure.reason;
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

// Vitest's global setup: the unit tests that read the images find them on a clean clone.
export const setup = () => renderArt();

if (process.argv[1] === script) {
  try {
    await renderArt({ force: process.argv.includes('--force') });
  } catch (error) {
    console.error(`art: ${error instanceof Error ? error.message : String(error)}`);
    process.exit(1);
  }
}
