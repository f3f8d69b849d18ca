/**
 * The page file menu's commands, in menu order: file, the page's editing commands, view, insert,
 * tools and help. Each entry states what it needs (a vault, a page, editing mode) and `menuCommand`
 * turns those needs into its disabled reason and its checks before running.
 */
import {
  editingCommandList,
  TEXT_NO_EDITOR,
  TEXT_NO_LONGER_AVAILABLE,
  viewCommandList,
  type DocumentCommand,
} from '../../commands/registry';
import { richPageCommands } from '../../commands/rich/richPageCommands';
import { vault } from '../../ipc/vault';
import { showVaultView } from '../../properties/openFromView';
import { DOCUMENTATION_URL } from '../../settings/links';
import { useStore, type ViewMode } from '../../state/store';
import { showToast } from '../../ui/toast';
import { countWords } from '../countWords';
import { renameByTitle, saveAndVerifyPage } from '../pageTasks';
import type { Ask } from './ask';
import { ATTACHMENT_INSERTS, openAttachmentPicker } from './attachmentInsert';
import { plainCopy, richFileOperation } from './copyAndMove';
import { createPage } from './createPage';
import { TEXT_OPEN_PAGE_FIRST, TEXT_OPEN_VAULT_FIRST } from './disabledReason';
import { downloadMarkdown, importMarkdown } from './markdownFiles';
import { menuCommand, type MenuEntry } from './menuCommand';
import type { DetailsSection } from './menuDialogs';
import { openRecord, type MenuScope, type PageScope, type VaultScope } from './menuScope';
import { printPage } from './printPage';
import { trashPage } from './trashPage';

export const TEXT_PAGE_SAVED = 'Page saved on this Mac';

/** What the menu shows and can reach when its list is built. */
export interface CommandListContext {
  scope: MenuScope;
  title: string;
  rich: boolean;
  readOnly: boolean;
  viewMode: ViewMode;
  graphShown: boolean;
  inspectorOpen: boolean;
  sidebarOpen: boolean;
  ask: Ask;
  clearTimers(): void;
  openDetails(section: DetailsSection): Promise<void>;
  openTrash(): Promise<void>;
}

type FrameGlobals = Window & {
  __noteloomOpenCommandPalette?: () => void;
  __noteloomOpenShortcutPalette?: () => void;
  __noteloomEnableRichEditing?: () => Promise<void>;
};

function callGlobal(name: '__noteloomOpenCommandPalette' | '__noteloomOpenShortcutPalette'): void {
  const open = (window as FrameGlobals)[name];
  if (!open) throw new Error(TEXT_NO_LONGER_AVAILABLE);
  open();
}

/** Lines of a page body; an empty body has none. */
function lineCount(body: string): number {
  return body === '' ? 0 : body.split('\n').length;
}

function wordCountText(body: string): string {
  return `${countWords(body)} words · ${body.length} characters · ${lineCount(body)} lines`;
}

function vaultScope(scope: MenuScope): VaultScope {
  if (scope.vaultPath === null) throw new Error(TEXT_OPEN_VAULT_FIRST);
  return { ...scope, vaultPath: scope.vaultPath };
}

function pageScope(scope: MenuScope): PageScope {
  const { vaultPath } = vaultScope(scope);
  if (scope.pagePath === null) throw new Error(TEXT_OPEN_PAGE_FIRST);
  return { vaultPath, pagePath: scope.pagePath };
}

function fileEntries(ctx: CommandListContext): MenuEntry[] {
  const { scope, ask, title, rich } = ctx;
  return [
    {
      id: 'file.new',
      label: 'New page',
      category: 'File',
      shortcut: '⌘N',
      flags: { mutation: true },
      run: async () => {
        const values = await ask({
          title: 'New page',
          confirm: 'Create page',
          fields: [{ name: 'title', label: 'Page title', required: true }],
        });
        if (!values) return false;
        await createPage(vaultScope(scope), (values.title ?? '').trim());
      },
    },
    {
      id: 'file.open',
      label: 'Open page',
      category: 'File',
      shortcut: '⌘K',
      run: () => callGlobal('__noteloomOpenCommandPalette'),
    },
    {
      id: 'file.save',
      label: 'Save page',
      category: 'File',
      shortcut: '⌘S',
      flags: { page: true },
      run: async () => {
        const page = pageScope(scope);
        ctx.clearTimers();
        await saveAndVerifyPage(page.pagePath, page.vaultPath);
        showToast(TEXT_PAGE_SAVED, 'success');
      },
    },
    {
      id: 'file.copy',
      label: 'Make a copy',
      category: 'File',
      flags: { page: true, mutation: true },
      run: () =>
        rich ? richFileOperation(pageScope(scope), 'copy', ask) : plainCopy(pageScope(scope), title, ask),
    },
    {
      id: 'file.rename',
      label: rich ? 'Rename or move file…' : 'Rename page…',
      category: 'File',
      keywords: ['move', 'path'],
      flags: { page: true, mutation: true },
      run: async () => {
        const page = pageScope(scope);
        if (rich) return richFileOperation(page, 'move', ask);
        const values = await ask({
          title: 'Rename page',
          confirm: 'Rename',
          fields: [{ name: 'title', label: 'Page title', value: title, required: true }],
        });
        if (!values) return false;
        await renameByTitle(values.title ?? '', page, { clearTimers: ctx.clearTimers });
      },
    },
    {
      id: 'file.import-markdown',
      label: 'Import Markdown or text',
      category: 'File',
      keywords: ['upload', 'file'],
      flags: { mutation: true },
      run: () => importMarkdown(vaultScope(scope), ask),
    },
    {
      id: 'file.download-markdown',
      label: 'Download Markdown',
      category: 'File',
      description: 'The complete page, including its properties.',
      flags: { page: true },
      run: () => downloadMarkdown(pageScope(scope), title),
    },
    {
      id: 'file.print',
      label: 'Print…',
      category: 'File',
      shortcut: '⌘P',
      description: 'Print only this document through the system dialog.',
      keywords: ['paper', 'printer'],
      flags: { page: true },
      run: () => printPage(pageScope(scope)),
    },
    {
      id: 'file.history',
      label: 'Version history…',
      category: 'File',
      description: 'Compare and restore private saved revisions.',
      flags: { page: true },
      run: () => ctx.openDetails('history'),
    },
    {
      id: 'file.share',
      label: 'Share privately…',
      category: 'File',
      description: 'Grant document access to an existing NoteLoom account.',
      flags: { page: true },
      run: () => ctx.openDetails('share'),
    },
    {
      id: 'tools.review',
      label: 'Comments and suggestions…',
      category: 'Tools',
      flags: { page: true },
      run: () => ctx.openDetails('review'),
    },
    {
      id: 'file.trash',
      label: 'Move page to Trash',
      category: 'File',
      flags: { page: true, mutation: true },
      run: () => trashPage(pageScope(scope), { title, rich }, ask),
    },
    {
      id: 'file.trash-history',
      label: 'Trash…',
      category: 'File',
      description: 'Review and restore your private documents and their formatting.',
      keywords: ['restore', 'recovery', 'rich document trash'],
      run: () => ctx.openTrash(),
    },
  ];
}

