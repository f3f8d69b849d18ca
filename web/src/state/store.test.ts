import { beforeEach, describe, expect, it } from 'vitest';

import { mergeSettings, applyAccentColor, applyZoom, settingsExtras, storedSettingsObject } from './settings';
import { isModified, savedBody } from './openPage';
import { flattenFilePaths } from './selectionSlice';
import { resetStoreForTesting, useStore } from './store';
import type { VaultNode } from './types';

const store = () => useStore.getState();

function file(path: string): VaultNode {
  return { name: path.split('/').pop() ?? path, path, is_dir: false, children: [], page_count: null };
}
function folder(path: string, children: VaultNode[]): VaultNode {
  return { name: path.split('/').pop() ?? path, path, is_dir: true, children, page_count: 0 };
}

beforeEach(() => resetStoreForTesting());

describe('tabs', () => {
  it('activates the tab that took the closed active middle tab’s place', () => {
    for (const p of ['a.md', 'b.md', 'c.md']) store().openFile(p, `# ${p}`);
    store().setActiveFile('b.md');
    store().closeFile('b.md');
    expect(store().openFiles.map((f) => f.path)).toEqual(['a.md', 'c.md']);
    expect(store().activeFilePath).toBe('c.md');
  });

  it('activates the new last tab after closing the active last tab, and none after the only one', () => {
    for (const p of ['a.md', 'b.md', 'c.md']) store().openFile(p, '');
    store().closeFile('c.md');
    expect(store().activeFilePath).toBe('b.md');
    store().closeAllFiles();
    store().openFile('x.md', '');
    store().closeFile('x.md');
    expect(store().activeFilePath).toBeNull();
  });

  it('keeps the active page when an inactive tab closes', () => {
    for (const p of ['a.md', 'b.md']) store().openFile(p, '');
    store().closeFile('a.md');
    expect(store().activeFilePath).toBe('b.md');
  });

  it('reopening an open page keeps its unsaved text', () => {
    store().openFile('a.md', 'one');
    store().updateFileBody('a.md', 'changed');
    store().openFile('a.md', 'from disk');
    expect(store().openFiles[0]?.body).toBe('changed');
    expect(isModified(store().openFiles[0]!)).toBe(true);
  });

  it('names a page by its header title, else its file name', () => {
    store().openFile('dir/with-title.md', '---\ntitle: Real Title\n---\nx');
    store().openFile('dir/plain-name.md', 'x');
    store().openFilePending('dir/pending.md', null);
    expect(store().openFiles.map((f) => f.title)).toEqual(['Real Title', 'plain-name', 'pending']);
  });
});

