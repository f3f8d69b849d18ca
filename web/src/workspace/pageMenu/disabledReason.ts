/**
 * Why a page file menu command cannot run now: the first rule that matches gives the sentence the
 * menu shows beside it.
 */

export const TEXT_RICH_ALREADY = 'Rich editing is already enabled.';
export const TEXT_OPEN_VAULT_FIRST = 'Open a vault first.';
export const TEXT_OPEN_PAGE_FIRST = 'Open a page first.';
export const TEXT_SWITCH_TO_EDITING_FIRST = 'Switch to editing first.';
export const TEXT_NEEDS_RICH_CONTROLS = 'This action needs the rich document’s metadata-aware controls.';

/** What a command needs: an open page, editing mode; and whether it keeps the typed slash text. */
export interface CommandFlags {
  page?: boolean;
  mutation?: boolean;
  /** The attachment inserts open their picker over the slash text instead of removing it. */
  keepsSlash?: boolean;
}

/** What the menu shows now. */
export interface MenuSituation {
  vaultOpen: boolean;
  pageOpen: boolean;
  readOnly: boolean;
  rich: boolean;
}

export function disabledReason(
  id: string,
  flags: CommandFlags,
  situation: MenuSituation,
): string | undefined {
  if (id === 'tools.rich' && situation.rich) return TEXT_RICH_ALREADY;
  if (!situation.vaultOpen) return TEXT_OPEN_VAULT_FIRST;
  if (flags.page && !situation.pageOpen) return TEXT_OPEN_PAGE_FIRST;
  if (flags.mutation && situation.readOnly) return TEXT_SWITCH_TO_EDITING_FIRST;
  if (id.startsWith('insert.') && situation.rich) return TEXT_NEEDS_RICH_CONTROLS;
  return undefined;
}
