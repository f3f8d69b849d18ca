/**
 * The application frame: runs the boot routine, shows the screen of the current phase, lays out
 * the workspace once a vault is open, keeps it in step with background sync, guards the window
 * against closing with unsaved rich drafts, and owns the palette, shortcut overlay, settings and
 * assistant flags (reachable through the `__noteloomOpen…` window globals while mounted).
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { SignInScreen } from '../account/SignInScreen';
import { VaultSetupScreen, type VaultReadyOutcome } from '../account/VaultSetupScreen';
import { WelcomeScreen } from '../account/WelcomeScreen';
import { FilesDialogHost } from '../attachments/FilesDialog';
import { PreviewHost } from '../attachments/PreviewHost';
import { flushPendingNativeDrafts } from '../documents/richDrafts';
import {
  clearLastVaultPath,
  isSyncConnected,
  readLastVaultPath,
  resumeSync,
  runSyncNow,
} from '../ipc/account';
import { loadGraphData } from '../graph/graphData';
import { listen } from '../ipc/client';
import { errorText } from '../ipc/errorText';
import { closeWindow, onCloseRequested } from '../ipc/shell';
import { quitSafely, vault } from '../ipc/vault';
import { attachGlobalKeys, commandKeyFor, createGlobalKeys } from '../menus/globalKeys';
import { createMenuDispatcher } from '../menus/menuActions';
import { CommandPalette } from '../palette/CommandPalette';
import { buildShellCommands, sendCommandKey } from '../palette/shellCommands';
import { ShortcutOverlay } from '../palette/ShortcutOverlay';
import { DOCUMENTATION_URL, SUPPORT_URL } from '../settings/links';
import { SettingsDialog } from '../settings/SettingsDialog';
import { useStore } from '../state/store';
import type { ConnectedUser } from '../state/types';
import { showToast } from '../ui/toast';
import { startBackgroundSync } from './backgroundSync';
import { runBoot, SIGNED_OUT_REVOKED_TEXT, type BootPhase } from './boot';
import { pickFolder } from './folderPicker';
import { createVaultWithTheme } from './newVault';
import { loadVaultSideData, openPageFromDisk, openVaultInShell, refreshVault, vaultFolderName } from './vaultSession';
import { WorkspaceFrame } from './WorkspaceFrame';
import { appUpdater } from '../updater/appUpdater';
import { PageWorkspace } from '../workspace/PageWorkspace';
import { navigateHistory } from '../workspace/pageTasks';
import type { VaultPath } from '../ipc/paths';

const DRAFTS_NOT_SAVED = 'The rich document is not saved yet: ';

type FrameGlobals = Window & {
  __noteloomOpenCommandPalette?: () => void;
  __noteloomOpenShortcutPalette?: () => void;
  __noteloomOpenSettings?: (section?: string) => void;
};

function BootScreen() {
  return (
    <main className="nl-boot" data-testid="boot" role="status">
      <div className="nl-boot-spinner" aria-hidden="true" />
      <p className="nl-boot-text">Opening NoteLoom</p>
    </main>
  );
}

function BootErrorScreen({ error, onRetry }: { error: string; onRetry(): void }) {
  return (
    <main className="nl-boot" data-testid="boot-error">
      <h1 className="nl-boot-title">NoteLoom couldn’t reopen your workspace</h1>
      <p className="nl-boot-message">Your files and saved sign-in are preserved. {error}</p>
      <button type="button" className="nl-onboard-submit nl-boot-retry" onClick={onRetry}>
        Try again
      </button>
    </main>
  );
}

export function Frame() {
  const [phase, setPhase] = useState<BootPhase>('bootstrapping');
  const [retry, setRetry] = useState(0);
  const [bootError, setBootError] = useState<string | null>(null);
  const [user, setUser] = useState<ConnectedUser | null>(null);
  const [, setSetupReport] = useState<VaultReadyOutcome | null>(null);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [overlayShown, setOverlayShown] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [assistantOpen, setAssistantOpen] = useState(false);
  const vaultPath = useStore((s) => s.vaultPath);

  // Boot: once on mount and again after every "Try again".
  useEffect(() => {
    let current = true;
    runBoot(
      { readLastVaultPath, isSyncConnected, resumeSync, openVault: (path) => openVaultInShell(path) },
      () => current,
    ).then(
      (outcome) => {
        if (!current || outcome.kind === 'cancelled') return;
        if (outcome.sessionRejected) {
          setUser(null);
          showToast(SIGNED_OUT_REVOKED_TEXT, 'warning');
        }
        setPhase(outcome.phase);
      },
      (error: unknown) => {
        if (!current) return;
        setBootError(errorText(error));
        setPhase('bootstrap-error');
      },
    );
    return () => {
      current = false;
    };
  }, [retry]);

  const tryAgain = () => {
    setBootError(null);
    setPhase('bootstrapping');
    setRetry((n) => n + 1);
  };

  // The loads that follow every change of the open vault.
  useEffect(() => {
    if (vaultPath) loadVaultSideData(vaultPath);
  }, [vaultPath]);

  const ready = phase === 'ready' && !!vaultPath;

  // Background sync while the workspace of a vault is shown.
  useEffect(() => {
    if (!ready || !vaultPath) return;
    return startBackgroundSync({
      isSyncConnected,
      runSyncNow,
      refresh: () => refreshVault(vaultPath),
      prewarmGraph: () => loadGraphData(vaultPath),
      onSignInLost: () => {
        setUser(null);
        setPhase('signing-in');
        showToast(SIGNED_OUT_REVOKED_TEXT, 'warning');
      },
      listenBackend: (event, handler) => listen(event, () => handler()),
      target: window,
    });
  }, [ready, vaultPath]);

  // Close guard: the window closes only after pending rich drafts are saved.
  useEffect(
    () =>
      onCloseRequested(() => {
        flushPendingNativeDrafts()
          .then(() => closeWindow())
          .catch((error: unknown) => showToast(DRAFTS_NOT_SAVED + errorText(error), 'error'));
      }),
    [],
  );

  const openVaultAt = useCallback(async (path: VaultPath, allowWelcomePage = false) => {
    await openVaultInShell(path, allowWelcomePage);
    setPhase('ready');
  }, []);

  const chooseVault = useCallback(async () => {
    let chosen: VaultPath | null;
    try {
      chosen = await pickFolder();
    } catch (error) {
      showToast(errorText(error), 'error');
      return;
    }
    if (!chosen || chosen === useStore.getState().vaultPath) return;
    try {
      await openVaultAt(chosen);
      showToast(`Switched vault to ${vaultFolderName(chosen)}`, 'success');
    } catch (error) {
      showToast(`Failed to open vault: ${errorText(error)}`, 'error');
    }
  }, [openVaultAt]);

  const openPalette = useCallback(() => setPaletteOpen(true), []);
  const showShortcuts = useCallback(() => setOverlayShown(true), []);
  // The cloud sections are not listed yet, so a requested section (only "usage") opens the dialog
  // where it was left.
  const openSettings = useCallback(() => setSettingsOpen(true), []);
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

  // Window globals, for the whole life of the frame.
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

  // Menu items and the window-level keys, for the whole life of the frame.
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
    const dispatchMenuAction = createMenuDispatcher({
      openPalette: () => {
        setPaletteOpen(true);
        setOverlayShown(false);
      },
      showShortcuts: () => setOverlayShown(true),
      openSettings: () => setSettingsOpen(true),
      chooseVault: () => void chooseVaultRef.current(),
      checkForUpdates: () => void appUpdater.checkForUpdatesWithNotice(showToast),
      quitSafely,
      openExternalUrl: (url) => vault.openExternalUrl(url),
      sendCommandKey: (key, shift) => sendCommandKey(key, shift),
      navigateHistory,
      documentationUrl: DOCUMENTATION_URL,
      showToast,
    });
    const stopKeys = attachGlobalKeys(window, keys);
    const stopMenu = listen('menu-action', (payload) => {
      keys.interrupt();
      dispatchMenuAction(String(payload));
    });
    return () => {
      stopMenu();
      stopKeys();
    };
  }, []);

  const failOpen = (error: unknown) => showToast(`Failed to open vault: ${errorText(error)}`, 'error');

  if (phase === 'bootstrapping') return <BootScreen />;
  if (phase === 'bootstrap-error') return <BootErrorScreen error={bootError ?? ''} onRetry={tryAgain} />;
  if (phase === 'signing-in') {
    return (
      <SignInScreen
        onSignedIn={(signedIn) => {
          setUser(signedIn);
          setPhase('vault-setup');
        }}
        onCancel={() => setPhase('welcome')}
      />
    );
  }
  if (phase === 'vault-setup' && user) {
    return (
      <VaultSetupScreen
        user={user}
        onVaultReady={(path, outcome) => {
          setSetupReport(outcome);
          openVaultAt(path, outcome.mode === 'downloaded').catch(failOpen);
        }}
        onSignedOut={() => {
          setUser(null);
          clearLastVaultPath().catch(() => {});
          setPhase('signing-in');
        }}
      />
    );
  }
  if (phase === 'welcome' || !vaultPath) {
    return (
      <WelcomeScreen
        onSignIn={() => setPhase('signing-in')}
        onOpenFolder={(path) => openVaultAt(path).catch(failOpen)}
        onCreateInFolder={(path) =>
          createVaultWithTheme(path, useStore.getState().settings.appearance.theme)
            .then(() => openVaultAt(path))
            .catch(failOpen)
        }
      />
    );
  }

  return (
    <>
      <WorkspaceFrame
        assistantOpen={assistantOpen}
        onToggleAssistant={() => setAssistantOpen((open) => !open)}
        onOpenSettings={() => openSettings()}
        onShowShortcuts={showShortcuts}
      >
        <PageWorkspace onNewPage={() => sendCommandKey('n')} onFindPage={openPalette} />
      </WorkspaceFrame>
      <FilesDialogHost key={`files:${vaultPath}`} vaultPath={vaultPath} />
      <PreviewHost key={`preview:${vaultPath}`} vaultPath={vaultPath} />
      <CommandPalette
        open={paletteOpen}
        onClose={() => setPaletteOpen(false)}
        onNewPage={() => sendCommandKey('n')}
        onNewFolder={() => sendCommandKey('n', true)}
        onOpenVault={() => void chooseVault()}
        onSave={() => sendCommandKey('s')}
        onOpenSettings={() => openSettings()}
        onShowShortcuts={showShortcuts}
        onOpenPage={(page) => {
          const current = useStore.getState().vaultPath;
          if (current) openPageFromDisk(current, page.path, page.title).catch((e: unknown) => showToast(errorText(e), 'error'));
        }}
        shellCommands={shellCommands}
      />
      <ShortcutOverlay
        shown={overlayShown}
        onClose={() => setOverlayShown(false)}
        onPointerEnter={() => (pointerOverOverlay.current = true)}
        onPointerLeave={() => (pointerOverOverlay.current = false)}
        shellCommands={shellCommands}
      />
      <SettingsDialog
        open={settingsOpen}
        onClose={closeSettings}
        onChangeVault={async (path) => {
          await openVaultAt(path);
        }}
        updater={appUpdater}
        documentationUrl={DOCUMENTATION_URL}
        supportUrl={SUPPORT_URL}
      />
    </>
  );
}
