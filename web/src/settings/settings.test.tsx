import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { setTransportForTesting } from '../ipc/client';
import { resetStoreForTesting, useStore } from '../state/store';
import { click, flush, render } from '../test/render';
import { fakeBackend } from '../test/fakeBackend';
import { idleUpdater } from '../test/idleUpdater';
import { formatExcludedFolders, parseExcludedFolders } from './excludedFolders';
import {
  UNREADABLE_SETTINGS_MESSAGE,
  resetSettingsPersistenceForTesting,
  settingsLoadedFor,
  startSettingsPersistence,
} from './persistence';
import { roundLineHeight } from './sections';
import { SettingsDialog } from './SettingsDialog';
import { filterShortcuts, shortcutReference } from './shortcutReference';
import { toVaultPath } from '../ipc/paths';

beforeEach(() => {
  resetStoreForTesting();
  resetSettingsPersistenceForTesting();
});
afterEach(() => {
  vi.useRealTimers();
  setTransportForTesting(null);
  document.documentElement.removeAttribute('style');
});

describe('settings persistence', () => {
  function start() {
    const write = vi.fn((_vault: string, _json: string) => Promise.resolve(null));
    const log = vi.fn();
    const stop = startSettingsPersistence({ write, log });
    return { write, log, stop };
  }

  it('three changes within 250 ms cause one write with the last values', () => {
    vi.useFakeTimers();
    useStore.getState().setVaultPath(toVaultPath('/v'));
    settingsLoadedFor('/v');
    const { write, stop } = start();
    vi.advanceTimersByTime(300);
    write.mockClear();
    const store = useStore.getState();
    store.updateSetting('editor', 'fontSize', 16);
    vi.advanceTimersByTime(100);
    store.updateSetting('editor', 'fontSize', 17);
    vi.advanceTimersByTime(100);
    store.updateSetting('appearance', 'zoomLevel', 110);
    vi.advanceTimersByTime(249);
    expect(write).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(write).toHaveBeenCalledTimes(1);
    const [vault, json] = write.mock.calls[0]!;
    expect(vault).toBe('/v');
    expect(json).toBe(JSON.stringify(useStore.getState().settings, null, 2));
    const written = JSON.parse(json);
    expect(written.editor.fontSize).toBe(17);
    expect(written.appearance.zoomLevel).toBe(110);
    expect(Object.keys(written.files)).toContain('excludedFolders');
    stop();
  });

  it('writes nothing into a newly opened vault until its own settings were read', () => {
    vi.useFakeTimers();
    useStore.getState().setVaultPath(toVaultPath('/a'));
    settingsLoadedFor('/a');
    const { write, stop } = start();
    vi.advanceTimersByTime(300);
    write.mockClear();
    useStore.getState().setVaultPath(toVaultPath('/b'));
    useStore.getState().updateSetting('editor', 'tabSize', 4);
    vi.advanceTimersByTime(1000);
    expect(write).not.toHaveBeenCalled();
    settingsLoadedFor('/b');
    vi.advanceTimersByTime(250);
    expect(write.mock.calls.map(([vault]) => vault)).toEqual(['/b']);
    stop();
  });

  it('logs a failed write and keeps the value in the store', async () => {
    vi.useFakeTimers();
    useStore.getState().setVaultPath(toVaultPath('/v'));
    settingsLoadedFor('/v');
    const { write, log, stop } = start();
    write.mockImplementation(() => Promise.reject('disk full'));
    useStore.getState().updateSetting('files', 'linkFormat', 'markdown');
    vi.advanceTimersByTime(250);
    await vi.waitFor(() => expect(log).toHaveBeenCalledWith('write_settings failed:', 'disk full'));
    expect(useStore.getState().settings.files.linkFormat).toBe('markdown');
    stop();
  });

  it('writes the stored top-level keys the record does not hold back as they were', () => {
    vi.useFakeTimers();
    useStore.getState().setVaultPath(toVaultPath('/v'));
    settingsLoadedFor('/v', { plugins: { x: 1 }, editor: { fontSize: 20 } });
    const { write, stop } = start();
    useStore.getState().updateSetting('editor', 'tabSize', 4);
    vi.advanceTimersByTime(250);
    const written = JSON.parse(write.mock.calls.at(-1)![1]);
    expect(written.plugins).toEqual({ x: 1 });
    expect(written.editor.tabSize).toBe(4);
    stop();
  });

  it('never writes over a settings file that is not a JSON object, and says so once when a setting changes', () => {
    vi.useFakeTimers();
    useStore.getState().setVaultPath(toVaultPath('/v'));
    settingsLoadedFor('/v', null);
    const write = vi.fn((_vault: string, _json: string) => Promise.resolve(null));
    const refuse = vi.fn();
    const stop = startSettingsPersistence({ write, refuse });
    vi.advanceTimersByTime(1000);
    expect(refuse).not.toHaveBeenCalled();
    useStore.getState().updateSetting('editor', 'tabSize', 4);
    vi.advanceTimersByTime(250);
    useStore.getState().updateSetting('editor', 'tabSize', 2);
    vi.advanceTimersByTime(250);
    expect(write).not.toHaveBeenCalled();
    expect(refuse.mock.calls).toEqual([[UNREADABLE_SETTINGS_MESSAGE]]);
    stop();
  });

  it('applies accent colour and zoom as they change; the theme default removes the override', () => {
    const stop = start().stop;
    const root = document.documentElement;
    useStore.getState().updateSetting('appearance', 'accentColor', '#3b82f6');
    expect(root.style.getPropertyValue('--accent-color')).toBe('#3b82f6');
    useStore.getState().updateSetting('appearance', 'accentColor', '#8B5CF6');
    expect(root.style.getPropertyValue('--accent-color')).toBe('');
    useStore.getState().updateSetting('appearance', 'zoomLevel', 125);
    expect(root.style.getPropertyValue('zoom')).toBe('125%');
    stop();
  });
});

