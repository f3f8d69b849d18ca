import { createHash } from 'node:crypto';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { DOCUMENT_STATUS_EVENT, type DocumentStatusDetail } from '../../account/sync/titleBarModel';
import { activeRichEditor } from '../../commands/rich/activeRichEditor';
import type { RichSnapshot } from '../../rich';
import { METADATA_LIMIT_MESSAGE } from '../../rich/stagedMetadata';
import { toPagePath } from '../../ipc/paths';
import { isModified } from '../../state/openPage';
import { useStore } from '../../state/store';
import {
  ACTOR,
  argsOf,
  bundleRecord,
  journalAnswers,
  mountDocumentHost,
  PAGE,
  VAULT,
  type HostHarness,
} from '../../test/documentHost';
import { byText, click, flush } from '../../test/render';
import type { DocumentBundle } from '../bundle';
import type { RichEditorHostPort, RichEditorHostProps } from '../editor/RichEditorHost';
import { DOCUMENT_LIFECYCLE_EVENT, hasNativeRichWriter } from '../richDrafts';
import {
  TEXT_IN_TRASH,
  TEXT_JOURNAL_NOT_OPENED,
  TEXT_OPERATION_PENDING,
  TEXT_PROTECTED_PAGE_ON_DISK,
  TEXT_RECORDING_OPERATION,
  TEXT_RECOVERY_NEEDED,
  TEXT_SOURCE_CHANGED,
} from './hostTexts';

const editor = vi.hoisted(() => ({ props: null as RichEditorHostProps | null, mounts: 0, renders: 0 }));

vi.mock('../editor/RichEditorHost', async () => {
  const { createElement, useEffect } = await import('react');
  return {
    RichEditorHost: (props: RichEditorHostProps) => {
      editor.props = props;
      editor.renders++;
      useEffect(() => {
        editor.mounts++;
      }, []);
      return createElement('section', { className: 'nl-rich-document' });
    },
  };
});

vi.mock('../../editor/MarkdownEditor', async () => {
  const { createElement } = await import('react');
  return {
    MarkdownEditor: ({ body }: { body: string }) =>
      createElement('div', { 'data-testid': 'markdown-editor' }, body),
  };
});

let harness: HostHarness | null = null;

afterEach(() => {
  harness?.rendered.unmount();
  harness = null;
  editor.props = null;
  editor.mounts = 0;
  editor.renders = 0;
  vi.useRealTimers();
});

const container = () => harness!.rendered.container;
const plainEditor = () => container().querySelector('[data-testid="markdown-editor"]');
const enableButton = () => container().querySelector<HTMLButtonElement>('.nl-rich-editing-button');
const errorLine = () => container().querySelector('.nl-rich-error')?.textContent ?? '';
const attention = () => container().querySelector('.native-document-attention');
const attentionButtons = () => [...(attention()?.querySelectorAll('button') ?? [])].map((b) => b.textContent);
const openPage = () => useStore.getState().openFiles.find((f) => f.path === PAGE)!;

/** A page in conflict: the attention bar offers its ways out. */
const conflicted = () =>
  bundleRecord({ status: 'conflict', pending: { content: 'Local text\n', metadata: null }, error: null });

