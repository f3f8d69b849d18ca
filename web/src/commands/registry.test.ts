import { beforeEach, describe, expect, it, vi } from 'vitest';

import {
  consumeSlashText,
  editingCommandList,
  lookupCommand,
  registerCommandProvider,
  registerEditorPort,
  resetRegistryForTesting,
  searchCommands,
  TEXT_EDITOR_DID_NOT_ACT,
  TEXT_NO_EDITOR,
  TEXT_NO_LONGER_AVAILABLE,
  TEXT_SCOPE_CHANGED,
  TEXT_SLASH_MOVED,
  TEXT_SWITCH_TO_EDITING,
  viewCommandList,
  type DocumentCommand,
  type EditorPort,
} from './registry';

beforeEach(() => resetRegistryForTesting());

function port(path: string, result = true): EditorPort {
  return { path, run: vi.fn(() => result), consumeSlash: vi.fn(() => () => {}), focus: vi.fn() };
}

describe('command runner', () => {
  it('finds nothing without a provider or for another page', () => {
    expect(lookupCommand('file.print')).toBeNull();
    registerCommandProvider({
      scope: () => ({ owner: '/v', path: 'a.md' }),
      commands: () => editingCommandList('a.md', false),
    });
    expect(lookupCommand('format.bold', 'b.md')).toBeNull();
    expect(lookupCommand('file.print', 'a.md')).toBeNull();
    expect(lookupCommand('format.bold', 'a.md')).not.toBeNull();
  });

  it('refuses to run after the active page changed', async () => {
    let path = 'a.md';
    registerCommandProvider({
      scope: () => ({ owner: '/v', path }),
      commands: () => editingCommandList(path, false),
    });
    const runner = lookupCommand('format.bold')!;
    path = 'b.md';
    await expect(runner()).rejects.toThrow(TEXT_SCOPE_CHANGED);
  });

  it('refuses after re-registration, for a vanished command and for a disabled one', async () => {
    let commands: DocumentCommand[] = editingCommandList('a.md', true);
    const scope = () => ({ owner: '/v', path: 'a.md' });
    registerCommandProvider({ scope, commands: () => commands });
    const bold = lookupCommand('format.bold')!;
    const copy = lookupCommand('edit.copy')!;
    await expect(bold()).rejects.toThrow(TEXT_SWITCH_TO_EDITING);
    commands = [];
    await expect(copy()).rejects.toThrow(TEXT_NO_LONGER_AVAILABLE);
    registerCommandProvider({ scope, commands: () => commands });
    await expect(copy()).rejects.toThrow(TEXT_SCOPE_CHANGED);
  });
});

describe('editing commands', () => {
  it('disables by page and read-only mode', () => {
    const none = editingCommandList(null, false);
    expect(none.every((c) => c.disabled === 'Open a page first.')).toBe(true);
    const readOnly = editingCommandList('a.md', true);
    expect(readOnly.find((c) => c.id === 'format.bold')!.disabled).toBe(TEXT_SWITCH_TO_EDITING);
    expect(readOnly.find((c) => c.id === 'edit.copy')!.disabled).toBeUndefined();
    expect(readOnly.filter((c) => !c.disabled).map((c) => c.id)).toEqual([
      'edit.copy',
      'edit.select-all',
      'edit.find-replace',
    ]);
  });

  it('runs through the editor port of the same page', async () => {
    const bold = editingCommandList('a.md', false).find((c) => c.id === 'format.bold')!;
    await expect(bold.run()).rejects.toThrow(TEXT_NO_EDITOR);
    const other = port('b.md');
    registerEditorPort(other);
    await expect(bold.run()).rejects.toThrow(TEXT_NO_EDITOR);
    const unregister = registerEditorPort(port('a.md', false));
    await expect(bold.run()).rejects.toThrow(TEXT_EDITOR_DID_NOT_ACT);
    unregister();
    const good = port('a.md');
    registerEditorPort(good);
    await bold.run({ from: 0, to: 2, text: '/b' });
    expect(good.run).toHaveBeenCalledWith('format.bold', { slash: { from: 0, to: 2, text: '/b' } });
  });

  it('consumes slash text only through the port of the page', () => {
    expect(consumeSlashText('a.md')).toBeTypeOf('function');
    expect(() => consumeSlashText('a.md', { from: 0, to: 1, text: '/' })).toThrow(TEXT_SLASH_MOVED);
    const p = port('a.md');
    (p.consumeSlash as ReturnType<typeof vi.fn>).mockReturnValue(null);
    registerEditorPort(p);
    expect(() => consumeSlashText('a.md', { from: 0, to: 1, text: '/' })).toThrow(TEXT_SLASH_MOVED);
  });
});

describe('command search', () => {
  const commands = editingCommandList('a.md', false);
  it.each([
    ['head 2', 'Format', ['format.heading-2']],
    ['h3', 'Format', ['format.heading-3']],
    ['PASTE plain', 'Edit', ['edit.paste-plain']],
    ['insert list', 'Edit', ['insert.bullets', 'insert.numbering', 'insert.checklist']],
    ['nothing-like-this', 'Edit', []],
  ])('"%s"', (query, category, expected) => {
    expect(searchCommands(commands, query, category as 'Edit').map((c) => c.id)).toEqual(expected);
  });

  it('shows the chosen category for an empty query', () => {
    expect(searchCommands(commands, '   ', 'Insert').map((c) => c.id)[0]).toBe('insert.wikilink');
    expect(searchCommands(commands, '', 'Insert').every((c) => c.category === 'Insert')).toBe(true);
  });
});

describe('view commands', () => {
  it.each([
    ['table', ['view.table']],
    ['files', ['view.files']],
    [null, []],
  ] as const)('with %s shown, mark %j and run the view they name', async (shown, marked) => {
    const show = vi.fn();
    const commands = viewCommandList(shown, show);
    expect(commands.map((c) => [c.id, c.label, c.category])).toEqual([
      ['view.files', 'Files view', 'View'],
      ['view.table', 'Table view', 'View'],
      ['view.kanban', 'Kanban view', 'View'],
      ['view.calendar', 'Calendar view', 'View'],
      ['view.cards', 'Cards view', 'View'],
    ]);
    expect(commands.filter((c) => c.checked).map((c) => c.id)).toEqual(marked);
    for (const command of commands) await command.run();
    expect(show.mock.calls).toEqual([['files'], ['table'], ['kanban'], ['calendar'], ['cards']]);
  });

  it('are found by the page menu search', () => {
    expect(
      searchCommands(
        viewCommandList('files', () => {}),
        'kanban',
        'File',
      ).map((c) => c.id),
    ).toEqual(['view.kanban']);
  });
});
