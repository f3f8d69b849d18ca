import { TextSelection } from 'prosemirror-state';
import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { registerCommandProvider, type DocumentCommand } from '../../commands/registry';
import { stubElementSize } from '../../test/elementSize';
import { click, render } from '../../test/render';
import {
  change,
  DOCUMENT_ID,
  mountHost,
  savedPage,
  settle,
  typeAtEnd,
  type MountedHost,
} from '../../test/richEditorHost';
import { RichEditorHost } from './RichEditorHost';
import type { RichEditorHostProps } from './types';

vi.mock('./createRichView', async (importOriginal) =>
  (await import('../../test/keptRichViews')).keepingRichViews(await importOriginal()),
);

let host: MountedHost | null = null;
let unregister: (() => void) | null = null;
const bar = document.createElement('div');
document.body.appendChild(bar);

afterEach(() => {
  host?.rendered.unmount();
  host = null;
  unregister?.();
  unregister = null;
  vi.restoreAllMocks();
});

const errorLine = () => host!.rendered.container.querySelector('.nl-rich-error[role="alert"]')?.textContent;

describe('RichEditorHost toolbar', () => {
  it('renders the toolbar into the title bar and runs its tools in the editor', async () => {
    stubElementSize(() => ({ width: 1000, height: 34 }));
    host = await mountHost({ toolbarContainer: bar });
    const view = host.view();
    change(view, (state) => state.tr.setSelection(TextSelection.create(state.doc, 1, 6)));
    click(bar.querySelector('[data-rich-tool="bold"]'));
    await settle();
    expect(view.state.doc.firstChild?.firstChild?.marks.map((mark) => mark.type.name)).toEqual(['strong']);
    expect((await host.drafts[0])?.markdown).toBe('**Hello** world');
  });

  it('shows why a form tool cannot run when the page has no such command', async () => {
    stubElementSize(() => ({ width: 1000, height: 34 }));
    host = await mountHost({ toolbarContainer: bar });
    click(bar.querySelector('[data-rich-tool="link"]'));
    await settle();
    expect(errorLine()).toBe('Reopen this document to use that tool.');
  });

  it('renders no toolbar without a container', async () => {
    host = await mountHost({ toolbarContainer: null });
    expect(document.querySelector('[role="toolbar"]')).toBeNull();
  });
});

describe('RichEditorHost slash menu', () => {
  function provide(run: DocumentCommand['run']) {
    unregister = registerCommandProvider({
      scope: () => ({ owner: '/vault', path: 'page.md' }),
      commands: () => [{ id: 'insert.link', label: 'Link…', category: 'Insert', run }],
    });
  }
  const press = (key: string) =>
    act(() => {
      host!.view().dom.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    });
  const slashList = () => document.querySelector('.nl-rich-slash');

  it('offers the page commands for the typed slash text and runs the chosen one with its range', async () => {
    const run = vi.fn(async () => true);
    provide(run);
    host = await mountHost();
    typeAtEnd(host.view(), ' /li');
    expect(slashList()?.textContent).toContain('Link…');
    press('Enter');
    await settle();
    expect(run).toHaveBeenCalledWith({ from: 13, to: 16, text: '/li' });
    expect(slashList()).toBeNull();
  });

  it('closes on Escape and leaves the typed text', async () => {
    const run = vi.fn(async () => true);
    provide(run);
    host = await mountHost();
    typeAtEnd(host.view(), ' /li');
    expect(slashList()).not.toBeNull();
    press('Escape');
    expect(slashList()).toBeNull();
    expect(run).not.toHaveBeenCalled();
    expect(host.surfaceText()).toBe('Hello world /li');
  });
});

describe('RichEditorHost opening', () => {
  it('loads a revision that arrived while the page was still opening', async () => {
    const page = await savedPage('Opened text');
    const onReady = vi.fn();
    const props: RichEditorHostProps = {
      toolbarContainer: null,
      preferenceKey: null,
      commandPath: 'page.md',
      documentId: DOCUMENT_ID,
      revisionId: 'rev-1',
      acknowledgedRevisionIds: [],
      acknowledgedRevision: null,
      markdown: page.markdown,
      companion: page.companion,
      resolveAsset: () => null,
      readOnly: false,
      onDraft: vi.fn(),
      onReady,
      onRecovery: vi.fn(),
      onConflict: vi.fn(),
    };
    // The page's companion is still being verified when the next revision arrives.
    const rendered = render(<RichEditorHost {...props} />);
    rendered.rerender(
      <RichEditorHost {...props} revisionId="rev-2" markdown="Newer text" companion={null} />,
    );
    await settle();
    expect(rendered.container.querySelector('.nl-rich-surface')?.textContent).toBe('Newer text');
    expect(props.onConflict).not.toHaveBeenCalled();
    rendered.unmount();
  });
});
