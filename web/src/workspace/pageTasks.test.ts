import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const calls: string[] = [];
const disk = new Map<string, string>();
let writeGate: Promise<void> | null = null;

vi.mock('../ipc/vault', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../ipc/vault')>()),
  vault: {
    writePage: vi.fn(async (vaultPath: string, pagePath: string, content: string) => {
      calls.push(`write ${vaultPath}:${pagePath}:${content}`);
      if (writeGate) await writeGate;
      disk.set(`${vaultPath}:${pagePath}`, content);
      return null;
    }),
    readPage: vi.fn(async (vaultPath: string, pagePath: string) => {
      calls.push(`read ${vaultPath}:${pagePath}`);
      const content = disk.get(`${vaultPath}:${pagePath}`);
      if (content === undefined) throw 'No such file or directory (os error 2)';
      return { path: pagePath, content, frontmatter: null };
    }),
    renamePage: vi.fn(async (vaultPath: string, oldPath: string, newPath: string) => {
      calls.push(`rename ${oldPath} ${newPath}`);
      disk.set(`${vaultPath}:${newPath}`, disk.get(`${vaultPath}:${oldPath}`) ?? '');
      disk.delete(`${vaultPath}:${oldPath}`);
      return null;
    }),
    updateWikilinks: vi.fn(async (_v: string, oldName: string, newName: string) => {
      calls.push(`links ${oldName} ${newName}`);
      return null;
    }),
    openVault: vi.fn(async () => ({ name: 'v', path: '', is_dir: true, children: [], page_count: 0 })),
    getAllPages: vi.fn(async () => []),
    getAllPagesMetadata: vi.fn(async () => []),
  },
}));

import { bundleBridge, registerNativeRichWriter, stageNativeBundle } from '../documents/richDrafts';
import { isModified } from '../state/openPage';
import { bundleRecord, FakeJournal, snapshotOf } from '../test/fakeJournal';
import { resetStoreForTesting, useStore } from '../state/store';
import {
  refreshOpenPagesFromDisk,
  diskConflictKey,
  keepMyVersion,
  openPageFromDisk,
  reloadFromDisk,
  registerLiveText,
  renameByTitle,
  runPageTask,
  saveAndVerifyPage,
  saveOpenPage,
  startCloseFlush,
  TEXT_CHANGED_ON_DISK,
  TEXT_OPEN_VAULT_FIRST,
  useDiskConflicts,
  TEXT_PAGE_CHANGED,
  TEXT_RICH_NOT_JOURNALED,
  TEXT_VAULT_CHANGED,
} from './pageTasks';
import { toPagePath, toVaultPath } from '../ipc/paths';

const V = toVaultPath('/vault');

function openWith(path: string, content: string) {
  disk.set(`${V}:${path}`, content);
  useStore.getState().openFile(toPagePath(path), content);
}

beforeEach(() => {
  resetStoreForTesting();
  useStore.getState().setVaultPath(V);
  calls.length = 0;
  disk.clear();
  writeGate = null;
});

describe('page queue', () => {
  it('runs tasks of one page in order and keeps going after a failure', async () => {
    const order: string[] = [];
    let release!: () => void;
    const first = runPageTask(V, 'a.md', () =>
      new Promise<void>((r) => (release = r)).then(() => order.push('first')),
    );
    const second = runPageTask(V, 'a.md', () => {
      order.push('second');
      throw new Error('boom');
    });
    const third = runPageTask(V, 'a.md', () => order.push('third'));
    const other = runPageTask(V, 'b.md', () => order.push('other page'));
    await other;
    expect(order).toEqual(['other page']);
    release();
    await first;
    await expect(second).rejects.toThrow('boom');
    await third;
    expect(order).toEqual(['other page', 'first', 'second', 'third']);
  });
});

