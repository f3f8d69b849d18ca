import { TextSelection } from 'prosemirror-state';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { click, flush } from '../../test/render';
import { change, mountHost, settle, typeAtEnd, type MountedHost } from '../../test/richEditorHost';

vi.mock('./createRichView', async (importOriginal) =>
  (await import('../../test/keptRichViews')).keepingRichViews(await importOriginal()),
);

let host: MountedHost | null = null;

afterEach(() => {
  host?.rendered.unmount();
  host = null;
});

describe('RichEditorHost drafts', () => {
  it('hands every change a snapshot promise at once, and the snapshots follow the edits in order', async () => {
    host = await mountHost();
    const view = host.view();
    for (const key of ['1', '2', '3']) {
      typeAtEnd(view, key);
      // Queued before anything is awaited: no edit waits on a timer to be saved.
      expect(host.drafts).toHaveLength(Number(key));
    }
    await flush(() => Promise.all(host!.drafts));
    const saved = await Promise.all(host.drafts);
    expect(saved.map((snapshot) => snapshot.markdown)).toEqual([
      'Hello world1',
      'Hello world12',
      'Hello world123',
    ]);
    expect(saved.every((snapshot) => snapshot.companion.baseRevision === 'rev-1')).toBe(true);
  });

  it('queues nothing for a change of selection', async () => {
    host = await mountHost();
    const view = host.view();
    change(view, (state) => state.tr.setSelection(TextSelection.create(state.doc, 3)));
    expect(host.drafts).toHaveLength(0);
  });

  it('serialises the current state through the port, based on the current revision', async () => {
    host = await mountHost();
    typeAtEnd(host.view(), '!');
    await flush(() => Promise.all(host!.drafts));
    const snapshot = await host.port().flush();
    expect(snapshot.markdown).toBe('Hello world!');
    expect(snapshot.companion).toMatchObject({ documentId: host.props.documentId, baseRevision: 'rev-1' });
  });
  it('shows a snapshot that cannot be saved on the error line and still hands it to the queue', async () => {
    host = await mountHost();
    typeAtEnd(host.view(), 'x'.repeat(250_000));
    await settle();
    await expect(host.drafts[0]).rejects.toThrow('exceeds the prototype metadata limit');
    expect(host.rendered.container.querySelector('.nl-rich-error[role="alert"]')?.textContent).toMatch(
      /^Error: This rich document exceeds the prototype metadata limit\./,
    );
  });
});

describe('RichEditorHost port', () => {
  it.each<[string, (mounted: MountedHost) => Promise<void> | void, boolean]>([
    ['holds while nothing changed', () => {}, true],
    ['lapses once the document changed', (mounted) => typeAtEnd(mounted.view(), '!'), false],
    [
      'lapses once the selection moved',
      (mounted) =>
        change(mounted.view(), (state) => state.tr.setSelection(TextSelection.create(state.doc, 4))),
      false,
    ],
    ['lapses once the editor turned read-only', (mounted) => mounted.update({ readOnly: true }), false],
  ])('a captured selection %s', async (_name, alter, holds) => {
    host = await mountHost();
    const captured = host.port().captureSelection();
    await alter(host);
    expect(captured?.holds()).toBe(holds);
  });

  it('reports the page layout and the text style at the cursor', async () => {
    host = await mountHost();
    const view = host.view();
    const style = view.state.schema.marks.text_style!.create({ font: 'serif' });
    change(view, (state) => {
      const tr = state.tr.setDocAttribute('layout', { paper: 'A4' }).addMark(1, 6, style);
      return tr.setSelection(TextSelection.create(tr.doc, 3));
    });
    expect(host.port().settings()).toEqual({
      layout: { paper: 'A4' },
      textStyle: expect.objectContaining({ font: 'serif' }),
    });
  });
});

describe('RichEditorHost read-only', () => {
  it.each([
    ['mounted read-only', true],
    ['turned read-only after mounting', false],
  ])('drops document changes when %s', async (_name, startReadOnly) => {
    host = await mountHost({ readOnly: startReadOnly });
    if (!startReadOnly) await host.update({ readOnly: true });
    const view = host.view();
    typeAtEnd(view, '!');
    expect(host.port().run('format.bold')).toBe(false);
    expect(host.surfaceText()).toBe('Hello world');
    expect(host.drafts).toHaveLength(0);
    expect(view.dom.getAttribute('contenteditable')).toBe('false');
  });
});

