/**
 * The page workspace: the central pane with the open pages, the active page in its document host
 * (the Markdown editor, or the rich editor for a journalled page) under its chrome (switcher,
 * navigation, toolbar slot, favourite, page menu) and its status bar, plus the autosave timers
 * and the workspace keys (Command-S, Command-E).
 *
 * Threading: web view main thread. Timers capture the page and vault of the change that started
 * them; saves re-check both when they run.
 */
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

import { PageMenu } from './PageMenu';
import { DocumentHost, type DocumentHostProps } from '../documents/host/DocumentHost';
import { PropertiesPanel } from '../properties/PropertiesPanel';
import { EditorIcon } from '../editor/icons';
import { errorText } from '../ipc/errorText';
import { vault } from '../ipc/vault';
import { isModified } from '../state/openPage';
import { useStore, type Store } from '../state/store';
import { shortcutText } from '../ui/keyWords';
import { showToast } from '../ui/toast';
import { countWords } from './countWords';
import { EmptyWorkspace, type EmptyWorkspaceActions } from './EmptyWorkspace';
import { usePageCommands } from './pageCommands';
import {
  refreshOpenPagesFromDisk,
  diskConflictKey,
  keepMyVersion,
  navigateHistory,
  reloadFromDisk,
  startCloseFlush,
  useDiskConflicts,
  useSaveStatus,
  workspaceSave,
} from './pageTasks';
import { OpenPagesSwitcher, TabStrip } from './Tabs';
import type { PagePath, VaultPath } from '../ipc/paths';

export const TYPING_DELAY_MS = 1000;
export const HEADER_DELAY_MS = 600;

function isCommandKey(event: KeyboardEvent): boolean {
  return (event.metaKey || event.ctrlKey) && !event.altKey;
}

/*
 * The workspace's parts read the active page's values one by one: a rich page's record changes
 * twice per keystroke (its text, then its save), and each part renders only when what it shows
 * changed.
 */
function activeFileOf(state: Store) {
  return state.openFiles.find((f) => f.path === state.activeFilePath);
}

function NavButtons({ compact = false }: { compact?: boolean }) {
  const canBack = useStore((s) => s.historyIndex > 0);
  const canForward = useStore((s) => s.historyIndex < s.pageHistory.length - 1);
  return (
    <div className={compact ? undefined : 'mac-editor-navigation nav-arrows'}>
      <button
        type="button"
        className="nav-arrow"
        disabled={!canBack}
        title={`Back (${shortcutText('⌘[')})`}
        aria-label="Back"
        onClick={() => void navigateHistory('back')}
      >
        <EditorIcon name="back" />
      </button>
      <button
        type="button"
        className="nav-arrow"
        disabled={!canForward}
        title={`Forward (${shortcutText('⌘]')})`}
        aria-label="Forward"
        onClick={() => void navigateHistory('forward')}
      >
        <EditorIcon name="forward" />
      </button>
    </div>
  );
}

function FavoriteStar({ path }: { path: PagePath }) {
  const vaultPath = useStore((s) => s.vaultPath);
  const favorite = useStore((s) => s.favorites.includes(path));
  const label = favorite ? 'Remove from favorites' : 'Add to favorites';
  const toggle = async () => {
    if (!vaultPath) return;
    try {
      const added = await vault.toggleFavorite(vaultPath, path);
      const store = useStore.getState();
      if (store.vaultPath !== vaultPath) return;
      const rest = store.favorites.filter((p) => p !== path);
      store.setFavorites(added === true ? [...rest, path] : rest);
    } catch (error) {
      showToast(errorText(error), 'error');
    }
  };
  return (
    <button
      type="button"
      className={`star-btn${favorite ? ' active' : ''}`}
      aria-label={label}
      title={label}
      aria-pressed={favorite}
      onClick={() => void toggle()}
    >
      <EditorIcon name="star" />
    </button>
  );
}

const COUNT_DELAY_MS = 250;

