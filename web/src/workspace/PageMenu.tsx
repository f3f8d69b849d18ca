/**
 * The in-window page menu ("Page"): a pill that opens a popover listing the provider's commands
 * by category or by search, running one command at a time.
 */
import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';

import {
  COMMAND_CATEGORIES,
  searchCommands,
  type CommandCategory,
  type DocumentCommand,
} from '../commands/registry';
import { EditorIcon } from '../editor/icons';
import { errorText } from '../ipc/errorText';
import { shortcutText } from '../ui/keyWords';

export interface PageMenuProps {
  commands: DocumentCommand[];
  scopeKey: string;
  documentTitle: string;
  documentPath: string;
}

export function PageMenu({ commands, scopeKey, documentTitle, documentPath }: PageMenuProps) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  const [category, setCategory] = useState<CommandCategory>('File');
  const [running, setRunning] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const pillRef = useRef<HTMLButtonElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const pointerInside = useRef(false);

  useEffect(() => {
    setOpen(false);
    setQuery('');
    setError(null);
  }, [scopeKey]);

  const categories = COMMAND_CATEGORIES.filter((c) => commands.some((command) => command.category === c));
  const shownCategory = categories.includes(category) ? category : (categories[0] ?? 'File');
  const searching = query.trim() !== '';
  const list = searchCommands(commands, query, shownCategory);

  useEffect(() => {
    if (!open) return;
    searchRef.current?.focus();
    const outside = (event: PointerEvent) => {
      if (running === null && rootRef.current && !rootRef.current.contains(event.target as Node))
        setOpen(false);
    };
    document.addEventListener('pointerdown', outside, true);
    return () => document.removeEventListener('pointerdown', outside, true);
  }, [open, running]);

  const runCommand = async (command: DocumentCommand) => {
    if (running !== null || command.disabled) return;
    setRunning(command.id);
    setError(null);
    try {
      await command.run();
      setOpen(false);
      setQuery('');
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setRunning(null);
    }
  };

  const onKey = (event: ReactKeyboardEvent) => {
    if (event.key === 'Escape' && running === null) {
      event.preventDefault();
      setOpen(false);
      pillRef.current?.focus();
      return;
    }
    const buttons = [
      ...(rootRef.current?.querySelectorAll<HTMLButtonElement>('.nl-document-command:not(:disabled)') ?? []),
    ];
    if (buttons.length === 0) return;
    const index = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const inSearch = document.activeElement === searchRef.current;
    let next: number | null = null;
    if (event.key === 'ArrowDown') next = index < 0 ? 0 : (index + 1) % buttons.length;
    else if (event.key === 'ArrowUp')
      next = index < 0 ? buttons.length - 1 : (index - 1 + buttons.length) % buttons.length;
    else if (event.key === 'Home' && !inSearch) next = 0;
    else if (event.key === 'End' && !inSearch) next = buttons.length - 1;
    if (next === null) return;
    event.preventDefault();
    buttons[next]!.focus();
  };

  return (
    <div
      className="nl-document-menu"
      ref={rootRef}
      onPointerDown={() => (pointerInside.current = true)}
      onPointerUp={() => (pointerInside.current = false)}
      onBlur={(e) => {
        if (
          running === null &&
          !pointerInside.current &&
          !e.currentTarget.contains(e.relatedTarget as Node | null)
        )
          setOpen(false);
      }}
    >
      <button
        ref={pillRef}
        type="button"
        className="nl-document-pill"
        aria-label="Page actions"
        aria-haspopup="dialog"
        aria-expanded={open}
        onClick={() => setOpen((v) => !v)}
      >
        <EditorIcon name="file" size={15} />
        <span>Page</span>
        <EditorIcon name="chevron" size={13} className={open ? 'is-open' : undefined} />
      </button>
      {open && (
        <div className="nl-document-popover" role="dialog" aria-label="Page actions" onKeyDown={onKey}>
          <div className="nl-document-identity">
            <strong>{documentTitle}</strong>
            <small>{documentPath}</small>
          </div>
          <label className="nl-document-search">
            <EditorIcon name="find" size={14} />
            <input
              ref={searchRef}
              placeholder="Find an action…"
              aria-label="Find page action"
              value={query}
              onChange={(e) => setQuery(e.target.value)}
            />
            <kbd>esc</kbd>
          </label>
          <div className="nl-document-menu-body">
            {!searching && (
              <nav aria-label="Page action categories">
                {categories.map((c) => (
                  <button
                    key={c}
                    type="button"
                    aria-current={c === shownCategory ? 'page' : undefined}
                    onClick={() => setCategory(c)}
                  >
                    {c}
                  </button>
                ))}
              </nav>
            )}
            <div className="nl-document-command-list">
              <div className="nl-document-section-label">{searching ? 'Search results' : shownCategory}</div>
              {list.length === 0 && <p className="nl-document-no-results">No matching actions.</p>}
              {list.map((command) => (
                <button
                  key={command.id}
                  type="button"
                  className="nl-document-command"
                  data-document-command={command.id}
                  disabled={running !== null || !!command.disabled}
                  title={command.disabled ?? command.description}
                  onMouseDown={(e) => e.preventDefault()}
                  onClick={() => void runCommand(command)}
                >
                  <span className="nl-document-command-check">
                    {running === command.id ? (
                      <EditorIcon name="spinner" size={14} className="nl-document-spin" />
                    ) : command.checked ? (
                      <EditorIcon name="check" size={14} />
                    ) : null}
                  </span>
                  <span className="nl-document-command-copy">
                    <span>{command.label}</span>
                    {command.description && <small>{command.description}</small>}
                  </span>
                  {command.shortcut && <kbd>{shortcutText(command.shortcut)}</kbd>}
                </button>
              ))}
            </div>
          </div>
          {error && (
            <p className="nl-document-command-error" role="alert">
              {error}
            </p>
          )}
          <footer>
            <span>All your document tools, together.</span>
            {searching && (
              <button type="button" onClick={() => setQuery('')}>
                Categories
              </button>
            )}
          </footer>
        </div>
      )}
    </div>
  );
}
