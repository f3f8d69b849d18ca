/**
 * The Markdown page editor: CodeMirror 6 over the page body, with the read-only guard, wikilink
 * completion and navigation, attachment cards, this program's keys, the scroll-to-line event and
 * the port through which the document command registry runs commands here.
 *
 * Lifecycle: one editor per vault and page (the workspace keys the component by both); unmount
 * unregisters the port, clears the window hooks still pointing here and destroys the view.
 */
import {
  autocompletion,
  closeBrackets,
  closeBracketsKeymap,
  completionKeymap,
} from '@codemirror/autocomplete';
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { indentUnit } from '@codemirror/language';
import { languages } from '@codemirror/language-data';
import { highlightSelectionMatches, search, searchKeymap } from '@codemirror/search';
import {
  Annotation,
  Compartment,
  EditorSelection,
  EditorState,
  type Extension,
  Prec,
  type TransactionSpec,
} from '@codemirror/state';
import { EditorView, keymap, placeholder } from '@codemirror/view';
import { Strikethrough, Table } from '@lezer/markdown';
import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';

import { registerEditorPort, type EditorPort } from '../commands/registry';
import { vault } from '../ipc/vault';
import { useStore } from '../state/store';
import type { PageEntry } from '../state/types';
import { showToast } from '../ui/toast';
import { openPageFromDisk, registerLiveText } from '../workspace/pageTasks';
import { attachmentCards } from './attachmentCards';
import { runEditorCommand } from './commandRunner';
import {
  backspaceInEmptyPair,
  computeFormattingState,
  endQuoteOnEmptyLine,
  enterInInlinePair,
  enterInQuote,
  formatCommand,
  INITIAL_FORMATTING_STATE,
  removeSlashSpec,
  pendingFormatsField,
  type FormattingState,
} from './formatting';
import {
  isWebLink,
  resolveVaultLink,
  resolveWikilinkTarget,
  wikilinkCompletionSource,
  wikilinkTargetAt,
} from './links';
import { livePreview } from './livePreview/livePreview';
import { markdownSupport } from './markdownParse';
import { MarkdownToolbar } from './MarkdownToolbar';
import { pasteDropImport } from './pasteDropImport';
import { slashCompletionSource } from './slash/slashMenu';
import { TablePicker } from './table/TablePicker';
import { tableWidgets } from './table/widget';
import { markdownPreferenceKey } from './toolbarLayout';
import { editorTheme, markdownHighlight } from './theme';
import { toPagePath, type VaultPath } from '../ipc/paths';

/** Marks a transaction that replaces the text from outside (the page was reloaded). */
export const externalChange = Annotation.define<boolean>();

export const SCROLL_TO_LINE_EVENT = 'noteloom:scroll-to-line';
export const TEXT_COULD_NOT_OPEN_LINK = 'Could not open this link.';

type EditorGlobals = Window & {
  __noteloomEditorView?: EditorView;
  __noteloomOpenTablePicker?: unknown;
};

export interface MarkdownEditorProps {
  body: string;
  filePath: string;
  /** Called with the whole body after changes: after a short pause, or when a reader asks for it. */
  onChange(body: string): void;
  /** Called synchronously on every change made in the editor (cheap: no text). */
  onTyping?(): void;
  /** Where the toolbar goes; undefined draws it above the text, null draws none. */
  toolbarContainer?: HTMLElement | null;
}

function appearance(fontFamily: string, fontSize: number, lineHeight: number): Extension {
  const family =
    fontFamily === 'Avenir Next'
      ? 'var(--nl-font-family)'
      : `${JSON.stringify(fontFamily)}, var(--nl-font-family)`;
  return EditorView.theme({
    '&': { fontSize: `${fontSize}px`, fontFamily: family },
    '.cm-content': { lineHeight: String(lineHeight), fontFamily: family },
  });
}

function tabSizeExtension(size: number, spellcheck: boolean): Extension {
  return [
    EditorState.tabSize.of(size),
    indentUnit.of(' '.repeat(Math.max(1, size))),
    EditorView.contentAttributes.of({ spellcheck: spellcheck ? 'true' : 'false' }),
  ];
}

