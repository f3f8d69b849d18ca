import { describe, expect, it } from 'vitest';

import { editingCommandList } from '../../commands/registry';
import { slashMatch, slashOptions } from './slashMenu';

const commands = editingCommandList('Page.md', false);

describe('slashMatch', () => {
  it.each([
    ['/', { offset: 0, query: '' }],
    ['/Tab', { offset: 0, query: 'tab' }],
    ['some text /call', { offset: 10, query: 'call' }],
    ['word/tab', null],
    ['/ta b', null],
  ])('%j', (text, expected) => {
    expect(slashMatch(text)).toEqual(expected);
  });
});

describe('slashOptions', () => {
  it('offers the registry Table command and not the built-in Table item for "tab"', () => {
    const options = slashOptions('tab', commands);
    const tables = options.filter((o) => o.label === 'Table');
    expect(tables).toHaveLength(1);
    expect(tables[0]!.source).toBe('command');
    expect(tables[0]!.detail).toBe('Insert');
    expect(tables[0]!.boost).toBe(1);
  });

  it('offers the registry Callout and the six built-in callouts for "call"', () => {
    const labels = slashOptions('call', commands).map((o) => `${o.source}:${o.label}`);
    expect(labels).toEqual([
      'command:Callout',
      'built-in:Callout — Note',
      'built-in:Callout — Warning',
      'built-in:Callout — Tip',
      'built-in:Callout — Important',
      'built-in:Callout — Caution',
      'built-in:Callout — Example',
    ]);
  });

  it('matches command keywords and leaves out disabled commands', () => {
    expect(slashOptions('h2', commands).map((o) => o.label)).toEqual(['Heading 2']);
    const readOnly = editingCommandList('Page.md', true);
    expect(slashOptions('bold', readOnly)).toEqual([]);
  });

  it('offers everything for an empty query, commands first', () => {
    const options = slashOptions('', commands);
    expect(options[0]!.source).toBe('command');
    expect(options.filter((o) => o.source === 'built-in').map((o) => o.label)).toEqual(
      expect.arrayContaining(['Text', 'Toggle', 'PDF']),
    );
    expect(options.filter((o) => o.source === 'built-in').map((o) => o.label)).not.toContain('Heading 1');
    expect(options.every((o) => o.boost === 1)).toBe(true);
  });

  it('shows the category and description of a command as detail', () => {
    const options = slashOptions('print', [
      { id: 'file.print', label: 'Print', category: 'File', description: 'Print this page', run: () => true },
    ]);
    expect(options[0]!.detail).toBe('File · Print this page');
  });
});
