import { beforeEach, describe, expect, it } from 'vitest';

import {
  defaultLayout,
  fitMarkdownTools,
  LAYOUT_STORAGE_PREFIX,
  markdownPreferenceKey,
  overflowTools,
  readLayout,
  sanitizeLayout,
  toolById,
  writeLayout,
} from './toolbarLayout';

describe('toolbar layout', () => {
  it.each([
    ['an object', { bold: true }, defaultLayout()],
    ['a string', 'bold', defaultLayout()],
    ['foreign and repeated ids', ['bold', 'nope', 7, 'bold', 'italic'], ['bold', 'italic']],
    ['an empty array', [], []],
  ])('reads %s', (_name, value, expected) => {
    expect(sanitizeLayout(value)).toEqual(expected);
  });

  it('reads only the first 128 entries', () => {
    const value = [...Array(127).fill('bold'), 'italic', 'redo'];
    expect(sanitizeLayout(value)).toEqual(['bold', 'italic']);
  });

  it('default layout is the pinned tools in table order', () => {
    expect(defaultLayout()).toEqual([
      'undo',
      'redo',
      'style',
      'bold',
      'italic',
      'strike',
      'highlight',
      'code',
      'bullets',
      'numbered',
      'checklist',
      'quote',
      'link',
      'insert',
    ]);
  });

  describe('storage', () => {
    beforeEach(() => localStorage.clear());
    it('round-trips per preference key and falls back on malformed JSON', () => {
      const key = markdownPreferenceKey('/v');
      expect(key).toBe('["/v","markdown"]');
      writeLayout(key, ['find', 'bold']);
      expect(readLayout(key)).toEqual(['find', 'bold']);
      expect(readLayout(markdownPreferenceKey('/other'))).toEqual(defaultLayout());
      localStorage.setItem(LAYOUT_STORAGE_PREFIX + key, '{not json');
      expect(readLayout(key)).toEqual(defaultLayout());
    });
  });

  it('fits tools into the width and never exceeds it', () => {
    for (const width of [0, 40, 100, 200, 300, 500, 800]) {
      const visible = fitMarkdownTools(defaultLayout(), width, false);
      let used = 38;
      let last: string | null = null;
      for (const id of visible) {
        const tool = toolById(id)!;
        used += (id === 'style' ? 88 : 34) + (last && last !== tool.group ? 9 : 0);
        last = tool.group;
      }
      expect(used <= Math.max(width, 38)).toBe(true);
    }
    expect(fitMarkdownTools(defaultLayout(), 38 + 34 * 2, false)).toEqual(['undo', 'redo']);
    // The style tool does not fit; the next marks tool does.
    expect(fitMarkdownTools(['style', 'bold'], 38 + 60, false)).toEqual(['bold']);
    expect(fitMarkdownTools(['undo', 'redo'], 38 + 22 + 34, true)).toEqual(['undo']);
  });

  it('lists every tool not visible in table order', () => {
    const more = overflowTools(['bold', 'undo']).map((t) => t.id);
    expect(more[0]).toBe('redo');
    expect(more).not.toContain('bold');
    expect(more).toHaveLength(25);
  });
});
