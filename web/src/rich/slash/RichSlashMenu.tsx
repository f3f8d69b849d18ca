/**
 * The rich editor's slash list ("Page actions"): the options of the open slash menu at a fixed
 * position below the caret, the selected one marked and kept in view. The focus stays in the
 * editor, whose key handler moves the selection; a click runs an option.
 */
import { useLayoutEffect, useRef } from 'react';

import { keepEditorFocus } from '../../editor/keepEditorFocus';
import { slashListVariables } from '../../editor/toolbarSizes';
import type { RichSlashMenuModel } from './useRichSlashMenu';

/** Above the editor's other layers. */
const SLASH_LIST_LAYER = 1300;
const SIZE_VARIABLES = slashListVariables();

export function RichSlashMenu({
  menu,
  onRun,
}: {
  menu: RichSlashMenuModel | null;
  onRun(index: number): void;
}) {
  const listRef = useRef<HTMLDivElement>(null);
  const selected = menu?.selected ?? -1;

  useLayoutEffect(() => {
    listRef.current?.children[selected]?.scrollIntoView?.({ block: 'nearest' });
  }, [selected]);

  if (!menu) return null;
  return (
    <div
      ref={listRef}
      className="nl-rich-slash"
      role="listbox"
      aria-label="Page actions"
      style={{
        ...SIZE_VARIABLES,
        position: 'fixed',
        left: menu.position.left,
        top: menu.position.top,
        zIndex: SLASH_LIST_LAYER,
      }}
    >
      {menu.options.map((command, index) => (
        <button
          key={command.id}
          type="button"
          role="option"
          tabIndex={-1}
          aria-selected={index === menu.selected}
          onMouseDown={keepEditorFocus}
          onClick={() => onRun(index)}
        >
          <span>{command.label}</span>
          <small>{command.category}</small>
        </button>
      ))}
    </div>
  );
}
