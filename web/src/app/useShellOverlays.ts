/**
 * The frame's overlays and the ways to them: the command palette, the shortcut overlay and the
 * settings dialog, opened by the shell commands, the `__noteloomOpen…` window globals, the native
 * menu's actions and the window-level keys (Ctrl+K, and holding the command key for the overlay).
 * Globals, menu and keys are attached for the whole life of the frame.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { listen } from '../ipc/client';
import { quitSafely, vault } from '../ipc/vault';
import { attachGlobalKeys, commandKeyFor, createGlobalKeys } from '../menus/globalKeys';
import { buildShellCommands, sendCommandKey } from '../palette/shellCommands';
import { DOCUMENTATION_URL } from '../settings/links';
import { useStore } from '../state/store';
import { showToast } from '../ui/toast';
import { appUpdater } from '../updater/appUpdater';
import { navigateHistory } from '../workspace/pageTasks';

type FrameGlobals = Window & {
  __noteloomOpenCommandPalette?: () => void;
  __noteloomOpenShortcutPalette?: () => void;
  __noteloomOpenSettings?: (section?: string) => void;
};

export function useShellOverlays(chooseVault: () => Promise<void>) {
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [overlayShown, setOverlayShown] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [settingsAtUsage, setSettingsAtUsage] = useState(false);

  const openPalette = useCallback(() => setPaletteOpen(true), []);
  const closePalette = () => setPaletteOpen(false);
  const showShortcuts = useCallback(() => setOverlayShown(true), []);
  const hideShortcuts = () => setOverlayShown(false);
  // The one section that can be asked for is "usage"; otherwise the dialog opens where it was left.
  const openSettings = useCallback((section?: string) => {
    setSettingsAtUsage(section === 'usage');
    setSettingsOpen(true);
  }, []);
  const closeSettings = useCallback(() => setSettingsOpen(false), []);

  const closeActivePage = useCallback(() => {
    const active = useStore.getState().activeFilePath;
    if (active) useStore.getState().closeFile(active);
  }, []);

  const shellCommands = useMemo(
    () =>
      buildShellCommands({
        openPalette,
        newPage: () => sendCommandKey('n'),
        newFolder: () => sendCommandKey('n', true),
        openVault: () => void chooseVault(),
        save: () => sendCommandKey('s'),
        closeActivePage,
        closeAllPages: () => useStore.getState().closeAllFiles(),
        searchPages: () => {
          useStore.getState().setActivePanel('search');
          useStore.getState().setSidebarOpen(true);
        },
      }),
    [openPalette, chooseVault, closeActivePage],
  );

  useEffect(() => {
    const w = window as FrameGlobals;
    w.__noteloomOpenCommandPalette = openPalette;
    w.__noteloomOpenShortcutPalette = showShortcuts;
    w.__noteloomOpenSettings = openSettings;
    return () => {
      delete w.__noteloomOpenCommandPalette;
      delete w.__noteloomOpenShortcutPalette;
      delete w.__noteloomOpenSettings;
    };
  }, [openPalette, showShortcuts, openSettings]);

  const chooseVaultRef = useRef(chooseVault);
  chooseVaultRef.current = chooseVault;
  const overlayRef = useRef(overlayShown);
  overlayRef.current = overlayShown;
  const pointerOverOverlay = useRef(false);
  useEffect(() => {
    const keys = createGlobalKeys({
      commandKey: commandKeyFor(navigator.platform || navigator.userAgent),
      togglePalette: () => setPaletteOpen((open) => !open),
      isOverlayShown: () => overlayRef.current,
      showOverlay: () => setOverlayShown(true),
      hideOverlay: () => setOverlayShown(false),
      isPointerOverOverlay: () => pointerOverOverlay.current,
    });
    // The menu's actions reach into the editors, so their module is a chunk of its own, loaded
    // with the first action rather than at start-up; actions keep their order through the one promise.
    let menuDispatcher: Promise<(id: string) => void> | null = null;
    const loadMenuDispatcher = () =>
      (menuDispatcher ??= import('../menus/menuActions').then(({ createMenuDispatcher }) =>
        createMenuDispatcher({
          openPalette: () => {
            setPaletteOpen(true);
            setOverlayShown(false);
          },
          showShortcuts: () => setOverlayShown(true),
          openSettings: () => {
            setSettingsAtUsage(false);
            setSettingsOpen(true);
          },
          chooseVault: () => void chooseVaultRef.current(),
          checkForUpdates: () => void appUpdater.checkForUpdatesWithNotice(showToast),
          quitSafely,
          openExternalUrl: (url) => vault.openExternalUrl(url),
          sendCommandKey: (key, shift) => sendCommandKey(key, shift),
          navigateHistory,
          documentationUrl: DOCUMENTATION_URL,
          showToast,
        }),
      ));
    const stopKeys = attachGlobalKeys(window, keys);
    const stopMenu = listen('menu-action', (payload) => {
      keys.interrupt();
      const id = String(payload);
      void loadMenuDispatcher().then((dispatchMenuAction) => dispatchMenuAction(id));
    });
    return () => {
      stopMenu();
      stopKeys();
    };
  }, []);

  /** The pointer over the shortcut overlay keeps a hold-shown overlay open when the key is released. */
  const overlayPointer = {
    enter: () => (pointerOverOverlay.current = true),
    leave: () => (pointerOverOverlay.current = false),
  };

  return {
    palette: { isOpen: paletteOpen, open: openPalette, close: closePalette },
    shortcuts: { isShown: overlayShown, show: showShortcuts, hide: hideShortcuts, pointer: overlayPointer },
    settings: { isOpen: settingsOpen, atUsage: settingsAtUsage, open: openSettings, close: closeSettings },
    shellCommands,
  };
}
