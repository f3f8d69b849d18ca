/**
 * Dragging tree rows with plain window mouse events: press tracking, the drag itself, the target
 * under the pointer (marked in the page by `data-drop-target` / `data-drop-root`), the drop and the
 * just-dropped flag that lets rows swallow the click the browser sends after the release.
 *
 * Threading: web view main thread. One drag at a time; each phase's window listeners exist only
 * during that phase.
 */
import { create } from 'zustand';

import { useStore } from '../state/store';
import { performMove } from './moves';

export interface DragState {
  dragging: boolean;
  paths: string[];
  mouseX: number;
  mouseY: number;
  /** The folder under the pointer; "" is the vault root; null is no target. */
  targetPath: string | null;
  invalid: boolean;
}

const IDLE: DragState = {
  dragging: false,
  paths: [],
  mouseX: 0,
  mouseY: 0,
  targetPath: null,
  invalid: false,
};

export const useDrag = create<DragState>()(() => ({ ...IDLE }));

let justDropped = false;

/** True from a drop until the current event has been processed. */
export function wasJustDropped(): boolean {
  return justDropped;
}

const DRAG_THRESHOLD_SQ = 16;

/** The target at a window point and whether it may receive `paths`. */
export function targetAt(
  x: number,
  y: number,
  paths: string[],
): { targetPath: string | null; invalid: boolean } {
  let element: Element | null = document.elementFromPoint(x, y);
  while (element) {
    const target = element.getAttribute('data-drop-target');
    if (target !== null) {
      const invalid = paths.some((p) => target === p || target.startsWith(`${p}/`));
      return { targetPath: target, invalid };
    }
    if (element.hasAttribute('data-drop-root')) return { targetPath: '', invalid: false };
    element = element.parentElement;
  }
  return { targetPath: null, invalid: false };
}

/** The paths a press on `path` drags; makes it the only selection unless it is part of a multi-selection. */
export function pathsForPress(path: string): string[] {
  const store = useStore.getState();
  if (store.selectedPaths.has(path) && store.selectedPaths.size > 1) return [...store.selectedPaths];
  store.selectFile(path, 'single');
  return [path];
}

let endPhase: (() => void) | null = null;

function listen(handlers: {
  move(e: MouseEvent): void;
  up(e: MouseEvent): void;
  key(e: KeyboardEvent): void;
}): () => void {
  window.addEventListener('mousemove', handlers.move);
  window.addEventListener('mouseup', handlers.up);
  window.addEventListener('keydown', handlers.key);
  return () => {
    window.removeEventListener('mousemove', handlers.move);
    window.removeEventListener('mouseup', handlers.up);
    window.removeEventListener('keydown', handlers.key);
  };
}

function finishDrag(): void {
  endPhase?.();
  endPhase = null;
  useDrag.setState({ ...IDLE });
  document.body.style.cursor = '';
  document.body.classList.remove('noteloom-dragging');
}

function startDrag(paths: string[], x: number, y: number): void {
  useDrag.setState({ dragging: true, paths, mouseX: x, mouseY: y, targetPath: null, invalid: false });
  document.body.style.cursor = 'grabbing';
  document.body.classList.add('noteloom-dragging');
  endPhase = listen({
    move(e) {
      useDrag.setState({ mouseX: e.clientX, mouseY: e.clientY, ...targetAt(e.clientX, e.clientY, paths) });
    },
    up() {
      const { targetPath, invalid, paths: dragged } = useDrag.getState();
      finishDrag();
      justDropped = true;
      setTimeout(() => {
        justDropped = false;
      }, 0);
      if (dragged.length > 0 && targetPath !== null && !invalid) {
        performMove(dragged, targetPath).catch((error: unknown) =>
          console.error('performMove failed:', error),
        );
      }
    },
    key(e) {
      if (e.key === 'Escape') finishDrag();
    },
  });
  useDrag.setState(targetAt(x, y, paths));
}

/** Starts tracking a press; becomes a drag after 4 px of movement. Does nothing for no paths. */
export function beginTracking(paths: string[], startX: number, startY: number): void {
  if (paths.length === 0) return;
  endPhase?.();
  endPhase = listen({
    move(e) {
      const dx = e.clientX - startX;
      const dy = e.clientY - startY;
      if (dx * dx + dy * dy < DRAG_THRESHOLD_SQ) return;
      endPhase?.();
      endPhase = null;
      startDrag(paths, e.clientX, e.clientY);
    },
    up() {
      endPhase?.();
      endPhase = null;
    },
    key(e) {
      if (e.key === 'Escape') {
        endPhase?.();
        endPhase = null;
      }
    },
  });
}