function viewEntries(ctx: CommandListContext): MenuEntry[] {
  const store = () => useStore.getState();
  return [
    {
      id: 'view.read-only',
      label: ctx.readOnly ? 'Return to editing' : 'Read-only view',
      category: 'View',
      shortcut: '⌘E',
      checked: ctx.readOnly,
      flags: { page: true },
      run: () => store().toggleReadOnly(),
    },
    {
      id: 'view.inspector',
      label: ctx.inspectorOpen ? 'Hide inspector' : 'Show inspector',
      category: 'View',
      checked: ctx.inspectorOpen,
      run: () => store().toggleInspector(),
    },
    {
      id: 'view.sidebar',
      label: ctx.sidebarOpen ? 'Hide sidebar' : 'Show sidebar',
      category: 'View',
      checked: ctx.sidebarOpen,
      run: () => store().toggleSidebar(),
    },
    ...viewCommandList(ctx.graphShown ? null : ctx.viewMode, showVaultView),
    {
      id: 'view.graph',
      label: 'Knowledge graph',
      category: 'View',
      checked: ctx.graphShown,
      run: () => store().setActivePanel('graph'),
    },
  ];
}

function laterEntries(ctx: CommandListContext): MenuEntry[] {
  const { scope } = ctx;
  return [
    ...ATTACHMENT_INSERTS.map((insert): MenuEntry => ({
      id: insert.id,
      label: insert.label,
      category: 'Insert',
      flags: { page: true, mutation: true, keepsSlash: true },
      run: (slash) => openAttachmentPicker(pageScope(scope).pagePath, insert.accept, slash),
    })),
    {
      id: 'tools.word-count',
      label: 'Word count',
      category: 'Tools',
      flags: { page: true },
      run: async () => {
        const done = await ctx.ask({
          title: 'Word count',
          description: wordCountText(openRecord(pageScope(scope).pagePath)?.body ?? ''),
          confirm: 'Done',
          fields: [],
        });
        return done !== null;
      },
    },
    {
      id: 'tools.rich',
      label: 'Enable rich editing',
      category: 'Tools',
      keywords: ['document', 'formatting', 'layout'],
      checked: ctx.rich,
      flags: { page: true, mutation: true },
      run: async () => {
        const enable = (window as FrameGlobals).__noteloomEnableRichEditing;
        if (!enable) throw new Error(TEXT_NO_EDITOR);
        await enable();
      },
    },
    {
      id: 'help.shortcuts',
      label: 'Keyboard shortcuts',
      category: 'Help',
      run: () => callGlobal('__noteloomOpenShortcutPalette'),
    },
    {
      id: 'help.palette',
      label: 'Command palette',
      category: 'Help',
      run: () => callGlobal('__noteloomOpenCommandPalette'),
    },
    {
      id: 'help.documentation',
      label: 'Documentation',
      category: 'Help',
      run: async () => {
        await vault.openExternalUrl(DOCUMENTATION_URL);
      },
    },
  ];
}

/** The page file menu's command records for the registry and the page menu. */
export function pageFileCommands(ctx: CommandListContext): DocumentCommand[] {
  const situation = {
    vaultOpen: ctx.scope.vaultPath !== null,
    pageOpen: ctx.scope.pagePath !== null,
    readOnly: ctx.readOnly,
    rich: ctx.rich,
  };
  const wrap = (entries: MenuEntry[]) => entries.map((entry) => menuCommand(entry, ctx.scope, situation));
  // The editing commands act in the editor showing the page, so they get the page only while the
  // files view shows it.
  const page = ctx.scope.pagePath;
  const editorPath = page !== null && ctx.viewMode === 'files' && !ctx.graphShown ? page : null;
  const editing = ctx.rich
    ? richPageCommands(editorPath, ctx.readOnly, ctx.ask)
    : editingCommandList(editorPath, ctx.readOnly);
  return [...wrap(fileEntries(ctx)), ...editing, ...wrap(viewEntries(ctx)), ...wrap(laterEntries(ctx))];
}
