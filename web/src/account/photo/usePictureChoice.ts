/**
 * The picture chosen in the photo editor and its crop. A selection number is raised on every
 * choice and every reset, so that a slow earlier choice finishing late cannot replace a later one;
 * the selection's object URL is released when it is replaced and when the editor goes.
 */
import { useCallback, useEffect, useRef, useState } from 'react';

import { errorText } from '../../ipc/errorText';
import { DEFAULT_CROP, type Crop } from './crop';
import {
  COULD_NOT_OPEN,
  FILE_TOO_LARGE,
  isReadableSize,
  ONE_AT_A_TIME,
  openPicture,
  type Selection,
} from './openPicture';

export interface PictureChoiceHooks {
  /** Whether the editor's request scope is still current. */
  current(): boolean;
  /** Shows a failure of the choice. */
  showError(message: string): void;
  /** Clears the error and notice as a choice starts reading. */
  clearMessages(): void;
}

export function usePictureChoice({ current, showError, clearMessages }: PictureChoiceHooks) {
  const [selection, setSelection] = useState<Selection | null>(null);
  const [crop, setCrop] = useState<Crop>(DEFAULT_CROP);
  const [opening, setOpening] = useState(false);
  const sequence = useRef(0);
  const held = useRef<Selection | null>(null);

  const keep = useCallback((next: Selection | null) => {
    if (held.current) URL.revokeObjectURL(held.current.url);
    held.current = next;
    setSelection(next);
    setCrop(DEFAULT_CROP);
  }, []);

  useEffect(
    () => () => {
      if (held.current) URL.revokeObjectURL(held.current.url);
      held.current = null;
    },
    [],
  );

  const reset = useCallback(() => {
    sequence.current++;
    keep(null);
  }, [keep]);

  const choose = async (files: readonly File[]) => {
    if (files.length !== 1) {
      showError(ONE_AT_A_TIME);
      return;
    }
    const choice = ++sequence.current;
    const file = files[0]!;
    if (!isReadableSize(file.size)) {
      // This choice supersedes one still opening, which will not end the opening state itself.
      setOpening(false);
      showError(FILE_TOO_LARGE);
      return;
    }
    const latest = () => current() && choice === sequence.current;
    setOpening(true);
    clearMessages();
    try {
      const picture = await openPicture(file, latest);
      if (picture) keep(picture);
    } catch (failure) {
      if (latest()) showError(errorText(failure, COULD_NOT_OPEN));
    } finally {
      if (latest()) setOpening(false);
    }
  };

  return { selection, crop, setCrop, opening, choose, reset };
}