describe('edits', () => {
  it('keeps the header as written around a new body and tracks modification', () => {
    store().openFile('a.md', '---\ntitle: "A"\ntags: []\n---\n\nBody');
    store().updateFileBody('a.md', '\nNew body');
    expect(store().getFullContent('a.md')).toBe('---\ntitle: "A"\ntags: []\n---\n\nNew body');
    expect(isModified(store().openFiles[0]!)).toBe(true);
    store().updateFileBody('a.md', '\nBody');
    expect(isModified(store().openFiles[0]!)).toBe(false);
    store().setFrontmatterKey('a.md', 'status', 'open');
    expect(store().getFullContent('a.md')).toBe('---\ntitle: "A"\ntags: []\nstatus: open\n---\n\nBody');
  });

  it('ignores typing in reading mode and in a rich page', () => {
    store().openFile('a.md', 'Body');
    store().setReadOnly(true);
    store().updateFileBody('a.md', 'typed');
    store().updateFileTitle('a.md', 'T');
    store().setFrontmatterKey('a.md', 'k', 'v');
    expect(store().openFiles[0]?.content).toBe('Body');
    store().setReadOnly(false);
    useStore.setState({ openFiles: store().openFiles.map((f) => ({ ...f, richDocument: true })) });
    store().updateFileBody('a.md', 'typed');
    store().removeFrontmatterKey('a.md', 'title');
    expect(store().openFiles[0]?.content).toBe('Body');
  });

  it('retitles header, heading, page list and metadata', () => {
    store().setAllPageTitles([{ title: 'old', path: 'old.md' }]);
    store().setAllPagesMetadata([
      { path: 'old.md', file_name: 'old.md', file_size: 0, file_created: '', file_modified: '', properties: {}, body_preview: '' },
    ]);
    store().openFile('old.md', '# old\ntext');
    store().updateFileTitle('old.md', '  New   Name ');
    const record = store().openFiles[0];
    expect(record?.title).toBe('New Name');
    expect(record?.frontmatter?.title).toBe('New Name');
    expect(record?.content).toMatch(/^---\ntitle: New Name\nupdated: "\d{4}-\d{2}-\d{2}"\n---\n\n# New Name\ntext$/);
    expect(store().allPageTitles[0]?.title).toBe('New Name');
    expect(store().allPagesMetadata[0]?.properties.title).toBe('New Name');
  });

  it('sets and removes header keys', () => {
    store().openFile('a.md', 'Body');
    store().setFrontmatterKey('a.md', 'status', 'draft');
    expect(store().getFullContent('a.md')).toBe('---\nstatus: draft\n---\n\nBody');
    store().removeFrontmatterKey('a.md', 'status');
    expect(store().getFullContent('a.md')).toBe('Body');
    expect(isModified(store().openFiles[0]!)).toBe(false);
  });

  it('marks a save only for the vault it was made for', () => {
    store().setVaultPath('/v');
    store().openFile('a.md', 'one');
    store().updateFileBody('a.md', 'two');
    store().markFileSaved('a.md', 'two', '/other');
    expect(isModified(store().openFiles[0]!)).toBe(true);
    store().markFileSaved('a.md', 'two', '/v');
    expect(isModified(store().openFiles[0]!)).toBe(false);
    expect(store().openFiles[0]?.originalContent).toBe('two');
  });

  it('replaces the text of an open page from disk', () => {
    store().openFile('a.md', 'one');
    store().updateFileBody('a.md', 'mine');
    store().replaceFileContent('a.md', '---\ntitle: Disk\n---\nfresh');
    const record = store().openFiles[0]!;
    expect(record).toMatchObject({ title: 'Disk', body: 'fresh' });
    expect([savedBody(record), isModified(record)]).toEqual(['fresh', false]);
  });
});

describe('updateFilePath', () => {
  it('follows a rename everywhere and retitles a page without a header title', () => {
    store().setAllPageTitles([{ title: 'old-name', path: 'dir/old-name.md' }]);
    store().setFavorites(['dir/old-name.md', 'b.md']);
    store().openFile('dir/old-name.md', 'text');
    store().selectFile('dir/old-name.md', 'single');
    store().updateFilePath('dir/old-name.md', 'other/new-name.md');
    expect(store().openFiles[0]).toMatchObject({ path: 'other/new-name.md', title: 'new-name' });
    expect(store().activeFilePath).toBe('other/new-name.md');
    expect(store().allPageTitles).toEqual([{ title: 'new-name', path: 'other/new-name.md' }]);
    expect(store().favorites).toEqual(['other/new-name.md', 'b.md']);
    expect([...store().selectedPaths]).toEqual(['other/new-name.md']);
    expect(store().lastSelectedPath).toBe('other/new-name.md');
  });

  it('keeps a header title', () => {
    store().openFile('old.md', '---\ntitle: Kept\n---\n');
    store().updateFilePath('old.md', 'new.md');
    expect(store().openFiles[0]?.title).toBe('Kept');
  });
});

describe('selection', () => {
  const tree = folder('', [
    file('z.md'),
    folder('b', [file('b/2.md'), file('b/1.md')]),
    file('a.md'),
    folder('a', [file('a/x.md')]),
  ]);

  it('flattens folders first, then files, by name', () => {
    expect(flattenFilePaths(tree)).toEqual(['a/x.md', 'b/1.md', 'b/2.md', 'a.md', 'z.md']);
  });

  it('selects ranges in either direction and keeps the anchor', () => {
    useStore.setState({ tree });
    store().selectFile('a.md', 'single');
    store().selectFile('b/1.md', 'range');
    expect([...store().selectedPaths].sort()).toEqual(['a.md', 'b/1.md', 'b/2.md']);
    expect(store().lastSelectedPath).toBe('a.md');
    store().selectFile('z.md', 'range');
    expect([...store().selectedPaths].sort()).toEqual(['a.md', 'z.md']);
  });

  it('treats a range to a folder, or without an anchor, as a single selection', () => {
    useStore.setState({ tree });
    store().selectFile('b/1.md', 'range');
    expect([...store().selectedPaths]).toEqual(['b/1.md']);
    store().selectFile('b', 'range');
    expect([...store().selectedPaths]).toEqual(['b']);
    expect(store().lastSelectedPath).toBe('b');
  });

  it('toggles with add', () => {
    store().selectFile('a.md', 'add');
    store().selectFile('z.md', 'add');
    store().selectFile('a.md', 'add');
    expect([...store().selectedPaths]).toEqual(['z.md']);
  });
});

describe('history', () => {
  it('keeps the last 100 of 101 visits', () => {
    for (let i = 0; i < 101; i++) store().pushHistory(`p${i}.md`);
    expect(store().pageHistory).toHaveLength(100);
    expect(store().pageHistory[0]).toBe('p1.md');
    expect(store().historyIndex).toBe(99);
  });

  it('does not repeat the current entry and drops the forward entries on a new visit', () => {
    store().pushHistory('a');
    store().pushHistory('a');
    store().pushHistory('b');
    store().pushHistory('c');
    expect(store().navigateBack()).toBe('b');
    expect(store().navigateBack()).toBe('a');
    expect(store().navigateBack()).toBeNull();
    expect(store().canNavigateForward()).toBe(true);
    store().pushHistory('d');
    expect(store().pageHistory).toEqual(['a', 'd']);
    expect(store().navigateForward()).toBeNull();
  });

  it('records visits through openFile unless skipped', () => {
    store().openFile('a.md', '');
    store().openFile('b.md', '', true);
    store().setActiveFile('a.md');
    expect(store().pageHistory).toEqual(['a.md']);
  });
});

describe('vault path and folders', () => {
  it('empties the expanded folders only when the vault changes', () => {
    store().setVaultPath('/v');
    store().expandFolder('x');
    store().setVaultPath('/v');
    expect([...store().expandedFolders]).toEqual(['x']);
    store().setVaultPath('/w');
    expect(store().expandedFolders.size).toBe(0);
  });
});

describe('settings', () => {
  it('merges sections over the defaults and keeps unknown keys of known sections', () => {
    const merged = mergeSettings({ editor: { fontSize: 20, extra: 1 }, bogus: { a: 1 }, files: 'nope' });
    expect(merged.editor.fontSize).toBe(20);
    expect(merged.editor.extra).toBe(1);
    expect(merged.editor.tabSize).toBe(2);
    expect(merged.files.excludedFolders).toEqual(['_meta']);
    expect('bogus' in merged).toBe(false);
  });

  it.each([
    ['light', 'light'],
    ['system', 'system'],
    ['Light', 'dark'],
    [42, 'dark'],
  ])('normalises the theme %j to %s', (theme, expected) => {
    expect(mergeSettings({ appearance: { theme } }).appearance.theme).toBe(expected);
  });

  it('yields the defaults for a value that is not an object, and fresh copies each time', () => {
    const a = mergeSettings([1, 2]);
    a.files.excludedFolders.push('x');
    expect(mergeSettings(null).files.excludedFolders).toEqual(['_meta']);
  });

  it.each([
    ['', {}],
    ['  \n', {}],
    ['{"a":1}', { a: 1 }],
    ['{broken', null],
    ['[1, 2]', null],
    ['"text"', null],
  ])('reads the stored settings text %j as %j', (text, stored) => {
    expect(storedSettingsObject(text)).toEqual(stored);
  });

  it('keeps the stored top-level keys that are not sections', () => {
    expect(settingsExtras({ editor: { fontSize: 3 }, plugins: ['x'], version: 2 })).toEqual({ plugins: ['x'], version: 2 });
  });

  it('updates one key in a copy of its section', () => {
    const before = store().settings;
    store().updateSetting('editor', 'fontSize', 18);
    expect(store().settings.editor.fontSize).toBe(18);
    expect(before.editor.fontSize).toBe(15);
    expect(store().settings.files).toBe(before.files);
  });

  it('applies the accent colour and the zoom to the root', () => {
    const root = document.createElement('div');
    applyAccentColor('#ff0000', root);
    expect(root.style.getPropertyValue('--accent-color')).toBe('#ff0000');
    expect(root.style.getPropertyValue('--accent-purple')).toBe('#ff0000');
    expect(root.style.getPropertyValue('--nl-accent-choice')).toBe('#ff0000');
    applyAccentColor('#8b5cf6', root);
    expect(root.style.getPropertyValue('--accent-color')).toBe('');
    expect(root.style.getPropertyValue('--nl-accent-choice')).toBe('');
    applyZoom(125, root);
    expect(root.style.getPropertyValue('zoom')).toBe('125%');
  });
});
