/**
 * Applying a transaction of the rich editor: every document change maps the comment anchors,
 * marks the editor dirty and hands a snapshot of the new state to the draft queue (no debounce, so
 * nothing typed waits on a timer to be saved).
 */
import type { EditorState, Transaction } from 'prosemirror-state';

import { errorText } from '../../ipc/errorText';
import { mapRichComments } from '../../rich';
import type { MountedEditor, RichEditorLive } from './editorLive';
import { serializeSnapshot } from './snapshot';

/** What the host shows of the editor's state. */
export interface EditorDisplay {
  showState(state: EditorState): void;
  showDetached(count: number): void;
  showError(message: string): void;
}

export function applyRichTransaction(
  live: RichEditorLive,
  editor: MountedEditor,
  tr: Transaction,
  display: EditorDisplay,
): void {
  const { mount } = live;
  const fail = (error: unknown) => {
    if (live.mount === mount) display.showError(`Error: ${errorText(error)}`);
  };
  try {
    if (tr.docChanged && live.props.readOnly) return;
    const { view } = editor;
    const { state, transactions } = view.state.applyTransaction(tr);
    view.updateState(state);
    display.showState(state);
    const changes = transactions.filter((applied) => applied.docChanged);
    if (changes.length === 0) return;
    const comments = changes.reduce(
      (anchors, applied) => mapRichComments(anchors, applied),
      editor.session.comments,
    );
    editor.session = { ...editor.session, doc: state.doc, comments };
    live.dirty = true;
    const edit = ++live.edit;
    const snapshot = serializeSnapshot(live);
    live.props.onDraft(snapshot);
    snapshot.then((saved) => {
      if (live.mount === mount && live.edit === edit) display.showDetached(saved.companion.detached.length);
    }, fail);
  } catch (error) {
    fail(error);
  }
}
