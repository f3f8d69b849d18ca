/**
 * The Markdown toolbar: the pinned tools that fit the measured width, the style, insert, "More"
 * and customise menus, and the error bubble of a failed tool. The pinned layout comes from
 * `useToolbarLayout`, the menus and their keys from `useToolbarMenu`, the commands from
 * `useToolRunner`.
 */
import { useRef, type ReactNode } from 'react';

import { editingCommandById, NON_CHANGING_COMMANDS } from '../commands/registry';
import { shortcutText } from '../ui/keyWords';
import type { FormattingState } from './formatting';
import { EditorIcon, type EditorIconName } from './icons';
import { keepEditorFocus } from './keepEditorFocus';
import { ReadOnlyLock, ToolbarLine } from './ToolbarRow';
import {
  defaultLayout,
  fitMarkdownTools,
  INSERT_MENU_TOOLS,
  MARKDOWN_LAYOUT_STORE,
  overflowTools,
  TOOLBAR_TOOLS,
  toolById,
  type ToolbarTool,
} from './toolbarLayout';
import { useMeasuredWidth } from './useMeasuredWidth';
import { useToolbarLayout } from './useToolbarLayout';
import { MARKDOWN_TOOLBAR_SIZES, toolbarSizeVariables } from './toolbarSizes';
import { useToolbarMenu } from './useToolbarMenu';
import { useToolRunner, type ToolRunnerOptions } from './useToolRunner';

/**
 * The toolbar takes exactly what its command runner needs: the page, its mode, the formatting state
 * and the editor's callbacks.
 */
export type MarkdownToolbarProps = ToolRunnerOptions;

const SIZE_VARIABLES = toolbarSizeVariables(MARKDOWN_TOOLBAR_SIZES);

type MenuKind = 'style' | 'insert' | 'more' | 'customize';

function styleLabel(heading: FormattingState['heading']): string {
  if (heading === 'mixed') return 'Mixed';
  return heading === 0 ? 'Body' : `H${heading}`;
}

export function MarkdownToolbar(props: MarkdownToolbarProps) {
  const { readOnly, preferenceKey, state } = props;
  const rootRef = useRef<HTMLDivElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const { layout, saveLayout } = useToolbarLayout(preferenceKey, MARKDOWN_LAYOUT_STORE);
  const width = useMeasuredWidth(rootRef);
  const { menu, setMenu, menuPos, openMenu, onRowKey, onMenuKey } = useToolbarMenu<MenuKind>(
    rootRef,
    menuRef,
    'data-tool',
  );
  const { error, commandDisabled, toolDisabled, runCommand } = useToolRunner(props, () => setMenu(null));

  const visible = fitMarkdownTools(layout, width, readOnly);
  const overflow = overflowTools(visible);

  const tooltip = (tool: ToolbarTool): string => {
    if (readOnly && (tool.menu || (tool.command && !NON_CHANGING_COMMANDS.has(tool.command)))) {
      return `Switch to editing to use ${tool.label.toLowerCase()}`;
    }
    const shortcut = tool.command ? editingCommandById(tool.command)?.shortcut : undefined;
    return shortcut ? `${tool.label} (${shortcutText(shortcut)})` : tool.label;
  };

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
      onClick={() =>
        tool.menu ? openMenu(tool.menu, menu?.anchor ?? tool.id, true) : void runCommand(tool.command!)
      }
    >
      <EditorIcon name={tool.id as EditorIconName} />
      <span>{tool.label}</span>
    </button>
  );

  const backToTools = (
    <button
      type="button"
      role="menuitem"
      onClick={() => setMenu({ kind: 'more', anchor: 'more', fromMore: false })}
    >
      <EditorIcon name="back" />
      <span>Back to tools</span>
    </button>
  );

  let menuBody: ReactNode = null;
  if (menu?.kind === 'style') {
    const levels: Array<[string, string, number]> = [
      ['format.normal', 'Body', 0],
      ...[1, 2, 3, 4, 5, 6].map((n): [string, string, number] => [`format.heading-${n}`, `Heading ${n}`, n]),
    ];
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
        <button
          type="button"
          role="menuitem"
          onClick={() => setMenu({ kind: 'customize', anchor: 'more', fromMore: true })}
        >
          <span>Customize toolbar</span>
        </button>
        <p>
          Markdown tools edit the note’s existing source. Font, color, alignment and underline require rich
          editing.
        </p>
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
              onClick={() =>
                saveLayout(pinned ? layout.filter((id) => id !== tool.id) : [...layout, tool.id])
              }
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

  return (
    <div
      ref={rootRef}
      className="nl-rich-toolbar nl-rich-tools nl-markdown-toolbar"
      role="toolbar"
      aria-label="Markdown formatting"
      style={SIZE_VARIABLES}
      onKeyDown={onRowKey}
    >
      <ToolbarLine tools={visible.map((id) => toolById(id)!)} renderTool={toolButton} />
      {readOnly && <ReadOnlyLock />}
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
          aria-label={
            menu.kind === 'style'
              ? 'Text styles'
              : menu.kind === 'insert'
                ? 'Insert'
                : menu.kind === 'more'
                  ? 'More tools'
                  : 'Customize toolbar'
          }
          style={menuPos ? { left: menuPos.left, width: menuPos.width } : { visibility: 'hidden' }}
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
