/**
 * Creating a local vault from the welcome screen. The new vault's settings record the theme the
 * user was looking at: without it, opening the vault applies the settings' default theme, which
 * would also replace the stored preference.
 */
import type { VaultPath } from '../ipc/paths';
import { vault } from '../ipc/vault';
import type { ThemePreference } from '../state/settings';

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The stored settings as an object: blank text is an empty one; other text that is not an object is null. */
function storedObject(text: string): Record<string, unknown> | null {
  if (text.trim() === '') return {};
  try {
    const value: unknown = JSON.parse(text);
    return isPlainObject(value) ? value : null;
  } catch {
    return null;
  }
}

/**
 * The settings text to write so that the vault keeps `theme`, or null when the stored text must
 * stay: it names a theme already (a folder that held a vault keeps its own), or it is not a JSON
 * object (the user's file is never replaced by a guess).
 */
export function settingsWithTheme(stored: string, theme: ThemePreference): string | null {
  const value = storedObject(stored);
  if (value === null) return null;
  const appearance = value.appearance ?? {};
  if (!isPlainObject(appearance) || 'theme' in appearance) return null;
  return JSON.stringify({ ...value, appearance: { ...appearance, theme } }, null, 2);
}

/**
 * Creates the vault in `path` (seed pages are written only where none exist) and records `theme`
 * in its settings. Only creating the vault can fail the call: a vault whose settings could not be
 * written opens with the default theme.
 */
export async function createVaultWithTheme(path: VaultPath, theme: ThemePreference): Promise<void> {
  await vault.createNewVault(path);
  try {
    const text = settingsWithTheme(await vault.readSettings(path), theme);
    if (text !== null) await vault.writeSettings(path, text);
  } catch (error) {
    console.error('Keeping the theme in the new vault failed:', error);
  }
}
