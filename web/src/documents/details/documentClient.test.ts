import { describe, expect, it } from 'vitest';

import { DOCUMENT_ID, fakeDocuments, type FakeDocuments } from '../../test/fakeDocumentTransport';
import type { SavedSource } from '../documentTransport';
import { createDocumentClient, type DocumentClientContext } from './documentClient';
import type { DocumentSuggestion } from './documentRecords';

function clientOf(fake: FakeDocuments, overrides: Partial<DocumentClientContext> = {}) {
  return createDocumentClient({
    scopeKey: JSON.stringify(['/vault', 'notes/plan.md']),
    ownerId: 'owner-1',
    path: 'notes/plan.md',
    isCurrent: () => true,
    beforeMutation: async () => fake.savedSource(),
    transport: fake.transport,
    ...overrides,
  });
}

async function failure(promise: Promise<unknown>) {
  try {
    await promise;
  } catch (error) {
    return { code: (error as { code?: string }).code, message: (error as Error).message };
  }
  throw new Error('The call succeeded.');
}

const suggestion = (overrides: Partial<DocumentSuggestion> = {}): DocumentSuggestion => ({
  id: 's-1',
  actor_id: 'editor-1',
  status: 'pending',
  anchor: { from: 2, to: 6, quote: 'Plan' },
  replacement: 'Roadmap',
  base_revision: 'rev-1',
  ...overrides,
});

