import type { Node } from 'prosemirror-model';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { hashMarkdown } from './hash';
import { hydrateRichDocument } from './hydrate';
import type { JsonObject } from './json';
import { richSchema } from './schema';
import { serializeRichDocument } from './serialize';
import { METADATA_LIMIT_MESSAGE } from './stagedMetadata';
import type { Companion, RichSession, RichSnapshot } from './types';

// Saving keeps per-node work for nodes it has seen. These tests hold a save of a document that
// shares nodes with earlier saves to a save of the same document rebuilt from its JSON, whose
// nodes no save has seen.

const IDENTITY = { documentId: '6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b', baseRevision: 'rev' };
const PAGE = [
  '---\ntitle: T\n---',
  '# Title',
  'First *para* with `code`',
  '- a\n- b\n  - c',
  '```ts\nlet x = 1;\n```',
  '> quoted **text**',
  '1. one\n2. two',
  'Last',
].join('\n\n');

function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 4294967296;
  };
}

const blocksOf = (doc: Node): Node[] => doc.content.content.slice();
const documentOf = (blocks: Node[]) => richSchema.nodes.doc.create(null, blocks);
const withBlocks = (page: Node, blocks: Node[]) => page.copy(documentOf(blocks).content);
const blockAttrs = (doc: JsonObject, index: number) =>
  (doc.content as JsonObject[])[index]!.attrs as JsonObject;
const paragraph = (id: unknown, text: string) =>
  richSchema.nodes.paragraph.create({ id }, richSchema.text(text));

type Edit = (blocks: Node[], next: () => number) => void;
const at = (blocks: Node[], next: () => number) => Math.floor(next() * blocks.length);

const EDITS: [string, Edit][] = [
  ['rewrites a block under its id', (b, n) => void b.splice(at(b, n), 1, paragraph(b[0]!.attrs.id, 'new'))],
  [
    'moves a block',
    (b, n) => {
      const [moved] = b.splice(at(b, n), 1);
      b.splice(at(b, n), 0, moved!);
    },
  ],
  ['repeats one node object in two places', (b, n) => void b.splice(at(b, n), 0, b[at(b, n)]!)],
  [
    'gives a block the id of another',
    (b, n) => {
      const i = at(b, n);
      const block = b[i]!;
      b[i] = block.type.create({ ...block.attrs, id: b[at(b, n)]!.attrs.id }, block.content, block.marks);
    },
  ],
  ['drops a block', (b, n) => void (b.length > 1 && b.splice(at(b, n), 1))],
];

const save = (session: RichSession, doc: Node, previous: Companion | null) =>
  serializeRichDocument({ ...session, doc }, IDENTITY, previous);

// The save of `doc` and the save of a copy of its saved document that shares no node with it.
async function saveBothWays(session: RichSession, doc: Node, previous: Companion | null) {
  const shared = await save(session, doc, previous);
  const fresh = await save(session, richSchema.nodeFromJSON(shared.companion.doc), previous);
  return { shared, fresh };
}

