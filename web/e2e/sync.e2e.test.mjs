// Two app instances on one account at the fake cloud, each a bridge with its own data folder and
// vault: pages edited on both (over the bridge's commands and by writing the files) converge
// through the live channel alone, a page edited on both at once keeps both texts (the page and a
// conflict copy), and the web UI of one instance shows a page the other changed once the back
// end's remote-sync event has refreshed it, without a reload. After the sign-in nothing asks
// for a pass: every pass is started by a frame of the service's live channel. A third device
// (changes scripted at the fake) announces a change after each round of local edits, so that both
// instances run a pass that scans those edits.
import assert from 'node:assert/strict';
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';

import { startFakeCloud } from './fakeCloud.mjs';
import { launchBrowser, openVaultWorkspace, startBridge } from './harness.mjs';

const EMAIL = 'pair@example.test';
const PASSWORD = 'pair-pass-3e8b';
const PHONE = 'phone-of-pair';
/** How long one round of edits may take to reach both vaults and the cloud. */
const CONVERGE_MS = 20000;

const SEEDS = {
  'shared/Plan.md': '# Plan\n\nSeeded in the cloud.\n',
  'shared/Ideas.md': '# Ideas\n\nSeeded in the cloud.\n',
  'shared/Contested.md': '# Contested\n\nSeeded in the cloud.\n',
};

const work = mkdtempSync(join(tmpdir(), 'noteloom-sync-e2e-'));
let cloud;
/** The two instances: { name, dataDir, vaultDir, bridge, log (its output so far) }. */
const instances = {};
let chromium;
let nudges = 0;

function makeInstance(name) {
  const dataDir = join(work, `data-${name}`);
  const vaultDir = join(work, `Vault ${name}`);
  mkdirSync(dataDir, { recursive: true });
  mkdirSync(vaultDir, { recursive: true });
  return { name, dataDir, vaultDir, bridge: undefined, log: '' };
}

