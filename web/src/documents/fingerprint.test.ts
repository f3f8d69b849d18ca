import { describe, expect, it } from 'vitest';

import { hydrateRichDocument, richSchema, serializeRichDocument } from '../rich';
import { canonicalJson, fingerprint, fingerprintSource } from './fingerprint';

describe('canonicalJson', () => {
  it.each([
    [null, 'null'],
    [undefined, 'null'],
    ['a"b', '"a\\"b"'],
    [[1, { b: 2, a: [true] }], '[1,{"a":[true],"b":2}]'],
    [{ z: 1, a: undefined, B: null, é: 'x' }, '{"B":null,"z":1,"é":"x"}'],
  ])('writes %j as %s', (value, text) => {
    expect(canonicalJson(value)).toBe(text);
  });

  it('sorts keys by UTF-16 code units, not by code points', () => {
    // U+FF5E is one unit above the surrogates of U+1F600 in code points, below them in units.
    expect(canonicalJson({ '\u{ff5e}': 1, '\u{1f600}': 2 })).toBe('{"\u{1f600}":2,"\u{ff5e}":1}');
  });
});

describe('fingerprint', () => {
  const companion = { schemaVersion: 1, documentId: 'd', baseRevision: 'r1', doc: { type: 'doc' } };

  it('ignores the base revision and member order', async () => {
    const rebased = { doc: { type: 'doc' }, baseRevision: 'r2', documentId: 'd', schemaVersion: 1 };
    expect(await fingerprint('# A\n', rebased)).toBe(await fingerprint('# A\n', companion));
    expect(fingerprintSource('x', null)).toBe('{"companion":null,"markdown":"x"}');
  });

  it('changes with the text or the companion', async () => {
    const base = await fingerprint('# A\n', companion);
    expect(base).toMatch(/^[0-9a-f]{64}$/);
    expect(await fingerprint('# B\n', companion)).not.toBe(base);
    expect(await fingerprint('# A\n', { ...companion, documentId: 'e' })).not.toBe(base);
  });
});

describe('fingerprint of saved snapshots', () => {
  it('equals the fingerprint of the same snapshot read afresh from its text, after edits too', async () => {
    const identity = { documentId: '6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b', baseRevision: 'r1' };
    const session = await hydrateRichDocument('# Title\n\nOne *two*\n\n- a\n- b', null);
    const first = await serializeRichDocument(session, identity, null);
    const blocks = session.doc.content.content.slice();
    blocks[1] = richSchema.nodes.paragraph.create(blocks[1]!.attrs, richSchema.text('Changed'));
    const doc = session.doc.copy(richSchema.nodes.doc.create(null, blocks).content);
    const second = await serializeRichDocument({ ...session, doc }, identity, first.companion);
    for (const snapshot of [first, second]) {
      const afresh = JSON.parse(JSON.stringify(snapshot.companion)) as unknown;
      expect(await fingerprint(snapshot.markdown, snapshot.companion)).toBe(
        await fingerprint(snapshot.markdown, afresh),
      );
    }
    expect(await fingerprint(second.markdown, second.companion)).not.toBe(
      await fingerprint(first.markdown, first.companion),
    );
  });
});
