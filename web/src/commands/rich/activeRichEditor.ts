/**
 * The active rich editor: at most one at a time, registered with the document command registry as
 * its active document editor for the page.
 *
 * Threading: web view main thread only.
 */
import { registerEditorPort, type SlashInfo } from '../registry';

/** A captured selection of the rich editor. */
export interface CapturedSelection {
  /** True while the selection captured still stands in the document. */
  holds(): boolean;
}

/** What the page commands use of a mounted rich editor. */
export interface RichEditorPort {
  /** Runs a rich command with its values; true when it applied. */
  run(id: string, args?: Record<string, unknown>): boolean;
  focus(): void;
  /** Deletes the typed slash text and returns its restore action; throws when it moved. */
  consumeSlash?(slash: SlashInfo): () => void;
  /** Captures the selection, or null when the editor cannot keep it. */
  captureSelection(): CapturedSelection | null;
  /** The document's layout and the text style at the cursor, for prefilling forms. */
  settings(): { layout: Record<string, unknown>; textStyle: Record<string, unknown> };
}

/** The active rich editor's registration. */
export interface ActiveRichEditor {
  token: number;
  path: string;
  port: RichEditorPort;
}

/** The commands the registry's editor port runs in the rich editor. */
export const RICH_EDITOR_PORT_COMMANDS: readonly string[] = [
  'edit.undo',
  'edit.redo',
  'format.bold',
  'format.italic',
  'format.strikethrough',
  'format.highlight',
  'format.normal',
  'format.heading-1',
  'format.heading-2',
  'format.heading-3',
  'insert.quote',
  'insert.table',
];

let nextToken = 1;
let active: ActiveRichEditor | null = null;

/** The active rich editor, if any. */
export function activeRichEditor(): ActiveRichEditor | null {
  return active;
}

/** Deletes the slash text through `port`; a port without a slash consumer leaves the text. */
export function consumeWith(port: RichEditorPort, slash: SlashInfo | undefined): () => void {
  if (!slash || !port.consumeSlash) return () => {};
  return port.consumeSlash(slash);
}

/**
 * Makes the editor on `path` the active rich editor and the registry's document editor; returns
 * the unregister function, which clears the active rich editor only while it is still this one.
 */
export function registerRichEditorCommands(path: string, port: RichEditorPort): () => void {
  const entry: ActiveRichEditor = { token: nextToken++, path, port };
  active = entry;
  const unregisterPort = registerEditorPort({
    path,
    focus: () => port.focus(),
    consumeSlash: (slash) => {
      try {
        return consumeWith(port, slash);
      } catch {
        return null;
      }
    },
    run: (id, options) => {
      if (!RICH_EDITOR_PORT_COMMANDS.includes(id)) return false;
      const restore = consumeWith(port, options?.slash);
      const applied = port.run(id);
      if (!applied) restore();
      return applied;
    },
  });
  return () => {
    unregisterPort();
    if (active === entry) active = null;
  };
}
