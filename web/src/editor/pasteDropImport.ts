/**
 * Pasting an image, dropping files or choosing them in the attachment picker imports them as
 * attachments and inserts their links. While the editor is mounted it publishes the picker as
 * `window.__noteloomOpenAttachmentPicker({ from, to, accept })` for the menus and the slash menu. The insertion point is fixed before any asynchronous work and is void as
 * soon as the text changes at all, the editor is replaced, the vault or page changes or editing
 * is switched off; nothing is then inserted, and files already imported stay in the vault.
 */
import type { Extension, Text } from '@codemirror/state';
import { EditorView, ViewPlugin } from '@codemirror/view';

import { importAttachment } from '../attachments/importClient';
import { errorText } from '../ipc/errorText';
import { useStore } from '../state/store';
import { showToast } from '../ui/toast';

export const TEXT_TARGET_MOVED = 'The page changed. Choose the attachment again at its new position.';
export const TEXT_CHANGED_WHILE_IMPORTING =
  'The page changed while importing. Its text was left unchanged; choose the attachment again.';

/** Where imported links go: a range of one exact document of one editor. */
export interface InsertionTarget {
  valid(): boolean;
  /** Replaces the range with `text`, caret after it, editor focused; false when no longer valid. */
  insert(text: string): boolean;
}

export interface ImportContext {
  vaultPath: string;
  filePath: string;
  /** The editor's own editability test (its read-only flag and the workspace read-only mode). */
  editable(): boolean;
}

export function insertionTarget(
  view: EditorView,
  from: number,
  to: number,
  context: ImportContext,
): InsertionTarget {
  const doc: Text = view.state.doc;
  const valid = () => {
    const store = useStore.getState();
    return (
      (window as Window & { __noteloomEditorView?: EditorView }).__noteloomEditorView === view &&
      store.vaultPath === context.vaultPath &&
      store.activeFilePath === context.filePath &&
      context.editable() &&
      view.state.doc === doc
    );
  };
  return {
    valid,
    insert(text) {
      if (!valid()) return false;
      view.dispatch({
        changes: { from, to, insert: text },
        selection: { anchor: from + text.length },
        scrollIntoView: true,
      });
      view.focus();
      return true;
    },
  };
}

const EMBEDDED = ['png', 'jpg', 'jpeg', 'webp', 'gif', 'mp3', 'm4a', 'aac', 'wav', 'mp4', 'mov'];

/** The link text of an imported file: embedded for images, audio and video, else a labelled wikilink. */
export function importedLinkText(path: string, name: string): string {
  const dot = name.lastIndexOf('.');
  const ext = dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
  return EMBEDDED.includes(ext) ? `![[/${path}]]\n` : `[[/${path}|${name}]]\n`;
}

/** The file name of a pasted image: "pasted-<ms>.<subtype>", "jpeg" written "jpg", "png" without one. */
export function pastedImageName(type: string, now: number): string {
  const subtype = type.slice(type.indexOf('/') + 1);
  const ext = subtype === '' || !type.includes('/') ? 'png' : subtype === 'jpeg' ? 'jpg' : subtype;
  return `pasted-${now}.${ext}`;
}

function showStatus(view: EditorView): { set(text: string): void; remove(): void } {
  const status = document.createElement('div');
  status.className = 'nl-attachment-import-status';
  status.setAttribute('role', 'status');
  status.setAttribute('aria-live', 'polite');
  const spinner = document.createElement('span');
  spinner.className = 'nl-attachment-import-spinner';
  spinner.setAttribute('aria-hidden', 'true');
  const label = document.createElement('span');
  status.append(spinner, label);
  view.dom.append(status);
  return {
    set: (text) => {
      label.textContent = text;
    },
    remove: () => status.remove(),
  };
}

