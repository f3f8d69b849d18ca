import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { DOCUMENT_ID, fakeDocuments, type FakeDocuments } from '../../test/fakeDocumentTransport';
import { byText, click, flush, render, typeInto, type Rendered } from '../../test/render';
import type { DialogOutcome } from '../documentTransport';
import { DocumentDetailsDialog, type DocumentDetailsDialogProps } from './DocumentDetailsDialog';

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
  document.body.innerHTML = '';
});

const SCOPE = JSON.stringify(['/vault', 'notes/plan.md']);

function propsFor(fake: FakeDocuments, overrides: Partial<DocumentDetailsDialogProps> = {}) {
  return {
    open: true,
    section: 'history' as const,
    scopeKey: SCOPE,
    ownerId: 'owner-1',
    path: 'notes/plan.md',
    transport: fake.transport,
    beforeMutation: async () => fake.savedSource(),
    onDocumentChanged: vi.fn(async (): Promise<DialogOutcome> => ({ applied: true })),
    onClose: vi.fn(),
    ...overrides,
  };
}

async function openDialog(fake: FakeDocuments, overrides: Partial<DocumentDetailsDialogProps> = {}) {
  const props = propsFor(fake, overrides);
  view = render(<DocumentDetailsDialog {...props} />);
  await flush();
  return props;
}

const dialog = () => document.querySelector<HTMLElement>('.nl-document-details');
const text = () => dialog()?.textContent ?? '';
const button = (label: string) => {
  const found = [...document.querySelectorAll<HTMLButtonElement>('.nl-document-details button')].find(
    (b) => b.textContent?.trim() === label || b.getAttribute('aria-label') === label,
  );
  if (!found) throw new Error(`No button "${label}".`);
  return found;
};
const alertText = () => document.querySelector('.nl-details-alert')?.textContent ?? '';

async function press(label: string) {
  click(button(label));
  await flush();
}

function pressKey(target: EventTarget, key: string) {
  act(
    () => void target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true })),
  );
}

