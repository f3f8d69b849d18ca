/**
 * A rich editor host for component tests: mounted on a small page, with its callbacks recorded
 * and the ProseMirror view it created at hand (see keptRichViews.ts), so the view can be driven
 * directly.
 */
import { TextSelection, type EditorState, type Transaction } from 'prosemirror-state';
import type { EditorView } from 'prosemirror-view';
import { act } from 'react';
import { vi } from 'vitest';

import { RichEditorHost } from '../documents/editor/RichEditorHost';
import type { RichEditorHostPort, RichEditorHostProps } from '../documents/editor/types';
import { hydrateRichDocument, serializeRichDocument, type RichSnapshot } from '../rich';
import { keptRichViews } from './keptRichViews';
import { render, type Rendered } from './render';

export const DOCUMENT_ID = '6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b';

const views = keptRichViews;

// jsdom lays nothing out; ProseMirror measures ranges when it scrolls the selection into view.
Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect = () => new DOMRect();

// Every wait of the host is on a content hash, which the web crypto service answers in a later
// task; counting the hashes tells when the host's asynchronous steps have finished.
let hashesStarted = 0;
let hashesInFlight = 0;
const digest = crypto.subtle.digest.bind(crypto.subtle);
crypto.subtle.digest = (async (...args: Parameters<typeof digest>) => {
  hashesStarted++;
  hashesInFlight++;
  try {
    return await digest(...args);
  } finally {
    hashesInFlight--;
  }
}) as typeof crypto.subtle.digest;

const QUIET_TURNS = 3;
const MOST_TURNS = 10_000;

/**
 * Lets the host's asynchronous steps finish, inside act. React renders the updates of one act
 * scope as it closes, and the effects of that render may start new steps: scopes are repeated
 * until one passes without a hash.
 */
export async function settle(): Promise<void> {
  for (let turn = 0; turn < MOST_TURNS;) {
    const before = hashesStarted;
    await act(async () => {
      for (let quiet = 0; quiet < QUIET_TURNS && turn < MOST_TURNS; turn++) {
        await new Promise((done) => setTimeout(done, 0));
        quiet = hashesInFlight === 0 ? quiet + 1 : 0;
      }
    });
    if (hashesStarted === before && hashesInFlight === 0) return;
  }
}

export interface MountedHost {
  rendered: Rendered;
  props: RichEditorHostProps;
  /** The latest port handed to `onReady` (null after unmounting). */
  port(): RichEditorHostPort;
  view(): EditorView;
  /** The snapshots handed to `onDraft`, in order. */
  drafts: Promise<RichSnapshot>[];
  surfaceText(): string;
  /** Re-renders with the properties changed and lets the host's asynchronous steps settle. */
  update(changes: Partial<RichEditorHostProps>): Promise<void>;
}

export async function mountHost(changes: Partial<RichEditorHostProps> = {}): Promise<MountedHost> {
  const drafts: Promise<RichSnapshot>[] = [];
  let port: RichEditorHostPort | null = null;
  let props: RichEditorHostProps = {
    toolbarContainer: null,
    preferenceKey: null,
    commandPath: 'page.md',
    documentId: DOCUMENT_ID,
    revisionId: 'rev-1',
    acknowledgedRevisionIds: [],
    acknowledgedRevision: null,
    markdown: 'Hello world',
    companion: null,
    resolveAsset: () => null,
    readOnly: false,
    onDraft: vi.fn((snapshot: Promise<RichSnapshot>) => {
      drafts.push(snapshot);
      snapshot.catch(() => {});
    }),
    onReady: vi.fn((ready: RichEditorHostPort | null) => {
      port = ready;
    }),
    onRecovery: vi.fn(),
    onConflict: vi.fn(),
    ...changes,
  };
  const before = views.length;
  const rendered = render(<RichEditorHost {...props} />);
  await settle();
  if (views.length === before) throw new Error('The rich editor did not open.');
  const view = views[views.length - 1]!;
  const surface = rendered.container.querySelector('.nl-rich-surface')!;
  return {
    rendered,
    get props() {
      return props;
    },
    port: () => {
      if (!port) throw new Error('The rich editor has no port.');
      return port;
    },
    view: () => view,
    drafts,
    surfaceText: () => surface.textContent ?? '',
    update: async (next) => {
      props = { ...props, ...next };
      rendered.rerender(<RichEditorHost {...props} />);
      await settle();
    },
  };
}

/** Dispatches the transaction `build` makes of the view's state, as React sees an event. */
export function change(view: EditorView, build: (state: EditorState) => Transaction): void {
  act(() => view.dispatch(build(view.state)));
}

/** Types `text` at the end of the document's last textblock, as one transaction; the cursor follows it. */
export function typeAtEnd(view: EditorView, text: string): void {
  change(view, (state) => {
    const end = state.doc.content.size - 1;
    const tr = state.tr.insertText(text, end);
    return tr.setSelection(TextSelection.create(tr.doc, end + text.length));
  });
}

/** The snapshot a first save of `markdown` gives: its page text and companion, with block ids. */
export async function savedPage(markdown: string, baseRevision = 'rev-0'): Promise<RichSnapshot> {
  const session = await hydrateRichDocument(markdown, null);
  return serializeRichDocument(session, { documentId: DOCUMENT_ID, baseRevision }, null);
}