/** Imports the files one after another, then inserts all their links at once through the target. */
export async function importFilesInto(
  view: EditorView,
  target: InsertionTarget,
  files: File[],
  vaultPath: string,
): Promise<void> {
  const status = showStatus(view);
  try {
    const links: string[] = [];
    for (const file of files) {
      if (!target.valid()) throw new Error(TEXT_TARGET_MOVED);
      status.set(`Importing ${file.name}...`);
      const path = await importAttachment(vaultPath, file);
      links.push(importedLinkText(path, file.name));
    }
    if (!target.insert(links.join(''))) throw new Error(TEXT_CHANGED_WHILE_IMPORTING);
    showToast(`Inserted ${files.length} attachment${files.length === 1 ? '' : 's'}`, 'success');
  } catch (error) {
    showToast(`Attachment insertion failed: ${errorText(error)}`, 'error');
  } finally {
    status.remove();
  }
}

export interface AttachmentPickerRequest {
  from: number;
  to: number;
  /** The file input's accept list, e.g. "image/png,image/jpeg". */
  accept: string;
}

type PickerGlobals = Window & { __noteloomOpenAttachmentPicker?: (request: AttachmentPickerRequest) => void };

/**
 * The attachment picker of one editor: a hidden file input per request (several files allowed),
 * removed after a choice or a cancel; inputs still open are removed with the editor.
 */
function attachmentPicker(context: ImportContext): Extension {
  return ViewPlugin.define((view) => {
    const inputs = new Set<HTMLInputElement>();
    const open = ({ from, to, accept }: AttachmentPickerRequest) => {
      if (!context.editable()) return;
      const target = insertionTarget(view, from, to, context);
      const input = document.createElement('input');
      input.type = 'file';
      input.multiple = true;
      input.accept = accept;
      input.hidden = true;
      const done = () => {
        input.remove();
        inputs.delete(input);
      };
      input.addEventListener('change', () => {
        const files = [...(input.files ?? [])];
        done();
        if (files.length > 0) void importFilesInto(view, target, files, context.vaultPath);
      });
      input.addEventListener('cancel', done);
      inputs.add(input);
      document.body.append(input);
      input.click();
    };
    const globals = window as PickerGlobals;
    globals.__noteloomOpenAttachmentPicker = open;
    return {
      destroy() {
        if (globals.__noteloomOpenAttachmentPicker === open) delete globals.__noteloomOpenAttachmentPicker;
        for (const input of inputs) input.remove();
        inputs.clear();
      },
    };
  });
}

/** Paste of a clipboard image, drop of files and the attachment picker: all import and insert links. */
export function pasteDropImport(context: ImportContext): Extension {
  return [attachmentPicker(context), pasteDropHandlers(context)];
}

function pasteDropHandlers(context: ImportContext): Extension {
  return EditorView.domEventHandlers({
    paste(event, view) {
      const item = [...(event.clipboardData?.items ?? [])].find(
        (i) => i.kind === 'file' && i.type.startsWith('image/'),
      );
      if (!item) return false;
      event.preventDefault();
      if (!context.editable()) return true;
      const blob = item.getAsFile();
      if (!blob) return true;
      const file = new File([blob], pastedImageName(item.type, Date.now()), { type: item.type });
      const { from, to } = view.state.selection.main;
      void importFilesInto(view, insertionTarget(view, from, to, context), [file], context.vaultPath);
      return true;
    },
    dragover(event) {
      if (!event.dataTransfer?.types.includes('Files')) return false;
      event.preventDefault();
      event.dataTransfer.dropEffect = 'copy';
      return true;
    },
    drop(event, view) {
      const files = [...(event.dataTransfer?.files ?? [])];
      if (files.length === 0) return false;
      event.preventDefault();
      if (!context.editable()) return true;
      const at = view.posAtCoords({ x: event.clientX, y: event.clientY }) ?? view.state.doc.length;
      void importFilesInto(view, insertionTarget(view, at, at, context), files, context.vaultPath);
      return true;
    },
  });
}
