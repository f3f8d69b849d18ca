/**
 * The modal frame of the Trash and local recovery dialogs, drawn at the end of the document body
 * in the document details family's classes. It tells Escape from a press on the backdrop, since
 * Escape steps back out of a preview before it closes while the backdrop only ever closes; Tab
 * stays among the dialog's controls and the focus goes back on close to where it was on open.
 */
import { useEffect, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

import { trapTab } from '../../ui/Modal';

export interface RecoveryDialogFrameProps {
  label: string;
  onEscape(): void;
  onBackdrop(): void;
  /** When this changes (another view of the dialog), focus lost to the page comes back in. */
  view: string;
  children: ReactNode;
}

export function RecoveryDialogFrame({
  label,
  onEscape,
  onBackdrop,
  view,
  children,
}: RecoveryDialogFrameProps) {
  const dialogRef = useRef<HTMLElement>(null);
  const onEscapeRef = useRef(onEscape);
  onEscapeRef.current = onEscape;

  useEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    dialogRef.current?.focus();
    return () => {
      if (previous?.isConnected) previous.focus();
    };
  }, []);

  useEffect(() => {
    const dialog = dialogRef.current;
    if (dialog && !dialog.contains(document.activeElement)) dialog.focus();
  }, [view]);

  // Keys pressed while the focus is outside the dialog (a control that went away or was disabled).
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const dialog = dialogRef.current;
      if (!dialog || (event.target instanceof Node && dialog.contains(event.target))) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        onEscapeRef.current();
      } else trapTab(event, dialog);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  return createPortal(
    <div
      className="nl-document-details-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onBackdrop();
      }}
    >
      <section
        ref={dialogRef}
        className="nl-document-details"
        role="dialog"
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
        onKeyDown={(event) => {
          if (event.key === 'Escape') {
            event.preventDefault();
            event.stopPropagation();
            onEscape();
          } else if (dialogRef.current) trapTab(event, dialogRef.current);
        }}
      >
        {children}
      </section>
    </div>,
    document.body,
  );
}
