/// <reference types="node" />
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, symlinkSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

import { parseSheet, parseStyleFile, readStyleFile, stylesDir } from './testing/cssModel';

const web = resolve(stylesDir, '../..');
const { files } = parseSheet();

const illustrations = [
  'activity',
  'archives',
  'browse-files',
  'capture',
  'cloud',
  'connected-ai',
  'desktop',
  'favorites',
  'graph',
  'mobile',
  'permissions',
  'publishing',
  'rich-document',
  'scheduled-work',
  'search',
  'settings',
  'shield',
  'shortcuts',
  'sync',
  'vault',
];

/** The chunks of a RIFF WebP file, by four-character code. */
function webpChunks(bytes: Buffer): Map<string, Buffer> {
  expect(bytes.subarray(0, 4).toString('latin1')).toBe('RIFF');
  expect(bytes.subarray(8, 12).toString('latin1')).toBe('WEBP');
  const chunks = new Map<string, Buffer>();
  for (let at = 12; at + 8 <= bytes.length;) {
    const size = bytes.readUInt32LE(at + 4);
    chunks.set(bytes.subarray(at, at + 4).toString('latin1'), bytes.subarray(at + 8, at + 8 + size));
    at += 8 + size + (size % 2);
  }
  return chunks;
}

describe('illustrations', () => {
  const rules = parseStyleFile('illustrations.css').rules;
  const mapped = new Map(
    rules.flatMap((r) => {
      const name = /^\.nl-sculpted-icon\[data-sculpted-icon='([^']+)'\]$/.exec(r.selectors[0] ?? '')?.[1];
      const url = /^url\('([^']+)'\)$/.exec(
        r.declarations.find((d) => d.property === 'background-image')?.value ?? '',
      )?.[1];
      return name && url ? [[name, url] as const] : [];
    }),
  );

  it('maps exactly the twenty names', () => {
    expect([...mapped.keys()].sort()).toEqual([...illustrations].sort());
  });

  it.each(illustrations)(
    '%s is a 192 px square WebP with lossy colour and an alpha channel, drawn from an SVG source',
    (name) => {
      const file = resolve(stylesDir, mapped.get(name) ?? '');
      expect(existsSync(file), file).toBe(true);
      const chunks = webpChunks(readFileSync(file));
      const header = chunks.get('VP8X');
      expect(header, 'extended header').toBeDefined();
      expect(((header?.[0] ?? 0) & 0x10) !== 0, 'alpha flag').toBe(true);
      expect(1 + (header?.readUIntLE(4, 3) ?? -1)).toBe(192);
      expect(1 + (header?.readUIntLE(7, 3) ?? -1)).toBe(192);
      expect(chunks.has('ALPH')).toBe(true);
      expect(chunks.has('VP8 ')).toBe(true);
      expect(existsSync(join(web, 'art/illustrations', `${name}.svg`))).toBe(true);
    },
  );

  it('sizes the image from the element alone: centred, unrepeated, contained, never shrunk', () => {
    const base = rules.find((r) => r.selectors.length === 1 && r.selectors[0] === '.nl-sculpted-icon');
    expect(Object.fromEntries(base?.declarations.map((d) => [d.property, d.value]) ?? [])).toEqual({
      display: 'inline-block',
      flex: 'none',
      'vertical-align': 'middle',
      'background-position': 'center',
      'background-repeat': 'no-repeat',
      'background-size': 'contain',
    });
  });
});

describe('brand images', () => {
  it.each([
    ['quorlan-logo.png', 1240, 560],
    ['logo.png', 1000, 600],
  ])(
    '%s is a %i x %i 8-bit RGBA PNG, not interlaced, marked sRGB, drawn from an SVG source',
    (file, width, height) => {
      const png = readFileSync(join(web, 'public', file));
      expect(png.subarray(1, 4).toString('latin1')).toBe('PNG');
      expect(png.subarray(12, 16).toString('latin1')).toBe('IHDR');
      expect([png.readUInt32BE(16), png.readUInt32BE(20)]).toEqual([width, height]);
      expect({ depth: png[24], colourType: png[25], interlace: png[28] }).toEqual({
        depth: 8,
        colourType: 6,
        interlace: 0,
      });
      expect(png.includes(Buffer.from('sRGB', 'latin1'))).toBe(true);
      expect(existsSync(join(web, 'art/brand', file.replace(/\.png$/, '.svg')))).toBe(true);
    },
  );
});

