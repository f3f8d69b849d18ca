import { beforeEach, describe, expect, it, vi } from 'vitest';

import type { FormOptions } from '../../commands/formRequest';
import { resetRegistryForTesting, type DocumentCommand } from '../../commands/registry';
import { toPagePath, toVaultPath } from '../../ipc/paths';
import { resetStoreForTesting, useStore } from '../../state/store';
import { commandBackend } from '../../test/fakeBackend';
import { pageFileCommands, type CommandListContext } from './commandList';
import { TEXT_CHOOSE_OTHER_DESTINATION } from './copyAndMove';
import { TEXT_PAGE_NAME_TAKEN } from './createPage';

const vaultPath = toVaultPath('/vault');
const pagePath = toPagePath('notes/plan.md');

/** A vault on disk as far as creating a page reads it. */
function pagesBackend(existing: string[]) {
  const disk = new Map(existing.map((path) => [path, `# ${path}`]));
  const backend = commandBackend({
    check_path_exists: ({ path }) => disk.has(String(path)),
    create_page_content: ({ pagePath: path, content }) => {
      disk.set(String(path), String(content));
      return null;
    },
    read_page: ({ pagePath: path }) => ({ path, content: disk.get(String(path)), frontmatter: null }),
    open_vault: () => ({ name: 'vault', path: vaultPath, is_dir: true, children: [] }),
    get_all_pages: () => [],
    get_all_pages_metadata: () => [],
  });
  return { ...backend, disk };
}

function commandsWith(
  answers: Array<Record<string, string> | null>,
  overrides: Partial<CommandListContext> = {},
) {
  const asked: FormOptions[] = [];
  const ask = vi.fn(async (options: FormOptions) => {
    asked.push(options);
    return answers.shift() ?? null;
  });
  const commands = pageFileCommands({
    scope: { vaultPath, pagePath },
    title: 'Plan',
    rich: false,
    readOnly: false,
    viewMode: 'files',
    graphShown: false,
    inspectorOpen: false,
    sidebarOpen: true,
    ask,
    clearTimers: () => {},
    openDetails: async () => {},
    openTrash: async () => {},
    ...overrides,
  });
  const byId = (id: string): DocumentCommand => {
    const command = commands.find((c) => c.id === id);
    if (!command) throw new Error(`No command ${id}.`);
    return command;
  };
  return { commands, byId, asked };
}

beforeEach(() => {
  resetRegistryForTesting();
  resetStoreForTesting();
  useStore.setState({ vaultPath, activeFilePath: pagePath });
});

describe('New page', () => {
  it('refuses a title whose page already exists in the active folder, creating nothing', async () => {
    const backend = pagesBackend(['notes/ideas.md']);
    const { byId } = commandsWith([{ title: 'Ideas' }]);
    await expect(byId('file.new').run()).rejects.toThrow(TEXT_PAGE_NAME_TAKEN);
    expect(backend.commands()).toEqual(['check_path_exists']);
    expect(backend.calls[0]!.args).toEqual({ vaultPath, path: 'notes/ideas.md' });
  });

  it('gives a title without letters or digits the page "untitled.md" and opens it', async () => {
    const backend = pagesBackend([]);
    const { byId } = commandsWith([{ title: '!!!' }]);
    await byId('file.new').run();
    expect(backend.disk.get('notes/untitled.md')).toBe('---\ntitle: "!!!"\n---\n\n# !!!\n\n');
    expect(useStore.getState().activeFilePath).toBe('notes/untitled.md');
  });

  it('a cancelled form is a command that did nothing', async () => {
    const backend = pagesBackend([]);
    const { byId } = commandsWith([null]);
    await expect(byId('file.new').run()).resolves.toBe(false);
    expect(backend.calls).toEqual([]);
  });
});

describe('Make a copy of a rich page', () => {
  it('proposes the "-copy.md" path and refuses the page\'s own path', async () => {
    const { byId, asked } = commandsWith([null], { rich: true });
    await expect(byId('file.copy').run()).resolves.toBe(false);
    const form = asked[0]!;
    expect(form.title).toBe('Make a private document copy');
    expect(form.fields[0]).toMatchObject({ label: 'Destination Markdown path', value: 'notes/plan-copy.md' });
    expect(form.validate?.({ path: 'notes/plan.md' })).toBe(TEXT_CHOOSE_OTHER_DESTINATION);
    expect(form.validate?.({ path: 'notes/plan-copy.md' })).toBeNull();
  });

  it.each(['/abs.md', 'a\\b.md', 'a//b.md', 'a/../b.md', './b.md', 'notes/plan.txt'])(
    'refuses the destination %s',
    async (path) => {
      const { byId, asked } = commandsWith([null], { rich: true });
      await byId('file.copy').run();
      expect(asked[0]!.validate?.({ path })).toBe(TEXT_CHOOSE_OTHER_DESTINATION);
    },
  );

  it('replaces the ".md" ending in any case', async () => {
    useStore.setState({ activeFilePath: toPagePath('Plan.MD') });
    const { byId, asked } = commandsWith([null], {
      rich: true,
      scope: { vaultPath, pagePath: toPagePath('Plan.MD') },
    });
    await byId('file.copy').run();
    expect(asked[0]!.fields[0]!.value).toBe('Plan-copy.md');
  });
});

describe('the list', () => {
  it("holds the menu in its order, with the rich page's labels", () => {
    const { commands } = commandsWith([], { rich: true });
    const ids = commands.map((c) => c.id);
    const fileIds = ids.filter((id) => id.startsWith('file.') || id === 'tools.review');
    expect(fileIds).toEqual([
      'file.new',
      'file.open',
      'file.save',
      'file.copy',
      'file.rename',
      'file.import-markdown',
      'file.download-markdown',
      'file.print',
      'file.history',
      'file.share',
      'tools.review',
      'file.trash',
      'file.trash-history',
    ]);
    expect(ids.indexOf('view.read-only')).toBeGreaterThan(ids.indexOf('format.bold'));
    expect(ids.slice(-3)).toEqual(['help.shortcuts', 'help.palette', 'help.documentation']);
    expect(commands.find((c) => c.id === 'file.rename')!.label).toBe('Rename or move file…');
    expect(commands.find((c) => c.id === 'insert.image')!.disabled).toBe(
      'This action needs the rich document’s metadata-aware controls.',
    );
    // The rich editor's own inserts stay available.
    expect(commands.find((c) => c.id === 'insert.table')!.disabled).toBeUndefined();
    expect(commands.find((c) => c.id === 'tools.rich')).toMatchObject({
      checked: true,
      disabled: 'Rich editing is already enabled.',
    });
  });

  it('counts words, characters and lines of the page body', async () => {
    useStore.getState().openFile(pagePath, 'one two\nthree');
    const { byId, asked } = commandsWith([{}]);
    await expect(byId('tools.word-count').run()).resolves.toBe(true);
    expect(asked[0]).toMatchObject({
      title: 'Word count',
      confirm: 'Done',
      description: '3 words · 13 characters · 2 lines',
    });
  });
});