describe('opening a page', () => {
  it('shows a journalled page in the rich editor with its record and marks the open page rich', async () => {
    const record = bundleRecord({
      pending: { content: 'Staged text\n', metadata: { rich: null } },
      acknowledgedRevisionIds: ['rev-0', 'rev-1'],
    });
    harness = await mountDocumentHost(journalAnswers(record));
    expect(harness.commands()).toEqual([
      'document_bundle_probe',
      'publishing_owner',
      'document_bundle_status',
    ]);
    expect(argsOf(harness, 'document_bundle_status')).toEqual([
      { vaultPath: VAULT, expectedActor: ACTOR, path: PAGE },
    ]);
    expect(container().querySelector('.native-document-editor .nl-rich-document')).not.toBeNull();
    expect(editor.props).toMatchObject({
      preferenceKey: JSON.stringify([VAULT, ACTOR]),
      commandPath: PAGE,
      documentId: 'doc-1',
      revisionId: 'rev-1',
      acknowledgedRevisionIds: ['rev-0', 'rev-1'],
      acknowledgedRevision: { id: 'rev-1', markdown: 'Cloud text\n', companion: null },
      markdown: 'Staged text\n',
      readOnly: false,
    });
    expect(openPage().richDocument).toBe(true);
  });

  it.each([
    ['the journal keeps no record of it', 'plain', '', false],
    ['the vault has no signed-in account', 'plain', '', 'not connected to NoteLoom'],
    [
      'the vault is not the linked one',
      'plain',
      '',
      'authentication failed: Open the linked vault to manage publishing',
    ],
    ['the journal cannot be read', 'error', 'sqlite error: disk I/O error', 'sqlite error: disk I/O error'],
  ])('when %s, shows the page %s', async (_case, mode, error, answer) => {
    // A string is the probe's failure text; a boolean is its answer.
    const probe = () => (typeof answer === 'string' ? Promise.reject(answer) : answer);
    harness = await mountDocumentHost({ ...journalAnswers(null), document_bundle_probe: probe });
    expect(plainEditor() !== null).toBe(mode === 'plain');
    expect(errorLine()).toBe(error);
    expect(container().textContent?.includes(TEXT_PROTECTED_PAGE_ON_DISK)).toBe(mode === 'error');
    expect(openPage().richDocument).toBe(false);
  });

  it('shows the error mode when a guarded page has no readable record', async () => {
    harness = await mountDocumentHost({ ...journalAnswers(null), document_bundle_probe: () => true });
    expect(errorLine()).toBe(TEXT_JOURNAL_NOT_OPENED);
    expect(container().textContent).toContain(TEXT_PROTECTED_PAGE_ON_DISK);
  });

  it('opens the page again when its record was adopted', async () => {
    harness = await mountDocumentHost(journalAnswers(bundleRecord()));
    harness.answers.document_bundle_status = () =>
      bundleRecord({ revision: { ...bundleRecord().revision!, id: 'rev-9' } });
    await flush(() => {
      window.dispatchEvent(
        new CustomEvent('noteloom:document-bundle-adopted', {
          detail: { vaultPath: VAULT, path: 'elsewhere.md' },
        }),
      );
    });
    expect(argsOf(harness, 'document_bundle_probe')).toHaveLength(1);
    await flush(() => {
      window.dispatchEvent(
        new CustomEvent('noteloom:document-bundle-adopted', { detail: { vaultPath: VAULT, path: PAGE } }),
      );
    });
    await flush();
    expect(argsOf(harness, 'document_bundle_probe')).toHaveLength(2);
    expect(editor.props?.revisionId).toBe('rev-9');
  });
});

describe('enabling rich editing', () => {
  /** A plain page on disk; the sync pass leaves `afterPass` in its file. */
  const plainVault = (afterPass: string | null, report: unknown) => {
    let disk = 'Local text\n';
    return {
      ...journalAnswers(null),
      read_page: () => ({ path: PAGE, content: disk, frontmatter: null }),
      write_page: (args: Record<string, unknown>) => {
        disk = String(args.content);
        return null;
      },
      sync_now: () => {
        disk = afterPass ?? disk;
        return report;
      },
      document_bundle_open: () =>
        bundleRecord({ revision: { id: 'rev-1', content: 'Typed text\n', metadata: null } }),
    };
  };
  // Enabling measures the page with the rich model, whose content hashes the web crypto service
  // answers in later tasks: each turn lets one task pass.
  const settleEnabling = async () => {
    for (let turn = 0; turn < 20; turn++) await flush(() => new Promise((done) => setTimeout(done, 0)));
  };
  const typeIntoPage = () => {
    useStore.getState().updateFileBody(PAGE, 'Typed text\n');
  };

  it('saves the page, runs a pass and hands the saved text to the journal, then edits the page rich', async () => {
    harness = await mountDocumentHost(plainVault(null, { conflicts: [] }));
    typeIntoPage();
    expect(typeof (window as { __noteloomEnableRichEditing?: unknown }).__noteloomEnableRichEditing).toBe(
      'function',
    );
    click(enableButton());
    await settleEnabling();
    expect(harness.commands().slice(1)).toEqual([
      'read_page',
      'write_page',
      'read_page',
      'sync_now',
      'publishing_owner',
      'read_page',
      'document_bundle_open',
    ]);
    expect(argsOf(harness, 'document_bundle_open')).toEqual([
      { vaultPath: VAULT, expectedActor: ACTOR, path: PAGE, expectedContent: 'Typed text\n' },
    ]);
    expect(editor.props?.markdown).toBe('Typed text\n');
    expect(openPage().richDocument).toBe(true);
    expect((window as { __noteloomEnableRichEditing?: unknown }).__noteloomEnableRichEditing).toBeUndefined();
  });

  it.each([
    [
      'the file changed on disk after the save',
      'Changed elsewhere\n',
      { conflicts: [] },
      TEXT_SOURCE_CHANGED,
    ],
    [
      'the sync pass reported the page in conflict',
      null,
      { conflicts: [PAGE] },
      'This page has a sync conflict. Review its saved versions before enabling rich editing.',
    ],
  ])('fails when %s and leaves the page plain', async (_case, later, report, message) => {
    harness = await mountDocumentHost(plainVault(later, report));
    typeIntoPage();
    click(enableButton());
    await settleEnabling();
    expect(errorLine()).toBe(message);
    expect(plainEditor()).not.toBeNull();
    expect(harness.commands()).not.toContain('document_bundle_open');
    expect(openPage().richDocument).toBe(false);
  });

  it('fails for a page too large to be saved rich, before the journal is asked, and leaves it plain', async () => {
    harness = await mountDocumentHost(plainVault(null, { conflicts: [] }));
    useStore.getState().updateFileBody(PAGE, `${'A long line of words. '.repeat(50)}\n\n`.repeat(300));
    click(enableButton());
    await settleEnabling();
    expect(errorLine()).toBe(METADATA_LIMIT_MESSAGE);
    expect(plainEditor()).not.toBeNull();
    expect(harness.commands()).not.toContain('document_bundle_open');
    expect(openPage().richDocument).toBe(false);
  });

  it('cannot be started in reading mode', async () => {
    harness = await mountDocumentHost(journalAnswers(null));
    expect(enableButton()?.disabled).toBe(false);
    await flush(() => useStore.getState().setReadOnly(true));
    expect(enableButton()?.disabled).toBe(true);
  });
});

