/**
 * Draws the web UI into the entry document: the stored theme preference goes into the store before
 * the first render, and from then on the store's theme drives the root attributes and the stored
 * preference.
 */
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { App } from './app/App';
import { createThemeController, readStoredTheme, THEME_CHANGED_EVENT, writeStoredTheme } from './app/theme';
import { useStore } from './state/store';

export function mountApp(): void {
  const initialTheme = readStoredTheme();
  useStore.getState().updateSetting('appearance', 'theme', initialTheme);
  const theme = createThemeController(initialTheme);
  useStore.subscribe((state, previous) => {
    const next = state.settings.appearance.theme;
    if (next === previous.settings.appearance.theme) return;
    theme.setPreference(next);
    writeStoredTheme(next);
    window.dispatchEvent(new Event(THEME_CHANGED_EVENT));
  });

  const container = document.getElementById('root');
  if (container) {
    createRoot(container).render(
      <StrictMode>
        <App />
      </StrictMode>,
    );
  }
}
