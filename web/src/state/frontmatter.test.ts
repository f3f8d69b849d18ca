import { describe, expect, it } from 'vitest';

import {
  inferPropertyType,
  normalizeTitle,
  parseFrontmatter,
  pathForTitle,
  retitlePage,
  rewritePage,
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
    [
      'a block list is read as a list',
      '---\ntags:\n  - a\n  - "b c"\n-  d\ntitle: T\n---\n',
      { tags: ['a', 'b c', 'd'], title: 'T' },
      '',
    ],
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
    expect(parseFrontmatter('---\ntitle: "He said "hi": ok"\n---\n').frontmatter).toEqual({
      title: 'He said "hi": ok',
    });
  });
});

describe('serializeFrontmatter', () => {
  it('returns only the body without header keys, leading line feeds removed', () => {
    expect(serializeFrontmatter({}, '\n\nBody')).toBe('Body');
    expect(serializeFrontmatter(null, '\nBody')).toBe('Body');
  });

  it('writes known keys first, then others sorted, and skips empty values', () => {
    const header: HeaderObject = { zeta: 'z', title: 'T', alpha: 'a', empty: '', none: [], tags: ['x', 'y'] };
    expect(serializeFrontmatter(header, 'Body')).toBe(
      '---\ntitle: T\ntags: [x, y]\nalpha: a\nzeta: z\n---\n\nBody',
    );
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
    const text =
      value === '' ? serializeFrontmatter({ l: ['a', ''] }, '') : serializeFrontmatter({ k: value }, '');
    if (value === '') expect(text).toBe('---\nl: [a, ""]\n---\n\n');
    else expect(text).toBe(`---\nk: ${written}\n---\n\n`);
  });

  it('formats booleans and numbers as they are', () => {
    expect(serializeFrontmatter({ done: false, n: 3.5 }, '')).toBe('---\ndone: false\nn: 3.5\n---\n\n');
  });

  it.each<HeaderObject>([
    { title: 'Meeting: notes', tags: ['my-tag', 'b'], status: 'in progress', done: true, score: 4 },
    {
      title: ' padded ',
      area: 'a#b',
      created: '2024-05-01',
      link: '[[Other page]]',
      url: 'https://x.test/a?b=c',
    },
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

describe('rewritePage', () => {
  // previous page text, header change (applied over the parsed header), new body, expected text
  it.each<[string, string, Record<string, HeaderObject[string] | null>, string | null, string]>([
    ['a quoted title stays quoted', '---\ntitle: "A"\n---\nOld', {}, 'New', '---\ntitle: "A"\n---\nNew'],
    [
      'an empty list stays',
      '---\ntitle: A\ntags: []\n---\n\nBody',
      {},
      null,
      '---\ntitle: A\ntags: []\n---\n\nBody',
    ],
    [
      'comments, blank lines, key order and a block list stay',
      '---\n# mine\nzeta: 1\n\ntitle: A\naliases:\n  - x\n  - "y"\nempty:\n---\nBody',
      {},
      'Body 2',
      '---\n# mine\nzeta: 1\n\ntitle: A\naliases:\n  - x\n  - "y"\nempty:\n---\nBody 2',
    ],
    [
      'a body right after the marker stays there',
      '---\ntitle: A\n---\nBody',
      {},
      null,
      '---\ntitle: A\n---\nBody',
    ],
    ['an empty header stays', '---\n\n---\nBody', {}, null, '---\n\n---\nBody'],
    [
      'a changed value rewrites only its line',
      "---\ntitle: 'A'\nstatus: draft # soon\ntags: [x]\n---\nB",
      { status: 'done' },
      null,
      "---\ntitle: 'A'\nstatus: done\ntags: [x]\n---\nB",
    ],
    [
      'a changed block list becomes one inline line in its place',
      '---\ntags:\n  - a\n  - b\nz: 1\n---\nB',
      { tags: ['a', 'c'] },
      null,
      '---\ntags: [a, c]\nz: 1\n---\nB',
    ],
    [
      'a key written twice keeps one line, at its last place',
      '---\nk: 1\nx: y\nk: 2\n---\nB',
      { k: 3 },
      null,
      '---\nx: y\nk: 3\n---\nB',
    ],
    [
      'an empty key takes a value in place',
      '---\nstatus:\ntitle: T\n---\nB',
      { status: 'open' },
      null,
      '---\nstatus: open\ntitle: T\n---\nB',
    ],
    [
      'a new key is appended',
      '---\ntitle: "A"\n# c\n---\nB',
      { status: 'new' },
      null,
      '---\ntitle: "A"\n# c\nstatus: new\n---\nB',
    ],
    [
      'a new known key goes before the later known keys',
      '---\nzeta: 1\ntags: [a]\n---\nB',
      { title: 'T', updated: '2026-01-02' },
      null,
      '---\nzeta: 1\ntitle: T\nupdated: "2026-01-02"\ntags: [a]\n---\nB',
    ],
    [
      'a removed key loses its lines',
      '---\ntitle: A\ntags:\n  - a\nk: v\n---\nB',
      { tags: null },
      null,
      '---\ntitle: A\nk: v\n---\nB',
    ],
    ['removing the last key removes the header', '---\ntitle: A\n---\n\nBody', { title: null }, null, 'Body'],
    [
      'a header keeps its comments when its last key goes',
      '---\n# note\nk: v\n---\nB',
      { k: null },
      null,
      '---\n# note\n---\nB',
    ],
    [
      'a page without a header gets one written',
      '\nBody',
      { title: 'T' },
      null,
      '---\ntitle: T\n---\n\nBody',
    ],
    ['a page without a header keeps its body as it is', '\n\nBody\n', {}, 'Body 2\n\n', 'Body 2\n\n'],
    [
      'text after a closing marker stays',
      '---\nk: v\n--- trailing\nB',
      { k: 'w' },
      null,
      '---\nk: w\n--- trailing\nB',
    ],
  ])('%s', (_name, previous, change, newBody, expected) => {
    const parsed = parseFrontmatter(previous);
    const header: HeaderObject = { ...(parsed.frontmatter ?? {}) };
    for (const [key, value] of Object.entries(change)) {
      if (value === null) delete header[key];
      else header[key] = value;
    }
    const text = rewritePage(previous, header, newBody ?? parsed.body);
    expect(text).toBe(expected);
    expect(parseFrontmatter(text).frontmatter ?? {}).toEqual(header);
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
