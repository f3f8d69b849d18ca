/**
 * The table size chooser: mounted once in the application frame, it publishes the window hook
 * `__noteloomOpenTablePicker(onPick)`; the table commands call it and receive the picked rows
 * (header included) and columns. Unmounting removes the hook if it is still this picker's.
 */
import { useLayoutEffect, useState } from 'react';
import { createPortal } from 'react-dom';

export const PICKER_SIZE = 10;

export type TablePickCallback = (rows: number, columns: number) => void;

type PickerGlobals = Window & { __noteloomOpenTablePicker?: (onPick: TablePickCallback) => void };

const backdropStyle = {
  position: 'fixed',
  inset: 0,
  zIndex: 1100,
  display: 'grid',
  placeItems: 'center',
  background: 'rgba(8, 11, 18, 0.45)',
} as const;

const panelStyle = {
  background: 'var(--bg-surface, #242833)',
  color: 'var(--nl-theme-text, #e7e9f0)',
  border: '1px solid var(--border, #434856)',
  borderRadius: 14,
  padding: 16,
  boxShadow: '0 18px 48px #0007',
  fontFamily: 'var(--font-sans)',
  fontSize: 13,
} as const;

export function TablePicker() {
  const [onPick, setOnPick] = useState<TablePickCallback | null>(null);
  const [hover, setHover] = useState<{ rows: number; columns: number } | null>(null);

  // A layout effect, so the hook exists before the editor computes its first toolbar state.
  useLayoutEffect(() => {
    const globals = window as PickerGlobals;
    const open = (callback: TablePickCallback) => {
      setHover(null);
      setOnPick(() => callback);
    };
    globals.__noteloomOpenTablePicker = open;
    return () => {
      if (globals.__noteloomOpenTablePicker === open) delete globals.__noteloomOpenTablePicker;
    };
  }, []);

  useLayoutEffect(() => {
    if (!onPick) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        setOnPick(null);
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [onPick]);

  if (!onPick) return null;
  const choose = (rows: number, columns: number) => {
    setOnPick(null);
    onPick(Math.max(1, rows), Math.max(1, columns));
  };
  const cells = [];
  for (let r = 1; r <= PICKER_SIZE; r++) {
    for (let c = 1; c <= PICKER_SIZE; c++) {
      const lit = !!hover && r <= hover.rows && c <= hover.columns;
      cells.push(
        <button
          key={`${r}x${c}`}
          type="button"
          className="nl-table-picker-cell"
          aria-label={`${r} × ${c}`}
          data-rows={r}
          data-columns={c}
          onMouseEnter={() => setHover({ rows: r, columns: c })}
          onClick={() => choose(r, c)}
          style={{
            width: 22,
            height: 22,
            padding: 0,
            borderRadius: 4,
            cursor: 'pointer',
            border: `1px solid ${lit ? '#a78bfa' : 'var(--border, #434856)'}`,
            background: lit ? '#8b5cf64d' : 'transparent',
          }}
        />,
      );
    }
  }
  return createPortal(
    <div className="nl-table-picker-backdrop" style={backdropStyle} onMouseDown={(event) => event.target === event.currentTarget && setOnPick(null)}>
      <div className="nl-table-picker" role="dialog" aria-label="Insert table" style={panelStyle}>
        <div style={{ fontWeight: 700, marginBottom: 6 }}>Insert table</div>
        <div className="nl-table-picker-size" style={{ color: 'var(--text-secondary, #aeb7ca)', marginBottom: 10 }}>
          {hover ? `${hover.rows} × ${hover.columns}` : 'Hover to select size'}
        </div>
        <div
          className="nl-table-picker-grid"
          style={{ display: 'grid', gridTemplateColumns: `repeat(${PICKER_SIZE}, 22px)`, gap: 3 }}
          onMouseLeave={() => setHover(null)}
        >
          {cells}
        </div>
        <div style={{ color: 'var(--text-muted, #6f7890)', fontSize: 11, marginTop: 10 }}>Esc to cancel</div>
      </div>
    </div>,
    document.body,
  );
}
