import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const calls: string[] = [];

vi.mock('../ipc/vault', () => ({
  vault: new Proxy(
    {},
    {
      get: (_target, name: string) =>
        vi.fn(async (...args: unknown[]) => {
          calls.push(`${name} ${JSON.stringify(args.slice(1))}`);
          if (name === 'listTemplates') return ['daily'];
          if (name === 'searchVault') return [];
          return null;
        }),
    },
  ),
}));

import { resetStoreForTesting, useStore } from '../state/store';
import type { VaultNode } from '../state/types';
import { render, typeInto, type Rendered } from '../test/render';
import { FilesView } from './FilesView';
import { toPagePath, toVaultPath } from '../ipc/paths';

const file = (path: string): VaultNode => ({
  name: path.split('/').pop()!,
  path,
  is_dir: false,
  children: [],
  page_count: null,
});
const folder = (path: string, children: VaultNode[]): VaultNode => ({
  name: path.split('/').pop()!,
  path,
  is_dir: true,
  children,
  page_count: children.length,
});

let view: Rendered;

beforeEach(() => {
  vi.useFakeTimers();
  calls.length = 0;
  resetStoreForTesting();
  useStore.getState().setVaultPath(toVaultPath('/v'));
  useStore
    .getState()
    .setTree(
      folder('', [
        folder('projects', [file('projects/a.md')]),
        folder('_assets', [file('_assets/p.png')]),
        file('b.md'),
      ]),
    );
  useStore.getState().setAllPageTitles([{ title: 'B', path: toPagePath('b.md') }]);
  view = render(<FilesView />);
});

afterEach(() => {
  view.unmount();
  vi.useRealTimers();
});

const key = (init: KeyboardEventInit) =>
  act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, ...init })));
const q = (selector: string) => view.container.querySelector(selector);

describe('files view', () => {
  it('shows the page count, in the singular for one page', () => {
    expect(q('.sidebar-footer')?.textContent).toBe('1 page');
  });

  it('a blank quick search keeps the tree and sends no request; text searches once after 200 ms', async () => {
    typeInto(q('.nl-sb-search-input'), '   ');
    await act(async () => void vi.advanceTimersByTime(500));
    expect(q('[data-path="b.md"]')).not.toBeNull();
    expect(calls.filter((c) => c.startsWith('searchVault'))).toEqual([]);
    typeInto(q('.nl-sb-search-input'), 'pl');
    typeInto(q('.nl-sb-search-input'), 'plan');
    expect(q('.nl-sb-no-results')?.textContent).toBe('No results');
    await act(async () => void vi.advanceTimersByTime(199));
    expect(calls.filter((c) => c.startsWith('searchVault'))).toEqual([]);
    await act(async () => void vi.advanceTimersByTime(1));
    expect(calls.filter((c) => c.startsWith('searchVault'))).toEqual(['searchVault ["plan"]']);
  });

  it('Ctrl+N opens the new-page form with templates, Escape closes it', async () => {
    key({ key: 'n', ctrlKey: true });
    await act(async () => void vi.advanceTimersByTime(60));
    expect(q('[data-testid="new-page-form"]')).not.toBeNull();
    expect(calls.slice(0, 2)).toEqual(['ensureDefaultTemplates []', 'listTemplates []']);
    const options = [...view.container.querySelectorAll('select')].map((s) =>
      [...s.options].map((o) => o.textContent),
    );
    expect(options).toEqual([
      ['capture/', '_assets/', 'projects/'],
      ['Blank page', 'daily'],
    ]);
    key({ key: 'Escape' });
    expect(q('[data-testid="new-page-form"]')).toBeNull();
  });

  it('Ctrl+Shift+N opens the folder field; a name with a slash or a leading dot is refused without a command', async () => {
    key({ key: 'N', ctrlKey: true, shiftKey: true });
    const input = q('[data-testid="new-folder-field"] input');
    for (const [name, error] of [
      ['a/b', 'Invalid characters'],
      ['.x', 'Cannot start with a dot'],
      ['Projects', 'A folder with this name already exists'],
    ]) {
      typeInto(input, name!);
      act(() => void input!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
      expect(q('.nl-sb-error')?.textContent).toBe(error);
    }
    expect(calls.filter((c) => c.startsWith('createFolder'))).toEqual([]);
  });

  it('opens no context menu on rows under _assets', () => {
    act(() => useStore.getState().toggleFolder('_assets'));
    act(
      () =>
        void q('[data-path="_assets/p.png"]')!.dispatchEvent(
          new MouseEvent('contextmenu', { bubbles: true }),
        ),
    );
    expect(q('.context-menu')).toBeNull();
    expect(q('[data-path="_assets"] .quibb-folder-ask')).toBeNull();
    act(() => void q('[data-path="b.md"]')!.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true })));
    expect([...view.container.querySelectorAll('.context-menu-item')].map((i) => i.textContent)).toEqual([
      'Rename',
      'Duplicate',
      'Copy Path',
      'Open in File Manager',
      'Delete',
    ]);
  });
});
