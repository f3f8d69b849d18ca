/**
 * The application frame: shows the screen of the current boot phase and, once a vault is open,
 * lays out the workspace with its palette, shortcut overlay and settings. The boot routine lives
 * in `useBoot`, the open vault with its background sync in `useOpenVault`, the close guard for
 * unsaved rich drafts in `useCloseGuard`, and the overlays with the window globals, menu and keys
 * that open them in `useShellOverlays`.
 */
import { Suspense, useEffect, useState, type ReactNode } from 'react';

import { SyncResultToast } from '../account/sync/SyncResultToast';
import type { VaultReadyOutcome } from '../account/VaultSetupScreen';
import { clearLastVaultPath } from '../ipc/account';
import { errorText } from '../ipc/errorText';
import { sendCommandKey } from '../palette/shellCommands';
import { DOCUMENTATION_URL, SUPPORT_URL } from '../settings/links';
import { useStore } from '../state/store';
import { showToast } from '../ui/toast';
import { appUpdater } from '../updater/appUpdater';
import { createVaultWithTheme } from './newVault';
import { useBoot } from './useBoot';
import { useCloseGuard } from './useCloseGuard';
import { useOpenVault } from './useOpenVault';
import { useShellOverlays } from './useShellOverlays';
import {
  CommandPalette,
  FilesDialogHost,
  loadOnboardingScreens,
  PageWorkspace,
  PreviewHost,
  SettingsDialog,
  ShortcutOverlay,
  SignInScreen,
  VaultSetupScreen,
  WelcomeScreen,
  WorkspaceFrame,
} from './screens';
import { openPageFromDisk } from './vaultSession';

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
  const { phase, setPhase, bootError, user, setUser, tryAgain } = useBoot();
  const onboarding = phase === 'welcome' || phase === 'signing-in' || phase === 'vault-setup';
  useEffect(() => {
    if (onboarding) loadOnboardingScreens().catch(() => {});
  }, [onboarding]);
  const [setupReport, setSetupReport] = useState<VaultReadyOutcome | null>(null);
  const [assistantOpen, setAssistantOpen] = useState(false);
  const { vaultPath, openVaultAt, chooseVault } = useOpenVault({ phase, setPhase, setUser });
  useCloseGuard();
  const { palette, shortcuts, settings, shellCommands } = useShellOverlays(chooseVault);

  const failOpen = (error: unknown) => showToast(`Failed to open vault: ${errorText(error)}`, 'error');
  // After a sign-out or an account deletion: the last vault is forgotten and sign-in comes next.
  const signedOut = () => {
    setUser(null);
    clearLastVaultPath().catch(() => {});
    setPhase('signing-in');
  };

  if (phase === 'bootstrapping') return <BootScreen />;
  if (phase === 'bootstrap-error') return <BootErrorScreen error={bootError ?? ''} onRetry={tryAgain} />;
  // The boot screen stays up while a screen's chunk is still on its way.
  const shown = (screen: ReactNode) => <Suspense fallback={<BootScreen />}>{screen}</Suspense>;
  if (phase === 'signing-in') {
    return shown(
      <SignInScreen
        onSignedIn={(signedIn) => {
          setUser(signedIn);
          setPhase('vault-setup');
        }}
        onCancel={() => setPhase('welcome')}
      />,
    );
  }
  if (phase === 'vault-setup' && user) {
    return shown(
      <VaultSetupScreen
        user={user}
        onVaultReady={(path, outcome) => {
          setSetupReport(outcome);
          openVaultAt(path, outcome.mode === 'downloaded').catch(failOpen);
        }}
        onSignedOut={signedOut}
      />,
    );
  }
  if (phase === 'welcome' || !vaultPath) {
    return shown(
      <WelcomeScreen
        onSignIn={() => setPhase('signing-in')}
        onOpenFolder={(path) => openVaultAt(path).catch(failOpen)}
        onCreateInFolder={(path) =>
          createVaultWithTheme(path, useStore.getState().settings.appearance.theme)
            .then(() => openVaultAt(path))
            .catch(failOpen)
        }
      />,
    );
  }

  return shown(
    <>
      <WorkspaceFrame
        assistantOpen={assistantOpen}
        onToggleAssistant={() => setAssistantOpen((open) => !open)}
        onOpenSettings={() => settings.open()}
        onShowShortcuts={shortcuts.show}
      >
        <PageWorkspace onNewPage={() => sendCommandKey('n')} onFindPage={palette.open} />
      </WorkspaceFrame>
      <FilesDialogHost key={`files:${vaultPath}`} vaultPath={vaultPath} />
      <PreviewHost key={`preview:${vaultPath}`} vaultPath={vaultPath} />
      <CommandPalette
        open={palette.isOpen}
        onClose={palette.close}
        onNewPage={() => sendCommandKey('n')}
        onNewFolder={() => sendCommandKey('n', true)}
        onOpenVault={() => void chooseVault()}
        onSave={() => sendCommandKey('s')}
        onOpenSettings={() => settings.open()}
        onShowShortcuts={shortcuts.show}
        onOpenPage={(page) => {
          const current = useStore.getState().vaultPath;
          if (current)
            openPageFromDisk(current, page.path, page.title).catch((e: unknown) =>
              showToast(errorText(e), 'error'),
            );
        }}
        shellCommands={shellCommands}
      />
      <ShortcutOverlay
        shown={shortcuts.isShown}
        onClose={shortcuts.hide}
        onPointerEnter={shortcuts.pointer.enter}
        onPointerLeave={shortcuts.pointer.leave}
        shellCommands={shellCommands}
      />
      <SettingsDialog
        open={settings.isOpen}
        openAtUsage={settings.atUsage}
        onClose={settings.close}
        onSignOut={signedOut}
        onChangeVault={async (path) => {
          await openVaultAt(path);
        }}
        updater={appUpdater}
        documentationUrl={DOCUMENTATION_URL}
        supportUrl={SUPPORT_URL}
      />
      {setupReport && <SyncResultToast result={setupReport} onDone={() => setSetupReport(null)} />}
    </>,
  );
}
