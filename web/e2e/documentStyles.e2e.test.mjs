// The document screens' stylesheet in headless Chromium: the empty workspace, the document details dialog, the
// page-actions menu and the prompt form of fixtures/document-styles.html, in both themes, under reduced motion and
// on both sides of their narrow-window breakpoints. Screenshots of each state go to test-results/webui.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { launchBrowser } from './harness.mjs';
import { serveStyleFixture } from './styleFixture.mjs';

const shots = resolve(dirname(fileURLToPath(import.meta.url)), '../test-results/webui');

/** Runs in the page: the computed values the tests compare, read after every finite animation has ended. */
function probe() {
  for (const animation of document.getAnimations())
    if (animation.effect.getComputedTiming().endTime !== Infinity) animation.finish();
  const style = (id, pseudo) => getComputedStyle(document.getElementById(id), pseudo);
  const box = (id) => {
    const r = document.getElementById(id).getBoundingClientRect();
    return { left: r.left, right: r.right, bottom: r.bottom };
  };
  return {
    viewport: { width: innerWidth, height: innerHeight },
    emptyPadding: style('empty').padding,
    emptyContentPaddingBottom: style('empty-content').paddingBottom,
    emptyContentAnimation: style('empty-content').animationName,
    emptyNewBackground: style('empty-new').backgroundColor,
    emptyNewColor: style('empty-new').color,
    emptyNewTransition: style('empty-new').transitionProperty,
    detailsBackdropZ: style('details-backdrop').zIndex,
    detailsBackdropBackground: style('details-backdrop').backgroundColor,
    detailsBackdropFilter: style('details-backdrop').backdropFilter,
    detailsBackdropPadding: style('details-backdrop').paddingTop,
    detailsRadius: style('details').borderTopLeftRadius,
    detailsWidth: style('details').width,
    detailsHeight: style('details').height,
    detailsColor: style('details').color,
    detailsTitleWrap: style('details-title').overflowWrap,
    detailsTitleSize: style('details-title').fontSize,
    detailsEyebrowSize: style('details-eyebrow').fontSize,
    currentTabColor: style('tab-current').color,
    currentTabBar: style('tab-current', '::after').backgroundColor,
    currentTabBarHeight: style('tab-current', '::after').height,
    tabPaddingLeft: style('tab-other').paddingLeft,
    refreshPaddingRight: style('details-refresh').paddingRight,
    alertColor: style('details-alert').color,
    alertWrap: style('details-alert').flexWrap,
    alertButtonMargin: style('alert-button').marginLeft,
    historyColumns: style('history').gridTemplateColumns,
    historyListMaxHeight: style('history-list').maxHeight,
    historyListOverflow: style('history-list').overflowY,
    historyListRightBorder: style('history-list').borderRightWidth,
    selectedVersionBackground: style('version-selected').backgroundColor,
    diffRemovedColor: style('diff-removed').color,
    primaryBackground: style('details-primary').backgroundColor,
    primaryColor: style('details-primary').color,
    shareColumns: style('share-form').gridTemplateColumns,
    sharePrimaryColumn: style('share-primary').gridColumn,
    shareInputSize: style('share-input').fontSize,
    avatarWidth: style('avatar').width,
    disabledOpacity: style('details-disabled').opacity,
    disabledCursor: style('details-disabled').cursor,
    detailsSpinner: style('details-spinner').animationName,
    detailsSpinnerDuration: style('details-spinner').animationDuration,
    menuZ: style('menu').zIndex,
    stripMenuZ: style('strip-menu').zIndex,
    pillRadius: style('pill').borderTopLeftRadius,
    pillTransition: style('pill').transitionProperty,
    chevronTransform: style('chevron').transform,
    popoverPosition: style('popover').position,
    popoverWidth: style('popover').width,
    popoverRadius: style('popover').borderTopLeftRadius,
    popoverBox: box('popover'),
    stripPopoverBox: box('strip-popover'),
    identityWhiteSpace: style('identity-title').whiteSpace,
    identityOverflow: style('identity-title').textOverflow,
    searchBackground: style('search').backgroundColor,
    categoriesWidth: style('categories').width,
    currentCategoryBackground: style('category-current').backgroundColor,
    commandListMaxHeight: style('command-list').maxHeight,
    sectionLabelTransform: style('section-label').textTransform,
    commandColor: style('command').color,
    commandTransition: style('command').transitionProperty,
    disabledCommandOpacity: style('command-disabled').opacity,
    menuSpinner: style('menu-spinner').animationName,
    formBackdropZ: style('form-backdrop').zIndex,
    formRadius: style('form').borderTopLeftRadius,
    formEyebrowSize: style('form-eyebrow').fontSize,
    formDescriptionColor: style('form-description').color,
    formErrorColor: style('form-error').color,
    formSubmitBackground: style('form-submit').backgroundColor,
  };
}

