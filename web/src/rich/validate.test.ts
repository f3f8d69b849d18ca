import { describe, expect, it } from 'vitest';
import { compactJson, utf8Length } from './compactJson';
import { hashMarkdown } from './hash';
import type { JsonValue } from './json';
import { METADATA_LIMIT_MESSAGE, stagedMetadata } from './stagedMetadata';
import { validateCompanion } from './validateCompanion';
import { NODE_BUDGET, validateRichNode } from './validateNode';

const check =
  (value: unknown, lenient = false) =>
  () =>
    validateRichNode(value, 0, { remaining: NODE_BUDGET }, lenient);
const UNSUPPORTED = 'Unsupported rich document node; retain the previous snapshot for recovery.';

// A chain of blockquotes whose innermost node sits at `depth`.
function chain(depth: number): object {
  let node: object = { type: 'paragraph' };
  for (let i = 0; i < depth; i++) node = { type: 'blockquote', content: [node] };
  return node;
}
// A document of `count` nodes in all.
const nodes = (count: number) => ({
  type: 'doc',
  content: Array.from({ length: count - 1 }, () => ({ type: 'paragraph' })),
});

describe('validateRichNode', () => {
  it.each([
    ['10,000 nodes', nodes(10_000), null],
    ['10,001 nodes', nodes(10_001), UNSUPPORTED],
    ['depth 40', chain(40), null],
    ['depth 41', chain(41), UNSUPPORTED],
    ['an unknown type', { type: 'video' }, UNSUPPORTED],
    ['an array', [], UNSUPPORTED],
    ['a text that is no text', { type: 'text', text: 1 }, 'Invalid rich text.'],
    ['attributes in an array', { type: 'paragraph', attrs: [] }, 'Invalid rich node attributes.'],
    [
      'attributes over 50,000 characters',
      { type: 'raw_block', attrs: { source: 'x'.repeat(50_000) } },
      'Invalid rich node attributes.',
    ],
    ['content that is no array', { type: 'doc', content: {} }, 'Invalid rich node content.'],
    [
      'an unknown mark',
      { type: 'text', text: 'a', marks: [{ type: 'blink' }] },
      'Unsupported rich text mark.',
    ],
  ])('%s', (_name, value, message) => {
    if (message === null) expect(check(value)).not.toThrow();
    else expect(check(value)).toThrow(message);
  });

  it('takes unknown node types when lenient', () => {
    expect(check({ type: 'video', content: [{ type: 'old' }] }, true)).not.toThrow();
  });
});

const MARKDOWN = 'Hello';

async function companion(members: Record<string, unknown> = {}): Promise<Record<string, unknown>> {
  return {
    schemaVersion: 1,
    engine: 'prosemirror',
    documentId: '6F1C2A9E-3b4d-4e5f-8a7b-9c0d1e2f3a4b',
    baseRevision: 'r'.repeat(200),
    sourceHash: await hashMarkdown(MARKDOWN),
    sourceMarkdown: MARKDOWN,
    doc: { type: 'doc', content: [{ type: 'paragraph', attrs: { id: 'p' } }] },
    blocks: [{ id: 'p', from: 0, to: 5 }],
    comments: [],
    detached: [],
    ...members,
  };
}

const MISMATCH = 'The rich companion does not match this Markdown revision.';
const comment = {
  id: 'c',
  blockId: 'p',
  quote: 'H',
  from: 1,
  to: 2,
  status: 'attached',
  positionSpace: 'prosemirror',
};

describe('validateCompanion', () => {
  it('returns a deep copy of a valid companion', async () => {
    const snapshot = await companion({
      comments: [comment],
      detached: [{ id: 'd', reason: 'r', previousNode: { type: 'old' } }],
    });
    const copy = validateCompanion(snapshot, MARKDOWN);
    expect(copy).toEqual(snapshot);
    expect(copy).not.toBe(snapshot);
  });

  it.each([
    [
      'an upper-case sourceHash',
      async () => ({ sourceHash: (await hashMarkdown(MARKDOWN)).toUpperCase() }),
      MISMATCH,
    ],
    ['a 201-character baseRevision', () => ({ baseRevision: 'r'.repeat(201) }), MISMATCH],
    ['another sourceMarkdown', () => ({ sourceMarkdown: 'Hello!' }), MISMATCH],
    ['a documentId of 35 characters', () => ({ documentId: 'a'.repeat(35) }), MISMATCH],
    ['schema version 2', () => ({ schemaVersion: 2 }), MISMATCH],
    ['an unknown node', () => ({ doc: { type: 'video' } }), UNSUPPORTED],
    [
      'a block past the end',
      () => ({ blocks: [{ id: 'p', from: 0, to: 6 }] }),
      'Invalid rich block projection.',
    ],
    [
      '3,001 blocks',
      () => ({ blocks: Array(3_001).fill({ id: 'p', from: 0, to: 0 }) }),
      'Invalid rich block projection.',
    ],
    ['3,001 comments', () => ({ comments: Array(3_001).fill(comment) }), 'Invalid rich recovery state.'],
    [
      'a comment in another space',
      () => ({ comments: [{ ...comment, positionSpace: 'dom' }] }),
      'Invalid rich comment anchor.',
    ],
    [
      'a quote over 10,000',
      () => ({ comments: [{ ...comment, quote: 'q'.repeat(10_001) }] }),
      'Invalid rich comment anchor.',
    ],
    ['a detached item without reason', () => ({ detached: [{ id: 'd' }] }), 'Invalid detached rich item.'],
    [
      'a previous node too deep',
      () => ({ detached: [{ id: 'd', reason: 'r', previousNode: chain(41) }] }),
      UNSUPPORTED,
    ],
  ])('refuses %s', async (_name, members, message) => {
    const snapshot = await companion(await members());
    expect(() => validateCompanion(snapshot, MARKDOWN)).toThrow(message);
  });
});

// The staged metadata is measured in the journal's UTF-8 bytes, so "字" (one UTF-16 unit) counts three.
describe('validateCompanion against the journal limit', () => {
  // A companion whose staged metadata without a layout has exactly `bytes` bytes.
  async function sized(bytes: number) {
    const base = await companion({ detached: [{ id: 'd', reason: '' }] });
    const used = utf8Length(compactJson(stagedMetadata(base as JsonValue, undefined)));
    const room = bytes - used;
    const reason = '字'.repeat(Math.floor(room / 3)) + 'x'.repeat(room % 3);
    return { ...base, detached: [{ id: 'd', reason }] };
  }

  it.each([
    ['exactly 200,000 bytes', 200_000, undefined, true],
    ['200,001 bytes', 200_001, undefined, false],
    ['200,000 bytes and then a layout', 200_000, { columns: 2 }, false],
  ])('%s', async (_name, bytes, layout: JsonValue | undefined, accepted) => {
    const snapshot = await sized(bytes);
    const run = () => validateCompanion(snapshot, MARKDOWN, layout);
    if (accepted) expect(run).not.toThrow();
    else expect(run).toThrow(METADATA_LIMIT_MESSAGE);
  });

  it('refuses a snapshot whose JSON text is far below 200,000 characters but not its bytes', async () => {
    const snapshot = await sized(200_001);
    expect(JSON.stringify(snapshot).length).toBeLessThan(70_000);
    expect(() => validateCompanion(snapshot, MARKDOWN)).toThrow(METADATA_LIMIT_MESSAGE);
  });
});
