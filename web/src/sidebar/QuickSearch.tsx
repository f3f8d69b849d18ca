/**
 * The files view's quick search: the box sets the store's query at once and asks the back end 200 ms
 * after the last keystroke; while a query is set the tree area lists the results instead of the tree.
 */
import { useEffect, useRef, useState } from 'react';

import { vault } from '../ipc/vault';
import { useStore } from '../state/store';
import { SynapseIcon } from '../ui/icons';
import { shortcutText } from '../ui/keyWords';
import { handleOpenPage } from './fileOps';
import { SnippetText } from './SnippetText';

export const QUICK_SEARCH_DELAY_MS = 200;

export function QuickSearchBox() {
  const query = useStore((s) => s.searchQuery);
  const [text, setText] = useState(query);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  // A query cleared elsewhere empties the field.
  useEffect(() => {
    if (query === '') setText('');
  }, [query]);

  const change = (next: string) => {
    setText(next);
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    const store = useStore.getState();
    if (next.trim() === '') {
      store.clearSearch();
      return;
    }
    store.setSearchQuery(next);
    timer.current = setTimeout(() => {
      timer.current = null;
      const vaultPath = useStore.getState().vaultPath;
      if (!vaultPath) return;
      vault.searchVault(vaultPath, next).then(
        (results) => {
          if (useStore.getState().vaultPath === vaultPath) useStore.getState().setSearchResults(results);
        },
        (error: unknown) => console.error('search_vault failed:', error),
      );
    }, QUICK_SEARCH_DELAY_MS);
  };

  return (
    <div className="nl-sb-search">
      <SynapseIcon name="Search" size={13} />
      <input
        className="nl-sb-search-input"
        placeholder="Search your vault..."
        aria-label="Search your vault"
        value={text}
        onChange={(e) => change(e.target.value)}
      />
      <kbd className="nl-sb-search-kbd">{shortcutText('⌘K')}</kbd>
      {text !== '' && (
        <button
          type="button"
          className="nl-sb-search-clear"
          aria-label="Clear search"
          onClick={() => change('')}
        >
          <SynapseIcon name="X" size={12} />
        </button>
      )}
    </div>
  );
}

export function QuickSearchResults() {
  const results = useStore((s) => s.searchResults);
  const query = useStore((s) => s.searchQuery);
  const active = useStore((s) => s.activeFilePath);
  if (results.length === 0) return <div className="nl-sb-no-results">No results</div>;
  return (
    <div className="nl-sb-results" data-testid="quick-search-results">
      {results.map((r) => (
        <button
          key={r.path}
          type="button"
          className={`nl-sb-result${r.path === active ? ' is-active' : ''}`}
          onClick={() => void handleOpenPage(r.path)}
        >
          <span className="nl-sb-result-title">{r.title}</span>
          {r.snippet !== '' && (
            <span className="nl-sb-result-snippet" title={r.snippet}>
              <SnippetText snippet={r.snippet} query={query} />
            </span>
          )}
        </button>
      ))}
    </div>
  );
}
