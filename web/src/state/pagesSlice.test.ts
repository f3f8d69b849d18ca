import { beforeEach, describe, expect, it } from 'vitest';

import { isModified, savedBody } from './openPage';
import { resetStoreForTesting, useStore } from './store';
import { toPagePath, toVaultPath } from '../ipc/paths';

const store = () => useStore.getState();

beforeEach(() => resetStoreForTesting());

describe('tabs', () => {
  it('activates the tab that took the closed active middle tab’s place', () => {
    for (const p of ['a.md', 'b.md', 'c.md'].map(toPagePath)) store().openFile(p, `# ${p}`);
    store().setActiveFile(toPagePath('b.md'));
    store().closeFile('b.md');
    expect(store().openFiles.map((f) => f.path)).toEqual(['a.md', 'c.md']);
    expect(store().activeFilePath).toBe('c.md');
  });

  it('activates the new last tab after closing the active last tab, and none after the only one', () => {
    for (const p of ['a.md', 'b.md', 'c.md'].map(toPagePath)) store().openFile(p, '');
    store().closeFile('c.md');
    expect(store().activeFilePath).toBe('b.md');
    store().closeAllFiles();
    store().openFile(toPagePath('x.md'), '');
    store().closeFile('x.md');
    expect(store().activeFilePath).toBeNull();
  });

  it('keeps the active page when an inactive tab closes', () => {
    for (const p of ['a.md', 'b.md'].map(toPagePath)) store().openFile(p, '');
    store().closeFile('a.md');
    expect(store().activeFilePath).toBe('b.md');
  });

  it('reopening an open page keeps its unsaved text', () => {
    store().openFile(toPagePath('a.md'), 'one');
    store().updateFileBody('a.md', 'changed');
    store().openFile(toPagePath('a.md'), 'from disk');
    expect(store().openFiles[0]?.body).toBe('changed');
    expect(isModified(store().openFiles[0]!)).toBe(true);
  });

  it('names a page by its header title, else its file name', () => {
    store().openFile(toPagePath('dir/with-title.md'), '---\ntitle: Real Title\n---\nx');
    store().openFile(toPagePath('dir/plain-name.md'), 'x');
    store().openFilePending(toPagePath('dir/pending.md'), null);
    expect(store().openFiles.map((f) => f.title)).toEqual(['Real Title', 'plain-name', 'pending']);
  });
});

describe('edits', () => {
  it('keeps the header as written around a new body and tracks modification', () => {
    store().openFile(toPagePath('a.md'), '---\ntitle: "A"\ntags: []\n---\n\nBody');
    store().updateFileBody('a.md', '\nNew body');
    expect(store().getFullContent('a.md')).toBe('---\ntitle: "A"\ntags: []\n---\n\nNew body');
    expect(isModified(store().openFiles[0]!)).toBe(true);
    store().updateFileBody('a.md', '\nBody');
    expect(isModified(store().openFiles[0]!)).toBe(false);
    store().setFrontmatterKey('a.md', 'status', 'open');
    expect(store().getFullContent('a.md')).toBe('---\ntitle: "A"\ntags: []\nstatus: open\n---\n\nBody');
  });

  it('ignores typing in reading mode and in a rich page', () => {
    store().openFile(toPagePath('a.md'), 'Body');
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
    store().setAllPageTitles([{ title: 'old', path: toPagePath('old.md') }]);
    store().setAllPagesMetadata([
      {
        path: toPagePath('old.md'),
        file_name: 'old.md',
        file_size: 0,
        file_created: '',
        file_modified: '',
        properties: {},
        body_preview: '',
      },
    ]);
    store().openFile(toPagePath('old.md'), '# old\ntext');
    store().updateFileTitle('old.md', '  New   Name ');
    const record = store().openFiles[0];
    expect(record?.title).toBe('New Name');
    expect(record?.frontmatter?.title).toBe('New Name');
    expect(record?.content).toMatch(
      /^---\ntitle: New Name\nupdated: "\d{4}-\d{2}-\d{2}"\n---\n\n# New Name\ntext$/,
    );
    expect(store().allPageTitles[0]?.title).toBe('New Name');
    expect(store().allPagesMetadata[0]?.properties.title).toBe('New Name');
  });

  it('sets and removes header keys', () => {
    store().openFile(toPagePath('a.md'), 'Body');
    store().setFrontmatterKey('a.md', 'status', 'draft');
    expect(store().getFullContent('a.md')).toBe('---\nstatus: draft\n---\n\nBody');
    store().removeFrontmatterKey('a.md', 'status');
    expect(store().getFullContent('a.md')).toBe('Body');
    expect(isModified(store().openFiles[0]!)).toBe(false);
  });

  it('marks a save only for the vault it was made for', () => {
    store().setVaultPath(toVaultPath('/v'));
    store().openFile(toPagePath('a.md'), 'one');
    store().updateFileBody('a.md', 'two');
    store().markFileSaved('a.md', 'two', '/other');
    expect(isModified(store().openFiles[0]!)).toBe(true);
    store().markFileSaved('a.md', 'two', '/v');
    expect(isModified(store().openFiles[0]!)).toBe(false);
    expect(store().openFiles[0]?.originalContent).toBe('two');
  });

  it('replaces the text of an open page from disk', () => {
    store().openFile(toPagePath('a.md'), 'one');
    store().updateFileBody('a.md', 'mine');
    store().replaceFileContent('a.md', '---\ntitle: Disk\n---\nfresh');
    const record = store().openFiles[0]!;
    expect(record).toMatchObject({ title: 'Disk', body: 'fresh' });
    expect([savedBody(record), isModified(record)]).toEqual(['fresh', false]);
  });
});

