/**
 * The document command registry: the one place where page commands are found and run by id.
 *
 * Two slots: the command provider (the page file menu registers the active page's commands) and
 * the editor port (the mounted page editor). Each registration carries a fresh token; a runner
 * taken earlier refuses to run once its registration or scope changed.
 *
 * Threading: web view main thread only.
 */

import type { ViewMode } from '../state/store';

export const COMMAND_CATEGORIES = ['File', 'Edit', 'View', 'Insert', 'Format', 'Tools', 'Help'] as const;
export type CommandCategory = (typeof COMMAND_CATEGORIES)[number];

/** The range of a typed "/" command text and that text. */
export interface SlashInfo {
  from: number;
  to: number;
  text: string;
}

export interface DocumentCommand {
  id: string;
  label: string;
  category: CommandCategory;
  description?: string;
  keywords?: string[];
  shortcut?: string;
  checked?: boolean;
  /** The reason the command cannot run now; present means disabled. */
  disabled?: string;
  /** Resolves to false when the command was cancelled or did not act. */
  run(slash?: SlashInfo): Promise<boolean | void> | boolean | void;
}

export interface CommandScope {
  /** The vault path. */
  owner: string | null;
  /** The active page path. */
  path: string | null;
}

export interface CommandProvider {
  scope(): CommandScope;
  commands(): DocumentCommand[];
}

export interface EditorPort {
  path: string;
  /** Performs a registry command in the editor; false when the editor did not act. */
  run(id: string, options?: { slash?: SlashInfo }): Promise<boolean> | boolean;
  /** Removes the typed slash text; returns an action that puts it back, or null when it cannot. */
  consumeSlash(slash: SlashInfo): (() => void) | null;
  focus(): void;
}

export const TEXT_SCOPE_CHANGED = 'The active account or page changed. Choose the command again.';
export const TEXT_NO_LONGER_AVAILABLE = 'This command is no longer available.';
export const TEXT_OPEN_PAGE_FIRST = 'Open a page first.';
export const TEXT_SWITCH_TO_EDITING = 'Switch to editing to change this page.';
export const TEXT_NO_EDITOR = 'Open this page in the editor first.';
export const TEXT_EDITOR_DID_NOT_ACT = 'This action could not finish in the current editor.';
export const TEXT_SLASH_MOVED = 'The command position changed. Choose it again.';

interface Slot<T> {
  token: number;
  value: T;
}

let nextToken = 1;
let providerSlot: Slot<CommandProvider> | null = null;
let portSlot: Slot<EditorPort> | null = null;

/** Makes `provider` the current one; the returned action clears the slot only if it still holds it. */
export function registerCommandProvider(provider: CommandProvider): () => void {
  const slot = { token: nextToken++, value: provider };
  providerSlot = slot;
  return () => {
    if (providerSlot === slot) providerSlot = null;
  };
}

export function currentCommandProvider(): CommandProvider | null {
  return providerSlot?.value ?? null;
}

export function registerEditorPort(port: EditorPort): () => void {
  const slot = { token: nextToken++, value: port };
  portSlot = slot;
  return () => {
    if (portSlot === slot) portSlot = null;
  };
}

export function currentEditorPort(): EditorPort | null {
  return portSlot?.value ?? null;
}

export type CommandRunner = (slash?: SlashInfo) => Promise<boolean | void>;

/**
 * A runner for command `id` of the current provider, or null when there is no provider, the
 * given page path is not the provider's, or the provider has no such command. The runner
 * re-checks the registration and the scope before running.
 */
