// The document details dialog and the page file menu as the real app draws them, on the real back end
// signed in against the fake cloud: computed styles on both sides of their narrow-window breakpoints
// (540 and 680 px), under reduced motion and in both themes. Screenshots of each state go to
// test-results/webui.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { journalSuite } from './journalSuite.mjs';
import { openLoggedWorkspace, openPage, openPageMenu, runPageCommand } from './pageMenuDriver.mjs';

const shots = resolve(dirname(fileURLToPath(import.meta.url)), '../test-results/webui');
const EMAIL = 'screen-styles@example.test';
const PAGE = 'Styled.md';
const DOCUMENT_ID = '1d2e3f40-5a6b-4c7d-8e9f-0a1b2c3d4e5f';
const FIRST = '# Styled\n\nThe first saved words.\n';
const SECOND = '# Styled\n\nThe second saved words.\n';
const HEIGHT = 800;

const suite = journalSuite('document-screen-styles', {
  account: { email: EMAIL, password: 'styles-pass-7c1e', name: 'Style Owner' },
  seed: async (cloud) => {
    await cloud.seedDocument({ email: EMAIL, path: PAGE, content: FIRST, id: DOCUMENT_ID });
    await cloud.saveDocument({ id: DOCUMENT_ID, content: SECOND });
  },
  pages: [{ path: PAGE, content: SECOND, documentId: DOCUMENT_ID }],
  browser: true,
  prepare: () => suite.enrol(PAGE, SECOND),
});

let workspace;
async function styledPage() {
  if (!workspace) {
    mkdirSync(shots, { recursive: true });
    workspace = await openLoggedWorkspace(suite);
    await openPage(workspace.page, PAGE);
  }
  return workspace.page;
}

/**
 * Puts the window in a state: its width, its motion preference, and the theme on the root element
 * as the app's theme controller sets it for a chosen preference.
 */
async function setState(page, { width, theme, reducedMotion = 'no-preference' }) {
  await page.setViewportSize({ width, height: HEIGHT });
  await page.emulateMedia({ reducedMotion });
  await page.evaluate((t) => {
    document.documentElement.setAttribute('data-nl-theme-preference', t);
    document.documentElement.setAttribute('data-nl-theme', t);
  }, theme);
}

/** Runs in the page: the computed values the tests compare, once every finite animation has ended. */
function probe() {
  for (const animation of document.getAnimations())
    if (animation.effect.getComputedTiming().endTime !== Infinity) animation.finish();
  const style = (selector, pseudo) => {
    const element = document.querySelector(selector);
    return element ? getComputedStyle(element, pseudo) : null;
  };
  const box = (selector) => {
    const r = document.querySelector(selector)?.getBoundingClientRect();
    return r ? { left: r.left, right: r.right, bottom: r.bottom } : null;
  };
  return {
    viewport: { width: innerWidth, height: innerHeight },
    theme: document.documentElement.getAttribute('data-nl-theme'),
    backdropZ: style('.nl-document-details-backdrop')?.zIndex,
    backdropPadding: style('.nl-document-details-backdrop')?.paddingTop,
    detailsRadius: style('.nl-document-details')?.borderTopLeftRadius,
    detailsColor: style('.nl-document-details')?.color,
    detailsTitleSize: style('.nl-document-details h2')?.fontSize,
    currentTabColor: style('.nl-details-tabs button[aria-current="page"]')?.color,
    currentTabBar: style('.nl-details-tabs button[aria-current="page"]', '::after')?.backgroundColor,
    tabPaddingLeft: style('.nl-details-tabs button:not([aria-current]):not(.nl-details-refresh)')
      ?.paddingLeft,
    historyColumns: style('.nl-details-history')?.gridTemplateColumns,
    historyListMaxHeight: style('.nl-details-history aside')?.maxHeight,
    pillTransition: style('.nl-document-pill')?.transitionProperty,
    popoverPosition: style('.nl-document-popover')?.position,
    popoverBox: box('.nl-document-popover'),
    categoriesWidth: style('.nl-document-menu-body nav')?.width,
    currentCategoryBackground: style('.nl-document-menu-body nav button[aria-current="page"]')
      ?.backgroundColor,
    commandColor: style('.nl-document-command')?.color,
    commandTransition: style('.nl-document-command')?.transitionProperty,
    commandListMaxHeight: style('.nl-document-command-list')?.maxHeight,
    detailsSpinner: style('.nl-details-footer .nl-details-spin')?.animationName,
  };
}

async function withDetails(page, run) {
  await runPageCommand(page, 'file.history', 'Version history');
  await page.locator('.nl-details-history aside .nl-details-version-number').first().waitFor();
  try {
    await run();
  } finally {
    await page.locator('.nl-document-details').getByRole('button', { name: 'Done' }).click();
    await page.locator('.nl-document-details').waitFor({ state: 'detached' });
  }
}