describe('a rich page', () => {
  /** Opens `path` as a rich page whose editor now shows `edited`; the journal answers `status`. */
  function richPage(path: string, edited: string, status: 'pending' | 'conflict') {
    openWith(path, 'saved');
    useStore.getState().markFileRich(path);
    const journal = new FakeJournal(bundleBridge);
    journal.answer('document_bundle_stage', (args) =>
      bundleRecord({ status, pending: { content: args.content as string, metadata: null } }),
    );
    const scope = { vaultPath: V, actorId: 'actor-1', path };
    registerNativeRichWriter(scope, { flush: () => stageNativeBundle(scope, snapshotOf(edited), null) });
    return journal;
  }

  it('is saved by staging its editor state in the journal, never by writing the file', async () => {
    const journal = richPage('rich.md', 'typed in the editor', 'pending');
    await expect(saveOpenPage(toPagePath('rich.md'))).resolves.toMatchObject({
      content: 'typed in the editor',
    });
    expect(journal.sent('document_bundle_stage').map((args) => args.content)).toEqual([
      'typed in the editor',
    ]);
    expect(calls.filter((c) => c.startsWith('write'))).toEqual([]);
  });

  it('fails while the journal has not taken its text', async () => {
    richPage('kept.md', 'typed in the editor', 'conflict');
    await expect(saveOpenPage(toPagePath('kept.md'))).rejects.toThrow(TEXT_RICH_NOT_JOURNALED);
    expect(isModified(useStore.getState().openFiles.find((f) => f.path === 'kept.md')!)).toBe(true);
    expect(calls.filter((c) => c.startsWith('write'))).toEqual([]);
  });
});

describe('a file changed by another program', () => {
  const writes = () => calls.filter((c) => c.startsWith('write'));
  const conflicted = () => diskConflictKey(V, 'a.md') in useDiskConflicts.getState().conflicts;

  beforeEach(() => useDiskConflicts.setState({ conflicts: {} }));

  it('is never written over: the save fails, the edits stay, and the user chooses', async () => {
    openWith('a.md', 'mine\n');
    useStore.getState().updateFileBody('a.md', 'mine, edited\n');
    disk.set(`${V}:a.md`, 'mine\nappended by another program\n');

    await expect(saveOpenPage(toPagePath('a.md'))).rejects.toThrow(TEXT_CHANGED_ON_DISK);
    expect(writes()).toEqual([]);
    expect(conflicted()).toBe(true);
    expect(useStore.getState().openFiles[0]!.content).toBe('mine, edited\n');
    expect(isModified(useStore.getState().openFiles[0]!)).toBe(true);

    await keepMyVersion(V, toPagePath('a.md'));
    expect(disk.get(`${V}:a.md`)).toBe('mine, edited\n');
    expect(conflicted()).toBe(false);
  });

  it('can be taken instead of the edits', async () => {
    openWith('a.md', 'mine\n');
    useStore.getState().updateFileBody('a.md', 'mine, edited\n');
    disk.set(`${V}:a.md`, 'theirs\n');
    await expect(saveOpenPage(toPagePath('a.md'))).rejects.toThrow(TEXT_CHANGED_ON_DISK);
    await reloadFromDisk(V, toPagePath('a.md'));
    const page = useStore.getState().openFiles[0]!;
    expect([page.content, isModified(page), conflicted()]).toEqual(['theirs\n', false, false]);
    expect(writes()).toEqual([]);
  });

  it('reloads a clean page on focus and marks a modified one', async () => {
    openWith('a.md', 'clean\n');
    openWith('b.md', 'old\n');
    useStore.getState().updateFileBody('b.md', 'edited\n');
    disk.set(`${V}:a.md`, 'clean\nmore\n');
    disk.set(`${V}:b.md`, 'changed elsewhere\n');
    await refreshOpenPagesFromDisk(V);
    const [a, b] = useStore.getState().openFiles;
    expect([a!.content, isModified(a!)]).toEqual(['clean\nmore\n', false]);
    expect([b!.content, isModified(b!)]).toEqual(['edited\n', true]);
    expect(diskConflictKey(V, 'b.md') in useDiskConflicts.getState().conflicts).toBe(true);
    expect(conflicted()).toBe(false);
    expect(writes()).toEqual([]);
  });

  it('does not stop a save when the file is unchanged or gone', async () => {
    openWith('a.md', 'one');
    useStore.getState().updateFileBody('a.md', 'two');
    expect(await saveOpenPage(toPagePath('a.md'))).toEqual({ path: 'a.md', content: 'two', vaultPath: V });
    useStore.getState().updateFileBody('a.md', 'three');
    disk.delete(`${V}:a.md`);
    expect(await saveOpenPage(toPagePath('a.md'))).toEqual({ path: 'a.md', content: 'three', vaultPath: V });
    expect(conflicted()).toBe(false);
  });
});

