/**
 * The photo editor's modal behaviour: the page behind does not scroll; the focus starts on the
 * choose button when it is enabled, else on the dialog; Escape asks to close and goes no further;
 * Tab and Shift+Tab stay among the dialog's controls; on close the focus goes back to where it
 * was, unless that element left the page or the account changed (its view is then gone too).
 *
 * The keys are watched on the whole document in the capture phase, ahead of every other handler,
 * so that no shortcut of the page behind sees them.
 */
import { useEffect, useRef, useState, type RefObject } from 'react';

const TABBABLE = 'button:not(:disabled), input:not(:disabled):not([type="file"]), [tabindex="0"]';

function keepTabInside(event: KeyboardEvent, dialog: HTMLElement): void {
  const items = [...dialog.querySelectorAll<HTMLElement>(TABBABLE)];
  const active = document.activeElement;
  if (items.length === 0) {
    event.preventDefault();
    dialog.focus();
    return;
  }
  const first = items[0]!;
  const last = items[items.length - 1]!;
  if (active === dialog || !(active instanceof Node) || !dialog.contains(active)) {
    event.preventDefault();
    (event.shiftKey ? last : first).focus();
  } else if (!event.shiftKey && active === last) {
    event.preventDefault();
    first.focus();
  } else if (event.shiftKey && active === first) {
    event.preventDefault();
    last.focus();
  }
}

export interface EditorDialogOptions {
  dialog: RefObject<HTMLElement | null>;
  initialFocus: RefObject<HTMLButtonElement | null>;
  /** Asked on Escape; it may refuse. */
  requestClose(): void;
  /** Whether the account scope is still current when the dialog closes. */
  isCurrent(): boolean;
}

export function useEditorDialog({ dialog, initialFocus, requestClose, isCurrent }: EditorDialogOptions) {
  // Read while rendering the first time, before the dialog takes the focus.
  const [previous] = useState(() =>
    document.activeElement instanceof HTMLElement ? document.activeElement : null,
  );
  const latest = useRef({ requestClose, isCurrent });
  useEffect(() => {
    latest.current = { requestClose, isCurrent };
  });

  useEffect(() => {
    const { body } = document;
    const overflow = body.style.overflow;
    body.style.overflow = 'hidden';
    const choose = initialFocus.current;
    if (choose && !choose.disabled) choose.focus();
    else dialog.current?.focus();

    const onKey = (event: KeyboardEvent) => {
      const element = dialog.current;
      if (!element) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        latest.current.requestClose();
      } else if (event.key === 'Tab') keepTabInside(event, element);
    };
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('keydown', onKey, true);
      body.style.overflow = overflow;
      if (previous?.isConnected && latest.current.isCurrent()) previous.focus();
    };
  }, [dialog, initialFocus, previous]);
}
