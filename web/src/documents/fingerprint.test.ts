import { describe, expect, it } from 'vitest';

import { canonicalJson, fingerprint, fingerprintSource } from './fingerprint';

describe('canonicalJson', () => {
  it.each([
    [null, 'null'],
    [undefined, 'null'],
    ['a"b', '"a\\"b"'],
    [[1, { b: 2, a: [true] }], '[1,{"a":[true],"b":2}]'],
    [{ z: 1, a: undefined, B: null, é: 'x' }, '{"B":null,"z":1,"é":"x"}'],
  ])('writes %j as %s', (value, text) => {
    expect(canonicalJson(value)).toBe(text);
  });

  it('sorts keys by UTF-16 code units, not by code points', () => {
    // U+FF5E is one unit above the surrogates of U+1F600 in code points, below them in units.
    expect(canonicalJson({ '\u{ff5e}': 1, '\u{1f600}': 2 })).toBe('{"\u{1f600}":2,"\u{ff5e}":1}');
  });
});

describe('fingerprint', () => {
  const companion = { schemaVersion: 1, documentId: 'd', baseRevision: 'r1', doc: { type: 'doc' } };

  it('ignores the base revision and member order', async () => {
    const rebased = { doc: { type: 'doc' }, baseRevision: 'r2', documentId: 'd', schemaVersion: 1 };
    expect(await fingerprint('# A\n', rebased)).toBe(await fingerprint('# A\n', companion));
    expect(fingerprintSource('x', null)).toBe('{"companion":null,"markdown":"x"}');
  });

  it('changes with the text or the companion', async () => {
    const base = await fingerprint('# A\n', companion);
    expect(base).toMatch(/^[0-9a-f]{64}$/);
    expect(await fingerprint('# B\n', companion)).not.toBe(base);
    expect(await fingerprint('# A\n', { ...companion, documentId: 'e' })).not.toBe(base);
  });
});
