import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { toVaultPath } from '../../ipc/paths';
import { resetStoreForTesting, useStore } from '../../state/store';
import { commandBackend, held, type CommandAnswer } from '../../test/fakeBackend';
import { byText, click, flush, render, type Rendered } from '../../test/render';
import type { DocumentBundle } from '../bundle';
import { LocalRecoveryDialog } from './LocalRecoveryDialog';

const VAULT = '/vault';
const ACTOR = 'actor-1';

function record(changes: Partial<DocumentBundle>): DocumentBundle {
  return {
    actorId: ACTOR,
    ownerId: ACTOR,
    documentId: `doc-${changes.path ?? 'x'}`,
    path: 'notes/page.md',
    revision: { id: 'rev-1', content: 'Kept\n', metadata: null },
    version: 4,
    pending: null,
    inflight: null,
    lifecycle: null,
    status: 'trashed',
    error: null,
    ...changes,
  };
}

const trashed = record({ path: 'notes/Plan.md', status: 'trashed', lifecycle: { kind: 'trash' } });
const pending = record({ path: 'notes/Moving.md', status: 'pending', lifecycle: { kind: 'move' } });
const conflicted = record({
  path: 'notes/Clash.md',
  status: 'conflict',
  lifecycle: { kind: 'trash' },
  error: 'The cloud revision changed.',
});

let rendered: Rendered | null = null;
let vaultOpen = true;

beforeEach(() => {
  resetStoreForTesting();
  useStore.getState().setVaultPath(toVaultPath(VAULT));
  vaultOpen = true;
});

afterEach(() => {
  rendered?.unmount();
  rendered = null;
});

const body = () => document.body;
const card = (path: string) => byText(body(), '.nl-details-review-card', path);
const buttonsOf = (path: string) =>
  [...(card(path)?.querySelectorAll('button') ?? [])].map((b) => b.textContent);
const inCard = (path: string, text: string) => byText(card(path)!, 'button', text);
const button = (text: string) => byText(body(), 'button', text) as HTMLButtonElement | null;
const errorAlert = () => body().querySelector('.nl-details-alert.is-error')?.textContent ?? null;

async function openRecovery(
  answers: Record<string, CommandAnswer>,
  records = [trashed, pending, conflicted],
) {
  const backend = commandBackend({ document_bundle_trash_entries: () => records, ...answers });
  const onRestored = vi.fn();
  const onClose = vi.fn();
  rendered = render(
    <LocalRecoveryDialog
      open
      vaultPath={VAULT}
      actor={ACTOR}
      isVaultCurrent={() => vaultOpen}
      onRestored={onRestored}
      onClose={onClose}
    />,
  );
  await flush();
  const sent = (command: string) => backend.calls.filter((c) => c.command === command).map((c) => c.args);
  return { backend, sent, onRestored, onClose };
}

describe('the local recovery list', () => {
  it('shows each record with its sentence, its error and the actions its state allows', async () => {
    const { sent } = await openRecovery({});
    expect(sent('document_bundle_trash_entries')).toEqual([{ vaultPath: VAULT, expectedActor: ACTOR }]);
    expect(card('notes/Plan.md')?.textContent).toContain(
      'Content, rich formatting, and private revision history are retained.',
    );
    expect(card('notes/Moving.md')?.textContent).toContain(
      'The protected operation is saved on this Mac and needs a connection to finish.',
    );
    expect(card('notes/Clash.md')?.textContent).toContain(
      'A newer local or cloud source needs review. Its full bundle is preserved; no local source was overwritten.',
    );
    expect(card('notes/Clash.md')?.textContent).toContain('The cloud revision changed.');
    expect(buttonsOf('notes/Plan.md')).toEqual(['Restore…', 'Retry synchronization', 'Save recovery bundle']);
    expect(buttonsOf('notes/Moving.md')).toEqual(['Retry synchronization', 'Save recovery bundle']);
    expect(buttonsOf('notes/Clash.md')).toEqual(['Save recovery bundle']);
  });

  it('says when it is opening and when there is nothing to recover', async () => {
    const entries = held<DocumentBundle[]>();
    await openRecovery({ document_bundle_trash_entries: () => entries.promise });
    expect(body().querySelector('.nl-details-empty h3')?.textContent).toBe('Opening Trash…');
    entries.release([]);
    await flush();
    expect(body().querySelector('.nl-details-empty h3')?.textContent).toBe('No rich documents in Trash');
    expect(body().querySelector('.nl-details-empty p')?.textContent).toBe(
      'Rich documents moved to Trash on this Mac will appear here. Plain Markdown files use the vault’s .trash folder.',
    );
  });

  it('shows a list of a vault that closed meanwhile as the vault-changed refusal', async () => {
    const entries = held<DocumentBundle[]>();
    await openRecovery({ document_bundle_trash_entries: () => entries.promise });
    vaultOpen = false;
    entries.release([trashed]);
    await flush();
    expect(card('notes/Plan.md')).toBeNull();
    expect(errorAlert()).toBe('The vault changed. Reopen Trash in the original vault.');
  });
});

