import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { setTransportForTesting } from '../ipc/client';
import type { Transport } from '../ipc/transport';
import { isModified } from '../state/openPage';
import { resetStoreForTesting, useStore } from '../state/store';
import type { PageMetadata } from '../state/types';
import { moveCard, showVaultView } from './openFromView';
import { toPagePath, toVaultPath } from '../ipc/paths';

const VAULT = '/vaults/notes';
const CARD = toPagePath('notes/card.md');
const OTHER = toPagePath('notes/other.md');
const BODY = '\n# Card\n\nText.\n';
const ON_DISK = `---\ntitle: Card\narea: research\n---\n${BODY}`;

/** A back end holding the card's file; records every write and metadata read. */
function backend(): { writes: Array<{ pagePath: string; content: string }>; metadataReads: () => number } {
  const writes: Array<{ pagePath: string; content: string }> = [];
  let metadataReads = 0;
  let disk = ON_DISK;
  const transport: Transport = {
    kind: 'http',
    async invoke<T>(command: string, args: Record<string, unknown> = {}) {
      switch (command) {
        case 'read_page':
          return {
            path: args.pagePath,
            content: args.pagePath === CARD ? disk : '# Other\n',
            frontmatter: null,
          } as T;
        case 'write_page':
          writes.push({ pagePath: String(args.pagePath), content: String(args.content) });
          if (args.pagePath === CARD) disk = String(args.content);
          return null as T;
        case 'get_all_pages_metadata': {
          metadataReads += 1;
          const meta: PageMetadata = {
            path: CARD,
            file_name: 'card.md',
            file_size: disk.length,
            file_created: '2026-12-01T10:00:00Z',
            file_modified: '2026-12-01T10:00:00Z',
            properties: { title: 'Card', area: 'ideas' },
            body_preview: '',
          };
          return [meta] as T;
        }
        default:
          throw new Error(`unexpected command ${command}`);
      }
    },
    listen: () => () => {},
  };
  setTransportForTesting(transport);
  return { writes, metadataReads: () => metadataReads };
}

beforeEach(() => {
  resetStoreForTesting();
  useStore.getState().setVaultPath(toVaultPath(VAULT));
});
afterEach(() => {
  setTransportForTesting(null);
  resetStoreForTesting();
});

describe('moving a kanban card', () => {
  // [case, pages open before the move, view after the move, active page after the move]
  it.each([
    // Only opening a page that has no tab yet returns the workspace to the page view.
    ['its page is not open: opened, written, page view shown', [OTHER], 'files', CARD],
    ['its page is already open: written, kanban stays', [CARD, OTHER], 'kanban', OTHER],
    ['its page is the active page: written, kanban stays', [OTHER, CARD], 'kanban', CARD],
  ] as const)('when %s', async (_, open, view, active) => {
    const b = backend();
    for (const path of open) useStore.getState().openFile(path, path === CARD ? ON_DISK : '# Other\n');
    useStore.getState().setViewMode('kanban');

    await moveCard(CARD, 'area', 'ideas');

    expect(b.writes).toEqual([{ pagePath: CARD, content: `---\ntitle: Card\narea: ideas\n---\n${BODY}` }]);
    expect(b.metadataReads()).toBe(1);
    expect(useStore.getState().allPagesMetadata[0]?.properties.area).toBe('ideas');
    const state = useStore.getState();
    expect(state.viewMode).toBe(view);
    expect(state.activeFilePath).toBe(active);
    expect(isModified(state.openFiles.find((f) => f.path === CARD)!)).toBe(false);
  });

  it('drops the key for "Uncategorized" and keeps the kanban view', async () => {
    const b = backend();
    useStore.getState().openFile(CARD, ON_DISK);
    useStore.getState().setViewMode('kanban');
    await moveCard(CARD, 'area', 'Uncategorized');
    expect(b.writes.map((w) => w.content)).toEqual([`---\ntitle: Card\n---\n${BODY}`]);
    expect(useStore.getState().viewMode).toBe('kanban');
  });

  it('does nothing while read-only', async () => {
    const b = backend();
    useStore.getState().setReadOnly(true);
    useStore.getState().setViewMode('kanban');
    await moveCard(CARD, 'area', 'ideas');
    expect(b.writes).toEqual([]);
    expect(b.metadataReads()).toBe(0);
    expect(useStore.getState().viewMode).toBe('kanban');
    expect(useStore.getState().openFiles).toEqual([]);
  });
});

describe('showing a view', () => {
  const META: PageMetadata = {
    path: toPagePath('a.md'),
    file_name: 'a.md',
    file_size: 1,
    file_created: '',
    file_modified: '',
    properties: {},
    body_preview: '',
  };
  const TREE = { name: 'notes', path: '', is_dir: true, children: [], page_count: 1 };

  /** A back end answering the listing; `fail` names one command that fails. */
  function listing(fail?: string): string[] {
    const calls: string[] = [];
    setTransportForTesting({
      kind: 'http',
      async invoke<T>(command: string) {
        calls.push(command);
        if (command === fail) throw new Error(`${command} failed`);
        if (command === 'open_vault') return TREE as T;
        if (command === 'get_all_pages') return [['A', 'a.md']] as T;
        if (command === 'get_all_pages_metadata') return [META] as T;
        throw new Error(`unexpected command ${command}`);
      },
      listen: () => () => {},
    });
    return calls;
  }

  it.each([
    // [mode, failing command, commands asked, tree, page list and metadata stored]
    ['table', undefined, ['open_vault', 'get_all_pages', 'get_all_pages_metadata'], [true, true, true]],
    [
      'cards',
      'get_all_pages',
      ['open_vault', 'get_all_pages', 'get_all_pages_metadata'],
      [true, false, true],
    ],
    ['files', undefined, [], [false, false, false]],
  ] as const)(
    '%s (failing: %s) shows the view and reloads what it draws from',
    async (mode, fail, asked, stored) => {
      const calls = listing(fail);
      const error = vi.spyOn(console, 'error').mockImplementation(() => {});
      useStore.getState().setActivePanel('graph');
      await showVaultView(mode);
      const state = useStore.getState();
      expect([state.activePanel, state.viewMode]).toEqual(['files', mode]);
      expect(calls).toEqual(asked);
      expect([
        state.tree !== null,
        state.allPageTitles.length > 0,
        state.allPagesMetadata.length > 0,
      ]).toEqual(stored);
      expect(error).toHaveBeenCalledTimes(fail ? 1 : 0);
      error.mockRestore();
    },
  );

  it('stores nothing once another vault is open', async () => {
    listing();
    const shown = showVaultView('kanban');
    useStore.getState().setVaultPath(toVaultPath('/vaults/other'));
    await shown;
    expect(useStore.getState().allPagesMetadata).toEqual([]);
    expect(useStore.getState().tree).toBeNull();
  });
});
