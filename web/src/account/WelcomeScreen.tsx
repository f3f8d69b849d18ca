/** The welcome screen: sign in to the cloud account, or use NoteLoom offline with a local folder. */
import { pickFolder } from '../app/folderPicker';
import { errorText } from '../ipc/errorText';
import { showToast } from '../ui/toast';
import { SynapseIcon } from '../ui/icons';
import type { VaultPath } from '../ipc/paths';

export interface WelcomeScreenProps {
  onSignIn(): void;
  /** A local folder to open as the vault. */
  onOpenFolder(path: VaultPath): void;
  /** A local folder to create a new vault in. */
  onCreateInFolder(path: VaultPath): void;
}

export function WelcomeScreen({ onSignIn, onOpenFolder, onCreateInFolder }: WelcomeScreenProps) {
  const choose = (then: (path: VaultPath) => void) => {
    pickFolder()
      .then((path) => path && then(path))
      .catch((error: unknown) => showToast(errorText(error), 'error'));
  };
  return (
    <main className="nl-onboard" data-testid="welcome-screen">
      <div className="nl-onboard-column nl-onboard-welcome">
        <img
          className="nl-onboard-logo"
          src="/quorlan-logo.png"
          alt=""
          aria-hidden="true"
          width={220}
          height={96}
        />
        <h1 className="nl-onboard-name">NoteLoom</h1>
        <p className="nl-onboard-lead">Your context goes in. Your work comes back.</p>

        <button type="button" className="nl-onboard-card nl-onboard-card-primary" onClick={onSignIn}>
          <span className="nl-onboard-card-icon">
            <SynapseIcon name="Cloud" size={22} />
          </span>
          <span className="nl-onboard-card-text">
            <span className="nl-onboard-card-title">
              Sign in to NoteLoom <span className="nl-onboard-badge">Recommended</span>
            </span>
            <span className="nl-onboard-card-desc">
              Sync your vault across devices and give compatible AI tools access to the files you choose.
            </span>
          </span>
        </button>

        <div className="nl-onboard-divider">Or use NoteLoom offline</div>

        <button type="button" className="nl-onboard-card" onClick={() => choose(onOpenFolder)}>
          <span className="nl-onboard-card-icon">
            <SynapseIcon name="FolderOpen" size={20} />
          </span>
          <span className="nl-onboard-card-text">
            <span className="nl-onboard-card-title">Open existing vault</span>
            <span className="nl-onboard-card-desc">Open a folder of markdown files locally</span>
          </span>
        </button>

        <button type="button" className="nl-onboard-card" onClick={() => choose(onCreateInFolder)}>
          <span className="nl-onboard-card-icon">
            <SynapseIcon name="Sparkles" size={20} />
          </span>
          <span className="nl-onboard-card-text">
            <span className="nl-onboard-card-title">Create new vault</span>
            <span className="nl-onboard-card-desc">Start fresh with a capture inbox, locally</span>
          </span>
        </button>

        <p className="nl-onboard-footer">
          Your markdown files are always yours — stored as plain files on disk.
        </p>
      </div>
    </main>
  );
}
