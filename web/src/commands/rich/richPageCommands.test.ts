import { afterEach, describe, expect, it, vi } from 'vitest';

import { resetRegistryForTesting, runOnEditor, type DocumentCommand } from '../registry';
import { registerRichEditorCommands, activeRichEditor, type RichEditorPort } from './activeRichEditor';
import { chartData, RICH_FORM_COMMANDS } from './richForms';
import {
  richPageCommands,
  TEXT_CANNOT_KEEP_SELECTION,
  TEXT_DOCUMENT_CHANGED,
  TEXT_NO_FORMS,
  TEXT_NOT_APPLICABLE,
  TEXT_OPEN_IN_RICH_EDITING,
} from './richPageCommands';

function fakePort(applies = true, holds = true) {
  const calls: string[] = [];
  const port: RichEditorPort = {
    run: vi.fn((id: string) => (calls.push(`run ${id}`), applies)),
    focus: vi.fn(() => void calls.push('focus')),
    consumeSlash: vi.fn(() => (calls.push('consume'), () => void calls.push('restore'))),
    captureSelection: () => ({ holds: () => holds }),
    settings: () => ({ layout: { paper: 'Letter', pageNumbers: false }, textStyle: { size: 18 } }),
  };
  return { port, calls };
}

const byId = (commands: DocumentCommand[], id: string) => commands.find((c) => c.id === id)!;
const slash = { from: 1, to: 3, text: '/b' };
let unregister: (() => void) | null = null;
afterEach(() => {
  unregister?.();
  resetRegistryForTesting();
});

describe('richPageCommands', () => {
  it('lists the editing commands first, then the rich ones and the forms', () => {
    const commands = richPageCommands('a.md', false, null);
    expect(commands.slice(0, 12).map((c) => c.label)).toEqual([
      'Undo',
      'Redo',
      'Bold',
      'Italic',
      'Strikethrough',
      'Highlight',
      'Normal paragraph',
      'Heading 1',
      'Heading 2',
      'Heading 3',
      'Table',
      'Quote',
    ]);
    expect(commands).toHaveLength(12 + 22 + 6);
    expect(byId(commands, 'table.merge')).toMatchObject({
      label: 'Merge selected cells',
      keywords: ['table'],
    });
    expect(byId(commands, 'layout.set')).toMatchObject({ category: 'File', disabled: TEXT_NO_FORMS });
  });

  it.each([
    [null, false, 'Open a page first.'],
    ['a.md', true, 'Switch to editing first.'],
    ['a.md', false, undefined],
  ])('disables the entries for page %s, read-only %s', (page, readOnly, reason) => {
    const commands = richPageCommands(page, readOnly, async () => null);
    expect(new Set(commands.map((c) => c.disabled))).toEqual(new Set([reason]));
  });

  it.each([
    ['applies', true, ['consume', 'run format.bold', 'focus'], null],
    ['does not apply', false, ['consume', 'run format.bold', 'restore'], TEXT_NOT_APPLICABLE],
  ])('a slash command that %s', async (_name, applies, calls, error) => {
    const fake = fakePort(applies);
    unregister = registerRichEditorCommands('a.md', fake.port);
    const run = Promise.resolve(byId(richPageCommands('a.md', false, null), 'format.bold').run(slash));
    if (error) await expect(run).rejects.toThrow(error);
    else await expect(run).resolves.toBe(true);
    expect(fake.calls).toEqual(calls);
  });

  it('refuses when the active rich editor is on another page', async () => {
    unregister = registerRichEditorCommands('b.md', fakePort().port);
    const run = byId(richPageCommands('a.md', false, null), 'format.bold').run();
    await expect(Promise.resolve(run)).rejects.toThrow(TEXT_OPEN_IN_RICH_EDITING);
  });

  it('prefills a form, converts its values and runs the command', async () => {
    const fake = fakePort();
    unregister = registerRichEditorCommands('a.md', fake.port);
    const form = vi.fn(async (options: { fields: Array<{ name: string; value?: string }> }) =>
      Object.fromEntries(options.fields.map((f) => [f.name, f.value ?? ''])),
    );
    await byId(richPageCommands('a.md', false, form), 'layout.set').run();
    const fields = form.mock.calls[0]![0].fields;
    expect(fields.find((f) => f.name === 'paper')?.value).toBe('Letter');
    expect(fields.find((f) => f.name === 'pageNumbers')?.value).toBe('no');
    expect(fake.port.run).toHaveBeenCalledWith('layout.set', {
      paper: 'Letter',
      orientation: 'portrait',
      marginMm: 20,
      columns: 1,
      lineHeight: 1.5,
      header: '',
      footer: '',
      pageNumbers: false,
    });
  });

  it.each([
    ['the selection cannot be kept', { captureSelection: () => null }, TEXT_CANNOT_KEEP_SELECTION],
    ['the selection moved', { captureSelection: () => ({ holds: () => false }) }, TEXT_DOCUMENT_CHANGED],
  ])('refuses a form when %s', async (_name, override, error) => {
    unregister = registerRichEditorCommands('a.md', { ...fakePort().port, ...override });
    const run = byId(
      richPageCommands('a.md', false, async () => ({ language: 'ts' })),
      'insert.code-block',
    );
    await expect(Promise.resolve(run.run())).rejects.toThrow(error);
  });

  it('does nothing when the form is cancelled', async () => {
    const fake = fakePort();
    unregister = registerRichEditorCommands('a.md', fake.port);
    const run = byId(
      richPageCommands('a.md', false, async () => null),
      'insert.link',
    );
    await expect(Promise.resolve(run.run())).resolves.toBe(false);
    expect(fake.port.run).not.toHaveBeenCalled();
  });
});

