/**
 * The Markdown toolbar's open menu and its keyboard: which menu is open and where it sits, the
 * focus on its first item, closing on a press or a focus outside the toolbar, arrow keys that move
 * along the tool row and through a menu's items, ArrowDown that opens a tool's menu, and Escape
 * that closes a menu and gives the focus back to its tool.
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

export type MenuKind = 'style' | 'insert' | 'more' | 'customize';

export interface OpenMenu {
  kind: MenuKind;
  /** The tool id the menu belongs to (for placement and returning focus). */
  anchor: string;
  fromMore: boolean;
}

export interface MenuPosition {
  left: number;
  top: number;
  width: number;
}

export function useToolbarMenu(
  rootRef: RefObject<HTMLElement | null>,
  menuRef: RefObject<HTMLElement | null>,
) {
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const [menuPos, setMenuPos] = useState<MenuPosition | null>(null);

  const openMenu = useCallback((kind: MenuKind, anchor: string, fromMore = false) => {
    setMenu((current) => (current && current.kind === kind && !fromMore ? null : { kind, anchor, fromMore }));
  }, []);

  // Menu placement: left-aligned with the style tool for the style menu, else right-aligned with its tool.
  useLayoutEffect(() => {
    if (!menu) {
      setMenuPos(null);
      return;
    }
    const place = () => {
      const root = rootRef.current;
      const anchor =
        root?.querySelector<HTMLElement>(`[data-tool="${menu.anchor}"]`) ??
        root?.querySelector<HTMLElement>('[data-tool="more"]');
      if (!root || !anchor) return;
      const rootBox = root.getBoundingClientRect();
      const box = anchor.getBoundingClientRect();
      const menuWidth = Math.min(TOOLS_MENU.width, window.innerWidth - 2 * TOOLS_MENU.edge);
      let left = menu.kind === 'style' && menu.anchor === 'style' ? box.left : box.right - menuWidth;
      left = Math.max(TOOLS_MENU.edge, Math.min(left, window.innerWidth - TOOLS_MENU.edge - menuWidth));
      setMenuPos({ left: left - rootBox.left, top: rootBox.height + 7, width: menuWidth });
    };
    place();
    window.addEventListener('resize', place);
    return () => window.removeEventListener('resize', place);
  }, [menu, rootRef]);

  useEffect(() => {
    if (!menu) return;
    const first = menuRef.current?.querySelector<HTMLElement>('button:not(:disabled)');
    first?.focus();
    const outside = (event: Event) => {
      if (rootRef.current && !rootRef.current.contains(event.target as Node)) setMenu(null);
    };
    document.addEventListener('pointerdown', outside, true);
    document.addEventListener('focusin', outside, true);
    return () => {
      document.removeEventListener('pointerdown', outside, true);
      document.removeEventListener('focusin', outside, true);
    };
  }, [menu, rootRef, menuRef]);

  const closeMenuTo = (anchor: string) => {
    setMenu(null);
    rootRef.current?.querySelector<HTMLElement>(`[data-tool="${anchor}"]`)?.focus();
  };

  const onRowKey = (event: ReactKeyboardEvent<HTMLElement>) => {
    const buttons = [
      ...(rootRef.current?.querySelectorAll<HTMLButtonElement>(
        '.nl-rich-tools-line button:not(:disabled), .nl-rich-tools-more:not(:disabled)',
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
      const tool = buttons[index]!.dataset.tool;
      if (tool === 'style' || tool === 'insert') openMenu(tool, tool);
      else if (tool === 'more') openMenu('more', 'more');
      else return;
      event.preventDefault();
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
