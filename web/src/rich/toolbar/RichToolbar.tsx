/**
 * The rich editor's compact tool bar: the chosen tools that fit the measured width, the
 * table-actions button inside tables, the read-only lock and More, with the tool menus. The stored
 * layout comes from `useToolbarLayout`, the width from `useMeasuredWidth` and the menus and their
 * keys from `useToolbarMenu`, all shared with the Markdown bar.
 */
import { useEffect, useRef } from 'react';

import { EditorIcon } from '../../editor/icons';
import { keepEditorFocus } from '../../editor/keepEditorFocus';
import { ReadOnlyLock, ToolbarLine } from '../../editor/ToolbarRow';
import { RICH_TOOLBAR_SIZES, toolbarSizeVariables } from '../../editor/toolbarSizes';
import { useMeasuredWidth } from '../../editor/useMeasuredWidth';
import { useToolbarLayout } from '../../editor/useToolbarLayout';
import { useToolbarMenu } from '../../editor/useToolbarMenu';
import type { RichToolbarState } from '../commands/toolbarState';
import { RichToolbarMenu } from './RichToolbarMenu';
import { RichToolButton } from './RichToolButton';
import { placeRichTools, RICH_LAYOUT_STORE, type RichTool } from './richToolbarLayout';
import { RICH_MENU_TITLES, type RichMenuEntry, type RichMenuKind } from './richToolbarMenus';
import { barInactive, toolTitle } from './richToolStatus';

export interface RichToolbarProps {
  state: RichToolbarState;
  readOnly: boolean;
  /** The key the chosen layout is stored under (the JSON text of [vaultPath, actorId]); null for "preview". */
  preferenceKey: string | null;
  /** Runs rich command `id` in the editor and gives the editor the focus back. */
  run(id: string): void;
  /** Runs the form command `id` of the page, which asks for its values first. */
  form(id: string): void;
}

/** The width the tools are packed into before the bar is first measured. */
const INITIAL_WIDTH = 800;
const SIZE_VARIABLES = toolbarSizeVariables(RICH_TOOLBAR_SIZES);
const TABLE_ACTIONS = 'Table actions';

export function RichToolbar({ state, readOnly, preferenceKey, run, form }: RichToolbarProps) {
  const rootRef = useRef<HTMLDivElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const { layout, saveLayout } = useToolbarLayout(preferenceKey, RICH_LAYOUT_STORE);
  const width = useMeasuredWidth(rootRef, INITIAL_WIDTH);
  const { menu, setMenu, menuPos, openMenu, onRowKey, onMenuKey } = useToolbarMenu<RichMenuKind>(
    rootRef,
    menuRef,
    'data-rich-tool',
  );

  // Another page's layout or a change of mode makes the open menu's entries stale.
  useEffect(() => setMenu(null), [preferenceKey, readOnly, setMenu]);

  const { placed, more } = placeRichTools(layout, width, { table: state.inTable, readOnly });
  const inactive = barInactive(state, readOnly);

  const runEntry = (entry: RichMenuEntry) => {
    setMenu(null);
    if (entry.command) run(entry.command);
    else if (entry.form) form(entry.form);
  };
  const activate = (tool: RichTool, fromMore: boolean) => {
    if (tool.menu) openMenu(tool.menu, fromMore ? 'more' : tool.id, fromMore);
    else runEntry(tool);
  };

  // The table actions belong to the cell the cursor is in; outside a table there is nothing to show.
  const shownMenu = menu && !(menu.kind === 'table' && !state.inTable) ? menu : null;

  return (
    <div
      ref={rootRef}
      className="nl-rich-toolbar nl-rich-tools"
      role="toolbar"
      aria-label="Formatting"
      style={SIZE_VARIABLES}
      onKeyDown={onRowKey}
    >
      <ToolbarLine
        tools={placed}
        renderTool={(tool) => (
          <RichToolButton
            tool={tool}
            state={state}
            readOnly={readOnly}
            expanded={menu?.anchor === tool.id}
            onActivate={() => activate(tool, false)}
          />
        )}
      />
      {state.inTable && (
        <button
          type="button"
          className="nl-rich-tool-button"
          data-rich-tool="table"
          title={toolTitle(TABLE_ACTIONS, readOnly)}
          aria-label={TABLE_ACTIONS}
          aria-haspopup="menu"
          aria-expanded={menu?.anchor === 'table'}
          disabled={inactive}
          onMouseDown={keepEditorFocus}
          onClick={() => openMenu('table', 'table')}
        >
          <EditorIcon name="table" />
        </button>
      )}
      {readOnly && <ReadOnlyLock />}
      <button
        type="button"
        className="nl-rich-tool-button nl-rich-tools-more"
        data-rich-tool="more"
        title={RICH_MENU_TITLES.more}
        aria-label={RICH_MENU_TITLES.more}
        aria-haspopup="menu"
        aria-expanded={menu?.anchor === 'more'}
        onMouseDown={keepEditorFocus}
        onClick={() => openMenu('more', 'more')}
      >
        <EditorIcon name="more" />
      </button>
      {shownMenu && (
        <div
          ref={menuRef}
          className="nl-rich-tools-menu"
          role="menu"
          aria-label={RICH_MENU_TITLES[shownMenu.kind]}
          style={menuPos ? { left: menuPos.left, width: menuPos.width } : { visibility: 'hidden' }}
          onKeyDown={onMenuKey}
        >
          <RichToolbarMenu
            kind={shownMenu.kind}
            state={state}
            readOnly={readOnly}
            layout={layout}
            more={more}
            onEntry={runEntry}
            onTool={(tool) => activate(tool, true)}
            onOpen={(kind) => setMenu({ kind, anchor: 'more', fromMore: kind === 'customize' })}
            onLayout={saveLayout}
          />
        </div>
      )}
    </div>
  );
}
