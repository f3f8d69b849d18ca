/** Taking a journal revision that reached the mounted rich editor. */
import { errorText } from '../../ipc/errorText';
import { reconcileIncomingRevision } from '../reconcileIncomingRevision';
import type { EditorDisplay } from './applyRichTransaction';
import type { MountedEditor, RichEditorLive } from './editorLive';

/**
 * Reconciles revision `revisionId` of the host's properties with `editor`: an acknowledgement of
 * the editor's own save only moves the base revision (and clears dirty when nothing was typed
 * since), a foreign revision loads into a clean editor and becomes a conflict report otherwise.
 * Results that arrive after the editor or the wanted revision changed are dropped.
 */
export async function receiveRevision(
  live: RichEditorLive,
  editor: MountedEditor,
  revisionId: string,
  display: EditorDisplay,
): Promise<void> {
  const { view } = editor;
  const current = () => live.editor === editor && live.props.revisionId === revisionId;
  const { markdown, companion, acknowledgedRevisionIds, acknowledgedRevision } = live.props;
  try {
    const result = await reconcileIncomingRevision({
      view,
      session: () => editor.session,
      dirty: () => live.dirty,
      current,
      revisionId,
      markdown,
      companion,
      acknowledgedIds: acknowledgedRevisionIds,
      acknowledged: acknowledgedRevision,
      emitted: live.emitted,
    });
    if (!current() || result.action === 'ignored') return;
    display.showState(view.state);
    if (result.action === 'conflict') {
      live.props.onConflict({
        incomingRevision: revisionId,
        incomingMarkdown: markdown,
        incomingCompanion: companion,
        localSession: editor.session,
      });
      return;
    }
    live.baseRevision = revisionId;
    if (result.action === 'own-ack') {
      if (result.presentState) live.dirty = false;
      return;
    }
    editor.session = result.session;
    display.showDetached(result.session.detached.length);
    if (result.session.status === 'recovery') live.props.onRecovery(result.session);
  } catch (error) {
    if (current()) display.showError(errorText(error));
  }
}