/** `value`, updated only once it stayed unchanged for `delay` ms (the first value at once). */
function useSettledValue<T>(value: T, delay: number): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), delay);
    return () => clearTimeout(timer);
  }, [value, delay]);
  return settled;
}

function StatusBar({ path }: { path: PagePath }) {
  const vaultPath = useStore((s) => s.vaultPath);
  const header = useStore((s) => activeFileOf(s)?.frontmatter ?? null);
  const activeBody = useStore((s) => activeFileOf(s)?.body ?? '');
  const readOnly = useStore((s) => s.readOnlyMode);
  const status = useSaveStatus((s) => s.status);
  const [backlinks, setBacklinks] = useState(0);
  useEffect(() => {
    if (!vaultPath) return;
    let live = true;
    vault
      .countBacklinks(vaultPath, path)
      .then((n) => live && setBacklinks(typeof n === 'number' ? n : 0))
      .catch(() => live && setBacklinks(0));
    return () => {
      live = false;
    };
  }, [vaultPath, path]);
  const properties = Object.keys(header ?? {}).length;
  // Counting a long page on every keystroke would stall typing: the counts follow a pause.
  const body = useSettledValue(activeBody, COUNT_DELAY_MS);
  const words = useMemo(() => countWords(body), [body]);
  const statusColor =
    status === 'saved'
      ? 'var(--status-success)'
      : status === 'saving'
        ? 'var(--text-muted)'
        : 'var(--status-warning)';
  return (
    <div
      className={`status-bar status-${status}${readOnly ? ' status-readonly' : ''}`}
      data-testid="status-bar"
    >
      <span className="status-item" title="Backlinks — pages linking here">
        {backlinks} backlink{backlinks === 1 ? '' : 's'}
      </span>
      <span className="status-dot" />
      <span className="status-item" title="Properties on this page">
        {properties} propert{properties === 1 ? 'y' : 'ies'}
      </span>
      <span className="status-dot" />
      <span className="status-item">{words} words</span>
      <span className="status-dot" />
      <span className="status-item">{body.length} chars</span>
      {readOnly && (
        <>
          <span className="status-dot" />
          <button
            type="button"
            className="status-item status-readonly-toggle"
            title={`Click to return to edit mode (${shortcutText('⌘E')})`}
            onClick={() => useStore.getState().setReadOnly(false)}
          >
            Read only
          </button>
        </>
      )}
      <span className="status-dot" />
      <span className="status-item status-save" style={{ color: statusColor }} data-testid="save-status">
        {status === 'saved' ? (
          <>
            <EditorIcon name="check" size={12} /> Saved
          </>
        ) : status === 'saving' ? (
          'Saving…'
        ) : (
          'Modified'
        )}
      </span>
    </div>
  );
}

/** The chrome above a page: a dock shown while the pointer is over it or the focus is inside. */
function EditorChrome({ children, inspectorVisible }: { children: ReactNode; inspectorVisible: boolean }) {
  const [hover, setHover] = useState(false);
  const [focusInside, setFocusInside] = useState(false);
  const open = hover || focusInside;
  return (
    <div
      className={`mac-editor-chrome${inspectorVisible ? ' inspector-visible' : ''}`}
      data-open={open || undefined}
      onPointerEnter={() => setHover(true)}
      onPointerLeave={() => setHover(false)}
      onFocus={() => setFocusInside(true)}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setFocusInside(false);
      }}
    >
      <button
        type="button"
        className="mac-editor-reveal"
        aria-label="Show document controls"
        onClick={() => setFocusInside(true)}
      >
        <span />
      </button>
      {/* Inert while closed, switched in the same commit as the open state: a Tab right after the reveal button enters the dock. */}
      <div className="mac-editor-dock" inert={!open} aria-hidden={!open}>
        {children}
      </div>
    </div>
  );
}

/**
 * Shown above a page whose file was changed by another program while it had unsaved edits. Both
 * texts are kept until the user chooses: reload the file's text, or write their own over it.
 */