describe('rich pages', () => {
  it('marks only the named open page rich, after which plain edits are refused', () => {
    store().openFile(toPagePath('a.md'), 'one');
    store().openFile(toPagePath('b.md'), 'two');
    store().markFileRich('a.md');
    expect(store().openFiles.map((f) => f.richDocument)).toEqual([true, false]);
    store().updateFileBody('a.md', 'plain edit');
    expect(store().openFiles[0]?.content).toBe('one');
  });

  it.each([
    ['a new text', '---\ntitle: Rich\n---\nnew body', { title: 'Rich' }, 'new body', true],
    ['the saved text again', '---\ntitle: Saved\n---\nbody', { title: 'Saved' }, 'body', false],
    ['a text without a header', 'only body', null, 'only body', true],
  ])(
    'takes %s with its header split off and modified by the saved text',
    (_n, text, header, body, modified) => {
      store().openFile(toPagePath('a.md'), '---\ntitle: Saved\n---\nbody');
      store().applyRichContent('a.md', text);
      const record = store().openFiles[0]!;
      expect(record).toMatchObject({ content: text, frontmatter: header, body, richDocument: true });
      expect(record.originalContent).toBe('---\ntitle: Saved\n---\nbody');
      expect(isModified(record)).toBe(modified);
    },
  );

  it.each([
    ['an edit of the body', '---\ntitle: Saved\n---\nbody and more', true],
    ['an edit of the header', '---\ntitle: Edited\n---\nbody', false],
    ['a header removed', 'body', false],
  ])('keeps the header object only when the header text is unchanged: %s', (_n, text, kept) => {
    store().openFile(toPagePath('a.md'), '---\ntitle: Saved\n---\nbody');
    const header = store().openFiles[0]!.frontmatter;
    store().applyRichContent('a.md', text);
    expect(store().openFiles[0]!.frontmatter === header).toBe(kept);
  });

  it('takes an empty header added to a page without one as a header', () => {
    store().openFile(toPagePath('a.md'), 'body');
    store().applyRichContent('a.md', '---\n\n---\nbody');
    expect(store().openFiles[0]!.frontmatter).toEqual({});
  });

  it.each([
    ['the rich text it already holds', () => store().applyRichContent('a.md', 'two')],
    ['a save of the text already saved', () => store().markFileSaved('a.md', 'two', '/v')],
    ['a save in another vault', () => store().markFileSaved('a.md', 'three', '/other')],
  ])('notifies no subscriber for %s', (_n, repeat) => {
    store().setVaultPath(toVaultPath('/v'));
    store().openFile(toPagePath('a.md'), 'one');
    store().applyRichContent('a.md', 'two');
    store().markFileSaved('a.md', 'two', '/v');
    let notified = 0;
    const stop = useStore.subscribe(() => notified++);
    repeat();
    stop();
    expect(notified).toBe(0);
  });

  it('clears the modified flag once the rich text is saved, even in reading mode', () => {
    store().setVaultPath(toVaultPath('/v'));
    store().openFile(toPagePath('a.md'), 'one');
    store().setReadOnly(true);
    store().applyRichContent('a.md', 'two');
    expect(isModified(store().openFiles[0]!)).toBe(true);
    store().markFileSaved('a.md', 'two', '/v');
    expect(isModified(store().openFiles[0]!)).toBe(false);
  });
});

describe('updateFilePath', () => {
  it('follows a rename everywhere and retitles a page without a header title', () => {
    store().setAllPageTitles([{ title: 'old-name', path: toPagePath('dir/old-name.md') }]);
    store().setFavorites(['dir/old-name.md', 'b.md']);
    store().openFile(toPagePath('dir/old-name.md'), 'text');
    store().selectFile('dir/old-name.md', 'single');
    store().updateFilePath('dir/old-name.md', 'other/new-name.md');
    expect(store().openFiles[0]).toMatchObject({ path: toPagePath('other/new-name.md'), title: 'new-name' });
    expect(store().activeFilePath).toBe('other/new-name.md');
    expect(store().allPageTitles).toEqual([{ title: 'new-name', path: toPagePath('other/new-name.md') }]);
    expect(store().favorites).toEqual(['other/new-name.md', 'b.md']);
    expect([...store().selectedPaths]).toEqual(['other/new-name.md']);
    expect(store().lastSelectedPath).toBe('other/new-name.md');
  });

  it('keeps a header title', () => {
    store().openFile(toPagePath('old.md'), '---\ntitle: Kept\n---\n');
    store().updateFilePath('old.md', 'new.md');
    expect(store().openFiles[0]?.title).toBe('Kept');
  });
});
