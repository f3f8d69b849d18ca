import { describe, expect, it } from 'vitest';
import { hydrateRichDocument } from './hydrate';
import type { JsonValue } from './json';
import { richSchema } from './schema';
import { serializeRichDocument } from './serialize';

const IDENTITY = { documentId: '6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b', baseRevision: 'rev' };

// A small seeded generator (mulberry32), so a failing page can be rebuilt from its seed.
function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = Math.imul(state ^ (state >>> 15), 1 | state);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const WORDS = [
  'alpha',
  'beta',
  '*gamma*',
  '**delta**',
  '`code`',
  '[link](/p)',
  'é字',
  '🙂',
  'a_b',
  '#tag',
  'x\\*y',
];

function page(seed: number): string {
  const next = random(seed);
  const pick = <T>(list: T[]) => list[Math.floor(next() * list.length)] as T;
  const words = () => Array.from({ length: 1 + Math.floor(next() * 5) }, () => pick(WORDS)).join(' ');
  const blocks: string[] = [];
  let lastWasList = false;
  for (let i = 0, count = 1 + Math.floor(next() * 7); i < count; i++) {
    // Two lists side by side would read as one; a paragraph always parts them.
    const kinds: string[] = lastWasList
      ? ['p', 'h', 'code', 'quote', 'hr']
      : ['p', 'h', 'code', 'quote', 'hr', 'ul', 'ol'];
    const kind: string = pick(kinds);
    lastWasList = kind === 'ul' || kind === 'ol';
    if (kind === 'p') blocks.push(next() < 0.3 ? `${words()}\n${words()}` : words());
    if (kind === 'h') blocks.push(`${'#'.repeat(1 + Math.floor(next() * 3))} ${words()}`);
    if (kind === 'code') blocks.push(`\`\`\`${pick(['', 'ts'])}\n${words()}\n  ${words()}\n\`\`\``);
    if (kind === 'quote') blocks.push(`> ${words()}\n> ${words()}`);
    if (kind === 'hr') blocks.push(pick(['---', '***', '___']));
    if (kind === 'ul') blocks.push(`- ${words()}\n- ${words()}`);
    if (kind === 'ol') blocks.push(`${1 + Math.floor(next() * 3)}. ${words()}\n1. ${words()}`);
  }
  const header = next() < 0.4 ? '---\ntitle: T\n---\n' + pick(['', '\n']) : '';
  return (
    header +
    blocks.map((block, i) => (i === 0 ? '' : pick(['\n\n', '\n\n\n'])) + block).join('') +
    pick(['', '\n'])
  );
}

// A block's JSON without its ids, which a fresh parse renews.
function shape(value: JsonValue): JsonValue {
  if (Array.isArray(value)) return value.map(shape);
  if (value === null || typeof value !== 'object') return value;
  return Object.fromEntries(
    Object.entries(value)
      .filter(([key]) => key !== 'id')
      .map(([key, v]) => [key, shape(v)]),
  );
}

const SEEDS = Array.from({ length: 150 }, (_, i) => i + 1);

describe('Markdown round trip over generated pages', () => {
  it.each(SEEDS)('seed %i: an unchanged page serialises byte for byte', async (seed) => {
    const markdown = page(seed);
    const session = await hydrateRichDocument(markdown, null);
    expect(() => session.doc.check()).not.toThrow();
    expect((await serializeRichDocument(session, IDENTITY, null)).markdown).toBe(markdown);
  });

  it.each(SEEDS)('seed %i: editing one block changes only that block', async (seed) => {
    const markdown = page(seed);
    const first = await serializeRichDocument(await hydrateRichDocument(markdown, null), IDENTITY, null);
    const session = await hydrateRichDocument(markdown, first.companion);
    const blocks = session.doc.content.content.slice();
    const index = seed % blocks.length;
    blocks[index] = richSchema.nodes.paragraph.create(
      { id: blocks[index]!.attrs.id },
      richSchema.text(`Edited ${seed}`),
    );
    const doc = session.doc.copy(richSchema.nodes.doc.create(null, blocks).content);
    const saved = await serializeRichDocument({ ...session, doc }, IDENTITY, session.companion);
    const reread = await hydrateRichDocument(saved.markdown, null);
    const expected = blocks.map((block) => shape(block.toJSON() as JsonValue));
    expect(reread.doc.content.content.map((block) => shape(block.toJSON() as JsonValue))).toEqual(expected);
  });
});
