/**
 * The one place an open page is edited: the document host asks the journal whether the page has
 * a record and shows it in the Markdown editor (with the action that enables rich editing) or in
 * the rich editor, and says so when a protected page cannot be opened.
 */
import type { PagePath, VaultPath } from '../../ipc/paths';
import { TEXT_OPENING_DOCUMENT, TEXT_PROTECTED_PAGE_ON_DISK } from './hostTexts';
import { PlainDocumentView } from './PlainDocumentView';
import { RichDocumentView } from './RichDocumentView';
import { useDocumentHost } from './useDocumentHost';

export interface DocumentHostProps {
  vaultPath: VaultPath;
  path: PagePath;
  /** The page body for the Markdown editor. */
  body: string;
  onChange(body: string): void;
  onTyping(): void;
  /** The title bar's element that holds the editor toolbar. */
  toolbarContainer: HTMLElement | null;
}

export function DocumentHost({
  vaultPath,
  path,
  body,
  onChange,
  onTyping,
  toolbarContainer,
}: DocumentHostProps) {
  const host = useDocumentHost(vaultPath, path);

  if (host.mode === 'plain') {
    return (
      <PlainDocumentView
        body={body}
        filePath={path}
        onChange={onChange}
        onTyping={onTyping}
        toolbarContainer={toolbarContainer}
        error={host.error}
        onEnable={host.enable}
      />
    );
  }
  if (host.mode === 'rich' && host.scope && host.record) {
    return (
      <RichDocumentView
        scope={host.scope}
        record={host.record}
        busy={host.busy}
        error={host.error}
        toolbarContainer={toolbarContainer}
        onRecord={host.takeRecord}
        onError={host.setError}
      />
    );
  }
  if (host.mode === 'error') {
    return (
      <div className="native-document-editor">
        <p className="nl-rich-error" role="alert">
          {host.error}
        </p>
        <p>{TEXT_PROTECTED_PAGE_ON_DISK}</p>
      </div>
    );
  }
  return (
    <div className="native-document-editor" aria-busy="true">
      <p role="status">{TEXT_OPENING_DOCUMENT}</p>
    </div>
  );
}