export function lookupCommand(id: string, pagePath?: string | null): CommandRunner | null {
  const slot = providerSlot;
  if (!slot) return null;
  const scope = slot.value.scope();
  if (pagePath != null && pagePath !== scope.path) return null;
  if (!slot.value.commands().some((c) => c.id === id)) return null;
  return async (slash) => {
    const now = providerSlot;
    if (now !== slot) throw new Error(TEXT_SCOPE_CHANGED);
    const nowScope = now.value.scope();
    if (nowScope.owner !== scope.owner || nowScope.path !== scope.path) throw new Error(TEXT_SCOPE_CHANGED);
    const command = now.value.commands().find((c) => c.id === id);
    if (!command) throw new Error(TEXT_NO_LONGER_AVAILABLE);
    if (command.disabled) throw new Error(command.disabled);
    return command.run(slash);
  };
}

/** Runs `id` in the registered editor for `pagePath`. */
export async function runOnEditor(id: string, pagePath: string, slash?: SlashInfo): Promise<void> {
  const port = currentEditorPort();
  if (!port || port.path !== pagePath) throw new Error(TEXT_NO_EDITOR);
  const done = await port.run(id, slash ? { slash } : undefined);
  if (!done) throw new Error(TEXT_EDITOR_DID_NOT_ACT);
}

/** Removes the typed slash text before a command runs; the returned action puts it back. */
export function consumeSlashText(pagePath: string, slash?: SlashInfo): () => void {
  if (!slash) return () => {};
  const port = currentEditorPort();
  if (!port || port.path !== pagePath) throw new Error(TEXT_SLASH_MOVED);
  const restore = port.consumeSlash(slash);
  if (!restore) throw new Error(TEXT_SLASH_MOVED);
  return restore;
}

interface EditingRow {
  id: string;
  label: string;
  category: CommandCategory;
  shortcut?: string;
  keywords?: string[];
}

/** The editing commands every editor implements, in menu order. */
export const EDITING_COMMANDS: readonly EditingRow[] = [
  { id: 'edit.undo', label: 'Undo', category: 'Edit', shortcut: '⌘Z' },
  { id: 'edit.redo', label: 'Redo', category: 'Edit', shortcut: '⇧⌘Z' },
  { id: 'edit.cut', label: 'Cut', category: 'Edit', shortcut: '⌘X' },
  { id: 'edit.copy', label: 'Copy', category: 'Edit', shortcut: '⌘C' },
  { id: 'edit.paste', label: 'Paste', category: 'Edit', shortcut: '⌘V' },
  { id: 'edit.paste-plain', label: 'Paste without formatting', category: 'Edit', shortcut: '⇧⌘V' },
  { id: 'edit.select-all', label: 'Select all', category: 'Edit', shortcut: '⌘A' },
  { id: 'edit.find-replace', label: 'Find and replace', category: 'Edit', shortcut: '⌘F' },
  { id: 'format.bold', label: 'Bold', category: 'Format', shortcut: '⌘B' },
  { id: 'format.italic', label: 'Italic', category: 'Format', shortcut: '⌘I' },
  { id: 'format.strikethrough', label: 'Strikethrough', category: 'Format' },
  { id: 'format.highlight', label: 'Highlight', category: 'Format' },
  { id: 'format.code', label: 'Inline code', category: 'Format' },
  { id: 'format.normal', label: 'Normal paragraph', category: 'Format' },
  ...[1, 2, 3, 4, 5, 6].map((level): EditingRow => ({
    id: `format.heading-${level}`,
    label: `Heading ${level}`,
    category: 'Format',
    keywords: [`h${level}`],
  })),
  { id: 'insert.wikilink', label: 'Link to a page', category: 'Insert' },
  { id: 'insert.link', label: 'Web link', category: 'Insert' },
  { id: 'insert.code-block', label: 'Code block', category: 'Insert' },
  { id: 'insert.table', label: 'Table', category: 'Insert' },
  { id: 'insert.quote', label: 'Quote', category: 'Insert' },
  { id: 'insert.bullets', label: 'Bulleted list', category: 'Insert' },
  { id: 'insert.numbering', label: 'Numbered list', category: 'Insert' },
  { id: 'insert.checklist', label: 'Checklist', category: 'Insert' },
  { id: 'insert.divider', label: 'Horizontal line', category: 'Insert' },
  { id: 'insert.footnote', label: 'Footnote', category: 'Insert' },
  { id: 'insert.callout', label: 'Callout', category: 'Insert' },
  { id: 'insert.toggle', label: 'Collapsible section', category: 'Insert' },
];

