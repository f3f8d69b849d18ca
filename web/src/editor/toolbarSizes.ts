/**
 * The size contract of the compact tool bars, their tools menu and the rich slash list: the one
 * place their numbers live. The packing (`fitTools`) counts with them, and the stylesheet takes the
 * element sizes from the custom properties of `toolbarSizeVariables` and `slashListVariables`,
 * which the bars and the slash list set on their own elements.
 */

/** What one bar counts per tool and what it keeps free beside the tools, in CSS pixels. */
export interface ToolbarSizeContract {
  /** Width of a tool button. */
  tool: number;
  /** Width of the text-style tool (`style`). */
  styleTool: number;
  /** Gap between neighbouring tools. */
  gap: number;
  /** Extra room where a tool's group differs from the previous tool's (the separator). */
  groupChange: number;
  /** Room kept for the More button. */
  moreReserve: number;
  /** Room kept while the table-actions button is shown. */
  tableReserve: number;
  /** Room kept while the read-only lock is shown. */
  lockReserve: number;
}

/** The rich editor's compact bar. */
export const RICH_TOOLBAR_SIZES: ToolbarSizeContract = {
  tool: 30,
  styleTool: 84,
  gap: 4,
  groupChange: 9,
  moreReserve: 36,
  tableReserve: 36,
  lockReserve: 22,
};

/** The Markdown page's bar: the compact tools with a wider More reserve and no table button. */
export const MARKDOWN_TOOLBAR_SIZES: ToolbarSizeContract = {
  ...RICH_TOOLBAR_SIZES,
  moreReserve: 38,
  tableReserve: 0,
};

/** Width of the 1-px group separator. */
const SEPARATOR_WIDTH = 1;

/**
 * The tools menu: its width, the room it leaves across a narrower window (it is at most the window
 * width less this) and the least distance it keeps from the window edges.
 */
export const TOOLS_MENU = { width: 244, windowRoom: 32, edge: 12 } as const;

/**
 * The rich slash list: its width and greatest height, the distances its left and top edges keep
 * from the window's right and bottom edges, its offset below the caret and its least distance
 * from the window's left and top edges.
 */
export const SLASH_LIST = {
  width: 300,
  maxHeight: 340,
  rightRoom: 310,
  bottomRoom: 360,
  belowCaret: 6,
  edge: 10,
} as const;

const px = (value: number) => `${value}px`;

/** The custom properties that size a bar's elements (`nl-rich-tool-button`, separators, lock, menu). */
export function toolbarSizeVariables(contract: ToolbarSizeContract): Record<string, string> {
  return {
    '--nl-rich-tool-size': px(contract.tool),
    '--nl-rich-tool-style-width': px(contract.styleTool),
    '--nl-rich-tool-gap': px(contract.gap),
    '--nl-rich-tool-separator-margin': px((contract.groupChange - SEPARATOR_WIDTH - contract.gap) / 2),
    '--nl-rich-tools-lock-width': px(contract.lockReserve - contract.gap),
    '--nl-rich-tools-menu-width': px(TOOLS_MENU.width),
    '--nl-rich-tools-menu-window-room': px(TOOLS_MENU.windowRoom),
  };
}

/** The custom properties that size the rich slash list. */
export function slashListVariables(): Record<string, string> {
  return {
    '--nl-rich-slash-width': px(SLASH_LIST.width),
    '--nl-rich-slash-max-height': px(SLASH_LIST.maxHeight),
  };
}
