import { describe, expect, it } from 'vitest';

import type { DocumentCommand } from '../../commands/registry';
import { doc, editorAt, editorOn, p } from '../../test/richDocs';
import {
  clampSelected,
  moveSelected,
  richSlashOptions,
  richSlashPosition,
  richSlashQuery,
} from './richSlash';

describe('richSlashQuery', () => {
  it.each([
    ['/', { query: '', slash: { from: 1, to: 2, text: '/' } }],
    ['/Head-1_x', { query: 'head-1_x', slash: { from: 1, to: 10, text: '/Head-1_x' } }],
    ['go /ta', { query: 'ta', slash: { from: 4, to: 7, text: '/ta' } }],
    ['a/ta', null],
    ['/ta b', null],
    ['/t.a', null],
  ])('reads "%s" before the cursor', (text, expected) => {
    const root = doc(p(text));
    expect(richSlashQuery(editorAt(root, 1 + text.length).state, false)).toEqual(expected);
  });

  it('stays closed in read-only mode and over a range', () => {
    expect(richSlashQuery(editorAt(doc(p('/t')), 3).state, true)).toBeNull();
    expect(richSlashQuery(editorOn(doc(p('/t')), '/t').state, false)).toBeNull();
  });
});

describe('richSlashOptions', () => {
  const command = (id: string, label: string, extra: Partial<DocumentCommand> = {}): DocumentCommand => ({
    id,
    label,
    category: 'Format',
    run: () => true,
    ...extra,
  });
  it.each([
    ['head', ['Heading 1']],
    ['ref', ['Footnote']],
    ['', ['Heading 1', 'Footnote']],
    ['zzz', []],
  ])('offers "%s"', (query, labels) => {
    const commands = [
      command('edit.undo', 'Undo'),
      command('format.heading-1', 'Heading 1'),
      command('format.bold', 'Bold', { disabled: 'Switch to editing first.' }),
      command('insert.footnote', 'Footnote', { keywords: ['reference'] }),
    ];
    expect(richSlashOptions(query, commands).map((c) => c.label)).toEqual(labels);
  });

  it('offers at most ten', () => {
    const many = Array.from({ length: 12 }, (_, i) => command(`x.${i}`, `Item ${i}`));
    expect(richSlashOptions('item', many)).toHaveLength(10);
  });
});

describe('slash list placement and selection', () => {
  it.each([
    [
      { left: 100, bottom: 50 },
      { width: 1000, height: 800 },
      { left: 100, top: 56 },
    ],
    [
      { left: 900, bottom: 700 },
      { width: 1000, height: 800 },
      { left: 690, top: 440 },
    ],
    [
      { left: 0, bottom: 0 },
      { width: 200, height: 200 },
      { left: 10, top: 10 },
    ],
  ])('places the list for caret %o in %o', (caret, window, expected) => {
    expect(richSlashPosition(caret, window)).toEqual(expected);
  });

  it.each([
    [clampSelected(7, 3), 2],
    [clampSelected(1, 3), 1],
    [moveSelected(2, 3, 1), 0],
    [moveSelected(0, 3, -1), 2],
  ])('moves the selection to %i', (actual, expected) => {
    expect(actual).toBe(expected);
  });
});
