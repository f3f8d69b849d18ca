/**
 * The one modal dialog frame every dialog draws in: a backdrop that closes the dialog when pressed
 * on itself, Escape to close, Tab and Shift-Tab kept among the dialog's own controls, the focus
 * given back on close to where it was on open, and the dialog's role, modality and name. Each
 * dialog keeps its own classes and markup inside.
 *
 * Keys pressed inside the dialog are handled there and go no further, so window-level shortcuts
 * behind it never see them; with the focus outside the dialog (nothing focused yet, or the page
 * behind) the window's keys are watched instead.
 */
import {
  createElement,
  useEffect,
  useRef,
  type CSSProperties,
  type FormEvent,
  type HTMLAttributes,
  type KeyboardEvent as ReactKeyboardEvent,
  type ReactNode,
  type RefObject,
} from 'react';
import { createPortal } from 'react-dom';

const FOCUSABLE =
  'button:not([disabled]), [href], input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), iframe, [tabindex]:not([tabindex="-1"])';

interface TabKey {
  key: string;
  shiftKey: boolean;
  preventDefault(): void;
}

/**
 * Keeps Tab and Shift-Tab inside `container`: from the last control Tab goes to the first, from
 * the first Shift-Tab goes to the last, and from outside the controls (the dialog itself, or the
 * page behind) the focus enters at the first or last.
 */
export function trapTab(event: TabKey, container: HTMLElement): void {
  if (event.key !== 'Tab') return;
  const items = [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((item) => !item.hidden);
  if (items.length === 0) return;
  const first = items[0]!;
  const last = items[items.length - 1]!;
  const active = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  const inside = active !== null && active !== container && container.contains(active);
  if (event.shiftKey && (!inside || active === first)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (!inside || active === last)) {
    event.preventDefault();
    first.focus();
  }
}

export interface ModalProps extends Omit<
  HTMLAttributes<HTMLElement>,
  'role' | 'title' | 'children' | 'onKeyDown' | 'onSubmit'
> {
  /** Asked for on Escape and on a press on the backdrop. */
  onClose(): void;
  backdropClassName: string;
  backdropStyle?: CSSProperties;
  /** The backdrop's `data-testid`, for dialogs found by it. */
  backdropTestId?: string;
  /** The dialog's accessible name: its title as text, or the id of the element showing it. */
  label?: string;
  labelledBy?: string;
  role?: 'dialog' | 'alertdialog';
  as?: 'div' | 'section' | 'form';
  onSubmit?(event: FormEvent<HTMLFormElement>): void;
  /** What takes the focus on open; without it the focus stays where it is until Tab moves it in. */
  initialFocus?: RefObject<HTMLElement | null> | ((dialog: HTMLElement) => HTMLElement | null);
  /** Drawn at the end of the document body, above every stacking context of the page. */
  portal?: boolean;
  children: ReactNode;
}

export function Modal({
  onClose,
  backdropClassName,
  backdropStyle,
  backdropTestId,
  label,
  labelledBy,
  role = 'dialog',
  as = 'div',
  onSubmit,
  initialFocus,
  portal = false,
  children,
  ...dialogProps
}: ModalProps) {
  const dialogRef = useRef<HTMLElement>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  // Focus in on open and back on close; both once per opening.
  useEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const dialog = dialogRef.current;
    if (dialog && initialFocus)
      (typeof initialFocus === 'function' ? initialFocus(dialog) : initialFocus.current)?.focus();
    return () => {
      if (previous?.isConnected) previous.focus();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Keys pressed with the focus outside the dialog; those inside are stopped before the window.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const dialog = dialogRef.current;
      if (!dialog || (event.target instanceof Node && dialog.contains(event.target))) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        onCloseRef.current();
      } else trapTab(event, dialog);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const onKeyDown = (event: ReactKeyboardEvent<HTMLElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      onClose();
    } else if (dialogRef.current) trapTab(event, dialogRef.current);
  };

  const dialog = createElement(
    as,
    {
      ...dialogProps,
      ref: dialogRef,
      role,
      'aria-modal': 'true',
      'aria-label': label,
      'aria-labelledby': labelledBy,
      onKeyDown,
      onSubmit,
    },
    children,
  );
  const backdrop = (
    <div
      className={backdropClassName}
      style={backdropStyle}
      data-testid={backdropTestId}
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      {dialog}
    </div>
  );
  return portal ? createPortal(backdrop, document.body) : backdrop;
}
