/**
 * The vault-setup screen: after sign-in, links the account's cloud vault to a folder on this
 * computer, by downloading it into a new folder or by merging it with an existing one.
 */
import { useState } from 'react';

import { pickFolder } from '../app/folderPicker';
import {
  DraftFlushError,
  disconnectAccount,
  linkExistingVault,
  runInitialDownload,
  writeLastVaultPath,
} from '../ipc/account';
import type { VaultPath } from '../ipc/paths';
import { vault } from '../ipc/vault';
import type { ConnectedUser } from '../state/types';
import { SynapseIcon } from '../ui/icons';
import { computerName } from '../ui/keyWords';
import { accountFailureText } from './failureText';
import { draftNotSavedText } from './sync/draftNotSaved';

export interface VaultReadyOutcome {
  mode: 'downloaded' | 'linked';
  pages: number;
  conflicts: number;
}

export interface VaultSetupScreenProps {
  user: ConnectedUser;
  onVaultReady(path: VaultPath, outcome: VaultReadyOutcome): void;
  onSignedOut(): void;
}

type SetupPhase = 'choose' | 'downloading' | 'linking';

export function VaultSetupScreen({ user, onVaultReady, onSignedOut }: VaultSetupScreenProps) {
  const [phase, setPhase] = useState<SetupPhase>('choose');
  const [error, setError] = useState<string | null>(null);
  const [progress, setProgress] = useState('');

  const choose = async (): Promise<VaultPath | null> => {
    try {
      return await pickFolder();
    } catch (failure) {
      setError(accountFailureText(failure));
      return null;
    }
  };

  const setUpNewFolder = async () => {
    const folder = await choose();
    if (!folder) return;
    setError(null);
    setPhase('downloading');
    setProgress('Downloading your vault…');
    // The download fills the folder either way; a failure to seed it is not the user's concern.
    await vault.createNewVault(folder).catch(() => {});
    try {
      const report = await runInitialDownload(folder);
      await writeLastVaultPath(folder);
      onVaultReady(folder, { mode: 'downloaded', pages: report.pages_downloaded, conflicts: 0 });
    } catch (failure) {
      setError(accountFailureText(failure));
      setPhase('choose');
    }
  };

  const useExistingFolder = async () => {
    const folder = await choose();
    if (!folder) return;
    setError(null);
    setPhase('linking');
    setProgress('Linking your folder with the cloud…');
    try {
      const report = await linkExistingVault(folder);
      await writeLastVaultPath(folder);
      onVaultReady(folder, {
        mode: 'linked',
        pages: report.applied_remote + report.pushed,
        conflicts: report.conflicts.length,
      });
    } catch (failure) {
      setError(accountFailureText(failure));
      setPhase('choose');
    }
  };

  // A rich draft that could not be saved keeps the account signed in and this screen up, so the
  // draft is not left behind; any other failure to sign out still goes back.
  const signOut = async () => {
    try {
      await disconnectAccount(false);
    } catch (failure) {
      if (failure instanceof DraftFlushError) {
        setError(draftNotSavedText(failure.reason));
        return;
      }
    }
    onSignedOut();
  };

  if (phase !== 'choose') {
    return (
      <main className="nl-onboard" data-testid="vault-setup-screen">
        <div className="nl-onboard-column nl-onboard-progress" role="status">
          <SynapseIcon name="Loader2" size={28} className="spin" color="var(--accent-purple)" />
          <p className="nl-onboard-progress-text">{progress}</p>
          <p className="nl-onboard-lead">This usually takes a few seconds. Larger vaults take longer.</p>
        </div>
      </main>
    );
  }

  return (
    <main className="nl-onboard" data-testid="vault-setup-screen">
      <div className="nl-onboard-column nl-onboard-setup">
        <SynapseIcon name="CheckCircle" size={36} color="#10b981" />
        <h1 className="nl-onboard-heading">Welcome, {user.name ? user.name : user.email}</h1>
        <p className="nl-onboard-email">{user.email}</p>
        <p className="nl-onboard-question">Where should your vault live on this {computerName()}?</p>

        <button type="button" className="nl-onboard-card nl-onboard-card-accent" onClick={setUpNewFolder}>
          <span className="nl-onboard-card-icon">
            <SynapseIcon name="FolderPlus" size={20} />
          </span>
          <span className="nl-onboard-card-text">
            <span className="nl-onboard-card-title">Set up a new folder</span>
            <span className="nl-onboard-card-desc">
              Pick an empty folder. We'll download your cloud vault into it. Recommended for first-time setup
              on a new {computerName()}.
            </span>
          </span>
        </button>

        <button type="button" className="nl-onboard-card" onClick={useExistingFolder}>
          <span className="nl-onboard-card-icon">
            <SynapseIcon name="FolderOpen" size={20} />
          </span>
          <span className="nl-onboard-card-text">
            <span className="nl-onboard-card-title">Use an existing folder</span>
            <span className="nl-onboard-card-desc">
              Pick a folder you already have markdown files in. We'll merge it with your cloud vault —
              same-path conflicts become <code>.conflict-*.md</code> files you can review.
            </span>
          </span>
        </button>

        {error !== null && (
          <div className="nl-onboard-setup-error" role="alert">
            <SynapseIcon name="AlertTriangle" size={16} />
            <span>{error}</span>
          </div>
        )}

        <div className="nl-onboard-separator" />
        <button type="button" className="nl-onboard-small" onClick={signOut}>
          <SynapseIcon name="LogOut" size={14} /> Sign out and go back
        </button>
      </div>
    </main>
  );
}
