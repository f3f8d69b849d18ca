/**
 * The two presentations of the open pages: the plain tab strip (shown when no page editor is
 * on screen) and the compact open-pages switcher inside the editor chrome.
 */
import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from 'react';

import { EditorIcon } from '../editor/icons';
import type { PagePath } from '../ipc/paths';
import { isModified } from '../state/openPage';
import { useStore, type OpenFile } from '../state/store';
import { shortcutText } from '../ui/keyWords';

export const CLOSE_TOOLTIP = 'Close (unsaved edits are saved first)';

export function tabLabel(file: OpenFile): string {
  if (file.title) return file.title;
  const name = (file.path.split('/').pop() ?? '').replace(/\.md$/, '');
  return name || 'Untitled';
}

function tabIcon(file: OpenFile): string | null {
  const icon = file.frontmatter?.icon;
  return typeof icon === 'string' && icon !== '' ? icon : null;
}

/** Select and close act only while the vault is the one the tabs were drawn for and the page is open. */
function useTabActions() {
  const vaultPath = useStore((s) => s.vaultPath);
  const valid = (path: PagePath) => {
    const now = useStore.getState();
    return now.vaultPath === vaultPath && now.openFiles.some((f) => f.path === path);
  };
  return {
    select: (path: PagePath) => valid(path) && useStore.getState().setActiveFile(path),
    close: (path: PagePath) => valid(path) && useStore.getState().closeFile(path),
  };
}

function openPalette() {
  (window as Window & { __noteloomOpenCommandPalette?: () => void }).__noteloomOpenCommandPalette?.();
}

export function TabStrip() {
  const openFiles = useStore((s) => s.openFiles);
  const activeFilePath = useStore((s) => s.activeFilePath);
  const { select, close } = useTabActions();
  const listRef = useRef<HTMLDivElement>(null);

  const onKey = (event: ReactKeyboardEvent, index: number) => {
    let next: number | null = null;
    if (event.key === 'ArrowRight') next = (index + 1) % openFiles.length;
    else if (event.key === 'ArrowLeft') next = (index - 1 + openFiles.length) % openFiles.length;
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = openFiles.length - 1;
    if (next === null) return;
    event.preventDefault();
    const file = openFiles[next]!;
    select(file.path);
    listRef.current?.querySelectorAll<HTMLElement>('[role="tab"]')[next]?.focus();
  };

  return (
    <div className="editor-tabs" role="tablist" aria-label="Open pages" ref={listRef}>
      {openFiles.map((file, index) => {
        const label = tabLabel(file);
        const icon = tabIcon(file);
        const active = file.path === activeFilePath;
        return (
          <div
            key={file.path}
            className="editor-tab"
            data-active={active || undefined}
            onAuxClick={(e) => e.button === 1 && close(file.path)}
          >
            <button
              type="button"
              role="tab"
              aria-selected={active}
              tabIndex={active ? 0 : -1}
              title={file.path}
              onClick={() => select(file.path)}
              onKeyDown={(e) => onKey(e, index)}
            >
              {isModified(file) && <span className="editor-tab-dirty" aria-label="Unsaved changes" />}
              {icon && <span className="editor-tab-icon">{icon}</span>}
              <span className="editor-tab-name">{label}</span>
            </button>
            <button
              type="button"
              className="editor-tab-close"
              aria-label={`Close ${label}`}
              title={CLOSE_TOOLTIP}
              onClick={() => close(file.path)}
            >
              <EditorIcon name="close" size={12} />
            </button>
          </div>
        );
      })}
      <button
        type="button"
        className="editor-tab-open"
        aria-label="Open a page"
        title={`Open a page (${shortcutText('⌘K')})`}
        onClick={openPalette}
      >
        <EditorIcon name="insert" size={14} />
      </button>
    </div>
  );
}

export interface OpenPagesSwitcherProps {
  /** Back, forward and favourite buttons repeated inside the popover. */
  actions: ReactNode;
}