/** Editing commands that leave the page text unchanged (allowed in read-only mode). */
export const NON_CHANGING_COMMANDS: ReadonlySet<string> = new Set([
  'edit.copy',
  'edit.select-all',
  'edit.find-replace',
]);

export function editingCommandById(id: string): EditingRow | undefined {
  return EDITING_COMMANDS.find((row) => row.id === id);
}

/** The editing commands as registry records for `pagePath` (null: no page shown in the editor). */
export function editingCommandList(pagePath: string | null, readOnly: boolean): DocumentCommand[] {
  return EDITING_COMMANDS.map((row) => {
    let disabled: string | undefined;
    if (pagePath === null) disabled = TEXT_OPEN_PAGE_FIRST;
    else if (readOnly && !NON_CHANGING_COMMANDS.has(row.id)) disabled = TEXT_SWITCH_TO_EDITING;
    const command: DocumentCommand = {
      id: row.id,
      label: row.label,
      category: row.category,
      run: async (slash) => {
        if (pagePath === null) throw new Error(TEXT_OPEN_PAGE_FIRST);
        await runOnEditor(row.id, pagePath, slash);
      },
    };
    if (row.shortcut) command.shortcut = row.shortcut;
    if (row.keywords) command.keywords = row.keywords;
    if (disabled) command.disabled = disabled;
    return command;
  });
}

interface ViewRow {
  id: string;
  mode: ViewMode;
  label: string;
  description: string;
}

/** The views of the files panel, in menu order: the page itself and the four vault views. */
export const VIEW_COMMANDS: readonly ViewRow[] = [
  { id: 'view.files', mode: 'files', label: 'Files view', description: 'Show the open page.' },
  {
    id: 'view.table',
    mode: 'table',
    label: 'Table view',
    description: 'Every page as a row, sorted by any column.',
  },
  { id: 'view.kanban', mode: 'kanban', label: 'Kanban view', description: 'Pages in columns by a property.' },
  {
    id: 'view.calendar',
    mode: 'calendar',
    label: 'Calendar view',
    description: 'Pages on a month calendar by date.',
  },
  { id: 'view.cards', mode: 'cards', label: 'Cards view', description: 'Every page as a card.' },
];

/**
 * The view commands as registry records; `shown` is the view on screen (null while another panel
 * such as the graph covers it), which is marked.
 */
export function viewCommandList(
  shown: ViewMode | null,
  show: (mode: ViewMode) => Promise<void> | void,
): DocumentCommand[] {
  return VIEW_COMMANDS.map((row) => ({
    id: row.id,
    label: row.label,
    category: 'View',
    description: row.description,
    checked: row.mode === shown,
    run: () => show(row.mode),
  }));
}

/**
 * Commands matching `query`: every word of the trimmed, lower-cased query must occur in the id
 * (dots and dashes as blanks), label, category, description and keywords. An empty query gives
 * the commands of `category`.
 */
export function searchCommands<
  T extends Pick<DocumentCommand, 'id' | 'label' | 'category' | 'description' | 'keywords'>,
>(commands: readonly T[], query: string, category: CommandCategory): T[] {
  const words = query
    .trim()
    .toLowerCase()
    .split(/\s+/)
    .filter((w) => w !== '');
  if (words.length === 0) return commands.filter((c) => c.category === category);
  return commands.filter((c) => {
    const haystack = [
      c.id.replace(/[.-]/g, ' '),
      c.label,
      c.category,
      c.description ?? '',
      ...(c.keywords ?? []),
    ]
      .join(' ')
      .toLowerCase();
    return words.every((w) => haystack.includes(w));
  });
}

/** Clears both slots (tests). */
export function resetRegistryForTesting(): void {
  providerSlot = null;
  portSlot = null;
}
