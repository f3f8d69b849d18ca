/**
 * The active plain page's command provider: save, rename by title, the read-only switch, the
 * editing commands and the views of the files panel, registered with the document command
 * registry while the workspace shows a page. The rest of the page file menu (copy, import, export, history, publishing, print …)
 * joins this list with the document subsystem that implements those actions.
 */
import { useEffect, useMemo, useRef, type ReactNode } from 'react';

import { useFormDialog } from './FormDialog';
import {
  editingCommandList,
  registerCommandProvider,
  viewCommandList,
  type DocumentCommand,
} from '../commands/registry';
import { showVaultView } from '../properties/openFromView';
import { useStore } from '../state/store';
import { renameByTitle, saveAndVerifyPage } from './pageTasks';

export interface PageCommandHooks {
  clearTimers(): void;
}

export function usePageCommands(hooks: PageCommandHooks): { commands: DocumentCommand[]; dialog: ReactNode } {
  const vaultPath = useStore((s) => s.vaultPath);
  const activeFilePath = useStore((s) => s.activeFilePath);
  const readOnly = useStore((s) => s.readOnlyMode);
  const viewMode = useStore((s) => s.viewMode);
  const graphShown = useStore((s) => s.activePanel === 'graph');
  const title = useStore((s) => s.openFiles.find((f) => f.path === s.activeFilePath)?.title ?? '');
  const { ask, dialog } = useFormDialog(JSON.stringify([vaultPath, activeFilePath]));
  const hooksRef = useRef(hooks);
  hooksRef.current = hooks;

  const commands = useMemo<DocumentCommand[]>(() => {
    if (!vaultPath || !activeFilePath) return [];
    const page = activeFilePath;
    const editorPath = viewMode === 'files' ? page : null;
    return [
      {
        id: 'file.save',
        label: 'Save page',
        category: 'File',
        shortcut: '⌘S',
        run: async () => {
          hooksRef.current.clearTimers();
          await saveAndVerifyPage(page, vaultPath);
        },
      },
      {
        id: 'file.rename',
        label: 'Rename page…',
        category: 'File',
        ...(readOnly ? { disabled: 'Switch to editing to change this page.' } : {}),
        run: async () => {
          const values = await ask({
            title: 'Rename page',
            confirm: 'Rename',
            fields: [{ name: 'title', label: 'Title', value: title, required: true }],
            validate: (v) => ((v.title ?? '').trim() === '' ? 'Enter a title.' : null),
          });
          if (!values) return false;
          await renameByTitle(
            values.title ?? '',
            { vaultPath, pagePath: page },
            { clearTimers: () => hooksRef.current.clearTimers() },
          );
          return true;
        },
      },
      ...editingCommandList(editorPath, readOnly),
      {
        id: 'view.read-only',
        label: readOnly ? 'Return to editing' : 'Read-only view',
        category: 'View',
        shortcut: '⌘E',
        checked: readOnly,
        run: () => useStore.getState().toggleReadOnly(),
      },
      ...viewCommandList(graphShown ? null : viewMode, showVaultView),
    ];
  }, [vaultPath, activeFilePath, readOnly, viewMode, graphShown, title, ask]);

  const commandsRef = useRef(commands);
  commandsRef.current = commands;
  useEffect(() => {
    if (!vaultPath || !activeFilePath) return;
    return registerCommandProvider({
      scope: () => ({ owner: vaultPath, path: activeFilePath }),
      commands: () => commandsRef.current,
    });
  }, [vaultPath, activeFilePath]);

  return { commands, dialog };
}