describe('polling and the save status', () => {
  it('takes the record read every 2 seconds only while the page is still the active one', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    harness = await mountDocumentHost(journalAnswers(bundleRecord()));
    const statuses: DocumentStatusDetail[] = [];
    const onStatus = (event: Event) => statuses.push((event as CustomEvent<DocumentStatusDetail>).detail);
    window.addEventListener(DOCUMENT_STATUS_EVENT, onStatus);
    try {
      harness.answers.document_bundle_status = () => bundleRecord({ status: 'pending', version: 4 });
      await flush(() => vi.advanceTimersByTimeAsync(1999));
      expect(argsOf(harness, 'document_bundle_status')).toHaveLength(1);
      await flush(() => vi.advanceTimersByTimeAsync(1));
      expect(argsOf(harness, 'document_bundle_status')).toHaveLength(2);
      expect(statuses).toEqual([{ vaultPath: VAULT, path: PAGE, status: 'pending', busy: false }]);

      await flush(() => useStore.getState().setActiveFile(toPagePath('other.md')));
      harness.answers.document_bundle_status = () => bundleRecord({ status: 'conflict', version: 5 });
      await flush(() => vi.advanceTimersByTimeAsync(2000));
      expect(argsOf(harness, 'document_bundle_status')).toHaveLength(3);
      expect(statuses).toHaveLength(1);
      expect(editor.props?.readOnly).toBe(false);
    } finally {
      window.removeEventListener(DOCUMENT_STATUS_EVENT, onStatus);
    }
  });

  it('leaves the editor alone when a read record equals the one shown, and takes one that differs', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    harness = await mountDocumentHost(journalAnswers(bundleRecord()));
    const shown = editor.props;
    const renders = editor.renders;
    harness.answers.document_bundle_status = () => bundleRecord();
    await flush(() => vi.advanceTimersByTimeAsync(2000));
    expect(argsOf(harness, 'document_bundle_status')).toHaveLength(2);
    expect(editor.renders).toBe(renders);
    expect(editor.props).toBe(shown);

    harness.answers.document_bundle_status = () =>
      bundleRecord({ status: 'pending', pending: { content: 'Typed text\n', metadata: null } });
    await flush(() => vi.advanceTimersByTimeAsync(2000));
    expect(editor.renders).toBeGreaterThan(renders);
    expect(editor.props?.markdown).toBe('Typed text\n');
  });

  it('shows a failed read as the error line and keeps the editor', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    harness = await mountDocumentHost(journalAnswers(bundleRecord()));
    harness.answers.document_bundle_status = () => Promise.reject('io error: journal busy');
    await flush(() => vi.advanceTimersByTimeAsync(2000));
    expect(errorLine()).toBe('io error: journal busy');
    expect(container().querySelector('.nl-rich-document')).not.toBeNull();
  });
});

