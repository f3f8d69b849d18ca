import { describe, expect, it } from 'vitest';

import {
  formatSize,
  isAttachmentPath,
  markdownLinkFor,
  mayOpenInAnotherApp,
  mimeOfName,
  TEXT_BLOCKED_FILE,
  TEXT_INVALID_NAME,
  uploadNameProblem,
} from './attachmentRules';

describe('Markdown link of an attachment', () => {
  it.each([
    ['_assets/files/a/report.pdf', 'report.pdf', '[report.pdf](/_assets/files/a/report.pdf)\n'],
    ['_assets/files/a/photo.PNG', 'photo.PNG', '![photo.PNG](/_assets/files/a/photo.PNG)\n'],
    ['_assets/files/a/my notes.txt', 'my notes.txt', '[my notes.txt](/_assets/files/a/my%20notes.txt)\n'],
    [
      '_assets/files/a/plan (v2).pdf',
      'plan (v2).pdf',
      '[plan (v2).pdf](/_assets/files/a/plan%20%28v2%29.pdf)\n',
    ],
    [
      '_assets/files/a/50%#?&=+.txt',
      '50%#?&=+.txt',
      '[50%#?&=+.txt](/_assets/files/a/50%25%23%3F%26%3D%2B.txt)\n',
    ],
    ['_assets/files/a/café ü.jpg', 'café ü.jpg', '![café ü.jpg](/_assets/files/a/caf%C3%A9%20%C3%BC.jpg)\n'],
    ["_assets/files/a/it's!*~.md", "it's!*~.md", "[it's!*~.md](/_assets/files/a/it's!*~.md)\n"],
    ['_assets/files/a/[x]|y.txt', '[x]|y\\z.txt', '[ x  y z.txt](/_assets/files/a/%5Bx%5D%7Cy.txt)\n'],
    ['_assets/files/a/two.csv', 'two\r\nlines.csv', '[two  lines.csv](/_assets/files/a/two.csv)\n'],
  ])('%s → %j', (path, name, link) => {
    expect(markdownLinkFor(path, name)).toBe(link);
  });

  it.each([
    'files/a.txt',
    '_assets/',
    '_assets/a/',
    '_assets//a',
    '_assets/./a',
    '_assets/../a',
    '_assets/.hidden',
    '_assets/a\\b',
    '_assets/a\u0007b',
    `_assets/${'é'.repeat(510)}`,
  ])('refuses the path %j', (path) => {
    expect(isAttachmentPath(path)).toBe(false);
    expect(() => markdownLinkFor(path, 'a.txt')).toThrow('Invalid attachment path');
  });
});

describe('upload names', () => {
  it.each<[string, string | null]>([
    ['notes.pdf', null],
    ['run.sh', TEXT_BLOCKED_FILE],
    ['RUN.SH', TEXT_BLOCKED_FILE],
    ...[
      'app',
      'exe',
      'dmg',
      'pkg',
      'msi',
      'bash',
      'zsh',
      'bat',
      'cmd',
      'command',
      'ps1',
      'scpt',
      'workflow',
      'jar',
    ].map((ext): [string, string | null] => [`x.${ext}`, TEXT_BLOCKED_FILE]),
    ['sh', null],
    ['archive.sh.txt', null],
    ['.env', TEXT_INVALID_NAME],
    ['.', TEXT_INVALID_NAME],
    ['   ', TEXT_INVALID_NAME],
    ['a/b.txt', TEXT_INVALID_NAME],
    ['a\\b.txt', TEXT_INVALID_NAME],
    ['a\nb.txt', TEXT_INVALID_NAME],
    [`${'a'.repeat(196)}.txt`, null],
    [`${'a'.repeat(197)}.txt`, TEXT_INVALID_NAME],
  ])('%j → %j', (name, problem) => {
    expect(uploadNameProblem(name)).toBe(problem);
  });

  it('offers another app for everything but the 13 launchable types', () => {
    expect(mayOpenInAnotherApp('_assets/a.pdf')).toBe(true);
    expect(mayOpenInAnotherApp('_assets/a.msi')).toBe(true);
    expect(mayOpenInAnotherApp('_assets/a.zsh')).toBe(true);
    expect(mayOpenInAnotherApp('_assets/a.Sh')).toBe(false);
    expect(mayOpenInAnotherApp('_assets/a.workflow')).toBe(false);
  });
});

describe('MIME types and sizes', () => {
  it.each([
    ['a.JPG', 'image/jpeg'],
    ['a.svg', 'image/svg+xml'],
    ['a.htm', 'text/html'],
    ['a.md', 'text/markdown'],
    ['a.rs', 'text/plain'],
    ['a.m4a', 'audio/mp4'],
    ['a.unknown', 'application/octet-stream'],
    ['noext', 'application/octet-stream'],
    ['a.constructor', 'application/octet-stream'],
  ])('%s is %s', (name, mime) => {
    expect(mimeOfName(name)).toBe(mime);
  });

  it.each([
    [0, '0 bytes'],
    [1023, '1023 bytes'],
    [1024, '1 KiB'],
    [1536, '1.5 KiB'],
    [1600, '1.6 KiB'],
    [3 * 1024 * 1024, '3,072 KiB'],
  ])('%d bytes read %s', (bytes, text) => {
    expect(formatSize(bytes, 'en-US')).toBe(text);
  });
});
