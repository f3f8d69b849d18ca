/**
 * A compact bar's open menu and its keyboard: which menu is open and where it sits across, the
 * focus on its first item, closing on a press or a focus outside the bar, arrow keys that move
 * along the bar's buttons and through a menu's items, ArrowDown that opens a tool's menu, and
 * Escape that closes a menu and gives the focus back to its trigger. The menu's distance below the
 * bar is the stylesheet's.
 */
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type RefObject,
} from 'react';

import { TOOLS_MENU } from './toolbarSizes';

export interface OpenMenu<Kind extends string> {
  kind: Kind;
  /** The tool id of the menu's trigger (for placement and returning focus): "more" for a menu opened from More. */
  anchor: string;
  /** Opened from an entry of the More menu. */
  fromMore: boolean;
}

/** The menu's left offset inside the bar and its width. */
export interface MenuPosition {
  left: number;
  width: number;
}

/** The attribute that names a bar button's tool. */
export type ToolAttribute = 'data-tool' | 'data-rich-tool';

/**
 * The menu of a bar rooted at `rootRef` whose buttons carry their tool id in `toolAttribute`; the
 * style tool's menu (`kind` "style" from the style tool) starts at its left edge, every other menu
 * ends at its trigger's right edge.
 */
export function useToolbarMenu<Kind extends string>(
  rootRef: RefObject<HTMLElement | null>,
  menuRef: RefObject<HTMLElement | null>,
  toolAttribute: ToolAttribute,
) {
  const [menu, setMenu] = useState<OpenMenu<Kind> | null>(null);
  const [menuPos, setMenuPos] = useState<MenuPosition | null>(null);

  const toolButton = useCallback(
    (id: string) => rootRef.current?.querySelector<HTMLElement>(`[${toolAttribute}="${id}"]`) ?? null,
    [rootRef, toolAttribute],
  );

  const openMenu = useCallback((kind: Kind, anchor: string, fromMore = false) => {
    setMenu((current) => (current && current.kind === kind && !fromMore ? null : { kind, anchor, fromMore }));
  }, []);

  useLayoutEffect(() => {
    if (!menu) {
      setMenuPos(null);
      return;
    }
    const place = () => {
      const root = rootRef.current;
      const anchor = toolButton(menu.anchor) ?? toolButton('more');
      if (!root || !anchor) return;
      const rootBox = root.getBoundingClientRect();
      const box = anchor.getBoundingClientRect();
      const width = Math.min(TOOLS_MENU.width, window.innerWidth - TOOLS_MENU.windowRoom);
      const fromLeft = menu.kind === 'style' && menu.anchor === 'style';
      let left = fromLeft ? box.left : box.right - width;
      left = Math.max(TOOLS_MENU.edge, Math.min(left, window.innerWidth - TOOLS_MENU.edge - width));
      setMenuPos({ left: left - rootBox.left, width });
    };
    place();
    window.addEventListener('resize', place);
    return () => window.removeEventListener('resize', place);
  }, [menu, rootRef, toolButton]);

  // The first item takes the focus once the menu is placed: a hidden element cannot hold it.
  const placed = menuPos !== null;
  useEffect(() => {
    if (menu && placed) menuRef.current?.querySelector<HTMLElement>('button:not(:disabled)')?.focus();
  }, [menu, placed, menuRef]);

  useEffect(() => {
    if (!menu) return;
    const outside = (event: Event) => {
      if (rootRef.current && !rootRef.current.contains(event.target as Node)) setMenu(null);
    };
    document.addEventListener('pointerdown', outside, true);
    document.addEventListener('focusin', outside, true);
    return () => {
      document.removeEventListener('pointerdown', outside, true);
      document.removeEventListener('focusin', outside, true);
    };
  }, [menu, rootRef]);

  const closeMenuTo = (anchor: string) => {
    setMenu(null);
    toolButton(anchor)?.focus();
  };

  const onRowKey = (event: ReactKeyboardEvent<HTMLElement>) => {
    const buttons = [
      ...(rootRef.current?.querySelectorAll<HTMLButtonElement>(
        ':scope > .nl-rich-tools-line button:not(:disabled), :scope > button:not(:disabled)',
      ) ?? []),
    ];
    const index = buttons.indexOf(document.activeElement as HTMLButtonElement);
    if (index < 0) return;
    let next: number | null = null;
    if (event.key === 'ArrowRight') next = (index + 1) % buttons.length;
    else if (event.key === 'ArrowLeft') next = (index - 1 + buttons.length) % buttons.length;
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = buttons.length - 1;
    else if (event.key === 'ArrowDown') {
      const button = buttons[index]!;
      if (button.getAttribute('aria-haspopup') !== 'menu') return;
      event.preventDefault();
      if (button.getAttribute('aria-expanded') !== 'true') button.click();
      return;
    }
    if (next === null) return;
    event.preventDefault();
    buttons[next]!.focus();
  };

  const onMenuKey = (event: ReactKeyboardEvent<HTMLElement>) => {
    if (!menu) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      closeMenuTo(menu.anchor);
      return;
    }
    const items = [...(menuRef.current?.querySelectorAll<HTMLButtonElement>('button:not(:disabled)') ?? [])];
    if (items.length === 0) return;
    const index = items.indexOf(document.activeElement as HTMLButtonElement);
    let next: number | null = null;
    if (event.key === 'ArrowDown') next = index < 0 ? 0 : (index + 1) % items.length;
    else if (event.key === 'ArrowUp')
      next = index < 0 ? items.length - 1 : (index - 1 + items.length) % items.length;
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = items.length - 1;
    if (next === null) return;
    event.preventDefault();
    items[next]!.focus();
  };

  return { menu, setMenu, menuPos, openMenu, onRowKey, onMenuKey };
}
