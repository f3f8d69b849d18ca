import { describe, expect, it } from 'vitest';

import {
  inferPropertyType,
  normalizeTitle,
  parseFrontmatter,
  pathForTitle,
  retitlePage,
  serializeFrontmatter,
  setFirstHeading,
  slugifyTitle,
  titleFromPath,
  titleSlug,
  type HeaderObject,
} from './frontmatter';

describe('parseFrontmatter', () => {
  it.each([
    ['no marker', 'Just text', null, 'Just text'],
    ['an opening line without a closing line', '---\ntitle: A\nbody', null, '---\ntitle: A\nbody'],
    ['CRLF opening line', '---\r\ntitle: A\r\n---\r\nBody', null, '---\r\ntitle: A\r\n---\r\nBody'],
    ['a simple header', '---\ntitle: Alpha\n---\nBody', { title: 'Alpha' }, 'Body'],
    ['one blank line after the header is skipped', '---\ntitle: A\n---\n\nBody', { title: 'A' }, '\nBody'],
    ['an empty header', '---\n\n---\nBody', {}, 'Body'],
    ['comments, blanks and lines without a key are skipped', '---\n# c\n\n:x\nnone\n---\n', {}, ''],
    ['an empty value adds no key', '---\nstatus:\ntitle: T\n---\nB', { title: 'T' }, 'B'],
    ['a later key replaces an earlier one', '---\ntitle: A\ntitle: B\n---\n', { title: 'B' }, ''],
    ['a value keeps further colons', '---\ntitle: Meeting: notes\n---\n', { title: 'Meeting: notes' }, ''],
    ['a block list is read as a list', '---\ntags:\n  - a\n  - "b c"\n-  d\ntitle: T\n---\n', { tags: ['a', 'b c', 'd'], title: 'T' }, ''],
    ['a block list ends at the next key', '---\nx:\n  - 1\ny: 2\n  - 3\n---\n', { x: ['1'], y: 2 }, ''],
    ['an empty block list keeps an earlier value', '---\ntags: [a]\ntags:\n  -\n---\n', { tags: ['a'] }, ''],
  ])('%s', (_name, text, header, body) => {
    const parsed = parseFrontmatter(text);
    expect(parsed.frontmatter).toEqual(header);
    expect(parsed.body).toBe(body);
  });

  it('converts lists, quoted texts, booleans and numbers', () => {
    const parsed = parseFrontmatter(
      '---\ntags: [a, "b", ]\nq: "x: y"\ndone: true\nopen: false\nn: -12.5\nint: 7\nv: 1.2.3\nd: 2024-05-01\n---\n',
    );
    expect(parsed.frontmatter).toEqual({
      tags: ['a', 'b'],
      q: 'x: y',
      done: true,
      open: false,
      n: -12.5,
      int: 7,
      v: '1.2.3',
      d: '2024-05-01',
    });
  });

  it('keeps the items of a block list when the header is written back', () => {
    const page = '---\ntitle: T\ntags:\n  - alpha\n  - beta\nstatus: draft\n---\nBody';
    const parsed = parseFrontmatter(page);
    const written = serializeFrontmatter({ ...parsed.frontmatter, status: 'done' }, parsed.body);
    expect(written).toBe('---\ntitle: T\ntags: [alpha, beta]\nstatus: done\n---\n\nBody');
  });

  it('reads a quoted value with inner quotes back unchanged', () => {
    expect(parseFrontmatter('---\ntitle: "He said "hi": ok"\n---\n').frontmatter).toEqual({ title: 'He said "hi": ok' });
  });
});

