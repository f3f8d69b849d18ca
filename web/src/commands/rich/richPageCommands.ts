/**
 * The rich page's command entries for the page file menu: plain commands run in the active rich
 * editor, form commands ask for their values first. Each re-checks that the active rich editor is
 * still on the page before it acts.
 */
import {
  EDITING_COMMANDS,
  TEXT_OPEN_PAGE_FIRST,
  type CommandCategory,
  type DocumentCommand,
  type SlashInfo,
} from '../registry';
import {
  activeRichEditor,
  consumeWith,
  RICH_EDITOR_PORT_COMMANDS,
  type ActiveRichEditor,
} from './activeRichEditor';
import { prefilledForm, RICH_FORM_COMMANDS, type RichFormOptions } from './richForms';

/** Asks the document form dialog; resolves with the entered values, or null when cancelled. */
export type RichFormFunction = (options: RichFormOptions) => Promise<Record<string, string> | null>;

export const TEXT_SWITCH_TO_EDITING_FIRST = 'Switch to editing first.';
export const TEXT_NO_FORMS = 'Reopen this document to use its settings.';
export const TEXT_OPEN_IN_RICH_EDITING = 'Open this page in rich editing first.';
export const TEXT_NOT_APPLICABLE = 'Select the applicable text or table cells first.';
export const TEXT_CANNOT_KEEP_SELECTION =
  'This editor cannot safely retain the selection. Reopen the document.';
export const TEXT_DOCUMENT_CHANGED =
  'The document or selection changed. Choose the action again; no changes were applied.';

interface Row {
  id: string;
  label: string;
  category: CommandCategory;
  keywords?: string[];
}

const format = (id: string, label: string): Row => ({ id, label, category: 'Format' });
const table = (id: string, label: string): Row => ({ id, label, category: 'Insert', keywords: ['table'] });

/** The plain entries after the registry's editing commands, in menu order. */
const PLAIN_ROWS: readonly Row[] = [
  format('format.underline', 'Underline'),
  format('format.superscript', 'Superscript'),
  format('format.subscript', 'Subscript'),
  format('format.align-left', 'Align left'),
  format('format.align-center', 'Align center'),
  format('format.align-right', 'Align right'),
  format('format.align-justify', 'Justify'),
  format('format.heading-4', 'Heading 4'),
  format('format.heading-5', 'Heading 5'),
  format('format.heading-6', 'Heading 6'),
  format('format.bullets', 'Bulleted list'),
  format('format.numbered', 'Numbered list'),
  format('format.indent', 'Indent list item'),
  format('format.outdent', 'Outdent list item'),
  format('format.clear', 'Clear text formatting'),
  table('table.add-row', 'Add row below'),
  table('table.add-column', 'Add column after'),
  table('table.merge', 'Merge selected cells'),
  table('table.split', 'Split cell'),
  table('table.delete-row', 'Delete row'),
  table('table.delete-column', 'Delete column'),
  { id: 'insert.divider', label: 'Horizontal line', category: 'Insert' },
];

/** The registry's editing commands that the rich editor runs, in the shared table's order. */
const EDITING_ROWS = EDITING_COMMANDS.filter((row) => RICH_EDITOR_PORT_COMMANDS.includes(row.id));

function editorOn(page: string): ActiveRichEditor {
  const editor = activeRichEditor();
  if (!editor || editor.path !== page) throw new Error(TEXT_OPEN_IN_RICH_EDITING);
  return editor;
}

/** Runs `id` in `editor`, deleting the slash text first and restoring it on any failure. */
function runInEditor(editor: ActiveRichEditor, id: string, args: Record<string, unknown>, slash?: SlashInfo) {
  const restore = consumeWith(editor.port, slash);
  let applied = false;
  try {
    applied = editor.port.run(id, args);
  } finally {
    if (!applied) restore();
  }
  if (!applied) throw new Error(TEXT_NOT_APPLICABLE);
  editor.port.focus();
  return true;
}

/**
 * The rich page's command entries for `page` (null: no page open). Entries are disabled without a
 * page and in read-only mode; form entries also without a form function.
 */
export function richPageCommands(
  page: string | null,
  readOnly: boolean,
  form: RichFormFunction | null,
): DocumentCommand[] {
  const disabled = page === null ? TEXT_OPEN_PAGE_FIRST : readOnly ? TEXT_SWITCH_TO_EDITING_FIRST : undefined;
  const entry = (row: Row & { shortcut?: string }, run: DocumentCommand['run'], off = disabled) => {
    const command: DocumentCommand = { id: row.id, label: row.label, category: row.category, run };
    if (row.shortcut) command.shortcut = row.shortcut;
    if (row.keywords) command.keywords = row.keywords;
    if (off) command.disabled = off;
    return command;
  };
  const plain = (row: Row) =>
    entry(row, async (slash) => {
      if (page === null) throw new Error(TEXT_OPEN_PAGE_FIRST);
      return runInEditor(editorOn(page), row.id, {}, slash);
    });
  const forms = RICH_FORM_COMMANDS.map((command) =>
    entry(
      command,
      async (slash) => {
        if (page === null) throw new Error(TEXT_OPEN_PAGE_FIRST);
        if (!form) throw new Error(TEXT_NO_FORMS);
        const editor = editorOn(page);
        const captured = editor.port.captureSelection();
        if (!captured) throw new Error(TEXT_CANNOT_KEEP_SELECTION);
        const settings = command.prefill ? editor.port.settings()[command.prefill] : {};
        const values = await form(prefilledForm(command.form, settings));
        if (!values) return false;
        if (activeRichEditor()?.token !== editor.token || !captured.holds())
          throw new Error(TEXT_DOCUMENT_CHANGED);
        return runInEditor(editor, command.id, command.values(values), slash);
      },
      disabled ?? (form ? undefined : TEXT_NO_FORMS),
    ),
  );
  return [...EDITING_ROWS.map(plain), ...PLAIN_ROWS.map(plain), ...forms];
}
