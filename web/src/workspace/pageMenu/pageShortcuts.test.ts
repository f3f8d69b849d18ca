import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import {
  registerCommandProvider,
  resetRegistryForTesting,
  type DocumentCommand,
} from '../../commands/registry';
import { sendCommandKey } from '../../palette/shellCommands';
import { attachPageShortcuts } from './pageShortcuts';

let detach: () => void = () => {};
let later: ReturnType<typeof vi.fn<(event: KeyboardEvent) => void>>;

function provide(commands: DocumentCommand[]) {
  registerCommandProvider({ scope: () => ({ owner: '/vault', path: null }), commands: () => commands });
}

const command = (id: string, run: DocumentCommand['run']): DocumentCommand => ({
  id,
  label: id,
  category: 'File',
  run,
});

beforeEach(() => {
  resetRegistryForTesting();
  detach = attachPageShortcuts(window);
  // Stands for the sidebar and workspace listeners, which see a key only when the menu left it.
  later = vi.fn<(event: KeyboardEvent) => void>();
  window.addEventListener('keydown', later);
});

afterEach(() => {
  detach();
  window.removeEventListener('keydown', later);
});

describe('page file menu keys', () => {
  it.each([
    ['n', 'file.new'],
    ['k', 'file.open'],
    ['p', 'file.print'],
    ['s', 'file.save'],
    ['e', 'view.read-only'],
  ])('Command-%s runs %s and takes the key', (key, id) => {
    const run = vi.fn();
    provide([command(id, run)]);
    sendCommandKey(key);
    expect(run).toHaveBeenCalledTimes(1);
    expect(later).not.toHaveBeenCalled();
  });

  it('leaves the key to others when the registry does not hold the command', () => {
    provide([]);
    sendCommandKey('n');
    expect(later).toHaveBeenCalledTimes(1);
  });

  it('leaves Command-Shift-N (a new folder) to the sidebar', () => {
    const run = vi.fn();
    provide([command('file.new', run)]);
    sendCommandKey('n', true);
    expect(run).not.toHaveBeenCalled();
    expect(later).toHaveBeenCalledTimes(1);
  });

  it('takes a key pressed in the page, before the editor under the focus', () => {
    const run = vi.fn();
    provide([command('file.save', run)]);
    const editor = document.createElement('div');
    const inEditor = vi.fn();
    editor.addEventListener('keydown', inEditor);
    document.body.appendChild(editor);
    editor.dispatchEvent(
      new KeyboardEvent('keydown', { key: 's', ctrlKey: true, bubbles: true, cancelable: true }),
    );
    editor.remove();
    expect(run).toHaveBeenCalledTimes(1);
    expect(inEditor).not.toHaveBeenCalled();
    expect(later).not.toHaveBeenCalled();
  });

  it('runs nothing while a screen stops every key at the document', () => {
    const run = vi.fn();
    provide([command('file.print', run)]);
    const stop = (event: KeyboardEvent) => {
      event.stopPropagation();
      event.preventDefault();
    };
    // Added after the menu's keys, as the update overlay is when it appears.
    document.addEventListener('keydown', stop, true);
    document.body.dispatchEvent(
      new KeyboardEvent('keydown', { key: 'p', ctrlKey: true, bubbles: true, cancelable: true }),
    );
    document.removeEventListener('keydown', stop, true);
    expect(run).not.toHaveBeenCalled();
  });
});
