/**
 * The row both editors' tool bars share: the placed tools in their slots with a separator wherever
 * the group changes, and the lock shown in read-only mode. Each bar renders its own buttons.
 */
import type { ReactNode } from 'react';

import { EditorIcon } from './icons';

interface GroupedTool {
  id: string;
  group: string;
}

export interface ToolbarLineProps<T extends GroupedTool> {
  tools: readonly T[];
  renderTool(tool: T): ReactNode;
}

export function ToolbarLine<T extends GroupedTool>({ tools, renderTool }: ToolbarLineProps<T>) {
  return (
    <div className="nl-rich-tools-line">
      {tools.map((tool, index) => (
        <span key={tool.id} className="nl-rich-tool-slot">
          {index > 0 && tools[index - 1]!.group !== tool.group && (
            <span className="nl-rich-tool-separator" aria-hidden="true" />
          )}
          {renderTool(tool)}
        </span>
      ))}
    </div>
  );
}

export function ReadOnlyLock() {
  return (
    <span className="nl-rich-tools-lock" role="status" aria-label="Read-only" title="Read-only">
      <EditorIcon name="lock" size={14} />
    </span>
  );
}
