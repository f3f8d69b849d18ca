/**
 * The theme controller: applies a preference ("dark", "light" or "system") to the document root
 * as `data-nl-theme-preference` and the resolved `data-nl-theme`, and follows the platform's
 * colour scheme while the preference is "system". The entry document's inline script does the
 * same before any script loads, so the first paint already has the right colours.
 */
import { normalizeThemePreference, type ThemePreference } from '../state/settings';

export const THEME_STORAGE_KEY = 'noteloom:app-theme';
export const THEME_CHANGED_EVENT = 'noteloom:app-theme-changed';

/** The stored preference; a missing or other value, or unreadable storage, reads as "dark". */
export function readStoredTheme(
  storage: Pick<Storage, 'getItem'> | null = safeLocalStorage(),
): ThemePreference {
  try {
    return normalizeThemePreference(storage?.getItem(THEME_STORAGE_KEY));
  } catch {
    return 'dark';
  }
}

export function writeStoredTheme(
  preference: ThemePreference,
  storage: Pick<Storage, 'setItem'> | null = safeLocalStorage(),
): void {
  try {
    storage?.setItem(THEME_STORAGE_KEY, preference);
  } catch {
    // Storage may be unavailable or full; the theme still applies for this run.
  }
}

function safeLocalStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export interface ThemeController {
  setPreference(preference: ThemePreference): void;
  dispose(): void;
}

export function createThemeController(
  initial: ThemePreference,
  root: HTMLElement = document.documentElement,
): ThemeController {
  const query =
    typeof window.matchMedia === 'function' ? window.matchMedia('(prefers-color-scheme: dark)') : null;
  let preference = initial;
  const apply = () => {
    const theme = preference === 'system' ? (query && !query.matches ? 'light' : 'dark') : preference;
    root.setAttribute('data-nl-theme-preference', preference);
    root.setAttribute('data-nl-theme', theme);
  };
  const onSchemeChange = () => {
    if (preference === 'system') apply();
  };
  query?.addEventListener('change', onSchemeChange);
  apply();
  return {
    setPreference(next) {
      preference = next;
      apply();
    },
    dispose() {
      query?.removeEventListener('change', onSchemeChange);
    },
  };
}
