/** Serialising the rich editor's current state into the snapshot a save stages. */
import { serializeRichDocument, type RichSnapshot } from '../../rich';
import { fingerprint } from '../fingerprint';
import type { RichEditorLive } from './editorLive';

export const TEXT_STILL_OPENING = 'The rich editor is still opening.';

/**
 * The snapshot of the editor's document now, based on the current base revision. Its fingerprint
 * is remembered so that the journal's acknowledgement of it can be recognised; its companion
 * becomes the session's, so the next snapshot reuses the stored text of unchanged blocks.
 */
export async function serializeSnapshot(live: RichEditorLive): Promise<RichSnapshot> {
  const editor = live.editor;
  if (!editor) throw new Error(TEXT_STILL_OPENING);
  const { mount } = live;
  const { documentId } = live.props;
  const { session } = editor;
  const doc = editor.view.state.doc;
  const snapshot = await serializeRichDocument(
    { ...session, doc },
    { documentId, baseRevision: live.baseRevision },
    session.companion,
  );
  const print = await fingerprint(snapshot.markdown, snapshot.companion);
  if (live.mount === mount && live.props.documentId === documentId) {
    live.emitted.add(print);
    if (editor.session.doc === doc) editor.session = { ...editor.session, companion: snapshot.companion };
  }
  return snapshot;
}
