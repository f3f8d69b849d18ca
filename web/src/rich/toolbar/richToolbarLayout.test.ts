import { beforeEach, describe, expect, it } from 'vitest';

import {
  defaultRichLayout,
  placeRichTools,
  readRichLayout,
  RICH_LAYOUT_PREFIX,
  sanitizeRichLayout,
  toggleRichTool,
  writeRichLayout,
} from './richToolbarLayout';

describe('rich toolbar layout', () => {
  it.each([
    ['unknown, repeated and non-text entries', ['bold', 'nope', 3, null, 'bold', 'clear'], ['bold', 'clear']],
    ['an object', { bold: true }, defaultRichLayout()],
    ['an empty array', [], []],
  ])('sanitises %s', (_name, stored, expected) => {
    expect(sanitizeRichLayout(stored)).toEqual(expected);
  });

  it('defaults to the fifteen tools outside the extras', () => {
    expect(defaultRichLayout()).toHaveLength(15);
    expect(defaultRichLayout()).not.toContain('clear');
  });

  describe('storage', () => {
    beforeEach(() => localStorage.clear());
    it('keeps a layout per key, "preview" without one, and falls back on invalid JSON', () => {
      writeRichLayout('["/v","me"]', ['quote', 'bold'], localStorage);
      expect(localStorage.getItem(`${RICH_LAYOUT_PREFIX}["/v","me"]`)).toBe('["quote","bold"]');
      expect(readRichLayout('["/v","me"]', localStorage)).toEqual(['quote', 'bold']);
      writeRichLayout(null, ['undo'], localStorage);
      expect(readRichLayout(null, localStorage)).toEqual(['undo']);
      localStorage.setItem(`${RICH_LAYOUT_PREFIX}x`, '[not json');
      expect(readRichLayout('x', localStorage)).toEqual(defaultRichLayout());
    });
  });

  it('toggles tools into canonical order', () => {
    expect(toggleRichTool(['quote', 'undo'], 'bold')).toEqual(['undo', 'bold', 'quote']);
    expect(toggleRichTool(['quote', 'undo'], 'quote')).toEqual(['undo']);
  });

  it.each([
    // 36 More + 34 undo + 9 + 88 style would need 167: style is skipped, bold (9 + 34) still fits.
    [
      'a narrow bar skips a wide tool but places a later narrow one',
      ['undo', 'style', 'bold'],
      150,
      false,
      false,
      ['undo', 'bold'],
    ],
    ['the table button takes its room', ['undo', 'redo'], 36 + 36 + 68, true, false, ['undo', 'redo']],
    ['the lock takes its room', ['undo', 'redo'], 36 + 68, false, true, ['undo']],
  ])('%s', (_name, layout, width, table, readOnly, expected) => {
    const { placed, more } = placeRichTools(layout, width, { table, readOnly });
    expect(placed.map((t) => t.id)).toEqual(expected);
    expect(more).toHaveLength(20 - expected.length);
    expect(more.map((t) => t.id)).not.toContain(expected[0]);
  });
});
