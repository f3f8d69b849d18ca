/** The window closes only after pending rich drafts are saved; a failed save keeps it open and says why. */
import { useEffect } from 'react';

import { flushPendingNativeDrafts } from '../documents/richDrafts';
import { errorText } from '../ipc/errorText';
import { closeWindow, onCloseRequested } from '../ipc/shell';
import { showToast } from '../ui/toast';

const DRAFTS_NOT_SAVED = 'The rich document is not saved yet: ';

export function useCloseGuard(): void {
  useEffect(
    () =>
      onCloseRequested(() => {
        flushPendingNativeDrafts()
          .then(() => closeWindow())
          .catch((error: unknown) => showToast(DRAFTS_NOT_SAVED + errorText(error), 'error'));
      }),
    [],
  );
}
