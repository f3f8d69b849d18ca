/**
 * The settings dialog's vault sections: General, Editor, Files, Appearance, Shortcuts and About.
 * Every control writes through the store's `updateSetting` at once; persistence follows.
 */
import { useState } from 'react';

import { vaultFolderName } from '../app/vaultSession';
import { errorText } from '../ipc/errorText';
import { openDialog } from '../ipc/shell';
import { toPageEntries, vault } from '../ipc/vault';
import type { ThemePreference, VaultSettings } from '../state/settings';
import { useStore } from '../state/store';
import type { VaultNode } from '../state/types';
import { SynapseIcon } from '../ui/icons';
import { fileManagerName, keyCaps, shortcutText } from '../ui/keyWords';
import { showToast } from '../ui/toast';
import type { UpdateController } from '../updater/controller';
import { UpdateSettingsBlock } from '../updater/UpdateScreens';
import {
  CategoryTitle,
  ColorPicker,
  Dropdown,
  DropdownRow,
  SectionHeader,
  SettingRow,
  Slider,
  TextInput,
  ToggleRow,
  type DropdownOption,
} from './controls';
import { formatExcludedFolders, parseExcludedFolders } from './excludedFolders';
import { filterShortcuts } from './shortcutReference';
import { toVaultPath, type VaultPath } from '../ipc/paths';

type Section<S extends keyof VaultSettings> = VaultSettings[S];

/** One setting of the store's record and its writer. */
function useSetting<S extends keyof VaultSettings, K extends keyof Section<S> & string>(
  section: S,
  key: K,
): [Section<S>[K], (value: Section<S>[K]) => void] {
  const value = useStore((s) => s.settings[section][key]);
  return [value, (next) => useStore.getState().updateSetting(section, key, next)];
}

export function topLevelFolders(tree: VaultNode | null): VaultNode[] {
  return (tree?.children ?? []).filter((node) => node.is_dir);
}

export interface GeneralProps {
  figures: { pages: number; folders: number };
  vaultName: string;
  onVaultNameChange(name: string): void;
  onChangeVault(path: VaultPath): Promise<void>;
}

export function GeneralSection({ figures, vaultName, onVaultNameChange, onChangeVault }: GeneralProps) {
  const vaultPath = useStore((s) => s.vaultPath);
  const language = useSetting('general', 'language');
  const autoCheck = useSetting('general', 'autoCheckUpdates');
  const trimmed = vaultName.trim();
  const currentName = vaultPath ? vaultFolderName(vaultPath) : '';

  const rename = async () => {
    if (!vaultPath) return;
    try {
      const renamed = await vault.renameVault(vaultPath, trimmed);
      if (typeof renamed !== 'string' || renamed === '')
        throw new Error('The back end did not return the renamed vault’s path.');
      const store = useStore.getState();
      store.setVaultPath(renamed);
      store.updateSetting('general', 'vaultName', trimmed);
      const [tree, pages] = await Promise.all([vault.openVault(renamed), vault.getAllPages(renamed)]);
      useStore.getState().setTree(tree);
      useStore.getState().setAllPageTitles(toPageEntries(pages));
      showToast(`Vault renamed to "${trimmed}"`, 'success');
    } catch (error) {
      showToast(`Rename failed: ${errorText(error)}`, 'error');
    }
  };

  const change = async () => {
    try {
      const chosen = await openDialog({
        directory: true,
        multiple: false,
        title: 'Choose a new vault folder',
      });
      if (typeof chosen !== 'string' || chosen === '' || chosen === useStore.getState().vaultPath) return;
      await onChangeVault(toVaultPath(chosen));
    } catch (error) {
      showToast(`Failed to change vault: ${errorText(error)}`, 'error');
    }
  };

  const reveal = () => {
    if (vaultPath)
      vault.openInFinder(vaultPath).catch((error: unknown) => showToast(errorText(error), 'error'));
  };

  return (
    <>
      <CategoryTitle title="General" description="Vault identity and global app preferences." />
      <SectionHeader>Vault</SectionHeader>
      <SettingRow
        label="Vault name"
        description="Display name for this vault. Also renames the folder on disk."
      >
        <div className="settings-inline-group">
          <TextInput label="Vault name" width={200} value={vaultName} onChange={onVaultNameChange} />
          <button
            type="button"
            className="settings-button"
            disabled={trimmed === '' || trimmed === currentName}
            onClick={() => void rename()}
          >
            Rename
          </button>
        </div>
      </SettingRow>
      <SettingRow label="Vault location" description="The folder on disk where your vault lives.">
        <div className="settings-inline-group settings-vault-location-group">
          <span className="settings-path" title={vaultPath ?? ''}>
            {vaultPath}
          </span>
          <button type="button" className="settings-button" onClick={() => void change()}>
            Change
          </button>
          <button type="button" className="settings-button" onClick={reveal}>
            Show in {fileManagerName()}
          </button>
        </div>
      </SettingRow>
      <SectionHeader>Vault statistics</SectionHeader>
      <SettingRow label="Pages" description="Total markdown files in your vault.">
        <span>{figures.pages}</span>
      </SettingRow>
      <SettingRow label="Folders" description="Top-level folders in your vault.">
        <span>{figures.folders}</span>
      </SettingRow>
      <SectionHeader>App</SectionHeader>
      <DropdownRow
        label="Language"
        description="Interface language. Only English is available right now."
        options={[{ value: 'en', label: 'English' }]}
        setting={language}
      />
      <ToggleRow
        label="Auto-check for updates"
        description="Check the NoteLoom website for new releases on launch."
        setting={autoCheck}
      />
    </>
  );
}