describe('document screens in Chromium', () => {
  let fixture;
  let chromium;
  let page;

  before(async () => {
    mkdirSync(shots, { recursive: true });
    fixture = await serveStyleFixture('document-styles.html');
    chromium = await launchBrowser();
    page = await chromium.browser.newPage({ viewport: { width: 1200, height: 800 } });
  });

  after(async () => {
    await chromium?.close();
    await fixture?.stop();
  });

  const open = async ({ theme = 'dark', width = 1200, reducedMotion = 'no-preference' } = {}) => {
    await page.setViewportSize({ width, height: 800 });
    await page.emulateMedia({ reducedMotion });
    await page.goto(fixture.url);
    await page.evaluate((t) => document.documentElement.setAttribute('data-nl-theme', t), theme);
    return page.evaluate(probe);
  };

  /** A screenshot of one surface alone over the workspace. */
  const shot = async (surface, name) => {
    await page.evaluate((keep) => {
      for (const id of ['details-backdrop', 'form-backdrop', 'menu'])
        document.getElementById(id).style.display = id === keep ? '' : 'none';
    }, surface);
    await page.screenshot({ path: join(shots, `${name}.png`) });
  };

  test('dark theme: the families over the native layer', async () => {
    const s = await open();
    assert.equal(s.detailsBackdropZ, '1150');
    assert.equal(s.detailsBackdropBackground, 'rgba(8, 11, 20, 0.533)');
    assert.equal(s.detailsBackdropFilter, 'none');
    assert.equal(s.detailsRadius, '30px');
    assert.equal(s.detailsWidth, '940px');
    assert.equal(s.detailsHeight, '720px');
    assert.equal(s.detailsTitleWrap, 'anywhere');
    assert.equal(s.detailsEyebrowSize, '9px');
    assert.equal(s.currentTabColor, 'rgb(240, 243, 250)');
    assert.equal(s.currentTabBar, 'rgb(196, 178, 238)');
    assert.equal(s.currentTabBarHeight, '2px');
    assert.equal(s.refreshPaddingRight, '5px');
    assert.equal(s.alertColor, 'rgb(255, 192, 188)');
    assert.match(s.historyColumns, /^280px \d+(\.\d+)?px$/);
    assert.equal(s.primaryBackground, 'rgb(196, 178, 238)');
    assert.equal(s.primaryColor, 'rgb(33, 26, 48)');
    assert.equal(s.shareInputSize, '11px');
    assert.equal(s.disabledOpacity, '0.45');
    assert.equal(s.disabledCursor, 'default');
    assert.equal(s.detailsSpinner, 'nl-details-spin');
    assert.equal(s.detailsSpinnerDuration, '1.3s');

    assert.equal(s.menuZ, '45');
    assert.equal(s.stripMenuZ, '3');
    assert.equal(s.pillRadius, '999px');
    assert.match(s.chevronTransform, /^matrix\(-1, /);
    assert.equal(s.popoverPosition, 'absolute');
    assert.equal(s.popoverWidth, '480px');
    assert.equal(s.popoverRadius, '20px');
    assert.equal(s.identityWhiteSpace, 'nowrap');
    assert.equal(s.identityOverflow, 'ellipsis');
    assert.equal(s.searchBackground, 'rgba(16, 22, 33, 0.208)');
    assert.equal(s.categoriesWidth, '111px');
    assert.equal(s.currentCategoryBackground, 'rgba(161, 136, 220, 0.15)');
    assert.equal(s.sectionLabelTransform, 'uppercase');
    assert.equal(s.disabledCommandOpacity, '0.4');
    assert.equal(s.menuSpinner, 'nl-document-spin');

    assert.equal(s.formBackdropZ, '1100');
    assert.equal(s.formRadius, '30px');
    assert.equal(s.formEyebrowSize, '9px');
    assert.equal(s.formDescriptionColor, 'rgb(183, 192, 209)');
    assert.equal(s.formErrorColor, 'rgb(255, 180, 187)');
    assert.equal(s.formSubmitBackground, 'rgb(196, 178, 238)');
    assert.equal(s.emptyNewBackground, 'rgb(167, 220, 207)');
    for (const surface of ['details-backdrop', 'menu', 'form-backdrop'])
      await shot(surface, `${surface}-dark`);
  });

  test('light theme: tokens follow, the fixed literals stay', async () => {
    const dark = await open();
    const s = await open({ theme: 'light' });
    assert.equal(s.detailsColor, 'rgb(36, 39, 51)');
    assert.equal(s.commandColor, 'rgb(105, 66, 171)');
    assert.equal(s.emptyNewBackground, 'rgb(167, 220, 207)');
    assert.equal(s.emptyNewColor, 'rgb(27, 53, 49)');
    assert.equal(s.selectedVersionBackground, dark.selectedVersionBackground);
    assert.equal(s.diffRemovedColor, dark.diffRemovedColor);
    assert.equal(s.currentCategoryBackground, 'rgba(161, 136, 220, 0.15)');
    assert.notEqual(s.primaryBackground, dark.primaryBackground);
    for (const surface of ['details-backdrop', 'menu', 'form-backdrop'])
      await shot(surface, `${surface}-light`);
  });

  test('details dialog: 680px takes the compact layout, 681px does not', async () => {
    for (const theme of ['dark', 'light']) {
      const narrow = await open({ theme, width: 680 });
      assert.equal(narrow.detailsBackdropPadding, '10px');
      assert.equal(narrow.detailsHeight, '752px');
      assert.equal(narrow.detailsTitleSize, '20px');
      assert.equal(narrow.tabPaddingLeft, '10px');
      assert.equal(narrow.refreshPaddingRight, '5px');
      assert.match(narrow.historyColumns, /^\d+(\.\d+)?px$/);
      assert.equal(narrow.historyListMaxHeight, '220px');
      assert.equal(narrow.historyListOverflow, 'auto');
      assert.equal(narrow.historyListRightBorder, '0px');
      assert.match(narrow.shareColumns, /^\d+(\.\d+)?px 105px$/);
      assert.equal(narrow.sharePrimaryColumn, '1 / -1');
      assert.equal(narrow.avatarWidth, '29px');
      assert.equal(narrow.alertWrap, 'wrap');
      assert.equal(narrow.alertButtonMargin, '0px');
      await shot('details-backdrop', `details-backdrop-680-${theme}`);
    }
    const wide = await open({ width: 681 });
    assert.equal(wide.detailsHeight, '720px');
    assert.match(wide.historyColumns, /^280px /);
    assert.equal(wide.historyListMaxHeight, 'none');
    assert.equal(wide.tabPaddingLeft, '14px');
  });

  test('page-actions menu: at 540px the popover is a sheet along the bottom of the window, also from the editor strip', async () => {
    for (const theme of ['dark', 'light']) {
      const s = await open({ theme, width: 540 });
      const { width, height } = s.viewport;
      assert.equal(s.popoverPosition, 'fixed');
      for (const sheet of [s.popoverBox, s.stripPopoverBox]) {
        assert.equal(sheet.left, 12);
        assert.equal(sheet.right, width - 12);
        assert.equal(sheet.bottom, height - 18);
      }
      assert.equal(s.categoriesWidth, '96px');
      assert.equal(s.commandListMaxHeight, `${0.52 * height}px`);
      await shot('menu', `menu-540-${theme}`);
    }
    const wide = await open({ width: 541 });
    assert.equal(wide.popoverPosition, 'absolute');
    assert.equal(wide.categoriesWidth, '111px');
    assert.equal(wide.commandListMaxHeight, '450px');
  });

  test('empty workspace: 500px pads less, 501px does not', async () => {
    const narrow = await open({ width: 500 });
    assert.equal(narrow.emptyPadding, '22px 16px');
    assert.equal(narrow.emptyContentPaddingBottom, '15px');
    const wide = await open({ width: 501 });
    assert.equal(wide.emptyPadding, '32px 24px');
    assert.equal(wide.emptyContentPaddingBottom, '38px');
  });

  test('reduced motion: spinners stop, the menu has no transitions, the empty workspace does not move', async () => {
    const moving = await open();
    assert.notEqual(moving.pillTransition, 'none');
    assert.notEqual(moving.commandTransition, 'none');
    assert.equal(moving.emptyContentAnimation, 'nl-empty-enter');
    for (const theme of ['dark', 'light']) {
      const s = await open({ theme, reducedMotion: 'reduce' });
      assert.equal(s.detailsSpinner, 'none');
      assert.equal(s.menuSpinner, 'none');
      assert.equal(s.pillTransition, 'none');
      assert.equal(s.commandTransition, 'none');
      assert.equal(s.emptyContentAnimation, 'none');
      assert.equal(s.emptyNewTransition, 'none');
      await shot('menu', `menu-reduced-motion-${theme}`);
    }
  });
});