describe('excluded folders', () => {
  it.each([
    ['a, , b,', ['a', 'b']],
    ['  _meta ,archive', ['_meta', 'archive']],
    ['', []],
    [',,,', []],
    ['one', ['one']],
  ])('%j is stored as %j', (text, list) => {
    expect(parseExcludedFolders(text)).toEqual(list);
  });

  it('shows the list joined by a comma and a space', () => {
    expect(formatExcludedFolders(['a', 'b'])).toBe('a, b');
  });
});

describe('shortcut reference', () => {
  it('a search for "format" lists all eleven Format rows', () => {
    const groups = filterShortcuts('format');
    expect(groups.map((g) => g.section)).toEqual(['Format']);
    expect(groups[0]!.rows).toHaveLength(11);
  });

  it('a search for the Shift symbol lists the rows whose keys contain Shift', () => {
    const rows = filterShortcuts('⇧').flatMap((g) => g.rows);
    expect(rows).toEqual(shortcutReference.filter((r) => r.keys.includes('⇧')));
    expect(rows.length).toBeGreaterThan(5);
    // Off a Mac the words the rows are shown with find them too.
    expect(filterShortcuts('shift ctrl z').flatMap((g) => g.rows.map((r) => r.label))).toEqual(['Redo']);
  });

  it('a blank query keeps every row, grouped in the order of first appearance', () => {
    expect(filterShortcuts('  ').map((g) => g.section)).toEqual([
      'General',
      'Editor',
      'Format',
      'Insert',
      'Navigation',
    ]);
  });
});

describe('line height', () => {
  it('is stored rounded to two decimals', () => {
    expect(roundLineHeight(1.4500000000000002)).toBe(1.45);
    expect(roundLineHeight(1.2)).toBe(1.2);
  });
});