async function withMenu(page, run) {
  await openPageMenu(page);
  try {
    await run();
  } finally {
    await page.keyboard.press('Escape');
    await page.locator('.nl-document-popover').waitFor({ state: 'detached' });
  }
}

test('the details dialog takes its compact layout at 540 and 680 px and not above, in both themes', async () => {
  const page = await styledPage();
  await withDetails(page, async () => {
    const seen = {};
    for (const width of [540, 680]) {
      for (const theme of ['dark', 'light']) {
        await setState(page, { width, theme });
        const s = await page.evaluate(probe);
        seen[theme] = s;
        assert.equal(s.backdropZ, '1150');
        assert.equal(s.detailsRadius, '30px');
        assert.equal(s.backdropPadding, '10px');
        assert.equal(s.detailsTitleSize, '20px');
        assert.equal(s.tabPaddingLeft, '10px');
        assert.match(s.historyColumns, /^\d+(\.\d+)?px$/);
        assert.equal(s.historyListMaxHeight, '220px');
        await page.screenshot({ path: join(shots, `app-details-${width}-${theme}.png`) });
      }
    }
    assert.equal(seen.dark.currentTabColor, 'rgb(240, 243, 250)');
    assert.equal(seen.dark.currentTabBar, 'rgb(196, 178, 238)');
    assert.equal(seen.light.detailsColor, 'rgb(36, 39, 51)');
    assert.notEqual(seen.light.currentTabColor, seen.dark.currentTabColor);

    await setState(page, { width: 681, theme: 'dark' });
    const wide = await page.evaluate(probe);
    assert.equal(wide.tabPaddingLeft, '14px');
    assert.match(wide.historyColumns, /^280px /);
    assert.equal(wide.historyListMaxHeight, 'none');
    await page.screenshot({ path: join(shots, 'app-details-681-dark.png') });
  });
});

test('the page menu is a sheet along the window’s bottom at 540 px and a popover above, in both themes', async () => {
  const page = await styledPage();
  await withMenu(page, async () => {
    const seen = {};
    for (const theme of ['dark', 'light']) {
      await setState(page, { width: 540, theme });
      const s = await page.evaluate(probe);
      seen[theme] = s;
      assert.equal(s.popoverPosition, 'fixed');
      assert.deepEqual(s.popoverBox, { left: 12, right: s.viewport.width - 12, bottom: HEIGHT - 18 });
      assert.equal(s.categoriesWidth, '96px');
      assert.equal(s.commandListMaxHeight, `${0.52 * HEIGHT}px`);
      await page.screenshot({ path: join(shots, `app-page-menu-540-${theme}.png`) });
    }
    assert.equal(seen.light.commandColor, 'rgb(105, 66, 171)');
    assert.notEqual(seen.dark.commandColor, seen.light.commandColor);
    assert.equal(seen.dark.currentCategoryBackground, 'rgba(161, 136, 220, 0.15)');

    for (const width of [541, 680]) {
      await setState(page, { width, theme: 'dark' });
      const s = await page.evaluate(probe);
      assert.equal(s.popoverPosition, 'absolute');
      assert.equal(s.categoriesWidth, '111px');
      assert.equal(s.commandListMaxHeight, '450px');
    }
    await page.screenshot({ path: join(shots, 'app-page-menu-680-dark.png') });
  });
});

test('under reduced motion the page menu and the details dialog’s spinner do not move, in both themes', async () => {
  const page = await styledPage();
  await withMenu(page, async () => {
    await setState(page, { width: 680, theme: 'dark' });
    const moving = await page.evaluate(probe);
    assert.notEqual(moving.pillTransition, 'none');
    assert.notEqual(moving.commandTransition, 'none');
    for (const theme of ['dark', 'light']) {
      await setState(page, { width: 680, theme, reducedMotion: 'reduce' });
      const s = await page.evaluate(probe);
      assert.equal(s.pillTransition, 'none');
      assert.equal(s.commandTransition, 'none');
      await page.screenshot({ path: join(shots, `app-page-menu-reduced-motion-${theme}.png`) });
    }
  });
  await withDetails(page, async () => {
    // The dialog moves only while it works: its refresh is held at the service to keep it busy.
    const hold = await suite.cloud.holdDocumentRequest({ path: '.*' });
    await page.getByRole('button', { name: 'Refresh saved document' }).click();
    await suite.cloud.waitDocumentRequest(hold);
    try {
      await setState(page, { width: 680, theme: 'dark' });
      assert.equal((await page.evaluate(probe)).detailsSpinner, 'nl-details-spin');
      for (const theme of ['dark', 'light']) {
        await setState(page, { width: 680, theme, reducedMotion: 'reduce' });
        assert.equal((await page.evaluate(probe)).detailsSpinner, 'none');
        await page.screenshot({ path: join(shots, `app-details-reduced-motion-${theme}.png`) });
      }
    } finally {
      await suite.cloud.releaseDocumentRequest(hold);
    }
    await page.locator('.nl-details-footer .nl-details-spin').waitFor({ state: 'detached' });
  });
});
