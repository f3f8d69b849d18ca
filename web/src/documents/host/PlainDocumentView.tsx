/**
 * A page without a journal record: the Markdown editor under a row holding the "Enable rich
 * editing" button. While shown, the same action is reachable as a window function for the page
 * file menu.
 */
import { useEffect } from 'react';

import { MarkdownEditor } from '../../editor/MarkdownEditor';
import { useStore } from '../../state/store';
import { SynapseIcon } from '../../ui/icons';
import { TEXT_ENABLE_RICH_EDITING } from './hostTexts';

interface EnableGlobals {
  __noteloomEnableRichEditing?: () => Promise<void>;
}

export interface PlainDocumentViewProps {
  body: string;
  filePath: string;
  onChange(body: string): void;
  onTyping(): void;
  toolbarContainer: HTMLElement | null;
  error: string;
  onEnable(): Promise<void>;
}

export function PlainDocumentView({
  body,
  filePath,
  onChange,
  onTyping,
  toolbarContainer,
  error,
  onEnable,
}: PlainDocumentViewProps) {
  const readOnly = useStore((s) => s.readOnlyMode);

  useEffect(() => {
    const globals = window as EnableGlobals;
    const action = () => onEnable();
    globals.__noteloomEnableRichEditing = action;
    return () => {
      if (globals.__noteloomEnableRichEditing === action) delete globals.__noteloomEnableRichEditing;
    };
  }, [onEnable]);

  return (
    <>
      <div className="nl-rich-editing-action">
        {error !== '' && (
          <p className="nl-rich-error" role="alert">
            {error}
          </p>
        )}
        <button
          type="button"
          className="nl-rich-editing-button"
          aria-label={TEXT_ENABLE_RICH_EDITING}
          title={TEXT_ENABLE_RICH_EDITING}
          disabled={readOnly}
          onClick={() => void onEnable()}
        >
          <SynapseIcon name="Sparkles" size={22} />
        </button>
      </div>
      <MarkdownEditor
        body={body}
        filePath={filePath}
        onChange={onChange}
        onTyping={onTyping}
        toolbarContainer={toolbarContainer}
      />
    </>
  );
}