describe('RichEditorHost images', () => {
  const PAGE = '![Chart](/assets/chart.png) ![Scan](/assets/scan.png) ![](/assets/blank.png)';
  const known: Record<string, string> = { '/assets/chart.png': 'data:image/png;base64,AAAA' };
  const images = () => [...host!.rendered.container.querySelectorAll<HTMLElement>('.nl-rich-private-image')];

  it('shows loaded images from their data URL and the alt text of the others', async () => {
    host = await mountHost({ markdown: PAGE, resolveAsset: (src) => known[src] ?? null });
    const [chart, scan, blank] = images();
    expect(chart!.querySelector('img')?.getAttribute('src')).toBe('data:image/png;base64,AAAA');
    expect(chart!.querySelector('img')?.alt).toBe('Chart');
    expect(chart!.hasAttribute('data-asset-unavailable')).toBe(false);
    for (const [span, text] of [
      [scan, 'Scan'],
      [blank, 'Private image'],
    ] as const) {
      expect(span!.querySelector('img')).toBeNull();
      expect(span!.textContent).toBe(text);
      expect(span!.getAttribute('data-asset-unavailable')).toBe('true');
    }
  });

  it('redraws the images when the resolver learns a source', async () => {
    host = await mountHost({ markdown: PAGE, resolveAsset: () => null });
    expect(images()[1]!.querySelector('img')).toBeNull();
    await host.update({
      resolveAsset: (src) => (src === '/assets/scan.png' ? 'data:image/png;base64,BBBB' : null),
    });
    expect(images()[1]!.querySelector('img')?.getAttribute('src')).toBe('data:image/png;base64,BBBB');
  });
});

describe('RichEditorHost recovery banner', () => {
  it('counts the detached structures and offers their review', async () => {
    const broken = { schemaVersion: 1, engine: 'prosemirror', doc: { type: 'doc' } };
    host = await mountHost({ companion: broken });
    const banner = host.rendered.container.querySelector('.nl-rich-recovery');
    expect(banner?.textContent).toBe(
      '1 prior rich structures need review. Their snapshots are retained; current Markdown is kept. Review recovery data',
    );
    // A session that needs recovery is reported when it opens and again on request.
    expect(host.props.onRecovery).toHaveBeenCalledTimes(1);
    click(banner!.querySelector('button'));
    expect(host.props.onRecovery).toHaveBeenCalledTimes(2);
    expect(vi.mocked(host.props.onRecovery).mock.calls[1]![0].status).toBe('recovery');
    expect(host.surfaceText()).toBe('Hello world');
  });

  it('shows no banner for a page without detached structures', async () => {
    host = await mountHost();
    expect(host.rendered.container.querySelector('.nl-rich-recovery')).toBeNull();
    expect(host.props.onRecovery).not.toHaveBeenCalled();
  });
});

describe('RichEditorHost mounting', () => {
  it('withdraws the port and stops the editor when it unmounts', async () => {
    host = await mountHost();
    const port = host.port();
    const view = host.view();
    host.rendered.unmount();
    host = null;
    await flush();
    expect(port.run('format.bold')).toBe(false);
    expect(port.captureSelection()?.holds()).toBe(false);
    await expect(port.snapshot()).rejects.toThrow('The rich editor is still opening.');
    expect(view.isDestroyed).toBe(true);
  });

  it('opens the other document in a new editor when the document id changes', async () => {
    host = await mountHost();
    typeAtEnd(host.view(), '!');
    await host.update({ documentId: '0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d', markdown: 'Other page' });
    expect(host.surfaceText()).toBe('Other page');
    expect(host.props.onReady).toHaveBeenLastCalledWith(
      expect.objectContaining({ snapshot: expect.any(Function) }),
    );
    const snapshot = await host.port().snapshot();
    expect(snapshot.companion.documentId).toBe('0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d');
  });
});