const opts = <T extends string | number>(...pairs: Array<[T, string]>): Array<DropdownOption<T>> =>
  pairs.map(([value, label]) => ({ value, label }));
const same = (...names: string[]): Array<DropdownOption<string>> =>
  names.map((name) => ({ value: name, label: name }));

/**
 * The editor body's font. The Editor and Appearance sections both offer it and both edit the one
 * setting the editor reads (`editor.fontFamily`), so the two never disagree.
 */
export const EDITOR_FONT_OPTIONS: ReadonlyArray<DropdownOption<string>> = [
  { value: 'Avenir Next', label: 'Avenir Next (default)' },
  { value: 'Inter', label: 'Inter' },
  { value: 'system-ui', label: 'System' },
  ...same('Georgia', 'Merriweather', 'IBM Plex Sans', 'JetBrains Mono'),
];

function EditorFontDropdown({ label }: { label: string }) {
  const [fontFamily, setFontFamily] = useSetting('editor', 'fontFamily');
  return <Dropdown label={label} value={fontFamily} options={EDITOR_FONT_OPTIONS} onChange={setFontFamily} />;
}

export function EditorSection() {
  const [fontSize, setFontSize] = useSetting('editor', 'fontSize');
  const [lineHeight, setLineHeight] = useSetting('editor', 'lineHeight');
  const lineNumbers = useSetting('editor', 'showLineNumbers');
  const indentGuides = useSetting('editor', 'showIndentGuides');
  const readable = useSetting('editor', 'readableLineLength');
  const properties = useSetting('editor', 'showProperties');
  const spellcheck = useSetting('editor', 'spellcheck');
  const autoSave = useSetting('editor', 'autoSaveDelay');
  const tabSize = useSetting('editor', 'tabSize');
  const brackets = useSetting('editor', 'autoPairBrackets');
  const markdown = useSetting('editor', 'autoPairMarkdown');
  const viewMode = useSetting('editor', 'defaultViewMode');
  const vim = useSetting('editor', 'vimMode');
  return (
    <>
      <CategoryTitle
        title="Editor"
        description="Typography, display, and editing behavior for the markdown editor."
      />
      <SectionHeader>Font &amp; Text</SectionHeader>
      <SettingRow label="Font family" description="The font used in the editor body.">
        <EditorFontDropdown label="Font family" />
      </SettingRow>
      <SettingRow label="Font size" description="Text size of the editor body, in pixels.">
        <Slider
          label="Font size"
          min={12}
          max={24}
          step={1}
          suffix="px"
          value={fontSize}
          onChange={setFontSize}
        />
      </SettingRow>
      <SettingRow label="Line height" description="Spacing between lines.">
        <Slider
          label="Line height"
          min={1.2}
          max={2}
          step={0.05}
          value={lineHeight}
          onChange={(v) => setLineHeight(roundLineHeight(v))}
        />
      </SettingRow>
      <SectionHeader>Display</SectionHeader>
      <ToggleRow
        label="Show line numbers"
        description="Show a line-number gutter in the editor."
        setting={lineNumbers}
      />
      <ToggleRow
        label="Show indentation guides"
        description="Vertical lines marking indentation levels."
        setting={indentGuides}
      />
      <ToggleRow
        label="Readable line length"
        description="Use an adaptive writing width that expands when sidebars collapse."
        setting={readable}
      />
      <DropdownRow
        label="Show properties"
        description="How the Properties panel appears when opening a page."
        options={opts(['visible', 'Visible'], ['collapsed', 'Collapsed'], ['hidden', 'Hidden'])}
        setting={properties}
      />
      <SectionHeader>Behavior</SectionHeader>
      <ToggleRow
        label="Spellcheck"
        description="Enable native spellcheck in the editor."
        setting={spellcheck}
      />
      <DropdownRow
        label="Auto-save delay"
        description="How long after typing stops before auto-save runs."
        options={opts<number>(
          [500, '500 ms'],
          [1000, '1 second'],
          [2000, '2 seconds'],
          [5000, '5 seconds'],
          [0, `Manual (${shortcutText('⌘S')} only)`],
        )}
        setting={autoSave}
      />
      <DropdownRow
        label="Tab size"
        description="Number of spaces per tab."
        options={opts<number>([2, '2'], [4, '4'])}
        setting={tabSize}
      />
      <ToggleRow
        label="Auto-pair brackets"
        description="Automatically close ( [ { when opened."
        setting={brackets}
      />
      <ToggleRow
        label="Auto-pair markdown"
        description="Automatically close ** * ~ and ` when opened."
        setting={markdown}
      />
      <DropdownRow
        label="Default mode for new pages"
        description="Whether new pages open in edit or read-only mode."
        options={opts(['edit', 'Edit'], ['readonly', 'Read-only'])}
        setting={viewMode}
      />
      <SectionHeader>Advanced</SectionHeader>
      <ToggleRow
        label="Vim mode"
        description="Enable Vim keybindings in the editor (requires restart)."
        setting={vim}
      />
    </>
  );
}

