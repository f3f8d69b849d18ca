import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { EditorState } from '@codemirror/state';
import { Strikethrough, Table } from '@lezer/markdown';
import { describe, expect, it } from 'vitest';

import { tablePlacement } from './placement';

const TABLE = '| Header 1 | Header 2 |\n| --- | --- |\n|     |     |';
const language = markdown({ base: markdownLanguage, extensions: [Table, Strikethrough] });

function stateOf(doc: string): EditorState {
  return EditorState.create({ doc, extensions: language });
}

/** Starts of the top-level tables of `text`, from a full parse. */
function topTables(text: string): number[] {
  const starts: number[] = [];
  for (let node = language.language.parser.parse(text).topNode.firstChild; node; node = node.nextSibling) {
    if (node.name === 'Table') starts.push(node.from);
  }
  return starts;
}

/**
 * `marked` holds "‸" where the caret is, or "/table‸" for the slash text that asked for the table.
 * Returns the text after the insertion and the new table's start.
 */
function insert(marked: string): { text: string; tableFrom: number } {
  const caret = marked.indexOf('‸');
  const doc = marked.replace('‸', '');
  const slash = doc.lastIndexOf('/table', caret);
  const from = slash >= 0 && slash + '/table'.length === caret ? slash : caret;
  const state = stateOf(doc);
  const place = tablePlacement(state, from, caret);
  expect(place.from).toBeLessThanOrEqual(place.to);
  return {
    text: doc.slice(0, place.from) + place.lead + TABLE + place.trail + doc.slice(place.to),
    tableFrom: place.from + place.lead.length,
  };
}

describe('tablePlacement', () => {
  it.each([
    ['plain line, caret at its end', 'Intro line.‸\n', `Intro line.\n\n${TABLE}\n`],
    ['plain line, caret inside', 'Intro‸ line.\nNext line.\n', `Intro line.\n\n${TABLE}\n\nNext line.\n`],
    ['plain line, slash after a word', 'Some text /table‸\n\nAfter.\n', `Some text \n\n${TABLE}\n\nAfter.\n`],
    ['empty line between paragraphs', 'Above.\n\n‸\n\nBelow.\n', `Above.\n\n${TABLE}\n\nBelow.\n`],
    ['empty line right under a paragraph', 'Above.\n‸\nBelow.\n', `Above.\n\n${TABLE}\n\nBelow.\n`],
    ['slash on an empty line', 'Above.\n\n/table‸\n', `Above.\n\n${TABLE}\n`],
    [
      'end of a callout, caret on its last line',
      '> [!note] Keep\n> Body.‸\n',
      `> [!note] Keep\n> Body.\n\n${TABLE}\n`,
    ],
    [
      'end of a callout, slash on the line under it',
      '> [!note] Keep\n> Body.\n/table‸',
      `> [!note] Keep\n> Body.\n\n${TABLE}\n`,
    ],
    [
      'end of a callout, slash on a last quote line',
      '> [!note] Keep\n> Body.\n> /table‸\n',
      `> [!note] Keep\n> Body.\n\n${TABLE}\n`,
    ],
    [
      'inside a callout',
      '> [!note] Keep‸\n> Body.\n> More.\n\nAfter.\n',
      `> [!note] Keep\n> Body.\n> More.\n\n${TABLE}\n\nAfter.\n`,
    ],
    [
      'inside a callout, slash on its own quote line',
      '> [!tip] Keep\n> /table‸\n> More.\n',
      `> [!tip] Keep\n> More.\n\n${TABLE}\n`,
    ],
    ['inside a list', '- one‸\n- two\n\nAfter.\n', `- one\n\n${TABLE}\n\n- two\n\nAfter.\n`],
    [
      'inside a list item with a continuation',
      '1. one‸\n   more of one\n2. two\n',
      `1. one\n   more of one\n\n${TABLE}\n\n2. two\n`,
    ],
    ['inside a list, slash on an empty item', '- one\n- /table‸\n', `- one\n\n${TABLE}\n`],
    ['inside a code block', '```\ncode‸\n```\nText.\n', `\`\`\`\ncode\n\`\`\`\n\n${TABLE}\n\nText.\n`],
    ['under a table', '| a | b |\n| - | - |\n/table‸\n', `| a | b |\n| - | - |\n\n${TABLE}\n`],
    ['end of document without a final line break', 'Last line‸', `Last line\n\n${TABLE}\n`],
    ['empty document', '‸', `${TABLE}\n`],
    ['first line, slash alone', '/table‸\nText.\n', `${TABLE}\n\nText.\n`],
  ])('%s', (_name, marked, expected) => {
    const { text, tableFrom } = insert(marked);
    expect(text).toBe(expected);
    expect(text.slice(tableFrom).startsWith(TABLE)).toBe(true);
    // The new table is a top-level table of its own, and the page's other tables are unchanged.
    const tables = topTables(text);
    expect(tables).toContain(tableFrom);
    expect(tables).toHaveLength(topTables(marked.replace('‸', '')).length + 1);
  });

  it('leaves the text before the table out of the change', () => {
    const state = stateOf('> [!note] Keep\n> Body.‸\n'.replace('‸', ''));
    const at = state.doc.toString().indexOf('Body.') + 5;
    const place = tablePlacement(state, at, at);
    expect(place.from).toBe(at);
    expect(place.lead).toBe('\n\n');
  });
});
