import { beforeEach, describe, expect, it, vi } from 'vitest';

const calls: string[] = [];
const disk = new Map<string, string>();
const toasts: Array<[string, string]> = [];
let refuseDelete: string | null = null;

vi.mock('../ipc/vault', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../ipc/vault')>()),
  vault: {
    readPage: vi.fn(async (_v: string, path: string) => {
      const content = disk.get(path);
      if (content === undefined) throw 'No such file or directory (os error 2)';
      return { path, content, frontmatter: null };
    }),
    writePage: vi.fn(async (_v: string, path: string, content: string) => {
      calls.push(`write ${path}`);
      disk.set(path, content);
      return null;
    }),
    createPage: vi.fn(async (_v: string, path: string, title: string) => {
      calls.push(`create ${path} ${title}`);
      if (disk.has(path)) throw 'Page already exists';
      if (path.split('/').pop()!.length > 255)
        throw 'Failed to create file: File name too long (os error 36)';
      disk.set(path, `# ${title}\n`);
      return null;
    }),
    checkPathExists: vi.fn(async (_v: string, path: string) => disk.has(path)),
    renamePage: vi.fn(async (_v: string, from: string, to: string) => {
      calls.push(`rename ${from} ${to}`);
      disk.set(to, disk.get(from) ?? '');
      disk.delete(from);
      return null;
    }),
    renameFolder: vi.fn(async (_v: string, from: string, to: string) => {
      calls.push(`rename-folder ${from} ${to}`);
      return null;
    }),
    updateWikilinks: vi.fn(async (_v: string, oldName: string, newName: string) => {
      calls.push(`links ${oldName} ${newName}`);
      throw 'Command update_wikilinks not found';
    }),
    deletePage: vi.fn(async (_v: string, path: string) => {
      calls.push(`delete ${path}`);
      if (refuseDelete) throw refuseDelete;
      disk.delete(path);
      return null;
    }),
    deleteFolder: vi.fn(async (_v: string, path: string) => {
      calls.push(`delete-folder ${path}`);
      if (refuseDelete) throw refuseDelete;
      return null;
    }),
    trashItem: vi.fn(async (_v: string, path: string) => {
      calls.push(`trash ${path}`);
      if (refuseDelete) throw refuseDelete;
      for (const key of [...disk.keys()]) {
        if (key === path || key.startsWith(`${path}/`)) {
          disk.set(`.trash/${key}`, disk.get(key)!);
          disk.delete(key);
        }
      }
      return null;
    }),
    openVault: vi.fn(async () => ({ name: 'v', path: '', is_dir: true, children: [], page_count: 0 })),
    getAllPages: vi.fn(async () => []),
    getAllPagesMetadata: vi.fn(async () => []),
  },
}));

// No page of these tests is a rich document.
vi.mock('../documents/richDrafts', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../documents/richDrafts')>()),
  probeNativeBundle: vi.fn(async () => false),
}));

vi.mock('../ui/toast', () => ({
  showToast: (message: string, type: string) => toasts.push([message, type]),
}));

import { parseFrontmatter, pathForTitle, todayUtc } from '../state/frontmatter';
import { resetStoreForTesting, useStore } from '../state/store';
import type { VaultNode } from '../state/types';
import { createPageFromForm, deleteNode, duplicatePage, renameNode, TEXT_INVALID_TITLE } from './fileOps';
import { toPagePath, toVaultPath } from '../ipc/paths';

const page = (path: string): VaultNode => ({
  name: path.split('/').pop()!,
  path,
  is_dir: false,
  children: [],
  page_count: null,
});
const dir = (path: string): VaultNode => ({
  name: path.split('/').pop()!,
  path,
  is_dir: true,
  children: [],
  page_count: 1,
});

beforeEach(() => {
  calls.length = 0;
  disk.clear();
  toasts.length = 0;
  refuseDelete = null;
  resetStoreForTesting();
  useStore.getState().setVaultPath(toVaultPath('/v'));
});