function DiskConflictBanner({ vaultPath, pagePath }: { vaultPath: VaultPath; pagePath: PagePath }) {
  const conflicted = useDiskConflicts((s) => diskConflictKey(vaultPath, pagePath) in s.conflicts);
  const [busy, setBusy] = useState(false);
  if (!conflicted) return null;
  const run = (action: () => Promise<void>) => {
    setBusy(true);
    action()
      .catch((error: unknown) => showToast(errorText(error), 'error'))
      .finally(() => setBusy(false));
  };
  return (
    <div className="editor-disk-conflict" role="alert" data-testid="disk-conflict">
      <span>This page was changed outside NoteLoom. Your edits here are not saved yet.</span>
      <button
        type="button"
        className="settings-button"
        disabled={busy}
        onClick={() => run(() => reloadFromDisk(vaultPath, pagePath))}
      >
        Reload from disk
      </button>
      <button
        type="button"
        className="settings-button"
        disabled={busy}
        onClick={() => run(() => keepMyVersion(vaultPath, pagePath))}
      >
        Keep my version
      </button>
    </div>
  );
}

/** The save status follows the active page's flag. */
function ActiveSaveStatus() {
  const activeFilePath = useStore((s) => s.activeFilePath);
  const activeModified = useStore((s) => {
    const file = activeFileOf(s);
    return file ? isModified(file) : false;
  });
  useEffect(() => {
    useSaveStatus.getState().setStatus(activeModified ? 'modified' : 'saved');
  }, [activeFilePath, activeModified]);
  return null;
}

/** The document host of the active page, with the body its Markdown editor shows. */
function ActiveDocumentHost(props: Omit<DocumentHostProps, 'body'>) {
  const body = useStore((s) => activeFileOf(s)?.body ?? '');
  return <DocumentHost {...props} body={body} />;
}