/** Slider values carry floating-point residue; the line height is stored to two decimals. */
export function roundLineHeight(value: number): number {
  return Math.round(value * 100) / 100;
}

/**
 * The excluded-folders field: each edit stores the parsed list at once, while the field keeps the
 * text as typed (so a trailing comma survives until the next name) and shows the stored list again
 * when it loses the focus.
 */
function ExcludedFoldersField() {
  const [list, setList] = useSetting('files', 'excludedFolders');
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <TextInput
      label="Excluded folders"
      width={260}
      value={draft ?? formatExcludedFolders(list)}
      onChange={(text) => {
        setDraft(text);
        setList(parseExcludedFolders(text));
      }}
      onBlur={() => setDraft(null)}
    />
  );
}

export function FilesSection() {
  const tree = useStore((s) => s.tree);
  const folder = useSetting('files', 'defaultNewPageFolder');
  const [attachments, setAttachments] = useSetting('files', 'attachmentFolder');
  const linkFormat = useSetting('files', 'linkFormat');
  const autoUpdate = useSetting('files', 'autoUpdateLinks');
  const deleteBehavior = useSetting('files', 'deleteBehavior');
  const confirm = useSetting('files', 'confirmBeforeDelete');
  const extensions = useSetting('files', 'showFileExtensions');
  const folders = topLevelFolders(tree).map((node) => ({ value: node.name, label: `${node.name}/` }));
  return (
    <>
      <CategoryTitle title="Files" description="How pages and folders are created, linked, and deleted." />
      <SectionHeader>New pages</SectionHeader>
      <DropdownRow
        label="Default folder for new pages"
        description="Where new pages are created when no folder is specified."
        options={[{ value: '', label: 'Vault root' }, ...folders]}
        setting={folder}
      />
      <SettingRow label="Attachment folder" description="Folder where pasted and dropped images are saved.">
        <TextInput label="Attachment folder" width={200} value={attachments} onChange={setAttachments} />
      </SettingRow>
      <SectionHeader>Links</SectionHeader>
      <DropdownRow
        label="Link format"
        description="Format used when inserting new links."
        options={opts(['wikilink', 'Wikilink [[page]]'], ['markdown', 'Markdown [text](path)'])}
        setting={linkFormat}
      />
      <ToggleRow
        label="Auto-update links on rename"
        description="When a page is renamed, update all wikilinks pointing to it."
        setting={autoUpdate}
      />
      <SectionHeader>Deletion</SectionHeader>
      <DropdownRow
        label="Delete behavior"
        description="What happens when you delete a page or folder."
        options={opts(['trash', 'Move to .trash/'], ['permanent', 'Permanent delete'])}
        setting={deleteBehavior}
      />
      <ToggleRow
        label="Confirm before delete"
        description="Show a confirmation dialog before deleting anything."
        setting={confirm}
      />
      <SectionHeader>Display</SectionHeader>
      <ToggleRow
        label="Show file extensions"
        description="Include the .md extension in the file tree."
        setting={extensions}
      />
      <SettingRow
        label="Excluded folders"
        description="Comma-separated list of folders to hide from search and views."
      >
        <ExcludedFoldersField />
      </SettingRow>
    </>
  );
}