describe('while a trash, copy or move runs', () => {
  const lifecycle = (busy: boolean) =>
    window.dispatchEvent(
      new CustomEvent(DOCUMENT_LIFECYCLE_EVENT, { detail: { vaultPath: VAULT, path: PAGE, busy } }),
    );

  it('turns the editor read-only, says the operation is being recorded and tells the title bar', async () => {
    harness = await mountDocumentHost(journalAnswers(bundleRecord()));
    const statuses: DocumentStatusDetail[] = [];
    const onStatus = (event: Event) => statuses.push((event as CustomEvent<DocumentStatusDetail>).detail);
    window.addEventListener(DOCUMENT_STATUS_EVENT, onStatus);
    try {
      await flush(() => lifecycle(true));
      expect(editor.props?.readOnly).toBe(true);
      expect(attention()?.querySelector('span')?.textContent).toBe(TEXT_RECORDING_OPERATION);
      expect(byText(container(), 'button', 'Sync now')?.hasAttribute('disabled')).toBe(true);
      await flush(() => lifecycle(false));
      expect(editor.props?.readOnly).toBe(false);
      expect(attention()).toBeNull();
      expect(statuses.map((s) => s.busy)).toEqual([true, false]);
    } finally {
      window.removeEventListener(DOCUMENT_STATUS_EVENT, onStatus);
    }
  });
});

describe('the attention bar', () => {
  const moved = { kind: 'move' };
  const trash = { kind: 'trash' };
  it.each<[string, Partial<DocumentBundle>, string | null, string[], boolean]>([
    ['clean', {}, null, [], false],
    ['pending', { status: 'pending' }, null, [], false],
    [
      'in conflict',
      { status: 'conflict' },
      TEXT_RECOVERY_NEEDED,
      ['Save recovery bundle', 'Use cloud version…'],
      true,
    ],
    [
      'in conflict after a move',
      { status: 'conflict', completedLifecycle: moved },
      TEXT_RECOVERY_NEEDED,
      ['Save recovery bundle', 'Open Trash and local recovery'],
      true,
    ],
    ['trashed', { status: 'trashed' }, TEXT_IN_TRASH, ['Open Trash and local recovery'], true],
    [
      'waiting for an operation',
      { status: 'pending', lifecycle: trash },
      TEXT_OPERATION_PENDING,
      ['Open Trash and local recovery'],
      false,
    ],
    [
      'in conflict with an operation pending',
      { status: 'conflict', lifecycle: trash },
      TEXT_OPERATION_PENDING,
      ['Save recovery bundle', 'Open Trash and local recovery'],
      true,
    ],
  ])('over a page %s', async (_case, changes, text, actions, readOnly) => {
    harness = await mountDocumentHost(journalAnswers(bundleRecord(changes)));
    expect(attention()?.querySelector('span')?.textContent ?? null).toBe(text);
    expect(attentionButtons()).toEqual(text === null ? [] : ['Sync now', ...actions]);
    expect(editor.props?.readOnly).toBe(readOnly);
  });

  it('offers the ways out of a conflict the editor reported, with its data to review', async () => {
    harness = await mountDocumentHost(journalAnswers(bundleRecord()));
    await flush(() =>
      editor.props?.onConflict({
        incomingRevision: 'rev-2',
        incomingMarkdown: 'Theirs\n',
        incomingCompanion: null,
        localSession: { status: 'ok' } as never,
      }),
    );
    expect(attention()?.querySelector('span')?.textContent).toBe(TEXT_RECOVERY_NEEDED);
    expect(attentionButtons()).toEqual(['Sync now', 'Save recovery bundle', 'Use cloud version…']);
    const review = container().querySelector('details');
    expect(review?.querySelector('summary')?.textContent).toBe('Review preserved rich structures');
    expect(JSON.parse(review?.querySelector('pre')?.textContent ?? '')).toMatchObject({
      incomingRevision: 'rev-2',
    });
  });

  it('"Open Trash and local recovery" asks for the Trash', async () => {
    harness = await mountDocumentHost(journalAnswers(bundleRecord({ status: 'trashed' })));
    const opened = vi.fn();
    window.addEventListener('noteloom:open-document-trash', opened);
    click(byText(container(), 'button', 'Open Trash and local recovery'));
    window.removeEventListener('noteloom:open-document-trash', opened);
    expect(opened).toHaveBeenCalledTimes(1);
  });

  it('"Save recovery bundle" writes the record and the recovery data, indented, where the user chose', async () => {
    harness = await mountDocumentHost({
      ...journalAnswers(conflicted()),
      'shell:dialog|save': () => '/home/me/recovery.json',
      'shell:fs|write_text_file': () => null,
    });
    click(byText(container(), 'button', 'Save recovery bundle'));
    await flush();
    expect(argsOf(harness, 'shell:dialog|save')).toEqual([
      {
        options: {
          defaultPath: 'NoteLoom-document-recovery.json',
          filters: [{ name: 'Recovery bundle', extensions: ['json'] }],
        },
      },
    ]);
    expect(argsOf(harness, 'shell:fs|write_text_file')).toEqual([
      {
        path: '/home/me/recovery.json',
        data: JSON.stringify({ bundle: conflicted(), recovery: null }, null, 2),
      },
    ]);
  });

  it('"Use cloud version…" archives the local page against its disk hash and shows the cloud text as saved', async () => {
    const recovered = bundleRecord({
      version: 4,
      revision: { id: 'rev-2', content: 'Cloud text\n', metadata: null },
    });
    harness = await mountDocumentHost({
      ...journalAnswers(conflicted()),
      read_page: () => ({ path: PAGE, content: 'Local text on disk\n', frontmatter: null }),
      document_bundle_recover: () => recovered,
    });
    expect(editor.mounts).toBe(1);
    expect(editor.props?.markdown).toBe('Local text\n');
    click(byText(container(), 'button', 'Use cloud version…'));
    await flush();
    const dialog = document.querySelector('.nl-document-form');
    expect(dialog?.querySelector('h2')?.textContent).toBe('Use the cloud version?');
    expect(dialog?.textContent).toContain(
      'Your current local Markdown and full rich bundle will be archived privately on this Mac before replacing this page. This does not overwrite the cloud version.',
    );
    click(byText(document.body, '.nl-document-form button', 'Archive local and use cloud'));
    // Hashing the disk text takes the crypto API's own time.
    await vi.waitFor(() => expect(argsOf(harness!, 'document_bundle_recover')).toHaveLength(1));
    await flush();
    expect(argsOf(harness, 'document_bundle_recover')).toEqual([
      {
        vaultPath: VAULT,
        expectedActor: ACTOR,
        path: PAGE,
        expectedVersion: 3,
        expectedDiskHash: createHash('sha256').update('Local text on disk\n').digest('hex'),
      },
    ]);
    expect(openPage().content).toBe('Cloud text\n');
    expect(isModified(openPage())).toBe(false);
    // The editor opens afresh on the cloud version instead of keeping the archived local edits.
    expect(editor.mounts).toBe(2);
    expect(editor.props?.markdown).toBe('Cloud text\n');
    expect(editor.props?.revisionId).toBe('rev-2');
    expect(attention()).toBeNull();
  });

  it('"Use cloud version…" does nothing when the question is cancelled', async () => {
    harness = await mountDocumentHost({
      ...journalAnswers(conflicted()),
      read_page: () => ({ content: '' }),
    });
    click(byText(container(), 'button', 'Use cloud version…'));
    await flush();
    click(byText(document.body, '.nl-document-form button', 'Cancel'));
    await flush();
    expect(harness.commands()).not.toContain('read_page');
    expect(harness.commands()).not.toContain('document_bundle_recover');
  });
});

