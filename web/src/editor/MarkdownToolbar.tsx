/**
 * The Markdown toolbar: the pinned tools that fit the measured width, the style, insert, "More"
 * and customise menus, and the error bubble of a failed tool. The pinned layout is stored per
 * vault in local storage and followed across windows through storage events.
 */
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from 'react';

import { editingCommandById, NON_CHANGING_COMMANDS } from '../commands/registry';
import { shortcutText } from '../ui/keyWords';
import type { FormattingState } from './formatting';
import { EditorIcon, type EditorIconName } from './icons';
import {
  defaultLayout,
  fitTools,
  INSERT_MENU_TOOLS,
  LAYOUT_STORAGE_PREFIX,
  overflowTools,
  readLayout,
  TOOLBAR_TOOLS,
  toolById,
  writeLayout,
  type ToolbarTool,
} from './toolbarLayout';

export const TEXT_TOOL_DID_NOT_ACT = 'This action could not finish in the current editor.';
export const TEXT_TOOL_FAILED = 'This action could not finish. Try it again in the editor.';
const MENU_WIDTH = 244;
const MENU_MARGIN = 12;

export interface MarkdownToolbarProps {
  path: string | null;
  readOnly: boolean;
  preferenceKey: string;
  state: FormattingState;
  run(id: string): Promise<boolean> | boolean;
  focus(): void;
  onError(message: string): void;
}

type MenuKind = 'style' | 'insert' | 'more' | 'customize';

interface OpenMenu {
  kind: MenuKind;
  /** The tool id the menu belongs to (for placement and returning focus). */
  anchor: string;
  fromMore: boolean;
}

function errorMessage(error: unknown): string {
  const text = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return (text || TEXT_TOOL_FAILED).slice(0, 240);
}

function styleLabel(heading: FormattingState['heading']): string {
  if (heading === 'mixed') return 'Mixed';
  return heading === 0 ? 'Body' : `H${heading}`;
}