describe('the local recovery actions', () => {
  it('restores a trashed record after its confirmation and hands the result to the page file menu', async () => {
    const restored = { ...trashed, status: 'clean' as const, lifecycle: null };
    const { sent, onRestored } = await openRecovery({ document_bundle_lifecycle: () => restored });
    click(inCard('notes/Plan.md', 'Restore…'));
    const confirm = body().querySelector('.nl-details-confirm')!;
    expect(confirm.querySelector('.nl-details-eyebrow')?.textContent).toBe('REVIEW BEFORE RESTORING');
    expect(confirm.querySelector('h3')?.textContent).toBe('Restore Plan.md?');
    expect(confirm.querySelector('p')?.textContent).toBe(
      'The document and its rich formatting return to notes/Plan.md. Existing local or cloud pages are never overwritten. Earlier versions and recovery archives remain private.',
    );
    click(button('Restore document'));
    await flush();
    expect(sent('document_bundle_lifecycle')).toEqual([
      expect.objectContaining({
        vaultPath: VAULT,
        expectedActor: ACTOR,
        path: 'notes/Plan.md',
        kind: 'restore',
        expectedVersion: 4,
      }),
    ]);
    expect(onRestored).toHaveBeenCalledWith(restored);
    expect(body().querySelector('.nl-details-confirm h3')).toBeNull();
    expect(sent('document_bundle_trash_entries')).toHaveLength(2);
  });

  it('"Back" and Escape leave the confirmation without restoring; Escape then closes', async () => {
    const { sent, onClose } = await openRecovery({});
    click(inCard('notes/Plan.md', 'Restore…'));
    click(button('Back'));
    expect(body().querySelector('.nl-details-confirm h3')).toBeNull();
    click(inCard('notes/Plan.md', 'Restore…'));
    const escape = () =>
      act(() => {
        body()
          .querySelector('.nl-document-details')
          ?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      });
    escape();
    expect(body().querySelector('.nl-details-confirm h3')).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    escape();
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(sent('document_bundle_lifecycle')).toEqual([]);
  });

  it('"Retry synchronization" runs a pass for the record, then lists again', async () => {
    const { sent } = await openRecovery({ document_bundle_flush: () => pending });
    click(inCard('notes/Moving.md', 'Retry synchronization'));
    await flush();
    expect(sent('document_bundle_flush')).toEqual([
      { vaultPath: VAULT, expectedActor: ACTOR, path: 'notes/Moving.md' },
    ]);
    expect(sent('document_bundle_trash_entries')).toHaveLength(2);
  });

  it('"Save recovery bundle" writes the whole record, indented by two spaces, where the user chose', async () => {
    const { sent } = await openRecovery({
      'shell:dialog|save': () => '/home/me/recovery.json',
      'shell:fs|write_text_file': () => null,
    });
    click(inCard('notes/Clash.md', 'Save recovery bundle'));
    await flush();
    expect(sent('shell:dialog|save')).toEqual([
      {
        options: {
          defaultPath: 'NoteLoom-Trash-recovery.json',
          filters: [{ name: 'Full document recovery', extensions: ['json'] }],
        },
      },
    ]);
    expect(sent('shell:fs|write_text_file')).toEqual([
      { path: '/home/me/recovery.json', data: JSON.stringify(conflicted, null, 2) },
    ]);
  });

  it('writes nothing when the save dialog is cancelled or the vault changed while it was up', async () => {
    const chosen = held<string | null>();
    const { sent } = await openRecovery({
      'shell:dialog|save': () => chosen.promise,
      'shell:fs|write_text_file': () => null,
    });
    click(inCard('notes/Clash.md', 'Save recovery bundle'));
    vaultOpen = false;
    chosen.release('/home/me/recovery.json');
    await flush();
    expect(sent('shell:fs|write_text_file')).toEqual([]);
    expect(errorAlert()).toBe('The vault changed. Reopen Trash in the original vault.');
  });

  it.each<[string, string, string]>([
    ['Restore document', 'notes/Plan.md', 'document_bundle_lifecycle'],
    ['Retry synchronization', 'notes/Moving.md', 'document_bundle_flush'],
    ['Save recovery bundle', 'notes/Moving.md', 'shell:dialog|save'],
  ])('refuses "%s" once the vault changed, before any call', async (action, path, command) => {
    const { sent } = await openRecovery({});
    if (action === 'Restore document') click(inCard(path, 'Restore…'));
    vaultOpen = false;
    click(action === 'Restore document' ? button(action) : inCard(path, action));
    await flush();
    expect(sent(command)).toEqual([]);
    expect(errorAlert()).toBe('The vault changed. Reopen Trash in the original vault.');
  });

  it('runs one action at a time and shows a failure as the error alert', async () => {
    let failPass!: (failure: unknown) => void;
    const pass = new Promise<DocumentBundle>((_resolve, reject) => (failPass = reject));
    const { sent } = await openRecovery({
      document_bundle_flush: () => pass,
      'shell:dialog|save': () => null,
    });
    click(inCard('notes/Moving.md', 'Retry synchronization'));
    expect(inCard('notes/Plan.md', 'Save recovery bundle')?.hasAttribute('disabled')).toBe(true);
    click(inCard('notes/Plan.md', 'Save recovery bundle'));
    expect(sent('shell:dialog|save')).toEqual([]);
    failPass('The connection dropped.');
    await flush();
    expect(errorAlert()).toBe('The connection dropped.');
    expect(inCard('notes/Plan.md', 'Save recovery bundle')?.hasAttribute('disabled')).toBe(false);
  });
});
