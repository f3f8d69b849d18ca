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
});