export function MarkdownToolbar({ path, readOnly, preferenceKey, state, run, focus, onError }: MarkdownToolbarProps) {
  const [layout, setLayout] = useState<string[]>(() => readLayout(preferenceKey));
  const [width, setWidth] = useState(0);
  const [running, setRunning] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const [menuPos, setMenuPos] = useState<{ left: number; top: number; width: number } | null>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const generation = useRef(0);

  // Any change of page, key, mode or readiness voids running results and resets menus and errors.
  useEffect(() => {
    generation.current++;
    setMenu(null);
    setError(null);
    setRunning(null);
  }, [path, preferenceKey, readOnly, state.ready]);

  useEffect(() => {
    setLayout(readLayout(preferenceKey));
    const onStorage = (event: StorageEvent) => {
      if (event.key === null || event.key === LAYOUT_STORAGE_PREFIX + preferenceKey) setLayout(readLayout(preferenceKey));
    };
    window.addEventListener('storage', onStorage);
    return () => window.removeEventListener('storage', onStorage);
  }, [preferenceKey]);

  useLayoutEffect(() => {
    const root = rootRef.current;
    if (!root) return;
    const measure = () => setWidth(root.getBoundingClientRect().width);
    measure();
    const observer = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(measure) : null;
    observer?.observe(root);
    window.addEventListener('resize', measure);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', measure);
    };
  }, []);

  const saveLayout = (next: string[]) => {
    setLayout(next);
    writeLayout(preferenceKey, next);
  };

  const visible = fitTools(layout, width, readOnly);
  const overflow = overflowTools(visible);

  const commandDisabled = (command: string): boolean => {
    if (!path || running !== null || !state.ready) return true;
    if (state.available[command] === false) return true;
    if (readOnly && !NON_CHANGING_COMMANDS.has(command)) return true;
    if (command === 'edit.undo' && !state.undo) return true;
    if (command === 'edit.redo' && !state.redo) return true;
    return false;
  };
  const toolDisabled = (tool: ToolbarTool): boolean =>
    tool.command ? commandDisabled(tool.command) : !path || running !== null || !state.ready || readOnly;

  const tooltip = (tool: ToolbarTool): string => {
    if (readOnly && (tool.menu || (tool.command && !NON_CHANGING_COMMANDS.has(tool.command)))) {
      return `Switch to editing to use ${tool.label.toLowerCase()}`;
    }
    const shortcut = tool.command ? editingCommandById(tool.command)?.shortcut : undefined;
    return shortcut ? `${tool.label} (${shortcutText(shortcut)})` : tool.label;
  };

  const runCommand = async (command: string) => {
    if (commandDisabled(command)) return;
    const started = generation.current;
    setMenu(null);
    setError(null);
    setRunning(command);
    try {
      const done = await run(command);
      if (generation.current !== started) return;
      if (done === false) throw new Error(TEXT_TOOL_DID_NOT_ACT);
      focus();
    } catch (failure) {
      if (generation.current !== started) return;
      const message = errorMessage(failure);
      setError(message);
      onError(message);
    } finally {
      if (generation.current === started) setRunning(null);
    }
  };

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
      const anchor = root?.querySelector<HTMLElement>(`[data-tool="${menu.anchor}"]`) ?? root?.querySelector<HTMLElement>('[data-tool="more"]');
      if (!root || !anchor) return;
      const rootBox = root.getBoundingClientRect();
      const box = anchor.getBoundingClientRect();
      const menuWidth = Math.min(MENU_WIDTH, window.innerWidth - 24);
      let left = menu.kind === 'style' && menu.anchor === 'style' ? box.left : box.right - menuWidth;
      left = Math.max(MENU_MARGIN, Math.min(left, window.innerWidth - MENU_MARGIN - menuWidth));
      setMenuPos({ left: left - rootBox.left, top: rootBox.height + 7, width: menuWidth });
    };
    place();
    window.addEventListener('resize', place);
    return () => window.removeEventListener('resize', place);
  }, [menu]);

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
  }, [menu]);

  const closeMenuTo = (anchor: string) => {
    setMenu(null);
    rootRef.current?.querySelector<HTMLElement>(`[data-tool="${anchor}"]`)?.focus();
  };

  const onRowKey = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    const buttons = [...(rootRef.current?.querySelectorAll<HTMLButtonElement>('.nl-rich-tools-line button:not(:disabled), .nl-rich-tools-more:not(:disabled)') ?? [])];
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

  const onMenuKey = (event: ReactKeyboardEvent<HTMLDivElement>) => {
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
    else if (event.key === 'ArrowUp') next = index < 0 ? items.length - 1 : (index - 1 + items.length) % items.length;
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = items.length - 1;
    if (next === null) return;
    event.preventDefault();
    items[next]!.focus();
  };

  const keepEditorFocus = (event: { preventDefault(): void }) => event.preventDefault();

  const toolButton = (tool: ToolbarTool) => {
    const disabled = toolDisabled(tool);
    const pressed = tool.command ? state.active[tool.command] : undefined;
    if (tool.id === 'style') {
      return (
        <button
          type="button"
          className="nl-rich-tool-button nl-rich-tool-style"
          data-tool="style"
          title={tooltip(tool)}
          aria-label={tool.label}
          aria-haspopup="menu"
          aria-expanded={menu?.kind === 'style'}
          disabled={disabled}
          onMouseDown={keepEditorFocus}
          onClick={() => openMenu('style', 'style')}
        >
          <span>{styleLabel(state.heading)}</span>
          <EditorIcon name="chevron" size={12} />
        </button>
      );
    }
    return (
      <button
        type="button"
        className="nl-rich-tool-button"
        data-tool={tool.id}
        title={tooltip(tool)}
        aria-label={tool.label}
        aria-pressed={pressed === undefined ? undefined : pressed === 'mixed' ? 'mixed' : pressed}
        aria-haspopup={tool.menu ? 'menu' : undefined}
        aria-expanded={tool.menu ? menu?.kind === tool.menu : undefined}
        disabled={disabled}
        onMouseDown={keepEditorFocus}
        onClick={() => (tool.menu ? openMenu(tool.menu, tool.id) : void runCommand(tool.command!))}
      >
        <EditorIcon name={tool.id as EditorIconName} />
      </button>
    );
  };

  const menuItem = (tool: ToolbarTool) => (
    <button
      key={tool.id}
      type="button"
      role="menuitem"
      disabled={toolDisabled(tool)}
      title={tooltip(tool)}
      onMouseDown={keepEditorFocus}
      onClick={() => (tool.menu ? openMenu(tool.menu, menu?.anchor ?? tool.id, true) : void runCommand(tool.command!))}
    >
      <EditorIcon name={tool.id as EditorIconName} />
      <span>{tool.label}</span>
    </button>
  );

  const backToTools = (
    <button type="button" role="menuitem" onClick={() => setMenu({ kind: 'more', anchor: 'more', fromMore: false })}>
      <EditorIcon name="back" />
      <span>Back to tools</span>
    </button>
  );

  let menuBody: ReactNode = null;
  if (menu?.kind === 'style') {
    const levels: Array<[string, string, number]> = [['format.normal', 'Body', 0], ...[1, 2, 3, 4, 5, 6].map((n): [string, string, number] => [`format.heading-${n}`, `Heading ${n}`, n])];
    menuBody = (
      <>
        {menu.fromMore && backToTools}
        <div className="nl-rich-tools-menu-title">Text styles</div>
        {levels.map(([command, label, level]) => (
          <button
            key={command}
            type="button"
            role="menuitemradio"
            aria-checked={state.heading === level}
            disabled={commandDisabled(command)}
            onMouseDown={keepEditorFocus}
            onClick={() => void runCommand(command)}
          >
            <span>{label}</span>
          </button>
        ))}
      </>
    );
  } else if (menu?.kind === 'insert') {
    menuBody = (
      <>
        {menu.fromMore && backToTools}
        <div className="nl-rich-tools-menu-title">Insert</div>
        {INSERT_MENU_TOOLS.map((id) => menuItem(toolById(id)!))}
      </>
    );
  } else if (menu?.kind === 'more') {
    menuBody = (
      <>
        <div className="nl-rich-tools-menu-title">More tools</div>
        {overflow.map(menuItem)}
        <div className="nl-rich-tools-menu-divider" role="separator" />
        <button type="button" role="menuitem" onClick={() => setMenu({ kind: 'customize', anchor: 'more', fromMore: true })}>
          <span>Customize toolbar</span>
        </button>
        <p>Markdown tools edit the note’s existing source. Font, color, alignment and underline require rich editing.</p>
      </>
    );
  } else if (menu?.kind === 'customize') {
    menuBody = (
      <>
        {backToTools}
        <div className="nl-rich-tools-menu-title">Customize toolbar</div>
        <p>Choose what stays in the bar. Unpinned tools remain in More.</p>
        {TOOLBAR_TOOLS.map((tool) => {
          const pinned = layout.includes(tool.id);
          return (
            <button
              key={tool.id}
              type="button"
              role="menuitemcheckbox"
              aria-checked={pinned}
              onClick={() => saveLayout(pinned ? layout.filter((id) => id !== tool.id) : [...layout, tool.id])}
            >
              <EditorIcon name={pinned ? 'check' : (tool.id as EditorIconName)} />
              <span>{tool.label}</span>
            </button>
          );
        })}
        <div className="nl-rich-tools-menu-divider" role="separator" />
        <button type="button" role="menuitem" onClick={() => saveLayout(defaultLayout())}>
          <span>Reset toolbar</span>
        </button>
      </>
    );
  }

  let lastGroup: string | null = null;
  return (
    <div ref={rootRef} className="nl-rich-toolbar nl-rich-tools nl-markdown-toolbar" role="toolbar" aria-label="Markdown formatting" onKeyDown={onRowKey}>
      <div className="nl-rich-tools-line">
        {visible.map((id) => {
          const tool = toolById(id)!;
          const separator = lastGroup !== null && lastGroup !== tool.group;
          lastGroup = tool.group;
          return (
            <span key={id} className="nl-rich-tool-slot">
              {separator && <span className="nl-rich-tool-separator" aria-hidden="true" />}
              {toolButton(tool)}
            </span>
          );
        })}
      </div>
      {readOnly && (
        <span className="nl-rich-tools-lock" role="status" aria-label="Read-only" title="Read-only">
          <EditorIcon name="lock" size={14} />
        </span>
      )}
      <button
        type="button"
        className="nl-rich-tool-button nl-rich-tools-more"
        data-tool="more"
        aria-label="More Markdown tools"
        title="More tools and toolbar customization"
        aria-haspopup="menu"
        aria-expanded={menu?.kind === 'more' || menu?.kind === 'customize'}
        onMouseDown={keepEditorFocus}
        onClick={() => openMenu('more', 'more')}
      >
        <EditorIcon name="more" />
      </button>
      {menu && menuBody && (
        <div
          ref={menuRef}
          className="nl-rich-tools-menu nl-markdown-tools-menu"
          role="menu"
          aria-label={menu.kind === 'style' ? 'Text styles' : menu.kind === 'insert' ? 'Insert' : menu.kind === 'more' ? 'More tools' : 'Customize toolbar'}
          style={menuPos ? { position: 'absolute', left: menuPos.left, top: menuPos.top, width: menuPos.width } : { visibility: 'hidden' }}
          onKeyDown={onMenuKey}
        >
          {menuBody}
        </div>
      )}
      {error && (
        <div className="nl-markdown-toolbar-error" role="alert">
          {error}
        </div>
      )}
    </div>
  );
}
