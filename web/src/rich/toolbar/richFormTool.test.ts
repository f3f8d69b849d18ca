import { afterEach, describe, expect, it, vi } from 'vitest';

import { registerCommandProvider, type DocumentCommand } from '../../commands/registry';
import { runRichFormTool, TEXT_REOPEN_FOR_TOOL } from './richFormTool';

let unregister: (() => void) | null = null;

afterEach(() => {
  unregister?.();
  unregister = null;
});

function provide(path: string, run: DocumentCommand['run']) {
  unregister = registerCommandProvider({
    scope: () => ({ owner: '/v', path }),
    commands: () => [{ id: 'insert.link', label: 'Link…', category: 'Insert', run }],
  });
}

describe('runRichFormTool', () => {
  it('runs the registry command of the page', async () => {
    const run = vi.fn(async () => true);
    provide('a.md', run);
    await runRichFormTool('a.md', 'insert.link');
    expect(run).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['no registry entries', null, 'insert.link'],
    ['the entries of another page', 'b.md', 'insert.link'],
    ['no such command', 'a.md', 'layout.set'],
  ])('asks to reopen the document with %s', async (_name, path, id) => {
    const run = vi.fn(async () => true);
    if (path) provide(path, run);
    await expect(runRichFormTool('a.md', id)).rejects.toThrow(TEXT_REOPEN_FOR_TOOL);
    expect(run).not.toHaveBeenCalled();
  });

  it("passes the command's own failure on", async () => {
    provide('a.md', async () => {
      throw new Error('Switch to editing first.');
    });
    await expect(runRichFormTool('a.md', 'insert.link')).rejects.toThrow('Switch to editing first.');
  });
});
