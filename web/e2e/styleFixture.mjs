// Builds a fixture page (fixtures/styles.html by default, with the real stylesheet, fonts and images and any script
// it loads, bundled by Vite exactly as the application bundles them) into a temporary directory and serves it on
// 127.0.0.1, and holds the probe that reads computed styles in any engine (Chromium through Playwright, WebKitGTK
// through WebDriver).
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const web = resolve(dirname(fileURLToPath(import.meta.url)), '..');

const types = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css',
  '.js': 'text/javascript',
  '.webp': 'image/webp',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
};

/**
 * Builds and serves the fixture page `page` of fixtures/; `url` is the page, `stop()` ends the server and removes
 * the build.
 */
export async function serveStyleFixture(page = 'styles.html') {
  const outDir = mkdtempSync(join(tmpdir(), 'noteloom-style-fixture-'));
  await build({
    configFile: false,
    root: web,
    base: './',
    logLevel: 'warn',
    build: {
      outDir,
      emptyOutDir: true,
      assetsInlineLimit: 0,
      rollupOptions: { input: join(web, 'e2e/fixtures', page) },
    },
  });
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url ?? '/', 'http://127.0.0.1').pathname));
    const file = join(outDir, path);
    if (!file.startsWith(outDir) || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    url: `${origin}/e2e/fixtures/${page}`,
    async stop() {
      await new Promise((done) => server.close(done));
      rmSync(outDir, { recursive: true, force: true });
    },
  };
}

/**
 * Runs in the page: a snapshot of the computed values the harness checks. Plain ES2017 without closures over
 * module scope, so WebDriver can send its source text.
 */
export function probe() {
  const root = document.documentElement;
  const style = (selector) => getComputedStyle(document.querySelector(selector));
  const token = (name) => getComputedStyle(root).getPropertyValue(name).trim();
  const backdrop = (s) => s.backdropFilter || s.webkitBackdropFilter || '';
  return {
    canvas: token('--nl-canvas'),
    field: token('--nl-field'),
    edge: token('--nl-edge'),
    link: token('--nl-link'),
    durationState: token('--nl-duration-state'),
    durationReveal: token('--nl-duration-reveal'),
    rootColor: getComputedStyle(root).color,
    bodyBackgroundColor: getComputedStyle(document.body).backgroundColor,
    bodyFont: getComputedStyle(document.body).fontFamily,
    bodyUserSelect: style('body').userSelect || style('body').webkitUserSelect,
    selectableUserSelect: style('#selectable').userSelect || style('#selectable').webkitUserSelect,
    layoutBackgroundImage: style('.app-layout').backgroundImage,
    layoutBackgroundColor: style('.app-layout').backgroundColor,
    railRadius: style('.nl-rail').borderTopLeftRadius,
    railBackdrop: backdrop(style('.nl-rail')),
    railButtonRadius: style('#rail-button').borderTopLeftRadius,
    paneBackgroundColor: style('.editor-main-pane').backgroundColor,
    bodyGap: style('.app-body').columnGap,
    settingsSidebarWidth: style('#settings-sidebar').width,
    settingsContentPadding: style('#settings-content').paddingTop,
    modalRadius: style('#settings-modal').borderTopLeftRadius,
    modalAnimation: style('#settings-modal').animationName,
    overlayAnimation: style('#settings-overlay').animationName,
    overlayBackdrop: backdrop(style('#settings-overlay')),
    contextMenuAnimation: style('#context-menu').animationName,
    contextMenuRadius: style('#context-menu').borderTopLeftRadius,
    tabRadius: style('#publication-tab').borderTopLeftRadius,
    textInputRadius: style('#dialog-text').borderTopLeftRadius,
    checkboxRadius: style('#dialog-checkbox').borderTopLeftRadius,
    coverRadius: style('#cover-dropzone').borderTopLeftRadius,
    toggleRadius: style('#settings-toggle').borderTopLeftRadius,
    navActiveBackground: style('#settings-nav-active').backgroundColor,
    dropdownAppearance:
      style('#settings-dropdown').appearance || style('#settings-dropdown').webkitAppearance,
    documentCommandColor: style('#document-command').color,
    aboutLinkColor: style('#about-link').color,
    wideArtImage: style('#wide-art').backgroundImage,
    wideArtSize: style('#wide-art').backgroundSize,
    wideArtPosition: style('#wide-art').backgroundPosition,
    wideArtRepeat: style('#wide-art').backgroundRepeat,
    unknownArtImage: style('#unknown-art').backgroundImage,
    artForcedColorAdjust: style('#wide-art').forcedColorAdjust || '',
    bevelDisplay: style('.nl-icon-bevel').display,
    richPageBackground: style('#rich-page').backgroundColor,
    richPageColor: style('#rich-page').color,
    richPageColorScheme: style('#rich-page').colorScheme,
    richPageRadius: style('#rich-page').borderTopLeftRadius,
    richPageMaxWidth: style('#rich-page').maxWidth,
    richPageWhiteSpace: style('#rich-page').whiteSpace,
    richHeadingSize: style('#rich-heading').fontSize,
    richQuoteBar: style('#rich-quote').borderLeftColor,
    richAttentionBackground: style('#rich-attention').backgroundColor,
    richEditingButtonWidth: style('#rich-editing-button').width,
    richEditingButtonRadius: style('#rich-editing-button').borderTopLeftRadius,
    filesBackdropZ: style('#files-backdrop').zIndex,
    updateOverlayZ: style('#update-overlay').zIndex,
  };
}

/** Runs in the page: which of the features the stylesheet relies on the engine understands. */
export function featureSupport() {
  const query = (q) => window.matchMedia(q).media !== 'not all';
  return {
    'selector :has()': CSS.supports('selector(:has(a))'),
    'selector :is()': CSS.supports('selector(:is(a))'),
    'color-mix()': CSS.supports('color', 'color-mix(in srgb, red 15%, transparent)'),
    'backdrop-filter':
      CSS.supports('backdrop-filter', 'blur(1px)') || CSS.supports('-webkit-backdrop-filter', 'blur(1px)'),
    'forced-color-adjust': CSS.supports('forced-color-adjust', 'none'),
    'container queries': CSS.supports('container-type', 'inline-size'),
    'media (width <= N)': query('(width <= 850px)'),
    'media prefers-reduced-motion': query('(prefers-reduced-motion: reduce)'),
    'media prefers-reduced-transparency': query('(prefers-reduced-transparency: reduce)'),
    'media prefers-contrast': query('(prefers-contrast: more)'),
    'media forced-colors': query('(forced-colors: active)'),
  };
}
