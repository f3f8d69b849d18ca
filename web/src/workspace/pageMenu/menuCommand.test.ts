import { beforeEach, describe, expect, it, vi } from 'vitest';

import {
  registerEditorPort,
  resetRegistryForTesting,
  TEXT_SLASH_MOVED,
  type EditorPort,
  type SlashInfo,
} from '../../commands/registry';
import { toPagePath, toVaultPath } from '../../ipc/paths';
import { resetStoreForTesting, useStore } from '../../state/store';
import { TEXT_SWITCH_TO_EDITING_FIRST } from './disabledReason';
import { menuCommand, type MenuEntry } from './menuCommand';
import { TEXT_MENU_CHANGED } from './menuScope';

const vaultPath = toVaultPath('/vault');
const pagePath = toPagePath('notes/plan.md');
const scope = { vaultPath, pagePath };
const situation = { vaultOpen: true, pageOpen: true, readOnly: false, rich: false };
const slash: SlashInfo = { from: 4, to: 9, text: '/copy' };

/** An editor port whose slash text is removed and put back as the log shows. */
function slashPort(path: string = pagePath) {
  const log: string[] = [];
  const port: EditorPort = {
    path,
    run: () => true,
    focus: () => {},
    consumeSlash: (info) => {
      log.push(`removed ${info.text}`);
      return () => log.push(`restored ${info.text}`);
    },
  };
  registerEditorPort(port);
  return log;
}

function entry(run: MenuEntry['run'], flags: MenuEntry['flags'] = { page: true }): MenuEntry {
  return { id: 'file.copy', label: 'Make a copy', category: 'File', flags, run };
}

beforeEach(() => {
  resetRegistryForTesting();
  resetStoreForTesting();
  useStore.setState({ vaultPath, activeFilePath: pagePath });
});

describe('a menu command with slash text', () => {
  it.each<[string, MenuEntry['run'], string[]]>([
    ['did nothing: the text comes back', () => false, ['removed /copy', 'restored /copy']],
    ['acted: the text stays removed', () => true, ['removed /copy']],
    ['returned nothing: the text stays removed', () => undefined, ['removed /copy']],
  ])('%s', async (_case, run, expected) => {
    const log = slashPort();
    await menuCommand(entry(run), scope, situation).run(slash);
    expect(log).toEqual(expected);
  });

  it('a failure puts the text back and is passed on', async () => {
    const log = slashPort();
    const command = menuCommand(
      entry(async () => {
        throw new Error('A page with that name already exists. Choose another name.');
      }),
      scope,
      situation,
    );
    await expect(command.run(slash)).rejects.toThrow('A page with that name already exists.');
    expect(log).toEqual(['removed /copy', 'restored /copy']);
  });

  it('removes the text before the command runs', async () => {
    const log = slashPort();
    await menuCommand(
      entry(() => {
        log.push('ran');
      }),
      scope,
      situation,
    ).run(slash);
    expect(log).toEqual(['removed /copy', 'ran']);
  });

  it('an attachment insert leaves the text for its picker', async () => {
    const log = slashPort();
    const run = vi.fn(() => false);
    await menuCommand(entry(run, { page: true, keepsSlash: true }), scope, situation).run(slash);
    expect(run).toHaveBeenCalledWith(slash);
    expect(log).toEqual([]);
  });

  it('refuses when no editor of the page can remove the text, without running', async () => {
    slashPort('other.md');
    const run = vi.fn();
    await expect(menuCommand(entry(run), scope, situation).run(slash)).rejects.toThrow(TEXT_SLASH_MOVED);
    expect(run).not.toHaveBeenCalled();
  });
});

describe('a menu command run', () => {
  it('refuses once another page became active, before touching the text', async () => {
    const log = slashPort();
    const run = vi.fn();
    const command = menuCommand(entry(run), scope, situation);
    useStore.setState({ activeFilePath: toPagePath('other.md') });
    await expect(command.run(slash)).rejects.toThrow(TEXT_MENU_CHANGED);
    expect(run).not.toHaveBeenCalled();
    expect(log).toEqual([]);
  });

  it('refuses a mutation once read-only mode came on after the list was built', async () => {
    const run = vi.fn();
    const command = menuCommand(entry(run, { page: true, mutation: true }), scope, situation);
    expect(command.disabled).toBeUndefined();
    useStore.setState({ readOnlyMode: true });
    await expect(command.run()).rejects.toThrow(TEXT_SWITCH_TO_EDITING_FIRST);
    expect(run).not.toHaveBeenCalled();
  });

  it('carries its disabled reason', () => {
    const command = menuCommand(
      entry(() => true),
      { vaultPath, pagePath: null },
      { ...situation, pageOpen: false },
    );
    expect(command.disabled).toBe('Open a page first.');
  });
});
