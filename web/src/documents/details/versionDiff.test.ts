import { describe, expect, it } from 'vitest';

import { compareVersions } from './versionDiff';

const lines = (count: number, name = 'line') => Array.from({ length: count }, (_, i) => `${name} ${i + 1}`);
const shown = (first: string, second: string) =>
  compareVersions(first, second).lines.map((l) => `${l.kind[0]} ${l.text}`);

describe('compareVersions', () => {
  it('marks lines only in the first as removed and lines only in the second as added', () => {
    expect(shown('a\nb\nc\nd', 'a\nc\nx\nd')).toEqual(['c a', 'r b', 'c c', 'a x', 'c d']);
  });

  it('prefers removing before adding where both keep the common part', () => {
    expect(shown('old\nsame', 'new\nsame')).toEqual(['r old', 'a new', 'c same']);
  });

  it.each([
    ['an empty first text', '', 'a', ['r ', 'a a']],
    ['identical texts', 'a\nb', 'a\nb', ['c a', 'c b']],
    ['a second text that ends early', 'a\nb\nc', 'a', ['c a', 'r b', 'r c']],
  ])('handles %s', (_case, first, second, expected) => {
    expect(shown(first, second)).toEqual(expected);
  });

  it('compares the first 350 lines of 351 and says it was truncated', () => {
    const first = lines(351).join('\n');
    const second = [...lines(349), 'changed 350', 'changed 351'].join('\n');
    const comparison = compareVersions(first, second);
    expect(comparison.truncated).toBe(true);
    expect(comparison.lines.filter((l) => l.kind === 'context')).toHaveLength(349);
    expect(comparison.lines.filter((l) => l.kind !== 'context').map((l) => l.text)).toEqual([
      'line 350',
      'changed 350',
    ]);
  });

  it('is not truncated at exactly 350 lines', () => {
    expect(compareVersions(lines(350).join('\n'), lines(350).join('\n')).truncated).toBe(false);
  });

  it('counts common runs past 255 lines without wrapping', () => {
    // Dropping "x" keeps 256 common lines, dropping the second's first line 255: only a counter
    // wider than 8 bits sees that the first choice is the longer one.
    const common = lines(256);
    const comparison = compareVersions(['x', ...common].join('\n'), common.join('\n'));
    expect(comparison.lines[0]).toEqual({ kind: 'removed', text: 'x' });
    expect(comparison.lines.slice(1).every((l) => l.kind === 'context')).toBe(true);
  });
});
