/** The rich bar's menus: their titles and the entries each offers, with the command or form it runs. */
import type { EditorIconName } from '../../editor/icons';
import { ALIGNMENTS } from '../commands/runRichCommand';

export type RichMenuKind = 'style' | 'align' | 'insert' | 'table' | 'more' | 'customize';

/** One entry: a rich command run in the editor, or a form command of the registry. */
export interface RichMenuEntry {
  label: string;
  command?: string;
  form?: string;
  icon?: EditorIconName;
}

export const RICH_MENU_TITLES: Readonly<Record<RichMenuKind, string>> = {
  style: 'Text styles',
  align: 'Alignment',
  insert: 'Insert',
  table: 'Table actions',
  more: 'More tools',
  customize: 'Customize toolbar',
};

/** The text styles with the heading level each stands for (0: body text). */
export const STYLE_ENTRIES: ReadonlyArray<RichMenuEntry & { level: number }> = [
  { label: 'Body', command: 'format.normal', level: 0 },
  ...[1, 2, 3, 4, 5, 6].map((level) => ({
    label: `Heading ${level}`,
    command: `format.heading-${level}`,
    level,
  })),
];

const ALIGN_LABELS: Readonly<Record<(typeof ALIGNMENTS)[number], string>> = {
  left: 'Align left',
  center: 'Align center',
  right: 'Align right',
  justify: 'Justify',
};

/** The alignments with the `align` value each sets. */
export const ALIGN_ENTRIES: ReadonlyArray<RichMenuEntry & { value: string }> = ALIGNMENTS.map((value) => ({
  label: ALIGN_LABELS[value],
  command: `format.align-${value}`,
  value,
}));

export const INSERT_ENTRIES: readonly RichMenuEntry[] = [
  { label: 'Table', command: 'insert.table', icon: 'table' },
  { label: 'Link…', form: 'insert.link', icon: 'link' },
  { label: 'Footnote…', form: 'insert.footnote', icon: 'footnote' },
  { label: 'Chart…', form: 'insert.chart', icon: 'chart' },
  { label: 'Code block…', form: 'insert.code-block', icon: 'code-block' },
  { label: 'Divider', command: 'insert.divider', icon: 'divider' },
];

export const TABLE_ENTRIES: readonly RichMenuEntry[] = [
  { label: 'Add row', command: 'table.add-row' },
  { label: 'Add column', command: 'table.add-column' },
  { label: 'Merge cells', command: 'table.merge' },
  { label: 'Split cell', command: 'table.split' },
  { label: 'Delete row', command: 'table.delete-row' },
  { label: 'Delete column', command: 'table.delete-column' },
];

export const PAGE_SETUP_ENTRY: RichMenuEntry = {
  label: 'Page setup…',
  form: 'layout.set',
  icon: 'page-setup',
};

export const TEXT_CUSTOMIZE_HINT = 'Choose the tools to keep in the bar. Others remain in More.';
