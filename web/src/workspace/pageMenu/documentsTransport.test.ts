import { beforeEach, describe, expect, it } from 'vitest';

import { toPagePath, toVaultPath } from '../../ipc/paths';
import { resetStoreForTesting, useStore } from '../../state/store';
import { commandBackend, held } from '../../test/fakeBackend';
import { createDocumentsTransport } from './documentsTransport';
import { TEXT_MENU_CHANGED } from './menuScope';

const vaultPath = toVaultPath('/vault');
const pagePath = toPagePath('plan.md');

beforeEach(() => {
  resetStoreForTesting();
  useStore.setState({ vaultPath, activeFilePath: pagePath });
});

describe('documents transport', () => {
  it('asks for the owner once and sends each request through the documents proxy', async () => {
    const backend = commandBackend({
      publishing_owner: () => 'actor-1',
      documents_request: ({ path }) => ({ answered: path }),
    });
    const transport = createDocumentsTransport({ vaultPath, pagePath });
    await expect(transport.request('/doc-1')).resolves.toEqual({ answered: '/doc-1' });
    await transport.request('/doc-1/comments', { method: 'POST', body: { body: 'Nice' } });
    expect(backend.calls).toEqual([
      { command: 'publishing_owner', args: { vaultPath } },
      {
        command: 'documents_request',
        args: { vaultPath, expectedOwner: 'actor-1', method: 'GET', path: '/doc-1', body: null },
      },
      {
        command: 'documents_request',
        args: {
          vaultPath,
          expectedOwner: 'actor-1',
          method: 'POST',
          path: '/doc-1/comments',
          body: { body: 'Nice' },
        },
      },
    ]);
  });

  it('asks again after a failed owner look-up instead of keeping the failure', async () => {
    let signedIn = false;
    const backend = commandBackend({
      publishing_owner: () => {
        if (!signedIn) throw 'Open the linked vault to manage publishing';
        return 'actor-1';
      },
      documents_request: () => ({}),
    });
    const transport = createDocumentsTransport({ vaultPath, pagePath });
    await expect(transport.request('/doc-1')).rejects.toBe('Open the linked vault to manage publishing');
    signedIn = true;
    await transport.request('/doc-1');
    expect(backend.commands()).toEqual(['publishing_owner', 'publishing_owner', 'documents_request']);
  });

  it('refuses a reply that arrives after another page became active', async () => {
    const reply = held<unknown>();
    const backend = commandBackend({
      publishing_owner: () => 'actor-1',
      documents_request: () => reply.promise,
    });
    const transport = createDocumentsTransport({ vaultPath, pagePath });
    const request = transport.request('/doc-1');
    while (!backend.commands().includes('documents_request')) await Promise.resolve();
    useStore.setState({ activeFilePath: toPagePath('other.md') });
    reply.release({ document: {} });
    await expect(request).rejects.toThrow(TEXT_MENU_CHANGED);
  });

  it('sends nothing for a cancelled request', async () => {
    const backend = commandBackend({ publishing_owner: () => 'actor-1' });
    const controller = new AbortController();
    controller.abort();
    const transport = createDocumentsTransport({ vaultPath, pagePath });
    await expect(transport.request('/doc-1', { signal: controller.signal })).rejects.toMatchObject({
      name: 'AbortError',
    });
    expect(backend.calls).toEqual([]);
  });
});
