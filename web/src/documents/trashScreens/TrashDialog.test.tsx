import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { held } from '../../test/fakeBackend';
import { entryOf, FakeDocuments, OWNER, trashedSnapshot } from '../../test/fakeTrashDocuments';
import { byText, click, flush, render, type Rendered } from '../../test/render';
import type { RestoredTrashDocument, TrashRestoreInput } from '../bundle';
import type { DialogOutcome } from '../documentTransport';
import { TrashDialog, type TrashDialogProps, type TrashReceipt } from './TrashDialog';
import type { TrashSnapshot } from './trashReplies';

let rendered: Rendered | null = null;

afterEach(() => {
  rendered?.unmount();
  rendered = null;
});

const body = () => document.body;
const dialog = () => body().querySelector<HTMLElement>('.nl-document-details');
const button = (text: string) => byText(body(), 'button', text) as HTMLButtonElement | null;
const titles = () =>
  [...body().querySelectorAll('.nl-details-card-heading strong')].map((e) => e.textContent);
const alertText = () => body().querySelector('.nl-details-alert')?.textContent ?? null;

function restoredFrom(snapshot: TrashSnapshot, input: TrashRestoreInput): RestoredTrashDocument {
  const revision = { ...snapshot.revision, id: 'rev-restored' };
  return {
    document: { ...snapshot.document, trashedAt: null, revisionId: revision.id, path: input.path },
    revision,
  };
}

async function openTrash(changes: Partial<TrashDialogProps> = {}, cloud = new FakeDocuments()) {
  const first = trashedSnapshot('doc-1', 'notes/Plan.md');
  if (!cloud.pages.has('')) {
    cloud.add(first);
    cloud.pages.set('', { documents: [entryOf(first)], nextCursor: null });
  }
  let guard = true;
  const props: TrashDialogProps = {
    open: true,
    scopeKey: '"/vault"',
    ownerId: OWNER,
    transport: cloud,
    isCurrent: () => true,
    beforeRestore: vi.fn(async () => () => guard),
    restore: vi.fn(async (input: TrashRestoreInput) => restoredFrom(first, input)),
    onRestored: vi.fn(async (): Promise<DialogOutcome> => ({ applied: true })),
    onClose: vi.fn(),
    onShowLocalRecovery: vi.fn(),
    ...changes,
  };
  rendered = render(<TrashDialog {...props} />);
  await flush();
  return { props, cloud, breakGuard: () => (guard = false) };
}

const press = (key: string, target: Element | null = dialog()) =>
  act(() => {
    target?.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
  });