describe('the editor links', () => {
  const port = (): RichEditorHostPort => ({
    run: () => true,
    focus: () => {},
    captureSelection: () => null,
    settings: () => ({ layout: {}, textStyle: {} }),
    snapshot: () => Promise.reject(new Error('unused')),
    flush: () => Promise.reject(new Error('unused')),
  });

  it('registers the page commands and the rich writer while the editor has a port, and removes both together', async () => {
    harness = await mountDocumentHost(journalAnswers(bundleRecord()));
    await flush(() => editor.props?.onReady(port()));
    expect(activeRichEditor()?.path).toBe(PAGE);
    expect(hasNativeRichWriter(VAULT, PAGE)).toBe(true);
    await flush(() => editor.props?.onReady(null));
    expect(activeRichEditor()).toBeNull();
    expect(hasNativeRichWriter(VAULT, PAGE)).toBe(false);

    await flush(() => editor.props?.onReady(port()));
    harness.rendered.unmount();
    harness = null;
    expect(activeRichEditor()).toBeNull();
    expect(hasNativeRichWriter(VAULT, PAGE)).toBe(false);
  });

  it("shows a staged draft's record error as the error line", async () => {
    harness = await mountDocumentHost({
      ...journalAnswers(bundleRecord()),
      document_bundle_stage: (args) =>
        bundleRecord({
          status: 'pending',
          version: 4,
          pending: { content: String(args.content), metadata: null },
          error: 'The cloud refused this save.',
        }),
    });
    const snapshot: RichSnapshot = {
      markdown: 'Cloud text!\n',
      companion: { documentId: 'doc-1', baseRevision: 'rev-1' } as never,
      warnings: [],
    };
    await flush(() => editor.props?.onDraft(Promise.resolve(snapshot)));
    await flush();
    expect(argsOf(harness, 'document_bundle_stage')).toHaveLength(1);
    expect(errorLine()).toBe('The cloud refused this save.');
  });
});