describe('drawing the art at build time', () => {
  // A PATH holding node alone: rsvg-convert and cwebp cannot be found.
  function runWithoutTools(...args: string[]) {
    const bin = mkdtempSync(join(tmpdir(), 'noteloom-art-path-'));
    try {
      symlinkSync(process.execPath, join(bin, 'node'));
      return spawnSync(join(bin, 'node'), [join(web, 'art/render.mjs'), ...args], {
        cwd: web,
        env: { PATH: bin },
        encoding: 'utf8',
      });
    } finally {
      rmSync(bin, { recursive: true, force: true });
    }
  }

  it('keeps images newer than their sources without calling any tool', () => {
    const result = runWithoutTools();
    expect(result.stderr).toBe('');
    expect(result.stdout).toBe('');
    expect(result.status).toBe(0);
    for (const name of illustrations) {
      const image = statSync(join(web, 'src/assets/illustrations', `${name}.webp`)).mtimeMs;
      expect(image, name).toBeGreaterThanOrEqual(
        statSync(join(web, 'art/illustrations', `${name}.svg`)).mtimeMs,
      );
    }
  });

  it('fails with the package to install when a tool is missing, before touching any image', () => {
    const before = statSync(join(web, 'public/quorlan-logo.png')).mtimeMs;
    const result = runWithoutTools('--force');
    expect(result.status).toBe(1);
    expect(result.stderr.trim()).toBe(
      "art: The web UI's images cannot be built because rsvg-convert is missing or does not run; " +
        'install the Debian package librsvg2-bin.',
    );
    expect(statSync(join(web, 'public/quorlan-logo.png')).mtimeMs).toBe(before);
  });
});

describe('fonts', () => {
  const fonts = parseStyleFile('fonts.css');

  it('bundles Inter 400 to 700 upright and italic and JetBrains Mono 400 and 500 upright', () => {
    expect(fonts.imports).toEqual([
      '@fontsource/inter/400.css',
      '@fontsource/inter/400-italic.css',
      '@fontsource/inter/500.css',
      '@fontsource/inter/500-italic.css',
      '@fontsource/inter/600.css',
      '@fontsource/inter/600-italic.css',
      '@fontsource/inter/700.css',
      '@fontsource/inter/700-italic.css',
      '@fontsource/jetbrains-mono/400.css',
      '@fontsource/jetbrains-mono/500.css',
    ]);
  });

  it('loads no font from outside the application, with font-display swap', () => {
    const require = createRequire(join(web, 'package.json'));
    for (const target of fonts.imports) {
      const css = readFileSync(require.resolve(target), 'utf8');
      const urls = [...css.matchAll(/url\(([^)]+)\)/g)].map((m) => m[1] ?? '');
      expect(urls.length, target).toBeGreaterThan(0);
      for (const url of urls) {
        expect(url, target).toMatch(/^\.\/files\/[\w-]+\.woff2?$/);
        expect(existsSync(join(dirname(require.resolve(target)), url)), url).toBe(true);
      }
      const faces = css.match(/@font-face/g)?.length ?? 0;
      expect(css.match(/font-display: swap/g)?.length, target).toBe(faces);
    }
  });

  it('maps the eight Avenir Next faces to local fonts only', () => {
    const faces = fonts.fontFaces.map((decls) => Object.fromEntries(decls.map((d) => [d.property, d.value])));
    expect(faces).toEqual(
      [
        ['normal', '400', 'AvenirNext-Regular', 'Avenir Next Regular'],
        ['normal', '500', 'AvenirNext-Medium', 'Avenir Next Medium'],
        ['normal', '600', 'AvenirNext-DemiBold', 'Avenir Next Demi Bold'],
        ['normal', '700', 'AvenirNext-Bold', 'Avenir Next Bold'],
        ['italic', '400', 'AvenirNext-Italic', 'Avenir Next Italic'],
        ['italic', '500', 'AvenirNext-MediumItalic', 'Avenir Next Medium Italic'],
        ['italic', '600', 'AvenirNext-DemiBoldItalic', 'Avenir Next Demi Bold Italic'],
        ['italic', '700', 'AvenirNext-BoldItalic', 'Avenir Next Bold Italic'],
      ].map(([style, weight, postscript, full]) => ({
        'font-family': "'NoteLoom Avenir Next'",
        'font-style': style,
        'font-weight': weight,
        src: `local('${postscript}'), local('${full}')`,
      })),
    );
  });

  it('refers to nothing outside the application in any of our stylesheets', () => {
    for (const file of ['index.css', ...files.map((f) => f.file)]) {
      expect(readStyleFile(file), file).not.toMatch(/(https?:)?\/\/[a-z0-9.-]+\.[a-z]{2,}/i);
    }
  });
});
