/** One tool of the rich bar: the text-style tool with its label and chevron, or an icon button. */
import { EditorIcon } from '../../editor/icons';
import { keepEditorFocus } from '../../editor/keepEditorFocus';
import type { RichToolbarState } from '../commands/toolbarState';
import type { RichTool } from './richToolbarLayout';
import { styleLabel, toolDisabled, toolIcon, toolPressed, toolTitle } from './richToolStatus';

export interface RichToolButtonProps {
  tool: RichTool;
  state: RichToolbarState;
  readOnly: boolean;
  /** The tool's menu is open. */
  expanded: boolean;
  onActivate(): void;
}

export function RichToolButton({ tool, state, readOnly, expanded, onActivate }: RichToolButtonProps) {
  const style = tool.id === 'style';
  return (
    <button
      type="button"
      className={style ? 'nl-rich-tool-button nl-rich-tool-style' : 'nl-rich-tool-button'}
      data-rich-tool={tool.id}
      title={toolTitle(tool.label, readOnly)}
      aria-label={tool.label}
      aria-pressed={toolPressed(tool, state)}
      aria-haspopup={tool.menu ? 'menu' : undefined}
      aria-expanded={tool.menu ? expanded : undefined}
      disabled={toolDisabled(tool, state, readOnly)}
      onMouseDown={keepEditorFocus}
      onClick={onActivate}
    >
      {style ? (
        <>
          <span>{styleLabel(state.heading)}</span>
          <EditorIcon name="chevron" size={12} />
        </>
      ) : (
        <EditorIcon name={toolIcon(tool, state.alignment)} />
      )}
    </button>
  );
}
