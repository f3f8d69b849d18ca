/** Creating the rich editor's ProseMirror view over a hydrated session. */
import { EditorState, type Transaction } from 'prosemirror-state';
import { EditorView } from 'prosemirror-view';

import { richSchema, type RichSession } from '../../rich';
import type { MountedEditor } from './editorLive';
import { imageNodeView } from './imageNodeView';
import { richEditorPlugins } from './richEditorPlugins';

export interface RichViewOptions {
  readOnly(): boolean;
  resolveAsset(src: string): string | null;
  /** The slash menu's key handler: true when it took the key. */
  handleKey(event: KeyboardEvent): boolean;
  dispatch(editor: MountedEditor, tr: Transaction): void;
}

/** A view of `session`'s document inside `surface`, with the editor's plugins. */
export function createRichView(
  surface: HTMLElement,
  session: RichSession,
  options: RichViewOptions,
): MountedEditor {
  const state = EditorState.create({
    schema: richSchema,
    doc: session.doc,
    plugins: richEditorPlugins(options.readOnly),
  });
  // Assigned before any transaction: a view dispatches nothing while it is being built.
  let editor: MountedEditor | null = null;
  const view = new EditorView(surface, {
    state,
    nodeViews: { image: imageNodeView(options.resolveAsset) },
    editable: () => !options.readOnly(),
    handleKeyDown: (_view, event) => options.handleKey(event),
    dispatchTransaction: (tr) => {
      if (editor) options.dispatch(editor, tr);
    },
  });
  editor = { view, session };
  return editor;
}
