/**
 * Loading the photo into the editor, and saving or removing it. A change is built once (its
 * version, a new request id and, for a save, the cropped PNG) and kept until it succeeds, meets a
 * conflict (409) or the photo is reloaded: a change whose outcome is unknown is retried as exactly
 * the same change, which the cloud recognises, never as a new one. One change runs at a time.
 */
import { useCallback, useRef, useState, type RefObject } from 'react';

import { errorText } from '../../ipc/errorText';
import type { Crop } from './crop';
import { checkEditorPhoto } from './editorPhoto';
import { removeQuestion, savedNotice } from './editorTexts';
import type { EditorRequestScope } from './EditorRequestScope';
import type { Selection } from './openPicture';
import { CONFLICT, failureStatus } from './photoError';
import type { PhotoChange, PhotoRecord, PhotoUpload } from './photoReplies';
import { renderCroppedPhoto } from './renderCrop';

export type PendingChange = { kind: 'save'; input: PhotoUpload } | { kind: 'remove'; input: PhotoChange };
export type ChangeKind = PendingChange['kind'];

export interface PhotoOperations {
  load(signal: AbortSignal): Promise<PhotoRecord>;
  save(input: PhotoUpload, signal: AbortSignal): Promise<PhotoRecord>;
  remove(input: PhotoChange, signal: AbortSignal): Promise<PhotoRecord>;
  onSaved(photo: PhotoRecord): unknown;
  onOpenChange(open: boolean): void;
}

export interface PhotoChangeOptions {
  scope: EditorRequestScope;
  /** The generation of the scope's current opening. */
  generation: RefObject<number>;
  operations: RefObject<PhotoOperations>;
  picture: { selection: Selection | null; crop: Crop; opening: boolean; reset(): void };
  showError(message: string): void;
  showNotice(message: string): void;
  clearMessages(): void;
}

export function usePhotoChanges({
  scope,
  generation,
  operations,
  picture,
  showError,
  showNotice,
  clearMessages,
}: PhotoChangeOptions) {
  const [photo, setPhoto] = useState<PhotoRecord | null>(null);
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [conflict, setConflict] = useState(false);
  const [pending, setPendingState] = useState<PendingChange | null>(null);
  const pendingRef = useRef<PendingChange | null>(null);
  const busy = useRef(false);

  const setPending = useCallback((next: PendingChange | null) => {
    pendingRef.current = next;
    setPendingState(next);
  }, []);

  const reload = useCallback(async () => {
    const opened = generation.current;
    setLoading(true);
    clearMessages();
    try {
      const loaded = checkEditorPhoto(await scope.run(opened, (signal) => operations.current.load(signal)));
      if (!scope.current(opened)) return;
      setPhoto(loaded);
      setPending(null);
      setConflict(false);
    } catch (failure) {
      if (scope.current(opened)) showError(errorText(failure, 'Your account photo could not load.'));
    } finally {
      if (scope.current(opened)) setLoading(false);
    }
  }, [scope, generation, operations, setPending, showError, clearMessages]);

  async function build(kind: ChangeKind, from: PhotoRecord, opened: number): Promise<PendingChange> {
    const change = { expectedVersion: from.version, requestId: crypto.randomUUID() };
    if (kind === 'remove') return { kind, input: change };
    const { selection, crop } = picture;
    if (!selection) throw new Error('Choose a photo before saving.');
    const bytes = await renderCroppedPhoto(selection.image, selection.width, selection.height, crop);
    scope.assert(opened);
    return { kind, input: { ...change, bytes, mimeType: 'image/png' } };
  }

  const send = (change: PendingChange, signal: AbortSignal) =>
    change.kind === 'save'
      ? operations.current.save(change.input, signal)
      : operations.current.remove(change.input, signal);

  async function run(kind: ChangeKind): Promise<void> {
    const retry = pendingRef.current;
    if (busy.current || saving || !photo || loading || conflict || picture.opening) return;
    if (retry && retry.kind !== kind) return;
    if (kind === 'remove' && !retry && !window.confirm(removeQuestion())) return;
    const opened = generation.current;
    busy.current = true;
    setSaving(true);
    clearMessages();
    try {
      const change = retry ?? (await build(kind, photo, opened));
      setPending(change);
      const result = checkEditorPhoto(await scope.run(opened, (signal) => send(change, signal)));
      if (result.version !== change.input.expectedVersion + 1) {
        throw new Error(
          'The saved photo version could not be verified. Reload before trying another change.',
        );
      }
      if (!scope.current(opened)) return;
      setPending(null);
      setPhoto(result);
      picture.reset();
      showNotice(savedNotice(result.hasPublication));
      try {
        await operations.current.onSaved(result);
      } catch {
        showError('Your photo was saved, but the view could not refresh. Reopen your account to see it.');
        return;
      }
      scope.dispose();
      operations.current.onOpenChange(false);
    } catch (failure) {
      if (!scope.current(opened)) return;
      showError(errorText(failure, 'The photo change could not finish. Retry the same change.'));
      if (failureStatus(failure) === CONFLICT) {
        setPending(null);
        setConflict(true);
      }
    } finally {
      busy.current = false;
      if (scope.current(opened)) setSaving(false);
    }
  }

  return {
    photo,
    loading,
    saving,
    conflict,
    pending,
    reload,
    save: () => run('save'),
    remove: () => run('remove'),
  };
}
