// The account photo in the real window under the display in DISPLAY, signed in against the fake
// cloud, in two runs of the window:
//
// 1. Driven through WebKitWebDriver (NOTELOOM_AUTOMATION=1): inside WebKitGTK the page is a secure
//    context with crypto.randomUUID, a canvas exports PNG through toBlob and an object URL decodes
//    as a picture; a JPEG is chosen (WebDriver's file upload: under automation WebKit answers the
//    file chooser itself and never shows the GTK dialog), framed by a drag and keys and saved; the
//    cloud then holds that crop as a 512 by 512 PNG and the rail shows it. The run also measures
//    where the avatar and the editor's controls are in the window.
// 2. The window on its own, driven by xdotool at those places: the editor's choose button opens
//    the GTK file chooser, answered by typing the path and Enter; the picture is framed by a drag
//    and the = key and saved; the cloud's PNG and the rail's pixels show the new crop.
//
// Prints one line, "saved <what was checked>", and exits 0; else exits 1 with a sentence.
//
// Usage: node avatar_window.mjs <noteloom binary> <work folder>
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

import {
  openWindowUnderWebDriver,
  postJson,
  signInThroughBridge,
  sleep,
  startFakeCloud,
  stopProcess,
  until,
} from './window_driver.mjs';

const [binary, work] = process.argv.slice(2);
const fakeCloudBinary = process.env.NOTELOOM_FAKE_CLOUD_BIN ?? join(dirname(binary), 'noteloom_fake_cloud');
const dataDir = join(work, 'avatar-data');
const vault = join(work, 'Avatar vault');
const EMAIL = 'ada@example.test';
const PASSWORD = 'avatar-window-5e1f';
mkdirSync(vault, { recursive: true });

const xdotool = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8' }).trim();
const children = [];

async function json(url, init) {
  const response = await fetch(url, init);
  const reply = await response.json();
  if (!response.ok || reply.error) throw new Error(`${url}: ${reply.error ?? response.status}`);
  return reply;
}

/** A JPEG of two colours side by side, 600 by 800 each. */
function twoColourJpeg(path, left, right) {
  execFileSync('convert', [
    '-size',
    '600x800',
    `xc:${left}`,
    '-size',
    '600x800',
    `xc:${right}`,
    '+append',
    '-quality',
    '92',
    path,
  ]);
  return path;
}

/** What ImageMagick reads of a picture file: its size, and the colour at (x, y) as [r, g, b, a]. */
function pixel(path, x, y) {
  const text = execFileSync(
    'convert',
    [
      path,
      '-format',
      `%w %h %[fx:int(255*p{${x},${y}}.r)] %[fx:int(255*p{${x},${y}}.g)] %[fx:int(255*p{${x},${y}}.b)] %[fx:p{${x},${y}}.a]`,
      'info:',
    ],
    { encoding: 'utf8' },
  );
  const [width, height, ...colour] = text.trim().split(' ').map(Number);
  return { width, height, colour };
}

const checked = [];
let cloudUrl;

/** The account's photo at the cloud, written to `path`; null without one. */
async function cloudPhoto(path) {
  const stored = await json(`${cloudUrl}/__fake/photo?email=${encodeURIComponent(EMAIL)}`);
  if (!stored.content_base64) return null;
  writeFileSync(path, Buffer.from(stored.content_base64, 'base64'));
  return { version: stored.avatar_version, ...pixel(path, 256, 256), corner: pixel(path, 2, 2).colour[3] };
}

const photoRequests = async (method) =>
  (await json(`${cloudUrl}/__fake/requests`)).filter((r) => r.method === method && r.path === '/auth/photo')
    .length;

const isBlue = ([r, , b]) => b > 150 && r < 100;
const isYellow = ([r, g, b]) => r > 170 && g > 150 && b < 100;

// ---- The window under WebKitWebDriver ---------------------------------------------------------

let page;

/** Where the page's CSS pixel (0, 0) is on the screen, found by moving the pointer there. */
async function pageOrigin() {
  await page.run(() => {
    window.addEventListener(
      'pointermove',
      (event) => (window.__lastPointer = [event.screenX, event.screenY, event.clientX, event.clientY]),
    );
  });
  const appWindow = xdotool('search', '--onlyvisible', '--name', '^NoteLoom$').split('\n')[0];
  const at = Object.fromEntries(
    xdotool('getwindowgeometry', '--shell', appWindow)
      .split('\n')
      .map((line) => line.split('=')),
  );
  const [x, y] = [Number(at.X) + 400, Number(at.Y) + 300];
  xdotool('mousemove', x, y);
  const [, , clientX, clientY] = await page.inPage(() => window.__lastPointer, 'the pointer over the page');
  return { x: x - clientX, y: y - clientY, window: { x: Number(at.X), y: Number(at.Y) } };
}

