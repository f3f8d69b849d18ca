/**
 * The ProseMirror views the rich editor host created in a test. Test files route `createRichView`
 * through `keepingRichViews` with `vi.mock`; this module imports nothing of the host, so the mock can
 * load it while the host's modules are still loading.
 */
import type { EditorView } from 'prosemirror-view';

import type { MountedEditor } from '../documents/editor/editorLive';

export const keptRichViews: EditorView[] = [];

export function keepRichView(editor: MountedEditor): MountedEditor {
  keptRichViews.push(editor.view);
  return editor;
}

type CreateRichViewModule = typeof import('../documents/editor/createRichView');

/** The `createRichView` module with every view it creates kept; the factory of the tests' `vi.mock`. */
export function keepingRichViews(actual: CreateRichViewModule): CreateRichViewModule {
  return {
    createRichView: (...args: Parameters<CreateRichViewModule['createRichView']>) =>
      keepRichView(actual.createRichView(...args)),
  };
}
