import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { lookupCommand, resetRegistryForTesting } from '../commands/registry';
import { toPagePath, toVaultPath } from '../ipc/paths';
import { resetStoreForTesting, useStore } from '../state/store';
import { commandBackend } from '../test/fakeBackend';
import { flush, render, type Rendered } from '../test/render';
import { usePageCommands } from './pageCommands';

const vaultPath = toVaultPath('/vault');

function Menu() {
  const { dialog } = usePageCommands({ clearTimers: () => {} });
  return <>{dialog}</>;
}

let view: Rendered | null = null;

beforeEach(() => {
  resetRegistryForTesting();
  resetStoreForTesting();
  useStore.setState({ vaultPath });
});

afterEach(() => {
  view?.unmount();
  view = null;
});

const trashShown = () => document.body.textContent?.includes('A place to recover your work') ?? false;

describe('the page file menu', () => {
  it('is registered only while a page is shown, leaving Command-N to the sidebar otherwise', async () => {
    commandBackend({});
    view = render(<Menu />);
    expect(lookupCommand('file.new')).toBeNull();
    await flush(() => useStore.getState().openFile(toPagePath('plan.md'), '# Plan'));
    expect(lookupCommand('file.new')).not.toBeNull();
  });

  it('opens the Trash for the account that owns the vault when the page asks for it', async () => {
    const backend = commandBackend({
      publishing_owner: () => 'actor-1',
      documents_request: () => ({ documents: [], nextCursor: null }),
    });
    useStore.getState().openFile(toPagePath('plan.md'), '# Plan');
    view = render(<Menu />);
    await flush(() => {
      window.dispatchEvent(new CustomEvent('noteloom:open-document-trash'));
    });
    await flush();
    expect(trashShown()).toBe(true);
    const request = backend.calls.find((c) => c.command === 'documents_request');
    expect(request?.args).toMatchObject({ vaultPath, expectedOwner: 'actor-1', method: 'GET' });
  });

  it('closes the Trash when another page becomes active', async () => {
    commandBackend({
      publishing_owner: () => 'actor-1',
      documents_request: () => ({ documents: [], nextCursor: null }),
    });
    useStore.getState().openFile(toPagePath('plan.md'), '# Plan');
    view = render(<Menu />);
    await flush(() => lookupCommand('file.trash-history')?.());
    expect(trashShown()).toBe(true);
    await flush(() => useStore.getState().openFile(toPagePath('other.md'), '# Other'));
    expect(trashShown()).toBe(false);
  });

  it("opens the details dialog of the open page at the chosen section, for the vault's account", async () => {
    const backend = commandBackend({
      publishing_owner: () => 'actor-1',
      documents_request: () => new Promise(() => {}),
    });
    useStore.getState().openFile(toPagePath('plan.md'), '# Plan');
    view = render(<Menu />);
    await flush(() => lookupCommand('file.share')?.());
    const dialog = document.body.querySelector('.nl-document-details');
    expect(dialog).not.toBeNull();
    expect(dialog?.querySelector('[aria-label="Close document details"]')).not.toBeNull();
    expect(backend.commands()[0]).toBe('publishing_owner');
  });
});
