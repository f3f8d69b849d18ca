/**
 * The table size chooser: mounted once in the application frame, it publishes the window hook
 * `__noteloomOpenTablePicker(onPick)`; the table commands call it and receive the picked rows
 * (header included) and columns. Unmounting removes the hook if it is still this picker's.
 *
 * The pointer picks by hovering and clicking; the keyboard by the arrow keys and Enter. While open
 * the picker holds the focus and takes every key, so the editor beneath reacts to none; closing
 * gives the focus back to where it was (a chosen table then moves it into its first cell).
 */
import { useLayoutEffect, useRef, useState } from 'react';

import { Modal } from '../../ui/Modal';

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

type Size = { rows: number; columns: number };

const clamp = (value: number) => Math.min(PICKER_SIZE, Math.max(1, value));

/** The size an arrow key moves to from `size`; the first arrow lights the top-left cell. */
export function sizeAfterKey(size: Size | null, key: string): Size | null {
  const step: Record<string, [number, number]> = {
    ArrowUp: [-1, 0],
    ArrowDown: [1, 0],
    ArrowLeft: [0, -1],
    ArrowRight: [0, 1],
  };
  const move = step[key];
  if (!move) return null;
  if (!size) return { rows: 1, columns: 1 };
  return { rows: clamp(size.rows + move[0]), columns: clamp(size.columns + move[1]) };
}

export function TablePicker() {
  const [onPick, setOnPick] = useState<TablePickCallback | null>(null);
  const [hover, setHover] = useState<Size | null>(null);
  const gridRef = useRef<HTMLDivElement>(null);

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

  const cancel = () => setOnPick(null);
  const choose = (rows: number, columns: number) => {
    setOnPick(null);
    onPick?.(Math.max(1, rows), Math.max(1, columns));
  };

  useLayoutEffect(() => {
    if (!onPick) return;
    const onKey = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopPropagation();
      if (event.key === 'Escape') cancel();
      else if (event.key === 'Enter' || event.key === ' ') {
        if (hover) choose(hover.rows, hover.columns);
      } else {
        const next = sizeAfterKey(hover, event.key);
        if (next) setHover(next);
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  });

  if (!onPick) return null;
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
          tabIndex={-1}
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
  return (
    <Modal
      portal
      backdropClassName="nl-table-picker-backdrop"
      backdropStyle={backdropStyle}
      className="nl-table-picker"
      label="Insert table"
      style={panelStyle}
      initialFocus={gridRef}
      onClose={cancel}
    >
      <div style={{ fontWeight: 700, marginBottom: 6 }}>Insert table</div>
      <div
        className="nl-table-picker-size"
        style={{ color: 'var(--text-secondary, #aeb7ca)', marginBottom: 10 }}
      >
        {hover ? `${hover.rows} × ${hover.columns}` : 'Hover to select size'}
      </div>
      <div
        ref={gridRef}
        className="nl-table-picker-grid"
        tabIndex={0}
        role="group"
        aria-label="Table size: arrow keys choose rows and columns, Enter inserts"
        style={{ display: 'grid', gridTemplateColumns: `repeat(${PICKER_SIZE}, 22px)`, gap: 3 }}
        onMouseLeave={() => setHover(null)}
      >
        {cells}
      </div>
      <div style={{ color: 'var(--text-muted, #6f7890)', fontSize: 11, marginTop: 10 }}>Esc to cancel</div>
    </Modal>
  );
}
