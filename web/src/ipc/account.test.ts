import { afterEach, describe, expect, it } from 'vitest';

import {
  ACCOUNT_SESSION_CHANGED,
  ACCOUNT_SESSION_CHANGING,
  connectAccount,
  defaultDeviceName,
  disconnectAccount,
  isSignInLost,
  writeLastVaultPath,
} from './account';
import { setTransportForTesting } from './client';
import { fakeBackend, type BackendCall } from '../test/fakeBackend';
import { vault } from './vault';
import { toPagePath, toVaultPath } from './paths';

function fakeTransport(answer: (call: BackendCall) => unknown) {
  return { calls: fakeBackend(answer) };
}

afterEach(() => setTransportForTesting(null));

describe('isSignInLost', () => {
  it.each([
    ['api error: 401 SESSION_REVOKED: The device session was revoked.', true],
    ['something SESSION_REVOKED happened', true],
    ['TOKEN_INVALID', true],
    ['x TOKEN_EXPIRED.', true],
    ['MY_TOKEN_INVALID_X', false],
    ['session_revoked', false],
    ['API error: 401 something', true],
    ['api error:403', true],
    ['Api Error:   401', true],
    ['API error: 4010 nope', false],
    ['api error: 404 NOT_FOUND: missing', false],
    ['the 401 api error: 401', false],
    ['Server said: Revoked Device Token', true],
    ['not connected to NoteLoom', false],
  ])('%j → %s', (text, lost) => {
    expect(isSignInLost(text)).toBe(lost);
  });

  it('reads the message of an error object and the text form of anything else', () => {
    expect(isSignInLost(new Error('TOKEN_EXPIRED'))).toBe(true);
    expect(isSignInLost({ toString: () => 'revoked device token' })).toBe(true);
    expect(isSignInLost(null)).toBe(false);
  });
});

describe('announced calls', () => {
  it('sends apiBaseUrl as null when absent and frames the call with both events, even on failure', async () => {
    const { calls } = fakeTransport(() => {
      throw 'authentication failed: Invalid email or access key.';
    });
    const events: string[] = [];
    const record = (e: Event) => events.push(e.type);
    window.addEventListener(ACCOUNT_SESSION_CHANGING, record);
    window.addEventListener(ACCOUNT_SESSION_CHANGED, record);
    await expect(
      connectAccount({ vaultPath: '', email: 'a@b.test', password: 'k', deviceName: 'Mac' }),
    ).rejects.toBe('authentication failed: Invalid email or access key.');
    window.removeEventListener(ACCOUNT_SESSION_CHANGING, record);
    window.removeEventListener(ACCOUNT_SESSION_CHANGED, record);
    expect(calls).toEqual([
      {
        command: 'sync_connect',
        args: { vaultPath: '', email: 'a@b.test', password: 'k', deviceName: 'Mac', apiBaseUrl: null },
      },
    ]);
    expect(events).toEqual([ACCOUNT_SESSION_CHANGING, ACCOUNT_SESSION_CHANGED]);
  });

  it('signs out with revokeRemote false by default', async () => {
    const { calls } = fakeTransport(() => null);
    await disconnectAccount();
    expect(calls).toEqual([{ command: 'sync_disconnect', args: { revokeRemote: false } }]);
  });
});

describe('vault and last-vault calls', () => {
  it('send their arguments under the documented keys', async () => {
    const { calls } = fakeTransport(({ command }) =>
      command === 'get_all_pages' ? [] : command === 'document_bundle_probe' ? false : 'ignored',
    );
    await expect(vault.getAllPages(toVaultPath('/v'))).resolves.toEqual([]);
    await vault.readPage(toVaultPath('/v'), toPagePath('a.md'));
    await vault.renamePage(toVaultPath('/v'), toPagePath('a.md'), toPagePath('b.md'));
    await expect(writeLastVaultPath(toVaultPath('/v'))).resolves.toBeUndefined();
    expect(calls).toEqual([
      { command: 'get_all_pages', args: { vaultPath: '/v' } },
      { command: 'read_page', args: { vaultPath: '/v', pagePath: 'a.md' } },
      { command: 'document_bundle_probe', args: { vaultPath: '/v', path: 'a.md' } },
      { command: 'rename_page', args: { vaultPath: '/v', oldPath: 'a.md', newPath: 'b.md' } },
      { command: 'write_last_vault_path', args: { vaultPath: '/v' } },
    ]);
  });
});

describe('defaultDeviceName', () => {
  it('is Mac only when the user agent names it, else Linux', () => {
    expect(defaultDeviceName('Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)')).toBe('Mac');
    expect(defaultDeviceName('Mozilla/5.0 (X11; Linux x86_64)')).toBe('Linux');
  });
});