describe('delete', () => {
  it('moves a page or a whole folder to the trash by default, where it can be restored', async () => {
    disk.set('a.md', '# A\n');
    disk.set('notes/b.md', '# B\n');
    useStore.getState().openFile(toPagePath('a.md'), '# A\n');
    await deleteNode(page('a.md'));
    await deleteNode(dir('notes'));
    expect(calls).toEqual(['trash a.md', 'trash notes']);
    expect([...disk.keys()].sort()).toEqual(['.trash/a.md', '.trash/notes/b.md']);
    expect(useStore.getState().openFiles).toEqual([]);
    expect(toasts).toEqual([
      ['Moved "a" to the trash', 'success'],
      ['Moved "notes" to the trash', 'success'],
    ]);
  });

  describe('with the setting "permanent"', () => {
    beforeEach(() => useStore.getState().updateSetting('files', 'deleteBehavior', 'permanent'));

    it('keeps the open tabs of a folder, with their edits saved, when the back end refuses the delete', async () => {
      disk.set('notes/a.md', '# A\n');
      useStore.getState().openFile(toPagePath('notes/a.md'), '# A\n');
      useStore.getState().updateFileBody('notes/a.md', '# A\n\nunsaved words\n');
      refuseDelete = 'Folder is not empty';
      await deleteNode(dir('notes'));
      expect(calls).toEqual(['write notes/a.md', 'delete-folder notes']);
      expect(disk.get('notes/a.md')).toContain('unsaved words');
      expect(useStore.getState().openFiles.map((f) => f.path)).toEqual(['notes/a.md']);
      expect(toasts).toEqual([['Delete failed: Folder is not empty', 'error']]);
    });

    it("closes a deleted page's tab after the delete and does not write the page back", async () => {
      disk.set('a.md', '# A\n');
      useStore.getState().openFile(toPagePath('a.md'), '# A\n');
      useStore.getState().updateFileBody('a.md', '# A\n\nedit\n');
      await deleteNode(page('a.md'));
      await new Promise((r) => setTimeout(r, 0));
      expect(calls).toEqual(['write a.md', 'delete a.md']);
      expect(disk.has('a.md')).toBe(false);
      expect(useStore.getState().openFiles).toEqual([]);
      expect(toasts).toEqual([['Deleted "a"', 'success']]);
    });
  });
});

describe('rename', () => {
  it('moves a closed page, retitles it on disk and asks for its links to follow', async () => {
    disk.set('notes/old-note.md', '---\ntitle: Old note\n---\n# Old note\n\nBody\n');
    await renameNode(page('notes/old-note.md'), 'project_plan.MD');
    expect(calls).toEqual([
      'rename notes/old-note.md notes/project_plan.md',
      'write notes/project_plan.md',
      'links old-note project_plan',
    ]);
    const parsed = parseFrontmatter(disk.get('notes/project_plan.md')!);
    expect(parsed.frontmatter).toMatchObject({ title: 'project plan', updated: todayUtc() });
    expect(parsed.body).toMatch(/^\s*# project plan\n\nBody\n$/);
    expect(toasts).toEqual([['Renamed to "project_plan"', 'success']]);
  });

  it('moves the open tabs inside a renamed folder without reading them again', async () => {
    useStore.getState().openFile(toPagePath('projects/a.md'), '# A\n');
    useStore.getState().openFile(toPagePath('projects/sub/b.md'), '# B\n');
    useStore.getState().openFile(toPagePath('projects-old/c.md'), '# C\n');
    await renameNode(dir('projects'), 'work');
    expect(useStore.getState().openFiles.map((f) => f.path)).toEqual([
      'work/a.md',
      'work/sub/b.md',
      'projects-old/c.md',
    ]);
    expect(calls).toEqual(['rename-folder projects work']);
  });

  it('does nothing in read-only mode or for an unchanged name', async () => {
    await renameNode(page('a.md'), 'a.md');
    useStore.getState().setReadOnly(true);
    await renameNode(page('a.md'), 'b');
    expect(calls).toEqual([]);
  });
});

describe('duplicate and new page', () => {
  it('numbers copies and keeps the text', async () => {
    disk.set('a/b.md', '---\ntitle: B\n---\nx\n');
    await duplicatePage('a/b.md');
    await duplicatePage('a/b.md');
    await duplicatePage('a/b.md');
    expect(calls).toEqual(['write a/b-copy.md', 'write a/b-copy-2.md', 'write a/b-copy-3.md']);
    expect(disk.get('a/b-copy-3.md')).toBe('---\ntitle: B\n---\nx\n');
    expect(toasts.at(-1)).toEqual(['Duplicated as "b-copy-3.md"', 'success']);
  });

  it.each([
    ['Hello, World!', 'capture/hello-world.md'],
    ['Café ☕ notes 🚀', 'capture/cafe-notes.md'],
    ['  Don’t   panic — 42 ', 'capture/dont-panic-42.md'],
  ])('creates %j as %s, the path retitling the page to that title gives', async (title, path) => {
    expect(await createPageFromForm(title, 'capture', '')).toBeNull();
    expect(calls[0]).toBe(`create ${path} ${title.trim()}`);
    expect(pathForTitle(path, title)).toBe(path);
  });

  it('refuses a title without letters or digits', async () => {
    expect(await createPageFromForm('?!', 'capture', '')).toBe(TEXT_INVALID_TITLE);
    expect(await createPageFromForm('☕ 🚀', 'capture', '')).toBe(TEXT_INVALID_TITLE);
    expect(calls).toEqual([]);
  });

  it.each([
    ['a duplicate', 'Hello', 'Page already exists'],
    [
      'a name too long for the file system',
      'a'.repeat(300),
      'Failed to create file: File name too long (os error 36)',
    ],
    ['a title of dots', '..', 'Invalid title: it needs a letter or a digit to name the page’s file.'],
  ])('explains %s in the form’s error line', async (_case, title, shown) => {
    disk.set('capture/hello.md', '# Hello\n');
    expect(await createPageFromForm(title, 'capture', '')).toBe(shown);
  });
});
