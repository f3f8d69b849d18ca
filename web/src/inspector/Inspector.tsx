/**
 * The inspector column beside the page or the graph: backlink suggestions ("Linker"), the active
 * page's outline and its path. Backlinks are fetched again whenever the page or the vault changes;
 * a reply that arrives after a newer change is dropped.
 */
import { useEffect, useMemo, useState } from 'react';

import { vault } from '../ipc/vault';
import { useStore } from '../state/store';
import type { BacklinkResult } from '../state/types';
import { openPageFromDisk } from '../workspace/pageTasks';
import { scrollToLine, useActiveOutline } from '../sidebar/Outline';
import type { PagePath, VaultPath } from '../ipc/paths';

export const SUGGESTION_LIMIT = 3;

/** The shown suggestions: the first three backlinks not ignored, in the back end's order. */
export function suggestionsOf(backlinks: BacklinkResult[], ignored: Set<string>): BacklinkResult[] {
  return backlinks.filter((b) => !ignored.has(b.path)).slice(0, SUGGESTION_LIMIT);
}

function useBacklinks(vaultPath: VaultPath | null, pagePath: PagePath | null) {
  const [state, setState] = useState<{ key: string; backlinks: BacklinkResult[]; ignored: Set<string> }>({
    key: '',
    backlinks: [],
    ignored: new Set(),
  });
  const key = JSON.stringify([vaultPath, pagePath]);
  useEffect(() => {
    setState({ key, backlinks: [], ignored: new Set() });
    if (!vaultPath || !pagePath) return;
    let current = true;
    vault.getBacklinks(vaultPath, pagePath).then(
      (list) => current && setState((s) => (s.key === key ? { ...s, backlinks: list } : s)),
      () => current && setState((s) => (s.key === key ? { ...s, backlinks: [] } : s)),
    );
    return () => {
      current = false;
    };
  }, [key, vaultPath, pagePath]);
  const ignore = (path: string) => setState((s) => ({ ...s, ignored: new Set([...s.ignored, path]) }));
  return { backlinks: state.key === key ? state.backlinks : [], ignored: state.ignored, ignore };
}

export function Inspector() {
  const vaultPath = useStore((s) => s.vaultPath);
  const pagePath = useStore((s) =>
    s.openFiles.some((f) => f.path === s.activeFilePath) ? s.activeFilePath : null,
  );
  const { backlinks, ignored, ignore } = useBacklinks(vaultPath, pagePath);
  const suggestions = useMemo(() => suggestionsOf(backlinks, ignored), [backlinks, ignored]);
  const { headings, hasPage } = useActiveOutline();

  const openLinking = (path: PagePath) => {
    if (!vaultPath) return;
    openPageFromDisk(vaultPath, path).catch((error: unknown) => console.error('Failed to open', path, error));
  };

  return (
    <aside className="nl-inspect" data-testid="inspector" aria-label="Inspector">
      <div className="nl-inspect-header">
        <div>
          <div className="nl-inspect-kicker">Inspector</div>
          <div className="nl-inspect-subtitle">Linker · outline · page</div>
        </div>
        <button
          type="button"
          className="nl-inspect-collapse"
          title="Collapse inspector"
          aria-label="Collapse inspector"
          onClick={() => useStore.getState().setInspectorOpen(false)}
        >
          ›
        </button>
      </div>

      <section className="nl-insp-section">
        <div className="nl-insp-head">
          <span className="nl-insp-dot linker" />
          <span className="nl-insp-title">Linker</span>
          <span className="nl-insp-meta">
            {suggestions.length} suggestion{suggestions.length === 1 ? '' : 's'}
          </span>
        </div>
        {suggestions.length === 0 ? (
          <div className="nl-insp-empty">No backlink suggestions yet.</div>
        ) : (
          suggestions.map((s, i) => (
            <div key={s.path} className="nl-insp-sugg">
              <div className="nl-insp-sugg-line">
                Open <span className="nl-wikilink">[[{s.title}]]</span>?
              </div>
              <div className="nl-insp-sugg-reason">{s.context}</div>
              {i === 0 && (
                <div className="nl-insp-sugg-actions">
                  <button
                    type="button"
                    className="nl-btn nl-btn-glass nl-btn-sm"
                    onClick={() => openLinking(s.path)}
                  >
                    Open
                  </button>
                  <button
                    type="button"
                    className="nl-btn nl-btn-ghost nl-btn-sm"
                    onClick={() => ignore(s.path)}
                  >
                    Ignore
                  </button>
                </div>
              )}
            </div>
          ))
        )}
      </section>

      <section className="nl-insp-section">
        <div className="nl-insp-title">Outline</div>
        {headings.length === 0 ? (
          <div className="nl-insp-empty">
            {hasPage ? 'No headings in this page.' : 'Open a page to see its outline.'}
          </div>
        ) : (
          <div className="nl-insp-out">
            {headings.map((h, i) => (
              <button
                key={h.line}
                type="button"
                className={`nl-insp-out-item${i === 0 ? ' is-active' : ''}`}
                style={{ paddingLeft: 10 + 12 * (h.level - 1) }}
                onClick={() => scrollToLine(h.line)}
              >
                {h.text}
              </button>
            ))}
          </div>
        )}
      </section>

      {pagePath && (
        <section className="nl-insp-section nl-insp-page-meta">
          <div className="nl-insp-title">Page</div>
          <div className="nl-insp-page-row">
            <svg
              width="14"
              height="14"
              viewBox="0 0 24 24"
              fill="none"
              stroke="currentColor"
              strokeWidth="1.6"
              aria-hidden="true"
            >
              <path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z" />
              <path d="M14 3v5h5" />
            </svg>
            {pagePath}
          </div>
        </section>
      )}
    </aside>
  );
}
