import { describe, expect, it } from 'vitest';

import { availableWidth, fitTools, type PackedTool } from './toolbarFit';
import { MARKDOWN_TOOLBAR_SIZES, RICH_TOOLBAR_SIZES, toolbarSizeVariables } from './toolbarSizes';

const tools = (listed: string): PackedTool[] =>
  listed.split(' ').map((entry) => {
    const [id, group] = entry.split(':');
    return { id: id!, group: group! };
  });

describe('fitTools', () => {
  it.each([
    ['everything when there is room', 'undo:h redo:h bold:m', 200, ['undo', 'redo', 'bold']],
    ['nothing in no room', 'undo:h', 33, []],
    ['one tool in exactly its need', 'undo:h', 34, ['undo']],
    ['the separator counted at a group change', 'undo:h bold:m', 34 * 2 + 8, ['undo']],
    ['a later narrow tool after a skipped wide one', 'undo:h style:s bold:m', 34 + 60, ['undo', 'bold']],
    ['the group of the last placed tool', 'undo:h style:s redo:h', 34 * 2, ['undo', 'redo']],
  ])('places %s', (_name, listed, available, expected) => {
    expect(fitTools(tools(listed), available, RICH_TOOLBAR_SIZES)).toEqual(expected);
  });

  it.each([
    [RICH_TOOLBAR_SIZES, {}, 764],
    [RICH_TOOLBAR_SIZES, { table: true }, 728],
    [RICH_TOOLBAR_SIZES, { table: true, readOnly: true }, 706],
    [MARKDOWN_TOOLBAR_SIZES, { readOnly: true }, 740],
    [MARKDOWN_TOOLBAR_SIZES, { table: true }, 762],
  ])('keeps the reserves of %o with %o', (contract, extras, expected) => {
    expect(availableWidth(800, contract, extras)).toBe(expected);
  });

  it('gives the stylesheet the element sizes that add up to the counted widths', () => {
    expect(toolbarSizeVariables(RICH_TOOLBAR_SIZES)).toEqual({
      '--nl-rich-tool-size': '30px',
      '--nl-rich-tool-style-width': '84px',
      '--nl-rich-tool-gap': '4px',
      '--nl-rich-tool-separator-margin': '2px',
      '--nl-rich-tools-lock-width': '18px',
      '--nl-rich-tools-menu-width': '244px',
      '--nl-rich-tools-menu-window-room': '32px',
    });
  });
});
