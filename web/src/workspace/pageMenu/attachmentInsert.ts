/**
 * The attachment inserts of the page file menu: they open the Markdown editor's attachment picker
 * over the typed slash text (so the inserted links replace it) or over the selection.
 */
import type { EditorView } from '@codemirror/view';

import { currentEditorPort, TEXT_NO_EDITOR, type SlashInfo } from '../../commands/registry';
import { useStore } from '../../state/store';

export const TEXT_ATTACHMENT_MOVED = 'The page changed. Choose the attachment again.';

/** The inserts in menu order: id, label and the file types the picker accepts. */
export const ATTACHMENT_INSERTS = [
  { id: 'insert.image', label: 'Image', accept: 'image/png,image/jpeg,image/webp,image/gif' },
  { id: 'insert.attachment', label: 'Attachment', accept: '*/*' },
  { id: 'insert.audio', label: 'Audio', accept: 'audio/*' },
  { id: 'insert.video', label: 'Video', accept: 'video/*' },
  { id: 'insert.pdf', label: 'PDF attachment', accept: 'application/pdf,.pdf' },
] as const;

type EditorGlobals = Window & {
  __noteloomEditorView?: EditorView;
  __noteloomOpenAttachmentPicker?: (request: { from: number; to: number; accept: string }) => void;
};

export function openAttachmentPicker(pagePath: string, accept: string, slash?: SlashInfo): void {
  const globals = window as EditorGlobals;
  const view = globals.__noteloomEditorView;
  const picker = globals.__noteloomOpenAttachmentPicker;
  const port = currentEditorPort();
  const editable = !!view && !view.state.readOnly && !useStore.getState().readOnlyMode;
  if (!view || !picker || !editable || port?.path !== pagePath) throw new Error(TEXT_NO_EDITOR);
  if (slash && view.state.sliceDoc(slash.from, slash.to) !== slash.text)
    throw new Error(TEXT_ATTACHMENT_MOVED);
  const { from, to } = slash ?? view.state.selection.main;
  picker({ from, to, accept });
}
