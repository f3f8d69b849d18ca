import { act, useRef, useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { render, type Rendered } from '../test/render';
import { Modal } from './Modal';

function press(target: EventTarget, key: string, shiftKey = false): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key, shiftKey, bubbles: true, cancelable: true });
  act(() => void target.dispatchEvent(event));
  return event;
}

/** A page with an opener button and a dialog of three buttons that takes the focus on its second. */
function Harness({ onClose, portal = false }: { onClose?(): void; portal?: boolean }) {
  const [open, setOpen] = useState(false);
  const middle = useRef<HTMLButtonElement>(null);
  const close = () => {
    onClose?.();
    setOpen(false);
  };
  return (
    <>
      <button type="button" id="opener" onClick={() => setOpen(true)}>
        Open
      </button>
      {open && (
        <Modal
          backdropClassName="backdrop"
          className="dialog"
          label="Test dialog"
          initialFocus={middle}
          portal={portal}
          onClose={close}
        >
          <button type="button" id="first">
            First
          </button>
          <button type="button" id="middle" ref={middle}>
            Middle
          </button>
          <button type="button" id="last">
            Last
          </button>
        </Modal>
      )}
    </>
  );
}

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

function openHarness(props: { onClose?(): void; portal?: boolean } = {}) {
  view = render(<Harness {...props} />);
  const opener = document.getElementById('opener')!;
  opener.focus();
  act(() => opener.click());
  return opener;
}

const dialog = () => document.querySelector<HTMLElement>('.dialog');

describe('Modal', () => {
  it('names itself as a modal dialog and takes the focus it is told to', () => {
    openHarness();
    expect(dialog()?.getAttribute('role')).toBe('dialog');
    expect(dialog()?.getAttribute('aria-modal')).toBe('true');
    expect(dialog()?.getAttribute('aria-label')).toBe('Test dialog');
    expect(document.activeElement?.id).toBe('middle');
  });

  it.each([
    ['inside the dialog', () => document.activeElement!],
    ['with the focus outside it', () => window],
  ])('closes on Escape pressed %s and gives the focus back to the opener', (_where, target) => {
    const onClose = vi.fn();
    const opener = openHarness({ onClose });
    const event = press(target(), 'Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(event.defaultPrevented).toBe(true);
    expect(dialog()).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('keeps an Escape pressed inside from reaching the window', () => {
    openHarness({ portal: true });
    const behind = vi.fn();
    window.addEventListener('keydown', behind);
    press(document.activeElement!, 'Escape');
    window.removeEventListener('keydown', behind);
    expect(behind).not.toHaveBeenCalled();
    expect(dialog()).toBeNull();
  });

  it.each([
    ['Tab from the last control goes to the first', 'last', false, 'first', true],
    ['Shift-Tab from the first control goes to the last', 'first', true, 'last', true],
    ['Tab between controls is left to the browser', 'first', false, 'first', false],
    ['Tab from the page behind enters at the first', 'opener', false, 'first', true],
    ['Shift-Tab from the page behind enters at the last', 'opener', true, 'last', true],
  ])('%s', (_name, from, shift, to, handled) => {
    openHarness();
    document.getElementById(from)!.focus();
    const event = press(document.activeElement!, 'Tab', shift);
    expect(document.activeElement?.id).toBe(to);
    expect(event.defaultPrevented).toBe(handled);
  });

  it('closes on a press on the backdrop, not on one inside the dialog', () => {
    const onClose = vi.fn();
    openHarness({ onClose });
    act(() => void dialog()!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    expect(onClose).not.toHaveBeenCalled();
    act(
      () =>
        void document
          .querySelector('.backdrop')!
          .dispatchEvent(new MouseEvent('mousedown', { bubbles: true })),
    );
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('draws into the document body when portalled', () => {
    openHarness({ portal: true });
    expect(document.querySelector('.backdrop')?.parentElement).toBe(document.body);
  });
});
