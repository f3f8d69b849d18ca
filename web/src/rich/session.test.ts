import type { Node } from 'prosemirror-model';
import { describe, expect, it } from 'vitest';
import { hydrateRichDocument } from './hydrate';
import type { JsonValue } from './json';
import { richSchema } from './schema';
import { serializeRichDocument } from './serialize';
import type { RichSession } from './types';

const IDENTITY = { documentId: '6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b', baseRevision: 'rev-1' };
const PAGE = '---\ntitle: T\n---\n\n# Title\n\n\n\nFirst *para*\n\n[ref]: /u\n\n- a\n- b\n\nLast';

// The session's document with its top-level block `index` replaced by a paragraph of `text`.
function edit(doc: Node, index: number, text: string): Node {
  const blocks = doc.content.content.slice();
  blocks[index] = richSchema.nodes.paragraph.create({ id: blocks[index]!.attrs.id }, richSchema.text(text));
  return doc.copy(richSchema.nodes.doc.create(null, blocks).content);
}

const save = (session: RichSession, doc = session.doc) =>
  serializeRichDocument({ ...session, doc }, IDENTITY, session.companion);

describe('serializeRichDocument', () => {
  it('writes an unchanged plain page and an unchanged companion page exactly as stored', async () => {
    const plain = await hydrateRichDocument(PAGE, null);
    const first = await save(plain);
    expect(first.markdown).toBe(PAGE);
    const attached = await hydrateRichDocument(PAGE, first.companion);
    expect(attached.status).toBe('attached');
    expect((await save(attached)).markdown).toBe(PAGE);
  });

  it('re-projects every block at the first edit of a page without a companion', async () => {
    const plain = await hydrateRichDocument('# A\n\nx   *y*\n\n* one\n*  two', null);
    const { markdown } = await save(plain, edit(plain.doc, 0, 'B'));
    expect(markdown).toBe('B\n\nx   *y*\n\n- one\n- two');
  });

  it('keeps unchanged blocks verbatim once a companion exists, joined by one blank line', async () => {
    const first = await save(await hydrateRichDocument(PAGE, null));
    const attached = await hydrateRichDocument(PAGE, first.companion);
    const { markdown, companion } = await save(attached, edit(attached.doc, 1, 'Changed'));
    expect(markdown).toBe('---\ntitle: T\n---\n\n# Title\n\nChanged\n\n- a\n- b\n\n\nLast');
    expect(companion.blocks.map((b) => markdown.slice(b.from, b.to))).toEqual([
      '# Title',
      'Changed',
      '- a\n- b\n',
      'Last',
    ]);
  });

  it('fails on a node without a projection and on an invalid tree', async () => {
    const plain = await hydrateRichDocument('a', null);
    const cell = richSchema.nodeFromJSON({ type: 'doc', content: [{ type: 'bullet_list', content: [] }] });
    await expect(save(plain, cell)).rejects.toThrow();
  });
});

describe('hydrateRichDocument', () => {
  it('hydrates an empty body as one raw block at the end of the header', async () => {
    const session = await hydrateRichDocument('---\na: 1\n---\n', null);
    expect(session.status).toBe('plain');
    expect(session.sourcePrefix).toBe('---\na: 1\n---\n');
    expect(session.doc.child(0).type.name).toBe('raw_block');
    expect(session.plainSource?.blocks).toEqual([{ id: session.doc.child(0).attrs.id, from: 13, to: 13 }]);
  });

  it.each([
    [
      'a 201-character base revision',
      { baseRevision: 'r'.repeat(201) },
      'The rich companion does not match this Markdown revision.',
    ],
    ['a wrong source hash', { sourceHash: '0'.repeat(64) }, 'The companion source hash failed verification.'],
  ])('recovers from %s', async (_name, members, message) => {
    const first = await save(await hydrateRichDocument('a', null));
    const broken = { ...first.companion, ...members };
    const session = await hydrateRichDocument('a', broken);
    expect(session.status).toBe('recovery');
    expect(session.companion).toBeNull();
    expect(session.detached).toEqual([
      { id: expect.any(String), reason: `Error: ${message}`, previousNode: broken.doc },
    ]);
    expect(session.warnings).toEqual([
      'The rich snapshot needs recovery. It has been retained, and the current Markdown has not been overwritten.',
    ]);
    expect(session.plainSource?.markdown).toBe('a');
  });
});

describe('rebase after an outside edit', () => {
  async function stored(markdown: string) {
    return (await save(await hydrateRichDocument(markdown, null))).companion;
  }

  it('keeps blocks that still stand and parses the new text', async () => {
    const companion = await stored('Alpha\n\nBeta\n\nGamma');
    const session = await hydrateRichDocument('Alpha\n\nNew\n\nBeta\n\nGamma', companion);
    expect(session.status).toBe('rebased');
    expect(session.doc.content.content.map((b) => b.attrs.id)).toEqual([
      companion.blocks[0]!.id,
      session.plainSource!.blocks[1]!.id,
      companion.blocks[1]!.id,
      companion.blocks[2]!.id,
    ]);
    expect(session.doc.child(1).textContent).toBe('New');
    expect((await save(session)).markdown).toBe('Alpha\n\nNew\n\nBeta\n\nGamma');
  });

  it('detaches an edited block, whose old text no longer stands as a block', async () => {
    const companion = await stored('Alpha\n\nBeta\n\nGamma');
    const session = await hydrateRichDocument('Alpha\n\nBeta two\n\nGamma', companion);
    expect(session.status).toBe('recovery');
    expect(session.detached.map((item) => item.id)).toEqual([companion.blocks[1]!.id]);
    expect(session.doc.content.content.map((b) => b.textContent)).toEqual(['Alpha', 'Beta two', 'Gamma']);
  });

  it('detaches a block whose text occurs twice in the changed region', async () => {
    const companion = await stored('Intro\n\nSame\n\nEnd');
    // Both neighbours changed too, so "Same" lies inside the changed region and is looked up.
    const session = await hydrateRichDocument('Intro!\n\nSame\n\nSame\n\nEnd!', companion);
    expect(session.status).toBe('recovery');
    expect(session.detached).toContainEqual({
      id: companion.blocks[1]!.id,
      reason:
        'The source projection changed or became ambiguous. Review this prior rich block before restoring it.',
      previousNode: (companion.doc.content as JsonValue[])[1],
    });
    expect(session.warnings).toContain(
      'Some rich structures need review after the external Markdown edit. Their previous snapshots remain available.',
    );
    expect(session.doc.content.content.map((b) => b.textContent)).toEqual(['Intro!', 'Same', 'Same', 'End!']);
  });

  it('moves a comment with its block and detaches one whose block is gone', async () => {
    const base = await stored('Alpha\n\nBeta');
    const comment = (id: string, from: number, quote: string) => ({
      id,
      blockId: 'x',
      quote,
      from,
      to: from + quote.length,
      status: 'attached' as const,
      positionSpace: 'prosemirror' as const,
    });
    const first = await hydrateRichDocument('Alpha\n\nBeta', base);
    const { companion } = await serializeRichDocument(
      { ...first, comments: [comment('a', 1, 'Alpha'), comment('b', 8, 'Beta')] },
      IDENTITY,
      first.companion,
    );
    const session = await hydrateRichDocument('New\n\nBeta', companion);
    expect(session.comments.map((c) => [c.id, c.status, c.from])).toEqual([
      ['a', 'detached', 1],
      ['b', 'attached', 6],
    ]);
  });
});