async function invoke(instance, name, args = {}) {
  const response = await fetch(`${instance.bridge.origin}/ipc/${name}`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${instance.bridge.token}` },
    body: JSON.stringify(args),
  });
  assert.equal(response.status, 200);
  const reply = await response.json();
  assert.equal(reply.error, undefined, `${instance.name} ${name}: ${reply.error}`);
  return reply.ok;
}

/** The page's text in the instance's vault, or null when there is no such file. */
function localText(instance, path) {
  const file = join(instance.vaultDir, path);
  return existsSync(file) ? readFileSync(file, 'utf8') : null;
}

/** Every file of the vault outside `.noteloom/`, by vault-relative path. */
function vaultFiles(instance) {
  const files = {};
  const walk = (relative) => {
    for (const entry of readdirSync(join(instance.vaultDir, relative), { withFileTypes: true })) {
      const path = relative ? `${relative}/${entry.name}` : entry.name;
      if (entry.isDirectory()) {
        if (entry.name !== '.noteloom') walk(path);
      } else {
        files[path] = readFileSync(join(instance.vaultDir, path), 'utf8');
      }
    }
  };
  walk('');
  return files;
}

/** The conflict copies the vault holds for `path`: { [copy's path]: text }. */
function conflictCopies(instance, path) {
  const stem = path.replace(/\.md$/, '');
  return Object.fromEntries(
    Object.entries(vaultFiles(instance)).filter(([file]) => file.startsWith(`${stem}.conflict-`)),
  );
}

async function cloudPages() {
  const { pages } = await cloud.vault(EMAIL);
  return Object.fromEntries(Object.entries(pages).map(([path, page]) => [path, page.content]));
}

/** What both vaults and the cloud hold, for the message of a wait that ran out. */
async function snapshot() {
  const logs = Object.values(instances).map((i) => `--- ${i.name} output:\n${i.log.slice(-3000)}`);
  return JSON.stringify(
    {
      cloud: await cloudPages(),
      A: vaultFiles(instances.A),
      B: vaultFiles(instances.B),
    },
    null,
    2,
  ).concat('\n', logs.join('\n'));
}

/** Polls `condition` (may be async) until it holds; fails with `what` and the state after `ms`. */
async function waitUntil(what, condition, ms = CONVERGE_MS) {
  const deadline = Date.now() + ms;
  for (;;) {
    if (await condition()) return;
    if (Date.now() > deadline) assert.fail(`${what} did not happen within ${ms} ms.\n${await snapshot()}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

/**
 * The third device writes a page of its own; the live channel announces it to both instances,
 * and each runs a pass that also scans and pushes its local edits made before. Returns the
 * page's path and text, which both vaults must then receive.
 */
async function nudge() {
  nudges += 1;
  const path = `phone/Note ${nudges}.md`;
  const content = `# Note ${nudges}\n\nWritten on the phone.\n`;
  await cloud.addPage({ email: EMAIL, path, content, device_id: PHONE });
  return { [path]: content };
}

/** Both vaults and the cloud hold `pages` ({ path: text, or null for no page }). */
async function converged(pages) {
  const inCloud = await cloudPages();
  return Object.entries(pages).every(
    ([path, text]) =>
      (inCloud[path] ?? null) === text &&
      localText(instances.A, path) === text &&
      localText(instances.B, path) === text,
  );
}

before(async () => {
  cloud = await startFakeCloud();
  await cloud.addAccount({ email: EMAIL, password: PASSWORD, name: 'Pair' });
  for (const [path, content] of Object.entries(SEEDS)) await cloud.addPage({ email: EMAIL, path, content });
  for (const name of ['A', 'B']) {
    const instance = makeInstance(name);
    instances[name] = instance;
    instance.bridge = await startBridge({ dataDir: instance.dataDir, env: cloud.bridgeEnv });
    instance.bridge.child.stdout.on('data', (chunk) => (instance.log += chunk));
    instance.bridge.child.stderr.on('data', (chunk) => (instance.log += chunk));
    await invoke(instance, 'sync_connect', {
      vaultPath: instance.vaultDir,
      email: EMAIL,
      password: PASSWORD,
      deviceName: `Desk ${name}`,
    });
  }
  // The greeting of each new live connection starts the catch-up pass that downloads the vault.
  await waitUntil('the first download of both vaults', () => converged(SEEDS));
});

after(async () => {
  await chromium?.close();
  for (const instance of Object.values(instances)) await instance.bridge?.stop();
  await cloud?.stop();
  rmSync(work, { recursive: true, force: true });
});

test('pages edited on both instances, in the app and by another program, converge through live frames', async () => {
  const devices = await cloud.devices();
  assert.equal(new Set(devices.map((d) => d.device_id)).size, 2, 'two devices signed in');
  const { A, B } = instances;

  // Round 1: A saves Plan in the app; another program on B rewrites Ideas and adds a page.
  const round1 = {
    'shared/Plan.md': '# Plan\n\nEdited in the app on A.\n',
    'shared/Ideas.md': '# Ideas\n\nRewritten by another program on B. 漢字 🙂\n',
    'from-b/Fresh.md': '# Fresh\n\nCreated on B beside the app.\n',
  };
  await invoke(A, 'write_page', {
    vaultPath: A.vaultDir,
    pagePath: 'shared/Plan.md',
    content: round1['shared/Plan.md'],
  });
  for (const path of ['shared/Ideas.md', 'from-b/Fresh.md']) {
    mkdirSync(dirname(join(B.vaultDir, path)), { recursive: true });
    writeFileSync(join(B.vaultDir, path), round1[path]);
  }
  Object.assign(round1, await nudge());
  await waitUntil('round 1 reaching the cloud and both vaults', () => converged(round1));

  // Round 2, the same pages the other way round: B saves Plan in the app, another program on A
  // rewrites Ideas, and A deletes the page that B created.
  const round2 = {
    'shared/Plan.md': '# Plan\n\nEdited in the app on B after A.\n',
    'shared/Ideas.md': '# Ideas\n\nRewritten on A after B.\n',
    'from-b/Fresh.md': null,
  };
  await invoke(B, 'write_page', {
    vaultPath: B.vaultDir,
    pagePath: 'shared/Plan.md',
    content: round2['shared/Plan.md'],
  });
  writeFileSync(join(A.vaultDir, 'shared/Ideas.md'), round2['shared/Ideas.md']);
  await invoke(A, 'delete_page', { vaultPath: A.vaultDir, pagePath: 'from-b/Fresh.md' });
  Object.assign(round2, await nudge());
  await waitUntil('round 2 reaching the cloud and both vaults', () => converged(round2));

  // Nothing else differs: the two vaults hold the same pages as the cloud, and no conflict copy.
  const inCloud = await cloudPages();
  assert.deepEqual(vaultFiles(A), inCloud);
  assert.deepEqual(vaultFiles(B), inCloud);
});

test('a page edited on both instances at once keeps both texts: the page and a conflict copy', async () => {
  const { A, B } = instances;
  const path = 'shared/Contested.md';
  const texts = { A: '# Contested\n\nA’s version.\n', B: '# Contested\n\nB’s version.\n' };
  await invoke(A, 'write_page', { vaultPath: A.vaultDir, pagePath: path, content: texts.A });
  writeFileSync(join(B.vaultDir, path), texts.B);
  const phone = await nudge();

  // Both edits start from the seeded text. Whichever reaches the service first wins; the other
  // instance keeps its own text as a conflict copy, whether the service refused its push or its
  // pull met the unpushed edit, and takes the winner's text as the page.
  let winner;
  await waitUntil('the contested page settling on one text everywhere', async () => {
    const inCloud = await cloudPages();
    winner = Object.keys(texts).find((name) => texts[name] === inCloud[path]);
    return (
      winner !== undefined &&
      (await converged({ ...phone, [path]: texts[winner] })) &&
      Object.keys(conflictCopies(instances[winner === 'A' ? 'B' : 'A'], path)).length > 0
    );
  });
  const loser = winner === 'A' ? 'B' : 'A';
  assert.deepEqual(Object.values(conflictCopies(instances[loser], path)), [texts[loser]]);
  assert.deepEqual(conflictCopies(instances[winner], path), {});
  // A conflict copy stays on its computer.
  assert.deepEqual(
    Object.keys(await cloudPages()).filter((p) => p.includes('.conflict-')),
    [],
  );
});

test('the web UI of A shows a page that B changed, after the remote-sync refresh and without a reload', async () => {
  const { A, B } = instances;
  chromium = await launchBrowser();
  const asked = [];
  const { page, context, errors } = await openVaultWorkspace(chromium, A.bridge, A.vaultDir, {
    async onCommand(command, route) {
      asked.push(command);
      // The web UI's own timed rounds stay off: only the back end's event may bring B's text.
      if (command !== 'sync_is_connected') return false;
      await route.fulfill({ json: { ok: false } });
      return true;
    },
  });
  const editorShows = (text, what) =>
    waitUntil(
      what,
      () => page.evaluate((t) => window.__noteloomEditorView?.state.doc.toString() === t, text),
      CONVERGE_MS,
    );
  await page.keyboard.press('Control+k');
  await page.getByPlaceholder('Search pages and commands...').fill('Plan');
  await page.locator('.nl-command-row', { hasText: 'Plan' }).first().click();
  await editorShows(localText(A, 'shared/Plan.md'), 'the Plan page opening in the editor');
  await page.evaluate(() => {
    window.__loadedOnce = true;
    window.__refreshes = 0;
    window.addEventListener('noteloom:vault-refreshed', () => (window.__refreshes += 1));
  });

  // Changes of the third device alone until one refreshed the page: the bridge's event stream
  // replays nothing sent before the page opened it, and from then on it is open.
  let lastNudge = 0;
  await waitUntil('a remote-sync refresh of the open page', async () => {
    if (await page.evaluate(() => window.__refreshes > 0)) return true;
    if (Date.now() - lastNudge > 2000) {
      lastNudge = Date.now();
      await nudge();
    }
    return false;
  });

  const changed = '# Plan\n\nChanged on B while A had the page open.\n';
  await invoke(B, 'write_page', { vaultPath: B.vaultDir, pagePath: 'shared/Plan.md', content: changed });
  await nudge();
  await editorShows(changed, 'B’s text in the editor on A');
  assert.equal(await page.evaluate(() => window.__loadedOnce), true, 'the page was not reloaded');
  assert.equal(localText(A, 'shared/Plan.md'), changed);
  assert.ok(!asked.includes('sync_now'), 'the web UI asked for no pass');
  assert.deepEqual(errors, []);
  await context.close();
});