describe('DocumentDetailsDialog', () => {
  it('shows the opening state until the document arrives, then its title, role and version', async () => {
    const fake = fakeDocuments({ contents: ['# Launch plan\n\nDraft.\n'] });
    const release = fake.hold();
    view = render(<DocumentDetailsDialog {...propsFor(fake)} />);
    expect(dialog()?.parentElement?.parentElement).toBe(document.body);
    expect(text()).toContain('Opening document details');
    expect(text()).toContain('Loading your saved document…');
    expect(document.querySelector('.nl-details-footer')?.textContent).toContain('Loading');
    release();
    await flush();
    expect(dialog()?.querySelector('h2')?.textContent).toBe('Launch plan');
    expect(dialog()?.querySelector('.nl-details-role')?.textContent).toBe('owner');
    expect(text()).toContain('Version 1');
    expect(document.querySelector('.nl-details-footer')?.textContent).toContain(
      'Private access · saved versions',
    );
  });

  it('shows an unavailable document with its failure and offers a reload that recovers', async () => {
    const fake = fakeDocuments();
    fake.failNext('POST', /^\/resolve$/, 'The documents service could not be reached.');
    await openDialog(fake);
    expect(text()).toContain('Document unavailable');
    expect(document.querySelector('.nl-details-alert.is-error')?.textContent).toContain(
      'The documents service could not be reached.',
    );
    await press('Reload saved version');
    expect(text()).not.toContain('Document unavailable');
    expect(text()).toContain('SAVED VERSIONS');
  });

  it.each([
    ['history', 'owner', /\/revisions$/, true],
    ['history', 'editor', /\/revisions$/, true],
    ['history', 'commenter', /\/revisions$/, false],
    ['history', 'reader', /\/revisions$/, false],
    ['share', 'owner', /\/grants$/, true],
    ['share', 'editor', /\/grants$/, false],
    ['review', 'reader', /\/annotations$/, true],
    ['review', 'owner', /\/annotations$/, true],
  ] as const)(
    'on %s for the %s reads the list only when the role may see it: %s',
    async (section, role, list, read) => {
      const fake = fakeDocuments({ role });
      await openDialog(fake, { section });
      expect(fake.callsTo('GET', list)).toHaveLength(read ? 1 : 0);
    },
  );

  it.each([
    ['commenter', 'Current version only'],
    ['reader', 'Current version only'],
  ] as const)('tells a %s that only the current version is theirs', async (role, title) => {
    await openDialog(fakeDocuments({ role }));
    expect(text()).toContain(title);
  });

  it.each([
    [100, true],
    [99, false],
  ])('with %i saved versions offers older ones: %s', async (count, offered) => {
    const fake = fakeDocuments({ contents: Array.from({ length: count + 5 }, (_, i) => `v${i + 1}`) });
    // The newest page of the list holds `count` entries when the service answers that many.
    const request = fake.transport.request.bind(fake.transport);
    fake.transport.request = async <T,>(path: string, init?: Parameters<typeof request>[1]) => {
      const reply = await request<T>(path, init);
      if (path.endsWith('/revisions')) (reply as { revisions: unknown[] }).revisions.splice(count);
      return reply;
    };
    await openDialog(fake);
    expect(dialog()!.querySelectorAll('.nl-details-history>aside>button')).toHaveLength(
      count + (offered ? 1 : 0),
    );
    if (!offered) return;
    await press('Load older versions');
    expect(fake.calls.at(-1)!.path).toBe(`/${DOCUMENT_ID}/revisions?before=6`);
    expect(text()).not.toContain('Load older versions');
    expect(dialog()!.querySelectorAll('.nl-details-history>aside>button')).toHaveLength(count + 5);
  });

  it('compares the first 350 lines of longer versions and says so under the comparison', async () => {
    const lines = (tag: string) => Array.from({ length: 351 }, (_, i) => `${tag} ${i}`).join('\n');
    await openDialog(fakeDocuments({ contents: [lines('old'), lines('new')] }));
    click(byText(dialog()!, '.nl-details-history>aside>button', 'Original saved version'));
    await flush();
    expect(dialog()!.querySelectorAll('.nl-details-diff>div')).toHaveLength(700);
    expect(dialog()!.querySelector('.nl-details-diff>p')?.textContent).toBe(
      'Preview is limited to the first 350 lines. Restoring uses the complete saved version.',
    );
  });

  describe('restoring a version', () => {
    async function openConfirmation(
      fake: FakeDocuments,
      overrides: Partial<DocumentDetailsDialogProps> = {},
    ) {
      const props = await openDialog(fake, overrides);
      click(byText(dialog()!, '.nl-details-history>aside>button', 'Original saved version'));
      await flush();
      await press('Restore');
      return props;
    }

    it('compares the chosen version with the current one, then saves it as a new version the page adopts', async () => {
      const fake = fakeDocuments({ contents: ['alpha\nbeta', 'alpha\ngamma'] });
      const props = await openDialog(fake);
      click(byText(dialog()!, '.nl-details-history>aside>button', 'Original saved version'));
      await flush();
      expect(dialog()!.querySelector('.is-selected')?.textContent).toContain('1');
      const lines = [...dialog()!.querySelectorAll('.nl-details-diff>div')].map(
        (l) => `${l.className} ${l.textContent}`,
      );
      expect(lines).toEqual(['is-context  alpha', 'is-removed −beta', 'is-added +gamma']);
      await press('Restore');
      expect(text()).toContain('REVIEW BEFORE APPLYING');
      expect(text()).toContain('Restore version 1?');
      await press('Restore as new version');
      expect(props.onDocumentChanged).toHaveBeenCalledTimes(1);
      expect(vi.mocked(props.onDocumentChanged!).mock.calls[0]![0]).toMatchObject({
        scopeKey: SCOPE,
        ownerId: 'owner-1',
        previousRevisionId: 'rev-2',
        savedSource: { content: 'alpha\ngamma' },
        result: { revision: { id: 'rev-3', content: 'alpha\nbeta' }, role: 'owner' },
      });
      expect(alertText()).toBe('Saved as a new version. Earlier versions are preserved.');
      expect(text()).not.toContain('REVIEW BEFORE APPLYING');
      expect(text()).toContain('Version 3');
      expect(text()).toContain('Restored version');
    });

    it.each([
      [{ applied: false, reason: 'Your newer local draft was kept.' }, 'Your newer local draft was kept.'],
      [
        { applied: false },
        'The saved document changed. Your newer local draft was kept; review it in the editor.',
      ],
    ])('tells what the page kept when it did not take the change', async (outcome, shown) => {
      const fake = fakeDocuments({ contents: ['one', 'two'] });
      await openConfirmation(fake, { onDocumentChanged: async () => outcome });
      await press('Restore as new version');
      expect(alertText()).toBe(shown);
    });

    it('shows a refusal of the plan and stays on the list', async () => {
      const fake = fakeDocuments({ contents: ['one', 'two'] });
      await openConfirmation(fake, {
        beforeMutation: async () => ({ ...fake.savedSource(), content: 'typed' }),
      });
      expect(alertText()).toContain('Your saved source differs from this document.');
      expect(text()).not.toContain('REVIEW BEFORE APPLYING');
    });

    it.each([
      ['without a save step', { beforeMutation: undefined }],
      ['without a page to take the change', { onDocumentChanged: undefined }],
    ])('offers no restore %s', async (_case, overrides) => {
      const fake = fakeDocuments({ contents: ['one', 'two'] });
      await openDialog(fake, overrides);
      click(byText(dialog()!, '.nl-details-history>aside>button', 'Original saved version'));
      await flush();
      expect(button('Restore').disabled).toBe(true);
      expect(button('Restore').title).toBe('Open this document in the editor first.');
    });

    it('leaves the confirmation on Escape before it closes the dialog', async () => {
      const fake = fakeDocuments({ contents: ['one', 'two'] });
      const props = await openConfirmation(fake);
      pressKey(document.activeElement ?? document.body, 'Escape');
      expect(text()).not.toContain('REVIEW BEFORE APPLYING');
      expect(props.onClose).not.toHaveBeenCalled();
      pressKey(dialog()!, 'Escape');
      expect(props.onClose).toHaveBeenCalledTimes(1);
    });
  });

  it('neither closes nor leaves anything while an action runs', async () => {
    const fake = fakeDocuments({ contents: ['one', 'two'] });
    const props = await openDialog(fake);
    const release = fake.hold();
    click(byText(dialog()!, '.nl-details-history>aside>button', 'Original saved version'));
    expect(document.querySelector('.nl-details-footer')?.textContent).toContain('Loading version');
    pressKey(dialog()!, 'Escape');
    act(() => {
      document
        .querySelector('.nl-document-details-backdrop')!
        .dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    expect(button('Done').disabled).toBe(true);
    expect(props.onClose).not.toHaveBeenCalled();
    release();
    await flush();
    act(() => {
      document
        .querySelector('.nl-document-details-backdrop')!
        .dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it('keeps Tab inside the dialog and gives the focus back on close', async () => {
    const opener = document.createElement('button');
    document.body.appendChild(opener);
    opener.focus();
    const fake = fakeDocuments();
    const props = await openDialog(fake);
    const closeButton = button('Close document details');
    const done = button('Done');
    done.focus();
    pressKey(done, 'Tab');
    expect(document.activeElement).toBe(closeButton);
    view!.rerender(<DocumentDetailsDialog {...props} open={false} />);
    expect(dialog()).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('drops what an earlier page answers after the dialog moved to another page', async () => {
    const first = fakeDocuments({ contents: ['# First page\n'] });
    const second = fakeDocuments({ path: 'notes/other.md', contents: ['# Second page\n'] });
    const release = first.hold();
    const props = propsFor(first);
    view = render(<DocumentDetailsDialog {...props} />);
    view.rerender(
      <DocumentDetailsDialog
        {...props}
        scopeKey={JSON.stringify(['/vault', 'notes/other.md'])}
        path="notes/other.md"
        transport={second.transport}
      />,
    );
    await flush();
    release();
    await flush();
    expect(first.calls[0]!.signal?.aborted).toBe(true);
    expect(dialog()?.querySelector('h2')?.textContent).toBe('Second page');
    expect(alertText()).toBe('');
  });

  it('loads a tab when it is chosen and keeps what was typed in another tab', async () => {
    const fake = fakeDocuments();
    await openDialog(fake, { section: 'review' });
    const field = () => dialog()!.querySelector<HTMLTextAreaElement>('.nl-details-composer>textarea')!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(
        field(),
        'Half a thought',
      );
      field().dispatchEvent(new Event('input', { bubbles: true }));
    });
    await press('Share');
    expect(fake.callsTo('GET', /\/grants$/)).toHaveLength(1);
    expect(button('Share').getAttribute('aria-current')).toBe('page');
    await press('Review');
    expect(field().value).toBe('Half a thought');
  });

  describe('Share', () => {
    it('adds, changes and removes access for the owner', async () => {
      const fake = fakeDocuments({
        grants: [{ actor_id: 'a-1', label: 'mia', email: 'mia@example.com', role: 'reader' }],
      });
      await openDialog(fake, {
        section: 'share',
        privateLink: (id) => `https://example.test/account/documents/${id}`,
      });
      expect(text()).toContain('PEOPLE WITH ACCESS 2');
      const mia = byText(dialog()!, '.nl-details-person', 'mia@example.com')!;
      expect(mia.querySelector('.nl-details-person-avatar')?.textContent).toBe('M');
      const role = mia.querySelector('select')!;
      act(() => {
        role.value = 'editor';
        role.dispatchEvent(new Event('change', { bubbles: true }));
      });
      await flush();
      expect(fake.callsTo('PUT', /\/grants\/a-1$/)[0]!.body).toEqual({ role: 'editor' });
      expect(alertText()).toBe('Access updated.');
      typeInto(dialog()!.querySelector('.nl-details-share-form input'), '  sam  ');
      await press('Add access');
      expect(fake.callsTo('POST', /\/grants$/)[0]!.body).toEqual({ recipient: 'sam', role: 'reader' });
      expect(alertText()).toBe('Access added. No email was sent.');
      expect((dialog()!.querySelector('.nl-details-share-form input') as HTMLInputElement).value).toBe('');
      expect(text()).toContain('PEOPLE WITH ACCESS 3');
      await press('Remove');
      expect(alertText()).toBe('Access removed. Previously downloaded copies remain with the recipient.');
      expect(fake.grants.map((g) => g.actor_id)).toEqual(['actor-sam']);
    });

    it('tells other roles what they have', async () => {
      await openDialog(fakeDocuments({ role: 'editor' }), { section: 'share' });
      expect(text()).toContain('You have editor access. Only the owner can add people or change roles.');
      expect(dialog()!.querySelector('.nl-details-share-form')).toBeNull();
    });
  });

  describe('Review', () => {
    function selectIn(field: HTMLTextAreaElement, from: number, to: number) {
      act(() => {
        field.setSelectionRange(from, to);
        field.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
      });
    }

    it('posts a comment on a picked passage and clears the composer', async () => {
      const fake = fakeDocuments();
      await openDialog(fake, { section: 'review' });
      await press('Select passage');
      selectIn(dialog()!.querySelector('.nl-details-source-picker textarea')!, 2, 6);
      expect(dialog()!.querySelector('.nl-details-anchor')?.textContent).toBe('Plan');
      expect(text()).toContain('Anchored to the selected passage');
      const field = dialog()!.querySelector<HTMLTextAreaElement>('.nl-details-composer>textarea')!;
      act(() => {
        Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(
          field,
          '  Why this name?  ',
        );
        field.dispatchEvent(new Event('input', { bubbles: true }));
      });
      await press('Add comment');
      expect(fake.callsTo('POST', /\/comments$/)[0]!.body).toMatchObject({
        body: 'Why this name?',
        anchor: { from: 2, to: 6, quote: 'Plan' },
      });
      expect(alertText()).toBe('Comment added.');
      expect(field.value).toBe('');
      expect(dialog()!.querySelector('.nl-details-anchor:not(.nl-details-review-card *)')).toBeNull();
      expect(byText(dialog()!, '.nl-details-review-card', 'Why this name?')?.textContent).toContain('You');
    });

    it('refuses a passage picked before the document changed', async () => {
      const fake = fakeDocuments();
      await openDialog(fake, { section: 'review' });
      await press('Select passage');
      selectIn(dialog()!.querySelector('.nl-details-source-picker textarea')!, 2, 6);
      await press('Suggest edit');
      fake.edit('# Plan B\n\nFirst line.\n');
      click(dialog()!.querySelector('.nl-details-composer-footer button'));
      await flush();
      expect(alertText()).toContain('The selected text changed. Select the passage again before posting.');
      expect(fake.callsTo('POST', /\/suggestions$/)).toHaveLength(0);
    });

    it('shows a stale pending suggestion as changed and does not offer to accept it', async () => {
      const fake = fakeDocuments({
        suggestions: [
          {
            id: 's-1',
            actor_id: 'editor-1',
            status: 'pending',
            stale: true,
            anchor: { from: 2, to: 6, quote: 'Plan' },
            replacement: 'Roadmap',
            base_revision: 'rev-1',
          },
        ],
      });
      await openDialog(fake, { section: 'review' });
      expect(dialog()!.querySelector('.nl-details-status.is-stale')?.textContent).toBe('Source changed');
      expect(button('Review & accept').disabled).toBe(true);
      expect(button('Review & accept').title).toBe(
        'The original selection changed; request a fresh suggestion.',
      );
      expect(dialog()!.querySelector('.nl-details-tabs small')?.textContent).toBe('1');
    });

    it('accepts a suggestion after its confirmation', async () => {
      const fake = fakeDocuments({
        suggestions: [
          {
            id: 's-1',
            actor_id: 'editor-1',
            status: 'pending',
            anchor: { from: 2, to: 6, quote: 'Plan' },
            replacement: 'Roadmap',
            base_revision: 'rev-1',
          },
        ],
      });
      const props = await openDialog(fake, { section: 'review' });
      await press('Review & accept');
      expect(text()).toContain('Accept this suggested edit?');
      await press('Accept and save');
      expect(vi.mocked(props.onDocumentChanged!).mock.calls[0]![0].result.revision.content).toBe(
        '# Roadmap\n\nFirst line.\n',
      );
      expect(alertText()).toBe('Saved as a new version. Earlier versions are preserved.');
      expect(text()).toContain('accepted');
    });

    it.each([
      ['owner', true, true],
      ['editor', true, true],
      ['commenter', true, false],
      ['reader', false, false],
    ] as const)('lets the %s resolve their own comment: %s, and another’s: %s', async (role, own, others) => {
      const fake = fakeDocuments({
        role,
        comments: [
          { id: 'c-1', actor_id: 'owner-1', body: 'Mine', resolved: false },
          { id: 'c-2', actor_id: 'someone', body: 'Theirs', resolved: true },
        ],
      });
      await openDialog(fake, { section: 'review' });
      const card = (body: string) => byText(dialog()!, '.nl-details-review-card', body)!;
      expect(card('Mine').querySelector('button')?.textContent ?? null).toBe(own ? 'Resolve' : null);
      expect(card('Theirs').querySelector('button')?.textContent ?? null).toBe(others ? 'Reopen' : null);
      expect(card('Theirs').className).toContain('is-resolved');
      if (!own) return;
      click(card('Mine').querySelector('button'));
      await flush();
      expect(fake.callsTo('PUT', /\/comments\/c-1$/)[0]!.body).toEqual({ resolved: true });
      expect(card('Mine').querySelector('button')?.textContent).toBe('Reopen');
    });

    it('gives readers no composer', async () => {
      await openDialog(fakeDocuments({ role: 'reader' }), { section: 'review' });
      expect(dialog()!.querySelector('.nl-details-composer')).toBeNull();
      expect(text()).toContain('Your reader role can view current comments.');
    });
  });
});
