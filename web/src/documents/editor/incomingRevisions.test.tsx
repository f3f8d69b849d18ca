import { undoDepth } from 'prosemirror-history';
import { TextSelection } from 'prosemirror-state';
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { RichSnapshot } from '../../rich';
import { flush } from '../../test/render';
import { change, mountHost, typeAtEnd, type MountedHost } from '../../test/richEditorHost';
import type { RichEditorHostProps } from './types';

vi.mock('./createRichView', async (importOriginal) =>
  (await import('../../test/keptRichViews')).keepingRichViews(await importOriginal()),
);

let host: MountedHost | null = null;

afterEach(() => {
  host?.rendered.unmount();
  host = null;
});

async function savedDrafts(mounted: MountedHost): Promise<RichSnapshot[]> {
  await flush(() => Promise.all(mounted.drafts));
  return Promise.all(mounted.drafts);
}

// The record once the journal acknowledged `draft` as revision `id` (its companion as it was staged).
function acknowledging(id: string, draft: RichSnapshot): Partial<RichEditorHostProps> {
  return {
    revisionId: id,
    acknowledgedRevisionIds: ['rev-0', id],
    acknowledgedRevision: { id, markdown: draft.markdown, companion: draft.companion },
    markdown: draft.markdown,
    companion: draft.companion,
  };
}

const FOREIGN: Partial<RichEditorHostProps> = {
  revisionId: 'rev-3',
  acknowledgedRevisionIds: ['rev-2'],
  acknowledgedRevision: null,
  markdown: 'From another device',
  companion: null,
};

describe('RichEditorHost incoming revisions', () => {
  it('takes the acknowledgement of its own save as the new base revision without reloading', async () => {
    host = await mountHost();
    const view = host.view();
    typeAtEnd(view, '!');
    const [draft] = await savedDrafts(host);
    change(view, (state) => state.tr.setSelection(TextSelection.create(state.doc, 3)));
    const { doc, selection } = view.state;

    await host.update(acknowledging('rev-2', draft!));

    expect(view.state.doc).toBe(doc);
    expect(view.state.selection.eq(selection)).toBe(true);
    expect(undoDepth(view.state)).toBe(1);
    expect(host.props.onConflict).not.toHaveBeenCalled();
    const next = await host.port().snapshot();
    expect(next.markdown).toBe('Hello world!');
    expect(next.companion.baseRevision).toBe('rev-2');
  });

  it('loads a foreign revision into a clean editor, with a fresh undo history', async () => {
    host = await mountHost();
    const view = host.view();
    await host.update({ ...FOREIGN, revisionId: 'rev-2' });

    expect(host.surfaceText()).toBe('From another device');
    expect(undoDepth(view.state)).toBe(0);
    expect(host.props.onConflict).not.toHaveBeenCalled();
    expect((await host.port().snapshot()).companion.baseRevision).toBe('rev-2');
  });

  it('reports a foreign revision that reaches unsaved edits as a conflict and keeps the local text', async () => {
    host = await mountHost();
    typeAtEnd(host.view(), '!');
    await savedDrafts(host);
    await host.update({ ...FOREIGN, revisionId: 'rev-2' });

    expect(host.surfaceText()).toBe('Hello world!');
    expect(host.props.onConflict).toHaveBeenCalledTimes(1);
    const report = vi.mocked(host.props.onConflict).mock.calls[0]![0];
    expect(report).toMatchObject({
      incomingRevision: 'rev-2',
      incomingMarkdown: 'From another device',
      incomingCompanion: null,
    });
    expect(report.localSession.doc.textContent).toBe('Hello world!');
    // The local edits stay based on the revision they were made on.
    expect((await host.port().snapshot()).companion.baseRevision).toBe('rev-1');
  });

  it.each([
    ['nothing was typed after the acknowledged save', '', 'From another device'],
    ['the user kept typing after the acknowledged save', '?', 'Hello world!?'],
  ])('after its own acknowledgement, when %s, a foreign revision shows %j', async (_name, more, shown) => {
    host = await mountHost();
    const view = host.view();
    typeAtEnd(view, '!');
    const [draft] = await savedDrafts(host);
    if (more) typeAtEnd(view, more);
    await savedDrafts(host);
    await host.update(acknowledging('rev-2', draft!));
    await host.update(FOREIGN);

    expect(host.surfaceText()).toBe(shown);
    expect(host.props.onConflict).toHaveBeenCalledTimes(more ? 1 : 0);
  });

  it('treats a revision the journal did not acknowledge as foreign even when it names one', async () => {
    host = await mountHost();
    typeAtEnd(host.view(), '!');
    const [draft] = await savedDrafts(host);
    await host.update({ ...acknowledging('rev-2', draft!), acknowledgedRevisionIds: ['rev-0'] });

    expect(host.props.onConflict).toHaveBeenCalledTimes(1);
    expect(host.surfaceText()).toBe('Hello world!');
  });
});
