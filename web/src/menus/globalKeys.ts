/**
 * The window-level keys of the workspace: Command (Control on Linux and Windows) with K toggles the
 * command palette, Escape hides the shortcut overlay, and holding the Command key alone shows the
 * overlay.
 *
 * The hold rule is strict so that it never fires during ordinary typing or shortcuts: the overlay
 * shows only when the Command key was pressed with no other modifier, stayed down for
 * `OVERLAY_HOLD_MS`, and nothing else happened meanwhile: no other key pressed or released, no
 * pointer press or wheel turn, and no menu item chosen. The last matters on Linux, where the
 * native menu takes the accelerators (Ctrl+B, Ctrl+S, ...) before the page sees the letter key:
 * the page sees only Control going down, and the "menu-action" event that follows is the only sign
 * that a shortcut, not a hold, was meant.
 *
 * An overlay shown by a hold goes when the key is released, unless the pointer is over it; then it
 * stays while the pointer stays, and goes when the pointer moves off it.
 *
 * Threading: web view main thread only.
 */

export const OVERLAY_HOLD_MS = 500;

export type CommandKey = 'Meta' | 'Control';

/** The key that plays the Command role: Meta on macOS, Control elsewhere. */
export function commandKeyFor(platform: string): CommandKey {
  return /mac/i.test(platform) ? 'Meta' : 'Control';
}

/** True unless the focus is in a text field or an editable element outside the Markdown editor. */
export function focusAllowsOverlay(active: Element | null): boolean {
  if (!active) return true;
  if (
    active instanceof HTMLInputElement ||
    active instanceof HTMLTextAreaElement ||
    active instanceof HTMLSelectElement
  )
    return false;
  if (active instanceof HTMLElement && active.isContentEditable && !active.closest('.cm-editor'))
    return false;
  return true;
}

export interface GlobalKeyDeps {
  commandKey: CommandKey;
  togglePalette(): void;
  isOverlayShown(): boolean;
  showOverlay(): void;
  hideOverlay(): void;
  isPointerOverOverlay(): boolean;
  /** Asked when the hold time has passed (defaults to the document's focused element). */
  focusAllowsOverlay?(): boolean;
}

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface GlobalKeys {
  keydown(event: KeyboardEvent): void;
  keyup(event: KeyboardEvent): void;
  /** The window lost the focus. */
  blur(): void;
  /** Any other input while the key may be held: pointer press, wheel, a chosen menu item. */
  interrupt(): void;
  /** The pointer moved somewhere in the window. */
  pointerMoved(): void;
  dispose(): void;
}

const MODIFIERS = new Set([
  'Shift',
  'Alt',
  'AltGraph',
  'Control',
  'Meta',
  'OS',
  'Super',
  'Hyper',
  'CapsLock',
  'Fn',
]);

export function createGlobalKeys(deps: GlobalKeyDeps, timers: Timers = window): GlobalKeys {
  let pending: unknown = null;
  // The command key is down (since its key-down, until its key-up or the window's blur).
  let held = false;
  // The overlay on screen is the one a hold showed (not the menu's or the palette's).
  let shownByHold = false;
  const cancel = () => {
    if (pending !== null) timers.clearTimeout(pending);
    pending = null;
    shownByHold = false;
  };
  const hideUnlessPointed = () => {
    if (deps.isOverlayShown() && !deps.isPointerOverOverlay()) {
      deps.hideOverlay();
      shownByHold = false;
    }
  };
  const release = () => {
    held = false;
    if (pending !== null) timers.clearTimeout(pending);
    pending = null;
    hideUnlessPointed();
  };
  const allows = () =>
    deps.focusAllowsOverlay ? deps.focusAllowsOverlay() : focusAllowsOverlay(document.activeElement);
  const otherModifierHeld = (event: KeyboardEvent) =>
    event.shiftKey || event.altKey || (deps.commandKey === 'Control' ? event.metaKey : event.ctrlKey);

  return {
    keydown(event) {
      if ((event.metaKey || event.ctrlKey) && !event.altKey && event.key.toLowerCase() === 'k') {
        event.preventDefault();
        cancel();
        deps.togglePalette();
        deps.hideOverlay();
        return;
      }
      if (event.key === 'Escape' && deps.isOverlayShown()) deps.hideOverlay();
      if (event.key === deps.commandKey) {
        if (event.repeat) return;
        cancel();
        held = true;
        if (otherModifierHeld(event)) return;
        pending = timers.setTimeout(() => {
          pending = null;
          if (!allows()) return;
          deps.showOverlay();
          shownByHold = true;
        }, OVERLAY_HOLD_MS);
        return;
      }
      cancel();
    },
    keyup(event) {
      if (event.key === deps.commandKey) release();
      else if (!MODIFIERS.has(event.key)) cancel();
    },
    blur: release,
    interrupt: cancel,
    pointerMoved() {
      if (!shownByHold || held) return;
      if (deps.isOverlayShown()) hideUnlessPointed();
      else shownByHold = false;
    },
    dispose: cancel,
  };
}

/** Registers the keys on the window for the caller's lifetime; the returned action removes them. */
export function attachGlobalKeys(target: Window, keys: GlobalKeys): () => void {
  const down = (e: KeyboardEvent) => keys.keydown(e);
  const up = (e: KeyboardEvent) => keys.keyup(e);
  const blur = () => keys.blur();
  const interrupt = () => keys.interrupt();
  // Mouse (not pointer) moves: they come after the boundary events that tell the overlay whether
  // the pointer is over it.
  const moved = () => keys.pointerMoved();
  target.addEventListener('keydown', down);
  target.addEventListener('keyup', up);
  target.addEventListener('blur', blur);
  target.addEventListener('pointerdown', interrupt, true);
  target.addEventListener('mousemove', moved, { passive: true });
  target.addEventListener('wheel', interrupt, { capture: true, passive: true });
  return () => {
    target.removeEventListener('keydown', down);
    target.removeEventListener('keyup', up);
    target.removeEventListener('blur', blur);
    target.removeEventListener('pointerdown', interrupt, true);
    target.removeEventListener('mousemove', moved);
    target.removeEventListener('wheel', interrupt, { capture: true });
    keys.dispose();
  };
}