function readOnlyExtension(readOnly: boolean): Extension {
  return [EditorState.readOnly.of(readOnly), EditorView.editable.of(!readOnly)];
}

/** Opens the page a wikilink names: page list first, then a vault search. */
async function followWikilink(vaultPath: VaultPath, target: string): Promise<void> {
  const pages = useStore.getState().allPageTitles;
  let page: PageEntry | null = resolveWikilinkTarget(pages, target);
  if (!page) {
    const results = await vault.searchVault(vaultPath, target);
    const asPages = results.map((r) => ({ title: r.title, path: r.path }));
    page = resolveWikilinkTarget(asPages, target) ?? asPages[0] ?? null;
  }
  if (!page) {
    console.warn('Wikilink target not found:', target);
    return;
  }
  await openPageFromDisk(vaultPath, page.path, page.title);
}

/** Opens a link of a table cell: web links outside, anything else as a vault page. */
export async function openEditorLink(vaultPath: VaultPath, pagePath: string, link: string): Promise<void> {
  try {
    if (isWebLink(link)) {
      await vault.openExternalUrl(link);
      return;
    }
    const pages = useStore.getState().allPageTitles;
    const target = resolveVaultLink(link, pagePath, new Set(pages.map((p) => p.path)));
    const title = pages.find((p) => p.path === target)?.title;
    await openPageFromDisk(vaultPath, toPagePath(target), title);
  } catch {
    showToast(TEXT_COULD_NOT_OPEN_LINK, 'error');
  }
}

/** How long the editor waits after the last change before reporting its text. */
export const REPORT_DELAY_MS = 250;

