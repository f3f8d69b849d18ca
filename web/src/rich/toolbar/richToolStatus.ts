/**
 * How the rich bar shows one tool for the current toolbar state: enabled or not, its title, its
 * pressed state and its icon.
 */
import type { EditorIconName } from '../../editor/icons';
import type { ActiveState, RichToolbarState } from '../commands/toolbarState';
import type { RichTool } from './richToolbarLayout';

const ALIGN_ICONS: Readonly<Record<string, EditorIconName>> = {
  left: 'align-left',
  center: 'align-center',
  right: 'align-right',
  justify: 'align-justify',
};

/** True when nothing of the bar may run: read-only mode, or no editor yet. */
export function barInactive(state: RichToolbarState, readOnly: boolean): boolean {
  return readOnly || !state.ready;
}

/** Disabled while the bar is inactive; undo and redo also when they would not apply. */
export function toolDisabled(tool: RichTool, state: RichToolbarState, readOnly: boolean): boolean {
  if (barInactive(state, readOnly)) return true;
  if (tool.command === 'edit.undo') return !state.undo;
  if (tool.command === 'edit.redo') return !state.redo;
  return false;
}

/** The label, or in read-only mode the sentence that says why the control cannot be used. */
export function toolTitle(label: string, readOnly: boolean): string {
  return readOnly ? `Switch to editing to use ${label.toLowerCase()}` : label;
}

/** The pressed state of a mark, list or quote tool; undefined for every other tool. */
export function toolPressed(tool: RichTool, state: RichToolbarState): ActiveState | undefined {
  return tool.command === undefined ? undefined : state.active[tool.command];
}

/** The tool's icon; the alignment tool's follows the current alignment. */
export function toolIcon(tool: RichTool, alignment: string): EditorIconName {
  if (tool.id === 'align') return ALIGN_ICONS[alignment] ?? 'align-left';
  return tool.id as EditorIconName;
}

/** What the text-style tool shows: "H" and the heading level, or "Body". */
export function styleLabel(heading: number): string {
  return heading === 0 ? 'Body' : `H${heading}`;
}