describe('the Trash list', () => {
  it('opens on the first page, portalled to the body, with the dialog focused', async () => {
    const cloud = new FakeDocuments();
    cloud.pages.set('', { documents: [], nextCursor: null });
    const release = cloud.hold(/trash/);
    rendered = render(
      <TrashDialog
        open
        scopeKey="s"
        ownerId={OWNER}
        transport={cloud}
        isCurrent={() => true}
        restore={vi.fn()}
        onRestored={vi.fn()}
        onClose={vi.fn()}
        onShowLocalRecovery={vi.fn()}
      />,
    );
    expect(dialog()?.parentElement?.parentElement).toBe(body());
    expect(document.activeElement).toBe(dialog());
    expect(body().querySelector('.nl-details-empty h3')?.textContent).toBe('Opening your Trash');
    release();
    await flush();
    expect(body().querySelector('.nl-details-empty h3')?.textContent).toBe('Your Trash is empty');
    expect(body().textContent).toContain(
      'Documents you move to Trash will appear here. Your private vault stays private.',
    );
  });

  it('lists each document by its name without ".md", and offers review only with a vault open', async () => {
    await openTrash({ beforeRestore: undefined });
    expect(titles()).toEqual(['Plan']);
    expect(body().querySelector('.nl-details-card-heading')?.textContent).toContain('notes/Plan.md');
    const review = button('Review and restore');
    expect(review?.disabled).toBe(true);
    expect(review?.title).toBe('Open this vault before restoring.');
  });

  it('"Load older documents" appends the next page, skipping documents already listed', async () => {
    const cloud = new FakeDocuments();
    const [a, b, c] = ['doc-a', 'doc-b', 'doc-c'].map((id) => trashedSnapshot(id)) as [
      TrashSnapshot,
      TrashSnapshot,
      TrashSnapshot,
    ];
    cloud.pages.set('', { documents: [entryOf(a), entryOf(b)], nextCursor: 'page-2' });
    cloud.pages.set('page-2', { documents: [entryOf(b), entryOf(c)], nextCursor: null });
    await openTrash({}, cloud);
    click(button('Load older documents'));
    await flush();
    expect(titles()).toEqual(['doc-a', 'doc-b', 'doc-c']);
    expect(cloud.paths().at(-1)).toBe('/trash?limit=25&cursor=page-2');
    expect(button('Load older documents')).toBeNull();
  });

  it('shows a failure as the error alert and drops one of a scope that changed', async () => {
    const cloud = new FakeDocuments();
    cloud.pages.set('', {
      documents: Array.from({ length: 101 }, () => entryOf(trashedSnapshot('x'))),
      nextCursor: null,
    });
    await openTrash({}, cloud);
    expect(body().querySelector('.nl-details-alert.is-error')?.textContent).toBe(
      'The server returned an invalid Trash list.',
    );

    rendered?.unmount();
    const late = new FakeDocuments();
    late.pages.set('', { documents: [], nextCursor: null });
    const release = late.hold(/trash/);
    let current = true;
    rendered = render(
      <TrashDialog
        open
        scopeKey="s"
        ownerId={OWNER}
        transport={late}
        isCurrent={() => current}
        restore={vi.fn()}
        onRestored={vi.fn()}
        onClose={vi.fn()}
        onShowLocalRecovery={vi.fn()}
      />,
    );
    current = false;
    release();
    await flush();
    expect(alertText()).toBeNull();
  });
});

