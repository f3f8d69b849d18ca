import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

// The workspace itself is not under test here, only what opening the new vault stores.
vi.mock('./WorkspaceFrame', () => ({ WorkspaceFrame: () => null }));

import { setTransportForTesting } from '../ipc/client';
import type { Transport } from '../ipc/transport';
import { resetStoreForTesting, useStore } from '../state/store';
import { byText, click, flush, render } from '../test/render';
import { Frame } from './Frame';
import { loadOnboardingScreens, loadWorkspaceScreens } from './screens';
import { settingsWithTheme } from './newVault';

// The screens are chunks of their own; loaded first, they show as soon as the frame asks for them.
beforeAll(() => Promise.all([loadOnboardingScreens(), loadWorkspaceScreens()]), 60_000);
beforeEach(() => resetStoreForTesting());
afterEach(() => setTransportForTesting(null));

describe('the theme of a new vault', () => {
  it.each([
    ['{}', 'light', { appearance: { theme: 'light' } }],
    ['', 'system', { appearance: { theme: 'system' } }],
    [
      '{"editor":{"fontSize":17},"appearance":{"zoomLevel":110}}',
      'light',
      { editor: { fontSize: 17 }, appearance: { zoomLevel: 110, theme: 'light' } },
    ],
    ['{"appearance":{"theme":"dark"}}', 'light', null],
    ['{"appearance":"odd"}', 'light', null],
    ['[1, 2]', 'light', null],
    ['{"general": ', 'light', null],
  ] as const)('stored %j with %s in view writes %j', (stored, theme, written) => {
    const text = settingsWithTheme(stored, theme);
    expect(text === null ? null : JSON.parse(text)).toEqual(written);
  });

  it('stays light from the welcome screen into the vault created there', async () => {
    const settings = new Map<string, string>();
    const transport: Transport = {
      kind: 'http',
      async invoke<T>(command: string, args: Record<string, unknown> = {}) {
        const answers: Record<string, () => unknown> = {
          read_last_vault_path: () => null,
          sync_is_connected: () => false,
          'shell:dialog|open': () => '/home/ada/Fresh',
          read_settings: () => settings.get(String(args.vaultPath)) ?? '{}',
          write_settings: () => settings.set(String(args.vaultPath), String(args.settingsJson)) && null,
          open_vault: () => ({ name: 'Fresh', path: '', is_dir: true, children: [], page_count: 0 }),
        };
        return (answers[command]?.() ?? (command.startsWith('get_') ? [] : null)) as T;
      },
      listen: () => () => {},
    };
    setTransportForTesting(transport);
    useStore.getState().updateSetting('appearance', 'theme', 'light');
    const view = render(<Frame />);
    await flush();
    click(byText(view.container, 'button', 'Create new vault'));
    for (let i = 0; i < 5; i++) await flush();
    expect(useStore.getState().vaultPath).toBe('/home/ada/Fresh');
    expect(JSON.parse(settings.get('/home/ada/Fresh') ?? '{}').appearance?.theme).toBe('light');
    expect(useStore.getState().settings.appearance.theme).toBe('light');
    view.unmount();
  });
});
