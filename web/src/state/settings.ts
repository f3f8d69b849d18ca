/**
 * The per-vault settings record (`_meta/settings.json`, read and written whole): its defaults,
 * the merge of a stored value over them, and the two appliers that act on the document root.
 */

export type ThemePreference = 'dark' | 'light' | 'system';

export interface VaultSettings {
  general: {
    vaultName: string;
    autoCheckUpdates: boolean;
    language: string;
    [key: string]: unknown;
  };
  editor: {
    fontFamily: string;
    fontSize: number;
    lineHeight: number;
    showLineNumbers: boolean;
    showIndentGuides: boolean;
    readableLineLength: boolean;
    showProperties: string;
    spellcheck: boolean;
    autoSaveDelay: number;
    tabSize: number;
    autoPairBrackets: boolean;
    autoPairMarkdown: boolean;
    defaultViewMode: string;
    vimMode: boolean;
    [key: string]: unknown;
  };
  files: {
    defaultNewPageFolder: string;
    attachmentFolder: string;
    linkFormat: string;
    autoUpdateLinks: boolean;
    deleteBehavior: string;
    confirmBeforeDelete: boolean;
    showFileExtensions: boolean;
    excludedFolders: string[];
    [key: string]: unknown;
  };
  appearance: {
    theme: ThemePreference;
    accentColor: string;
    interfaceFont: string;
    editorFont: string;
    monoFont: string;
    zoomLevel: number;
    [key: string]: unknown;
  };
}

export type SettingsSection = keyof VaultSettings;

export const DEFAULT_ACCENT_COLOR = '#8B5CF6';

/** A fresh copy of the defaults (callers may change it). */
export function defaultSettings(): VaultSettings {
  return {
    general: { vaultName: '', autoCheckUpdates: true, language: 'en' },
    editor: {
      fontFamily: 'Avenir Next',
      fontSize: 15,
      lineHeight: 1.6,
      showLineNumbers: false,
      showIndentGuides: true,
      readableLineLength: true,
      showProperties: 'collapsed',
      spellcheck: true,
      autoSaveDelay: 1000,
      tabSize: 2,
      autoPairBrackets: true,
      autoPairMarkdown: true,
      defaultViewMode: 'edit',
      vimMode: false,
    },
    files: {
      defaultNewPageFolder: '',
      attachmentFolder: 'assets',
      linkFormat: 'wikilink',
      autoUpdateLinks: true,
      deleteBehavior: 'trash',
      confirmBeforeDelete: true,
      showFileExtensions: false,
      excludedFolders: ['_meta'],
    },
    appearance: {
      theme: 'dark',
      accentColor: DEFAULT_ACCENT_COLOR,
      interfaceFont: 'Inter',
      editorFont: 'Inter',
      monoFont: 'JetBrains Mono',
      zoomLevel: 100,
    },
  };
}

const SECTIONS: SettingsSection[] = ['general', 'editor', 'files', 'appearance'];

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** "light" and "system" stay; anything else is "dark". */
export function normalizeThemePreference(value: unknown): ThemePreference {
  return value === 'light' || value === 'system' ? value : 'dark';
}

/**
 * The stored value over the defaults: each of the four sections that is an object in the input
 * has its keys copied over the section (unknown keys kept); other top-level keys are dropped.
 */
export function mergeSettings(value: unknown): VaultSettings {
  const merged = defaultSettings();
  if (isPlainObject(value)) {
    for (const section of SECTIONS) {
      const stored = value[section];
      if (isPlainObject(stored)) Object.assign(merged[section], structuredClone(stored));
    }
  }
  merged.appearance.theme = normalizeThemePreference(merged.appearance.theme);
  return merged;
}

/**
 * The stored settings text as an object: blank text is an empty one; text that is not a JSON
 * object gives null (such a file is the user's to mend and is never written over).
 */
export function storedSettingsObject(text: string | null | undefined): Record<string, unknown> | null {
  if (!text || text.trim() === '') return {};
  try {
    const value: unknown = JSON.parse(text);
    return isPlainObject(value) ? value : null;
  } catch {
    return null;
  }
}

/** The stored top-level keys besides the four sections; the record drops them, the file keeps them. */
export function settingsExtras(stored: Record<string, unknown>): Record<string, unknown> {
  return Object.fromEntries(Object.entries(stored).filter(([key]) => !(SECTIONS as string[]).includes(key)));
}

/**
 * Sets the chosen accent on the root, or removes it for the default so that the stylesheet's own
 * accents apply. `--nl-accent-choice` is set only for a chosen colour: the theme re-points the two
 * accent tokens, so rules that keep a fixed look by default (the active rail button) read this one.
 */
export function applyAccentColor(color: string, root: HTMLElement = document.documentElement): void {
  const names = ['--accent-color', '--accent-purple', '--nl-accent-choice'];
  for (const name of names) {
    if (color.toUpperCase() === DEFAULT_ACCENT_COLOR) root.style.removeProperty(name);
    else root.style.setProperty(name, color);
  }
}

export function applyZoom(level: number, root: HTMLElement = document.documentElement): void {
  root.style.setProperty('zoom', `${level}%`);
}