describe('saveOpenPage', () => {
  it('fails without a vault and when the vault changed before the task started', async () => {
    useStore.getState().setVaultPath(null);
    await expect(saveOpenPage(toPagePath('a.md'))).rejects.toThrow(TEXT_OPEN_VAULT_FIRST);
    useStore.getState().setVaultPath(V);
    openWith('a.md', 'x');
    useStore.getState().updateFileBody('a.md', 'y');
    const blocker = runPageTask(V, 'a.md', () => useStore.getState().setVaultPath(toVaultPath('/other')));
    await expect(saveOpenPage(toPagePath('a.md'), V)).rejects.toThrow(TEXT_VAULT_CHANGED);
    await blocker;
    expect(calls.filter((c) => c.startsWith('write'))).toEqual([]);
  });

  it('writes once for two queued saves and keeps text typed during the write modified', async () => {
    openWith('a.md', 'one');
    useStore.getState().updateFileBody('a.md', 'two');
    let open!: () => void;
    writeGate = new Promise((r) => (open = r));
    const first = saveOpenPage(toPagePath('a.md'));
    await Promise.resolve();
    await Promise.resolve();
    useStore.getState().updateFileBody('a.md', 'three');
    const second = saveOpenPage(toPagePath('a.md'));
    open();
    expect(await first).toEqual({ path: 'a.md', content: 'two', vaultPath: V });
    expect(await second).toEqual({ path: 'a.md', content: 'three', vaultPath: V });
    writeGate = null;
    expect(calls.filter((c) => c.startsWith('write'))).toEqual([
      `write ${V}:a.md:two`,
      `write ${V}:a.md:three`,
    ]);
    expect(isModified(useStore.getState().openFiles[0]!)).toBe(false);
    await saveOpenPage(toPagePath('a.md'));
    expect(calls.filter((c) => c.startsWith('write'))).toHaveLength(2);
  });

  it('returns null for a page that is not open', async () => {
    expect(await saveOpenPage(toPagePath('missing.md'))).toBeNull();
  });

  it('verify fails when the disk differs from the saved text', async () => {
    openWith('a.md', 'same');
    disk.set(`${V}:a.md`, 'changed elsewhere');
    await expect(saveAndVerifyPage(toPagePath('a.md'))).rejects.toThrow(TEXT_PAGE_CHANGED);
    disk.set(`${V}:a.md`, 'same');
    await expect(saveAndVerifyPage(toPagePath('a.md'))).resolves.toEqual({
      path: 'a.md',
      content: 'same',
      vaultPath: V,
    });
  });
});