describe('reviewing and restoring', () => {
  it('previews the retained version, then restores it and tells what the page file menu did', async () => {
    const { props } = await openTrash();
    click(button('Review and restore'));
    await flush();
    expect(body().querySelector('.nl-details-confirm h3')?.textContent).toBe('Plan');
    expect(body().textContent).toContain(
      'Restore to notes/Plan.md. This creates a new private version. Existing pages and newer local drafts are never overwritten.',
    );
    expect(body().textContent).toContain('Rich formatting and document structure are included.');
    expect(body().querySelector('.nl-details-source-preview')?.textContent).toBe('# doc-1\n\nKept text.\n');
    click(button('Restore document'));
    await flush();
    expect(props.restore).toHaveBeenCalledTimes(1);
    const receipt = vi.mocked(props.onRestored).mock.calls[0]![0];
    expect(receipt).toMatchObject({ ownerId: OWNER, canApplyLocally: true, result: { role: 'owner' } });
    expect(alertText()).toBe(
      'Document restored. Its rich formatting, attachments and private history are retained.',
    );
    expect(body().querySelector('.nl-details-confirm h3')).toBeNull();
  });

  it.each<[string, DialogOutcome, boolean, string]>([
    [
      'the page was not opened',
      { applied: false },
      false,
      'Restored in the cloud. Review your local draft before opening it.',
    ],
    [
      'the handler gave its reason',
      { applied: false, reason: 'Your newer local work was kept.' },
      false,
      'Your newer local work was kept.',
    ],
    [
      'the local draft changed during the call',
      { applied: false },
      true,
      'The cloud document was restored. A newer local draft was kept; review it before opening the restored version.',
    ],
  ])('after a restore where %s, says so', async (_name, outcome, breaksDuringCall, message) => {
    const first = trashedSnapshot('doc-1', 'notes/Plan.md');
    let breakGuard = () => {};
    const opened = await openTrash({
      onRestored: vi.fn(async (_receipt: TrashReceipt) => outcome),
      restore: vi.fn(async (input: TrashRestoreInput) => {
        if (breaksDuringCall) breakGuard();
        return restoredFrom(first, input);
      }),
    });
    breakGuard = opened.breakGuard;
    click(button('Review and restore'));
    await flush();
    click(button('Restore document'));
    await flush();
    expect(alertText()).toBe(message);
  });

  it('refuses a restore whose local draft changed since the preview, before the journal is asked', async () => {
    const { props, breakGuard } = await openTrash();
    click(button('Review and restore'));
    await flush();
    breakGuard();
    click(button('Restore document'));
    await flush();
    expect(props.restore).not.toHaveBeenCalled();
    expect(body().querySelector('.nl-details-alert.is-error')?.textContent).toBe(
      'A newer local draft was kept. Review it before restoring this document.',
    );
  });

  it('runs one action at a time, shows its label, and stays open meanwhile', async () => {
    const journal = held<RestoredTrashDocument>();
    const { props } = await openTrash({ restore: vi.fn(() => journal.promise) });
    click(button('Review and restore'));
    await flush();
    click(button('Restore document'));
    await flush();
    expect(body().querySelector('.nl-details-footer [role="status"]')?.textContent).toBe('Restoring');
    expect(button('Restore document')?.disabled).toBe(true);
    expect(button('Refresh Trash')?.disabled).toBe(true);
    expect(button('Local operation recovery…')?.disabled).toBe(true);
    press('Escape');
    act(() => {
      body()
        .querySelector('.nl-document-details-backdrop')
        ?.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    expect(props.onClose).not.toHaveBeenCalled();
    expect(body().querySelector('.nl-details-confirm h3')?.textContent).toBe('Plan');
    const [input] = vi.mocked(props.restore).mock.calls[0]!;
    journal.release(restoredFrom(trashedSnapshot('doc-1', 'notes/Plan.md'), input));
    await flush();
    expect(props.restore).toHaveBeenCalledTimes(1);
    expect(body().querySelector('.nl-details-footer [role="status"]')?.textContent).toBe('');
  });

  it('Escape leaves a preview before it closes; the backdrop closes at once', async () => {
    const { props } = await openTrash();
    click(button('Review and restore'));
    await flush();
    press('Escape');
    expect(body().querySelector('.nl-details-confirm h3')).toBeNull();
    expect(props.onClose).not.toHaveBeenCalled();
    press('Escape');
    expect(props.onClose).toHaveBeenCalledTimes(1);

    click(button('Review and restore'));
    await flush();
    act(() => {
      body()
        .querySelector('.nl-document-details-backdrop')
        ?.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    expect(props.onClose).toHaveBeenCalledTimes(2);
  });

  it('"Refresh Trash" closes the preview and reloads the list', async () => {
    const { cloud } = await openTrash();
    click(button('Review and restore'));
    await flush();
    const lists = cloud.paths().filter((p) => p.startsWith('/trash')).length;
    click(button('Refresh Trash'));
    await flush();
    expect(body().querySelector('.nl-details-confirm h3')).toBeNull();
    expect(cloud.paths().filter((p) => p.startsWith('/trash'))).toHaveLength(lists + 1);
  });

  it('"Local operation recovery…" asks the page file menu for the local recovery', async () => {
    const { props } = await openTrash();
    click(button('Local operation recovery…'));
    expect(props.onShowLocalRecovery).toHaveBeenCalledTimes(1);
  });

  it('keeps Tab among its controls and gives the focus back where it was when it closes', async () => {
    const opener = document.createElement('button');
    body().appendChild(opener);
    opener.focus();
    const { props } = await openTrash();
    expect(document.activeElement).toBe(dialog());
    const controls = [...dialog()!.querySelectorAll<HTMLButtonElement>('button:not([disabled])')];
    controls.at(-1)!.focus();
    const tab = new KeyboardEvent('keydown', { key: 'Tab', bubbles: true, cancelable: true });
    act(() => {
      controls.at(-1)!.dispatchEvent(tab);
    });
    expect(tab.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(controls[0]);
    rendered?.rerender(<TrashDialog {...props} open={false} />);
    expect(dialog()).toBeNull();
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });
});