describe('the settings dialog', () => {
  function backend() {
    fakeBackend(({ command }) => (command === 'shell:app|version' ? '1.2.3' : null));
  }

  const updater = idleUpdater();

  function show(onClose = () => {}) {
    return render(
      <SettingsDialog
        open
        onClose={onClose}
        onSignOut={() => {}}
        onChangeVault={() => Promise.resolve()}
        updater={updater}
        documentationUrl="d"
        supportUrl="s"
      />,
    );
  }

  function nav(container: HTMLElement, label: string) {
    click([...container.querySelectorAll('.settings-nav-item')].find((b) => b.textContent === label) ?? null);
  }

  it('lists the vault sections and the cloud sections whose commands exist', () => {
    backend();
    const view = show();
    expect([...view.container.querySelectorAll('.settings-nav-item')].map((b) => b.textContent)).toEqual([
      'General',
      'Editor',
      'Files',
      'Appearance',
      'Shortcuts',
      'Sync',
      'Account',
      'Usage',
      'About',
    ]);
    view.unmount();
  });

  function typeInto(field: HTMLInputElement, text: string) {
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(field, text);
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });
  }

  it('typing into Excluded folders keeps the trailing comma and stores the parsed list', () => {
    backend();
    const view = show();
    nav(view.container, 'Files');
    const field = view.container.querySelector<HTMLInputElement>('input[aria-label="Excluded folders"]')!;
    typeInto(field, 'a,');
    expect(field.value).toBe('a,');
    typeInto(field, 'a, , b,');
    expect(useStore.getState().settings.files.excludedFolders).toEqual(['a', 'b']);
    act(() => field.dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
    expect(field.value).toBe('a, b');
    view.unmount();
  });

  it('the theme dropdown changes the store at once', () => {
    backend();
    const view = show();
    nav(view.container, 'Appearance');
    const select = view.container.querySelector<HTMLSelectElement>('select[aria-label="Theme"]')!;
    act(() => {
      select.value = String(1);
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    expect(useStore.getState().settings.appearance.theme).toBe('light');
    view.unmount();
  });

  it('the editor font of Appearance and the font family of Editor are one setting, the one the editor reads', () => {
    backend();
    const view = show();
    const choose = (section: string, label: string, fontLabel: string) => {
      nav(view.container, section);
      const select = view.container.querySelector<HTMLSelectElement>(`select[aria-label="${label}"]`)!;
      const option = [...select.options].find((o) => o.textContent === fontLabel)!;
      act(() => {
        select.value = option.value;
        select.dispatchEvent(new Event('change', { bubbles: true }));
      });
    };
    const shown = (section: string, label: string) => {
      nav(view.container, section);
      const select = view.container.querySelector<HTMLSelectElement>(`select[aria-label="${label}"]`)!;
      return select.selectedOptions[0]?.textContent;
    };
    expect([shown('Editor', 'Font family'), shown('Appearance', 'Editor font')]).toEqual([
      'Avenir Next (default)',
      'Avenir Next (default)',
    ]);
    choose('Appearance', 'Editor font', 'Georgia');
    expect(useStore.getState().settings.editor.fontFamily).toBe('Georgia');
    expect(shown('Editor', 'Font family')).toBe('Georgia');
    choose('Editor', 'Font family', 'IBM Plex Sans');
    expect(shown('Appearance', 'Editor font')).toBe('IBM Plex Sans');
    view.unmount();
  });

  it('Rename stays disabled while the field holds the folder name with spaces around it', () => {
    backend();
    useStore.getState().setVaultPath(toVaultPath('/home/me/My Vault'));
    const view = show();
    const button = [...view.container.querySelectorAll('button')].find((b) => b.textContent === 'Rename')!;
    const field = view.container.querySelector<HTMLInputElement>('input[aria-label="Vault name"]')!;
    expect(field.value).toBe('My Vault');
    expect(
      [...view.container.querySelectorAll('button')].some((b) => b.textContent === 'Show in File Manager'),
    ).toBe(true);
    typeInto(field, '  My Vault ');
    expect(button.disabled).toBe(true);
    typeInto(field, 'Notes');
    expect(button.disabled).toBe(false);
    view.unmount();
  });

  it('Escape closes the dialog; About shows the version', async () => {
    backend();
    const onClose = vi.fn();
    const view = show(onClose);
    nav(view.container, 'About');
    await flush();
    expect(view.container.querySelector('[data-testid="update-settings"]')?.textContent).toContain(
      'Version 1.2.3',
    );
    act(() => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(onClose).toHaveBeenCalled();
    view.unmount();
  });
});