/** The centres of the avatar and the editor's controls, relative to the window's top-left corner. */
async function controlCentres(origin) {
  const centres = await page.run(() =>
    Object.fromEntries(
      Object.entries({
        avatar: '.nl-account-avatar',
        choose: '.nl-avatar-choose',
        crop: '.nl-avatar-crop',
        save: '.nl-avatar-save',
      }).map(([name, css]) => {
        const r = document.querySelector(css).getBoundingClientRect();
        return [name, [r.x + r.width / 2, r.y + r.height / 2]];
      }),
    ),
  );
  const relative = ([x, y]) => [
    Math.round(origin.x - origin.window.x + x),
    Math.round(origin.y - origin.window.y + y),
  ];
  return Object.fromEntries(Object.entries(centres).map(([name, centre]) => [name, relative(centre)]));
}

async function underWebDriver(env) {
  page = await openWindowUnderWebDriver(binary, env);
  const { command, run, runAsync, inPage, element } = page;
  await inPage(
    () => document.querySelector('.nl-account-avatar')?.getAttribute('aria-label') === 'Change account photo',
    'the signed-in workspace with its account avatar',
    30000,
  );

  const platform = await runAsync(async () => {
    const uuid = crypto.randomUUID();
    const canvas = document.createElement('canvas');
    canvas.width = 64;
    canvas.height = 48;
    canvas.getContext('2d').fillRect(0, 0, 64, 48);
    const blob = await new Promise((done) => canvas.toBlob(done, 'image/png'));
    const bytes = new Uint8Array(await blob.arrayBuffer());
    const url = URL.createObjectURL(blob);
    const image = new Image();
    image.src = url;
    await image.decode();
    URL.revokeObjectURL(url);
    return {
      secure: window.isSecureContext,
      uuid: /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(uuid),
      type: blob.type,
      signature: [...bytes.subarray(0, 8)].join(' '),
      decoded: `${image.naturalWidth}x${image.naturalHeight}`,
    };
  });
  const expected = {
    secure: true,
    uuid: true,
    type: 'image/png',
    signature: '137 80 78 71 13 10 26 10',
    decoded: '64x48',
  };
  if (Object.entries(expected).some(([key, value]) => platform[key] !== value)) {
    throw new Error(`The web view lacks what the photo editor needs: ${JSON.stringify(platform)}.`);
  }
  checked.push('secure context, randomUUID, PNG toBlob and decoding in WebKitGTK');

  const origin = await pageOrigin();
  await run(() => document.querySelector('.nl-account-avatar').click());
  await inPage(
    () => document.querySelector('.nl-avatar-dialog') && !document.querySelector('.nl-avatar-working'),
    'the loaded photo editor',
  );
  const centres = await controlCentres(origin);

  const fileInput = await element('input[type="file"]');
  const picture = twoColourJpeg(join(work, 'portrait.jpg'), '#d02828', '#2848d0');
  await command('POST', `/element/${fileInput}/value`, { text: picture });
  await inPage(() => document.querySelector('.nl-avatar-crop.has-source img'), 'the chosen picture');

  // Drag the picture far to the left (its blue right half fills the circle), then zoom by keys.
  const crop = await element('.nl-avatar-crop');
  await command('POST', '/actions', {
    actions: [
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', origin: { 'element-6066-11e4-a52e-4f735466cecf': crop }, x: 0, y: 0 },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerMove', origin: 'pointer', x: -150, y: 0, duration: 200 },
          { type: 'pointerUp', button: 0 },
        ],
      },
    ],
  });
  await command('DELETE', '/actions');
  await command('POST', `/element/${crop}/value`, { text: '=====' });
  const zoom = await run(() => document.querySelector('input[aria-label="Photo zoom"]').value);
  if (zoom !== '1.5') throw new Error(`The keys zoomed the crop to ${zoom}, not 1.5.`);

  await run(() =>
    [...document.querySelectorAll('button')].find((b) => b.textContent === 'Save photo').click(),
  );
  await inPage(
    () =>
      !document.querySelector('.nl-avatar-dialog') &&
      document.querySelector('.toast')?.textContent === 'Account photo updated',
    'the saved photo',
  );
  const saved = await cloudPhoto(join(work, 'avatar-first.png'));
  if (saved?.width !== 512 || saved.height !== 512 || !isBlue(saved.colour) || saved.corner !== 0) {
    throw new Error(`After the first save the cloud holds ${JSON.stringify(saved)}.`);
  }
  const rail = await inPage(
    () => document.querySelector('.nl-account-avatar .nl-rail-avatar img')?.naturalWidth,
    'the photo in the rail',
  );
  if (rail !== 512) throw new Error(`The rail shows a picture ${rail} wide.`);
  checked.push(
    'framed and saved under WebDriver: the cloud holds 512x512 of the blue half, the rail shows it',
  );

  await page.close();
  return centres;
}

