/// <reference types="node" />
import { describe, expect, it } from 'vitest';

import { parseSheet, type StyleRule } from './testing/cssModel';

const { files } = parseSheet();
const rulesOf = (file: string) => files.find((f) => f.file === file)?.rules ?? [];
const valueOf = (rules: StyleRule[], selector: string, property: string, media = '') =>
  rules
    .find((r) => r.media.join(' ') === media && r.selectors.includes(selector))
    ?.declarations.find((d) => d.property === property);

describe('table widget styles', () => {
  const rules = rulesOf('table-widget.css');

  it('give disabled buttons the look and hover of enabled ones', () => {
    expect(
      rules.flatMap((r) => r.selectors).filter((s) => s.includes(':disabled') || s.includes('[disabled]')),
    ).toEqual([]);
    expect(valueOf(rules, '.nl-rich-table button:hover', 'transform')?.value).toBe('translateY(-1px)');
  });

  it('size columns from the widget itself: two header rows at 620px, no size label at 420px', () => {
    expect(valueOf(rules, '.nl-rich-table', 'container-type')?.value).toBe('inline-size');
    expect(valueOf(rules, '.nl-rich-table-actions', 'grid-row', 'container(width<=620px)')?.value).toBe('2');
    expect(valueOf(rules, '.nl-rich-table-meta', 'display', 'container(width<=420px)')?.value).toBe('none');
  });

  it('show a link cell as its preview until the text area has the focus', () => {
    expect(valueOf(rules, '.nl-rich-table-link-source:not(:focus)', 'opacity')?.value).toBe('0');
    expect(
      valueOf(rules, '.nl-rich-table-link-source:focus + .nl-rich-table-link-preview', 'display')?.value,
    ).toBe('none');
  });
});

describe('live preview styles', () => {
  const rules = rulesOf('live-preview.css');

  it('hide the content lines of a collapsed toggle and turn the arrow of an expanded one', () => {
    expect(valueOf(rules, '.cm-editor .cm-line.cm-toggle-hidden', 'display')).toEqual({
      property: 'display',
      value: 'none',
      important: true,
    });
    expect(valueOf(rules, '.cm-toggle-arrow.expanded', 'transform')?.value).toBe('rotate(90deg)');
  });

  it('give the listed callout types a bar and leave other type words to the base line', () => {
    const typed = rules
      .flatMap((r) => r.selectors)
      .filter((s) => /\.cm-callout-(?!line|first|middle|last|single|emoji)/.test(s));
    expect(typed.map((s) => /cm-callout-(\w+)/.exec(s)![1]).sort()).toEqual([
      'caution',
      'example',
      'important',
      'note',
      'quote',
      'tip',
      'warning',
    ]);
    expect(valueOf(rules, '.cm-editor .cm-line.cm-callout-quote', 'border-left')).toBeUndefined();
  });
});
