/**
 * The page file menu: the active page's command provider, registered with the document command
 * registry while the workspace shows a page, its keys, the form dialog its commands ask through,
 * and the document dialogs it hosts.
 */
import { useEffect, useMemo, useRef, type ReactNode } from 'react';

import { registerCommandProvider, type DocumentCommand } from '../commands/registry';
import { OPEN_DOCUMENT_TRASH_EVENT } from '../documents/host/documentEvents';
import { errorText } from '../ipc/errorText';
import { useStore } from '../state/store';
import { showToast } from '../ui/toast';
import { useFormDialog } from './FormDialog';
import { pageFileCommands } from './pageMenu/commandList';
import { DocumentDialogs } from './pageMenu/DocumentDialogs';
import { useMenuDialogs } from './pageMenu/menuDialogs';
import { attachPageShortcuts } from './pageMenu/pageShortcuts';

export interface PageCommandHooks {
  clearTimers(): void;
}

export function usePageCommands(hooks: PageCommandHooks): { commands: DocumentCommand[]; dialog: ReactNode } {
  const vaultPath = useStore((s) => s.vaultPath);
  const activeFilePath = useStore((s) => s.activeFilePath);
  const readOnly = useStore((s) => s.readOnlyMode);
  const viewMode = useStore((s) => s.viewMode);
  const graphShown = useStore((s) => s.activePanel === 'graph');
  const inspectorOpen = useStore((s) => s.inspectorOpen);
  const sidebarOpen = useStore((s) => s.sidebarOpen);
  const title = useStore((s) => s.openFiles.find((f) => f.path === s.activeFilePath)?.title ?? '');
  const rich = useStore((s) => s.openFiles.find((f) => f.path === s.activeFilePath)?.richDocument ?? false);
  const scopeKey = JSON.stringify([vaultPath, activeFilePath]);
  const { ask, dialog: formDialog } = useFormDialog(scopeKey);
  const dialogs = useMenuDialogs({ vaultPath, pagePath: activeFilePath });
  const hooksRef = useRef(hooks);
  hooksRef.current = hooks;

  const { openDetails, openTrash } = dialogs;
  const commands = useMemo<DocumentCommand[]>(
    () =>
      pageFileCommands({
        scope: { vaultPath, pagePath: activeFilePath },
        title,
        rich,
        readOnly,
        viewMode,
        graphShown,
        inspectorOpen,
        sidebarOpen,
        ask,
        clearTimers: () => hooksRef.current.clearTimers(),
        openDetails,
        openTrash,
      }),
    [
      vaultPath,
      activeFilePath,
      title,
      rich,
      readOnly,
      viewMode,
      graphShown,
      inspectorOpen,
      sidebarOpen,
      ask,
      openDetails,
      openTrash,
    ],
  );

  const commandsRef = useRef(commands);
  commandsRef.current = commands;
  // The menu belongs to the page's chrome: with no page shown, Command-N stays the sidebar's
  // new-page form, which the empty workspace's "New page" opens.
  useEffect(() => {
    if (!vaultPath || !activeFilePath) return;
    return registerCommandProvider({
      scope: () => ({ owner: vaultPath, path: activeFilePath }),
      commands: () => commandsRef.current,
    });
  }, [vaultPath, activeFilePath]);

  useEffect(() => attachPageShortcuts(window), []);

  useEffect(() => {
    const onOpenTrash = () => openTrash().catch((failure: unknown) => showToast(errorText(failure), 'error'));
    window.addEventListener(OPEN_DOCUMENT_TRASH_EVENT, onOpenTrash);
    return () => window.removeEventListener(OPEN_DOCUMENT_TRASH_EVENT, onOpenTrash);
  }, [openTrash]);

  const dialog = (
    <>
      {formDialog}
      {vaultPath && (
        <DocumentDialogs scope={{ vaultPath, pagePath: activeFilePath }} title={title} dialogs={dialogs} />
      )}
    </>
  );
  return { commands, dialog };
}
