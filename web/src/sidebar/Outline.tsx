/** The outline section at the foot of the files view: headings of the active page; opens upwards. */
import { useMemo, useState } from 'react';

import { SCROLL_TO_LINE_EVENT } from '../editor/MarkdownEditor';
import { useStore } from '../state/store';
import { outlineOf } from './treeModel';

export function scrollToLine(line: number): void {
  window.dispatchEvent(new CustomEvent(SCROLL_TO_LINE_EVENT, { detail: { line } }));
}

/** The active open page's headings and whether a page is active. */
export function useActiveOutline() {
  const body = useStore((s) => s.openFiles.find((f) => f.path === s.activeFilePath)?.body);
  const hasPage = useStore(
    (s) => s.activeFilePath !== null && s.openFiles.some((f) => f.path === s.activeFilePath),
  );
  const headings = useMemo(() => outlineOf(body ?? ''), [body]);
  return { headings, hasPage };
}

export function OutlineSection() {
  const [open, setOpen] = useState(false);
  const { headings, hasPage } = useActiveOutline();
  return (
    <div className={`outline-section${open ? ' expanded' : ''}`}>
      {open && (
        <div className="outline-body">
          {headings.length === 0 ? (
            <div className="outline-empty">
              {hasPage ? 'No headings in this page.' : 'Open a page to see its outline.'}
            </div>
          ) : (
            headings.map((h) => (
              <button
                key={`${h.line}`}
                type="button"
                className={`outline-item outline-h${h.level}`}
                title={h.text}
                onClick={() => scrollToLine(h.line)}
              >
                {h.text}
              </button>
            ))
          )}
        </div>
      )}
      <button type="button" className="outline-header" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span className="outline-chevron" aria-hidden="true">
          {open ? '▾' : '▴'}
        </span>
        Outline <span className="outline-count">({headings.length})</span>
      </button>
    </div>
  );
}
