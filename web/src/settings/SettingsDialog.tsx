/**
 * The settings dialog: one modal window with a section list on the left, editing the open vault's
 * settings record. Mounted by the frame for the whole life of the workspace; it draws nothing while
 * closed, and its persistence runs while it is mounted, open or not. The cloud sections (Agent
 * Guide, Sync, Account, Usage, Backup & restore) are listed only once their commands exist, which
 * is not the case yet.
 */
import { useEffect, useState } from 'react';

import { vaultFolderName } from '../app/vaultSession';
import { vault } from '../ipc/vault';
import { useStore } from '../state/store';
import { SynapseIcon, type IconName } from '../ui/icons';
import { Modal } from '../ui/Modal';
import type { UpdateController } from '../updater/controller';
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
import type { VaultPath } from '../ipc/paths';

export type SettingsSectionId = 'general' | 'editor' | 'files' | 'appearance' | 'shortcuts' | 'about';

export const SETTINGS_SECTIONS: ReadonlyArray<{ id: SettingsSectionId; label: string; icon: IconName }> = [
  { id: 'general', label: 'General', icon: 'Settings' },
  { id: 'editor', label: 'Editor', icon: 'SquarePen' },
  { id: 'files', label: 'Files', icon: 'Folder' },
  { id: 'appearance', label: 'Appearance', icon: 'Eye' },
  { id: 'shortcuts', label: 'Shortcuts', icon: 'Keyboard' },
  { id: 'about', label: 'About', icon: 'CircleHelp' },
];

export interface SettingsDialogProps {
  open: boolean;
  onClose(): void;
  /** The frame's vault change: opens the chosen folder as the vault. */
  onChangeVault(path: VaultPath): Promise<void>;
  updater: UpdateController;
  documentationUrl: string;
  supportUrl: string;
}

export function SettingsDialog({
  open,
  onClose,
  onChangeVault,
  updater,
  documentationUrl,
  supportUrl,
}: SettingsDialogProps) {
  const [section, setSection] = useState<SettingsSectionId>('general');
  const [vaultName, setVaultName] = useState('');
  const [figures, setFigures] = useState({ pages: 0, folders: 0 });
  const vaultPath = useStore((s) => s.vaultPath);

  useEffect(() => startSettingsPersistence({ write: vault.writeSettings }), []);

  // Each opening with a vault takes the folder's name and the current figures.
  useEffect(() => {
    if (!open || !vaultPath) return;
    const { allPageTitles, tree } = useStore.getState();
    setVaultName(vaultFolderName(vaultPath));
    setFigures({ pages: allPageTitles.length, folders: topLevelFolders(tree).length });
  }, [open, vaultPath]);

  if (!open) return null;
  return (
    <Modal
      backdropClassName="settings-overlay"
      backdropTestId="settings-dialog"
      className="settings-modal"
      label="NoteLoom Settings"
      onClose={onClose}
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
          {section === 'about' && (
            <AboutSection updater={updater} documentationUrl={documentationUrl} supportUrl={supportUrl} />
          )}
        </div>
      </div>
    </Modal>
  );
}
