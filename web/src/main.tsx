import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { App } from './app/App';
import { readLastVaultPathEarly } from './app/useBoot';
import { createThemeController, readStoredTheme, THEME_CHANGED_EVENT, writeStoredTheme } from './app/theme';
import { isInsideShell } from './ipc/transport';
import { useStore } from './state/store';
import './styles/index.css';

// The boot's first question goes out before anything is drawn.
if (isInsideShell(window)) readLastVaultPathEarly();

// The native token layer is on for the whole life of the page.
document.documentElement.classList.add('nl-native');

// The stored preference goes into the store before the first render; from then on the store's
// theme drives the root attributes and the stored preference.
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