// ---- The window on its own, driven by xdotool -------------------------------------------------

async function underXdotool(env, centres) {
  const before = await photoRequests('GET');
  const app = spawn(binary, [], { env: { ...process.env, ...env }, stdio: 'ignore' });
  children.push(app);
  const appWindow = await until(
    async () => xdotool('search', '--onlyvisible', '--name', '^NoteLoom$').split('\n')[0],
    'the window',
  );
  // The avatar's profile read, then a moment for the page to paint it.
  await until(async () => (await photoRequests('GET')) > before, 'the avatar’s profile read');
  await sleep(1500);
  const at = Object.fromEntries(
    xdotool('getwindowgeometry', '--shell', appWindow)
      .split('\n')
      .map((line) => line.split('=')),
  );
  const screen = ([x, y]) => [Number(at.X) + x, Number(at.Y) + y];
  const clickAt = (name) => xdotool('mousemove', ...screen(centres[name]), 'click', 1);

  const loads = await photoRequests('GET');
  clickAt('avatar');
  await until(async () => (await photoRequests('GET')) > loads, 'the editor’s photo load');
  await sleep(800);

  const windows = xdotool('search', '--onlyvisible', '--name', '.').split('\n');
  clickAt('choose');
  const chooser = await until(
    async () =>
      xdotool('search', '--onlyvisible', '--name', '.')
        .split('\n')
        .find((id) => !windows.includes(id)),
    'the GTK file chooser',
  );
  const chooserName = xdotool('getwindowname', chooser);
  const picture = twoColourJpeg(join(work, 'second.jpg'), '#28a048', '#e8c828');
  xdotool('windowfocus', '--sync', chooser);
  xdotool('key', '--clearmodifiers', 'ctrl+l');
  await sleep(300);
  xdotool('type', '--delay', 15, picture);
  await sleep(300);
  xdotool('key', 'Return');
  await until(
    async () => !xdotool('search', '--onlyvisible', '--name', '.').split('\n').includes(chooser),
    'the file chooser to close',
  );
  await sleep(1500); // reading and decoding the picture

  // Drag its yellow right half into the circle; the press focuses the crop area for the keys.
  const [cropX, cropY] = screen(centres.crop);
  xdotool('mousemove', cropX, cropY, 'mousedown', 1);
  for (let step = 1; step <= 6; step++) xdotool('mousemove', cropX - step * 25, cropY);
  xdotool('mouseup', 1);
  xdotool('key', '--delay', 60, 'equal', 'equal', 'equal');

  const saves = await photoRequests('PUT');
  clickAt('save');
  await until(async () => (await photoRequests('PUT')) > saves, 'the save');
  const saved = await until(async () => {
    const photo = await cloudPhoto(join(work, 'avatar-second.png'));
    return photo?.version === 2 && photo;
  }, 'the second photo at the cloud');
  if (saved.width !== 512 || saved.height !== 512 || !isYellow(saved.colour) || saved.corner !== 0) {
    throw new Error(`After the save through the GTK chooser the cloud holds ${JSON.stringify(saved)}.`);
  }
  await sleep(1000); // the dialog closing and the rail repainting
  const shot = join(work, 'avatar-window.png');
  execFileSync('import', ['-window', 'root', shot]);
  const [railX, railY] = screen(centres.avatar);
  const rail = pixel(shot, railX, railY).colour;
  if (!isYellow(rail)) throw new Error(`The rail's avatar shows ${rail} rather than the new yellow photo.`);
  checked.push(
    `chosen through the GTK dialog "${chooserName}", framed and saved: the cloud and the rail show the yellow half`,
  );
  await stopProcess(app);
}

try {
  cloudUrl = await startFakeCloud(children, fakeCloudBinary);
  await postJson(`${cloudUrl}/__fake/accounts`, { email: EMAIL, password: PASSWORD, name: 'Ada Lovelace' });
  const env = { NOTELOOM_DATA_DIR: dataDir, NOTELOOM_TEST_HOOKS: '1', NOTELOOM_TEST_API_BASE_URL: cloudUrl };
  await signInThroughBridge(children, binary, env, { vault, email: EMAIL, password: PASSWORD, deviceName: 'Desk' });

  const centres = await underWebDriver(env);
  await underXdotool(env, centres);
  console.log(`saved ${checked.join('; ')}`);
} catch (error) {
  console.log(
    `${error instanceof Error ? error.message : String(error)} (after: ${checked.join('; ') || 'nothing'})`,
  );
  process.exitCode = 1;
} finally {
  await page?.close();
  for (const child of children.reverse()) await stopProcess(child);
}
