/**
 * The rich toolbar's tools, the chosen layout stored per preference key, and the packing of the
 * chosen tools into the bar's width. Pure apart from the storage passed in.
 */
import { availableWidth, fitTools } from '../../editor/toolbarFit';
import { RICH_TOOLBAR_SIZES } from '../../editor/toolbarSizes';
import type { ToolbarLayoutStore } from '../../editor/useToolbarLayout';
import { safeLocalStorage } from '../../ui/localStorage';

/** One tool of the rich toolbar: a command, a form command or a menu. */
export interface RichTool {
  id: string;
  label: string;
  group: 'history' | 'style' | 'marks' | 'color' | 'paragraph' | 'insert' | 'extra';
  command?: string;
  form?: string;
  menu?: 'style' | 'align' | 'insert';
}

/** The tools in canonical order. */
export const RICH_TOOLS: readonly RichTool[] = [
  { id: 'undo', label: 'Undo', group: 'history', command: 'edit.undo' },
  { id: 'redo', label: 'Redo', group: 'history', command: 'edit.redo' },
  { id: 'style', label: 'Text style', group: 'style', menu: 'style' },
  { id: 'bold', label: 'Bold', group: 'marks', command: 'format.bold' },
  { id: 'italic', label: 'Italic', group: 'marks', command: 'format.italic' },
  { id: 'underline', label: 'Underline', group: 'marks', command: 'format.underline' },
  { id: 'strike', label: 'Strikethrough', group: 'marks', command: 'format.strikethrough' },
  { id: 'color', label: 'Font, size and text color', group: 'color', form: 'format.text-style' },
  { id: 'highlight', label: 'Highlight', group: 'color', command: 'format.highlight' },
  { id: 'align', label: 'Alignment', group: 'paragraph', menu: 'align' },
  { id: 'bullets', label: 'Bulleted list', group: 'paragraph', command: 'format.bullets' },
  { id: 'numbered', label: 'Numbered list', group: 'paragraph', command: 'format.numbered' },
  { id: 'quote', label: 'Quote', group: 'paragraph', command: 'insert.quote' },
  { id: 'link', label: 'Insert link', group: 'insert', form: 'insert.link' },
  { id: 'insert', label: 'Insert', group: 'insert', menu: 'insert' },
  { id: 'superscript', label: 'Superscript', group: 'extra', command: 'format.superscript' },
  { id: 'subscript', label: 'Subscript', group: 'extra', command: 'format.subscript' },
  { id: 'indent', label: 'Indent list item', group: 'extra', command: 'format.indent' },
  { id: 'outdent', label: 'Outdent list item', group: 'extra', command: 'format.outdent' },
  { id: 'clear', label: 'Clear formatting', group: 'extra', command: 'format.clear' },
];

/** The storage key prefix of the chosen layouts. */
export const RICH_LAYOUT_PREFIX = 'noteloom.rich-toolbar.v1:';

const byId = new Map(RICH_TOOLS.map((tool) => [tool.id, tool]));

/** The default layout: every tool outside the group extra. */
export function defaultRichLayout(): string[] {
  return RICH_TOOLS.filter((tool) => tool.group !== 'extra').map((tool) => tool.id);
}

/** A stored value made safe: an array gives its tool ids in stored order, each once; anything else the default. */
export function sanitizeRichLayout(value: unknown): string[] {
  if (!Array.isArray(value)) return defaultRichLayout();
  const ids = new Set<string>();
  for (const entry of value) if (typeof entry === 'string' && byId.has(entry)) ids.add(entry);
  return [...ids];
}

/** The storage entry of the layout for preference key `key` ("preview" when none is given). */
export function richLayoutStorageKey(key: string | null): string {
  return RICH_LAYOUT_PREFIX + (key ?? 'preview');
}

/** The layout stored under `key`; a storage or JSON error gives the default. */
export function readRichLayout(key: string | null, storage: Storage | null): string[] {
  try {
    const raw = storage?.getItem(richLayoutStorageKey(key));
    return raw == null ? defaultRichLayout() : sanitizeRichLayout(JSON.parse(raw));
  } catch {
    return defaultRichLayout();
  }
}

/** Stores `layout` under `key`; a storage failure is ignored. */
export function writeRichLayout(
  key: string | null,
  layout: readonly string[],
  storage: Storage | null,
): void {
  try {
    storage?.setItem(richLayoutStorageKey(key), JSON.stringify(layout));
  } catch {
    // Storage refused (quota, private mode): the layout is not kept.
  }
}

/** The rich bar's layouts in the web view's local storage. */
export const RICH_LAYOUT_STORE: ToolbarLayoutStore<string | null> = {
  storageKey: richLayoutStorageKey,
  read: (key) => readRichLayout(key, safeLocalStorage()),
  write: (key, layout) => writeRichLayout(key, layout, safeLocalStorage()),
};

/** The layout after ticking `id` on or off: the chosen ids in canonical order. */
export function toggleRichTool(layout: readonly string[], id: string): string[] {
  const chosen = new Set(layout);
  if (chosen.has(id)) chosen.delete(id);
  else chosen.add(id);
  return RICH_TOOLS.filter((tool) => chosen.has(tool.id)).map((tool) => tool.id);
}

/** The tools placed in a bar `width` wide, and every other tool (canonical order) for the More menu. */
export function placeRichTools(
  layout: readonly string[],
  width: number,
  extras: { table: boolean; readOnly: boolean },
): { placed: RichTool[]; more: RichTool[] } {
  const chosen = layout.map((id) => byId.get(id)).filter((tool) => tool !== undefined);
  const ids = new Set(
    fitTools(chosen, availableWidth(width, RICH_TOOLBAR_SIZES, extras), RICH_TOOLBAR_SIZES),
  );
  return {
    placed: chosen.filter((tool) => ids.has(tool.id)),
    more: RICH_TOOLS.filter((tool) => !ids.has(tool.id)),
  };
}
