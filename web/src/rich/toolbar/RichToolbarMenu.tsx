/**
 * The body of the rich bar's open menu: text styles, alignment, insert, table actions, the tools
 * that did not fit (More) and the toolbar customisation.
 */
import type { ReactNode } from 'react';

import { EditorIcon, type EditorIconName } from '../../editor/icons';
import type { RichToolbarState } from '../commands/toolbarState';
import { defaultRichLayout, RICH_TOOLS, toggleRichTool, type RichTool } from './richToolbarLayout';
import {
  ALIGN_ENTRIES,
  INSERT_ENTRIES,
  PAGE_SETUP_ENTRY,
  RICH_MENU_TITLES,
  STYLE_ENTRIES,
  TABLE_ENTRIES,
  TEXT_CUSTOMIZE_HINT,
  type RichMenuEntry,
  type RichMenuKind,
} from './richToolbarMenus';
import { barInactive, toolDisabled, toolIcon, toolTitle } from './richToolStatus';

export interface RichToolbarMenuProps {
  kind: RichMenuKind;
  state: RichToolbarState;
  readOnly: boolean;
  layout: readonly string[];
  /** The tools not placed in the bar, in canonical order. */
  more: readonly RichTool[];
  /** Runs an entry's command or form (and closes the menu). */
  onEntry(entry: RichMenuEntry): void;
  /** Activates a tool listed under More. */
  onTool(tool: RichTool): void;
  onOpen(kind: 'more' | 'customize'): void;
  onLayout(next: string[]): void;
}

// A press in the menu must not take the focus from the item that holds it.
const keepFocus = (event: { preventDefault(): void }) => event.preventDefault();

interface ItemProps {
  label: string;
  onActivate(): void;
  role?: 'menuitem' | 'menuitemradio' | 'menuitemcheckbox';
  checked?: boolean;
  disabled?: boolean;
  icon?: EditorIconName | undefined;
  title?: string;
}

function Item({ label, onActivate, role = 'menuitem', checked = false, disabled, icon, title }: ItemProps) {
  return (
    <button
      type="button"
      role={role}
      aria-checked={role === 'menuitem' ? undefined : checked}
      disabled={disabled}
      title={title}
      onMouseDown={keepFocus}
      onClick={onActivate}
    >
      {icon && <EditorIcon name={icon} />}
      <span>{label}</span>
      {checked && <EditorIcon name="check" className="nl-rich-tool-check" />}
    </button>
  );
}

const Divider = () => <div className="nl-rich-tools-menu-divider" role="separator" />;

export function RichToolbarMenu(props: RichToolbarMenuProps) {
  const { kind, state, readOnly, layout, more, onEntry, onTool, onOpen, onLayout } = props;
  const inactive = barInactive(state, readOnly);
  const entry = (item: RichMenuEntry, disabled = inactive) => (
    <Item
      key={item.label}
      label={item.label}
      icon={item.icon}
      disabled={disabled}
      onActivate={() => onEntry(item)}
    />
  );

  let items: ReactNode;
  switch (kind) {
    case 'style':
      items = STYLE_ENTRIES.map((item) => (
        <Item
          key={item.label}
          role="menuitemradio"
          label={item.label}
          checked={state.heading === item.level}
          disabled={inactive}
          onActivate={() => onEntry(item)}
        />
      ));
      break;
    case 'align':
      items = ALIGN_ENTRIES.map((item) => (
        <Item
          key={item.label}
          role="menuitemradio"
          label={item.label}
          checked={state.alignment === item.value}
          disabled={inactive || !state.alignable}
          onActivate={() => onEntry(item)}
        />
      ));
      break;
    case 'insert':
      items = INSERT_ENTRIES.map((item) => entry(item));
      break;
    case 'table':
      items = TABLE_ENTRIES.map((item) =>
        entry(
          item,
          inactive ||
            (item.command === 'table.merge' && !state.merge) ||
            (item.command === 'table.split' && !state.split),
        ),
      );
      break;
    case 'more':
      items = (
        <>
          {more.map((tool) => (
            <Item
              key={tool.id}
              label={tool.label}
              icon={toolIcon(tool, state.alignment)}
              title={toolTitle(tool.label, readOnly)}
              disabled={toolDisabled(tool, state, readOnly)}
              onActivate={() => onTool(tool)}
            />
          ))}
          <Divider />
          {entry(PAGE_SETUP_ENTRY)}
          <Item label="Customize toolbar" onActivate={() => onOpen('customize')} />
        </>
      );
      break;
    case 'customize':
      return (
        <>
          <Item label="Back to tools" icon="back" onActivate={() => onOpen('more')} />
          <div className="nl-rich-tools-menu-title" aria-hidden="true">
            {RICH_MENU_TITLES.customize}
          </div>
          <p>{TEXT_CUSTOMIZE_HINT}</p>
          {RICH_TOOLS.map((tool) => (
            <Item
              key={tool.id}
              role="menuitemcheckbox"
              label={tool.label}
              icon={toolIcon(tool, state.alignment)}
              checked={layout.includes(tool.id)}
              onActivate={() => onLayout(toggleRichTool(layout, tool.id))}
            />
          ))}
          <Divider />
          <Item label="Reset toolbar" onActivate={() => onLayout(defaultRichLayout())} />
        </>
      );
  }
  return (
    <>
      <div className="nl-rich-tools-menu-title" aria-hidden="true">
        {RICH_MENU_TITLES[kind]}
      </div>
      {items}
    </>
  );
}
