import { history, undoDepth } from 'prosemirror-history';
import { EditorState } from 'prosemirror-state';
import { EditorView } from 'prosemirror-view';
import { afterEach, describe, expect, it } from 'vitest';

import {
  hydrateRichDocument,
  richSchema,
  serializeRichDocument,
  type RichSession,
  type RichSnapshot,
} from '../rich';
import { fingerprint } from './fingerprint';
import { reconcileIncomingRevision, type ReconcileInput } from './reconcileIncomingRevision';

const IDENTITY = { documentId: '6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b', baseRevision: 'rev-1' };
const views: EditorView[] = [];

afterEach(() => {
  for (const view of views.splice(0)) view.destroy();
});

// An editor that saved `markdown` once: its session carries the saved companion, as after a save.
async function savedEditor(markdown: string) {
  const opened = await hydrateRichDocument(markdown, null);
  const saved = await serializeRichDocument(opened, IDENTITY, null);
  const session: RichSession = await hydrateRichDocument(saved.markdown, saved.companion);
  const state = EditorState.create({ schema: richSchema, doc: session.doc, plugins: [history()] });
  const view = new EditorView(document.createElement('div'), { state });
  views.push(view);
  return { view, session, saved };
}

// The input for revision rev-2, which the journal acknowledged as `saved` when `acknowledged`.
async function input(
  editor: { view: EditorView; session: RichSession; saved: RichSnapshot },
  changes: Partial<ReconcileInput> & { acknowledgedSave?: boolean } = {},
): Promise<ReconcileInput> {
  const { acknowledgedSave = true, ...rest } = changes;
  const staged = { ...editor.saved.companion, baseRevision: 'rev-1' };
  return {
    view: editor.view,
    session: () => editor.session,
    dirty: () => false,
    current: () => true,
    revisionId: 'rev-2',
    markdown: editor.saved.markdown,
    companion: staged,
    acknowledgedIds: acknowledgedSave ? ['rev-2'] : [],
    acknowledged: { id: 'rev-2', markdown: editor.saved.markdown, companion: staged },
    emitted: new Set([await fingerprint(editor.saved.markdown, editor.saved.companion)]),
    ...rest,
  };
}

describe('reconcileIncomingRevision', () => {
  it.each<[string, string, Partial<ReconcileInput> & { acknowledgedSave?: boolean }]>([
    ['its own acknowledged save, clean', 'own-ack', {}],
    ['its own acknowledged save, with edits since', 'own-ack', { dirty: () => true }],
    ['a save it did not emit, with edits', 'conflict', { emitted: new Set(), dirty: () => true }],
    ['an unacknowledged revision, with edits', 'conflict', { acknowledgedSave: false, dirty: () => true }],
    [
      'an acknowledgement of another revision, with edits',
      'conflict',
      { revisionId: 'rev-3', dirty: () => true },
    ],
    ['a foreign revision, clean', 'hydrate', { acknowledgedSave: false, markdown: 'Other', companion: null }],
    ['any revision once the editor is gone', 'ignored', { current: () => false, dirty: () => true }],
  ])('classifies %s as %s', async (_name, action, changes) => {
    const editor = await savedEditor('Hello world');
    const result = await reconcileIncomingRevision(await input(editor, changes));
    expect(result.action).toBe(action);
  });

  it.each<[string, (editor: Awaited<ReturnType<typeof savedEditor>>) => void, boolean]>([
    ['the editor still holds the acknowledged save', () => {}, true],
    [
      'the editor was typed in after the save',
      ({ view }) => view.dispatch(view.state.tr.insertText('!', view.state.doc.content.size - 1)),
      false,
    ],
    [
      'the session has no companion yet',
      (editor) => (editor.session = { ...editor.session, companion: null }),
      false,
    ],
    [
      'a comment was added since',
      (editor) => {
        const comment = {
          id: 'c1',
          blockId: 'b',
          quote: 'Hello',
          from: 1,
          to: 6,
          status: 'attached' as const,
          positionSpace: 'prosemirror' as const,
        };
        editor.session = { ...editor.session, comments: [comment] };
      },
      false,
    ],
  ])('reports an own acknowledgement as the present state only when %s', async (_name, alter, present) => {
    const editor = await savedEditor('Hello world');
    alter(editor);
    const result = await reconcileIncomingRevision(await input(editor));
    expect(result).toEqual({ action: 'own-ack', presentState: present });
  });

  it('replaces a clean editor state with the revision, keeping its plugins and starting a new history', async () => {
    const editor = await savedEditor('Hello world');
    const { view } = editor;
    view.dispatch(view.state.tr.insertText('!', 1));
    const plugins = view.state.plugins;
    const result = await reconcileIncomingRevision(
      await input(editor, { acknowledgedSave: false, markdown: 'Other text', companion: null }),
    );
    expect(result.action).toBe('hydrate');
    expect(result.action === 'hydrate' && result.session.doc).toBe(view.state.doc);
    expect(view.state.doc.textContent).toBe('Other text');
    expect(view.state.plugins).toEqual(plugins);
    expect(undoDepth(view.state)).toBe(0);
  });

  it.each<[string, (calls: { dirty: number; current: number }) => Partial<ReconcileInput>, string]>([
    ['stopped being current', (calls) => ({ current: () => calls.current++ === 0 }), 'ignored'],
    ['became dirty', (calls) => ({ dirty: () => calls.dirty++ > 0 }), 'conflict'],
  ])('leaves the editor alone when it %s while the revision was hydrated', async (_name, make, action) => {
    const editor = await savedEditor('Hello world');
    const before = editor.view.state;
    const changes = make({ dirty: 0, current: 0 });
    const result = await reconcileIncomingRevision(
      await input(editor, { acknowledgedSave: false, markdown: 'Other text', companion: null, ...changes }),
    );
    expect(result.action).toBe(action);
    expect(editor.view.state).toBe(before);
  });
});
