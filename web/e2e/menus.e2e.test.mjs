// Menu items, window keys, the settings dialog and the updater on the real back end: every menu
// item id sent as the "menu-action" event (as the native menu bar sends it) reaches its action,
// holding Control shows the shortcut overlay only when held alone, settings changes land in
// _meta/settings.json once per burst of changes, the theme switch applies at once, and an update
// served by a loopback release feed signed with minisign downloads with progress and installs.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { test } from 'node:test';

import { openVaultWorkspace, startBridge, vaultSuite } from './harness.mjs';

const suite = vaultSuite('menus');
const { work, vaultDir } = suite;

const PAGES = {
  'alpha.md': '# Alpha\n\nFirst page.\n',
  'beta.md': '# Beta\n\nSecond page.\n',
  'gamma.md': '# Gamma\n\nThird page.\n',
  // The page that the editing and key tests change freely.
  'scratch.md': '# Scratch\n\nEditing target.\n',
};
for (const [name, text] of Object.entries(PAGES)) writeFileSync(join(vaultDir, name), text);

const settingsFile = join(vaultDir, '_meta', 'settings.json');
const disk = (name) => readFileSync(join(vaultDir, name), 'utf8');

/**
 * Commands answered by the test itself, so that their effect is seen without leaving the page:
 * the folder dialog, the browser, quitting and the update check.
 */
const ANSWERED = {
  'shell:dialog|open': () => ({ ok: vaultDir }),
  open_external_url: () => ({ ok: null }),
  quit_after_drafts: () => ({ ok: null }),
  'shell:updater|check': () => ({ ok: null }),
};

async function openWorkspace({ theme = 'dark', answered = ANSWERED, on = suite.bridge } = {}) {
  const calls = [];
  const { page, context, errors } = await openVaultWorkspace(suite.chromium, on, vaultDir, {
    theme,
    onCommand: async (command, route) => {
      const args = JSON.parse(route.request().postData() || '{}');
      calls.push({ command, args });
      if (!answered[command]) return false;
      await route.fulfill({ json: answered[command](args) });
      return true;
    },
  });
  const called = (command) => calls.filter((c) => c.command === command);
  return { page, context, errors, called };
}

/** Sends a menu item's id as the native menu bar does. */
async function menu(page, id) {
  await page.evaluate(
    (payload) =>
      fetch('/ipc/test_emit_event', {
        method: 'POST',
        body: JSON.stringify({ event: 'menu-action', payload }),
      }),
    id,
  );
}

async function openByTitle(page, title) {
  await page.keyboard.press('Control+k');
  await page.getByPlaceholder('Search pages and commands...').fill(title);
  await page.locator('.nl-command-row', { hasText: title }).first().click();
  await page.waitForFunction(
    (t) => window.__noteloomEditorView?.state.doc.toString().includes(`# ${t}`),
    title,
  );
}

/** The active page's path, as the title bar shows it. */
const activePath = (page) => page.locator('.nl-tl-center').getAttribute('title');

async function waitForActive(page, path) {
  await page.waitForFunction(
    (p) => document.querySelector('.nl-tl-center')?.getAttribute('title') === p,
    path,
    { timeout: 3000 },
  );
}