describe('rich forms', () => {
  const validate = (id: string, values: Record<string, string>) =>
    RICH_FORM_COMMANDS.find((c) => c.id === id)!.form.validate(values);
  it.each([
    ['insert.chart', { data: 'a, 1\nb,2.5' }, null],
    ['insert.chart', { data: 'a,b' }, 'Use up to 30 lines of label, number with finite numeric values.'],
    ['insert.chart', { data: ',1' }, 'Use up to 30 lines of label, number with finite numeric values.'],
    ['insert.chart', { data: 'a,1e13' }, 'Use up to 30 lines of label, number with finite numeric values.'],
    [
      'insert.chart',
      { data: Array(31).fill('a,1').join('\n') },
      'Use up to 30 lines of label, number with finite numeric values.',
    ],
    ['insert.link', { href: 'javascript:x' }, 'Use an https://, http://, mailto: or #bookmark address.'],
    ['format.text-style', { size: '80', color: '#222222' }, 'Choose a size from 8 to 72 and a valid color.'],
    ['format.text-style', { size: '9', color: '#222' }, 'Choose a size from 8 to 72 and a valid color.'],
    ['format.text-style', { size: '9.5', color: '#22AA22' }, null],
    [
      'insert.footnote',
      { label: 'x'.repeat(101), text: 'n' },
      'Keep the label under 100 characters and note under 10,000.',
    ],
    ['insert.code-block', { language: 'x'.repeat(101) }, 'Use a short language name.'],
    [
      'layout.set',
      { marginMm: '4', lineHeight: '1.5' },
      'Use margins 5–50 mm, spacing 1–2.5, and headers/footers under 500 characters.',
    ],
    ['layout.set', { marginMm: '20', lineHeight: '2.5', header: 'h' }, null],
  ])('%s %o gives %s', (id, values, expected) => {
    expect(validate(id, values)).toBe(expected);
  });

  it('reads chart lines at their last comma', () => {
    expect(chartData('a, b , 3')).toEqual({ labels: ['a, b'], values: [3] });
  });
});

describe('registerRichEditorCommands', () => {
  it('runs only the shared commands through the registry and restores the slash text when one fails', async () => {
    const fake = fakePort(false);
    unregister = registerRichEditorCommands('a.md', fake.port);
    await expect(runOnEditor('format.underline', 'a.md')).rejects.toThrow();
    expect(fake.port.run).not.toHaveBeenCalled();
    await expect(runOnEditor('format.bold', 'a.md', slash)).rejects.toThrow();
    expect(fake.calls).toEqual(['consume', 'run format.bold', 'restore']);
  });

  it('clears the active editor only while it is still the one registered', () => {
    const first = registerRichEditorCommands('a.md', fakePort().port);
    const second = registerRichEditorCommands('b.md', fakePort().port);
    first();
    expect(activeRichEditor()?.path).toBe('b.md');
    second();
    expect(activeRichEditor()).toBeNull();
  });
});