export function AppearanceSection() {
  const theme = useSetting('appearance', 'theme');
  const [accent, setAccent] = useSetting('appearance', 'accentColor');
  const interfaceFont = useSetting('appearance', 'interfaceFont');
  const monoFont = useSetting('appearance', 'monoFont');
  const [zoom, setZoom] = useSetting('appearance', 'zoomLevel');
  return (
    <>
      <CategoryTitle
        title="Appearance"
        description="Theme, fonts, and accent color. Changes apply instantly."
      />
      <DropdownRow
        label="Theme"
        description="Color theme."
        options={opts<ThemePreference>(['dark', 'Dark'], ['light', 'Light'], ['system', 'Follow System'])}
        setting={theme}
      />
      <SettingRow label="Accent color" description="Used for links, buttons, active states, and highlights.">
        <ColorPicker value={accent} onChange={setAccent} />
      </SettingRow>
      <DropdownRow
        label="Interface font"
        description="Font for the sidebar, menus, and toolbars."
        options={[
          ...same('Inter'),
          { value: 'system-ui', label: 'System' },
          { value: '-apple-system', label: 'SF Pro' },
        ]}
        setting={interfaceFont}
      />
      <SettingRow label="Editor font" description="Font for the markdown editor body.">
        <EditorFontDropdown label="Editor font" />
      </SettingRow>
      <DropdownRow
        label="Monospace font"
        description="Font for fenced code blocks and inline code."
        options={same('JetBrains Mono', 'Fira Code', 'SF Mono', 'Menlo')}
        setting={monoFont}
      />
      <SettingRow label="Zoom level" description="Scale the entire interface.">
        <Slider label="Zoom level" min={75} max={150} step={5} suffix="%" value={zoom} onChange={setZoom} />
      </SettingRow>
    </>
  );
}

export function ShortcutsSection() {
  const [query, setQuery] = useState('');
  const groups = filterShortcuts(query);
  return (
    <>
      <CategoryTitle
        title="Keyboard Shortcuts"
        description="Every keyboard shortcut available in NoteLoom."
      />
      <input
        type="search"
        className="settings-shortcut-search"
        placeholder="Search shortcuts…"
        aria-label="Search shortcuts"
        value={query}
        onChange={(e) => setQuery(e.target.value)}
      />
      {groups.length === 0 && <p className="settings-empty">No shortcuts match "{query}".</p>}
      {groups.map((group) => (
        <div key={group.section} className="settings-shortcut-section">
          <SectionHeader>{group.section}</SectionHeader>
          {group.rows.map((row) => (
            <div key={row.label} className="settings-shortcut-row">
              <span className="settings-shortcut-label">{row.label}</span>
              <span className="settings-shortcut-keys">
                {keyCaps(row.keys).map((key, i) => (
                  <kbd key={i} className="settings-shortcut-key">
                    {key}
                  </kbd>
                ))}
              </span>
            </div>
          ))}
        </div>
      ))}
    </>
  );
}

export interface AboutProps {
  updater: UpdateController;
  documentationUrl: string;
  supportUrl: string;
}

export function AboutSection({ updater, documentationUrl, supportUrl }: AboutProps) {
  const open = (url: string) => void vault.openExternalUrl(url).catch(() => {});
  return (
    <>
      <CategoryTitle title="About" description="App version and helpful links." />
      <div className="settings-about">
        <img className="settings-about-logo" src="/quorlan-logo.png" alt="NoteLoom" width={180} height={84} />
        <UpdateSettingsBlock controller={updater} />
        <p className="settings-about-tagline">The shared brain between you and your AI.</p>
        <div className="settings-about-links">
          <button type="button" className="settings-about-link" onClick={() => open(documentationUrl)}>
            <SynapseIcon name="ExternalLink" size={14} /> Documentation
          </button>
          <button type="button" className="settings-about-link" onClick={() => open(supportUrl)}>
            <SynapseIcon name="ExternalLink" size={14} /> Report a bug
          </button>
        </div>
      </div>
    </>
  );
}