/** The actions of the empty workspace come from the app frame. */
export function PageWorkspace({ onNewPage, onFindPage }: EmptyWorkspaceActions) {
  const vaultPath = useStore((s) => s.vaultPath);
  const activeFilePath = useStore((s) => s.activeFilePath);
  const sidebarOpen = useStore((s) => s.sidebarOpen);
  const inspectorOpen = useStore((s) => s.inspectorOpen);
  const readableLineLength = useStore((s) => s.settings.editor.readableLineLength);
  const openCount = useStore((s) => s.openFiles.length);
  const filePath = useStore((s) => activeFileOf(s)?.path ?? null);
  const fileTitle = useStore((s) => activeFileOf(s)?.title ?? '');
  const [toolbarHost, setToolbarHost] = useState<HTMLDivElement | null>(null);
  const typingTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const headerTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const clearTimers = useCallback(() => {
    if (typingTimer.current) clearTimeout(typingTimer.current);
    if (headerTimer.current) clearTimeout(headerTimer.current);
    typingTimer.current = null;
    headerTimer.current = null;
  }, []);

  useEffect(() => startCloseFlush(), []);

  // Another program may have changed an open page's file while the window was in the background.
  useEffect(() => {
    if (!vaultPath) return;
    const onFocus = () => void refreshOpenPagesFromDisk(vaultPath);
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [vaultPath]);
  useEffect(() => clearTimers, [clearTimers]);

  const autosave = (path: PagePath, vaultAtChange: VaultPath) => {
    workspaceSave(path, vaultAtChange).catch((error: unknown) => console.error('Autosave failed:', error));
  };

  // Header edits (and a change of active page) save a modified page 600 ms later.
  const header = useStore((s) => activeFileOf(s)?.frontmatter ?? null);
  useEffect(() => {
    if (!activeFilePath || !vaultPath) return;
    const page = useStore.getState().openFiles.find((f) => f.path === activeFilePath);
    if (!page || !isModified(page)) return;
    if (headerTimer.current) clearTimeout(headerTimer.current);
    const path = activeFilePath;
    const at = vaultPath;
    headerTimer.current = setTimeout(() => autosave(path, at), HEADER_DELAY_MS);
  }, [header, activeFilePath, vaultPath]);

  // The editor reports its text after a short pause (see MarkdownEditor); the status and the
  // typing timer follow every keystroke through `onTyping`.
  const onBodyChange = useCallback((body: string) => {
    const store = useStore.getState();
    const path = store.activeFilePath;
    if (!path || !store.vaultPath || store.readOnlyMode) return;
    store.updateFileBody(path, body);
  }, []);

  const onTyping = useCallback(() => {
    const store = useStore.getState();
    const path = store.activeFilePath;
    const at = store.vaultPath;
    if (!path || !at || store.readOnlyMode) return;
    useSaveStatus.getState().setStatus('modified');
    if (typingTimer.current) clearTimeout(typingTimer.current);
    typingTimer.current = setTimeout(() => autosave(path, at), TYPING_DELAY_MS);
  }, []);

  const saveNow = useCallback(() => {
    const store = useStore.getState();
    if (!store.activeFilePath || !store.vaultPath) return;
    clearTimers();
    workspaceSave(store.activeFilePath, store.vaultPath).catch((error: unknown) =>
      showToast(errorText(error), 'error'),
    );
  }, [clearTimers]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!isCommandKey(event) || event.defaultPrevented) return;
      const key = event.key.toLowerCase();
      if (key === 's' && !event.shiftKey) {
        event.preventDefault();
        saveNow();
      } else if (key === 'e' && !event.shiftKey) {
        event.preventDefault();
        useStore.getState().toggleReadOnly();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [saveNow]);

  const { commands, dialog } = usePageCommands({ clearTimers });

  const classes = [
    'editor-workspace',
    sidebarOpen ? 'sidebar-open' : 'sidebar-collapsed',
    inspectorOpen ? 'inspector-visible' : 'inspector-hidden',
    readableLineLength ? 'adaptive-line-length' : 'fluid-line-length',
    filePath ? 'mac-editor-focus-workspace' : '',
  ]
    .filter(Boolean)
    .join(' ');

  if (!filePath || !vaultPath) {
    return (
      <div className={classes} data-testid="page-workspace">
        <ActiveSaveStatus />
        <div className="editor-main-pane">
          {openCount > 0 && <TabStrip />}
          <EmptyWorkspace onNewPage={onNewPage} onFindPage={onFindPage} />
        </div>
        {dialog}
      </div>
    );
  }

  return (
    <div className={classes} data-testid="page-workspace">
      <ActiveSaveStatus />
      <div className="editor-main-pane">
        <EditorChrome inspectorVisible={inspectorOpen}>
          <div className="mac-editor-tabs" aria-label="Open document switcher">
            <OpenPagesSwitcher
              actions={
                <>
                  <NavButtons compact />
                  <FavoriteStar path={filePath} />
                </>
              }
            />
          </div>
          <div className="mac-editor-controls">
            <NavButtons />
            <div className="mac-editor-toolbar-host" ref={setToolbarHost} />
            <FavoriteStar path={filePath} />
            <PageMenu
              commands={commands}
              scopeKey={JSON.stringify([vaultPath, filePath])}
              documentTitle={fileTitle}
              documentPath={filePath}
            />
          </div>
        </EditorChrome>
        <DiskConflictBanner vaultPath={vaultPath} pagePath={filePath} />
        <PropertiesPanel pagePath={filePath} />
        <div className="editor-document">
          <ActiveDocumentHost
            key={JSON.stringify([vaultPath, filePath])}
            vaultPath={vaultPath}
            path={filePath}
            onChange={onBodyChange}
            onTyping={onTyping}
            toolbarContainer={toolbarHost}
          />
        </div>
        <StatusBar path={filePath} />
      </div>
      {dialog}
    </div>
  );
}
