// The rich editor's compact tool bar in headless Chromium, on the fixture page built with the real stylesheet: the
// widths the stylesheet gives the bar's elements are the ones its script packs by, the tools menu opens, sits and
// moves with the keyboard, and a customised bar survives a reload.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { launchBrowser } from './harness.mjs';
import { serveStyleFixture } from './styleFixture.mjs';

let fixture;
let chromium;

before(async () => {
  fixture = await serveStyleFixture('rich-toolbar.html');
  chromium = await launchBrowser();
});

after(async () => {
  await chromium?.close();
  await fixture?.stop();
});

/** A page of its own (its own local storage) on the fixture. */
async function openPage({ width = 1200, height = 800 } = {}) {
  const context = await chromium.browser.newContext({ viewport: { width, height } });
  const page = await context.newPage();
  await page.goto(fixture.url);
  await page.waitForSelector('[data-rich-tool="more"]');
  const contract = await page.evaluate(() => window.richToolbarFixture);
  return { page, contract, close: () => context.close() };
}

/** Loads the fixture with the bar `width` pixels wide; `query` adds read-only mode. */
async function load(page, width, query = '') {
  await page.goto(`${fixture.url}?width=${width}${query}`);
  await page.waitForSelector('[data-rich-tool="more"]');
}

/** What the packing counts for `tools` in layout order: each tool, its gap and a separator at a group change. */
function counted(tools, sizes) {
  let total = 0;
  tools.forEach((tool, index) => {
    const groupChange = index > 0 && tools[index - 1].group !== tool.group;
    total +=
      (tool.id === 'style' ? sizes.styleTool : sizes.tool) +
      sizes.gap +
      (groupChange ? sizes.groupChange : 0);
  });
  return total;
}

/** The bar's boxes as laid out, with the running animations at their end. */
function measure(page) {
  return page.evaluate(() => {
    for (const animation of document.getAnimations()) animation.finish();
    const box = (element) => {
      const { left, right, top, bottom, width, height } = element.getBoundingClientRect();
      return { left, right, top, bottom, width, height };
    };
    const bar = document.querySelector('.nl-rich-tools');
    const extra = (id) => {
      const element = bar.querySelector(`:scope > [data-rich-tool="${id}"]`);
      return element && box(element);
    };
    const lock = bar.querySelector('.nl-rich-tools-lock');
    return {
      bar: box(bar),
      line: box(bar.querySelector('.nl-rich-tools-line')),
      tools: [...bar.querySelectorAll('.nl-rich-tools-line [data-rich-tool]')].map((button) => ({
        id: button.dataset.richTool,
        ...box(button),
      })),
      separators: [...bar.querySelectorAll('.nl-rich-tool-separator')].map(box),
      table: extra('table'),
      more: extra('more'),
      lock: lock && box(lock),
    };
  });
}

const placedIds = (page) =>
  page.$$eval('.nl-rich-tools-line [data-rich-tool]', (buttons) => buttons.map((b) => b.dataset.richTool));

