/**
 * The search panel of the navigation rail: recent pages while the field is empty; otherwise the
 * back end's search 150 ms after the last change, falling back to title matches of the page list.
 */
import { useEffect, useRef, useState } from 'react';

import type { PagePath } from '../ipc/paths';
import { vault } from '../ipc/vault';
import { useStore } from '../state/store';
import type { PageEntry, SearchResult } from '../state/types';
import { SynapseIcon } from '../ui/icons';
import { openPageFromDisk } from '../workspace/pageTasks';
import { SnippetText } from './SnippetText';
import { PageIcon } from './TreeIcons';
import { baseName, parentOf, stripMd } from './treeModel';

export const PANEL_SEARCH_DELAY_MS = 150;
export const RECENT_LIMIT = 10;
export const FALLBACK_LIMIT = 50;

/** The newest distinct paths of the history, newest first, at most ten. */
export function recentPages(history: PagePath[]): PagePath[] {
  const out: PagePath[] = [];
  for (let i = history.length - 1; i >= 0 && out.length < RECENT_LIMIT; i--) {
    const path = history[i]!;
    if (!out.includes(path)) out.push(path);
  }
  return out;
}

/** Page-list entries whose title contains `text` in any case, at most fifty, without snippets. */
export function titleMatches(pages: PageEntry[], text: string): SearchResult[] {
  const needle = text.toLowerCase();
  return pages
    .filter((p) => p.title.toLowerCase().includes(needle))
    .slice(0, FALLBACK_LIMIT)
    .map((p) => ({ path: p.path, title: p.title, snippet: '', score: 0 }));
}

function open(path: PagePath) {
  const vaultPath = useStore.getState().vaultPath;
  if (!vaultPath) return;
  openPageFromDisk(vaultPath, path).catch((error: unknown) => console.error('Failed to open', path, error));
}

function FolderLine({ path, className }: { path: string; className: string }) {
  const folder = parentOf(path);
  return folder === '' ? null : <div className={className}>{folder}/</div>;
}

export function SearchPanel() {
  const vaultPath = useStore((s) => s.vaultPath);
  const pages = useStore((s) => s.allPageTitles);
  const history = useStore((s) => s.pageHistory);
  const activePanel = useStore((s) => s.activePanel);
  const [text, setText] = useState('');
  const [results, setResults] = useState<SearchResult[]>([]);
  // The text the listed results were found for, which their snippets mark.
  const [searched, setSearched] = useState('');
  const [loading, setLoading] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (activePanel !== 'search') return;
    const timer = setTimeout(() => inputRef.current?.focus(), 30);
    return () => clearTimeout(timer);
  }, [activePanel]);

  useEffect(() => {
    if (text.trim() === '' || !vaultPath) {
      setResults([]);
      setLoading(false);
      return;
    }
    setLoading(true);
    const timer = setTimeout(() => {
      vault.searchVault(vaultPath, text).then(
        (list) => {
          setResults(list);
          setSearched(text);
          setLoading(false);
        },
        () => {
          setResults(titleMatches(pages, text));
          setLoading(false);
        },
      );
    }, PANEL_SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [text, vaultPath, pages]);

  const recent = recentPages(history);
  let body;
  if (text === '') {
    body =
      recent.length > 0 ? (
        <>
          <div className="search-panel-results-meta">RECENT</div>
          {recent.map((path) => (
            <div
              key={path}
              className="search-panel-result"
              role="button"
              tabIndex={0}
              onClick={() => open(path)}
            >
              <div className="search-panel-result-title">
                <PageIcon />
                {stripMd(baseName(path))}
              </div>
              <FolderLine path={path} className="search-panel-result-path" />
            </div>
          ))}
        </>
      ) : (
        <div className="search-panel-empty">Type to search page titles and contents.</div>
      );
  } else {
    body = (
      <>
        {loading ? (
          <div className="search-panel-empty">Searching…</div>
        ) : results.length === 0 ? (
          <div className="search-panel-empty">No results.</div>
        ) : (
          <div className="search-panel-results-meta">
            {results.length} result{results.length > 1 ? 's' : ''}
          </div>
        )}
        {results.map((r) => (
          <div
            key={r.path}
            className="search-panel-result"
            role="button"
            tabIndex={0}
            onClick={() => open(r.path)}
          >
            <div className="search-panel-result-title">{r.title}</div>
            <FolderLine path={r.path} className="search-panel-result-path" />
            {r.snippet !== '' && (
              <div className="search-panel-result-snippet" title={r.snippet}>
                <SnippetText snippet={r.snippet} query={searched} />
              </div>
            )}
          </div>
        ))}
      </>
    );
  }

  return (
    <div className="search-panel" data-testid="search-panel">
      <div className="search-panel-header">
        <div className="search-panel-input-wrap">
          <span className="search-panel-icon">
            <SynapseIcon name="Search" size={13} />
          </span>
          <input
            ref={inputRef}
            className="search-panel-input"
            placeholder="Search vault..."
            value={text}
            onChange={(e) => setText(e.target.value)}
          />
          {text !== '' && (
            <button
              type="button"
              className="search-panel-clear"
              title="Clear"
              aria-label="Clear"
              onClick={() => setText('')}
            >
              <SynapseIcon name="X" size={12} />
            </button>
          )}
        </div>
      </div>
      <div className="search-panel-body">{body}</div>
    </div>
  );
}
