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
import { flushPendingNativeDrafts } from '../documents/richDrafts';
import {
  clearLastVaultPath,
  errorText,
  isSyncConnected,
  readLastVaultPath,
  resumeSync,
  runSyncNow,
} from '../ipc/account';
import { listen } from '../ipc/client';
import { closeWindow, onCloseRequested } from '../ipc/shell';
import { quitSafely, vault } from '../ipc/vault';
import { CommandPalette } from '../palette/CommandPalette';
import { buildShellCommands, sendCommandKey } from '../palette/shellCommands';
import { ShortcutOverlay } from '../palette/ShortcutOverlay';
import { useStore } from '../state/store';
import type { ConnectedUser } from '../state/types';
import { showToast } from '../ui/toast';
import { startBackgroundSync } from './backgroundSync';
import { runBoot, SIGNED_OUT_REVOKED_TEXT, type BootPhase } from './boot';
import { pickFolder } from './folderPicker';
import { loadVaultSideData, openPageFromDisk, openVaultInShell, refreshVault, vaultFolderName } from './vaultSession';
import { WorkspaceFrame } from './WorkspaceFrame';
import { PageWorkspace } from '../workspace/PageWorkspace';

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
  const [, setSettingsOpen] = useState(false);
  const [, setSettingsAtUsage] = useState(false);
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

  const openVaultAt = useCallback(async (path: string, allowWelcomePage = false) => {
    await openVaultInShell(path, allowWelcomePage);
    setPhase('ready');
  }, []);

  const chooseVault = useCallback(async () => {
    let chosen: string | null;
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
  const openSettings = useCallback((section?: string) => {
    setSettingsAtUsage(section === 'usage');
    setSettingsOpen(true);
  }, []);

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

  // Menu items whose actions belong to the frame.
  const chooseVaultRef = useRef(chooseVault);
  chooseVaultRef.current = chooseVault;
  useEffect(
    () =>
      listen('menu-action', (payload) => {
        switch (String(payload)) {
          case 'quit_safely':
            quitSafely().catch((error: unknown) => showToast(DRAFTS_NOT_SAVED + errorText(error), 'error'));
            break;
          case 'command_palette':
            (window as FrameGlobals).__noteloomOpenCommandPalette?.();
            break;
          case 'keyboard_shortcuts':
            (window as FrameGlobals).__noteloomOpenShortcutPalette?.();
            break;
          case 'open_vault':
            void chooseVaultRef.current();
            break;
        }
      }),
    [],
  );

  // Command or Control with K toggles the palette; Escape hides the shortcut overlay.
  const overlayRef = useRef(overlayShown);
  overlayRef.current = overlayShown;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.metaKey || event.ctrlKey) && !event.altKey && event.key.toLowerCase() === 'k') {
        event.preventDefault();
        setPaletteOpen((open) => !open);
        setOverlayShown(false);
      } else if (event.key === 'Escape' && overlayRef.current) {
        setOverlayShown(false);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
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
          vault
            .createNewVault(path)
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
        <PageWorkspace />
      </WorkspaceFrame>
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
        onPointerEnter={() => {}}
        onPointerLeave={() => {}}
        shellCommands={shellCommands}
      />
    </>
  );
}
