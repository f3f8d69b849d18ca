/**
 * The settings dialog: one modal window with a section list on the left, editing the open vault's
 * settings record and showing the cloud account. Mounted by the frame for the whole life of the
 * workspace; it draws nothing while closed, and its persistence and the sync tracker run while it
 * is mounted, open or not. The cloud sections Sync, Account and Usage are listed; Agent Guide and
 * Backup & restore are not, since the back end has no commands for them yet.
 */
import { useEffect, useState } from 'react';

import { useSyncTracker } from '../account/sync/useSyncTracker';
import { vaultFolderName } from '../app/vaultSession';
import { vault } from '../ipc/vault';
import { useStore } from '../state/store';
import { SynapseIcon, type IconName } from '../ui/icons';
import { Modal } from '../ui/Modal';
import type { UpdateController } from '../updater/controller';
import { AccountSection } from './AccountSection';
import { DestructiveActionDialog } from './DestructiveActionDialog';
import { startSettingsPersistence } from './persistence';
import {
  AboutSection,
  AppearanceSection,
  EditorSection,
  FilesSection,
  GeneralSection,
  ShortcutsSection,
  topLevelFolders,
} from './sections';
import { signOutFromSettings } from './signOut';
import { SyncSection } from './SyncSection';
import { UsageSection } from './UsageSection';
import { useDestructiveAction } from './useDestructiveAction';
import type { VaultPath } from '../ipc/paths';

export type SettingsSectionId =
  'general' | 'editor' | 'files' | 'appearance' | 'shortcuts' | 'sync' | 'account' | 'usage' | 'about';

export const SETTINGS_SECTIONS: ReadonlyArray<{ id: SettingsSectionId; label: string; icon: IconName }> = [
  { id: 'general', label: 'General', icon: 'Settings' },
  { id: 'editor', label: 'Editor', icon: 'SquarePen' },
  { id: 'files', label: 'Files', icon: 'Folder' },
  { id: 'appearance', label: 'Appearance', icon: 'Eye' },
  { id: 'shortcuts', label: 'Shortcuts', icon: 'Keyboard' },
  { id: 'sync', label: 'Sync', icon: 'RefreshCw' },
  { id: 'account', label: 'Account', icon: 'User' },
  { id: 'usage', label: 'Usage', icon: 'Gauge' },
  { id: 'about', label: 'About', icon: 'CircleHelp' },
];

export interface SettingsDialogProps {
  open: boolean;
  /** Set while opening: the dialog opens on the Usage section. */
  openAtUsage?: boolean;
  onClose(): void;
  /** The frame's sign-out: forgets the last vault and returns to the sign-in screen. */
  onSignOut(): void;
  /** The frame's vault change: opens the chosen folder as the vault. */
  onChangeVault(path: VaultPath): Promise<void>;
  updater: UpdateController;
  documentationUrl: string;
  supportUrl: string;
}

export function SettingsDialog({
  open,
  openAtUsage = false,
  onClose,
  onSignOut,
  onChangeVault,
  updater,
  documentationUrl,
  supportUrl,
}: SettingsDialogProps) {
  const [section, setSection] = useState<SettingsSectionId>('general');
  const [vaultName, setVaultName] = useState('');
  const [figures, setFigures] = useState({ pages: 0, folders: 0 });
  const [signInShown, setSignInShown] = useState(false);
  const vaultPath = useStore((s) => s.vaultPath);
  const tracker = useSyncTracker(vaultPath);
  const danger = useDestructiveAction({
    runSyncPass: tracker.runNow,
    onAccountDeleted: () => {
      onSignOut();
      onClose();
    },
  });
  const status = tracker.connected ? tracker.status : null;

  useEffect(() => startSettingsPersistence({ write: vault.writeSettings }), []);

  useEffect(() => {
    if (open && openAtUsage) setSection('usage');
  }, [open, openAtUsage]);

  // Each opening with a vault takes the folder's name and the current figures.
  useEffect(() => {
    if (!open || !vaultPath) return;
    const { allPageTitles, tree } = useStore.getState();
    setVaultName(vaultFolderName(vaultPath));
    setFigures({ pages: allPageTitles.length, folders: topLevelFolders(tree).length });
  }, [open, vaultPath]);

  if (!open) return null;
  const signOut = (revoke: boolean) => void signOutFromSettings(tracker, revoke, onSignOut);
  return (
    <Modal
      backdropClassName="settings-overlay"
      backdropTestId="settings-dialog"
      className="settings-modal"
      label="NoteLoom Settings"
      // While a destructive action is open, Escape and the backdrop belong to its confirmation.
      onClose={danger.state.kind === null ? onClose : danger.close}
    >
      <div className="settings-header">
        <span className="settings-header-title">NoteLoom Settings</span>
        <button
          type="button"
          className="settings-close"
          title="Close (Esc)"
          aria-label="Close (Esc)"
          onClick={onClose}
        >
          <SynapseIcon name="X" size={16} />
        </button>
      </div>
      <div className="settings-body">
        <nav className="settings-sidebar" aria-label="Settings sections">
          {SETTINGS_SECTIONS.map(({ id, label, icon }) => (
            <button
              key={id}
              type="button"
              className={`settings-nav-item${section === id ? ' active' : ''}`}
              aria-current={section === id ? 'page' : undefined}
              onClick={() => setSection(id)}
            >
              <SynapseIcon name={icon} size={15} />
              {label}
            </button>
          ))}
        </nav>
        <div className="settings-content">
          {section === 'general' && (
            <GeneralSection
              figures={figures}
              vaultName={vaultName}
              onVaultNameChange={setVaultName}
              onChangeVault={onChangeVault}
            />
          )}
          {section === 'editor' && <EditorSection />}
          {section === 'files' && <FilesSection />}
          {section === 'appearance' && <AppearanceSection />}
          {section === 'shortcuts' && <ShortcutsSection />}
          {section === 'sync' && (
            <SyncSection
              tracker={tracker}
              signInShown={signInShown}
              onShowSignIn={() => setSignInShown(true)}
              onHideSignIn={() => setSignInShown(false)}
              onSignOut={signOut}
            />
          )}
          {section === 'account' && (
            <AccountSection
              status={status}
              destructiveRunning={danger.state.running}
              onSignIn={() => {
                setSection('sync');
                setSignInShown(true);
              }}
              onSignOut={() => signOut(false)}
              onDestructiveAction={danger.open}
            />
          )}
          {section === 'usage' && <UsageSection email={status ? (status.email ?? '') : null} />}
          {section === 'about' && (
            <AboutSection updater={updater} documentationUrl={documentationUrl} supportUrl={supportUrl} />
          )}
        </div>
      </div>
      {danger.state.kind !== null && (
        <DestructiveActionDialog kind={danger.state.kind} controls={danger} email={status?.email ?? null} />
      )}
    </Modal>
  );
}