describe('saving a document that shares nodes with earlier saves', () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([1, 2, 3, 4, 5, 6])('gives what a save of fresh nodes gives, seed %i', async (seed) => {
    const next = random(seed);
    let session = await hydrateRichDocument(PAGE, null);
    let doc = session.doc;
    let previous: Companion | null = null;
    for (let step = 0; step < 12; step++) {
      const blocks = blocksOf(doc);
      EDITS[Math.floor(next() * EDITS.length)]![1](blocks, next);
      doc = withBlocks(doc, blocks);
      const { shared, fresh } = await saveBothWays(session, doc, previous);
      expect(shared).toEqual(fresh);
      expect(JSON.stringify(shared.companion)).toBe(JSON.stringify(fresh.companion));
      // Every few steps the page is opened again from what was saved, as after a restart.
      if (step % 4 === 3) {
        session = await hydrateRichDocument(shared.markdown, shared.companion);
        doc = session.doc;
      } else doc = richSchema.nodeFromJSON(shared.companion.doc);
      previous = shared.companion;
    }
  });

  it('hands out a companion of its own, so changing one leaves the next save as it was', async () => {
    const session = await hydrateRichDocument(PAGE, null);
    const doc = withBlocks(session.doc, [...blocksOf(session.doc), paragraph('added', 'more')]);
    const first = await save(session, doc, null);
    const firstDoc = JSON.stringify(first.companion.doc);
    (first.companion.doc.content as { attrs: { id: string } }[])[0]!.attrs.id = 'changed';
    const second = await save(session, doc, null);
    expect(JSON.stringify(second.companion.doc)).toBe(firstDoc);
  });

  // Opening a stored companion does a save's per-node work ahead of the first save, for documents
  // whose nodes write the companion's text back; these companions also hold blocks that do not. The
  // stored text of the second block is not its projection ("_" for "*"): it is kept only while its
  // JSON is the stored one.
  const storedVariants: [string, (doc: JsonObject) => void][] = [
    ['as saved', () => undefined],
    ['with two blocks sharing an id', (doc) => void (blockAttrs(doc, 2).id = blockAttrs(doc, 1).id!)],
    ['with a block missing an attribute that has a default', (doc) => void delete blockAttrs(doc, 1).align],
  ];

  it.each(storedVariants)(
    'saves a page opened from a companion %s as fresh nodes save it',
    async (_, vary) => {
      const plain = await hydrateRichDocument(PAGE.replace('*para*', '_para_'), null);
      const first = await save(plain, plain.doc, null);
      const stored = JSON.parse(JSON.stringify(first.companion)) as Companion;
      vary(stored.doc);
      const opened = await hydrateRichDocument(first.markdown, stored);
      expect(opened.status).toBe('attached');
      const reference = JSON.parse(JSON.stringify(stored)) as Companion;
      const edit = (doc: Node) => withBlocks(doc, [...blocksOf(doc).slice(0, 3), paragraph('added', 'more')]);
      // Both saves give a block whose id is taken the same new id.
      vi.spyOn(crypto, 'getRandomValues').mockImplementation((array) => array);
      const fromOpened = await save(opened, edit(opened.doc), opened.companion);
      const fromFresh = await save(opened, edit(richSchema.nodeFromJSON(reference.doc)), reference);
      expect(fromOpened).toEqual(fromFresh);
      expect(fromOpened.companion.sourceHash).toBe(await hashMarkdown(fromOpened.markdown));
    },
  );

  it('counts a block it checked before against the node limit of a document that exceeds it', async () => {
    const session = await hydrateRichDocument('a', null);
    // Ids of their own, so the list is the very block, with the very JSON, in both documents.
    const item = (_: unknown, i: number) =>
      richSchema.nodes.list_item.create({ id: `i${i}` }, paragraph(`q${i}`, 'i'));
    const list = richSchema.nodes.bullet_list.create({ id: 'list' }, Array.from({ length: 3000 }, item));
    const filler = Array.from({ length: 1000 }, (_, i) => paragraph(`p${i}`, 'p'));
    // 9,002 nodes pass the node check (the size check refuses the save afterwards).
    await expect(save(session, documentOf([list]), null)).rejects.toThrow(METADATA_LIMIT_MESSAGE);
    const over = documentOf([...filler, list]);
    const message = 'Unsupported rich document node; retain the previous snapshot for recovery.';
    await expect(save(session, over, null)).rejects.toThrow(message);
    await expect(save(session, richSchema.nodeFromJSON(over.toJSON()), null)).rejects.toThrow(message);
  });

  // The editor saves after every edit, each document sharing all but the edited blocks with the
  // one before, on the companion of the last save that went through. The first save takes the
  // opened page's text, whose second block is not its projection ("_" for "*").
  it.each([1, 2, 3, 4, 5, 6])('saves an editing session as fresh nodes save it, seed %i', async (seed) => {
    const session = await hydrateRichDocument(PAGE.replace('*para*', '_para_'), null);
    // New ids that depend only on the order a save asks for them, so that two saves agree.
    let batch = 0;
    vi.spyOn(crypto, 'getRandomValues').mockImplementation((array) => {
      if (!(array instanceof Uint8Array)) return array;
      array.fill(0);
      batch++;
      for (let slot = 0; slot * 16 < array.length; slot++) array.set([batch, slot], slot * 16 + 14);
      return array;
    });
    const next = random(seed);
    let doc = session.doc;
    let previous: Companion | null = null;
    const steps: { json: JsonObject; previous: Companion | null; saved: RichSnapshot }[] = [];
    for (let step = 0; step < 16; step++) {
      if (step > 0) {
        const blocks = blocksOf(doc);
        EDITS[Math.floor(next() * EDITS.length)]![1](blocks, next);
        doc = withBlocks(doc, blocks);
      }
      batch = 0;
      const saved = await save(session, doc, previous);
      steps.push({ json: doc.toJSON() as JsonObject, previous, saved });
      previous = saved.companion;
    }
    for (const step of steps) {
      batch = 0;
      expect(step.saved).toEqual(await save(session, richSchema.nodeFromJSON(step.json), step.previous));
    }
    // The stored text outlived the first save, so saves built on saves kept it.
    expect(steps.slice(2).some((step) => step.saved.markdown.includes('_para_'))).toBe(true);
  });
});