describe('Chromium', () => {
  test('the laid-out bar is exactly as wide as the packing counts, for one to twenty tools', async () => {
    const { page, contract, close } = await openPage();
    const { sizes, tools, layoutKey } = contract;
    try {
      for (let n = 1; n <= tools.length; n++) {
        const chosen = tools.slice(0, n);
        await page.evaluate(
          ([key, ids]) => localStorage.setItem(key, JSON.stringify(ids)),
          [layoutKey, chosen.map((t) => t.id)],
        );
        // Just wide enough: the counted tools and the More reserve.
        const width = counted(chosen, sizes) + sizes.moreReserve;
        await load(page, width);
        const m = await measure(page);
        assert.equal(m.bar.width, width, `bar of ${n}`);
        assert.deepEqual(
          m.tools.map((t) => t.id),
          chosen.map((t) => t.id),
          `all ${n} placed`,
        );
        // The last tool's gap is counted but not laid out: the line ends at the tool.
        assert.equal(m.line.width, counted(chosen, sizes) - sizes.gap, `line of ${n}`);
        m.tools.forEach((tool, index) => {
          assert.equal(tool.width, tool.id === 'style' ? sizes.styleTool : sizes.tool, tool.id);
          assert.equal(
            tool.left - m.line.left,
            counted(chosen.slice(0, index + 1), sizes) - tool.width - sizes.gap,
          );
        });
        assert.equal(
          m.separators.length,
          chosen.filter((t, i) => i > 0 && chosen[i - 1].group !== t.group).length,
        );
        assert.ok(m.more.right <= m.bar.right, `More inside the bar of ${n}`);

        // One pixel less, followed through the resize: the last tool moves to More.
        await page.evaluate(
          (w) => (document.getElementById('toolbar-host').style.width = `${w}px`),
          width - 1,
        );
        await page.waitForFunction(
          (count) => document.querySelectorAll('.nl-rich-tools-line [data-rich-tool]').length === count,
          n - 1,
        );
        assert.deepEqual(
          await placedIds(page),
          chosen.slice(0, n - 1).map((t) => t.id),
        );
      }
    } finally {
      await close();
    }
  });

  test('the table-actions button and the read-only lock fit the room kept for them', async () => {
    const { page, contract, close } = await openPage();
    const { sizes, tools, layoutKey } = contract;
    try {
      await page.evaluate(
        ([key, ids]) => localStorage.setItem(key, JSON.stringify(ids)),
        [layoutKey, tools.map((t) => t.id)],
      );
      const width = counted(tools, sizes) + sizes.moreReserve + sizes.tableReserve + sizes.lockReserve;
      await load(page, width, '&read-only');
      await page.evaluate(() => window.richToolbarFixture.placeCursor('table'));
      await page.waitForSelector('.nl-rich-tools > [data-rich-tool="table"]');
      const m = await measure(page);
      assert.equal(m.tools.length, tools.length);
      assert.equal(m.table.width, sizes.tool);
      assert.equal(m.lock.width, sizes.lockReserve - sizes.gap);
      assert.ok(m.line.right <= m.table.left && m.table.right <= m.lock.left && m.lock.right <= m.more.left);
      assert.ok(m.more.right <= m.bar.right);

      // Out of the table its room goes back to the tools; one pixel less then drops the last tool.
      await page.evaluate(() => window.richToolbarFixture.placeCursor('paragraph'));
      await page.waitForFunction(() => !document.querySelector('.nl-rich-tools > [data-rich-tool="table"]'));
      await page.evaluate(
        (w) => (document.getElementById('toolbar-host').style.width = `${w}px`),
        width - sizes.tableReserve - 1,
      );
      await page.waitForFunction(
        (count) => document.querySelectorAll('.nl-rich-tools-line [data-rich-tool]').length === count,
        tools.length - 1,
      );
    } finally {
      await close();
    }
  });

  test('the tools menu opens from the keyboard, moves with the arrows, Home and End, and Escape returns the focus', async () => {
    const { page, contract, close } = await openPage();
    try {
      await page.focus('[data-rich-tool="more"]');
      await page.keyboard.press('Enter');
      await page.waitForSelector('.nl-rich-tools-menu');
      const focused = () => page.evaluate(() => document.activeElement.textContent);
      assert.equal(await focused(), 'Superscript');
      await page.keyboard.press('ArrowDown');
      assert.equal(await focused(), 'Subscript');
      await page.keyboard.press('End');
      assert.equal(await focused(), 'Customize toolbar');
      await page.keyboard.press('ArrowDown');
      assert.equal(await focused(), 'Superscript');
      await page.keyboard.press('ArrowUp');
      assert.equal(await focused(), 'Customize toolbar');
      await page.keyboard.press('Home');
      assert.equal(await focused(), 'Superscript');

      const placement = await page.evaluate(() => {
        for (const animation of document.getAnimations()) animation.finish();
        const box = (selector) => document.querySelector(selector).getBoundingClientRect();
        const { padding } = getComputedStyle(document.querySelector('.nl-rich-tools-menu'));
        return {
          menu: box('.nl-rich-tools-menu'),
          more: box('[data-rich-tool="more"]'),
          bar: box('.nl-rich-tools'),
          padding,
        };
      });
      assert.equal(placement.menu.width, contract.menu.width);
      assert.equal(placement.menu.right, placement.more.right);
      assert.equal(placement.menu.top, placement.bar.bottom + 10);
      assert.equal(placement.padding, '7px');

      await page.keyboard.press('Escape');
      assert.equal(await page.$('.nl-rich-tools-menu'), null);
      assert.equal(await page.evaluate(() => document.activeElement.dataset.richTool), 'more');

      // Along the enabled buttons of the bar (undo and redo have nothing to do yet): Left from the first wraps to
      // More, and ArrowDown opens the style tool's menu at the tool's left edge.
      await page.keyboard.press('Home');
      assert.equal(await page.evaluate(() => document.activeElement.dataset.richTool), 'style');
      await page.keyboard.press('ArrowLeft');
      assert.equal(await page.evaluate(() => document.activeElement.dataset.richTool), 'more');
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('ArrowDown');
      await page.waitForSelector('.nl-rich-tools-menu[aria-label="Text styles"]');
      assert.equal(await focused(), 'Body');
      const style = await page.evaluate(() => {
        for (const animation of document.getAnimations()) animation.finish();
        const box = (selector) => document.querySelector(selector).getBoundingClientRect().left;
        return { menu: box('.nl-rich-tools-menu'), tool: box('[data-rich-tool="style"]') };
      });
      assert.equal(style.menu, style.tool);
    } finally {
      await close();
    }
  });

  test('the tools menu stays inside a narrow or short window', async () => {
    const { page, contract, close } = await openPage({ width: 240, height: 600 });
    try {
      await load(page, 200);
      await page.click('[data-rich-tool="more"]');
      await page.click('.nl-rich-tools-menu >> text=Customize toolbar');
      const menu = await page.evaluate(() => {
        for (const animation of document.getAnimations()) animation.finish();
        const { left, right, width, height } = document
          .querySelector('.nl-rich-tools-menu')
          .getBoundingClientRect();
        return { left, right, width, height };
      });
      assert.equal(menu.width, 240 - contract.menu.windowRoom);
      assert.ok(
        menu.left >= contract.menu.edge && menu.right <= 240 - contract.menu.edge,
        JSON.stringify(menu),
      );
      // The customising list is longer than the room: the menu scrolls within 100dvh − 160.
      assert.equal(menu.height, 600 - 160);
    } finally {
      await close();
    }
  });

  test('a customised bar survives a reload', async () => {
    const { page, contract, close } = await openPage();
    try {
      assert.ok(!(await placedIds(page)).includes('clear'));
      await page.click('[data-rich-tool="more"]');
      await page.click('.nl-rich-tools-menu >> text=Customize toolbar');
      await page.click('[role="menuitemcheckbox"]:has-text("Clear formatting")');
      await page.click('[role="menuitemcheckbox"]:has-text("Undo")');
      const chosen = [...contract.defaultLayout.filter((id) => id !== 'undo'), 'clear'];
      assert.deepEqual(await placedIds(page), chosen);
      await page.reload();
      await page.waitForSelector('[data-rich-tool="more"]');
      assert.deepEqual(await placedIds(page), chosen);
      assert.deepEqual(
        JSON.parse(await page.evaluate((key) => localStorage.getItem(key), contract.layoutKey)),
        chosen,
      );
    } finally {
      await close();
    }
  });
});
