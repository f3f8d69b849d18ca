/**
 * Packing a bar's chosen tools into its measured width under a size contract: each tool in layout
 * order is placed when it still fits and skipped otherwise, so a later, narrower tool may still be
 * placed.
 */
import type { ToolbarSizeContract } from './toolbarSizes';

/** A tool as the packing sees it. */
export interface PackedTool {
  id: string;
  group: string;
}

/** What the bar shows beside its tools, each taking its reserve. */
export interface ToolbarExtras {
  table?: boolean;
  readOnly?: boolean;
}

/** The room left for tools in a bar `width` wide once the More, table and lock reserves are kept. */
export function availableWidth(width: number, contract: ToolbarSizeContract, extras: ToolbarExtras): number {
  return (
    width -
    contract.moreReserve -
    (extras.table ? contract.tableReserve : 0) -
    (extras.readOnly ? contract.lockReserve : 0)
  );
}

/** The ids of `tools` (in layout order) that fit into `available` pixels. */
export function fitTools(
  tools: readonly PackedTool[],
  available: number,
  contract: ToolbarSizeContract,
): string[] {
  const placed: string[] = [];
  let used = 0;
  let lastGroup: string | null = null;
  for (const tool of tools) {
    const need =
      (tool.id === 'style' ? contract.styleTool : contract.tool) +
      contract.gap +
      (lastGroup !== null && lastGroup !== tool.group ? contract.groupChange : 0);
    if (used + need > available) continue;
    used += need;
    placed.push(tool.id);
    lastGroup = tool.group;
  }
  return placed;
}