test('every editing menu id runs its command in the active Markdown editor', async () => {
  const { page, context, errors } = await openWorkspace();
  await openByTitle(page, 'Scratch');
  // The document is reset to "word", all selected, before each id.
  const cases = [
    ['format_bold', /^\*\*word\*\*$/],
    ['format_italic', /^\*word\*$/],
    ['format_code', /^`word`$/],
    ['format_strikethrough', /^~~word~~$/],
    ['format_highlight', /^==word==$/],
    ['format_comment', /^%%word%%$/],
    ...[1, 2, 3, 4, 5, 6].map((n) => [`format_heading_${n}`, new RegExp(`^${'#'.repeat(n)} word$`)]),
    ['insert_link', /^\[\[word\]\]$/],
    ['insert_markdown_link', /^\[word\]\(https:\/\/\)$/],
    ['insert_code_block', /^```\nword\n```\n?$/],
    ['insert_math_block', /^\$\$\n\n\$\$$/],
    ['insert_callout', /^> \[!note\]\n> word\n?$/],
    ['insert_toggle', /^> \[!toggle\] Section title\n> word\n?$/],
    ['insert_divider', /^word\n\n---\n$/],
    ['insert_bullet_list', /^- word$/],
    ['insert_numbered_list', /^1\. word$/],
    ['insert_task_list', /^- \[ \] word$/],
    ['insert_quote', /^> word$/],
    ['insert_footnote', /^word\[\^1\]\n\n\[\^1\]: $/],
  ];
  for (const [id, expected] of cases) {
    await page.evaluate(() => {
      const view = window.__noteloomEditorView;
      view.dispatch({
        changes: { from: 0, to: view.state.doc.length, insert: 'word' },
        selection: { anchor: 0, head: 4 },
      });
    });
    await menu(page, id);
    await page
      .waitForFunction(
        (source) => new RegExp(source).test(window.__noteloomEditorView.state.doc.toString()),
        expected.source,
        { timeout: 3000 },
      )
      .catch(async () => {
        const text = await page.evaluate(() => window.__noteloomEditorView.state.doc.toString());
        assert.fail(`${id} left ${JSON.stringify(text)}, expected ${expected}`);
      });
  }

  // The table command asks for the size first; find and replace opens the search panel.
  await menu(page, 'insert_table');
  await page.locator('.nl-table-picker, .cm-content:has-text("|")').first().waitFor({ timeout: 3000 });
  await page.keyboard.press('Escape');
  for (const id of ['find', 'find_replace']) {
    await menu(page, id);
    await page.locator('.cm-search').waitFor({ timeout: 3000 });
    await page.keyboard.press('Escape');
    await page.locator('.cm-search').waitFor({ state: 'detached' });
  }

  // In reading mode insertion and formatting ids do nothing.
  await page.evaluate(() => {
    const view = window.__noteloomEditorView;
    view.dispatch({
      changes: { from: 0, to: view.state.doc.length, insert: 'word' },
      selection: { anchor: 0, head: 4 },
    });
  });
  await menu(page, 'toggle_readonly');
  await page.getByText('Read only', { exact: true }).waitFor();
  for (const id of ['insert_bullet_list', 'format_bold', 'insert_math_block']) await menu(page, id);
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => window.__noteloomEditorView.state.doc.toString()), 'word');
  assert.deepEqual(errors, []);
  await context.close();
});