describe('serializeFrontmatter', () => {
  it('returns only the body without header keys, leading line feeds removed', () => {
    expect(serializeFrontmatter({}, '\n\nBody')).toBe('Body');
    expect(serializeFrontmatter(null, '\nBody')).toBe('Body');
  });

  it('writes known keys first, then others sorted, and skips empty values', () => {
    const header: HeaderObject = { zeta: 'z', title: 'T', alpha: 'a', empty: '', none: [], tags: ['x', 'y'] };
    expect(serializeFrontmatter(header, 'Body')).toBe('---\ntitle: T\ntags: [x, y]\nalpha: a\nzeta: z\n---\n\nBody');
  });

  it.each([
    ['plain letters and spaces', 'Hello world', 'Hello world'],
    ['a leading space', ' lead', '" lead"'],
    ['a trailing space', 'trail ', '"trail "'],
    ['a date', '2024-05-01', '"2024-05-01"'],
    ['a colon', 'a: b', '"a: b"'],
    ['a hash', 'C#', '"C#"'],
    ['an empty text inside a list', '', '""'],
    ['inner double quotes', 'say "x": y', '"say "x": y"'],
  ])('formats %s', (_name, value, written) => {
    const text = value === '' ? serializeFrontmatter({ l: ['a', ''] }, '') : serializeFrontmatter({ k: value }, '');
    if (value === '') expect(text).toBe('---\nl: [a, ""]\n---\n\n');
    else expect(text).toBe(`---\nk: ${written}\n---\n\n`);
  });

  it('formats booleans and numbers as they are', () => {
    expect(serializeFrontmatter({ done: false, n: 3.5 }, '')).toBe('---\ndone: false\nn: 3.5\n---\n\n');
  });

  it.each<HeaderObject>([
    { title: 'Meeting: notes', tags: ['my-tag', 'b'], status: 'in progress', done: true, score: 4 },
    { title: ' padded ', area: 'a#b', created: '2024-05-01', link: '[[Other page]]', url: 'https://x.test/a?b=c' },
    { title: 'He said "hi": ok', tags: ['one'] },
  ])('round-trips %j', (header) => {
    const text = serializeFrontmatter(header, '# Body\n');
    const parsed = parseFrontmatter(text);
    expect(parsed.frontmatter).toEqual(header);
    // The writer leaves a blank line after the header; the reader skips only the line feed of the marker.
    expect(parsed.body).toBe('\n# Body\n');
    expect(serializeFrontmatter(parsed.frontmatter, parsed.body)).toBe(text);
  });
});

describe('inferPropertyType', () => {
  it.each([
    [true, 'checkbox'],
    [3, 'number'],
    [['a'], 'list'],
    ['2024-05-01', 'date'],
    ['2024-5-1', 'text'],
    ['[[Page]]', 'link'],
    ['[[]]', 'text'],
    ['https://x.test', 'url'],
    ['http://x.test', 'url'],
    ['ftp://x', 'text'],
  ])('%j is %s', (value, type) => {
    expect(inferPropertyType(value)).toBe(type);
  });
});

describe('title and name rules', () => {
  it.each([
    ['notes/my-first_page.md', 'my first page'],
    ['a/b/  spaced   name.md', 'spaced name'],
    ['folder/.md', 'Untitled'],
    ['Plain', 'Plain'],
  ])('titleFromPath(%s) = %s', (path, title) => {
    expect(titleFromPath(path)).toBe(title);
  });

  it('normalizes a title or falls back to the path', () => {
    expect(normalizeTitle('  a   b ', 'x.md')).toBe('a b');
    expect(normalizeTitle('   ', 'dir/some-page.md')).toBe('some page');
  });

  it.each([
    ['Café — Notes!', 'cafe-notes'],
    ['!!! ???', 'untitled'],
    ['Café ☕ notes 🚀', 'cafe-notes'],
    ["Don't Stop", 'dont-stop'],
    ['Rock ’n’ roll', 'rock-n-roll'],
    ['  Ünïcödé   Tïtle  ', 'unicode-title'],
    ['Ｆｕｌｌ ｗｉｄｔｈ ½', 'full-width-1-2'],
    ['Notes -- 2024 --', 'notes-2024'],
    ['-Already-slugged-', 'already-slugged'],
    ['', 'untitled'],
  ])('slugifyTitle(%j) = %j', (title, slug) => {
    expect(slugifyTitle(title)).toBe(slug);
  });

  it.each([
    ['Café ☕ notes 🚀', 'cafe-notes'],
    ['☕ 🚀', ''],
  ])('titleSlug(%j) = %j, with no fallback name', (title, slug) => {
    expect(titleSlug(title)).toBe(slug);
  });

  it('places a retitled page in the same folder', () => {
    expect(pathForTitle('a/b/old.md', 'New Name')).toBe('a/b/new-name.md');
    expect(pathForTitle('old.md', 'New Name')).toBe('new-name.md');
  });

  it('sets the first heading', () => {
    expect(setFirstHeading('intro\n# Old\n# Second', 'New')).toBe('intro\n# New\n# Second');
    expect(setFirstHeading('text', 'New')).toBe('# New\n\ntext');
    expect(setFirstHeading('  \n', 'New')).toBe('# New\n\n');
    expect(setFirstHeading('#hashtag line', 'New')).toBe('# New\n\n#hashtag line');
  });

  it('retitles a page in header and heading with the date of today', () => {
    const now = new Date('2026-03-04T23:59:00Z');
    expect(retitlePage('---\ntags: [a]\n---\n\n# Old\nText', 'p.md', '  Fresh  Title ', now)).toBe(
      '---\ntitle: Fresh Title\nupdated: "2026-03-04"\ntags: [a]\n---\n\n# Fresh Title\nText',
    );
  });
});
