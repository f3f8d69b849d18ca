// Drives the page file menu and its document dialogs in the real UI for the end-to-end files of the
// document screens: the workspace of a journal suite's linked vault with every command the page
// sends logged, a page opened from the sidebar, a menu command run, and the dialogs found by name.
import { openVaultWorkspace, revealPageDock } from './harness.mjs';

/**
 * Opens the linked vault's workspace and logs the page's back-end calls as { command, args }.
 * The page is told that sync is not connected, so the workspace runs no background pass: the only
 * passes are those the screens run themselves (and the test's own), and a scripted fault or a
 * held request meets the pass the test means.
 */
export async function openLoggedWorkspace(suite, options = {}) {
  const calls = [];
  const workspace = await openVaultWorkspace(suite.chromium, suite.bridge, suite.vaultPath, {
    ...options,
    onCommand: async (command, route) => {
      const body = route.request().postData();
      calls.push({ command, args: body ? JSON.parse(body) : {} });
      if (command !== 'sync_is_connected') return false;
      await route.fulfill({ json: { ok: false } });
      return true;
    },
  });
  return { ...workspace, calls };
}

/** The calls of `command` the page made so far, as their arguments. */
export const callsOf = (calls, command) => calls.filter((c) => c.command === command).map((c) => c.args);

/** Opens the page at `path` from the sidebar and waits for its menu in the dock above it. */
export async function openPage(page, path) {
  await page.locator(`.vault-tree-row[data-path="${path}"]`).click();
  await page.locator('.nl-document-pill').waitFor({ state: 'attached' });
}

/**
 * Opens the page file menu (when closed) and answers its popover. The menu's pill lies in the dock
 * above the page, shown while the pointer rests there; the menu's search field then holds the focus,
 * which keeps the dock open.
 */
export async function openPageMenu(page) {
  const popover = page.locator('.nl-document-popover');
  if (!(await popover.isVisible())) {
    await revealPageDock(page);
    await page.locator('.nl-document-pill').click();
  }
  await popover.waitFor();
  return popover;
}

/** Runs the page file menu's command `id` through a search for its label. */
export async function runPageCommand(page, id, label) {
  const popover = await openPageMenu(page);
  await popover.getByRole('textbox', { name: 'Find page action' }).fill(label);
  await popover.locator(`[data-document-command="${id}"]`).click();
  return popover;
}

/** The open dialog whose accessible name is `name`. */
export const dialogNamed = (page, name) => page.getByRole('dialog', { name });

/** The rich editing surface of the open page. */
export const richSurface = (page) => page.locator('.nl-rich-surface');

/** Waits until the open page's rich surface holds `text`. */
export async function waitForRichText(page, text, timeout = 20000) {
  await page.waitForFunction(
    (t) => document.querySelector('.nl-rich-surface')?.textContent?.includes(t),
    text,
    { timeout },
  );
}