/** Each case: its id, what to prepare first, and the evidence that the action ran. */
const FRAME_CASES = [
  ['new_page', null, (s) => s.page.getByTestId('new-page-form').waitFor()],
  ['new_folder', null, (s) => s.page.getByTestId('new-folder-field').waitFor()],
  [
    'save',
    async (s) => {
      await openByTitle(s.page, 'Gamma');
      await s.page.evaluate(() => {
        const view = window.__noteloomEditorView;
        view.dispatch({ changes: { from: view.state.doc.length, insert: 'saved by the menu' } });
      });
    },
    async () => {
      for (let i = 0; i < 9 && !disk('gamma.md').includes('saved by the menu'); i++)
        await new Promise((r) => setTimeout(r, 100));
      assert.match(disk('gamma.md'), /saved by the menu/);
    },
  ],
  [
    'open_vault',
    (s) => (s.dialogsBefore = s.called('shell:dialog|open').length),
    (s) => waitUntil(() => s.called('shell:dialog|open').length === s.dialogsBefore + 1),
  ],
  ['close_tab', (s) => openPages(s, 'Alpha', 'Beta'), (s) => waitForActive(s.page, 'alpha.md')],
  [
    'close_all_tabs',
    (s) => openPages(s, 'Alpha', 'Beta'),
    (s) =>
      s.page.waitForFunction(
        () =>
          !window.__noteloomEditorView &&
          !document.querySelector('.nl-tl-center')?.getAttribute('title')?.endsWith('.md'),
      ),
  ],
  ['next_tab', (s) => openPages(s, 'Alpha', 'Beta', 'Gamma'), (s) => waitForActive(s.page, 'alpha.md')],
  ['prev_tab', (s) => openPages(s, 'Alpha', 'Beta', 'Gamma'), (s) => waitForActive(s.page, 'beta.md')],
  ['navigate_back', (s) => openPages(s, 'Alpha', 'Beta'), (s) => waitForActive(s.page, 'alpha.md')],
  [
    'navigate_forward',
    async (s) => {
      await openPages(s, 'Alpha', 'Beta');
      await menu(s.page, 'navigate_back');
      await waitForActive(s.page, 'alpha.md');
    },
    (s) => waitForActive(s.page, 'beta.md'),
  ],
  // Once its width transition ends the collapsed sidebar has no size, so it is never "visible".
  [
    'toggle_sidebar',
    null,
    (s) => s.page.locator('.app-sidebar-wrap.collapsed').waitFor({ state: 'attached' }),
  ],
  [
    'toggle_readonly',
    (s) => openPages(s, 'Alpha'),
    (s) => s.page.getByText('Read only', { exact: true }).waitFor(),
  ],
  ['view_table', null, (s) => s.page.getByTestId('table-view').waitFor()],
  ['view_kanban', null, (s) => s.page.getByTestId('kanban-view').waitFor()],
  ['view_calendar', null, (s) => s.page.getByTestId('calendar-view').waitFor()],
  ['view_cards', null, (s) => s.page.getByTestId('cards-view').waitFor()],
  [
    'view_files',
    async (s) => {
      await menu(s.page, 'view_graph');
      await s.page.getByTestId('graph-workspace').waitFor();
    },
    async (s) => {
      await s.page.getByTestId('graph-workspace').waitFor({ state: 'detached' });
      await s.page.getByTestId('sidebar-files').waitFor();
    },
  ],
  ['view_graph', null, (s) => s.page.getByTestId('graph-workspace').waitFor()],
  ['command_palette', null, (s) => s.page.getByTestId('command-palette').waitFor()],
  ['keyboard_shortcuts', null, (s) => s.page.getByTestId('shortcut-overlay').waitFor()],
  ['preferences', null, (s) => s.page.getByTestId('settings-dialog').waitFor()],
  [
    'documentation',
    null,
    async (s) => {
      await waitUntil(() => s.called('open_external_url').length === 1);
      assert.match(s.called('open_external_url')[0].args.url, /^https:\/\/[^/]+\/docs$/);
    },
  ],
  ['quit_safely', null, (s) => waitUntil(() => s.called('quit_after_drafts').length === 1)],
  [
    'check_updates',
    null,
    async (s) => {
      await s.page.locator('.toast', { hasText: 'NoteLoom is up to date.' }).waitFor();
      assert.equal(s.called('shell:updater|check')[0].args.timeout, 20000);
    },
  ],
];

async function openPages(s, ...titles) {
  for (const title of titles) await openByTitle(s.page, title);
}

