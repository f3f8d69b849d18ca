// The design system in real engines: the fixture page with the bundled stylesheet in headless Chromium, checked in
// the dark and light themes and under emulated reduced motion, reduced transparency, more contrast, forced colours
// and narrow windows; then one smoke run of the same page in WebKitGTK under Xvfb through WebKitWebDriver.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { after, before, describe, test } from 'node:test';

import { launchBrowser } from './harness.mjs';
import { featureSupport, probe, serveStyleFixture } from './styleFixture.mjs';

let fixture;

before(async () => {
  fixture = await serveStyleFixture();
});

after(async () => {
  await fixture?.stop();
});

describe('Chromium', () => {
  let chromium;
  let page;
  const requests = [];

  before(async () => {
    chromium = await launchBrowser();
    page = await chromium.browser.newPage({ viewport: { width: 1200, height: 800 } });
    page.on('request', (request) => requests.push(request.url()));
  });

  after(async () => {
    await chromium?.close();
  });

  const open = async ({ theme = 'dark', width = 1200, media = {}, features = [] } = {}) => {
    await page.setViewportSize({ width, height: 800 });
    await page.emulateMedia({
      reducedMotion: 'no-preference',
      forcedColors: 'none',
      contrast: 'no-preference',
      ...media,
    });
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Emulation.setEmulatedMedia', { features });
    await page.goto(fixture.url);
    await page.evaluate((t) => {
      document.documentElement.setAttribute('data-nl-theme', t);
      // The theme change starts the colour transitions; jump to their end values.
      for (const animation of document.getAnimations()) animation.finish();
    }, theme);
    return page.evaluate(probe);
  };

  /** The rail button's transform while the pointer holds it down. */
  const pressedTransform = async () => {
    await page.hover('#rail-button');
    await page.mouse.down();
    const transform = await page.evaluate(() => {
      for (const animation of document.getAnimations()) animation.finish();
      return getComputedStyle(document.querySelector('#rail-button')).transform;
    });
    await page.mouse.up();
    return transform;
  };

  test('dark theme: native tokens, surfaces and frame', async () => {
    const s = await open();
    assert.equal(s.canvas, '#1b1e27');
    assert.equal(s.rootColor, 'rgb(240, 243, 250)');
    assert.equal(s.layoutBackgroundColor, 'rgb(27, 30, 39)');
    assert.match(s.layoutBackgroundImage, /^radial-gradient\(.*radial-gradient\(/);
    assert.equal(s.railRadius, '26px');
    assert.equal(s.railBackdrop, 'blur(22px) saturate(1.25)');
    assert.equal(s.railButtonRadius, '14px');
    assert.equal(s.paneBackgroundColor, 'rgba(34, 38, 48, 0.72)');
    assert.equal(s.bodyGap, '8px');
    assert.equal(s.modalRadius, '30px');
    assert.equal(s.modalAnimation, 'nl-native-surface-enter');
    assert.equal(s.overlayAnimation, 'none');
    assert.equal(s.overlayBackdrop, 'none');
    assert.equal(s.contextMenuAnimation, 'nl-native-surface-enter');
    assert.equal(s.contextMenuRadius, '20px');
    assert.equal(s.tabRadius, '14px');
    assert.equal(s.textInputRadius, '12px');
    assert.notEqual(s.checkboxRadius, '12px');
    assert.equal(s.coverRadius, '20px');
    assert.equal(s.toggleRadius, '999px');
    assert.equal(s.dropdownAppearance, 'none');
    assert.equal(s.filesBackdropZ, '110000');
    assert.equal(s.updateOverlayZ, '20000');
    assert.equal(s.bodyUserSelect, 'none');
    assert.equal(s.selectableUserSelect, 'text');
    assert.equal(await pressedTransform(), 'matrix(0.96, 0, 0, 0.96, 0, 0)');
  });

  test('light theme: the same page switches tokens without a reload', async () => {
    const s = await open({ theme: 'light' });
    assert.equal(s.canvas, '#f3f4f7');
    assert.equal(s.rootColor, 'rgb(36, 39, 51)');
    assert.equal(s.layoutBackgroundColor, 'rgb(243, 244, 247)');
    assert.equal(s.paneBackgroundColor, 'rgba(255, 255, 255, 0.93)');
    assert.equal(s.navActiveBackground, 'rgba(117, 72, 184, 0.11)');
    assert.equal(s.documentCommandColor, 'rgb(105, 66, 171)');
    assert.equal(s.aboutLinkColor, 'rgb(105, 66, 171)');
  });

  test("rich page: a white sheet with dark ink in both themes, over the editor library's own rules", async () => {
    for (const theme of ['dark', 'light']) {
      const s = await open({ theme });
      assert.equal(s.richPageBackground, 'rgb(255, 255, 255)', theme);
      assert.equal(s.richPageColor, 'rgb(36, 39, 51)', theme);
      assert.equal(s.richPageColorScheme, 'light', theme);
      assert.equal(s.richQuoteBar, 'rgb(105, 66, 171)', theme);
    }
    const s = await open();
    assert.equal(s.richPageRadius, '9px');
    assert.equal(s.richPageMaxWidth, '800px');
    assert.equal(s.richPageWhiteSpace, 'break-spaces');
    assert.equal(s.richHeadingSize, '35.25px');
    assert.match(s.richAttentionBackground, /^rgba\(213, 182, 116, 0\.07\d*\)$/);
    assert.equal(s.richEditingButtonWidth, '44px');
    assert.equal(s.richEditingButtonRadius, '50%');
  });

  test('illustrations: the named image, centred and contained; an unknown name stays empty', async () => {
    const s = await open();
    assert.match(s.wideArtImage, /^url\(".*\/assets\/browse-files-[\w-]+\.webp"\)$/);
    assert.equal(s.wideArtSize, 'contain');
    assert.equal(s.wideArtPosition, '50% 50%');
    assert.equal(s.wideArtRepeat, 'no-repeat');
    assert.equal(s.unknownArtImage, 'none');
    const natural = await page.evaluate(async (css) => {
      const image = new Image();
      image.src = css.slice(5, -2);
      await image.decode();
      return [image.naturalWidth, image.naturalHeight];
    }, s.wideArtImage);
    assert.deepEqual(natural, [192, 192]);
  });

  test("fonts: bundled Inter and JetBrains Mono load, and no request leaves the page's origin", async () => {
    await open();
    const loaded = await page.evaluate(async () => {
      const inter = await document.fonts.load('italic 600 16px Inter');
      const mono = await document.fonts.load('500 16px "JetBrains Mono"');
      return [inter.length, mono.length];
    });
    assert.ok(loaded[0] > 0 && loaded[1] > 0, `faces loaded: ${loaded}`);
    const foreign = requests.filter((url) => !url.startsWith(fixture.origin) && !url.startsWith('data:'));
    assert.deepEqual(foreign, []);
  });

  test('reduced motion: zero durations, dialogs and popovers appear in place', async () => {
    const s = await open({ media: { reducedMotion: 'reduce' } });
    assert.equal(s.durationState, '0s');
    assert.equal(s.durationReveal, '0s');
    assert.equal(s.modalAnimation, 'none');
    assert.equal(s.contextMenuAnimation, 'none');
    assert.equal(await pressedTransform(), 'none');
  });

  test('reduced transparency: opaque fields and panels without blur, in both themes', async () => {
    const features = [{ name: 'prefers-reduced-transparency', value: 'reduce' }];
    const dark = await open({ features });
    assert.equal(dark.field, '#202530');
    assert.equal(dark.railBackdrop, 'none');
    const light = await open({ theme: 'light', features });
    assert.equal(light.field, '#edf0f7');
  });

  test('more contrast: stronger edges', async () => {
    assert.equal((await open({ media: { contrast: 'more' } })).edge, '#cbd5e180');
    assert.equal((await open({ theme: 'light', media: { contrast: 'more' } })).edge, '#343e55a6');
  });

  test('forced colours: system colours, illustrations keep theirs, line icons lose their bevel', async () => {
    for (const theme of ['dark', 'light']) {
      const s = await open({ theme, media: { forcedColors: 'active' } });
      assert.equal(s.canvas, 'Canvas');
      assert.equal(s.link, 'LinkText');
      assert.equal(s.artForcedColorAdjust, 'none');
      assert.equal(s.bevelDisplay, 'none');
    }
  });

  test('narrow windows: 850px takes the narrow layout, 851px does not', async () => {
    const narrow = await open({ width: 850 });
    assert.equal(narrow.bodyGap, '6px');
    assert.equal(narrow.settingsSidebarWidth, '156px');
    assert.equal(narrow.settingsContentPadding, '20px');
    const wide = await open({ width: 851 });
    assert.equal(wide.bodyGap, '8px');
  });
});

const miniBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const webkitTools = ['/usr/bin/Xvfb', '/usr/bin/WebKitWebDriver', miniBrowser];

describe(
  'WebKitGTK',
  { skip: webkitTools.every(existsSync) ? false : `needs ${webkitTools.join(', ')}` },
  () => {
    const children = [];
    let driver;
    let session;

    const freePort = () =>
      new Promise((resolvePort) => {
        const server = createServer();
        server.listen(0, '127.0.0.1', () => {
          const { port } = server.address();
          server.close(() => resolvePort(port));
        });
      });

    const call = async (method, path, body) => {
      const response = await fetch(`${driver}${path}`, {
        method,
        headers: { 'content-type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const reply = await response.json();
      if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(reply.value)}`);
      return reply.value;
    };
    const run = (script) => call('POST', `/session/${session}/execute/sync`, { script, args: [] });

    before(async () => {
      // Xvfb picks a free display itself and writes its number to the given descriptor.
      const xvfb = spawn(
        '/usr/bin/Xvfb',
        ['-displayfd', '3', '-screen', '0', '1280x900x24', '-nolisten', 'tcp'],
        {
          stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
        },
      );
      children.push(xvfb);
      const display = await new Promise((resolveDisplay, reject) => {
        let text = '';
        xvfb.stdio[3].on('data', (chunk) => {
          text += chunk;
          if (text.includes('\n')) resolveDisplay(`:${text.trim()}`);
        });
        xvfb.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
      });
      const port = await freePort();
      const webdriver = spawn('/usr/bin/WebKitWebDriver', [`--port=${port}`], {
        env: { ...process.env, DISPLAY: display },
        stdio: 'ignore',
      });
      children.push(webdriver);
      driver = `http://127.0.0.1:${port}`;
      for (let attempt = 0; ; attempt++) {
        try {
          await call('GET', '/status');
          break;
        } catch (error) {
          if (attempt > 100) throw error;
          await new Promise((r) => setTimeout(r, 100));
        }
      }
      const created = await call('POST', '/session', {
        capabilities: {
          alwaysMatch: { 'webkitgtk:browserOptions': { binary: miniBrowser, args: ['--automation'] } },
        },
      });
      session = created.sessionId;
    });

    after(async () => {
      if (session) await call('DELETE', `/session/${session}`).catch(() => {});
      for (const child of children.reverse()) {
        if (child.exitCode === null) {
          child.kill('SIGTERM');
          await new Promise((r) => child.once('exit', r));
        }
      }
    });

    test('the fixture renders with the same tokens, surfaces and images', async (t) => {
      await call('POST', `/session/${session}/window/rect`, { width: 1200, height: 800 });
      await call('POST', `/session/${session}/url`, { url: fixture.url });
      const snapshot = () => run(`return (${probe.toString()})();`);

      const dark = await snapshot();
      assert.equal(dark.canvas, '#1b1e27');
      assert.equal(dark.rootColor, 'rgb(240, 243, 250)');
      assert.equal(dark.layoutBackgroundColor, 'rgb(27, 30, 39)');
      assert.equal(dark.railRadius, '26px');
      assert.equal(dark.modalRadius, '30px');
      assert.equal(dark.tabRadius, '14px');
      assert.equal(dark.coverRadius, '20px');
      assert.equal(dark.filesBackdropZ, '110000');
      assert.match(dark.wideArtImage, /browse-files-[\w-]+\.webp/);
      assert.equal(dark.unknownArtImage, 'none');
      const decoded = await run(`
      const image = new Image();
      image.src = ${JSON.stringify(dark.wideArtImage)}.slice(5, -2);
      return image.decode().then(() => [image.naturalWidth, image.naturalHeight]);`);
      assert.deepEqual(decoded, [192, 192]);

      await run(`document.documentElement.setAttribute('data-nl-theme', 'light');
      for (const animation of document.getAnimations()) animation.finish();`);
      const light = await snapshot();
      assert.equal(light.canvas, '#f3f4f7');
      assert.equal(light.rootColor, 'rgb(36, 39, 51)');
      assert.equal(light.documentCommandColor, 'rgb(105, 66, 171)');

      // Engine differences worth knowing about are reported, not failed: the Chromium run holds the contract.
      const notes = [];
      const support = await run(`return (${featureSupport.toString()})();`);
      for (const [feature, understood] of Object.entries(support))
        if (!understood) notes.push(`${feature} not understood`);
      if (dark.railBackdrop !== 'blur(22px) saturate(1.25)')
        notes.push(`backdrop filter of panels: ${JSON.stringify(dark.railBackdrop)}`);
      if (dark.navActiveBackground === 'rgba(0, 0, 0, 0)')
        notes.push('color-mix() selection fill not applied');
      if (dark.selectableUserSelect !== 'text')
        notes.push(`user-select inside .selectable: ${dark.selectableUserSelect}`);
      await call('POST', `/session/${session}/window/rect`, { width: 850, height: 800 });
      const narrow = await snapshot();
      const innerWidth = await run('return window.innerWidth;');
      if (innerWidth === 850 && narrow.bodyGap !== '6px')
        notes.push(`range media query (width <= 850px) ignored: gap ${narrow.bodyGap}`);
      if (innerWidth !== 850)
        notes.push(`window could not be sized to an 850px viewport (got ${innerWidth})`);
      t.diagnostic(
        notes.length ? `WebKitGTK differences: ${notes.join('; ')}` : 'WebKitGTK: no differences seen',
      );
    });
  },
);