describe('createDocumentClient', () => {
  it('resolves the page by path once, then reads the document by id', async () => {
    const fake = fakeDocuments();
    const client = clientOf(fake);
    await client.load();
    await client.load();
    expect(fake.calls.map((c) => `${c.method} ${c.path}`)).toEqual(['POST /resolve', `GET /${DOCUMENT_ID}`]);
    expect(fake.calls[0]!.body).toEqual({ path: 'notes/plan.md' });
    expect(await client.current()).toMatchObject({ role: 'owner', revision: { id: 'rev-1' } });
    expect(fake.calls).toHaveLength(2);
  });

  it('asks for the versions before a number for the next page', async () => {
    const fake = fakeDocuments({ contents: Array.from({ length: 120 }, (_, i) => `v${i}`) });
    const client = clientOf(fake);
    expect(await client.history()).toHaveLength(100);
    const older = await client.history(21);
    expect(fake.calls.at(-1)!.path).toBe(`/${DOCUMENT_ID}/revisions?before=21`);
    expect(older.map((v) => v.number)).toEqual(Array.from({ length: 20 }, (_, i) => 20 - i));
  });

  it('refuses a document without an id or a path before any request', async () => {
    const fake = fakeDocuments();
    expect(await failure(clientOf(fake, { path: '' }).load())).toMatchObject({ code: 'DOCUMENT_REQUIRED' });
    expect(fake.calls).toHaveLength(0);
  });

  it('reports an older load replaced by a newer one', async () => {
    const fake = fakeDocuments();
    const client = clientOf(fake);
    const release = fake.hold();
    const older = failure(client.load());
    const newer = client.load();
    release();
    expect(await older).toEqual({
      code: 'REQUEST_SUPERSEDED',
      message: 'A newer document request replaced this one.',
    });
    expect((await newer).document.id).toBe(DOCUMENT_ID);
  });

  describe('currency', () => {
    it('aborts a request in flight on dispose and refuses every later one without sending it', async () => {
      const fake = fakeDocuments();
      const client = clientOf(fake);
      const release = fake.hold();
      const running = failure(client.load());
      client.dispose();
      expect(fake.calls[0]!.signal?.aborted).toBe(true);
      release();
      const scopeChanged = {
        code: 'SCOPE_CHANGED',
        message: 'This document view has closed or the account changed.',
      };
      expect(await running).toEqual(scopeChanged);
      expect(await failure(client.annotations())).toEqual(scopeChanged);
      expect(fake.calls).toHaveLength(1);
    });

    it('drops a reply that arrives after the scope changed', async () => {
      const fake = fakeDocuments();
      let current = true;
      const client = clientOf(fake, { isCurrent: () => current });
      const release = fake.hold();
      const running = failure(client.load());
      current = false;
      release();
      expect(await running).toMatchObject({ code: 'SCOPE_CHANGED' });
    });
  });

  describe('comments and suggestions', () => {
    it('reuses a failed comment’s key for its retry and mints a new one after a success', async () => {
      const fake = fakeDocuments();
      const client = clientOf(fake);
      const keys = () =>
        fake.callsTo('POST', /\/comments$/).map((c) => (c.body as { idempotencyKey: string }).idempotencyKey);
      fake.failNext('POST', /\/comments$/, 'The connection dropped.');
      expect(await failure(client.comment('Looks good'))).toMatchObject({
        message: 'The connection dropped.',
      });
      await client.comment('Looks good');
      await client.comment('Looks good');
      const [first, retry, next] = keys();
      expect(retry).toBe(first);
      expect(next).not.toBe(first);
      expect(fake.comments).toHaveLength(2);
    });

    it('anchors a comment without a passage to the whole document', async () => {
      const fake = fakeDocuments();
      await clientOf(fake).comment('A note');
      expect(fake.callsTo('POST', /\/comments$/)[0]!.body).toMatchObject({
        body: 'A note',
        anchor: { revisionId: 'rev-1', from: 0, to: 0, quote: '' },
        baseRevision: 'rev-1',
      });
    });

    it('anchors a suggestion to its passage without a save step when the page cannot be saved', async () => {
      const fake = fakeDocuments();
      const passage = { contentHash: fake.savedSource().content_hash, from: 2, to: 6, quote: 'Plan' };
      await clientOf(fake, { beforeMutation: undefined }).suggest('Roadmap ', passage);
      expect(fake.suggestions[0]).toMatchObject({
        replacement: 'Roadmap ',
        anchor: { from: 2, to: 6, quote: 'Plan' },
      });
    });

    it.each([
      ['the revision changed after the passage was chosen', 'edit', { from: 2, to: 6, quote: 'Plan' }],
      ['its end lies past the text', 'none', { from: 2, to: 999, quote: 'Plan' }],
      ['its bounds are reversed', 'none', { from: 6, to: 2, quote: '' }],
      ['its bounds are not whole numbers', 'none', { from: 2.5, to: 6, quote: 'Plan' }],
      ['its quote is not the text there', 'none', { from: 2, to: 6, quote: 'Plot' }],
    ])('refuses a passage when %s, before posting', async (_case, change, range) => {
      const fake = fakeDocuments();
      const passage = { contentHash: fake.savedSource().content_hash, ...range };
      if (change === 'edit') fake.edit('# Plan\n\nSecond draft.\n');
      expect(await failure(clientOf(fake).comment('On this', passage))).toEqual({
        code: 'SELECTION_CHANGED',
        message: 'The selected text changed. Select the passage again before posting.',
      });
      expect(fake.callsTo('POST', /\/comments$/)).toHaveLength(0);
    });
  });

  describe('restoring a version', () => {
    const differentSource =
      (fake: FakeDocuments): (() => Promise<SavedSource>) =>
      async () => ({
        ...fake.savedSource(),
        content: 'Unsynced words',
      });

    it.each([
      [
        'a role other than owner',
        (f: FakeDocuments) => f.setRole('editor'),
        'DOCUMENT_PERMISSION',
        'Only the document owner can restore a version.',
      ],
      [
        'a trashed document',
        (f: FakeDocuments) => f.setTrashed(true),
        'DOCUMENT_TRASHED',
        'Restore this document from Trash before restoring an earlier version here.',
      ],
    ])('refuses a plan for %s', async (_case, arrange, code, message) => {
      const fake = fakeDocuments({ contents: ['one', 'two'] });
      arrange(fake);
      expect(await failure(clientOf(fake).prepareRestore('rev-1'))).toEqual({ code, message });
    });

    it.each([
      ['its content', (f: FakeDocuments) => differentSource(f)],
      ['its path', (f: FakeDocuments) => async () => ({ ...f.savedSource(), path: 'notes/other.md' })],
      ['its hash', (f: FakeDocuments) => async () => ({ ...f.savedSource(), content_hash: 'other' })],
    ])('refuses a plan when the saved source differs in %s', async (_case, source) => {
      const fake = fakeDocuments({ contents: ['one', 'two'] });
      expect(await failure(clientOf(fake, { beforeMutation: source(fake) }).prepareRestore('rev-1'))).toEqual(
        {
          code: 'SOURCE_CHANGED',
          message:
            'Your saved source differs from this document. Reload the editor and review the latest version before continuing.',
        },
      );
    });

    it('needs a page that can be saved', async () => {
      const fake = fakeDocuments({ contents: ['one', 'two'] });
      expect(await failure(clientOf(fake, { beforeMutation: undefined }).prepareRestore('rev-1'))).toEqual({
        code: 'SAVE_UNAVAILABLE',
        message: 'Open this document in the editor before changing its saved content.',
      });
    });

    it('restores the planned version on the revision it was planned from, keeping the reader’s role', async () => {
      const fake = fakeDocuments({ contents: ['one', 'two'] });
      const client = clientOf(fake);
      const plan = await client.prepareRestore('rev-1');
      expect(plan).toMatchObject({ expectedRevisionId: 'rev-2', revision: { id: 'rev-1', content: 'one' } });
      const change = await client.restore(plan);
      const body = fake.callsTo('POST', /\/restore$/)[0]!.body as Record<string, string>;
      expect(body).toMatchObject({ revisionId: 'rev-1', baseRevision: 'rev-2' });
      expect(body.idempotencyKey).toMatch(/^[0-9a-f-]{36}$/);
      expect(change).toMatchObject({
        scopeKey: JSON.stringify(['/vault', 'notes/plan.md']),
        ownerId: 'owner-1',
        previousRevisionId: 'rev-2',
        savedSource: { content: 'two' },
        result: { revision: { id: 'rev-3', content: 'one' }, role: 'owner' },
      });
    });

    it('refuses a restore after the document changed since its preview, sending nothing', async () => {
      const fake = fakeDocuments({ contents: ['one', 'two'] });
      const client = clientOf(fake);
      const plan = await client.prepareRestore('rev-1');
      fake.edit('three');
      expect(await failure(client.restore(plan))).toEqual({
        code: 'SOURCE_CHANGED',
        message: 'The document changed after this preview. Compare the versions again before restoring.',
      });
      expect(fake.callsTo('POST', /\/restore$/)).toHaveLength(0);
    });
  });

  describe('accepting a suggestion', () => {
    it.each([
      ['based on an earlier revision', { base_revision: 'rev-0' }],
      ['marked stale', { stale: true }],
      ['no longer pending', { status: 'rejected' }],
    ])('refuses a suggestion %s', async (_case, overrides) => {
      const fake = fakeDocuments();
      expect(await failure(clientOf(fake).prepareAccept(suggestion(overrides)))).toEqual({
        code: 'SUGGESTION_STALE',
        message:
          'The document changed after this suggestion. Ask for a fresh selection instead of applying it to different text.',
      });
    });

    it('refuses a role that cannot review', async () => {
      const fake = fakeDocuments({ role: 'commenter' });
      expect(await failure(clientOf(fake).prepareAccept(suggestion()))).toEqual({
        code: 'DOCUMENT_PERMISSION',
        message: 'This role cannot accept suggestions.',
      });
    });

    it('refuses a suggestion whose passage no longer holds its quote', async () => {
      const fake = fakeDocuments();
      const moved = suggestion({ anchor: { from: 3, to: 7, quote: 'Plan' } });
      expect(await failure(clientOf(fake).prepareAccept(moved))).toMatchObject({ code: 'SELECTION_CHANGED' });
    });

    it('plans the replaced text and posts the review on the planned revision', async () => {
      const fake = fakeDocuments({ suggestions: [suggestion()] });
      const client = clientOf(fake);
      const plan = await client.prepareAccept(suggestion());
      expect(plan.revision.content).toBe('# Roadmap\n\nFirst line.\n');
      const change = await client.accept(suggestion(), plan);
      expect(fake.callsTo('POST', /\/review$/)[0]!.body).toMatchObject({
        action: 'accept',
        baseRevision: 'rev-1',
      });
      expect(change.result.revision.content).toBe('# Roadmap\n\nFirst line.\n');
    });

    it('refuses an accept after the document changed since its preview', async () => {
      const fake = fakeDocuments({ suggestions: [suggestion()] });
      const client = clientOf(fake);
      const plan = await client.prepareAccept(suggestion());
      fake.edit('# Plan\n\nAnother line.\n');
      expect(await failure(client.accept(suggestion(), plan))).toEqual({
        code: 'SOURCE_CHANGED',
        message: 'The document changed after this preview. Review the suggestion again.',
      });
      expect(fake.callsTo('POST', /\/review$/)).toHaveLength(0);
    });

    it('rejects on the current revision with a new key each time', async () => {
      const fake = fakeDocuments({ suggestions: [suggestion()] });
      const client = clientOf(fake, { beforeMutation: undefined });
      await client.reject(suggestion());
      await client.reject(suggestion());
      const [first, second] = fake.callsTo('POST', /\/review$/).map((c) => c.body as Record<string, string>);
      expect(first).toMatchObject({ action: 'reject', baseRevision: 'rev-1' });
      expect(second!.idempotencyKey).not.toBe(first!.idempotencyKey);
    });
  });

  it('sends grants, role changes and removals with the ids encoded', async () => {
    const fake = fakeDocuments({ grants: [{ actor_id: 'a/b', label: 'Mia', role: 'reader' }] });
    const client = clientOf(fake, { beforeMutation: undefined });
    await client.grant('sam@example.com', 'editor');
    await client.changeGrant('a/b', 'commenter');
    await client.revoke('a/b');
    expect(fake.calls.slice(1).map((c) => `${c.method} ${c.path}`)).toEqual([
      `POST /${DOCUMENT_ID}/grants`,
      `PUT /${DOCUMENT_ID}/grants/a%2Fb`,
      `DELETE /${DOCUMENT_ID}/grants/a%2Fb`,
    ]);
    expect(fake.grants).toEqual([
      { actor_id: 'actor-sam@example.com', label: 'sam@example.com', role: 'editor' },
    ]);
  });
});
