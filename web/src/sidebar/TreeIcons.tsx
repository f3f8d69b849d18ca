/** Row glyphs of the file tree: the folder drawing with its name mark, and the page glyph. */
import type { ReactNode } from 'react';

const DEFAULT_FOLDER = '#91B7E5';
const VIOLET = '#473378';

type Mark = 'inbox' | 'bulb' | 'sparkles' | 'flask' | 'archive' | 'book' | 'layers';

const FOLDER_STYLE: Record<string, { color: string; mark: Mark }> = {
  capture: { color: '#85B8FF', mark: 'inbox' },
  inbox: { color: '#85B8FF', mark: 'inbox' },
  ideas: { color: '#F0C77C', mark: 'bulb' },
  patterns: { color: '#BAA2F5', mark: 'sparkles' },
  research: { color: '#76D5DD', mark: 'flask' },
  archive: { color: '#A2ADBE', mark: 'archive' },
  notes: { color: '#87D6B6', mark: 'book' },
  reference: { color: '#87D6B6', mark: 'book' },
  drafts: { color: '#DBA2C6', mark: 'layers' },
  outputs: { color: '#BAA2F5', mark: 'layers' },
};

const MARKS: Record<Mark, ReactNode> = {
  inbox: <path d="M2 13h5l1 3h8l1-3h5M5 5h14l3 8v6H2v-6z" />,
  bulb: <path d="M9 18h6M10 22h4M12 2a7 7 0 0 0-4 12.7V17h8v-2.3A7 7 0 0 0 12 2z" />,
  sparkles: <path d="M12 3l2 6 6 2-6 2-2 6-2-6-6-2 6-2z" />,
  flask: <path d="M9 2h6M10 2v7L4 20h16L14 9V2" />,
  archive: <path d="M3 4h18v4H3zM5 8v12h14V8M10 12h4" />,
  book: <path d="M2 4h7a3 3 0 0 1 3 3v14a2 2 0 0 0-2-2H2zM22 4h-7a3 3 0 0 0-3 3v14a2 2 0 0 1 2-2h8z" />,
  layers: <path d="M12 2 2 7l10 5 10-5zM2 17l10 5 10-5M2 12l10 5 10-5" />,
};

export function FolderIcon({ name, open }: { name: string; open: boolean }) {
  const style = FOLDER_STYLE[name.toLowerCase()];
  const color = style?.color ?? DEFAULT_FOLDER;
  const id = `vf-${name.toLowerCase().replace(/[^a-z0-9]/g, '')}`;
  return (
    <span className={`vault-item-icon is-folder${open ? ' is-open' : ''}`} aria-hidden="true">
      <svg width="25" height="25" viewBox="0 0 25 25">
        <defs>
          <linearGradient id={id} x1="0" y1="0" x2="0" y2="1">
            <stop offset="0" stopColor={color} />
            <stop offset="1" stopColor={VIOLET} />
          </linearGradient>
        </defs>
        <path d="M2 6a2 2 0 0 1 2-2h5l2 2h10a2 2 0 0 1 2 2v11a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2z" fill={VIOLET} />
        <path
          className="vault-folder-front"
          d="M2 10a2 2 0 0 1 2-2h17a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2z"
          fill={`url(#${id})`}
        />
      </svg>
      {style && (
        <svg
          className="vault-folder-mark"
          width="10"
          height="10"
          viewBox="0 0 24 24"
          fill="none"
          stroke="currentColor"
          strokeWidth="2.4"
          strokeLinecap="round"
          strokeLinejoin="round"
        >
          {MARKS[style.mark]}
        </svg>
      )}
    </span>
  );
}

export function PageIcon() {
  return (
    <span className="vault-item-icon is-page" aria-hidden="true">
      <svg
        width="22"
        height="22"
        viewBox="0 0 24 24"
        fill="none"
        stroke="currentColor"
        strokeWidth="1.6"
        strokeLinecap="round"
        strokeLinejoin="round"
      >
        <path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z" />
        <path d="M14 3v5h5M9 13h6M9 17h4" />
      </svg>
    </span>
  );
}