export function MarkdownEditor({
  body,
  filePath,
  onChange,
  onTyping,
  toolbarContainer,
}: MarkdownEditorProps) {
  const hostRef = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const portRef = useRef<EditorPort | null>(null);
  const lastReported = useRef(body);
  const unreportedRef = useRef(false);
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;
  const onTypingRef = useRef(onTyping);
  onTypingRef.current = onTyping;
  const compartments = useRef({
    readOnly: new Compartment(),
    appearance: new Compartment(),
    tabSize: new Compartment(),
  });
  const [toolbarState, setToolbarState] = useState<FormattingState>(INITIAL_FORMATTING_STATE);
  const toolbarJson = useRef('');

  const vaultPath = useStore((s) => s.vaultPath);
  const readOnlyMode = useStore((s) => s.readOnlyMode);
  const editorSettings = useStore((s) => s.settings.editor);

  useEffect(() => {
    const host = hostRef.current;
    if (!host || !vaultPath) return;
    const ownVault = vaultPath;
    const store = useStore.getState();
    const { readOnly, appearance: appearanceSlot, tabSize } = compartments.current;
    const settings = store.settings.editor;
    let view: EditorView | null = null;
    // Changes are reported to the store after a short pause, or at once when a reader asks.
    let unreported = false;
    unreportedRef.current = false;
    let reportTimer: ReturnType<typeof setTimeout> | null = null;
    const report = () => {
      if (reportTimer) clearTimeout(reportTimer);
      reportTimer = null;
      if (!unreported || !view) return;
      unreported = false;
      unreportedRef.current = false;
      const text = view.state.doc.toString();
      lastReported.current = text;
      onChangeRef.current(text);
    };
    const isCurrent = () => {
      const now = useStore.getState();
      return (
        !!view && viewRef.current === view && now.vaultPath === ownVault && now.activeFilePath === filePath
      );
    };
    const editable = () => !!view && !view.state.readOnly && !useStore.getState().readOnlyMode;

    const publishToolbarState = (state: EditorState) => {
      const next = computeFormattingState(state, !!(window as EditorGlobals).__noteloomOpenTablePicker);
      const json = JSON.stringify(next);
      if (json === toolbarJson.current) return;
      toolbarJson.current = json;
      setToolbarState(next);
    };

    const guarded = (make: (state: EditorState) => TransactionSpec | null) => (target: EditorView) => {
      if (!editable()) return false;
      const change = make(target.state);
      if (!change) return false;
      target.dispatch(change);
      return true;
    };

    const extensions: Extension[] = [
      history(),
      EditorView.lineWrapping,
      placeholder('Start writing...'),
      markdownSupport({ extensions: [Strikethrough, Table], codeLanguages: languages }),
      search({ top: true }),
      readOnly.of(readOnlyExtension(store.readOnlyMode)),
      EditorState.transactionFilter.of((tr) => {
        if (!tr.docChanged || tr.annotation(externalChange)) return tr;
        if (tr.startState.readOnly || useStore.getState().readOnlyMode) return [];
        return tr;
      }),
      appearanceSlot.of(appearance(settings.fontFamily, settings.fontSize, settings.lineHeight)),
      tabSize.of(tabSizeExtension(settings.tabSize, settings.spellcheck)),
      editorTheme,
      markdownHighlight,
      livePreview(),
      tableWidgets((link) => void openEditorLink(ownVault, filePath, link)),
      attachmentCards(ownVault),
      pendingFormatsField,
      // Ahead of the Markdown keymap, which would keep a quote going on its empty last line.
      Prec.highest(keymap.of([{ key: 'Enter', run: guarded(endQuoteOnEmptyLine) }])),
      keymap.of([
        { key: 'Mod-b', run: guarded((s) => formatCommand(s, 'format.bold')) },
        { key: 'Mod-i', run: guarded((s) => formatCommand(s, 'format.italic')) },
        { key: 'Mod-Shift-x', run: guarded((s) => formatCommand(s, 'format.strikethrough')) },
        { key: 'Mod-Shift-h', run: guarded((s) => formatCommand(s, 'format.highlight')) },
        { key: 'Enter', run: guarded(enterInInlinePair) },
        { key: 'Backspace', run: guarded(backspaceInEmptyPair) },
        { key: 'Enter', run: guarded(enterInQuote) },
      ]),
      autocompletion({
        override: [
          slashCompletionSource({ path: filePath, editable, isCurrent }),
          wikilinkCompletionSource(() => useStore.getState().allPageTitles),
        ],
        activateOnTyping: true,
        closeOnBlur: true,
      }),
      highlightSelectionMatches(),
      keymap.of([
        ...closeBracketsKeymap,
        ...defaultKeymap,
        ...historyKeymap,
        ...searchKeymap,
        ...completionKeymap,
        indentWithTab,
      ]),
      closeBrackets(),
      EditorView.updateListener.of((update) => {
        if (
          update.docChanged ||
          update.selectionSet ||
          update.transactions.some((t) => t.effects.length > 0)
        ) {
          publishToolbarState(update.state);
        }
        if (update.docChanged && !update.transactions.some((t) => t.annotation(externalChange))) {
          unreported = true;
          unreportedRef.current = true;
          onTypingRef.current?.();
          if (reportTimer) clearTimeout(reportTimer);
          reportTimer = setTimeout(report, REPORT_DELAY_MS);
        }
      }),
      EditorView.domEventHandlers({
        mousedown(event) {
          if ((event.target as HTMLElement | null)?.closest('.cm-render-wikilink')) {
            event.preventDefault();
            return true;
          }
          return false;
        },
        click(event, target) {
          const element = (event.target as HTMLElement | null)?.closest('.cm-render-wikilink');
          if (!element) return false;
          const pos = target.posAtDOM(element);
          const line = target.state.doc.lineAt(pos);
          const name = wikilinkTargetAt(line.text, pos - line.from) ?? element.textContent?.trim() ?? '';
          if (name !== '')
            followWikilink(ownVault, name).catch((error: unknown) =>
              console.error('Could not open the wikilink:', error),
            );
          return true;
        },
      }),
      pasteDropImport({ vaultPath: ownVault, filePath, editable }),
    ];

    view = new EditorView({
      parent: host,
      state: EditorState.create({ doc: body, selection: EditorSelection.cursor(0), extensions }),
    });
    viewRef.current = view;
    lastReported.current = body;
    const globals = window as EditorGlobals;
    globals.__noteloomEditorView = view;
    const createdView = view;

    const port: EditorPort = {
      path: filePath,
      run: (id, options) =>
        isCurrent() ? runEditorCommand(createdView, id, { isCurrent, editable }, options?.slash) : false,
      consumeSlash: (slash) => {
        if (!isCurrent() || createdView.state.sliceDoc(slash.from, slash.to) !== slash.text) return null;
        createdView.dispatch(removeSlashSpec(slash));
        const docAfter = createdView.state.doc;
        return () => {
          if (createdView.state.doc === docAfter)
            createdView.dispatch({ changes: { from: slash.from, insert: slash.text } });
        };
      },
      focus: () => {
        if (isCurrent()) createdView.focus();
      },
    };
    portRef.current = port;
    const unregister = registerEditorPort(port);
    const unregisterLive = registerLiveText(ownVault, filePath, {
      pending: () => (unreported ? createdView.state.doc.toString() : null),
      flush: report,
    });

    const onScrollToLine = (event: Event) => {
      const line = Number((event as CustomEvent<{ line: number }>).detail?.line);
      if (!Number.isInteger(line) || line < 1 || line > createdView.state.doc.lines) return;
      const from = createdView.state.doc.line(line).from;
      createdView.dispatch({
        selection: { anchor: from },
        effects: EditorView.scrollIntoView(from, { y: 'start', yMargin: 40 }),
      });
      createdView.focus();
    };
    window.addEventListener(SCROLL_TO_LINE_EVENT, onScrollToLine);

    publishToolbarState(view.state);
    view.focus();
    const frame = requestAnimationFrame(() => {
      if (viewRef.current !== createdView) return;
      createdView.dispatch({ selection: { anchor: 0 } });
      createdView.scrollDOM.scrollTop = 0;
    });

    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener(SCROLL_TO_LINE_EVENT, onScrollToLine);
      report();
      unregisterLive();
      unregister();
      if (portRef.current === port) portRef.current = null;
      if (globals.__noteloomEditorView === createdView) delete globals.__noteloomEditorView;
      if (viewRef.current === createdView) viewRef.current = null;
      createdView.destroy();
    };
    // The editor is created per page and vault; body changes are applied by the effect below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [filePath, vaultPath]);

  // External body updates (the page was reloaded from disk).
  useEffect(() => {
    const view = viewRef.current;
    if (!view || body === lastReported.current) return;
    // Typed text not yet reported wins over a reload that raced it; the report follows shortly.
    if (unreportedRef.current) return;
    if (body === view.state.doc.toString()) return;
    const head = Math.min(view.state.selection.main.head, body.length);
    lastReported.current = body;
    view.dispatch({
      changes: { from: 0, to: view.state.doc.length, insert: body },
      selection: { anchor: head },
      annotations: externalChange.of(true),
    });
  }, [body]);

  useEffect(() => {
    viewRef.current?.dispatch({
      effects: compartments.current.readOnly.reconfigure(readOnlyExtension(readOnlyMode)),
    });
  }, [readOnlyMode]);

  useEffect(() => {
    const { fontFamily, fontSize, lineHeight, tabSize, spellcheck } = editorSettings;
    viewRef.current?.dispatch({
      effects: [
        compartments.current.appearance.reconfigure(appearance(fontFamily, fontSize, lineHeight)),
        compartments.current.tabSize.reconfigure(tabSizeExtension(tabSize, spellcheck)),
      ],
    });
  }, [editorSettings]);

  const toolbar = (
    <MarkdownToolbar
      path={filePath}
      readOnly={readOnlyMode}
      preferenceKey={markdownPreferenceKey(vaultPath)}
      state={toolbarState}
      run={async (id) => (portRef.current ? portRef.current.run(id) : false)}
      focus={() => portRef.current?.focus()}
      onError={(message) => showToast(message, 'error')}
    />
  );

  return (
    <div className="markdown-editor" data-testid="markdown-editor">
      {toolbarContainer === undefined
        ? toolbar
        : toolbarContainer
          ? createPortal(toolbar, toolbarContainer)
          : null}
      <div className="markdown-editor-host" ref={hostRef} />
      <TablePicker />
    </div>
  );
}