describe('closing and switching keep edits', () => {
  let stop: () => void;
  beforeEach(() => {
    stop = startCloseFlush();
  });
  afterEach(() => stop());

  it('writes a modified page when its tab closes', async () => {
    openWith('a.md', 'old');
    useStore.getState().updateFileBody('a.md', 'typed just now');
    useStore.getState().closeFile('a.md');
    await runPageTask(V, 'a.md', () => undefined);
    expect(disk.get(`${V}:a.md`)).toBe('typed just now');
  });

  it('writes the text an editor has not reported yet when its tab closes, and saves flush it first', async () => {
    openWith('a.md', 'old');
    openWith('b.md', 'old b');
    const text = 'old b typed';
    const unregister = registerLiveText(V, 'b.md', {
      pending: () => text,
      flush: () => useStore.getState().updateFileBody('b.md', text),
    });
    await saveOpenPage(toPagePath('b.md'));
    expect(disk.get(`${V}:b.md`)).toBe('old b typed');
    unregister();
    const unregisterA = registerLiveText(V, 'a.md', { pending: () => 'unreported', flush: () => {} });
    useStore.getState().closeFile('a.md');
    unregisterA();
    await runPageTask(V, 'a.md', () => undefined);
    expect(disk.get(`${V}:a.md`)).toBe('unreported');
  });

  it('writes modified pages to their own vault when another vault opens, and ends the tabs', async () => {
    openWith('a.md', 'old');
    openWith('b.md', 'clean');
    useStore.getState().updateFileBody('a.md', 'edit');
    useStore.getState().setVaultPath(toVaultPath('/other'));
    await runPageTask(V, 'a.md', () => undefined);
    expect(disk.get(`${V}:a.md`)).toBe('edit');
    expect(calls.filter((c) => c.startsWith('write'))).toEqual([`write ${V}:a.md:edit`]);
    expect(useStore.getState().openFiles).toEqual([]);
  });

  it('does not rewrite the old file after a rename moved the record', async () => {
    openWith('old-note.md', '# Old');
    await renameByTitle(
      '  New   Note ',
      { vaultPath: V, pagePath: toPagePath('old-note.md') },
      { clearTimers: () => {} },
    );
    await runPageTask(V, 'old-note.md', () => undefined);
    expect(disk.has(`${V}:old-note.md`)).toBe(false);
  });
});

describe('openPageFromDisk', () => {
  it('keeps unsaved edits of a page that is already open', async () => {
    openWith('a.md', 'disk');
    useStore.getState().updateFileBody('a.md', 'edited');
    await openPageFromDisk(V, toPagePath('a.md'));
    expect(useStore.getState().openFiles[0]!.body).toBe('edited');
  });

  it('closes the empty tab again when the read fails', async () => {
    await expect(openPageFromDisk(V, toPagePath('missing.md'))).rejects.toBe(
      'No such file or directory (os error 2)',
    );
    expect(useStore.getState().openFiles).toEqual([]);
  });

  it('fills a pending tab from disk and records history unless asked not to', async () => {
    disk.set(`${V}:a.md`, '---\ntitle: Alpha\n---\nbody');
    await openPageFromDisk(V, toPagePath('a.md'));
    await openPageFromDisk(V, toPagePath('a.md'), null, true);
    const state = useStore.getState();
    expect(state.openFiles[0]!.title).toBe('Alpha');
    expect(state.pageHistory).toEqual(['a.md']);
  });
});

describe('renameByTitle', () => {
  it('moves a/old-note.md to a/new-note.md and rewrites links', async () => {
    openWith('a/old-note.md', '# Old note\n');
    await renameByTitle(
      'New Note',
      { vaultPath: V, pagePath: toPagePath('a/old-note.md') },
      { clearTimers: () => {} },
    );
    expect(calls).toContain('rename a/old-note.md a/new-note.md');
    expect(calls).toContain('links old-note new-note');
    const file = useStore.getState().openFiles[0]!;
    expect(file.path).toBe('a/new-note.md');
    expect(isModified(file)).toBe(false);
    expect(disk.get(`${V}:a/new-note.md`)).toContain('# New Note');
  });

  it('changes only header and heading when the slug stays the same', async () => {
    openWith('new-note.md', 'text');
    await renameByTitle(
      'New note',
      { vaultPath: V, pagePath: toPagePath('new-note.md') },
      { clearTimers: () => {} },
    );
    expect(calls.some((c) => c.startsWith('rename') || c.startsWith('links'))).toBe(false);
    expect(disk.get(`${V}:new-note.md`)).toMatch(/^---\ntitle: New note\n/);
  });

  it('is ignored in read-only mode', async () => {
    openWith('a.md', 'text');
    useStore.getState().setReadOnly(true);
    await renameByTitle('B', { vaultPath: V, pagePath: toPagePath('a.md') }, { clearTimers: () => {} });
    expect(calls.filter((c) => !c.startsWith('read'))).toEqual([]);
  });
});