async function waitUntil(condition, timeout = 3000) {
  const end = Date.now() + timeout;
  while (!condition()) {
    if (Date.now() > end) assert.fail(`Timed out waiting for ${condition}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

test('every other menu id reaches its action', async (t) => {
  for (const [id, prepare, check] of FRAME_CASES) {
    await t.test(id, async () => {
      const s = await openWorkspace();
      if (prepare) await prepare(s);
      await menu(s.page, id);
      await check(s);
      assert.deepEqual(s.errors, []);
      await s.context.close();
    });
  }
});

test('menu ids without a web action (about, an unknown id) change nothing', async () => {
  const { page, context, errors } = await openWorkspace();
  await openByTitle(page, 'Alpha');
  const snapshot = () =>
    page.evaluate(() => ({
      text: window.__noteloomEditorView.state.doc.toString(),
      active: document.querySelector('.nl-tl-center')?.getAttribute('title'),
      layers: document.querySelectorAll(
        '[role="dialog"], .toast, [data-testid="shortcut-overlay"], [data-testid="command-palette"]',
      ).length,
    }));
  const before = await snapshot();
  for (const id of ['about', 'no_such_item']) await menu(page, id);
  await page.waitForTimeout(300);
  assert.deepEqual(await snapshot(), before);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the print menu item runs the page Print: signed out, a notice says why and the page is unchanged', async () => {
  const { page, context } = await openWorkspace();
  await openByTitle(page, 'Alpha');
  const text = () => page.evaluate(() => window.__noteloomEditorView.state.doc.toString());
  const before = await text();
  await menu(page, 'file_print');
  await page.locator('.toast').first().waitFor();
  assert.equal(await text(), before);
  await context.close();
});

test('holding Control alone shows the shortcut overlay; typing and shortcuts never do', async () => {
  const { page, context, errors } = await openWorkspace();
  await openByTitle(page, 'Scratch');
  const overlay = page.getByTestId('shortcut-overlay');
  await page.locator('.cm-content').click();
  // The pointer rests away from where the overlay appears (over it, the overlay stays open).
  await page.mouse.move(2, 790);
  // The page's clock stands still and moves only when told: how long a key is held is then exactly
  // what the test says, however late a loaded machine delivers the key events.
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 1000);

  await page.keyboard.down('Control');
  await page.clock.runFor(300);
  await page.keyboard.up('Control');
  await page.clock.runFor(400);
  assert.equal(await overlay.count(), 0, 'a short press shows nothing');

  await page.keyboard.down('Control');
  await page.clock.runFor(600);
  await overlay.waitFor({ timeout: 1500 });
  await page.keyboard.up('Control');
  await overlay.waitFor({ state: 'detached' });

  // A shortcut: Control with another key within the hold time.
  await page.keyboard.down('Control');
  await page.clock.runFor(150);
  await page.keyboard.press('b');
  await page.clock.runFor(700);
  assert.equal(await overlay.count(), 0, 'Control+B shows nothing');
  await page.keyboard.up('Control');

  // A shortcut the native menu takes before the page sees the letter: only the menu event arrives.
  const collapsed = page.locator('.app-sidebar-wrap.collapsed');
  await page.keyboard.down('Control');
  await page.clock.runFor(150);
  await menu(page, 'toggle_sidebar');
  await collapsed.waitFor({ state: 'attached' });
  await page.clock.runFor(700);
  assert.equal(await overlay.count(), 0, 'a menu accelerator shows nothing');
  await page.keyboard.up('Control');

  // With the focus in a text field (the palette's search field) nothing shows.
  await page.keyboard.press('Control+k');
  await page.getByPlaceholder('Search pages and commands...').waitFor();
  await page.keyboard.down('Control');
  await page.clock.runFor(800);
  assert.equal(await overlay.count(), 0, 'holding Control in a text field shows nothing');
  await page.keyboard.up('Control');
  assert.deepEqual(errors, []);
  await context.close();
});

async function openSettingsSection(page, label) {
  if (!(await page.getByTestId('settings-dialog').isVisible())) {
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    await page.getByTestId('settings-dialog').waitFor();
  }
  await page.locator('.settings-nav-item', { hasText: label }).click();
}

const readSettings = () => JSON.parse(readFileSync(settingsFile, 'utf8'));

test('settings changes are written to _meta/settings.json once per burst of changes', async () => {
  const { page, context, errors, called } = await openWorkspace();
  // Opening the vault rewrites its settings file with every key of the defaults.
  await waitUntil(() => existsSync(settingsFile) && called('write_settings').length >= 1);
  assert.equal(readSettings().editor.fontFamily, 'Avenir Next');
  const writesBefore = called('write_settings').length;

  await openSettingsSection(page, 'Files');
  // Three changes within a few milliseconds.
  await page.evaluate(() => {
    for (const label of ['Auto-update links on rename', 'Confirm before delete', 'Show file extensions']) {
      document.querySelector(`[aria-label="${label}"]`).click();
    }
  });
  await page.waitForTimeout(700);
  assert.equal(called('write_settings').length - writesBefore, 1, 'three quick changes, one write');
  const stored = readSettings();
  assert.equal(stored.files.autoUpdateLinks, false);
  assert.equal(stored.files.confirmBeforeDelete, false);
  assert.equal(stored.files.showFileExtensions, true);
  assert.equal(
    readFileSync(settingsFile, 'utf8'),
    `${JSON.stringify(stored, null, 2)}`,
    'indented by two spaces',
  );

  await page.getByLabel('Excluded folders').fill('');
  await page.getByLabel('Excluded folders').pressSequentially('archive, , drafts,', { delay: 10 });
  assert.equal(await page.getByLabel('Excluded folders').inputValue(), 'archive, , drafts,');
  await page.getByLabel('Link format').selectOption({ label: 'Markdown [text](path)' });
  await openSettingsSection(page, 'Editor');
  await page.getByLabel('Auto-save delay').selectOption({ label: '2 seconds' });
  // The burst is written once it is over; on a loaded machine that can take a moment.
  await waitUntil(() => readSettings().editor.autoSaveDelay === 2000, 10000);
  const after = readSettings();
  assert.deepEqual(after.files.excludedFolders, ['archive', 'drafts']);
  assert.equal(after.files.linkFormat, 'markdown');
  assert.equal(after.editor.autoSaveDelay, 2000);

  // Escape closes the dialog; the settings survive a reload of the vault.
  await page.keyboard.press('Escape');
  await page.getByTestId('settings-dialog').waitFor({ state: 'detached' });
  await context.close();
  const second = await openWorkspace();
  await second.page.getByRole('button', { name: 'Settings', exact: true }).click();
  await openSettingsSection(second.page, 'Files');
  assert.equal(await second.page.getByLabel('Excluded folders').inputValue(), 'archive, drafts');
  assert.equal(await second.page.getByLabel('Show file extensions').getAttribute('aria-checked'), 'true');
  assert.deepEqual([...errors, ...second.errors], []);
  await second.context.close();
});

test('the theme and the accent colour apply at once', async () => {
  const { page, context, errors } = await openWorkspace({ theme: 'dark' });
  const root = () =>
    page.evaluate(() => ({
      theme: document.documentElement.getAttribute('data-nl-theme'),
      accent: document.documentElement.style.getPropertyValue('--accent-color'),
      background: getComputedStyle(document.body).backgroundColor,
    }));
  const dark = await root();
  assert.equal(dark.theme, 'dark');
  await openSettingsSection(page, 'Appearance');
  await page.getByLabel('Theme', { exact: true }).selectOption({ label: 'Light' });
  const light = await root();
  assert.equal(light.theme, 'light');
  assert.notEqual(light.background, dark.background, 'the page is drawn in the light theme');
  assert.equal(await page.evaluate(() => localStorage.getItem('noteloom:app-theme')), 'light');

  await page.getByRole('button', { name: 'Teal' }).click();
  assert.equal((await root()).accent, '#14b8a6');
  await page.getByRole('button', { name: 'Theme default' }).click();
  assert.equal((await root()).accent, '');
  await page.waitForTimeout(600);
  assert.equal(readSettings().appearance.theme, 'light');
  assert.equal(readSettings().appearance.accentColor, '#8B5CF6');
  await page.getByLabel('Theme', { exact: true }).selectOption({ label: 'Dark' });
  assert.equal((await root()).theme, 'dark');
  assert.deepEqual(errors, []);
  await context.close();
});

/** A minisign key pair, a signed gzip-compressed tar package and a feed, served on 127.0.0.1. */
async function startReleaseFeed(version, installedFile) {
  const dir = join(work, 'release');
  mkdirSync(join(dir, `noteloom-${version}`), { recursive: true });
  execFileSync('/usr/bin/minisign', ['-G', '-W', '-p', join(dir, 'key.pub'), '-s', join(dir, 'key.sec')], {
    stdio: 'ignore',
  });
  writeFileSync(join(dir, `noteloom-${version}`, 'noteloom'), `#!/bin/sh\necho ${version}\n`, {
    mode: 0o755,
  });
  // Incompressible filler, so that the download takes several chunks.
  writeFileSync(join(dir, `noteloom-${version}`, 'filler.bin'), randomBytes(400 * 1024));
  const packageFile = join(dir, 'noteloom.tar.gz');
  execFileSync('tar', ['-czf', packageFile, '-C', dir, `noteloom-${version}`]);
  execFileSync(
    '/usr/bin/minisign',
    [
      '-S',
      '-s',
      join(dir, 'key.sec'),
      '-m',
      packageFile,
      '-x',
      `${packageFile}.minisig`,
      '-t',
      `timestamp:1700000000\tfile:noteloom.tar.gz\tversion:${version}`,
    ],
    { stdio: 'ignore' },
  );
  const pkg = readFileSync(packageFile);
  const signature = readFileSync(`${packageFile}.minisig`).toString('base64');
  const server = createServer(async (request, response) => {
    if (request.url === '/feed') {
      const url = `http://127.0.0.1:${server.address().port}/noteloom.tar.gz`;
      response.end(
        JSON.stringify({
          version,
          notes: 'Test release.',
          platforms: { 'linux-x86_64': { url, signature } },
        }),
      );
      return;
    }
    if (request.url === '/noteloom.tar.gz') {
      // Sent slowly in ten parts, so that the page shows the progress in between.
      response.writeHead(200, { 'Content-Length': pkg.length, 'Content-Type': 'application/octet-stream' });
      const part = Math.ceil(pkg.length / 10);
      for (let at = 0; at < pkg.length; at += part) {
        response.write(pkg.subarray(at, at + part));
        await new Promise((r) => setTimeout(r, 250));
      }
      response.end();
      return;
    }
    response.writeHead(404).end();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  writeFileSync(installedFile, '#!/bin/sh\necho installed\n', { mode: 0o755 });
  return {
    endpoint: `http://127.0.0.1:${server.address().port}/feed`,
    pubkey: readFileSync(join(dir, 'key.pub')).toString('base64'),
    close: () => new Promise((r) => server.close(r)),
  };
}

test('an update from the loopback feed downloads with progress, installs and asks for a restart', async () => {
  const running = await fetch(`${suite.bridge.origin}/ipc/${encodeURIComponent('shell:app|version')}`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${suite.bridge.token}` },
    body: '{}',
  }).then((r) => r.json());
  const [major, minor, patch] = String(running.ok).split('.').map(Number);
  const offered = `${major}.${minor}.${patch + 1}`;
  // The installed copy the update replaces (the package's file of the same name goes there).
  mkdirSync(join(work, 'app'), { recursive: true });
  const installed = join(work, 'app', 'noteloom');
  const feed = await startReleaseFeed(offered, installed);
  const updating = await startBridge({
    dataDir: join(work, 'update-data'),
    env: {
      NOTELOOM_TEST_UPDATE_ENDPOINT: feed.endpoint,
      NOTELOOM_TEST_UPDATE_PUBKEY: feed.pubkey,
      NOTELOOM_TEST_UPDATE_TARGET: installed,
    },
  });
  const restarts = [];
  try {
    const { page, context, errors } = await openWorkspace({
      on: updating,
      answered: {
        'shell:dialog|open': () => ({ ok: vaultDir }),
        // The bridge would end itself; the page is told that restarting failed instead.
        'shell:process|restart': () => {
          restarts.push(Date.now());
          return { error: 'Restarting is not possible in this test.' };
        },
      },
    });
    await openByTitle(page, 'Alpha');

    // The automatic check 5 s after start finds the update; the menu item checks again.
    const button = page.getByRole('button', { name: 'New update' });
    await button.waitFor({ timeout: 10000 });
    await menu(page, 'check_updates');
    await page
      .locator('.toast', {
        hasText: `NoteLoom ${offered} is ready. Use the update icon to download and restart.`,
      })
      .waitFor();
    await button.click();

    const overlay = page.getByRole('dialog', { name: 'Downloading your update' });
    await overlay.waitFor();
    const bar = overlay.getByRole('progressbar', { name: 'Update download' });
    let between = null;
    for (let i = 0; i < 100 && between === null; i++) {
      const value = Number(await bar.getAttribute('aria-valuenow').catch(() => null));
      if (value > 0 && value < 100) between = value;
      else await page.waitForTimeout(50);
    }
    assert.ok(between !== null, 'the bar showed a value between 0 and 100');
    assert.match(await overlay.textContent(), /\d+% downloaded/);

    // While the overlay shows no shortcut runs.
    await page.keyboard.press('Control+k');
    assert.equal(await page.getByTestId('command-palette').count(), 0);

    await page.getByRole('button', { name: 'Restart to finish update' }).waitFor({ timeout: 20000 });
    await page
      .locator('.toast', { hasText: 'The update is installed. Restart NoteLoom to finish.' })
      .waitFor();
    assert.equal(restarts.length, 1);
    assert.equal(
      readFileSync(installed, 'utf8'),
      `#!/bin/sh\necho ${offered}\n`,
      'the package replaced the installed file',
    );

    // With words just typed into the open page, restarting waits for them to be saved: the click
    // comes right after the typing, before the editor reports its text or the page autosaves.
    await page.evaluate(() => {
      const view = window.__noteloomEditorView;
      view.dispatch({ changes: { from: view.state.doc.length, insert: 'unsaved words' } });
      document.querySelector('[aria-label="Restart to finish update"]').click();
    });
    await page.locator('.toast', { hasText: 'Save your open pages, then restart NoteLoom.' }).waitFor();
    assert.equal(restarts.length, 1, 'no restart with an unsaved page');
    assert.deepEqual(errors, []);
    await context.close();
  } finally {
    await updating.stop();
    await feed.close();
  }
});