export function OpenPagesSwitcher({ actions }: OpenPagesSwitcherProps) {
  const openFiles = useStore((s) => s.openFiles);
  const activeFilePath = useStore((s) => s.activeFilePath);
  const { select, close } = useTabActions();
  const [open, setOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const count = openFiles.length;

  const entries = () => [
    ...(listRef.current?.querySelectorAll<HTMLButtonElement>('.mac-open-page-tab') ?? []),
  ];
  const focusActive = () => {
    const list = entries();
    const index = openFiles.findIndex((f) => f.path === useStore.getState().activeFilePath);
    (list[index] ?? list[0])?.focus();
  };

  useEffect(() => {
    if (!open) return;
    requestAnimationFrame(focusActive);
    const outside = (event: PointerEvent) => {
      if (rootRef.current && !rootRef.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('pointerdown', outside, true);
    return () => document.removeEventListener('pointerdown', outside, true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const onListKey = (event: ReactKeyboardEvent) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      setOpen(false);
      triggerRef.current?.focus();
      return;
    }
    const list = entries();
    const index = list.indexOf(document.activeElement as HTMLButtonElement);
    let next: number | null = null;
    if (event.key === 'ArrowDown') next = (index + 1) % list.length;
    else if (event.key === 'ArrowUp') next = (index - 1 + list.length) % list.length;
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = list.length - 1;
    if (next === null || list.length === 0) return;
    event.preventDefault();
    list[next]!.focus();
  };

  return (
    <div className="mac-open-pages" ref={rootRef}>
      <button
        ref={triggerRef}
        type="button"
        className="mac-open-pages-trigger"
        aria-label={`Open pages (${count})`}
        aria-expanded={open}
        aria-haspopup="dialog"
        title="Open pages"
        onClick={() => setOpen((v) => !v)}
        onKeyDown={(e) => {
          if (e.key !== 'ArrowDown') return;
          e.preventDefault();
          if (!open) setOpen(true);
          else focusActive();
        }}
      >
        <EditorIcon name="pages" />
        {count > 1 && <span className="mac-open-pages-count">{count > 99 ? '99+' : count}</span>}
      </button>
      {open && (
        <div className="mac-open-pages-popover" role="dialog" aria-label="Open pages" onKeyDown={onListKey}>
          <div className="mac-open-pages-header">
            <strong>Open pages</strong>
            <span>{count}</span>
          </div>
          <div className="mac-open-pages-list" role="tablist" aria-orientation="vertical" ref={listRef}>
            {openFiles.map((file) => {
              const label = tabLabel(file);
              const icon = tabIcon(file);
              const active = file.path === activeFilePath;
              return (
                <div key={file.path} className="mac-open-page" data-active={active || undefined}>
                  <button
                    type="button"
                    role="tab"
                    aria-selected={active}
                    className="mac-open-page-tab"
                    title={file.path}
                    onClick={() => {
                      select(file.path);
                      setOpen(false);
                      triggerRef.current?.focus();
                    }}
                  >
                    <span className="mac-open-page-check">
                      {active && <EditorIcon name="check" size={14} />}
                    </span>
                    {icon && <span className="mac-open-page-icon">{icon}</span>}
                    <span className="mac-open-page-text">
                      <strong>{label}</strong>
                      <small>{file.path}</small>
                    </span>
                    {isModified(file) && (
                      <span className="mac-open-page-dirty" aria-label="Unsaved changes" />
                    )}
                  </button>
                  <button
                    type="button"
                    className="mac-open-page-close"
                    aria-label={`Close ${label}`}
                    title={isModified(file) ? `${CLOSE_TOOLTIP} · unsaved changes` : CLOSE_TOOLTIP}
                    onClick={() => {
                      close(file.path);
                      triggerRef.current?.focus();
                      requestAnimationFrame(focusActive);
                    }}
                  >
                    <EditorIcon name="close" size={12} />
                  </button>
                </div>
              );
            })}
          </div>
          <div className="mac-open-pages-actions">{actions}</div>
          <div className="mac-open-pages-footer">
            <button
              type="button"
              onClick={() => {
                setOpen(false);
                openPalette();
              }}
            >
              <EditorIcon name="find" size={14} />
              <span>Find or open a page</span>
              <kbd>{shortcutText('⌘K')}</kbd>
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
