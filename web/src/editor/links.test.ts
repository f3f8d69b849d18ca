import { describe, expect, it } from 'vitest';

import {
  attachmentKind,
  cleanAttachmentTarget,
  isValidAttachmentPath,
  parseAttachmentLine,
  resolveVaultLink,
  resolveWikilinkTarget,
  wikilinkMatches,
  wikilinkTargetAt,
  wikilinkText,
} from './links';
import { toPagePath } from '../ipc/paths';

const pages = Array.from({ length: 30 }, (_, i) => ({
  title: `Meeting ${i}`,
  path: toPagePath(`notes/meeting-${i}.md`),
}));

describe('wikilink completion', () => {
  it('offers at most 15 pages whose title or path contains the text, boosting title prefixes', () => {
    const list = [{ title: 'Home', path: toPagePath('home-me.md') }, ...pages];
    const matches = wikilinkMatches(list, 'me');
    expect(matches).toHaveLength(15);
    expect(matches[0]).toEqual({ title: 'Home', path: toPagePath('home-me.md'), boost: 0 });
    expect(matches[1]!.boost).toBe(1);
  });
});

describe('the text a completed link writes', () => {
  const vaultPages = [
    { title: 'Other page', path: toPagePath('other-page.md') },
    { title: 'Meeting notes', path: toPagePath('meeting-notes.md') },
    { title: 'Meeting notes', path: toPagePath('work/meeting-notes-2.md') },
    { title: 'Plan', path: toPagePath('a/quarter.md') },
    { title: 'Something', path: toPagePath('b/plan.md') },
    { title: 'C# tips', path: toPagePath('c-tips.md') },
    { title: 'Index', path: toPagePath('x/index.md') },
    { title: 'Index', path: toPagePath('y/index.md') },
    { title: 'Projects/Alpha', path: toPagePath('p.md') },
    { title: 'Alpha', path: toPagePath('notes/projects/alpha.md') },
  ];
  it.each([
    ['other-page.md', 'Other page'], // the title names this page alone
    ['meeting-notes.md', 'meeting-notes'], // another page has the title: the file name
    ['work/meeting-notes-2.md', 'meeting-notes-2'],
    ['a/quarter.md', 'quarter'], // "Plan" is another page's file name
    ['c-tips.md', 'c-tips'], // "#" would start a heading
    ['x/index.md', 'x/index'], // title and file name both shared: the path
    ['p.md', 'p'], // the title is the tail of another page's path
    ['notes/projects/alpha.md', 'Alpha'],
  ])('%s writes [[%s]]', (path, expected) => {
    const page = vaultPages.find((p) => p.path === path)!;
    expect(wikilinkText(page, vaultPages)).toBe(expected);
  });
});

describe('wikilink navigation', () => {
  it.each([
    ['see [[Alpha|the first]] and [[Beta]]', 8, 'Alpha'],
    ['see [[Alpha|the first]] and [[Beta]]', 31, 'Beta'],
    ['see [[Alpha]] x', 15, null],
  ])('target in "%s" at %i', (line, offset, expected) => {
    expect(wikilinkTargetAt(line, offset)).toBe(expected);
  });

  it('resolves by title, then file name, then path suffix', () => {
    const list = [
      { title: 'Alpha', path: toPagePath('x/first.md') },
      { title: 'Other', path: toPagePath('y/alpha.md') },
      { title: 'Deep', path: toPagePath('a/b/deep-note.md') },
    ];
    expect(resolveWikilinkTarget(list, 'alpha')?.path).toBe('x/first.md');
    expect(resolveWikilinkTarget(list, 'first')?.path).toBe('x/first.md');
    expect(resolveWikilinkTarget(list, 'b/deep-note')?.path).toBe('a/b/deep-note.md');
    expect(resolveWikilinkTarget(list, 'missing')).toBeNull();
    expect(resolveWikilinkTarget(list, ' Alpha #Goals')?.path).toBe('x/first.md');
    expect(resolveWikilinkTarget(list, '#Goals')).toBeNull();
  });
});

describe('vault links', () => {
  const existing = new Set(['top.md']);
  it.each([
    ['noteloom://folder/page.md', 'a/b.md', 'a/folder/page.md'],
    ['_assets/x.png', 'a/b.md', '_assets/x.png'],
    ['/root.md', 'a/b.md', 'root.md'],
    ['top.md', 'a/b.md', 'top.md'],
    ['sibling.md', 'b.md', 'sibling.md'],
  ])('%s from %s', (link, page, expected) => {
    expect(resolveVaultLink(link, page, existing)).toBe(expected);
  });

  it.each(['mailto:x@y', 'a\\b.md', '../up.md', 'a//b.md', 'a/./b.md', 'bad\u0001.md'])(
    'refuses %s',
    (link) => {
      expect(() => resolveVaultLink(link, 'a/b.md', existing)).toThrow('Unsupported vault link.');
    },
  );
});

describe('attachment lines', () => {
  it.each([
    ['![[/_assets/pic.PNG]]', { embedded: true, target: '/_assets/pic.PNG', label: 'pic.PNG' }],
    ['  [[/_assets/doc.pdf|Report]] ', { embedded: false, target: '/_assets/doc.pdf', label: 'Report' }],
    ['![alt](_assets/a%20b.mp4)', { embedded: true, target: '_assets/a%20b.mp4', label: 'alt' }],
    ['[](_assets/f.zip)', { embedded: false, target: '_assets/f.zip', label: 'f.zip' }],
    ['text [[Page]]', null],
  ])('%s', (line, expected) => {
    expect(parseAttachmentLine(line)).toEqual(expected);
  });

  it.each([
    ['a.PNG', 'image'],
    ['a.flac', 'audio'],
    ['a.webm', 'video'],
    ['a.pdf', 'pdf'],
    ['a.yml', 'text'],
    ['a.zip', 'file'],
    ['noext', 'file'],
  ])('kind of %s', (target, kind) => {
    expect(attachmentKind(target)).toBe(kind);
  });

  it('cleans and checks attachment paths', () => {
    expect(cleanAttachmentTarget('//_assets/a%20b.png')).toBe('_assets/a b.png');
    expect(isValidAttachmentPath('_assets/a b.png')).toBe(true);
    expect(isValidAttachmentPath('_assets/../secret.md')).toBe(false);
    expect(isValidAttachmentPath('_assets//x')).toBe(false);
    expect(isValidAttachmentPath('notes/x.png')).toBe(false);
  });
});
