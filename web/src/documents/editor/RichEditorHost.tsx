/**
 * The rich editor host: a ProseMirror editor over a journalled page, mounted per document. Every
 * change is handed to the draft queue as a snapshot; revisions that come back from the journal are
 * reconciled with the editor's own saves. The compact toolbar is rendered into the title bar.
 *
 * Threading: web view main thread; asynchronous steps re-check the mount before acting.
 */
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';

import { errorText } from '../../ipc/errorText';
import { emptyToolbarState, hydrateRichDocument, runRichCommand } from '../../rich';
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
import { createStateShower, type ShownEditorState } from './shownState';
import type { RichEditorHostProps } from './types';

export type * from './types';

export const TEXT_DETACHED_ITEMS =
  ' prior rich structures need review. Their snapshots are retained; current Markdown is kept. ';
export const TEXT_REVIEW_RECOVERY = 'Review recovery data';

const EMPTY_TOOLBAR = emptyToolbarState();

export function RichEditorHost(props: RichEditorHostProps) {
  const { documentId, revisionId, readOnly, resolveAsset, toolbarContainer, preferenceKey, commandPath } =
    props;
  const surfaceRef = useRef<HTMLDivElement>(null);
  const [live] = useState(() => createLive(props));
  const [editor, setEditor] = useState<MountedEditor | null>(null);
  const [shown, setShown] = useState<ShownEditorState | null>(null);
  const [shower] = useState(() => createStateShower(setShown));
  const [detached, setDetached] = useState(0);
  const [error, setError] = useState('');
  // The resolver and read-only flag the view's image views were built with.
  const built = useRef({ resolveAsset, readOnly });

  const slash = useRichSlashMenu({
    state: shown?.state ?? null,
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
      showState: shower.show,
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
        shower.show(mounted.view.state);
        live.props.onReady(createEditorPort(live, mounted));
      })
      .catch((failure: unknown) => {
        if (live.mount === mount) setError(`Error: ${errorText(failure)}`);
      });
    return () => {
      live.mount++;
      live.editor = null;
      setEditor(null);
      shower.clear();
      live.props.onReady(null);
      mounted?.view.destroy();
    };
  }, [documentId, live, shower]);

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
      showState: shower.show,
      showDetached: setDetached,
      showError: setError,
    });
  }, [editor, revisionId, live, shower]);

  const toolbarState = shown?.toolbar ?? EMPTY_TOOLBAR;

  const runTool = useCallback(
    (id: string) => {
      if (!editor) return;
      runRichCommand(editor.view, id, {}, () => live.editor === editor && editor.view.editable);
      editor.view.focus();
    },
    [editor, live],
  );
  const runForm = useCallback(
    (id: string) => {
      runRichFormTool(commandPath, id).catch((failure: unknown) => setError(errorText(failure)));
    },
    [commandPath],
  );
  // The same element while nothing it shows changed: every saved draft gives the host new
  // properties, and the toolbar need not render again for them.
  const toolbar = useMemo(
    () =>
      toolbarContainer &&
      createPortal(
        <RichToolbar
          state={toolbarState}
          readOnly={readOnly}
          preferenceKey={preferenceKey}
          run={runTool}
          form={runForm}
        />,
        toolbarContainer,
      ),
    [toolbarContainer, toolbarState, readOnly, preferenceKey, runTool, runForm],
  );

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
      {toolbar}
    </section>
  );
}
