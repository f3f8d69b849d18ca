/**
 * The keyboard shortcut reference shown by the settings dialog. The insertion rows show the menu
 * bar's keys: ⌘K opens the command palette and ⌘⇧K inserts a wikilink; a Markdown link has no key
 * of its own, so it has no row.
 */
import { keyCaps } from '../ui/keyWords';

export interface ShortcutRow {
  section: string;
  label: string;
  keys: string[];
}

const row = (section: string, label: string, ...keys: string[]): ShortcutRow => ({ section, label, keys });

export const shortcutReference: readonly ShortcutRow[] = [
  row('General', 'New Page', '⌘', 'N'),
  row('General', 'New Folder', '⌘', '⇧', 'N'),
  row('General', 'Open Vault', '⌘', 'O'),
  row('General', 'Save', '⌘', 'S'),
  row('General', 'Close Tab', '⌘', 'W'),
  row('General', 'Close All Tabs', '⌘', '⇧', 'W'),
  row('General', 'Settings', '⌘', ','),
  row('General', 'Command Palette', '⌘', 'K'),
  row('Editor', 'Find', '⌘', 'F'),
  row('Editor', 'Find and Replace', '⌘', '⌥', 'F'),
  row('Editor', 'Toggle Read-only', '⌘', 'E'),
  row('Editor', 'Toggle Sidebar', '⌘', '\\'),
  row('Editor', 'Undo', '⌘', 'Z'),
  row('Editor', 'Redo', '⌘', '⇧', 'Z'),
  row('Format', 'Bold', '⌘', 'B'),
  row('Format', 'Italic', '⌘', 'I'),
  row('Format', 'Strikethrough', '⌘', '⇧', 'X'),
  row('Format', 'Highlight', '⌘', '⇧', 'H'),
  ...[1, 2, 3, 4, 5, 6].map((level) => row('Format', `Heading ${level}`, '⌘', String(level))),
  row('Format', 'Comment', '⌘', '/'),
  row('Insert', 'Wikilink', '⌘', '⇧', 'K'),
  row('Navigation', 'Back', '⌘', '['),
  row('Navigation', 'Forward', '⌘', ']'),
  row('Navigation', 'Next Tab', '⌘', '⇧', ']'),
  row('Navigation', 'Previous Tab', '⌘', '⇧', '['),
];

export interface ShortcutGroup {
  section: string;
  rows: ShortcutRow[];
}

/**
 * The rows whose label, section or key caps joined by spaces (as written here or as this desktop
 * writes them) contain the query (lower case), grouped by section in the order of each section's
 * first row. A blank query keeps every row.
 */
export function filterShortcuts(
  query: string,
  rows: readonly ShortcutRow[] = shortcutReference,
): ShortcutGroup[] {
  const needle = query.trim().toLowerCase();
  const kept =
    needle === ''
      ? rows
      : rows.filter((r) =>
          [r.label, r.section, r.keys.join(' '), keyCaps(r.keys).join(' ')].some((text) =>
            text.toLowerCase().includes(needle),
          ),
        );
  const groups: ShortcutGroup[] = [];
  for (const r of kept) {
    const group = groups.find((g) => g.section === r.section);
    if (group) group.rows.push(r);
    else groups.push({ section: r.section, rows: [r] });
  }
  return groups;
}
