/**
 * The Markdown toolbar's tools, the pinned layout kept in local storage per vault, and the fitting
 * of the pinned tools into the measured width.
 */
import { safeLocalStorage } from '../ui/localStorage';
import { availableWidth, fitTools } from './toolbarFit';
import { MARKDOWN_TOOLBAR_SIZES } from './toolbarSizes';
import type { ToolbarLayoutStore } from './useToolbarLayout';

export type ToolGroup = 'history' | 'style' | 'marks' | 'paragraph' | 'insert' | 'extra' | 'edit';

export interface ToolbarTool {
  id: string;
  label: string;
  group: ToolGroup;
  /** The registry command the tool runs, or the menu it opens. */
  command?: string;
  menu?: 'style' | 'insert';
  pinned: boolean;
}

export const TOOLBAR_TOOLS: readonly ToolbarTool[] = [
  { id: 'undo', label: 'Undo', group: 'history', command: 'edit.undo', pinned: true },
  { id: 'redo', label: 'Redo', group: 'history', command: 'edit.redo', pinned: true },
  { id: 'style', label: 'Text style', group: 'style', menu: 'style', pinned: true },
  { id: 'bold', label: 'Bold', group: 'marks', command: 'format.bold', pinned: true },
  { id: 'italic', label: 'Italic', group: 'marks', command: 'format.italic', pinned: true },
  { id: 'strike', label: 'Strikethrough', group: 'marks', command: 'format.strikethrough', pinned: true },
  { id: 'highlight', label: 'Highlight', group: 'marks', command: 'format.highlight', pinned: true },
  { id: 'code', label: 'Inline code', group: 'marks', command: 'format.code', pinned: true },
  { id: 'bullets', label: 'Bulleted list', group: 'paragraph', command: 'insert.bullets', pinned: true },
  { id: 'numbered', label: 'Numbered list', group: 'paragraph', command: 'insert.numbering', pinned: true },
  { id: 'checklist', label: 'Checklist', group: 'paragraph', command: 'insert.checklist', pinned: true },
  { id: 'quote', label: 'Quote', group: 'paragraph', command: 'insert.quote', pinned: true },
  { id: 'link', label: 'Web link', group: 'insert', command: 'insert.link', pinned: true },
  { id: 'insert', label: 'Insert', group: 'insert', menu: 'insert', pinned: true },
  { id: 'wikilink', label: 'Link to a page', group: 'extra', command: 'insert.wikilink', pinned: false },
  { id: 'table', label: 'Table', group: 'extra', command: 'insert.table', pinned: false },
  { id: 'code-block', label: 'Code block', group: 'extra', command: 'insert.code-block', pinned: false },
  { id: 'divider', label: 'Horizontal line', group: 'extra', command: 'insert.divider', pinned: false },
  { id: 'footnote', label: 'Footnote', group: 'extra', command: 'insert.footnote', pinned: false },
  { id: 'callout', label: 'Callout', group: 'extra', command: 'insert.callout', pinned: false },
  { id: 'toggle', label: 'Collapsible section', group: 'extra', command: 'insert.toggle', pinned: false },
  { id: 'cut', label: 'Cut', group: 'edit', command: 'edit.cut', pinned: false },
  { id: 'copy', label: 'Copy', group: 'edit', command: 'edit.copy', pinned: false },
  { id: 'paste', label: 'Paste', group: 'edit', command: 'edit.paste', pinned: false },
  {
    id: 'paste-plain',
    label: 'Paste without formatting',
    group: 'edit',
    command: 'edit.paste-plain',
    pinned: false,
  },
  { id: 'select-all', label: 'Select all', group: 'edit', command: 'edit.select-all', pinned: false },
  { id: 'find', label: 'Find and replace', group: 'edit', command: 'edit.find-replace', pinned: false },
];

export const INSERT_MENU_TOOLS = [
  'table',
  'link',
  'wikilink',
  'code-block',
  'divider',
  'footnote',
  'callout',
  'toggle',
] as const;

const TOOL_IDS = new Set(TOOLBAR_TOOLS.map((t) => t.id));

export function toolById(id: string): ToolbarTool | undefined {
  return TOOLBAR_TOOLS.find((t) => t.id === id);
}

export function defaultLayout(): string[] {
  return TOOLBAR_TOOLS.filter((t) => t.pinned).map((t) => t.id);
}

export const LAYOUT_STORAGE_PREFIX = 'noteloom.markdown-toolbar.v1:';
const MAX_LAYOUT_ENTRIES = 128;

/** A stored layout value made safe: not an array gives the default; else known ids, first occurrence, at most 128 read. */
export function sanitizeLayout(value: unknown): string[] {
  if (!Array.isArray(value)) return defaultLayout();
  const seen = new Set<string>();
  for (const entry of value.slice(0, MAX_LAYOUT_ENTRIES)) {
    if (typeof entry === 'string' && TOOL_IDS.has(entry)) seen.add(entry);
  }
  return [...seen];
}

export function markdownPreferenceKey(vaultPath: string | null): string {
  return JSON.stringify([vaultPath, 'markdown']);
}

export function readLayout(preferenceKey: string, storage: Storage | null = safeLocalStorage()): string[] {
  try {
    const raw = storage?.getItem(LAYOUT_STORAGE_PREFIX + preferenceKey);
    if (raw == null) return defaultLayout();
    return sanitizeLayout(JSON.parse(raw));
  } catch {
    return defaultLayout();
  }
}

export function writeLayout(
  preferenceKey: string,
  layout: string[],
  storage: Storage | null = safeLocalStorage(),
): void {
  try {
    storage?.setItem(LAYOUT_STORAGE_PREFIX + preferenceKey, JSON.stringify(layout));
  } catch {
    // Storage refused (quota, private mode): the layout simply is not kept.
  }
}

/** The Markdown bar's layouts in the web view's local storage. */
export const MARKDOWN_LAYOUT_STORE: ToolbarLayoutStore<string> = {
  storageKey: (preferenceKey) => LAYOUT_STORAGE_PREFIX + preferenceKey,
  read: (preferenceKey) => readLayout(preferenceKey),
  write: (preferenceKey, layout) => writeLayout(preferenceKey, layout),
};

/** The pinned tools that fit in `width`, in layout order; a tool that does not fit is skipped. */
export function fitMarkdownTools(layout: readonly string[], width: number, readOnly: boolean): string[] {
  const tools = layout.map(toolById).filter((tool) => tool !== undefined);
  return fitTools(tools, availableWidth(width, MARKDOWN_TOOLBAR_SIZES, { readOnly }), MARKDOWN_TOOLBAR_SIZES);
}

/** Every tool not visible, in table order (the "More" menu). */
export function overflowTools(visible: readonly string[]): ToolbarTool[] {
  const shown = new Set(visible);
  return TOOLBAR_TOOLS.filter((t) => !shown.has(t.id));
}
