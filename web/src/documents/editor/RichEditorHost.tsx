/**
 * The rich editor host: a ProseMirror editor over a journalled page, mounted per document. Every
 * change is handed to the draft queue as a snapshot; revisions that come back from the journal are
 * reconciled with the editor's own saves. The compact toolbar is rendered into the title bar.
 *
 * Threading: web view main thread; asynchronous steps re-check the mount before acting.
 */
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import type { EditorState } from 'prosemirror-state';

import { errorText } from '../../ipc/errorText';
import { emptyToolbarState, hydrateRichDocument, richToolbarState, runRichCommand } from '../../rich';
import { RichSlashMenu } from '../../rich/slash/RichSlashMenu';
import { useRichSlashMenu } from '../../rich/slash/useRichSlashMenu';
import { RichToolbar } from '../../rich/toolbar/RichToolbar';
import { runRichFormTool } from '../../rich/toolbar/richFormTool';
import { applyRichTransaction, type EditorDisplay } from './applyRichTransaction';
import { createRichView } from './createRichView';
import { createLive, type MountedEditor } from './editorLive';
import { createEditorPort } from './editorPort';
import { imageNodeView } from './imageNodeView';
import { receiveRevision } from './receiveRevision';
import type { RichEditorHostProps } from './types';

export type * from './types';

export const TEXT_DETACHED_ITEMS =
  ' prior rich structures need review. Their snapshots are retained; current Markdown is kept. ';
export const TEXT_REVIEW_RECOVERY = 'Review recovery data';

export function RichEditorHost(props: RichEditorHostProps) {
  const { documentId, revisionId, readOnly, resolveAsset, toolbarContainer, preferenceKey, commandPath } =
    props;
  const surfaceRef = useRef<HTMLDivElement>(null);
  const [live] = useState(() => createLive(props));
  const [editor, setEditor] = useState<MountedEditor | null>(null);
  const [editorState, setEditorState] = useState<EditorState | null>(null);
  const [detached, setDetached] = useState(0);
  const [error, setError] = useState('');
  // The resolver and read-only flag the view's image views were built with.
  const built = useRef({ resolveAsset, readOnly });

  const slash = useRichSlashMenu({
    state: editorState,
    readOnly,
    path: commandPath,
    caret: (pos) => live.editor?.view.coordsAtPos(pos) ?? { left: 0, bottom: 0 },
    onError: setError,
  });

  // Before the mount below, so that it reads this render's properties.
  useLayoutEffect(() => {
    live.props = props;
    live.slashKeys = slash.handleKeyDown;
  });

  useLayoutEffect(() => {
    const surface = surfaceRef.current;
    if (!surface) return;
    const mount = ++live.mount;
    const display: EditorDisplay = {
      showState: setEditorState,
      showDetached: setDetached,
      showError: setError,
    };
    live.baseRevision = live.props.revisionId ?? '';
    live.lastSeenRevision = live.props.revisionId;
    live.dirty = false;
    live.emitted = new Set();
    setError('');
    let mounted: MountedEditor | null = null;
    hydrateRichDocument(live.props.markdown, live.props.companion)
      .then((session) => {
        if (live.mount !== mount) return;
        setDetached(session.detached.length);
        if (session.status === 'recovery') live.props.onRecovery(session);
        built.current = { resolveAsset: live.props.resolveAsset, readOnly: live.props.readOnly };
        mounted = createRichView(surface, session, {
          readOnly: () => live.props.readOnly,
          resolveAsset: live.props.resolveAsset,
          handleKey: (event) => live.slashKeys(event),
          dispatch: (target, tr) => applyRichTransaction(live, target, tr, display),
        });
        live.editor = mounted;
        setEditor(mounted);
        setEditorState(mounted.view.state);
        live.props.onReady(createEditorPort(live, mounted));
      })
      .catch((failure: unknown) => {
        if (live.mount === mount) setError(`Error: ${errorText(failure)}`);
      });
    return () => {
      live.mount++;
      live.editor = null;
      setEditor(null);
      setEditorState(null);
      live.props.onReady(null);
      mounted?.view.destroy();
    };
  }, [documentId, live]);

  // A new resolver or a change of mode redraws the images and the editable flag.
  useEffect(() => {
    if (!editor) return;
    if (built.current.resolveAsset === resolveAsset && built.current.readOnly === readOnly) return;
    built.current = { resolveAsset, readOnly };
    editor.view.setProps({
      nodeViews: { image: imageNodeView(resolveAsset) },
      editable: () => !live.props.readOnly,
    });
  }, [editor, resolveAsset, readOnly, live]);

  useEffect(() => {
    if (!editor || revisionId === null || live.lastSeenRevision === revisionId) return;
    live.lastSeenRevision = revisionId;
    void receiveRevision(live, editor, revisionId, {
      showState: setEditorState,
      showDetached: setDetached,
      showError: setError,
    });
  }, [editor, revisionId, live]);

  const toolbarState = useMemo(
    () => (editorState ? richToolbarState(editorState) : emptyToolbarState()),
    [editorState],
  );

  const runTool = (id: string) => {
    if (!editor) return;
    runRichCommand(editor.view, id, {}, () => live.editor === editor && editor.view.editable);
    editor.view.focus();
  };
  const runForm = (id: string) => {
    runRichFormTool(commandPath, id).catch((failure: unknown) => setError(errorText(failure)));
  };

  return (
    <section className="nl-rich-document">
      {detached > 0 && (
        <div className="nl-rich-recovery">
          {detached}
          {TEXT_DETACHED_ITEMS}
          <button type="button" onClick={() => editor && props.onRecovery(editor.session)}>
            {TEXT_REVIEW_RECOVERY}
          </button>
        </div>
      )}
      {error && (
        <div className="nl-rich-error" role="alert">
          {error}
        </div>
      )}
      <div ref={surfaceRef} className="nl-rich-surface" />
      <RichSlashMenu menu={slash.menu} onRun={slash.run} />
      {toolbarContainer &&
        createPortal(
          <RichToolbar
            state={toolbarState}
            readOnly={readOnly}
            preferenceKey={preferenceKey}
            run={runTool}
            form={runForm}
          />,
          toolbarContainer,
        )}
    </section>
  );
}
