/** The port through which the document host and the page commands drive a mounted rich editor. */
import { consumeRichSlash, runRichCommand } from '../../rich';
import type { MountedEditor, RichEditorLive } from './editorLive';
import { serializeSnapshot } from './snapshot';
import type { RichEditorHostPort } from './types';

function attributes(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === 'object' ? { ...(value as Record<string, unknown>) } : {};
}

/** The port of `editor`; its commands act only while that editor is still mounted and editable. */
export function createEditorPort(live: RichEditorLive, editor: MountedEditor): RichEditorHostPort {
  const { view } = editor;
  const usable = () => live.editor === editor && view.editable;
  return {
    snapshot: () => serializeSnapshot(live),
    flush: () => serializeSnapshot(live),
    settings() {
      const { state } = view;
      const marks = state.storedMarks ?? state.selection.$from.marks();
      const style = marks.find((mark) => mark.type.name === 'text_style');
      return { layout: attributes(state.doc.attrs.layout), textStyle: attributes(style?.attrs) };
    },
    captureSelection() {
      const { doc, selection } = view.state;
      return { holds: () => usable() && view.state.doc === doc && view.state.selection.eq(selection) };
    },
    consumeSlash: (slash) => consumeRichSlash(view, { slash }, usable),
    run: (id, args) => runRichCommand(view, id, args, usable),
    focus: () => view.focus(),
  };
}
